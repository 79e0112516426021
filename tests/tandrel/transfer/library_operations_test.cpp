// Missing audio, library documents, archives, profile addresses and narration assignments over
// real sockets.
#include "transfer_fixture.h"

#include "filewrite/filewrite.h"

#include "win/com.h"

#include <functional>

namespace {

using readingserver::Request;
using Names = std::vector<std::string>;

// The line expected when a reply array is shorter than its status calls for. It names no
// operation, so tests of different operations can share it, and a match alone does not tell which
// call wrote it.
constexpr const char* kCrack = "CWinNetworkWebServices:: error -1 returned from CrackSafeArray";

class LibraryOps : public TransferTest {};

// The reply is an array of status and payload. Status 0 copies the payload to the out-argument and
// any other status scripted here comes back as the result with the argument untouched, while an
// array that ends after the status gives -1.
TEST_F(LibraryOps, MissingAudioInfo) {
  server.scriptArray("getMissingAudios", {"0", "a.wav,b.wav"});
  String user(u"u"), ws(u"w"), missing(u"keep");
  EXPECT_EQ(client.GetMissingAudioInfo(u"S", user, ws, missing), 0);
  EXPECT_EQ(missing, u"a.wav,b.wav");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getMissingAudios");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "workstation"}));

  server.clearScripts();
  server.scriptArray("getMissingAudios", {"4", "ignored"});
  // The word "keep" is a marker: were the argument cleared rather than left alone, comparing with
  // an empty string would not show it.
  missing = u"keep";
  EXPECT_EQ(client.GetMissingAudioInfo(u"S", user, ws, missing), 4);
  EXPECT_EQ(missing, u"keep");
  server.clearScripts();
  // Status 0 promises a second element. Here there is none, so the call has to fail instead of
  // returning the 0 it has already received.
  server.scriptArray("getMissingAudios", {"0"});
  EXPECT_EQ(client.GetMissingAudioInfo(u"S", user, ws, missing), -1);
  EXPECT_TRUE(Logged(kCrack));
  EXPECT_EQ(missing, u"keep");
}

// Status 2 counts as a success with a document, just like 0, but is still passed on as 2. A caller
// that tests only for 0 would overlook a file that has been written.
TEST_F(LibraryOps, LibraryDocumentIsWrittenForStatusZeroAndTwo) {
  String user(u"u"), machine(u"m"), guid(u"G-1");
  struct Case {
    const char* status;
    int result;
    bool written;
  };
  for (const Case& c :
       std::vector<Case>{{"0", 0, true}, {"2", 2, true}, {"1", 1, false}, {"-3", -3, false}}) {
    server.clearScripts();
    // Each status gets its own file, such as lib0.xml and lib1.xml; with a shared name the file
    // written for status 0 would still exist when status 1 is checked.
    fs::path file = dir / (std::string("lib") + c.status + ".xml");
    String path = P(file);
    server.scriptArray("getLibraryXMLFileByTypeWithVersion", {c.status, "<library/>"});
    EXPECT_EQ(client.GetLibraryXML(u"S", user, machine, path, guid, 3), c.result) << c.status;
    EXPECT_EQ(fs::exists(file), c.written) << c.status;
    if (c.written) {
      EXPECT_EQ(qxtest::ReadFile(file), "<library/>");
    }
  }
  // The wire order differs from the argument order: guid is the fifth argument but the second
  // parameter, hence params[1], and the library type 3 travels as an integer in params[3].
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getLibraryXMLFileByTypeWithVersion");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "guid", "userName", "libraryType", "machineName"}));
  EXPECT_EQ(r.params[1].text, "G-1");
  EXPECT_EQ(r.params[3].type, "xsd:int");
  EXPECT_EQ(r.params[3].text, "3");
  // A file that cannot be written fails the call with the write's line; an old file stays.
  String bad = P(dir / "none" / "lib.xml");
  qxtest::WriteFile(dir / "old.xml", "<old/>");
  String old = P(dir / "old.xml");
  // Both statuses that lead to a write must turn into -1 when the write fails, so the status 2 is
  // not returned in that case.
  for (const char* status : {"0", "2"}) {
    SCOPED_TRACE(status);
    server.clearScripts();
    server.scriptArray("getLibraryXMLFileByTypeWithVersion", {status, "<library/>"});
    // Without this the line logged in the round for status 0 would also satisfy the check in the
    // round for status 2.
    log->clear();
    EXPECT_EQ(client.GetLibraryXML(u"S", user, machine, bad, guid, 1), -1);
    EXPECT_TRUE(Logged("CWinNetworkWebServices::GetLibraryXML cannot write " +
                       (dir / "none" / "lib.xml").string()));
    // The missing parent folder is not created on the way to the failure.
    EXPECT_FALSE(fs::exists(dir / "none"));
    server.clearScripts();
    server.scriptArray("getLibraryXMLFileByTypeWithVersion", {status, "<library/>"});
    // The injected failure lives until the end of the round, and each round makes a new one. The
    // path itself is writable here, so the -1 and the surviving old content come from the failed
    // write.
    filewrite::FailureInjection full(3);
    EXPECT_EQ(client.GetLibraryXML(u"S", user, machine, old, guid, 1), -1);
    EXPECT_EQ(qxtest::ReadFile(dir / "old.xml"), "<old/>");
  }
  // Status 2 with a one-element reply would read past it.
  server.clearScripts();
  // The path is the unwritable one, which gives -1 by itself; only the log line shows that the
  // short reply was the cause.
  server.scriptArray("getLibraryXMLFileByTypeWithVersion", {"2"});
  EXPECT_EQ(client.GetLibraryXML(u"S", user, machine, bad, guid, 1), -1);
  EXPECT_TRUE(Logged(kCrack));
}

TEST_F(LibraryOps, AskForZipSendsTheNamesAsAListInOrder) {
  String user(u"u"), machine(u"m"), result(u"keep");
  // The list is out of alphabetical order and holds an empty name, so sorting it or dropping
  // blanks would show. The accented letter must arrive as its two UTF-8 bytes, C3 A9.
  std::vector<String> files = {String(u"b.mp3"), String(u"a.mp3"), String(),
                               String(u"z\u00e9.mp3")};
  server.scriptArray("getZipFile", {"0", "http://127.0.0.1/zip123.zip"});
  EXPECT_EQ(client.AskForZip(u"S", user, files, machine, result), 0);
  EXPECT_EQ(result, u"http://127.0.0.1/zip123.zip");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getZipFile");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "files", "machineName"}));
  ASSERT_TRUE(r.params[2].isArray);
  EXPECT_EQ(r.params[2].items, (Names{"b.mp3", "a.mp3", "", "z\xC3\xA9.mp3"}));

  // An empty list is still sent as an array parameter, one without items, so the server sees the
  // same four parameters.
  std::vector<String> none;
  result = u"keep";
  server.clearScripts();
  server.scriptArray("getZipFile", {"9", "x"});
  EXPECT_EQ(client.AskForZip(u"S", user, none, machine, result), 9);
  EXPECT_EQ(result, u"keep");
  r = server.lastRequest();
  ASSERT_TRUE(r.params[2].isArray);
  EXPECT_TRUE(r.params[2].items.empty());
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(LibraryOps, AskForZipWithoutItsArraySendsNothing) {
  String user(u"u"), machine(u"m"), result(u"keep");
  std::vector<String> files = {String(u"a")};
  // Makes the creation of the name array fail. The result is kept in a variable so that the
  // setting can be undone before any check runs; otherwise later allocations could be hit as well.
  win::FailAllocations(0, 1);
  int rc = client.AskForZip(u"S", user, files, machine, result);
  win::FailAllocations(0, 0);
  EXPECT_EQ(rc, -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::AskForZip SafeArrayCreate create failed for psaFileNames"));
  EXPECT_EQ(log->size(), 1u);
  // The array is built before anything is sent, so its failure costs no request.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(result, u"keep");
}

TEST_F(LibraryOps, ProfileAddressesAreTheBaseUrlFollowedByTheReply) {
  String user(u"u"), machine(u"m");
  const std::string base = server.baseUrl();
  struct Case {
    const char* method;
    // Gives both operations one signature, with the version and the out-argument as the only
    // variables. The lambdas capture locals by reference and must not outlive this test.
    std::function<int(String&, String&)> call;
  };
  std::vector<Case> cases = {
      {"getRecoProfileURL",
       [&](String& v, String& out) {
         return client.GetRecoProfileURL(u"S", user, v, machine, out);
       }},
      {"newRecoProfileURL",
       [&](String& v, String& out) {
         return client.NewRecoProfileURL(u"S", user, v, machine, out);
       }},
  };
  for (const Case& c : cases) {
    server.clearScripts();
    server.scriptArray(c.method, {"0", "profiles/p1.zip?x=1"});
    String version(u"7"), url(u"keep");
    EXPECT_EQ(c.call(version, url), 0) << c.method;
    // The base URL has no trailing slash, so this reply is glued straight to the port number. A
    // server that wants a usable address has to begin its reply with a slash, as "/p" does further
    // down.
    EXPECT_EQ(url, U(base + "profiles/p1.zip?x=1")) << c.method;  // no separator added
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "version", "machineName"}));
    server.clearScripts();
    server.scriptArray(c.method, {"3", "ignored"});
    url = u"keep";
    EXPECT_EQ(c.call(version, url), 3) << c.method;
    EXPECT_EQ(url, u"keep");
  }
  EXPECT_EQ(log->size(), 0u);

