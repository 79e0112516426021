/*
 * Puts a gate in front of the process's allocation functions: each wrapper asks Fail first and
 * otherwise hands the request to glibc's own __libc_ entry points. Arm resets the thread-local
 * counter and flags, the wrappers advance the counter through Fail, and Disarm stops it and
 * returns the total. Pause and Resume save and restore the pause depth, so they must end in the
 * reverse order of their start.
 */
#include "failalloc.h"

#include <execinfo.h>

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace failalloc {
namespace {
thread_local bool t_armed = false;
thread_local bool t_fired = false;
thread_local uint64_t t_count = 0;
thread_local uint64_t t_failAt = 0;
thread_local unsigned t_paused = 0;
bool g_trace = false;

// True when this allocation is the one to fail.
inline bool Fail() {
  if (!t_armed || t_paused) return false;
  // With t_failAt 3 the third call fails and later ones pass, as the count has moved on: one
  // failure per Arm.
  if (++t_count != t_failAt) return false;
  t_fired = true;
  if (g_trace) {
    void* frames[40];
    backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
  }
  errno = ENOMEM;
  return true;
}
}  // namespace

void Arm(uint64_t failAt) {
  t_count = 0;
  t_failAt = failAt;
  t_fired = false;
  t_paused = 0;
  t_armed = true;
}
uint64_t Disarm() {
  t_armed = false;
  return t_count;
}
bool Fired() { return t_fired; }
void TraceFailures(bool on) { g_trace = on; }

Pause::Pause() : m_was(t_paused) { t_paused = m_was + 1; }
Pause::~Pause() { t_paused = m_was; }
// Zeroes the depth instead of lowering it, so counting resumes even under two nested Pauses; the
// destructor puts the 2 back.
Resume::Resume() : m_was(t_paused) { t_paused = 0; }
Resume::~Resume() { t_paused = m_was; }

}  // namespace failalloc

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t n) {
  if (failalloc::Fail()) return nullptr;
  return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(size_t n, size_t size) {
  if (failalloc::Fail()) return nullptr;
  return __libc_calloc(n, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, size_t n) {
  // In glibc, realloc to size 0 frees the block, so it isn't treated as an allocation.
  if (n != 0 && failalloc::Fail()) return nullptr;
  return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void* memalign(size_t align, size_t n) {
  if (failalloc::Fail()) return nullptr;
  return __libc_memalign(align, n);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t align, size_t n) {
  if (failalloc::Fail()) return nullptr;
  return __libc_memalign(align, n);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t align, size_t n) {
  if (failalloc::Fail()) return ENOMEM;
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
__attribute__((visibility("default"))) void* valloc(size_t n) {
  if (failalloc::Fail()) return nullptr;
  return __libc_memalign(4096, n);
}

}  // extern "C"
