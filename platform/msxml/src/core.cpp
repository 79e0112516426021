#include "core.h"

#include "filewrite/filewrite.h"
#include "libxml2init/libxml2init.h"
#include "win/utf.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxml/entities.h>

#include <fcntl.h>

#include <algorithm>

#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace msxml::core {

namespace {
const char* cstr(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
}  // namespace

// ---------------------------------------------------------------------------------------
// Text conversion

std::string to_utf8(const char16_t* s, size_t n) {
  std::string out;
  win::AppendUtf16AsUtf8(std::u16string_view(s, n), out);
  return out;
}

std::u16string to_utf16(const char* p, size_t n) {
  std::u16string out;
  win::AppendUtf8AsUtf16(std::string_view(p, n), out, win::Utf8Invalid::kReplaceSequence);
  return out;
}

// ---------------------------------------------------------------------------------------
// Set-up and error channels

namespace {

void SilentGeneric(void*, const char*, ...) {}
// Set when libxml2 reported an allocation failure during a parse: some of its steps (namespace
// declarations, attribute values) report one and carry on without what they could not build.
thread_local bool t_parse_out_of_memory = false;

void SilentStructured(void*, xmlErrorPtr e) {
  if (e && e->code == XML_ERR_NO_MEMORY) t_parse_out_of_memory = true;
}

xmlParserInputPtr RefuseEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Routes libxml2's thread-wide default channels to nowhere for the scope of one operation
// and puts back whatever the thread had before, so other libraries' handlers are kept.
class QuietScope {
 public:
  QuietScope()
      : generic_(xmlGenericError),
        genericCtx_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredCtx_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
  }
  ~QuietScope() {
    xmlSetGenericErrorFunc(genericCtx_, generic_);
    xmlSetStructuredErrorFunc(structuredCtx_, structured_);
  }

 private:
  xmlGenericErrorFunc generic_;
  void* genericCtx_;
  xmlStructuredErrorFunc structured_;
  void* structuredCtx_;
};

}  // namespace

void EnsureInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    libxml2init::Ensure();
    xmlSetExternalEntityLoader(RefuseEntity);
  });
}

namespace {

// libxml2's last-error record of this thread, found once: its place stays fixed for the life of
// the thread once libxml2 is set up.
xmlError* ThreadLastError() {
  thread_local xmlError* const e = (EnsureInit(), __xmlLastError());
  return e;
}

}  // namespace

MemoryWatch::MemoryWatch() : error_(ThreadLastError()) {
  if (error_->code != XML_ERR_OK) xmlResetError(error_);
}

// ---------------------------------------------------------------------------------------
// Tree holder

