// DOM objects over the libxml2 tree: one wrapper class for every kind of node, the document,
// node lists, the attribute map and the parse error.
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <charconv>
#include <cstring>
#include <new>
#include <string>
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

namespace msxml::impl {

using core::Tree;
using core::TreePtr;

// Returns null on failure instead of throwing, so callers test the pointer. An empty view takes
// the ASCII path and gives an allocated string of length 0, which keeps "no text" apart from "no
// memory".
BSTR alloc_bstr(std::string_view utf8) noexcept {
  // ASCII widens unit for unit, straight into the string.
  bool ascii = true;
  // A byte of 0x80 or more belongs to a multi-byte UTF-8 sequence, where the byte count is no
  // longer the UTF-16 unit count: "é" is two bytes but one unit.
  for (unsigned char c : utf8)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    // With a null source SysAllocStringLen reserves the units and sets the terminator but leaves
    // the text unset; the loop below fills it, so no intermediate string is needed.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
    if (b)
      for (size_t i = 0; i < utf8.size(); ++i)
        b[i] = static_cast<char16_t>(static_cast<unsigned char>(utf8[i]));
    return b;
  }
  // The function is noexcept, so an exception from the conversion would end the process. It
  // becomes the null that callers read as out of memory.
  try {
    std::u16string u = core::to_utf16(utf8.data(), utf8.size());
    return SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
  } catch (...) {
    return nullptr;
  }
}

// A null BSTR counts as the empty string, as is usual in COM. The length comes from SysStringLen,
// not from a terminator, so embedded nulls do not cut the text short.
std::string bstr_utf8(BSTR b) { return b ? core::to_utf8(b, SysStringLen(b)) : std::string(); }

namespace {

// libxml2 marks an absent name, content or URI with a null pointer; mapping it to "" lets callers
// build strings without a test. Absent and empty then look alike, so code that must tell them
// apart tests the pointer itself, as ns_decl_name does with the prefix.
const char* cstr(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// The caller owns the string. Past the pointer test *out is written in both outcomes, with null
// when the allocation failed.
HRESULT put_bstr(BSTR* out, std::string_view utf8) {
  if (!out) return E_POINTER;
  *out = alloc_bstr(utf8);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The VARIANT is initialised, not cleared, since an out parameter may arrive holding garbage. It
// is set up before the allocation, so on failure the caller gets VT_EMPTY and not a half-filled
// value.
HRESULT put_variant_text(VARIANT* out, std::string_view utf8) {
  if (!out) return E_POINTER;
  VariantInit(out);
  BSTR b = alloc_bstr(utf8);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

// The text form of a VARIANT argument (numbers locale-independent, VT_BOOL as -1 / 0).
HRESULT variant_text(const VARIANT& v, std::string& out) {
  // Both "nothing" types become empty text, so assigning Null to a node's value empties the node
  // and is not an error.
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
    out.clear();
    return S_OK;
  }
  if (v.vt == VT_BSTR) {
    out = bstr_utf8(v.bstrVal);
    return S_OK;
  }
  // A by-reference string is read through its pointer; a null pointer gives empty text.
  if (v.vt == (VT_BSTR | VT_BYREF)) {
    out = v.pbstrVal ? bstr_utf8(*v.pbstrVal) : std::string();
    return S_OK;
  }
  // Each VT_VARIANT by-reference level is followed by one recursive call. A null inner pointer is
  // refused, as there is no value to convert.
  if (v.vt == (VT_VARIANT | VT_BYREF)) {
    if (!v.pvarVal) return E_INVALIDARG;
    return variant_text(*v.pvarVal, out);
  }
  // The other types are converted into a temporary, so the caller's argument keeps its type and
  // value.
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeType(&tmp, &v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  out = bstr_utf8(tmp.bstrVal);
  // The temporary owns the converted string, which is released once out holds its UTF-8 copy.
  VariantClear(&tmp);
  return S_OK;
}

// Private interface: the tree position behind a node object of this library.
struct NodeRef {
  // Shared ownership: a NodeRef keeps the whole tree alive. It counts no reference on the node
  // itself; the wrapper objects do that with core::ref_node.
  TreePtr tree;
  // Test ns before reading node->type. For a namespace declaration this is the element that
  // carries it, so the type says element while the DOM object is an attribute.
  xmlNodePtr node = nullptr;
  xmlNsPtr ns = nullptr;  // set: the namespace declaration ns on element node
};

// NodeObj and DocumentObj both answer this IID, and unwrap uses it to tell this library's objects
// from any other implementation of the DOM interfaces.
inline constexpr IID IID_IMsxmlNodeInternal = win::guid("2E442A60-3BF1-4D97-9510-49452EF58855");

struct IMsxmlNodeInternal : public IUnknown {
  static constexpr IID iid = IID_IMsxmlNodeInternal;
  using interface_base = IUnknown;
  // Returns a reference into the object, valid only while the object lives; unwrap therefore
  // copies it before its Release.
  virtual const NodeRef& node_ref() = 0;
};

// Turns a COM pointer back into a tree position; false for null and for objects that do not know
// the private interface. The result keeps the tree but not the node, so the caller must hold p for
// as long as it uses out.node.
bool unwrap(IUnknown* p, NodeRef& out) {
  if (!p) return false;
  IMsxmlNodeInternal* in = nullptr;
  if (FAILED(p->QueryInterface(IID_IMsxmlNodeInternal, reinterpret_cast<void**>(&in))) || !in)
    return false;
  out = in->node_ref();
  in->Release();
  return true;
}

// Gives the caller one reference to release. A failure is thrown and never returned as null, so
// callers use the result at once, inside one of the guards.
IXMLDOMNode* wrap(const TreePtr& tree, xmlNodePtr n, xmlNsPtr ns = nullptr);
IXMLDOMDocument* document_of(const TreePtr& tree);

// Wraps n and asks the wrapper for interface I. The count goes 1 (wrap), 2 (QueryInterface), 1
// (Release), which leaves one reference for the caller. If the node's type lacks I, the Release
// drops the wrapper again. A null n is S_FALSE with a null result, as for the root of an empty
// document.
template <class I>
HRESULT wrap_as(const TreePtr& tree, xmlNodePtr n, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!n) return S_FALSE;
  IXMLDOMNode* node = wrap(tree, n);
  HRESULT hr = node->QueryInterface(I::iid, reinterpret_cast<void**>(out));
  node->Release();
  return hr;
}

// "No such node" is the success code S_FALSE with a null pointer. The lists depend on the
// difference: their nextNode moves on only after S_OK.
HRESULT out_node(const TreePtr& tree, xmlNodePtr n, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = n ? wrap(tree, n) : nullptr;
  return n ? S_OK : S_FALSE;
}

// Tells for which kinds children and last may be read as DOM children. An entity reference is left
// out because libxml2 points its children at the entity's declaration, which is not part of the
// content.
bool is_container(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_ATTRIBUTE_NODE:
      return true;
    default:
      return false;
  }
}

bool is_document(xmlNodePtr n) {
  return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE;
}

// The declaration test comes first because r.node is then an element. A kind not listed becomes
// NODE_INVALID, for which type_string has the empty string.
DOMNodeType node_type(const NodeRef& r) {
  if (r.ns) return NODE_ATTRIBUTE;
  switch (r.node->type) {
    case XML_ELEMENT_NODE:
      return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE:
      return NODE_ATTRIBUTE;
    case XML_TEXT_NODE:
      return NODE_TEXT;
    case XML_CDATA_SECTION_NODE:
      return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE:
      return NODE_ENTITY_REFERENCE;
    case XML_ENTITY_DECL:
      return NODE_ENTITY;
    case XML_PI_NODE:
      return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE:
      return NODE_COMMENT;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return NODE_DOCUMENT;
    case XML_DTD_NODE:
    case XML_DOCUMENT_TYPE_NODE:
      return NODE_DOCUMENT_TYPE;
    case XML_DOCUMENT_FRAG_NODE:
      return NODE_DOCUMENT_FRAGMENT;
    case XML_NOTATION_NODE:
      return NODE_NOTATION;
    default:
      return NODE_INVALID;
  }
}

// createNodeImpl accepts these same words as type names, so its table and this switch must stay in
// step.
const char* type_string(DOMNodeType t) {
  switch (t) {
    case NODE_ELEMENT:
      return "element";
    case NODE_ATTRIBUTE:
      return "attribute";
    case NODE_TEXT:
      return "text";
    case NODE_CDATA_SECTION:
      return "cdatasection";
    case NODE_ENTITY_REFERENCE:
      return "entityreference";
    case NODE_ENTITY:
      return "entity";
    case NODE_PROCESSING_INSTRUCTION:
      return "processinginstruction";
    case NODE_COMMENT:
      return "comment";
    case NODE_DOCUMENT:
      return "document";
    case NODE_DOCUMENT_TYPE:
      return "documenttype";
    case NODE_DOCUMENT_FRAGMENT:
      return "documentfragment";
    case NODE_NOTATION:
      return "notation";
    default:
      return "";
  }
}

// A node with no bound namespace may hold a colon in its stored name: an element created as "a:b"
// without a URI keeps "a:b" in n->name, which is returned as it stands.
std::string qualified_name(xmlNodePtr n) {
  std::string name = cstr(n->name);
  // The type is tested before ns is read, because other libxml2 structures that are cast to
  // xmlNode have different fields at that place.
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
    return std::string(cstr(n->ns->prefix)) + ":" + name;
  return name;
}

// The default declaration has a null prefix and is named "xmlns"; one for prefix a is named
// "xmlns:a".
std::string ns_decl_name(xmlNsPtr ns) {
  return ns->prefix ? std::string("xmlns:") + cstr(ns->prefix) : std::string("xmlns");
}

std::string node_name(const NodeRef& r) {
  if (r.ns) return ns_decl_name(r.ns);
  xmlNodePtr n = r.node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return qualified_name(n);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return "#document";
    case XML_DOCUMENT_FRAG_NODE:
      return "#document-fragment";
    // Processing instructions, entity references and document types land here; libxml2 keeps the
    // target or name in the name field.
    default:
      return cstr(n->name);
  }
}

// True when the qualified name of n (prefix:name, or name) is qname; no string is built.
bool has_qualified_name(xmlNodePtr n, const std::string& qname) {
  const char* name = cstr(n->name);
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix) {
    const char* prefix = cstr(n->ns->prefix);
    size_t p = strlen(prefix);
    // The size test comes first: it makes qname[p] and the position p + 1 valid, and compare would
    // throw for a position past the end. With prefix "a" and name "b", p is 1, and "a:b" passes
    // with "a", then ':' at 1, then "b" from 2.
    return qname.size() > p && qname.compare(0, p, prefix) == 0 && qname[p] == ':' &&
           qname.compare(p + 1, std::string::npos, name) == 0;
  }
  // No prefix is bound, so the stored name must match as a whole, with any colon it contains.
  return qname == name;
}

// The attribute of elem with this qualified name, or null.
xmlAttrPtr find_attr(xmlNodePtr elem, const std::string& qname) {
  // elem must be an element node, since properties lies past the fields that libxml2's node
  // structures share. The cast to xmlNode is sound because xmlAttr has the same layout up to and
  // including ns.
  for (xmlAttrPtr a = elem->properties; a; a = a->next)
    if (has_qualified_name(reinterpret_cast<xmlNodePtr>(a), qname)) return a;
  return nullptr;
}

// Looks at the declarations written on elem itself. A prefix declared on an ancestor is in scope
// for elem but is not found here.
xmlNsPtr find_ns_decl(xmlNodePtr elem, const std::string& qname) {
  for (xmlNsPtr d = elem->nsDef; d; d = d->next)
    if (ns_decl_name(d) == qname) return d;
  return nullptr;
}

