// A generated 2.0 document parsed by SubParseRSXml, with the integrity checker run at its root
// end, against a bare libxml2 SAX parse of the same bytes in the same run, at two sizes (the
// second twice the first).  The document makes the checker work everywhere: a css-blocker style
// for every unstyled element and every parentless style, a paper size for every page definition,
// a new id for every second report, the default page definition for reports naming none, and
// ids for the blocks read without one.  Prints the cost ratio per size (target: at most 4), the
// check alone, and the growth of time from one size to the other (target: at most 2.2).
// Each size runs five rounds (one under QX_BENCH_SHORT) and keeps the best time of each parse.
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>

#include "bare_sax.h"
#include "profile_mode.h"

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

std::string Generate(size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT RSVERSION=\"2.0\" UNIT=\"mm\">\n";
  doc.reserve(bytes + 4096);
  doc += "<STYLEDICT>\n";
  for (int s = 1; s <= 60; ++s) {
    doc += " <STYLE SID=\"" + std::to_string(s) + "\"" +
           (s % 3 ? "" : " PARENT=\"" + std::to_string(s - 1) + "\"") +
           "><FONT FACE=\"Arial\" SIZE=\"9\" BOLD=\"yes\" WRAPTEXT=\"yes\" RGB=\"#102030\"/>"
           "<BORDER SIDE=\"all\" THICK=\"1\" STYLE=\"solid\" RGB=\"#000000\"/><HALIGN "
           "VALUE=\"left\"/></STYLE>\n";
  }
  doc += "</STYLEDICT>\n<PAGEDICT>\n";
  const char* papers[] = {"A4", "LETTER", "A3", "B5_JIS", "EXECUTIVE", "CUSTOM"};
  for (int p = 0; p < 6; ++p)
    doc += " <PAGEDEF PID=\"" + std::to_string(p) +
           "\"><MARGIN LEFT=\"10\" RIGHT=\"10\" TOP=\"15\" BOTTOM=\"15\"/>"
           "<SCALING PAGEWIDE=\"1\" PAGETALL=\"2\"/><FORMAT NAME=\"" +
           papers[p] + "\" ORIENTATION=\"portrait\"/></PAGEDEF>\n";
  doc += "</PAGEDICT>\n";
  int n = 0;
  while (doc.size() < bytes) {
    ++n;
    const std::string id = std::to_string(n);
    const std::string rid = n % 2 ? id : "0";
    const std::string pid = std::to_string(n % 8);  // 6 and 7 name no definition
    doc += "<REPORT RID=\"" + rid + "\" PID=\"" + pid + "\" NAME=\"Report " + id + "\">\n";
    doc += " <PAGE_HEADER><HSTRIPE SID=\"4\" AUTOFIT_WIDTH=\"yes\"><BAG/><BAG SID=\"" +
           std::to_string(n % 60 + 1) + "\"/></HSTRIPE></PAGE_HEADER>\n <PAGE_BODY>\n";
    for (int b = 0; b < 6; ++b)
      doc += "  <VSTRIPE BID=\"" + std::to_string(n * 10 + b) +
             "\"><HTABLE NAME=\"orders\" WIDTH=\"120\"/><WOB/>"
             "<BAG AUTOFIT_WIDTH=\"yes\" SID=\"3\"><XTABLE/></BAG></VSTRIPE>\n";
    doc += "  <SECTION/><FORM/>\n </PAGE_BODY>\n";
    if (n % 4) doc += " <PAGE_FOOTER><VTABLE/></PAGE_FOOTER>\n";
    doc += "</REPORT>\n";
  }
  doc += "</DOCUMENT>\n";
  return doc;
}

using bench::BareParse;

struct Run {
  double parseAndCheck = 0;
  double checkOnly = 0;
};

// Parses (the checker runs at the root end), then checks the parsed document once more on its
// own; the document is released afterwards (not timed).
Run ParseAndCheck(TessaroTools::tqCompositeQuillet& c, SubParseRSXml& parser,
                  const std::string& doc) {
  Run r;
  c.ClearAll();
  Skein400::TraceLog::Clear();
  izu_ptr<itqXmlElement> out;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = c.ParseMemory(doc.data(), doc.size(), out);
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0 || !out) std::abort();
  r.parseAndCheck = std::chrono::duration<double>(t1 - t0).count();

  izu_ptr<ireDocumentSpec> document;
  izu_QueryInto(out.get(), izuID(ireDocumentSpec::izu_iid), document);
  izu_ptr<ireSpecFactory> factory(parser.SpecFactory());
  const uint32_t version = 0x20000;
  auto t2 = std::chrono::steady_clock::now();
  {
    CheckIntegratyRS checker(document, factory, version);
    checker.checkDocumentSpec();
  }
  auto t3 = std::chrono::steady_clock::now();
  r.checkOnly = std::chrono::duration<double>(t3 - t2).count();
  out.release();
  c.ClearAll();
  Skein400::TraceLog::Clear();
  return r;
}

struct Figures {
  double total = 0, check = 0, bare = 0;
  size_t bytes = 0;
};
std::map<int64_t, Figures> g_figures;

void BM_ParseAndCheckVersusBareSax(benchmark::State& state) {
  const size_t bytes =
      static_cast<size_t>(state.range(0)) * 1024 * 1024 / (bench::ShortRun() ? 10 : 1);
  const std::string doc = Generate(bytes);
  auto parser =
      std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  Figures best{1e30, 1e30, 1e30, doc.size()};
  {
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(parser.get(), false) < 0) std::abort();
    for (auto _ : state) {
      best.bare = std::min(best.bare, BareParse(doc));
      Run r = ParseAndCheck(c, *parser, doc);
      best.total = std::min(best.total, r.parseAndCheck);
      best.check = std::min(best.check, r.checkOnly);
      state.SetIterationTime(r.parseAndCheck);
    }
    c.ClearAll();
  }
  parser.reset();
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["bare_ms"] = best.bare * 1e3;
  state.counters["parse_check_ms"] = best.total * 1e3;
  state.counters["check_ms"] = best.check * 1e3;
  state.counters["ratio"] = best.total / best.bare;
  g_figures[state.range(0)] = best;
}
BENCHMARK(BM_ParseAndCheckVersusBareSax)
    ->Arg(8)
    ->Arg(16)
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
    auto parser =
        std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(parser.get(), false) < 0) std::abort();
    const bool profiled = bench::RunProfileMode(Generate, [&](const std::string& doc) {
      return ParseAndCheck(c, *parser, doc).parseAndCheck;
    });
    c.ClearAll();
    if (profiled) return 0;
  }
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  if (g_figures.empty()) return status;
  std::printf(
      "\nsize        bare ms   parse+check ms   ratio (target <= 4)   check alone ms   ns/byte\n");
  for (const auto& [mb, f] : g_figures)
    std::printf("%7.1f MB  %8.2f   %14.2f   %5.2f                 %14.2f   %6.2f\n",
                f.bytes / 1048576.0, f.bare * 1e3, f.total * 1e3, f.total / f.bare, f.check * 1e3,
                f.total * 1e9 / f.bytes);
  const Figures& small = g_figures.begin()->second;
  const Figures& large = g_figures.rbegin()->second;
  std::printf(
      "linearity: parse+check %.2f, check alone %.2f for %.2f times the bytes (target <= 2.2)\n",
      large.total / small.total, large.check / small.check,
      static_cast<double>(large.bytes) / small.bytes);
  return status;
}
