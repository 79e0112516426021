/*
 * Checks SOAP envelopes from building to transport. Serialised requests are read back by the test
 * server's own decoder, replies are parsed from fixtures or inline text, and the transport tests
 * send real HTTP requests to a server on the loopback address. The usual path is to set the
 * method, add parameters, serialise, send, and then parse the reply from the transport into the
 * same envelope. Failures arrive as exceptions carrying a code, which a helper turns into a number
 * so that each stage can be checked by itself.
 */
#include "soap/soap.h"

#include "readingserver/ReadingServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <qxtest/files.h>

namespace {

using soap::Envelope;
using soap::SoapError;
using soap::Value;

// Zero means that f returned normally, so comparing with 0 checks for success. Exceptions of other
// types pass through and fail the test.
int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const SoapError& e) {
    return e.code();
  }
  return 0;
}

// ---- serialising ---------------------------------------------------------------------------

TEST(SoapSerialize, DecodesBackToMethodParametersTypesAndOrder) {
  Envelope env;
  env.SetMethod(u"getZipFile");
  env.GetParameters()->Create(u"sessionID", Value::Text(u"S1"));
  env.GetParameters()->Create(u"version", Value::Int(-42));
  env.GetParameters()->Create(u"files", Value::TextArray({u"a.mp3", u"b & c"}));
  env.GetParameters()->Create(u"empty", Value::Text(u""));
  env.GetParameters()->Create(u"nothing", Value::NullText());
  // Comparing decoded values rather than the XML text leaves the serialiser free to choose
  // prefixes and spacing.
  readingserver::Request r = readingserver::ReadingServer::Decode(env.Serialize());
  ASSERT_TRUE(r.decoded);
  EXPECT_EQ(r.method, "getZipFile");
  EXPECT_EQ(r.methodNs, "");
  ASSERT_EQ(r.paramNames(),
            (std::vector<std::string>{"sessionID", "version", "files", "empty", "nothing"}));
  EXPECT_EQ(r.params[0].type, "xsd:string");
  EXPECT_EQ(r.params[0].text, "S1");
  EXPECT_EQ(r.params[1].type, "xsd:int");
  EXPECT_EQ(r.params[1].text, "-42");
  EXPECT_TRUE(r.params[2].isArray);
  // The array type carries the element count, so it has to follow the number of items: two strings
  // give [2].
  EXPECT_EQ(r.params[2].arrayType, "xsd:string[2]");
  EXPECT_EQ(r.params[2].items, (std::vector<std::string>{"a.mp3", "b & c"}));
  // Empty text and null text are different values: the first is sent as an empty element, the
  // second is marked nil.
  EXPECT_FALSE(r.params[3].nil);
  EXPECT_EQ(r.params[3].text, "");
  EXPECT_TRUE(r.params[4].nil);
}

TEST(SoapSerialize, NamespaceQualifiesTheMethodOnly) {
  Envelope env;
  env.SetMethod(u"startSession", u"urn:gateway");
  env.GetParameters()->Create(u"workstationId", Value::Text(u"W"));
  readingserver::Request r = readingserver::ReadingServer::Decode(env.Serialize());
  EXPECT_EQ(r.method, "startSession");
  EXPECT_EQ(r.methodNs, "urn:gateway");
  EXPECT_EQ(r.paramNames(), std::vector<std::string>{"workstationId"});

  // Changing the namespace keeps the method and the parameters, and an envelope can be serialised
  // more than once.
  env.SetURI(u"urn:other");
  EXPECT_EQ(readingserver::ReadingServer::Decode(env.Serialize()).methodNs, "urn:other");
}

TEST(SoapSerialize, TextSurvivesEscapingCarriageReturnsAndNonAscii) {
  // An XML parser turns a raw CR LF into a single LF, so the carriage returns survive only if they
  // are written as character references. The last visible character is a surrogate pair in UTF-16
  // and four bytes in UTF-8.
  const std::u16string text = u"a<b>&c\"d'\r\nline2\r\n\u00e9\u4e2d\U0001F600\t";
  Envelope env;
  env.SetMethod(u"m");
  env.GetParameters()->Create(u"file", Value::Text(text));
  readingserver::Request r = readingserver::ReadingServer::Decode(env.Serialize());
  ASSERT_EQ(r.params.size(), 1u);
  EXPECT_EQ(soap::FromUtf8(r.params[0].text), text);
}

