// pellix on several threads: the three classes, each thread with objects of its own, loading,
// editing and saving files, and calling members late-bound through IDispatch.
#include "threads_support.h"

#include "pellix_rounds.h"

namespace {

using pellix_rounds::PellixRig;
using threadtest::ExpectSameOnThreads;
using threadtest::Rounds;

class PellixThreads : public ::testing::Test, protected PellixRig {
 protected:
  static void SetUpTestSuite() { Start(); }
  static void TearDownTestSuite() { Stop(); }
};

TEST_F(PellixThreads, AllThreeClassesOnEightThreads) {
  const std::string expected = TopologyRound("ref") + "\n" + SessionRound("ref") + "\n" +
                               ParametersRound() + "\n" + LateBoundRound();
  ASSERT_EQ(expected.find("load 0 servers"), 0u) << expected;
  ExpectSameOnThreads(8, Rounds(40), expected, [](int t, int i) {
    const std::string tag = std::to_string(t) + "-" + std::to_string(i);
    return TopologyRound(tag) + "\n" + SessionRound(tag) + "\n" + ParametersRound() + "\n" +
           LateBoundRound();
  });
}

}  // namespace