namespace {

void FreeNode(xmlNodePtr n) {
  if (n->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else
    xmlFreeNode(n);
}

}  // namespace

size_t Tree::OrphanIndexByScan(xmlNodePtr n) const {
  if (n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE) return kNotOrphan;
  auto it = std::find(orphans_.begin(), orphans_.end(), n);
  return it == orphans_.end() ? kNotOrphan : static_cast<size_t>(it - orphans_.begin());
}

Tree::Tree(xmlDocPtr doc) : doc_(doc) {
  // Content is held as UTF-8; the serialiser then writes non-ASCII characters as they are.
  if (doc_->encoding) xmlFree(const_cast<xmlChar*>(doc_->encoding));
  doc_->encoding = xmlStrdup(BAD_CAST "UTF-8");
}

Tree::~Tree() {
  for (xmlNodePtr n : orphans_) FreeNode(n);
  xmlFreeDoc(doc_);
  for (xmlNsPtr ns : spareNs_) xmlFreeNs(ns);
}

namespace {

bool DeclaredWithin(xmlNodePtr from, xmlNodePtr root, xmlNsPtr ns) {
  for (xmlNodePtr e = from; e && e->type == XML_ELEMENT_NODE; e = e->parent) {
    for (xmlNsPtr d = e->nsDef; d; d = d->next)
      if (d == ns) return true;
    if (e == root) break;
  }
  return false;
}

}  // namespace

void Tree::LocalizeNs(xmlNodePtr root) {
  std::map<xmlNsPtr, xmlNsPtr> moved;
  auto fix = [&](xmlNodePtr owner, xmlNsPtr& ns) {
    if (!ns || !ns->href || xmlStrEqual(ns->href, XML_XML_NAMESPACE)) return;
    if (DeclaredWithin(owner, root, ns)) return;
    if (auto it = moved.find(ns); it != moved.end()) {
      ns = it->second;
      return;
    }
    xmlNsPtr def = nullptr;
    for (xmlNsPtr d = root->nsDef; d; d = d->next)
      if (xmlStrEqual(d->prefix, ns->prefix)) def = d;
    if (def && !xmlStrEqual(def->href, ns->href)) {
      def = nullptr;
      for (int i = 1; i < 1000 && !def; ++i) {
        std::string p = "ns" + std::to_string(i);
        bool used = false;
        for (xmlNsPtr d = root->nsDef; d; d = d->next)
          if (xmlStrEqual(d->prefix, BAD_CAST p.c_str())) used = true;
        if (!used) def = xmlNewNs(root, ns->href, BAD_CAST p.c_str());
      }
    } else if (!def) {
      def = xmlNewNs(root, ns->href, ns->prefix);
    }
    if (def) {
      moved[ns] = def;
      ns = def;
    }
  };
  std::vector<xmlNodePtr> stack{root};
  while (!stack.empty()) {
    xmlNodePtr e = stack.back();
    stack.pop_back();
    fix(e, e->ns);
    for (xmlAttrPtr a = e->properties; a; a = a->next) fix(e, a->ns);
    for (xmlNodePtr c = e->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
}

void Tree::BindAttrNs(xmlNodePtr elem, xmlAttrPtr a) {
  xmlNsPtr ns = a->ns;
  if (!ns || !ns->href || xmlStrEqual(ns->href, XML_XML_NAMESPACE)) return;
  if (DeclaredWithin(elem, nullptr, ns)) return;
  xmlNsPtr found = xmlSearchNsByHref(doc_, elem, ns->href);
  if (found && found->prefix) {
    a->ns = found;
    return;
  }
  xmlNsPtr def = ns->prefix ? xmlNewNs(elem, ns->href, ns->prefix) : nullptr;
  for (int i = 1; i < 1000 && !def; ++i) {
    std::string p = "ns" + std::to_string(i);
    if (!xmlSearchNs(doc_, elem, BAD_CAST p.c_str()))
      def = xmlNewNs(elem, ns->href, BAD_CAST p.c_str());
  }
  if (def) a->ns = def;
}

xmlNsPtr Tree::SpareNs(const xmlChar* href, const xmlChar* prefix) {
  xmlNsPtr ns = xmlNewNs(nullptr, href, prefix);
  if (ns) spareNs_.push_back(ns);
  return ns;
}

bool SubtreeReferenced(xmlNodePtr root) {
  // Depth first along the tree's own links: an element's attributes, then its children; the
  // way back up follows parent links, so the walk needs no memory of its own.
  xmlNodePtr n = root;
  for (;;) {
    if (n->_private) return true;
    xmlNodePtr down = nullptr;
    if (n->type == XML_ELEMENT_NODE && n->properties)
      down = reinterpret_cast<xmlNodePtr>(n->properties);
    else if (n->type != XML_ENTITY_REF_NODE)  // an entity reference's children are the entity's
      down = n->children;
    if (down) {
      n = down;
      continue;
    }
    // n and all below it are done: on to the next node in the walk.
    for (;;) {
      if (n == root) return false;
      if (n->next) {
        n = n->next;
        break;
      }
      xmlNodePtr parent = n->parent;
      if (n->type == XML_ATTRIBUTE_NODE && parent->children) {
        n = parent->children;  // the element's attributes are done, its children follow
        break;
      }
      n = parent;
    }
  }
}

void Tree::detach(xmlNodePtr n) {
  if (!n->parent) {
    // An orphan is already self-contained.
    DropOrphan(n);
    changed();
    return;
  }
  xmlUnlinkNode(n);
  n->parent = nullptr;
  n->next = nullptr;
  n->prev = nullptr;
  // The subtree may use namespaces declared above it, which can be freed later: declare
  // them on the subtree itself (elements) or point to a copy the holder owns (attributes).
  if (n->type == XML_ELEMENT_NODE) {
    LocalizeNs(n);
  } else if (n->type == XML_ATTRIBUTE_NODE && n->ns && n->ns->href &&
             !xmlStrEqual(n->ns->href, XML_XML_NAMESPACE)) {
    n->ns = SpareNs(n->ns->href, n->ns->prefix);
  }
  changed();
}

void Tree::discard(xmlNodePtr n) {
  detach(n);
  if (SubtreeReferenced(n))
    AddOrphan(n);
  else
    FreeNode(n);
}

void Tree::released(xmlNodePtr n) noexcept {
  if (orphans_.empty() || !n) return;
  while (n->parent) n = n->parent;
  if (OrphanIndex(n) == kNotOrphan || SubtreeReferenced(n)) return;
  DropOrphan(n);
  FreeNode(n);
}

void Tree::released(const xmlNodePtr* nodes, size_t count) noexcept {
  if (orphans_.empty()) return;
  // The orphan roots first, all of them before any is freed: one may hold another node.
  std::vector<xmlNodePtr> roots;
  try {
    for (size_t i = 0; i < count; ++i) {
      xmlNodePtr top = nodes[i];
      if (!top) continue;
      while (top->parent) top = top->parent;
      if (OrphanIndex(top) != kNotOrphan &&
          std::find(roots.begin(), roots.end(), top) == roots.end())
        roots.push_back(top);
    }
    for (xmlNodePtr top : roots) {
      if (SubtreeReferenced(top)) continue;
      DropOrphan(top);
      FreeNode(top);
    }
  } catch (const std::bad_alloc&) {
    // what could not be looked at is kept until the holder goes
  }
}

void Tree::LinkChild(xmlNodePtr parent, xmlNodePtr n, xmlNodePtr ref) {
  n->parent = parent;
  n->doc = doc_;
  if (ref) {
    n->next = ref;
    n->prev = ref->prev;
    if (ref->prev)
      ref->prev->next = n;
    else
      parent->children = n;
    ref->prev = n;
  } else {
    n->next = nullptr;
    n->prev = parent->last;
    if (parent->last)
      parent->last->next = n;
    else
      parent->children = n;
    parent->last = n;
  }
  changed();
}

void Tree::LinkAttr(xmlNodePtr elem, xmlAttrPtr a, xmlAttrPtr last) {
  a->parent = elem;
  a->next = nullptr;
  a->prev = nullptr;
  if (!elem->properties) {
    elem->properties = a;
  } else {
    if (!last) last = elem->properties;
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
  }
  changed();
}

void Tree::SetChildrenText(xmlNodePtr n, const std::string& utf8) {
  // The new text is made first: when it cannot be, the old children stay.
  xmlNodePtr t = nullptr;
  if (!utf8.empty()) {
    t = NewText(doc_, utf8.data(), utf8.size());
    if (!t) throw std::bad_alloc();
  }
  for (xmlNodePtr c = n->children; c;) {
    xmlNodePtr next = c->next;
    discard(c);
    c = next;
  }
  n->children = nullptr;
  n->last = nullptr;
  if (t) LinkChild(n, t, nullptr);
  changed();
}

xmlNodePtr NewText(xmlDocPtr doc, const char* utf8, size_t len) {
  constexpr size_t kInPlace = sizeof(xmlNode::properties) + sizeof(xmlNode::nsDef);
  static_assert(offsetof(xmlNode, nsDef) == offsetof(xmlNode, properties) + sizeof(void*));
  if (len >= kInPlace) return complete(xmlNewDocTextLen(doc, BAD_CAST utf8, static_cast<int>(len)));
  xmlNodePtr t = xmlNewDocText(doc, nullptr);
  if (!t) return nullptr;
  auto* text = reinterpret_cast<xmlChar*>(&t->properties);
  std::memcpy(text, utf8, len);
  text[len] = 0;
  t->content = text;
  return t;
}

xmlNodePtr complete(xmlNodePtr n) {
  if (!n) return nullptr;
  bool whole = true;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
      whole = n->name != nullptr;
      break;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      whole = n->content != nullptr;
      break;
    default:
      break;
  }
  if (whole) return n;
  if (n->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
  else
    xmlFreeNode(n);
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

struct Collector {
  ParseError* err = nullptr;
  bool have = false;
};
thread_local Collector* t_collector = nullptr;

void OnParseError(void*, xmlErrorPtr e) {
  if (e && e->code == XML_ERR_NO_MEMORY) t_parse_out_of_memory = true;
  Collector* c = t_collector;
  if (!c || c->have || !e || e->level < XML_ERR_ERROR) return;
  c->have = true;
  c->err->errorCode = kErrSyntaxBase | (e->code & 0xFFFF);
  std::string msg = e->message ? e->message : "";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' '))
    msg.pop_back();
  c->err->reason = msg;
  c->err->line = e->line;
  c->err->linepos = e->int2;
}

// The XML declaration's content ("version=... encoding=..."), found at the very start of the
// bytes in UTF-8 or UTF-16 (with or without byte-order mark).  False when there is none.
bool FindDeclaration(const char* data, size_t len, std::string& content) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  size_t pos = 0;
  int step = 1;  // bytes per code unit
  int lowFirst = 0;
  if (len >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
    pos = 3;
  } else if (len >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    pos = 2, step = 2, lowFirst = 1;
  } else if (len >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
    pos = 2, step = 2, lowFirst = 0;
  } else if (len >= 4 && s[0] == '<' && s[1] == 0 && s[2] == '?' && s[3] == 0) {
    step = 2, lowFirst = 1;
  } else if (len >= 4 && s[0] == 0 && s[1] == '<' && s[2] == 0 && s[3] == '?') {
    step = 2, lowFirst = 0;
  }
  std::string ascii;
  for (size_t i = pos; i + step <= len && ascii.size() < 1024; i += step) {
    unsigned c = step == 1 ? s[i] : (lowFirst ? s[i] | (s[i + 1] << 8) : (s[i] << 8) | s[i + 1]);
    if (c >= 0x80) break;
    ascii += static_cast<char>(c);
    if (ascii.size() >= 2 && ascii.compare(ascii.size() - 2, 2, "?>") == 0) break;
  }
  if (ascii.size() < 8 || ascii.compare(0, 5, "<?xml") != 0) return false;
  char after = ascii[5];
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
  if (ascii.compare(ascii.size() - 2, 2, "?>") != 0) return false;
  content = ascii.substr(6, ascii.size() - 8);
  size_t b = content.find_first_not_of(" \t\r\n");
  size_t e = content.find_last_not_of(" \t\r\n");
  content = b == std::string::npos ? std::string() : content.substr(b, e - b + 1);
  return true;
}

bool IsBlank(const xmlChar* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
  return true;
}

// xml:space of an element: true for "preserve", false for "default", else inherited.
bool PreservesSpace(xmlNodePtr e, bool inherited) {
  bool preserve = inherited;
  if (xmlChar* sp = xmlGetNsProp(e, BAD_CAST "space", XML_XML_NAMESPACE)) {
    if (xmlStrEqual(sp, BAD_CAST "preserve"))
      preserve = true;
    else if (xmlStrEqual(sp, BAD_CAST "default"))
      preserve = false;
    xmlFree(sp);
  }
  return preserve;
}

// StripBlankText done while the parser builds the tree: as each element closes, its
// white-space-only text children go, while they are still in the cache, instead of in a walk
// over the whole tree afterwards.  A document with a document type is left to that walk, which
// runs after its entities are expanded.
struct BlankStripper {
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
  std::vector<char> preserve;  // one per open element
  bool failed = false;         // out of memory: the parse was stopped

