#include "common/xmlnode.h"

#include <libxml/tree.h>
#include <msxml/msxml.h>

#include <string>

namespace morvane {

using namespace automation;

namespace {

Bstr Text(const win::Bstr& b) { return Bstr(b.view()); }

Bstr NodeString(IXMLDOMNode* n, HRESULT (IXMLDOMNode::*getter)(BSTR*)) {
  win::Bstr b;
  CheckDom((n->*getter)(b.out()), u"DOM property");
  return Text(b);
}

std::vector<XmlNodeRef> ListNodes(IXMLDOMNodeList* list) {
  std::vector<XmlNodeRef> out;
  if (!list) return out;
  LONG n = 0;
  CheckDom(list->get_length(&n), u"DOM node list");
  out.reserve(size_t(n));
  for (LONG i = 0; i < n; ++i) {
    win::ComPtr<IXMLDOMNode> item;
    if (list->get_item(i, item.put()) == S_OK && item) out.push_back(XmlNode::Wrap(item.get()));
  }
  return out;
}

// The engine's tree behind an element or attribute of ours, read directly: the names and texts
// below are the ones the DOM properties give, without an object and a BSTR per property.
const xmlNode* NamedLibxmlNode(IXMLDOMNode* n) {
  const xmlNode* x = MsxmlLibxmlNode(n);
  return x && (x->type == XML_ELEMENT_NODE || x->type == XML_ATTRIBUTE_NODE) ? x : nullptr;
}

std::string_view Chars(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

Bstr QualifiedName(const xmlNode* n) {
  if (n->ns && n->ns->prefix) return FromUtf8(std::string(Chars(n->ns->prefix)) + ":" + std::string(Chars(n->name)));
  return FromUtf8(Chars(n->name));
}

// The local part: a name without a namespace keeps what follows its first colon.
Bstr BaseName(const xmlNode* n) {
  std::string_view name = Chars(n->name);
  size_t colon = n->ns ? std::string_view::npos : name.find(':');
  return FromUtf8(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

Bstr NamespaceUri(const xmlNode* n) { return FromUtf8(n->ns ? Chars(n->ns->href) : std::string_view()); }

// Text and CDATA below n in document order.
Bstr DescendantText(const xmlNode* n) {
  const xmlNode* only = n->children;
  if (!only) return Bstr();
  if (only == n->last && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
    return FromUtf8(Chars(only->content));
  std::string out;
  std::vector<const xmlNode*> stack;
  for (const xmlNode* c = n->last; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    const xmlNode* c = stack.back();
    stack.pop_back();
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out += Chars(c->content);
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_FRAG_NODE) {
      for (const xmlNode* k = c->last; k; k = k->prev) stack.push_back(k);
    }
  }
  return FromUtf8(out);
}

}  // namespace

void CheckDom(int32_t hr, const char16_t* what) {
  if (FAILED(hr)) throw AutomationError::FromHResult(hr, Bstr(what) + u" failed", u"msxml");
}

XmlNode::XmlNode(IXMLDOMNode* node) : node_(node) {
  if (node_) node_->AddRef();
}

XmlNode::~XmlNode() {
  if (node_) node_->Release();
}

XmlNodeRef XmlNode::Wrap(IXMLDOMNode* node) { return node ? std::make_shared<XmlNode>(node) : nullptr; }

int32_t XmlNode::get_nodeType() const {
  DOMNodeType t = NODE_INVALID;
  CheckDom(node_->get_nodeType(&t), u"nodeType");
  return int32_t(t);
}

Bstr XmlNode::get_nodeName() const { return NodeString(node_, &IXMLDOMNode::get_nodeName); }
Bstr XmlNode::get_baseName() const {
  if (const xmlNode* x = NamedLibxmlNode(node_)) return BaseName(x);
  return NodeString(node_, &IXMLDOMNode::get_baseName);
}
Bstr XmlNode::get_namespaceURI() const {
  if (const xmlNode* x = NamedLibxmlNode(node_)) return NamespaceUri(x);
  return NodeString(node_, &IXMLDOMNode::get_namespaceURI);
}
Bstr XmlNode::get_text() const { return NodeString(node_, &IXMLDOMNode::get_text); }
Bstr XmlNode::get_xml() const { return NodeString(node_, &IXMLDOMNode::get_xml); }

std::vector<XmlNodeRef> XmlNode::childNodes() const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMNode> child;
  node_->get_firstChild(child.put());
  while (child) {
    out.push_back(Wrap(child.get()));
    win::ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.put());
    child = std::move(next);
  }
  return out;
}

std::vector<XmlNodeRef> XmlNode::childElements() const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMNode> child;
  node_->get_firstChild(child.put());
  while (child) {
    DOMNodeType t = NODE_INVALID;
    child->get_nodeType(&t);
    if (t == NODE_ELEMENT) out.push_back(Wrap(child.get()));
    win::ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.put());
    child = std::move(next);
  }
  return out;
}

