// Each pellix figure runs beside a bare libxml2 baseline doing the same work, and the ratio of
// the two is printed at the end, with the growth of both from the smaller size to the larger.
// Every benchmark, subject and baseline alike, first warms up (so that it starts from the heap
// its own rounds leave) and then runs several repetitions; the ratios and growths use the
// fastest repetition of each.  Each pair of figures runs in a process of its own, so that no
// pair starts from the heap another pair left.  QX_BENCH_SHORT=1 keeps the inputs small and runs
// each benchmark once, without warm-up.
#include <pellix/pellix.h>

#include <win/bstr.h>
#include <win/com.h>
#include <win/variant.h>

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <qxtest/files.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace pellix;

namespace {

template <class I>
I* Create(const CLSID& clsid) {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
    return nullptr;
  I* object = nullptr;
  factory->CreateInstance(nullptr, I::iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

// The topology files written so far, by size.
std::map<int, std::string> g_topologyFiles;

// A topology file of n servers, written once per size.
const std::string& TopologyFile(int n) {
  std::map<int, std::string>& files = g_topologyFiles;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  const std::string path =
      "/tmp/pellix-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".xml";
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<TopologyObjects>\n<Servers>\n";
  for (int i = 0; i < n; ++i)
    out << "<server id=\"" << i << "\" name=\"srv" << i << "\" type=\""
        << (i % 5 ? "Web Server" : "Load Generator")
        << "\" product=\"p\" version=\"1\" OS=\"Linux\" IPAddress=\"127.0.0." << i % 250
        << "\"/>\n";
  out << "</Servers>\n</TopologyObjects>\n";
  return files.emplace(n, path).first->second;
}

void PellixLoadAndGetDevices(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  win::Bstr file(std::u16string(TopologyFile(n).begin(), TopologyFile(n).end()));
  ITopologyParser* topology = Create<ITopologyParser>(CLSID_TopologyParser);
  for (auto _ : state) {
    topology->Load(file);
    VARIANT devices;
    VariantInit(&devices);
    if (topology->GetDevices(&devices) != S_OK) state.SkipWithError("GetDevices failed");
    VariantClear(&devices);
  }
  topology->Release();
  state.SetItemsProcessed(state.iterations() * n);
}

void BareLoadAndReadAttributes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& file = TopologyFile(n);
  // Load keeps the document it holds until the new one has parsed (a failed load changes
  // nothing), so the previous document is freed here at the same point.
  xmlDocPtr previous = nullptr;
  for (auto _ : state) {
    // The file is read here and parsed from memory: the DOM engine in this process refuses
    // libxml2's own file loading, as it refuses every external entity.
    const std::string bytes = qxtest::ReadFile(file);
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), file.c_str(),
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    if (!doc) {
      state.SkipWithError("the baseline cannot read the file");
      break;
    }
    xmlFreeDoc(previous);
    previous = doc;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    xmlXPathObjectPtr servers =
        xmlXPathEvalExpression(BAD_CAST "/TopologyObjects/Servers/server", ctx);
    const int count = servers->nodesetval ? servers->nodesetval->nodeNr : 0;
    if (count != n) state.SkipWithError("the baseline found another server count");
    for (int i = 0; i < count; ++i) {
      for (const char* a : {"name", "type", "OS"}) {
        xmlChar* v = xmlGetProp(servers->nodesetval->nodeTab[i], BAD_CAST a);
        benchmark::DoNotOptimize(v);
        xmlFree(v);
      }
    }
    xmlXPathFreeObject(servers);
    xmlXPathFreeContext(ctx);
  }
  xmlFreeDoc(previous);
  state.SetItemsProcessed(state.iterations() * n);
}

// A round of the step figures builds a whole tree and frees it.  The memory it freed is given
// back before the next round (untimed), so that each round builds on a heap that holds nothing
// of the tree before: built from the scattered chunks of the last tree, the bare 20,000-step
// tree took 17-24 times the 2,000-step one, although each append costs the same.
void GiveBackFreedMemory(benchmark::State& state) {
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
}

void PellixInsertSteps(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  win::Bstr scenario(u"s.scn"), text(u"t");
  for (auto _ : state) {
    ISessionParser* session = Create<ISessionParser>(CLSID_SessionParser);
    for (int i = 0; i < n; ++i) {
      const std::string name = "step" + std::to_string(i);
      win::Bstr b(std::u16string(name.begin(), name.end()));
      session->InsertStep(-1, b, 1, scenario, text, text, text, i);
    }
    session->Release();
    GiveBackFreedMemory(state);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BareAppendSteps(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Session");
    xmlDocSetRootElement(doc, root);
    for (int i = 0; i < n; ++i) {
      const std::string name = "step" + std::to_string(i), goal = std::to_string(i);
      xmlNodePtr step = xmlNewChild(root, nullptr, BAD_CAST "Step", nullptr);
      xmlNewProp(step, BAD_CAST "Name", BAD_CAST name.c_str());
      xmlNewProp(step, BAD_CAST "Enable", BAD_CAST "1");
      xmlNewProp(step, BAD_CAST "ScenarioFilePath", BAD_CAST "s.scn");
      for (const char* a : {"Description", "Warning", "GoalType"})
        xmlNewProp(step, BAD_CAST a, BAD_CAST "t");
      xmlNewProp(step, BAD_CAST "GoalValue", BAD_CAST goal.c_str());
    }
    xmlFreeDoc(doc);
    GiveBackFreedMemory(state);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Console output plus the ratio of each pellix figure to its baseline, from the fastest
// repetition of each.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // How many figures were measured.
  size_t Ran() const { return times_.size(); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      const double t = r.GetAdjustedRealTime();
      auto it = times_.find(name);
      if (it == times_.end() || t < it->second) times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [pellix, bare] : pairs_) {
      for (const auto& [name, t] : times_) {
        if (name.rfind(pellix + "/", 0) != 0) continue;
        const std::string baseline = bare + name.substr(pellix.size());
        auto b = times_.find(baseline);
        if (b != times_.end() && b->second > 0)
          std::printf("ratio %s / %s: %.2f\n", name.c_str(), baseline.c_str(), t / b->second);
      }
      PrintGrowth(pellix);
      PrintGrowth(bare);
    }
  }

 private:
  // Time at the largest size over time at the smallest, beside the growth of the size.
  void PrintGrowth(const std::string& family) const {
    long small = 0, large = 0;
    double smallTime = 0, largeTime = 0;
    for (const auto& [name, t] : times_) {
      if (name.rfind(family + "/", 0) != 0) continue;
      const long size = std::atol(name.c_str() + family.size() + 1);
      if (small == 0 || size < small) small = size, smallTime = t;
      if (size > large) large = size, largeTime = t;
    }
    if (small > 0 && large > small && smallTime > 0)
      std::printf("growth %s from %ld to %ld: %.2f (linear: %.2f)\n", family.c_str(), small, large,
                  largeTime / smallTime, double(large) / double(small));
  }

  std::map<std::string, double> times_;
  const std::map<std::string, std::string> pairs_ = {
      {"PellixLoadAndGetDevices", "BareLoadAndReadAttributes"},
      {"PellixInsertSteps", "BareAppendSteps"}};
};

// Runs `pair` (which registers a pair of figures) in a child process and returns its status:
// 0 when it ran, 1 when a benchmark failed, 2 when none matched the filter.
int RunPairAlone(int argc, char** argv, const std::function<void()>& pair) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    pair();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    const int status = bench::RunBenchmarks(&reporter, /*noneMatchedFails=*/false);
    benchmark::Shutdown();
    for (const auto& [n, path] : g_topologyFiles) std::remove(path.c_str());
    std::fflush(nullptr);
    _exit(status == 0 && reporter.Ran() == 0 ? 2 : status);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = bench::ShortRun();
  const std::vector<int64_t> servers =
      small ? std::vector<int64_t>{1000} : std::vector<int64_t>{1000, 10000};
  const std::vector<int64_t> steps =
      small ? std::vector<int64_t>{200} : std::vector<int64_t>{2000, 20000};
  // The same measurement for every subject and baseline.
  const int repetitions = small ? 1 : 5;
  const double warmUpSeconds = small ? 0.0 : 0.5;
  auto measured = [&](benchmark::internal::Benchmark* b, int64_t n) {
    b->Arg(n)->Unit(benchmark::kMillisecond);
    if (warmUpSeconds > 0) b->MinWarmUpTime(warmUpSeconds);
    if (repetitions > 1) b->Repetitions(repetitions);
  };
  const std::vector<std::function<void()>> pairs = {
      [&] {
        for (int64_t n : servers) {
          measured(benchmark::RegisterBenchmark("PellixLoadAndGetDevices", PellixLoadAndGetDevices),
                   n);
          measured(
              benchmark::RegisterBenchmark("BareLoadAndReadAttributes", BareLoadAndReadAttributes),
              n);
        }
      },
      [&] {
        for (int64_t n : steps) {
          measured(benchmark::RegisterBenchmark("PellixInsertSteps", PellixInsertSteps), n);
          measured(benchmark::RegisterBenchmark("BareAppendSteps", BareAppendSteps), n);
        }
      }};
  bool failed = false, ran = false;
  for (const auto& pair : pairs) {
    const int status = RunPairAlone(argc, argv, pair);
    failed = failed || status == 1;
    ran = ran || status == 0;
  }
  if (!ran && !failed) std::fprintf(stderr, "no benchmark matched\n");
  return failed || !ran ? 1 : 0;
}
