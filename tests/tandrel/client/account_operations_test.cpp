// The older SOAP operations over real sockets: what goes over the wire, how replies map to
// results and out-arguments, and how each phase fails.
#include "client_fixture.h"
#include "filewrite/filewrite.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace {

namespace fs = std::filesystem;
using readingserver::Request;
using Names = std::vector<std::string>;

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kInfo = brindle::LOG_INFO_FLAG;

// The server and log capture come from ClientTest; this fixture adds one client that is already
// initialised against that server. Tests that need an uninitialised, half-built or differently
// configured client make their own.
class AccountOps : public ClientTest {
 protected:
  void SetUp() override {
    // The base set-up must run first: it empties the configuration and sets the 5000 ms timeout
    // that Init reads in the next line.
    ClientTest::SetUp();
    // The ASSERT inside InitClient returns only from InitClient, so the rest of SetUp still runs;
    // gtest then skips the test body because a fatal failure was recorded.
    InitClient(client);
    // Whatever was logged so far is dropped, so the size checks in the tests count just the lines
    // of their own calls.
    log->clear();
  }
  ProbeClient client;
};

// ---- registration ----------------------------------------------------------------------------

TEST_F(AccountOps, RegisterClientSendsItsFourTextsAndFillsBothOutsOnSuccess) {
  // Element 0 of the reply is the status text, elements 1 and 2 go to the two out-arguments in
  // that order.
  server.scriptArray("registerClient", {"0", "MACHINE-ID", "MACHINE-SECRET"});
  // The outs start with text of their own, so the checks below prove that success overwrites them
  // and does not append or skip.
  String first(u"keep1"), second(u"keep2");
  EXPECT_EQ(client.RegisterClient(u"District 9", u"REG-77", u"host-a", u"00:11:22:33:44:55", first,
                                  second),
            0);
  EXPECT_EQ(first, u"MACHINE-ID");
  EXPECT_EQ(second, u"MACHINE-SECRET");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "registerClient");
  // The client takes its namespace from the configuration when it is constructed, which is before
  // SetUp runs. It is empty here because no test leaves WebServiceNamespace set: TearDown clears
  // the configuration.
  EXPECT_EQ(r.methodNs, "");
  // The order is part of the check: paramNames is compared as a list, and the indexed texts below
  // rely on the same order.
  EXPECT_EQ(r.paramNames(),
            (Names{"districtName", "registrationNumber", "clientMachineID", "clientMACAddress"}));
  EXPECT_EQ(r.params[0].text, "District 9");
  EXPECT_EQ(r.params[1].text, "REG-77");
  EXPECT_EQ(r.params[2].text, "host-a");
  EXPECT_EQ(r.params[3].text, "00:11:22:33:44:55");
  ExpectAllText(r);
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(AccountOps, RegisterLexoClientSendsItsThreeTexts) {
  server.scriptArray("registerLexoClient", {"0", "A", "B"});
  String first, second;
  EXPECT_EQ(client.RegisterLexoClient(u"family", u"FR-1", u"host-b", first, second), 0);
  EXPECT_EQ(first, u"A");
  EXPECT_EQ(second, u"B");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "registerLexoClient");
  EXPECT_EQ(r.paramNames(),
            (Names{"familyUniqueName", "familyRegistrationNumber", "clientMachineID"}));
  ExpectAllText(r);
}

