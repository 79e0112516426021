/*
 * Allocates through malloc with a failure countdown: BrnFailAfter(2) lets two BrnNew calls
 * through, makes the third return null, then rests at -1, which is off.
 */
#include "brindle/Heap.h"

#include <atomic>
#include <cstdlib>

namespace brindle {
namespace {
std::atomic<int> failCountdown{-1};
}

void* BrnNew(std::size_t size) {
  int n = failCountdown.load();
  while (n >= 0) {
    // A failed exchange reloads n, so concurrent calls each use up one count.
    if (failCountdown.compare_exchange_weak(n, n - 1)) {
      if (n == 0) return nullptr;
      break;
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

void BrnDelete(void* block) { std::free(block); }

void BrnFailAfter(int n) { failCountdown.store(n < 0 ? -1 : n); }

}  // namespace brindle
