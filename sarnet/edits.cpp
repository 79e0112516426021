// CSarnet edits of attributes and elements.
#include "detail.h"

using namespace sarnet_detail;

namespace {

// Going by the node type, null and any text, comment or document node give null, so callers need a
// single check before using element methods.
xc::DOMElement* AsElement(xc::DOMNode* node) {
  return node != nullptr && node->getNodeType() == xc::DOMNode::ELEMENT_NODE
             ? static_cast<xc::DOMElement*>(node)
             : nullptr;
}

// Sets an attribute; false when the node is not an element.
bool SetAttribute(xc::DOMNode* node, const std::string& name, const std::string& value) {
  xc::DOMElement* e = AsElement(node);
  if (e == nullptr) return false;
  // The DOM overwrites an attribute that already has this name, so adding an existing one changes
  // its value and still succeeds.
  e->setAttribute(Wide(name).c_str(), Wide(value).c_str());
  return true;
}

// Unlike SetAttribute, a null or non-element node is passed over without any report.
void RemoveAttributeOf(xc::DOMNode* node, const std::string& name) {
  if (xc::DOMElement* e = AsElement(node)) e->removeAttribute(Wide(name).c_str());
}

}  // namespace

// Builds the node detached from the tree; the caller attaches it. Only name, text and attributes
// are read, not the record's links, so no children are made. Callers check beforehand that the
// document is not null.
xc::DOMElement* Ops::MakeElement(CSarnet& s, const element& record) {
  xc::DOMElement* e = s.document->createElement(Wide(record.name).c_str());
  xc::DOMText* t = s.document->createTextNode(Wide(record.text).c_str());
  if (e == nullptr || t == nullptr) return nullptr;
  // The text child is appended even when the text is empty.
  e->appendChild(t);
  for (const attribute* a : record.attributes)
    if (a != nullptr) e->setAttribute(Wide(a->name).c_str(), Wide(a->value).c_str());
  return e;
}