TEST_F(AccountOps, RegistrationStatusAndShortOrWrongReplies) {
  // Each case scripts one reply, then states the result, whether the outs change and whether the
  // array check logs its line. The outs stay untouched in all of these cases.
  struct Case {
    const char* what;
    std::function<void()> script;
    int result;
    bool outsTouched;
    bool crackLine;
  };
  std::vector<Case> cases = {
      {"failure status leaves the outs",
       [&] {
         server.scriptArray("registerClient", {"5", "x", "y"});
       },
       5, false, false},
      {"two elements with a failure status",
       [&] {
         // A failure status is returned before element 2 is needed, so {"5", "x"} gives 5 although
         // the array is one element short.
         server.scriptArray("registerClient", {"5", "x"});
       },
       5, false, false},
      {"two elements with success would read past the array",
       [&] {
         // Two elements satisfy CrackSafeArray itself, but status 0 means that element 2 has to be
         // copied too. The call must therefore give -1 and the CrackSafeArray line, and it must do
         // so before it writes the first out.
         server.scriptArray("registerClient", {"0", "x"});
       },
       -1, false, true},
      {"one element", [&] { server.scriptArray("registerClient", {"0"}); }, -1, false, true},
      {"empty array", [&] { server.scriptArray("registerClient", {}); }, -1, false, true},
      {"a single text instead of an array", [&] { server.scriptSingle("registerClient", "0"); }, -1,
       false, true},
  };
  for (const Case& c : cases) {
    // The reply of the previous case is removed first, so a case can't pass on an answer that was
    // meant for another.
    server.clearScripts();
    // Without this an earlier case's CrackSafeArray line would still be found, and the cases that
    // expect no such line would fail.
    log->clear();
    c.script();
    String first(u"keep1"), second(u"keep2");
    EXPECT_EQ(client.RegisterClient(u"d", u"n", u"m", u"a", first, second), c.result) << c.what;
    EXPECT_EQ(first == u"keep1", !c.outsTouched) << c.what;
    EXPECT_EQ(second == u"keep2", !c.outsTouched) << c.what;
    // Comparing with the flag checks both directions: the line must be there for the -1 cases and
    // must be absent when the status 5 is simply passed on.
    EXPECT_EQ(
        Logged("CWinNetworkWebServices::RegisterClient error -1 returned from CrackSafeArray"),
        c.crackLine)
        << c.what;
  }
  // The other registration operation logs the plain CrackSafeArray line.
  server.clearScripts();
  server.scriptArray("registerLexoClient", {"0", "only-one"});
  String first(u"keep1"), second(u"keep2");
  EXPECT_EQ(client.RegisterLexoClient(u"f", u"r", u"m", first, second), -1);
  EXPECT_EQ(first, u"keep1");
  EXPECT_TRUE(Logged("CWinNetworkWebServices:: error -1 returned from CrackSafeArray"));
}

TEST_F(AccountOps, RegistrationWithoutInitFailsInSetupOrSend) {
  // This client never had Init called. The two registration operations do not test the initialised
  // flag, so they run into the missing envelope and log a set-up failure.
  ProbeClient fresh;
  String first(u"keep"), second(u"keep");
  EXPECT_EQ(fresh.RegisterClient(u"d", u"n", u"m", u"a", first, second), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::RegisterClient exception thrown in SOAP envelope setup or "
             "HTTP Transport creation"));
  EXPECT_EQ(fresh.RegisterLexoClient(u"f", u"r", u"m", first, second), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::RegisterLexoClient exception thrown in SOAP envelope setup "
             "or HTTP Transport creation"));
  // The other operations test the flag and stay silent.
  String session(u"keep");
  EXPECT_EQ(fresh.GetSessionID(u"d", u"p", u"a", u"s", session), -1);
  // Two lines, one for each registration call: GetSessionID returned -1 without adding a third.
  EXPECT_EQ(log->size(), 2u);

  // An envelope without a transport: the send phase fails.
  soap::SetTransportCreationFails(true);
  // When only the transport can't be created, Init fails but keeps the envelope it made.
  // RegisterClient then gets through its set-up phase and fails one phase later.
  ProbeClient half;
  EXPECT_EQ(half.Init(U(server.endpoint()), String(), String(), String()), -1);
  // The switch is turned off before the call to show that the failure below comes from the
  // client's missing transport and not from the switch.
  soap::SetTransportCreationFails(false);
  // Init has logged its own creation failure; it is dropped along with the earlier lines.
  log->clear();
  EXPECT_EQ(half.RegisterClient(u"d", u"n", u"m", u"a", first, second), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::RegisterClient exception thrown during send"));
  EXPECT_EQ(first, u"keep");
  EXPECT_EQ(server.requestCount(), 0u);
}

