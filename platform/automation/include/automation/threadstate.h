// Per-thread module state of apartment-threaded components: each thread that touches a
// component gets its own instance of the component's state, released with the thread or by
// ReleaseThreadState.
#pragma once
#include <memory>
#include <utility>
#include <vector>

namespace automation {

namespace detail {
struct StateSlot {
  const void* key;
  std::shared_ptr<void> value;
};
std::vector<StateSlot>& ThreadSlots();
}  // namespace detail

// The calling thread's instance of T, created (default-constructed) on first use.
template <class T>
T& ThreadState() {
  static const char tag = 0;
  auto& slots = detail::ThreadSlots();
  for (auto& s : slots)
    if (s.key == &tag) return *static_cast<T*>(s.value.get());
  auto p = std::make_shared<T>();
  T& ref = *p;
  detail::ThreadSlots().push_back({&tag, std::move(p)});
  return ref;
}

// Releases every component state of the calling thread, the latest created first.  State
// touched again afterwards starts afresh.
void ReleaseThreadState();

}  // namespace automation
