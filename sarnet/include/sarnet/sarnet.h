// CSarnet: a Xerces-C DOM document behind one class, with an index of element records.
//
// Return convention of every CSarnet operation: 0 on success, -1 on failure, or a count or a
// length where the operation says so; Initial also returns -2 when the DOM library's platform
// cannot be initialised.  No exception leaves an operation except ArrangElementList.
// Narrow strings are UTF-8.
//
// Ownership: records reached through the object (GetFirstElementByName, GetNodeByPath,
// CreateNewDOM, and the links of those records) belong to the CSarnet and stay valid until the
// next rebuild of its index (a parse, CreateNewDOM, AddElement with a record, RemoveElement by
// name and ordinal) or its destruction.  Records appended to a caller's list belong to the
// caller.  AddElement with a parent record takes over the record it is given, which must be a
// fresh record allocated with new.
//
// Call Initial before anything else and Finitial after every CSarnet is destroyed; one Initial
// is matched by one Finitial.  One object is used by one thread at a time; separate objects
// may run on separate threads at once, beside other users of Xerces-C in the process (the
// platform is started and stopped through the process-wide guard, platform/xercesinit, and an
// object keeps it up until the object is destroyed).
#pragma once

#include <sarnet/sarnet_export.h>

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMImplementation;
class DOMLSParser;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace sarnet_detail {
struct State;
struct Ops;
}  // namespace sarnet_detail

// An attribute snapshot: name and value.
class attribute {
 public:
  attribute() = default;
  attribute(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  attribute(const attribute&) = delete;
  attribute& operator=(const attribute&) = delete;

  std::string name;
  std::string value;
};

using attributeList = std::vector<attribute*>;

// An element snapshot.  It owns the attribute records in `attributes`; the five pointers are
// borrowed (records of the index, and the element's DOM node).
class element {
 public:
  element() = default;
  element(const element&) = delete;
  element& operator=(const element&) = delete;
  ~element() {
    for (attribute* a : attributes) {
      try {
        delete a;
      } catch (...) {
      }
    }
    attributes.clear();
    parent = next = previous = firstChild = nullptr;
    domNode = nullptr;
  }

  element* next_sibling() const { return next; }

  // firstChild for an empty name, else the first record of that name along the chain
  // firstChild, next, next, ...
  element* FindChildElementByName(const std::string& childName) const {
    if (childName.empty()) return firstChild;
    for (element* c = firstChild; c != nullptr; c = c->next)
      if (c->name == childName) return c;
    return nullptr;
  }

  std::string name;
  std::string text;
  bool isLeaf = false;
  std::string parentName;
  attributeList attributes;
  element* parent = nullptr;
  element* next = nullptr;
  element* previous = nullptr;
  element* firstChild = nullptr;
  XERCES_CPP_NAMESPACE::DOMNode* domNode = nullptr;
};

using elementList = std::vector<element*>;

struct CSarnetTestAccess;  // test hook: lets the test suites inspect the index

class SARNET_API CSarnet {
 public:
  CSarnet();
  ~CSarnet();
  CSarnet(const CSarnet&) = delete;
  CSarnet& operator=(const CSarnet&) = delete;

  // Lifecycle
  int32_t Initial();
  int32_t Finitial();
  int32_t ParseXMLFile(const std::string& path);
  int32_t ParseXMLStream(const std::string& xml);
  element* CreateNewDOM(const std::string& rootName);

  // Index refresh
  void ArrangElementList();

  // Queries
  int32_t GetElementCountByName(const std::string& name);
  int32_t GetElementContent(const std::string& name, int32_t ordinal, element& out);
  element* GetFirstElementByName(const std::string& name);
  element* GetNodeByPath(const std::string& path, const std::string& name);
  int32_t GetAllChildNodeOfElement(const std::string& name, int32_t ordinal, elementList& out);
  std::string GetAttribute(const std::string& elementName, int32_t ordinal,
                           const std::string& attributeName);
  int32_t GetAttributeByName(const std::string& name, int32_t ordinal, attributeList& out);
  int32_t GetAttributeByNode(const XERCES_CPP_NAMESPACE::DOMNode* node, attributeList& out);
  int32_t GetAttributeCount(const std::string& name, int32_t ordinal);
  int32_t GetTotalElementsCount();

  // Edits
  int32_t AddAttribute(element* record, attribute& attr);
  int32_t AddAttribute(const std::string& name, int32_t ordinal, attribute& attr);
  int32_t RemoveAttribute(element* record, const std::string& attributeName);
  int32_t RemoveAttribute(const std::string& name, int32_t ordinal,
                          const std::string& attributeName);
  int32_t ModifyAttributeValue(const element* record, attribute& attr);
  int32_t ModifyAttributeValue(const std::string& name, int32_t ordinal, attribute& attr);
  int32_t AddElement(element* record, const element* parent);
  int32_t AddElement(element& record);
  int RemoveElement(const element* parent, const element* child);
  int32_t RemoveElement(const element* record);
  int32_t RemoveElement(const std::string& name, int32_t ordinal);
  int32_t ModifyElement(const element* record, const std::string& text);
  int32_t ModifyElement(const std::string& name, int32_t ordinal, const XMLCh* text);
  int32_t ModifyElement(const std::string& name, int32_t ordinal, const std::string& text);

  // Writers
  int32_t WriteToFile(const std::string& path);
  int32_t WritetoMem(char** block);
  int32_t WriteToMem(char* buffer, int size);
  int32_t WriteToMem(std::string& out);
  std::string WriteToStr();

 private:
  friend struct CSarnetTestAccess;
  friend struct sarnet_detail::Ops;

  int32_t initialsys();
  int32_t initialparser();
  int32_t TestXMLFileExist(const std::string& path);
  // Rebuilds the element index; false (and an empty index) when that fails.
  bool ArrangeList();
  void TraverseNode(XERCES_CPP_NAMESPACE::DOMNode* node);
  element* LocateElementByDomNode(XERCES_CPP_NAMESPACE::DOMNode* node);
  XERCES_CPP_NAMESPACE::DOMNode* LocateDOMNodeByElement(const element* record);
  int32_t GetIndexByDOMNode(const XERCES_CPP_NAMESPACE::DOMNode* node);
  XERCES_CPP_NAMESPACE::DOMNode* LocateNodeByName(const std::string& name, int32_t ordinal);
  bool IsLeafNode(const XERCES_CPP_NAMESPACE::DOMNode* node);
  int32_t countChildElements(const XERCES_CPP_NAMESPACE::DOMNode* node);

  XERCES_CPP_NAMESPACE::DOMDocument* document = nullptr;
  XERCES_CPP_NAMESPACE::DOMImplementation* implementation = nullptr;
  XERCES_CPP_NAMESPACE::DOMLSParser* builder = nullptr;
  // Element index: nodeList holds the element nodes in document order; the map from node
  // to record (elementMap) lives in `state`.
  std::vector<XERCES_CPP_NAMESPACE::DOMNode*> nodeList;
  bool doNamespaces = true;
  bool doSchema = false;
  bool schemaFullChecking = false;
  bool doValidation = false;
  bool documentCreatedHere = false;
  std::unique_ptr<sarnet_detail::State> state;
};
