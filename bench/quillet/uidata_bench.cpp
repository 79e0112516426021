// Raw UIDATA content through SubParseRSXml's callbacks at doubling sizes, against appending the
// same pieces to a plain std::u16string: the accumulated text must grow in linear time.
#include <benchmark/benchmark.h>

#include "bench_run.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

namespace {

// The list is passed without a count, so the null pair marks its end.
const ZuXmlAttributeValue kAtts[] = {{u"id", u"panel"}, {u"kind", u"text"}, {nullptr, nullptr}};
const std::u16string kText = u"caption text of an item";

// Creates a new parser per call, so no text carries over between rounds, and pushes the enclosing
// entry before the clock starts. Only the callbacks are timed.
double RawContent(int elements) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  p.PushEntry(RS_PLUGINFO, nullptr);
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  auto t0 = std::chrono::steady_clock::now();
  p.StartElement(u"UIDATA", none);
  for (int i = 0; i < elements; ++i) {
    p.StartElement(u"item", kAtts);
    p.CharacterData(kText.data(), static_cast<int32_t>(kText.size()));
    p.EndElement(u"item");
  }
  p.EndElement(u"UIDATA");
  auto t1 = std::chrono::steady_clock::now();
  // A lower bound that counts the captions without their markup: 25000 elements of 23 characters
  // need at least 575000. Lost text aborts instead of giving a flattering time.
  if (p.TextAccumulator().length() < static_cast<size_t>(elements) * kText.size()) std::abort();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Appends without reserving, so the string's own reallocations are part of the baseline; they keep
// the total linear because capacity grows geometrically.
double PlainAppend(int elements) {
  auto t0 = std::chrono::steady_clock::now();
  std::u16string s;
  for (int i = 0; i < elements; ++i) {
    s += u"<item id=\"panel\" kind=\"text\">";
    s += kText;
    s += u"</item>";
  }
  // Keeps the compiler from dropping the appends, whose result is otherwise unused.
  benchmark::DoNotOptimize(s.data());
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_RawUidataVersusPlainAppend(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0)) / (bench::ShortRun() ? 10 : 1);
  double best = 1e30, bare = 1e30;
  for (auto _ : state) {
    bare = std::min(bare, PlainAppend(elements));
    double t = RawContent(elements);
    best = std::min(best, t);
    state.SetIterationTime(t);
  }
  state.counters["elements"] = elements;
  state.counters["plain_ms"] = bare * 1e3;
  state.counters["uidata_ms"] = best * 1e3;
  state.counters["ratio"] = best / bare;
  // Comparable across sizes: 0.01 s for 50000 elements is 200 ns, and a rising figure means growth
  // faster than linear.
  state.counters["ns_per_element"] = best * 1e9 / elements;
}
BENCHMARK(BM_RawUidataVersusPlainAppend)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