std::string text_of(const NodeRef& r) {
  if (r.ns) return cstr(r.ns->href);
  return core::text_of(r.node);
}

// The text of r when it is held in one piece (a declaration's URI, a text-like node's
// content, the content of a node's only text child), else null: text_of gathers it.
const char* text_in_place(const NodeRef& r) {
  // The pointer is borrowed from the tree and must be used before anything changes the node.
  if (r.ns) return cstr(r.ns->href);
  xmlNodePtr n = r.node;
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return cstr(n->content);
    default:
      break;
  }
  // children equal to last means exactly one child. For <a>hi</a> this returns "hi" directly; for
  // <a>h<b/>i</a>, or for an empty element, it returns null and text_of does the work.
  if (xmlNodePtr only = n->children;
      only && only == n->last &&
      (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
    return cstr(only->content);
  return nullptr;
}

// Avoids a std::string copy of the text in the common one-piece case. put_bstr copies the
// characters, so the borrowed pointer is not kept.
HRESULT put_text_of(BSTR* out, const NodeRef& r) {
  if (const char* s = text_in_place(r)) return put_bstr(out, s);
  return put_bstr(out, text_of(r));
}

// insert_node uses this to refuse moving a node into its own subtree, which would close the parent
// links into a ring.
bool is_ancestor_or_self(xmlNodePtr candidate, xmlNodePtr n) {
  for (xmlNodePtr p = n; p; p = p->parent)
    if (p == candidate) return true;
  return false;
}

// Attributes and fragments are accepted under no parent: attributes are attached through
// Tree::link_attr, and insert_node unpacks a fragment into its children. The limit of one root
// element is not checked here; callers that insert into a document check it themselves.
bool child_allowed(xmlNodePtr parent, xmlNodePtr child) {
  xmlElementType c = child->type;
  switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return c == XML_ELEMENT_NODE || c == XML_TEXT_NODE || c == XML_CDATA_SECTION_NODE ||
             c == XML_COMMENT_NODE || c == XML_PI_NODE || c == XML_ENTITY_REF_NODE;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return c == XML_ELEMENT_NODE || c == XML_COMMENT_NODE || c == XML_PI_NODE;
    case XML_ATTRIBUTE_NODE:
      return c == XML_TEXT_NODE || c == XML_ENTITY_REF_NODE;
    default:
      return false;
  }
}

// Inserts child into parent before ref (null: at the end).  replacing: the node that the
// insertion will replace (may be the current document element).
HRESULT insert_node(const NodeRef& parent, const NodeRef& child, xmlNodePtr ref,
                    xmlNodePtr replacing) {
  // The checks come before the first detach, so a refused insertion leaves both the parent and the
  // child as they were.
  Tree& tree = *parent.tree;
  xmlNodePtr p = parent.node;
  xmlNodePtr c = child.node;
  // A namespace declaration is not a node in the tree: it has no child list and cannot stand in
  // one.
  if (parent.ns || child.ns) return E_FAIL;
  // Nodes are not imported from another tree; the two positions must share one Tree object.
  if (child.tree.get() != parent.tree.get()) return E_INVALIDARG;
  if (ref && ref->parent != p) return E_INVALIDARG;
  // Inserting a node before itself changes nothing. Going on would detach ref, and link_child
  // would then be given a position that is no longer in p.
  if (c == ref) return S_OK;
  if (c->type == XML_DOCUMENT_FRAG_NODE) {
    // The children are tested as a group before one is moved, so a fragment is not left half
    // inserted.
    for (xmlNodePtr k = c->children; k; k = k->next)
      if (!child_allowed(p, k)) return E_FAIL;
    // A document may have one root element. A fragment with two elements is refused outright; one
    // with a single element passes if there is no root yet or if the root is the node being
    // replaced. Comments and processing instructions do not count.
    if (is_document(p)) {
      int elements = 0;
      for (xmlNodePtr k = c->children; k; k = k->next) elements += k->type == XML_ELEMENT_NODE;
      xmlNodePtr root = xmlDocGetRootElement(tree.doc());
      if (elements > 1 || (elements == 1 && root && root != replacing)) return E_FAIL;
    }
    // Taking the first child each time and linking it before the same ref keeps the order: a and b
    // before r give "a r", then "a b r". The fragment object stays usable but ends up empty.
    while (xmlNodePtr k = c->children) {
      tree.detach(k);
      tree.link_child(p, k, ref);
    }
    return S_OK;
  }
  if (!child_allowed(p, c)) return E_FAIL;
  // Without this test a node could become a child of its own descendant, and the walks along
  // parent and child links would not end.
  if (is_ancestor_or_self(c, p)) return E_FAIL;
  if (is_document(p) && c->type == XML_ELEMENT_NODE) {
    // root == c is allowed: it moves the present root to another place among the document's
    // comments and processing instructions.
    xmlNodePtr root = xmlDocGetRootElement(tree.doc());
    if (root && root != c && root != replacing) return E_FAIL;
  }
  tree.detach(c);
  tree.link_child(p, c, ref);
  return S_OK;
}

// Reads the optional reference argument of insertBefore. S_OK with a null ref means "append". The
// object pointer is borrowed from the VARIANT, so it is not released here.
HRESULT ref_from_variant(const VARIANT& v, const NodeRef& parent, xmlNodePtr& ref) {
  ref = nullptr;
  const VARIANT* pv = &v;
  if (pv->vt == (VT_VARIANT | VT_BYREF)) {
    if (!pv->pvarVal) return E_INVALIDARG;
    pv = pv->pvarVal;
  }
  IUnknown* unk = nullptr;
  switch (pv->vt) {
    case VT_EMPTY:
    case VT_NULL:
    // An omitted optional argument arrives in COM as VT_ERROR, so it means the same as Empty and
    // Null.
    case VT_ERROR:
      return S_OK;
    case VT_UNKNOWN:
      unk = pv->punkVal;
      break;
    case VT_DISPATCH:
      // IDispatch begins with the methods of IUnknown, so the pointer can be queried as an
      // IUnknown.
      unk = reinterpret_cast<IUnknown*>(pv->pdispVal);
      break;
    case VT_UNKNOWN | VT_BYREF:
      unk = pv->ppunkVal ? *pv->ppunkVal : nullptr;
      break;
    case VT_DISPATCH | VT_BYREF:
      unk = pv->ppdispVal ? reinterpret_cast<IUnknown*>(*pv->ppdispVal) : nullptr;
      break;
    default:
      return E_INVALIDARG;
  }
  // A typed but null object pointer also means "append".
  if (!unk) return S_OK;
  NodeRef r;
  // The reference must be one of this library's nodes, in the same tree, with the parent of the
  // insertion as its own parent; otherwise it marks no place there.
  if (!unwrap(unk, r) || r.tree.get() != parent.tree.get() || r.ns || r.node->parent != parent.node)
    return E_INVALIDARG;
  ref = r.node;
  return S_OK;
}

// ---- Lists ---------------------------------------------------------------------------------

// A fixed list of nodes, taken when it is made.
class SnapshotList final : public win::ComObject<SnapshotList, IXMLDOMNodeList> {
 public:
  // Counts one reference on each listed node, so the items stay usable if they are later taken out
  // of the tree. The destructor gives back the same number.
  SnapshotList(TreePtr tree, std::vector<xmlNodePtr> nodes)
      : tree_(std::move(tree)), nodes_(std::move(nodes)) {
    for (xmlNodePtr n : nodes_) core::ref_node(n);
  }
  ~SnapshotList() override {
    // The counts are dropped in a first pass, and only then is the Tree told, so that released
    // sees the final counts of the whole list.
    for (xmlNodePtr n : nodes_) core::unref_node(n);
    tree_->released(nodes_.data(), nodes_.size());
  }
  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Past the end is S_FALSE with a null item and no error; this is how a nextNode loop finishes.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    MSXML_GUARD(out_node(tree_, nodes_[static_cast<size_t>(index)], item))
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    HRESULT hr = get_item(pos_, next);
    // The position moves after a hit alone, so calls past the end keep returning S_FALSE until
    // reset.
    if (hr == S_OK) ++pos_;
    return hr;
  }
  HRESULT reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  TreePtr tree_;
  std::vector<xmlNodePtr> nodes_;
  LONG pos_ = 0;
};

// Takes the vector by value and moves it on, so a caller that no longer needs its nodes can pass
// std::move. The arguments after the out pointer go to the SnapshotList constructor.
HRESULT make_snapshot(const TreePtr& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return SnapshotList::create(nullptr, IXMLDOMNodeList::iid, reinterpret_cast<void**>(out), tree,
                              std::move(nodes));
}

// The live children of a node.  A cursor remembers the last position, so walking the list
// by index is linear; any change to the tree resets it.
class ChildList final : public win::ComObject<ChildList, IXMLDOMNodeList> {
 public:
  // References the parent alone. The children are looked up through the links on each call, which
  // is what makes the list live.
  ChildList(TreePtr tree, xmlNodePtr parent) : tree_(std::move(tree)), parent_(parent) {
    core::ref_node(parent_);
  }
  ~ChildList() override {
    core::unref_node(parent_);
    tree_->released(parent_);
  }

  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    MSXML_GUARD(out_node(tree_, locate(index), item))
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    // The count is kept together with the tree version it was made for. The -1 in length_ marks
    // "not counted yet"; without it the initial version 0 could match the tree's and an unset
    // count would be returned.
    if (lengthVersion_ != tree_->version() || length_ < 0) {
      LONG n = 0;
      for (xmlNodePtr c = first(); c; c = c->next) ++n;
      length_ = n;
      lengthVersion_ = tree_->version();
    }
    *length = length_;
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    // pos_ is a plain index into the children as they are now. If a loop removes the child it just
    // got at index 0, its next sibling moves to 0 while pos_ is already 1, and that sibling is
    // passed over.
    HRESULT hr = get_item(pos_, next);
    if (hr == S_OK) ++pos_;
    return hr;
  }
  HRESULT reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  // A parent that is not a container gives an empty list, whatever libxml2 keeps in its children
  // field.
  xmlNodePtr first() const { return is_container(parent_) ? parent_->children : nullptr; }
  xmlNodePtr locate(LONG index) {
    xmlNodePtr n;
    LONG at;
    // The cursor is a raw pointer and may be used only while the version is unchanged, since the
    // node may have moved or gone after a change. It must also be the nearer start: with the
    // cursor at 10, index 5 walks back 5 steps, while index 4 starts at the head and walks 4.
    if (cursor_ && cursorVersion_ == tree_->version() && index >= cursorIndex_ / 2) {
      n = cursor_;
      at = cursorIndex_;
    } else {
      n = first();
      at = 0;
    }
    // At most one of the two loops moves: this one when the start lies before index, the next when
    // it lies after.
    while (n && at < index) {
      n = n->next;
      ++at;
    }
    while (n && at > index) {
      n = n->prev;
      --at;
    }
    // A miss past the end keeps the old cursor, so a following call with a valid index still
    // starts from a known place.
    if (n) {
      cursor_ = n;
      cursorIndex_ = at;
      cursorVersion_ = tree_->version();
    }
    return n;
  }

  TreePtr tree_;
  xmlNodePtr parent_;
  xmlNodePtr cursor_ = nullptr;
  LONG cursorIndex_ = 0;
  uint64_t cursorVersion_ = 0;
  // Negative until the first get_length.
  LONG length_ = -1;
  uint64_t lengthVersion_ = 0;
  LONG pos_ = 0;
};

// ---- Attributes ----------------------------------------------------------------------------

