// Initial when the DOM library's platform cannot be initialised.
#include <sarnet/sarnet.h>
#include "testing_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

void FailingInitializer() { throw std::runtime_error("platform unavailable"); }

// The destructor clears the failing initializer even if the test body throws, so it can't leak
// into later tests of the program.
struct RestoreInitializer {
  ~RestoreInitializer() { sarnet_testing::SetPlatformInitializer(nullptr); }
};

TEST(SarnetPlatformSeam, InitialReturnsMinusTwoAndCreatesNoBuilder) {
  RestoreInitializer restore;
  sarnet_testing::SetPlatformInitializer(&FailingInitializer);
  {
    CSarnet s;
    EXPECT_EQ(s.Initial(), -2);
    EXPECT_EQ(s.ParseXMLStream("<a/>"), -1);
    EXPECT_EQ(s.CreateNewDOM("a"), nullptr);
    EXPECT_EQ(s.WriteToStr(), "");
  }
  // A new object must now initialise, so the earlier failure may not stick in the process.
  sarnet_testing::SetPlatformInitializer(nullptr);
  {
    CSarnet s;
    EXPECT_EQ(s.Initial(), 0);
    EXPECT_EQ(s.ParseXMLStream("<a/>"), 0);
    EXPECT_EQ(s.GetTotalElementsCount(), 1);
  }
  // Finitial has to tolerate an object whose Initial was never called.
  CSarnet().Finitial();
}

}  // namespace
