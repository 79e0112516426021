// Element, root element and list wrappers.
#include <charconv>
#include <string>

#include "brindle/AppLog.h"
#include "brindle/Format.h"
#include "dom/TvDomInternal.h"

#include <new>

#include <xercesc/util/OutOfMemoryException.hpp>

using namespace XERCES_CPP_NAMESPACE;
using brindle::String;
using brindle::theAppLog;

namespace {

// Stands in for null where a string is about to be built or handed to the DOM library, so a
// missing value is treated as empty text.
const char16_t* orEmpty(const char16_t* s) { return s ? s : u""; }

// The node type is checked before the static_cast, since a wrapper may hold a text node or null;
// both give nullptr here.
DOMElement* asElement(DOMNode* n) {
  return n && n->getNodeType() == DOMNode::ELEMENT_NODE ? static_cast<DOMElement*>(n) : nullptr;
}

// A whole number (optional sign, digits) as 64 bits; false for anything else.
bool wholeNumber(const String& text, int64_t& out) {
  const String t = text.trim();
  std::string a;
  for (char16_t c : t.view()) {
    if (c > 0x7F) return false;
    a.push_back(static_cast<char>(c));
  }
  const char* b = a.data();
  const char* e = b + a.size();
  // from_chars accepts a minus but no plus, so a leading plus is stepped over first: "+42" is read
  // as 42. A lone "+" leaves nothing to read and is refused below.
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  // Both tests are needed: ec catches missing digits and values beyond 64 bits, ptr catches
  // trailing text, as in "12x" where reading stops at the x. Only a full match writes out.
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = v;
  return true;
}

// Running out of memory is the operation's failure (false, null, -1): the DOM library throws
// OutOfMemoryException, the wrapper's own allocations std::bad_alloc.  Other exceptions
// (DOMException) pass.
template <class R, class F>
R orOnOutOfMemory(R failure, F&& f) {
  // Callers spell R out because a plain nullptr would otherwise deduce the wrong type. Calls nest:
  // an inner operation that ran out of memory has already turned that into its own failure value,
  // which the outer one sees as an ordinary result.
  try {
    return f();
  } catch (const std::bad_alloc&) {
  } catch (const OutOfMemoryException&) {
  }
  return failure;
}

}  // namespace

// ---- TvDomElement ----------------------------------------------------------------------

TvDomElement::TvDomElement() = default;
TvDomElement::~TvDomElement() = default;
TvDomElement::TvDomElement(const TvDomElement& other) = default;
TvDomElement& TvDomElement::operator=(const TvDomElement& other) = default;

// Wrappers live on the heap and end here. The DOM node itself is not freed; it belongs to the
// document, which stays while another wrapper holds the shared reference.
void TvDomElement::Release() { delete this; }

// The wrapper keeps a bare node pointer, so the document reference stored beside it is what keeps
// that node alive.
int TvDomElement::Init(DOMNode* n, std::shared_ptr<TvDomDocumentHolder> doc) {
  node = n;
  document = std::move(doc);
  BuildElementList();
  return 0;
}

// Takes a snapshot of the element children in document order, leaving out text and comments. It
// must be rebuilt after this node's children change; a change made through another wrapper of the
// same node does not reach this list.
void TvDomElement::BuildElementList() {
  childElements.clear();
  if (!node) return;
  for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
    if (c->getNodeType() == DOMNode::ELEMENT_NODE) childElements.push_back(c);
}

TvDomElement* TvDomElement::NewElement(DOMNode* n) const {
  return TvDomFactory::NewElement(n, document);
}

// Moves the document's generation on, which makes TvDomElementList::GetCount drop its remembered
// length. Needed after a change that can add, remove or move elements.
void TvDomElement::Changed() {
  if (document) document->changed();
}

// The result is a node owned by the document, not a wrapper, so it is not to be released. Nodes
// that are not elements have no attribute map and give nullptr.
DOMNode* TvDomElement::GetAttribute(const char16_t* name) {
  if (!node || !name) return nullptr;
  DOMNamedNodeMap* attrs = node->getAttributes();
  if (!attrs) return nullptr;
  return attrs->getNamedItem(name);
}

bool TvDomElement::GetName(String& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    if (!node || !node->getNodeName()) return false;
    out = String(node->getNodeName());
    return true;
  });
}

