// What the morvane benchmarks share: a scratch folder removed after the run, the copy of every
// row from a table cursor to a table writer, and a console reporter that keeps the time of each
// run by "function/args" for the ratios printed after the run.
#pragma once
#include <benchmark/benchmark.h>

#include "bench_run.h"
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <qxtest/tempdir.h>

#include <morvane/exchange.h>

namespace morvane_bench {

// A fresh folder under the temporary directory, made on the first call and removed at exit.
inline std::string Dir() {
  static const qxtest::TempDir dir("qxbench");
  return dir.path();
}

// Every row of cursor, the fields of names one by one, into tw.
inline void CopyRows(const std::shared_ptr<morvane::ITableCursor>& cursor,
                     const std::shared_ptr<morvane::ITableWriter>& tw,
                     const std::vector<automation::Bstr>& names) {
  for (bool more = cursor->MoveFirst(); more; more = cursor->MoveNext()) {
    for (auto& n0 : names) {
      automation::Bstr n = n0;
      automation::Bstr v = cursor->GetFieldValue(n);
      tw->SetFieldValue(n, v);
    }
    tw->MoveNext();
  }
}

// Keeps the adjusted real time of each run; Finalize of a subclass prints the ratios.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // The time of the run of name with the argument rows.
  double Time(const std::string& name, int rows) {
    return times_[name + "/" + std::to_string(rows)];
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks through a Reporter, then removes the scratch folder; returns
// the process status (bench::RunBenchmarks).
template <class Reporter>
int RunAndClean(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  const int status = bench::RunBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(Dir(), ec);
  return status;
}

}  // namespace morvane_bench
