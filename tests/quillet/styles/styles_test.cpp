// Style dictionaries, styles and their parts through real documents.
#include "harness.h"

using rstest::Harness;

// Runs style dictionaries, single styles and style parts through the report parser and compares
// the engine's text with what is expected. Parse gives back one string for both outcomes, so a
// dump beginning with DOCUMENT means success and a text beginning with "error: " a refusal. Wrap
// supplies the document and dictionary around the styles, InCommand makes an element the operand
// of a command, and the alerter test drives StartElement and EndElement on a stack it fills by
// hand. Engine failures are planned after a FaultScope opens and before the parse that should meet
// them.
class Styles : public rstest::Suite {};

namespace {
std::string Wrap(const std::string& dict) {
  return "<DOCUMENT RSVERSION='2.1'><STYLEDICT>" + dict + "</STYLEDICT></DOCUMENT>";
}
}  // namespace

TEST_F(Styles, PropertiesOfEveryPartByIdAcrossTwoDictionaries) {
  Harness h;
  // The fixture's dump holds more than styles, so the next step cuts it where the report begins.
  // Were that marker absent, find would give npos and substr would keep the whole dump for the
  // comparison.
  const std::string dump = h.ParseFixture("styles.xml");
  const std::string manager = dump.substr(0, dump.find("  report:"));
  // Within a style the properties are printed by ascending id, whatever order they were set in. A
  // property marked noinherit is still printed, as 52 and 66 in style 5 are, which sets it apart
  // from one that is not set at all, such as 15, which has no line there.
  EXPECT_EQ(manager,
            "DOCUMENT unit=4\n"
            "  stylemanager:\n"
            "    STYLEMANAGER\n"
            "      style:\n"
            "        STYLE parent=0 sid=9\n"
            "          prop 5 background-color = color(#FF8000)\n"
            "          prop 7 background-halign = text(\"center\")\n"
            "          prop 8 background-url = text(\"bg.png\")\n"
            "          prop 9 background-inner-height = int(10)\n"
            "          prop 10 background-inner-width = int(20)\n"
            "          prop 11 background-name = text(\"paper\")\n"
            "          prop 12 background-type = text(\"tiled\")\n"
            "          prop 13 background-valign = text(\"top\")\n"
            "          prop 34 font-color = color(#102030)\n"
            "          prop 52 font-face = text(\"Verdana\")\n"
            "          prop 53 font-orientation = int(0)\n"
            "          prop 54 font-size = int(12)\n"
            "          prop 55 font-italic = bool(false)\n"
            "          prop 56 font-bold = bool(true)\n"
            "          prop 98 text-halign = text(\"right\")\n"
            "          prop 99 font-strike = bool(false)\n"
            "          prop 100 font-underline = bool(true)\n"
            "          prop 101 text-valign = text(\"middle\")\n"
            "          prop 102 text-wrap = bool(true)\n"
            "      style:\n"
            "        STYLE parent=9 sid=5\n"
            "          prop 0 hyperlink-active-color = color(#001000)\n"
            "          prop 16 border-bottom-style = borderstyle(0)\n"
            "          prop 17 border-bottom-width = int(2)\n"
            "          prop 18 border-left-color = color(#0000FF)\n"
            "          prop 19 border-left-style = borderstyle(0)\n"
            "          prop 20 border-left-width = int(2)\n"
            "          prop 22 border-right-style = borderstyle(0)\n"
            "          prop 23 border-right-width = int(2)\n"
            "          prop 25 border-top-style = borderstyle(0)\n"
            "          prop 26 border-top-width = int(2)\n"
            "          prop 52 font-face = noinherit\n"
            "          prop 66 hyperlink-hover-color = noinherit\n"
            "          prop 67 hyperlink-color = color(#00FF00)\n"
            "      style:\n"
            "        STYLE parent=5 sid=12\n");
}

