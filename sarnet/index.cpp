// CSarnet's element index: rebuild, refresh and node <-> record lookups.
#include "detail.h"

using namespace sarnet_detail;

bool CSarnet::ArrangeList() {
  Ops::ClearIndex(*this);
  try {
    if (document != nullptr) TraverseNode(document->getDocumentElement());
    return true;
  } catch (...) {
    // A partial index would answer queries wrongly: leave none.
    Ops::ClearIndex(*this);
    return false;
  }
}

// Makes the records of the subtree under `node` in one pre-order walk without recursion, and
// fills each record as ArrangElementList would: name, leaf flag and text, parent, sibling and
// first-child links, attributes.  The name table of nodeList is filled on the way.
void CSarnet::TraverseNode(xc::DOMNode* node) {
  if (node == nullptr) return;
  try {
    using Bucket = std::pair<const std::string, NodesOfName>;
    // Names of a document are pooled, so one name pointer stands for one name.
    std::unordered_map<const XMLCh*, Bucket*> names;
    auto bucketOf = [&](const XMLCh* nm) -> Bucket* {
      auto it = names.find(nm);
      if (it != names.end()) return it->second;
      Bucket* b = &*state->byName.try_emplace(Narrow(nm)).first;
      names.emplace(nm, b);
      return b;
    };
    std::vector<element*>& records = state->records;
    std::vector<int32_t>& ordinals = state->ordinals;

    // One frame per open node: the node, its record (none for a non-element) and the last
    // element record met among its children so far.
    struct Frame {
      xc::DOMNode* node;
      element* record;
      element* lastChild;
    };
    std::vector<Frame> open;
    element* lastAtTop = nullptr;  // last element record among the siblings of `cur`

    xc::DOMNode* cur = node;
    for (;;) {
      element* rec = nullptr;
      if (cur->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
        rec = state->NewRecord();
        Bucket* bucket = bucketOf(cur->getNodeName());
        // Room first, so that the entries of a node go in together or not at all.
        if (nodeList.size() == nodeList.capacity() || records.size() == records.capacity() ||
            ordinals.size() == ordinals.capacity()) {
          const size_t more = nodeList.size() * 2 + 64;
          nodeList.reserve(more);
          records.reserve(more);
          ordinals.reserve(more);
        }
        bucket->second.push_back(static_cast<uint32_t>(nodeList.size()));
        nodeList.push_back(cur);
        records.push_back(rec);
        ordinals.push_back(static_cast<int32_t>(bucket->second.size()));
        rec->domNode = cur;
        rec->name = bucket->first;
        rec->isLeaf = true;
        element* parentRec = open.empty() ? nullptr : open.back().record;
        if (parentRec != nullptr) {
          rec->parent = parentRec;
          rec->parentName = parentRec->name;
          parentRec->isLeaf = false;
          if (parentRec->firstChild == nullptr) parentRec->firstChild = rec;
        }
        if (lastAtTop != nullptr) {
          lastAtTop->next = rec;
          rec->previous = lastAtTop;
        }
        lastAtTop = rec;
        AppendAttributes(cur, rec->attributes);
      }
      if (xc::DOMNode* child = cur->getFirstChild()) {
        open.push_back(Frame{cur, rec, lastAtTop});
        lastAtTop = nullptr;
        cur = child;
        continue;
      }
      if (rec != nullptr) rec->text = TextContent(cur);  // a node without children is a leaf
      xc::DOMNode* next = nullptr;
      while (cur != node && (next = cur->getNextSibling()) == nullptr) {
        const Frame done = open.back();
        open.pop_back();
        cur = done.node;
        lastAtTop = done.lastChild;
        if (done.record != nullptr && done.record->isLeaf) done.record->text = TextContent(cur);
      }
      if (cur == node) break;
      cur = next;
    }
  } catch (...) {
    throw;  // the caller drops the partial index
  }
}

void CSarnet::ArrangElementList() {
  state->childByName.clear();
  state->Map(nodeList).forEach([this](IndexSlot& slot) {
    xc::DOMNode* node = const_cast<xc::DOMNode*>(slot.node);
    element* rec = slot.record;
    rec->name = Narrow(node->getNodeName());
    rec->isLeaf = IsLeafNode(node);
    rec->text = rec->isLeaf ? TextContent(node) : std::string();
    xc::DOMNode* parentNode = node->getParentNode();
    if (parentNode != nullptr && parentNode->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
      rec->parentName = Narrow(parentNode->getNodeName());
      rec->parent = LocateElementByDomNode(parentNode);
    } else {
      rec->parentName.clear();
      rec->parent = nullptr;
    }
    for (attribute* a : rec->attributes) delete a;
    rec->attributes.clear();
    GetAttributeByNode(node, rec->attributes);

    rec->firstChild = nullptr;
    for (xc::DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
      if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
        rec->firstChild = LocateElementByDomNode(c);
        break;
      }
    }
    rec->previous = nullptr;
    for (xc::DOMNode* c = node->getPreviousSibling(); c != nullptr; c = c->getPreviousSibling()) {
      if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
        rec->previous = LocateElementByDomNode(c);
        break;
      }
    }
    rec->next = nullptr;
    for (xc::DOMNode* c = node->getNextSibling(); c != nullptr; c = c->getNextSibling()) {
      if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) {
        rec->next = LocateElementByDomNode(c);
        break;
      }
    }
  });
}

element* CSarnet::LocateElementByDomNode(xc::DOMNode* node) {
  try {
    const IndexSlot* slot = state->Map(nodeList).find(node);
    return slot == nullptr ? nullptr : slot->record;
  } catch (...) {
    return nullptr;
  }
}

xc::DOMNode* CSarnet::LocateDOMNodeByElement(const element* record) {
  return record == nullptr ? nullptr : record->domNode;
}

int32_t CSarnet::GetIndexByDOMNode(const xc::DOMNode* node) {
  try {
    const IndexSlot* slot = state->Map(nodeList).find(node);
    return slot == nullptr ? 0 : slot->ordinal;
  } catch (...) {
    return -1;
  }
}