HRESULT set_attribute_node(const NodeRef& elem, IUnknown* attrObj, IXMLDOMAttribute** outReplaced);
// With a non-null out the removed attribute is returned as a wrapper that the caller must release;
// null means that the caller does not want it.
HRESULT remove_attr(const NodeRef& elem, xmlAttrPtr a, IXMLDOMNode** out);

// The live attributes of an element: namespace declarations first, then the attributes,
// each in document order.
class AttributeMap final : public win::ComObject<AttributeMap, IXMLDOMNamedNodeMap> {
 public:
  // The map holds the element, not its attributes, and reads nsDef and properties anew on each
  // call. elem must therefore be an element node.
  AttributeMap(TreePtr tree, xmlNodePtr elem) : tree_(std::move(tree)), elem_(elem) {
    core::ref_node(elem_);
  }
  ~AttributeMap() override {
    core::unref_node(elem_);
    tree_->released(elem_);
  }

  // The guard macro expands to a complete try block and needs no semicolon, so the HRESULT that
  // ends one of these lines is the return type of the next method.
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override{
      MSXML_GUARD(getNamedItemImpl(name, item))} HRESULT
      setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** outItem) override{
          MSXML_GUARD(setNamedItemImpl(newItem, outItem))} HRESULT
      removeNamedItem(BSTR name, IXMLDOMNode** removed) override{
          MSXML_GUARD(removeNamedItemImpl(name, removed))} HRESULT
      get_item(LONG index, IXMLDOMNode** item) override {
    MSXML_READ_GUARD(itemImpl(index, item))
  }

 private:
  HRESULT getNamedItemImpl(BSTR name, IXMLDOMNode** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    std::string q = bstr_utf8(name);
    // Attributes are searched before declarations. A declaration is returned as a wrapper for the
    // element plus the declaration, which then behaves as an attribute named "xmlns" or
    // "xmlns:prefix".
    if (xmlAttrPtr a = find_attr(elem_, q))
      return out_node(tree_, reinterpret_cast<xmlNodePtr>(a), item);
    if (xmlNsPtr d = find_ns_decl(elem_, q)) {
      *item = wrap(tree_, elem_, d);
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT setNamedItemImpl(IXMLDOMNode* newItem, IXMLDOMNode** outItem) {
    if (outItem) *outItem = nullptr;
    IXMLDOMAttribute* replaced = nullptr;
    HRESULT hr = set_attribute_node(NodeRef{tree_, elem_, nullptr}, newItem, &replaced);
    // This interface reports the new item and not the one it displaced, so the reference to the
    // displaced attribute is dropped here.
    if (replaced) replaced->Release();
    if (SUCCEEDED(hr) && outItem) {
      *outItem = newItem;
      // newItem cannot be null at this point: set_attribute_node succeeds only for an object it
      // could unwrap. The caller gets a reference of its own.
      newItem->AddRef();
    }
    return hr;
  }
  HRESULT removeNamedItemImpl(BSTR name, IXMLDOMNode** removed) {
    if (removed) *removed = nullptr;
    // Searches the attributes alone; the name of a namespace declaration gives S_FALSE and leaves
    // the declaration in place.
    xmlAttrPtr a = find_attr(elem_, bstr_utf8(name));
    if (!a) return S_FALSE;
    return remove_attr(NodeRef{tree_, elem_, nullptr}, a, removed);
  }
  HRESULT itemImpl(LONG index, IXMLDOMNode** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    // One index runs through both loops. With two declarations and three attributes, 0 and 1 are
    // the declarations and 2 to 4 the attributes.
    LONG i = 0;
    for (xmlNsPtr d = elem_->nsDef; d; d = d->next, ++i)
      if (i == index) {
        *item = wrap(tree_, elem_, d);
        return S_OK;
      }
    for (xmlAttrPtr a = elem_->properties; a; a = a->next, ++i)
      if (i == index) return out_node(tree_, reinterpret_cast<xmlNodePtr>(a), item);
    return S_FALSE;
  }

 public:
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    // Must count the same two lists that itemImpl walks, or an index loop up to the length would
    // miss items or run past them.
    LONG n = 0;
    for (xmlNsPtr d = elem_->nsDef; d; d = d->next) ++n;
    for (xmlAttrPtr a = elem_->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** next) override {
    if (!next) return E_POINTER;
    HRESULT hr = get_item(pos_, next);
    if (hr == S_OK) ++pos_;
    return hr;
  }
  HRESULT reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  TreePtr tree_;
  xmlNodePtr elem_;
  LONG pos_ = 0;
};

// ---- Parse error ---------------------------------------------------------------------------

class ParseErrorObj final : public win::ComObject<ParseErrorObj, IXMLDOMParseError> {
 public:
  // Holds its own copy of the error, so an object fetched before a new load goes on describing the
  // earlier one.
  explicit ParseErrorObj(core::ParseError e) : e_(std::move(e)) {}
  HRESULT get_errorCode(LONG* code) override { return put_long(code, e_.errorCode); }
  HRESULT get_url(BSTR* url) override { return put_bstr(url, e_.url); }
  HRESULT get_reason(BSTR* reason) override { return put_bstr(reason, e_.reason); }
  HRESULT get_srcText(BSTR* text) override { return put_bstr(text, e_.srcText); }
  HRESULT get_line(LONG* line) override { return put_long(line, e_.line); }
  HRESULT get_linepos(LONG* pos) override { return put_long(pos, e_.linepos); }
  HRESULT get_filepos(LONG* pos) override { return put_long(pos, e_.filepos); }

 private:
  static HRESULT put_long(LONG* out, int32_t v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  core::ParseError e_;
};

// ---- Operations shared by every node kind --------------------------------------------------

struct Ops {
  static HRESULT nodeName(const NodeRef& r, BSTR* out) {
    xmlNodePtr n = r.node;
    // An unprefixed name can be copied straight from the node; node_name would build a std::string
    // first.
    if (!r.ns && (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) &&
        !(n->ns && n->ns->prefix))
      return put_bstr(out, cstr(n->name));  // the name as it stands
    return put_bstr(out, node_name(r));
  }

  static HRESULT nodeValue(const NodeRef& r, VARIANT* out) {
    if (!out) return E_POINTER;
    switch (node_type(r)) {
      case NODE_ATTRIBUTE:
      case NODE_TEXT:
      case NODE_CDATA_SECTION:
      case NODE_COMMENT:
      case NODE_PROCESSING_INSTRUCTION:
        return put_variant_text(out, text_of(r));
      // Elements, documents and the other kinds have no value: the result is VT_NULL with the
      // success code S_FALSE.
      default:
        VariantInit(out);
        out->vt = VT_NULL;
        return S_FALSE;
    }
  }

  static HRESULT put_nodeValue(const NodeRef& r, const VARIANT& v) {
    switch (node_type(r)) {
      case NODE_ATTRIBUTE:
      case NODE_TEXT:
      case NODE_CDATA_SECTION:
      case NODE_COMMENT:
      case NODE_PROCESSING_INSTRUCTION: {
        std::string s;
        // The conversion comes before any change, so a value that has no text form leaves the node
        // as it was.
        HRESULT hr = variant_text(v, s);
        if (FAILED(hr)) return hr;
        return set_text(r, s);
      }
      default:
        return E_FAIL;
    }
  }

  // The common writer behind nodeValue, text and data. The text is stored as characters and is not
  // parsed as markup.
  static HRESULT set_text(const NodeRef& r, const std::string& s) {
    if (r.ns) {
      // The URI string belongs to the declaration and is replaced with libxml2's own allocator.
      // Elements and attributes bound to the declaration point at it, so their namespaceURI
      // changes too.
      xmlFree(const_cast<xmlChar*>(r.ns->href));
      r.ns->href = xmlStrdup(BAD_CAST s.c_str());
      // The string was edited directly, without a Tree method, so the tree has to be told of the
      // change.
      r.tree->changed();
      return S_OK;
    }
    xmlNodePtr n = r.node;
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_DOCUMENT_FRAG_NODE:
      case XML_ATTRIBUTE_NODE:
        // The old children may still be held by wrapper objects, so they are replaced through
        // Tree; xmlNodeSetContent would free them at once.
        r.tree->set_children_text(n, s);
        return S_OK;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        // Only the content changes and no link does, so the positions and counts cached by the
        // child lists stay right. The size is that of the UTF-8 bytes.
        xmlNodeSetContentLen(n, BAD_CAST s.data(), static_cast<int>(s.size()));
        return S_OK;
      default:
        return E_FAIL;
    }
  }

  static HRESULT nodeType(const NodeRef& r, DOMNodeType* out) {
    if (!out) return E_POINTER;
    *out = node_type(r);
    return S_OK;
  }

  static HRESULT parentNode(const NodeRef& r, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // libxml2 gives an attribute its element as parent, but in the DOM an attribute has no parent
    // node.
    if (r.ns || r.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
    return out_node(r.tree, r.node->parent, out);
  }

  static HRESULT childNodes(const NodeRef& r, IXMLDOMNodeList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A declaration has no children. A ChildList made from r.node would show the children of the
    // element that carries it.
    if (r.ns) return make_snapshot(r.tree, {}, out);
    return ChildList::create(nullptr, IXMLDOMNodeList::iid, reinterpret_cast<void**>(out), r.tree,
                             r.node);
  }

  static HRESULT firstChild(const NodeRef& r, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    // The test of ns is needed here for the same reason: r.node would be the carrying element.
    return out_node(r.tree, !r.ns && is_container(r.node) ? r.node->children : nullptr, out);
  }
  static HRESULT lastChild(const NodeRef& r, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    return out_node(r.tree, !r.ns && is_container(r.node) ? r.node->last : nullptr, out);
  }
  static HRESULT previousSibling(const NodeRef& r, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    // libxml2 chains the attributes of an element through prev and next, but the DOM does not
    // treat them as siblings; a document has none either.
    bool none = r.ns || r.node->type == XML_ATTRIBUTE_NODE || is_document(r.node);
    return out_node(r.tree, none ? nullptr : r.node->prev, out);
  }
  static HRESULT nextSibling(const NodeRef& r, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    bool none = r.ns || r.node->type == XML_ATTRIBUTE_NODE || is_document(r.node);
    return out_node(r.tree, none ? nullptr : r.node->next, out);
  }

  static HRESULT attributes(const NodeRef& r, IXMLDOMNamedNodeMap** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // AttributeMap reads fields that only an element has, so no other kind may reach it.
    if (r.ns || r.node->type != XML_ELEMENT_NODE) return S_FALSE;
    return AttributeMap::create(nullptr, IXMLDOMNamedNodeMap::iid, reinterpret_cast<void**>(out),
                                r.tree, r.node);
  }

  static HRESULT insertBefore(const NodeRef& r, IXMLDOMNode* newChild, const VARIANT& refChild,
                              IXMLDOMNode** out) {
    if (out) *out = nullptr;
    NodeRef c;
    if (!newChild || !unwrap(newChild, c)) return E_INVALIDARG;
    xmlNodePtr ref = nullptr;
    // The reference is resolved before anything moves, so a bad one leaves the new child where it
    // is.
    HRESULT hr = ref_from_variant(refChild, r, ref);
    if (FAILED(hr)) return hr;
    hr = insert_node(r, c, ref, nullptr);
    // The caller gets back the object it passed in, with one more reference, and no new wrapper.
    // After inserting a fragment, that object is the emptied fragment.
    if (SUCCEEDED(hr) && out) {
      *out = newChild;
      newChild->AddRef();
    }
    return hr;
  }

  static HRESULT appendChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode** out) {
    if (out) *out = nullptr;
    NodeRef c;
    if (!newChild || !unwrap(newChild, c)) return E_INVALIDARG;
    // A null ref puts the node at the end; otherwise the rules are those of insertBefore.
    HRESULT hr = insert_node(r, c, nullptr, nullptr);
    if (SUCCEEDED(hr) && out) {
      *out = newChild;
      newChild->AddRef();
    }
    return hr;
  }

  static HRESULT removeChild(const NodeRef& r, IXMLDOMNode* child, IXMLDOMNode** out) {
    if (out) *out = nullptr;
    NodeRef c;
    if (!child || !unwrap(child, c)) return E_INVALIDARG;
    // Comparing the parent is not enough, because an attribute's parent field also names its
    // element; attributes leave through remove_attr.
    if (c.tree.get() != r.tree.get() || c.ns || r.ns || c.node->parent != r.node ||
        c.node->type == XML_ATTRIBUTE_NODE)
      return E_INVALIDARG;
    r.tree->discard(c.node);  // kept: the caller holds it
    if (out) {
      *out = child;
      child->AddRef();
    }
    return S_OK;
  }

  static HRESULT replaceChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                              IXMLDOMNode** out) {
    if (out) *out = nullptr;
    NodeRef c, o;
    if (!newChild || !unwrap(newChild, c) || !oldChild || !unwrap(oldChild, o)) return E_INVALIDARG;
    if (o.tree.get() != r.tree.get() || o.ns || o.node->parent != r.node ||
        o.node->type == XML_ATTRIBUTE_NODE)
      return E_INVALIDARG;
    // Replacing a node by itself has to stop here: insert_node would accept it as a move to its
    // own place, and the discard below would then remove the node.
    if (c.node == o.node) {
      if (out) {
        *out = oldChild;
        oldChild->AddRef();
      }
      return S_OK;
    }
    // The new child goes in front of the old one, which is passed both as the place and as the
    // node to be replaced, so replacing the root does not count as adding a second one. The old
    // child goes only after this has succeeded.
    HRESULT hr = insert_node(r, c, o.node, o.node);
    if (FAILED(hr)) return hr;
    r.tree->discard(o.node);
    if (out) {
      *out = oldChild;
      oldChild->AddRef();
    }
    return S_OK;
  }

  static HRESULT hasChildNodes(const NodeRef& r, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    bool has = !r.ns && is_container(r.node) && r.node->children;
    *out = has ? VARIANT_TRUE : VARIANT_FALSE;
    // The answer is given twice, in *out and as S_OK or S_FALSE, so a caller must not take the
    // second for an error.
    return has ? S_OK : S_FALSE;
  }

  static HRESULT ownerDocument(const NodeRef& r, IXMLDOMDocument** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A document has no owner, which is S_FALSE. Every other position, a declaration included,
    // reports the document object of its tree.
    if (!r.ns && is_document(r.node)) return S_FALSE;
    *out = document_of(r.tree);
    return S_OK;
  }

  // Defined after DocumentObj, because cloning a document creates one.
  static HRESULT cloneNode(const NodeRef& r, VARIANT_BOOL deep, IXMLDOMNode** out);

  static HRESULT nodeTypeString(const NodeRef& r, BSTR* out) {
    return put_bstr(out, type_string(node_type(r)));
  }

  static HRESULT text(const NodeRef& r, BSTR* out) { return put_text_of(out, r); }

  static HRESULT put_text(const NodeRef& r, BSTR text) {
    if (!r.ns && (is_document(r.node) || r.node->type == XML_DTD_NODE)) return E_FAIL;
    // A null text converts to the empty string and so empties the node.
    return set_text(r, bstr_utf8(text));
  }

  static HRESULT xml(const NodeRef& r, BSTR* out) {
    // A declaration is no xmlNode that could be serialised, so its markup is put together here:
    // prefix a with URI urn:x gives xmlns:a="urn:x".
    if (r.ns) return put_bstr(out, ns_decl_name(r.ns) + "=\"" + cstr(r.ns->href) + "\"");
    return put_bstr(out, core::node_markup(r.node));
  }

  // Runs the query with r.node as context, which for a declaration is the element carrying it. The
  // engine's message is dropped; callers see E_FAIL alone.
  static HRESULT select(const NodeRef& r, BSTR query, std::vector<xmlNodePtr>& nodes) {
    std::string message;
    if (!core::select(*r.tree, r.node, bstr_utf8(query), nodes, message)) return E_FAIL;
    return S_OK;
  }

  static HRESULT selectNodes(const NodeRef& r, BSTR query, IXMLDOMNodeList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    HRESULT hr = select(r, query, nodes);
    if (FAILED(hr)) return hr;
    // The result is a fixed list: later changes to the tree do not add or remove entries.
    return make_snapshot(r.tree, std::move(nodes), out);
  }

  static HRESULT selectSingleNode(const NodeRef& r, BSTR query, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNodePtr> nodes;
    HRESULT hr = select(r, query, nodes);
    if (FAILED(hr)) return hr;
    // The whole query is evaluated before the first result is taken, so this costs as much as
    // selectNodes. No match is S_FALSE.
    return out_node(r.tree, nodes.empty() ? nullptr : nodes.front(), out);
  }

  static HRESULT namespaceURI(const NodeRef& r, BSTR* out) {
    // Declarations are reported in the namespace that the XML namespaces standard reserves for
    // xmlns.
    if (r.ns) return put_bstr(out, "http://www.w3.org/2000/xmlns/");
    xmlNodePtr n = r.node;
    bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
    return put_bstr(out, named && n->ns ? cstr(n->ns->href) : "");
  }

  static HRESULT prefix(const NodeRef& r, BSTR* out) {
    if (r.ns) return put_bstr(out, r.ns->prefix ? "xmlns" : "");
    xmlNodePtr n = r.node;
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return put_bstr(out, "");
    // A node bound to a default namespace has a null prefix, which cstr turns into the empty
    // string.
    if (n->ns) return put_bstr(out, cstr(n->ns->prefix));
    std::string name = cstr(n->name);
    // Without a binding the prefix may still be part of the stored name: "a:b" yields "a", and "b"
    // yields the empty string.
    size_t colon = name.find(':');
    return put_bstr(out, colon == std::string::npos ? std::string() : name.substr(0, colon));
  }

  static HRESULT baseName(const NodeRef& r, BSTR* out) {
    // For xmlns:a the base name is "a"; for the default declaration it is "xmlns" itself.
    if (r.ns) return put_bstr(out, r.ns->prefix ? cstr(r.ns->prefix) : "xmlns");
    xmlNodePtr n = r.node;
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) {
      if (n->type == XML_PI_NODE || n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE)
        return put_bstr(out, cstr(n->name));
      return put_bstr(out, "");
    }
    std::string_view name = cstr(n->name);
    // A bound node stores just its local name, so it is not split. An unbound "a:b" is cut after
    // the colon and gives "b".
    size_t colon = n->ns ? std::string_view::npos : name.find(':');
    return put_bstr(out, colon == std::string_view::npos ? name : name.substr(colon + 1));
  }

  // Descendants (not self) with this qualified name, "*" for all elements.
  static HRESULT elementsByTagName(const NodeRef& r, BSTR tagName, IXMLDOMNodeList** out) {
    if (!out) return E_POINTER;
    std::string name = bstr_utf8(tagName);
    std::vector<xmlNodePtr> nodes;
    if (!r.ns) {
      // An explicit stack replaces recursion, so a deeply nested document uses heap and not call
      // stack.
      std::vector<xmlNodePtr> stack;
      // Siblings are pushed from last to first, so the first is popped first and the result is in
      // document order. For a(b, c) followed by d the stack holds d, a; popping a pushes c, b; the
      // visits are a, b, c, d.
      for (xmlNodePtr c = r.node->last; c; c = c->prev) stack.push_back(c);
      // Clears what was pushed for kinds whose last field does not lead to DOM children, and for
      // attributes, which contain no elements.
      if (!is_container(r.node) || r.node->type == XML_ATTRIBUTE_NODE) stack.clear();
      while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (n->type != XML_ELEMENT_NODE) continue;
        // The comparison uses the name as written, prefix included. The same namespace under
        // another prefix does not match.
        if (name == "*" || qualified_name(n) == name) nodes.push_back(n);
        for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
      }
    }
    return make_snapshot(r.tree, std::move(nodes), out);
  }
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