  static void on_start(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                       const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                       int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    BlankStripper* self = t_stripper;
    // White space that an element start ends goes at once, before the element is made, so the
    // tree is built without the gaps the dropped text nodes would leave.
    if (!self->preserve.empty() && !self->preserve.back()) DropBlankLastChild(ctxt);
    self->start(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                attributes);
    bool inherited = !self->preserve.empty() && self->preserve.back();
    xmlNodePtr e = ctxt->node;
    bool preserve = e && e->type == XML_ELEMENT_NODE ? PreservesSpace(e, inherited) : inherited;
    try {
      self->preserve.push_back(preserve);
    } catch (...) {
      self->failed = true;
      xmlStopParser(ctxt);
    }
  }

  static void on_end(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                     const xmlChar* uri) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    BlankStripper* self = t_stripper;
    if (!self->preserve.empty()) {
      xmlNodePtr e = ctxt->node;
      bool typed = ctxt->myDoc && (ctxt->myDoc->intSubset || ctxt->myDoc->extSubset);
      if (e && e->type == XML_ELEMENT_NODE && !self->preserve.back() && !typed) {
        for (xmlNodePtr c = e->children; c;) {
          xmlNodePtr next = c->next;
          if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
          }
          c = next;
        }
      }
      self->preserve.pop_back();
    }
    self->end(ctx, localname, prefix, uri);
  }

  // Drops the open element's last child when it is white-space-only text (no document type).
  static void DropBlankLastChild(xmlParserCtxtPtr ctxt) {
    xmlNodePtr e = ctxt->node;
    if (!e || e->type != XML_ELEMENT_NODE) return;
    if (ctxt->myDoc && (ctxt->myDoc->intSubset || ctxt->myDoc->extSubset)) return;
    xmlNodePtr c = e->last;
    if (c && c->type == XML_TEXT_NODE && IsBlank(c->content)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    }
  }

  static thread_local BlankStripper* t_stripper;
};

thread_local BlankStripper* BlankStripper::t_stripper = nullptr;

void StripBlankText(xmlDocPtr doc) {
  struct Frame {
    xmlNodePtr n;
    bool preserve;
  };
  std::vector<Frame> stack{{reinterpret_cast<xmlNodePtr>(doc), false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    for (xmlNodePtr c = f.n->children; c;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_TEXT_NODE && !f.preserve && IsBlank(c->content)) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        stack.push_back({c, PreservesSpace(c, f.preserve)});
      }
      c = next;
    }
  }
}

// Replaces every entity reference by a copy of the entity's content, so the tree holds only
// plain nodes.  The copies are counted against a budget: a document that expands beyond it
// is refused rather than allowed to exhaust memory.
bool ExpandEntities(xmlDocPtr doc, ParseError& err) {
  constexpr size_t kMaxNodes = 1'000'000;
  constexpr size_t kMaxBytes = 64u << 20;
  size_t nodes = 0, bytes = 0;
  auto account = [&](xmlNodePtr list) {
    std::vector<xmlNodePtr> st;
    for (xmlNodePtr c = list; c; c = c->next) st.push_back(c);
    while (!st.empty()) {
      xmlNodePtr n = st.back();
      st.pop_back();
      ++nodes;
      if (n->content) bytes += xmlStrlen(n->content);
      if (n->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr a = n->properties; a; a = a->next)
          for (xmlNodePtr t = a->children; t; t = t->next) st.push_back(t);
      }
      if (n->type != XML_ENTITY_REF_NODE)
        for (xmlNodePtr c = n->children; c; c = c->next) st.push_back(c);
    }
    return nodes <= kMaxNodes && bytes <= kMaxBytes;
  };

  std::vector<xmlNodePtr> stack{reinterpret_cast<xmlNodePtr>(doc)};
  while (!stack.empty()) {
    xmlNodePtr parent = stack.back();
    stack.pop_back();
    if (parent->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = parent->properties; a; a = a->next)
        stack.push_back(reinterpret_cast<xmlNodePtr>(a));
    }
    bool inAttr = parent->type == XML_ATTRIBUTE_NODE;
    for (xmlNodePtr c = parent->children; c;) {
      if (c->type == XML_ELEMENT_NODE) {
        stack.push_back(c);
        c = c->next;
        continue;
      }
      if (c->type != XML_ENTITY_REF_NODE) {
        c = c->next;
        continue;
      }
      xmlEntityPtr ent = xmlGetDocEntity(doc, c->name);
      xmlNodePtr list = nullptr;
      if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
        if (!inAttr && ent->children)
          list = xmlDocCopyNodeList(doc, ent->children);
        else if (ent->content)
          list = xmlStringGetNodeList(doc, ent->content);
      } else if (ent && ent->etype == XML_INTERNAL_PREDEFINED_ENTITY && ent->content) {
        list = xmlNewDocText(doc, ent->content);
      }
      if (list && !account(list)) {
        xmlFreeNodeList(list);
        err.errorCode = kErrEntityLimit;
        err.reason = "Entity expansion exceeds the allowed size";
        return false;
      }
      xmlNodePtr first = list;
      for (xmlNodePtr l = list; l;) {
        xmlNodePtr next = l->next;
        l->next = l->prev = nullptr;
        l->parent = parent;
        l->prev = c->prev;
        l->next = c;
        if (c->prev)
          c->prev->next = l;
        else
          parent->children = l;
        c->prev = l;
        l = next;
      }
      xmlNodePtr after = c->next;
      xmlUnlinkNode(c);
      xmlFreeNode(c);
      c = first ? first : after;
    }
  }
  return true;
}

