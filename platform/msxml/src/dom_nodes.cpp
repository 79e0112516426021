// DOM objects over the libxml2 tree: one wrapper class for every kind of node, the document,
// node lists, the attribute map and the parse error.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dom_internal.h"

namespace msxml::impl {

// Returns null on failure and lets no exception out, so PutBstr and PutVariantText need only a
// null test to report E_OUTOFMEMORY. Empty text still gets a string of length 0, which keeps
// "empty" apart from "failed".
BSTR AllocBstr(std::string_view utf8) noexcept {
  // ASCII widens unit for unit, straight into the string.
  bool ascii = true;
  // One byte of 0x80 or above means a multi-byte UTF-8 sequence, where bytes and UTF-16 units no
  // longer match one to one: "é" is two bytes but one unit.
  for (unsigned char c : utf8)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    // A null source makes SysAllocStringLen reserve the units and the terminator without copying
    // text; the loop below then fills them in, so no temporary UTF-16 string is needed.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
    if (b)
      for (size_t i = 0; i < utf8.size(); ++i)
        b[i] = static_cast<char16_t>(static_cast<unsigned char>(utf8[i]));
    return b;
  }
  // to_utf16 allocates and may throw; the catch turns that into the same null that a failed
  // SysAllocStringLen gives, since an exception leaving a noexcept function would end the process.
  try {
    std::u16string u = core::to_utf16(utf8.data(), utf8.size());
    return SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
  } catch (...) {
    return nullptr;
  }
}

// A null BSTR counts as the empty string, as COM callers expect. The length comes from
// SysStringLen rather than from a terminator, so units after an embedded null are passed on too.
std::string BstrUtf8(BSTR b) { return b ? core::to_utf8(b, SysStringLen(b)) : std::string(); }

