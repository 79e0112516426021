// The checker's repairs of background fills, alerter conditions and obsolete alternate styles,
// through real documents.
#include <sstream>

#include "checker/krecheckintegratyRS.h"
#include "harness.h"
#include "vplib/registry.h"

using rstest::Harness;

// Runs whole documents through the parser and the checker and compares the engine's dump, the
// logged warnings and, in one test, the journal of engine calls. Three repairs are covered: the
// fill derived for backgrounds, the conditions given to alerter items, and the folding of styles
// into elements where an obsolete alternate style is found. Each has tests for what it changes,
// for the versions or elements it leaves alone, and for engine calls that fail midway. One test
// skips the parser and calls the checker on objects it builds itself, because it needs a cycle of
// style parents.
class Repairs : public rstest::Suite {};

namespace {
// Cuts the dump from the first `from` up to, but not including, the next `to`: in "xxAByyC" the
// marks "AB" and "C" give "AByy". A missing `from` returns the whole dump, so that a failed
// comparison shows it all. A missing `to` cuts through to the end, because substr limits the huge
// count.
std::string Between(const std::string& dump, const std::string& from, const std::string& to) {
  const size_t a = dump.find(from);
  if (a == std::string::npos) return dump;
  return dump.substr(a, dump.find(to, a) - a);
}
// The fill follows from what the style has: colour and picture give 2, a picture alone gives 1,
// and a colour alone gives 0. Style 4 has no background property and gets no fill.
const char* kStyles1 =
    "      style:\n"
    "        STYLE parent=5 sid=1\n"
    "          prop 5 background-color = color(#FF0000)\n"
    "          prop 6 background-fill = bgfill(2)\n"
    "          prop 8 background-url = text(\"bg.png\")\n"
    "      style:\n"
    "        STYLE parent=5 sid=2\n"
    "          prop 6 background-fill = bgfill(1)\n"
    "          prop 8 background-url = text(\"bg.png\")\n"
    "      style:\n"
    "        STYLE parent=5 sid=3\n"
    "          prop 5 background-color = color(#00FF00)\n"
    "          prop 6 background-fill = bgfill(0)\n"
    "          prop 11 background-name = text(\"paper\")\n"
    "      style:\n"
    "        STYLE parent=5 sid=4\n"
    "          prop 56 font-bold = bool(true)\n";
}  // namespace

TEST_F(Repairs, BackgroundFillOfStylesAndStyleActionsInOlderDocuments) {
  Harness h;
  const std::string dump = h.ParseFixture("background-1.0.xml");
  // Style 5, the parent of the four, comes after them in the dump and so marks the end of the cut.
  EXPECT_EQ(Between(dump, "      style:\n        STYLE parent=5 sid=1",
                    "      style:\n        STYLE sid=5"),
            kStyles1);
  // The style action gets its fill and keeps its empty name; the content action is untouched.
  EXPECT_EQ(Between(dump, "              style-action:", "              conditions:"),
            "              style-action:\n"
            "                STYLE\n"
            "                  prop 6 background-fill = bgfill(1)\n"
            "                  prop 8 background-url = text(\"alert.png\")\n"
            "                  prop 11 background-name = text(\"\")\n"
            "              content-action:\n"
            "                CELL content=1,\"!\" formatcustom=\"\",number formatnumber=\"\"\n");
}

TEST_F(Repairs, BackgroundFillLeavesVersionTwoAlone) {
  for (const char* version : {"2.0", "2.3"}) {
    SCOPED_TRACE(version);
    Harness h;
    const std::string dump =
        h.Parse(std::string("<DOCUMENT RSVERSION='") + version +
                "'><STYLEDICT><STYLE SID='1'><BACKGROUND RGB='#FF0000' NAME=''/></STYLE>"
                "</STYLEDICT></DOCUMENT>");
    // Together the two checks show that the background was read, empty name included, and that
    // just the fill is missing.
    EXPECT_EQ(dump.find("background-fill"), std::string::npos) << dump;
    EXPECT_NE(dump.find("background-name"), std::string::npos) << dump;
  }
}

