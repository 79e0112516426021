#pragma once
// The document road's suite: the shared quillet harness (each parse drops its document at once,
// as a host that only reads the outcome) and event scripts.
#include <qxtest/quillet.h>

#include "rsparser/rstables.h"

#include <string>

#include "razad/event_script.h"

namespace doctest {

constexpr int32_t kFail = qxtest::kParseFail;

struct Harness : qxtest::QuilletHarness {
  using QuilletHarness::QuilletHarness;
  std::string Parse(const std::string& xml) { return Drop(RunMemory(xml)); }
  std::string ParseFixture(const std::string& name) { return Drop(RunFixture(name)); }

 private:
  std::string Drop(const qxtest::ParseOutcome& o) {
    last.release();
    return o.Text();
  }
};

using DocumentRoad = qxtest::EngineSuite;

// A property map made by the parser's factory.
inline izu_ptr<irePropertyMapSpec> NewMap(Harness& h) {
  izu_ptr<irePropertyMapSpec> m;
  EXPECT_EQ(h.parser.SpecFactory()->createPropertyMap(m), 0);
  return m;
}

}  // namespace doctest