// A present but empty attribute succeeds with empty text; an absent one returns false and leaves
// out alone. The typed getters below add their own check for emptiness.
bool TvDomElement::GetTextAttribute(const char16_t* name, String& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    DOMNode* a = GetAttribute(name);
    if (!a) return false;
    out = String(orEmpty(a->getNodeValue()));
    return true;
  });
}

bool TvDomElement::GetPathAttribute(const char16_t* name, String& out) {
  return GetTextAttribute(name, out);
}

// Case does not matter, so "YES" is true. For a missing or unknown word out keeps its value, which
// lets the caller preset a default; the number getters below reset theirs first.
bool TvDomElement::GetBoolAttribute(const char16_t* name, bool& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    const String l = v.toLowerCase();
    if (l == u"true" || l == u"yes" || l == u"1") {
      out = true;
      return true;
    }
    if (l == u"false" || l == u"no" || l == u"0") {
      out = false;
      return true;
    }
    return false;
  });
}

bool TvDomElement::GetIntAttribute(const char16_t* name, int& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    out = 0;
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    return v.getInteger(out);
  });
}

bool TvDomElement::GetHexIntAttribute(const char16_t* name, int& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    out = 0;
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    return v.getIntFromHex(out);
  });
}

bool TvDomElement::GetDoubleAttribute(const char16_t* name, double& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    out = 0.0;
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    return v.getDouble(out);
  });
}

// Reads "first,second". The second number is taken after the last comma and the first before the
// first comma, so "1,2,3" gives 1 and 3, and "5" gives 5 and 0. The result reports on the first
// number alone.
bool TvDomElement::GetTwoIntAttribute(const char16_t* name, int& first, int& second) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    first = 0;
    second = 0;
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    const int lastComma = v.lastIndexOf(u',');
    if (lastComma != String::npos) {
      const String tail = v.substring(lastComma + 1);
      if (!tail.isEmpty()) tail.getInteger(second);  // its success does not count
    }
    // The first number is the text up to the first comma (the whole value without one).
    const int firstComma = v.indexOf(u',');
    const String head = firstComma == String::npos ? v : v.substring(0, firstComma);
    return head.getInteger(first);
  });
}

bool TvDomElement::ParseTimeAttribute(const String& value, brindle::Timestamp& out) {
  // A slash marks a written date, which Timestamp parses itself; anything else must be a whole
  // count of seconds, so "1700000000" goes to setANSITime as it stands.
  if (value.indexOf(u'/') != String::npos) return out.setString(value);
  int64_t seconds = 0;
  if (!wholeNumber(value, seconds)) return false;
  out.setANSITime(seconds);
  return true;
}

bool TvDomElement::GetTimeAttribute(const char16_t* name, brindle::Timestamp& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    String v;
    if (!GetTextAttribute(name, v) || v.isEmpty()) return false;
    return ParseTimeAttribute(v, out);
  });
}

// Yields the first text or CDATA child of an element and not the joined text: for <a>x<b/>y</a>
// the result is "x". On failure out is normally left empty, not at its old value.
bool TvDomElement::GetTextValue(String& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    out = brindle::STR_Empty;
    if (!node) return false;
    const XMLCh* value = nullptr;
    const auto type = node->getNodeType();
    if (type == DOMNode::ELEMENT_NODE) {
      for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
        const auto t = c->getNodeType();
        if (t == DOMNode::TEXT_NODE || t == DOMNode::CDATA_SECTION_NODE) {
          value = c->getNodeValue();
          break;
        }
      }
    } else if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
      value = node->getNodeValue();
    }
    if (!value) return false;
    // A single line break is taken as layout between tags, not as a value. Other white space, such
    // as a break followed by indentation, is returned as text.
    if (std::u16string_view(value) == u"\n") return false;
    out = String(value);
    return true;
  });
}

// Unlike GetIntAttribute, this does not reset out before looking for text, so an element without
// text leaves the caller's number in place.
bool TvDomElement::GetIntValue(int& out) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    String text;
    if (!GetTextValue(text) || text.isEmpty()) return false;
    return text.getInteger(out);
  });
}

int TvDomElement::NumSubElements() { return static_cast<int>(childElements.size()); }

