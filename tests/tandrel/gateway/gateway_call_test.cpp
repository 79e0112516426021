// The generic gateway calls over real sockets: what the request carries, how each phase fails,
// and which SOAP objects each variant uses.
#include "gateway_fixture.h"

#include <chrono>

namespace {

using readingserver::ReadingServer;
using readingserver::Request;

// A reply whose Body has no element at all. It leads to the "pParams is NULL" line, whereas a
// response element without content leads to "pReturnNode is NULL".
constexpr const char* kEmptyBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soapenv:Body></soapenv:Body></soapenv:Envelope>";

// Gives each test an initialised client and an empty log. Tests script the server's answer by
// method name, make the call, then check the return code, the reply, the request received and the
// log lines.
class GatewayCall : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    InitClient(client);
    // Cleared after InitClient, so that lines logged during set-up do not count in a test's
    // checks.
    log->clear();
  }
  // A minimal parameter list for tests in which the parameters themselves do not matter.
  std::vector<TvSoapParameter> OneText(const char16_t* value = u"v") {
    return {TvSoapParameter(u"sessionId", value, TvSoapParameter::kText)};
  }
  // Tests compare this count with an exact number, so a surplus error line fails them just as a
  // missing one does.
  size_t ErrorCount() {
    size_t n = 0;
    for (const auto& r : log->records())
      if (r.isError()) ++n;
    return n;
  }

  // Initialised in SetUp, before a test body can change the configuration. Tests of the namespace,
  // the debug dump or the SOAP timeout set the property first and then build a probe of their own.
  GatewayProbe client;
};

// ---- the request ----------------------------------------------------------------------------

TEST_F(GatewayCall, EachParameterKindGoesOutInListOrderWithAndWithoutNamespace) {
  // Line ends, characters of two, three and four bytes, and markup are mixed so that a fault in
  // reading, converting or escaping shows up. The literal is split before the "e" because that
  // letter would otherwise be read as one more hex digit.
  const std::string fileText =
      "line one\r\nGr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93 <&> \xF0\x9F\x98\x80";
  qxtest::WriteFile(dir / "record.xml", fileText);

  for (const char* ns : {"", "urn:example:gateway"}) {
    SCOPED_TRACE(ns);
    brindle::ConfigProperties::set(u"WebServiceNamespace", U(ns));
    GatewayProbe c;  // the namespace is read at construction
    InitClient(c);
    // The second round would otherwise still see the first round's request, and the count of 1
    // below would fail.
    server.clearRequests();
    server.scriptGateway("testMethod", 0, "fine \xC3\xA9t\xC3\xA9");

    // The last three entries are edge cases. "ghost" has the kind 3, which is not sent, "noBuffer"
    // is a string without a buffer, and "cut" is five units long with a zero in the middle.
    std::vector<TvSoapParameter> params = {
        TvSoapParameter(u"sessionId",
                        U("abc \xC3\x9Cnic\xC3\xB8"
                          "de \xE2\x9C\x93"),
                        TvSoapParameter::kText),
        TvSoapParameter(u"partId", -7),
        TvSoapParameter(u"speechRecord", PathOf("record.xml"), TvSoapParameter::kFile),
        TvSoapParameter(u"ghost", u"never sent", 3),
        TvSoapParameter(u"noBuffer", String(), TvSoapParameter::kText),
        TvSoapParameter(u"cut", String(u"ab\0cd", 5), TvSoapParameter::kText),
    };
    String reply(u"stale");
    ASSERT_EQ(c.GatewayMakeSoapCall(u"testMethod", params, reply, false), 0);

    ASSERT_EQ(server.requestCount(), 1u);
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, "testMethod");
    EXPECT_EQ(r.methodNs, ns);
    // Six parameters go in and five arrive. "ghost" leaves no gap, so index 3 is already
    // "noBuffer".
    ASSERT_EQ(r.paramNames(), (Names{"sessionId", "partId", "speechRecord", "noBuffer", "cut"}));
    EXPECT_EQ(r.params[0].type, "xsd:string");
    EXPECT_EQ(r.params[0].text,
              "abc \xC3\x9Cnic\xC3\xB8"
              "de \xE2\x9C\x93");
    EXPECT_EQ(r.params[1].type, "xsd:int");
    EXPECT_EQ(r.params[1].text, "-7");
    EXPECT_EQ(r.params[2].type, "xsd:string");
    EXPECT_EQ(r.params[2].text, fileText);
    EXPECT_EQ(r.params[3].type, "xsd:string");
    // A string without a buffer is sent as an empty string, not as a nil value.
    EXPECT_FALSE(r.params[3].nil);
    EXPECT_EQ(r.params[3].text, "");
    // The text ends at the embedded zero: of the five units only "ab" is sent.
    EXPECT_EQ(r.params[4].text, "ab");

    // The reply is the document text as the server wrote it.
    EXPECT_EQ(reply.toUtf8(),
              ReadingServer::GatewayDocument("testMethod", 0, "fine \xC3\xA9t\xC3\xA9", ""));
    EXPECT_TRUE(Logged("CWinNetworkWebServices::GatewayMakeSoapCall start testMethod", kTrace));
    EXPECT_TRUE(Logged("CWinNetworkWebServices::GatewayMakeSoapCall testMethod, return 0", kTrace));
    // Leaving out the parameter of unknown kind is not logged as an error.
    EXPECT_EQ(ErrorCount(), 0u);
  }
}

