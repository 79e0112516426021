/*
 * Feeds XML bytes to libxml2 in chunks, converts names and values to UTF-16 and routes the events
 * to registered sub-parsers. Parse drives the loop, the Bridge callbacks convert, and the Dispatch
 * methods pick the receiver from a stack of frames. A document runs from BeginDocument through the
 * dispatch calls to EndDocument, which yields the root's element or the error. Two things end the
 * flow early: the m_failed flag, which keeps the first error, and an exception parked in the
 * Bridge until libxml2 has returned. Sub-parsers must be registered before the tags they claim
 * arrive.
 */
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <new>
#include <memory>
#include <mutex>

#include "razad/razad.h"
#include "libxml2init/libxml2init.h"
#include "ver18e/utf.h"
#include "win/utf.h"

namespace TessaroTools {

tqXmlSubParser::~tqXmlSubParser() = default;
void tqXmlSubParser::NotifyRegistered(tqCompositeQuillet&) {}
void tqXmlSubParser::ProcessingInstruction(const char16_t*, const char16_t*) {}
void tqXmlSubParser::Default(const char16_t*, int32_t) {}
void tqXmlSubParser::UnparsedEntityDecl(const char16_t*, const char16_t*, const char16_t*,
                                        const char16_t*, const char16_t*) {}
void tqXmlSubParser::NotationDecl(const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*) {}
int32_t tqXmlSubParser::ExternalEntityRef(const char16_t*, const char16_t*, const char16_t*,
                                          const char16_t*) {
  return 0;
}

namespace {
// The cast makes the value negative, so it counts as a failure in tests such as `st < 0`.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
// Most attributes one start tag may carry.
constexpr size_t kMaxAttributes = 10000;

// Writes the UTF-16 form of the UTF-8 bytes [b, e) at `w`, which has room for e - b units, and
// returns the end.  "&#38;" is how libxml2 hands back an ampersand of an attribute value when
// it does not substitute entities, so attribute values undo it; the text between ampersands is
// decoded piece by piece, so malformed input reads as it would in those pieces.
template <bool kAttribute>
inline char16_t* Convert(const xmlChar* b, const xmlChar* e, char16_t* w) {
  const char* s = reinterpret_cast<const char*>(b);
  const char* const end = reinterpret_cast<const char*>(e);
  while (s < end) {
    const char* stop = end;
    // For `x&#38;y` the first round writes x and stops at the ampersand; the code below writes &
    // and skips the four bytes `#38;`; the next round writes y. Seven bytes become three units. An
    // ampersand followed by anything else is kept as a plain ampersand.
    if constexpr (kAttribute)
      if (const void* amp = std::memchr(s, '&', static_cast<size_t>(end - s)))
        stop = static_cast<const char*>(amp);
    w += win::Utf8ToUtf16Units(std::string_view(s, static_cast<size_t>(stop - s)), w,
                               win::Utf8Invalid::kReplaceSubpart);
    s = stop;
    if (s < end) {  // an ampersand of an attribute value
      *w++ = u'&';
      ++s;
      if (end - s >= 4 && std::memcmp(s, "#38;", 4) == 0) s += 4;
    }
  }
  return w;
}

// Grows `out` by the byte count, which is an upper bound on the units needed, then trims it to
// what was written: a two-byte letter leaves one unit. The write pointer is taken after the
// resize, since that may move the buffer.
void AppendValue(const xmlChar* b, const xmlChar* e, std::u16string& out, bool attribute) {
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(e - b));
  char16_t* w = out.data() + base;
  w = attribute ? Convert<true>(b, e, w) : Convert<false>(b, e, w);
  out.resize(static_cast<size_t>(w - out.data()));
}

const xmlChar* End(const xmlChar* s) { return s + xmlStrlen(s); }

// Key of the "xmlns" / "xmlns:prefix" names in the name cache: no dictionary name has it.
const xmlChar kXmlnsKey = 0;
}  // namespace

// libxml2 SAX2 callbacks.  None of them lets an exception escape into libxml2.
struct tqCompositeQuillet::Bridge {
  Bridge() = default;
  Bridge(const Bridge&) = delete;  // `table` points into `slots`
  Bridge& operator=(const Bridge&) = delete;

