// The gateway operations over real sockets: the fields each sends, the reply fields it reads,
// and each operation's own departures from the common shape.
#include "gateway_fixture.h"

#include <functional>

#include <xercesc/util/PlatformUtils.hpp>

#include "xercesinit/xercesinit.h"

namespace {

using readingserver::ReadingServer;
using readingserver::Request;

// Shortens the reply tables below. Each call gives the text of one reply field, and results are
// joined with + to build a reply of several fields.
std::string F(const std::string& name, const std::string& text) {
  return ReadingServer::Field(name, text);
}

// A client whose upload paths are turned into the server's form.
class MappingClient : public GatewayProbe {
 public:
  // The prefix makes a mapped path differ from the local one, so a test can tell which of the two
  // was sent to the server and which was used to delete the file.
  String MapUploadPath(const String& path) override { return String(u"mapped:") + path; }
};

// Joins the scratch folder and scripted server of the base fixtures with one initialised client. A
// test scripts the reply for a method name, calls the operation, then looks at the returned
// status, the outs, the last request and the files.
class GatewayOps : public GatewayTest {
 protected:
  // The base set-up must run first, since InitClient and the log come from it. The log is cleared
  // last, so records made while initialising the client cannot satisfy or spoil a test's log
  // checks.
  void SetUp() override {
    GatewayTest::SetUp();
    InitClient(client);
    log->clear();
  }
  // Compares names in order, then type and text at the same index, so types and texts must be at
  // least as long as names. The names are asserted first: on a mismatch the helper returns before
  // indexing. That ends only the helper, and the calling test goes on.
  void ExpectParams(const Request& r, const Names& names, const std::vector<std::string>& types,
                    const std::vector<std::string>& texts) {
    ASSERT_EQ(r.paramNames(), names);
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(r.params[i].type, types[i]) << names[i];
      EXPECT_EQ(r.params[i].text, texts[i]) << names[i];
    }
  }

  GatewayProbe client;
};

// The type texts expected on sent parameters. They let the tables check that numbers such as
// partId go out as integers even where the caller passed text.
const std::string S = "xsd:string";
const std::string I = "xsd:int";

// ---- every operation: request and reply fields ------------------------------------------------