// The first three faults hit the walk over the alerters and leave the styles without fills as
// well. A single alerter or style that cannot be fetched costs one warning, and the repair goes on
// with the rest.
TEST_F(Repairs, BackgroundFillFailures) {
  struct Case {
    const char* op;
    std::vector<std::string> warnings;
    bool stylesRepaired;
  } cases[] = {
      {"ireAlerterDictSpec::getAlerterIds", {"Error in getting alerter ids"}, false},
      {"ireAlerterSpec::getItem", {"Error in getting alerter item"}, false},
      {"ireAlerterItemSpec::getAction", {"Error in getting alerter's action"}, false},
      {"ireAlerterDictSpec::getAlerter", {"Error in getting alerter with id=2"}, true},
      {"ireStyleManager::getStyle", {"Error in getting style with sid=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    reengine::FaultPlan::Reset();
    Skein400::TraceLog::Clear();
    // The fault strikes one call: with getStyle just the first style, sid 1, is reported, and
    // style 2 is still repaired.
    reengine::FaultPlan::FailOn(c.op);
    Harness h;
    const std::string dump = h.ParseFixture("background-1.0.xml");
    std::vector<std::string> warnings;
    // Keeps the message between "virezi:", which is 7 characters long, and the " [" that follows
    // it. A record "virezi:Error in getting alerter ids [...]" gives "Error in getting alerter
    // ids".
    for (const std::string& w : Trace("Warning"))
      warnings.push_back(w.substr(w.find("virezi:") + 7, w.find(" [") - w.find("virezi:") - 7));
    EXPECT_EQ(warnings, c.warnings);
    // The text searched for belongs to style 2. The repaired style action also has fill 1, but its
    // picture is alert.png and its indentation is deeper, so it cannot match by mistake.
    EXPECT_EQ(dump.find("bgfill(1)\n          prop 8 background-url = text(\"bg.png\")") !=
                  std::string::npos,
              c.stylesRepaired)
        << dump;
  }
}

TEST_F(Repairs, EveryAlerterItemLeavesWithConditions) {
  // The journal must be on before the parse, because the setConditions calls are counted from it
  // at the end.
  reengine::Journal::Enable(true);
  Harness h;
  const std::string dump = h.Parse(
      "<DOCUMENT RSVERSION='2.2'><ALERTER_DICT>"
      "<ALERTER ID='1'><ALERTER_ITEM><DATA_ALERTER_CONDS><C/></DATA_ALERTER_CONDS></ALERTER_ITEM>"
      "<ALERTER_ITEM/></ALERTER>"
      "<ALERTER ID='2'><ALERTER_ITEM/></ALERTER></ALERTER_DICT></DOCUMENT>");
  // No blank line follows in the dump, so the cut runs to its end and the expected text keeps its
  // last line break.
  EXPECT_EQ(Between(dump, "  alerterdict:", "\n\n"),
            "  alerterdict:\n"
            "    ALERTER_DICT\n"
            "      alerter:\n"
            "        ALERTER id=1\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n"
            "                  C\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n"
            "      alerter:\n"
            "        ALERTER id=2\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n");
  // One set by the parser for the item read with conditions, one by the checker per other item.
  EXPECT_EQ(Calls("ireAlerterItemSpec::setConditions").size(), 3u);
}

TEST_F(Repairs, ItemsThatCannotBeReachedAreSkippedSilently) {
  // Just the first call fails: the first item stays without conditions while the second still
  // receives them, so one unreachable item does not end the walk.
  reengine::FaultPlan::FailOn("ireAlerterSpec::getItemPointer");
  Harness h;
  const std::string dump = h.Parse(
      "<DOCUMENT RSVERSION='2.2'><ALERTER_DICT><ALERTER "
      "ID='1'><ALERTER_ITEM/><ALERTER_ITEM/></ALERTER>"
      "</ALERTER_DICT></DOCUMENT>");
  EXPECT_EQ(Between(dump, "        ALERTER id=1", "\n\n"),
            "        ALERTER id=1\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "          item:\n"
            "            ALERTER_ITEM\n"
            "              conditions:\n"
            "                DATA_ALERTER_CONDS\n");
  EXPECT_TRUE(Trace("Warning").empty());
}

TEST_F(Repairs, ObsoleteAlternateStylesCollapseTheTableBody) {
  Harness h;
  const std::string dump = h.ParseFixture("collapse-1.0.xml");
  // The end mark is BAG with four more spaces before it than the zone element bid=8 has. The cut
  // therefore passes that element and stops at the first BAG nested in it, which leaves a bare
  // "child:" as the last line.
  EXPECT_EQ(Between(dump, "                AXIS id=0", "                    BAG"),
            "                AXIS id=0\n"
            "                  prop 49 = altstyle(1)\n"
            "                  altstyle:\n"
            "                    ALTSTYLE\n"
            "                      prop 2 = int(2)\n"
            "                      prop 5 background-color = color(#EEEEEE)\n"
            "                      prop 6 background-fill = bgfill(0)\n"
            "              child:\n"
            "                BAG bid=8 sid=21 zone=H1/0,V1/0\n"
            "                  child:\n"
            "                    CELL bid=3 sid=12\n"
            "                      prop 54 font-size = int(8)\n"
            "                      prop 55 font-italic = bool(true)\n"
            "                      prop 56 font-bold = bool(true)\n"
            "                  child:\n"
            "                    CELL bid=4 sid=12\n"
            "                  child:\n"
            "                    CELL bid=5 sid=20\n"
            "                      prop 71 = bool(true)\n"
            "                  child:\n");
  // A child of the body zone is folded; what is nested below it is not visited.
  EXPECT_NE(dump.find("BAG bid=6 sid=12\n                      prop 54 font-size = int(8)"),
            std::string::npos);
  // This cell sits one level below a folded child and keeps sid 5, with no properties copied into
  // it.
  EXPECT_NE(dump.find("                        CELL bid=7 sid=5\n"), std::string::npos) << dump;
  EXPECT_EQ(Trace("S").size(), 6u);
  EXPECT_NE(std::find(Trace("S").begin(), Trace("S").end(),
                      "virezi:Found obsolete altstyle schema: must collapse styles"),
            Trace("S").end());
}

TEST_F(Repairs, ObsoleteAlternateStyleWarnings) {
  struct Case {
    const char* alt;
    std::vector<std::string> warnings;
  } cases[] = {
      {"DSTSID='12' SRCSID='99' FREQUENCY='1'",
       {"Cannot get src style of obsolete altstyle: srcsid=99"}},
      {"DSTSID='77' SRCSID='7' FREQUENCY='1'",
       {"Cannot find dst style of obsolete altstyle: dstsid=77"}},
  };
  // The document declares styles 12 and 7. In the first case the source 99 is missing and in the
  // second the destination 77, and each case has to log exactly one warning.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alt);
    Skein400::TraceLog::Clear();
    Harness h;
    h.Parse(
        std::string(
            "<DOCUMENT RSVERSION='1.0'><STYLEDICT><STYLE SID='12'/><STYLE SID='7'><FONT "
            "BOLD='yes'/>"
            "</STYLE></STYLEDICT><REPORT RID='1'><PAGE_BODY><VTABLE><AXIS><ALTSTYLES><ALTSTYLE ") +
        c.alt +
        "/></ALTSTYLES></AXIS><ZONE><CELL "
        "SID='12'/></ZONE></VTABLE></PAGE_BODY></REPORT></DOCUMENT>");
    std::vector<std::string> warnings;
    for (const std::string& w : Trace("Warning"))
      warnings.push_back(w.substr(w.find("virezi:") + 7, w.find(" [") - w.find("virezi:") - 7));
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Version 2.0: every axis gets alternate styles enabled, nothing is converted or collapsed.
TEST_F(Repairs, VersionTwoOnlyEnablesAlternateStyles) {
  Harness h;
  const std::string dump = h.Parse(
      "<DOCUMENT RSVERSION='2.0'><REPORT "
      "RID='1'><PAGE_BODY><VTABLE><AXIS><ALTSTYLES><ALTSTYLE/></ALTSTYLES>"
      "</AXIS><ZONE><CELL/></ZONE></VTABLE></PAGE_BODY></REPORT></DOCUMENT>");
  EXPECT_NE(dump.find("prop 49 = altstyle(1)"), std::string::npos) << dump;
  // Property 71 is the flag that the collapse walk puts on elements it cannot fold, so its absence
  // shows that the walk did not run.
  EXPECT_EQ(dump.find("prop 71"), std::string::npos) << dump;
  // In a 2.1 document the axis is left without property 49, so enabling alternate styles stops
  // between these two versions.
  Harness current;
  EXPECT_EQ(
      current
          .Parse("<DOCUMENT RSVERSION='2.1'><REPORT RID='1'><PAGE_BODY><VTABLE><AXIS/></VTABLE>"
                 "</PAGE_BODY></REPORT></DOCUMENT>")
          .find("prop 49"),
      std::string::npos);
}

namespace {
// Creates the engine's factory by class id and asks it for the factory interface. When the
// creation fails the query is skipped and an empty pointer goes back, which the caller has to
// assert on.
izu_ptr<ireSpecFactory> Factory() {
  izu_ptr<izuUnknown> made;
  izu_ptr<ireSpecFactory> factory;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), made) >= 0 && made)
    izu_QueryInto(made.get(), izuID(ireSpecFactory::izu_iid), factory);
  return factory;
}
}  // namespace