  tqCompositeQuillet* self = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  std::exception_ptr pending;
  std::u16string name;
  std::u16string text;
  // Converted attribute values (each ended by 0) and text; grown, never shrunk.
  std::u16string values;
  std::u16string chars;
  std::vector<ZuXmlAttributeValue> atts;

  // Names come from the parser's dictionary: one pointer per distinct name for the whole
  // parse (prefixes alike), so the UTF-16 form of a (prefix, local name) pair and the owner of
  // an element name are computed once.  Entries never move: sub-parsers see their texts.
  struct CachedName;
  // A slot of an open-addressing table. Keys are compared by pointer, not by text, which works
  // because the dictionary stores each distinct name once. A null entry marks a free slot.
  struct Slot {
    const xmlChar* prefix;
    const xmlChar* local;
    CachedName* entry;
  };
  struct CachedName {
    std::u16string text;
    tqXmlSubParser* owner = nullptr;
    // No real version is expected to reach this value, so the first Owner call sees a mismatch and
    // does the lookup.
    uint64_t version = ~0ull;
    // For an element name: the names of the attributes its start tag had the last time, by
    // position (the same tag usually comes with the same attributes).
    std::vector<Slot> attributes;
  };
  // Most attribute positions remembered per element name.
  static constexpr size_t kRememberedAttributes = 32;
  // The names of the open elements, innermost last: an end tag's name is the one on top.
  std::vector<CachedName*> open;
  // A deque, because adding at its end leaves references to existing entries valid; the slots, the
  // open-element stack and the attribute memory all point at entries.
  std::deque<CachedName> entries;
  std::vector<Slot> slots = std::vector<Slot>(64, Slot{nullptr, nullptr, nullptr});
  Slot* table = slots.data();  // slots.data() and slots.size() - 1, kept at hand
  size_t mask = 63;
  // Keeps the top 6 bits of the 64-bit hash, an index from 0 to 63. It must change together with
  // `mask`: a table of 128 slots needs shift 57 and mask 127.
  unsigned shift = 64 - 6;