HRESULT PutVariantText(VARIANT* out, std::string_view utf8) {
  if (!out) return E_POINTER;
  // VariantInit frees nothing: whatever out held before is overwritten, so a caller that reuses a
  // VARIANT clears it first. The type becomes VT_BSTR only once the string exists, so a failed
  // allocation leaves a valid VT_EMPTY.
  VariantInit(out);
  BSTR b = AllocBstr(utf8);
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

// The text form of a VARIANT argument (numbers locale-independent, VT_BOOL as -1 / 0).
HRESULT VariantText(const VARIANT& v, std::string& out) {
  // Empty and null variants mean empty text, not an error, so setting a node's value to either one
  // empties it.
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
    out.clear();
    return S_OK;
  }
  if (v.vt == VT_BSTR) {
    out = BstrUtf8(v.bstrVal);
    return S_OK;
  }
  if (v.vt == (VT_BSTR | VT_BYREF)) {
    out = v.pbstrVal ? BstrUtf8(*v.pbstrVal) : std::string();
    return S_OK;
  }
  // Script hosts pass variables as a reference to another VARIANT. The recursion follows it, so
  // whatever the inner value holds is converted by the same rules.
  if (v.vt == (VT_VARIANT | VT_BYREF)) {
    if (!v.pvarVal) return E_INVALIDARG;
    return VariantText(*v.pvarVal, out);
  }
  // The remaining types go through VariantChangeType into a temporary. On success tmp owns a BSTR
  // of its own, which is copied to UTF-8 and then released by VariantClear; on failure out is left
  // as it was.
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeType(&tmp, &v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  out = BstrUtf8(tmp.bstrVal);
  VariantClear(&tmp);
  return S_OK;
}

// Recognises this library's node objects by asking for the borrowed interface, which
// NodeObjBase::QueryInterface answers without adding a reference. For that reason nothing is
// released here, and the result must not outlive the caller's own hold on p.
const NodeRef* borrow(IUnknown* p) {
  if (!p) return nullptr;
  IMsxmlNodeInternal* in = nullptr;
  if (FAILED(p->QueryInterface(IID_IMsxmlNodeBorrowed, reinterpret_cast<void**>(&in))) || !in)
    return nullptr;
  return &in->node_ref();
}

// Copies the position instead of pointing into the object, so the copied TreePtr stays in the
// caller's hands whatever becomes of the object. Leaves out untouched when it returns false.
bool unwrap(IUnknown* p, NodeRef& out) {
  const NodeRef* r = borrow(p);
  if (!r) return false;
  out = *r;
  return true;
}

namespace {

// Kinds whose children pointer leads to real DOM children. Attributes belong here because libxml2
// keeps their value as child text nodes. Entity references do not: libxml2 points their children
// at the entity declaration, and a walk through it would leave the subtree.
bool IsContainer(xmlNodePtr n) {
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

DOMNodeType NodeType(const NodeRef& r) {
  // Must come first: for a namespace declaration r.node is the element that carries it, so testing
  // the node type would report an element.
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

// The strings are the DOM's nodeTypeString values. A type outside the list gives an empty string
// rather than null, so the result can go straight to PutBstr.
const char* TypeString(DOMNodeType t) {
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

std::string QualifiedName(xmlNodePtr n) {
  std::string name = cstr(n->name);
  // The ns field is read for elements and attributes only, because it lies beyond the part that
  // libxml2's node structures share; on a document or a DTD the same offset holds something else.
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix)
    return std::string(cstr(n->ns->prefix)) + ":" + name;
  return name;
}

// A declaration is shown as the attribute it is in the markup: prefix "x" gives "xmlns:x", and a
// null prefix, the default namespace, gives "xmlns". FindNsDecl compares against this same form.
std::string NsDeclName(xmlNsPtr ns) {
  return ns->prefix ? std::string("xmlns:") + cstr(ns->prefix) : std::string("xmlns");
}

std::string NodeName(const NodeRef& r) {
  if (r.ns) return NsDeclName(r.ns);
  xmlNodePtr n = r.node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return QualifiedName(n);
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
    default:
      // Kinds without a fixed name use the one libxml2 stores, such as the target of a processing
      // instruction or the name of an entity reference. cstr turns a missing name into an empty
      // string.
      return cstr(n->name);
  }
}

// True when the qualified name of n (prefix:name, or name) is qname; no string is built.
bool HasQualifiedName(xmlNodePtr n, const std::string& qname) {
  const char* name = cstr(n->name);
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix) {
    const char* prefix = cstr(n->ns->prefix);
    size_t p = strlen(prefix);
    // With prefix "svg" and name "rect", p is 3: "svg:rect" must be longer than 3, start with
    // "svg", have ':' at index 3 and continue with exactly "rect" from index 4. The size test
    // comes first and keeps qname[p] in range.
    return qname.size() > p && qname.compare(0, p, prefix) == 0 && qname[p] == ':' &&
           qname.compare(p + 1, std::string::npos, name) == 0;
  }
  // Comparing the first characters rejects most names without a full comparison. An empty qname is
  // no problem: index 0 of an empty std::string reads as the null character.
  return qname[0] == name[0] && qname == name;
}

// The attribute of elem with this qualified name, or null.
xmlAttrPtr FindAttr(xmlNodePtr elem, const std::string& qname) {
  for (xmlAttrPtr a = elem->properties; a; a = a->next)
    if (HasQualifiedName(reinterpret_cast<xmlNodePtr>(a), qname)) return a;
  return nullptr;
}

// The prefix of the qualified name of n, or null.
const xmlChar* QualifiedPrefix(xmlNodePtr n) {
  // Null covers three cases alike: a kind that has no namespace, no namespace bound, and a default
  // namespace, whose xmlNs has no prefix.
  return (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns ? n->ns->prefix
                                                                                 : nullptr;
}

// The qualified name of n as pieces: prefix, ":" and name, or the name alone; the count.
int QualifiedNameParts(xmlNodePtr n, std::string_view (&parts)[3]) {
  if (const xmlChar* prefix = QualifiedPrefix(n)) {
    parts[0] = cstr(prefix);
    parts[1] = ":";
    parts[2] = cstr(n->name);
    return 3;
  }
  parts[0] = cstr(n->name);
  return 1;
}

// True when a and b have the same qualified name; no string is built.
bool SameQualifiedName(xmlNodePtr a, xmlNodePtr b) {
  if (!QualifiedPrefix(a) && !QualifiedPrefix(b)) {
    // Names kept in the document's dictionary are one pointer for one name.
    const char *na = cstr(a->name), *nb = cstr(b->name);
    // Equal pointers settle the matter at once, but different pointers prove nothing, since a name
    // need not come from the dictionary; the characters are then compared, the first one before
    // the call to strcmp.
    return na == nb || (na[0] == nb[0] && std::strcmp(na, nb) == 0);
  }
  // A qualified name may be split differently on the two sides: one node can have prefix "a" and
  // name "b", the other the plain name "a:b". Both are compared as one run of characters, whatever
  // the division into pieces.
  std::string_view pa[3], pb[3];
  const int na = QualifiedNameParts(a, pa), nb = QualifiedNameParts(b, pb);
  size_t la = 0, lb = 0;
  for (int i = 0; i < na; ++i) la += pa[i].size();
  for (int i = 0; i < nb; ++i) lb += pb[i].size();
  // The loop stops as soon as either side runs out of pieces. Only because the total lengths are
  // equal does that also mean that nothing is left unread on the other side.
  if (la != lb) return false;
  int ia = 0, ib = 0;
  size_t oa = 0, ob = 0;
  while (ia < na && ib < nb) {
    // A used-up piece is stepped over before anything is compared. This also handles empty pieces,
    // so k below is at least 1 and each round makes progress.
    if (oa == pa[ia].size()) {
      ++ia, oa = 0;
      continue;
    }
    if (ob == pb[ib].size()) {
      ++ib, ob = 0;
      continue;
    }
    // Compares the longest stretch that lies within one piece on both sides. For "a", ":", "b"
    // against "a:b" that is one character in each of three rounds, with oa starting again at 0
    // while ob grows to 3.
    const size_t k = std::min(pa[ia].size() - oa, pb[ib].size() - ob);
    if (pa[ia].compare(oa, k, pb[ib].substr(ob, k)) != 0) return false;
    oa += k, ob += k;
  }
  return true;
}

// The first attribute of elem whose qualified name is that of node, or null; *last gets the
// last attribute of elem (null when it has none).
xmlAttrPtr FindAttrNamedAs(xmlNodePtr elem, xmlNodePtr node, xmlAttrPtr* last) {
  xmlAttrPtr found = nullptr;
  *last = nullptr;
  // The walk goes on after a match because the caller needs the last attribute as well; the test
  // on found keeps the first match.
  for (xmlAttrPtr a = elem->properties; a; a = a->next) {
    if (!found && SameQualifiedName(reinterpret_cast<xmlNodePtr>(a), node)) found = a;
    *last = a;
  }
  return found;
}

// Looks only at declarations written on elem itself. Those inherited from an ancestor are not
// attributes of this element and are not found.
xmlNsPtr FindNsDecl(xmlNodePtr elem, const std::string& qname) {
  for (xmlNsPtr d = elem->nsDef; d; d = d->next)
    if (NsDeclName(d) == qname) return d;
  return nullptr;
}

}  // namespace

std::string TextOf(const NodeRef& r) {
  // The text of a declaration is its namespace URI. r.node must not be asked here: it is the
  // element, and its text is that of its whole content.
  if (r.ns) return cstr(r.ns->href);
  return core::TextOf(r.node);
}

namespace {

// The text of r when it is held in one piece (a declaration's URI, a text-like node's
// content, the content of a node's only text child), else null: TextOf gathers it.
const char* TextInPlace(const NodeRef& r) {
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
  // Covers the usual element or attribute with a single text child. No children, several, or one
  // of another kind give null, and the caller takes the slower TextOf. The returned pointer is
  // into the tree, so it is good only until that node's text changes.
  if (xmlNodePtr only = n->children;
      only && only == n->last &&
      (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
    return cstr(only->content);
  return nullptr;
}

// Avoids a temporary std::string whenever the text lies in one piece, which makes reading plain
// elements and attributes cheap. A null out is reported by PutBstr.
HRESULT put_text_of(BSTR* out, const NodeRef& r) {
  if (const char* s = TextInPlace(r)) return PutBstr(out, s);
  return PutBstr(out, TextOf(r));
}

// Climbs from n to the top. InsertNode uses it to refuse moving a node into its own subtree, which
// would cut that subtree off from the tree and close it into a loop.
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr n) {
  for (xmlNodePtr p = n; p; p = p->parent)
    if (p == candidate) return true;
  return false;
}

}  // namespace

// Judges kinds only, not how many there are; the limit of one document element is left to
// InsertNode. Text directly under a document is refused, and an attribute takes text and entity
// references but no CDATA. Attribute nodes are nobody's child: they go through SetAttributeNode.
bool ChildAllowed(xmlNodePtr parent, xmlNodePtr child) {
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
HRESULT InsertNode(const NodeRef& parent, const NodeRef& child, xmlNodePtr ref,
                   xmlNodePtr replacing) {
  Tree& tree = *parent.tree;
  xmlNodePtr p = parent.node;
  xmlNodePtr c = child.node;
  // A declaration has no node of its own. Its NodeRef names the element, so going on would insert,
  // or insert into, that element.
  if (parent.ns || child.ns) return E_FAIL;
  // Nodes move only within one tree; a node of another document is refused rather than imported.
  // ref has to be directly under the parent, since it fixes the place of the link.
  if (child.tree.get() != parent.tree.get()) return E_INVALIDARG;
  if (ref && ref->parent != p) return E_INVALIDARG;
  // Inserting a node before itself changes nothing. Without this exit, c would be detached first
  // and then serve as the reference for its own place.
  if (c == ref) return S_OK;
  if (c->type == XML_DOCUMENT_FRAG_NODE) {
    // The fragment's children are checked before the first one moves, so a refusal leaves both the
    // fragment and the parent as they were.
    for (xmlNodePtr k = c->children; k; k = k->next)
      if (!ChildAllowed(p, k)) return E_FAIL;
    if (IsDocument(p)) {
      int elements = 0;
      // Counts the elements the fragment would bring. Two are refused even for an empty document;
      // one is accepted if there is no document element yet or if it is the one being replaced.
      for (xmlNodePtr k = c->children; k; k = k->next) elements += k->type == XML_ELEMENT_NODE;
      xmlNodePtr root = xmlDocGetRootElement(tree.doc());
      if (elements > 1 || (elements == 1 && root && root != replacing)) return E_FAIL;
    }
    // Detaching shortens the list, so the first child is taken again each round and the fragment
    // ends up empty. Linking each before the same ref keeps the order: a and b before r give "a
    // r", then "a b r".
    while (xmlNodePtr k = c->children) {
      tree.detach(k);
      tree.LinkChild(p, k, ref);
    }
    return S_OK;
  }
  if (!ChildAllowed(p, c)) return E_FAIL;
  if (IsAncestorOrSelf(c, p)) return E_FAIL;
  if (IsDocument(p) && c->type == XML_ELEMENT_NODE) {
    // A second document element is refused, with two exceptions: moving the present one to another
    // place among its siblings, and putting c where the present one is about to go, as
    // replaceChild does.
    xmlNodePtr root = xmlDocGetRootElement(tree.doc());
    if (root && root != c && root != replacing) return E_FAIL;
  }
  // Detached only after the checks have passed, so a refused insertion leaves the child where it
  // was. The child may come from elsewhere in the tree, which makes this a move, not a copy.
  tree.detach(c);
  tree.LinkChild(p, c, ref);
  return S_OK;
}

namespace {

// Turns the reference argument of insertBefore into a node. A null ref with S_OK means "append",
// so an absent reference and an invalid one stay distinct: the latter gives E_INVALIDARG.
HRESULT RefFromVariant(const VARIANT& v, const NodeRef& parent, xmlNodePtr& ref) {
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
    // Automation passes an omitted optional argument as VT_ERROR, so it is treated like empty and
    // null: append at the end.
    case VT_ERROR:
      return S_OK;
    case VT_UNKNOWN:
      unk = pv->punkVal;
      break;
    case VT_DISPATCH:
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
  if (!unk) return S_OK;
  const NodeRef* r = borrow(unk);
  // The reference must be a node object of this library, from the same tree and directly under
  // parent. A declaration is turned down because its node is the element and not a position among
  // the children.
  if (!r || r->tree.get() != parent.tree.get() || r->ns || r->node->parent != parent.node)
    return E_INVALIDARG;
  ref = r->node;
  return S_OK;
}

// ---- Lists ---------------------------------------------------------------------------------

// The live children of a node.  A cursor remembers the last position, so walking the list
// by index is linear; any change to the tree resets it.
class ChildList final : public win::ComObject<ChildList, IXMLDOMNodeList> {
 public:
  ChildList(TreePtr tree, xmlNodePtr parent) : tree_(std::move(tree)), parent_(parent) {
    core::ref_node(parent_);
  }
  ~ChildList() override {
    // tree_ is a member and is destroyed after this body, so the tree is still there for both
    // calls. The node's count goes down before the tree is told that this object has let go of it.
    core::UnrefNode(parent_);
    tree_->released(parent_);
  }

  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    MSXML_GUARD(OutNode(tree_, locate(index), item))
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    // The count is kept until the tree's version changes, so a loop that asks for the length each
    // time does not walk the children each time. The test for -1 is needed too: a tree at version
    // 0 would otherwise match the initial lengthVersion_.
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
    // pos_ is an index, not a node, and moves only after a hit. At the end it stays put, so a
    // child appended later is still returned. Removing an earlier child shifts the rest: after a
    // of a, b, c is returned and removed, the next call gives c.
    HRESULT hr = get_item(pos_, next);
    if (hr == S_OK) ++pos_;
    return hr;
  }
  HRESULT reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  xmlNodePtr first() const { return IsContainer(parent_) ? parent_->children : nullptr; }
  xmlNodePtr locate(LONG index) {
    xmlNodePtr n;
    LONG at;
    // Starts from the cursor when that is no farther than starting from the first child. With the
    // cursor at 10, index 5 takes five steps back from it, while index 4 takes four steps from the
    // start. An outdated version rules the cursor out, since its node may have been moved or
    // freed.
    if (cursor_ && cursorVersion_ == tree_->version() && index >= cursorIndex_ / 2) {
      n = cursor_;
      at = cursorIndex_;
    } else {
      n = first();
      at = 0;
    }
    while (n && at < index) {
      n = n->next;
      ++at;
    }
    while (n && at > index) {
      n = n->prev;
      --at;
    }
    // An index past the end leaves the cursor where it was, so the request after a miss can still
    // start from a known position.
    if (n) {
      cursor_ = n;
      cursorIndex_ = at;
      cursorVersion_ = tree_->version();
    }
    return n;
  }

  TreePtr tree_;
  xmlNodePtr parent_;
  // The cursor is a bare pointer without a count of its own. It may be followed only while
  // cursorVersion_ equals the tree's version; the three cursor fields are always set together.
  xmlNodePtr cursor_ = nullptr;
  LONG cursorIndex_ = 0;
  uint64_t cursorVersion_ = 0;
  LONG length_ = -1;
  uint64_t lengthVersion_ = 0;
  LONG pos_ = 0;
};

// ---- Attributes ----------------------------------------------------------------------------

HRESULT SetAttributeNode(const NodeRef& elem, IUnknown* attrObj, IXMLDOMAttribute** outReplaced);
// SetAttributeNode and RemoveAttr are defined after the node classes and declared here because
// both AttributeMap and NodeObj call them.
HRESULT RemoveAttr(const NodeRef& elem, xmlAttrPtr a, IXMLDOMNode** out);

// The live attributes of an element: namespace declarations first, then the attributes,
// each in document order.
class AttributeMap final : public win::ComObject<AttributeMap, IXMLDOMNamedNodeMap> {
 public:
  AttributeMap(TreePtr tree, xmlNodePtr elem) : tree_(std::move(tree)), elem_(elem) {
    core::ref_node(elem_);
  }
  ~AttributeMap() override {
    core::UnrefNode(elem_);
    tree_->released(elem_);
  }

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
    std::string q = BstrUtf8(name);
    // Attributes are searched before declarations, although get_item lists the declarations first.
    // A null name becomes the empty string, and a name that is not found gives S_FALSE with a null
    // item.
    if (xmlAttrPtr a = FindAttr(elem_, q))
      return OutNode(tree_, reinterpret_cast<xmlNodePtr>(a), item);
    if (xmlNsPtr d = FindNsDecl(elem_, q)) {
      *item = wrap(tree_, elem_, d);
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT setNamedItemImpl(IXMLDOMNode* newItem, IXMLDOMNode** outItem) {
    if (outItem) *outItem = nullptr;
    IXMLDOMAttribute* replaced = nullptr;
    HRESULT hr = SetAttributeNode(NodeRef{tree_, elem_, nullptr}, newItem, &replaced);
    // The map's interface has no way to return the attribute that was replaced, so its object is
    // released here. The caller gets newItem back instead, with a reference; newItem cannot be
    // null then, as SetAttributeNode fails for null.
    if (replaced) replaced->Release();
    if (SUCCEEDED(hr) && outItem) {
      *outItem = newItem;
      newItem->AddRef();
    }
    return hr;
  }
  HRESULT removeNamedItemImpl(BSTR name, IXMLDOMNode** removed) {
    if (removed) *removed = nullptr;
    // Only real attributes are looked up, so the name of a namespace declaration gives S_FALSE and
    // the declaration stays.
    xmlAttrPtr a = FindAttr(elem_, BstrUtf8(name));
    if (!a) return S_FALSE;
    return RemoveAttr(NodeRef{tree_, elem_, nullptr}, a, removed);
  }
  HRESULT itemImpl(LONG index, IXMLDOMNode** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    // One counter runs on through both lists. With two declarations and three attributes, indexes
    // 0 and 1 are declarations, 2 is the first attribute, and 5 gives S_FALSE. get_length has to
    // count the same two lists.
    LONG i = 0;
    for (xmlNsPtr d = elem_->nsDef; d; d = d->next, ++i)
      if (i == index) {
        *item = wrap(tree_, elem_, d);
        return S_OK;
      }
    for (xmlAttrPtr a = elem_->properties; a; a = a->next, ++i)
      if (i == index) return OutNode(tree_, reinterpret_cast<xmlNodePtr>(a), item);
    return S_FALSE;
  }

 public:
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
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

}  // namespace

// ---- Operations shared by every node kind --------------------------------------------------

HRESULT Ops::nodeName(const NodeRef& r, BSTR* out) {
  xmlNodePtr n = r.node;
  // A name without a prefix is already stored in one piece, so it is converted without building a
  // std::string; everything else is put together by NodeName.
  if (!r.ns && (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) &&
      !(n->ns && n->ns->prefix))
    return PutBstr(out, cstr(n->name));  // the name as it stands
  return PutBstr(out, NodeName(r));
}

HRESULT Ops::nodeValue(const NodeRef& r, VARIANT* out) {
  if (!out) return E_POINTER;
  switch (NodeType(r)) {
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION:
      return PutVariantText(out, TextOf(r));
    default:
      // Elements, documents and the other kinds have no value. VT_NULL with S_FALSE says so, which
      // a caller can tell from the empty VT_BSTR of an empty text node.
      VariantInit(out);
      out->vt = VT_NULL;
      return S_FALSE;
  }
}

HRESULT Ops::put_nodeValue(const NodeRef& r, const VARIANT& v) {
  switch (NodeType(r)) {
    case NODE_ATTRIBUTE:
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
    case NODE_PROCESSING_INSTRUCTION: {
      // The argument is converted before the node is touched, so a VARIANT that has no text form
      // leaves the old value in place.
      std::string s;
      HRESULT hr = VariantText(v, s);
      if (FAILED(hr)) return hr;
      return SetText(r, s);
    }
    default:
      return E_FAIL;
  }
}

HRESULT Ops::SetText(const NodeRef& r, const std::string& s) {
  // Elements and attributes in this namespace point to the same xmlNs, so a new URI here changes
  // the namespace of them all. The string belongs to libxml2 and is therefore handled with xmlFree
  // and xmlStrdup.
  if (r.ns) {
    xmlFree(const_cast<xmlChar*>(r.ns->href));
    r.ns->href = xmlStrdup(BAD_CAST s.c_str());
    r.tree->changed();
    return S_OK;
  }
  xmlNodePtr n = r.node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_ATTRIBUTE_NODE:
      // These kinds keep their text in child nodes, so setting it replaces the present children,
      // child elements included.
      r.tree->SetChildrenText(n, s);
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      // These kinds keep their text in the node itself. The length is the number of UTF-8 bytes,
      // not of characters or UTF-16 units.
      xmlNodeSetContentLen(n, BAD_CAST s.data(), static_cast<int>(s.size()));
      return S_OK;
    default:
      return E_FAIL;
  }
}

HRESULT Ops::nodeType(const NodeRef& r, DOMNodeType* out) {
  if (!out) return E_POINTER;
  *out = NodeType(r);
  return S_OK;
}

HRESULT Ops::parentNode(const NodeRef& r, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // libxml2 gives an attribute its element as parent, but in the DOM an attribute has none. For a
  // declaration r.node is the element, so its parent would be the wrong answer as well.
  if (r.ns || r.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
  return OutNode(r.tree, r.node->parent, out);
}

HRESULT Ops::childNodes(const NodeRef& r, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A declaration gets a fixed empty list: a ChildList over r.node would show the children of the
  // element.
  if (r.ns) return MakeSnapshot(r.tree, {}, out);
  return ChildList::Create(nullptr, IXMLDOMNodeList::iid, reinterpret_cast<void**>(out), r.tree,
                           r.node);
}

HRESULT Ops::firstChild(const NodeRef& r, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  // The test for a container keeps an entity reference from handing out the declaration that
  // libxml2 hangs below it.
  return OutNode(r.tree, !r.ns && IsContainer(r.node) ? r.node->children : nullptr, out);
}

HRESULT Ops::lastChild(const NodeRef& r, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  return OutNode(r.tree, !r.ns && IsContainer(r.node) ? r.node->last : nullptr, out);
}

HRESULT Ops::previousSibling(const NodeRef& r, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  // libxml2 links the attributes of an element through prev and next, but DOM attributes have no
  // siblings. nextSibling makes the same exception.
  bool none = r.ns || r.node->type == XML_ATTRIBUTE_NODE || IsDocument(r.node);
  return OutNode(r.tree, none ? nullptr : r.node->prev, out);
}

HRESULT Ops::nextSibling(const NodeRef& r, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  bool none = r.ns || r.node->type == XML_ATTRIBUTE_NODE || IsDocument(r.node);
  return OutNode(r.tree, none ? nullptr : r.node->next, out);
}

HRESULT Ops::attributes(const NodeRef& r, IXMLDOMNamedNodeMap** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only elements have an attribute map. Other kinds give S_FALSE and null, which is an answer and
  // not an error.
  if (r.ns || r.node->type != XML_ELEMENT_NODE) return S_FALSE;
  return AttributeMap::Create(nullptr, IXMLDOMNamedNodeMap::iid, reinterpret_cast<void**>(out),
                              r.tree, r.node);
}

HRESULT Ops::insertBefore(const NodeRef& r, IXMLDOMNode* newChild, const VARIANT& refChild,
                          IXMLDOMNode** out) {
  if (out) *out = nullptr;
  const NodeRef* c = newChild ? borrow(newChild) : nullptr;
  if (!c) return E_INVALIDARG;
  xmlNodePtr ref = nullptr;
  HRESULT hr = RefFromVariant(refChild, r, ref);
  if (FAILED(hr)) return hr;
  hr = InsertNode(r, *c, ref, nullptr);
  // On success the caller gets its own object back with a reference added. For a fragment that is
  // the fragment object, now empty, and not the nodes it brought.
  if (SUCCEEDED(hr) && out) {
    *out = newChild;
    newChild->AddRef();
  }
  return hr;
}

HRESULT Ops::appendChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  const NodeRef* c = newChild ? borrow(newChild) : nullptr;
  if (!c) return E_INVALIDARG;
  HRESULT hr = InsertNode(r, *c, nullptr, nullptr);
  if (SUCCEEDED(hr) && out) {
    *out = newChild;
    newChild->AddRef();
  }
  return hr;
}

HRESULT Ops::removeChild(const NodeRef& r, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeRef c;
  if (!child || !unwrap(child, c)) return E_INVALIDARG;
  // The parent test alone would let an attribute through, because libxml2 sets its parent to the
  // element; hence the test on the type. Attributes are removed with RemoveAttr.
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

HRESULT Ops::replaceChild(const NodeRef& r, IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                          IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeRef c, o;
  if (!newChild || !unwrap(newChild, c) || !oldChild || !unwrap(oldChild, o)) return E_INVALIDARG;
  if (o.tree.get() != r.tree.get() || o.ns || o.node->parent != r.node ||
      o.node->type == XML_ATTRIBUTE_NODE)
    return E_INVALIDARG;
  // Replacing a node by itself ends here. InsertNode would accept it as "nothing to do", and the
  // discard below would then remove the node.
  if (c.node == o.node) {
    if (out) {
      *out = oldChild;
      oldChild->AddRef();
    }
    return S_OK;
  }
  // The old child serves twice: as the place to insert before, and as the node whose role as
  // document element may be taken over. It is discarded only after the insertion succeeded, so a
  // refusal leaves the children as they were.
  HRESULT hr = InsertNode(r, c, o.node, o.node);
  if (FAILED(hr)) return hr;
  r.tree->discard(o.node);
  if (out) {
    *out = oldChild;
    oldChild->AddRef();
  }
  return S_OK;
}

HRESULT Ops::hasChildNodes(const NodeRef& r, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  bool has = !r.ns && IsContainer(r.node) && r.node->children;
  *out = has ? VARIANT_TRUE : VARIANT_FALSE;
  // The answer is given twice, in out and in the result code, so S_FALSE here is "no children" and
  // not a failure.
  return has ? S_OK : S_FALSE;
}

HRESULT Ops::ownerDocument(const NodeRef& r, IXMLDOMDocument** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A document has no owner document. The test on r.ns is a matter of form, as the node of a
  // declaration is an element. DocumentOf returns a reference that passes to the caller.
  if (!r.ns && IsDocument(r.node)) return S_FALSE;
  *out = DocumentOf(r.tree);
  return S_OK;
}

HRESULT Ops::nodeTypeString(const NodeRef& r, BSTR* out) {
  return PutBstr(out, TypeString(NodeType(r)));
}

HRESULT Ops::text(const NodeRef& r, BSTR* out) { return put_text_of(out, r); }

HRESULT Ops::put_text(const NodeRef& r, BSTR text) {
  // Text cannot be set on a document or a document type. Kinds that are neither listed here nor
  // handled by SetText fail there, and a null text empties the node.
  if (!r.ns && (IsDocument(r.node) || r.node->type == XML_DTD_NODE)) return E_FAIL;
  return SetText(r, BstrUtf8(text));
}

HRESULT Ops::xml(const NodeRef& r, BSTR* out) {
  // Written out by hand because NodeMarkup would give the markup of the whole element that carries
  // the declaration.
  if (r.ns) return PutBstr(out, NsDeclName(r.ns) + "=\"" + cstr(r.ns->href) + "\"");
  return PutBstr(out, core::NodeMarkup(r.node));
}

HRESULT Ops::namespaceURI(const NodeRef& r, BSTR* out) {
  // Declarations belong to the namespace that the XML Namespaces standard reserves for them,
  // whatever URI they declare; that URI is the node's value.
  if (r.ns) return PutBstr(out, "http://www.w3.org/2000/xmlns/");
  xmlNodePtr n = r.node;
  bool named = n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE;
  return PutBstr(out, named && n->ns ? cstr(n->ns->href) : "");
}

HRESULT Ops::prefix(const NodeRef& r, BSTR* out) {
  if (r.ns) return PutBstr(out, r.ns->prefix ? "xmlns" : "");
  xmlNodePtr n = r.node;
  if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return PutBstr(out, "");
  if (n->ns) return PutBstr(out, cstr(n->ns->prefix));
  // Without a bound namespace the stored name may still contain a colon. "x:y" then gives the
  // prefix "x" here and the base name "y" in baseName, so the two agree with the node name.
  std::string name = cstr(n->name);
  size_t colon = name.find(':');
  return PutBstr(out, colon == std::string::npos ? std::string() : name.substr(0, colon));
}

HRESULT Ops::baseName(const NodeRef& r, BSTR* out) {
  // Mirrors prefix: "xmlns:p" has the prefix "xmlns" and the base name "p", while the default
  // declaration has no prefix and the base name "xmlns".
  if (r.ns) return PutBstr(out, r.ns->prefix ? cstr(r.ns->prefix) : "xmlns");
  xmlNodePtr n = r.node;
  if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) {
    if (n->type == XML_PI_NODE || n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE)
      return PutBstr(out, cstr(n->name));
    return PutBstr(out, "");
  }
  std::string_view name = cstr(n->name);
  // With a namespace bound, the stored name is the local part already and is returned whole; only
  // an unbound name is cut at its first colon.
  size_t colon = n->ns ? std::string_view::npos : name.find(':');
  return PutBstr(out, colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Descendants (not self) with this qualified name, "*" for all elements.
HRESULT Ops::elementsByTagName(const NodeRef& r, BSTR tagName, IXMLDOMNodeList** out) {
  if (!out) return E_POINTER;
  std::string name = BstrUtf8(tagName);
  std::vector<xmlNodePtr> nodes;
  if (!r.ns) {
    std::vector<xmlNodePtr> stack;
    // Children are pushed last to first, so they come off the stack in document order. For a
    // holding b, followed by c, the stack gives a, then b, then c. The explicit stack also keeps a
    // deep tree from using up the call stack.
    for (xmlNodePtr c = r.node->last; c; c = c->prev) stack.push_back(c);
    if (!IsContainer(r.node) || r.node->type == XML_ATTRIBUTE_NODE) stack.clear();
    while (!stack.empty()) {
      xmlNodePtr n = stack.back();
      stack.pop_back();
      // Only elements are counted and entered, so the walk does not follow an entity reference
      // into its declaration.
      if (n->type != XML_ELEMENT_NODE) continue;
      if (name == "*" || QualifiedName(n) == name) nodes.push_back(n);
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
    }
  }
  // The result is a fixed list of the nodes found now, unlike childNodes, whose list follows later
  // changes to the tree.
  return MakeSnapshot(r.tree, std::move(nodes), out);
}

namespace {

// ---- Node objects --------------------------------------------------------------------------

// What every node object is: its position in the tree, its reference count and the methods of
// IXMLDOMNode, behind the interfaces of one family of node kinds.  QueryInterface answers
// those of the node's type (Derived::Interface).
template <class Derived, class... Interfaces>
class NodeObjBase : public Interfaces..., public IMsxmlNodeInternal {
 public:
  NodeObjBase(TreePtr tree, xmlNodePtr node, xmlNsPtr ns) : ref_{std::move(tree), node, ns} {
    // Each object counts as one holder of its node. Several objects may stand for the same node,
    // since wrap makes a new one per call; compare the nodes in their NodeRefs, not the object
    // pointers, to tell whether two are the same.
    core::ref_node(node);
  }
  // Virtual because Release deletes through this base class while the object is a Derived. The
  // tree is told after the count has gone down, and ref_ still holds the tree during both calls.
  virtual ~NodeObjBase() {
    core::UnrefNode(ref_.node);
    if (ref_.tree) ref_.tree->released(ref_.node);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Answered ahead of the ordinary interfaces because it breaks the usual COM rule: no AddRef,
    // so borrow has nothing to release.
    if (riid == IID_IMsxmlNodeBorrowed) {
      *ppv = static_cast<IMsxmlNodeInternal*>(this);  // no reference added
      return S_OK;
    }
    *ppv = static_cast<Derived*>(this)->Interface(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because the object, refs_ included, is gone after delete.
    // Decrement and test use one atomic result, so just one thread can see 0.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  const NodeRef& node_ref() override { return ref_; }
  const NodeRef& ref() const { return ref_; }

  // These overrides serve each of the interfaces in the list at once: whichever IXMLDOMNode base a
  // call comes through, it ends in the same method with this object's ref_.
  MSXML_NODE_METHODS

 protected:
  NodeRef ref_;
  // Starts at 1: a new object already carries the reference of its creator, which wrap and
  // HandOver pass on without an AddRef.
  std::atomic<ULONG> refs_{1};
};

// Elements, processing instructions, document fragments and the kinds without an interface
// of their own (entity references, document types, ...).
class NodeObj final : public NodeObjBase<NodeObj, IXMLDOMElement, IXMLDOMProcessingInstruction,
                                         IXMLDOMDocumentFragment> {
 public:
  using NodeObjBase::NodeObjBase;

  // The interface that stands for the node as IXMLDOMNode and IUnknown.
  IXMLDOMNode* primary() {
    // The object contains IXMLDOMNode once per interface, so a cast to it would be ambiguous. The
    // choice depends on the node's type alone, so QueryInterface for IUnknown gives the same
    // pointer each time, as COM identity demands.
    switch (NodeType(ref_)) {
      case NODE_PROCESSING_INSTRUCTION:
        return static_cast<IXMLDOMProcessingInstruction*>(this);
      case NODE_DOCUMENT_FRAGMENT:
        return static_cast<IXMLDOMDocumentFragment*>(this);
      default:
        return static_cast<IXMLDOMElement*>(this);
    }
  }
  // The interface riid of this object without a reference added, or null.
  void* Interface(REFIID riid) {
    // The object implements more interfaces than its node has. Testing the type with the IID
    // keeps, say, a processing instruction from passing as an element.
    if (riid == IID_IMsxmlNodeInternal) return static_cast<IMsxmlNodeInternal*>(this);
    DOMNodeType t = NodeType(ref_);
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) return primary();
    if (riid == IID_IXMLDOMElement && t == NODE_ELEMENT) return static_cast<IXMLDOMElement*>(this);
    if (riid == IID_IXMLDOMProcessingInstruction && t == NODE_PROCESSING_INSTRUCTION)
      return static_cast<IXMLDOMProcessingInstruction*>(this);
    if (riid == IID_IXMLDOMDocumentFragment && t == NODE_DOCUMENT_FRAGMENT)
      return static_cast<IXMLDOMDocumentFragment*>(this);
    return nullptr;
  }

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
    // Cleared outside the guard, so outReplaced is null on every failure path, including a call on
    // something that is not an element.
    if (outReplaced) *outReplaced = nullptr;
    if (!IsElement()) return E_FAIL;
    MSXML_GUARD(SetAttributeNode(ref_, attribute, outReplaced))
  }
  HRESULT removeAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** outRemoved) override{
      MSXML_GUARD(removeAttributeNodeImpl(attribute, outRemoved))} HRESULT
      getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) override{
          MSXML_GUARD(Ops::elementsByTagName(ref_, tagName, result))} HRESULT
      normalize() override{MSXML_GUARD(normalizeImpl())}

  // IXMLDOMProcessingInstruction
  HRESULT get_target(BSTR* target) override{MSXML_GUARD(Ops::nodeName(ref_, target))} HRESULT
      get_data(BSTR* data) override{MSXML_GUARD(PutBstr(data, TextOf(ref_)))} HRESULT
      put_data(BSTR data) override {
    MSXML_GUARD(Ops::SetText(ref_, BstrUtf8(data)))
  }

 private:
  // Needed in the element methods because objects for entity references and document types also
  // use IXMLDOMElement as their primary interface, so these methods can be reached on a node
  // without attributes.
  bool IsElement() const { return !ref_.ns && ref_.node->type == XML_ELEMENT_NODE; }

  HRESULT getAttributeImpl(BSTR name, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    // Set before the search, so an attribute that does not exist gives VT_NULL with S_FALSE, and
    // an empty one gives an empty string with S_OK.
    value->vt = VT_NULL;
    if (!IsElement()) return E_FAIL;
    std::string q = BstrUtf8(name);
    if (xmlAttrPtr a = FindAttr(ref_.node, q)) {
      // The tree pointer is left null: the two text readers look only at the node, and this spares
      // a change to the tree's reference count on each read.
      const NodeRef attr{nullptr, reinterpret_cast<xmlNodePtr>(a), nullptr};
      const char* in_place = TextInPlace(attr);
      // The temporary string from TextOf lives to the end of the whole return expression, so the
      // view of it is still valid while PutVariantText copies it.
      return PutVariantText(value,
                            in_place ? std::string_view(in_place) : std::string_view(TextOf(attr)));
    }
    if (xmlNsPtr d = FindNsDecl(ref_.node, q)) return PutVariantText(value, cstr(d->href));
    return S_FALSE;
  }

  HRESULT setAttributeImpl(BSTR name, const VARIANT& value) {
    if (!IsElement()) return E_FAIL;
    std::string q = BstrUtf8(name);
    std::string text;
    HRESULT hr = VariantText(value, text);
    if (FAILED(hr)) return hr;
    // libxml2 keeps namespace declarations in nsDef, apart from the attributes, so these names
    // need a path of their own. An existing declaration gets a new URI; otherwise one is added,
    // with "xmlns:p" giving the prefix "p" from index 6 on.
    if (q == "xmlns" || q.compare(0, 6, "xmlns:") == 0) {
      ref_.tree->changed();
      if (xmlNsPtr d = FindNsDecl(ref_.node, q)) {
        xmlFree(const_cast<xmlChar*>(d->href));
        d->href = xmlStrdup(BAD_CAST text.c_str());
        return S_OK;
      }
      std::string prefix = q == "xmlns" ? std::string() : q.substr(6);
      if (!prefix.empty() && !core::ValidName(prefix)) return E_FAIL;
      return xmlNewNs(ref_.node, BAD_CAST text.c_str(),
                      prefix.empty() ? nullptr : BAD_CAST prefix.c_str())
                 ? S_OK
                 : E_FAIL;
    }
    if (!core::ValidQName(q)) return E_FAIL;
    // An existing attribute keeps its node and gets new text, so objects that already stand for it
    // remain valid and show the new value.
    if (xmlAttrPtr a = FindAttr(ref_.node, q)) {
      ref_.tree->SetChildrenText(reinterpret_cast<xmlNodePtr>(a), text);
      return S_OK;
    }
    // The attribute is built completely while it is still on its own and linked last. An
    // allocation failure on the way therefore never leaves a half-made attribute on the element.
    xmlAttrPtr a = core::complete(xmlNewDocProp(ref_.tree->doc(), BAD_CAST q.c_str(), nullptr));
    if (!a) return E_OUTOFMEMORY;
    try {
      ref_.tree->SetChildrenText(reinterpret_cast<xmlNodePtr>(a), text);
    } catch (...) {
      xmlFreeProp(a);  // not linked yet: the element is unchanged
      throw;
    }
    ref_.tree->LinkAttr(ref_.node, a);
    return S_OK;
  }

  HRESULT removeAttributeImpl(BSTR name) {
    if (!IsElement()) return E_FAIL;
    xmlAttrPtr a = FindAttr(ref_.node, BstrUtf8(name));
    if (!a) return S_FALSE;
    return RemoveAttr(ref_, a, nullptr);
  }

  HRESULT getAttributeNodeImpl(BSTR name, IXMLDOMAttribute** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsElement()) return E_FAIL;
    std::string q = BstrUtf8(name);
    if (xmlAttrPtr a = FindAttr(ref_.node, q))
      return WrapAs(ref_.tree, reinterpret_cast<xmlNodePtr>(a), out);
    if (xmlNsPtr d = FindNsDecl(ref_.node, q)) {
      IXMLDOMNode* n = wrap(ref_.tree, ref_.node, d);
      // wrap returns one reference and QueryInterface adds another for out; releasing n drops the
      // first, so the caller ends up with exactly one.
      HRESULT hr = n->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(out));
      n->Release();
      return hr;
    }
    return S_FALSE;
  }

  HRESULT removeAttributeNodeImpl(IXMLDOMAttribute* attribute, IXMLDOMAttribute** out) {
    if (out) *out = nullptr;
    if (!IsElement()) return E_FAIL;
    NodeRef a;
    // The attribute must belong to this very element. Declarations are refused, as they have no
    // attribute node that could be unlinked.
    if (!attribute || !unwrap(attribute, a) || a.ns || a.node->type != XML_ATTRIBUTE_NODE ||
        a.node->parent != ref_.node)
      return E_INVALIDARG;
    IXMLDOMNode* removed = nullptr;
    // A wrapper for the removed attribute is made only when the caller wants one. It comes back as
    // IXMLDOMNode and is then exchanged for the IXMLDOMAttribute the caller asked for.
    HRESULT hr = RemoveAttr(ref_, reinterpret_cast<xmlAttrPtr>(a.node), out ? &removed : nullptr);
    if (removed) {
      removed->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(out));
      removed->Release();
    }
    return hr;
  }

  HRESULT normalizeImpl() {
    if (ref_.ns || !IsContainer(ref_.node)) return S_OK;
    std::vector<xmlNodePtr> stack{ref_.node};
    while (!stack.empty()) {
      xmlNodePtr e = stack.back();
      stack.pop_back();
      for (xmlNodePtr c = e->children; c;) {
        // The following sibling is read before anything is discarded, because discard may free the
        // node that holds the link.
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE) {
          // Joins a run of text nodes into its first one: "a", "b", "" become one node "ab". A
          // CDATA section, comment or element ends the run, so CDATA is never merged into text.
          while (next && next->type == XML_TEXT_NODE) {
            xmlNodeAddContent(c, next->content);
            xmlNodePtr after = next->next;
            ref_.tree->discard(next);
            next = after;
          }
          // Tested after merging, so an empty first node that took over text from its neighbours
          // stays and only a run with no text at all disappears.
          if (!c->content || !*c->content) ref_.tree->discard(c);
        } else if (c->type == XML_ELEMENT_NODE) {
          // Child elements are put on a stack instead of being handled by recursion. The order in
          // which they are processed does not matter, since text is merged only within one parent.
          stack.push_back(c);
        }
        c = next;
      }
    }
    return S_OK;
  }
};

// Attributes and namespace declarations.
class AttributeObj final : public NodeObjBase<AttributeObj, IXMLDOMAttribute> {
 public:
  using NodeObjBase::NodeObjBase;

  IXMLDOMNode* primary() { return static_cast<IXMLDOMAttribute*>(this); }
  // A namespace declaration answers the same interfaces as a real attribute; callers can tell them
  // apart only through ns in the NodeRef.
  void* Interface(REFIID riid) {
    if (riid == IID_IMsxmlNodeInternal) return static_cast<IMsxmlNodeInternal*>(this);
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMAttribute)
      return primary();
    return nullptr;
  }

  // IXMLDOMAttribute
  HRESULT get_name(BSTR* name) override{MSXML_GUARD(Ops::nodeName(ref_, name))} HRESULT
      get_value(VARIANT* value) override{MSXML_GUARD(PutVariantText(value, TextOf(ref_)))} HRESULT
      put_value(VARIANT value) override {
    MSXML_GUARD(Ops::put_nodeValue(ref_, value))
  }
};