// Styles whose parents form a cycle end the collapse walk as a chain without a recorded style
// would: the element is flagged, nothing is copied, and the walk ends.
TEST_F(Repairs, ParentCycleEndsTheCollapseWalk) {
  // The document is put together by hand through the factory, so that the parents can be set
  // freely after both styles exist.
  izu_ptr<ireSpecFactory> factory = Factory();
  ASSERT_TRUE(factory);
  izu_ptr<ireDocumentSpec> document;
  izu_ptr<ireStyleManager> manager;
  ASSERT_EQ(factory->createDocument(document), 0);
  ASSERT_EQ(factory->createStyleManager(manager), 0);
  ASSERT_EQ(document->setStyleManager(manager.get()), 0);
  izu_ptr<ireStyleSpec> five, nine;
  ASSERT_EQ(manager->createStyle(5, five), 0);
  ASSERT_EQ(manager->createStyle(9, nine), 0);
  // Style 5 names 9 as its parent and 9 names 5, so following parents from 5 gives 5, 9, 5 and so
  // on without an end.
  five->setParentStyleId(9);
  nine->setParentStyleId(5);
  izu_ptr<ireElementSpec> cell;
  // The kind 9 passed here makes a CELL, as the dump at the end shows; it has nothing to do with
  // style 9.
  ASSERT_EQ(factory->createElement(9, cell), 0);
  cell->setStyleId(5);

  CheckIntegratyRS checker(document, factory, 0x10000);
  // The recorded obsolete style 12 is not part of the cycle, so the walk cannot end by reaching it
  // and has to notice the repetition.
  checker.ObsoleteStyles().insert(12);
  checker.collapseStylesIntoLocalProperties(cell);
  // The element keeps sid 5 and gains the flag alone.
  EXPECT_EQ(reengine::Dump(cell.get()), "CELL sid=5\n  prop 71 = bool(true)\n");
}