  // The upper bits of the product are used since they depend on all lower bits of the pointers,
  // whose own low bits vary little through alignment. Shifting the prefix keeps a name such as
  // `p:p`, where both pointers are the same, from cancelling to zero.
  static size_t Hash(const xmlChar* prefix, const xmlChar* local, unsigned shift) {
    const uint64_t h =
        (reinterpret_cast<uintptr_t>(local) ^ (reinterpret_cast<uintptr_t>(prefix) << 1)) *
        0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> shift);
  }
  // Linear probing: a mismatch moves on to the next slot, wrapping at the end, and a free slot
  // proves the name is new. The loop ends because Add keeps more than half of the slots free.
  CachedName& Cached(const xmlChar* prefix, const xmlChar* local) {
    // Names are never null: an empty slot (null name) matches none.
    for (size_t i = Hash(prefix, local, shift);; i = (i + 1) & mask) {
      const Slot& slot = table[i];
      if (slot.local == local && slot.prefix == prefix) return *slot.entry;
      if (!slot.entry) return Add(prefix, local);
    }
  }
  __attribute__((noinline)) CachedName& Add(const xmlChar* prefix, const xmlChar* local) {
    CachedName& entry = entries.emplace_back();
    if (local == &kXmlnsKey) {
      entry.text = u"xmlns";
      if (prefix) {
        entry.text.push_back(u':');
        AppendValue(prefix, End(prefix), entry.text, false);
      }
    } else {
      if (prefix) {
        AppendValue(prefix, End(prefix), entry.text, false);
        entry.text.push_back(u':');
      }
      AppendValue(local, End(local), entry.text, false);
    }
    // Doubles before inserting: with 64 slots, the 31st entry still fits (2 * 32 = 64), while the
    // 32nd gives 66 and moves the table to 128.
    if (2 * (entries.size() + 1) > slots.size()) Rehash(slots.size() * 2);
    Insert(prefix, local, &entry);
    return entry;
  }
  void Insert(const xmlChar* prefix, const xmlChar* local, CachedName* entry) {
    size_t i = Hash(prefix, local, shift);
    while (slots[i].entry) i = (i + 1) & mask;
    slots[i] = {prefix, local, entry};
  }
  // `size` must be exactly twice the old size, because the shift drops by one bit. Only slots are
  // redistributed; the cached names they point to stay in place.
  void Rehash(size_t size) {
    std::vector<Slot> old(size, Slot{nullptr, nullptr, nullptr});
    old.swap(slots);
    table = slots.data();
    mask = slots.size() - 1;
    --shift;
    for (const Slot& s : old)
      if (s.entry) Insert(s.prefix, s.local, s.entry);
  }
  // Tries the name seen at this position last time, which saves the hash lookup. A different name
  // replaces the remembered one. Positions from 32 up are not remembered and go through Cached on
  // each call.
  CachedName& Attribute(CachedName& element, size_t i, const xmlChar* prefix,
                        const xmlChar* local) {
    std::vector<Slot>& seen = element.attributes;
    if (i < seen.size() && seen[i].local == local && seen[i].prefix == prefix)
      return *seen[i].entry;
    CachedName& name = Cached(prefix, local);  // entries never move: `element` stays
    if (i < seen.size())
      seen[i] = {prefix, local, &name};
    else if (i == seen.size() && i < kRememberedAttributes)
      seen.push_back({prefix, local, &name});
    return name;
  }
  // A handler may register or remove sub-parsers in the middle of a parse. That changes
  // m_claimsVersion, so a cached owner from before is looked up again here.
  tqXmlSubParser* Owner(CachedName& cn) {
    if (cn.version != self->m_claimsVersion) {
      cn.owner = self->FindRootOwner(cn.text.c_str());
      cn.version = self->m_claimsVersion;
    }
    return cn.owner;
  }
  // Growing may move the buffer and invalidate pointers given out earlier, so callers ask once for
  // the full size before they write. Earlier contents are free to be overwritten.
  static char16_t* Room(std::u16string& buffer, size_t units) {
    if (buffer.size() < units) buffer.resize(std::max(units, 2 * buffer.size()));
    return buffer.data();
  }

  // Callbacks may still arrive after xmlStopParser, so each event callback tests this first and
  // drops the event once an exception is parked or an error is set.
  bool Live() const { return !pending && !self->m_failed; }
  void Position() {
    if (ctxt && ctxt->input) {
      self->m_line = ctxt->input->line;
      self->m_column = ctxt->input->col;
    }
  }
  // Must be called from inside a catch block, where current_exception still refers to the
  // handler's exception. Parse rethrows it after libxml2 has returned.
  void Capture() {
    pending = std::current_exception();
    if (ctxt) xmlStopParser(ctxt);
  }

  // libxml2 passes namespaces as pairs (prefix, URI) and attributes as groups of five: local name,
  // prefix, URI, value start, value end. Attribute values are not zero-terminated, hence the end
  // pointer. Namespace declarations come first in the list given to the sub-parser, as ordinary
  // attributes.
  static void StartNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*,
                      int nbNs, const xmlChar** ns, int nbAtts, int, const xmlChar** a) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      CachedName& element = b->Cached(prefix, local);
      tqXmlSubParser* owner = b->Owner(element);
      // Values go one after the other into one buffer sized for all of them first (a value
      // never has more UTF-16 units than UTF-8 bytes); names point at the cache.
      const size_t count = static_cast<size_t>(nbNs) + static_cast<size_t>(nbAtts);
      // Starts at `count` to leave room for one terminator per value. For a="xy" b="z" that is 2 +
      // 2 + 1 = 5 units. The buffer must not grow during the loops below, since out->value already
      // points into it.
      size_t units = count;
      for (int i = 0; i < nbNs; ++i)
        if (const xmlChar* uri = ns[2 * i + 1]) units += static_cast<size_t>(xmlStrlen(uri));
      for (int i = 0; i < nbAtts; ++i) units += static_cast<size_t>(a[5 * i + 4] - a[5 * i + 3]);
      char16_t* w = Room(b->values, units);
      // One extra entry holds the null pair that ends the list. The vector is not shrunk, so
      // entries of an earlier, longer list may remain behind that pair.
      if (b->atts.size() < count + 1) b->atts.resize(count + 1);
      ZuXmlAttributeValue* out = b->atts.data();
      for (int i = 0; i < nbNs; ++i, ++out) {
        out->name = b->Cached(ns[2 * i], &kXmlnsKey).text.c_str();
        out->value = w;
        if (const xmlChar* uri = ns[2 * i + 1]) w = Convert<true>(uri, End(uri), w);
        *w++ = 0;
      }
      for (int i = 0; i < nbAtts; ++i, ++out) {
        out->name =
            b->Attribute(element, static_cast<size_t>(i), a[5 * i + 1], a[5 * i]).text.c_str();
        out->value = w;
        w = Convert<true>(a[5 * i + 3], a[5 * i + 4], w);
        *w++ = 0;
      }
      *out = {nullptr, nullptr};
      b->open.push_back(&element);
      b->self->DispatchStartResolved(element.text.c_str(), owner, b->atts.data());
    } catch (...) {
      b->Capture();
    }
  }
  // The name comes from the stack of open elements, without hashing; the lookup is a fallback for
  // an end tag with nothing open. Events dropped after a failure do not pop, which does no harm
  // because no later event is routed.
  static void EndNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      CachedName* element;
      if (b->open.empty()) {
        element = &b->Cached(prefix, local);
      } else {
        element = b->open.back();
        b->open.pop_back();
      }
      b->self->DispatchEnd(element->text.c_str());
    } catch (...) {
      b->Capture();
    }
  }
  // libxml2 may deliver one run of text in several calls, so receivers have to append. The extra
  // unit in the buffer is for the terminating zero, which the reported length leaves out.
  static void Characters(void* ud, const xmlChar* ch, int len) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live() || len <= 0) return;
    try {
      b->Position();
      char16_t* w = Room(b->chars, static_cast<size_t>(len) + 1);
      char16_t* e = Convert<false>(ch, ch + len, w);
      *e = 0;
      b->self->DispatchText(w, static_cast<int32_t>(e - w));
    } catch (...) {
      b->Capture();
    }
  }
  // An instruction without data arrives as a null pointer and is passed on as an empty string.
  static void PI(void* ud, const xmlChar* target, const xmlChar* data) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      b->name.clear();
      AppendValue(target, End(target), b->name, false);
      b->text.clear();
      if (data) AppendValue(data, End(data), b->text, false);
      b->self->DispatchProcessingInstruction(b->name.c_str(), b->text.c_str());
    } catch (...) {
      b->Capture();
    }
  }
  static xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
  static void StructuredError(void*, xmlErrorPtr) {}  // read back through xmlCtxtGetLastError
};