// Checks the order of the setProperty calls, which the dump cannot show because it sorts by id.
// The ids are therefore read back from the engine's journal. Attribute order in the XML has no
// influence: the first BORDER gives THICK, STYLE, RGB, yet the colours are set first (24, 15, 18,
// 21), then the widths (26, 17, 20, 23), then the line styles (25, 16, 19, 22).
TEST_F(Styles, PartsSetTheirPropertiesInOrder) {
  struct Case {
    const char* part;
    // Property ids in call order. An empty list means that the part is accepted but sets nothing,
    // as with a FONT without attributes or a HLINKCOLOR that names a state but no colour.
    std::vector<int> ids;
  } cases[] = {
      {"<BORDER SIDE='all' THICK='1' STYLE='none' RGB='#000000'/>",
       {24, 15, 18, 21, 26, 17, 20, 23, 25, 16, 19, 22}},
      {"<BORDER SIDE='bottom' STYLE='solid' R='1'/>", {15, 16}},
      {"<BORDER SIDE='left' RGB='#000001'/>", {18}},
      {"<FONT ORIENTATION='0' RGB='#000000' WRAPTEXT='no' UNDERLINE='no' STRIKE='no' BOLD='no' "
       "ITALIC='no' SIZE='8' FACE='A'/>",
       {52, 54, 55, 56, 99, 100, 102, 34, 53}},
      {"<BACKGROUND INNERHEIGHT='1' INNERWIDTH='1' TYPE='t' VALIGN='v' HALIGN='h' RGB='#000000' "
       "URL='u' NAME='n'/>",
       {11, 8, 5, 7, 13, 12, 10, 9}},
      {"<HLINKCOLOR STATE='visited' RGB='#000000'/>", {110}},
      {"<HLINKCOLOR STATE='hover'/>", {}},
      {"<FONT/>", {}},
      {"<HALIGN/>", {}},
      {"<VALIGN VALUE='bottom'/>", {101}},
  };
  for (const Case& c : cases) {
    Harness h;
    reengine::Journal::Clear();
    // The journal is cleared first and records only during the parse, so that calls of the
    // previous case are not counted for this one.
    reengine::Journal::Enable(true);
    std::string dump = h.Parse(Wrap(std::string("<STYLE SID='1'>") + c.part + "</STYLE>"));
    reengine::Journal::Enable(false);
    // A refused parse ends the test here, with the message shown, instead of leaving a confusing
    // mismatch between id lists.
    ASSERT_EQ(dump.rfind("DOCUMENT", 0), 0u) << dump;
    std::vector<int> ids;
    // Only calls on STYLE objects count. The id is the number right after the opening parenthesis,
    // and stoi stops at the first character that is not a digit.
    for (const std::string& call : Calls("irePropertyMapSpec::setProperty"))
      if (call.rfind("STYLE.", 0) == 0) ids.push_back(std::stoi(call.substr(call.find('(') + 1)));
    EXPECT_EQ(ids, c.ids) << c.part;
  }
}

// The whole message is compared, so the sids and names in it count too. In the first case style 5
// names parent 9, which is declared only after it: the parent is looked up while the child is
// read, and a later declaration does not help. Keywords depend on case, since SIDE='Top' is
// refused although lower-case values such as 'bottom' are accepted.
TEST_F(Styles, FailuresWithTheirMessages) {
  struct Case {
    std::string xml;
    std::string outcome;
  } cases[] = {
      {Wrap("<STYLE SID='5' PARENT='9'/><STYLE SID='9'/>"),
       "error: Style sid=5 uses a parent style sid=9 which cannot be found"},
      {Wrap("<STYLE SID='0'/>"), "error: Null or negative sid are NOT allowed!"},
      {Wrap("<STYLE SID='-3'/>"), "error: Null or negative sid are NOT allowed!"},
      // A sid in use is refused, so that no parent cycle can be built.
      {Wrap("<STYLE SID='5'/><STYLE SID='9' PARENT='5'/><STYLE SID='5' PARENT='9'/>"),
       "error: Cannot create style spec"},
      {Wrap("<STYLE SID='1'><BORDER SIDE='Top' THICK='1'/></STYLE>"),
       "error: Unrecognized SIDE value in BORDER element"},
      {Wrap("<STYLE SID='1'><HLINKCOLOR STATE='Link'/></STYLE>"),
       "error: Unrecognized STATE value in HLINKCOLOR element"},
      {Wrap("<STYLE SID='1'><BORDER THICK='1'/></STYLE>"),
       "error: Missing mandatory attribute: BORDER@SIDE"},
      {Wrap("<STYLE SID='1'><FONT SIZE='big'/></STYLE>"),
       "error: Could not deserialize property value"},
      {"<DOCUMENT><REPORT><STYLEDICT/></REPORT></DOCUMENT>",
       "error: Element STYLEDICT cannot be a child of REPORT"},
  };
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(h.Parse(c.xml), c.outcome) << c.xml;
  }
}

// The same two styles as in the first refused dictionary, in the opposite order: with 9 declared
// before 5 the lookup succeeds and the parent id reaches the dump.
TEST_F(Styles, ParentMustComeFirstInTheDictionaryButNotInACommand) {
  Harness h;
  std::string dump = h.Parse(Wrap("<STYLE SID='9'/><STYLE SID='5' PARENT='9'/>"));
  EXPECT_NE(dump.find("STYLE parent=9 sid=5"), std::string::npos) << dump;
}

using rstest::InCommand;