TEST(SoapSerialize, RefusesWhatXmlCannotCarry) {
  // The first four cases have bad text and the last two a bad name. The NUL case passes its
  // length, as the string would otherwise end at the NUL.
  struct Case {
    const char* what;
    std::u16string method, name, text;
  } cases[] = {
      {"control character", u"m", u"p", std::u16string(u"a\u0001b")},
      {"NUL", u"m", u"p", std::u16string(u"a\0b", 3)},
      {"U+FFFE", u"m", u"p", u"\uFFFE"},
      {"unpaired surrogate", u"m", u"p", std::u16string(1, char16_t(0xD800))},
      {"bad parameter name", u"m", u"1p", u"x"},
      {"bad method name", u"a b", u"p", u"x"},
  };
  for (const Case& c : cases) {
    Envelope env;
    // The setters accept bad input without complaint; the check happens in Serialize, the only
    // call wrapped in CodeOf.
    env.SetMethod(c.method);
    env.GetParameters()->Create(c.name, Value::Text(c.text));
    EXPECT_EQ(CodeOf([&] { env.Serialize(); }), soap::kErrSerialize) << c.what;
  }
}

// ---- parsing -------------------------------------------------------------------------------

TEST(SoapParse, ArrayReplyWithEscapesAndNil) {
  Envelope env;
  env.ParseText(qxtest::ReadFixture("array-reply.xml"));
  ASSERT_NE(env.GetParameters(), nullptr);
  ASSERT_EQ(env.GetParameters()->Count(), 1u);
  const Value& v = env.GetParameters()->Item(0)->GetValue();
  ASSERT_EQ(v.kind(), Value::Kind::TextArray);
  // The empty third item keeps its place in the list, so positions in the reply stay meaningful.
  EXPECT_EQ(v.items(), (std::vector<std::u16string>{u"0", u"S-1 & <x>", u""}));
  // An index past the end gives null rather than an error, so callers must test the pointer.
  EXPECT_EQ(env.GetParameters()->Item(1), nullptr);
}

TEST(SoapParse, SingleValueAndMultiRefs) {
  Envelope env;
  env.ParseText(qxtest::ReadFixture("single-reply.xml"));
  const Value& v = env.GetParameters()->Item(0)->GetValue();
  EXPECT_EQ(v.kind(), Value::Kind::Text);
  // The leading space is part of the value; parsing does not trim text.
  EXPECT_EQ(v.text(), u" 12");

  env.ParseText(qxtest::ReadFixture("multiref-reply.xml"));
  const Value& a = env.GetParameters()->Item(0)->GetValue();
  ASSERT_EQ(a.kind(), Value::Kind::TextArray);
  EXPECT_EQ(a.items(), (std::vector<std::u16string>{u"0", u"ID-7", u"secret-7"}));
}

TEST(SoapParse, EmptyResponseHasNoNodesEmptyBodyNoCollection) {
  Envelope env;
  env.SetMethod(u"deleteSession");
  env.ParseText(qxtest::ReadFixture("empty-response.xml"));
  // A response element without children still gives a collection, with a count of 0. A body
  // without any response element leaves null instead, so callers must check the pointer before
  // they ask for the count. Setting a method creates the collection again.
  ASSERT_NE(env.GetParameters(), nullptr);
  EXPECT_EQ(env.GetParameters()->Count(), 0u);
  env.ParseText(qxtest::ReadFixture("empty-body.xml"));
  EXPECT_EQ(env.GetParameters(), nullptr);
  env.SetMethod(u"again");
  EXPECT_NE(env.GetParameters(), nullptr);
}

// Gives distinct names, as in a0="" a1="" for 2. Repeated names would be malformed XML by
// themselves and would hide the limit being tested.
std::string Attributes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

