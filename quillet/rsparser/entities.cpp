#include "rsparser/entities.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include <string>

#include "ver18e/utf.h"

namespace quillet {

namespace {

constexpr size_t kMaxReference = 64;  // longer "&...;" runs are text

bool IsNameUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u':' || c == u'-' || c == u'.' || c >= 0x80;
}
bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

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

// Collects libxml2's messages for one decoding run.
struct ErrorSink {
  int errors = 0;
  static void Structured(void* data, xmlErrorPtr error) {
    if (data && error && error->level >= XML_ERR_ERROR) ++static_cast<ErrorSink*>(data)->errors;
  }
  static void Generic(void* data, const char*, ...) {
    if (data) ++static_cast<ErrorSink*>(data)->errors;
  }
};

// Routes the thread's libxml2 messages to a sink while it lives.
class ErrorRoute {
 public:
  explicit ErrorRoute(ErrorSink& sink)
      : m_structured(xmlStructuredError),
        m_structuredData(xmlStructuredErrorContext),
        m_generic(xmlGenericError),
        m_genericData(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(&sink, &ErrorSink::Structured);
    xmlSetGenericErrorFunc(&sink, &ErrorSink::Generic);
  }
  ~ErrorRoute() {
    xmlSetStructuredErrorFunc(m_structuredData, m_structured);
    xmlSetGenericErrorFunc(m_genericData, m_generic);
  }
  ErrorRoute(const ErrorRoute&) = delete;
  ErrorRoute& operator=(const ErrorRoute&) = delete;

 private:
  xmlStructuredErrorFunc m_structured;
  void* m_structuredData;
  xmlGenericErrorFunc m_generic;
  void* m_genericData;
};

}  // namespace

int DecodeGeneralEntities(ucs2string& text) {
  const char16_t* begin = text.data();
  const char16_t* end = begin + text.length();
  const char16_t* amp = begin;
  while (amp < end && *amp != u'&') ++amp;
  if (amp == end) return 0;

  const std::string bytes = ver18e::Utf16ToUtf8(text.view());
  ErrorSink sink;
  ErrorRoute route(sink);
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (!ctxt) return 1;
  if (ctxt->sax) {
    ctxt->sax->serror = &ErrorSink::Structured;
    ctxt->sax->error = &ErrorSink::Generic;
    ctxt->sax->warning = nullptr;
  }
  ctxt->userData = &sink;  // the SAX error channels receive the user data
  ctxt->options |= XML_PARSE_NONET;

  std::u16string out;
  out.reserve(text.length());
  int kept = 0;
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
    const std::string reference = ver18e::Utf16ToUtf8(std::u16string_view(p, n));
    const int before = sink.errors;
    xmlChar* decoded = xmlStringDecodeEntities(ctxt, reinterpret_cast<const xmlChar*>(reference.c_str()),
                                               XML_SUBSTITUTE_REF, 0, 0, 0);
    if (decoded && sink.errors == before && ctxt->wellFormed) {
      ver18e::AppendUtf8AsUtf16(reinterpret_cast<const char*>(decoded),
                                std::char_traits<char>::length(reinterpret_cast<const char*>(decoded)), out);
    } else {
      out.append(p, n);  // undecodable: left as it stands
      ++kept;
      ctxt->wellFormed = 1;
      ctxt->errNo = 0;
    }
    if (decoded) xmlFree(decoded);
    p += n;
  }
  xmlFreeParserCtxt(ctxt);
  text.assign_helper(out.data(), out.size());
  return kept;
}

}  // namespace quillet