TEST_F(GatewayOps, EveryOperationSendsItsParametersAndReadsItsReplyFields) {
  // The model holds a two-byte UTF-8 letter and the record holds CRLF and curly quotes. XML
  // parsers turn a raw CRLF into a bare LF, so comparing files byte for byte shows a carriage
  // return or a character lost in either direction.
  const std::string modelFile = "<model v=\"2\">\xC3\xBC</model>";
  const std::string recordFile = "<record>\r\nsaid \xE2\x80\x9Chi\xE2\x80\x9D</record>";
  // These outs are shared by all rows: the call lambda fills them by reference and the same row's
  // check reads them. They must outlive the cases vector.
  String sid, ip, url, id, displayName, settings;
  // 99 is no row's expected answer (3 for the setting, 90 for the interval), so an out that was
  // never written fails its check.
  int setting = 99, interval = 99;
  bool authorised = false;

  // One row: the scripted reply fields, the call, the expected request as three parallel lists,
  // and a check of what the call left in the outs or on disk.
  struct Case {
    const char* method;
    std::string fields;
    std::function<int()> call;
    Names names;
    std::vector<std::string> types;
    std::vector<std::string> texts;
    std::function<void()> check;
  };
  // Each row scripts status 0 and expects the call to return 0. The request lists are exact, so an
  // extra parameter fails too: pushWorkstationInfo takes a second argument, yet only sessionId may
  // be sent.
  std::vector<Case> cases = {
      {"startSession",
       F("sessionId", "S-1") + F("clientIpAddress", "127.0.2.1"),
       [&] { return client.GatewayStartSession(u"WS-7", sid, ip); },
       {"workstationId"},
       {S},
       {"WS-7"},
       [&] {
         EXPECT_EQ(sid, u"S-1");
         EXPECT_EQ(ip, u"127.0.2.1");
       }},
      {"endSession",
       "",
       [&] { return client.GatewayEndSession(u"S-1"); },
       {"sessionId"},
       {S},
       {"S-1"},
       [] {}},
      {"pushWorkstationInfo",
       "",
       [&] { return client.GatewayPushWorkstationInfo(u"S-1", u"not sent"); },
       {"sessionId"},
       {S},
       {"S-1"},
       [] {}},
      {"getAudioUploadSetting",
       F("setting", "3"),
       [&] { return client.GatewayGetAudioUploadSetting(u"S-1", setting); },
       {"sessionId"},
       {S},
       {"S-1"},
       [&] { EXPECT_EQ(setting, 3); }},
      {"getDataManagerMarshallerSettings",
       F("url", "https://127.0.0.1/x?a=1&b=2") + F("keepAliveInterval", "90"),
       [&] { return client.GatewayGetDataManagerMarshallerSettings(u"S-1", url, interval); },
       {"sessionId"},
       {S},
       {"S-1"},
       [&] {
         // The ampersands are markup characters in XML, so getting the URL back unchanged shows
         // that the reply text was unescaped exactly once.
         EXPECT_EQ(url, u"https://127.0.0.1/x?a=1&b=2");
         EXPECT_EQ(interval, 90);
       }},
      {"getSingleSignOnUser",
       F("id", "u-1") + F("displayName",
                          "Ann \xC3\x96"
                          "degaard"),
       [&] { return client.GatewayGetSingleSignOnUser(u"S-1", id, displayName); },
       {"sessionId"},
       {S},
       {"S-1"},
       [&] {
         EXPECT_EQ(id, u"u-1");
         EXPECT_EQ(displayName, u"Ann \u00d6degaard");
       }},
      {"getStudentSettings",
       F("settings", "<prefs speed=\"2\">\xC3\xBC</prefs>"),
       [&] { return client.GatewayGetStudentSettings(u"S-1", settings); },
       {"sessionId"},
       {S},
       {"S-1"},
       [&] { EXPECT_EQ(settings, u"<prefs speed=\"2\">\u00fc</prefs>"); }},
      {"setStudentSettings",
       "",
       [&] { return client.GatewaySetStudentSettings(u"S-1", u"<prefs/>"); },
       {"sessionId", "settings"},
       {S, S},
       {"S-1", "<prefs/>"},
       [] {}},
      {"downloadUserModel",
       F("userModel", modelFile),
       [&] {
         // The version is passed as the text "12" but sent with the integer type. The last
         // argument is the local file that receives the userModel field; it is not sent.
         return client.GatewayDownloadUserModel(u"S-1", u"P-2", u"12", u"WS-7",
                                                PathOf("model.xml"));
       },
       {"sessionId", "participantId", "versionNumber", "versionWorkstation"},
       {S, S, I, S},
       {"S-1", "P-2", "12", "WS-7"},
       [&] { EXPECT_EQ(qxtest::ReadFile(dir / "model.xml"), modelFile); }},
      {"uploadUserModel",
       "",
       [&] { return client.GatewayUploadUserModel(u"S-1", u"P-2", PathOf("up-model.xml")); },
       {"sessionId", "participantId", "userModel"},
       {S, S, S},
       {"S-1", "P-2", modelFile},
       [&] { EXPECT_TRUE(fs::exists(dir / "up-model.xml")); }},
      {"downloadSpeechRecord",
       F("speechRecord", recordFile),
       [&] {
         // The part number is passed as an int and the version as text, yet both are sent as
         // integers. The reply's speechRecord must reach the file with its CRLF intact.
         return client.GatewayDownloadSpeechRecord(u"S-1", u"P-2", u"story-9", 4, u"3", u"WS-7",
                                                   PathOf("record.xml"));
       },
       {"sessionId", "participantId", "storyId", "partId", "versionNumber", "versionWorkstation"},
       {S, S, S, I, I, S},
       {"S-1", "P-2", "story-9", "4", "3", "WS-7"},
       [&] { EXPECT_EQ(qxtest::ReadFile(dir / "record.xml"), recordFile); }},
      {"uploadSpeechRecordAndAudio",
       "",
       [&] {
         // The two files travel differently: the record's content is sent as speechRecord, while
         // for the audio only its path is sent as audioZip. The final false keeps the call on the
         // main envelope rather than a background one.
         return client.GatewayUploadSpeechRecordAndAudio(u"S-1", u"P-2", u"story-9", 4, u"book-1",
                                                         PathOf("up-record.xml"),
                                                         PathOf("audio.zip"), false);
       },
       {"sessionId", "participantId", "storyId", "partId", "bookSessionId", "speechRecord",
        "audioZip"},
       {S, S, S, I, S, S, S},
       {"S-1", "P-2", "story-9", "4", "book-1", recordFile, (dir / "audio.zip").string()},
       [&] {
         // A successful upload removes both local files. The user model upload above differs: its
         // file must still exist afterwards.
         EXPECT_FALSE(fs::exists(dir / "up-record.xml"));
         EXPECT_FALSE(fs::exists(dir / "audio.zip"));
       }},
      {"isUserAuthorized",
       F("result", "true"),
       [&] { return client.GatewayIsUserAuthorized(u"S-1", u"teacher", u"pw-1", authorised); },
       {"sessionId", "authorizedUserName", "password"},
       {S, S, S},
       {"S-1", "teacher", "pw-1"},
       [&] { EXPECT_TRUE(authorised); }},
      {"getLibraryXML",
       F("libraryXML", "<library/>") + F("isSpecialAssignment", "false"),
       [&] { return client.GatewayGetLibraryXML(u"S-1", u"P-2", u"5", PathOf("library.xml")); },
       {"sessionId", "participantId", "versionNumber"},
       {S, S, I},
       {"S-1", "P-2", "5"},
       [&] { EXPECT_EQ(qxtest::ReadFile(dir / "library.xml"), "<library/>"); }},
      {"getMissingLibraryAssets",
       "",
       [&] {
         // libraryPath passes through MapUploadPath, which in this client returns the path
         // unchanged, so the backslashes arrive as given. The category 2 is sent as integer text.
         return client.GatewayGetMissingLibraryAssets(u"S-1", u"lib-1", 2, u"C:\\lib\\one",
                                                      u"a.mp3;b.mp3");
       },
       {"sessionId", "libraryId", "assetCategory", "libraryPath", "filenames"},
       {S, S, I, S, S},
       {"S-1", "lib-1", "2", "C:\\lib\\one", "a.mp3;b.mp3"},
       [] {}},
      {"uploadRAFile",
       "",
       [&] {
         // The method name on the wire is uploadRAFile. As with the audio zip, the path is sent
         // and not the content. The fileType of 1 is supplied by the client, not by the caller.
         return client.GatewayUploadVoiceCustomizationAudio(u"S-1", u"P-2", PathOf("voice.wav"));
       },
       {"sessionId", "participantId", "filePath", "fileType"},
       {S, S, S, I},
       {"S-1", "P-2", (dir / "voice.wav").string(), "1"},
       [&] { EXPECT_FALSE(fs::exists(dir / "voice.wav")); }},
  };
  // The files are written anew in each round because successful uploads delete some of them.
  // Requests are cleared so that the count of 1 belongs to this row alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    qxtest::WriteFile(dir / "up-model.xml", modelFile);
    qxtest::WriteFile(dir / "up-record.xml", recordFile);
    qxtest::WriteFile(dir / "audio.zip", "PK-zip");
    qxtest::WriteFile(dir / "voice.wav", "RIFF");
    server.clearRequests();
    server.scriptGateway(c.method, 0, "ok", c.fields);
    EXPECT_EQ(c.call(), 0);
    // Asserted because lastRequest has nothing of this row to return if no request arrived. A
    // failure here ends the whole test, so later rows are not run.
    ASSERT_EQ(server.requestCount(), 1u);
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    ExpectParams(r, c.names, c.types, c.texts);
    c.check();
  }
}

