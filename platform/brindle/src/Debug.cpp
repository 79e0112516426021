/*
 * Holds a process-wide debug level that starts from BRINDLE_DEBUG_LEVEL, or 0 when that is unset
 * or no integer; the variable is read once, at first use.
 */
#include "brindle/Debug.h"

#include <atomic>
#include <cstdlib>

#include "brindle/String.h"

namespace brindle {
namespace {

int initialLevel() {
  const char* env = std::getenv("BRINDLE_DEBUG_LEVEL");
  int v = 0;
  if (env && String(env).getInteger(v)) return v;
  return 0;
}

std::atomic<int>& level() {
  static std::atomic<int> l{initialLevel()};
  return l;
}

}  // namespace

int getDebugLevel() { return level().load(std::memory_order_relaxed); }
void setDebugLevel(int l) { level().store(l, std::memory_order_relaxed); }

}  // namespace brindle