TEST(SoapParse, RefusesFaultsDtdsAndMalformedReplies) {
  // A fault has its own code; all other replies here count as malformed. "not an envelope" has the
  // right element names but lacks the SOAP namespace, and "href loop" goes from v to a, to b and
  // back to a, so resolving references has to notice the cycle.
  struct Case {
    const char* what;
    std::string reply;
    int32_t code;
  } cases[] = {
      {"fault", qxtest::ReadFixture("fault-reply.xml"), soap::kErrFault},
      {"internal entities", qxtest::ReadFixture("doctype-entities.xml"), soap::kErrMalformed},
      {"external entity", qxtest::ReadFixture("external-entity.xml"), soap::kErrMalformed},
      {"not XML", "HTTP/1.1 garbage", soap::kErrMalformed},
      {"truncated", qxtest::ReadFixture("array-reply.xml").substr(0, 200), soap::kErrMalformed},
      {"empty", "", soap::kErrMalformed},
      {"not an envelope", "<Envelope><Body><r/></Body></Envelope>", soap::kErrMalformed},
      {"no body",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header/></e:Envelope>",
       soap::kErrMalformed},
      {"undeclared entity",
       "<e:Envelope "
       "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><v>&x;</v></r></e:Body></"
       "e:Envelope>",
       soap::kErrMalformed},
      {"dangling href",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><v "
       "href=\"#nope\"/></r></e:Body></e:Envelope>",
       soap::kErrMalformed},
      {"crowded element",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r" +
           Attributes(10001) + "/></e:Body></e:Envelope>",
       soap::kErrMalformed},
      {"href loop",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><v "
       "href=\"#a\"/></r>"
       "<m id=\"a\" href=\"#b\"/><m id=\"b\" href=\"#a\"/></e:Body></e:Envelope>",
       soap::kErrMalformed},
  };
  for (const Case& c : cases) {
    Envelope env;
    EXPECT_EQ(CodeOf([&] { env.ParseText(c.reply); }), c.code) << c.what;
  }
  // Up to 10,000 attributes on one element are fine.
  Envelope env;
  // Together with the 10,001 attributes refused above, this fixes the limit from both sides.
  EXPECT_EQ(CodeOf([&] {
              env.ParseText(
                  "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r" +
                  Attributes(10000) + "/></e:Body></e:Envelope>");
            }),
            0);
}