// libxml2 sets up its global tables once per process, before the first parser of any thread.
tqCompositeQuillet::tqCompositeQuillet() { libxml2init::Ensure(); }

// Adopted sub-parsers are deleted in reverse order of registration, so those that Initialize
// registered go before the one that brought them in. Tables and result are emptied first, so a
// destructor that calls back into the composite finds nothing registered.
tqCompositeQuillet::~tqCompositeQuillet() {
  std::vector<tqXmlSubParser*> adopted;
  for (auto it = m_registered.rbegin(); it != m_registered.rend(); ++it)
    if (it->adopted) adopted.push_back(it->parser);
  m_registered.clear();
  m_claims.clear();
  m_frames.clear();
  m_result.release();
  for (tqXmlSubParser* p : adopted) delete p;
}

int32_t tqCompositeQuillet::Register(tqXmlSubParser* sp, bool adopt) {
  try {
    return RegisterParser(sp, adopt);
  } catch (const std::bad_alloc&) {
    // Out of memory: not registered, like a refused registration.
    if (sp && IsRegistered(sp)) Unregister(sp);
    // Memory can run out after some claims were written but before the entry was stored.
    // Unregister has no entry to work from then, so the claims are swept by owner.
    for (auto it = m_claims.begin(); it != m_claims.end();)
      it = it->second == sp ? m_claims.erase(it) : std::next(it);
    ++m_claimsVersion;
    return kFail;
  }
}

