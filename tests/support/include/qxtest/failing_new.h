// A test program's own operator new that throws std::bad_alloc at the k-th call of the arming
// thread.  Include it in exactly one file of a test program: it replaces the program's global
// operator new and delete (test programs may; the libraries never do).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_new {
inline thread_local long t_countdown = 0;  // 0: nothing fails
inline thread_local long t_count = 0;      // calls since Arm
inline thread_local bool t_counting = false;

// The k-th operator new from now on throws (k >= 1); k 0 only counts.
inline void Arm(long k) {
  t_countdown = k;
  t_count = 0;
  t_counting = true;
}
// Stops failing and counting; the number of calls since Arm.
inline long Disarm() {
  t_countdown = 0;
  t_counting = false;
  return t_count;
}
}  // namespace failing_new

void* operator new(std::size_t n) {
  if (failing_new::t_counting) {
    ++failing_new::t_count;
    if (failing_new::t_countdown > 0 && --failing_new::t_countdown == 0) throw std::bad_alloc();
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
