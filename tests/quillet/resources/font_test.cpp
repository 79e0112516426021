/*
 * Drives the font sub-parser in two ways: with whole XML documents sent through a composite, and
 * with start and end calls made directly on it. A document opens a font manager at its root, fills
 * logical fonts with aliases and families, and hands the manager out when the root closes. The
 * parser keeps a stack of open elements, the factory from Initialize and the manager being built,
 * and the tests follow these through good documents, refused ones and engine calls that fail.
 * Initialize has to come before the root starts, and Clear empties the stack, whose root entry
 * outlives a finished document.
 */
#include <stdexcept>

#include "razad/event_script.h"
#include <quillet/kresubparserFont.h>
#include "resources_fixture.h"
#include "vplib/registry.h"

using restest::kFail;
using TessaroTools::tqCompositeQuillet;

namespace {

// Attribute lists end with a null pair, so a list with just that pair has no attributes.
const ZuXmlAttributeValue kNoAtts[] = {{nullptr, nullptr}};

// Holds the parser under test and helpers that build XML and read results back. The parser lives
// as long as one test, so state left by one document is seen by the next unless Clear is called.
class FontParser : public restest::ResourceTest {
 protected:
  // Parses `xml` through a composite with a fresh, registered sub-parser.
  int32_t Parse(const std::string& xml, izu_ptr<itqXmlElement>& out) {
    // The composite is new for each call while the parser carries on. No explicit Initialize is
    // needed on this path, though a root started without a factory is refused. Parse exceptions
    // pass through to the caller.
    tqCompositeQuillet c;
    EXPECT_EQ(c.Register(&parser, false), 0);
    return c.ParseMemory(xml.data(), xml.size(), out);
  }
  std::string DumpOf(const std::string& xml) {
    izu_ptr<itqXmlElement> out;
    EXPECT_EQ(Parse(xml, out), 0);
    return reengine::Dump(out.get());
  }
  // The family of `platform` of the first font of a parsed document.
  FontFamilyRecord FamilyOf(const std::string& xml, const char16_t* platform = u"p") {
    izu_ptr<itqXmlElement> out;
    EXPECT_EQ(Parse(xml, out), 0);
    FontFamilyRecord rec;
    // The result arrives as a plain element, so the manager interface has to be asked for before
    // fonts can be looked up.
    izu_qi_ptr<ireFontAliasManager> manager(out);
    izu_ptr<ireLogicalFont> font;
    EXPECT_EQ(manager->FindLogicalFont(ucs2string(u"F"), font), 0);
    // If the font is missing, the failure is already recorded and the default record is returned,
    // so the caller's comparison still runs.
    if (font) {
      EXPECT_TRUE(font->FindFamily(ucs2string(platform), rec));
    }
    return rec;
  }
  // Writes the four slots in array order: regular, bold, italic, bold italic. A regular slot with
  // logical R, physical r.ttf and style 0 reads [R|r.ttf|0].
  static std::string Variants(const FontFamilyRecord& r) {
    std::string s;
    for (const FontVariant& v : r.variants)
      s += "[" + v.logical.to_utf8() + "|" + v.physical.to_utf8() + "|" + std::to_string(v.style) +
           "]";
    return s;
  }
  // The font name F and the platform p match what FamilyOf looks up, so both have to change
  // together.
  static std::string Family(const std::string& attributes) {
    return "<FONTALIASMANAGER><FONT NAME=\"F\"><FONTFAMILY PLATFORM=\"p\" NAME=\"fam\">" +
           attributes + "</FONTFAMILY></FONT></FONTALIASMANAGER>";
  }
  // A null physical leaves the PHYSICAL attribute out, while an empty string writes it with no
  // text. The parser treats the two differently, as the fill rule cases show.
  static std::string Attr(const char* bold, const char* italic, const char* logical,
                          const char* physical = nullptr) {
    std::string s = std::string("<FONTATTRIBUTE BOLD=\"") + bold + "\" ITALIC=\"" + italic +
                    "\" LOGICAL=\"" + logical + "\"";
    if (physical) s += std::string(" PHYSICAL=\"") + physical + "\"";
    return s + "/>";
  }
  // Brings the parser to an open root without any XML, leaving one entry on the stack. The
  // composite is gone when this returns, and the parser goes on working without it.
  void Start() {
    tqCompositeQuillet c;
    ASSERT_EQ(parser.Initialize(c), 0);
    parser.StartRootElement(u"FONTALIASMANAGER", kNoAtts);
  }

