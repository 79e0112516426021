/*
 * Keeps a list of state slots for each thread and destroys them newest first, at thread exit or
 * when ReleaseThreadState is called.
 */
#include "automation/threadstate.h"

namespace automation {

namespace detail {

namespace {
struct Slots {
  std::vector<StateSlot> slots;
  ~Slots() {
    // Destroying a slot may add new ones, so the list is moved out and emptied until none appear.
    while (!slots.empty()) {
      auto taken = std::move(slots);
      slots.clear();
      while (!taken.empty()) taken.pop_back();
    }
  }
};
thread_local Slots tls;
}  // namespace

std::vector<StateSlot>& ThreadSlots() { return tls.slots; }

}  // namespace detail

void ReleaseThreadState() {
  auto& slots = detail::ThreadSlots();
  while (!slots.empty()) {
    auto taken = std::move(slots);
    slots.clear();
    while (!taken.empty()) taken.pop_back();
  }
}

}  // namespace automation
