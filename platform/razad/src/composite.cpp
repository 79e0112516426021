#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "razad/razad.h"
#include "ver18e/utf.h"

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
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

// UTF-8 to UTF-16 with a fast path for ASCII runs.
void AppendUtf8(const char* s, size_t n, std::u16string& out) {
  size_t i = 0;
  size_t base = out.size();
  out.resize(base + n);
  char16_t* w = &out[base];
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) *w++ = static_cast<char16_t>(s[i++]);
  out.resize(base + static_cast<size_t>(w - &out[base]));
  if (i < n) ver18e::AppendUtf8AsUtf16(s + i, n - i, out);
}

// Appends UTF-8 bytes as UTF-16; "&#38;" is how libxml2 hands back an ampersand of an
// attribute value when it does not substitute entities, so attribute values undo it.
void AppendValue(const xmlChar* b, const xmlChar* e, std::u16string& out, bool attribute) {
  const char* s = reinterpret_cast<const char*>(b);
  size_t n = static_cast<size_t>(e - b);
  if (!attribute || !std::memchr(s, '&', n)) {
    AppendUtf8(s, n, out);
    return;
  }
  size_t i = 0;
  while (i < n) {
    const char* amp = static_cast<const char*>(std::memchr(s + i, '&', n - i));
    size_t stop = amp ? static_cast<size_t>(amp - s) : n;
    AppendUtf8(s + i, stop - i, out);
    if (!amp) break;
    if (n - stop >= 5 && std::memcmp(s + stop, "&#38;", 5) == 0) {
      out.push_back(u'&');
      i = stop + 5;
    } else {
      out.push_back(u'&');
      i = stop + 1;
    }
  }
}
}  // namespace

// libxml2 SAX2 callbacks.  None of them lets an exception escape into libxml2.
struct tqCompositeQuillet::Bridge {
  tqCompositeQuillet* self = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  std::exception_ptr pending;
  std::u16string name;
  std::u16string text;
  std::u16string attText;
  std::vector<size_t> attOffsets;
  std::vector<ZuXmlAttributeValue> atts;
  // Names come from the parser's dictionary: one pointer per distinct name for the whole
  // parse, so their UTF-16 form and their owner are computed once.
  struct CachedName {
    std::u16string text;
    tqXmlSubParser* owner = nullptr;
    uint64_t version = ~0ull;
  };
  std::unordered_map<const xmlChar*, CachedName> names;
  const std::u16string* cachedText = nullptr;

  CachedName& Cached(const xmlChar* local) {
    auto it = names.find(local);
    if (it == names.end()) {
      it = names.emplace(local, CachedName()).first;
      AppendValue(local, local + xmlStrlen(local), it->second.text, false);
    }
    return it->second;
  }
  const char16_t* Name(const xmlChar* prefix, const xmlChar* local) {
    if (!prefix) return Cached(local).text.c_str();
    QualifiedName(prefix, local);
    return name.c_str();
  }

  bool Live() const { return !pending && !self->m_failed; }
  void Position() {
    if (ctxt && ctxt->input) {
      self->m_line = ctxt->input->line;
      self->m_column = ctxt->input->col;
    }
  }
  void Capture() {
    pending = std::current_exception();
    if (ctxt) xmlStopParser(ctxt);
  }
  void QualifiedName(const xmlChar* prefix, const xmlChar* local) {
    name.clear();
    if (prefix) {
      AppendValue(prefix, prefix + xmlStrlen(prefix), name, false);
      name.push_back(u':');
    }
    AppendValue(local, local + xmlStrlen(local), name, false);
  }

