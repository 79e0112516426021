// Long texts through quillet, at 40,000 and 160,000 code units: the page-number formula
// converter on "[" followed by copies of "\[" and a closing "]" (against copying the same
// text), and whole documents whose one cell holds a CONTENT text of that length, plain or as a
// page-number formula (against a bare libxml2 SAX parse of the same bytes).  Prints, per case,
// the growth of time from the short to the long text (target: at most 6 for four times the
// text) and the cost ratio against the baseline.  Each case runs once untimed, then keeps the
// best of 30 rounds (3 under QX_BENCH_SHORT).
#include <benchmark/benchmark.h>

#include "bare_sax.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/pageformula.h"
#include "skein/skein.h"

namespace {

bool Short() {
  const char* s = std::getenv("QX_BENCH_SHORT");
  return s && std::strcmp(s, "1") == 0;
}

int Rounds() { return Short() ? 3 : 30; }

constexpr int64_t kShort = 40000;
constexpr int64_t kLong = 160000;

template <class F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

struct Figures {
  double time = 0, baseline = 0;
};
// Case name -> text length -> best figures.
std::map<std::string, std::map<int64_t, Figures>> g_figures;

void Keep(const char* name, int64_t length, double time, double baseline) {
  Figures& f = g_figures[name][length];
  if (f.time == 0 || time < f.time) f.time = time;
  if (f.baseline == 0 || baseline < f.baseline) f.baseline = baseline;
}

std::u16string EscapedBrackets(int64_t n) {
  std::u16string text = u"[";
  for (int64_t i = 0; i < n; ++i) text += u"\\[";
  return text + u"]";
}

void BM_FormulaOfEscapedBrackets(benchmark::State& state) {
  const ucs2string text(EscapedBrackets(state.range(0)));
  {
    ucs2string warm;
    ConvertPageTextToFormula(text, warm);
  }
  for (auto _ : state) {
    ucs2string formula;
    const double t = Seconds([&] {
      if (!ConvertPageTextToFormula(text, formula)) std::abort();
    });
    ucs2string copy;
    const double bare = Seconds([&] { copy = ucs2string(text.data(), text.length()); });
    benchmark::DoNotOptimize(copy);
    state.SetIterationTime(t);
    Keep("formula of escaped brackets", state.range(0), t, bare);
  }
}
BENCHMARK(BM_FormulaOfEscapedBrackets)
    ->Arg(kShort)
    ->Arg(kLong)
    ->Iterations(Rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A document whose one cell holds a CONTENT of `type` with `text`.
std::string CellDocument(const char* type, const std::string& text) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT RSVERSION=\"2.3\"><REPORT "
             "RID=\"1\">"
             "<PAGE_BODY><BAG><CELL BID=\"2\"><CONTENT TYPE=\"") +
         type + "\">" + text + "</CONTENT></CELL></BAG></PAGE_BODY></REPORT></DOCUMENT>\n";
}

double DocumentParse(TessaroTools::tqCompositeQuillet& c, const std::string& doc) {
  c.ClearAll();
  izu_ptr<itqXmlElement> out;
  int32_t rc = 0;
  const double t = Seconds([&] { rc = c.ParseMemory(doc.data(), doc.size(), out); });
  if (rc != 0 || !out) std::abort();
  out.release();
  c.ClearAll();
  return t;
}

void DocumentCase(benchmark::State& state, const char* name, const char* type,
                  const std::string& text) {
  const std::string doc = CellDocument(type, text);
  auto parser =
      std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  {
    TessaroTools::tqCompositeQuillet c;
    if (c.Register(parser.get(), false) < 0) std::abort();
    DocumentParse(c, doc);  // the first parse of a process sets up tables of its own
    for (auto _ : state) {
      const double bare = bench::BareParse(doc);
      const double t = DocumentParse(c, doc);
      state.SetIterationTime(t);
      Keep(name, state.range(0), t, bare);
    }
    c.ClearAll();
  }
}

void BM_DocumentWithLongContent(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += static_cast<char>('a' + i % 26);
  DocumentCase(state, "document with a long CONTENT text", "const", text);
}
BENCHMARK(BM_DocumentWithLongContent)
    ->Arg(kShort)
    ->Arg(kLong)
    ->Iterations(Rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_DocumentWithLongPageFormula(benchmark::State& state) {
  std::string text = "Page [";
  for (int64_t i = 0; i < state.range(0) / 2; ++i) text += "\\[";
  DocumentCase(state, "document with a long page-number formula", "pagemacro", text + "]");
}
BENCHMARK(BM_DocumentWithLongPageFormula)
    ->Arg(kShort)
    ->Arg(kLong)
    ->Iterations(Rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  reengine::Install();
  qx4m::Install();
  Skein400::TraceLog::SetEnabled(false);
  reengine::FaultPlan::SetActive(false);  // the engine's test seams stay out of the figures
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.empty()) return 0;
  std::printf(
      "\ncase                                        length    ms        baseline ms   ratio\n");
  for (const auto& [name, sizes] : g_figures)
    for (const auto& [length, f] : sizes)
      std::printf("%-42s  %7lld   %8.3f  %11.3f   %6.2f\n", name.c_str(),
                  static_cast<long long>(length), f.time * 1e3, f.baseline * 1e3,
                  f.baseline > 0 ? f.time / f.baseline : 0.0);
  for (const auto& [name, sizes] : g_figures) {
    if (sizes.size() < 2) continue;
    const auto& small = *sizes.begin();
    const auto& large = *sizes.rbegin();
    std::printf(
        "growth: %s: time at %lld / time at %lld = %.2f for %.2f times the text (target <= 6)\n",
        name.c_str(), static_cast<long long>(large.first), static_cast<long long>(small.first),
        large.second.time / small.second.time, static_cast<double>(large.first) / small.first);
  }
  return 0;
}
