// The report sub-parser building a whole document (reports, cross tables with axes and break
// trees, header and footer zones, cells with content, formats and property lists) against a
// bare libxml2 SAX parse of the same bytes (ratio) and against libxml2 building and freeing its
// own tree of them (ratio_to_tree), at doubling sizes.  ns_per_element stays flat when the cost
// is linear; release_ms is the share of releasing the built document.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "rsparser/kresubparserRS.h"

namespace {

bool ShortRun() {
  const char* s = std::getenv("QX_BENCH_SHORT");
  return s && std::strcmp(s, "1") == 0;
}

std::string Cell(int bid, const std::string& content) {
  return "<CELL BID=\"" + std::to_string(bid) + "\" WIDTH=\"2.5\" HALIGN=\"left\">" + content +
         "<PLIST><PVAL NAME=\"background-color\">#102030</PVAL><PVAL NAME=\"tooltip\">cell " + std::to_string(bid) +
         "</PVAL></PLIST></CELL>";
}

// A document of `reports` reports, each with one cross table; returns the element count too.
std::string Generate(int reports, size_t& elements) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT RSVERSION=\"2.3\" UNIT=\"cm\">\n";
  elements = 1;
  int bid = 1;
  for (int r = 0; r < reports; ++r) {
    doc += "<REPORT NAME=\"r" + std::to_string(r) + "\"><PAGE_BODY CHILDPADDING=\"0.2\"><XTABLE BID=\"" +
           std::to_string(bid++) + "\" SPACING=\"0.1\">";
    doc += "<AXIS><BREAKS><BREAK BRID=\"1\" NEWPAGE=\"yes\"><BREAK BRID=\"2\"/></BREAK></BREAKS></AXIS>";
    doc += "<AXIS><BREAKS><BREAK BRID=\"3\"/></BREAKS></AXIS>";
    doc += "<ZONE HTYPE=\"header\" VTYPE=\"header\">" + Cell(bid++, "<CONTENT TYPE=\"const\">Region</CONTENT>") + "</ZONE>";
    doc += "<ZONE VTYPE=\"header\" VBRID=\"1\">" + Cell(bid++, "<CONTENT TYPE=\"formula\">=region</CONTENT>") + "</ZONE>";
    doc += "<ZONE VTYPE=\"footer\" VBRID=\"2\">" +
           Cell(bid++, "<CONTENT TYPE=\"formula\" FORMATNUMCUSTOM=\"#,##0.00\">=sum(a)</CONTENT>") + "</ZONE>";
    doc += "<ZONE>" + Cell(bid++, "<CONTENT TYPE=\"formula\" FORMATDATECUSTOM=\"yyyy-MM-dd\">=day</CONTENT>") + "</ZONE>";
    doc += "<ZONE HTYPE=\"footer\" HBRID=\"3\">" +
           Cell(bid++, "<CONTENT TYPE=\"const\" WHAT=\"weblink\" FORMATNUMBER=\"N:0%\">Total</CONTENT>") + "</ZONE>";
    doc += "</XTABLE></PAGE_BODY></REPORT>\n";
    // REPORT, PAGE_BODY, XTABLE, 2 AXIS, 2 BREAKS, 3 BREAK, 5 x (ZONE, CELL, CONTENT, PLIST, 2 PVAL)
    elements += 10 + 5 * 6;
  }
  doc += "</DOCUMENT>\n";
  return doc;
}

void NoStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**) {}
void NoEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void NoText(void*, const xmlChar*, int) {}
void NoError(void*, xmlErrorPtr) {}

double BareSax(const std::string& doc) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = NoStart;
  sax.endElementNs = NoEnd;
  sax.characters = NoText;
  sax.ignorableWhitespace = NoText;
  sax.serror = NoError;
  auto t0 = std::chrono::steady_clock::now();
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, doc.data(), 4, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  const size_t chunk = 65536;
  for (size_t pos = 4; pos < doc.size(); pos += chunk) {
    size_t n = std::min(chunk, doc.size() - pos);
    xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n), pos + n >= doc.size());
  }
  const bool ok = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

// libxml2 building and freeing its own tree of the same bytes.
double BareTree(const std::string& doc) {
  auto t0 = std::chrono::steady_clock::now();
  xmlDocPtr tree = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!tree) std::abort();
  xmlFreeDoc(tree);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Parse and release of the built document; `released` gets the release's share.
double ReportParse(TessaroTools::tqCompositeQuillet& c, SubParseRSXml& parser, const std::string& doc,
                   double& released) {
  auto t0 = std::chrono::steady_clock::now();
  auto t1 = t0;
  {
    izu_ptr<itqXmlElement> out;
    if (c.ParseMemory(doc.data(), doc.size(), out) != 0 || !out) std::abort();
    parser.Clear();
    t1 = std::chrono::steady_clock::now();
  }
  auto t2 = std::chrono::steady_clock::now();
  released = std::chrono::duration<double>(t2 - t1).count();
  return std::chrono::duration<double>(t2 - t0).count();
}

void BM_DocumentWithZonesAndCells(benchmark::State& state) {
  reengine::Install();
  qx4m::Install();
  const int reports = static_cast<int>(state.range(0)) / (ShortRun() ? 8 : 1);
  size_t elements = 0;
  const std::string doc = Generate(reports, elements);
  SubParseRSXml parser(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  double bestParse = 1e30, bestBare = 1e30, bestTree = 1e30, bestRelease = 0;
  {
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(&parser, false) < 0) std::abort();
    for (auto _ : state) {
      bestBare = std::min(bestBare, BareSax(doc));
      bestTree = std::min(bestTree, BareTree(doc));
      double released = 0;
      double t = ReportParse(c, parser, doc, released);
      if (t < bestParse) {
        bestParse = t;
        bestRelease = released;
      }
      state.SetIterationTime(t);
    }
    c.ClearAll();
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["bare_ms"] = bestBare * 1e3;
  state.counters["parser_ms"] = bestParse * 1e3;
  state.counters["release_ms"] = bestRelease * 1e3;
  state.counters["ratio"] = bestParse / bestBare;
  state.counters["tree_ms"] = bestTree * 1e3;
  state.counters["ratio_to_tree"] = bestParse / bestTree;
  state.counters["ns_per_element"] = bestParse * 1e9 / static_cast<double>(elements);
}
BENCHMARK(BM_DocumentWithZonesAndCells)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
