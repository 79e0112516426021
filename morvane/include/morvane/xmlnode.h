// A DOM node of the configuration and output documents, as an Automation object.  It holds a
// reference on the DOM node, which keeps the node's document alive.
#pragma once
#include <memory>
#include <vector>

#include "automation/automation.h"
#include <morvane/morvane_export.h>

struct IXMLDOMNode;
struct IXMLDOMDocument2;

namespace morvane {

class XmlNode;
using XmlNodeRef = std::shared_ptr<XmlNode>;

class MORVANE_API XmlNode : public automation::Object {
 public:
  // Takes a new reference on node.  Wrap(nullptr) gives nullptr.
  explicit XmlNode(IXMLDOMNode* node);
  ~XmlNode() override;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;
  static XmlNodeRef Wrap(IXMLDOMNode* node);

  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // The DOM node (borrowed; valid while this object lives).
  IXMLDOMNode* get() const { return node_; }

  int32_t get_nodeType() const;
  automation::Bstr get_nodeName() const;  // qualified name
  automation::Bstr get_baseName() const;  // local name
  automation::Bstr get_namespaceURI() const;
  automation::Bstr get_text() const;  // text of all descendants
  automation::Bstr get_xml() const;

  std::vector<XmlNodeRef> childNodes() const;
  std::vector<XmlNodeRef> childElements() const;

  struct Attribute {
    automation::Bstr name;      // qualified
    automation::Bstr baseName;  // local
    automation::Bstr value;
    bool isNamespaceDeclaration = false;
  };
  // Attributes in document order.
  std::vector<Attribute> attributes() const;
  bool hasAttribute(const automation::Bstr& name) const;
  automation::Bstr getAttribute(const automation::Bstr& name) const;

  // Nodes the XPath query selects with this node as context, in document order; an invalid
  // query raises.
  std::vector<XmlNodeRef> selectNodes(const automation::Bstr& xpath) const;
  // Elements of this node's whole document whose qualified name is name, in document order.
  std::vector<XmlNodeRef> descendantsOfDocumentNamed(const automation::Bstr& name) const;

 private:
  IXMLDOMNode* node_;
};

// Raises the Automation error of a failed DOM call.
void CheckDom(int32_t hr, const char16_t* what);

}  // namespace morvane
