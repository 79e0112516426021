#include "vpxml/ZuQuillet.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

#include "ver18e/utf.h"
#include "libxml2init/libxml2init.h"

namespace {

// UTF-8 to UTF-16 (ASCII runs take a fast path there); appends to `out`.
void AppendUtf8(const char* s, size_t n, std::u16string& out) {
  ver18e::AppendUtf8AsUtf16(s, n, out);
}

void AppendXml(const xmlChar* s, std::u16string& out) {
  if (s) AppendUtf8(reinterpret_cast<const char*>(s), static_cast<size_t>(xmlStrlen(s)), out);
}

// UTF-8 to UTF-16 into `w`, which has room for `n` units; returns the end of what was written.
char16_t* PutUtf8(const char* s, size_t n, char16_t* w) {
  return n ? w + ver18e::Utf8ToUtf16Units(s, n, w) : w;
}

// Attribute values as libxml2 hands them out without entity substitution: an ampersand comes
// back as "&#38;", which is undone here.  Writes at `w` (room for e - b units) and returns the
// end of what was written.
char16_t* PutAttributeValue(const xmlChar* b, const xmlChar* e, char16_t* w) {
  const char* s = reinterpret_cast<const char*>(b);
  size_t n = static_cast<size_t>(e - b);
  size_t i = 0;
  while (i < n) {
    const char* amp = static_cast<const char*>(std::memchr(s + i, '&', n - i));
    size_t stop = amp ? static_cast<size_t>(amp - s) : n;
    w = PutUtf8(s + i, stop - i, w);
    if (!amp) break;
    *w++ = u'&';
    i = (n - stop >= 5 && std::memcmp(s + stop, "&#38;", 5) == 0) ? stop + 5 : stop + 1;
  }
  return w;
}

int32_t MapError(int libxmlCode) {
  switch (libxmlCode) {
    case XML_ERR_NO_MEMORY:
      return ZuQuillet::ZU_ERROR_NO_MEMORY;
    case XML_ERR_DOCUMENT_EMPTY:
      return ZuQuillet::ZU_ERROR_NO_ELEMENTS;
    case XML_ERR_DOCUMENT_END:
      return ZuQuillet::ZU_ERROR_JUNK_AFTER_DOC_ELEMENT;
    case XML_ERR_TAG_NAME_MISMATCH:
      return ZuQuillet::ZU_ERROR_TAG_MISMATCH;
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LITERAL_NOT_FINISHED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_COMMENT_NOT_FINISHED:
    case XML_ERR_PI_NOT_FINISHED:
    case XML_ERR_DOCTYPE_NOT_FINISHED:
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_LTSLASH_REQUIRED:
      return ZuQuillet::ZU_ERROR_UNCLOSED_TOKEN;
    case XML_ERR_ATTRIBUTE_REDEFINED:
      return ZuQuillet::ZU_ERROR_DUPLICATE_ATTRIBUTE;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
    case XML_ERR_UNPARSED_ENTITY:
    case XML_ERR_ENTITY_PE_INTERNAL:
      return ZuQuillet::ZU_ERROR_UNDEFINED_ENTITY;
    case XML_ERR_ENTITY_LOOP:
      return ZuQuillet::ZU_ERROR_RECURSIVE_ENTITY_REF;
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
      return ZuQuillet::ZU_ERROR_BAD_CHAR_REF;
    case XML_ERR_RESERVED_XML_NAME:
      return ZuQuillet::ZU_ERROR_MISPLACED_XML_PI;
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
      return ZuQuillet::ZU_ERROR_UNKNOWN_ENCODING;
    case XML_ERR_CDATA_NOT_FINISHED:
      return ZuQuillet::ZU_ERROR_UNCLOSED_CDATA_SECTION;
    case XML_ERR_EXT_ENTITY_STANDALONE:
    case XML_ERR_ENTITY_IS_EXTERNAL:
    case XML_IO_NETWORK_ATTEMPT:
      return ZuQuillet::ZU_ERROR_EXTERNAL_ENTITY_HANDLING;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_LT_IN_ATTRIBUTE:
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_LT_REQUIRED:
    case XML_ERR_SPACE_REQUIRED:
    case XML_ERR_EQUAL_REQUIRED:
    case XML_ERR_MISPLACED_CDATA_END:
      return ZuQuillet::ZU_ERROR_INVALID_TOKEN;
    case XML_ERR_NAME_TOO_LONG:
      return ZuQuillet::ZU_ERROR_LIMIT_EXCEEDED;
    case XML_ERR_USER_STOP:
      return ZuQuillet::ZU_ERROR_ABORTED;
    default:
      return ZuQuillet::ZU_ERROR_SYNTAX;
  }
}

struct CtxtDeleter {
  void operator()(xmlParserCtxt* c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    xmlFreeParserCtxt(c);
  }
};

}  // namespace

