// tandrel on several threads: clients of their own making gateway, legacy and transfer calls
// against one loopback reading server, the background upload beside a main client, and DOM
// documents loaded, edited and written.  In a process of its own each test also meets
// libxml2 (SOAP replies, the server's request decoding) first on several threads at once.
#include "threads_support.h"

#include "tandrel_rounds.h"

namespace {

using brindle::String;
using tandrel_rounds::TandrelRig;
using threadtest::ExpectSameOnThreads;
using threadtest::ExpectSameTogether;
using threadtest::Rounds;

class TandrelThreads : public ::testing::Test, protected TandrelRig {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

TEST_F(TandrelThreads, FourClientsOnFourThreads) {
  const int rounds = Rounds(60);
  std::string expected;
  {
    CWinNetworkWebServices c;
    ASSERT_EQ(InitClient(c), 0);
    expected = ClientRound(c, "reference");
  }
  std::string lines;
  for (const std::string& l : log->lines()) lines += l + "\n";
  ASSERT_EQ(expected.rfind("start 0 S-1 127.0.0.9; legacy 0 SESSION-1; call 0 ", 0), 0u) << expected << lines;
  ExpectSameOnThreads(4, 1, "ok", [&](int t, int) {
    CWinNetworkWebServices c;
    if (InitClient(c) != 0) return std::string("init failed");
    for (int i = 0; i < rounds; ++i) {
      const std::string got = ClientRound(c, std::to_string(t) + "-" + std::to_string(i));
      if (got != expected) return got;
    }
    return std::string("ok");
  });
}

TEST_F(TandrelThreads, BackgroundUploadBesideTheMainClient) {
  const int rounds = Rounds(60);
  CWinNetworkWebServices shared;
  ASSERT_EQ(InitClient(shared), 0);
  const std::string main = ClientRound(shared, "reference");
  const std::string background = BackgroundRound(shared, "reference");
  ASSERT_EQ(background, "upload 0 files gone");
  ExpectSameTogether(rounds, {
      {"main", main, [&](int i) { return ClientRound(shared, "main-" + std::to_string(i)); }},
      {"background 1", background, [&](int i) { return BackgroundRound(shared, "b1-" + std::to_string(i)); }},
      {"background 2", background, [&](int i) { return BackgroundRound(shared, "b2-" + std::to_string(i)); }},
  });
}

// Documents of the DOM wrapper beside the clients, whose gateway replies are parsed by it too.
TEST_F(TandrelThreads, DocumentsBesideClients) {
  const int rounds = Rounds(100);
  auto document = [] { return tandrel_rounds::DocumentRound(); };
  const std::string docExpected = document();
  CWinNetworkWebServices c;
  ASSERT_EQ(InitClient(c), 0);
  const std::string clientExpected = ClientRound(c, "reference");
  ExpectSameTogether(rounds, {
      {"documents 1", docExpected, [&](int) { return document(); }},
      {"documents 2", docExpected, [&](int) { return document(); }},
      {"documents 3", docExpected, [&](int) { return document(); }},
      {"client", clientExpected, [&](int i) { return ClientRound(c, "c-" + std::to_string(i)); }},
  });
}

}  // namespace
