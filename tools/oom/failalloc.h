#pragma once
// Allocation-failure interposer.  Linked into a program (never into a library), it replaces
// malloc, calloc, realloc and the aligned allocators of the whole process; operator new reaches
// them through libstdc++ and throws std::bad_alloc when they fail.  Only the thread that armed it
// is counted, so helper threads and servers in the same process are left alone.
#include <cstdint>

namespace failalloc {

// Starts counting the allocations of this thread; the `failAt`-th one (1-based) fails.  With
// `failAt` 0 nothing fails and the allocations are only counted.
void Arm(uint64_t failAt);
// Stops counting and returns the number of allocations since Arm.
uint64_t Disarm();
// True when the armed allocation has failed.
bool Fired();
// Writes the stack of the failing allocation to standard error.
void TraceFailures(bool on);

// Neither counts nor fails while it lives (host code inside an armed stretch).
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

 private:
  unsigned m_was;
};

// Counts again while it lives, inside a Pause (a library call made from host code).
class Resume {
 public:
  Resume();
  ~Resume();
  Resume(const Resume&) = delete;
  Resume& operator=(const Resume&) = delete;

 private:
  unsigned m_was;
};

}  // namespace failalloc