// libxml2 SAX2 callbacks.  None of them lets an exception escape into libxml2: the first one
// is kept, the parser is stopped, and Parse rethrows it.
//
// Text is gathered until the next other event and handed to CharacterDataHandler in one piece
// then, at the end of every Parse call, or once it holds kTextPiece units.
struct ZuQuillet::Bridge {
  static constexpr size_t kTextPiece = size_t{1} << 16;

  ZuQuillet* self = nullptr;
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt;
  std::exception_ptr pending;
  std::u16string text;  // storage of the gathered text: its first textLength units
  size_t textLength = 0;
  std::u16string attText;  // storage of the values of the start tag being handed out
  std::vector<ZuXmlAttributeValue> atts;
  std::u16string otherName, otherText;  // processing instructions and comments
  std::string head;  // first bytes, held until there are enough to tell the encoding
  // libxml2 compares a start tag's attributes pair by pair: a tag with very many of them would
  // take time quadratic in their number, so they are counted as the bytes come.
  libxml2init::TagScanner tags{10000};
  // Whether the scanner has not read the bytes from libxml2's read position on (see Scan).
  bool scannerBehind = false;
  bool sawRoot = false;
  int firstCode = 0;
  std::string firstMessage;
  int firstLine = 0;
  int firstColumn = 0;
  size_t depth = 0;  // open elements

  bool Live() const { return !pending; }
  void Capture() {
    pending = std::current_exception();
    if (ctxt) xmlStopParser(ctxt.get());
  }
  void QualifiedName(const xmlChar* prefix, const xmlChar* local, std::u16string& out) {
    out.clear();
    if (prefix) {
      AppendXml(prefix, out);
      out.push_back(u':');
    }
    AppendXml(local, out);
  }
  // Element and attribute names come from the parser's dictionary, one pointer per distinct
  // name for the whole parse: the UTF-16 form of each (prefix, local name) pair is made once.
  // Entries never move while the parse lasts.  The names met last are found again through a
  // small table indexed by the pointers, before the map.
  struct NameKey {
    const xmlChar* prefix;
    const xmlChar* local;
    bool operator==(const NameKey& o) const { return prefix == o.prefix && local == o.local; }
  };
  struct NameKeyHash {
    size_t operator()(const NameKey& k) const {
      return static_cast<size_t>(
          (reinterpret_cast<uintptr_t>(k.local) ^ (reinterpret_cast<uintptr_t>(k.prefix) << 1)) *
              0x9E3779B97F4A7C15ull >>
          17);
    }
  };
  std::unordered_map<NameKey, std::u16string, NameKeyHash> names;
  struct RecentName {
    NameKey key{nullptr, nullptr};
    const std::u16string* name = nullptr;
  };
  static constexpr size_t kRecentNames = 16;
  RecentName recent[kRecentNames];
  const std::u16string& Name(const xmlChar* prefix, const xmlChar* local) {
    const NameKey key{prefix, local};
    RecentName& slot = recent[NameKeyHash()(key) % kRecentNames];
    if (slot.name && slot.key == key) return *slot.name;
    auto [it, added] = names.try_emplace(key);
    if (added) QualifiedName(prefix, local, it->second);
    slot.key = key;
    slot.name = &it->second;
    return it->second;
  }
  void ForgetNames() {
    names.clear();
    for (RecentName& r : recent) r = RecentName{};
  }