// ---- sessions ------------------------------------------------------------------------------

TEST_F(AccountOps, GetSessionIDSendsCredentialsInOrder) {
  server.scriptArray("getSession", {"0", "SESSION-1"});
  String session(u"old");
  EXPECT_EQ(client.GetSessionID(u"district", u"pa$$word", u"mac", u"machine-secret", session), 0);
  EXPECT_EQ(session, u"SESSION-1");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getSession");
  EXPECT_EQ(r.paramNames(), (Names{"districtName", "registrationPassword", "clientMACAddress",
                                   "clientMachineSecret"}));
  EXPECT_EQ(r.params[1].text, "pa$$word");
  EXPECT_EQ(r.params[3].text, "machine-secret");
  ExpectAllText(r);

  server.clearScripts();
  // The session still holds SESSION-1 from the first call, so a non-zero status that copied
  // element 1 would show as "ignored".
  server.scriptArray("getSession", {"4", "ignored"});
  EXPECT_EQ(client.GetSessionID(u"district", u"p", u"mac", u"s", session), 4);
  EXPECT_EQ(session, u"SESSION-1");
}

TEST_F(AccountOps, GetSessionIDWithVersionCheckSendsTheVersionLast) {
  // The version is the first argument of the call but the last parameter on the wire, hence
  // params[4] below.
  server.scriptArray("getSessionWithVersion", {"0", "SESSION-2"});
  String session;
  EXPECT_EQ(
      client.GetSessionIDWithVersionCheck(u"4.2.1", u"district", u"pw", u"mac", u"secret", session),
      0);
  EXPECT_EQ(session, u"SESSION-2");
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getSessionWithVersion");
  EXPECT_EQ(r.paramNames(), (Names{"districtName", "registrationPassword", "clientMACAddress",
                                   "clientMachineSecret", "clientVersion"}));
  EXPECT_EQ(r.params[4].text, "4.2.1");
  ExpectAllText(r);
}

TEST_F(AccountOps, CloseSessionReturnsZeroForAnyReplyThatParses) {
  // Three replies that parse but carry no success: a failure status 9, an empty response and an
  // envelope with an empty body. CloseSession looks at none of their contents and returns 0 for
  // each.
  for (auto script : std::vector<std::function<void()>>{
           [&] {
             server.scriptArray("deleteSession", {"9", "failed"});
           },
           [&] { server.scriptEmptyResponse("deleteSession"); },
           [&] {
             readingserver::Reply r;
             r.body =
                 "<e:Envelope "
                 "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>";
             server.script("deleteSession", r);
           }}) {
    server.clearScripts();
    script();
    EXPECT_EQ(client.CloseSession(u"SESSION-1"), 0);
  }
  // This is the request of the last round; the three rounds make the same call, so one look is
  // enough.
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "deleteSession");
  EXPECT_EQ(r.paramNames(), Names{"sessionID"});
  EXPECT_EQ(r.params[0].text, "SESSION-1");
  EXPECT_EQ(log->size(), 0u);

  server.clearScripts();
  // A fault is different from a failure status: it makes the parse phase throw, and this is the
  // one reply here that turns the result into -1.
  server.scriptFault("deleteSession", "no such session");
  EXPECT_EQ(client.CloseSession(u"S"), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::CloseSession exception thrown during parse"));
}

// ---- activity ------------------------------------------------------------------------------

