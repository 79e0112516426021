/*
 * Wraps MSXML nodes in reference-counted objects that C++ code and late-bound script can both use.
 * Each wrapper holds one COM reference for its lifetime, and functions that answer nodes wrap what
 * they find in new objects. Most DOM results pass through CheckDom, which turns a failure code
 * into an exception, while the success code S_FALSE goes on to the caller as "nothing there".
 * Lists are gathered whole before they are returned.
 */
#include <morvane/xmlnode.h>

#include <msxml/msxml.h>

namespace morvane {

using namespace automation;

namespace {

Bstr Text(const win::Bstr& b) { return Bstr(b.View()); }

Bstr NodeString(IXMLDOMNode* n, HRESULT (IXMLDOMNode::*getter)(BSTR*)) {
  win::Bstr b;
  CheckDom((n->*getter)(b.Out()), u"DOM property");
  return Text(b);
}

// Turns a DOM list into wrappers in list order; a null list gives an empty vector, and an index
// that answers no item is skipped.
std::vector<XmlNodeRef> ListNodes(IXMLDOMNodeList* list) {
  std::vector<XmlNodeRef> out;
  if (!list) return out;
  LONG n = 0;
  CheckDom(list->get_length(&n), u"DOM node list");
  out.reserve(size_t(n));
  for (LONG i = 0; i < n; ++i) {
    win::ComPtr<IXMLDOMNode> item;
    const HRESULT hr = list->get_item(i, item.Out());
    CheckDom(hr, u"DOM node list");  // a failed read is no missing item
    if (hr == S_OK && item) out.push_back(XmlNode::Wrap(item.Get()));
  }
  return out;
}

}  // namespace

// FAILED is true for negative codes only, so S_FALSE passes without an exception. Callers that
// must tell "absent" from "found" still compare the code with S_OK.
void CheckDom(int32_t hr, const char16_t* what) {
  if (FAILED(hr)) throw AutomationError::FromHResult(hr, Bstr(what) + u" failed", u"msxml");
}

// The wrapper takes a reference of its own, which the destructor gives back; the caller's
// reference stays the caller's to release.
XmlNode::XmlNode(IXMLDOMNode* node) : node_(node) {
  if (node_) node_->AddRef();
}

XmlNode::~XmlNode() {
  if (node_) node_->Release();
}

// Null in gives null out, so a wrapper made here has a node behind it and the getters can use
// node_ without testing it.
XmlNodeRef XmlNode::Wrap(IXMLDOMNode* node) {
  return node ? std::make_shared<XmlNode>(node) : nullptr;
}

int32_t XmlNode::get_nodeType() const {
  DOMNodeType t = NODE_INVALID;
  CheckDom(node_->get_nodeType(&t), u"nodeType");
  return int32_t(t);
}

Bstr XmlNode::get_nodeName() const { return NodeString(node_, &IXMLDOMNode::get_nodeName); }
Bstr XmlNode::get_baseName() const { return NodeString(node_, &IXMLDOMNode::get_baseName); }
Bstr XmlNode::get_namespaceURI() const { return NodeString(node_, &IXMLDOMNode::get_namespaceURI); }
Bstr XmlNode::get_text() const { return NodeString(node_, &IXMLDOMNode::get_text); }
Bstr XmlNode::get_xml() const { return NodeString(node_, &IXMLDOMNode::get_xml); }

// Follows the sibling links from the first child, so nodes of each kind, text and comments
// included, come back in document order. Moving next into child releases the node just handled;
// the wrapper in out holds its own reference.
std::vector<XmlNodeRef> XmlNode::childNodes() const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMNode> child;
  CheckDom(node_->get_firstChild(child.Out()), u"firstChild");
  while (child) {
    out.push_back(Wrap(child.Get()));
    win::ComPtr<IXMLDOMNode> next;
    CheckDom(child->get_nextSibling(next.Out()), u"nextSibling");
    child = std::move(next);
  }
  return out;
}

// The same sibling walk as childNodes, but only elements are wrapped. Space is reserved at the
// first element found, so a node that holds just text allocates nothing.
std::vector<XmlNodeRef> XmlNode::childElements() const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMNode> child;
  CheckDom(node_->get_firstChild(child.Out()), u"firstChild");
  while (child) {
    DOMNodeType t = NODE_INVALID;
    if (const HRESULT hr = child->get_nodeType(&t); FAILED(hr)) CheckDom(hr, u"nodeType");
    if (t == NODE_ELEMENT) {
      if (out.empty()) out.reserve(8);
      out.push_back(Wrap(child.Get()));
    }
    win::ComPtr<IXMLDOMNode> next;
    if (const HRESULT hr = child->get_nextSibling(next.Out()); FAILED(hr))
      CheckDom(hr, u"nextSibling");
    child = std::move(next);
  }
  return out;
}