  // Whether the scanner may pass over the bytes libxml2 holds unread and the `n` bytes at `p`:
  // libxml2 stands between two pieces of markup, so that the scanner would read from outside
  // any markup there; none of these bytes opens a comment, a CDATA section, a declaration or a
  // processing instruction, so that only text, start tags and end tags follow; and they hold no
  // more equals signs than a tag may, so that no tag among them passes the limit.  The bytes
  // are the document's own (no decoder).  Held bytes are looked at up to kHeldLooked, so that
  // a tag growing over many chunks is not read again with each.
  static constexpr size_t kHeldLooked = size_t{1} << 14;
  bool CanPassOver(const char* p, size_t n) const {
    const xmlParserCtxt& c = *ctxt;
    if (c.inputNr != 1 || !c.input || !c.input->buf || c.input->buf->encoder) return false;
    switch (c.instate) {
      case XML_PARSER_START:
      case XML_PARSER_MISC:
      case XML_PARSER_PROLOG:
      case XML_PARSER_START_TAG:
      case XML_PARSER_CONTENT:
      case XML_PARSER_END_TAG:
      case XML_PARSER_EPILOG:
        break;
      default:
        return false;
    }
    const char* held = reinterpret_cast<const char*>(c.input->cur);
    if (!held || c.input->end < c.input->cur) return false;
    const size_t h = static_cast<size_t>(c.input->end - c.input->cur);
    if (h > kHeldLooked) return false;
    if (OpensMarkup(held, h, 0) || OpensMarkup(p, n, h ? held[h - 1] : 0)) return false;
    // At most the limit of equals signs means at least h + n - limit other bytes.
    const size_t limit = tags.Limit();
    if (h + n <= limit) return true;
    size_t others = h + n - limit;
    if (others <= kOthersLooked) return TakeOthers(held, h, others) || TakeOthers(p, n, others);
    size_t room = limit;
    return TakeEquals(held, h, room) && TakeEquals(p, n, room);
  }
  // Up to this many, the other bytes are found one by one; when more are needed, the equals
  // signs are counted instead.
  static constexpr size_t kOthersLooked = 2048;
  // Takes the bytes of [p, p + n) that are not equals signs from `others`; true once it is 0.
  static bool TakeOthers(const char* p, size_t n, size_t& others) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != '=' && --others == 0) return true;
    return false;
  }
  // Whether "<!" or "<?" occurs in [p, p + n), `before` being the byte before p.
  static bool OpensMarkup(const char* p, size_t n, char before) {
    for (const char mark : {'!', '?'}) {
      const char* e = p + n;
      for (const char* q = p; q < e; ++q) {
        q = static_cast<const char*>(std::memchr(q, mark, static_cast<size_t>(e - q)));
        if (!q) break;
        if ((q == p ? before : q[-1]) == '<') return true;
      }
    }
    return false;
  }
  // Takes the equals signs of [p, p + n) from `room`; false when there are more.
  static bool TakeEquals(const char* p, size_t n, size_t& room) {
    const char* e = p + n;
    for (const char* q = p; q < e; ++q) {
      q = static_cast<const char*>(std::memchr(q, '=', static_cast<size_t>(e - q)));
      if (!q) break;
      if (room == 0) return false;
      --room;
    }
    return true;
  }
  // Counts the attributes of the start tags in the next bytes of the document; false once a tag
  // has more than the limit.  Bytes that cannot hold such a tag go unread (see CanPassOver):
  // the scanner then restarts where libxml2 stands when it is next needed, and reads the bytes
  // libxml2 holds from there on first.
  bool Scan(const char* p, size_t n) {
    if (ctxt && CanPassOver(p, n)) {
      scannerBehind = true;
      return true;
    }
    if (scannerBehind) {
      scannerBehind = false;
      tags.Restart();
      const xmlParserInput& in = *ctxt->input;
      if (!tags.Feed(reinterpret_cast<const char*>(in.cur), static_cast<size_t>(in.end - in.cur)))
        return false;
    }
    return tags.Feed(p, n);
  }

  // Adds text to what is gathered.
  void Gather(const xmlChar* ch, size_t len) {
    if (textLength && textLength + len > kTextPiece) HandText();
    if (!Live()) return;
    if (text.size() < textLength + len) text.resize(std::max(textLength + len, 2 * text.size()));
    textLength = static_cast<size_t>(
        PutUtf8(reinterpret_cast<const char*>(ch), len, text.data() + textLength) - text.data());
    if (textLength >= kTextPiece) HandText();
  }
  // Hands the gathered text to the handler.
  void HandText() {
    const size_t n = textLength;
    textLength = 0;
    if (!n || !Live()) return;
    try {
      self->m_deliveredText = text.data();
      self->m_deliveredLength = static_cast<int32_t>(n);
      self->CharacterDataHandler(text.data(), static_cast<int32_t>(n));
    } catch (...) {
      Capture();
    }
    self->m_deliveredText = nullptr;
  }

  static void StartNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*,
                      int nbNs, const xmlChar** ns, int nbAtts, int, const xmlChar** a) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    b->sawRoot = true;
    ++b->depth;
    try {
      const std::u16string& name = b->Name(prefix, local);
      // Room for every declaration and value first (never more UTF-16 units than UTF-8
      // bytes), so that the text does not move while the list points into it; attribute names
      // point at the name cache.
      size_t units = 0;
      for (int i = 0; i < nbNs; ++i) {
        units += 8;  // "xmlns:" and two terminating zeros
        if (ns[2 * i]) units += static_cast<size_t>(xmlStrlen(ns[2 * i]));
        if (ns[2 * i + 1]) units += static_cast<size_t>(xmlStrlen(ns[2 * i + 1]));
      }
      for (int i = 0; i < nbAtts; ++i)
        units += static_cast<size_t>(a[5 * i + 4] - a[5 * i + 3]) + 1;
      std::u16string& text = b->attText;
      if (text.size() < units) text.resize(units);
      char16_t* w = text.data();
      b->atts.clear();
      for (int i = 0; i < nbNs; ++i) {  // declarations read as the attributes they are
        const char16_t* at = w;
        static constexpr char16_t kXmlns[] = u"xmlns";
        w = std::copy(kXmlns, kXmlns + 5, w);
        if (const xmlChar* p = ns[2 * i]) {
          *w++ = u':';
          w = PutUtf8(reinterpret_cast<const char*>(p), static_cast<size_t>(xmlStrlen(p)), w);
        }
        *w++ = 0;
        const char16_t* valueAt = w;
        if (const xmlChar* uri = ns[2 * i + 1]) w = PutAttributeValue(uri, uri + xmlStrlen(uri), w);
        *w++ = 0;
        b->atts.push_back({at, valueAt});
      }
      for (int i = 0; i < nbAtts; ++i) {
        const char16_t* valueAt = w;
        w = PutAttributeValue(a[5 * i + 3], a[5 * i + 4], w);
        *w++ = 0;
        b->atts.push_back({b->Name(a[5 * i + 1], a[5 * i]).c_str(), valueAt});
      }
      b->atts.push_back({nullptr, nullptr});
      b->self->m_deliveredAtts = b->atts.data();
      b->self->StartElementHandler(name.c_str(), b->atts.data());
    } catch (...) {
      b->Capture();
    }
    b->self->m_deliveredAtts = nullptr;
  }
  static void EndNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    if (b->depth) --b->depth;
    try {
      b->self->EndElementHandler(b->Name(prefix, local).c_str());
    } catch (...) {
      b->Capture();
    }
  }
  static void Characters(void* ud, const xmlChar* ch, int len) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live() || len <= 0) return;
    try {
      b->Gather(ch, static_cast<size_t>(len));
    } catch (...) {
      b->Capture();
    }
  }
  static void PI(void* ud, const xmlChar* target, const xmlChar* data) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    try {
      b->otherName.clear();
      AppendXml(target, b->otherName);
      b->otherText.clear();
      AppendXml(data, b->otherText);
      b->self->ProcessingInstructionHandler(b->otherName.c_str(), b->otherText.c_str());
    } catch (...) {
      b->Capture();
    }
  }
  static void Comment(void* ud, const xmlChar* value) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    try {
      b->otherText.assign(u"<!--");
      AppendXml(value, b->otherText);
      b->otherText += u"-->";
      b->self->DefaultHandler(b->otherText.data(), static_cast<int32_t>(b->otherText.size()));
    } catch (...) {
      b->Capture();
    }
  }
  static void Unparsed(void* ud, const xmlChar* name, const xmlChar* publicId,
                       const xmlChar* systemId, const xmlChar* notation) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    try {
      std::u16string n, p, s, no;
      AppendXml(name, n);
      AppendXml(publicId, p);
      AppendXml(systemId, s);
      AppendXml(notation, no);
      b->self->UnparsedEntityDeclHandler(n.c_str(), nullptr, systemId ? s.c_str() : nullptr,
                                         publicId ? p.c_str() : nullptr, no.c_str());
    } catch (...) {
      b->Capture();
    }
  }
  static void Notation(void* ud, const xmlChar* name, const xmlChar* publicId,
                       const xmlChar* systemId) {
    auto* b = static_cast<Bridge*>(ud);
    b->HandText();
    if (!b->Live()) return;
    try {
      std::u16string n, p, s;
      AppendXml(name, n);
      AppendXml(publicId, p);
      AppendXml(systemId, s);
      b->self->NotationDeclHandler(n.c_str(), nullptr, systemId ? s.c_str() : nullptr,
                                   publicId ? p.c_str() : nullptr);
    } catch (...) {
      b->Capture();
    }
  }
  static xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
  // Keeps the first fatal error: later ones are often consequences of it.
  static void StructuredError(void* ud, xmlErrorPtr e) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b || !e || e->level != XML_ERR_FATAL || b->firstCode) return;
    b->firstCode = e->code ? e->code : XML_ERR_INTERNAL_ERROR;
    b->firstMessage = e->message ? e->message : "";
    b->firstLine = e->line;
    b->firstColumn = e->int2;
  }

  // Creates the libxml2 context with the first bytes of the document (they let it detect the
  // encoding).
  bool Create(const char* bytes, int count) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &StartNs;
    sax.endElementNs = &EndNs;
    sax.characters = &Characters;
    sax.cdataBlock = &Characters;
    sax.ignorableWhitespace = &Characters;
    sax.processingInstruction = &PI;
    sax.comment = &Comment;
    sax.unparsedEntityDecl = &Unparsed;
    sax.notationDecl = &Notation;
    sax.resolveEntity = &RefuseEntity;
    sax.serror = &StructuredError;
    libxml2init::Ensure();
    ForgetNames();  // the pointers of another dictionary
    ctxt.reset(xmlCreatePushParserCtxt(&sax, this, bytes, count, nullptr));
    if (!ctxt) return false;
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    return true;
  }
};

