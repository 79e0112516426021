// User models, properties and speech records over real sockets: what goes over the wire, files
// written and read, and how each operation fails.
#include "transfer_fixture.h"

#include <functional>

namespace {

using readingserver::Request;
using Names = std::vector<std::string>;

// Runs the user-model, property and speech-record calls against a scripted SOAP server on a real
// socket and checks each from outside: the request received, the file written or read, and the log
// lines. A test scripts a reply under a method name, makes the call, then looks at lastRequest(),
// the temp folder and the log. Downloads expect an array, the status first and the document
// second, while uploads expect one value, the status. Scripts and log lines last within a test
// until they are cleared, so the order of the steps matters.
constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;

class UserDataOps : public TransferTest {};

// ---- downloads -------------------------------------------------------------------------------

TEST_F(UserDataOps, UserModelAndPropsDownloadsSendTheirMethodAndWriteTheDocument) {
  // The two downloads take the same arguments, so one table runs both. The method name also names
  // the output file, so the second pass cannot pass by finding the first one's document.
  struct Case {
    const char* method;
    std::function<int(String&)> call;
  };
  String user(u"ann"), rev(u"12"), ws(u"ws-1"), machine(u"pc-7");
  std::vector<Case> cases = {
      {"downloadUserModel",
       [&](String& path) { return client.GetUserModel(u"S-1", user, rev, ws, machine, path); }},
      {"downloadUserProps",
       [&](String& path) { return client.GetUserProps(u"S-1", user, rev, ws, machine, path); }},
  };
  // Holds a two-byte UTF-8 letter (C3 AB), a CR LF pair and markup, so a document that was
  // re-encoded, had its line ends folded or stayed escaped would differ from these bytes.
  const std::string doc = "<model name=\"Zo\xC3\xAB\">\r\n<a/></model>";
  for (const Case& c : cases) {
    server.clearScripts();
    server.scriptArray(c.method, {"0", doc});
    String path = P(dir / (std::string(c.method) + ".xml"));
    EXPECT_EQ(c.call(path), 0) << c.method;
    EXPECT_EQ(qxtest::ReadFile(dir / (std::string(c.method) + ".xml")), doc) << c.method;
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.methodNs, "");
    EXPECT_EQ(r.paramNames(),
              (Names{"sessionID", "userName", "revision", "workstation", "machineName"}));
    EXPECT_EQ(r.params[0].text, "S-1");
    EXPECT_EQ(r.params[1].text, "ann");
    EXPECT_EQ(r.params[2].text, "12");
    EXPECT_EQ(r.params[3].text, "ws-1");
    EXPECT_EQ(r.params[4].text, "pc-7");
    ExpectAllText(r);
  }
  // The log is not cleared between the two passes, so one check here covers both.
  EXPECT_EQ(log->size(), 0u);
}

