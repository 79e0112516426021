// The file-transfer operations over real sockets: the URLs built on the base URL, the bytes sent
// and stored, the archive retries and the archive check.
#include "transfer_fixture.h"

#include <functional>

#include "win/types.h"

namespace {

using readingserver::Request;
using readingserver::TransferReply;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;
// Failed downloads return E_FAIL, a negative value other than -1, while failed uploads return -1.
// A caller comparing with -1 alone would miss a failed download.
constexpr int kFail = E_FAIL;

// Leaves the status at its default, which the download tests rely on to mean success.
TransferReply Body(const std::string& body) {
  TransferReply r;
  r.body = body;
  return r;
}

TransferReply Status(int status) {
  TransferReply r;
  r.status = status;
  return r;
}

class TransferOps : public TransferTest {
 protected:
  // A client whose base URL is the server's followed by suffix.
  void InitWithBase(TransferProbe& c, const std::string& suffix) {
    // The SOAP endpoint stays the plain one; only the base URL for file transfers changes. A
    // failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(c.Init(U(server.endpoint()), U(server.baseUrl() + suffix), String(), String()), 0);
  }
  // With no transfer recorded it returns an empty one, so a test fails on its comparison instead
  // of calling back() on an empty list.
  readingserver::Transfer LastTransfer() {
    auto all = server.transfers();
    return all.empty() ? readingserver::Transfer() : all.back();
  }
};

// ---- downloads -------------------------------------------------------------------------------

TEST_F(TransferOps, LibraryFileJoinsTheRelativePathWithOneSlash) {
  // A relative path gets a slash in front only if it lacks one, and backslashes count as slashes:
  // books\a.xml becomes /books/a.xml, while /b.xml and \b.xml both become /b.xml.
  server.scriptTransfer("/books/a.xml", Body("<a/>"));
  server.scriptTransfer("/b.xml", Body("<b/>"));
  server.scriptTransfer("/lib/c.xml", Body("<c/>"));
  String unused, local = P(dir / "a.xml");
  String rel(u"books\\a.xml");
  EXPECT_EQ(client.GetLibraryFile(rel, unused, local), 0);
  EXPECT_EQ(LastTransfer().target, "/books/a.xml");
  EXPECT_EQ(qxtest::ReadFile(dir / "a.xml"), "<a/>");
  String abs(u"/b.xml"), back(u"\\b.xml");
  local = P(dir / "b.xml");
  EXPECT_EQ(client.GetLibraryFile(abs, unused, local), 0);
  EXPECT_EQ(LastTransfer().target, "/b.xml");
  EXPECT_EQ(client.GetLibraryFile(back, unused, local), 0);
  EXPECT_EQ(LastTransfer().target, "/b.xml");
  EXPECT_EQ(qxtest::ReadFile(dir / "b.xml"), "<b/>");
  // A backslash inside the base URL turns into a slash too.
  TransferProbe c;
  InitWithBase(c, "\\lib");
  String rel2(u"c.xml");
  local = P(dir / "c.xml");
  EXPECT_EQ(c.GetLibraryFile(rel2, unused, local), 0);
  EXPECT_EQ(LastTransfer().target, "/lib/c.xml");
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(TransferOps, DownloadFailuresGiveEFailAndKeepTheLocalFile) {
  // The error reply carries a body on purpose: that page must not end up in the local file in
  // place of its content.
  TransferReply missing = Status(404);
  missing.body = "<html>gone</html>";
  server.scriptTransfer("/gone.xml", missing);
  fs::path file = dir / "keep.xml";
  qxtest::WriteFile(file, "precious");
  String rel(u"gone.xml"), unused, local = P(file);
  EXPECT_EQ(client.GetLibraryFile(rel, unused, local), kFail);
  EXPECT_EQ(qxtest::ReadFile(file), "precious");

  TransferProbe offline;
  std::string closed =
      "http://127.0.0.1:" + std::to_string(readingserver::ReadingServer::ClosedPort());
  // The endpoint is live and only the base URL points to a port where nobody listens, so the
  // failures below come from the transfer itself.
  ASSERT_EQ(offline.Init(U(server.endpoint()), U(closed), String(), String()), 0);
  EXPECT_EQ(offline.GetLibraryFile(rel, unused, local), kFail);
  EXPECT_EQ(offline.GetNarrationZip(u"S", u"N", local), kFail);
  EXPECT_EQ(offline.GetResourceFile(u"f", u"l", u"z", local), kFail);
  EXPECT_EQ(qxtest::ReadFile(file), "precious");
  // Failed downloads leave no log line, whereas failed uploads write one that begins with
  // SendFileViaHTTP.
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(TransferOps, ResourceFileEncodesItsValues) {
  server.scriptTransfer("/downloadResourceFile.do", Body("zipbytes"));
  String local = P(dir / "r.zip");
  // Each value holds a character that would change the query if sent raw: & would start a new
  // pair, = would blur name and value, and # would cut off the rest as a fragment. The slash in
  // L/1 stays as it is.
  EXPECT_EQ(client.GetResourceFile(u"a b&c=d.png", u"L/1", u"pack#1.zip", local), 0);
  auto t = LastTransfer();
  EXPECT_EQ(t.path, "/downloadResourceFile.do");
  EXPECT_EQ(t.target,
            "/downloadResourceFile.do?fileName=a%20b%26c%3Dd.png&libID=L/1&zipName=pack%231.zip");
  EXPECT_EQ(
      t.queryPairs(),
      (Pairs{{"fileName", "a%20b%26c%3Dd.png"}, {"libID", "L/1"}, {"zipName", "pack%231.zip"}}));
  EXPECT_EQ(qxtest::ReadFile(dir / "r.zip"), "zipbytes");
}

TEST_F(TransferOps, NarrationZipAndProfileZipDownloads) {
  server.scriptTransfer("/base/downloadNarrationZip.do", Body("narration"));
  TransferProbe c;
  InitWithBase(c, "/base");
  String local = P(dir / "n.zip");
  // Backslashes in the values become slashes; the rest of a value is encoded.
  EXPECT_EQ(c.GetNarrationZip(u"S\\1 x", u"N&2", local), 0);
  auto t = LastTransfer();
  EXPECT_EQ(t.target, "/base/downloadNarrationZip.do?sessionId=S/1%20x&narrationId=N%262");
  EXPECT_EQ(qxtest::ReadFile(dir / "n.zip"), "narration");

  server.scriptTransfer("/profiles/p.zip", Body("profile"));
  // This operation takes a complete address, query included, and requests it as given. Its ? and &
  // must stay unencoded, unlike those inside the values of the other downloads.
  String url = U(server.baseUrl() + "/profiles/p.zip?user=u&v=2"), profile = P(dir / "p.zip");
  EXPECT_EQ(client.GetRecoProfileZip(url, profile), 0);
  EXPECT_EQ(LastTransfer().target, "/profiles/p.zip?user=u&v=2");
  EXPECT_EQ(qxtest::ReadFile(dir / "p.zip"), "profile");
}

TEST_F(TransferOps, LibraryFileAsyncDoesNothing) {
  String a(u"x"), b(u"y");
  EXPECT_EQ(client.GetLibraryFileAsync(a, b), -1);
  EXPECT_EQ(server.transferCount(), 0u);
  EXPECT_EQ(log->size(), 0u);
}

// ---- single uploads --------------------------------------------------------------------------

TEST_F(TransferOps, SpeechRecordWithoutSoapAlwaysNamesItsFileSpeechRecordXml) {
  // The local name is deliberately unlike the one sent: the server sees SpeechRecord.XML whatever
  // the file on disk is called.
  qxtest::WriteFile(dir / "whatever.dat", "<speech record/>");
  server.scriptTransfer("/uploadAudio.do", Status(200));
  String user(u"ann lee"), story(u"st&1"), unused, version(u"3"), wks(u"5.1"),
      path = P(dir / "whatever.dat");
  EXPECT_EQ(client.PutSpeechRecordNoSoap(user, story, unused, version, wks, path, unused), 0);
  auto t = LastTransfer();
  EXPECT_EQ(t.method, "POST");
  EXPECT_EQ(t.target,
            "/uploadAudio.do?storyname=st%261&username=ann%20lee&filename=SpeechRecord.XML&"
            "versionNumber=3&versionWksat=5.1");
  EXPECT_EQ(t.body, "<speech record/>");
  // The file is opened before the server is contacted, so a missing one gives -1 and the transfer
  // count stays at 1.
  String missing = P(dir / "none.dat");
  EXPECT_EQ(client.PutSpeechRecordNoSoap(user, story, unused, version, wks, missing, unused), -1);
  EXPECT_TRUE(Logged("SendFileViaHTTP StreamOnFile::Init fails", brindle::LOG_FAILURE_FLAG));
  EXPECT_EQ(server.transferCount(), 1u);
}

TEST_F(TransferOps, ProfileUploadAppendsTheSessionToItsUrl) {
  qxtest::WriteFile(dir / "p.zip", "PK-profile");
  // A 201 counts as success just as 200 does; the 403 further down does not.
  server.scriptTransfer("/putProfile.do", Status(201));
  String path = P(dir / "p.zip");
  EXPECT_EQ(client.PutRecoProfileZip(u"S 1", U(server.baseUrl() + "/putProfile.do?user=u"), path),
            0);
  auto t = LastTransfer();
  // The session is joined with & because the address already has a query, and its space is encoded
  // while the given part is left alone.
  EXPECT_EQ(t.target, "/putProfile.do?user=u&sessionID=S%201");
  EXPECT_EQ(t.body, "PK-profile");
  server.clearTransfers();
  server.scriptTransfer("/putProfile.do", Status(403));
  EXPECT_EQ(client.PutRecoProfileZip(u"S", U(server.baseUrl() + "/putProfile.do?user=u"), path),
            -1);
  EXPECT_TRUE(Logged("SendFileViaHTTP lHttpStatus=403(Forbidden)", brindle::LOG_FAILURE_FLAG));
}

// ---- archive uploads ---------------------------------------------------------------------------

TEST_F(TransferOps, AudioArchiveUploadBuildsItsUrlAndAsksForTheCheck) {
  fs::create_directories(dir / "rec");
  qxtest::WriteFile(dir / "rec" / "s1.zip", "PK-audio");
  server.scriptTransfer("/uploadAudio.do", Status(200));
  // The check is a separate SOAP call made after the upload, so it needs a scripted reply of its
  // own.
  server.scriptSingle("checkAudioZip", "0");
  String session(u"S-1"), user(u"ann"), story(u"The Fox"), ws(u"ws 2");
  String path = U(dir.string() + "\\rec\\s1.zip");  // the file name follows the last backslash
  // The 8 is the length of "PK-audio", and 10 and 42 are the first and last word ids. With the
  // upgrade flag off, the workstation "ws 2" does not appear in the URL.
  EXPECT_EQ(client.PutAudioZip(session, user, story, path, 8, 10, 42, ws, false), 0);
  auto t = LastTransfer();
  EXPECT_EQ(
      t.target,
      "/uploadAudio.do?storyname=The%20Fox&username=ann&filename=s1.zip&filesize=8&firstwordid=10"
      "&lastwordid=42&sessionID=S-1");
  EXPECT_EQ(t.body, "PK-audio");
  // The check gets the bare file name, the same one as the upload URL, and its method has no
  // namespace.
  Request check = server.lastRequest();
  EXPECT_EQ(check.method, "checkAudioZip");
  EXPECT_EQ(check.methodNs, "");
  EXPECT_EQ(check.paramNames(), (std::vector<std::string>{"sessionID", "userName", "fileName"}));
  EXPECT_EQ(check.params[0].text, "S-1");
  EXPECT_EQ(check.params[1].text, "ann");
  EXPECT_EQ(check.params[2].text, "s1.zip");
  // The log keeps the path exactly as the caller passed it, backslashes included; only what goes
  // to the server is cut down to the last component.
  std::string shown = dir.string() + "\\rec\\s1.zip";
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::PutAudioZip filename=" + shown + " filesize=8", kTrace));
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutAudioZip SendFileViaHTTP errval = 0", kTrace));
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip returned 0", kTrace));

  // With the upgrade flag, and paths of slashes or of both separators: the server gets the
  // last component only, never the local folders.
  struct Case {
    std::string path;
  };
  // The name starts after the last separator of either kind. Looking for backslashes alone would
  // turn the second path into rec/s1.zip, and looking for slashes alone would turn the third into
  // rec\s1.zip.
  const Case cases[] = {
      {(dir / "rec" / "s1.zip").string()},
      {dir.string() + "\\rec/s1.zip"},
      {dir.string() + "/rec\\s1.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    String mixed = U(c.path);
    EXPECT_EQ(client.PutAudioZip(session, user, story, mixed, 8, 1, 2, ws, true), 0);
    t = LastTransfer();
    auto pairs = t.queryPairs();
    // The flag adds two pairs, upgrade and workstation, after the usual seven. The assertion must
    // stop the test on a shorter list, as the indexes up to 8 are read next.
    ASSERT_EQ(pairs.size(), 9u);
    EXPECT_EQ(pairs[2].first, "filename");
    EXPECT_EQ(pairs[2].second, "s1.zip");
    EXPECT_EQ(pairs[7], (std::pair<std::string, std::string>{"upgrade", "1"}));
    EXPECT_EQ(pairs[8], (std::pair<std::string, std::string>{"workstation", "ws%202"}));
    EXPECT_EQ(t.body, "PK-audio");
    EXPECT_EQ(server.lastRequest().params[2].text, "s1.zip");
  }
}

TEST_F(TransferOps, AudioArchiveRetriesAsConfigured) {
  qxtest::WriteFile(dir / "a.zip", "PK");
  String session(u"S"), user(u"u"), story(u"st"), ws(u"w"), path = P(dir / "a.zip");
  server.scriptSingle("checkAudioZip", "0");
  // The setting counts the retries and not the attempts: 2 allows one attempt and two more, three
  // in all.
  brindle::ConfigProperties::set(u"RetryPutAudioZip", u"2");
  server.scriptTransfer("/uploadAudio.do", Status(500));
  EXPECT_EQ(client.PutAudioZip(session, user, story, path, 2, 0, 0, ws, false), -1);
  EXPECT_EQ(server.transferCount(), 3u);
  // Each attempt logs its file line and its HTTP status, but the errval line comes once, after the
  // last attempt.
  EXPECT_EQ(log->count("filesize=2"), 3u);
  EXPECT_EQ(log->count("SendFileViaHTTP lHttpStatus=500(Internal Server Error)"), 3u);
  EXPECT_EQ(log->count("SendFileViaHTTP errval"), 1u);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutAudioZip SendFileViaHTTP errval = -1", kTrace));
  // The check is made once for the whole operation, not once per attempt, and even though the
  // upload failed.
  EXPECT_EQ(server.requestCount(), 1u);  // one archive check

  // A refusal, then an acceptance: two attempts, success.
  server.clearTransfers();
  server.clearRequests();
  log->clear();
  server.clearScripts();
  server.scriptSingle("checkAudioZip", "0");
  // Replies for one path are used in the order they were scripted; the last one repeats, which is
  // how a single 500 answered all three attempts above.
  server.scriptTransfer("/uploadAudio.do", Status(500));
  server.scriptTransfer("/uploadAudio.do", Status(200));
  EXPECT_EQ(client.PutAudioZip(session, user, story, path, 2, 0, 0, ws, false), 0);
  // Three attempts were allowed, so stopping at two shows that the first success ends the loop.
  EXPECT_EQ(server.transferCount(), 2u);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutAudioZip SendFileViaHTTP errval = 0", kTrace));

  // Read afresh on each call: a value below 0 still makes one attempt, whose result is the
  // operation's; the check still comes.
  for (const char16_t* retries : {u"-1", u"-7"}) {
    brindle::ConfigProperties::set(u"RetryPutAudioZip", retries);
    server.clearTransfers();
    server.clearRequests();
    server.clearScripts();
    log->clear();
    server.scriptSingle("checkAudioZip", "0");
    server.scriptTransfer("/uploadAudio.do", Status(500));
    EXPECT_EQ(client.PutAudioZip(session, user, story, path, 2, 0, 0, ws, false), -1);
    EXPECT_EQ(server.transferCount(), 1u);
    EXPECT_TRUE(Logged("CWinNetworkWebServices::PutAudioZip SendFileViaHTTP errval = -1", kTrace));
    EXPECT_EQ(server.requestCount(), 1u);
  }
  // Narrations follow the same rule under their own key. The 200 shows that the single attempt can
  // also succeed.
  brindle::ConfigProperties::set(u"RetryPutNarrationZip", u"-1");
  server.clearTransfers();
  server.clearScripts();
  server.scriptTransfer("/uploadNarrationZip.do", Status(200));
  EXPECT_EQ(client.PutNarrationZip(session, story, user, path), 0);
  EXPECT_EQ(server.transferCount(), 1u);
}

TEST_F(TransferOps, AMissingArchiveIsReportedAndNotSent) {
  String session(u"S"), user(u"u"), story(u"st"), ws(u"w"), path = P(dir / "gone.zip");
  std::string shown = (dir / "gone.zip").string();
  brindle::ConfigProperties::set(u"RetryPutAudioZip", u"3");
  brindle::ConfigProperties::set(u"RetryPutNarrationZip", u"3");
  // The check answers 1 and the operation still returns -1: its result is the upload's, and the
  // check's answer appears only in the log.
  server.scriptSingle("checkAudioZip", "1");
  EXPECT_EQ(client.PutAudioZip(session, user, story, path, 0, 0, 0, ws, false), -1);
  // Three retries are configured, yet the line appears once: a missing file is not tried again.
  EXPECT_EQ(log->count("is missing"), 1u);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::PutAudioZip filename=" + shown + " is missing", kError));
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutAudioZip SendFileViaHTTP errval = -1", kTrace));
  EXPECT_EQ(server.requestCount(), 1u);  // the check is asked all the same
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip returned 1", kTrace));

  server.clearRequests();
  log->clear();
  // Narrations have no archive check, so unlike the audio case above this failure leaves the
  // server without any request.
  EXPECT_EQ(client.PutNarrationZip(u"S", u"st", u"u", path), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::PutNarrationZip filename=" + shown + " is missing", kError));
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::PutNarrationZip SendFileViaHTTP errval = -1", kTrace));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(server.transferCount(), 0u);
}

TEST_F(TransferOps, NarrationArchiveUploadAndItsRetries) {
  qxtest::WriteFile(dir / "n.zip", "PK-narration");
  String path = P(dir / "n.zip");
  server.scriptTransfer("/uploadNarrationZip.do", Status(200));
  // The story comes before the user here, while PutAudioZip takes the user first. Both are
  // strings, so swapping them would compile and only show in the URL.
  EXPECT_EQ(client.PutNarrationZip(u"S=1", u"A Story", u"bob", path), 0);
  auto t = LastTransfer();
  EXPECT_EQ(t.target, "/uploadNarrationZip.do?sessionId=S%3D1&username=bob&storyname=A%20Story");
  EXPECT_EQ(t.body, "PK-narration");
  // No size is passed to this operation; the 12 is the length of "PK-narration", taken from the
  // file.
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutNarrationZip filename=" +
                         (dir / "n.zip").string() + " filesize=12",
                     kTrace));
  EXPECT_EQ(server.requestCount(), 0u);  // no archive check for narrations

  brindle::ConfigProperties::set(u"RetryPutNarrationZip", u"1");
  brindle::ConfigProperties::set(u"RetryPutAudioZip", u"5");  // not this operation's key
  server.clearTransfers();
  server.clearScripts();
  server.scriptTransfer("/uploadNarrationZip.do", Status(404));
  EXPECT_EQ(client.PutNarrationZip(u"S", u"st", u"u", path), -1);
  // One retry makes two attempts. Had the audio key been used, its 5 would have made six.
  EXPECT_EQ(server.transferCount(), 2u);
}

// ---- the archive check -----------------------------------------------------------------------

TEST_F(TransferOps, ArchiveCheckResultsAndFailures) {
  String session(u"S"), user(u"u"), name(u"a.zip");
  // A negative answer from the server is passed on as it is. The value -1 also stands for a failed
  // call, so the result alone cannot tell a server's -1 from a failure.
  server.scriptSingle("checkAudioZip", "-2");
  EXPECT_EQ(client.CheckAudioZip(session, user, name), -2);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip returned -2", kTrace));

  log->clear();
  server.clearScripts();
  server.scriptFault("checkAudioZip", "bad");
  EXPECT_EQ(client.CheckAudioZip(session, user, name), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip exception thrown during parse"));
  // The closing line is written after a failed parse too, so it does not prove that the server
  // gave an answer.
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip returned -1", kTrace));

  log->clear();
  server.clearScripts();
  // For this operation an empty response ends in the same parse exception line as a fault.
  server.scriptEmptyResponse("checkAudioZip");
  EXPECT_EQ(client.CheckAudioZip(session, user, name), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip exception thrown during parse"));

  // Without Init the check returns -1 before it logs anything, not even the closing line.
  TransferProbe fresh;
  log->clear();
  EXPECT_EQ(fresh.CheckAudioZip(session, user, name), -1);
  EXPECT_EQ(log->size(), 0u);

  TransferProbe offline;
  std::string closed =
      "http://127.0.0.1:" + std::to_string(readingserver::ReadingServer::ClosedPort()) + "/soap";
  // Here the endpoint itself is the closed port, so the call gets past the set-up and fails while
  // sending. The log was empty before this call, so the count of closing lines below concerns it
  // alone.
  ASSERT_EQ(offline.Init(U(closed), String(), String(), String()), 0);
  EXPECT_EQ(offline.CheckAudioZip(session, user, name), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CheckAudioZip exception thrown during send"));
  EXPECT_EQ(log->count("returned"), 0u);  // the parse phase was never reached
}

}  // namespace