ZuQuillet::ZuQuillet() : m_bridge(new Bridge) { m_bridge->self = this; }

ZuQuillet::~ZuQuillet() = default;

void ZuQuillet::Clear() {
  m_bridge.reset(new Bridge);
  m_bridge->self = this;
  m_error = ZU_ERROR_NONE;
  m_errorLine = m_errorColumn = 0;
  m_errorDetail.clear();
  m_finished = false;
}

void ZuQuillet::StartElementHandler(const char16_t*, const ZuXmlAttributeValue*) {}
void ZuQuillet::EndElementHandler(const char16_t*) {}
void ZuQuillet::CharacterDataHandler(const char16_t*, int32_t) {}
void ZuQuillet::ProcessingInstructionHandler(const char16_t*, const char16_t*) {}
void ZuQuillet::DefaultHandler(const char16_t*, int32_t) {}
void ZuQuillet::UnparsedEntityDeclHandler(const char16_t*, const char16_t*, const char16_t*,
                                          const char16_t*, const char16_t*) {}
void ZuQuillet::NotationDeclHandler(const char16_t*, const char16_t*, const char16_t*,
                                    const char16_t*) {}
int32_t ZuQuillet::ExternalEntityRefHandler(const char16_t*, const char16_t*, const char16_t*,
                                            const char16_t*) {
  return 0;
}

