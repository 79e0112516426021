// The operation registry and the helpers the operations share.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"

namespace oomdrive {

// The local static is built on the first call, so Add works from static initializers of other
// files in whatever order they run.
std::vector<Operation>& Registry() {
  static std::vector<Operation> ops;
  return ops;
}

bool Add(Operation op) {
  Registry().push_back(std::move(op));
  return true;
}

// An unset or empty TMPDIR falls back to /tmp.
std::string Scratch(const std::string& suffix) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/oom-" + std::to_string(getpid()) + "-" +
         suffix;
}

std::string Source(const std::string& relative) {
  return std::string(QX_SOURCE_ROOT) + "/" + relative;
}

}  // namespace oomdrive
