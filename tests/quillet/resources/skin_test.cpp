#include <sstream>
#include <stdexcept>
#include <streambuf>

#include <quillet/kreskinparser.h>
#include "resources_fixture.h"
#include "ver18e/utf.h"
#include "vplib/registry.h"

using restest::kFail;
using VirEzi::ReportSpec::ireSkin;
using VirEzi::ReportSpec::ireSkinManager;

namespace {

class SkinParser : public restest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    izu_ptr<izuUnknown> created;
    ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created), 0);
    ASSERT_GE(izu_QueryInto(created.get(), izuID(ireSkinManager::izu_iid), manager), 0);
  }
  void TearDown() override {
    manager.release();
    ResourceTest::TearDown();
  }
  int32_t ParseText(const std::string& text) {
    std::istringstream in(text);
    return parser.Parse(in, manager);
  }
  int32_t ParseFile(const std::string& name) {
    std::ifstream in(qxtest::FixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return parser.Parse(in, manager);
  }
  // "name=value;..." of a skin, in name order; "(none)" when the manager has no such skin.
  std::string ValuesOf(const char16_t* name) {
    for (uint32_t i = 0; i < manager->GetSkinCount(); ++i) {
      ireSkin* s = manager->GetSkinAt(i);
      if (s->GetName() != ucs2string(name)) continue;
      std::string out;
      // The dump lists values by name; read them back through the interface.
      std::string dump = reengine::Dump(s);
      size_t pos = 0;
      while ((pos = dump.find("value \"", pos)) != std::string::npos) {
        pos += 7;
        size_t end = dump.find("\"=", pos);
        std::string key = dump.substr(pos, end - pos);
        ucs2string v;
        EXPECT_TRUE(s->GetValue(ucs2string(ver18e::Utf8ToUtf16(key)), v));
        out += key + "=" + v.to_utf8() + ";";
      }
      return out;
    }
    return "(none)";
  }
  static bool HasError(const std::string& text) {
    for (const std::string& e : ErrorTexts())
      if (e.rfind("**ERROR:virezi:" + text + " [kreskinparser;", 0) == 0) return true;
    return false;
  }

  izu_ptr<ireSkinManager> manager;
  reSkinParser parser;
};

// A stream buffer that hands out `data` and then fails with an exception.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string data) : m_data(std::move(data)) {}

 protected:
  int_type underflow() override {
    if (m_given) throw std::runtime_error("device failed");
    m_given = true;
    setg(m_data.data(), m_data.data(), m_data.data() + m_data.size());
    return traits_type::to_int_type(m_data[0]);
  }

 private:
  std::string m_data;
  bool m_given = false;
};

}  // namespace

TEST_F(SkinParser, ReadsASkinDocument) {
  EXPECT_EQ(ParseFile("skins.xml"), 0);
  EXPECT_EQ(manager->GetSkinCount(), 3u);  // the SKIN without a name asks for none
  EXPECT_EQ(ValuesOf(u"Blue"), "Background=#0000FF;Border=1px;Font= Sans Bold;");
  EXPECT_EQ(ValuesOf(u"Gr\u00FCn"), "Background=<green>;");
  // The nameless PVAL's text goes under the empty name; the nameless SKIN's values are gone.
  EXPECT_EQ(ValuesOf(u"Plain"), "=no name;Size=10;");
  EXPECT_EQ(ErrorTexts().size(), 2u);
  EXPECT_TRUE(HasError("Skin with no name"));
  EXPECT_TRUE(HasError("pval of Skin with no name"));
  EXPECT_TRUE(parser.KindStack().empty());
  EXPECT_TRUE(parser.Values().empty());
  EXPECT_EQ(parser.Manager(), manager.get());
}

