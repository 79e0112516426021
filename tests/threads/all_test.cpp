// All five libraries in one process at once: eight threads, each running one library's main
// operations with objects of its own, every outcome compared with the single-threaded one.
#include "threads_support.h"

#include "morvane_rounds.h"
#include "pellix_rounds.h"
#include "quillet_rounds.h"
#include "sarnet_rounds.h"
#include "tandrel_rounds.h"

namespace {

using threadtest::ExpectSameTogether;
using threadtest::Rounds;

// Runs the rounds of five libraries at once in one process and compares each outcome with one
// taken beforehand on a single thread. SetUp readies the shared rigs before the threads start, and
// TearDown stops them in reverse order. Each round gets a tag that keeps its working data apart.
// The reference uses the tag "ref" and the threads use others, so an outcome must never contain
// its tag.
class AllFive : public ::testing::Test {
 protected:
  void SetUp() override {
    quillet_rounds::Install();
    morvane_rounds::MorvaneRig::Start();
    pellix_rounds::PellixRig::Start();
    tandrel.Start();
  }
  void TearDown() override {
    tandrel.Stop();
    pellix_rounds::PellixRig::Stop();
    morvane_rounds::MorvaneRig::Stop();
  }
  tandrel_rounds::TandrelRig tandrel;
};

TEST_F(AllFive, EightThreadsOneLibraryEach) {
  using morvane_rounds::MorvaneRig;
  using pellix_rounds::PellixRig;
  const std::string document = quillet_rounds::TestFile("checker/fixtures/pages.xml");
  const std::string batch = quillet_rounds::TestFile("zones/fixtures/commands.xml");
  const std::string skins = quillet_rounds::TestFile("resources/fixtures/skins.xml");
  auto quillet = [&] {
    return quillet_rounds::ParseSpec(document) + quillet_rounds::ParseSpec(batch);
  };
  auto skin = [&] { return quillet_rounds::ParseSkins(skins) + quillet_rounds::ParseSkins(""); };
  // One client serves the reference round and all the rounds of its thread, so it needs InitClient
  // first.
  CWinNetworkWebServices client;
  ASSERT_EQ(tandrel.InitClient(client), 0);
  auto pellix = [](const std::string& tag) {
    return PellixRig::TopologyRound(tag) + PellixRig::SessionRound(tag);
  };
  // SqlToXml uses the tag as its output folder, emptied first and removed afterwards; BindRound
  // only reads, so it takes none.
  auto morvane = [](const std::string& tag) {
    return MorvaneRig::BindRound() + MorvaneRig::SqlToXml("SalesOrder", tag);
  };

  const int rounds = Rounds(15);
  // The reference texts are arguments, so all eight are complete before the call begins. The
  // sarnet entries use "a" and "b" so that round 3 gives a3 and b3, not one shared tag.
  ExpectSameTogether(
      rounds,
      {
          {"quillet documents", quillet(), [&](int) { return quillet(); }},
          {"quillet skins", skin(), [&](int) { return skin(); }},
          {"tandrel client", tandrel.ClientRound(client, "ref"),
           [&](int i) { return tandrel.ClientRound(client, "c" + std::to_string(i)); }},
          {"tandrel documents", tandrel_rounds::DocumentRound(),
           [](int) { return tandrel_rounds::DocumentRound(); }},
          {"morvane", morvane("ref"), [&](int i) { return morvane("m" + std::to_string(i)); }},
          {"pellix", pellix("ref"), [&](int i) { return pellix("p" + std::to_string(i)); }},
          {"sarnet 1", sarnet_rounds::SarnetRound("ref"),
           [](int i) { return sarnet_rounds::SarnetRound("a" + std::to_string(i)); }},
          {"sarnet 2", sarnet_rounds::SarnetRound("ref"),
           [](int i) { return sarnet_rounds::SarnetRound("b" + std::to_string(i)); }},
      });
}

}  // namespace
