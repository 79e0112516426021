// tandrel on several threads: clients of their own making gateway, legacy and transfer calls
// against one loopback reading server, the background upload beside a main client, and DOM
// documents loaded, edited and written.  In a process of its own each test also meets
// libxml2 (SOAP replies, the server's request decoding) first on several threads at once.
#include "threads_support.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include "client/CWinNetworkWebServices.h"
#include "client/TvSoapParameter.h"
#include "dom/TvDom.h"
#include "readingserver/ReadingServer.h"

namespace {

using brindle::String;
using readingserver::ReadingServer;
using threadtest::ExpectSameOnThreads;
using threadtest::ExpectSameTogether;
using threadtest::Rounds;
namespace fs = std::filesystem;

String U(const std::string& utf8) { return String(utf8.c_str()); }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class TandrelThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    brindle::ConfigProperties::clear();
    brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"5000");
    dir = fs::temp_directory_path() / ("tandrel-threads-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    server.scriptGateway("startSession", 0, "",
                         ReadingServer::Field("sessionId", "S-1") + ReadingServer::Field("clientIpAddress", "127.0.0.9"));
    server.scriptArray("getSession", {"0", "SESSION-1"});
    server.scriptGateway("testMethod", 0, "fine");
    server.scriptGateway("uploadSpeechRecordAndAudio", 0);
    readingserver::TransferReply book;
    book.body = "<book>caf\xC3\xA9</book>";
    server.scriptTransfer("/books/a.xml", book);
  }
  void TearDown() override {
    brindle::ConfigProperties::clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  int InitClient(CWinNetworkWebServices& c) {
    return c.Init(U(server.endpoint()), U(server.baseUrl()), String(), String());
  }

  // One round of a client's calls: a gateway operation, a legacy operation, a generic gateway
  // call and a download.
  std::string ClientRound(CWinNetworkWebServices& c, const std::string& tag) {
    std::string out;
    String sid(u"before"), ip(u"before");
    const int started = c.GatewayStartSession(u"WS", sid, ip);
    out += "start " + std::to_string(started) + " " + sid.toUtf8() + " " + ip.toUtf8();
    String session;
    const int legacy = c.GetSessionID(u"district", u"pw", u"mac", u"secret", session);
    out += "; legacy " + std::to_string(legacy) + " " + session.toUtf8();
    std::vector<TvSoapParameter> params = {TvSoapParameter(u"sessionId", u"S-1", TvSoapParameter::kText),
                                           TvSoapParameter(u"partId", 7)};
    String reply;
    const int called = c.GatewayMakeSoapCall(u"testMethod", params, reply, false);
    out += "; call " + std::to_string(called) + " " + std::to_string(reply.toUtf8().size());
    const fs::path local = dir / ("book-" + tag + ".xml");
    String rel(u"books\\a.xml"), unused, where = U(local.string());
    const int downloaded = c.GetLibraryFile(rel, unused, where);
    out += "; download " + std::to_string(downloaded) + " " + ReadAll(local);
    fs::remove(local);
    return out;
  }

  // The background upload of a speech record and its audio archive, files made for the round.
  std::string BackgroundRound(CWinNetworkWebServices& c, const std::string& tag) {
    const fs::path rec = dir / ("rec-" + tag + ".xml"), audio = dir / ("audio-" + tag + ".zip");
    WriteAll(rec, "<rec/>");
    WriteAll(audio, "zip");
    const int rc = c.GatewayUploadSpeechRecordAndAudio(u"S", u"P", u"st", 1, u"b", U(rec.string()),
                                                       U(audio.string()), true);
    return "upload " + std::to_string(rc) + (fs::exists(rec) || fs::exists(audio) ? " files kept" : " files gone");
  }

  ReadingServer server;
  brindle::ScopedLogCapture log;
  fs::path dir;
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
  auto document = [] {
    int error = -5;
    TvDomRootElement* root = LoadDOMData(u"<r a=\"1\"><c>5</c><c>6</c></r>", &error);
    if (!root) return std::string("load failed");
    std::string out = std::to_string(error) + " " + std::to_string(root->NumSubElements());
    TvDomElement* added = root->AppendNewElement(root, u"n");
    if (added) {
      added->SetIntAttribute(u"v", 42);
      added->Release();
    }
    TvDomElementList* list = root->SelectNodes(u"c");
    if (list) {
      out += " " + std::to_string(list->GetCount());
      delete list;
    }
    String text;
    out += root->Serialize(text) ? " " + text.toUtf8() : " serialize failed";
    TvDomRootElement* clone = NewDOMClone(root, true, &error);
    if (clone) {
      String again;
      out += clone->Serialize(again) && again == text ? " clone same" : " clone differs";
      clone->Release();
    }
    root->Release();
    return out;
  };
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