TEST_F(GatewayCall, TheMainCallStartsFromAnEmptyEnvelope) {
  server.scriptGateway("first", 0);
  server.scriptGateway("second", 0);
  String reply;
  auto one = OneText(u"1");
  ASSERT_EQ(client.GatewayMakeSoapCall(u"first", one, reply, false), 0);
  std::vector<TvSoapParameter> two = {TvSoapParameter(u"settings", u"x", TvSoapParameter::kText)};
  ASSERT_EQ(client.GatewayMakeSoapCall(u"second", two, reply, false), 0);
  // Had the main envelope kept its earlier parameters, sessionId from the first call would show up
  // here as well.
  EXPECT_EQ(server.lastRequest().paramNames(), (Names{"settings"}));
}

TEST_F(GatewayCall, DebugDumpListsParametersAndMasksEverySecret) {
  // Set before the probe is built and initialised. The client from SetUp started without it.
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"true");
  GatewayProbe c;
  InitClient(c);
  qxtest::WriteFile(dir / "model.xml", "<model secret-free/>");
  server.scriptGateway("dump", 0);
  log->clear();

  // The names vary in case, in position and in type. Secrets must be masked whether the value is a
  // string or an integer: sessionCount shows as ********, while partId shows its 4.
  std::vector<TvSoapParameter> params = {
      TvSoapParameter(u"sessionId", u"s-1", TvSoapParameter::kText),
      TvSoapParameter(u"bookSessionID", u"bs-2", TvSoapParameter::kText),
      TvSoapParameter(u"authToken", u"TOKEN-4711", TvSoapParameter::kText),
      TvSoapParameter(u"ACCESSTOKEN", u"tk-99", TvSoapParameter::kText),
      TvSoapParameter(u"sessionCount", 314159),
      TvSoapParameter(u"password", u"hunter2", TvSoapParameter::kText),
      TvSoapParameter(u"registrationPassword", u"regpw-77", TvSoapParameter::kText),
      TvSoapParameter(u"clientMachineSecret", u"machine-s3cr3t", TvSoapParameter::kText),
      TvSoapParameter(u"AdminPassWord", u"upper-pw", TvSoapParameter::kText),
      TvSoapParameter(u"familyRegistrationNumber", u"FRN-123", TvSoapParameter::kText),
      TvSoapParameter(u"partId", 4),
      TvSoapParameter(u"registrationNumber", 918273),
      TvSoapParameter(u"userModel", PathOf("model.xml"), TvSoapParameter::kFile),
      TvSoapParameter(u"ghost", u"phantom-value", 3),
  };
  String reply;
  ASSERT_EQ(c.GatewayMakeSoapCall(u"dump", params, reply, false), 0);

  EXPECT_TRUE(Logged("CWinNetworkWebServices::GatewayBuildParameters...", kTrace));
  for (const char* name : {"sessionId", "bookSessionID", "authToken", "ACCESSTOKEN"})
    EXPECT_TRUE(Logged(std::string("\tString parameter ") + name + " = ********", kTrace)) << name;
  EXPECT_TRUE(Logged("\tInteger parameter sessionCount = ********", kTrace));
  for (const char* name : {"password", "registrationPassword", "clientMachineSecret",
                           "AdminPassWord", "familyRegistrationNumber"})
    EXPECT_TRUE(Logged(std::string("\tString parameter ") + name + " = ********", kTrace)) << name;
  EXPECT_TRUE(Logged("\tInteger parameter partId = 4", kTrace));
  EXPECT_TRUE(Logged("\tInteger parameter registrationNumber = ********", kTrace));
  // A file parameter is listed by its path with a fixed note in place of its contents.
  EXPECT_TRUE(Logged(
      "\tFile parameter userModel = " + (dir / "model.xml").string() + " (file contents)", kTrace));
  // The whole log is searched for the raw values, not just the dump lines, so a secret that
  // slipped into some other line is caught too.
  for (const char* secret : {"hunter2", "regpw-77", "machine-s3cr3t", "upper-pw", "FRN-123",
                             "918273", "s-1", "bs-2", "TOKEN-4711", "tk-99", "314159"})
    EXPECT_TRUE(NeverLogged(secret)) << secret;
  EXPECT_TRUE(NeverLogged("ghost"));
  EXPECT_TRUE(NeverLogged("phantom"));

  // The secrets themselves still reach the server.
  Request r = server.lastRequest();
  // The masking touches the log only. The pointer is asserted first because the next line reads
  // through it.
  ASSERT_NE(r.param("password"), nullptr);
  EXPECT_EQ(r.param("password")->text, "hunter2");
}

