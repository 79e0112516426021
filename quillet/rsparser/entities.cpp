#include "rsparser/entities.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <string>

#include "libxml2init/libxml2init.h"
#include "ver18e/utf.h"
#include "win/utf.h"

namespace quillet {

namespace {

constexpr size_t kMaxReference = 64;  // longer "&...;" runs are text

bool IsNameUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u':' || c == u'-' || c == u'.' || c >= 0x80;
}
bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Length of the well-formed reference starting at `p` (at its "&"), 0 when there is none.
size_t ReferenceLength(const char16_t* p, const char16_t* end) {
  const char16_t* q = p + 1;
  if (q < end && *q == u'#') {
    ++q;
    bool hex = q < end && *q == u'x';
    if (hex) ++q;
    const char16_t* digits = q;
    while (q < end && (hex ? IsHex(*q) : (*q >= u'0' && *q <= u'9'))) ++q;
    if (q == digits) return 0;
  } else {
    const char16_t* first = q;
    if (q < end && ((*q >= u'0' && *q <= u'9') || *q == u'-' || *q == u'.')) return 0;
    while (q < end && IsNameUnit(*q)) ++q;
    if (q == first) return 0;
  }
  if (q >= end || *q != u';') return 0;
  size_t n = static_cast<size_t>(q - p) + 1;
  return n > kMaxReference ? 0 : n;
}

// Collects libxml2's messages for one decoding run (the thread's current sink).
struct ErrorSink {
  int errors = 0;
};
thread_local ErrorSink* t_sink = nullptr;
void StructuredError(void*, xmlErrorPtr error) {
  if (t_sink && error && error->level >= XML_ERR_ERROR) ++t_sink->errors;
}
void GenericError(void*, const char*, ...) {
  if (t_sink) ++t_sink->errors;
}

// Routes the thread's libxml2 messages to a sink while it lives.
class ErrorRoute {
 public:
  explicit ErrorRoute(ErrorSink& sink)
      : m_previousSink(t_sink),
        m_structured(xmlStructuredError),
        m_structuredData(xmlStructuredErrorContext),
        m_generic(xmlGenericError),
        m_genericData(xmlGenericErrorContext) {
    t_sink = &sink;
    xmlSetStructuredErrorFunc(nullptr, &StructuredError);
    xmlSetGenericErrorFunc(nullptr, &GenericError);
  }
  ~ErrorRoute() {
    xmlSetStructuredErrorFunc(m_structuredData, m_structured);
    xmlSetGenericErrorFunc(m_genericData, m_generic);
    t_sink = m_previousSink;
  }
  ErrorRoute(const ErrorRoute&) = delete;
  ErrorRoute& operator=(const ErrorRoute&) = delete;

 private:
  ErrorSink* m_previousSink;
  xmlStructuredErrorFunc m_structured;
  void* m_structuredData;
  xmlGenericErrorFunc m_generic;
  void* m_genericData;
};

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The predefined entities and character references, decoded by the rules of XML itself
// (libxml2 2.9's string decoder reports a reference loop for "&amp;" and "&lt;").  False when
// `ref` ("&...;") is neither, or names no allowed character.
bool DecodeBuiltIn(std::u16string_view ref, std::u16string& out, bool& handled) {
  static const std::pair<std::u16string_view, char16_t> predefined[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
  handled = true;
  for (const auto& p : predefined)
    if (ref == p.first) {
      out.push_back(p.second);
      return true;
    }
  if (ref.size() < 4 || ref[1] != u'#') {
    handled = false;
    return false;
  }
  const bool hex = ref[2] == u'x';
  uint32_t c = 0;
  for (size_t i = hex ? 3 : 2; i + 1 < ref.size(); ++i) {
    const char16_t d = ref[i];
    const uint32_t v = d <= u'9' ? d - u'0' : (d | 0x20) - u'a' + 10;
    c = c * (hex ? 16 : 10) + v;
    if (c > 0x10FFFF) return false;
  }
  if (!IsXmlChar(c)) return false;
  win::AppendCodePoint(out, c);
  return true;
}

}  // namespace

int DecodeGeneralEntities(ucs2string& text) {
  const char16_t* begin = text.data();
  const char16_t* end = begin + text.length();
  const char16_t* amp = begin;
  while (amp < end && *amp != u'&') ++amp;
  if (amp == end) return 0;

  std::u16string out;
  out.reserve(text.length());
  int kept = 0;
  ErrorSink sink;
  ErrorRoute route(sink);
  xmlParserCtxtPtr ctxt = nullptr;  // made for the first reference libxml2 has to look up
  const char16_t* p = begin;
  while (p < end) {
    if (*p != u'&') {
      out.push_back(*p++);
      continue;
    }
    const size_t n = ReferenceLength(p, end);
    if (n == 0) {
      out.push_back(*p++);  // a stray "&" is text
      continue;
    }
    const std::u16string_view ref(p, n);
    p += n;
    bool handled = false;
    if (DecodeBuiltIn(ref, out, handled)) continue;
    if (!handled) {
      // Another general entity: only libxml2's context can know it.
      if (!ctxt) {
        libxml2init::Ensure();
        const std::string bytes = ver18e::Utf16ToUtf8(text.view());
        ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
        if (ctxt) ctxt->options |= XML_PARSE_NONET;
      }
      if (ctxt) {
        const std::string reference = ver18e::Utf16ToUtf8(ref);
        const int before = sink.errors;
        xmlChar* decoded = xmlStringDecodeEntities(
            ctxt, reinterpret_cast<const xmlChar*>(reference.c_str()), XML_SUBSTITUTE_REF, 0, 0, 0);
        const bool ok = decoded && sink.errors == before;
        if (ok)
          ver18e::AppendUtf8AsUtf16(
              reinterpret_cast<const char*>(decoded),
              std::char_traits<char>::length(reinterpret_cast<const char*>(decoded)), out);
        if (decoded) xmlFree(decoded);
        if (ok) continue;
      }
    }
    out.append(ref);  // undecodable: left as it stands
    ++kept;
  }
  if (ctxt) xmlFreeParserCtxt(ctxt);
  text.assign_helper(out.data(), out.size());
  return kept;
}

}  // namespace quillet