// This operation answers locally: both outs are overwritten with a fixed text, the four arguments
// have no effect on it, and the server sees nothing.
TEST_F(GatewayOps, UnusedOperationFillsBothOutsWithoutARequest) {
  String first(u"a"), second(u"b");
  EXPECT_EQ(client.GatewayUnusedOperation(u"1", u"2", u"3", u"4", first, second), 0);
  EXPECT_EQ(first, u"NotUsed_Gateway");
  EXPECT_EQ(second, u"NotUsed_Gateway");
  EXPECT_EQ(server.requestCount(), 0u);
}

// The default hook is the identity. MappingClient overrides it to show which operations use it.
TEST_F(GatewayOps, MapUploadPathGivesTheSameText) {
  EXPECT_EQ(client.MapUploadPath(u"C:\\audio\\a.zip"), u"C:\\audio\\a.zip");
}

// ---- failures common to all -------------------------------------------------------------------

// Each operation, called with the outs at their first values; what it returns, by way of
// failure, and the outs it must leave as they were.
struct Outs {
  // The outs start at values the operations would not produce themselves, so both an unwanted
  // write and a missing reset are visible. A fresh Outs is made for each call.
  String sid{u"keep"}, ip{u"keep"}, url{u"keep"}, id{u"keep"}, name{u"keep"}, settings{u"keep"};
  int setting = 99, interval = 99;
  bool authorised = true;
};

// One operation with its result for each kind of failure. The client, outs and folder are
// parameters of the call, so the same table runs against a working, an unreachable and an
// uninitialised client.
struct Op {
  const char* method;
  std::function<int(TvNetworkWebServices&, Outs&, const fs::path&)> call;
  int onServerFailure;  // status 9 from the server
  int onFailedCall;     // the call fails
  int onNotXml;
};

