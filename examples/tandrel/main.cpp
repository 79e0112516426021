// One session of the reading program's network layer, against an in-process reading server:
// register the installation, open a session, push the workstation's description, fetch a library
// file and upload an audio archive over plain HTTP, close the session.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include <tandrel/TvNetworkWebServices.h>
#include "readingserver/ReadingServer.h"

#include <cstdio>
#include <filesystem>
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

// Reads a whole file and strips the line ends at its end, so "abc\r\n\n" becomes "abc" while inner
// line breaks stay. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void Show(const char* what, int rc) { std::printf("%-28s -> %d\n", what, rc); }

// Prints the last call as the server received it, with parameter names and types only. Values are
// left out, which keeps passwords and keys off the screen.
void ShowRequest(const readingserver::ReadingServer& server) {
  readingserver::Request r = server.lastRequest();
  std::printf("    server saw %s(", r.method.c_str());
  for (size_t i = 0; i < r.params.size(); ++i)
    std::printf("%s%s:%s", i ? ", " : "", r.params[i].name.c_str(), r.params[i].type.c_str());
  std::printf(")\n");
}

}  // namespace

// Runs the steps in session order, each using what the earlier ones returned. A failed step is
// counted and the run goes on; the exit status is 1 if the count is not zero.
int main(int argc, char** argv) {
  std::string samples = argc > 1 ? argv[1] : "examples/samples/tandrel";
  brindle::ConfigProperties::setFile(samples + "/client.conf");
  // Set before the client is created, so that what it logs during creation and Init is printed
  // too.
  brindle::theAppLog().setSink(std::make_shared<PrintSink>());

  readingserver::ReadingServer server;
  // The replies are prepared up front because each client call below is answered from them while
  // it runs.
  server.scriptArray("registerClient", {"0", "MACHINE-42", "s3cr3t-machine-key"});
  server.scriptArray("getSession", {"0", "SESSION-0001"});
  server.scriptSingle("pushWorkstationInfo", "2");
  server.scriptArray("deleteSession", {"0", ""});
  readingserver::TransferReply library;
  library.body = "<library><book id=\"b1\" title=\"The Fox\"/></library>";
  server.scriptTransfer("/books/library.xml", library);
  server.scriptTransfer("/uploadAudio.do", readingserver::TransferReply{});
  server.scriptSingle("checkAudioZip", "0");
  std::printf("reading server listening on %s\n", server.endpoint().c_str());

  TvNetworkWebServices* raw = nullptr;
  if (NewTvNetworkWebServices(&raw) != 0) return 1;
  // Takes ownership of the raw pointer at once, so every later way out of main destroys the
  // client.
  std::unique_ptr<TvNetworkWebServices> client(raw);

  int failures = 0;
  int rc = client->Init(String(server.endpoint().c_str()), String(server.baseUrl().c_str()),
                        String(), String());
  Show("Init", rc);
  // The comparison adds 1 for a failed step and 0 for a good one.
  failures += rc != 0;

  String machineId, machineSecret;
  rc = client->RegisterClient(u"Riverside District", u"RN-2024-0042", u"classroom-07",
                              u"00:1a:2b:3c:4d:5e", machineId, machineSecret);
  Show("RegisterClient", rc);
  ShowRequest(server);
  // Only the secret's length is shown. The value itself is needed again for both GetSessionID
  // calls.
  std::printf("    machine id %s, machine secret received (%d characters, not shown)\n",
              machineId.toUtf8().c_str(), machineSecret.length());
  failures += rc != 0;

  String session;
  rc = client->GetSessionID(u"Riverside District", u"district-password", u"00:1a:2b:3c:4d:5e",
                            machineSecret, session);
  Show("GetSessionID", rc);
  ShowRequest(server);
  std::printf("    session %s\n", session.toUtf8().c_str());
  failures += rc != 0;

  String info(Slurp(samples + "/workstation.xml").c_str());
  rc = client->PushWorkstationInfo(session, info);
  Show("PushWorkstationInfo", rc);
  ShowRequest(server);
  std::printf("    audio upload setting %d\n", rc);
  // This call returns a setting and not just a status: the scripted reply is "2", so a positive
  // result is no failure and only a negative one counts.
  failures += rc < 0;

  // Whole files over plain HTTP, in a scratch folder.
  namespace fs = std::filesystem;
  // The server's port is part of the folder name, which keeps two runs going on at the same time
  // out of each other's files.
  fs::path scratch = fs::temp_directory_path() / ("tandrel-demo-" + std::to_string(server.port()));
  fs::create_directories(scratch);
  // Written with a backslash, while the reply above is scripted for "/books/library.xml"; the
  // target printed after the call shows the form that was sent.
  String relative(u"books\\library.xml"), unused,
      localLibrary((scratch / "library.xml").string().c_str());
  rc = client->GetLibraryFile(relative, unused, localLibrary);
  Show("GetLibraryFile", rc);
  std::printf("    server saw GET %s; stored %s\n", server.transfers().back().target.c_str(),
              Slurp((scratch / "library.xml").string()).c_str());
  failures += rc != 0;

  {
    // The block closes the stream before the size is taken below. With the stream still open, the
    // buffered bytes might not be in the file yet and the size could come out too small.
    std::ofstream archive(scratch / "s1.zip", std::ios::binary);
    archive << "PK\x03\x04 recorded audio";
  }
  String user(u"student-1"), story(u"The Fox"), workstation(u"classroom-07");
  // The name sent is what follows the path's last backslash.
  String archivePath((scratch.string() + "\\s1.zip").c_str());
  // The file holds a 4-byte signature and 15 bytes of text, so 19 is passed as the size. It has no
  // real archive content.
  int size = static_cast<int>(fs::file_size(scratch / "s1.zip"));
  rc = client->PutAudioZip(session, user, story, archivePath, size, 1, 40, workstation, false);
  Show("PutAudioZip", rc);
  // The upload shows up in two places: the file's POST among the transfers, and the service call
  // that follows it as the last request.
  readingserver::Transfer upload = server.transfers().back();
  std::printf("    server saw POST %s (%zu bytes); then %s\n", upload.target.c_str(),
              upload.body.size(), server.lastRequest().method.c_str());
  failures += rc != 0;
  // Removed only now because PutAudioZip reads the archive from this folder.
  fs::remove_all(scratch);

  rc = client->CloseSession(session);
  Show("CloseSession", rc);
  ShowRequest(server);
  failures += rc != 0;

  // A session call while the server refuses: the failure is reported, nothing crashes.
  server.scriptFault("getSession", "registration password expired");
  // Given a known text beforehand, so that the line printed after the refused call shows whether
  // the argument was touched.
  String again(u"unchanged");
  rc = client->GetSessionID(u"Riverside District", u"old-password", u"00:1a:2b:3c:4d:5e",
                            machineSecret, again);
  Show("GetSessionID (refused)", rc);
  std::printf("    session argument %s\n", again.toUtf8().c_str());
  // Here the refusal is the expected outcome, so anything but -1 counts as a failure, even 0.
  failures += rc != -1;

  // The client goes first, while the server and the log sink are still there for whatever it does
  // on closing; the sink is detached after it.
  client.reset();
  brindle::theAppLog().setSink(nullptr);
  std::printf("%d request(s) served; %s\n", static_cast<int>(server.requestCount()),
              failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