TEST_F(AccountOps, SendLoginActivityChoosesItsMethod) {
  // The flag picks the method: true sends "login", false sends "logout". Both carry the same three
  // parameters, but only login hands element 1 back to the caller.
  String user(u"ann"), machine(u"pc-1"), result(u"keep");
  server.scriptArray("login", {"3", "LOGIN-INFO"});
  EXPECT_EQ(client.SendLoginActivity(u"S", user, machine, true, result), 3);
  EXPECT_EQ(result, u"LOGIN-INFO");  // copied whatever the status
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "login");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "userName", "machineName"}));
  ExpectAllText(r);

  server.scriptArray("logout", {"0", "LOGOUT-INFO"});
  // Reset, because the login call left LOGIN-INFO here and the next check is that logout does not
  // write at all.
  result = String(u"keep");
  EXPECT_EQ(client.SendLoginActivity(u"S", user, machine, false, result), 0);
  EXPECT_EQ(result, u"keep");
  EXPECT_EQ(server.lastRequest().method, "logout");
  EXPECT_EQ(server.lastRequest().paramNames(), (Names{"sessionID", "userName", "machineName"}));
  // The calls leave the caller's user and machine strings as they were.
  EXPECT_EQ(user, u"ann");
  EXPECT_EQ(machine, u"pc-1");
}

TEST_F(AccountOps, SendAccessStoryCopiesElementOneForEveryStatus) {
  String user(u"u"), machine(u"m"), story(u"story-1"), library(u"lib-2"), result;
  // Unlike GetSessionID, this operation copies element 1 even on failure: status "-3" returns -3
  // and still sets the result to "R-3". The text is built from the status so that a stale result
  // of the previous round is noticed.
  for (const char* status : {"0", "6", "-3"}) {
    server.clearScripts();
    server.scriptArray("accessStory", {status, std::string("R") + status});
    EXPECT_EQ(client.SendAccessStory(u"S", user, machine, story, library, result),
              std::stoi(status));
    EXPECT_EQ(result, U(std::string("R") + status));
  }
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "accessStory");
  EXPECT_EQ(r.paramNames(),
            (Names{"sessionID", "userName", "machineName", "storyID", "libraryID"}));
  EXPECT_EQ(r.params[3].text, "story-1");
  EXPECT_EQ(r.params[4].text, "lib-2");
}

TEST_F(AccountOps, StatusTextParsing) {
  // Shows how a status text becomes a number: leading white space is skipped, an optional sign is
  // taken, then digits up to the first other character. No digits gives 0, and a value outside 32
  // bits is clamped. So "  -7x" gives -7, "- 5" gives 0 because the space follows the sign, and
  // "99999999999" gives INT32_MAX.
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"0", 0},
      {"letters", 0},
      {"", 0},
      {"  -7x", -7},
      {"+12", 12},
      {"\t42 ", 42},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"- 5", 0},
      {"12abc34", 12},
  };
  // The parameters do not matter here, so they stay empty; only the status element differs between
  // the rounds.
  String user, machine, story, library, result;
  for (const Case& c : cases) {
    server.clearScripts();
    server.scriptArray("accessStory", {c.text, "r"});
    // A text without digits can't be told from a real success, since both come back as 0.
    EXPECT_EQ(client.SendAccessStory(u"S", user, machine, story, library, result), c.status)
        << '"' << c.text << '"';
  }
}

TEST_F(AccountOps, PushWorkstationInfoReadsTheSingleValue) {
  // The reply is one text and not an array, and the text itself is the return value. The leading
  // space shows that it goes through the same lenient number parsing as a status.
  server.scriptSingle("pushWorkstationInfo", " 12");
  String info(u"<workstation cpu=\"x86\"/>");
  EXPECT_EQ(client.PushWorkstationInfo(u"S", info), 12);
  EXPECT_TRUE(Logged(
      "CWinNetworkWebServices::PushWorkstationInfo returning value (audio upload setting) 12",
      kInfo));
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "pushWorkstationInfo");
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "info"}));
  // The server compares as parsed XML, so the quotes and angle brackets must have been escaped on
  // the way out to arrive unchanged.
  EXPECT_EQ(r.params[1].text, "<workstation cpu=\"x86\"/>");
  ExpectAllText(r);

  server.clearScripts();
  // -1 can be a value from the server as well as the failure result. The return value alone does
  // not tell them apart; here it is logged at info level like any other value.
  server.scriptSingle("pushWorkstationInfo", "-1");
  log->clear();
  EXPECT_EQ(client.PushWorkstationInfo(u"S", info), -1);
  EXPECT_TRUE(Logged(
      "CWinNetworkWebServices::PushWorkstationInfo returning value (audio upload setting) -1",
      kInfo));
}