// Checks all tags before writing any claim, so a refused sub-parser changes nothing. A tag listed
// twice by the same sub-parser is accepted.
int32_t tqCompositeQuillet::RegisterParser(tqXmlSubParser* sp, bool adopt) {
  if (!sp) return kFail;
  for (const Entry& e : m_registered)
    if (e.parser == sp) return kFail;
  std::vector<const char16_t*> tags;
  if (sp->GetRootTags(tags) < 0 || tags.empty()) return kFail;
  Entry entry{sp, adopt, {}};
  for (const char16_t* t : tags) {
    if (!t || !*t) return kFail;
    std::u16string key(t);
    auto it = m_claims.find(key);
    if (it != m_claims.end() && it->second != sp) return kFail;
    entry.roots.push_back(std::move(key));
  }
  for (const auto& r : entry.roots) m_claims[r] = sp;
  ++m_claimsVersion;
  // The entry is stored before the two calls below, so that the sub-parser already counts as
  // registered when they call back. Nested registrations may move the vector, which is why the
  // code after them works with `sp` and not with a reference to the entry.
  m_registered.push_back(std::move(entry));
  int32_t st;
  try {
    sp->NotifyRegistered(*this);
    st = sp->Initialize(*this);  // may register further sub-parsers
  } catch (...) {
    Unregister(sp);
    throw;
  }
  if (st < 0) {
    Unregister(sp);
    return st;
  }
  return 0;
}

bool tqCompositeQuillet::IsRegistered(const tqXmlSubParser* sp) const {
  for (const Entry& e : m_registered)
    if (e.parser == sp) return true;
  return false;
}

int32_t tqCompositeQuillet::Unregister(tqXmlSubParser* sp) {
  auto it = std::find_if(m_registered.begin(), m_registered.end(),
                         [sp](const Entry& e) { return e.parser == sp; });
  if (it == m_registered.end()) return kFail;
  for (const auto& r : it->roots) {
    auto c = m_claims.find(r);
    if (c != m_claims.end() && c->second == sp) m_claims.erase(c);
  }
  ++m_claimsVersion;
  m_registered.erase(it);
  return 0;
}

void tqCompositeQuillet::ClearAll() {
  // An index stays usable if a Clear registers another sub-parser and the vector moves; an
  // iterator would not.
  for (size_t i = 0; i < m_registered.size(); ++i) m_registered[i].parser->Clear();
}

// Writes the shared key m_lookup although it is const, so two threads must not call it on the same
// composite at once.
tqXmlSubParser* tqCompositeQuillet::FindRootOwner(const char16_t* name) const {
  m_lookup.assign(name ? name : u"");
  auto it = m_claims.find(m_lookup);
  return it == m_claims.end() ? nullptr : it->second;
}

// The first error wins; later ones, often mere consequences of it, are ignored. m_ctxt is null
// when events come from a script, and then there is no parser to stop.
void tqCompositeQuillet::Fail(std::string text) {
  if (m_failed) return;
  m_failed = true;
  m_errorText = std::move(text);
  m_errorLine = m_line;
  m_errorColumn = m_column;
  if (m_ctxt) xmlStopParser(static_cast<xmlParserCtxtPtr>(m_ctxt));
}

// Resets what belongs to one document; registrations and claims stay. A caller that dispatches
// events directly has to call this before each new document.
void tqCompositeQuillet::BeginDocument() {
  m_frames.clear();
  m_result.release();
  m_sawRoot = false;
  m_rootClosed = false;
  m_failed = false;
  m_errorText.clear();
  m_errorLine = m_errorColumn = 0;
  m_line = m_column = 0;
}

void tqCompositeQuillet::DispatchStart(const char16_t* name, const ZuXmlAttributeValue* atts) {
  DispatchStartResolved(name, FindRootOwner(name), atts);
}

void tqCompositeQuillet::DispatchStartResolved(const char16_t* name, tqXmlSubParser* owner,
                                               const ZuXmlAttributeValue* atts) {
  if (m_failed) return;
  if (m_frames.empty()) {
    if (m_rootClosed) return Fail("content after the root element");
    if (!owner)
      return Fail("no sub-parser for root element " + ver18e::Utf16ToUtf8(name ? name : u""));
    m_sawRoot = true;
    m_frames.push_back({owner, 0});
    owner->StartRootElement(name, atts);
    return;
  }
  Frame& top = m_frames.back();
  // Say P claims R and Q claims D. In `<R><x><D/></x></R>`, R opens a frame for P, x raises its
  // depth to 1, and D opens a frame for Q at depth 0. A root tag claimed by the parser already in
  // charge opens no frame and is an ordinary inner element.
  if (owner && owner != top.parser) {
    m_frames.push_back({owner, 0});
    owner->StartRootElement(name, atts);
    return;
  }
  ++top.depth;
  top.parser->StartElement(name, atts);
}