  SubParseFontXml parser;
};

}  // namespace

TEST_F(FontParser, RootTagsTagNamesAndFreshState) {
  // The list starts with an entry so that the size of 1 below shows it being replaced, not
  // appended to.
  std::vector<const char16_t*> list = {u"OLD"};
  EXPECT_EQ(parser.GetRootTags(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::u16string(list[0]), u"FONTALIASMANAGER");
  // A name's position is its token: 0 is the empty name and 1 to 5 are the real tags. Numbers
  // outside that range give an empty name instead of failing.
  const char16_t* names[] = {
      u"", u"FONT", u"FONTALIAS", u"FONTALIASMANAGER", u"FONTATTRIBUTE", u"FONTFAMILY"};
  for (int32_t t = 0; t < 6; ++t) EXPECT_EQ(std::u16string(parser.GetTagName(t)), names[t]);
  for (int32_t t : {6, 11, -1}) EXPECT_EQ(std::u16string(parser.GetTagName(t)), u"") << t;
  for (int32_t t = 1; t < 6; ++t) EXPECT_EQ(FindFontTagToken(names[t]), t);
  // Matching is exact: a different case, an extra letter, an empty name and a null pointer all
  // give FONT_NOTAG.
  for (const char16_t* n : {u"font", u"FONTS", u"", static_cast<const char16_t*>(nullptr)})
    EXPECT_EQ(FindFontTagToken(n), FONT_NOTAG);
  // There is no current tag while the stack is empty, and asking for one throws.
  EXPECT_THROW(parser.GetCurrentTag(), std::out_of_range);
  EXPECT_EQ(parser.FontFactory(), nullptr);
  EXPECT_EQ(parser.Manager(), nullptr);
  // A fresh record numbers its slots with their own styles, 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(parser.FamilyRecord().variants[i].style, i);
  parser.CharacterData(u"ignored", 7);  // text is never read
}

TEST_F(FontParser, InitializeFailsWithoutTheFontFactory) {
  tqCompositeQuillet c;
  {
    // Removed just for this block: the class is registered again when it ends, so the second
    // Initialize succeeds on the same parser.
    vplib::ScopedClassRemoval gone("CLSID_RE_FONTFACTORY");
    EXPECT_EQ(parser.Initialize(c), kFail);
  }
  EXPECT_EQ(parser.FontFactory(), nullptr);
  ASSERT_EQ(parser.Initialize(c), 0);
  EXPECT_NE(parser.FontFactory(), nullptr);
  // A refused interface leaves the field empty, even when a factory was held before.
  reengine::FaultPlan::Refuse("FONTFACTORY", "IRE_FONTFACTORY");
  EXPECT_EQ(parser.Initialize(c), kFail);
  EXPECT_EQ(parser.FontFactory(), nullptr);
  // With the factory field empty, starting the root is refused with the same message as when the
  // engine fails to create the manager.
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONTALIASMANAGER", kNoAtts); },
      "Can't create FONT ALIAS MANAGER");
}

TEST_F(FontParser, ReadsAFontAliasDocument) {
  izu_ptr<itqXmlElement> out;
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&parser, false), 0);
  ASSERT_EQ(c.ParseFile(qxtest::FixturePath("fonts.xml"), out), 0);
  EXPECT_EQ(reengine::Dump(out.get()),
            "FONTALIASMANAGER\n"
            "  font:\n"
            "    LOGICALFONT name=\"Sans\"\n"
            "      alias:\n"
            "        FONTALIAS name=\"Arial\" platform=\"win\"\n"
            "      alias:\n"
            "        FONTALIAS name=\"Helvetica\" platform=\"unix\"\n"
            "      family:\n"
            "        FONTFAMILY 0.regular=\"Arial\"/\"arial.ttf\"/0 1.bold=\"Arial "
            "Bold\"/\"arialbd.ttf\"/1 "
            "2.italic=\"Arial\"/\"arial.ttf\"/0 3.bolditalic=\"Arial Bold\"/\"arialbd.ttf\"/1 "
            "name=\"Arial\" "
            "platform=\"win\"\n"
            "      family:\n"
            "        FONTFAMILY 0.regular=\"Helvetica\"/\"helv.pfb\"/0 "
            "1.bold=\"Helvetica\"/\"helv.pfb\"/0 "
            "2.italic=\"Helvetica\"/\"helv.pfb\"/0 3.bolditalic=\"Helvetica\"/\"helv.pfb\"/0 "
            "name=\"Helvetica\" platform=\"unix\"\n"
            "  font:\n"
            "    LOGICALFONT name=\"Caf\xC3\xA9 & Co\"\n"
            "      family:\n"
            "        FONTFAMILY 0.regular=\"\"/\"\"/0 1.bold=\"Cafe Bold\"/\"cafebd.ttf\"/1 "
            "2.italic=\"\"/\"\"/0 "
            "3.bolditalic=\"Cafe Bold\"/\"cafebd.ttf\"/1 name=\"Cafe\" platform=\"win\"\n");
  // The manager was handed out and dropped; the root entry stays until Clear.
  EXPECT_EQ(parser.Manager(), nullptr);
  ASSERT_EQ(parser.ElementStack().size(), 1u);
  EXPECT_EQ(parser.GetCurrentTag(), FONT_FONTALIASMANAGER);
  // Clear removes the finished document's root entry, the one thing left on the stack.
  parser.Clear();
  EXPECT_TRUE(parser.ElementStack().empty());
}