// Without the query component's element factory, or when it makes no element, the items stay
// without conditions and nothing is logged.
TEST_F(Repairs, ConditionsNeedTheQueryComponent) {
  const std::string xml =
      "<DOCUMENT RSVERSION='2.2'><ALERTER_DICT><ALERTER "
      "ID='1'><ALERTER_ITEM/></ALERTER></ALERTER_DICT></DOCUMENT>";
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "createElement fails" : "factory not installed");
    Skein400::TraceLog::Clear();
    // Two ways to lose the element: the factory stays registered but createElement fails, or its
    // class is not registered at all.
    if (installed)
      qx4m::SetFailing("createElement", true);
    else
      ASSERT_TRUE(vplib::UnregisterClass("QX4MA_ELEM_FACTORY"));
    Harness h;
    const std::string dump = h.Parse(xml);
    // The component is put back in order inside the loop. Otherwise the second pass would still
    // run without the factory and never reach the failing createElement.
    qx4m::ResetFailures();
    qx4m::Install();
    EXPECT_EQ(Between(dump, "          item:", "\n\n"),
              "          item:\n            ALERTER_ITEM\n");
    EXPECT_TRUE(Trace("Warning").empty());
  }
}

// The body zone of a table is its first element at the body place; its direct children are
// folded, the zone element itself and what is nested deeper are not.  The css blocker of the
// legacy document (sid 13) is on every element without a style by then.
TEST_F(Repairs, ObsoleteAlternateStylesFoldTheChildrenOfTheBodyZone) {
  // Cell 4 has style 5, whose parents are 9 and then 12, the destination of the alternate style.
  // The walk collects bold from 5 and size 9 from 9, stops at 12, copies both into the cell and
  // sets its sid to 12.
  Harness h;
  const std::string dump = h.Parse(
      "<DOCUMENT RSVERSION='1.0'><STYLEDICT><STYLE SID='12'/><STYLE SID='9' PARENT='12'><FONT "
      "SIZE='9'/></STYLE>"
      "<STYLE SID='5' PARENT='9'><FONT BOLD='yes'/></STYLE><STYLE SID='7'><BACKGROUND "
      "RGB='#EEEEEE'/></STYLE>"
      "</STYLEDICT><REPORT RID='1'><PAGE_BODY><VTABLE BID='2'><AXIS><ALTSTYLES>"
      "<ALTSTYLE DSTSID='12' SRCSID='7' FREQUENCY='1'/></ALTSTYLES></AXIS>"
      "<ZONE><BAG BID='3'><CELL BID='4' SID='5'/><CELL/><BAG BID='6'><CELL BID='7' "
      "SID='5'/></BAG></BAG></ZONE>"
      "</VTABLE></PAGE_BODY></REPORT></DOCUMENT>");
  // The elements with sid 13 do not lead to style 12, so the two that are children of the zone
  // element are flagged with property 71 and keep their sid. Cell 7 lies one level deeper and
  // still has sid 5 without any copied property.
  EXPECT_EQ(Between(dump, "                BAG bid=3", "\n\n"),
            "                BAG bid=3 sid=13 zone=H1/0,V1/0\n"
            "                  child:\n"
            "                    CELL bid=4 sid=12\n"
            "                      prop 54 font-size = int(9)\n"
            "                      prop 56 font-bold = bool(true)\n"
            "                  child:\n"
            "                    CELL bid=9 sid=13\n"
            "                      prop 71 = bool(true)\n"
            "                  child:\n"
            "                    BAG bid=6 sid=13\n"
            "                      prop 71 = bool(true)\n"
            "                      child:\n"
            "                        CELL bid=7 sid=5\n");
}

