// tandrel: the DOM wrapper (load, read, edit, serialize), the gateway reply parser, and a client
// session against the loopback reading server.
//
// Contract: int results 0 success, -1 failure or the server's status; the generic reply parser
// adds -2 (no reply text) and -3 (unparseable reply); DOM loads give null with an error code,
// DOM getters and setters false.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/Convert.h"
#include "brindle/String.h"
#include <tandrel/TvNetworkWebServices.h>
#include <tandrel/TvDom.h>
#include "driver.h"
#include "readingserver/ReadingServer.h"

using brindle::String;

namespace {

using oomdrive::Outcome;

// Accepts each log record and discards it, so logging produces no output once this sink is
// installed.
struct DropSink : brindle::LogSink {
  void write(const brindle::LogRecord&) override {}
};

// Called first in the setup of all three operations below, so the sink is already in place when an
// operation runs.
void QuietLog() { brindle::theAppLog().setSink(std::make_shared<DropSink>()); }

// Scope guard that gives back one DOM reference on every return path. Guards in a scope run in
// reverse order of declaration, so in Dom the note and audio elements are released before the root
// they were found in. A null pointer is allowed and skipped.
struct Releaser {
  TvDomElement* e;
  ~Releaser() {
    // Has to be declared before the Release call, so that it is alive while the library code runs.
    oomdrive::Lib counted;
    if (e) e->Release();
  }
};

// Walks one document through load, reads, edits and serialization, appending each value read to
// the result text. The first step that reports failure ends the run with a short tag naming that
// step, and the guards release whatever was obtained so far.
Outcome Dom(const std::u16string& text) {
  oomdrive::Host host;
  int err = 0;
  TvDomRootElement* root = LIB(LoadDOMData(text.c_str(), &err));
  if (!root) return Outcome::Failed("load " + std::to_string(err));
  Releaser hold{root};
  std::string o;
  String s;
  if (!LIB(root->GetName(s))) return Outcome::Failed("name");
  o += s.toUtf8() + "\n";
  if (!LIB(root->GetTextAttribute(u"os", s))) return Outcome::Failed("os");
  o += s.toUtf8() + "\n";
  int memory = 0;
  if (!LIB(root->GetIntAttribute(u"memoryMB", memory))) return Outcome::Failed("memory");
  // The child count is taken before the note element is appended, so it does not include it.
  o += std::to_string(memory) + " " + std::to_string(LIB(root->NumSubElements())) + "\n";
  TvDomElement* audio = LIB(root->FindSubElement(u"audio"));
  if (!audio) return Outcome::Failed("find");
  Releaser holdAudio{audio};
  if (!LIB(audio->GetTextAttribute(u"device", s))) return Outcome::Failed("device");
  o += s.toUtf8() + "\n";
  if (!LIB(audio->SetIntAttribute(u"channels", 2))) return Outcome::Failed("set int");
  if (!LIB(audio->RemoveAttribute(u"sampleRate"))) return Outcome::Failed("remove");
  TvDomElement* note = LIB(root->AppendNewElement(root, u"note"));
  if (!note) return Outcome::Failed("append");
  Releaser holdNote{note};
  if (!LIB(note->SetTextValue(u"a & b < c", root))) return Outcome::Failed("text");
  if (!LIB(note->SetTextAttribute(u"by", u"oom"))) return Outcome::Failed("attribute");
  // The list is owned here and freed with delete, not Release, so it must not be put in a
  // Releaser.
  if (TvDomElementList* all = LIB(root->SelectNodes(u"*"))) {
    o += "select " + std::to_string(LIB(all->GetCount())) + "\n";
    delete all;
  } else {
    return Outcome::Failed("select");
  }
  // Serialized last so that the text shows the edits above: channels set to 2, sampleRate removed
  // and the note added with its escaped characters.
  String out;
  if (!LIB(root->Serialize(out))) return Outcome::Failed("serialize");
  o += out.toUtf8();
  return Outcome::Ok(o);
}

Outcome Gateway(TvNetworkWebServices* client, const std::u16string& reply) {
  oomdrive::Host host;
  // The host's own Strings are made outside the counted call.
  const String method(u"startSession"), replyText(reply);
  TvDomRootElement* document = nullptr;
  TvDomElement* element = nullptr;
  const int status = LIB(client->GatewayParseReturnXML(method, replyText, &document, &element));
  // Both guards are set up before the status is looked at, so every return below releases whatever
  // the parser handed out.
  Releaser holdDoc{document};
  Releaser holdReply{element};
  // These three codes mean the parse itself failed; any other value is the server's status and
  // goes on to be reported. A failure must leave both pointers null. If one is set, the run
  // returns Ok with a distinctive text instead of an ordinary failure.
  if (status == -1 || status == -2 || status == -3) {
    if (document || element) return Outcome::Ok("a failed parse gave a document");
    return Outcome::Failed("status " + std::to_string(status));
  }
  std::string o = "status " + std::to_string(status) + "\n";
  if (!element) return Outcome::Ok(o + "no reply element");
  TvDomElement* id = LIB(element->FindSubElement(u"sessionId"));
  // The lookup may give null: the guard skips it, and the test below checks id before reading its
  // text.
  Releaser holdId{id};
  String text;
  if (!id || !LIB(id->GetTextValue(text))) return Outcome::Failed("field");
  o += text.toUtf8();
  return Outcome::Ok(o);
}

// The loopback reading server runs in a process of its own: the driver forks a child per
// point, and a child of a process with server threads could inherit a lock one of them held.
struct Server {
  std::string endpoint, baseUrl;
  // Stays -1 until a fork succeeds; in the parent it then holds the child's process id, which
  // makes later Start calls return at once.
  pid_t pid = -1;

