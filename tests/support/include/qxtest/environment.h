// What a test needs from the machine (a PostgreSQL server, an X server, a locale).  On a
// developer's machine a test whose need is not met is skipped with the reason; in strict mode
// (CI=true, as .ci/run sets it) it fails instead, so CI cannot pass without testing it.
#pragma once
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace qxtest {

inline bool Strict() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Sets one locale category for the life of the object and puts the previous one back.
class ScopedLocale {
 public:
  ScopedLocale(int category, const char* name) : category_(category) {
    const char* had = std::setlocale(category, nullptr);
    saved_ = had ? had : "C";
    ok_ = std::setlocale(category, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(category_, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  int category_;
  std::string saved_;
  bool ok_ = false;
};

}  // namespace qxtest

// Ends the test when `ok` is false: a skip with `why`, or a failure in strict mode.
#define QX_REQUIRE_ENVIRONMENT(ok, why)                       \
  if (ok) {                                                   \
  } else if (::qxtest::Strict())                              \
    FAIL() << "required in strict mode (CI=true): " << (why); \
  else                                                        \
    GTEST_SKIP() << (why)