TEST_F(AccountOps, PushWorkstationInfoFailures) {
  struct Case {
    const char* what;
    std::function<void()> script;
    const char* line;
    // A parse failure still reaches the closing info line with -1, while a missing node returns
    // early and skips it. Both give the caller -1.
    bool infoLine;
  };
  std::vector<Case> cases = {
      {"fault", [&] { server.scriptFault("pushWorkstationInfo", "x"); },
       "CWinNetworkWebServices::PushWorkstationInfo exception thrown during parse", true},
      {"array where a text is expected",
       [&] {
         server.scriptArray("pushWorkstationInfo", {"0", "1"});
       },
       "CWinNetworkWebServices::PushWorkstationInfo exception thrown during parse", true},
      {"empty response", [&] { server.scriptEmptyResponse("pushWorkstationInfo"); },
       "CWinNetworkWebServices::PushWorkstationInfo  pReturnNode is NULL", false},
      {"empty body",
       [&] {
         // An envelope with an empty body parses well but holds no response element. This is
         // reported as pParams, whereas the empty response above is reported as pReturnNode.
         readingserver::Reply r;
         r.body =
             "<e:Envelope "
             "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>";
         server.script("pushWorkstationInfo", r);
       },
       "CWinNetworkWebServices::PushWorkstationInfo  pParams is NULL", false},
  };
  String info(u"i");
  for (const Case& c : cases) {
    server.clearScripts();
    log->clear();
    c.script();
    EXPECT_EQ(client.PushWorkstationInfo(u"S", info), -1) << c.what;
    // The match is exact, so the two spaces before pReturnNode and pParams in the expected lines
    // must stay.
    EXPECT_TRUE(Logged(c.line)) << c.what;
    EXPECT_EQ(
        Logged(
            "CWinNetworkWebServices::PushWorkstationInfo returning value (audio upload setting) -1",
            kInfo),
        c.infoLine)
        << c.what;
  }
}

// ---- user list (the example of the call's shape) --------------------------------------------