std::vector<XmlNode::Attribute> XmlNode::attributes() const {
  std::vector<Attribute> out;
  win::ComPtr<IXMLDOMNamedNodeMap> map;
  const HRESULT got = node_->get_attributes(map.Out());
  CheckDom(got, u"attributes");
  // A node kind that has no attributes, such as text, answers S_FALSE and no map; that counts as
  // an empty list, not as an error.
  if (got != S_OK || !map) return out;
  LONG n = 0;
  CheckDom(map->get_length(&n), u"attributes");
  out.reserve(size_t(n));
  for (LONG i = 0; i < n; ++i) {
    win::ComPtr<IXMLDOMNode> a;
    const HRESULT hr = map->get_item(i, a.Out());
    CheckDom(hr, u"attributes");
    if (hr != S_OK || !a) continue;
    Attribute attr;
    attr.name = NodeString(a.Get(), &IXMLDOMNode::get_nodeName);
    // An attribute's local name is its qualified name after the prefix ("xmlns:p" gives "p",
    // "xmlns" itself), as baseName answers it.
    const size_t colon = attr.name.find(u':');
    attr.baseName = colon == Bstr::npos ? attr.name : attr.name.substr(colon + 1);
    attr.value = NodeString(a.Get(), &IXMLDOMNode::get_text);
    // The colon belongs to the comparison: "xmlns" and "xmlns:p" are declarations, while "xmlnsp"
    // is an ordinary attribute.
    attr.isNamespaceDeclaration = attr.name == u"xmlns" || attr.name.compare(0, 6, u"xmlns:") == 0;
    out.push_back(std::move(attr));
  }
  return out;
}

// A node that is not an element fails the interface query and answers false. MSXML reports a
// missing attribute as a Null value, so an attribute that is present but empty still answers true.
bool XmlNode::hasAttribute(const Bstr& name) const {
  win::ComPtr<IXMLDOMElement> el;
  if (FAILED(node_->QueryInterface(IID_IXMLDOMElement, el.OutVoid())) || !el) return false;
  win::Variant v;
  win::Bstr n(name);
  const HRESULT hr = el->getAttribute(n, &v);
  CheckDom(hr, u"getAttribute");
  return hr == S_OK && v.vt != VT_NULL;
}

// Answers the empty string for a missing attribute, for an empty one and for a node that is not an
// element; hasAttribute is what tells the first two apart.
Bstr XmlNode::getAttribute(const Bstr& name) const {
  win::ComPtr<IXMLDOMElement> el;
  if (FAILED(node_->QueryInterface(IID_IXMLDOMElement, el.OutVoid())) || !el) return {};
  win::Variant v;
  win::Bstr n(name);
  const HRESULT hr = el->getAttribute(n, &v);
  CheckDom(hr, u"getAttribute");
  if (hr != S_OK || v.vt != VT_BSTR) return {};
  return Bstr(win::BstrView(v.bstrVal));
}

std::vector<XmlNodeRef> XmlNode::selectNodes(const Bstr& xpath) const {
  win::ComPtr<IXMLDOMNodeList> list;
  win::Bstr q(xpath);
  CheckDom(node_->selectNodes(q, list.Out()), u"selectNodes");
  return ListNodes(list.Get());
}

// Searches the whole document that owns this node, whichever node it is called on, and compares
// qualified names, prefix included.
std::vector<XmlNodeRef> XmlNode::descendantsOfDocumentNamed(const Bstr& name) const {
  std::vector<XmlNodeRef> out;
  win::ComPtr<IXMLDOMDocument> doc;
  CheckDom(node_->get_ownerDocument(doc.Out()), u"ownerDocument");
  win::ComPtr<IXMLDOMNode> start;
  if (doc)
    start = win::ComPtr<IXMLDOMNode>::Retain(doc.Get());
  else
    start = win::ComPtr<IXMLDOMNode>::Retain(node_);  // the node is a document itself
  // Depth-first, document order, without recursion.
  std::vector<win::ComPtr<IXMLDOMNode>> stack;
  // cur is the next node to visit, or null when a run of siblings is used up; stack holds the
  // ancestors whose children are being visited. For <a><b/><c/></a>, a is tested and pushed, b and
  // c are tested, then the null after c pops a and moves to its next sibling.
  win::ComPtr<IXMLDOMNode> cur;
  start->get_firstChild(cur.Out());
  while (cur || !stack.empty()) {
    if (!cur) {
      cur = std::move(stack.back());
      stack.pop_back();
      win::ComPtr<IXMLDOMNode> next;
      cur->get_nextSibling(next.Out());
      // The popped element was tested before it was pushed, so the walk goes straight to its
      // sibling; testing it again would list it twice.
      cur = std::move(next);
      continue;
    }
    DOMNodeType t = NODE_INVALID;
    cur->get_nodeType(&t);
    if (t == NODE_ELEMENT) {
      if (NodeString(cur.Get(), &IXMLDOMNode::get_nodeName) == name) out.push_back(Wrap(cur.Get()));
      win::ComPtr<IXMLDOMNode> first;
      cur->get_firstChild(first.Out());
      if (first) {
        stack.push_back(cur);
        cur = std::move(first);
        continue;
      }
    }
    win::ComPtr<IXMLDOMNode> next;
    cur->get_nextSibling(next.Out());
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
          .Method(u"getAttribute", 0, 1,
                  [](XmlNode& n, Args& a) {
                    Bstr name = a[0].ToBstr();
                    // Script sees Null for a missing attribute and a string, perhaps empty, for
                    // one that is present.
                    return n.hasAttribute(name) ? Variant(n.getAttribute(name)) : Variant::Null();
                  })
          .Method(u"selectNodes", 0, 1,
                  [](XmlNode& n, Args& a) {
                    auto list = Collection::New();
                    for (auto& node : n.selectNodes(a[0].ToBstr())) list->Add(Variant(node));
                    return Variant(list);
                  })
          .Method(u"selectSingleNode", 0, 1,
                  [](XmlNode& n, Args& a) {
                    auto nodes = n.selectNodes(a[0].ToBstr());
                    // No match is answered as a null object, not as an error; otherwise the first
                    // node of the full result is taken.
                    return nodes.empty() ? Variant(nullptr) : Variant(nodes.front());
                  })
          .Build();
  return info;
}

}  // namespace morvane