std::vector<XmlNode::Attribute> XmlNode::attributes() const {
  std::vector<Attribute> out;
  if (const xmlNode* x = NamedLibxmlNode(node_); x && x->type == XML_ELEMENT_NODE) {
    size_t count = 0;
    for (const xmlNs* d = x->nsDef; d; d = d->next) ++count;
    for (const xmlAttr* a = x->properties; a; a = a->next) ++count;
    out.reserve(count);
    // Namespace declarations first, then the attributes, as the attribute map lists them.
    for (const xmlNs* d = x->nsDef; d; d = d->next) {
      Attribute attr;
      attr.name = d->prefix ? FromUtf8("xmlns:" + std::string(Chars(d->prefix))) : Bstr(u"xmlns");
      attr.baseName = d->prefix ? FromUtf8(Chars(d->prefix)) : Bstr(u"xmlns");
      attr.namespaceURI = u"http://www.w3.org/2000/xmlns/";
      attr.value = FromUtf8(Chars(d->href));
      attr.isNamespaceDeclaration = true;
      out.push_back(std::move(attr));
    }
    for (const xmlAttr* a = x->properties; a; a = a->next) {
      const xmlNode* an = reinterpret_cast<const xmlNode*>(a);
      Attribute attr;
      attr.name = QualifiedName(an);
      // Without a namespace or a colon the local part is the whole name.
      if (!an->ns && attr.name.find(u':') == Bstr::npos)
        attr.baseName = attr.name;
      else
        attr.baseName = BaseName(an);
      attr.namespaceURI = NamespaceUri(an);
      attr.value = DescendantText(an);
      attr.isNamespaceDeclaration = attr.name == u"xmlns" || attr.name.compare(0, 6, u"xmlns:") == 0;
      out.push_back(std::move(attr));
    }
    return out;
  }
  win::ComPtr<IXMLDOMNamedNodeMap> map;
  if (node_->get_attributes(map.put()) != S_OK || !map) return out;
  LONG n = 0;
  CheckDom(map->get_length(&n), u"attributes");
  out.reserve(size_t(n));
  for (LONG i = 0; i < n; ++i) {
    win::ComPtr<IXMLDOMNode> a;
    if (map->get_item(i, a.put()) != S_OK || !a) continue;
    Attribute attr;
    attr.name = NodeString(a.get(), &IXMLDOMNode::get_nodeName);
    attr.baseName = NodeString(a.get(), &IXMLDOMNode::get_baseName);
    attr.namespaceURI = NodeString(a.get(), &IXMLDOMNode::get_namespaceURI);
    attr.value = NodeString(a.get(), &IXMLDOMNode::get_text);
    attr.isNamespaceDeclaration = attr.name == u"xmlns" || attr.name.compare(0, 6, u"xmlns:") == 0;
    out.push_back(std::move(attr));
  }
  return out;
}

bool XmlNode::hasAttribute(const Bstr& name) const {
  win::ComPtr<IXMLDOMElement> el;
  if (FAILED(node_->QueryInterface(IID_IXMLDOMElement, el.put_void())) || !el) return false;
  win::Variant v;
  win::Bstr n(name);
  return el->getAttribute(n, &v) == S_OK && v.vt != VT_NULL;
}