void ZuQuillet::Fail(int32_t code, std::string detail, int32_t line, int32_t column) {
  if (m_error != ZU_ERROR_NONE) return;
  m_error = code;
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  m_errorDetail = std::move(detail);
  m_errorLine = line;
  m_errorColumn = column;
}

bool ZuQuillet::Parse(const char* bytes, int32_t count, bool isFinal) {
  if (m_error != ZU_ERROR_NONE) return false;
  if (m_finished) {
    Fail(ZU_ERROR_FINISHED, "the document was already ended", 0, 0);
    return false;
  }
  if (!bytes || count < 0) count = 0;
  Bridge& b = *m_bridge;
  if (count && !b.Scan(bytes, static_cast<size_t>(count))) {
    Fail(ZU_ERROR_LIMIT_EXCEEDED, "an element has more than 10000 attributes", 0, 0);
    return false;
  }
  const char* p = bytes;
  int n = count;
  if (!b.ctxt) {
    // libxml2 tells the encoding from the first four bytes: hold them until they are there.
    if (n) b.head.append(p, static_cast<size_t>(n));
    if (b.head.size() < 4 && !isFinal) return true;
    const int first = b.head.size() < 4 ? static_cast<int>(b.head.size()) : 4;
    if (!b.Create(first ? b.head.data() : nullptr, first)) {
      Fail(ZU_ERROR_NO_MEMORY, "cannot create the XML parser", 0, 0);
      return false;
    }
    const size_t held = b.head.size() - static_cast<size_t>(first);
    if (held > static_cast<size_t>(INT_MAX)) {
      Fail(ZU_ERROR_LIMIT_EXCEEDED, "chunk too large", 0, 0);
      return false;
    }
    b.head.erase(0, static_cast<size_t>(first));
    p = b.head.data();
    n = static_cast<int>(held);
  }
  if (isFinal) m_finished = true;
  const int rc = xmlParseChunk(b.ctxt.get(), n ? p : nullptr, n, isFinal ? 1 : 0);
  b.HandText();  // the text read up to here, before anything is said of the chunk
  if (b.head.capacity()) std::string().swap(b.head);  // the held bytes are parsed now
  if (b.pending) {
    Fail(ZU_ERROR_ABORTED, "a handler failed", 0, 0);
    std::exception_ptr e = b.pending;
    b.pending = nullptr;
    b.ctxt.reset();  // the stopped parser is not fed again
    std::rethrow_exception(e);
  }
  if (rc != 0 || !b.ctxt->wellFormed) {
    const xmlError* e = xmlCtxtGetLastError(b.ctxt.get());
    int code = b.firstCode;
    std::string message = b.firstMessage;
    int line = b.firstLine, column = b.firstColumn;
    if (!code) {
      code = e && e->code ? e->code : (rc ? rc : XML_ERR_INTERNAL_ERROR);
      message = e && e->message ? e->message : "malformed XML";
      line = e ? e->line : 0;
      column = e ? e->int2 : 0;
    }
    int32_t mapped = MapError(code);
    // At the end of the input libxml2 says "extra content" for a document that ended early.
    if (isFinal && code == XML_ERR_DOCUMENT_END) {
      if (!b.sawRoot)
        mapped = ZU_ERROR_NO_ELEMENTS;
      else if (b.depth)
        mapped = ZU_ERROR_UNCLOSED_TOKEN;
    }
    Fail(mapped, message, line, column);
    b.ctxt.reset();
    return false;
  }
  if (isFinal) b.ctxt.reset();
  return true;
}

const char16_t* ZuQuillet::ErrorString(int32_t code) {
  static const char16_t* const kTexts[ZU_ERROR_COUNT] = {
      u"no error",
      u"out of memory",
      u"syntax error",
      u"Document is empty",
      u"not well-formed (invalid token)",
      u"unclosed token",
      u"partial character",
      u"mismatched tag",
      u"duplicate attribute",
      u"junk after document element",
      u"undefined entity",
      u"recursive entity reference",
      u"reference to invalid character number",
      u"XML or text declaration not at start of entity",
      u"unknown encoding",
      u"unclosed CDATA section",
      u"error in processing external entity reference",
      u"parser limit exceeded",
      u"parsing aborted",
      u"parsing finished",
  };
  if (code < 0 || code >= ZU_ERROR_COUNT) return u"unknown error";
  return kTexts[code];
}