  static void StartNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*,
                      int nbNs, const xmlChar** ns, int nbAtts, int, const xmlChar** a) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      const char16_t* qname;
      tqXmlSubParser* owner;
      if (!prefix) {
        CachedName& cn = b->Cached(local);
        if (cn.version != b->self->m_claimsVersion) {
          cn.owner = b->self->FindRootOwner(cn.text.c_str());
          cn.version = b->self->m_claimsVersion;
        }
        qname = cn.text.c_str();
        owner = cn.owner;
      } else {
        b->QualifiedName(prefix, local);
        qname = b->name.c_str();
        owner = b->self->FindRootOwner(qname);
      }
      b->attText.clear();
      b->attOffsets.clear();
      auto mark = [b] {
        b->attOffsets.push_back(b->attText.size());
      };
      for (int i = 0; i < nbNs; ++i) {
        const xmlChar* p = ns[2 * i];
        const xmlChar* uri = ns[2 * i + 1];
        mark();
        b->attText += u"xmlns";
        if (p) {
          b->attText.push_back(u':');
          AppendValue(p, p + xmlStrlen(p), b->attText, false);
        }
        b->attText.push_back(0);
        mark();
        if (uri) AppendValue(uri, uri + xmlStrlen(uri), b->attText, true);
        b->attText.push_back(0);
      }
      for (int i = 0; i < nbAtts; ++i) {
        const xmlChar* al = a[5 * i];
        const xmlChar* ap = a[5 * i + 1];
        mark();
        if (ap) {
          AppendValue(ap, ap + xmlStrlen(ap), b->attText, false);
          b->attText.push_back(u':');
          AppendValue(al, al + xmlStrlen(al), b->attText, false);
        } else {
          b->attText += b->Cached(al).text;
        }
        b->attText.push_back(0);
        mark();
        AppendValue(a[5 * i + 3], a[5 * i + 4], b->attText, true);
        b->attText.push_back(0);
      }
      b->atts.clear();
      for (size_t i = 0; i + 1 < b->attOffsets.size(); i += 2)
        b->atts.push_back({b->attText.data() + b->attOffsets[i], b->attText.data() + b->attOffsets[i + 1]});
      b->atts.push_back({nullptr, nullptr});
      b->self->DispatchStartResolved(qname, owner, b->atts.data());
    } catch (...) {
      b->Capture();
    }
  }
  static void EndNs(void* ud, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      b->self->DispatchEnd(b->Name(prefix, local));
    } catch (...) {
      b->Capture();
    }
  }
  static void Characters(void* ud, const xmlChar* ch, int len) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live() || len <= 0) return;
    try {
      b->Position();
      b->text.clear();
      AppendValue(ch, ch + len, b->text, false);
      b->self->DispatchText(b->text.data(), static_cast<int32_t>(b->text.size()));
    } catch (...) {
      b->Capture();
    }
  }
  static void PI(void* ud, const xmlChar* target, const xmlChar* data) {
    auto* b = static_cast<Bridge*>(ud);
    if (!b->Live()) return;
    try {
      b->Position();
      b->name.clear();
      AppendValue(target, target + xmlStrlen(target), b->name, false);
      b->text.clear();
      if (data) AppendValue(data, data + xmlStrlen(data), b->text, false);
      b->self->DispatchProcessingInstruction(b->name.c_str(), b->text.c_str());
    } catch (...) {
      b->Capture();
    }
  }
  static xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }
  static void StructuredError(void*, xmlErrorPtr) {}  // read back through xmlCtxtGetLastError
};

// libxml2 sets up its global tables on first use; that must not race between host threads.
tqCompositeQuillet::tqCompositeQuillet() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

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
  for (size_t i = 0; i < m_registered.size(); ++i) m_registered[i].parser->Clear();
}

tqXmlSubParser* tqCompositeQuillet::FindRootOwner(const char16_t* name) const {
  m_lookup.assign(name ? name : u"");
  auto it = m_claims.find(m_lookup);
  return it == m_claims.end() ? nullptr : it->second;
}

void tqCompositeQuillet::Fail(std::string text) {
  if (m_failed) return;
  m_failed = true;
  m_errorText = std::move(text);
  m_errorLine = m_line;
  m_errorColumn = m_column;
  if (m_ctxt) xmlStopParser(static_cast<xmlParserCtxtPtr>(m_ctxt));
}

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
    if (!owner) return Fail("no sub-parser for root element " + ver18e::Utf16ToUtf8(name ? name : u""));
    m_sawRoot = true;
    m_frames.push_back({owner, 0});
    owner->StartRootElement(name, atts);
    return;
  }
  Frame& top = m_frames.back();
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

void tqCompositeQuillet::DispatchProcessingInstruction(const char16_t* target, const char16_t* data) {
  if (m_failed || m_frames.empty()) return;
  m_frames.back().parser->ProcessingInstruction(target, data);
}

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
struct CtxtDeleter {
  void operator()(xmlParserCtxt* c) const {
    if (c->myDoc) xmlFreeDoc(c->myDoc);
    xmlFreeParserCtxt(c);
  }
};
}  // namespace

int32_t tqCompositeQuillet::ParseMemory(const void* bytes, size_t size, izu_ptr<itqXmlElement>& out,
                                        size_t chunkSize) {
  if (m_parsing) return kFail;  // not re-entrant
  if (chunkSize == 0) chunkSize = 65536;
  if (chunkSize > (1u << 30)) chunkSize = 1u << 30;
  BeginDocument();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &Bridge::StartNs;
  sax.endElementNs = &Bridge::EndNs;
  sax.characters = &Bridge::Characters;
  sax.cdataBlock = &Bridge::Characters;
  sax.ignorableWhitespace = &Bridge::Characters;
  sax.processingInstruction = &Bridge::PI;
  sax.resolveEntity = &Bridge::RefuseEntity;
  sax.serror = &Bridge::StructuredError;

  Bridge bridge;
  bridge.self = this;
  const char* p = static_cast<const char*>(bytes);
  size_t first = std::min<size_t>(size, 4);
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
    bool last = pos + n >= size;
    rc = xmlParseChunk(ctxt.get(), p + pos, static_cast<int>(n), last ? 1 : 0);
    pos += n;
    if (bridge.pending || m_failed || rc != 0 || !ctxt->wellFormed || ctxt->disableSAX || last)
      stop = true;
  }
  if (bridge.pending) {
    m_frames.clear();
    m_result.release();
    ctxt.reset();  // free the parser before the exception leaves
    std::rethrow_exception(bridge.pending);
  }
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    BeginDocument();
    m_errorText = "cannot open " + path;
    return kFail;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseMemory(data.data(), data.size(), out, chunkSize);
}

}  // namespace TessaroTools