void InsertDeclaration(xmlDocPtr doc, const std::string& content) {
  xmlNodePtr pi = xmlNewDocPI(doc, BAD_CAST "xml", BAD_CAST content.c_str());
  if (!pi) return;
  xmlNodePtr d = reinterpret_cast<xmlNodePtr>(doc);
  pi->parent = d;
  pi->next = d->children;
  if (d->children)
    d->children->prev = pi;
  else
    d->last = pi;
  d->children = pi;
}

// The line `line` (1-based) of the source, as UTF-8.
std::string SourceLine(const char* data, size_t len, int line, const std::string& encoding,
                       int column, int32_t* filepos) {
  std::string text;
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  bool utf16le = len >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == '<' && s[1] == 0));
  bool utf16be = len >= 2 && ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0 && s[1] == '<'));
  if (utf16le || utf16be) {
    std::u16string u;
    for (size_t i = 0; i + 1 < len; i += 2)
      u += static_cast<char16_t>(utf16le ? s[i] | (s[i + 1] << 8) : (s[i] << 8) | s[i + 1]);
    if (!u.empty() && u[0] == 0xFEFF) u.erase(0, 1);
    text = to_utf8(u.data(), u.size());
  } else if (!encoding.empty() && xmlStrcasecmp(BAD_CAST encoding.c_str(), BAD_CAST "UTF-8") != 0) {
    text.assign(data, len);
    if (xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(encoding.c_str())) {
      xmlBufferPtr in = xmlBufferCreateStatic(const_cast<char*>(data), len);
      xmlBufferPtr out = xmlBufferCreate();
      if (in && out && xmlCharEncInFunc(h, out, in) >= 0)
        text.assign(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out));
      if (out) xmlBufferFree(out);
      if (in) xmlBufferFree(in);
      xmlCharEncCloseFunc(h);
    }
  } else {
    text.assign(data, len);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  }
  size_t start = 0;
  for (int l = 1; l < line && start != std::string::npos; ++l) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || line < 1) return std::string();
  size_t end = text.find('\n', start);
  std::string out = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  if (filepos) *filepos = static_cast<int32_t>(start + (column > 0 ? column - 1 : 0));
  // The line is shown as text: keep it valid UTF-8.
  std::u16string u = to_utf16(out);
  return to_utf8(u.data(), u.size());
}

}  // namespace

namespace {

// xmlCtxtReadMemory with the encoding "UTF-8", over an input that never has to grow.  libxml2
// 2.9 grows the buffer of a memory input (and that of its UTF-8 converter's output) as the
// parse goes; when such a growth runs out of memory the input is left pointing nowhere and the
// next character read crashes.  Here the bytes are read as the parser's own encoding, without
// the converter (skipping a byte order mark as it does), from a buffer given room at the start
// for every growth the parse asks for (4,000 bytes at a time), so that none reallocates.  Only
// for bytes forced to be UTF-8: a declared encoding brings a converter with its own buffer.
// Null when the input cannot be set up (out of memory) or the document is not well formed.
xmlDocPtr ReadUtf8(xmlParserCtxtPtr ctxt, const char* data, int len, const char* url, int options,
                   bool& outOfMemory) {
  constexpr int kRoom = 8192;
  xmlCtxtReset(ctxt);
  xmlParserInputBufferPtr input = xmlParserInputBufferCreateMem(data, len, XML_CHAR_ENCODING_NONE);
  if (!input) {
    outOfMemory = true;
    return nullptr;
  }
  if (xmlParserInputBufferGrow(input, kRoom) < 0) {
    xmlFreeParserInputBuffer(input);
    outOfMemory = true;
    return nullptr;
  }
  xmlParserInputPtr stream = xmlNewIOInputStream(ctxt, input, XML_CHAR_ENCODING_NONE);
  if (!stream) {
    xmlFreeParserInputBuffer(input);
    outOfMemory = true;
    return nullptr;
  }
  if (inputPush(ctxt, stream) < 0) {  // frees the stream
    outOfMemory = true;
    return nullptr;
  }
  xmlCtxtUseOptions(ctxt, options);
  ctxt->encoding = xmlStrdup(BAD_CAST "UTF-8");
  if (!ctxt->encoding) {
    outOfMemory = true;
    return nullptr;
  }
  ctxt->charset = XML_CHAR_ENCODING_UTF8;
  const xmlChar* cur = ctxt->input->cur;
  if (len >= 3 && cur[0] == 0xEF && cur[1] == 0xBB && cur[2] == 0xBF) ctxt->input->cur += 3;
  if (url) {
    ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST url));
    if (!ctxt->input->filename) {
      outOfMemory = true;
      return nullptr;
    }
  }
  xmlParseDocument(ctxt);
  xmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (!ctxt->wellFormed && !ctxt->recovery && doc) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  return doc;
}

}  // namespace

