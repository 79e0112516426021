#include "xercesinit/xercesinit.h"

#include <mutex>

#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace xercesinit {
namespace {

using XERCES_CPP_NAMESPACE::PanicHandler;
using XERCES_CPP_NAMESPACE::XMLPlatformUtils;

// Throws instead of ending the process.  Xerces-C keeps a pointer to it from the first
// Initialize to the last Terminate; it lives for the whole process.
class ThrowingPanicHandler final : public PanicHandler {
 public:
  void panic(const PanicReasons reason) override { throw Panic(getPanicReasonString(reason)); }
};

struct Guard {
  std::mutex lock;
  long uses = 0;
  bool kept = false;    // Keep's use is taken
  bool broken = false;  // a start-up failed half-way: the platform cannot be used
  ThrowingPanicHandler handler;
};

// Never destroyed: a use may still end during static destruction.
Guard& guard() {
  static Guard* g = new Guard;
  return *g;
}

}  // namespace

Panic::Panic(const char* reason) : std::runtime_error(reason ? reason : "Xerces-C panic") {}

// Under the lock.  Initialize counts the call first and returns at once when the platform is
// up; only the start-up itself can fail, and what it made so far can neither be freed
// (Terminate would free the parts never made) nor be made again.
static void Start(Guard& g) {
  if (g.broken) throw Panic("the Xerces-C platform failed to start in this process");
  try {
    XMLPlatformUtils::Initialize(XERCES_CPP_NAMESPACE::XMLUni::fgXercescDefaultLocale, nullptr,
                                 &g.handler, nullptr);
  } catch (...) {
    g.broken = true;
    throw;
  }
}

void Begin() {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  Start(g);
  ++g.uses;
}

bool Keep() noexcept {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.kept && !g.broken) {
    try {
      Start(g);
      g.kept = true;
    } catch (...) {
    }
  }
  return g.kept;
}

void End() noexcept {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  // An End without its Begin would end the kept use.
  if (g.uses == 0) return;
  try {
    XMLPlatformUtils::Terminate();
  } catch (...) {
  }
  --g.uses;
}

long Uses() noexcept {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.uses;
}

}  // namespace xercesinit
