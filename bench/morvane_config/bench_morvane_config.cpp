// Binding, formula evaluation and keyed lookups, each beside a bare baseline in the same run:
//   bind a configuration of N and 2N columns  vs  load the same file into a DOM document
//   (the growth of both from N to 2N is printed too)
//   CVBScript::Eval of a formula           vs  the expression evaluator alone
//   keyed collection lookup by key         vs  std::unordered_map lookup
// Every benchmark, subject and baseline alike, first warms up (so that it starts from the heap
// its own rounds leave, not from the one the previous benchmark left) and then runs; the ratios
// and growths use the fastest run of each.  The bind figures and their baselines run in several
// rounds, one after the other in each round, so that a change in the machine's load between
// them weighs on both sides alike.  Set QX_BENCH_SHORT=1 for a short run: small inputs, each
// benchmark once, without warm-up.
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <msxml/msxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>

#include <morvane/vbscript.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include "scriptcontrol/evaluator.h"

using namespace automation;
using namespace morvane;

namespace {

std::string WriteConfig(int columns) {
  char name[] = "/tmp/bench_morvane_config_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  std::ofstream out(name);
  out << "<?xml version=\"1.0\"?>\n<bizDataSetList xmlns=\"MyObject\">\n<bizDataSet name=\"D\">\n";
  for (int c = 0; c < columns; ++c) {
    if (c % 50 == 0) {
      if (c) out << "</bizDataTable>\n";
      out << "<bizDataTable name=\"T" << c / 50 << "\" caption=\"table\">\n";
    }
    out << "<Column name=\"c" << c << "\" caption=\"column " << c << "\" dbField=\"F" << c
        << "\" dataType=\"VARCHAR\" nillable=\"false\"/>\n";
  }
  out << "</bizDataTable>\n</bizDataSet>\n</bizDataSetList>\n";
  return name;
}

void Bind(benchmark::State& state, const std::string& path) {
  Bstr file = FromUtf8(path);
  for (auto _ : state) {
    auto loader = std::make_shared<CMorvane>();
    loader->Init(file);
    std::shared_ptr<IMorvaneEvent> sink = std::make_shared<CMorvaneEvent_Node2Object>();
    benchmark::DoNotOptimize(loader->Parser(sink));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BareLoad(benchmark::State& state, const std::string& path) {
  MsxmlRegisterClasses();
  win::Variant source{std::u16string_view(FromUtf8(path))};
  for (auto _ : state) {
    win::ComPtr<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                     doc.OutVoid());
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->load(source, &ok);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

const char16_t* const kFormula = u"Len(\"some value\")>0 And CInt(\"12\")*2=24";

void Eval(benchmark::State& state) {
  CVBScript vb;
  for (auto _ : state) {
    Bstr text = Bstr(u"=") + kFormula;
    Variant ret;
    benchmark::DoNotOptimize(vb.Eval(text, ret));
  }
}

void BareEvaluate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scriptcontrol::Evaluate(kFormula));
}

std::vector<Bstr> Keys(int n) {
  std::vector<Bstr> keys;
  for (int i = 0; i < n; ++i) keys.push_back(FromUtf8("Key" + std::to_string(i)));
  return keys;
}

void CollectionLookup(benchmark::State& state) {
  auto keys = Keys(int(state.range(0)));
  auto c = Collection::New();
  for (const auto& k : keys) c->Add(Variant::I4(1), k);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c->Item(keys[i++ % keys.size()]));
}

void MapLookup(benchmark::State& state) {
  auto keys = Keys(int(state.range(0)));
  std::unordered_map<Bstr, int> m;
  for (const auto& k : keys) m.emplace(k, 1);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(m.find(keys[i++ % keys.size()]));
}

// Keeps the fastest repetition of each figure, for the ratios printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      const double t = r.GetAdjustedRealTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  bool shortRun = bench::ShortRun();
  int columns = shortRun ? 2000 : 10000;
  const int moreColumns = 2 * columns;
  int keys = shortRun ? 10000 : 100000;
  double minTime = shortRun ? 0.05 : 0.5;
  // The same measurement for every subject and baseline: five runs, for the bind figures one
  // in each of five rounds.
  const int repetitions = shortRun ? 1 : 5;
  const int bindRounds = repetitions;
  const double warmUpSeconds = shortRun ? 0.0 : 0.5;
  auto measuredRuns = [&](benchmark::internal::Benchmark* b, int runs) {
    b->MinTime(minTime);
    if (warmUpSeconds > 0) b->MinWarmUpTime(warmUpSeconds);
    if (runs > 1) b->Repetitions(runs);
    return b;
  };
  auto measured = [&](benchmark::internal::Benchmark* b) { return measuredRuns(b, repetitions); };
  std::string path = WriteConfig(columns);
  std::string largerPath = WriteConfig(moreColumns);

  std::vector<std::pair<std::string, std::string>> pairs;
  auto pair = [&](const std::string& figure, const std::string& baseline) {
    pairs.emplace_back(figure, baseline);
  };
  std::string n = "/" + std::to_string(columns), k = "/" + std::to_string(keys);
  const std::string n2 = "/" + std::to_string(moreColumns);
  // Each round binds and loads each size once, subject and baseline one after the other.
  for (int round = 0; round < bindRounds; ++round)
    for (const auto& [file, count] :
         {std::pair{&path, columns}, std::pair{&largerPath, moreColumns}})
      for (const auto& [name, fn] : {std::pair{"Bind", &Bind}, std::pair{"BareLoad", &BareLoad}})
        measuredRuns(benchmark::RegisterBenchmark(name, fn, *file), 1)
            ->Arg(count)
            ->Unit(benchmark::kMillisecond);
  pair("Bind" + n, "BareLoad" + n);
  pair("Bind" + n2, "BareLoad" + n2);
  measured(benchmark::RegisterBenchmark("Eval", Eval));
  measured(benchmark::RegisterBenchmark("BareEvaluate", BareEvaluate));
  pair("Eval", "BareEvaluate");
  measured(benchmark::RegisterBenchmark("CollectionLookup", CollectionLookup))->Arg(keys);
  measured(benchmark::RegisterBenchmark("MapLookup", MapLookup))->Arg(keys);
  pair("CollectionLookup" + k, "MapLookup" + k);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  const int status = bench::RunBenchmarks(&reporter);
  for (const auto& [figure, baseline] : pairs) {
    auto f = reporter.times.find(figure), b = reporter.times.find(baseline);
    if (f != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s / %s = %.2f\n", figure.c_str(), baseline.c_str(),
                  f->second / b->second);
  }
  for (const char* family : {"Bind", "BareLoad"}) {
    auto small = reporter.times.find(family + n), large = reporter.times.find(family + n2);
    if (small != reporter.times.end() && large != reporter.times.end() && small->second > 0)
      std::printf("growth %s from %d to %d columns: %.2f (linear: 2.00)\n", family, columns,
                  moreColumns, large->second / small->second);
  }
  benchmark::Shutdown();
  unlink(path.c_str());
  unlink(largerPath.c_str());
  return status;
}
