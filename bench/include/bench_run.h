// What every benchmark program shares: the one reading of the short mode, and a run of the
// registered benchmarks whose process status says whether each of them ran.  A benchmark that
// cannot run its subject or its baseline calls state.SkipWithError; the library then reports the
// run as an error and still exits 0, so RunBenchmarks watches the reports and returns 1.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Short mode (CI runs every benchmark once briefly): QX_BENCH_SHORT set to anything but "" or "0".
inline bool ShortRun() {
  const char* s = std::getenv("QX_BENCH_SHORT");
  return s != nullptr && *s != '\0' && std::string(s) != "0";
}

// Forwards every report to the display reporter and keeps the runs that ended in an error.
class FailureWatch : public benchmark::BenchmarkReporter {
 public:
  explicit FailureWatch(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.error_occurred) failed_.push_back(r.benchmark_name() + ": " + r.error_message);
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter* display_;
  std::vector<std::string> failed_;
};

// Runs the registered benchmarks through `display` (the library's console reporter when null)
// and returns the process status: 1 when one of them failed or (unless `noneMatchedFails` is
// false) none matched, else 0.
inline int RunBenchmarks(benchmark::BenchmarkReporter* display = nullptr,
                         bool noneMatchedFails = true) {
  std::unique_ptr<benchmark::BenchmarkReporter> own;
  if (display == nullptr) {
    own.reset(benchmark::CreateDefaultDisplayReporter());
    display = own.get();
  }
  FailureWatch watch(display);
  const size_t matched = benchmark::RunSpecifiedBenchmarks(&watch);
  for (const std::string& f : watch.failed())
    std::fprintf(stderr, "benchmark failed: %s\n", f.c_str());
  if (matched == 0 && noneMatchedFails) std::fprintf(stderr, "no benchmark matched\n");
  return watch.failed().empty() && (matched > 0 || !noneMatchedFails) ? 0 : 1;
}

}  // namespace bench
