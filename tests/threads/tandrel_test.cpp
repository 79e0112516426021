// tandrel on several threads: clients of their own making gateway, legacy and transfer calls
// against one loopback reading server, the background upload beside a main client, and DOM
// documents loaded, edited and written.  In a process of its own each test also meets
// libxml2 (SOAP replies, the server's request decoding) first on several threads at once.
#include "threads_support.h"

#include "soap/soap.h"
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
  ASSERT_EQ(expected.rfind("start 0 S-1 127.0.0.9; legacy 0 SESSION-1; call 0 ", 0), 0u)
      << expected << lines;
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
  ExpectSameTogether(
      rounds,
      {
          {"main", main, [&](int i) { return ClientRound(shared, "main-" + std::to_string(i)); }},
          {"background 1", background,
           [&](int i) { return BackgroundRound(shared, "b1-" + std::to_string(i)); }},
          {"background 2", background,
           [&](int i) { return BackgroundRound(shared, "b2-" + std::to_string(i)); }},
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
                                 {"client", clientExpected,
                                  [&](int i) { return ClientRound(c, "c-" + std::to_string(i)); }},
                             });
}

// libxml2 met first on eight threads at once, in a process that has not used it before (each
// test runs in a process of its own): SOAP replies parsed by the SOAP stand-in and requests
// decoded by the reading server.
std::string SoapRound() {
  soap::Envelope request;
  request.SetMethod(u"getSession", u"urn:example");
  request.GetParameters()->Create(u"districtName", soap::Value::Text(u"d\u00e9"));
  request.GetParameters()->Create(u"partId", soap::Value::Int(7));
  const std::string body = request.Serialize();
  const readingserver::Request decoded = readingserver::ReadingServer::Decode(body);
  std::string out =
      decoded.method + " " + decoded.methodNs + " " + std::to_string(decoded.params.size());
  soap::Envelope reply;
  reply.ParseText(readingserver::ReadingServer::ArrayReply("getSession", {"0", "SESSION-1"}));
  out += " reply " + std::to_string(reply.GetParameters()->Count());
  return out;
}

TEST(LibxmlFirstUse, SoapAndReadingServerOnEightThreadsAtOnce) {
  std::vector<std::string> got(8);
  {
    std::latch start(8);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
      pool.emplace_back([&, t] {
        start.arrive_and_wait();
        try {
          got[t] = SoapRound();
        } catch (const std::exception& e) {
          got[t] = std::string("exception: ") + e.what();
        }
      });
    for (std::thread& th : pool) th.join();
  }
  const std::string expected = SoapRound();
  EXPECT_EQ(expected, "getSession urn:example 2 reply 1");
  for (int t = 0; t < 8; ++t) EXPECT_EQ(got[t], expected) << "thread " << t;
}

}  // namespace