// Both wrappers go through GetUserFile, which writes the file only on status 0. Every case except
// the unwritable one uses the same path, and nothing may exist there until the last call succeeds.
TEST_F(UserDataOps, UserFileDownloadResultsAndItsLinesCarryGetUserFile) {
  String user(u"u"), rev(u"1"), ws(u"w"), machine(u"m");
  fs::path file = dir / "model.xml";
  String path = P(file);

  // Status 3: nothing written, the status returned.
  server.scriptArray("downloadUserModel", {"3", "<x/>"});
  // The reply does carry a document, so the absent file shows that the status decides, not a
  // missing second element.
  EXPECT_EQ(client.GetUserModel(u"s", user, rev, ws, machine, path), 3);
  EXPECT_FALSE(fs::exists(file));

  // Status 0 and an unwritable path: the write's -1.
  server.clearScripts();
  server.scriptArray("downloadUserModel", {"0", "<x/>"});
  // The folder no-dir does not exist, so the write fails after a good reply. The result is -1 and,
  // unlike a bad reply, it leaves no log line.
  String bad = P(dir / "no-dir" / "model.xml");
  EXPECT_EQ(client.GetUserModel(u"s", user, rev, ws, machine, bad), -1);
  EXPECT_EQ(log->size(), 0u);

  // A short reply and a fault are logged under GetUserFile.
  server.clearScripts();
  // One element gives a status but no document. That counts as an error even though the status is
  // 0.
  server.scriptArray("downloadUserProps", {"0"});
  EXPECT_EQ(client.GetUserProps(u"s", user, rev, ws, machine, path), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GetUserFile error -1 returned from CrackSafeArray"));
  // A fault ends in the parse phase with its own line, while the short reply above is reported as
  // an error code from CrackSafeArray.
  server.scriptFault("downloadUserModel", "no");
  EXPECT_EQ(client.GetUserModel(u"s", user, rev, ws, machine, path), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GetUserFile exception thrown during parse"));
  EXPECT_FALSE(fs::exists(file));

  // The protected member takes any method name.
  server.scriptArray("someOtherDownload", {"0", "<y/>"});
  // The name passed last is the one the server sees: the reply is scripted under it, and the
  // document arrives.
  EXPECT_EQ(client.GetUserFile(u"s", user, rev, ws, machine, path, u"someOtherDownload"), 0);
  EXPECT_EQ(qxtest::ReadFile(file), "<y/>");
}

// Speech records do not go through GetUserFile: GetSpeechRecord logs under its own name and sends
// one more parameter, storyFileName, right after userName.
TEST_F(UserDataOps, SpeechRecordDownload) {
  String user(u"u"), story(u"story-1.xml"), rev(u"4"), ws(u"w"), machine(u"m");
  fs::path file = dir / "sr.xml";
  String path = P(file);
  server.scriptArray("downloadSpeechRecord", {"0", "<speech/>"});
  EXPECT_EQ(client.GetSpeechRecord(u"S", user, story, rev, ws, machine, path), 0);
  EXPECT_EQ(qxtest::ReadFile(file), "<speech/>");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "downloadSpeechRecord");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "storyFileName", "revision",
                                   "workstation", "machineName"}));
  EXPECT_EQ(r.params[2].text, "story-1.xml");
  ExpectAllText(r);

  server.clearScripts();
  server.scriptArray("downloadSpeechRecord", {"7", "<other/>"});
  EXPECT_EQ(client.GetSpeechRecord(u"S", user, story, rev, ws, machine, path), 7);
  // The file still holds the first download's text, so a non-zero status leaves an existing copy
  // as it was.
  EXPECT_EQ(qxtest::ReadFile(file), "<speech/>");
  String bad = P(dir / "none" / "x");
  server.clearScripts();
  server.scriptArray("downloadSpeechRecord", {"0", "<x/>"});
  EXPECT_EQ(client.GetSpeechRecord(u"S", user, story, rev, ws, machine, bad), -1);
  server.clearScripts();
  // A single value where an array is due is refused in the same way as the one-element array in
  // the user-file test: -1 with a CrackSafeArray line, not an exception.
  server.scriptSingle("downloadSpeechRecord", "0");
  EXPECT_EQ(client.GetSpeechRecord(u"S", user, story, rev, ws, machine, path), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::GetSpeechRecord error -1 returned from CrackSafeArray"));
}

// ---- uploads ---------------------------------------------------------------------------------

