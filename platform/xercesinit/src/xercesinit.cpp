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
  ThrowingPanicHandler handler;
};

// Never destroyed: a use may still end during static destruction.
Guard& guard() {
  static Guard* g = new Guard;
  return *g;
}

}  // namespace

Panic::Panic(const char* reason) : std::runtime_error(reason ? reason : "Xerces-C panic") {}

void Begin() {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  try {
    XMLPlatformUtils::Initialize(XERCES_CPP_NAMESPACE::XMLUni::fgXercescDefaultLocale, nullptr, &g.handler,
                                 nullptr);
  } catch (...) {
    // Initialize counted this call before it failed: the matching Terminate drops the count
    // again and, when no other use is open, frees what the start-up made so far.
    try {
      XMLPlatformUtils::Terminate();
    } catch (...) {
    }
    throw;
  }
  ++g.uses;
}

void End() noexcept {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  try {
    XMLPlatformUtils::Terminate();
  } catch (...) {
  }
  if (g.uses > 0) --g.uses;
}

long Uses() noexcept {
  Guard& g = guard();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.uses;
}

}  // namespace xercesinit