TEST_F(SkinParser, ReportsGoToTheLogHistory) {
  skein::LogHistory::Configure(true, 4, 0);
  EXPECT_EQ(ParseText(""), kFail);
  auto records = skein::LogHistory::Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 4);
  EXPECT_EQ(records[0].text.rfind("**ERROR:virezi:Error  Document is empty [kreskinparser;", 0), 0u)
      << records[0].text;
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "Error  Document is empty");
  auto trace = Skein400::TraceLog::Records();
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].event, "Error");
  EXPECT_EQ(trace[0].file, "kreskinparser");
  EXPECT_EQ(trace[0].text, "**ERROR:virezi:Error  Document is empty [kreskinparser;" +
                               std::to_string(trace[0].line) + "]");
  EXPECT_NE(trace[0].function.find("reSkinParser::Parse"), std::string::npos);
}

TEST_F(SkinParser, RefusedStreams) {
  struct Case {
    const char* file;
    const char* report;  // null: refused without a report
  } cases[] = {
      {"skins-empty.xml", "Error  Document is empty"},
      {"skins-malformed.xml", "Error  mismatched tag"},
      {"skins-truncated.xml", "Error  unclosed token"},
      {"skins-other-with-text.xml", nullptr},  // text with no open skin element
      {"skins-external-entity.xml", "Error  undefined entity"},
  };
  for (const Case& cs : cases) {
    Skein400::TraceLog::Clear();
    reSkinParser p;
    std::ifstream in(qxtest::FixturePath(cs.file), std::ios::binary);
    EXPECT_EQ(p.Parse(in, manager), kFail) << cs.file;
    if (cs.report) {
      EXPECT_TRUE(HasError(cs.report))
          << cs.file << ": " << (ErrorTexts().empty() ? "" : ErrorTexts()[0]);
      EXPECT_EQ(ErrorTexts().size(), 1u) << cs.file;
    } else {
      EXPECT_TRUE(ErrorTexts().empty()) << cs.file;
    }
  }
  // Skins closed before the refusal keep their values; the entity was never read.
  EXPECT_EQ(ValuesOf(u"Closed"), "a=1;");
  EXPECT_EQ(ValuesOf(u"Broken"), "");
  EXPECT_EQ(ValuesOf(u"Done"), "a=1;");
  EXPECT_EQ(ValuesOf(u"Open"), "");
  EXPECT_EQ(ValuesOf(u"E"), "");
}