TEST_F(Styles, StylesAsCommandOperands) {
  // One harness serves all the commands of this test, so a refused command must leave it usable
  // for the next one.
  Harness h;
  // The parent of a command's style is not looked up.
  EXPECT_EQ(InCommand(h, u"STYLE", {{u"SID", u"4"}, {u"PARENT", u"77"}}),
            "RSCOMMAND action=1 cid=\"c\"\n  style:\n    STYLE parent=77 sid=4\n");
  EXPECT_EQ(InCommand(h, u"STYLEDICT", {}),
            "RSCOMMAND action=1 cid=\"c\"\n  styledict:\n    STYLEMANAGER\n");
  EXPECT_EQ(InCommand(h, u"STYLE", {{u"SID", u"0"}}),
            "error: Null or negative sid are NOT allowed!");
  EXPECT_EQ(InCommand(h, u"STYLE", {{u"SID", u"-3"}}),
            "error: Null or negative sid are NOT allowed!");
  // Pairs an engine call with the operand tag that leads to it. Creating the object and handing it
  // to the command fail with different messages, so both calls are listed for each tag.
  struct Case {
    const char* op;
    const char16_t* tag;
    std::string outcome;
  } cases[] = {
      {"ireSpecFactory::createStyle", u"STYLE", "error: can't create style spec"},
      {"ireRSCommandSpec::setStyle", u"STYLE", "error: Failed to set style element into rscommand"},
      {"ireSpecFactory::createStyleManager", u"STYLEDICT", "error: can't create StyleManager"},
      {"ireRSCommandSpec::setStyleDict", u"STYLEDICT",
       "error: Failed to set styledict element into rscommand"},
  };
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    reengine::FaultPlan::FailOn(c.op);
    // STYLEDICT gets the SID attribute as well, which keeps the loop uniform; the expected message
    // comes from the failed engine call.
    EXPECT_EQ(InCommand(h, c.tag, {{u"SID", u"1"}}), c.outcome) << c.op;
  }
}

TEST_F(Styles, EngineRefusalsWithTheirMessages) {
  struct Case {
    const char* op;
    // The two kinds of failure must end alike: a creation that reports success but yields no
    // object gives the same message as one that returns an error, so the parser has to check the
    // pointer as well as the code.
    bool null;  // success without an object instead of a failure
    std::string xml;
    std::string outcome;
  } cases[] = {
      {"ireSpecFactory::createStyleManager", false, Wrap(""), "error: can't create StyleManager"},
      {"ireSpecFactory::createStyleManager", true, Wrap(""), "error: can't create StyleManager"},
      {"ireDocumentSpec::setStyleManager", false, Wrap(""), "error: can't set Style Manager"},
      {"ireStyleManager::createStyle", false, Wrap("<STYLE SID='1'/>"),
       "error: Cannot create style spec"},
      {"ireStyleSpec::setParentStyleId", false, Wrap("<STYLE SID='1'/>"),
       "error: Cannot set parent style"},
  };
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    if (c.null)
      reengine::FaultPlan::NullOn(c.op);
    else
      reengine::FaultPlan::FailOn(c.op);
    Harness h;
    EXPECT_EQ(h.Parse(c.xml), c.outcome) << c.op;
  }
  reengine::FaultScope faults;
  // STYLE objects now deny their property map interface. VALIGN has no VALUE here, so the refusal
  // shows that the map is asked for even when the part has nothing to set.
  reengine::FaultPlan::Refuse("STYLE", "IRE_PROPERTYMAPSPEC");
  Harness h;
  EXPECT_EQ(h.Parse(Wrap("<STYLE SID='1'><VALIGN/></STYLE>")),
            "error: Cannot get property map iface on style");
}

TEST_F(Styles, StyleOfAnAlerterItem) {
  Harness h;
  izu_ptr<ireElementSpec> item;  // any object stands for the alerter item here
  ASSERT_EQ(h.parser.SpecFactory()->createElement(8, item), 0);
  h.parser.Clear();
  // The item entry is on the stack but carries no object, and this must be reported just like a
  // missing item.
  h.parser.PushEntry(RS_ALERTER_ITEM, nullptr);
  h.parser.PushEntry(RS_ALERTER_ACTIONS, nullptr);
  // Attribute arrays end with a pair of null pointers, so this one is an empty list.
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  try {
    h.parser.StartElement(u"STYLE", none);
    ADD_FAILURE() << "no exception";
  } catch (const reParseException&) {
    EXPECT_EQ(h.parser.LastError(), "ALERTERITEM not found ");
  }
  // Starts again from an empty stack, this time with a real object in the item entry, so that the
  // same STYLE tag is accepted.
  h.parser.Clear();
  h.parser.PushEntry(RS_ALERTER_ITEM, item.get());
  h.parser.PushEntry(RS_ALERTER_ACTIONS, nullptr);
  const ZuXmlAttributeValue font[] = {{u"BOLD", u"yes"}, {nullptr, nullptr}};
  h.parser.StartElement(u"STYLE", none);
  ASSERT_EQ(h.parser.TopEntry().tag, RS_STYLE);
  ASSERT_NE(h.parser.TopEntry().object, nullptr);
  h.parser.StartElement(u"FONT", font);  // the style is still alive for its parts
  h.parser.EndElement(u"FONT");
  h.parser.EndElement(u"STYLE");
  // The two entries pushed by hand have no end tag to remove them, so they are cleared while item
  // still holds its object.
  h.parser.Clear();
}