TEST_F(GatewayCall, NoDumpWithoutDebugLogging) {
  server.scriptGateway("quiet", 0);
  String reply;
  std::vector<TvSoapParameter> params = {
      TvSoapParameter(u"password", u"hunter2", TvSoapParameter::kText),
      TvSoapParameter(u"partId", 4)};
  ASSERT_EQ(client.GatewayMakeSoapCall(u"quiet", params, reply, false), 0);
  // Without the setting neither the heading nor any parameter line is written, so the password
  // cannot reach the log this way.
  EXPECT_TRUE(NeverLogged("GatewayBuildParameters"));
  EXPECT_TRUE(NeverLogged("parameter"));
}

// ---- a file that cannot be loaded -----------------------------------------------------------

TEST_F(GatewayCall, MissingUploadFileEndsEveryVariantWithMinusTwoAndSendsNothing) {
  // The file is never created, so loading it has to fail.
  const std::string missing = (dir / "no-such-record.xml").string();
  struct Variant {
    const char* name;
    std::function<int(std::vector<TvSoapParameter>&, String&)> call;
    // The expected line differs by variant: the main call names the method in brackets, the other
    // two do not.
    const char* buildLine;
  };
  std::vector<Variant> variants = {
      {"main",
       [&](std::vector<TvSoapParameter>& p, String& r) {
         return client.GatewayMakeSoapCall(u"upload", p, r, false);
       },
       "CWinNetworkWebServices::GatewayMakeSoapCall (upload) error building gateway parameters"},
      {"background",
       [&](std::vector<TvSoapParameter>& p, String& r) {
         return client.GatewayMakeSoapCall(u"upload", p, r, true);
       },
       "CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread error building gateway parameters"},
      {"keep-alive",
       [&](std::vector<TvSoapParameter>& p, String& r) {
         return client.GatewayMakeKeepAliveCall(u"upload", p, r);
       },
       "CWinNetworkWebServices::GatewayMakeKeepAliveCall error building gateway parameters"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    log->clear();
    std::vector<TvSoapParameter> params = {
        TvSoapParameter(u"sessionId", u"s", TvSoapParameter::kText),
        TvSoapParameter(u"speechRecord", U(missing), TvSoapParameter::kFile)};
    String reply(u"stale");
    // -2 is kept for parameters that could not be built. A client that is not initialised and a
    // failed send or parse give -1.
    EXPECT_EQ(v.call(params, reply), -2);
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_TRUE(Logged(
        "CWinNetworkWebServices::GatewayBuildParameters loading file failed with error -1 - " +
        missing));
    EXPECT_TRUE(Logged(v.buildLine));
    // One line comes from GatewayBuildParameters, with the path, and one from the call that gave
    // up.
    EXPECT_EQ(ErrorCount(), 2u);
  }
  // Checked after all three variants: building fails before anything is sent, so the server saw no
  // request.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GatewayCall, BuildParametersStopsAtTheUnloadableFileKeepingWhatCameBefore) {
  // GatewayBuildParameters is called directly here, so the test sets the method itself.
  client.envelope->SetMethod(u"m", u"");
  std::vector<TvSoapParameter> params = {
      TvSoapParameter(u"a", u"1", TvSoapParameter::kText),
      TvSoapParameter(u"f", PathOf("missing"), TvSoapParameter::kFile),
      TvSoapParameter(u"b", u"2", TvSoapParameter::kText)};
  // This -101 is the builder's own code. The calls turn a file that cannot be loaded into -2 for
  // their callers.
  EXPECT_EQ(client.GatewayBuildParameters(params), -101);
  ASSERT_NE(client.envelope->GetParameters(), nullptr);
  // "a" was added before the failure and stays, and "b" behind the bad file is never reached. A
  // caller that gets an error must not send the envelope as it stands.
  EXPECT_EQ(client.envelope->GetParameters()->Count(), 1u);
  EXPECT_EQ(client.envelope->GetParameters()->Item(0)->Name(), u"a");
}

TEST_F(GatewayCall, BuildParametersFillsTheEnvelopeItIsGiven) {
  std::shared_ptr<soap::Envelope> other = soap::CreateSoapEnvelope();
  other->SetMethod(u"m", u"");
  client.envelope->SetMethod(u"main", u"");
  std::vector<TvSoapParameter> params = {TvSoapParameter(u"n", 12)};
  // With a second argument the parameters go into that envelope. The main one, checked last, still
  // has none.
  EXPECT_EQ(client.GatewayBuildParameters(params, other), 0);
  EXPECT_EQ(other->GetParameters()->Count(), 1u);
  EXPECT_EQ(other->GetParameters()->Item(0)->GetValue().intValue(), 12);
  EXPECT_EQ(client.envelope->GetParameters()->Count(), 0u);
}

// ---- not initialised, failing phases --------------------------------------------------------

TEST_F(GatewayCall, NotInitialisedGivesMinusOneForAllThreeWithoutContactOrObjects) {
  GatewayProbe fresh;
  log->clear();
  // Comparing the counts before and after shows that the calls give up before making any SOAP
  // object.
  const soap::CreationCounts before = soap::GetCreationCounts();
  auto params = OneText();
  String reply(u"stale");
  EXPECT_EQ(fresh.GatewayMakeSoapCall(u"m", params, reply, false), -1);
  EXPECT_TRUE(reply.isEmpty());
  // The previous call emptied the reply, so it is filled again to show that this variant empties
  // it as well.
  reply = String(u"stale");
  EXPECT_EQ(fresh.GatewayMakeSoapCall(u"m", params, reply, true), -1);
  EXPECT_TRUE(reply.isEmpty());
  reply = String(u"stale");
  EXPECT_EQ(fresh.GatewayMakeKeepAliveCall(u"m", params, reply), -1);
  EXPECT_TRUE(reply.isEmpty());
  const soap::CreationCounts after = soap::GetCreationCounts();
  EXPECT_EQ(after.envelopesMade, before.envelopesMade);
  EXPECT_EQ(after.transportsMade, before.transportsMade);
  // An uninitialised client is reported by the return code alone, with no error line.
  EXPECT_EQ(ErrorCount(), 0u);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GatewayCall, FailingPhasesLogTheirLineAndGiveMinusOne) {
  GatewayProbe unreachable;
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(ReadingServer::ClosedPort()) + "/soap";
  // Init succeeds although nothing can be reached at the address. The failure appears only when a
  // call sends.
  ASSERT_EQ(unreachable.Init(U(closed), String(), String(), String()), 0);

  // One way for a call to fail, with the end of the log line expected for it. The two "is NULL"
  // endings start with two spaces, which belong to the expected text.
  struct Case {
    const char* what;
    std::function<void()> script;
    bool useUnreachable;
    const char* lineTail;  // after "CWinNetworkWebServices::<who>"
  };
  std::vector<Case> cases = {
      {"server unreachable", [] {}, true, " (m) exception thrown during send"},
      {"fault", [&] { server.scriptFault("m", "boom"); }, false,
       " (m) exception thrown during parse"},
      {"array reply",
       [&] {
         server.scriptArray("m", {"0", "x"});
       },
       false, " (m) exception thrown during parse"},
      {"empty response element", [&] { server.scriptEmptyResponse("m"); }, false,
       "  (m) pReturnNode is NULL"},
      {"body without element",
       [&] {
         // The reply is put together by hand because its body must contain no response element.
         readingserver::Reply r;
         r.body = kEmptyBody;
         server.script("m", r);
       },
       false, "  (m) pParams is NULL"},
  };
  for (const Case& c : cases) {
    // Every case runs through both variants, which must fail alike and differ only in the name at
    // the start of the line.
    for (bool background : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (background ? " (background)" : " (main)"));
      // All cases script the same method "m", so the previous script is dropped first.
      server.clearScripts();
      c.script();
      log->clear();
      auto params = OneText();
      String reply(u"stale");
      GatewayProbe& target = c.useUnreachable ? unreachable : client;
      EXPECT_EQ(target.GatewayMakeSoapCall(u"m", params, reply, background), -1);
      EXPECT_TRUE(reply.isEmpty());
      const std::string who = background ? "GatewayMakeSoapCall_BkgdThread" : "GatewayMakeSoapCall";
      EXPECT_TRUE(Logged("CWinNetworkWebServices::" + who + c.lineTail));
      // Exactly one error line: the call ends at the first phase that fails.
      EXPECT_EQ(ErrorCount(), 1u);
    }
  }
}