TvDomElement* TvDomElement::GetSubElement(int index, String& name) {
  return orOnOutOfMemory<TvDomElement*>(nullptr, [&]() -> TvDomElement* {
    name = brindle::STR_Empty;
    // The cast folds two checks into one: -1 becomes the largest unsigned value and fails the same
    // comparison as an index past the end.
    if (static_cast<unsigned>(index) >= childElements.size()) return nullptr;
    DOMNode* child = childElements[static_cast<unsigned>(index)];
    if (!child->getNodeName()) return nullptr;
    name = String(child->getNodeName());
    return NewElement(child);
  });
}

// The caller owns the returned wrapper and ends it with Release.
TvDomElement* TvDomElement::FindSubElement(const char16_t* name) {
  return orOnOutOfMemory<TvDomElement*>(nullptr, [&]() -> TvDomElement* {
    // The first descendant element of that name in document order: a walk that stops at the
    // match (the document's cache of tag-name lists would grow with every element searched).
    if (!asElement(node) || !name) return nullptr;
    const std::u16string_view wanted(name);
    // "*" matches any element name, the same wildcard getElementsByTagName takes.
    const bool any = wanted == u"*";
    DOMNode* n = node->getFirstChild();
    while (n) {
      if (n->getNodeType() == DOMNode::ELEMENT_NODE && (any || wanted == n->getNodeName()))
        return NewElement(n);
      // Children come before siblings, which gives document order. In <a><b><c/></b><d/></a>, a
      // search from a for d visits b, then c, climbs back to b and moves on to d.
      if (DOMNode* down = n->getFirstChild()) {
        n = down;
        continue;
      }
      while (n && n != node && !n->getNextSibling()) n = n->getParentNode();
      // Having climbed back to the starting node, the subtree is used up. Without this stop the
      // walk would go on into the siblings of the starting node.
      if (!n || n == node) break;
      n = n->getNextSibling();
    }
    return nullptr;
  });
}

// The DOM list is live and covers all descendants, so later edits show up in it; the wrapper
// shares the document to keep the list valid.
TvDomElementList* TvDomElement::SelectNodes(const char16_t* name) {
  return orOnOutOfMemory<TvDomElementList*>(nullptr, [&]() -> TvDomElementList* {
    DOMElement* e = asElement(node);
    if (!e || !name) return nullptr;
    return TvDomFactory::NewList(e->getElementsByTagName(name), document);
  });
}

// The copy belongs to the same document but has no parent until it is added somewhere, so no
// change is counted here. A shallow copy of an element keeps its attributes and leaves out its
// children.
TvDomElement* TvDomElement::CloneElement(bool deep) {
  return orOnOutOfMemory<TvDomElement*>(nullptr, [&]() -> TvDomElement* {
    if (!node) return nullptr;
    DOMNode* copy = node->cloneNode(deep);
    return copy ? NewElement(copy) : nullptr;
  });
}

// A node that is not an element is left alone and still gives true; false means memory ran out.
// Attributes do not alter the number of elements, so Changed is not called.
bool TvDomElement::SetTextAttribute(const char16_t* name, const char16_t* value) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    if (DOMElement* e = asElement(node)) e->setAttribute(orEmpty(name), orEmpty(value));
    return true;
  });
}

bool TvDomElement::SetIntAttribute(const char16_t* name, int value) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    return SetTextAttribute(name, brindle::format(u"%d", value).c_str());
  });
}

// Writes the form GetTwoIntAttribute reads: 3 and 4 become "3,4". The formatted string lives until
// the call returns, so passing its c_str is valid.
bool TvDomElement::SetTwoIntAttribute(const char16_t* name, int first, int second) {
  return orOnOutOfMemory<bool>(false, [&]() -> bool {
    return SetTextAttribute(name, brindle::format(u"%d,%d", first, second).c_str());
  });
}

bool TvDomElement::SetBoolAttribute(const char16_t* name, bool value) {
  return SetTextAttribute(name, value ? u"true" : u"false");
}

bool TvDomElement::RemoveAttribute(const char16_t* name) {
  DOMElement* e = asElement(node);
  if (!e || !name) return false;
  try {
    e->removeAttribute(name);
  } catch (const DOMException&) {
    theAppLog().logNarrow("Exception caught in TvDomElement::RemoveAttribute");
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const OutOfMemoryException&) {
    // The DOM library recycles the removed node's buffers after taking it out, and may run
    // out of memory there: the attribute is gone all the same.
    return e->getAttributeNode(name) == nullptr;
  }
  return true;
}

