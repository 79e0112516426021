// reSkinParser::Parse on a generated skin document, against a bare libxml2 push parse of the
// same bytes in the same 10240-byte chunks, at growing sizes.  Prints the cost ratio per size
// and the growth of time per byte from the smallest to the largest size.  QX_PROFILE_RUNS=n parses
// one document n times without the benchmark library, for a profiler (see profile_mode.h).
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>

#include "bare_sax.h"
#include "profile_mode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kreskinparser.h>
#include "skein/skein.h"
#include "vplib/registry.h"

namespace {

// Skins of 20 values each; every tenth value is long and split by the chunking.
std::string Generate(size_t bytes) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SKINS>\n";
  int n = 0;
  // Whole skins are appended until the size is reached, so the text ends up to one skin past
  // `bytes` and stays well formed.
  while (doc.size() < bytes) {
    ++n;
    doc += "<SKIN NAME=\"skin" + std::to_string(n) + "\">";
    for (int v = 0; v < 20; ++v) {
      doc += "<PVAL NAME=\"value" + std::to_string(v) + "\">";
      // Values 0 and 10 of a skin take the long branch, while value 13 becomes "#102033". The long
      // text is 609 bytes in the file but 604 characters once parsed, because of the entity and
      // the two-byte character, so a parser must decode it and not merely copy it.
      doc += v % 10 ? "#10203" + std::to_string(v % 10) : std::string(600, 'x') + " &amp; \xC3\xA9";
      doc += "</PVAL>";
    }
    doc += "</SKIN>\n";
  }
  return doc + "</SKINS>\n";
}

double BareParse(const std::string& doc) {
  xmlSAXHandler sax = bench::BareSaxHandler();
  auto t0 = std::chrono::steady_clock::now();
  // Stream and parser context are set up inside the timed span because SkinParse also times its
  // stream and its parser object.
  std::istringstream in(doc);
  char buffer[reSkinParser::kChunkSize + 1];
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  // A short last read sets eof and still delivers its bytes: 25000 bytes arrive as 10240, 10240
  // and 4520. When the length is an exact multiple of the chunk, eof is not yet set after the last
  // full read, and the following empty read leaves through the break.
  while (!in.eof()) {
    in.read(buffer, reSkinParser::kChunkSize);
    if (in.gcount() <= 0) break;
    xmlParseChunk(ctxt, buffer, static_cast<int>(in.gcount()), 0);
  }
  // The final call with the terminate flag makes libxml2 finish the document; an element left open
  // would otherwise go unreported in wellFormed.
  xmlParseChunk(ctxt, nullptr, 0, 1);
  // Has to be copied before the context is freed on the next line.
  bool ok = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  auto t1 = std::chrono::steady_clock::now();
  if (!ok) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

double SkinParse(const std::string& doc) {
  // Each parse gets a newly created manager, made before the clock starts, so its creation is not
  // charged to the parser.
  izu_ptr<izuUnknown> created;
  izu_ptr<VirEzi::ReportSpec::ireSkinManager> manager;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) < 0 ||
      izu_QueryInto(created.get(), izuID(VirEzi::ReportSpec::ireSkinManager::izu_iid), manager) < 0)
    std::abort();
  auto t0 = std::chrono::steady_clock::now();
  std::istringstream in(doc);
  int32_t rc;
  {
    // The scope ends before the second clock reading, so the parser's destruction is timed too.
    reSkinParser parser;
    rc = parser.Parse(in, manager);
  }
  auto t1 = std::chrono::steady_clock::now();
  if (rc != 0) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

struct Figures {
  double skin = 0, bare = 0;
  size_t bytes = 0;
};
// Keyed by the benchmark argument; main relies on the map's order to find the smallest and largest
// size.
std::map<int64_t, Figures> g_figures;

void BM_SkinParserVersusBarePush(benchmark::State& state) {
  // Multiplying before dividing matters for small arguments: 1 in a short run gives 104857 bytes,
  // whereas 1 / 10 would give none.
  const size_t bytes =
      static_cast<size_t>(state.range(0)) * 1024 * 1024 / (bench::ShortRun() ? 10 : 1);
  const std::string doc = Generate(bytes);
  double bestSkin = 1e30, bestBare = 1e30;
  for (auto _ : state) {
    double bare = BareParse(doc);
    double skin = SkinParse(doc);
    bestBare = std::min(bestBare, bare);
    bestSkin = std::min(bestSkin, skin);
    state.SetIterationTime(skin);
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["bare_ms"] = bestBare * 1e3;
  state.counters["skin_ms"] = bestSkin * 1e3;
  state.counters["ratio"] = bestSkin / bestBare;
  g_figures[state.range(0)] = {bestSkin, bestBare, doc.size()};
}
// A short run shrinks the documents but keeps the five iterations.
BENCHMARK(BM_SkinParserVersusBarePush)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  reengine::Install();
  Skein400::TraceLog::SetEnabled(false);
  if (bench::RunProfileMode(Generate, SkinParse)) return 0;
  benchmark::Initialize(&argc, argv);
  const int status = bench::RunBenchmarks();
  benchmark::Shutdown();
  // Growth needs two different sizes; if a filter leaves only one, neither the table nor the
  // growth line is printed.
  if (g_figures.size() >= 2) {
    for (const auto& [mb, f] : g_figures)
      std::printf(
          "skin parser on %.1f MB (size %lld): %.1f ms, bare push parse %.1f ms, ratio %.2f, %.2f "
          "ns/byte\n",
          static_cast<double>(f.bytes) / 1e6, static_cast<long long>(mb), f.skin * 1e3,
          f.bare * 1e3, f.skin / f.bare, f.skin * 1e9 / static_cast<double>(f.bytes));
    const Figures& a = g_figures.begin()->second;
    const Figures& b = g_figures.rbegin()->second;
    // Dividing by the length first removes the difference in size: 4 ms for 1,000,000 bytes and 44
    // ms for 10,000,000 bytes are 4.0 and 4.4 ns per byte, printed as 1.10x.
    std::printf("time per byte grows %.2fx from the smallest to the largest size\n",
                (b.skin / static_cast<double>(b.bytes)) / (a.skin / static_cast<double>(a.bytes)));
  }
  return status;
}