  // Forks the server process and learns its two addresses through a pipe. When the pipe, the fork
  // or the child's report fails, endpoint stays empty, which Client reports as "no server".
  void Start() {
    if (pid > 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // goes with the driver
      readingserver::ReadingServer server;
      server.scriptArray("registerClient", {"0", "MACHINE-42", "s3cr3t-machine-key"});
      server.scriptArray("getSession", {"0", "SESSION-0001"});
      server.scriptArray("deleteSession", {"0", ""});
      const std::string line = server.endpoint() + "\n" + server.baseUrl() + "\n";
      if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
      // Closing the write end signals end of file to the parent, whose read loop runs until then.
      close(fds[1]);
      // The child must not return into the driver's code; waiting here also keeps the server
      // object alive to answer requests.
      for (;;) {
        pause();
      }
    }
    // The parent's own copy of the write end must go too, or its read would never see end of file.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    const size_t cut = got.find('\n');
    if (cut == std::string::npos) return;
    endpoint = got.substr(0, cut);
    // For "E\nB\n", cut is 1 and the second newline is at 3, so the length is 3 - 1 - 1 = 1 and
    // baseUrl is "B".
    baseUrl = got.substr(cut + 1, got.find('\n', cut + 1) - cut - 1);
  }
};

// Runs one whole session. The order matters: registration yields the secret that GetSessionID
// needs, and that call yields the session that CloseSession ends.
Outcome Client(Server& s) {
  oomdrive::Host host;
  if (s.endpoint.empty()) return Outcome::Failed("no server");
  const String endpoint(s.endpoint.c_str()), base(s.baseUrl.c_str());
  const String district(u"Riverside District"), number(u"RN-2024-0042"), machine(u"classroom-07"),
      mac(u"00:1a:2b:3c:4d:5e"), password(u"pw");
  TvNetworkWebServices* raw = nullptr;
  if (LIB(NewTvNetworkWebServices(&raw)) != 0 || !raw) return Outcome::Failed("create");
  // Takes ownership at once, so each early return below also destroys the client.
  std::unique_ptr<TvNetworkWebServices> client(raw);
  std::string o;
  int rc = LIB(client->Init(endpoint, base, String(), String()));
  if (rc != 0) return Outcome::Failed("init " + std::to_string(rc));
  String machineId, secret;
  rc = LIB(client->RegisterClient(district, number, machine, mac, machineId, secret));
  if (rc != 0) return Outcome::Failed("register " + std::to_string(rc));
  o += machineId.toUtf8() + " " + secret.toUtf8() + "\n";
  String session;
  rc = LIB(client->GetSessionID(district, password, mac, secret, session));
  if (rc != 0) return Outcome::Failed("session " + std::to_string(rc));
  o += session.toUtf8() + "\n";
  rc = LIB(client->CloseSession(session));
  if (rc != 0) return Outcome::Failed("close " + std::to_string(rc));
  return Outcome::Ok(o);
}

// Registers the three operations during static initialization. State passes from a setup to its
// run through shared pointers captured by both lambdas, so setup has to come first.
const bool registered = [] {
  auto text = std::make_shared<std::u16string>();
  oomdrive::Add({"tandrel_dom",
                 [text] {
                   QuietLog();
                   *text = brindle::fromUtf8Lenient(oomdrive::Slurp(
                       oomdrive::Source("examples/samples/tandrel/workstation.xml")));
                 },
                 [text] { return Dom(*text); }});
  // Holds a pointer that setup fills in; every run then borrows the same client, and Gateway does
  // not delete it.
  auto client = std::make_shared<TvNetworkWebServices*>(nullptr);
  auto reply = std::make_shared<std::u16string>(
      u"<response><status>0</status><startSession><sessionId>S-1</sessionId>"
      u"<keepAliveInterval>30</keepAliveInterval></startSession></response>");
  oomdrive::Add({"tandrel_gateway_reply",
                 [client] {
                   QuietLog();
                   NewTvNetworkWebServices(client.get());
                 },
                 [client, reply] { return Gateway(*client, *reply); }});
  auto server = std::make_shared<Server>();
  oomdrive::Add({"tandrel_client",
                 [server] {
                   QuietLog();
                   brindle::ConfigProperties::setFile(
                       oomdrive::Source("examples/samples/tandrel/client.conf"));
                   // Started in setup, so the fork and the wait for the addresses stay out of the
                   // run itself.
                   server->Start();
                 },
                 [server] { return Client(*server); }});
  return true;
}();

}  // namespace
