// Page dictionaries, page definitions, margins, scaling and formats through real documents.
#include "harness.h"

using rstest::Harness;
using rstest::InCommand;

// A class of its own gives these tests their own suite name while they keep the shared fixture.
class PageDefs : public rstest::Suite {};

namespace {
// Wraps the given elements in one page definition with PID 4 inside a complete document. The parts
// are pasted in as they are, so they must be well-formed, and the unit decides how their lengths
// are read.
std::string Def(const std::string& parts, const char* unit = "inch") {
  return std::string("<DOCUMENT RSVERSION='2.1' UNIT='") + unit + "'><PAGEDICT><PAGEDEF PID='4'>" +
         parts + "</PAGEDEF></PAGEDICT></DOCUMENT>";
}
// Cuts out the page definition up to the report section. Without a definition the whole dump comes
// back, so an error outcome stays visible in the failure message. If the report heading is absent,
// the huge length simply runs to the end of the text.
std::string PageDefDump(const std::string& dump) {
  size_t at = dump.find("PAGEDEF pid=");
  return at == std::string::npos ? dump : dump.substr(at, dump.find("  report:") - at);
}
}  // namespace

TEST_F(PageDefs, MarginsScalingAndFormatsFromAFile) {
  Harness h;
  const std::string dump = h.ParseFixture("pagedefs.xml");
  // Lengths are stored at 3600 to the inch, so 39600 is 11 inches and 30600 is 8.5. Only the part
  // before the report section is compared. Definition 2 lists all four margins with zeros for
  // three of them, while definition 3 has no margin lines at all.
  EXPECT_EQ(dump.substr(0, dump.find("  report:")),
            "DOCUMENT unit=1\n"
            "  pagedict:\n"
            "    PAGEDICT\n"
            "      pagedef:\n"
            "        PAGEDEF pid=1\n"
            "          prop 77 page-height = int(39600)\n"
            "          prop 78 page-width = int(30600)\n"
            "          prop 79 page-margin-bottom = int(7200)\n"
            "          prop 80 page-margin-left = int(3600)\n"
            "          prop 81 page-margin-right = int(1800)\n"
            "          prop 82 page-margin-top = int(900)\n"
            "          prop 84 page-orientation = orient(2)\n"
            "          prop 87 page-scaling-factor = int(80)\n"  // FACTOR wins over the page counts
            "      pagedef:\n"
            "        PAGEDEF pid=2\n"
            "          prop 77 page-height = int(-1)\n"
            "          prop 78 page-width = int(-1)\n"
            "          prop 79 page-margin-bottom = int(0)\n"
            "          prop 80 page-margin-left = int(3600)\n"
            "          prop 81 page-margin-right = int(0)\n"
            "          prop 82 page-margin-top = int(0)\n"
            "          prop 83 page-format-name = text(\"A4\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "          prop 88 page-scaling-tall = int(0)\n"
            "          prop 89 page-scaling-wide = int(0)\n"
            "      pagedef:\n"
            "        PAGEDEF pid=3\n"
            "          prop 77 page-height = int(-1)\n"
            "          prop 78 page-width = int(-1)\n"
            "          prop 83 page-format-name = text(\"CUSTOM\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "          prop 88 page-scaling-tall = int(0)\n"
            "          prop 89 page-scaling-wide = int(2)\n");
}