// ---- the background variant -----------------------------------------------------------------

TEST_F(GatewayCall, BackgroundCallUsesAPairOfItsOwnAndLeavesTheMainPairAlone) {
  server.scriptGateway("first", 0, "main");
  server.scriptGateway("second", 0, "bg");
  String reply;
  std::vector<TvSoapParameter> first = {TvSoapParameter(u"a", u"1", TvSoapParameter::kText)};
  ASSERT_EQ(client.GatewayMakeSoapCall(u"first", first, reply, false), 0);

  // What the main call left in the main pair.
  soap::Envelope* mainEnvelope = client.envelope.get();
  soap::HttpTransport* mainTransport = client.transport.get();
  // The use counts would rise if the background call kept a reference to the main pair.
  const long envelopeUses = client.envelope.use_count();
  const long transportUses = client.transport.use_count();
  const std::u16string method = mainEnvelope->Method();
  const size_t nodes = mainEnvelope->GetParameters()->Count();
  const std::u16string node0 = mainEnvelope->GetParameters()->Item(0)->GetValue().text();
  // The reply body is remembered too, since a background call sent over the main transport would
  // replace it.
  const std::string mainBody = mainTransport->ReplyBody();

  // The second round shows that a new pair is made for each call and not kept from the first.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const soap::CreationCounts before = soap::GetCreationCounts();
    std::vector<TvSoapParameter> second = {
        TvSoapParameter(u"settings", u"s", TvSoapParameter::kText),
        TvSoapParameter(u"partId", round)};
    String bgReply;
    ASSERT_EQ(client.GatewayMakeSoapCall(u"second", second, bgReply, true), 0);
    const soap::CreationCounts after = soap::GetCreationCounts();
    // One more of each was made, but the number alive is unchanged, so the pair is made and
    // released within the call.
    EXPECT_EQ(after.envelopesMade, before.envelopesMade + 1);
    EXPECT_EQ(after.transportsMade, before.transportsMade + 1);
    EXPECT_EQ(after.envelopesAlive, before.envelopesAlive);
    EXPECT_EQ(after.transportsAlive, before.transportsAlive);
    EXPECT_EQ(bgReply.toUtf8(), ReadingServer::GatewayDocument("second", 0, "bg", ""));

    Request r = server.lastRequest();
    EXPECT_EQ(r.method, "second");
    EXPECT_EQ(r.paramNames(), (Names{"settings", "partId"}));
    EXPECT_EQ(r.params[1].text, std::to_string(round));
    EXPECT_TRUE(
        Logged("CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread start second", kTrace));
    EXPECT_TRUE(
        Logged("CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread second, return 0", kTrace));

    // The main pair must be the same objects with the same method, parameters and last reply as
    // before.
    EXPECT_EQ(client.envelope.get(), mainEnvelope);
    EXPECT_EQ(client.transport.get(), mainTransport);
    EXPECT_EQ(client.envelope.use_count(), envelopeUses);
    EXPECT_EQ(client.transport.use_count(), transportUses);
    EXPECT_EQ(mainEnvelope->Method(), method);
    ASSERT_EQ(mainEnvelope->GetParameters()->Count(), nodes);
    EXPECT_EQ(mainEnvelope->GetParameters()->Item(0)->GetValue().text(), node0);
    EXPECT_EQ(mainTransport->ReplyBody(), mainBody);
  }
  // The background call does not create the keep-alive pair either.
  EXPECT_EQ(client.keepAliveEnvelope, nullptr);
}