TEST_F(AccountOps, GetUserListXMLWritesTheFileForStatusZeroAndMinusSeven) {
  qxtest::TempDir temp("tandrel-userlist");
  const fs::path dir = temp.path();
  // Status 0 and -7 both deliver a file; any call that returns -7 has still written it. Status 3
  // stands for a failure that must leave the path alone.
  struct Case {
    const char* status;
    bool written;
  } cases[] = {{"0", true}, {"-7", true}, {"3", false}};
  for (const Case& c : cases) {
    // Each status has a file name of its own, so a file written in an earlier round can't satisfy
    // or spoil the existence check.
    fs::path file = dir / (std::string("list") + c.status + ".xml");
    server.clearScripts();
    // The two bytes are the UTF-8 form of U+00E9. They pass through the client's UTF-16 strings
    // and must come out in the file as the same two bytes.
    server.scriptArray("getUserXMLFileWithVersion", {c.status, "<users>\xC3\xA9</users>"});
    String path(file.string().c_str()), version(u"3"), ws(u"ws-1"), school(u"North");
    EXPECT_EQ(client.GetUserListXML(u"S", path, version, ws, school), std::stoi(c.status));
    EXPECT_EQ(fs::exists(file), c.written) << c.status;
    if (c.written) {
      EXPECT_EQ(qxtest::ReadFile(file), "<users>\xC3\xA9</users>");
    }
  }
  Request r = server.lastRequest();
  EXPECT_EQ(r.method, "getUserXMLFileWithVersion");
  // The path is local and is not sent. The school is the last argument of the call but the second
  // parameter on the wire.
  EXPECT_EQ(r.paramNames(), (Names{"sessionID", "schoolName", "version", "workstation"}));
  // The version is the one parameter sent as an integer, though the caller passes it as text.
  EXPECT_EQ(r.params[2].type, "xsd:int");
  EXPECT_EQ(r.params[2].text, "3");
  EXPECT_EQ(r.params[1].text, "North");

  // A file that cannot be written fails the call with the write's line; an old file stays.
  String bad((dir / "missing-dir" / "x.xml").string().c_str()), version(u"3"), ws, school;
  // The stream is a temporary, closed at the end of this statement, so the old text is on disk
  // before the client touches the file.
  std::ofstream(dir / "old.xml") << "<old/>";
  String old((dir / "old.xml").string().c_str());
  for (const char* status : {"0", "-7"}) {
    SCOPED_TRACE(status);
    server.clearScripts();
    server.scriptArray("getUserXMLFileWithVersion", {status, "<users/>"});
    // A failed write replaces the server's status: 0 and -7 both turn into -1, so the caller never
    // takes a missing file for a delivered one.
    EXPECT_EQ(client.GetUserListXML(u"S", bad, version, ws, school), -1);
    EXPECT_TRUE(Logged("CWinNetworkWebServices::GetUserListXML cannot write " +
                       (dir / "missing-dir" / "x.xml").string()));
    server.clearScripts();
    server.scriptArray("getUserXMLFileWithVersion", {status, "<users/>"});
    // The injection is made after the call with the bad path, which has to fail by its missing
    // directory alone. It stays in force to the end of the loop body.
    filewrite::FailureInjection full(2);
    EXPECT_EQ(client.GetUserListXML(u"S", old, version, ws, school), -1);
    // The old text must survive in full, so the new contents can't be written straight over the
    // file.
    EXPECT_EQ(qxtest::ReadFile(dir / "old.xml"), "<old/>");
  }
  fs::remove_all(dir);
}