  // The version: an integer for the one, the text as given for the other.
  server.clearScripts();
  server.scriptArray("getRecoProfileURL", {"0", "/p"});
  server.scriptArray("newRecoProfileURL", {"0", "/p"});
  // "2.5" is no whole number. NewRecoProfileURL sends it unchanged as a string; GetRecoProfileURL
  // logs it as invalid, yet still sends an integer and returns the server's status 0.
  String decimal(u"2.5"), out;
  EXPECT_EQ(client.NewRecoProfileURL(u"S", user, decimal, machine, out), 0);
  Request sent = server.lastRequest();
  ASSERT_NE(sent.param("version"), nullptr);
  EXPECT_EQ(sent.param("version")->type, "xsd:string");
  EXPECT_EQ(sent.param("version")->text, "2.5");
  // The log must be empty at this point, so that the line about the version can only come from the
  // next call.
  EXPECT_EQ(log->size(), 0u);
  EXPECT_EQ(client.GetRecoProfileURL(u"S", user, decimal, machine, out), 0);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GetRecoProfileURL - invalid version"));
  sent = server.lastRequest();
  ASSERT_NE(sent.param("version"), nullptr);
  EXPECT_EQ(sent.param("version")->type, "xsd:int");
  String whole(u"12");
  EXPECT_EQ(client.GetRecoProfileURL(u"S", user, whole, machine, out), 0);
  sent = server.lastRequest();
  EXPECT_EQ(sent.params[2].text, "12");