TEST_F(GatewayCall, BackgroundCallCreationFailuresAreLoggedAndReleaseWhatWasMade) {
  struct Case {
    bool envelopeFails;
    const char* line;
  };
  for (const Case& c :
       {Case{
            true,
            "CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread ISOAPEnvelope creation failed"},
        Case{false,
             "CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread IHTTPTransportAdv2 creation "
             "failed"}}) {
    SCOPED_TRACE(c.line);
    log->clear();
    // Exactly one of the two creations fails in each case. When the transport fails, the envelope
    // has already been made and must be released again, which the alive counts below confirm.
    soap::SetEnvelopeCreationFails(c.envelopeFails);
    soap::SetTransportCreationFails(!c.envelopeFails);
    const soap::CreationCounts before = soap::GetCreationCounts();
    auto params = OneText();
    String reply(u"stale");
    EXPECT_EQ(client.GatewayMakeSoapCall(u"m", params, reply, true), -1);
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_TRUE(Logged(c.line));
    const soap::CreationCounts after = soap::GetCreationCounts();
    EXPECT_EQ(after.envelopesAlive, before.envelopesAlive);
    EXPECT_EQ(after.transportsAlive, before.transportsAlive);
  }
  EXPECT_EQ(server.requestCount(), 0u);
  // The main pair was made earlier and is not affected by a failed background call.
  ASSERT_NE(client.envelope, nullptr);
  ASSERT_NE(client.transport, nullptr);
}

