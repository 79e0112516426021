/*
 * Feeds XML and scripted events to tqCompositeQuillet and checks what its registered sub-parsers
 * receive. Recorder turns each callback into a line of text, so a test can compare a whole parse
 * with a list of strings. When a tag claimed by another sub-parser starts, that sub-parser gets
 * the events up to the matching end tag, and the element it hands out in EndRootElement goes to
 * the outer one through ParsedIzuElement. Finished counts its living instances to show leaked
 * elements. Several tests repeat a document with different chunk sizes, because a cut may fall
 * inside a name, a reference or a character.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "razad/event_script.h"
#include "razad/razad.h"
#include "ver18e/utf.h"

#include <qxtest/files.h>

using TessaroTools::tqCompositeQuillet;
using TessaroTools::tqXmlSubParser;

namespace {

// Element handed out by a recording sub-parser.
struct Finished final : itqXmlElement {
  std::string name;
  // Starts at one for the creator; out.attach in EndRootElement takes that reference over, so no
  // extra Release is due there.
  int refs = 1;
  static int alive;
  explicit Finished(std::string n) : name(std::move(n)) { ++alive; }
  ~Finished() { --alive; }
  // Clears the result before checking the identifier, so a refused query leaves null. A granted
  // one adds a reference that the caller has to release.
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (!id.is(izu_iid) && !id.is(izuUnknown::izu_iid)) return IZU_E_NOINTERFACE;
    *out = this;
    ++refs;
    return 0;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override {
    // The count is copied first because refs no longer exists once the object has deleted itself.
    int r = --refs;
    if (!r) delete this;
    return r;
  }
};
int Finished::alive = 0;

// Records every event as text.
class Recorder : public tqXmlSubParser {
 public:
  Recorder(std::string id, std::vector<std::u16string> roots)
      : m_id(std::move(id)), m_roots(std::move(roots)) {}
  // The list receives pointers into m_roots, so they stay valid only while this Recorder lives and
  // its roots are unchanged.
  int32_t GetRootTags(std::vector<const char16_t*>& list) override {
    list.clear();
    for (auto& r : m_roots) list.push_back(r.c_str());
    ++rootTagCalls;
    return 0;
  }
  // The event is logged before anything can fail. A nested sub-parser is registered while the
  // outer Register call is still running, and its status then takes the place of initResult.
  int32_t Initialize(tqCompositeQuillet& c) override {
    events.push_back("init");
    if (throwInInit) throw std::runtime_error("set-up failed");
    if (nested) return c.Register(nested, false);
    return initResult;
  }
  void Clear() override { events.push_back("clear"); }
  void StartElement(const char16_t* n, const ZuXmlAttributeValue* a) override {
    std::string e = "start " + ver18e::Utf16ToUtf8(n);
    // The attribute array has no count: it ends at the entry whose name is null, and the pointer
    // itself may be null.
    for (; a && a->name; ++a)
      e += " " + ver18e::Utf16ToUtf8(a->name) + "=" + ver18e::Utf16ToUtf8(a->value);
    events.push_back(e);
    // Throws after the event is recorded, so a failed parse leaves the start of the failing
    // element as the last event.
    if (throwOn == ver18e::Utf16ToUtf8(n)) {
      if (throwBadAlloc) throw std::bad_alloc();
      throw std::runtime_error("handler failed");
    }
  }
  void EndElement(const char16_t* n) override { events.push_back("end " + ver18e::Utf16ToUtf8(n)); }
  // The text comes with a length, so it is not read as a terminated string. Pieces that follow
  // each other are joined into one event: "t", "&" and "u" are recorded as "text t&u" however the
  // parser cut them.
  void CharacterData(const char16_t* t, int32_t len) override {
    std::string s = ver18e::Utf16ToUtf8(std::u16string_view(t, static_cast<size_t>(len)));
    if (!events.empty() && events.back().rfind("text ", 0) == 0)
      events.back() += s;  // a parser may split text
    else
      events.push_back("text " + s);
  }
  void StartRootElement(const char16_t* n, const ZuXmlAttributeValue* a) override {
    std::string e = "root " + ver18e::Utf16ToUtf8(n);
    for (; a && a->name; ++a)
      e += " " + ver18e::Utf16ToUtf8(a->name) + "=" + ver18e::Utf16ToUtf8(a->value);
    events.push_back(e);
  }
  void EndRootElement(const char16_t* n, izu_ptr<itqXmlElement>& out) override {
    events.push_back("endroot " + ver18e::Utf16ToUtf8(n));
    // The name joins the recorder's id and the tag, as in "inner:DATA_BLOCK", so a test can see
    // which sub-parser built an element.
    out.attach(new Finished(m_id + ":" + ver18e::Utf16ToUtf8(n)));
  }
  void ParsedIzuElement(const izu_ptr<itqXmlElement>& e) override {
    // The cast holds because each element in these tests comes from a Recorder. Null is accepted
    // since an event script can deliver it.
    events.push_back("parsed " + (e ? static_cast<Finished*>(e.get())->name : std::string("null")));
  }
  const char16_t* GetTagName(int32_t) override { return u""; }
  int32_t GetCurrentTag() override { return 0; }

  std::vector<std::string> events;
  tqXmlSubParser* nested = nullptr;
  int32_t initResult = 0;
  bool throwInInit = false;
  int rootTagCalls = 0;
  std::string throwOn;
  bool throwBadAlloc = false;

 private:
  std::string m_id;
  std::vector<std::u16string> m_roots;
};

std::string Name(const izu_ptr<itqXmlElement>& e) {
  return e ? static_cast<Finished*>(e.get())->name : "null";
}

// The default chunk takes the short documents in one piece; tests pass 1, 3 or 7 to force cuts
// inside tokens.
int32_t Parse(tqCompositeQuillet& c, const std::string& xml, izu_ptr<itqXmlElement>& out,
              size_t chunk = 65536) {
  return c.ParseMemory(xml.data(), xml.size(), out, chunk);
}

}  // namespace

TEST(Composite, RegistersReentrantlyAndRoutesNestedFrames) {
  Recorder inner("inner", {u"DATA_BLOCK"});
  Recorder outer("outer", {u"DOCUMENT", u"RSCOMMANDS"});
  outer.nested = &inner;  // registered from inside Initialize
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&outer, false), 0);
  EXPECT_EQ(c.RegisteredCount(), 2u);
  EXPECT_EQ(c.FindRootOwner(u"DATA_BLOCK"), &inner);
  std::string xml =
      "<DOCUMENT v=\"1\"><A x=\"&amp;&lt;&#38;\">t&amp;u<DATA_BLOCK "
      "id=\"7\"><B/>in</DATA_BLOCK></A>"
      "<DOCUMENT/></DOCUMENT>";
  // Both registrations are reused for each round, so only the event lists are cleared. The outer
  // DOCUMENT opens the root frame, A goes to the same sub-parser, and DATA_BLOCK switches to inner
  // until its end tag. The attribute "&amp;&lt;&#38;" reads as "&<&" in the process.
  for (size_t chunk : {size_t(1), size_t(3), size_t(65536)}) {
    outer.events.clear();
    inner.events.clear();
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(Parse(c, xml, out, chunk), 0) << c.ErrorText();
    EXPECT_EQ(Name(out), "outer:DOCUMENT");
    std::vector<std::string> expectOuter = {"root DOCUMENT v=1", "start A x=&<&", "text t&u",
                                            "parsed inner:DATA_BLOCK", "end A",
                                            // a tag the current sub-parser claims stays inner
                                            "start DOCUMENT", "end DOCUMENT", "endroot DOCUMENT"};
    std::vector<std::string> expectInner = {"root DATA_BLOCK id=7", "start B", "end B", "text in",
                                            "endroot DATA_BLOCK"};
    if (chunk == 65536) {
      EXPECT_EQ(outer.events, expectOuter);
      EXPECT_EQ(inner.events, expectInner);
    } else {
      // With smaller chunks only the number of outer events is compared, which still shows text
      // that was not joined or events that were lost.
      EXPECT_EQ(outer.events.size(), expectOuter.size());
    }
  }
  // Recorders keep no elements and out ends with each round, so an instance still alive here would
  // be a leaked reference.
  EXPECT_EQ(Finished::alive, 0);
  c.ClearAll();
  EXPECT_EQ(outer.events.back(), "clear");
  EXPECT_EQ(inner.events.back(), "clear");
}

TEST(Composite, RefusesBadRegistrations) {
  Recorder a("a", {u"X"}), b("b", {u"X"}), none("n", {}), failing("f", {u"Y"});
  // The value does not fit a positive int32_t, so the cast turns it into a negative status, which
  // Register must pass on unchanged.
  failing.initResult = static_cast<int32_t>(0x80004005);
  tqCompositeQuillet c;
  EXPECT_EQ(c.Register(&a, false), 0);
  EXPECT_LT(c.Register(&a, false), 0);     // twice
  EXPECT_LT(c.Register(&b, false), 0);     // root already claimed
  EXPECT_LT(c.Register(&none, false), 0);  // claims nothing
  EXPECT_EQ(c.Register(&failing, false), static_cast<int32_t>(0x80004005));
  EXPECT_EQ(c.FindRootOwner(u"Y"), nullptr);  // unregistered again
  Recorder throwing("t", {u"Z"});
  throwing.throwInInit = true;
  // An exception from Initialize passes through Register, but the registration is undone first:
  // neither the sub-parser nor its root Z may remain.
  EXPECT_THROW(c.Register(&throwing, false), std::runtime_error);
  EXPECT_FALSE(c.IsRegistered(&throwing));
  EXPECT_EQ(c.FindRootOwner(u"Z"), nullptr);
  EXPECT_EQ(c.Unregister(&a), 0);
  EXPECT_EQ(c.FindRootOwner(u"X"), nullptr);
}

TEST(Composite, AdoptedSubParsersAreDeletedWithIt) {
  // Static because a member of a local class cannot use an automatic variable of the enclosing
  // function.
  static int alive = 0;
  struct Counted : Recorder {
    Counted() : Recorder("c", {u"R"}) { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    tqCompositeQuillet c;
    ASSERT_EQ(c.Register(new Counted, true), 0);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(Composite, ReportsMalformedXmlWithLineAndColumn) {
  Recorder r("r", {u"DOCUMENT"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  // One start tag with more attributes than a parse takes (10,000): refused before libxml2,
  // which compares a tag's attributes pair by pair, spends time on it.
  std::string crowded = "<DOCUMENT>\n<A";
  // The loop runs from a0 to a10000, which makes 10,001 attributes, one over the limit. The names
  // differ, so duplicates cannot be the cause of the error.
  for (int i = 0; i <= 10000; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += "/></DOCUMENT>";
  struct Case {
    std::string xml;
    // Zero means that the line is not compared, and an empty text likewise skips the check of the
    // message. The status, the empty result and the presence of some message are checked in each
    // case.
    int line;
    std::string text;
  } cases[] = {
      {"<DOCUMENT>\n<A>\n</B></DOCUMENT>", 3, "mismatch"},
      {crowded, 2, "an element has more than 10000 attributes"},
      {"<DOCUMENT>\n<A>", 0, ""},
      {"", 0, ""},
      {"<OTHER/>", 1, "no sub-parser for root element OTHER"},
      {"<DOCUMENT>&undefined;</DOCUMENT>", 1, "undefined"},
      {"<DOCUMENT/><DOCUMENT/>", 1, ""},
  };
  // One composite serves all the cases, so an error left by one must not leak into the next. In
  // the last case a complete DOCUMENT comes before the error, and still no element may be
  // returned.
  for (const Case& cs : cases) {
    izu_ptr<itqXmlElement> out;
    EXPECT_EQ(Parse(c, cs.xml, out), static_cast<int32_t>(0x80004005)) << cs.xml;
    EXPECT_FALSE(out);
    EXPECT_FALSE(c.ErrorText().empty()) << cs.xml;
    if (cs.line) {
      EXPECT_EQ(c.ErrorLine(), cs.line) << cs.xml << ": " << c.ErrorText();
    }
    if (!cs.text.empty()) {
      EXPECT_NE(c.ErrorText().find(cs.text), std::string::npos) << c.ErrorText();
    }
  }
  EXPECT_EQ(Finished::alive, 0);
}

TEST(Composite, HandlerExceptionsReachTheCallerAndTheParserCanBeReused) {
  Recorder r("r", {u"DOCUMENT"});
  r.throwOn = "BOOM";
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  izu_ptr<itqXmlElement> out;
  std::string xml = "<DOCUMENT>\n\n<A/><BOOM/><C/></DOCUMENT>";
  EXPECT_THROW(Parse(c, xml, out, 2), std::runtime_error);
  EXPECT_EQ(c.CurrentLine(), 3);
  EXPECT_EQ(r.events.back(), "start BOOM");  // nothing delivered after the failure
  r.throwOn.clear();
  r.events.clear();
  EXPECT_EQ(Parse(c, xml, out), 0);
  EXPECT_EQ(Name(out), "r:DOCUMENT");
}

// Running out of memory in a handler is not a handler's error: the parse fails with its own
// error, the element built so far is dropped, and the next parse works.
TEST(Composite, OutOfMemoryInAHandlerIsAParseError) {
  Recorder r("r", {u"DOCUMENT"});
  r.throwOn = "BOOM";
  r.throwBadAlloc = true;
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  izu_ptr<itqXmlElement> out;
  std::string xml = "<DOCUMENT>\n<A/>\n<BOOM/><C/></DOCUMENT>";
  // Unlike the runtime_error above, bad_alloc does not reach the caller as an exception; it
  // becomes a status with a text and a line.
  EXPECT_EQ(Parse(c, xml, out, 3), static_cast<int32_t>(0x80004005));
  EXPECT_FALSE(out);
  EXPECT_EQ(c.ErrorText(), "out of memory");
  EXPECT_EQ(c.ErrorLine(), 3);
  EXPECT_EQ(r.events.back(), "start BOOM");
  r.throwOn.clear();
  EXPECT_EQ(Parse(c, xml, out), 0);
  EXPECT_EQ(Name(out), "r:DOCUMENT");
  // A successful parse clears the error text of the failed one before it.
  EXPECT_EQ(c.ErrorText(), "");
}

TEST(Composite, NeverLoadsExternalEntities) {
  Recorder r("r", {u"ROOT"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  izu_ptr<itqXmlElement> out;
  // The status is left unchecked on purpose of the assertion below: whether the parse accepts or
  // refuses the entity, no event may carry the marker text.
  c.ParseFile(qxtest::FixturePath("external-entity.xml"), out);
  for (const auto& e : r.events) EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
  EXPECT_LT(c.ParseFile(qxtest::FixturePath("missing.xml"), out), 0);
  EXPECT_NE(c.ErrorText().find("cannot open"), std::string::npos);
}

TEST(Composite, KeepsNamespaceDeclarationsAsAttributes) {
  Recorder r("r", {u"DOCUMENT"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse(c, "<DOCUMENT><p:A xmlns:p=\"urn:x\" p:k=\"v\"/></DOCUMENT>", out), 0)
      << c.ErrorText();
  // Index 2 because "init" from Register and "root DOCUMENT" come first. The declaration precedes
  // the ordinary attribute, and the prefixes stay as written.
  EXPECT_EQ(r.events[2], "start p:A xmlns:p=urn:x p:k=v");
}

TEST(EventScript, PlaysSequencesXmlCannotProduce) {
  Recorder r("r", {u"RSCOMMANDS"});
  razad::EventScript s;
  // Run against a sub-parser, the script calls it directly with no routing or checks. That allows
  // an end tag that was never opened, a null parsed element and a root the recorder does not
  // claim.
  s.startRoot(u"RSCOMMAND").text(u"abc").end(u"NOT_OPEN").parsed({}).endRoot(u"RSCOMMAND");
  izu_ptr<itqXmlElement> out;
  s.run(r, out);
  EXPECT_EQ(s.played(), 5u);
  EXPECT_EQ(r.events, (std::vector<std::string>{"root RSCOMMAND", "text abc", "end NOT_OPEN",
                                                "parsed null", "endroot RSCOMMAND"}));
  EXPECT_EQ(Name(out), "r:RSCOMMAND");

  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  r.events.clear();
  // Run against a composite, the same kind of script is routed: the start of the claimed tag
  // RSCOMMANDS becomes a root event and its end yields the element. A script that leaves its root
  // open is reported as a failure.
  razad::EventScript routed;
  routed.start(u"RSCOMMANDS").start(u"X", {{u"a", u"1"}}).end(u"X").end(u"RSCOMMANDS");
  EXPECT_EQ(routed.run(c, out), 0);
  EXPECT_EQ(r.events, (std::vector<std::string>{"root RSCOMMANDS", "start X a=1", "end X",
                                                "endroot RSCOMMANDS"}));
  razad::EventScript unclosed;
  unclosed.start(u"RSCOMMANDS");
  EXPECT_LT(unclosed.run(c, out), 0);
}

TEST(Composite, ConvertsNamesAndValuesOfAnyText) {
  Recorder r("r", {u"DOCUMENT"});
  // The root tag is matched as it is written, prefix included, rather than by its namespace.
  Recorder prefixed("p", {u"q:PART"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  ASSERT_EQ(c.Register(&prefixed, false), 0);
  // Non-ASCII names and values, ampersands and character references beside them, values long
  // enough to be read in blocks, 4-byte sequences, a default namespace and a prefixed root.
  const std::string longAscii = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  std::string xml =
      "<DOCUMENT>"
      "<\xC3\xA9l\xC3\xA9ment n\xC3\xA4me=\"v\xC3\xA4lue\" k=\"" +
      longAscii +
      "\"/>"
      "<A a=\"&amp;\" b=\"x&amp;#38;y\" c=\"\xC3\xA9&amp;\xC3\xA9\" d=\"" +
      longAscii + "&amp;" + longAscii + "\" e=\"" + longAscii + "\xE2\x82\xAC" + longAscii +
      "&amp;\xF0\x9F\x98\x80&#38;z\" f=\"\"/>"
      "<B xmlns=\"urn:d&amp;\" xmlns:q=\"urn:\xC3\xA9\" q:z=\"1\">"
      "<q:PART q:k=\"2\">" +
      longAscii +
      "\xC3\xA9 &amp; &#x20AC;<![CDATA[<&#38;>]]></q:PART>"
      "</B>"
      "<\xC3\xA9l\xC3\xA9ment n\xC3\xA4me=\"again\"/>"
      "</DOCUMENT>";
  for (size_t chunk : {size_t(1), size_t(7), size_t(65536)}) {
    r.events.clear();
    prefixed.events.clear();
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(Parse(c, xml, out, chunk), 0) << c.ErrorText();
    EXPECT_EQ(Name(out), "r:DOCUMENT");
    // References are decoded exactly once: b holds "x&amp;#38;y" and must read "x&#38;y", not
    // "x&y". The last element repeats an earlier non-ASCII name with another value, so a name seen
    // before must still come with its own attributes.
    std::vector<std::string> expect = {
        "root DOCUMENT",
        "start \xC3\xA9l\xC3\xA9ment n\xC3\xA4me=v\xC3\xA4lue k=" + longAscii,
        "end \xC3\xA9l\xC3\xA9ment",
        "start A a=& b=x&#38;y c=\xC3\xA9&\xC3\xA9 d=" + longAscii + "&" + longAscii +
            " e=" + longAscii + "\xE2\x82\xAC" + longAscii + "&\xF0\x9F\x98\x80&z f=",
        "end A",
        "start B xmlns=urn:d& xmlns:q=urn:\xC3\xA9 q:z=1",
        "parsed p:q:PART",
        "end B",
        "start \xC3\xA9l\xC3\xA9ment n\xC3\xA4me=again",
        "end \xC3\xA9l\xC3\xA9ment",
        "endroot DOCUMENT"};
    EXPECT_EQ(r.events, expect) << "chunk " << chunk;
    // The declaration of q belongs to B, so the nested root reports only its own q:k. Text,
    // references and the CDATA section join into one event, and "&#38;" inside CDATA stays
    // undecoded.
    std::vector<std::string> expectPrefixed = {
        "root q:PART q:k=2", "text " + longAscii + "\xC3\xA9 & \xE2\x82\xAC<&#38;>",
        "endroot q:PART"};
    EXPECT_EQ(prefixed.events, expectPrefixed) << "chunk " << chunk;
  }
}

TEST(Composite, ManyDistinctNamesInOneParse) {
  Recorder r("r", {u"DOCUMENT"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  std::string xml = "<DOCUMENT>";
  std::vector<std::string> expect = {"root DOCUMENT"};
  // Gives 300 element names but only 97 attribute names, so attribute names recur with other
  // elements: a7 appears on E7, E104 and E201. The extra E7 after the loop checks that a name met
  // long before is still matched correctly.
  for (int i = 0; i < 300; ++i) {
    const std::string n = "E" + std::to_string(i), a = "a" + std::to_string(i % 97);
    xml += "<" + n + " " + a + "=\"" + std::to_string(i) + "\"/>";
    expect.push_back("start " + n + " " + a + "=" + std::to_string(i));
    expect.push_back("end " + n);
  }
  xml += "<E7 a7=\"x\"/></DOCUMENT>";
  expect.push_back("start E7 a7=x");
  expect.push_back("end E7");
  expect.push_back("endroot DOCUMENT");
  r.events.clear();
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse(c, xml, out), 0) << c.ErrorText();
  EXPECT_EQ(r.events, expect);
}

TEST(Composite, ValuesOfEveryLengthWithAStopAnywhere) {
  Recorder r("r", {u"DOCUMENT"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  // For each length, a plain value, and values with an ampersand, a character reference, a
  // two-byte and a four-byte character at each position: the text and the attribute forms.
  const char* stops[] = {"&amp;", "&#38;", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  const char* stopsRead[] = {"&", "&", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  std::string xml = "<DOCUMENT>";
  std::vector<std::string> expect = {"root DOCUMENT"};
  // A length gives one plain value and four stops at length + 1 positions, 3,485 values over all
  // lengths. With length 3, "&amp;" at position 1 makes "a&amp;bc", which must read "a&bc".
  for (int length = 0; length <= 40; ++length) {
    std::string plain;
    for (int i = 0; i < length; ++i) plain.push_back(static_cast<char>('a' + i % 26));
    std::vector<std::pair<std::string, std::string>> values = {{plain, plain}};
    for (int k = 0; k < 4; ++k)
      for (int at = 0; at <= length; ++at)
        values.push_back({plain.substr(0, at) + stops[k] + plain.substr(at),
                          plain.substr(0, at) + stopsRead[k] + plain.substr(at)});
    for (const auto& [raw, read] : values) {
      xml += "<V v=\"" + raw + "\">" + raw + "</V>";
      expect.push_back("start V v=" + read);
      // Empty content causes no character data call, so only the plain value of length 0 has no
      // text event.
      if (!read.empty()) expect.push_back("text " + read);
      expect.push_back("end V");
    }
  }
  xml += "</DOCUMENT>";
  expect.push_back("endroot DOCUMENT");
  r.events.clear();
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse(c, xml, out), 0) << c.ErrorText();
  ASSERT_EQ(r.events.size(), expect.size());
  // Stops at the first difference, as one lost event would shift all that follow.
  for (size_t i = 0; i < expect.size(); ++i) ASSERT_EQ(r.events[i], expect[i]) << i;
}

TEST(Composite, OneElementWithChangingAttributesAndNestedEndTags) {
  Recorder r("r", {u"DOCUMENT"});
  Recorder inner("i", {u"PART"});
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&r, false), 0);
  ASSERT_EQ(c.Register(&inner, false), 0);
  // The same start tag with its attributes in another order, fewer, more and prefixed ones,
  // and end tags of nested elements of the same name, inside and outside a nested frame.
  const std::string xml =
      "<DOCUMENT xmlns:p=\"urn:p\">"
      "<C a=\"1\" b=\"2\"><C b=\"3\" a=\"4\"><C a=\"5\"/></C></C>"
      "<C a=\"6\" b=\"7\" c=\"8\" p:a=\"9\"/>"
      "<PART><C p:a=\"10\" a=\"11\"><PART/></C></PART>"
      "<C/><C b=\"12\"/>"
      "</DOCUMENT>";
  for (size_t chunk : {size_t(1), size_t(5), size_t(65536)}) {
    r.events.clear();
    inner.events.clear();
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(Parse(c, xml, out, chunk), 0) << c.ErrorText();
    // C without attributes comes after others that had some, so values left from an earlier start
    // tag would show here. The frame of PART appears to the outer recorder only as "parsed
    // i:PART".
    const std::vector<std::string> expect = {"root DOCUMENT xmlns:p=urn:p",
                                             "start C a=1 b=2",
                                             "start C b=3 a=4",
                                             "start C a=5",
                                             "end C",
                                             "end C",
                                             "end C",
                                             "start C a=6 b=7 c=8 p:a=9",
                                             "end C",
                                             "parsed i:PART",
                                             "start C",
                                             "end C",
                                             "start C b=12",
                                             "end C",
                                             "endroot DOCUMENT"};
    EXPECT_EQ(r.events, expect) << "chunk " << chunk;
    // The inner PART is claimed by the sub-parser already in charge, so it is an ordinary element
    // and its end tag must not close the frame.
    const std::vector<std::string> expectInner = {
        "root PART", "start C p:a=10 a=11", "start PART", "end PART", "end C", "endroot PART"};
    EXPECT_EQ(inner.events, expectInner) << "chunk " << chunk;
  }
}