// root serves only to supply the document that creates the text node. Element children are kept,
// so childElements needs no rebuild.
bool TvDomElement::SetTextValue(const char16_t* text, TvDomRootElement* root) {
  if (!root || !node) return false;
  const auto& rootDoc = TvDomFactory::DocumentOf(root);
  DOMDocument* doc = rootDoc ? rootDoc->document() : nullptr;
  if (!doc) return false;
  try {
    // Made first: running out of memory leaves the old text in place.
    DOMNode* created = doc->createTextNode(orEmpty(text));
    for (DOMNode* c = node->getFirstChild(); c;) {
      // The next sibling is fetched first because a removed node no longer has one.
      DOMNode* next = c->getNextSibling();
      if (c->getNodeType() == DOMNode::TEXT_NODE) node->removeChild(c);
      c = next;
    }
    // The new text goes behind whatever children are left: <a>x<b/>y</a> becomes <a><b/>new</a>.
    node->appendChild(created);
  } catch (const DOMException&) {
    // The old text may already be gone when the append is refused, so the change is counted here
    // too.
    Changed();
    theAppLog().logNarrow("Exception caught in TvDomElement::SetTextValue");
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const OutOfMemoryException&) {
    return false;
  }
  Changed();
  return true;
}

namespace {

// Lets a unique_ptr end a wrapper through Release when a later step throws.
struct ReleaseElement {
  void operator()(TvDomElement* e) const { e->Release(); }
};

// Counts from the tree itself, since the wrapper's own list may be behind it.
std::size_t elementChildren(DOMNode* n) {
  std::size_t count = 0;
  for (DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling())
    if (c->getNodeType() == DOMNode::ELEMENT_NODE) ++count;
  return count;
}

}  // namespace

// The new element's wrapper and the room in the element list are made before the tree
// changes, so running out of memory leaves the tree as it was.
TvDomElement* TvDomElement::AddNewElement(TvDomRootElement* root, const char16_t* name,
                                          DOMNode* before, bool append) {
  if (!root || !node) return nullptr;
  const auto& rootDoc = TvDomFactory::DocumentOf(root);
  DOMDocument* doc = rootDoc ? rootDoc->document() : nullptr;
  if (!doc) return nullptr;
  return orOnOutOfMemory<TvDomElement*>(nullptr, [&]() -> TvDomElement* {
    DOMElement* created = doc->createElement(orEmpty(name));
    std::unique_ptr<TvDomElement, ReleaseElement> wrapper(NewElement(created));
    // BuildElementList clears the vector, which keeps its capacity, so with room for the present
    // children plus one its push_backs allocate nothing. With three element children, room for
    // four is reserved.
    childElements.reserve(elementChildren(node) + 1);
    if (append)
      node->appendChild(created);
    else
      node->insertBefore(created, before);
    Changed();
    BuildElementList();
    // Ownership passes to the caller only here; on any earlier exit the unique_ptr releases the
    // wrapper.
    return wrapper.release();
  });
}

TvDomElement* TvDomElement::AppendNewElement(TvDomRootElement* root, const char16_t* name) {
  return AddNewElement(root, name, nullptr, true);
}

TvDomElement* TvDomElement::InsertNewElement(TvDomRootElement* root, const char16_t* name,
                                             TvDomElement* reference) {
  if (!node) return nullptr;
  // Without a reference the element goes before the first child of any kind, text included. A
  // parent with no children yields null, and insertBefore with null appends.
  return AddNewElement(root, name, reference ? reference->node : node->getFirstChild(), false);
}

