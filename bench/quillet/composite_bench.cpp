// The composite parser with a sub-parser that does nothing, against a bare libxml2 SAX parse
// of the same generated report document, at growing sizes.  Prints the cost ratio per size and
// the growth of time per byte from the smallest to the largest size.
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>

#include "bare_sax.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "razad/razad.h"

namespace {

// Adds whole reports until the text reaches the requested size, so the document stays well formed
// and overshoots by less than one report plus the closing tag. A size of 0 gives a DOCUMENT
// without reports.
std::string Generate(size_t bytes) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT RSVERSION=\"2.3\" UNIT=\"cm\">\n";
  int n = 0;
  while (doc.size() < bytes) {
    ++n;
    doc += "<REPORT ID=\"" + std::to_string(n) + "\" NAME=\"Report " + std::to_string(n) +
           "\"><PAGE_BODY CHILDPADDING=\"0.2\">";
    doc += "<HTABLE BID=\"" + std::to_string(n) +
           "\" WIDTH=\"12.5\" HEIGHT=\"4\" HALIGN=\"left\" AUTOFIT_WIDTH=\"yes\">";
    for (int z = 0; z < 4; ++z) {
      // With z from 0 to 3 the cell ids never repeat among cells: report 2 gets 20 to 23.
      doc += "<ZONE HTYPE=\"body\" VTYPE=\"header\"><CELL BID=\"" + std::to_string(n * 10 + z) +
             "\" STYLE=\"3\">";
      // The escaped ampersand makes both parsers resolve an entity reference in each content
      // element.
      doc += "<CONTENT TYPE=\"text\" WHAT=\"text\">Amount &amp; total for region " +
             std::to_string(z) + "</CONTENT>";
      doc +=
          "<PLIST><PVAL NAME=\"vq.font.face\" EXPRESSION=\"\">Arial</PVAL><PVAL "
          "NAME=\"color\">#102030</PVAL></PLIST>";
      doc += "</CELL></ZONE>";
    }
    doc += "</HTABLE></PAGE_BODY></REPORT>\n";
  }
  doc += "</DOCUMENT>\n";
  return doc;
}

// The callbacks have empty bodies or return fixed values, so the time measured with it is the cost
// of the composite parser itself. The one root tag it names is the root element that Generate
// writes.
class NothingSubParser : public TessaroTools::tqXmlSubParser {
 public:
  int32_t GetRootTags(std::vector<const char16_t*>& list) override {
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

using bench::BareParse;

// Times ParseMemory alone: the result is released after the second clock reading. A nonzero return
// aborts, so a parse that stopped early cannot pass for a fast one.
double CompositeParse(TessaroTools::tqCompositeQuillet& c, const std::string& doc) {
  auto t0 = std::chrono::steady_clock::now();
  izu_ptr<itqXmlElement> out;
  int32_t rc = c.ParseMemory(doc.data(), doc.size(), out);
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

struct Figures {
  double composite = 0, bare = 0;
  size_t bytes = 0;
};
// Keyed by the benchmark argument. The map's ordering is what lets main take the first entry as
// the smallest size and the last as the largest.
std::map<int64_t, Figures> g_figures;

void BM_CompositeVersusBareSax(benchmark::State& state) {
  // The argument counts mebibytes: 5 gives 5242880 bytes, or 524288 in a short run.
  const size_t bytes =
      static_cast<size_t>(state.range(0)) * 1024 * 1024 / (bench::ShortRun() ? 10 : 1);
  const std::string doc = Generate(bytes);
  // Declared before the composite parser, which is given its address, so that it is destroyed
  // after it.
  NothingSubParser sub;
  TessaroTools::tqCompositeQuillet c;
  c.Register(&sub, false);
  double bestComposite = 1e30, bestBare = 1e30;
  for (auto _ : state) {
    double bare = BareParse(doc);
    double composite = CompositeParse(c, doc);
    bestBare = std::min(bestBare, bare);
    bestComposite = std::min(bestComposite, composite);
    // Only the composite time is reported to the library; the baseline parse in the same round
    // appears just in the counters.
    state.SetIterationTime(composite);
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["bare_ms"] = bestBare * 1e3;
  state.counters["composite_ms"] = bestComposite * 1e3;
  state.counters["ratio"] = bestComposite / bestBare;
  // The library may call this function several times while it settles the iteration count; the
  // last call's figures replace the earlier ones.
  g_figures[state.range(0)] = {bestComposite, bestBare, doc.size()};
}
BENCHMARK(BM_CompositeVersusBareSax)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  // A filter can leave the map empty, and begin() and rbegin() below need at least one entry.
  if (g_figures.empty()) return status;
  std::printf("\nsize        bare ms   composite ms   ratio (target <= 1.5)   composite ns/byte\n");
  // Times are stored in seconds, hence the factors: 0.02 s for 5242880 bytes prints 20.00 ms and
  // 3.81 ns per byte.
  for (const auto& [mb, f] : g_figures)
    std::printf("%7.1f MB  %8.2f   %12.2f   %5.2f                   %6.2f\n", f.bytes / 1048576.0,
                f.bare * 1e3, f.composite * 1e3, f.composite / f.bare, f.composite * 1e9 / f.bytes);
  const Figures& small = g_figures.begin()->second;
  const Figures& large = g_figures.rbegin()->second;
  // If 5 MB takes 0.020 s and 20 MB takes 0.088 s, this prints 1.10. With a single size measured,
  // both entries are the same and it prints 1.00.
  std::printf("linearity: time per byte at %.1f MB / at %.1f MB = %.2f (1.00 is linear)\n",
              large.bytes / 1048576.0, small.bytes / 1048576.0,
              (large.composite / large.bytes) / (small.composite / small.bytes));
  return status;
}