xmlDocPtr parse(const char* data, size_t len, const ParseOptions& opt, ParseError& err) {
  EnsureInit();
  QuietScope quiet;
  const MemoryWatch watch;  // libxml2 stops a parse that runs out of memory as if it were done
  err = ParseError{};
  err.url = opt.url;
  auto outOfMemory = [&err] {
    err = ParseError{};
    err.errorCode = static_cast<int32_t>(0x8007000Eu);
    err.reason = "Out of memory";
  };

  // Only text in a single-byte-based encoding is scanned; UTF-16 and UTF-32 go on unchecked.
  if (len >= 2 && data[0] != 0 && data[1] != 0) {
    const size_t at = libxml2init::CrowdedTag(data, len, kMaxAttributes);
    if (at != std::string::npos) {
      err.errorCode = kErrAttributeLimit;
      err.reason = "An element has more than 10000 attributes";
      err.line = 1 + static_cast<int32_t>(std::count(data, data + at, '\n'));
      return nullptr;
    }
  }

  std::string declContent;
  bool hasDecl = FindDeclaration(data, len, declContent);

  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    err.errorCode = static_cast<int32_t>(0x8007000Eu);
    err.reason = "Out of memory";
    return nullptr;
  }
  ctxt->sax->initialized = XML_SAX2_MAGIC;
  ctxt->sax->serror = OnParseError;
  ctxt->sax->warning = nullptr;
  ctxt->sax->error = nullptr;
  ctxt->sax->fatalError = nullptr;
  ctxt->vctxt.error = nullptr;
  ctxt->vctxt.warning = nullptr;

  Collector collector;
  collector.err = &err;
  Collector* saved = t_collector;
  t_collector = &collector;
  BlankStripper stripper;
  BlankStripper* savedStripper = BlankStripper::t_stripper;
  if (!opt.preserveWhiteSpace) {
    stripper.start = ctxt->sax->startElementNs;
    stripper.end = ctxt->sax->endElementNs;
    ctxt->sax->startElementNs = BlankStripper::on_start;
    ctxt->sax->endElementNs = BlankStripper::on_end;
    BlankStripper::t_stripper = &stripper;
  }

  int options = XML_PARSE_NONET | XML_PARSE_BIG_LINES;
  if (opt.forceUtf8) options |= XML_PARSE_IGNORE_ENC;
  if (len > static_cast<size_t>(INT32_MAX)) len = INT32_MAX;  // larger input fails below
  bool setupFailed = false;
  t_parse_out_of_memory = false;
  const char* url = opt.url.empty() ? nullptr : opt.url.c_str();
  // (No bytes leave nothing to grow: that error comes from libxml2's own reading.)
  xmlDocPtr doc = opt.forceUtf8 && len > 0
                      ? ReadUtf8(ctxt, data, static_cast<int>(len), url, options, setupFailed)
                      : xmlCtxtReadMemory(ctxt, data, static_cast<int>(len), url,
                                          opt.forceUtf8 ? "UTF-8" : nullptr, options);
  bool ok = doc && ctxt->wellFormed && !collector.have;
  if (setupFailed || ctxt->errNo == XML_ERR_NO_MEMORY || watch.failed() || t_parse_out_of_memory) {
    t_collector = saved;
    BlankStripper::t_stripper = savedStripper;
    xmlFreeParserCtxt(ctxt);
    if (doc) xmlFreeDoc(doc);
    outOfMemory();
    return nullptr;
  }
  if (!ok && !collector.have) {
    xmlErrorPtr last = &ctxt->lastError;
    if (last->code != 0) {
      collector.err = &err;
      OnParseError(nullptr, last);
    }
    if (!collector.have) {
      err.errorCode = kErrSyntaxBase | XML_ERR_DOCUMENT_EMPTY;
      err.reason = "The document is not well-formed";
    }
  }
  t_collector = saved;
  BlankStripper::t_stripper = savedStripper;
  xmlFreeParserCtxt(ctxt);
  if (stripper.failed) {
    if (doc) xmlFreeDoc(doc);
    throw std::bad_alloc();
  }

  // Only a document type declares entities: without one no reference is left in the tree (the
  // predefined ones arrive as text).
  const bool typed = ok && (doc->intSubset || doc->extSubset);
  if (typed && !ExpandEntities(doc, err)) ok = false;
  if (!ok) {
    if (doc) xmlFreeDoc(doc);
    std::string enc = hasDecl ? DeclPseudoAttr(declContent, "encoding") : std::string();
    if (opt.forceUtf8) enc.clear();
    if (err.line > 0) err.srcText = SourceLine(data, len, err.line, enc, err.linepos, &err.filepos);
    return nullptr;
  }
  if (!opt.preserveWhiteSpace && typed) StripBlankText(doc);
  if (hasDecl) InsertDeclaration(doc, declContent);
  if (watch.failed()) {
    xmlFreeDoc(doc);
    outOfMemory();
    return nullptr;
  }
  return doc;
}

xmlDocPtr ParseFile(const std::string& path, const ParseOptions& opt, ParseError& err) {
  err = ParseError{};
  err.url = opt.url.empty() ? path : opt.url;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    err.errorCode = kErrObjectNotFound;
    err.reason = "The system cannot locate the object specified";
    return nullptr;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  bytes.resize(got);
  ParseOptions o = opt;
  o.url = err.url;
  return parse(bytes.data(), bytes.size(), o, err);
}

// ---------------------------------------------------------------------------------------
// Text and markup

std::string TextOf(xmlNodePtr n) {
  std::string out;
  if (!n) return out;
  switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      if (n->content) out = reinterpret_cast<const char*>(n->content);
      return out;
    default:
      break;
  }
  // One text child, as an attribute usually has: its content is the text.
  if (xmlNodePtr only = n->children;
      only && only == n->last &&
      (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
    if (only->content) out = reinterpret_cast<const char*>(only->content);
    return out;
  }
  std::vector<xmlNodePtr> stack;
  for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    xmlNodePtr c = stack.back();
    stack.pop_back();
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_FRAG_NODE) {
      for (xmlNodePtr k = c->last; k; k = k->prev) stack.push_back(k);
    }
  }
  return out;
}

namespace {

int WriteString(void* ctx, const char* buf, int len) {
  static_cast<std::string*>(ctx)->append(buf, static_cast<size_t>(len));
  return len;
}

// Text content as the xml property shows it: only the markup characters &, < and > become
// references; every other character (line ends included) stays as it is.
int EscapeMarkup(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  int o = 0, i = 0;
  const int max = *outlen, inMax = *inlen;
  while (i < inMax) {
    const char* rep = nullptr;
    if (in[i] == '&')
      rep = "&amp;";
    else if (in[i] == '<')
      rep = "&lt;";
    else if (in[i] == '>')
      rep = "&gt;";
    if (rep) {
      int len = static_cast<int>(strlen(rep));
      if (o + len > max) break;
      memcpy(out + o, rep, static_cast<size_t>(len));
      o += len;
    } else {
      if (o + 1 > max) break;
      out[o++] = in[i];
    }
    ++i;
  }
  *outlen = o;
  *inlen = i;
  return 0;
}

int CloseNothing(void*) { return 0; }

std::string dump(xmlNodePtr n) {
  std::string out;
  xmlSaveCtxtPtr sc = xmlSaveToIO(WriteString, CloseNothing, &out, "UTF-8", XML_SAVE_NO_DECL);
  if (!sc) return out;
  xmlSaveSetEscape(sc, EscapeMarkup);
  xmlSaveTree(sc, n);
  xmlSaveClose(sc);
  return out;
}

}  // namespace

