// The bare baseline of the quillet benchmarks: libxml2's SAX push parser over the same bytes in
// 64 KB chunks, with handlers that do nothing.  Returns the seconds taken; aborts on malformed
// input, since a baseline that stops early would flatter the ratio.
#pragma once

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

inline void BareSaxStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int,
                         const xmlChar**, int, int, const xmlChar**) {}
inline void BareSaxEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
inline void BareSaxText(void*, const xmlChar*, int) {}
inline void BareSaxError(void*, xmlErrorPtr) {}

// A SAX2 handler set whose callbacks do nothing.
inline xmlSAXHandler BareSaxHandler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = BareSaxStart;
  sax.endElementNs = BareSaxEnd;
  sax.characters = BareSaxText;
  sax.ignorableWhitespace = BareSaxText;
  sax.serror = BareSaxError;
  return sax;
}

inline double BareParse(const std::string& doc) {
  xmlSAXHandler sax = BareSaxHandler();
  auto t0 = std::chrono::steady_clock::now();
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, doc.data(), 4, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  const size_t chunk = 65536;
  for (size_t pos = 4; pos < doc.size(); pos += chunk) {
    size_t n = std::min(chunk, doc.size() - pos);
    xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n), pos + n >= doc.size());
  }
  bool ok = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace bench