// Slots that get no attribute are filled from others: bold and italic from regular, bold italic
// from a given bold or else a given italic. A physical name is copied together with its style, so
// with regular alone all four slots say style 0. Logical and physical are filled separately: a
// bold B without a physical name becomes B with r.ttf and style 0, and bold italic follows it.
TEST_F(FontParser, FillRuleOfMissingVariants) {
  struct Case {
    const char* what;
    // Goes between the FONTFAMILY tags. Flags are compared exactly: True, 1 and true with a space
    // around it all count as false, so both attributes of that case land in the regular slot and
    // the later one wins.
    std::string attributes;
    const char* variants;
  } cases[] = {
      {"regular only", Attr("false", "false", "R", "r.ttf"),
       "[R|r.ttf|0][R|r.ttf|0][R|r.ttf|0][R|r.ttf|0]"},
      {"regular and bold",
       Attr("false", "false", "R", "r.ttf") + Attr("true", "false", "B", "b.ttf"),
       "[R|r.ttf|0][B|b.ttf|1][R|r.ttf|0][B|b.ttf|1]"},
      // An empty physical name is copied with its style like any other.
      {"bold only", Attr("true", "false", "B", "b.ttf"), "[||0][B|b.ttf|1][||0][B|b.ttf|1]"},
      {"italic only", Attr("false", "true", "I", "i.ttf"), "[||0][||0][I|i.ttf|2][I|i.ttf|2]"},
      {"bold logical without physical",
       Attr("false", "false", "R", "r.ttf") + Attr("true", "false", "B"),
       "[R|r.ttf|0][B|r.ttf|0][R|r.ttf|0][B|r.ttf|0]"},
      {"all four",
       Attr("false", "false", "R", "r") + Attr("true", "false", "B", "b") +
           Attr("false", "true", "I", "i") + Attr("true", "true", "BI", "bi"),
       "[R|r|0][B|b|1][I|i|2][BI|bi|3]"},
      {"second attribute of a variant: its logical wins, the first physical stays",
       Attr("false", "false", "R1", "r1") + Attr("false", "false", "R2"),
       "[R2|r1|0][R2|r1|0][R2|r1|0][R2|r1|0]"},
      {"an empty PHYSICAL is given and empty",
       Attr("false", "false", "R", "r") + Attr("false", "false", "R", ""),
       "[R||0][R||0][R||0][R||0]"},
      {"only \"true\" selects", Attr("True", "1", "A", "a") + Attr(" true", "true ", "C", "c"),
       "[C|c|0][C|c|0][C|c|0][C|c|0]"},
      {"no attributes", "", "[||0][||0][||0][||0]"},
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(Variants(FamilyOf(Family(cs.attributes))), cs.variants) << cs.what;
    // A parsed document leaves its root entry on the stack; without this the entries would pile up
    // from case to case.
    parser.Clear();
  }
}

