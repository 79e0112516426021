// Soak: runs each library's operations in one process for a while and fails when resident
// memory, open descriptors or temporary files keep growing after a warm-up.
//
//   soak [--seconds N] [--library NAME[,NAME...]]
//
// N seconds per library (default 60): the first fifth warms up (caches, the trace log's ring
// filling), then the process is measured.  Temporary files are counted in a private TMPDIR.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <qxtest/tempdir.h>

#include "driver.h"

namespace {

long ResidentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long Entries(const std::string& dir) {
  long n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

struct Sample {
  long rssKb, fds, temps;
};

std::string Library(const std::string& op) { return op.substr(0, op.find('_')); }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--library" && i + 1 < argc) {
      only = oomdrive::Split(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--library NAME[,NAME...]]\n", argv[0]);
      return 64;
    }
  }
  std::unique_ptr<qxtest::TempDir> scratch;
  try {
    scratch = std::make_unique<qxtest::TempDir>("soak");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 2;
  }
  const std::string tmp = scratch->path();
  setenv("TMPDIR", tmp.c_str(), 1);

  std::map<std::string, std::vector<oomdrive::Operation*>> libraries;
  std::vector<std::string> order;
  for (auto& op : oomdrive::Registry()) {
    const std::string lib = Library(op.name);
    if (!only.empty() && std::find(only.begin(), only.end(), lib) == only.end()) continue;
    if (!libraries.count(lib)) order.push_back(lib);
    libraries[lib].push_back(&op);
  }
  int failures = 0;
  using Clock = std::chrono::steady_clock;
  for (const std::string& lib : order) {
    auto& ops = libraries[lib];
    for (auto* op : ops)
      if (op->setup) op->setup();
    const auto start = Clock::now();
    const auto warm = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds / 5));
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Sample base{0, 0, 0}, last{0, 0, 0};
    bool measuring = false;
    long runs = 0, failed = 0, escaped = 0;
    std::vector<Sample> samples;
    auto sample = [&] { return Sample{ResidentKb(), Entries("/proc/self/fd"), Entries(tmp)}; };
    while (Clock::now() < end) {
      for (auto* op : ops) {
        try {
          if (!op->run().success) ++failed;
        } catch (...) {
          ++escaped;
        }
        ++runs;
      }
      if (!measuring && Clock::now() >= warm) {
        measuring = true;
        base = sample();
      }
      if (measuring && runs % 16 == 0) samples.push_back(sample());
    }
    last = sample();
    samples.push_back(last);
    // Growth that stays: the lowest value of the last quarter against the start (a connection
    // kept open or a buffer not yet given back is not growth).
    Sample floor = last;
    for (size_t i = samples.size() - (samples.size() + 3) / 4; i < samples.size(); ++i) {
      floor.rssKb = std::min(floor.rssKb, samples[i].rssKb);
      floor.fds = std::min(floor.fds, samples[i].fds);
      floor.temps = std::min(floor.temps, samples[i].temps);
    }
    const long grew = floor.rssKb - base.rssKb;
    const long allowed = std::max(2048L, base.rssKb / 20);
    const bool ok = measuring && grew <= allowed && floor.fds <= base.fds + 1 &&
                    floor.temps <= base.temps && failed == 0 && escaped == 0;
    std::printf(
        "%-8s %7ld runs in %.0f s: resident %ld -> %ld KB (kept %+ld KB, allowed %ld), descriptors "
        "%ld -> %ld, "
        "temporary files %ld -> %ld, %ld failed, %ld escaped: %s\n",
        lib.c_str(), runs, seconds, base.rssKb, last.rssKb, grew, allowed, base.fds, last.fds,
        base.temps, last.temps, failed, escaped, ok ? "flat" : "GROWS");
    std::fflush(stdout);
    if (!ok) ++failures;
  }
  std::printf("soak: %d of %zu libraries grow\n", failures, order.size());
  return failures ? 1 : 0;
}