// ---- Node objects --------------------------------------------------------------------------

// One class plays every node interface; QueryInterface answers the ones of its node's type.
class NodeObj final : public IXMLDOMElement,
                      public IXMLDOMAttribute,
                      public IXMLDOMCDATASection,
                      public IXMLDOMComment,
                      public IXMLDOMProcessingInstruction,
                      public IXMLDOMDocumentFragment,
                      public IMsxmlNodeInternal {
 public:
  // The object starts with a count of 1, which belongs to whoever created it. The reference on the
  // node is separate: it tells the tree that a wrapper still points there.
  NodeObj(TreePtr tree, xmlNodePtr node, xmlNsPtr ns) : ref_{std::move(tree), node, ns} {
    core::ref_node(node);
  }
  virtual ~NodeObj() {
    // The count is dropped before the tree is told. ref_ still holds the tree during this body and
    // lets go of it only when the members are destroyed.
    core::unref_node(ref_.node);
    if (ref_.tree) ref_.tree->released(ref_.node);
  }

  // The interface that stands for the node as IXMLDOMNode and IUnknown.
  IXMLDOMNode* primary() {
    // Each interface base has its own IXMLDOMNode and IUnknown part, so a plain conversion of this
    // would be ambiguous. COM needs one fixed IUnknown pointer per object, and the node's type,
    // which does not change, selects it.
    switch (node_type(ref_)) {
      case NODE_ATTRIBUTE:
        return static_cast<IXMLDOMAttribute*>(this);
      case NODE_TEXT:
      case NODE_CDATA_SECTION:
        // The CDATA interface derives from the text and character data interfaces, so one base
        // serves text nodes as well.
        return static_cast<IXMLDOMCDATASection*>(this);
      case NODE_COMMENT:
        return static_cast<IXMLDOMComment*>(this);
      case NODE_PROCESSING_INSTRUCTION:
        return static_cast<IXMLDOMProcessingInstruction*>(this);
      case NODE_DOCUMENT_FRAGMENT:
        return static_cast<IXMLDOMDocumentFragment*>(this);
      // Elements come here, and so do kinds without an interface of their own in this class, such
      // as document types. For those QueryInterface still refuses IXMLDOMElement.
      default:
        return static_cast<IXMLDOMElement*>(this);
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The type decides which interfaces exist: a text node answers IXMLDOMText but not
    // IXMLDOMCDATASection, although the same C++ base implements both.
    DOMNodeType t = node_type(ref_);
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) {
      *ppv = primary();
    } else if (riid == IID_IMsxmlNodeInternal) {
      *ppv = static_cast<IMsxmlNodeInternal*>(this);
    } else if (riid == IID_IXMLDOMElement && t == NODE_ELEMENT) {
      *ppv = static_cast<IXMLDOMElement*>(this);
    } else if (riid == IID_IXMLDOMAttribute && t == NODE_ATTRIBUTE) {
      *ppv = static_cast<IXMLDOMAttribute*>(this);
    } else if (riid == IID_IXMLDOMCharacterData && (t == NODE_TEXT || t == NODE_CDATA_SECTION)) {
      *ppv = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMCDATASection*>(this));
    } else if (riid == IID_IXMLDOMCharacterData && t == NODE_COMMENT) {
      *ppv = static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMComment*>(this));
    } else if (riid == IID_IXMLDOMText && (t == NODE_TEXT || t == NODE_CDATA_SECTION)) {
      *ppv = static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
    } else if (riid == IID_IXMLDOMCDATASection && t == NODE_CDATA_SECTION) {
      *ppv = static_cast<IXMLDOMCDATASection*>(this);
    } else if (riid == IID_IXMLDOMComment && t == NODE_COMMENT) {
      *ppv = static_cast<IXMLDOMComment*>(this);
    } else if (riid == IID_IXMLDOMProcessingInstruction && t == NODE_PROCESSING_INSTRUCTION) {
      *ppv = static_cast<IXMLDOMProcessingInstruction*>(this);
    } else if (riid == IID_IXMLDOMDocumentFragment && t == NODE_DOCUMENT_FRAGMENT) {
      *ppv = static_cast<IXMLDOMDocumentFragment*>(this);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local, since the object may be gone by the time it is returned.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  const NodeRef& node_ref() override { return ref_; }
  // The forwarders in MSXML_NODE_METHODS call ref(), so a class that uses the macro must provide
  // it.
  const NodeRef& ref() const { return ref_; }

  // One definition of each method overrides it in all the interface bases at once, so the node
  // methods behave the same through whichever pointer they are called.
  MSXML_NODE_METHODS

  // IXMLDOMElement
  HRESULT get_tagName(BSTR* name) override{MSXML_READ_GUARD(Ops::nodeName(ref_, name))} HRESULT
      getAttribute(BSTR name,
                   VARIANT* value) override{MSXML_READ_GUARD(getAttributeImpl(name, value))} HRESULT
      setAttribute(BSTR name,
                   VARIANT value) override{MSXML_GUARD(setAttributeImpl(name, value))} HRESULT
      removeAttribute(BSTR name) override{MSXML_GUARD(removeAttributeImpl(name))} HRESULT
      getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) override{
          MSXML_GUARD(getAttributeNodeImpl(name, attribute))} HRESULT
      setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** outReplaced) override {
    // Cleared before the first failure return, so the caller does not read an old pointer.
    if (outReplaced) *outReplaced = nullptr;
    if (!is_element()) return E_FAIL;
    MSXML_GUARD(set_attribute_node(ref_, attribute, outReplaced))
  }
  HRESULT removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** outRemoved) override{
      MSXML_GUARD(removeAttributeNodeImpl(attribute, outRemoved))} HRESULT
      getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) override{
          MSXML_GUARD(Ops::elementsByTagName(ref_, tagName, result))} HRESULT
      normalize() override{MSXML_GUARD(normalizeImpl())}

  // IXMLDOMAttribute
  HRESULT get_name(BSTR* name) override{MSXML_GUARD(Ops::nodeName(ref_, name))} HRESULT
      get_value(VARIANT* value) override{
          MSXML_GUARD(put_variant_text(value, text_of(ref_)))} HRESULT
      put_value(VARIANT value) override{MSXML_GUARD(Ops::put_nodeValue(ref_, value))}

  // IXMLDOMCharacterData and IXMLDOMProcessingInstruction
  HRESULT get_data(BSTR* data) override{MSXML_GUARD(put_bstr(data, text_of(ref_)))} HRESULT
      put_data(BSTR data) override{MSXML_GUARD(Ops::set_text(ref_, bstr_utf8(data)))} HRESULT
      get_length(LONG* length) override {
    if (!length) return E_POINTER;
    // The length is in UTF-16 units: "é" counts 1 and a character beyond the basic plane counts 2.
    // The extra parentheses keep the comma from splitting the macro's argument; the assignment
    // runs and S_OK is the value.
    MSXML_GUARD((*length = static_cast<LONG>(data16().size()), S_OK))
  }
  HRESULT substringData(LONG offset, LONG count, BSTR* data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    MSXML_GUARD(substringImpl(offset, count, data))
  }
  // The four edits are one operation with different arguments. On "abcd", inserting "X" at 1 gives
  // "aXbcd", deleting 2 units at 1 gives "ad", and replacing 2 units at 1 by "X" gives "aXd".
  HRESULT appendData(BSTR data) override{MSXML_GUARD(editData(-1, 0, data))} HRESULT
      insertData(LONG offset, BSTR data) override{MSXML_GUARD(editData(offset, 0, data))} HRESULT
      deleteData(LONG offset,
                 LONG count) override{MSXML_GUARD(editData(offset, count, nullptr))} HRESULT
      replaceData(LONG offset, LONG count,
                  BSTR data) override{MSXML_GUARD(editData(offset, count, data))}

  // IXMLDOMText
  HRESULT splitText(LONG offset,
                    IXMLDOMText** right) override{MSXML_GUARD(splitTextImpl(offset, right))}

  // IXMLDOMProcessingInstruction
  HRESULT get_target(BSTR* target) override {
    MSXML_GUARD(Ops::nodeName(ref_, target))
  }

 private:
  // ns must be tested as well: a declaration's node is an element, yet the object is an attribute.
  bool is_element() const { return !ref_.ns && ref_.node->type == XML_ELEMENT_NODE; }

  HRESULT getAttributeImpl(BSTR name, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    // Null is set before the lookup, so a missing attribute returns VT_NULL with S_FALSE and can
    // be told from an empty value, which is a string with S_OK.
    value->vt = VT_NULL;
    if (!is_element()) return E_FAIL;
    std::string q = bstr_utf8(name);
    if (xmlAttrPtr a = find_attr(ref_.node, q)) {
      // The tree pointer can stay null here, because the two text functions read the node alone;
      // this saves a change of the shared count on each read.
      const NodeRef attr{nullptr, reinterpret_cast<xmlNodePtr>(a), nullptr};
      const char* in_place = text_in_place(attr);
      // The view may point into the temporary string that text_of returns. That string lives until
      // the end of the full expression, so it outlasts the call that copies it.
      return put_variant_text(
          value, in_place ? std::string_view(in_place) : std::string_view(text_of(attr)));
    }
    if (xmlNsPtr d = find_ns_decl(ref_.node, q)) return put_variant_text(value, cstr(d->href));
    return S_FALSE;
  }

  HRESULT setAttributeImpl(BSTR name, const VARIANT& value) {
    if (!is_element()) return E_FAIL;
    std::string q = bstr_utf8(name);
    std::string text;
    HRESULT hr = variant_text(value, text);
    if (FAILED(hr)) return hr;
    // Declarations live in the element's nsDef list and not among its properties, so names of this
    // form need a branch of their own.
    if (q == "xmlns" || q.compare(0, 6, "xmlns:") == 0) {
      // The declaration is edited below without a Tree method, so the change is announced first.
      // If the name is then refused, the only cost is that cached positions are built again.
      ref_.tree->changed();
      if (xmlNsPtr d = find_ns_decl(ref_.node, q)) {
        // Replacing the URI in place keeps the declaration object, so the nodes bound to it stay
        // bound and take on the new URI.
        xmlFree(const_cast<xmlChar*>(d->href));
        d->href = xmlStrdup(BAD_CAST text.c_str());
        return S_OK;
      }
      std::string prefix = q == "xmlns" ? std::string() : q.substr(6);
      if (!prefix.empty() && !core::valid_name(prefix)) return E_FAIL;
      // xmlNewNs links the new declaration to the element itself. Names already in the tree keep
      // the binding they have; the declaration alone does not rebind them.
      return xmlNewNs(ref_.node, BAD_CAST text.c_str(),
                      prefix.empty() ? nullptr : BAD_CAST prefix.c_str())
                 ? S_OK
                 : E_FAIL;
    }
    if (!core::valid_qname(q)) return E_FAIL;
    if (xmlAttrPtr a = find_attr(ref_.node, q)) {
      // The existing attribute node is kept and its text replaced, so wrappers that hold it see
      // the new value.
      ref_.tree->set_children_text(reinterpret_cast<xmlNodePtr>(a), text);
      return S_OK;
    }
    // Created without a value, because xmlNewDocProp would read entity references in it; the raw
    // text is set in the next step.
    xmlAttrPtr a = core::complete(xmlNewDocProp(ref_.tree->doc(), BAD_CAST q.c_str(), nullptr));
    if (!a) return E_OUTOFMEMORY;
    try {
      ref_.tree->set_children_text(reinterpret_cast<xmlNodePtr>(a), text);
    } catch (...) {
      xmlFreeProp(a);  // not linked yet: the element is unchanged
      throw;
    }
    // Linked last, when name and text are complete, so a failure on the way does not leave a
    // half-made attribute on the element.
    ref_.tree->link_attr(ref_.node, a);
    return S_OK;
  }

  HRESULT removeAttributeImpl(BSTR name) {
    if (!is_element()) return E_FAIL;
    xmlAttrPtr a = find_attr(ref_.node, bstr_utf8(name));
    if (!a) return S_FALSE;
    // No wrapper is asked for, since the caller named the attribute and does not get it back.
    return remove_attr(ref_, a, nullptr);
  }

  HRESULT getAttributeNodeImpl(BSTR name, IXMLDOMAttribute** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!is_element()) return E_FAIL;
    std::string q = bstr_utf8(name);
    if (xmlAttrPtr a = find_attr(ref_.node, q))
      return wrap_as(ref_.tree, reinterpret_cast<xmlNodePtr>(a), out);
    if (xmlNsPtr d = find_ns_decl(ref_.node, q)) {
      // A declaration can be returned as IXMLDOMAttribute because node_type reports an attribute
      // whenever ns is set. The Release gives back wrap's own reference and leaves the one from
      // QueryInterface.
      IXMLDOMNode* n = wrap(ref_.tree, ref_.node, d);
      HRESULT hr = n->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(out));
      n->Release();
      return hr;
    }
    return S_FALSE;
  }

  HRESULT removeAttributeNodeImpl(IXMLDOMAttribute* attribute, IXMLDOMAttribute** out) {
    if (out) *out = nullptr;
    if (!is_element()) return E_FAIL;
    NodeRef a;
    // The attribute has to hang on this very element. Comparing the parent also rules out
    // attributes of other trees and those that are not attached.
    if (!attribute || !unwrap(attribute, a) || a.ns || a.node->type != XML_ATTRIBUTE_NODE ||
        a.node->parent != ref_.node)
      return E_INVALIDARG;
    IXMLDOMNode* removed = nullptr;
    HRESULT hr = remove_attr(ref_, reinterpret_cast<xmlAttrPtr>(a.node), out ? &removed : nullptr);
    // removed is set only when out was given, so out can be written here without another test.
    if (removed) {
      removed->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(out));
      removed->Release();
    }
    return hr;
  }

  HRESULT normalizeImpl() {
    if (ref_.ns || !is_container(ref_.node)) return S_OK;
    // Visits the subtree with a stack and without recursion. The order of the elements does not
    // matter, since each child list is handled on its own.
    std::vector<xmlNodePtr> stack{ref_.node};
    while (!stack.empty()) {
      xmlNodePtr e = stack.back();
      stack.pop_back();
      for (xmlNodePtr c = e->children; c;) {
        // Read before c may be discarded below, after which its links are no longer usable.
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE) {
          // Joins a run of neighbouring text nodes into the first: "a", "b", "c" become one node
          // "abc" and the other two are discarded. A CDATA section is not merged and ends the run.
          while (next && next->type == XML_TEXT_NODE) {
            xmlNodeAddContent(c, next->content);
            // The content has been copied and the following node is remembered before next is
            // discarded.
            xmlNodePtr after = next->next;
            ref_.tree->discard(next);
            next = after;
          }
          // Tested after the merge, so an empty node followed by text is filled and kept, and one
          // that is still empty goes.
          if (!c->content || !*c->content) ref_.tree->discard(c);
        } else if (c->type == XML_ELEMENT_NODE) {
          stack.push_back(c);
        }
        c = next;
      }
    }
    return S_OK;
  }

  // DOM offsets and counts are in UTF-16 units while libxml2 stores UTF-8, so the character data
  // methods work on this copy and convert back at the end.
  std::u16string data16() const { return core::to_utf16(text_of(ref_)); }

  HRESULT substringImpl(LONG offset, LONG count, BSTR* out) {
    std::u16string d = data16();
    // The offset may equal the length, which gives an empty result, and a count that is too large
    // is cut by substr. On "abcd", offset 2 with count 10 gives "cd", offset 4 gives "" and offset
    // 5 is an error.
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    std::u16string part = d.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
    *out = SysAllocStringLen(part.data(), static_cast<UINT>(part.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // Replaces count units at offset (-1: the end) by data.
  HRESULT editData(LONG offset, LONG count, BSTR data) {
    // This class has the data methods for every kind of node, so the kind is checked here before
    // the content is touched.
    DOMNodeType t = node_type(ref_);
    if (t != NODE_TEXT && t != NODE_CDATA_SECTION && t != NODE_COMMENT &&
        t != NODE_PROCESSING_INSTRUCTION)
      return E_FAIL;
    std::u16string d = data16();
    size_t at = offset < 0 ? d.size() : static_cast<size_t>(offset);
    if (at > d.size() || count < 0) return E_INVALIDARG;
    std::u16string ins = data ? std::u16string(data, SysStringLen(data)) : std::u16string();
    // The count is limited to what is left after the offset: on "abcd" with offset 3 and count 5,
    // min(5, 1) replaces the single unit "d".
    d.replace(at, std::min(static_cast<size_t>(count), d.size() - at), ins);
    return Ops::set_text(ref_, core::to_utf8(d.data(), d.size()));
  }

  // Splits "hello" at 2 into "he", which stays in this node, and "llo" in a new node after it.
  // Offset 0 leaves this node empty, and an offset equal to the length makes the new one empty.
  HRESULT splitTextImpl(LONG offset, IXMLDOMText** right) {
    if (!right) return E_POINTER;
    *right = nullptr;
    DOMNodeType t = node_type(ref_);
    if (t != NODE_TEXT && t != NODE_CDATA_SECTION) return E_FAIL;
    std::u16string d = data16();
    if (offset < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    std::string head = core::to_utf8(d.data(), static_cast<size_t>(offset));
    std::u16string tail16 = d.substr(static_cast<size_t>(offset));
    std::string tail = core::to_utf8(tail16.data(), tail16.size());
    // The new node has the kind of the old one, so a split CDATA section gives two CDATA sections.
    xmlNodePtr n = t == NODE_TEXT ? xmlNewDocTextLen(ref_.tree->doc(), BAD_CAST tail.data(),
                                                     static_cast<int>(tail.size()))
                                  : xmlNewCDataBlock(ref_.tree->doc(), BAD_CAST tail.data(),
                                                     static_cast<int>(tail.size()));
    if (!n) return E_OUTOFMEMORY;
    // This node is shortened only once the second one exists, so running out of memory there does
    // not lose the tail.
    xmlNodeSetContentLen(ref_.node, BAD_CAST head.data(), static_cast<int>(head.size()));
    // The tail becomes the next sibling; a null next puts it at the end. A node without a parent
    // has no sibling list, so the tail is handed to the tree as an unattached node.
    if (ref_.node->parent)
      ref_.tree->link_child(ref_.node->parent, n, ref_.node->next);
    else
      ref_.tree->adopt(n);
    return wrap_as(ref_.tree, n, right);
  }

  NodeRef ref_;
  // Atomic, so references may be taken and released on different threads. It guards the count
  // alone, not the node or the tree.
  std::atomic<ULONG> refs_{1};
};

HRESULT set_attribute_node(const NodeRef& elem, IUnknown* attrObj, IXMLDOMAttribute** outReplaced) {
  if (outReplaced) *outReplaced = nullptr;
  NodeRef a;
  if (!attrObj || !unwrap(attrObj, a) || a.ns || a.node->type != XML_ATTRIBUTE_NODE)
    return E_INVALIDARG;
  if (a.tree.get() != elem.tree.get()) return E_INVALIDARG;
  // Setting an attribute where it already is succeeds without a change. This must come before the
  // next test, which refuses attributes that have a parent.
  if (a.node->parent == elem.node) return S_OK;
  if (a.node->parent) return E_FAIL;  // in use by another element
  Tree& tree = *elem.tree;
  // An attribute with the same qualified name makes room first, so an element does not get two of
  // one name.
  if (xmlAttrPtr old = find_attr(elem.node, qualified_name(a.node))) {
    // Wrapped before the discard, so that the reference counted by the wrapper keeps the old
    // attribute alive for the caller.
    if (outReplaced) wrap_as(elem.tree, reinterpret_cast<xmlNodePtr>(old), outReplaced);
    tree.discard(reinterpret_cast<xmlNodePtr>(old));
  }
  tree.detach(a.node);
  tree.link_attr(elem.node, reinterpret_cast<xmlAttrPtr>(a.node));
  // The attribute may carry a namespace from Tree::spare_ns that no element declares, so its
  // binding is settled once it hangs on elem.
  tree.bind_attr_ns(elem.node, reinterpret_cast<xmlAttrPtr>(a.node));
  return S_OK;
}

HRESULT remove_attr(const NodeRef& elem, xmlAttrPtr a, IXMLDOMNode** out) {
  // The wrapper has to exist before the discard: its reference is what keeps the removed attribute
  // for the caller.
  if (out) *out = wrap(elem.tree, reinterpret_cast<xmlNodePtr>(a));
  elem.tree->discard(reinterpret_cast<xmlNodePtr>(a));
  return S_OK;
}

// ---- Document ------------------------------------------------------------------------------

xmlDocPtr new_empty_doc() {
  xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
  // Throws so that make_tree is not given a null document.
  if (!d) throw std::bad_alloc();
  return d;
}

// Takes over d in every case: on success the Tree has it, and on failure it is freed here, so
// callers do not free it after the call.
TreePtr make_tree(xmlDocPtr d) {
  try {
    return std::make_shared<Tree>(d);
  } catch (...) {
    xmlFreeDoc(d);
    throw;
  }
}

std::string path_from_source(std::string s) {
  if (s.compare(0, 7, "file://") == 0) {
    s.erase(0, 7);
    if (s.compare(0, 9, "localhost") == 0) s.erase(0, 9);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // Gives the value of a hex digit or -1. Setting bit 0x20 folds upper case to lower, so 'F'
      // and 'f' both give 15.
      auto hex = [](char c) {
        return c >= '0' && c <= '9'                     ? c - '0'
               : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                        : -1;
      };
      // An escape counts only with two hex digits after the percent sign; in "100%" or "%zz" the
      // sign is copied as it is. For "%20" the byte is 2 * 16 + 0 = 32, a space.
      if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
        out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        i += 2;
      } else {
        out += s[i];
      }
    }
    s = out;
  }
  // Runs after the decoding, so a backslash that was written as an escape becomes a slash too.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Folds the letters A to Z alone, so the result does not depend on the locale.
bool iequal_ascii(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The document object shows a Tree but does not own it alone: node wrappers share it and may
// outlive this object. A load swaps in another Tree, and nodes fetched earlier keep the old one.
// It also answers the private node interface, so a document can be used wherever a node is
// expected.
class DocumentObj final : public win::ComObject<DocumentObj, IXMLDOMDocument2, IMsxmlNodeInternal> {
 public:
  // version 3: names as written ("XSLPattern") by default; 4: XPath; 6: XPath and no
  // document types.
  explicit DocumentObj(int version)
      : prohibitDtd_(version >= 6), selectionLanguage_(version >= 4 ? "XPath" : "XSLPattern") {
    // libxml2 has to be set up before the first document is made. From then on the object has a
    // tree, if only an empty one, so its methods need no test for a missing one.
    core::ensure_init();
    install(make_tree(new_empty_doc()));
  }
  // A document object for an existing tree that no other document object shows.
  explicit DocumentObj(TreePtr tree)
      : selectionLanguage_(tree->selectionAsWritten ? "XSLPattern" : "XPath"),
        selectionNs_(tree->selectionNs) {
    // The selection settings were read from the tree in the initialisers above, because install
    // writes this object's settings back into it.
    install(std::move(tree));
  }
  ~DocumentObj() override {
    // presenter is a plain pointer that holds no reference. Clearing it keeps document_of from
    // returning a destroyed object; the comparison leaves another object's entry alone.
    if (tree_ && tree_->presenter == this) tree_->presenter = nullptr;
  }

  const NodeRef& node_ref() override { return ref_; }
  const NodeRef& ref() const { return ref_; }

  MSXML_NODE_METHODS

  HRESULT get_documentElement(IXMLDOMElement** element) override{
      // A document without a root element gives S_FALSE and null.
      MSXML_GUARD(wrap_as(tree_, xmlDocGetRootElement(tree_->doc()), element))} HRESULT
      putref_documentElement(IXMLDOMElement* element) override{
          MSXML_GUARD(putDocumentElement(element))} HRESULT
      createElement(BSTR tagName, IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    MSXML_GUARD(createElementImpl(bstr_utf8(tagName), element))
  }
  HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) override {
    if (!fragment) return E_POINTER;
    MSXML_GUARD(adopt_as(xmlNewDocFragment(tree_->doc()), fragment))
  }
  HRESULT createTextNode(BSTR data, IXMLDOMText** text) override {
    if (!text) return E_POINTER;
    std::string s = bstr_utf8(data);
    MSXML_GUARD(adopt_as(
        xmlNewDocTextLen(tree_->doc(), BAD_CAST s.data(), static_cast<int>(s.size())), text))
  }
  HRESULT createComment(BSTR data, IXMLDOMComment** comment) override {
    if (!comment) return E_POINTER;
    std::string s = bstr_utf8(data);
    MSXML_GUARD(adopt_as(xmlNewDocComment(tree_->doc(), BAD_CAST s.c_str()), comment))
  }
  HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override {
    if (!cdata) return E_POINTER;
    std::string s = bstr_utf8(data);
    MSXML_GUARD(adopt_as(
        xmlNewCDataBlock(tree_->doc(), BAD_CAST s.data(), static_cast<int>(s.size())), cdata))
  }
  HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                      IXMLDOMProcessingInstruction** pi) override {
    if (!pi) return E_POINTER;
    *pi = nullptr;
    std::string t = bstr_utf8(target), d = bstr_utf8(data);
    if (!core::valid_name(t)) return E_FAIL;
    MSXML_GUARD(adopt_as(xmlNewDocPI(tree_->doc(), BAD_CAST t.c_str(), BAD_CAST d.c_str()), pi))
  }
  HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
    if (!attribute) return E_POINTER;
    *attribute = nullptr;
    std::string n = bstr_utf8(name);
    if (!core::valid_qname(n)) return E_FAIL;
    MSXML_GUARD(adopt_as(
        reinterpret_cast<xmlNodePtr>(xmlNewDocProp(tree_->doc(), BAD_CAST n.c_str(), nullptr)),
        attribute))
  }
  HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) override{
      MSXML_GUARD(Ops::elementsByTagName(ref_, tagName, result))} HRESULT
      createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    MSXML_GUARD(createNodeImpl(type, bstr_utf8(name), bstr_utf8(namespaceURI), node))
  }
  HRESULT get_parseError(IXMLDOMParseError** error) override {
    if (!error) return E_POINTER;
    *error = nullptr;
    // Available before any load too: the object is then a copy of a default error record.
    MSXML_GUARD(ParseErrorObj::create(nullptr, IXMLDOMParseError::iid,
                                      reinterpret_cast<void**>(error), perr_))
  }
  // The flag is stored and read back; load parses to the end before it returns, whatever the
  // setting.
  HRESULT get_async(VARIANT_BOOL* v) override { return get_bool(v, async_); }
  HRESULT put_async(VARIANT_BOOL v) override { return set_bool(v, async_); }
  HRESULT load(VARIANT source, VARIANT_BOOL* ok) override{MSXML_GUARD(loadImpl(source, ok))} HRESULT
      loadXML(BSTR text, VARIANT_BOOL* ok) override{MSXML_GUARD(loadXMLImpl(text, ok))} HRESULT
      save(VARIANT destination) override{MSXML_GUARD(saveImpl(destination))} HRESULT
      get_preserveWhiteSpace(VARIANT_BOOL* v) override {
    return get_bool(v, preserve_);
  }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL v) override { return set_bool(v, preserve_); }
  HRESULT get_validateOnParse(VARIANT_BOOL* v) override { return get_bool(v, validate_); }
  HRESULT put_validateOnParse(VARIANT_BOOL v) override { return set_bool(v, validate_); }
  HRESULT get_resolveExternals(VARIANT_BOOL* v) override { return get_bool(v, resolve_); }
  HRESULT put_resolveExternals(VARIANT_BOOL v) override { return set_bool(v, resolve_); }
  HRESULT setProperty(BSTR name, VARIANT value) override{
      MSXML_GUARD(setPropertyImpl(bstr_utf8(name), value))} HRESULT
      getProperty(BSTR name,
                  VARIANT* value) override{MSXML_GUARD(getPropertyImpl(bstr_utf8(name), value))}

  // Parses bytes as a file's content would be (the encoding found in the bytes).
  HRESULT load_bytes(const std::string& bytes) {
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    core::ParseError err;
    xmlDocPtr d = core::parse(bytes.data(), bytes.size(), opt, err);
    // A parse failure is kept in perr_ and returned as S_FALSE; there is no success flag to fill
    // in, hence the null.
    return finish_load(d, err, nullptr);
  }

 private:
  static HRESULT get_bool(VARIANT_BOOL* out, bool v) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  static HRESULT set_bool(VARIANT_BOOL v, bool& field) {
    // Any non-zero value counts as true and is read back as VARIANT_TRUE, so a stored 1 comes back
    // as -1.
    field = v != VARIANT_FALSE;
    return S_OK;
  }

  // The one place that sets tree_ and ref_, which must name the same document. The selection
  // settings must be in their fields before it is called.
  void install(TreePtr t) {
    // Nodes may keep the old tree alive. With its presenter cleared, asking them for their owner
    // document makes an object for the old tree and does not return this one.
    if (tree_ && tree_->presenter == this) tree_->presenter = nullptr;
    tree_ = std::move(t);
    tree_->presenter = this;
    // Queries read these settings from the tree, so they are copied into each new one; this is how
    // they survive a load.
    tree_->selectionNs = selectionNs_;
    tree_->selectionAsWritten = iequal_ascii(selectionLanguage_, "XSLPattern");
    // xmlDoc starts with the same fields as xmlNode (type, children, last, parent, siblings), so
    // the document can be handled as a node as far as those go.
    ref_ = NodeRef{tree_, reinterpret_cast<xmlNodePtr>(tree_->doc()), nullptr};
  }

  // Common end of the create methods: checks the new node, hands it to the tree and wraps it. The
  // node has no parent yet, so it is the tree that must know of it until it is inserted.
  template <class I>
  HRESULT adopt_as(xmlNodePtr n, I** out) {
    *out = nullptr;
    n = core::complete(n);
    if (!n) return E_OUTOFMEMORY;
    tree_->adopt(n);
    return wrap_as(tree_, n, out);
  }

  HRESULT createElementImpl(const std::string& name, IXMLDOMElement** out) {
    if (!core::valid_qname(name)) return E_FAIL;
    // The name is stored whole and with no namespace, so "a:b" stays one name with a colon in it.
    return adopt_as(xmlNewDocNode(tree_->doc(), nullptr, BAD_CAST name.c_str(), nullptr), out);
  }

  HRESULT createNodeImpl(const VARIANT& type, const std::string& name, const std::string& uri,
                         IXMLDOMNode** out) {
    // Stays 0 for a type name that is not in the table, which ends in the switch's default as
    // E_INVALIDARG.
    long t = 0;
    std::string tname;
    if (type.vt == VT_BSTR || type.vt == (VT_BSTR | VT_BYREF)) {
      variant_text(type, tname);
      // The index of a name is its DOMNodeType value: "element" is 1, "comment" 8, "notation" 12.
      // The empty entry at 0 fills the place, and the search starts at 1.
      static const char* names[] = {"",
                                    "element",
                                    "attribute",
                                    "text",
                                    "cdatasection",
                                    "entityreference",
                                    "entity",
                                    "processinginstruction",
                                    "comment",
                                    "document",
                                    "documenttype",
                                    "documentfragment",
                                    "notation"};
      for (long i = 1; i <= 12; ++i)
        if (iequal_ascii(tname, names[i])) t = i;
    } else {
      VARIANT v;
      VariantInit(&v);
      // A type that is not a string is converted to a number. A string is read as a type name
      // only, so "1" is not accepted for an element.
      if (FAILED(VariantChangeType(&v, &type, 0, VT_I4))) return E_INVALIDARG;
      t = v.lVal;
    }
    xmlDocPtr doc = tree_->doc();
    std::string prefix, local = name;
    // Splits at the first colon: "p:item" gives prefix "p" and local name "item"; a name without
    // one has an empty prefix.
    if (size_t colon = name.find(':'); colon != std::string::npos) {
      prefix = name.substr(0, colon);
      local = name.substr(colon + 1);
    }
    switch (t) {
      case NODE_ELEMENT: {
        if (!core::valid_qname(name)) return E_FAIL;
        if (uri.empty())
          return adopt_as(xmlNewDocNode(doc, nullptr, BAD_CAST name.c_str(), nullptr), out);
        xmlNodePtr e = core::complete(xmlNewDocNode(doc, nullptr, BAD_CAST local.c_str(), nullptr));
        if (!e) return E_OUTOFMEMORY;
        // The new element declares its own namespace, so it is complete before it is inserted
        // anywhere. xmlNewNs only declares; xmlSetNs does the binding.
        xmlNsPtr ns =
            xmlNewNs(e, BAD_CAST uri.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        xmlSetNs(e, ns);
        return adopt_as(e, out);
      }
      case NODE_ATTRIBUTE: {
        if (!core::valid_qname(name)) return E_FAIL;
        // An attribute without a prefix is in no namespace under the XML namespaces rules, so a
        // URI given with such a name is not used.
        if (uri.empty() || prefix.empty())
          return adopt_as(
              reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, BAD_CAST name.c_str(), nullptr)),
              out);
        xmlAttrPtr a = core::complete(xmlNewDocProp(doc, BAD_CAST local.c_str(), nullptr));
        if (!a) return E_OUTOFMEMORY;
        // An attribute cannot carry a declaration and has no element yet, so the tree supplies
        // one.
        a->ns = tree_->spare_ns(BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
        return adopt_as(reinterpret_cast<xmlNodePtr>(a), out);
      }
      case NODE_TEXT:
        return adopt_as(xmlNewDocText(doc, BAD_CAST ""), out);
      case NODE_CDATA_SECTION:
        return adopt_as(xmlNewCDataBlock(doc, BAD_CAST "", 0), out);
      case NODE_COMMENT:
        return adopt_as(xmlNewDocComment(doc, BAD_CAST ""), out);
      case NODE_PROCESSING_INSTRUCTION:
        if (!core::valid_name(name)) return E_FAIL;
        return adopt_as(xmlNewDocPI(doc, BAD_CAST name.c_str(), nullptr), out);
      case NODE_DOCUMENT_FRAGMENT:
        return adopt_as(xmlNewDocFragment(doc), out);
      // The kinds that cannot be made this way, such as documents, entities and notations, end
      // here together with unknown type names.
      default:
        return E_INVALIDARG;
    }
  }

  HRESULT putDocumentElement(IXMLDOMElement* element) {
    NodeRef e;
    // A null element is refused, so this property cannot be used to remove the root.
    if (!element || !unwrap(element, e) || e.ns || e.node->type != XML_ELEMENT_NODE)
      return E_INVALIDARG;
    if (e.tree.get() != tree_.get()) return E_INVALIDARG;
    xmlNodePtr root = xmlDocGetRootElement(tree_->doc());
    if (root == e.node) return S_OK;
    // The new root goes in front of the old one, which is then discarded, so it takes the same
    // place among the top-level comments. Without an old root it goes to the end. A refusal leaves
    // the old root in place.
    HRESULT hr = insert_node(ref_, e, root, root);
    if (FAILED(hr)) return hr;
    if (root) tree_->discard(root);
    return S_OK;
  }

  // Takes over d and decides what the object shows after a load. S_OK: the new document. S_FALSE:
  // an empty document with the reason in perr_. E_OUTOFMEMORY: nothing has changed.
  HRESULT finish_load(xmlDocPtr d, core::ParseError& err, VARIANT_BOOL* ok) {
    // Out of memory is no verdict on the document: the current one stays.
    const xmlError* last = xmlGetLastError();
    // Lack of memory can show up in three places: as the COM code in err, as libxml2's own code in
    // err, or only in libxml2's last error.
    if (err.errorCode == static_cast<int32_t>(0x8007000Eu) ||
        err.errorCode == (core::kErrSyntaxBase | XML_ERR_NO_MEMORY) ||
        (last && last->code == XML_ERR_NO_MEMORY)) {
      if (d) xmlFreeDoc(d);
      return E_OUTOFMEMORY;
    }
    // A DOCTYPE shows after parsing as an internal subset. The document is dropped and d set to
    // null, so the refusal takes the same path as a syntax error.
    if (d && prohibitDtd_ && d->intSubset) {
      xmlFreeDoc(d);
      d = nullptr;
      err.errorCode = core::kErrSyntaxBase | 0x5FE;
      err.reason = "DTD is prohibited";
    }
    // Replaced on success too, so an earlier error does not remain after a good load.
    perr_ = err;
    if (!d) {
      // A failed load does not keep the previous document: the object now shows an empty one.
      install(make_tree(new_empty_doc()));
      if (ok) *ok = VARIANT_FALSE;
      return S_FALSE;
    }
    install(make_tree(d));
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT loadImpl(const VARIANT& source, VARIANT_BOOL* ok) {
    if (ok) *ok = VARIANT_FALSE;
    const VARIANT* s = &source;
    if (s->vt == (VT_VARIANT | VT_BYREF) && s->pvarVal) s = s->pvarVal;
    // Only a string, direct or by reference, is taken as a source.
    if (s->vt != VT_BSTR && s->vt != (VT_BSTR | VT_BYREF)) return E_INVALIDARG;
    std::string given;
    variant_text(*s, given);
    core::ParseError err;
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    // The parser is told the source as the caller wrote it, while the file is opened under the
    // path derived from it.
    opt.url = given;
    xmlDocPtr d = nullptr;
    std::string lower = given.substr(0, 8);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0 ||
        lower.compare(0, 6, "ftp://") == 0) {
      // No parser runs for a network address. d stays null, so finish_load treats it like a failed
      // parse and the caller finds the reason in parseError.
      err.url = given;
      err.errorCode = core::kErrObjectNotFound;
      err.reason = "Loading from the network is not allowed";
    } else {
      d = core::parse_file(path_from_source(given), opt, err);
    }
    return finish_load(d, err, ok);
  }

  HRESULT loadXMLImpl(BSTR text, VARIANT_BOOL* ok) {
    if (ok) *ok = VARIANT_FALSE;
    UINT n = text ? SysStringLen(text) : 0;
    const char16_t* p = text;
    // A leading byte order mark is dropped, as it is not part of the markup. The length is tested
    // first because p may be null.
    if (n > 0 && p[0] == 0xFEFF) ++p, --n;
    std::string utf8 = core::to_utf8(p, n);
    core::ParseError err;
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    // The text was decoded before it reached this point and is now UTF-8, so an encoding named in
    // its XML declaration, such as UTF-16, must not be applied to these bytes.
    opt.forceUtf8 = true;
    xmlDocPtr d = core::parse(utf8.data(), utf8.size(), opt, err);
    return finish_load(d, err, ok);
  }

  HRESULT saveImpl(const VARIANT& destination) {
    const VARIANT* s = &destination;
    if (s->vt == (VT_VARIANT | VT_BYREF) && s->pvarVal) s = s->pvarVal;
    if (s->vt != VT_BSTR && s->vt != (VT_BSTR | VT_BYREF)) return E_INVALIDARG;
    std::string path;
    variant_text(*s, path);
    // The destination follows the rules of load, so the same file URL or path can be used for
    // both.
    path = path_from_source(path);
    if (path.empty()) return E_INVALIDARG;
    std::string message;
    return core::save_file(tree_->doc(), path, message) ? S_OK : E_FAIL;
  }

  HRESULT setPropertyImpl(const std::string& name, const VARIANT& value) {
    if (iequal_ascii(name, "SelectionLanguage")) {
      std::string v;
      // Both the conversion and the value are checked first, so a bad value leaves the old
      // language in force.
      if (FAILED(variant_text(value, v)) ||
          (!iequal_ascii(v, "XPath") && !iequal_ascii(v, "XSLPattern")))
        return E_FAIL;
      // Stored in one fixed spelling, which getProperty returns and which the exact comparison on
      // the next line needs. The field serves later loads through install, the tree the queries on
      // the present document.
      selectionLanguage_ = iequal_ascii(v, "XPath") ? "XPath" : "XSLPattern";
      tree_->selectionAsWritten = selectionLanguage_ == "XSLPattern";
      return S_OK;
    }
    if (iequal_ascii(name, "SelectionNamespaces")) {
      std::string v;
      core::NsMap map;
      if (FAILED(variant_text(value, v)) || !core::parse_selection_namespaces(v, map))
        return E_FAIL;
      // The text is kept next to the parsed map because getProperty returns it as it was given.
      selectionNsText_ = v;
      selectionNs_ = map;
      tree_->selectionNs = map;
      return S_OK;
    }
    if (iequal_ascii(name, "ProhibitDTD")) {
      VARIANT b;
      VariantInit(&b);
      if (FAILED(VariantChangeType(&b, &value, 0, VT_BOOL))) return E_INVALIDARG;
      // Read by finish_load, so it applies from the next load on; the document already loaded
      // stays.
      prohibitDtd_ = b.boolVal != VARIANT_FALSE;
      return S_OK;
    }
    // These names are accepted without looking at the value and change nothing here, so callers
    // that set them do not get an error.
    static const char* accepted[] = {
        "NewParser",         "AllowDocumentFunction", "AllowXsltScript", "ResolveExternals",
        "ServerHTTPRequest", "MultipleErrorMessages", "ValidateOnParse"};
    for (const char* a : accepted)
      if (iequal_ascii(name, a)) return S_OK;
    return E_INVALIDARG;
  }

  HRESULT getPropertyImpl(const std::string& name, VARIANT* value) {
    if (!value) return E_POINTER;
    // An unknown name leaves the result as VT_EMPTY with E_INVALIDARG.
    VariantInit(value);
    if (iequal_ascii(name, "SelectionLanguage")) return put_variant_text(value, selectionLanguage_);
    if (iequal_ascii(name, "SelectionNamespaces")) return put_variant_text(value, selectionNsText_);
    if (iequal_ascii(name, "ProhibitDTD")) {
      value->vt = VT_BOOL;
      value->boolVal = prohibitDtd_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  bool prohibitDtd_ = false;
  std::string selectionLanguage_;
  std::string selectionNsText_;
  core::NsMap selectionNs_;
  TreePtr tree_;
  // The document as a tree position, for the node methods shared with NodeObj.
  NodeRef ref_;
  core::ParseError perr_;
  bool async_ = true;
  bool preserve_ = false;
  bool validate_ = true;
  bool resolve_ = false;
};

// Returns the one document object of a tree with a new reference, or makes it if the earlier
// object is gone while nodes still hold the tree.
IXMLDOMDocument* document_of(const TreePtr& tree) {
  if (tree->presenter) {
    // install stores a DocumentObj pointer in presenter, so the cast goes back to the type it came
    // from.
    auto* d = static_cast<DocumentObj*>(tree->presenter);
    d->AddRef();
    return d;
  }
  void* pv = nullptr;
  // The constructor enters the new object as the tree's presenter, so the next call finds it. The
  // selection settings come from the tree; the others, such as preserveWhiteSpace and the parse
  // error, start at their defaults.
  if (FAILED(DocumentObj::create(nullptr, IXMLDOMDocument::iid, &pv, tree))) throw std::bad_alloc();
  return static_cast<IXMLDOMDocument*>(pv);
}

IXMLDOMNode* wrap(const TreePtr& tree, xmlNodePtr n, xmlNsPtr ns) {
  // A document has one shared object per tree. Other nodes get a new wrapper on each call, so two
  // objects for one node have different addresses, and node identity has to be judged by the
  // xmlNode pointer.
  if (!ns && is_document(n)) return document_of(tree);
  auto* o = new NodeObj(tree, n, ns);
  return o->primary();
}

HRESULT Ops::cloneNode(const NodeRef& r, VARIANT_BOOL deep, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (r.ns) return E_NOTIMPL;
  xmlNodePtr n = r.node;
  Tree& tree = *r.tree;
  if (is_document(n)) {
    xmlDocPtr copy = xmlCopyDoc(tree.doc(), deep != VARIANT_FALSE ? 1 : 0);
    if (!copy) return E_OUTOFMEMORY;
    // From here on the copy belongs to make_tree and then to the new tree, so it is not freed on
    // later failures. A cloned document thus has a tree of its own, and nodes cannot be moved
    // between it and the original.
    TreePtr t = make_tree(copy);
    void* pv = nullptr;
    HRESULT hr = DocumentObj::create(nullptr, IXMLDOMNode::iid, &pv, t);
    *out = static_cast<IXMLDOMNode*>(pv);
    return hr;
  }
  xmlNodePtr copy = nullptr;
  // An attribute is rebuilt by hand from its name, namespace and text. The deep flag plays no
  // part: the value is copied in both cases.
  if (n->type == XML_ATTRIBUTE_NODE) {
    xmlAttrPtr a = core::complete(xmlNewDocProp(tree.doc(), n->name, nullptr));
    if (!a) return E_OUTOFMEMORY;
    copy = reinterpret_cast<xmlNodePtr>(a);
    // Given to the tree before the steps that may throw, so the copy has an owner if one of them
    // does.
    tree.adopt(copy);
    // The original's declaration sits on some element that may change or go, so the copy gets one
    // from the tree.
    if (n->ns) a->ns = tree.spare_ns(n->ns->href, n->ns->prefix);
    tree.set_children_text(copy, core::text_of(n));
  } else if (n->type == XML_DTD_NODE) {
    return E_NOTIMPL;
  } else {
    // For xmlDocCopyNode 1 copies the whole subtree and 2 copies the attributes and namespaces but
    // no children, so a shallow clone of an element still has its attributes.
    copy = xmlDocCopyNode(n, tree.doc(), deep != VARIANT_FALSE ? 1 : 2);
    if (!copy) return E_OUTOFMEMORY;
    tree.adopt(copy);
    if (copy->type == XML_ELEMENT_NODE) tree.localize_ns(copy);
  }
  *out = wrap(r.tree, copy);
  return S_OK;
}

HRESULT create_document(int version, REFIID riid, void** object) {
  return DocumentObj::create(nullptr, riid, object, version);
}

}  // namespace