TEST(SoapParse, ParserErrorsNeverReachStderr) {
  // The first input contains zero bytes, so its length of 16 is given explicitly.
  const std::string inputs[] = {
      std::string("\x00\x00\x00<\x00\x00\x00e\xff\xff\xff\xff\x00\x00\x00>", 16),
      "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
      "<a>\xC3\x28</a>",
  };
  for (const std::string& input : inputs) {
    // Google Test allows one capture of a stream at a time, so each start needs its matching read
    // before the next round. CodeOf catches the expected error, which lets the read below be
    // reached.
    testing::internal::CaptureStderr();
    Envelope env;
    int32_t code = CodeOf([&] { env.ParseText(input); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, soap::kErrMalformed);
    EXPECT_EQ(err, "");
  }
}

// ---- transport against the reading server ----------------------------------------------------

class SoapTransport : public ::testing::Test {
 protected:
  readingserver::ReadingServer server;
  // Initialised from server, so it must stay declared after it: members are built in declaration
  // order.
  std::u16string endpoint = soap::FromUtf8(server.endpoint());

  Envelope Request(const char16_t* method) {
    Envelope env;
    env.SetMethod(method);
    env.GetParameters()->Create(u"sessionID", Value::Text(u"S"));
    return env;
  }
};

TEST_F(SoapTransport, ExchangeOverLoopbackReusesTheConnection) {
  server.scriptArray("getSession", {"0", "SESSION"});
  soap::HttpTransport t;
  t.SetTimeout(5000);
  Envelope env = Request(u"getSession");
  for (int i = 0; i < 3; ++i) {
    t.Send(endpoint, env.Serialize());
    env.Parse(t);
    EXPECT_EQ(env.GetParameters()->Item(0)->GetValue().items().at(1), u"SESSION");
    // Parse has replaced the request's parameters with those of the reply, so the request is built
    // afresh for the next round.
    env = Request(u"getSession");
  }
  ASSERT_EQ(server.requestCount(), 3u);
  readingserver::Request r = server.lastRequest();
  EXPECT_EQ(r.path, "/soap");
  EXPECT_EQ(r.contentType, "text/xml; charset=UTF-8");
  // The header is sent as a pair of quotes with nothing between them, not left out.
  EXPECT_EQ(r.soapAction, "\"\"");
  EXPECT_EQ(r.method, "getSession");
}

TEST_F(SoapTransport, FaultWithStatus500FailsParse) {
  server.scriptFault("getSession", "bad credentials");
  soap::HttpTransport t;
  Envelope env = Request(u"getSession");
  t.Send(endpoint, env.Serialize());
  // SOAP 1.1 over HTTP delivers faults with status 500, so Send lets that status through and
  // leaves it to Parse to report the fault.
  EXPECT_EQ(t.ReplyStatus(), 500);
  EXPECT_EQ(CodeOf([&] { env.Parse(t); }), soap::kErrFault);
}

TEST_F(SoapTransport, ErrorStatusesFailSendOrParse) {
  struct Case {
    int status;
    std::string body;
    // Only status 500 gets past Send. When its body turns out not to be an envelope, Parse reports
    // the HTTP status rather than malformed XML.
    bool sendFails;
  } cases[] = {
      {404, "not here", true},
      {302, "", true},
      {503, "", true},
      {500, "<html/>", false},
  };
  for (const Case& c : cases) {
    // Drops the previous round's reply, so that each status is tested alone.
    server.clearScripts();
    readingserver::Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    server.script("getSession", reply);
    soap::HttpTransport t;
    Envelope env = Request(u"getSession");
    int32_t sendCode = CodeOf([&] { t.Send(endpoint, env.Serialize()); });
    if (c.sendFails) {
      EXPECT_EQ(sendCode, soap::kErrHttpStatus) << c.status;
    } else {
      EXPECT_EQ(sendCode, 0) << c.status;
      EXPECT_EQ(CodeOf([&] { env.Parse(t); }), soap::kErrHttpStatus) << c.status;
    }
  }
}

TEST_F(SoapTransport, ClosedPortTimeoutAndBadEndpointFailSend) {
  soap::HttpTransport t;
  t.SetTimeout(300);
  Envelope env = Request(u"getSession");
  std::string text = env.Serialize();
  std::u16string closed =
      u"http://127.0.0.1:" +
      soap::FromUtf8(std::to_string(readingserver::ReadingServer::ClosedPort())) + u"/soap";
  EXPECT_EQ(CodeOf([&] { t.Send(closed, text); }), soap::kErrTransport);
  EXPECT_EQ(CodeOf([&] { t.Send(u"", text); }), soap::kErrTransport);
  EXPECT_EQ(CodeOf([&] { t.Send(u"ftp://127.0.0.1/x", text); }), soap::kErrTransport);
  // Every send so far has failed, so the transport holds no reply, and parsing it counts as misuse
  // rather than as a bad reply.
  EXPECT_EQ(CodeOf([&] { env.Parse(t); }), soap::kErrUsage);  // nothing came back

  // The reply is held back for 2000, well beyond the timeout of 300, so the connection succeeds
  // but the answer comes too late.
  server.scriptArray("getSession", {"0"}, 2000);
  EXPECT_EQ(CodeOf([&] { t.Send(endpoint, text); }), soap::kErrTimeout);
}

TEST(SoapTls, UntrustedCertificateIsRefused) {
  readingserver::ReadingServer tlsServer(true);
  tlsServer.scriptArray("getSession", {"0", "S"});
  ASSERT_EQ(tlsServer.endpoint().rfind("https://", 0), 0u);
  soap::HttpTransport t;
  t.SetTimeout(5000);
  Envelope env;
  env.SetMethod(u"getSession");
  EXPECT_EQ(CodeOf([&] { t.Send(soap::FromUtf8(tlsServer.endpoint()), env.Serialize()); }),
            soap::kErrTransport);
  // The connection is given up during the TLS handshake, before any request data reaches the
  // server.
  EXPECT_EQ(tlsServer.requestCount(), 0u);
}

TEST(SoapCreation, SeamMakesCreationFail) {
  EXPECT_NE(soap::CreateSoapEnvelope(), nullptr);
  EXPECT_NE(soap::CreateHttpTransport(), nullptr);
  soap::SetEnvelopeCreationFails(true);
  soap::SetTransportCreationFails(true);
  EXPECT_EQ(soap::CreateSoapEnvelope(), nullptr);
  EXPECT_EQ(soap::CreateHttpTransport(), nullptr);
  // The switches are global, so leaving them on would make creation fail in later tests too.
  soap::SetEnvelopeCreationFails(false);
  soap::SetTransportCreationFails(false);
  EXPECT_NE(soap::CreateSoapEnvelope(), nullptr);
}

TEST(SoapText, Utf8ConversionIsStrict) {
  EXPECT_EQ(soap::ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(soap::FromUtf8("\xC3\xA9\xF0\x9F\x98\x80"), u"\u00e9\U0001F600");
  // In turn: a sequence cut short, an overlong form, an encoded surrogate, and a byte that UTF-8
  // never uses.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"})
    EXPECT_EQ(CodeOf([&] { soap::FromUtf8(bad); }), soap::kErrMalformed);
  // The direction decides the code: bad incoming bytes are malformed, while outgoing text that
  // cannot be encoded is a serialising error.
  EXPECT_EQ(CodeOf([&] { soap::ToUtf8(std::u16string(1, char16_t(0xDC00))); }),
            soap::kErrSerialize);
}

}  // namespace