// appendChild moves a node that already has a parent, so a wrapper of the old parent keeps an
// outdated element list. On success the same pointer comes back and stays the caller's to release.
TvDomElement* TvDomElement::AppendChildElement(TvDomElement* child) {
  if (!child || !child->node || !node) return child;
  try {
    DOMNode* n = child->node;
    DOMDocument* own = node->getOwnerDocument();
    // The DOM refuses nodes of another document, so such a child is first copied with its whole
    // subtree into this one.
    if (n->getOwnerDocument() != own && own) n = own->importNode(n, true);
    childElements.reserve(elementChildren(node) + 1);
    node->appendChild(n);
  } catch (const DOMException& e) {
    theAppLog().logFormat(brindle::LOG_FAILURE_FLAG, u"AppendChildElement got an error: %d, %s",
                          static_cast<int>(e.code), DomExceptionText(e));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const OutOfMemoryException&) {
    return nullptr;
  }
  Changed();
  BuildElementList();
  return child;
}

// Takes over the child wrapper: it is released even when nothing was removed, so the caller must
// not use it afterwards. The result tells whether the node really left this parent; a node that is
// no child of it is refused by the DOM.
bool TvDomElement::RemoveChildElement(TvDomElement* child) {
  if (!child) return false;
  bool removed = false;
  if (node && child->node) {
    try {
      removed = node->removeChild(child->node) != nullptr;
    } catch (const DOMException&) {
      theAppLog().logNarrow("Exception caught in TvDomElement::RemoveChildElement");
    }
  }
  Changed();
  BuildElementList();
  child->Release();
  return removed;
}

// ---- TvDomRootElement ------------------------------------------------------------------

TvDomRootElement::TvDomRootElement() = default;
TvDomRootElement::~TvDomRootElement() = default;
TvDomRootElement::TvDomRootElement(const TvDomRootElement& other) = default;
TvDomRootElement& TvDomRootElement::operator=(const TvDomRootElement& other) = default;

// The document, its parser and the platform use go with the last wrapper that holds them.
void TvDomRootElement::Release() { delete this; }

// The raw document pointer is read before doc is moved away. Without a document or a document
// element, the root wraps null and has an empty list.
int TvDomRootElement::Init(std::shared_ptr<TvDomDocumentHolder> doc) {
  DOMDocument* d = doc ? doc->document() : nullptr;
  return TvDomElement::Init(d ? d->getDocumentElement() : nullptr, std::move(doc));
}

// Makes this root share the other's document and node, so later edits through either act on the
// same tree. A null or identical root changes nothing and gives 0. After -1 the document and node
// are already switched; only the element list is incomplete.
int TvDomRootElement::ResetRoot(TvDomRootElement* other) {
  return orOnOutOfMemory<int>(-1, [&]() -> int {
    if (!other || other == this) return 0;
    document = other->document;
    node = other->node;
    BuildElementList();
    return 0;
  });
}

// ---- TvDomElementList ------------------------------------------------------------------

TvDomElementList::TvDomElementList() = default;
TvDomElementList::~TvDomElementList() = default;
TvDomElementList::TvDomElementList(const TvDomElementList& other) = default;
TvDomElementList& TvDomElementList::operator=(const TvDomElementList& other) = default;

int TvDomElementList::Init(DOMNodeList* list, std::shared_ptr<TvDomDocumentHolder> doc) {
  nodeList = list;
  document = std::move(doc);
  return 0;
}

int TvDomElementList::GetCount() {
  if (!nodeList) return 0;
  // The DOM library walks the whole subtree for every length query.
  const uint64_t now = document ? document->generation() : 0;
  // The remembered count holds while the generation stands still: counted at generation 7, it is
  // reused until a change makes it 8. Without a document there is no generation to compare, so the
  // list is asked again.
  if (!document || count < 0 || countedAt != now) {
    count = static_cast<int>(nodeList->getLength());
    countedAt = now;
  }
  return count;
}

// A negative index is refused before the cast would turn it into a huge position; one past the end
// gives null from the DOM list. Each call makes a new wrapper for the caller to release.
TvDomElement* TvDomElementList::GetItem(int index) {
  return orOnOutOfMemory<TvDomElement*>(nullptr, [&]() -> TvDomElement* {
    if (!nodeList || index < 0) return nullptr;
    DOMNode* n = nodeList->item(static_cast<XMLSize_t>(index));
    return n ? TvDomFactory::NewElement(n, document) : nullptr;
  });
}

// Unlike the elements' Release, this empties the object without deleting it: afterwards GetCount
// gives 0 and GetItem null. The list pointer is cleared along with the document that kept it
// valid.
void TvDomElementList::Release() {
  nodeList = nullptr;
  document.reset();
  count = -1;
}