TEST_F(UserDataOps, UserModelAndPropsUploadsSendTheFileText) {
  // The ampersand, the angle brackets, the CR LF pair and the two-byte letter (C3 A9) would each
  // come out changed if the text were put into the envelope unescaped or in another encoding.
  const std::string text = "<model>caf\xC3\xA9\r\nline & <b/></model>";
  qxtest::WriteFile(dir / "m.xml", text);
  String path = P(dir / "m.xml"), machine(u"pc");
  struct Case {
    const char* method;
    std::function<int()> call;
  };
  // The lambdas hold path and machine by reference, so both must outlive this table.
  std::vector<Case> cases = {
      {"uploadUserModel", [&] { return client.PutUserModel(u"S-2", path, machine); }},
      {"uploadUserProps", [&] { return client.PutUserProps(u"S-2", path, machine); }},
  };
  for (const Case& c : cases) {
    server.scriptSingle(c.method, "0");
    EXPECT_EQ(c.call(), 0) << c.method;
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.paramNames(), (Names{"sessionID", "file", "machineName"}));
    EXPECT_EQ(r.params[0].text, "S-2");
    // This is the text after the server has decoded it, so it must equal the file byte for byte.
    EXPECT_EQ(r.params[1].text, text);
    EXPECT_EQ(r.params[2].text, "pc");
    ExpectAllText(r);
  }
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(UserDataOps, UploadStatusIsTheReplyValue) {
  qxtest::WriteFile(dir / "m.xml", "<m/>");
  String path = P(dir / "m.xml"), machine(u"pc");
  struct Case {
    const char* what;
    std::function<void()> script;
    int result;
    // Null when the case must leave the log empty, otherwise the single line it must leave.
    const char* line;
  };
  // The reply text is read as a number: "-4" gives -4, and "ok" gives 0, which the caller cannot
  // tell from a real "0". A reply without a value, an array or a fault gives -1 and one line from
  // the parse phase.
  std::vector<Case> cases = {
      {"zero", [&] { server.scriptSingle("uploadUserModel", "0"); }, 0, nullptr},
      {"minus four", [&] { server.scriptSingle("uploadUserModel", "-4"); }, -4, nullptr},
      {"letters", [&] { server.scriptSingle("uploadUserModel", "ok"); }, 0, nullptr},
      {"no node", [&] { server.scriptEmptyResponse("uploadUserModel"); }, -1,
       "CWinNetworkWebServices::PutUserFile exception thrown during parse"},
      {"an array",
       [&] {
         // Two elements are the shape a download wants; an upload takes a single value and refuses
         // this one.
         server.scriptArray("uploadUserModel", {"0", "x"});
       },
       -1, "CWinNetworkWebServices::PutUserFile exception thrown during parse"},
      {"a fault", [&] { server.scriptFault("uploadUserModel", "bad"); }, -1,
       "CWinNetworkWebServices::PutUserFile exception thrown during parse"},
  };
  for (const Case& c : cases) {
    // Both are cleared for each case, or an earlier reply could answer this call and earlier lines
    // would upset the exact counts below.
    server.clearScripts();
    log->clear();
    c.script();
    EXPECT_EQ(client.PutUserModel(u"s", path, machine), c.result) << c.what;
    if (c.line) {
      EXPECT_TRUE(Logged(c.line)) << c.what;
      EXPECT_EQ(log->size(), 1u) << c.what;
    } else {
      EXPECT_EQ(log->size(), 0u) << c.what;
    }
  }
}