TEST_F(AccountOps, InvalidVersionIsLoggedAndStillSent) {
  // Status 1 writes no file, so the path below is never opened and the test looks at the version
  // alone.
  server.scriptArray("getUserXMLFileWithVersion", {"1", ""});
  // "1.5" is not a whole number. The call logs that but goes on, and the parameter still goes out
  // typed as an integer.
  String path(u"/nonexistent/never.xml"), version(u"1.5"), ws, school;
  EXPECT_EQ(client.GetUserListXML(u"S", path, version, ws, school), 1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GetUserListXML - invalid version"));
  ASSERT_EQ(server.requestCount(), 1u);
  Request r = server.lastRequest();
  const readingserver::Accessor* v = r.param("version");
  // Stops the test here when the parameter is missing, as the next line dereferences the pointer.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, "xsd:int");
}

// ---- values on the wire ----------------------------------------------------------------------

TEST_F(AccountOps, TextsAreSentUpToTheirFirstNulAndEmptyStringsAsEmptyTexts) {
  server.scriptArray("accessStory", {"0", ""});
  // The length 5 is given so that the NUL inside the text is kept in the string; the literal alone
  // would end at "ab". The client then sends just the part before it.
  String user(std::u16string(u"ab\0cd", 5)), machine, story(u""), library(u"\u4e2d\u00e9"), result;
  EXPECT_EQ(client.SendAccessStory(String(), user, machine, story, library, result), 0);
  Request r = server.lastRequest();
  // Has to be fatal, because the checks below index up to params[4].
  ASSERT_EQ(r.params.size(), 5u);
  EXPECT_EQ(r.params[0].text, "");
  // An empty or default-constructed String travels as an element with empty text and not as a nil
  // element.
  EXPECT_FALSE(r.params[0].nil);
  EXPECT_EQ(r.params[1].text, "ab");
  EXPECT_EQ(r.params[2].text, "");
  // U+4E2D becomes E4 B8 AD and U+00E9 becomes C3 A9.
  EXPECT_EQ(r.params[4].text, "\xE4\xB8\xAD\xC3\xA9");
}

// ---- phases failing ----------------------------------------------------------------------------

TEST_F(AccountOps, EachPhaseFailsWithItsLine) {
  // Each script breaks the exchange at a different point, and the line names the phase in which
  // the client notices it. Status 404 ends the send phase, while 500 goes on to the parse, since
  // SOAP delivers its faults with that status.
  struct Case {
    const char* what;
    std::function<void()> script;
    const char* line;
  };
  std::vector<Case> cases = {
      {"fault", [&] { server.scriptFault("getSession", "password hunter2 rejected"); },
       "exception thrown during parse"},
      {"HTTP 404",
       [&] {
         readingserver::Reply r;
         r.status = 404;
         r.body = "nope";
         server.script("getSession", r);
       },
       "exception thrown during send"},
      {"HTTP 500 without fault",
       [&] {
         readingserver::Reply r;
         r.status = 500;
         r.body = "<html>oops</html>";
         server.script("getSession", r);
       },
       "exception thrown during parse"},
      {"not XML",
       [&] {
         readingserver::Reply r;
         r.body = "<<<";
         server.script("getSession", r);
       },
       "exception thrown during parse"},
      {"DOCTYPE",
       [&] {
         // The envelope after the DOCTYPE is well-formed and would give a result; the reply is
         // refused for the DOCTYPE itself.
         readingserver::Reply r;
         r.body =
             "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
             "<e:Envelope "
             "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><v>&e;</v></r></"
             "e:Body></e:Envelope>";
         server.script("getSession", r);
       },
       "exception thrown during parse"},
      {"timeout",
       [&] {
         // The reply is held back for 3000 ms: longer than the 300 ms of the quick client, but
         // within the 5000 ms of the fixture's client, which would receive it.
         server.scriptArray("getSession", {"0", "late"}, 3000);
       },
       "exception thrown during send"},
  };
  // Only the timeout case runs on a client with a short timeout.
  brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"300");
  // Init reads the timeout, so the property has to be set before this client is initialised. The
  // fixture's client was initialised earlier and keeps 5000 ms.
  ProbeClient quick;
  InitClient(quick);
  for (const Case& k : cases) {
    ProbeClient& c = std::string(k.what) == "timeout" ? quick : client;
    server.clearScripts();
    log->clear();
    k.script();
    String session(u"keep");
    EXPECT_EQ(c.GetSessionID(u"d", u"p", u"a", u"s", session), -1) << k.what;
    EXPECT_EQ(session, u"keep") << k.what;
    EXPECT_TRUE(Logged(std::string("CWinNetworkWebServices::GetSessionID ") + k.line)) << k.what;
    // Together with the exact match above, a single line means that nothing else was logged, such
    // as the text of the fault.
    EXPECT_EQ(log->size(), 1u) << k.what;
  }
}