TEST_F(FontParser, EachFamilyStartsFromAFreshRecord) {
  // Has to be on before parsing, since the calls made while parsing are what is compared.
  reengine::Journal::Enable(true);
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse("<FONTALIASMANAGER><FONT NAME=\"F\">"
                  "<FONTFAMILY PLATFORM=\"a\" NAME=\"one\">" +
                      Attr("true", "true", "X", "x") +
                      "</FONTFAMILY>"
                      "<FONTFAMILY PLATFORM=\"b\" NAME=\"two\">" +
                      Attr("false", "false", "Y", "y") +
                      "</FONTFAMILY>"
                      "</FONT></FONTALIASMANAGER>",
                  out),
            0);
  std::vector<std::string> calls;
  // Keeps the calls made on fonts and managers and cuts each entry after its first dot, which
  // drops the object label and leaves the method with its arguments.
  for (const std::string& e : reengine::Journal::Entries())
    if (e.find("LOGICALFONT#") == 0 || e.find("FONTALIASMANAGER#") == 0)
      calls.push_back(e.substr(e.find('.') + 1));
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "ireLogicalFont::SetName(\"F\")");
  // Family a gives just a bold italic X. Bold and italic are filled from the empty regular, so
  // they carry style 0 and not the 1 and 2 of a fresh record.
  EXPECT_EQ(
      calls[1],
      "ireLogicalFont::SetFamily(\"a\",\"one\",\"\"/\"\"/0,\"\"/\"\"/0,\"\"/\"\"/0,\"X\"/\"x\"/3)");
  // Family b gives just a regular Y. Its bold italic is Y too, so the X of family a didn't carry
  // over into this record.
  EXPECT_EQ(calls[2],
            "ireLogicalFont::SetFamily(\"b\",\"two\",\"Y\"/\"y\"/0,\"Y\"/\"y\"/0,\"Y\"/\"y\"/"
            "0,\"Y\"/\"y\"/0)");
  // The font joins the manager last, after its name and both families are set.
  EXPECT_EQ(calls[3], "ireFontAliasManager::AddLogicalFont(\"F\")");
}

TEST_F(FontParser, RootOnlyNestedManagersAndSecondDocuments) {
  EXPECT_EQ(DumpOf(restest::ReadFixture("font-root-only.xml")), "FONTALIASMANAGER\n");
  EXPECT_EQ(parser.ElementStack().size(), 1u);
  // A second document without Clear: its root goes above the first one's and reads normally.
  EXPECT_EQ(DumpOf(restest::ReadFixture("font-nested-manager.xml")),
            "FONTALIASMANAGER\n"
            "  font:\n"
            "    LOGICALFONT name=\"Outer\"\n"
            "  font:\n"
            "    LOGICALFONT name=\"Inner\"\n"
            "      alias:\n"
            "        FONTALIAS name=\"Geneva\" platform=\"mac\"\n");
  // One root entry for each document. The nested manager had an entry too, but its end tag removed
  // it.
  ASSERT_EQ(parser.ElementStack().size(), 2u);
  EXPECT_EQ(parser.ElementStack()[0].tag, FONT_FONTALIASMANAGER);
  EXPECT_EQ(parser.ElementStack()[1].tag, FONT_FONTALIASMANAGER);
}

TEST_F(FontParser, RefusalsOfStartTags) {
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONTS", kNoAtts); }, "Unknown tag: FONTS");
  // FONT is a known tag and lacks its mandatory NAME, yet the message is about position, so the
  // check of the first tag comes before the one on attributes.
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONT", kNoAtts); },
      "First tag must be FONTALIASMANAGER");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONTALIASMANAGER", kNoAtts); },
      "Can't create FONT ALIAS MANAGER");  // not initialised
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONT", kNoAtts); }, "First tag must be FONTALIASMANAGER");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"\u00C9", kNoAtts); }, "Unknown tag: \xC3\x89");
  // The root's own name passes the first tag check, but through StartElement on an empty stack it
  // ends in out_of_range, not in a parse error.
  EXPECT_THROW(parser.StartElement(u"FONTALIASMANAGER", kNoAtts), std::out_of_range);
  EXPECT_TRUE(parser.ElementStack().empty());

  Start();
  const ZuXmlAttributeValue named[] = {{u"NAME", u"F"}, {nullptr, nullptr}};
  // The factory call is tried twice, once failing and once succeeding without an object. Both have
  // to give the same refusal, because a font without an object can't be filled.
  reengine::FaultPlan::FailOn("ireFontFactory::CreateLogicalFont");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONT", named); }, "Can't create FONT LOGICAL FONT");
  reengine::FaultPlan::NullOn("ireFontFactory::CreateLogicalFont");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONT", named); }, "Can't create FONT LOGICAL FONT");
  EXPECT_EQ(parser.ElementStack().size(), 1u);  // refused elements are not pushed
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONT", kNoAtts); },
      "Missing mandatory attribute: FONT@NAME");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONTFAMILY", kNoAtts); },
      "Element FONTFAMILY cannot be a child of FONTALIASMANAGER");
  parser.StartElement(u"FONT", named);
  const ZuXmlAttributeValue platformOnly[] = {{u"PLATFORM", u"p"}, {nullptr, nullptr}};
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONTALIAS", platformOnly); },
      "Missing mandatory attribute: FONTALIAS@NAME");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"FONTATTRIBUTE", kNoAtts); },
      "Element FONTATTRIBUTE cannot be a child of FONT");
  // The root and the one accepted FONT; none of the refused children was added.
  EXPECT_EQ(parser.ElementStack().size(), 2u);
  parser.EndElement(u"FONT");
  parser.Clear();
}

