// The gateway reply document: status, message and the method's element, read through the DOM
// wrapper from server text that may be empty, broken or hostile.
#include "gateway_fixture.h"

#include <tandrel/TvDom.h>

#include <xercesc/util/PlatformUtils.hpp>

#include "xercesinit/xercesinit.h"

namespace {

// Reserves the full length first, so the 20000-level nesting case grows its string without
// repeated reallocation; n of 0 gives an empty string.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

class GatewayReply : public GatewayTest {
 protected:
  // Owns one reference to each pointer the parser hands out. The starting value 0x1 tells "the
  // parser wrote null" apart from "the parser never wrote", which a null start could not show.
  // Copying a Parsed would release the same pointers twice.
  struct Parsed {
    TvDomRootElement* document = reinterpret_cast<TvDomRootElement*>(0x1);  // must be overwritten
    TvDomElement* element = reinterpret_cast<TvDomElement*>(0x1);
    int status = 0;
    // Runs even when an expectation has failed, so it must skip both null and the untouched 0x1,
    // neither of which can be released. The element goes before the document it came from.
    ~Parsed() {
      if (element && element != reinterpret_cast<TvDomElement*>(0x1)) element->Release();
      if (document && document != reinterpret_cast<TvDomRootElement*>(0x1)) document->Release();
    }
  };
  // Use a fresh Parsed for each call: a second parse into the same one would overwrite its
  // pointers without releasing them.
  void Parse(Parsed& p, const char16_t* method, const String& text) {
    p.status = client.GatewayParseReturnXML(method, text, &p.document, &p.element);
  }
  // Gives "<absent>" for a null element as well as for a missing field, so neither can be mistaken
  // for a field that exists with empty text. FindSubElement hands back a reference, which is
  // released here.
  static String ElementText(TvDomElement* e, const char16_t* name) {
    String out(u"<absent>");
    if (TvDomElement* f = e ? e->FindSubElement(name) : nullptr) {
      f->GetTextValue(out);
      f->Release();
    }
    return out;
  }