TEST_F(GatewayCall, BackgroundTransportTakesTheSoapTimeout) {
  // The timeout of 300 is far below the 3000 given to the scripted reply, so the call has to give
  // up before the answer comes.
  brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"300");
  GatewayProbe c;
  InitClient(c);
  server.scriptGateway("slow", 0, "", "", 3000);
  log->clear();
  auto params = OneText();
  String reply;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.GatewayMakeSoapCall(u"slow", params, reply, true), -1);
  // The limit lies well above the timeout, to allow for a slow machine, but below the reply's
  // delay, so a call that waited for the answer would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread (slow) exception thrown "
             "during send"));
}

// ---- the keep-alive call --------------------------------------------------------------------

TEST_F(GatewayCall, KeepAliveCallSendsExactlyItsOwnParametersEachTime) {
  brindle::ConfigProperties::set(u"SOAPKeepAlive_Timeout", u"1234");
  // Read before the first keep-alive call, because the transport takes its timeout when that call
  // creates it.
  client.ReadKeepAliveTimeout(0);
  server.scriptGateway("keepSessionAlive", 0);
  server.scriptGateway("other", 0);
  String mainReply;
  auto mainParams = OneText(u"main-session");
  // A main call comes first, so that the main envelope has parameters that a keep-alive call could
  // disturb.
  ASSERT_EQ(client.GatewayMakeSoapCall(u"other", mainParams, mainReply, false), 0);
  soap::Envelope* mainEnvelope = client.envelope.get();
  const size_t mainNodes = mainEnvelope->GetParameters()->Count();

  const soap::CreationCounts before = soap::GetCreationCounts();
  soap::Envelope* keepAlive = nullptr;
  // The values change each round. If the reused envelope kept old parameters, the second request
  // would carry four names instead of two.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string participant = "p-" + std::to_string(round);
    const std::string address = "127.0.0." + std::to_string(round);
    std::vector<TvSoapParameter> params = {
        TvSoapParameter(u"participantId", U(participant), TvSoapParameter::kText),
        TvSoapParameter(u"ipAddress", U(address), TvSoapParameter::kText)};
    String reply(u"stale");
    EXPECT_EQ(client.GatewayMakeKeepAliveCall(u"keepSessionAlive", params, reply), 0);
    // The reply is emptied even though the call succeeded.
    EXPECT_TRUE(reply.isEmpty());
    Request r = server.lastRequest();
    EXPECT_EQ(r.method, "keepSessionAlive");
    ASSERT_EQ(r.paramNames(), (Names{"participantId", "ipAddress"}));
    EXPECT_EQ(r.params[0].text, participant);
    EXPECT_EQ(r.params[1].text, address);
    // The envelope made in the first round is remembered, and the later rounds must use the same
    // one.
    if (round == 0) keepAlive = client.keepAliveEnvelope.get();
    EXPECT_EQ(client.keepAliveEnvelope.get(), keepAlive);
  }
  const soap::CreationCounts after = soap::GetCreationCounts();
  // Three calls made only one envelope and one transport, unlike the background variant, which
  // makes a pair for each call.
  EXPECT_EQ(after.envelopesMade, before.envelopesMade + 1);
  EXPECT_EQ(after.transportsMade, before.transportsMade + 1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::GatewayMakeKeepAliveCall start keepSessionAlive", kTrace));
  EXPECT_TRUE(Logged("CWinNetworkWebServices::GatewayMakeKeepAliveCall keepSessionAlive, return 0",
                     kTrace));

  // Its transport has the keep-alive timeout, fixed when it was made; the main pair is untouched.
  ASSERT_NE(client.keepAliveTransport, nullptr);
  EXPECT_EQ(client.keepAliveTransport->Timeout(), 1234);
  EXPECT_EQ(client.transport->Timeout(), 5000);
  brindle::ConfigProperties::set(u"SOAPKeepAlive_Timeout", u"999");
  // Reading the property again changes the probe's stored timeout but not the transport that
  // already exists, which still has 1234 after the next call.
  client.ReadKeepAliveTimeout(0);
  std::vector<TvSoapParameter> again = {
      TvSoapParameter(u"participantId", u"p", TvSoapParameter::kText)};
  String reply;
  EXPECT_EQ(client.GatewayMakeKeepAliveCall(u"keepSessionAlive", again, reply), 0);
  EXPECT_EQ(client.keepAliveTransport->Timeout(), 1234);
  EXPECT_EQ(client.envelope.get(), mainEnvelope);
  EXPECT_EQ(mainEnvelope->GetParameters()->Count(), mainNodes);
}