void tqCompositeQuillet::DispatchEnd(const char16_t* name) {
  if (m_failed) return;
  if (m_frames.empty()) return Fail("end tag outside the root element");
  Frame& top = m_frames.back();
  // Depth alone decides between an inner end and a root end; the name is passed on without being
  // compared. In the example above, D ends at depth 0, so Q's frame closes and its element goes to
  // P while x is still open.
  if (top.depth > 0) {
    --top.depth;
    top.parser->EndElement(name);
    return;
  }
  izu_ptr<itqXmlElement> element;
  top.parser->EndRootElement(name, element);
  m_frames.pop_back();
  if (m_frames.empty()) {
    m_result = element;
    m_rootClosed = true;
  } else {
    m_frames.back().parser->ParsedIzuElement(element);
  }
}

void tqCompositeQuillet::DispatchText(const char16_t* text, int32_t length) {
  if (m_failed || m_frames.empty() || length <= 0) return;
  m_frames.back().parser->CharacterData(text, length);
}

void tqCompositeQuillet::DispatchProcessingInstruction(const char16_t* target,
                                                       const char16_t* data) {
  if (m_failed || m_frames.empty()) return;
  m_frames.back().parser->ProcessingInstruction(target, data);
}

// Both checks go through Fail only if nothing failed before, so an earlier error keeps its text
// and position. Open frames are discarded without telling their sub-parsers.
int32_t tqCompositeQuillet::EndDocument(izu_ptr<itqXmlElement>& out) {
  if (!m_failed && !m_sawRoot) Fail("no root element");
  if (!m_failed && !m_frames.empty()) Fail("the document ended inside an open element");
  m_frames.clear();
  if (m_failed) {
    m_result.release();
    return kFail;
  }
  out = m_result;
  m_result.release();
  return 0;
}

namespace {
// xmlFreeParserCtxt does not free the document a context may hold, so that is freed first, while
// the pointer can still be read.
struct CtxtDeleter {
  void operator()(xmlParserCtxt* c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    xmlFreeParserCtxt(c);
  }
};
}  // namespace

// Sets the error fields directly: Fail takes a ready-made string, and building one may itself need
// memory. If even the short text cannot be stored, it stays empty and the result code still tells
// of the failure.
int32_t tqCompositeQuillet::OutOfMemory(izu_ptr<itqXmlElement>& out) {
  m_frames.clear();
  m_result.release();
  out.release();
  m_failed = true;
  m_errorText.clear();
  try {
    m_errorText = "out of memory";
  } catch (const std::bad_alloc&) {
  }
  m_errorLine = m_line;
  m_errorColumn = m_column;
  return kFail;
}

int32_t tqCompositeQuillet::ParseMemory(const void* bytes, size_t size, izu_ptr<itqXmlElement>& out,
                                        size_t chunkSize) {
  if (m_parsing) return kFail;  // not re-entrant
  try {
    // Allocation failures outside the callbacks, such as in the Bridge's own tables while it is
    // set up, arrive here as exceptions. Those inside callbacks come by way of bridge.pending.
    return Parse(bytes, size, out, chunkSize);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(out);
  }
}