  // Without a base URL the reply stands alone.
  TransferProbe bare;
  ASSERT_EQ(bare.Init(U(server.endpoint()), String(), String(), String()), 0);
  // The one reply scripted for getRecoProfileURL serves this third call too.
  EXPECT_EQ(bare.GetRecoProfileURL(u"S", user, whole, machine, out), 0);
  EXPECT_EQ(out, u"/p");
}

TEST_F(LibraryOps, NarrationAssignmentsGoToTheFileAndTheOutArgument) {
  fs::path file = dir / "assign.xml";
  String path = P(file), list(u"keep");
  server.scriptArray("getNarrationAssignmentListXML", {"0", "<assignments/>"});
  EXPECT_EQ(client.GetNarrationsAssignmentList(u"S", u"u", u"m", path, list), 0);
  EXPECT_EQ(qxtest::ReadFile(file), "<assignments/>");
  EXPECT_EQ(list, u"<assignments/>");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getNarrationAssignmentListXML");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "machineName"}));

  // An unwritable path: -1, and the out-argument is filled all the same.
  String bad = P(dir / "none" / "a.xml");
  // Reset to the marker, because the first call left the very text that is expected again.
  list = u"keep";
  EXPECT_EQ(client.GetNarrationsAssignmentList(u"S", u"u", u"m", bad, list), -1);
  EXPECT_EQ(list, u"<assignments/>");

  server.clearScripts();
  // A status other than 0 touches neither target: the file still holds the document from the first
  // call.
  server.scriptArray("getNarrationAssignmentListXML", {"6", "<other/>"});
  list = u"keep";
  EXPECT_EQ(client.GetNarrationsAssignmentList(u"S", u"u", u"m", path, list), 6);
  EXPECT_EQ(list, u"keep");
  EXPECT_EQ(qxtest::ReadFile(file), "<assignments/>");
}

TEST_F(LibraryOps, PhaseFailuresCarryTheOperationsName) {
  String user(u"u"), machine(u"m"), out(u"keep"), version(u"1");
  server.scriptFault("getZipFile", "boom");
  std::vector<String> files;
  EXPECT_EQ(client.AskForZip(u"S", user, files, machine, out), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::AskForZip exception thrown during parse"));
  // An empty response is told apart from a fault: it gets its own line about the return node
  // rather than the one for a parse exception.
  server.scriptEmptyResponse("getRecoProfileURL");
  EXPECT_EQ(client.GetRecoProfileURL(u"S", user, version, machine, out), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GetRecoProfileURL  pReturnNode is NULL"));
  EXPECT_EQ(out, u"keep");

  // This client was never given to Init. Each operation refuses with -1 and logs nothing, so the
  // result is the only sign a caller gets.
  TransferProbe fresh;
  log->clear();
  String path = P(dir / "x.xml"), guid(u"g");
  EXPECT_EQ(fresh.GetMissingAudioInfo(u"S", user, machine, out), -1);
  EXPECT_EQ(fresh.GetLibraryXML(u"S", user, machine, path, guid, 1), -1);
  EXPECT_EQ(fresh.AskForZip(u"S", user, files, machine, out), -1);
  EXPECT_EQ(fresh.GetRecoProfileURL(u"S", user, version, machine, out), -1);
  EXPECT_EQ(fresh.NewRecoProfileURL(u"S", user, version, machine, out), -1);
  EXPECT_EQ(fresh.GetNarrationsAssignmentList(u"S", u"u", u"m", path, out), -1);
  EXPECT_EQ(log->size(), 0u);
}

}  // namespace