// Builds the table anew on each call. The path helper P is captured by value, since the stored
// lambdas outlive this function and a reference to its local would dangle.
std::vector<Op> AllOps() {
  auto P = [](const fs::path& dir, const char* name) { return U((dir / name).string()); };
  return {
      {"startSession",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayStartSession(u"W", o.sid, o.ip);
       },
       9, -2, -3},
      {"endSession",
       [](TvNetworkWebServices& c, Outs&, const fs::path&) { return c.GatewayEndSession(u"S"); }, 9,
       -2, -3},
      {"pushWorkstationInfo",
       [](TvNetworkWebServices& c, Outs&, const fs::path&) {
         return c.GatewayPushWorkstationInfo(u"S", u"");
       },
       9, -2, -3},
      {"getAudioUploadSetting",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayGetAudioUploadSetting(u"S", o.setting);
       },
       9, -2, -3},
      {"getDataManagerMarshallerSettings",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayGetDataManagerMarshallerSettings(u"S", o.url, o.interval);
       },
       9, -2, -3},
      {"getSingleSignOnUser",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayGetSingleSignOnUser(u"S", o.id, o.name);
       },
       9, -2, -3},
      {"getStudentSettings",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayGetStudentSettings(u"S", o.settings);
       },
       9, -2, -3},
      {"setStudentSettings",
       [](TvNetworkWebServices& c, Outs&, const fs::path&) {
         return c.GatewaySetStudentSettings(u"S", u"x");
       },
       9, -2, -3},
      {"downloadUserModel",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         return c.GatewayDownloadUserModel(u"S", u"P", u"1", u"W", P(d, "out.xml"));
       },
       9, -2, -3},
      {"uploadUserModel",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         // A failed call gives -1 here, not the -2 of the downloads. For uploads that read a local
         // file, -2 reports that the file could not be read, before anything is sent.
         return c.GatewayUploadUserModel(u"S", u"P", P(d, "rec.xml"));
       },
       9, -1, -3},
      {"downloadSpeechRecord",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         return c.GatewayDownloadSpeechRecord(u"S", u"P", u"st", 1, u"1", u"W", P(d, "out.xml"));
       },
       9, -2, -3},
      {"uploadSpeechRecordAndAudio",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         // Shares rec.xml with the user model upload and has the same -1 for a failed call, -2
         // being the unreadable record file.
         return c.GatewayUploadSpeechRecordAndAudio(u"S", u"P", u"st", 1, u"b", P(d, "rec.xml"),
                                                    P(d, "audio.zip"), false);
       },
       9, -1, -3},
      {"isUserAuthorized",
       [](TvNetworkWebServices& c, Outs& o, const fs::path&) {
         return c.GatewayIsUserAuthorized(u"S", u"t", u"p", o.authorised);
       },
       9, -2, -3},
      {"getLibraryXML",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         // Status 9 comes back as 9 only because AllFields holds no isSpecialAssignment. With that
         // field true the result would be 2, as the status mapping test shows.
         return c.GatewayGetLibraryXML(u"S", u"P", u"1", P(d, "out.xml"));
       },
       9, -2, -3},
      {"getMissingLibraryAssets",
       [](TvNetworkWebServices& c, Outs&, const fs::path&) {
         return c.GatewayGetMissingLibraryAssets(u"S", u"L", 1, u"p", u"f");
       },
       9, -2, -3},
      {"uploadRAFile",
       [P](TvNetworkWebServices& c, Outs&, const fs::path& d) {
         // This operation folds all three failures into -1, so its caller cannot learn the
         // server's status from the result.
         return c.GatewayUploadVoiceCustomizationAudio(u"S", u"P", P(d, "voice.wav"));
       },
       -1, -1, -1},
      {"keepSessionAlive",
       [](TvNetworkWebServices& c, Outs&, const fs::path&) {
         // The reply is not read, so a refusal with status 9 and a reply that is not XML both
         // count as success. Only a call that itself fails gives -1.
         return c.GatewayKeepSessionAlive(u"127.0.0.1", u"P");
       },
       0, -1, 0},
  };
}

// Every field the table's operations could read, so a wrong read shows.
std::string AllFields() {
  // The values differ from those in Outs and from the operations' own first values: a setting read
  // by mistake would be 5, neither 99 nor -1.
  return F("sessionId", "NEW") + F("clientIpAddress", "NEW") + F("url", "NEW") +
         F("keepAliveInterval", "5") + F("setting", "5") + F("id", "NEW") +
         F("displayName", "NEW") + F("settings", "NEW") + F("result", "false") +
         F("userModel", "NEW") + F("speechRecord", "NEW") + F("libraryXML", "NEW");
}

// Checks the outs after a failure. The method name selects the operations that reset their outs
// before calling; for those the expected value is the reset one, not the caller's.
void ExpectOutsKept(const Outs& o, const std::string& method, bool firstValuesSet) {
  EXPECT_EQ(o.sid, u"keep");
  EXPECT_EQ(o.ip, u"keep");
  EXPECT_EQ(o.id, u"keep");
  EXPECT_EQ(o.name, u"keep");
  EXPECT_EQ(o.settings, u"keep");
  // These three start from their first values when the operation runs.
  if (firstValuesSet && method == "getAudioUploadSetting") {
    EXPECT_EQ(o.setting, -1);
  }
  // Here both outs are reset before the call: url goes from "keep" to empty and interval from 99
  // to -1, even though the operation then fails.
  if (firstValuesSet && method == "getDataManagerMarshallerSettings") {
    EXPECT_EQ(o.url, u"");
    EXPECT_EQ(o.interval, -1);
  }
  // The out starts as true and must end as false, so a failed check cannot leave an earlier
  // permission standing.
  if (firstValuesSet && method == "isUserAuthorized") {
    EXPECT_FALSE(o.authorised);
  }
}

// Adds the local files that the table's uploads need, and the check that a failed operation
// neither deletes them nor writes a download.
class GatewayOpsFailures : public GatewayOps {
 protected:
  // Called before each operation, because the upload rows need their files present: a missing one
  // would give the unreadable-file result instead of the failure under test.
  void Files() {
    qxtest::WriteFile(dir / "rec.xml", "<rec/>");
    qxtest::WriteFile(dir / "audio.zip", "zip");
    qxtest::WriteFile(dir / "voice.wav", "wav");
  }
  void ExpectFilesKept() {
    EXPECT_TRUE(fs::exists(dir / "rec.xml"));
    EXPECT_TRUE(fs::exists(dir / "audio.zip"));
    EXPECT_TRUE(fs::exists(dir / "voice.wav"));
    // The download rows of the table write to out.xml, and Files never creates it, so its presence
    // would mean that a failed download had still written its document.
    EXPECT_FALSE(fs::exists(dir / "out.xml"));
  }
};

// The refused reply carries all the fields, so an operation that read them before looking at the
// status would change an out or write out.xml.
TEST_F(GatewayOpsFailures, ServerFailureStatusIsReturnedAndNoFieldIsRead) {
  for (const Op& op : AllOps()) {
    SCOPED_TRACE(op.method);
    Files();
    server.scriptGateway(op.method, 9, "refused", AllFields());
    Outs o;
    EXPECT_EQ(op.call(client, o, dir), op.onServerFailure);
    ExpectOutsKept(o, op.method, true);
    ExpectFilesKept();
    EXPECT_EQ(xercesinit::Uses(), 0);  // reply document released
  }
}