namespace {

// True when an element or attribute below root uses a namespace declared outside root.
bool UsesOuterNamespaces(xmlNodePtr root) {
  auto outer = [&](xmlNodePtr owner, xmlNsPtr ns) {
    return ns && ns->href && !xmlStrEqual(ns->href, XML_XML_NAMESPACE) &&
           !DeclaredWithin(owner, root, ns);
  };
  std::vector<xmlNodePtr> stack{root};
  while (!stack.empty()) {
    xmlNodePtr e = stack.back();
    stack.pop_back();
    if (outer(e, e->ns)) return true;
    for (xmlAttrPtr a = e->properties; a; a = a->next)
      if (outer(e, a->ns)) return true;
    for (xmlNodePtr c = e->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
  return false;
}

}  // namespace

std::string NodeMarkup(xmlNodePtr n) {
  QuietScope quiet;
  if (!n) return std::string();
  if (n->type == XML_DOCUMENT_NODE)
    return DocumentMarkup(reinterpret_cast<xmlDocPtr>(n), false, nullptr);
  if (n->type == XML_DOCUMENT_FRAG_NODE) {
    std::string out;
    for (xmlNodePtr c = n->children; c; c = c->next) out += dump(c);
    return out;
  }
  if (n->type == XML_ELEMENT_NODE && UsesOuterNamespaces(n)) {
    // Markup of its own: a copy declares the namespaces the subtree takes from above.
    xmlNodePtr copy = xmlDocCopyNode(n, n->doc, 1);
    if (copy) {
      std::string out = dump(copy);
      xmlFreeNode(copy);
      return out;
    }
  }
  std::string out = dump(n);
  if (n->type == XML_ATTRIBUTE_NODE && !out.empty() && out[0] == ' ') out.erase(0, 1);
  return out;
}

xmlNodePtr DeclarationOf(xmlDocPtr doc) {
  xmlNodePtr first = doc ? doc->children : nullptr;
  if (first && first->type == XML_PI_NODE && xmlStrEqual(first->name, BAD_CAST "xml")) return first;
  return nullptr;
}

std::string DeclPseudoAttr(const std::string& content, const char* name) {
  size_t nlen = strlen(name);
  size_t pos = 0;
  while ((pos = content.find(name, pos)) != std::string::npos) {
    bool startOk = pos == 0 || content[pos - 1] == ' ' || content[pos - 1] == '\t' ||
                   content[pos - 1] == '\r' || content[pos - 1] == '\n';
    size_t p = pos + nlen;
    while (p < content.size() &&
           (content[p] == ' ' || content[p] == '\t' || content[p] == '\r' || content[p] == '\n'))
      ++p;
    if (startOk && p < content.size() && content[p] == '=') {
      ++p;
      while (p < content.size() &&
             (content[p] == ' ' || content[p] == '\t' || content[p] == '\r' || content[p] == '\n'))
        ++p;
      if (p < content.size() && (content[p] == '"' || content[p] == '\'')) {
        char q = content[p];
        size_t e = content.find(q, p + 1);
        if (e != std::string::npos) return content.substr(p + 1, e - p - 1);
      }
      return std::string();
    }
    pos += nlen;
  }
  return std::string();
}

namespace {

std::string DeclarationText(xmlNodePtr decl, bool keepEncoding) {
  std::string content = decl->content ? reinterpret_cast<const char*>(decl->content) : "";
  std::string version = DeclPseudoAttr(content, "version");
  std::string encoding = DeclPseudoAttr(content, "encoding");
  std::string standalone = DeclPseudoAttr(content, "standalone");
  std::string out = "<?xml version=\"" + (version.empty() ? std::string("1.0") : version) + "\"";
  if (keepEncoding && !encoding.empty()) out += " encoding=\"" + encoding + "\"";
  if (!standalone.empty()) out += " standalone=\"" + standalone + "\"";
  out += "?>";
  return out;
}

// Document markup through an optional encoder.  For a file (forSave) the declaration keeps
// its encoding and text keeps carriage returns as references, so the file reads back to the
// same text; for the xml property only &, < and > are escaped.
bool DocumentBytes(xmlDocPtr doc, bool forSave, xmlCharEncodingHandlerPtr enc, const char* encName,
                   std::string& out) {
  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(WriteString, nullptr, &out, enc);
  if (!buf) return false;
  xmlNodePtr decl = DeclarationOf(doc);
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    if (c == decl) {
      std::string d = DeclarationText(decl, forSave);
      xmlOutputBufferWrite(buf, static_cast<int>(d.size()), d.c_str());
    } else if (!forSave) {
      std::string d = dump(c);
      xmlOutputBufferWrite(buf, static_cast<int>(d.size()), d.c_str());
    } else {
      xmlNodeDumpOutput(buf, doc, c, 0, 0, encName ? encName : "UTF-8");
    }
    xmlOutputBufferWrite(buf, 2, "\r\n");
  }
  return xmlOutputBufferClose(buf) >= 0;
}

bool encodable(xmlCharEncodingHandlerPtr enc, const xmlChar* text) {
  if (!text || !*text) return true;
  bool ascii = true;
  for (const xmlChar* p = text; *p; ++p) ascii &= *p < 0x80;
  if (ascii) return true;
  xmlBufferPtr in =
      xmlBufferCreateStatic(const_cast<xmlChar*>(text), static_cast<size_t>(xmlStrlen(text)));
  xmlBufferPtr out = xmlBufferCreate();
  // The converter writes a character reference for what it cannot encode; a name holds no
  // '&' of its own, so one in the output means a character is missing.
  bool ok = in && out && xmlCharEncOutFunc(enc, out, in) >= 0 && xmlBufferLength(in) == 0 &&
            !memchr(xmlBufferContent(out), '&', static_cast<size_t>(xmlBufferLength(out)));
  if (out) xmlBufferFree(out);
  if (in) xmlBufferFree(in);
  return ok;
}

// Characters of text that an encoding lacks become character references; in names that is
// impossible, so a document whose names the encoding cannot hold is not written.
bool NamesEncodable(xmlDocPtr doc, xmlCharEncodingHandlerPtr enc, std::string& bad) {
  std::vector<xmlNodePtr> stack;
  for (xmlNodePtr c = doc->children; c; c = c->next) stack.push_back(c);
  auto check = [&](const xmlChar* name) {
    if (encodable(enc, name)) return true;
    bad = cstr(name);
    return false;
  };
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type == XML_ELEMENT_NODE) {
      if (!check(n->name) || (n->ns && !check(n->ns->prefix))) return false;
      for (xmlNsPtr d = n->nsDef; d; d = d->next)
        if (!check(d->prefix)) return false;
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (!check(a->name) || (a->ns && !check(a->ns->prefix))) return false;
      for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
    } else if (n->type == XML_PI_NODE) {
      if (!check(n->name)) return false;
    }
  }
  return true;
}

}  // namespace

std::string DocumentMarkup(xmlDocPtr doc, bool keepEncoding, std::string* encodingOut) {
  QuietScope quiet;
  std::string out;
  if (xmlNodePtr decl = DeclarationOf(doc); decl && encodingOut) {
    std::string content = decl->content ? reinterpret_cast<const char*>(decl->content) : "";
    *encodingOut = DeclPseudoAttr(content, "encoding");
  } else if (encodingOut) {
    encodingOut->clear();
  }
  DocumentBytes(doc, keepEncoding, nullptr, nullptr, out);
  return out;
}