TEST_F(UserDataOps, AnUploadWhoseFileCannotBeLoadedSendsNothing) {
  String missing = P(dir / "missing.xml"), machine(u"m"), user(u"u");
  const std::string shown = (dir / "missing.xml").string();
  EXPECT_EQ(client.PutUserModel(u"s", missing, machine), -1);
  EXPECT_EQ(client.PutUserProps(u"s", missing, machine), -1);
  // PutUserModel and PutUserProps share PutUserFile, so the line does not tell them apart: two
  // calls leave the same text twice.
  EXPECT_EQ(log->count("CWinNetworkWebServices:PutUserFile loading file failed - " + shown), 2u);
  EXPECT_TRUE(Logged("CWinNetworkWebServices:PutUserFile loading file failed - " + shown));
  EXPECT_EQ(client.PutUserPropsUpgrade(u"s", missing, user, machine), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices:PutUserPropsUpgrade loading file failed - " + shown));
  EXPECT_EQ(client.PutUserModelUpgrade(u"s", missing, u"m", u"First", u"Q", u"Last", u"hunter2",
                                       u"school"),
            -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices:PutUserModelUpgrade loading file failed - " + shown));
  // A folder cannot be loaded either.
  String folder = P(dir);
  // On Linux a folder can be opened for reading and fail only at the read, so this is a different
  // failure from a missing file.
  EXPECT_EQ(client.PutUserModel(u"s", folder, machine), -1);
  // Covers all five calls above: a failed load ends the call before it reaches the server.
  EXPECT_EQ(server.requestCount(), 0u);
  // The failed model upgrade was given a password, and no line logged in this test may contain it.
  for (const std::string& line : Lines())
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(UserDataOps, EmptyFilesAndTextsUpToTheFirstNul) {
  qxtest::WriteFile(dir / "empty.xml", "");
  // The length is needed: 6 letters, the NUL and 5 letters make 12. Without it the string would
  // end at the NUL and the file would hold only "before".
  qxtest::WriteFile(dir / "nul.xml", std::string("before\0after", 12));
  String machine(u"m");
  server.scriptSingle("uploadUserProps", "0");
  String empty = P(dir / "empty.xml");
  // An empty file is not a failed load. It is sent as an empty element that still carries its
  // string type.
  EXPECT_EQ(client.PutUserProps(u"s", empty, machine), 0);
  Request last = server.lastRequest();
  // Points into last, so it must not be used once last is assigned again; the second half looks
  // the parameter up anew.
  const readingserver::Accessor* file = last.param("file");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->text, "");
  EXPECT_EQ(file->type, "xsd:string");
  String nul = P(dir / "nul.xml");
  EXPECT_EQ(client.PutUserProps(u"s", nul, machine), 0);
  last = server.lastRequest();
  ASSERT_NE(last.param("file"), nullptr);
  // The upload succeeds, but the text stops at the first NUL: of the 12 bytes in the file only 6
  // are sent.
  EXPECT_EQ(last.param("file")->text, "before");
}

TEST_F(UserDataOps, UpgradeUploadsSendTheirParameters) {
  qxtest::WriteFile(dir / "p.xml", "<props/>");
  String path = P(dir / "p.xml"), user(u"bob"), machine(u"pc");
  // A status of 2 must come back unchanged, so the upgrade calls pass on non-zero values just as
  // the plain uploads do.
  server.scriptSingle("upgradeUserProps", "2");
  EXPECT_EQ(client.PutUserPropsUpgrade(u"S", path, user, machine), 2);
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "upgradeUserProps");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "file", "userName", "machineName"}));
  EXPECT_EQ(r.params[1].text, "<props/>");
  EXPECT_EQ(r.params[2].text, "bob");
  ExpectAllText(r);

  // The name on the wire ends in 2, unlike the name of the client's method.
  server.scriptSingle("upgradeUserModel2", "0");
  EXPECT_EQ(
      client.PutUserModelUpgrade(u"S", path, u"pc", u"Ann", u"B", u"Cole", u"s3cret", u"North"), 0);
  r = server.lastRequest();
  EXPECT_EQ(r.method, "upgradeUserModel2");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "file", "machineName", "firstName", "middleInitial",
                                   "lastName", "password", "schoolName"}));
  EXPECT_EQ(r.params[3].text, "Ann");
  EXPECT_EQ(r.params[4].text, "B");
  EXPECT_EQ(r.params[5].text, "Cole");
  EXPECT_EQ(r.params[6].text, "s3cret");
  EXPECT_EQ(r.params[7].text, "North");
  ExpectAllText(r);
  EXPECT_EQ(log->size(), 0u);
}

// ---- speech records --------------------------------------------------------------------------