// Text, CDATA sections and comments.
class CharacterDataObj final
    : public NodeObjBase<CharacterDataObj, IXMLDOMCDATASection, IXMLDOMComment> {
 public:
  using NodeObjBase::NodeObjBase;

  // Comments need their own primary interface because IXMLDOMComment and IXMLDOMCDATASection each
  // bring a separate IXMLDOMNode. Text nodes use the CDATA one, whose base interfaces include
  // IXMLDOMText.
  IXMLDOMNode* primary() {
    if (NodeType(ref_) == NODE_COMMENT) return static_cast<IXMLDOMComment*>(this);
    return static_cast<IXMLDOMCDATASection*>(this);
  }
  void* Interface(REFIID riid) {
    if (riid == IID_IMsxmlNodeInternal) return static_cast<IMsxmlNodeInternal*>(this);
    DOMNodeType t = NodeType(ref_);
    if (riid == IID_IXMLDOMText && (t == NODE_TEXT || t == NODE_CDATA_SECTION))
      return static_cast<IXMLDOMText*>(static_cast<IXMLDOMCDATASection*>(this));
    if (riid == IID_IUnknown || riid == IID_IXMLDOMNode) return primary();
    // IXMLDOMCharacterData is reached through two bases, so the cast names the one that matches
    // primary. A plain text node gets this interface and IXMLDOMText but is refused
    // IXMLDOMCDATASection.
    if (riid == IID_IXMLDOMCharacterData && (t == NODE_TEXT || t == NODE_CDATA_SECTION))
      return static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMCDATASection*>(this));
    if (riid == IID_IXMLDOMCharacterData && t == NODE_COMMENT)
      return static_cast<IXMLDOMCharacterData*>(static_cast<IXMLDOMComment*>(this));
    if (riid == IID_IXMLDOMCDATASection && t == NODE_CDATA_SECTION)
      return static_cast<IXMLDOMCDATASection*>(this);
    if (riid == IID_IXMLDOMComment && t == NODE_COMMENT) return static_cast<IXMLDOMComment*>(this);
    return nullptr;
  }

  // IXMLDOMCharacterData
  HRESULT get_data(BSTR* data) override{MSXML_GUARD(PutBstr(data, TextOf(ref_)))} HRESULT
      put_data(BSTR data) override{MSXML_GUARD(Ops::SetText(ref_, BstrUtf8(data)))} HRESULT
      get_length(LONG* length) override {
    if (!length) return E_POINTER;
    // Lengths and offsets in this interface are UTF-16 units while the tree holds UTF-8, hence the
    // conversion: "é" counts as 1, a character outside the basic plane as 2. The comma expression
    // gives the guard macro an HRESULT.
    MSXML_GUARD((*length = static_cast<LONG>(data16().size()), S_OK))
  }
  HRESULT substringData(LONG offset, LONG count, BSTR* data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    MSXML_GUARD(substringImpl(offset, count, data))
  }
  HRESULT appendData(BSTR data) override{MSXML_GUARD(editData(-1, 0, data))} HRESULT
      insertData(LONG offset, BSTR data) override{MSXML_GUARD(editData(offset, 0, data))} HRESULT
      deleteData(LONG offset,
                 LONG count) override{MSXML_GUARD(editData(offset, count, nullptr))} HRESULT
      replaceData(LONG offset, LONG count,
                  BSTR data) override{MSXML_GUARD(editData(offset, count, data))}

  // IXMLDOMText
  HRESULT splitText(LONG offset, IXMLDOMText** right) override {
    MSXML_GUARD(splitTextImpl(offset, right))
  }

 private:
  std::u16string data16() const { return core::to_utf16(TextOf(ref_)); }

  HRESULT substringImpl(LONG offset, LONG count, BSTR* out) {
    std::u16string d = data16();
    // An offset equal to the length is allowed and gives an empty string. A count that is too
    // large is cut by substr: on "hello", offset 3 and count 10 give "lo".
    if (offset < 0 || count < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    std::u16string part = d.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
    *out = SysAllocStringLen(part.data(), static_cast<UINT>(part.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // Replaces count units at offset (-1: the end) by data.
  HRESULT editData(LONG offset, LONG count, BSTR data) {
    DOMNodeType t = NodeType(ref_);
    if (t != NODE_TEXT && t != NODE_CDATA_SECTION && t != NODE_COMMENT &&
        t != NODE_PROCESSING_INSTRUCTION)
      return E_FAIL;
    std::u16string d = data16();
    size_t at = offset < 0 ? d.size() : static_cast<size_t>(offset);
    if (at > d.size() || count < 0) return E_INVALIDARG;
    std::u16string ins = data ? std::u16string(data, SysStringLen(data)) : std::u16string();
    // Append, insert, delete and replace all come down to this one call. On "hello", offset 1,
    // count 3 and data "a" give "hao"; a count that reaches past the end is cut to what is left.
    d.replace(at, std::min(static_cast<size_t>(count), d.size() - at), ins);
    return Ops::SetText(ref_, core::to_utf8(d.data(), d.size()));
  }

  HRESULT splitTextImpl(LONG offset, IXMLDOMText** right) {
    if (!right) return E_POINTER;
    *right = nullptr;
    DOMNodeType t = NodeType(ref_);
    if (t != NODE_TEXT && t != NODE_CDATA_SECTION) return E_FAIL;
    std::u16string d = data16();
    if (offset < 0 || static_cast<size_t>(offset) > d.size()) return E_INVALIDARG;
    std::string head = core::to_utf8(d.data(), static_cast<size_t>(offset));
    std::u16string tail16 = d.substr(static_cast<size_t>(offset));
    std::string tail = core::to_utf8(tail16.data(), tail16.size());
    // The new node is created before the old one is shortened, so if that fails, the original text
    // is still whole. Its kind follows the original: splitting a CDATA section gives two CDATA
    // sections.
    xmlNodePtr n = t == NODE_TEXT ? xmlNewDocTextLen(ref_.tree->doc(), BAD_CAST tail.data(),
                                                     static_cast<int>(tail.size()))
                                  : xmlNewCDataBlock(ref_.tree->doc(), BAD_CAST tail.data(),
                                                     static_cast<int>(tail.size()));
    if (!n) return E_OUTOFMEMORY;
    xmlNodeSetContentLen(ref_.node, BAD_CAST head.data(), static_cast<int>(head.size()));
    // Linking before the next sibling puts the tail right behind the head: "hello" split at 2
    // becomes "he" followed by "llo". A node without a parent has no place for a sibling, so its
    // tail is handed to the tree as a loose node.
    if (ref_.node->parent)
      ref_.tree->LinkChild(ref_.node->parent, n, ref_.node->next);
    else
      ref_.tree->adopt(n);
    return WrapAs(ref_.tree, n, right);
  }
};

HRESULT SetAttributeNode(const NodeRef& elem, IUnknown* attrObj, IXMLDOMAttribute** outReplaced) {
  if (outReplaced) *outReplaced = nullptr;
  const NodeRef* held = attrObj ? borrow(attrObj) : nullptr;
  if (!held || held->ns || held->node->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  const NodeRef& a = *held;
  if (a.tree.get() != elem.tree.get()) return E_INVALIDARG;
  // An attribute that is already on this element is accepted without any change. One on another
  // element is refused and not moved; the caller has to remove it there first.
  if (a.node->parent == elem.node) return S_OK;
  if (a.node->parent) return E_FAIL;  // in use by another element
  Tree& tree = *elem.tree;
  // One walk over the attributes finds the one replaced and the place after the last.
  xmlAttrPtr last = nullptr;
  if (xmlAttrPtr old = FindAttrNamedAs(elem.node, a.node, &last)) {
    // The object for the old attribute is made before the discard, so its hold on the node is in
    // place when the tree decides whether to keep it.
    if (outReplaced) WrapAs(elem.tree, reinterpret_cast<xmlNodePtr>(old), outReplaced);
    // The attribute about to go cannot serve as the place to link after. Its predecessor takes
    // over, or null if it was the only one; prev has to be read before the discard.
    if (old == last) last = old->prev;
    tree.discard(reinterpret_cast<xmlNodePtr>(old));
  }
  tree.detach(a.node);
  tree.LinkAttr(elem.node, reinterpret_cast<xmlAttrPtr>(a.node), last);
  // Runs after linking, when the attribute is in its place on the element whose namespaces apply
  // to it.
  tree.BindAttrNs(elem.node, reinterpret_cast<xmlAttrPtr>(a.node));
  return S_OK;
}

HRESULT RemoveAttr(const NodeRef& elem, xmlAttrPtr a, IXMLDOMNode** out) {
  // Wrapped first so that the new object already holds the node when it is discarded. Without out,
  // the node is kept only if some other object holds it.
  if (out) *out = wrap(elem.tree, reinterpret_cast<xmlNodePtr>(a));
  elem.tree->discard(reinterpret_cast<xmlNodePtr>(a));
  return S_OK;
}

// A new object's one reference goes to the caller as interface iid.
template <class T>
HRESULT HandOver(T* o, const IID& iid, void** out) {
  *out = o->Interface(iid);
  // Interface adds no reference, so the object's first one simply becomes the caller's. If the
  // node's type lacks iid, out is null and the Release deletes the object again.
  if (*out) return S_OK;
  o->Release();
  return E_NOINTERFACE;
}

}  // namespace

HRESULT WrapInterface(const TreePtr& tree, xmlNodePtr n, const IID& iid, void** out) {
  // A document is not wrapped anew but represented by the object DocumentOf returns. Its reference
  // is released after QueryInterface has added the caller's own.
  if (IsDocument(n)) {
    IXMLDOMNode* node = DocumentOf(tree);
    HRESULT hr = node->QueryInterface(iid, out);
    node->Release();
    return hr;
  }
  // Only the type is wanted, so a NodeRef without a tree is enough. The choice of class must stay
  // the same as in wrap, or one node would offer different interfaces depending on how it was
  // reached.
  switch (NodeType(NodeRef{nullptr, n, nullptr})) {
    case NODE_ATTRIBUTE:
      return HandOver(new AttributeObj(tree, n, nullptr), iid, out);
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
      return HandOver(new CharacterDataObj(tree, n, nullptr), iid, out);
    default:
      return HandOver(new NodeObj(tree, n, nullptr), iid, out);
  }
}

IXMLDOMNode* wrap(const TreePtr& tree, xmlNodePtr n, xmlNsPtr ns) {
  // With ns set, n is the element that carries the declaration, so this must be decided before n's
  // own type is looked at. n must not be null; OutNode tests for that before it calls.
  if (ns) return (new AttributeObj(tree, n, ns))->primary();
  if (IsDocument(n)) return DocumentOf(tree);
  switch (NodeType(NodeRef{nullptr, n, nullptr})) {
    case NODE_ATTRIBUTE:
      return (new AttributeObj(tree, n, nullptr))->primary();
    case NODE_TEXT:
    case NODE_CDATA_SECTION:
    case NODE_COMMENT:
      return (new CharacterDataObj(tree, n, nullptr))->primary();
    default:
      return (new NodeObj(tree, n, nullptr))->primary();
  }
}

}  // namespace msxml::impl
