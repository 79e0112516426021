// One session of the reading program's network layer, against an in-process reading server:
// register the installation, open a session, push the workstation's description, close it.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include "client/TvNetworkWebServices.h"
#include "readingserver/ReadingServer.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using brindle::String;

namespace {

// Prints the client's log lines as they come.
class PrintSink : public brindle::LogSink {
 public:
  void write(const brindle::LogRecord& r) override {
    std::printf("    log %s %s\n", r.isError() ? "error" : "info ", r.utf8().c_str());
  }
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void Show(const char* what, int rc) { std::printf("%-28s -> %d\n", what, rc); }

void ShowRequest(const readingserver::ReadingServer& server) {
  readingserver::Request r = server.lastRequest();
  std::printf("    server saw %s(", r.method.c_str());
  for (size_t i = 0; i < r.params.size(); ++i)
    std::printf("%s%s:%s", i ? ", " : "", r.params[i].name.c_str(), r.params[i].type.c_str());
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string samples = argc > 1 ? argv[1] : "examples/samples/tandrel";
  brindle::ConfigProperties::setFile(samples + "/client.conf");
  brindle::theAppLog().setSink(std::make_shared<PrintSink>());

  readingserver::ReadingServer server;
  server.scriptArray("registerClient", {"0", "MACHINE-42", "s3cr3t-machine-key"});
  server.scriptArray("getSession", {"0", "SESSION-0001"});
  server.scriptSingle("pushWorkstationInfo", "2");
  server.scriptArray("deleteSession", {"0", ""});
  std::printf("reading server listening on %s\n", server.endpoint().c_str());

  TvNetworkWebServices* raw = nullptr;
  if (NewTvNetworkWebServices(&raw) != 0) return 1;
  std::unique_ptr<TvNetworkWebServices> client(raw);

  int failures = 0;
  int rc = client->Init(String(server.endpoint().c_str()), String(server.baseUrl().c_str()), String(), String());
  Show("Init", rc);
  failures += rc != 0;

  String machineId, machineSecret;
  rc = client->RegisterClient(u"Riverside District", u"RN-2024-0042", u"classroom-07", u"00:1a:2b:3c:4d:5e",
                              machineId, machineSecret);
  Show("RegisterClient", rc);
  ShowRequest(server);
  std::printf("    machine id %s, machine secret received (%d characters, not shown)\n",
              machineId.toUtf8().c_str(), machineSecret.length());
  failures += rc != 0;

  String session;
  rc = client->GetSessionID(u"Riverside District", u"district-password", u"00:1a:2b:3c:4d:5e", machineSecret,
                            session);
  Show("GetSessionID", rc);
  ShowRequest(server);
  std::printf("    session %s\n", session.toUtf8().c_str());
  failures += rc != 0;

  String info(Slurp(samples + "/workstation.xml").c_str());
  rc = client->PushWorkstationInfo(session, info);
  Show("PushWorkstationInfo", rc);
  ShowRequest(server);
  std::printf("    audio upload setting %d\n", rc);
  failures += rc < 0;

  rc = client->CloseSession(session);
  Show("CloseSession", rc);
  ShowRequest(server);
  failures += rc != 0;

  // A session call while the server refuses: the failure is reported, nothing crashes.
  server.scriptFault("getSession", "registration password expired");
  String again(u"unchanged");
  rc = client->GetSessionID(u"Riverside District", u"old-password", u"00:1a:2b:3c:4d:5e", machineSecret, again);
  Show("GetSessionID (refused)", rc);
  std::printf("    session argument %s\n", again.toUtf8().c_str());
  failures += rc != -1;

  client.reset();
  brindle::theAppLog().setSink(nullptr);
  std::printf("%d request(s) served; %s\n", static_cast<int>(server.requestCount()), failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