bool SaveFile(xmlDocPtr doc, const std::string& path, std::string& message) {
  EnsureInit();
  QuietScope quiet;
  std::string encoding;
  if (xmlNodePtr decl = DeclarationOf(doc)) {
    std::string content = decl->content ? reinterpret_cast<const char*>(decl->content) : "";
    encoding = DeclPseudoAttr(content, "encoding");
  }
  xmlCharEncodingHandlerPtr enc = nullptr;
  bool utf8 = encoding.empty() || xmlStrcasecmp(BAD_CAST encoding.c_str(), BAD_CAST "UTF-8") == 0 ||
              xmlStrcasecmp(BAD_CAST encoding.c_str(), BAD_CAST "UTF8") == 0;
  if (!utf8) {
    enc = xmlFindCharEncodingHandler(encoding.c_str());
    if (!enc) {
      message = "Unsupported encoding: " + encoding;
      return false;
    }
  }
  if (enc) {
    std::string bad;
    if (!NamesEncodable(doc, enc, bad)) {
      xmlCharEncCloseFunc(enc);
      message = "The name " + bad + " cannot be written in encoding " + encoding;
      return false;
    }
  }
  std::string bytes;
  const MemoryWatch watch;
  if (!DocumentBytes(doc, true, enc, utf8 ? nullptr : encoding.c_str(), bytes)) {
    if (watch.failed()) throw std::bad_alloc();
    message = "The document cannot be written in encoding " + encoding;
    return false;
  }
  if (watch.failed()) throw std::bad_alloc();  // the bytes may be short: nothing is written

  filewrite::File file(path);
  if (!file.Ok()) {
    message = "Cannot create " + path + ": " + strerror(file.Error());
    return false;
  }
  if (!file.Write(bytes) || !file.Commit()) {
    message = "Cannot write " + path + ": " + strerror(file.Error());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// XPath

bool ParseSelectionNamespaces(const std::string& text, NsMap& out) {
  size_t i = 0, n = text.size();
  auto skip = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  NsMap result;
  skip();
  while (i < n) {
    if (text.compare(i, 5, "xmlns") != 0) return false;
    i += 5;
    std::string prefix;
    if (i < n && text[i] == ':') {
      ++i;
      size_t b = i;
      while (i < n && text[i] != '=' && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
             text[i] != '\n')
        ++i;
      prefix = text.substr(b, i - b);
      if (prefix.empty() || xmlValidateNCName(BAD_CAST prefix.c_str(), 0) != 0) return false;
    }
    skip();
    if (i >= n || text[i] != '=') return false;
    ++i;
    skip();
    if (i >= n || (text[i] != '"' && text[i] != '\'')) return false;
    char q = text[i++];
    size_t e = text.find(q, i);
    if (e == std::string::npos) return false;
    if (!prefix.empty()) result[prefix] = text.substr(i, e - i);
    i = e + 1;
    skip();
  }
  out = std::move(result);
  return true;
}

namespace {

// What an evaluation reported: the first message, and whether memory ran out.
struct XPathErrors {
  std::string* message;
  bool outOfMemory = false;
};

void OnXpathError(void* user, xmlErrorPtr e) {
  auto* errors = static_cast<XPathErrors*>(user);
  if (!errors || !e) return;
  if (e->code == XML_ERR_NO_MEMORY ||
      e->code == static_cast<int>(XML_XPATH_EXPRESSION_OK) + static_cast<int>(XPATH_MEMORY_ERROR))
    errors->outOfMemory = true;
  std::string* msg = errors->message;
  if (msg && msg->empty() && e->message) {
    *msg = e->message;
    while (!msg->empty() && (msg->back() == '\n' || msg->back() == ' ')) msg->pop_back();
  }
}

// Evaluates expr as xmlXPathEval does, with the value stack made first: libxml2 frees its
// parser context twice when it cannot make that stack itself.  A path without predicates,
// calls or attributes is evaluated in parentheses (the same node-set): libxml2 would stream
// it, and its streaming gives an empty result when memory runs out.
xmlXPathObjectPtr evaluate(const xmlChar* expr, xmlXPathContextPtr ctx) {
  std::string wrapped;
  if (!xmlStrchr(expr, '[') && !xmlStrchr(expr, '(') && !xmlStrchr(expr, '@')) {
    wrapped.reserve(static_cast<size_t>(xmlStrlen(expr)) + 2);
    wrapped += '(';
    wrapped += reinterpret_cast<const char*>(expr);
    wrapped += ')';
    expr = BAD_CAST wrapped.c_str();
  }
  xmlXPathParserContextPtr pctxt = xmlXPathNewParserContext(expr, ctx);
  if (!pctxt) return nullptr;
  pctxt->valueTab = static_cast<xmlXPathObjectPtr*>(xmlMalloc(10 * sizeof(xmlXPathObjectPtr)));
  if (!pctxt->valueTab) {
    xmlXPathFreeParserContext(pctxt);
    throw std::bad_alloc();
  }
  pctxt->valueNr = 0;
  pctxt->valueMax = 10;
  pctxt->value = nullptr;
  xmlXPathEvalExpr(pctxt);
  xmlXPathObjectPtr res = nullptr;
  if (pctxt->error == XPATH_EXPRESSION_OK) {
    res = valuePop(pctxt);
    if (pctxt->valueNr > 0) {  // what xmlXPathEval reports as a stack left over
      xmlXPathFreeObject(res);
      res = nullptr;
    }
  } else if (pctxt->error == XPATH_MEMORY_ERROR) {
    xmlXPathFreeParserContext(pctxt);
    throw std::bad_alloc();
  }
  xmlXPathFreeParserContext(pctxt);
  return res;
}

}  // namespace

namespace {

// Scans the elements below root: prefixes declared anywhere (the first declaration of each
// wins) and, when strip is set, takes the default namespace off every element that has one,
// remembering it in stripped.
// The element before n among its siblings, or null.
xmlNodePtr PreviousElement(xmlNodePtr n) {
  for (n = n->prev; n && n->type != XML_ELEMENT_NODE; n = n->prev) {
  }
  return n;
}

// The last element child of n, or null.
xmlNodePtr LastElementChild(xmlNodePtr n) {
  for (n = n->last; n && n->type != XML_ELEMENT_NODE; n = n->prev) {
  }
  return n;
}

// Visits root (an element) or the element children of root, each element before its element
// children and the children last to first, along the tree's own links.
void ScanNamespaces(xmlNodePtr root, NsMap& prefixes, bool& hasDefault, bool strip,
                    std::vector<std::pair<xmlNodePtr, xmlNsPtr>>* stripped) {
  xmlNodePtr e = root->type == XML_ELEMENT_NODE ? root : LastElementChild(root);
  while (e) {
    for (xmlNsPtr d = e->nsDef; d; d = d->next)
      if (d->prefix) prefixes.emplace(cstr(d->prefix), cstr(d->href));
    if (e->ns && !e->ns->prefix) {
      hasDefault = true;
      if (strip) {
        stripped->emplace_back(e, e->ns);
        e->ns = nullptr;
      }
    }
    if (xmlNodePtr child = LastElementChild(e)) {
      e = child;
      continue;
    }
    // Up to the first ancestor (below root) with an element before it.
    while (e != root) {
      if (xmlNodePtr before = PreviousElement(e)) {
        e = before;
        break;
      }
      e = e->parent;
    }
    if (e == root) break;
  }
}

}  // namespace

bool select(Tree& tree, xmlNodePtr context, const std::string& expr, std::vector<xmlNodePtr>& out,
            std::string& message) {
  EnsureInit();
  QuietScope quiet;
  out.clear();
  message.clear();
  xmlDocPtr doc = tree.doc();
  const NsMap& extra = tree.selectionNs;

  // Names as written: unprefixed names match elements of a default namespace too, and every
  // prefix the document declares is known.  The scan of a tree that has not changed since
  // the last query is reused; default namespaces are taken off for the evaluation only.
  std::vector<std::pair<xmlNodePtr, xmlNsPtr>> stripped;
  NsMap written;
  if (tree.selectionAsWritten) {
    xmlNodePtr top = context;
    while (top && top->parent) top = top->parent;
    if (top != reinterpret_cast<xmlNodePtr>(doc)) {
      bool hasDefault = false;
      if (top) ScanNamespaces(top, written, hasDefault, true, &stripped);
    }
    if (tree.nsScanVersion != tree.version()) {
      tree.nsScanPrefixes.clear();
      tree.nsScanHasDefault = false;
      ScanNamespaces(reinterpret_cast<xmlNodePtr>(doc), tree.nsScanPrefixes, tree.nsScanHasDefault,
                     false, nullptr);
      tree.nsScanVersion = tree.version();
    }
    if (tree.nsScanHasDefault) {
      NsMap ignored;
      bool hasDefault = false;
      ScanNamespaces(reinterpret_cast<xmlNodePtr>(doc), ignored, hasDefault, true, &stripped);
    }
    for (const auto& kv : tree.nsScanPrefixes) written.emplace(kv);
  }
  struct Restore {
    std::vector<std::pair<xmlNodePtr, xmlNsPtr>>& s;
    ~Restore() {
      for (auto& [e, ns] : s) e->ns = ns;
    }
  } restore{stripped};

  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) throw std::bad_alloc();
  struct FreeContext {
    xmlXPathContextPtr c;
    ~FreeContext() { xmlXPathFreeContext(c); }
  } freeContext{ctx};
  XPathErrors errors{&message};
  ctx->error = OnXpathError;
  ctx->userData = &errors;
  ctx->node = context;
  // A prefix that cannot be registered would make a valid expression read as invalid.
  auto registerNs = [ctx](const xmlChar* prefix, const xmlChar* uri) {
    if (xmlXPathRegisterNs(ctx, prefix, uri) != 0) throw std::bad_alloc();
  };

  for (const auto& [prefix, uri] : written)
    registerNs(BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
  xmlNodePtr scope = context;
  if (scope && scope->type == XML_ATTRIBUTE_NODE) scope = scope->parent;
  if (scope && scope->type == XML_DOCUMENT_NODE) scope = xmlDocGetRootElement(doc);
  if (scope && scope->type != XML_ELEMENT_NODE) scope = scope->parent;
  if (scope && scope->type == XML_ELEMENT_NODE) {
    xmlResetLastError();
    if (xmlNsPtr* list = xmlGetNsList(doc, scope)) {
      struct FreeList {
        xmlNsPtr* l;
        ~FreeList() { xmlFree(l); }
      } freeList{list};
      for (xmlNsPtr* p = list; *p; ++p)
        if ((*p)->prefix) registerNs((*p)->prefix, (*p)->href);
    } else if (const xmlError* e = xmlGetLastError(); e && e->code == XML_ERR_NO_MEMORY) {
      throw std::bad_alloc();
    }
  }
  for (const auto& [prefix, uri] : extra) registerNs(BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());

  // Node-set growth that fails is reported to the thread's last error only.
  xmlResetLastError();
  xmlXPathObjectPtr res = evaluate(BAD_CAST expr.c_str(), ctx);
  struct FreeResult {
    xmlXPathObjectPtr r;
    ~FreeResult() {
      if (r) xmlXPathFreeObject(r);
    }
  } freeResult{res};
  if (errors.outOfMemory || ctx->lastError.code == XML_ERR_NO_MEMORY) throw std::bad_alloc();
  if (const xmlError* e = xmlGetLastError(); e && e->code == XML_ERR_NO_MEMORY)
    throw std::bad_alloc();
  bool ok = false;
  if (!res) {
    if (message.empty()) message = "Invalid XPath expression";
  } else if (res->type != XPATH_NODESET) {
    message = "Expression does not return a DOM node";
  } else {
    ok = true;
    if (xmlNodeSetPtr set = res->nodesetval) {
      out.reserve(static_cast<size_t>(set->nodeNr));
      xmlNodePtr decl = DeclarationOf(doc);
      for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr n = set->nodeTab[i];
        if (!n || n->type == XML_NAMESPACE_DECL || n == decl) continue;
        out.push_back(n);
      }
    }
  }
  return ok;
}

std::string DecodeText(const std::string& bytes, const std::string& charset) {
  EnsureInit();
  QuietScope quiet;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  auto utf16 = [&](size_t start, bool le) {
    std::u16string u;
    u.reserve((n - start) / 2);
    for (size_t i = start; i + 1 < n; i += 2)
      u += static_cast<char16_t>(le ? b[i] | (b[i + 1] << 8) : (b[i] << 8) | b[i + 1]);
    return to_utf8(u.data(), u.size());
  };
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    std::u16string u = to_utf16(bytes.data() + 3, n - 3);
    return to_utf8(u.data(), u.size());
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return utf16(2, true);
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return utf16(2, false);
  bool utf8 = charset.empty() || xmlStrcasecmp(BAD_CAST charset.c_str(), BAD_CAST "UTF-8") == 0 ||
              xmlStrcasecmp(BAD_CAST charset.c_str(), BAD_CAST "UTF8") == 0;
  if (!utf8) {
    if (xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler(charset.c_str())) {
      std::string out;
      xmlBufferPtr in = xmlBufferCreateStatic(const_cast<char*>(bytes.data()), n);
      xmlBufferPtr buf = xmlBufferCreate();
      bool ok = in && buf && xmlCharEncInFunc(h, buf, in) >= 0;
      if (ok)
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
      if (buf) xmlBufferFree(buf);
      if (in) xmlBufferFree(in);
      xmlCharEncCloseFunc(h);
      if (ok) return out;
    }
  }
  std::u16string u = to_utf16(bytes.data(), n);
  return to_utf8(u.data(), u.size());
}

bool ValidQName(const std::string& name) {
  return !name.empty() && xmlValidateQName(BAD_CAST name.c_str(), 0) == 0;
}
bool ValidName(const std::string& name) {
  return !name.empty() && xmlValidateName(BAD_CAST name.c_str(), 0) == 0;
}

}  // namespace msxml::core
