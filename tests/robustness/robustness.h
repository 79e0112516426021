// Shared parts of the hostile-input program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace robustness {

// Memory of this process in bytes: resident now, and the peak since the last ResetPeak.
size_t ResidentBytes();
size_t PeakBytes();
void ResetPeak();

// A case that is not a byte string: a file entry point given a device, a pipe or a file, or an
// upload given an oversized reply.  Runs in its own process; true when the entry point ended
// as documented, with `detail` saying what happened.  `limitBytes` is the memory growth the
// case may cause.
struct StreamCase {
  std::string entry;  // the --only name
  std::string name;
  bool (*run)(bool reduced, std::string& detail);
  size_t (*limitBytes)(bool reduced);
};
const std::vector<StreamCase>& StreamCases();

// The program's scratch folder (made by main, removed when it ends, whatever the children left).
extern std::string g_scratch;

}  // namespace robustness