TEST_F(FontParser, RootCreationFailuresAndNullObjects) {
  tqCompositeQuillet c;
  // Initialised first, so the factory is there and the refusals below come from creating the
  // manager.
  ASSERT_EQ(parser.Initialize(c), 0);
  reengine::FaultPlan::FailOn("ireFontFactory::CreateFontAliasManager");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONTALIASMANAGER", kNoAtts); },
      "Can't create FONT ALIAS MANAGER");
  // A creation that succeeds without an object is refused the same way.
  reengine::FaultPlan::NullOn("ireFontFactory::CreateFontAliasManager");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"FONTALIASMANAGER", kNoAtts); },
      "Can't create FONT ALIAS MANAGER");
  EXPECT_TRUE(parser.ElementStack().empty());
}

TEST_F(FontParser, RefusalsOfEndTags) {
  Start();
  // Only the root is open, and EndElement doesn't close it; that is the job of EndRootElement.
  ExpectParseError(
      parser, [&] { parser.EndElement(u"FONTALIASMANAGER"); }, "Unmatched closing tag");
  razad::EventScript s;
  // Leaves root, FONT and FONTFAMILY open. FONTFAMILY is on top, so closing FONT is refused, with
  // the same message that an unknown name or a null one gets.
  s.start(u"FONT", {{u"NAME", u"F"}}).start(u"FONTFAMILY", {{u"PLATFORM", u"p"}, {u"NAME", u"n"}});
  s.run(parser);
  ExpectParseError(
      parser, [&] { parser.EndElement(u"FONT"); }, "Bad closing tag");
  ExpectParseError(
      parser, [&] { parser.EndElement(u"NOTATAG"); }, "Bad closing tag");
  ExpectParseError(
      parser, [&] { parser.EndElement(nullptr); }, "Bad closing tag");
  // The refused end tags removed nothing, which is why the root end below is refused too, until
  // the children are closed from the inside out.
  ASSERT_EQ(parser.ElementStack().size(), 3u);
  izu_ptr<itqXmlElement> out;
  ExpectParseError(
      parser, [&] { parser.EndRootElement(u"FONTALIASMANAGER", out); },
      "Bad closing FONTALIASMANAGER");
  parser.EndElement(u"FONTFAMILY");
  parser.EndElement(u"FONT");
  parser.EndRootElement(u"FONTALIASMANAGER", out);
  ASSERT_TRUE(out);
  // The manager is gone: a second root end is refused, and so is a FONT closed after it.
  ExpectParseError(
      parser, [&] { parser.EndRootElement(u"FONTALIASMANAGER", out); },
      "Bad closing FONTALIASMANAGER");
  const ZuXmlAttributeValue named[] = {{u"NAME", u"Late"}, {nullptr, nullptr}};
  // The root entry is still on the stack, so a FONT can open here. It needs the manager only when
  // it closes, and that is where it fails.
  parser.StartElement(u"FONT", named);
  ExpectParseError(
      parser, [&] { parser.EndElement(u"FONT"); }, "");
  parser.Clear();
  // With an empty stack the root end changes nothing.
  izu_ptr<itqXmlElement> kept(out);
  parser.EndRootElement(u"FONTALIASMANAGER", out);
  // The second pointer holds its own reference, so the comparison is with an object that is still
  // alive.
  EXPECT_EQ(out.get(), kept.get());
}