TEST_F(GatewayCall, KeepAliveNeedsAnEndpointAndReportsFailures) {
  GatewayProbe noEndpoint;
  // Init accepts an empty endpoint. The keep-alive call is what refuses it, before creating an
  // envelope and without an error line.
  ASSERT_EQ(noEndpoint.Init(String(u""), String(), String(), String()), 0);
  log->clear();
  auto params = OneText();
  String reply;
  EXPECT_EQ(noEndpoint.GatewayMakeKeepAliveCall(u"keepSessionAlive", params, reply), -1);
  EXPECT_EQ(noEndpoint.keepAliveEnvelope, nullptr);
  EXPECT_EQ(ErrorCount(), 0u);

  // The creations are made to fail one after the other: first the envelope, then, with the
  // envelope working again, the transport.
  soap::SetEnvelopeCreationFails(true);
  EXPECT_EQ(client.GatewayMakeKeepAliveCall(u"keepSessionAlive", params, reply), -1);
  EXPECT_TRUE(Logged("CWinNetworkWebServices::InitKeepAliveObjects ISOAPEnvelope creation failed"));
  soap::SetEnvelopeCreationFails(false);
  soap::SetTransportCreationFails(true);
  EXPECT_EQ(client.GatewayMakeKeepAliveCall(u"keepSessionAlive", params, reply), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::InitKeepAliveObjects IHTTPTransportAdv2 creation failed"));
  // The envelope made before the transport failed is kept.
  EXPECT_NE(client.keepAliveEnvelope, nullptr);
  soap::SetTransportCreationFails(false);
  EXPECT_EQ(server.requestCount(), 0u);

  // Creation works again by now, so this call gets as far as the server and fails on its fault
  // reply.
  server.scriptFault("keepSessionAlive", "no");
  log->clear();
  EXPECT_EQ(client.GatewayMakeKeepAliveCall(u"keepSessionAlive", params, reply), -1);
  EXPECT_TRUE(
      Logged("CWinNetworkWebServices::GatewayMakeKeepAliveCall (keepSessionAlive) exception thrown "
             "during parse"));
  // A fault from the server does not spoil the keep-alive objects: asking for them again still
  // succeeds.
  EXPECT_EQ(client.InitKeepAliveObjects(), 0);
}

TEST_F(GatewayCall, KeepAliveTimeoutDefaultsTo30Seconds) {
  GatewayProbe c;
  // The default is in place as soon as the probe is built, before Init.
  EXPECT_EQ(c.keepAliveTimeout, 30000);
  brindle::ConfigProperties::set(u"SOAPKeepAlive_Timeout", u"45000");
  // The property wins and the argument 7 does not end up in the timeout.
  c.ReadKeepAliveTimeout(7);
  EXPECT_EQ(c.keepAliveTimeout, 45000);
  brindle::ConfigProperties::remove(u"SOAPKeepAlive_Timeout");
  // With the property gone the timeout returns to 30000 and does not stay at the 45000 read
  // before.
  c.ReadKeepAliveTimeout(0);
  EXPECT_EQ(c.keepAliveTimeout, 30000);
}

}  // namespace