TEST_F(UserDataOps, SpeechRecordUploadPicksItsMethodAndSendsNineParameters) {
  qxtest::WriteFile(dir / "story.xml", "<story/>");
  qxtest::WriteFile(dir / "sr.xml", "<record/>");
  String user(u"u"), storyName(u"st.xml"), storyPath = P(dir / "story.xml"), rev(u"3"), ws(u"w"),
                                           srPath = P(dir / "sr.xml"), machine(u"m"), book(u"B-9");
  // The flag changes only the method name; the nine parameters and their order stay the same.
  for (bool upgrade : {true, false}) {
    const char* method = upgrade ? "upgradeSpeechRecord" : "uploadSpeechRecordWithBookSession";
    server.scriptSingle(method, "0");
    EXPECT_EQ(client.PutSpeechRecord(u"S", user, storyName, storyPath, rev, ws, srPath, machine,
                                     book, upgrade),
              0);
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, method);
    // The order differs from the call's own: the story's text goes second, ahead of userName,
    // though its path is the fourth argument.
    EXPECT_EQ(r.paramNames(),
              (Names{"sessionID", "StoryXML", "userName", "storyFileName", "revision",
                     "workstation", "file", "machineName", "bookSessionID"}));
    EXPECT_EQ(r.params[1].text, "<story/>");
    EXPECT_EQ(r.params[3].text, "st.xml");
    EXPECT_EQ(r.params[6].text, "<record/>");
    EXPECT_EQ(r.params[8].text, "B-9");
    ExpectAllText(r);
  }
  EXPECT_EQ(log->size(), 0u);
}