TEST_F(SkinParser, OtherElementsWithoutTextReachNothing) {
  EXPECT_EQ(ParseFile("skins-other-elements.xml"), 0);
  EXPECT_EQ(manager->GetSkinCount(), 0u);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(SkinParser, NullManagerReadsNothing) {
  izu_ptr<ireSkinManager> none;
  std::istringstream in("<SKINS/>");
  EXPECT_EQ(parser.Parse(in, none), kFail);
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(SkinParser, LargeStreamsAreReadInChunksAsOneDocument) {
  // Multi-byte characters make chunk boundaries fall inside characters too.
  std::string value;
  for (int i = 0; i < 4000; ++i)
    value +=
        "\xC3\xA9"
        "ab&amp;";
  std::string doc = "<SKINS>";
  for (int i = 0; i < 300; ++i)
    doc += "<SKIN NAME=\"s" + std::to_string(i) + "\"><PVAL NAME=\"v\">" + std::to_string(i) +
           "</PVAL></SKIN>\n";
  doc += "<SKIN NAME=\"big\"><PVAL NAME=\"long\">" + value + "</PVAL></SKIN></SKINS>";
  ASSERT_GT(doc.size(), 4u * reSkinParser::kChunkSize);
  EXPECT_EQ(ParseText(doc), 0);
  EXPECT_EQ(manager->GetSkinCount(), 301u);
  EXPECT_EQ(ValuesOf(u"s299"), "v=299;");
  std::string expected;
  for (int i = 0; i < 4000; ++i)
    expected +=
        "\xC3\xA9"
        "ab&";
  ucs2string got;
  ASSERT_TRUE(manager->GetSkinAt(300)->GetValue(ucs2string(u"long"), got));
  EXPECT_TRUE(got.to_utf8() == expected) << got.length();
}

TEST_F(SkinParser, ValuesOutsideSkinsAndSkinsWithoutObjects) {
  // Values of PVAL elements outside any SKIN join the next SKIN to close.
  EXPECT_EQ(
      ParseText("<SKINS><PVAL NAME=\"x\">1</PVAL><SKIN NAME=\"S\"><PVAL NAME=\"y\">2</PVAL></SKIN>"
                "<SKIN NAME=\"T\"/></SKINS>"),
      0);
  EXPECT_EQ(ValuesOf(u"S"), "x=1;y=2;");
  EXPECT_EQ(ValuesOf(u"T"), "");
  // No rule looks at fathers: SKIN and PVAL work at any depth.
  reSkinParser deep;
  std::istringstream in(
      "<A><B><SKIN NAME=\"D\"><C><PVAL NAME=\"z\">3<X/>4</PVAL></C></SKIN></B></A>");
  EXPECT_EQ(deep.Parse(in, manager), 0);
  EXPECT_EQ(ValuesOf(u"D"), "z=34;");
  // A skin the manager does not give: its values are dropped without a report.
  manager->SetCreateOnDemand(false);
  reSkinParser closed;
  std::istringstream in2(
      "<SKINS><SKIN NAME=\"Unknown\"><PVAL NAME=\"a\">1</PVAL></SKIN>"
      "<SKIN NAME=\"S\"><PVAL NAME=\"b\">2</PVAL></SKIN></SKINS>");
  EXPECT_EQ(closed.Parse(in2, manager), 0);
  EXPECT_EQ(ValuesOf(u"Unknown"), "(none)");
  EXPECT_EQ(ValuesOf(u"S"), "b=2;x=1;y=2;");
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(SkinParser, FailuresInsideTheParseBecomeTheFailureCode) {
  // A skin that refuses its values.
  reengine::FaultPlan::FailOn("ireSkin::SetValues", 1, -3);
  EXPECT_EQ(ParseText("<SKINS><SKIN NAME=\"S\"><PVAL NAME=\"a\">1</PVAL></SKIN></SKINS>"), kFail);
  reengine::FaultPlan::Reset();
  // A stream whose device fails with an exception.
  {
    FailingBuffer buffer("<SKINS><SKIN NAME=\"F\"></SKIN>");
    std::istream in(&buffer);
    in.exceptions(std::ios::badbit);
    reSkinParser p;
    EXPECT_EQ(p.Parse(in, manager), kFail);
  }
  // The same failure kept inside the stream: a complete document read before it does not
  // make the read a success.
  {
    FailingBuffer buffer("<SKINS/>" + std::string(reSkinParser::kChunkSize, ' '));
    std::istream in(&buffer);
    reSkinParser p;
    EXPECT_EQ(p.Parse(in, manager), kFail);
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(SkinParser, ASecondParseFeedsAFinishedParser) {
  EXPECT_EQ(ParseText("<SKINS/>"), 0);
  EXPECT_EQ(ParseText("<SKINS/>"), kFail);
  EXPECT_TRUE(HasError("Error  parsing finished"));
}

// A SKIN inside another SKIN: when the inner one closes, the outer skin is the open one again
// and receives the values gathered after that.
TEST_F(SkinParser, NestedSkinsEachReceiveTheirOwnValues) {
  EXPECT_EQ(
      ParseText(
          "<SKINS><SKIN NAME='Outer'><SKIN NAME='Inner'><PVAL NAME='a'>1</PVAL></SKIN>"
          "<PVAL NAME='b'>2</PVAL></SKIN><SKIN NAME='Next'><PVAL NAME='c'>3</PVAL></SKIN></SKINS>"),
      0);
  EXPECT_EQ(manager->GetSkinCount(), 3u);
  EXPECT_EQ(ValuesOf(u"Inner"), "a=1;");
  EXPECT_EQ(ValuesOf(u"Outer"), "b=2;");
  EXPECT_EQ(ValuesOf(u"Next"), "c=3;");
  EXPECT_EQ(parser.OpenSkin(), nullptr);
}

TEST_F(SkinParser, EachSkinReceivesOnlyTheValuesItHolds) {
  // A later skin with fewer, other and shorter values than the one before it gets exactly its
  // own: long and short texts, a value without text, and names in another order.
  const std::string longText(300, 'x');
  EXPECT_EQ(ParseText("<SKINS><SKIN NAME=\"A\"><PVAL NAME=\"b\">" + longText +
                      "</PVAL><PVAL NAME=\"a\">one</PVAL><PVAL NAME=\"c\">three</PVAL></SKIN>"
                      "<SKIN NAME=\"B\"><PVAL NAME=\"c\">3</PVAL><PVAL NAME=\"b\"/>"
                      "<PVAL NAME=\"d\">x&amp;y</PVAL></SKIN>"
                      "<SKIN NAME=\"C\"><PVAL NAME=\"b\">short</PVAL></SKIN></SKINS>"),
            0);
  EXPECT_EQ(ValuesOf(u"A"), "a=one;b=" + longText + ";c=three;");
  EXPECT_EQ(ValuesOf(u"B"), "c=3;d=x&y;");
  EXPECT_EQ(ValuesOf(u"C"), "b=short;");
  EXPECT_TRUE(parser.Values().empty());
}

TEST_F(SkinParser, LaterTextOfANameJoinsItsFirstValue) {
  // Text of a later PVAL of the same name, short or long, and text around other elements
  // join the value in order; a PVAL without text makes no value.
  const std::string longText(40, 'w');
  EXPECT_EQ(ParseText("<SKINS><SKIN NAME=\"R\"><PVAL NAME=\"a\">one</PVAL><PVAL NAME=\"b\"></PVAL>"
                      "<PVAL NAME=\"a\">" +
                      longText +
                      "</PVAL><PVAL NAME=\"c\">x<X/>y</PVAL><PVAL NAME=\"a\">!</PVAL></SKIN>"
                      "</SKINS>"),
            0);
  EXPECT_EQ(ValuesOf(u"R"), "a=one" + longText + "!;c=xy;");
  // An empty text makes an empty value, which later text extends.
  reSkinParser direct;
  const ZuXmlAttributeValue named[] = {{u"NAME", u"n"}, {nullptr, nullptr}};
  direct.StartElementHandler(u"SKINS", named);
  direct.StartElementHandler(u"PVAL", named);
  direct.CharacterDataHandler(u"", 0);
  ASSERT_EQ(direct.Values().size(), 1u);
  EXPECT_TRUE(direct.Values().begin()->second.empty());
  EXPECT_FALSE(direct.Values().begin()->second.is_null());
  direct.CharacterDataHandler(u"ab", 2);
  direct.CharacterDataHandler(u"c", 1);
  EXPECT_EQ(direct.Values().begin()->second, ucs2string(u"abc"));
}

TEST_F(SkinParser, TextGivenToTheHandlersDirectlyIsStillMended) {
  // Names and texts that do not come from the streaming parser go through UTF-8 and back: a
  // lone surrogate becomes U+FFFD.
  const ZuXmlAttributeValue named[] = {{u"NAME", u"n\xD800"}, {nullptr, nullptr}};
  parser.StartElementHandler(u"SKINS", named);
  parser.StartElementHandler(u"PVAL", named);
  EXPECT_EQ(parser.CurrentName(), zu_utf8string("n\xEF\xBF\xBD"));
  parser.CharacterDataHandler(
      u"a\xDC00"
      u"b\xD83D\xDE00",
      5);
  parser.EndElementHandler(u"PVAL");
  ASSERT_EQ(parser.Values().size(), 1u);
  const auto& [name, value] = *parser.Values().begin();
  EXPECT_EQ(name, ucs2string(u"n\xFFFD"));
  EXPECT_EQ(value, ucs2string(u"a\xFFFD"
                              u"b\xD83D\xDE00"));
}