// The success path must release the parsed reply as well. Results are not compared here; the use
// count is checked after each operation, so the trace names the one that kept a document.
TEST_F(GatewayOpsFailures, EveryOperationReleasesItsReplyDocument) {
  for (const Op& op : AllOps()) {
    SCOPED_TRACE(op.method);
    Files();
    server.scriptGateway(op.method, 0, "ok", AllFields());
    Outs o;
    op.call(client, o, dir);
    EXPECT_EQ(xercesinit::Uses(), 0);
  }
}

// Covers two ways for a call to fail: a client whose server does not answer, and one on which Init
// was never called. Both must give the same result for each operation.
TEST_F(GatewayOpsFailures, FailedCallGivesMinusTwoOrTheCallsOwnResult) {
  GatewayProbe unreachable;
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(ReadingServer::ClosedPort()) + "/soap";
  // Init has to succeed although nothing listens at that address, so the failures below come from
  // the operations' own calls.
  ASSERT_EQ(unreachable.Init(U(closed), String(), String(), String()), 0);
  GatewayProbe notInitialised;
  for (GatewayProbe* c : {&unreachable, &notInitialised}) {
    for (const Op& op : AllOps()) {
      SCOPED_TRACE(std::string(op.method) +
                   (c == &unreachable ? " unreachable" : " not initialised"));
      Files();
      Outs o;
      EXPECT_EQ(op.call(*c, o, dir), op.onFailedCall);
      ExpectOutsKept(o, op.method, true);
      ExpectFilesKept();
    }
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

// The call itself succeeds but its result text cannot be parsed. That gives -3, kept apart from
// the -2 of a failed call, except for the two operations with their own rules: -1 for uploadRAFile
// and 0 for keepSessionAlive.
TEST_F(GatewayOpsFailures, ReplyThatIsNotXmlGivesMinusThree) {
  for (const Op& op : AllOps()) {
    SCOPED_TRACE(op.method);
    Files();
    server.scriptSingle(op.method, "<<< not a gateway document");
    Outs o;
    EXPECT_EQ(op.call(client, o, dir), op.onNotXml);
    ExpectOutsKept(o, op.method, true);
    ExpectFilesKept();
  }
}

// ---- departures -------------------------------------------------------------------------------

TEST_F(GatewayOps, StartSessionWithEmptyOrMissingSessionId) {
  struct Case {
    const char* what;
    std::string fields;
    int result;
    const char16_t* sid;
    const char16_t* ip;
  };
  // An empty sessionId is an error: sid becomes empty and the result is -1, though the address is
  // still read. A missing sessionId is not: the result is 0 and sid keeps "before". Callers
  // therefore cannot take 0 as proof of a new session id.
  std::vector<Case> cases = {
      {"empty element", "<sessionId/>" + F("clientIpAddress", "127.0.2.9"), -1, u"", u"127.0.2.9"},
      {"element without text", F("sessionId", "") + F("clientIpAddress", "127.0.2.9"), -1, u"",
       u"127.0.2.9"},
      {"no element", F("clientIpAddress", "127.0.2.9"), 0, u"before", u"127.0.2.9"},
      {"neither", "", 0, u"before", u"before-ip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearScripts();
    server.scriptGateway("startSession", 0, "", c.fields);
    String sid(u"before"), ip(u"before-ip");
    EXPECT_EQ(client.GatewayStartSession(u"WS", sid, ip), c.result);
    EXPECT_EQ(sid, c.sid);
    EXPECT_EQ(ip, c.ip);
  }
}

TEST_F(GatewayOps, AudioUploadSettingIsMinusOneUnlessTheReplyGivesANumber) {
  struct Case {
    int code;
    std::string fields;
    int result;
    int setting;
  };
  // The setting starts at 77, so each -1 was put there by the operation. A missing, empty or
  // non-numeric field still returns 0. With status 4 the field "2" is ignored and 4 is returned.
  // Case is spelled out in each element because a range-for cannot deduce a type from bare nested
  // braces.
  for (const Case& c :
       {Case{0, F("setting", "2"), 0, 2}, Case{0, "", 0, -1}, Case{0, F("setting", "abc"), 0, -1},
        Case{0, "<setting/>", 0, -1}, Case{4, F("setting", "2"), 4, -1}}) {
    SCOPED_TRACE(c.fields);
    server.clearScripts();
    server.scriptGateway("getAudioUploadSetting", c.code, "", c.fields);
    int setting = 77;
    EXPECT_EQ(client.GatewayGetAudioUploadSetting(u"S", setting), c.result);
    EXPECT_EQ(setting, c.setting);
  }
}

// An empty url element sets url to empty, and "ninety" leaves the interval at its reset value of
// -1, not the caller's 5. Neither makes the operation fail.
TEST_F(GatewayOps, MarshallerIntervalIsTakenOnlyWhenItIsANumber) {
  server.scriptGateway("getDataManagerMarshallerSettings", 0, "",
                       "<url/>" + F("keepAliveInterval", "ninety"));
  String url(u"before");
  int interval = 5;
  EXPECT_EQ(client.GatewayGetDataManagerMarshallerSettings(u"S", url, interval), 0);
  EXPECT_EQ(url, u"");
  EXPECT_EQ(interval, -1);
}

// The arguments are address then participant, but the request has the participant first. The calls
// must use the keep-alive envelope and leave the main one as it was, so a keep-alive cannot
// disturb a main call's state.
TEST_F(GatewayOps, KeepSessionAliveSendsParticipantFirstOnTheKeepAlivePair) {
  server.scriptSingle("keepSessionAlive", "not even a document: the reply is not read");
  soap::Envelope* mainEnvelope = client.envelope.get();
  EXPECT_EQ(client.GatewayKeepSessionAlive(u"127.1.2.3", u"P-9"), 0);
  // The second call has another address, and the last request must show it, so the parameters are
  // set afresh when the keep-alive envelope is used again.
  EXPECT_EQ(client.GatewayKeepSessionAlive(u"127.1.2.4", u"P-9"), 0);
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "keepSessionAlive");
  ExpectParams(r, {"participantId", "ipAddress"}, {S, S}, {"P-9", "127.1.2.4"});
  EXPECT_NE(client.keepAliveEnvelope, nullptr);
  EXPECT_EQ(client.envelope.get(), mainEnvelope);
  EXPECT_EQ(mainEnvelope->Method(), u"");  // no main call was made

  // A fault is a failed call, unlike an unreadable reply, so this one does give -1.
  server.scriptFault("keepSessionAlive", "gone");
  EXPECT_EQ(client.GatewayKeepSessionAlive(u"127.1.2.3", u"P-9"), -1);
}

TEST_F(GatewayOps, VersionTextsAreSentAsIntegers) {
  struct Case {
    const char16_t* version;
    const char* sent;
  };
  // Spaces around the number are ignored, so " 7 " is sent as 7. Text that is not a whole number
  // is sent as 0: "1.5" gives 0, not 1, and so does an empty version. None of these stops the
  // request.
  for (const Case& c : {Case{u"12", "12"}, Case{u" 7 ", "7"}, Case{u"abc", "0"}, Case{u"1.5", "0"},
                        Case{u"", "0"}}) {
    SCOPED_TRACE(c.sent);
    server.scriptGateway("downloadUserModel", 0);
    EXPECT_EQ(client.GatewayDownloadUserModel(u"S", u"P", c.version, u"W", PathOf("m.xml")), 0);
    // param returns a pointer, null when the name is absent, so it is asserted before the lines
    // below dereference it.
    ASSERT_NE(server.lastRequest().param("versionNumber"), nullptr);
    EXPECT_EQ(server.lastRequest().param("versionNumber")->text, c.sent);
    EXPECT_EQ(server.lastRequest().param("versionNumber")->type, I);
  }
}

// An empty element means there is no document: the result is 0 and no file is made. When there is
// text but the file cannot be written, the result is -1 although the server reported success.
TEST_F(GatewayOps, ReturnedDocumentsAreWrittenOnlyWhenThereIsText) {
  server.scriptGateway("downloadSpeechRecord", 0, "", "<speechRecord/>");
  EXPECT_EQ(client.GatewayDownloadSpeechRecord(u"S", u"P", u"st", 1, u"1", u"W", PathOf("r.xml")),
            0);
  EXPECT_FALSE(fs::exists(dir / "r.xml"));

  server.scriptGateway("downloadSpeechRecord", 0, "", F("speechRecord", "<r/>"));
  EXPECT_EQ(
      client.GatewayDownloadSpeechRecord(u"S", u"P", u"st", 1, u"1", u"W", PathOf("no-dir/r.xml")),
      -1);

  server.scriptGateway("downloadUserModel", 0, "", F("userModel", "<m/>"));
  EXPECT_EQ(client.GatewayDownloadUserModel(u"S", u"P", u"1", u"W", PathOf("no-dir/m.xml")), -1);
  // The failed write must not have created the missing folder.
  EXPECT_FALSE(fs::exists(dir / "no-dir"));
}

// The record or model is read before the call is made, so a missing file gives -2 with no request,
// both on the main pair and in the background. The audio file stays, since nothing was uploaded.
TEST_F(GatewayOps, UploadsWithAnUnreadableFileSendNothingAndKeepTheFiles) {
  qxtest::WriteFile(dir / "audio.zip", "zip");
  EXPECT_EQ(client.GatewayUploadUserModel(u"S", u"P", PathOf("missing.xml")), -2);
  EXPECT_EQ(client.GatewayUploadSpeechRecordAndAudio(
                u"S", u"P", u"st", 1, u"b", PathOf("missing.xml"), PathOf("audio.zip"), false),
            -2);
  EXPECT_EQ(client.GatewayUploadSpeechRecordAndAudio(
                u"S", u"P", u"st", 1, u"b", PathOf("missing.xml"), PathOf("audio.zip"), true),
            -2);
  EXPECT_TRUE(fs::exists(dir / "audio.zip"));
  EXPECT_EQ(server.requestCount(), 0u);
}

// The server's status is returned as it is, and only 0 deletes the files. With 3 or -2 both remain
// for another try. A -2 from the server looks the same to the caller as an unreadable local file.
TEST_F(GatewayOps, SpeechRecordUploadDeletesBothFilesOnlyAfterSuccess) {
  for (int code : {3, -2, 0}) {
    SCOPED_TRACE(code);
    qxtest::WriteFile(dir / "rec.xml", "<rec/>");
    qxtest::WriteFile(dir / "audio.zip", "zip");
    server.clearScripts();
    server.scriptGateway("uploadSpeechRecordAndAudio", code);
    EXPECT_EQ(client.GatewayUploadSpeechRecordAndAudio(
                  u"S", u"P", u"st", 1, u"b", PathOf("rec.xml"), PathOf("audio.zip"), false),
              code);
    EXPECT_EQ(fs::exists(dir / "rec.xml"), code != 0);
    EXPECT_EQ(fs::exists(dir / "audio.zip"), code != 0);
  }
}

// The background form works on an envelope of its own. One more is made, but the number alive is
// unchanged, so it has been released by the time the call returns. The main envelope is the same
// object with no method set.
TEST_F(GatewayOps, SpeechRecordUploadInTheBackgroundLeavesTheMainPairAlone) {
  qxtest::WriteFile(dir / "rec.xml", "<rec/>");
  qxtest::WriteFile(dir / "audio.zip", "zip");
  server.scriptGateway("uploadSpeechRecordAndAudio", 0);
  soap::Envelope* mainEnvelope = client.envelope.get();
  const soap::CreationCounts before = soap::GetCreationCounts();
  EXPECT_EQ(client.GatewayUploadSpeechRecordAndAudio(u"S", u"P", u"st", 1, u"b", PathOf("rec.xml"),
                                                     PathOf("audio.zip"), true),
            0);
  const soap::CreationCounts after = soap::GetCreationCounts();
  EXPECT_EQ(after.envelopesMade, before.envelopesMade + 1);
  EXPECT_EQ(after.envelopesAlive, before.envelopesAlive);
  EXPECT_EQ(client.envelope.get(), mainEnvelope);
  EXPECT_EQ(mainEnvelope->Method(), u"");
  EXPECT_FALSE(fs::exists(dir / "rec.xml"));
  EXPECT_FALSE(fs::exists(dir / "audio.zip"));
}

// The server gets the mapped path while the client deletes by the local one. Deleting by the
// mapped text would find no file and leave both uploads on disk.
TEST_F(GatewayOps, UploadPathsGoThroughTheMappingHookAndLocalPathsAreDeleted) {
  MappingClient mapping;
  InitClient(mapping);
  qxtest::WriteFile(dir / "rec.xml", "<rec/>");
  qxtest::WriteFile(dir / "audio.zip", "zip");
  qxtest::WriteFile(dir / "voice.wav", "wav");
  server.scriptGateway("uploadSpeechRecordAndAudio", 0);
  server.scriptGateway("getMissingLibraryAssets", 0);
  server.scriptGateway("uploadRAFile", 0);

  EXPECT_EQ(mapping.GatewayUploadSpeechRecordAndAudio(u"S", u"P", u"st", 1, u"b", PathOf("rec.xml"),
                                                      PathOf("audio.zip"), false),
            0);
  EXPECT_EQ(server.lastRequest().param("audioZip")->text, "mapped:" + (dir / "audio.zip").string());
  // The record is sent as content, so the mapping does not touch it.
  EXPECT_EQ(server.lastRequest().param("speechRecord")->text, "<rec/>");
  EXPECT_FALSE(fs::exists(dir / "rec.xml"));
  EXPECT_FALSE(fs::exists(dir / "audio.zip"));

  EXPECT_EQ(mapping.GatewayGetMissingLibraryAssets(u"S", u"L", 3, u"lib/path", u"f"), 0);
  EXPECT_EQ(server.lastRequest().param("libraryPath")->text, "mapped:lib/path");

  EXPECT_EQ(mapping.GatewayUploadVoiceCustomizationAudio(u"S", u"P", PathOf("voice.wav")), 0);
  EXPECT_EQ(server.lastRequest().param("filePath")->text, "mapped:" + (dir / "voice.wav").string());
  EXPECT_FALSE(fs::exists(dir / "voice.wav"));
}

// The result starts as true, so the operation itself must set it to false. An unknown word such as
// "maybe" or an empty text counts as no permission, and the call still returns 0.
TEST_F(GatewayOps, IsUserAuthorizedKeepsFalseUnlessTheReplySaysTrue) {
  for (const char* text : {"false", "maybe", ""}) {
    SCOPED_TRACE(text);
    server.clearScripts();
    server.scriptGateway("isUserAuthorized", 0, "", F("result", text));
    bool result = true;
    EXPECT_EQ(client.GatewayIsUserAuthorized(u"S", u"t", u"p", result), 0);
    EXPECT_FALSE(result);
  }
}

TEST_F(GatewayOps, PasswordOfTheAuthorisationNeverReachesTheLog) {
  // Set before this test's own client is initialised. The fixture's client was already initialised
  // in SetUp, before the setting was there.
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"true");
  GatewayProbe c;
  InitClient(c);
  server.scriptGateway("isUserAuthorized", 0, "", F("result", "true"));
  log->clear();
  bool result = false;
  EXPECT_EQ(c.GatewayIsUserAuthorized(u"S", u"teacher", u"Corr3ct-Horse", result), 0);
  EXPECT_TRUE(result);
  // Shows that parameter logging was really on. Without this line the next check would also pass
  // on an empty log.
  EXPECT_TRUE(Logged("\tString parameter password = ********", kTrace));
  EXPECT_TRUE(NeverLogged("Corr3ct-Horse"));
  // Only the log text is masked; the request must carry the real password or the server could not
  // check it.
  EXPECT_EQ(server.lastRequest().param("password")->text, "Corr3ct-Horse");
}

TEST_F(GatewayOps, LibraryXmlStatusMapping) {
  struct Case {
    int code;
    std::string special;  // "" for no element
    bool writable;
    int result;
    bool written;
  };
  // A true or "yes" flag gives 2 whatever else happens: status 7 and even a failed write are
  // hidden by it. Without the flag, status 2 becomes 0, 7 stays 7, and a failed write gives -1.
  // The file is written only for status 0, so the row with 0 and "true" returns 2 and still
  // writes. "bogus" counts as not true.
  std::vector<Case> cases = {
      {0, "", true, 0, true},    {0, "false", true, 0, true}, {0, "true", true, 2, true},
      {2, "", true, 0, false},   {2, "true", true, 2, false}, {7, "true", true, 2, false},
      {7, "", true, 7, false},   {7, "yes", true, 2, false},  {0, "true", false, 2, false},
      {0, "", false, -1, false}, {0, "bogus", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " special=" + c.special +
                 (c.writable ? "" : " unwritable"));
    std::error_code ec;
    // Removes what an earlier row wrote, so a leftover file cannot pass for one written now. The
    // error_code form does not throw.
    fs::remove(dir / "library.xml", ec);
    std::string fields = F("libraryXML", "<library id=\"7\"/>");
    if (!c.special.empty()) fields += F("isSpecialAssignment", c.special);
    server.clearScripts();
    server.scriptGateway("getLibraryXML", c.code, "", fields);
    // The folder no-dir is never created, so opening a file in it fails. This stands for a write
    // error without changing permissions.
    const String path = c.writable ? PathOf("library.xml") : PathOf("no-dir/library.xml");
    EXPECT_EQ(client.GatewayGetLibraryXML(u"S", u"P", u"3", path), c.result);
    EXPECT_EQ(fs::exists(dir / "library.xml"), c.written);
    if (c.written) {
      EXPECT_EQ(qxtest::ReadFile(dir / "library.xml"), "<library id=\"7\"/>");
    }
  }
}

TEST_F(GatewayOps, VoiceAudioUpload) {
  // A missing file: 1, nothing sent.
  EXPECT_EQ(client.GatewayUploadVoiceCustomizationAudio(u"S", u"P", PathOf("missing.wav")), 1);
  EXPECT_EQ(server.requestCount(), 0u);

  // A failure status keeps the file.
  qxtest::WriteFile(dir / "voice.wav", "wav");
  // Status 3 comes back as -1, because this operation does not pass the server's status on. The
  // missing file above has its own result, 1, so a caller can tell that nothing was sent.
  server.scriptGateway("uploadRAFile", 3);
  EXPECT_EQ(client.GatewayUploadVoiceCustomizationAudio(u"S", u"P", PathOf("voice.wav")), -1);
  EXPECT_TRUE(fs::exists(dir / "voice.wav"));

  // Success deletes it.
  server.scriptGateway("uploadRAFile", 0);
  EXPECT_EQ(client.GatewayUploadVoiceCustomizationAudio(u"S", u"P", PathOf("voice.wav")), 0);
  EXPECT_FALSE(fs::exists(dir / "voice.wav"));
  // The log was last cleared in SetUp, so this covers all the calls above, including the two that
  // must not try to delete anything.
  EXPECT_TRUE(NeverLogged("could not delete"));
}

TEST_F(GatewayOps, VoiceAudioThatCannotBeDeletedIsReported) {
  // A file that exists and that no one may unlink.
  const std::string path = "/proc/self/status";
  // /proc is kept by the kernel and refuses unlink even to root, so the test does not depend on
  // the user it runs as. The assertion makes sure the upload gets past its missing-file check.
  ASSERT_TRUE(brindle::FileUtil::fileExists(U(path)));
  server.scriptGateway("uploadRAFile", 0);
  log->clear();
  // The upload itself succeeded, so the result is 0. The failed deletion shows only in the log.
  EXPECT_EQ(client.GatewayUploadVoiceCustomizationAudio(u"S", u"P", U(path)), 0);
  bool found = false;
  for (const auto& r : log->records()) {
    // Records of other kinds are passed over. Each string record must match the text exactly, so a
    // second, different message from this call would fail as well.
    if (r.kind != brindle::LogEntryKind::String) continue;
    EXPECT_EQ(
        r.utf8(),
        "TvNetworkWebServices::GatewayUploadVoiceCustomizationAudio - could not delete file:  " +
            path + " bRes= 0");
    EXPECT_EQ(r.value1, 0);
    EXPECT_EQ(r.value2, 0);
    found = true;
  }
  // The checks in the loop are skipped when no string record exists, so this makes sure that the
  // message was logged at all.
  EXPECT_TRUE(found);
}

}  // namespace
