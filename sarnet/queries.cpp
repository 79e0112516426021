// CSarnet queries: lookups by name, ordinal and path; children, attributes and counts.
#include "detail.h"

#include <new>

using namespace sarnet_detail;

// Answers lookups by name, ordinal and path from an index that the shared state holds beside the
// DOM. A name leads through byName to positions, and a position picks both a node in nodeList and
// its record in state->records, so these must stay in step. Ordinal lookups go to the node and
// copy content or attributes out of it, while path lookups walk the records and cache a table of
// children per parent. Failures come back as -1, nullptr, false or an empty string, since
// exceptions are caught in the public methods; list-filling calls first undo what they appended.
void Ops::FillContent(CSarnet& s, const xc::DOMNode* node, element& out) {
  out.name = Narrow(node->getNodeName());
  out.isLeaf = s.IsLeafNode(node);
  // Only leaves carry text: <a>x<b/></a> gives a record for a with empty text, although x is there
  // in the document.
  out.text = out.isLeaf ? TextContent(node) : std::string();
  const xc::DOMNode* parent = node->getParentNode();
  out.parentName = parent != nullptr ? Narrow(parent->getNodeName()) : std::string();
  for (attribute* a : out.attributes) {
    try {
      delete a;
    } catch (...) {
    }
  }
  // GetAttributeByNode appends, so the pointers just freed must leave the list first; otherwise
  // they would stay in front of the new ones and be deleted again later.
  out.attributes.clear();
  if (s.GetAttributeByNode(node, out.attributes) < 0)
    throw std::bad_alloc();  // no record with half its attributes
}

// The first lookup under a record walks its child chain into a table, and later lookups under the
// same record use that table. The tables are keyed by record address and copy the names, so they
// must be cleared whenever a child's name or the chain changes.
element* Ops::ChildByName(CSarnet& s, const element* record, const std::string& name) {
  if (record == nullptr || name.empty()) return nullptr;
  auto& tables = s.state->childByName;
  auto it = tables.find(record);
  if (it == tables.end()) {
    std::unordered_map<std::string, element*> table;
    // try_emplace keeps the first of equal names: children b, c, b give two entries, and b means
    // the first one.
    for (element* c = record->firstChild; c != nullptr; c = c->next) table.try_emplace(c->name, c);
    it = tables.emplace(record, std::move(table)).first;
  }
  auto found = it->second.find(name);
  return found == it->second.end() ? nullptr : found->second;
}

// Ordinals count from 1 among elements of the same name. If byName holds positions 4 and 9 for a
// name, ordinal 2 returns nodeList[9], while 0 and 3 return nullptr.
xc::DOMNode* CSarnet::LocateNodeByName(const std::string& name, int32_t ordinal) {
  try {
    auto it = state->byName.find(name);
    if (it == state->byName.end() || ordinal < 1 ||
        static_cast<size_t>(ordinal) > it->second.size())
      return nullptr;
    return nodeList[it->second[static_cast<size_t>(ordinal) - 1]];
  } catch (...) {
    return nullptr;
  }
}

int32_t CSarnet::GetElementCountByName(const std::string& name) {
  try {
    int32_t count = 0;
    if (auto it = state->byName.find(name); it != state->byName.end())
      count += static_cast<int32_t>(it->second.size());
    // Elements in addedByName are counted but have no position yet. With 2 indexed and 1 added the
    // result is 3, yet LocateNodeByName finds nothing for ordinal 3.
    if (auto it = state->addedByName.find(name); it != state->addedByName.end())
      count += it->second;
    return count;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::GetElementContent(const std::string& name, int32_t ordinal, element& out) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    // Filling one of the index's own records changes its name: child tables go stale.
    if (out.domNode != nullptr) {
      // The address is compared as well as the node, because a caller's own record may point at an
      // indexed node without being part of the index; filling that one leaves the child tables
      // valid.
      const IndexSlot* slot = state->Map(nodeList).find(out.domNode);
      if (slot != nullptr && slot->record == &out) state->childByName.clear();
    }
    Ops::FillContent(*this, node, out);
    return 0;
  } catch (...) {
    return -1;
  }
}

element* CSarnet::GetFirstElementByName(const std::string& name) {
  try {
    auto it = state->byName.find(name);
    if (it == state->byName.end() || it->second.empty()) return nullptr;
    return state->records[it->second.front()];
  } catch (...) {
    return nullptr;
  }
}

// The first path segment matches the first element of that name anywhere in the document; the
// following segments and then name match direct children only. For path a\b and name c the steps
// are first a, its first b, that one's first c. There is no backtracking: if the first a has no b,
// the result is nullptr even when a later a has one. A trailing backslash gives an empty segment,
// which ChildByName rejects.
element* CSarnet::GetNodeByPath(const std::string& path, const std::string& name) {
  try {
    if (path.empty()) {
      if (state->IndexEmpty()) return nullptr;
      if (name.empty()) {
        if (document == nullptr) return nullptr;
        xc::DOMNode* root = document->getDocumentElement();
        // The root's record is normally the first; when the list does not start with the root, it
        // is looked up by node instead.
        if (!nodeList.empty() && nodeList.front() == root) return state->records.front();
        return LocateElementByDomNode(root);
      }
      return GetFirstElementByName(name);
    }
    if (path.front() == '\\') return nullptr;
    size_t start = 0;
    size_t end = path.find('\\');
    element* rec = GetFirstElementByName(path.substr(0, end));
    while (rec != nullptr && end != std::string::npos) {
      start = end + 1;
      end = path.find('\\', start);
      const std::string segment =
          path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      rec = Ops::ChildByName(*this, rec, segment);
    }
    if (rec == nullptr || name.empty()) return rec;
    return Ops::ChildByName(*this, rec, name);
  } catch (...) {
    return nullptr;
  }
}

