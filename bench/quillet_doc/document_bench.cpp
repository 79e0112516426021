// A generated report document parsed by SubParseRSXml into engine objects, against a bare
// libxml2 SAX parse of the same bytes in the same run, at two sizes (the second twice the
// first).  Prints the cost ratio per size (target: at most 4), the growth of time from one size
// to the other (target: at most 2.2 for twice the document) and the process's peak memory.
// Each size runs five rounds (one under QX_BENCH_SHORT) and keeps the best time of each parse.
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>

#include "bare_sax.h"
#include "profile_mode.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "checker/krecheckintegratyRS.h"
#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "skein/skein.h"

namespace {

// Reports with header, body and footer; bands nested in bands; tables; block attributes with
// styles, names, positions, paddings, attachments and alerters; a cross table with two axes,
// a break tree, header, body and footer zones, and cells with content, formats and property
// lists.
std::string Generate(size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT RSVERSION=\"2.3\" UNIT=\"mm\">\n";
  // The size is tested only between whole reports, so the text ends up to one report past `bytes`.
  // The extra room spares most of the regrowth during the appends, and the string still grows by
  // itself if the last report needs more.
  doc.reserve(bytes + 4096);
  int n = 0;
  while (doc.size() < bytes) {
    ++n;
    const std::string id = std::to_string(n);
    doc += "<REPORT RID=\"" + id + "\" SID=\"1\" PID=\"1\" NAME=\"Report " + id + "\">\n";
    doc +=
        " <PAGE_HEADER SPACING=\"2\" CHILDPADDING=\"1.5\"><HSTRIPE SID=\"4\" HEIGHT=\"12\" "
        "HALIGN=\"center\">"
        "<BAG WIDTH=\"40\" ATTACHTO=\"3\" ATTACHTYPE=\"left-top\"/><BAG WIDTH=\"40\" "
        "NAME=\"date\"/>"
        "</HSTRIPE></PAGE_HEADER>\n";
    doc += " <PAGE_BODY VSPACING=\"4\" CHILDPADDING=\"2\">\n";
    for (int b = 0; b < 6; ++b) {
      // Block numbers stay distinct across the document as long as a report has at most 100 of
      // these bands: report 3 gets 300 to 305 and report 4 starts at 400.
      const std::string bid = std::to_string(n * 100 + b);
      doc += "  <VSTRIPE BID=\"" + bid +
             "\" SID=\"5\" CHILDPADDING=\"3\" SPACING=\"1\">"
             "<HTABLE SID=\"6\" NAME=\"orders\" ONEPAGE=\"no\" NEWPAGE=\"yes\" WIDTH=\"120\" "
             "X=\"2\" Y=\"3\"/>"
             "<WOB ROW=\"1\" COL=\"2\" ROWSPAN=\"2\" LPADDING=\"1\"/>"
             "<BAG PADDING=\"0\" ALERT_ID=\"1, 2\" DUPLICATE=\"repeat\" HBRID=\"3\"><XTABLE "
             "SID=\"7\"/></BAG>"
             "</VSTRIPE>\n";
    }
    doc +=
        "  <SECTION HIDE=\"no\" INDEX=\"yes\" CHILDPADDING=\"0.5\"/><FORM VSPACING=\"1\" "
        "HEIGHT=\"8\"/>\n";
    doc +=
        "  <XTABLE SPACING=\"1\"><AXIS><BREAKS><BREAK BRID=\"1\" NEWPAGE=\"yes\"><BREAK "
        "BRID=\"2\"/></BREAK>"
        "</BREAKS></AXIS><AXIS><BREAKS><BREAK BRID=\"3\"/></BREAKS></AXIS>\n";
    // Zone z pairs places[z] with contents[z], so both arrays need an entry for each pass of the
    // loop below. A sixth kind of zone means extending both arrays and raising the loop bound from
    // 5.
    const char* places[] = {"HTYPE=\"header\" VTYPE=\"header\"", "VTYPE=\"header\" VBRID=\"1\"",
                            "VTYPE=\"footer\" VBRID=\"2\"", "", "HTYPE=\"footer\" HBRID=\"3\""};
    const char* contents[] = {
        "<CONTENT TYPE=\"const\">Region</CONTENT>", "<CONTENT TYPE=\"formula\">=region</CONTENT>",
        "<CONTENT TYPE=\"formula\" FORMATNUMCUSTOM=\"#,##0.00\">=sum(amount)</CONTENT>",
        "<CONTENT TYPE=\"formula\" FORMATDATECUSTOM=\"yyyy-MM-dd\">=max(day)</CONTENT>",
        "<CONTENT TYPE=\"const\" WHAT=\"weblink\" FORMATNUMBER=\"N:0%\">Total</CONTENT>"};
    for (int z = 0; z < 5; ++z) {
      doc += "   <ZONE ";
      doc += places[z];
      doc += "><CELL SID=\"3\" WIDTH=\"25\" HALIGN=\"left\">";
      doc += contents[z];
      doc += "<PLIST><PVAL NAME=\"background-color\">#102030</PVAL><PVAL NAME=\"tooltip\">cell ";
      doc += std::to_string(z);
      doc += "</PVAL></PLIST></CELL></ZONE>\n";
    }
    doc += "  </XTABLE>\n";
    doc +=
        " </PAGE_BODY>\n <PAGE_FOOTER><VTABLE AUTOFIT_WIDTH=\"yes\"/></PAGE_FOOTER>\n</REPORT>\n";
  }
  doc += "</DOCUMENT>\n";
  return doc;
}

using bench::BareParse;

// Routes every event and builds nothing: the composite parser's own share of the figures.
class NothingSubParser : public TessaroTools::tqXmlSubParser {
 public:
  int32_t GetRootTags(std::vector<const char16_t*>& list) override {
    // Has to match the root element that Generate writes, so that the events of that document are
    // the ones routed here.
    list = {u"DOCUMENT"};
    return 0;
  }
  int32_t Initialize(TessaroTools::tqCompositeQuillet&) override { return 0; }
  void Clear() override {}
  void StartElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndElement(const char16_t*) override {}
  void CharacterData(const char16_t*, int32_t) override {}
  void StartRootElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndRootElement(const char16_t*, izu_ptr<itqXmlElement>&) override {}
  void ParsedIzuElement(const izu_ptr<itqXmlElement>&) override {}
  const char16_t* GetTagName(int32_t) override { return u""; }
  int32_t GetCurrentTag() override { return 0; }
};

double RoutingParse(const std::string& doc) {
  // Declared ahead of the composite because locals are destroyed in reverse order: the composite
  // is given this object's address and must go away first.
  NothingSubParser sub;
  TessaroTools::tqCompositeQuillet c;
  c.Register(&sub, false);
  izu_ptr<itqXmlElement> out;
  auto t0 = std::chrono::steady_clock::now();
  c.ParseMemory(doc.data(), doc.size(), out);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Parses into engine objects; the document is released afterwards (not timed).
double DocumentParse(TessaroTools::tqCompositeQuillet& c, const std::string& doc,
                     int64_t& objects) {
  // Clearing comes before the count is taken, so that whatever the composite still held from an
  // earlier parse is not part of the starting figure.
  c.ClearAll();
  const int64_t before = reengine::LiveObjects();
  izu_ptr<itqXmlElement> out;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = c.ParseMemory(doc.data(), doc.size(), out);
  auto t1 = std::chrono::steady_clock::now();
  // A failed parse ends the process, because the time of a parse that stopped early would look
  // like a very good result.
  if (rc != 0 || !out) std::abort();
  // Counted while `out` still holds the document; after the release below, the difference would no
  // longer show what the parse built.
  objects = reengine::LiveObjects() - before;
  out.release();
  c.ClearAll();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The integrity checker's share: the parse (its root end runs the checker once) is followed by
// one more check of the same document, timed on its own.
std::map<int64_t, double> g_checkShare;
double CheckOnly(TessaroTools::tqCompositeQuillet& c, SubParseRSXml& parser,
                 const std::string& doc) {
  c.ClearAll();
  izu_ptr<itqXmlElement> out;
  if (c.ParseMemory(doc.data(), doc.size(), out) != 0 || !out) std::abort();
  izu_ptr<ireDocumentSpec> document;
  izu_QueryInto(out.get(), izuID(ireDocumentSpec::izu_iid), document);
  // The factory and the version are read from the parser after the parse above, so the separate
  // check works with the state which that parse left behind.
  izu_ptr<ireSpecFactory> factory(parser.SpecFactory());
  const uint32_t version = parser.DocumentVersion();
  auto t0 = std::chrono::steady_clock::now();
  {
    // The inner scope puts the checker's construction and destruction between the two clock
    // readings, along with the check itself.
    CheckIntegratyRS checker(document, factory, version);
    checker.checkDocumentSpec();
  }
  auto t1 = std::chrono::steady_clock::now();
  // Both pointers refer to the parsed document, so both are released before the composite is
  // cleared.
  out.release();
  document.release();
  c.ClearAll();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The figure is the high-water mark of the whole process and never falls, so the value stored for
// a later size also covers everything that ran before it.
double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Times are in seconds and `peak` is in megabytes. The benchmark fills this by position, so
// reordering the fields without changing that initializer would silently swap figures of the same
// type.
struct Figures {
  double document = 0, bare = 0, peak = 0, routing = 0;
  size_t bytes = 0;
  int64_t objects = 0;
};
// Keyed by the benchmark argument. The map's ordering is what lets main take the first entry as
// the smallest size and the last as the largest.
std::map<int64_t, Figures> g_figures;

void BM_DocumentVersusBareSax(benchmark::State& state) {
  // The argument counts units of 1048576 bytes. A short run divides by ten after multiplying, so
  // argument 10 gives 1048576 bytes and argument 20 gives 2097152, which keeps the factor of two
  // between the sizes.
  const size_t bytes =
      static_cast<size_t>(state.range(0)) * 1024 * 1024 / (bench::ShortRun() ? 10 : 1);
  const std::string doc = Generate(bytes);
  auto parser =
      std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  // The starting values exceed any real time, so the first round replaces them.
  double best = 1e30, bestBare = 1e30, bestRouting = 1e30;
  int64_t objects = 0;
  {
    // The composite lives in its own scope so that it is destroyed before parser.reset() below
    // frees the sub-parser registered in it.
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(parser.get(), false) < 0) std::abort();
    for (auto _ : state) {
      // The three parses take turns within a round, so a slow spell of the machine tends to touch
      // all of them and not just one side of the ratio.
      double bare = BareParse(doc);
      double d = DocumentParse(c, doc, objects);
      bestBare = std::min(bestBare, bare);
      bestRouting = std::min(bestRouting, RoutingParse(doc));
      best = std::min(best, d);
      // Only the document parse is reported to the library as the iteration time; the bare and
      // routing parses appear in the counters and in main's table.
      state.SetIterationTime(d);
    }
    // Runs once, after the rounds, so this share is a single sample and not a best time, and its
    // extra parse cannot disturb the figures kept above.
    g_checkShare[state.range(0)] = CheckOnly(c, *parser, doc);
    c.ClearAll();
  }
  parser.reset();
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["bare_ms"] = bestBare * 1e3;
  state.counters["document_ms"] = best * 1e3;
  // The ratio divides the two best times, which may come from different rounds: 40 ms against 12
  // ms gives 3.33.
  state.counters["ratio"] = best / bestBare;
  state.counters["objects"] = static_cast<double>(objects);
  g_figures[state.range(0)] = {best, bestBare, PeakMegabytes(), bestRouting, doc.size(), objects};
}
// The fixed count replaces the library's own choice of iterations. It is evaluated during static
// initialization, so the short-run setting must be in place before the process starts.
BENCHMARK(BM_DocumentVersusBareSax)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(bench::ShortRun() ? 1 : 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  reengine::Install();
  qx4m::Install();
  Skein400::TraceLog::SetEnabled(false);
  reengine::FaultPlan::SetActive(false);  // the engine's test seams stay out of the figures
  {
    // As in the benchmark, the parser is declared before the composite and so outlives it. The
    // scope frees both before any benchmark starts, which keeps their objects out of the measured
    // runs.
    auto parser =
        std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(parser.get(), false) < 0) std::abort();
    int64_t objects = 0;
    const bool profiled = bench::RunProfileMode(
        Generate, [&](const std::string& doc) { return DocumentParse(c, doc, objects); });
    c.ClearAll();
    // A profile run ends here, before the benchmark library has looked at the arguments.
    if (profiled) return 0;
  }
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  // A filter that selects no benchmark leaves the map empty, and the begin() and rbegin() entries
  // read below would then not exist.
  if (g_figures.empty()) return status;
  std::printf(
      "\nsize        objects   bare ms   routing ms   document ms   ratio (target <= 4)   ns/byte  "
      " peak RSS MB\n");
  // Sizes come from the generated length and not from the key. As an example, 0.04 s for 1048576
  // bytes prints as 38.15 ns/byte.
  for (const auto& [mb, f] : g_figures)
    std::printf("%7.1f MB  %8lld  %8.2f   %10.2f   %11.2f   %5.2f                 %6.2f   %8.1f\n",
                f.bytes / 1048576.0, static_cast<long long>(f.objects), f.bare * 1e3,
                f.routing * 1e3, f.document * 1e3, f.document / f.bare, f.document * 1e9 / f.bytes,
                f.peak);
  std::printf(
      "(routing: the composite parser delivering every event to a sub-parser that builds "
      "nothing)\n");
  for (const auto& [mb, f] : g_figures)
    std::printf("%7.1f MB: the integrity checker's share of the document time: %.2f ms\n",
                f.bytes / 1048576.0, g_checkShare[mb] * 1e3);
  // If only one size ran, both references name the same entry and the line below prints 1.00 for
  // 1.00 times the bytes. With both sizes, time proportional to length gives about 2.
  const Figures& small = g_figures.begin()->second;
  const Figures& large = g_figures.rbegin()->second;
  std::printf(
      "linearity: time at %.1f MB / time at %.1f MB = %.2f for %.2f times the bytes (target <= "
      "2.2)\n",
      large.bytes / 1048576.0, small.bytes / 1048576.0, large.document / small.document,
      static_cast<double>(large.bytes) / small.bytes);
  return status;
}