  GatewayProbe client;
};

TEST_F(GatewayReply, EmptyTextGivesMinusTwoAndNullOuts) {
  // The default string and the one built from an empty literal must both count as no text.
  for (const String& text : {String(), String(u"")}) {
    // Without this the second round could pass on the line logged by the first.
    log->clear();
    Parsed p;
    Parse(p, u"startSession", text);
    EXPECT_EQ(p.status, -2);
    EXPECT_EQ(p.document, nullptr);
    EXPECT_EQ(p.element, nullptr);
    EXPECT_TRUE(
        Logged("TvNetworkWebServices::GatewayParseReturnXML: -2, no return string", kTrace));
  }
}

TEST_F(GatewayReply, TextThatIsNotAcceptableXmlGivesMinusThreeAndNullOuts) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The texts fail for different reasons but must be indistinguishable to the caller. The internal
  // entity is refused although it is well-formed XML, and the deep nesting is balanced, with 20000
  // opening and 20000 closing tags, so that only its depth can be the cause.
  std::vector<Case> cases = {
      {"not XML", "this is not xml"},
      {"cut off", qxtest::ReadFixture("malformed.xml")},
      {"two roots", "<a/><b/>"},
      {"external entity", qxtest::ReadFixture("external-entity.xml")},
      {"external DTD", qxtest::ReadFixture("external-dtd.xml")},
      {"internal entity",
       "<!DOCTYPE r [<!ENTITY x \"xxxxxxxx\">]><r><status><code>&x;</code></status></r>"},
      {"nested too deep", "<r><status><code>0</code></status>" + Repeat("<d>", 20000) +
                              Repeat("</d>", 20000) + "</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log->clear();
    Parsed p;
    Parse(p, u"startSession", U(c.text));
    EXPECT_EQ(p.status, -3);
    EXPECT_EQ(p.document, nullptr);
    EXPECT_EQ(p.element, nullptr);
    EXPECT_TRUE(Logged("TvNetworkWebServices::GatewayParseReturnXML: -3, unparseable xml", kTrace));
    // Checked for each case, so an error path that quotes loaded text in the log would show up
    // here.
    EXPECT_TRUE(NeverLogged("TOP-SECRET"));
  }
}

TEST_F(GatewayReply, StatusAndReplyElementFromEachDocumentShape) {
  struct Case {
    const char* fixture;
    const char16_t* method;
    int status;
    // Whether an element for the method is expected; a parse can succeed without one.
    bool element;
    const char16_t* field;  // a field of the element and its text
    const char16_t* text;
  };
  // Status and element are independent: status-5 reports 5 and still yields its element, while
  // no-data reports 0 and yields none. A missing or non-numeric code both come out as 0. The
  // library row expects markup as the plain text of the field.
  std::vector<Case> cases = {
      {"start-session.xml", u"startSession", 0, true, u"sessionId", u"S-1029-AB"},
      {"status-5.xml", u"getStudentSettings", 5, true, u"settings", u"kept"},
      {"no-status.xml", u"getStudentSettings", 0, true, u"settings", u"no status at all"},
      {"code-not-number.xml", u"getStudentSettings", 0, true, nullptr, nullptr},
      {"no-data.xml", u"startSession", 0, false, nullptr, nullptr},
      {"start-session.xml", u"endSession", 0, false, nullptr, nullptr},  // another method's reply
      {"nested-method.xml", u"getSingleSignOnUser", 0, true, u"id", u"inner-id"},
      {"library-special.xml", u"getLibraryXML", 0, true, u"libraryXML",
       u"<library id=\"7\"><book/></library>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Parsed p;
    Parse(p, c.method, U(qxtest::ReadFixture(c.fixture)));
    EXPECT_EQ(p.status, c.status);
    EXPECT_NE(p.document, nullptr);
    EXPECT_EQ(p.element != nullptr, c.element);
    // Cases without an element skip the name check; the others must get the element named after
    // the method, even when it sits nested.
    if (p.element) {
      String name;
      p.element->GetName(name);
      EXPECT_EQ(name, c.method);
    }
    // A null field means the row has no text to compare.
    if (c.field) {
      EXPECT_EQ(ElementText(p.element, c.field), c.text);
    }
  }
}

TEST_F(GatewayReply, FailureStatusIsTracedWithTheMessage) {
  Parsed p;
  Parse(p, u"getStudentSettings", U(qxtest::ReadFixture("status-5.xml")));
  EXPECT_EQ(p.status, 5);
  EXPECT_TRUE(Logged(
      "GatewayParseResponseStatus: getStudentSettings returned 5 : participant unknown", kTrace));

  // Without a method name there is no such line.
  log->clear();
  // Starts at 0 so that the 5 expected below can only come from the document.
  int status = 0;
  String message;
  // The result 0 says that a status element was found, not that the status itself is 0. The
  // document still belongs to p, which releases it at the end of the test.
  EXPECT_EQ(client.GatewayParseResponseStatus(p.document, String(u""), status, message), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(message, u"participant unknown");
  EXPECT_TRUE(NeverLogged("GatewayParseResponseStatus"));
}

TEST_F(GatewayReply, ResponseStatusLeavesItsOutsWhenElementsAreMissing) {
  struct Case {
    const char* text;
    int result;
    int status;
    const char16_t* message;
  };
  // The values 42 and "keep" are what the outs hold before the call, so seeing them means
  // untouched. No status element gives -1; an empty one gives 0 and writes nothing. A code that is
  // present but empty does write, giving 0 rather than 42, and " -12 " is read with its sign
  // despite the spaces.
  std::vector<Case> cases = {
      {"<r><data/></r>", -1, 42, u"keep"},
      {"<r><status/></r>", 0, 42, u"keep"},
      {"<r><status><code>7</code></status></r>", 0, 7, u"keep"},
      {"<r><status><code></code><message></message></status></r>", 0, 0, u""},
      {"<r><status><code> -12 </code><message>m</message></status></r>", 0, -12, u"m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int err = 0;
    // The test owns this root and releases it at the end of each round.
    TvDomRootElement* root = LoadDOMData(U(c.text).c_str(), &err);
    ASSERT_NE(root, nullptr);
    int status = 42;
    String message(u"keep");
    EXPECT_EQ(client.GatewayParseResponseStatus(root, u"m", status, message), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(message, c.message);
    root->Release();
  }
}

TEST_F(GatewayReply, TextIsReadAsUtf8WhateverTheDeclarationSays) {
  Parsed p;
  Parse(p, u"getStudentSettings", U(qxtest::ReadFixture("declared-latin1.xml")));
  ASSERT_EQ(p.status, 0);
  // In UTF-8 the e with acute is the two bytes C3 A9; decoding by a Latin-1 declaration would turn
  // them into two characters and fail the comparison.
  EXPECT_EQ(ElementText(p.element, u"settings"), u"na\u00efve caf\u00e9 \u2713");
  int status = 0;
  String message;
  client.GatewayParseResponseStatus(p.document, u"m", status, message);
  // The last character lies outside the basic plane and takes a surrogate pair in UTF-16, so
  // four-byte sequences are covered too.
  EXPECT_EQ(message, u"Zo\u00eb \u65e5\u672c\u8a9e \U0001F600");
}

TEST_F(GatewayReply, ReplyTraceFollowsTheConfigurationOfTheMoment) {
  const String text = U(qxtest::ReadFixture("start-session.xml"));
  {
    Parsed p;
    Parse(p, u"startSession", text);
  }
  EXPECT_TRUE(NeverLogged("return XML string"));

  // Set after the client was constructed: the parse must look the setting up on each call, not use
  // a value kept from construction.
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"true");
  {
    Parsed p;
    Parse(p, u"startSession", text);
  }
  // The session id is a credential: the dump shows the reply with its text masked.
  std::string masked = qxtest::ReadFixture("start-session.xml");
  // The 9 is the length of "S-1029-AB". The fixture must contain that id, or find returns npos and
  // replace throws.
  masked.replace(masked.find("S-1029-AB"), 9, "********");
  EXPECT_TRUE(
      Logged("TvNetworkWebServices::GatewayParseReturnXML return XML string\n" + masked, kTrace));
  EXPECT_TRUE(NeverLogged("S-1029-AB"));
  EXPECT_FALSE(client.debugSoapCallLogging);  // the parameter dump keeps its constructed value
}

// Every element whose name holds "session", "token", "password" or "secret" (any case) has its
// own text masked in the dump, whatever its prefix or attributes; other text stays.
TEST_F(GatewayReply, ReplyDumpMasksSessionIdsAndTokens) {
  brindle::ConfigProperties::set(u"Debug_SoapCallLogging", u"true");
  struct Case {
    std::string reply;
    std::string shown;
  };
  // The wrapper makes each reply a full document whose method element is m, matching the method
  // name passed below.
  const std::string head = "<r><status><code>0</code></status><data><m>";
  const std::string tail = "</m></data></r>";
  // Masking covers an element's own text only: startSession matches by name, yet the ip inside it
  // stays. A comment splits text into two runs, each masked. The note holds "TOKEN-47", shorter
  // than the value searched for below, so it may stay visible. The unclosed token shows that the
  // dump is masked even when the reply does not parse.
  const Case cases[] = {
      {"<authToken>TOKEN-4711</authToken><user>ann</user>",
       "<authToken>********</authToken><user>ann</user>"},
      {"<TOKEN kind=\"bearer\">TOKEN-4711</TOKEN>", "<TOKEN kind=\"bearer\">********</TOKEN>"},
      {"<ns1:SessionID>TOKEN-4711</ns1:SessionID>", "<ns1:SessionID>********</ns1:SessionID>"},
      {"<bookSessionId><![CDATA[TOKEN-4711]]></bookSessionId>",
       "<bookSessionId>********</bookSessionId>"},
      {"<token>TOKEN<!-- c -->-4711</token>", "<token>********<!-- c -->********</token>"},
      {"<startSession><sessionId a=\"x>y\">TOKEN-4711</sessionId><ip>192.0.2.1</ip></startSession>",
       "<startSession><sessionId a=\"x>y\">********</sessionId><ip>192.0.2.1</ip></startSession>"},
      {"<sessionId/><token></token><note>session TOKEN-47</note>",
       "<sessionId/><token></token><note>session TOKEN-47</note>"},
      {"<userPassword>TOKEN-4711</userPassword>", "<userPassword>********</userPassword>"},
      {"<token>TOKEN-4711", "<token>********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    log->clear();
    Parsed p;
    Parse(p, u"m", U(head + c.reply + tail));
    EXPECT_TRUE(Logged(
        "TvNetworkWebServices::GatewayParseReturnXML return XML string\n" + head + c.shown + tail,
        kTrace));
    EXPECT_TRUE(NeverLogged("TOKEN-4711"));
  }
}

TEST_F(GatewayReply, EveryParseLeavesTheDomLibraryBalancedOnceReleased) {
  for (const char* name :
       {"start-session.xml", "status-5.xml", "no-status.xml", "nested-method.xml", "no-data.xml",
        "malformed.xml", "external-entity.xml", "declared-latin1.xml"}) {
    SCOPED_TRACE(name);
    {
      Parsed p;
      Parse(p, u"startSession", U(qxtest::ReadFixture(name)));
      // p is still alive here, so two documents are open at once and are released in reverse order
      // when the scope ends.
      Parsed q;
      Parse(q, u"getSingleSignOnUser", U(qxtest::ReadFixture(name)));
    }
    // No document or element of the parser is left behind to hold the DOM library up.
    EXPECT_EQ(xercesinit::Uses(), 0);
  }
}

TEST_F(GatewayReply, DeleteUploadFilesRemovesEachNamedFile) {
  qxtest::WriteFile(dir / "a.xml", "a");
  qxtest::WriteFile(dir / "b.zip", "b");
  // An empty name stands for no file, so b.zip must survive this call.
  client.GatewayDeleteUploadFiles(PathOf("a.xml"), String(u""));
  EXPECT_FALSE(fs::exists(dir / "a.xml"));
  EXPECT_TRUE(fs::exists(dir / "b.zip"));
  // A file that is already gone must not stop the second deletion, and the trace still names both.
  client.GatewayDeleteUploadFiles(PathOf("gone.xml"), PathOf("b.zip"));
  EXPECT_FALSE(fs::exists(dir / "b.zip"));
  EXPECT_TRUE(Logged("TvNetworkWebServices::GatewayDeleteUploadFiles: delete filename=" +
                         (dir / "gone.xml").string() + " filename=" + (dir / "b.zip").string(),
                     kTrace));
}

}  // namespace
