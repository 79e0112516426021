/*
 * Implements the COM task allocator over the C heap, plus Sleep, with a switch that makes chosen
 * allocations fail.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal.h"
#include "win/com.h"

namespace {
std::mutex g_fail_mutex;
std::atomic<bool> g_fail_armed{false};
int g_fail_skip = 0;
int g_fail_count = 0;
}  // namespace

namespace win {

void FailAllocations(int skip, int count) {
  std::lock_guard<std::mutex> lock(g_fail_mutex);
  g_fail_skip = skip;
  g_fail_count = count;
  g_fail_armed = count != 0;
}

namespace detail {
bool AllocationAllowed() {
  if (!g_fail_armed.load(std::memory_order_relaxed)) return true;
  std::lock_guard<std::mutex> lock(g_fail_mutex);
  // Checked again under the lock, as the count may have run out since the unlocked test.
  if (g_fail_count == 0) return true;
  if (g_fail_skip > 0) {
    --g_fail_skip;
    return true;
  }
  // With skip 1 and count 2, calls pass, fail, fail, then pass. A negative count never runs out.
  if (g_fail_count > 0 && --g_fail_count == 0) g_fail_armed = false;
  return false;
}
}  // namespace detail

}  // namespace win

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  if (!win::detail::AllocationAllowed()) return nullptr;
  // Zero bytes become one, so null always means failure.
  return std::malloc(cb ? cb : 1);
}
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!win::detail::AllocationAllowed()) return nullptr;
  return std::realloc(pv, cb ? cb : 1);
}
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