// Appends one new record per direct child element and returns their number; the records then
// belong to the caller. Text and comments between the elements are skipped.
int32_t CSarnet::GetAllChildNodeOfElement(const std::string& name, int32_t ordinal,
                                          elementList& out) {
  const size_t had = out.size();
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    int32_t count = 0;
    for (xc::DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
      if (c->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
      auto rec = std::make_unique<element>();
      ++count;
      // A child that joined the document since the last rebuild has ordinal 0: its
      // record stays empty.
      const int32_t index = GetIndexByDOMNode(c);
      if (index < 0) throw std::bad_alloc();  // the lookup itself failed
      if (index > 0) Ops::FillContent(*this, c, *rec);
      // The unique_ptr lets go only after push_back has succeeded, so a failed append frees the
      // record here and the rollback below does not see it.
      out.push_back(rec.get());
      rec.release();
    }
    return count;
  } catch (...) {
    // The caller's list is left as it was.
    for (size_t i = had; i < out.size(); ++i) delete out[i];
    out.resize(had);
    return -1;
  }
}

// A missing element, a missing attribute and an empty value all give the same empty string.
std::string CSarnet::GetAttribute(const std::string& elementName, int32_t ordinal,
                                  const std::string& attributeName) {
  try {
    xc::DOMNode* node = LocateNodeByName(elementName, ordinal);
    if (node == nullptr || !node->hasAttributes()) return std::string();
    const xc::DOMNamedNodeMap* map = node->getAttributes();
    const XMLSize_t n = map->getLength();
    for (XMLSize_t i = 0; i < n; ++i) {
      const xc::DOMNode* a = map->item(i);
      if (Narrow(a->getNodeName()) == attributeName) return Narrow(a->getNodeValue());
    }
    return std::string();
  } catch (...) {
    return std::string();
  }
}

namespace {
// Drops what a failed call appended to the caller's list.
void Truncate(attributeList& out, size_t had) {
  for (size_t i = had; i < out.size(); ++i) delete out[i];
  out.resize(had);
}
}  // namespace

int32_t CSarnet::GetAttributeByName(const std::string& name, int32_t ordinal, attributeList& out) {
  const size_t had = out.size();
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    // An element without attributes is a failure here but a success in GetAttributeByNode, on
    // which FillContent relies for plain elements.
    if (node == nullptr || !node->hasAttributes()) return -1;
    AppendAttributes(node, out);
    return 0;
  } catch (...) {
    Truncate(out, had);
    return -1;
  }
}

int32_t CSarnet::GetAttributeByNode(const xc::DOMNode* node, attributeList& out) {
  const size_t had = out.size();
  try {
    if (node == nullptr) return -1;
    if (node->hasAttributes()) AppendAttributes(node, out);
    return 0;
  } catch (...) {
    Truncate(out, had);
    return -1;
  }
}

int32_t CSarnet::GetAttributeCount(const std::string& name, int32_t ordinal) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    const xc::DOMNamedNodeMap* map = node->getAttributes();
    return map == nullptr ? 0 : static_cast<int32_t>(map->getLength());
  } catch (...) {
    return -1;
  }
}

// A leaf has no element among its direct children; text or comments do not matter. Null and a
// failed walk count as not a leaf.
bool CSarnet::IsLeafNode(const xc::DOMNode* node) {
  if (node == nullptr) return false;
  try {
    for (const xc::DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling())
      if (c->getNodeType() == xc::DOMNode::ELEMENT_NODE) return false;
    return true;
  } catch (...) {
    return false;
  }
}

// The start node counts too if it is an element: <a><b/><c><d/></c></a> gives 4 from a.
int32_t CSarnet::countChildElements(const xc::DOMNode* node) {
  try {
    if (node == nullptr) return -1;
    // Pre-order walk of the subtree without recursion.
    int32_t count = 0;
    const xc::DOMNode* cur = node;
    for (;;) {
      if (cur->getNodeType() == xc::DOMNode::ELEMENT_NODE) ++count;
      if (const xc::DOMNode* child = cur->getFirstChild()) {
        cur = child;
        continue;
      }
      while (cur != node && cur->getNextSibling() == nullptr) cur = cur->getParentNode();
      // Climbing back to the start node ends the walk before its own siblings could be visited.
      if (cur == node) break;
      cur = cur->getNextSibling();
    }
    return count;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::GetTotalElementsCount() {
  try {
    if (document == nullptr) return -1;
    return countChildElements(document->getDocumentElement());
  } catch (...) {
    return -1;
  }
}