// Values marked not inherited ("noinherit", or "none" where it means that) where a repair reads a
// typed value: the repair does what it does when the property is not set, and the document is
// handed out.  Each document is compared with its twin that lacks the attribute.
TEST_F(Repairs, ValuesMarkedNotInheritedCountAsUnset) {
  const std::string grid =
      "<REPORT RID='1'><PAGE_BODY><GRAPH BID='1'><GSHAPES><GSHAPE TYPE='star' SID='12'/></GSHAPES>"
      "<GDATA><GAXIS><GRID SID='10'/></GAXIS></GDATA></GRAPH></PAGE_BODY></REPORT>";
  const std::string shape =
      "<REPORT RID='1'><PAGE_BODY><GRAPH BID='1'><GSHAPES><GSHAPE TYPE='circle' "
      "SID='4'/></GSHAPES></GRAPH>"
      "</PAGE_BODY></REPORT>";
  // Style 12, used by the star shape in the grid documents, has all its border values set. The one
  // unset or marked value is thus in style 10, which belongs to the grid.
  const std::string complete =
      "<STYLE SID='12'><BORDER SIDE='all' RGB='#808080' THICK='50' STYLE='solid'/></STYLE>";
  struct Case {
    const char* what;
    // The two documents of a case differ in one attribute alone: it is marked as not inherited in
    // the first and absent from the second.
    std::string marked, unset;
  } cases[] = {
      {"background name",
       "<DOCUMENT RSVERSION='1.9'><STYLEDICT><STYLE SID='1'><BACKGROUND RGB='#FF0000' "
       "NAME='noinherit'/>"
       "</STYLE></STYLEDICT></DOCUMENT>",
       "<DOCUMENT RSVERSION='1.9'><STYLEDICT><STYLE SID='1'><BACKGROUND "
       "RGB='#FF0000'/></STYLE></STYLEDICT></DOCUMENT>"},
      {"grid width",
       "<DOCUMENT RSVERSION='1.0'><STYLEDICT>" + complete +
           "<STYLE SID='10'><BORDER SIDE='top' RGB='#000000' THICK='none' "
           "STYLE='solid'/></STYLE></STYLEDICT>" +
           grid + "</DOCUMENT>",
       "<DOCUMENT RSVERSION='1.0'><STYLEDICT>" + complete +
           "<STYLE SID='10'><BORDER SIDE='top' RGB='#000000' STYLE='solid'/></STYLE></STYLEDICT>" +
           grid + "</DOCUMENT>"},
      {"grid border style",
       "<DOCUMENT RSVERSION='1.0'><STYLEDICT>" + complete +
           "<STYLE SID='10'><BORDER SIDE='top' RGB='#000000' THICK='30' STYLE='noinherit'/></STYLE>"
           "</STYLEDICT>" +
           grid + "</DOCUMENT>",
       "<DOCUMENT RSVERSION='1.0'><STYLEDICT>" + complete +
           "<STYLE SID='10'><BORDER SIDE='top' RGB='#000000' THICK='30'/></STYLE></STYLEDICT>" +
           grid + "</DOCUMENT>"},
      {"shape border style",
       "<DOCUMENT RSVERSION='2.3'><STYLEDICT><STYLE SID='4'><BACKGROUND RGB='#102030'/>"
       "<BORDER SIDE='top' THICK='20' STYLE='noinherit'/></STYLE></STYLEDICT>" +
           shape + "</DOCUMENT>",
       "<DOCUMENT RSVERSION='2.3'><STYLEDICT><STYLE SID='4'><BACKGROUND RGB='#102030'/>"
       "<BORDER SIDE='top' THICK='20'/></STYLE></STYLEDICT>" +
           shape + "</DOCUMENT>"},
  };
  // Drops the lines that show a marked value and keeps the others in order, each ended with a line
  // break. What remains should be the dump of the twin, in which the property was never set.
  auto withoutMarked = [](const std::string& dump) {
    std::istringstream in(dump);
    std::string line, out;
    while (std::getline(in, line))
      if (line.find("noinherit") == std::string::npos) out += line + "\n";
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness marked;
    const std::string dump = marked.Parse(c.marked);
    // If the parser dropped the marked value, both dumps would be equal without the repair ever
    // meeting it, so the value has to be there first.
    ASSERT_NE(dump.find("noinherit"), std::string::npos) << dump;
    Harness unset;
    // A repair that took the marked value for a real one would leave another fill, width or style
    // behind, and the remaining lines would differ.
    EXPECT_EQ(withoutMarked(dump), unset.Parse(c.unset));
  }
}