HRESULT document_from_bytes(const std::string& bytes, IXMLDOMDocument** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    HRESULT hr = S_OK;
    // The ComPtr holds the creation reference, so an exception during loading releases the
    // document.
    win::ComPtr<DocumentObj> doc = DocumentObj::make(&hr, 3);
    if (!doc) return hr;
    // Malformed bytes still give the caller a document: an empty one whose parseError says what
    // was wrong.
    doc->load_bytes(bytes);
    *out = static_cast<IXMLDOMDocument*>(doc.detach());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT create_document_instance(IUnknown* outer, REFIID riid, void** ppv, int version) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The objects cannot be part of an outer object, so a request for aggregation is refused before
  // one is built.
  if (outer) return CLASS_E_NOAGGREGATION;
  try {
    // The constructor reports failure by exception, which must not cross the COM boundary and is
    // turned into a result below.
    return create_document(version, riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace msxml::impl

// Returns null for objects of another library and for a namespace declaration, whose position
// would name the element instead. The pointer is borrowed: no reference is taken, so it is good
// only while the caller holds the node object.
const _xmlNode* MsxmlLibxmlNode(IUnknown* node) {
  msxml::impl::NodeRef r;
  if (!msxml::impl::unwrap(node, r) || r.ns) return nullptr;
  return r.node;
}

// Appends <name>text</name> to parent in one call and without making wrapper objects for the new
// nodes. text may be null when textLength is 0.
HRESULT MsxmlAppendTextElement(IUnknown* parent, BSTR name, const char16_t* text,
                               size_t textLength) {
  using namespace msxml::impl;
  namespace core = msxml::core;
  try {
    NodeRef p;
    if (!parent || !unwrap(parent, p)) return E_NOINTERFACE;
    std::string qname = bstr_utf8(name);
    if (!core::valid_qname(qname)) return E_FAIL;
    std::string utf8 = textLength ? core::to_utf8(text, textLength) : std::string();
    core::Tree& tree = *p.tree;
    xmlNodePtr e =
        core::complete(xmlNewDocNode(tree.doc(), nullptr, BAD_CAST qname.c_str(), nullptr));
    if (!e) return E_OUTOFMEMORY;
    // Empty text adds no text node, so the element is left without children.
    if (!utf8.empty()) {
      xmlNodePtr t = core::complete(
          xmlNewDocTextLen(tree.doc(), BAD_CAST utf8.data(), static_cast<int>(utf8.size())));
      if (!t) {
        // The element is not linked anywhere yet, so it has to be freed here.
        xmlFreeNode(e);
        return E_OUTOFMEMORY;
      }
      // The text is attached before the element enters the document, so the element appears there
      // complete.
      tree.link_child(e, t, nullptr);
    }
    // The element has no place under a declaration, under a node that takes no elements, or in a
    // document that already has a root.
    if (p.ns || !child_allowed(p.node, e) ||
        (is_document(p.node) && xmlDocGetRootElement(tree.doc()))) {
      try {
        // The refused element is handed to the tree as an unattached node. It is freed here only
        // if the tree could not take it.
        tree.adopt(e);
      } catch (...) {
        xmlFreeNode(e);
        throw;
      }
      return E_FAIL;
    }
    tree.link_child(p.node, e, nullptr);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT MsxmlCreateDocument(REFIID riid, void** object) {
  // Version 3 stands for names as written in queries by default and for document types being
  // allowed.
  return msxml::impl::create_document_instance(nullptr, riid, object, 3);
}
