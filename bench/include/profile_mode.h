// Profiling mode of the quillet benchmarks: with QX_PROFILE_RUNS=n set, a benchmark parses one
// generated document of QX_PROFILE_MB megabytes (default 10) n times and prints the time per
// parse beside the bare parse, without the benchmark library, so that a profiler (perf,
// callgrind) sees only the parse.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bare_sax.h"

namespace bench {

// Runs `parse(doc)` (returning its seconds) the requested number of times; false when the mode
// is off.
template <class Generate, class Parse>
bool RunProfileMode(Generate&& generate, Parse&& parse) {
  const char* runs = std::getenv("QX_PROFILE_RUNS");
  if (!runs) return false;
  const char* mb = std::getenv("QX_PROFILE_MB");
  const std::string doc = generate(static_cast<size_t>((mb ? std::atof(mb) : 10.0) * 1048576.0));
  const int n = std::max(1, std::atoi(runs));
  double total = 0;
  for (int i = 0; i < n; ++i) total += parse(doc);
  std::printf("%.2f MB: %.2f ms per parse, bare parse %.2f ms\n", doc.size() / 1048576.0,
              total * 1e3 / n, BareParse(doc) * 1e3);
  return true;
}

}  // namespace bench