int32_t tqCompositeQuillet::Parse(const void* bytes, size_t size, izu_ptr<itqXmlElement>& out,
                                  size_t chunkSize) {
  // A chunk of 0 would never advance the loop, and xmlParseChunk takes its length as an int, so
  // the size is capped at 2^30.
  if (chunkSize == 0) chunkSize = 65536;
  if (chunkSize > (1u << 30)) chunkSize = 1u << 30;
  BeginDocument();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Without this magic value libxml2 would not use the namespace-aware start and end callbacks set
  // below.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &Bridge::StartNs;
  sax.endElementNs = &Bridge::EndNs;
  sax.characters = &Bridge::Characters;
  sax.cdataBlock = &Bridge::Characters;
  sax.ignorableWhitespace = &Bridge::Characters;
  sax.processingInstruction = &Bridge::PI;
  sax.resolveEntity = &Bridge::RefuseEntity;
  sax.serror = &Bridge::StructuredError;

  const char* p = static_cast<const char*>(bytes);
  // libxml2 compares a start tag's attributes pair by pair: a tag with very many of them would
  // take time quadratic in their number.
  const size_t crowded = libxml2init::CrowdedTag(p, size, kMaxAttributes);
  if (crowded != std::string::npos) {
    m_failed = true;
    m_errorText = "an element has more than " + std::to_string(kMaxAttributes) + " attributes";
    m_errorLine = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < crowded; ++i)
      if (p[i] == '\n') {
        ++m_errorLine;
        lineStart = i + 1;
      }
    m_errorColumn = static_cast<int>(crowded - lineStart + 1);
    return EndDocument(out);
  }

  Bridge bridge;
  bridge.self = this;
  // The first bytes go in at creation so that libxml2 can detect the encoding from them. The loop
  // below continues after them.
  size_t first = std::min<size_t>(size, 4);
  // Declared after `bridge`, so the parser is freed while the object its callbacks use still
  // exists.
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(
      xmlCreatePushParserCtxt(&sax, &bridge, p, static_cast<int>(first), nullptr));
  if (!ctxt) {
    m_errorText = "cannot create the XML parser";
    return kFail;
  }
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ctxt->replaceEntities = 0;
  ctxt->loadsubset = 0;
  ctxt->validate = 0;
  bridge.ctxt = ctxt.get();
  m_ctxt = ctxt.get();
  m_parsing = true;
  // Runs on every way out, including a rethrown exception. If m_parsing stayed set, the composite
  // would refuse all later parses.
  struct Reset {
    tqCompositeQuillet* c;
    ~Reset() {
      c->m_ctxt = nullptr;
      c->m_parsing = false;
    }
  } reset{this};

  size_t pos = first;
  int rc = 0;
  bool stop = false;
  while (!stop) {
    size_t n = std::min(chunkSize, size - pos);
    // With 10 bytes and a chunk size of 4, the loop passes 4 and then 2 bytes, the second time as
    // the last. For input of up to 4 bytes it still runs once with length 0, because libxml2 must
    // be told that the input has ended.
    bool last = pos + n >= size;
    rc = xmlParseChunk(ctxt.get(), p + pos, static_cast<int>(n), last ? 1 : 0);
    pos += n;
    if (bridge.pending || m_failed || rc != 0 || !ctxt->wellFormed || ctxt->disableSAX || last)
      stop = true;
  }
  // Tested before the parse result, because stopping the parser also leaves an error code that
  // would otherwise hide the handler's exception.
  if (bridge.pending) {
    m_frames.clear();
    m_result.release();
    ctxt.reset();  // free the parser before the exception leaves
    try {
      std::rethrow_exception(bridge.pending);
    } catch (const std::bad_alloc&) {
      // Not a handler's error: the parse fails like a malformed document.
      bridge.pending = nullptr;
      return OutOfMemory(out);
    }
  }
  // A routing error has set m_failed and stopped the parser; skipping this block keeps its message
  // instead of libxml2's report of the stop. The column is read from int2, where libxml2 stores
  // it.
  if (!m_failed && (rc != 0 || !ctxt->wellFormed)) {
    const xmlError* e = xmlCtxtGetLastError(ctxt.get());
    std::string msg = e && e->message ? e->message : "malformed XML";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    m_failed = true;
    m_errorText = msg;
    m_errorLine = e ? e->line : m_line;
    m_errorColumn = e ? e->int2 : m_column;
  }
  return EndDocument(out);
}

int32_t tqCompositeQuillet::ParseFile(const std::string& path, izu_ptr<itqXmlElement>& out,
                                      size_t chunkSize) {
  if (m_parsing) return kFail;
  std::string data;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // Clears the error position of an earlier parse, so a file that cannot be opened does not
      // report an old line.
      BeginDocument();
      m_errorText = "cannot open " + path;
      return kFail;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    // OutOfMemory copies the current position, so it is reset first; no event of this file has
    // been delivered yet.
    BeginDocument();
    return OutOfMemory(out);
  }
  return ParseMemory(data.data(), data.size(), out, chunkSize);
}

}  // namespace TessaroTools