TEST_F(FontParser, FontTakenByANestedFontIsNotUsedAfterwards) {
  // The inner FONT replaces and hands over the open font; the outer FONT has none left.
  const std::string xml =
      "<FONTALIASMANAGER><FONT NAME=\"Outer\"><FONTALIASMANAGER><FONT "
      "NAME=\"Inner\"/></FONTALIASMANAGER>"
      "<FONTALIAS PLATFORM=\"p\" NAME=\"a\"/></FONT></FONTALIASMANAGER>";
  izu_ptr<itqXmlElement> out;
  // Closing Inner passes it to the manager and leaves no open font. The FONTALIAS that follows
  // still has Outer as its parent on the stack, but no font to add to, so it has to be refused
  // with a parse exception.
  EXPECT_THROW(Parse(xml, out), reParseException);
  const std::string family =
      "<FONTALIASMANAGER><FONT NAME=\"Outer\"><FONTALIASMANAGER><FONT "
      "NAME=\"Inner\"/></FONTALIASMANAGER>"
      "<FONTFAMILY PLATFORM=\"p\" NAME=\"a\"/></FONT></FONTALIASMANAGER>";
  // The same through FONTFAMILY. There is no Clear in between, so this document starts above the
  // entries the first one left open.
  EXPECT_THROW(Parse(family, out), reParseException);
  // Neither document reached its root end, the step that hands out a result.
  EXPECT_FALSE(out);
}

TEST_F(FontParser, RefusedDocumentsKeepWhatWasBuilt) {
  struct Case {
    const char* file;
    const char* message;
    // How many fonts had been added to the manager when the document was refused.
    size_t fonts;
  } cases[] = {
      {"font-missing-name.xml", "Missing mandatory attribute: FONT@NAME", 1},
      {"font-wrong-father.xml", "Element FONTALIAS cannot be a child of FONTALIASMANAGER", 0},
  };
  for (const Case& cs : cases) {
    izu_ptr<itqXmlElement> out;
    tqCompositeQuillet c;
    ASSERT_EQ(c.Register(&parser, false), 0);
    EXPECT_THROW(c.ParseFile(qxtest::FixturePath(cs.file), out), reParseException) << cs.file;
    EXPECT_EQ(parser.LastError(), cs.message);
    EXPECT_FALSE(out);
    // After a finished document this would be null; a refused one leaves the manager in place,
    // with the fonts it already took.
    ASSERT_NE(parser.Manager(), nullptr) << cs.file;
    EXPECT_EQ(parser.Manager()->GetLogicalFontCount(), cs.fonts) << cs.file;
    parser.Clear();
  }
}

// A failing status from any of these four engine calls has to stop the parse and come out
// unchanged as the exception's code, for example -8 from AddAlias.
TEST_F(FontParser, EngineFailuresAreNotReportedAsSuccess) {
  struct Case {
    const char* op;
    int32_t status;
  } cases[] = {
      {"ireLogicalFont::SetName", -7},
      {"ireLogicalFont::AddAlias", -8},
      {"ireLogicalFont::SetFamily", -9},
      {"ireFontAliasManager::AddLogicalFont", -10},
  };
  const std::string xml = restest::ReadFixture("fonts.xml");
  for (const Case& cs : cases) {
    reengine::FaultPlan::FailOn(cs.op, 1, cs.status);
    izu_ptr<itqXmlElement> out;
    try {
      Parse(xml, out);
      // Reached only when the parse got through despite the planned failure.
      ADD_FAILURE() << cs.op;
    } catch (const ZuException& e) {
      EXPECT_EQ(e.code(), cs.status) << cs.op;
    }
    reengine::FaultPlan::Reset();
    // The parse broke off with elements open, so the stack has to be emptied before the next case.
    parser.Clear();
  }
}

TEST_F(FontParser, RefusedElementInterfaceThrowsItsStatus) {
  Start();
  // The manager exists by now, so what fails is the request for its element interface when the
  // root closes, and nothing is handed out.
  reengine::FaultPlan::Refuse("FONTALIASMANAGER", "IRA_ZAD_ELEMENT");
  izu_ptr<itqXmlElement> out;
  try {
    parser.EndRootElement(u"FONTALIASMANAGER", out);
    ADD_FAILURE() << "no exception";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), IZU_E_NOINTERFACE);
  }
  EXPECT_FALSE(out);
  EXPECT_NE(parser.Manager(), nullptr);  // kept until the next root or the destructor
}
