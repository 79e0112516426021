// sarnet on several threads: each thread with CSarnet objects of its own parses, queries, edits
// and writes, with Initial and Finitial around every object as a host does.
#include "threads_support.h"

#include "sarnet_rounds.h"

namespace {

using sarnet_rounds::SarnetRound;
using threadtest::ExpectSameOnThreads;
using threadtest::Rounds;

TEST(SarnetThreads, ParseQueryEditWriteOnEightThreads) {
  const std::string expected = SarnetRound("reference");
  ASSERT_EQ(expected.rfind("initial 0 parse 0 total 16 books 3 lang en", 0), 0u) << expected;
  ExpectSameOnThreads(8, Rounds(60), expected, [](int t, int i) {
    return SarnetRound(std::to_string(t) + "-" + std::to_string(i));
  });
}

}  // namespace