Bstr XmlNode::getAttribute(const Bstr& name) const {
  win::ComPtr<IXMLDOMElement> el;
  if (FAILED(node_->QueryInterface(IID_IXMLDOMElement, el.put_void())) || !el) return {};
  win::Variant v;
  win::Bstr n(name);
  if (el->getAttribute(n, &v) != S_OK || v.vt != VT_BSTR) return {};
  return Bstr(win::bstr_view(v.bstrVal));
}

std::vector<XmlNodeRef> XmlNode::selectNodes(const Bstr& xpath) const {
  win::ComPtr<IXMLDOMNodeList> list;
  win::Bstr q(xpath);
  CheckDom(node_->selectNodes(q, list.put()), u"selectNodes");
  return ListNodes(list.get());
}

std::vector<XmlNodeRef> XmlNode::descendantsOfDocumentNamed(const Bstr& name) const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMDocument> doc;
  CheckDom(node_->get_ownerDocument(doc.put()), u"ownerDocument");
  win::ComPtr<IXMLDOMNode> start;
  if (doc) start = win::ComPtr<IXMLDOMNode>(doc.get());
  else start = win::ComPtr<IXMLDOMNode>(node_);  // the node is a document itself
  // Depth-first, document order, without recursion.
  std::vector<win::ComPtr<IXMLDOMNode>> stack;
  win::ComPtr<IXMLDOMNode> cur;
  start->get_firstChild(cur.put());
  while (cur || !stack.empty()) {
    if (!cur) {
      cur = std::move(stack.back());
      stack.pop_back();
      win::ComPtr<IXMLDOMNode> next;
      cur->get_nextSibling(next.put());
      cur = std::move(next);
      continue;
    }
    DOMNodeType t = NODE_INVALID;
    cur->get_nodeType(&t);
    if (t == NODE_ELEMENT) {
      if (NodeString(cur.get(), &IXMLDOMNode::get_nodeName) == name) out.push_back(Wrap(cur.get()));
      win::ComPtr<IXMLDOMNode> first;
      cur->get_firstChild(first.put());
      if (first) {
        stack.push_back(cur);
        cur = std::move(first);
        continue;
      }
    }
    win::ComPtr<IXMLDOMNode> next;
    cur->get_nextSibling(next.put());
    cur = std::move(next);
  }
  return out;
}

const ClassInfo& XmlNode::Info() {
  static const ClassInfo info =
      ClassBuilder<XmlNode>(u"IXMLDOMNode", u"", u"", u"{2933BF80-7B36-11D2-B20E-00C04F983E60}")
          .Get(u"nodeType", 0, [](XmlNode& n) { return Variant::I4(n.get_nodeType()); })
          .Get(u"nodeName", 0, [](XmlNode& n) { return Variant(n.get_nodeName()); })
          .Get(u"baseName", 0, [](XmlNode& n) { return Variant(n.get_baseName()); })
          .Get(u"namespaceURI", 0, [](XmlNode& n) { return Variant(n.get_namespaceURI()); })
          .Get(u"text", 0, [](XmlNode& n) { return Variant(n.get_text()); })
          .Get(u"xml", 0, [](XmlNode& n) { return Variant(n.get_xml()); })
          .Method(u"getAttribute", 0, 1, [](XmlNode& n, Args& a) {
            Bstr name = a[0].ToBstr();
            return n.hasAttribute(name) ? Variant(n.getAttribute(name)) : Variant::Null();
          })
          .Method(u"selectNodes", 0, 1, [](XmlNode& n, Args& a) {
            auto list = Collection::New();
            for (auto& node : n.selectNodes(a[0].ToBstr())) list->Add(Variant(node));
            return Variant(list);
          })
          .Method(u"selectSingleNode", 0, 1, [](XmlNode& n, Args& a) {
            auto nodes = n.selectNodes(a[0].ToBstr());
            return nodes.empty() ? Variant(nullptr) : Variant(nodes.front());
          })
          .Build();
  return info;
}

}  // namespace morvane