int32_t CSarnet::AddAttribute(element* record, attribute& attr) {
  try {
    if (record == nullptr || record->domNode == nullptr) return -1;
    // The record deletes its attributes when it is destroyed, so it gets a heap copy of its own
    // and the caller keeps `attr`.
    record->attributes.push_back(new attribute(attr.name, attr.value));
    return SetAttribute(record->domNode, attr.name, attr.value) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::AddAttribute(const std::string& name, int32_t ordinal, attribute& attr) {
  try {
    if (attr.name.empty()) return -1;
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    // A node without a record, or a failed lookup, gives null here; the attribute then goes into
    // the DOM alone.
    if (element* rec = LocateElementByDomNode(node))
      rec->attributes.push_back(new attribute(attr.name, attr.value));
    return SetAttribute(node, attr.name, attr.value) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::RemoveAttribute(element* record, const std::string& attributeName) {
  try {
    if (record == nullptr || record->domNode == nullptr) return -1;
    // The DOM goes first: if it throws, the record still lists the attribute.
    RemoveAttributeOf(record->domNode, attributeName);
    for (auto it = record->attributes.begin(); it != record->attributes.end(); ++it) {
      if (*it != nullptr && (*it)->name == attributeName) {
        attribute* gone = *it;
        // Erased before the delete, so the list never holds a dangling pointer. The erase
        // invalidates the iterator, hence the break.
        record->attributes.erase(it);
        delete gone;
        break;
      }
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

// Works on the DOM only; the index record lists the attribute until ArrangElementList or a rebuild
// refreshes it.
int32_t CSarnet::RemoveAttribute(const std::string& name, int32_t ordinal,
                                 const std::string& attributeName) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    RemoveAttributeOf(node, attributeName);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::ModifyAttributeValue(const element* record, attribute& attr) {
  try {
    if (attr.name.empty()) return -1;
    xc::DOMNode* node = LocateDOMNodeByElement(record);
    if (node == nullptr) return -1;
    // Removing first and then setting means that an attribute the node lacked is simply added.
    RemoveAttributeOf(node, attr.name);
    return SetAttribute(node, attr.name, attr.value) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::ModifyAttributeValue(const std::string& name, int32_t ordinal, attribute& attr) {
  try {
    if (attr.name.empty()) return -1;
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    RemoveAttributeOf(node, attr.name);
    return SetAttribute(node, attr.name, attr.value) ? 0 : -1;
  } catch (...) {
    return -1;
  }
}

// Registers the record beside nodeList instead of rebuilding, so existing records stay valid. The
// record's parent and sibling links are not set here; ArrangElementList fills them.
int32_t CSarnet::AddElement(element* record, const element* parent) {
  try {
    if (parent == nullptr || parent->domNode == nullptr || document == nullptr) return -1;
    if (record == nullptr) return -1;
    // A record the index already holds would be registered twice and destroyed twice.
    if (record->domNode != nullptr) {
      // Both node and record must match: a separate record that merely refers to an indexed node
      // is accepted, and its domNode is replaced below.
      const IndexSlot* slot = state->Map(nodeList).find(record->domNode);
      if (slot != nullptr && slot->record == record) return -1;
    }
    xc::DOMElement* e = Ops::MakeElement(*this, *record);
    if (e == nullptr) return -1;
    parent->domNode->appendChild(e);
    // Creates the counter at 0 for a new name, before the registration. It is raised only after
    // the record is in the map, so a throw in between leaves the count as it was.
    auto& counted = state->addedByName[Narrow(e->getNodeName())];
    NodeTable& map = state->Map(nodeList);
    state->adopted.emplace_back(e, record);
    map.insert(e, record, 0);
    ++counted;
    record->domNode = e;
    return 0;
  } catch (...) {
    return -1;
  }
}

// The record is only read and stays the caller's, since the rebuild makes a new one for the node.
// An empty parentName selects the root element; otherwise record.parent is used and the name
// itself is not looked up.
int32_t CSarnet::AddElement(element& record) {
  try {
    xc::DOMNode* parentNode = nullptr;
    if (record.parentName.empty()) {
      if (document == nullptr || implementation == nullptr ||
          document->getDocumentElement() == nullptr)
        return -1;
      parentNode = document->getDocumentElement();
    } else {
      if (record.parent == nullptr || record.parent->domNode == nullptr || document == nullptr)
        return -1;
      parentNode = record.parent->domNode;
    }
    xc::DOMElement* e = Ops::MakeElement(*this, record);
    if (e == nullptr) return -1;
    parentNode->appendChild(e);
    // The rebuild destroys the old index records, possibly record.parent among them, so only node
    // pointers are used from here on.
    if (!ArrangeList()) {
      // Undone: the document goes back to what the index last described.
      parentNode->removeChild(e);
      // The DOM refuses to release a node that still has a parent, so removeChild has to come
      // first.
      e->release();
      // The failed rebuild left the index empty, so it is built again from the restored document.
      ArrangeList();
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int CSarnet::RemoveElement(const element* parent, const element* child) {
  try {
    if (child == nullptr) return -1;
    if (parent == nullptr && document != nullptr) {
      if (child->domNode == nullptr) return -1;
      // The DOM throws when the node is not a direct child of the document, which ends as -1.
      document->removeChild(child->domNode);
      return 0;
    }
    if (parent == nullptr || parent->domNode == nullptr || child->domNode == nullptr) return -1;
    // The node is detached but not released, so the index entries and records pointing at it still
    // refer to existing memory. The index is not rebuilt here.
    parent->domNode->removeChild(child->domNode);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::RemoveElement(const element* record) {
  try {
    if (record == nullptr || record->domNode == nullptr) return -1;
    // The parent comes from the record's link, not from the DOM, so the result depends on how
    // current that link is.
    if (record->parent == nullptr && document != nullptr) {
      document->removeChild(record->domNode);
      return 0;
    }
    if (record->parent == nullptr || record->parent->domNode == nullptr) return -1;
    record->parent->domNode->removeChild(record->domNode);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::RemoveElement(const std::string& name, int32_t ordinal) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    // Only the node's parent holds it among its children: when that parent is an indexed
    // element, the node is removed from it, else from the document node.
    xc::DOMNode* parent = node->getParentNode();
    xc::DOMNode* from = nullptr;
    if (parent != nullptr && GetIndexByDOMNode(parent) > 0) {
      from = parent;
    } else {
      if (document == nullptr) return -1;
      from = document;
    }
    // Read before the removal, which clears the node's sibling links. Null means it was the last
    // child, and insertBefore then appends.
    xc::DOMNode* next = node->getNextSibling();
    from->removeChild(node);
    // Renumbers the ordinals: of three indexed nodes with one name, removing the second turns
    // ordinal 3 into 2. Records handed out earlier are destroyed.
    if (!ArrangeList()) {
      // Undone: the node goes back where it was.
      from->insertBefore(node, next);
      ArrangeList();
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::ModifyElement(const element* record, const std::string& text) {
  try {
    xc::DOMNode* node = LocateDOMNodeByElement(record);
    if (node == nullptr) return -1;
    // Replaces all children of the node, child elements included, with the text. The index is not
    // rebuilt, so records keep their old text and links until refreshed.
    node->setTextContent(Wide(text).c_str());
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::ModifyElement(const std::string& name, int32_t ordinal, const XMLCh* text) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    // A null text leaves the node without children, as the DOM defines it.
    node->setTextContent(text);
    return 0;
  } catch (...) {
    return -1;
  }
}

int32_t CSarnet::ModifyElement(const std::string& name, int32_t ordinal, const std::string& text) {
  try {
    xc::DOMNode* node = LocateNodeByName(name, ordinal);
    if (node == nullptr) return -1;
    // Ill-formed UTF-8 reaches the document as U+FFFD instead of failing the call.
    node->setTextContent(Wide(text).c_str());
    return 0;
  } catch (...) {
    return -1;
  }
}
