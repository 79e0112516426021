// The DOM objects' shared internals: the tree position behind a node object, the helpers the
// node, document and XPath files share, and the operations every node kind implements.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "dom_impl.h"

// Runs expr and turns an exception into a result: none leaves a COM method.  An allocation
// failure that libxml2 absorbed (a null it reads as "none") is E_OUTOFMEMORY too.
#define MSXML_GUARD(expr)                                           \
  try {                                                             \
    const core::MemoryWatch watch_;                                 \
    const HRESULT hr_ = expr;                                       \
    return SUCCEEDED(hr_) && watch_.failed() ? E_OUTOFMEMORY : hr_; \
  } catch (const std::bad_alloc&) {                                 \
    return E_OUTOFMEMORY;                                           \
  } catch (...) {                                                   \
    return E_FAIL;                                                  \
  }

// The same for a reading that calls no libxml2 function: there is no absorbed failure to
// watch for.
#define MSXML_READ_GUARD(expr)      \
  try {                             \
    return expr;                    \
  } catch (const std::bad_alloc&) { \
    return E_OUTOFMEMORY;           \
  } catch (...) {                   \
    return E_FAIL;                  \
  }

// Internal to the library: nothing here is exported.
#pragma GCC visibility push(hidden)

namespace msxml::impl {

using core::Tree;
using core::TreePtr;

inline const char* cstr(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

inline HRESULT PutBstr(BSTR* out, std::string_view utf8) {
  if (!out) return E_POINTER;
  *out = AllocBstr(utf8);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutVariantText(VARIANT* out, std::string_view utf8);
// The text form of a VARIANT argument (numbers locale-independent, VT_BOOL as -1 / 0).
HRESULT VariantText(const VARIANT& v, std::string& out);

// Private interface: the tree position behind a node object of this library.
struct NodeRef {
  TreePtr tree;
  xmlNodePtr node = nullptr;
  xmlNsPtr ns = nullptr;  // set: the namespace declaration ns on element node
};

inline constexpr IID IID_IMsxmlNodeInternal = win::Guid("2E442A60-3BF1-4D97-9510-49452EF58855");

struct IMsxmlNodeInternal : public IUnknown {
  static constexpr IID iid = IID_IMsxmlNodeInternal;
  using interface_base = IUnknown;
  virtual const NodeRef& node_ref() = 0;
};

// Asked for with QueryInterface, a node object of this library hands back its
// IMsxmlNodeInternal without adding a reference: the caller holds the object already and
// releases nothing (borrow).
inline constexpr IID IID_IMsxmlNodeBorrowed = win::Guid("8CB035EC-5D72-4BDD-81CD-A8744600502E");

bool unwrap(IUnknown* p, NodeRef& out);
// The position behind p, valid while the caller holds p; null when p is no node of this library.
const NodeRef* borrow(IUnknown* p);
IXMLDOMNode* wrap(const TreePtr& tree, xmlNodePtr n, xmlNsPtr ns = nullptr);
IXMLDOMDocument* DocumentOf(const TreePtr& tree);

// A new object for n as interface iid, its one reference the caller's; E_NOINTERFACE when n
// has no such interface.
HRESULT WrapInterface(const TreePtr& tree, xmlNodePtr n, const IID& iid, void** out);

template <class I>
HRESULT WrapAs(const TreePtr& tree, xmlNodePtr n, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!n) return S_FALSE;
  return WrapInterface(tree, n, I::iid, reinterpret_cast<void**>(out));
}

inline HRESULT OutNode(const TreePtr& tree, xmlNodePtr n, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = n ? wrap(tree, n) : nullptr;
  return n ? S_OK : S_FALSE;
}

inline bool IsDocument(xmlNodePtr n) {
  return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

std::string TextOf(const NodeRef& r);
bool ChildAllowed(xmlNodePtr parent, xmlNodePtr child);
// Inserts child into parent before ref (null: at the end).  replacing: the node that the
// insertion will replace (may be the current document element).
HRESULT InsertNode(const NodeRef& parent, const NodeRef& child, xmlNodePtr ref,
                   xmlNodePtr replacing);
// The indented layout of element and its subtree (see dom_indented.cpp); false when the tree
// holds anything the layout does not write.
bool indented_text(const xmlNode* element, std::u16string& out);
HRESULT MakeSnapshot(const TreePtr& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out);

// ---- Operations shared by every node kind --------------------------------------------------

struct Ops {
  static HRESULT nodeName(const NodeRef& r, BSTR* out);
  static HRESULT nodeValue(const NodeRef& r, VARIANT* out);
  static HRESULT put_nodeValue(const NodeRef& r, const VARIANT& v);
  static HRESULT SetText(const NodeRef& r, const std::string& s);
  static HRESULT nodeType(const NodeRef& r, DOMNodeType* out);
  static HRESULT parentNode(const NodeRef& r, IXMLDOMNode** out);
  static HRESULT childNodes(const NodeRef& r, IXMLDOMNodeList** out);
  static HRESULT firstChild(const NodeRef& r, IXMLDOMNode** out);
  static HRESULT lastChild(const NodeRef& r, IXMLDOMNode** out);
  static HRESULT previousSibling(const NodeRef& r, IXMLDOMNode** out);
  static HRESULT nextSibling(const NodeRef& r, IXMLDOMNode** out);
  static HRESULT attributes(const NodeRef& r, IXMLDOMNamedNodeMap** out);
  static HRESULT insertBefore(const NodeRef& r, IXMLDOMNode* newChild, const VARIANT& refChild,
                              IXMLDOMNode** out);
  static HRESULT appendChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode** out);
  static HRESULT removeChild(const NodeRef& r, IXMLDOMNode* child, IXMLDOMNode** out);
  static HRESULT replaceChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                              IXMLDOMNode** out);
  static HRESULT hasChildNodes(const NodeRef& r, VARIANT_BOOL* out);
  static HRESULT ownerDocument(const NodeRef& r, IXMLDOMDocument** out);
  static HRESULT cloneNode(const NodeRef& r, VARIANT_BOOL deep, IXMLDOMNode** out);
  static HRESULT nodeTypeString(const NodeRef& r, BSTR* out);
  static HRESULT text(const NodeRef& r, BSTR* out);
  static HRESULT put_text(const NodeRef& r, BSTR text);
  static HRESULT xml(const NodeRef& r, BSTR* out);
  static HRESULT select(const NodeRef& r, BSTR query, std::vector<xmlNodePtr>& nodes);
  static HRESULT selectNodes(const NodeRef& r, BSTR query, IXMLDOMNodeList** out);
  static HRESULT selectSingleNode(const NodeRef& r, BSTR query, IXMLDOMNode** out);
  static HRESULT namespaceURI(const NodeRef& r, BSTR* out);
  static HRESULT prefix(const NodeRef& r, BSTR* out);
  static HRESULT baseName(const NodeRef& r, BSTR* out);
  // Descendants (not self) with this qualified name, "*" for all elements.
  static HRESULT elementsByTagName(const NodeRef& r, BSTR tagName, IXMLDOMNodeList** out);
};

// Forwarders from an interface method to Ops with this object's position.

#define MSXML_NODE_METHODS                                                                        \
  HRESULT get_nodeName(BSTR* v) override{MSXML_READ_GUARD(Ops::nodeName(ref(), v))} HRESULT       \
  get_nodeValue(VARIANT* v) override{MSXML_GUARD(Ops::nodeValue(ref(), v))} HRESULT               \
  put_nodeValue(VARIANT v) override{MSXML_GUARD(Ops::put_nodeValue(ref(), v))} HRESULT            \
  get_nodeType(DOMNodeType* v) override{MSXML_READ_GUARD(Ops::nodeType(ref(), v))} HRESULT        \
  get_parentNode(IXMLDOMNode** v) override{MSXML_GUARD(Ops::parentNode(ref(), v))} HRESULT        \
  get_childNodes(IXMLDOMNodeList** v) override{MSXML_GUARD(Ops::childNodes(ref(), v))} HRESULT    \
  get_firstChild(IXMLDOMNode** v) override{MSXML_READ_GUARD(Ops::firstChild(ref(), v))} HRESULT   \
  get_lastChild(IXMLDOMNode** v) override{MSXML_READ_GUARD(Ops::lastChild(ref(), v))} HRESULT     \
  get_previousSibling(IXMLDOMNode** v) override{                                                  \
      MSXML_READ_GUARD(Ops::previousSibling(ref(), v))} HRESULT                                   \
  get_nextSibling(IXMLDOMNode** v) override{MSXML_READ_GUARD(Ops::nextSibling(ref(), v))} HRESULT \
  get_attributes(IXMLDOMNamedNodeMap** v) override{                                               \
      MSXML_READ_GUARD(Ops::attributes(ref(), v))} HRESULT                                        \
  insertBefore(IXMLDOMNode* c, VARIANT r,                                                         \
               IXMLDOMNode** v) override{MSXML_GUARD(Ops::insertBefore(ref(), c, r, v))} HRESULT  \
  replaceChild(IXMLDOMNode* c, IXMLDOMNode* o,                                                    \
               IXMLDOMNode** v) override{MSXML_GUARD(Ops::replaceChild(ref(), c, o, v))} HRESULT  \
  removeChild(IXMLDOMNode* c, IXMLDOMNode** v)                                                    \
      override{MSXML_GUARD(Ops::removeChild(ref(), c, v))} HRESULT                                \
      appendChild(IXMLDOMNode* c, IXMLDOMNode** v) override{                                      \
          MSXML_GUARD(Ops::appendChild(ref(), c, v))} HRESULT                                     \
      hasChildNodes(VARIANT_BOOL* v) override{MSXML_GUARD(Ops::hasChildNodes(ref(), v))} HRESULT  \
      get_ownerDocument(IXMLDOMDocument** v)                                                      \
          override{MSXML_GUARD(Ops::ownerDocument(ref(), v))} HRESULT                             \
          cloneNode(VARIANT_BOOL d, IXMLDOMNode** v)                                              \
              override{MSXML_GUARD(Ops::cloneNode(ref(), d, v))} HRESULT                          \
              get_nodeTypeString(BSTR* v)                                                         \
                  override{MSXML_READ_GUARD(Ops::nodeTypeString(ref(), v))} HRESULT               \
                  get_text(BSTR* v) override{MSXML_READ_GUARD(Ops::text(ref(), v))} HRESULT       \
                  put_text(BSTR v) override{MSXML_GUARD(Ops::put_text(ref(), v))} HRESULT         \
                  get_xml(BSTR* v) override{MSXML_GUARD(Ops::xml(ref(), v))} HRESULT              \
                  selectNodes(BSTR q, IXMLDOMNodeList** v)                                        \
                      override{MSXML_GUARD(Ops::selectNodes(ref(), q, v))} HRESULT                \
                      selectSingleNode(BSTR q, IXMLDOMNode** v)                                   \
                          override{MSXML_GUARD(Ops::selectSingleNode(ref(), q, v))} HRESULT       \
                          get_namespaceURI(BSTR* v)                                               \
                              override{MSXML_READ_GUARD(Ops::namespaceURI(ref(), v))} HRESULT     \
                              get_prefix(BSTR* v)                                                 \
                                  override{MSXML_READ_GUARD(Ops::prefix(ref(), v))} HRESULT       \
                                  get_baseName(BSTR* v) override {                                \
    MSXML_READ_GUARD(Ops::baseName(ref(), v))                                                     \
  }

}  // namespace msxml::impl

#pragma GCC visibility pop