TEST_F(AccountOps, ClosedPortAndUnserialisableTextFailTheSend) {
  ProbeClient c;
  std::string closed =
      "http://127.0.0.1:" + std::to_string(readingserver::ReadingServer::ClosedPort()) + "/soap";
  // Init opens no connection, so it succeeds with an address where nobody listens; the first call
  // finds out.
  ASSERT_EQ(c.Init(U(closed), String(), String(), String()), 0);
  String session(u"keep");
  EXPECT_EQ(c.GetSessionIDWithVersionCheck(u"1", u"d", u"p", u"a", u"s", session), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::GetSessionIDWithVersionCheck exception thrown during send"));
  EXPECT_EQ(session, u"keep");

  log->clear();
  // U+0001 is not a legal XML 1.0 character, so no valid request can be built from this text. The
  // failure counts as one of the send phase, and nothing reaches the server.
  String info(std::u16string(u"bad\u0001char"));
  EXPECT_EQ(client.PushWorkstationInfo(u"S", info), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::PushWorkstationInfo exception thrown during send"));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AccountOps, UninitialisedClientSendsNothingAndLogsNothing) {
  // The operations called here test the initialised flag before anything else. The two
  // registration operations are left out because they do log in this state.
  ProbeClient c;
  String s(u"keep"), u, m, st, lib, info;
  EXPECT_EQ(c.GetSessionID(u"d", u"p", u"a", u"s", s), -1);
  EXPECT_EQ(c.GetSessionIDWithVersionCheck(u"1", u"d", u"p", u"a", u"s", s), -1);
  EXPECT_EQ(c.CloseSession(u"S"), -1);
  EXPECT_EQ(c.SendLoginActivity(u"S", u, m, true, s), -1);
  EXPECT_EQ(c.SendAccessStory(u"S", u, m, st, lib, s), -1);
  EXPECT_EQ(c.PushWorkstationInfo(u"S", info), -1);
  String path(u"/tmp/never"), version(u"1");
  EXPECT_EQ(c.GetUserListXML(u"S", path, version, u, m), -1);
  // One string serves as the out-argument of several calls, so this single check covers them
  // together.
  EXPECT_EQ(s, u"keep");
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(log->size(), 0u);
}

// ---- secrets -------------------------------------------------------------------------------

TEST_F(AccountOps, NoLogLineCarriesACredential) {
  // Must be set before the client below is constructed, since the constructor reads the flag. Call
  // logging is turned on to have as many lines as possible to search.
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"true");
  ProbeClient c;
  InitClient(c);
  const char16_t* secrets[] = {u"REG-NUMBER-5150", u"REG-PASSWORD-8086", u"MACHINE-SECRET-6502",
                               u"FAMILY-REG-1984"};
  // Runs the four operations that take a credential. Their results are ignored: the replies make
  // some succeed and some fail, and only the log matters.
  auto runAll = [&] {
    String a, b, s;
    c.RegisterClient(u"district", secrets[0], u"machine", u"mac", a, b);
    c.RegisterLexoClient(u"family", secrets[3], u"machine", a, b);
    c.GetSessionID(u"district", secrets[1], u"mac", secrets[2], s);
    c.GetSessionIDWithVersionCheck(u"1.0", u"district", secrets[1], u"mac", secrets[2], s);
  };
  // Successful replies, replies echoing the secrets, faults quoting them, short arrays.
  std::vector<std::function<void(const std::string&)>> scripts = {
      [&](const std::string& m) {
        server.scriptArray(m, {"0", "MACHINE-SECRET-6502", "REG-PASSWORD-8086"});
      },
      [&](const std::string& m) {
        server.scriptFault(m, "bad REG-PASSWORD-8086 / MACHINE-SECRET-6502 / REG-NUMBER-5150");
      },
      [&](const std::string& m) { server.scriptArray(m, {"0"}); },
      [&](const std::string& m) { server.scriptSingle(m, "FAMILY-REG-1984"); },
  };
  for (auto& script : scripts) {
    server.clearScripts();
    for (const char* m :
         {"registerClient", "registerLexoClient", "getSession", "getSessionWithVersion"})
      script(m);
    runAll();
  }
  // Adds the path where set-up itself throws, which none of the scripted replies can reach.
  soap::SetEnvelopeCreationFails(true);
  ProbeClient broken;
  broken.Init(U(server.endpoint()), String(), String(), String());
  String a, b;
  broken.RegisterClient(u"district", secrets[0], u"m", u"mac", a, b);
  soap::SetEnvelopeCreationFails(false);

  // Guards the loop below, which would pass without checking anything if the log were empty.
  EXPECT_GT(log->size(), 0u);
  for (const std::string& line : Lines())
    for (const char16_t* secret : secrets)
      EXPECT_EQ(line.find(String(secret).toUtf8()), std::string::npos) << line;
}

}  // namespace