// The two files are treated differently: a story that cannot be loaded is logged and the upload
// goes on, while a speech record that cannot be loaded stops it.
TEST_F(UserDataOps, SpeechRecordUploadWithoutItsFiles) {
  qxtest::WriteFile(dir / "sr.xml", "<record/>");
  String user(u"u"), storyName(u"st"), rev(u"1"), ws(u"w"), machine(u"m"), book(u"b");
  String noStory = P(dir / "no-story.xml"), srPath = P(dir / "sr.xml"),
         noRecord = P(dir / "no-sr.xml");

  // A missing story goes as an empty text, with a finished-text log line.
  server.scriptSingle("uploadSpeechRecordWithBookSession", "5");
  // The 5 is the server's status, which the missing story does not change.
  EXPECT_EQ(
      client.PutSpeechRecord(u"S", user, storyName, noStory, rev, ws, srPath, machine, book, false),
      5);
  Request sent = server.lastRequest();
  ASSERT_NE(sent.param("StoryXML"), nullptr);
  EXPECT_EQ(sent.param("StoryXML")->text, "");
  EXPECT_EQ(sent.param("file")->text, "<record/>");
  auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  // The entry is a finished text, so its two numeric values stay 0.
  EXPECT_EQ(records[0].kind, brindle::LogEntryKind::String);
  EXPECT_EQ(records[0].utf8(),
            "In CWinNetworkWebServices::PutSpeechRecord, failed to load storyXML - " +
                (dir / "no-story.xml").string());
  EXPECT_EQ(records[0].value1, 0);
  EXPECT_EQ(records[0].value2, 0);

  // A missing speech record ends the call before anything is sent.
  log->clear();
  // Counted after the first upload, so only a request from the next call could change it.
  size_t before = server.requestCount();
  // Both files are missing here. The record alone decides the result, and the check does not say
  // whether a story line is logged too.
  EXPECT_EQ(client.PutSpeechRecord(u"S", user, storyName, noStory, rev, ws, noRecord, machine, book,
                                   true),
            -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::PutSpeechRecord, failed to load SpeechRecord srcFileName - " +
             (dir / "no-sr.xml").string()));
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(UserDataOps, OlderSpeechRecordUploadSendsTwoFileParametersStoryFirst) {
  qxtest::WriteFile(dir / "story.xml", "<story/>");
  qxtest::WriteFile(dir / "sr.xml", "<record/>");
  String user(u"u"), storyName(u"st"),
      storyPath = P(dir / "story.xml"), rev(u"1"), ws(u"w"), srPath = P(dir / "sr.xml"),
      machine(u"m"), noStory = P(dir / "none.xml"), noRecord = P(dir / "none2.xml");
  server.scriptSingle("uploadSpeechRecord", "0");
  EXPECT_EQ(client.PutSpeechRecordOld(u"S", user, storyName, storyPath, rev, ws, srPath, machine),
            0);
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "uploadSpeechRecord");
  // Two parameters are named "file", so a lookup by name could not tell them apart. The checks go
  // by position: the story at 1, the record at 6.
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "file", "userName", "storyFileName", "revision",
                                   "workstation", "file", "machineName"}));
  EXPECT_EQ(r.params[1].text, "<story/>");
  EXPECT_EQ(r.params[6].text, "<record/>");

  // A missing story goes as an empty first "file", silently.
  EXPECT_EQ(client.PutSpeechRecordOld(u"S", user, storyName, noStory, rev, ws, srPath, machine), 0);
  EXPECT_EQ(server.lastRequest().params[1].text, "");
  // PutSpeechRecord logs a line for a missing story; this older call does not.
  EXPECT_EQ(log->size(), 0u);

  size_t before = server.requestCount();
  // The story exists this time, so the missing record is the only reason for the -1.
  EXPECT_EQ(client.PutSpeechRecordOld(u"S", user, storyName, storyPath, rev, ws, noRecord, machine),
            -1);
  EXPECT_TRUE(Logged(
      "CWinNetworkWebServices::PutSpeechRecordOld, failed to load SpeechRecord srcFileName - " +
      (dir / "none2.xml").string()));
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(UserDataOps, WithoutInitEveryOperationReturnsMinusOneSilently) {
  TransferProbe fresh;
  // The file can be loaded, so the -1 from the uploads comes from the missing Init and not from a
  // failed load, which would also have left a line.
  qxtest::WriteFile(dir / "f.xml", "<f/>");
  String a(u"a"), path = P(dir / "f.xml"), out = P(dir / "out.xml");
  EXPECT_EQ(fresh.GetUserModel(u"s", a, a, a, a, out), -1);
  EXPECT_EQ(fresh.GetUserProps(u"s", a, a, a, a, out), -1);
  EXPECT_EQ(fresh.GetSpeechRecord(u"s", a, a, a, a, a, out), -1);
  EXPECT_EQ(fresh.PutUserModel(u"s", path, a), -1);
  EXPECT_EQ(fresh.PutUserProps(u"s", path, a), -1);
  EXPECT_EQ(fresh.PutUserPropsUpgrade(u"s", path, a, a), -1);
  EXPECT_EQ(fresh.PutUserModelUpgrade(u"s", path, u"", u"", u"", u"", u"", u""), -1);
  EXPECT_EQ(fresh.PutSpeechRecord(u"s", a, a, path, a, a, path, a, a, true), -1);
  EXPECT_EQ(fresh.PutSpeechRecordOld(u"s", a, a, path, a, a, path, a), -1);
  EXPECT_EQ(log->size(), 0u);
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(dir / "out.xml"));
}

TEST_F(UserDataOps, AnUnreachableServerFailsInTheSendPhase) {
  TransferProbe offline;
  std::string closed =
      "http://127.0.0.1:" + std::to_string(readingserver::ReadingServer::ClosedPort()) + "/soap";
  // Init succeeds although nothing listens on the port, so an unreachable server shows up only at
  // the first call.
  ASSERT_EQ(offline.Init(U(closed), String(), String(), String()), 0);
  qxtest::WriteFile(dir / "f.xml", "<f/>");
  String path = P(dir / "f.xml"), m(u"m");
  EXPECT_EQ(offline.PutUserModel(u"s", path, m), -1);
  // The line says "send", where bad replies say "parse", so the log tells a lost connection from a
  // bad answer. The file has to exist, or the load would fail first.
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PutUserFile exception thrown during send"));
}

}  // namespace