TEST_F(PageDefs, LengthsAreInTheDocumentUnit) {
  Harness h;
  // Centimetres go through inches and are rounded to the nearest whole number: 21 / 2.54 * 3600 is
  // 29763.78 and becomes 29764, while 29.7 gives 42094.49 and becomes 42094.
  const std::string dump = PageDefDump(h.Parse(Def("<FORMAT WIDTH='21' HEIGHT='29.7'/>", "cm")));
  EXPECT_NE(dump.find("prop 78 page-width = int(29764)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("prop 77 page-height = int(42094)"), std::string::npos) << dump;
}

TEST_F(PageDefs, RefusedPropertiesAreOnlyLogged) {
  struct Case {
    std::string parts;
    int sets;  // property sets refused, from the first
    // This list can be shorter than the number of refused sets: the FORMAT case refuses four and
    // expects three messages.
    std::vector<std::string> errors;
  } cases[] = {
      {"<MARGIN LEFT='1'/>",
       4,
       {"Can't set page margin bottom property with value : 0",
        "Can't set page margin left property with value : 3600",
        "Can't set page margin right property with value : 0",
        "Can't set page margin top property with value : 0"}},
      {"<SCALING FACTOR='75'/>", 1, {"Can't set page scaling factor property with value : 75"}},
      {"<SCALING PAGEWIDE='2' PAGETALL='3'/>",
       2,
       {"Can't set page scaling wide property with value : 2",
        "Can't set page scaling tall property with value : 3"}},
      {"<FORMAT NAME='A4' ORIENTATION='landscape'/>",
       4,
       {"Error in setPageHeight()", "Error in setPageWidth()", "Error in setFormatName()"}},
  };
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    // The log outlives a single case, so it is emptied before each one; otherwise the count below
    // would include earlier messages.
    Skein400::TraceLog::Clear();
    // Each call number is armed separately. For the MARGIN case calls 1 to 4 fail, and the extra
    // MARGIN that follows makes calls 5 to 8, which succeed and put the margins into the dump.
    for (int n = 1; n <= c.sets; ++n)
      reengine::FaultPlan::FailOn("irePropertyMapSpec::setProperty", n);
    Harness h;
    // Parsing goes on: the next element is still read.
    const std::string dump = h.Parse(Def(c.parts + "<MARGIN/>"));
    EXPECT_NE(dump.find("prop 79 page-margin-bottom"), std::string::npos) << c.parts << dump;
    std::vector<std::string> errors = Trace("Error");
    ASSERT_EQ(errors.size(), c.errors.size()) << c.parts;
    for (size_t i = 0; i < errors.size(); ++i) {
      // A trace line is a fixed prefix, the message and a bracketed source position. The text is
      // cut at the bracket, so the check does not depend on the position's details.
      EXPECT_EQ(errors[i].substr(0, errors[i].find(" [")), "**ERROR:virezi:" + c.errors[i])
          << c.parts;
      EXPECT_NE(errors[i].find(" [kresubparserRS.cpp;"), std::string::npos) << errors[i];
    }
    // Only the last message is held as the current error. It is reset afterwards so that the next
    // case starts without it.
    EXPECT_EQ(Skein400::Scope::CurrentErrorText(), c.errors.back());
    Skein400::Scope::ResetRootError();
  }
}

TEST_F(PageDefs, CreationAndAttachmentFailures) {
  struct Case {
    const char* op;
    std::string outcome;
  } cases[] = {
      {"ireSpecFactory::createPageDict", "error: can't create Page Dict"},
      {"ireDocumentSpec::setPageDict", "error: can't set Page Dict"},
      {"ireSpecFactory::createPageDef", "error: can't create page def"},
      {"irePageDictSpec::insertPageDef", "error: can't insert page def into dictionary"},
  };
  // The fault scope is made anew in each round, so one refused operation does not carry over to
  // the next. A definition without content is enough, since the dictionary and the definition are
  // each created and attached before any part would be read.
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    reengine::FaultPlan::FailOn(c.op);
    Harness h;
    EXPECT_EQ(h.Parse(Def("")), c.outcome) << c.op;
  }
  // No fault is armed any more, so these two errors come from the documents themselves: a missing
  // PID and a MARGIN whose father is the dictionary.
  Harness h;
  EXPECT_EQ(h.Parse("<DOCUMENT><PAGEDICT><PAGEDEF/></PAGEDICT></DOCUMENT>"),
            "error: Missing mandatory attribute: PAGEDEF@PID");
  EXPECT_EQ(h.Parse("<DOCUMENT><PAGEDICT><MARGIN/></PAGEDICT></DOCUMENT>"),
            "error: Element MARGIN cannot be a child of PAGEDICT");
}

TEST_F(PageDefs, DictionariesAndDefinitionsAsCommandOperands) {
  Harness h;
  // A definition of a command goes into the command, into no dictionary.
  EXPECT_EQ(InCommand(h, u"PAGEDEF", {{u"PID", u"3"}}),
            "RSCOMMAND action=1 cid=\"c\"\n  pagedef:\n    PAGEDEF pid=3\n");
  // An empty list will do, because InCommand appends the terminating pair itself.
  EXPECT_EQ(InCommand(h, u"PAGEDICT", {}),
            "RSCOMMAND action=1 cid=\"c\"\n  pagedict:\n    PAGEDICT\n");
  struct Case {
    const char* op;
    const char16_t* tag;
    std::string outcome;
  } cases[] = {
      {"ireRSCommandSpec::setPageDef", u"PAGEDEF", "error: Failed to set page spec into rscommand"},
      {"ireRSCommandSpec::setPageDict", u"PAGEDICT",
       "error: Failed to set pagedict element into rscommand"},
  };
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    reengine::FaultPlan::FailOn(c.op);
    // Both tags get the same PID attribute, and the PAGEDICT case still gets as far as the refused
    // setter.
    EXPECT_EQ(InCommand(h, c.tag, {{u"PID", u"1"}}), c.outcome) << c.op;
  }
}

TEST_F(PageDefs, ScalingAndFormatUnderADefinitionWithoutObjectStillMatchTheirEndTags) {
  // The father entry has a null object, so there is nowhere to store a property. The start tag
  // must push an entry all the same, or the end tag would be matched against PAGEDEF and refused.
  for (const char16_t* tag : {u"SCALING", u"FORMAT"}) {
    Harness h;
    h.parser.Clear();
    h.parser.PushEntry(RS_DOCUMENT, nullptr);
    h.parser.PushEntry(RS_PAGEDEF, nullptr);
    const ZuXmlAttributeValue atts[] = {{u"FACTOR", u"50"}, {nullptr, nullptr}};
    // The journal is emptied and then switched on just around the two calls, so setting up the
    // harness does not count as activity.
    reengine::Journal::Clear();
    reengine::Journal::Enable(true);
    EXPECT_NO_THROW(h.parser.StartElement(tag, atts));
    EXPECT_EQ(h.parser.TopEntry().object, nullptr);
    EXPECT_NO_THROW(h.parser.EndElement(tag));  // no "Bad closing tag"
    reengine::Journal::Enable(false);
    EXPECT_TRUE(Calls().empty());  // nothing read or set
    // The end tag removed exactly the one entry that the start tag had pushed.
    EXPECT_EQ(h.parser.TopEntry().tag, RS_PAGEDEF);
    h.parser.Clear();
  }
}
