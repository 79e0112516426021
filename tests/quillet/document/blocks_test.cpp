// Reports, page sections, records, dynamic blocks and bands with their block attributes,
// through fixture files and the composite parser, and through event scripts where a father
// (a command, a page definition, a zone) has no handler of its own yet.
#include <algorithm>

#include "checker/krecheckintegratyRS.h"
#include "harness.h"

using doctest::DocumentRoad;
using doctest::Harness;
using razad::EventScript;

namespace {
// As the checker leaves it: the report's PID names no page definition, so it falls back to the
// default; blocks without an id are numbered above the largest id read (3); the report without
// an id takes the next free one (@ID@).
const char kLayoutDump[] =
    "DOCUMENT unit=3\n"
    "  report:\n"
    "    REPORT id=7 pid=0 sid=3\n"
    "      prop 70 name = label(\"Sales\",null)\n"
    "      header:\n"
    "        PAGEZONE bid=1 zonetype=2\n"
    "          child:\n"
    "            BAG bid=2 bpad=100 hspacing=500 lpad=100 rpad=100 tpad=100 vspacing=200\n"
    "      body:\n"
    "        PAGEZONE bid=4 hspacing=150 vspacing=100 zonetype=0\n"
    "          child:\n"
    "            HTABLE bid=3 bpad=250 hspacing=50 lpad=250 rpad=250 tpad=250 vspacing=50\n"
    "              prop 70 name = label(\"lines\",null)\n"
    "          child:\n"
    "            BAG bid=5 bpad=250 lpad=250 rpad=250 tpad=250\n"
    "              child:\n"
    "                VSTRIPE bid=6 bpad=50 lpad=50 rpad=50 tpad=50\n"
    "                  child:\n"
    "                    WOB bid=7 bpad=300 lpad=300 rpad=300 tpad=300\n"
    "              child:\n"
    "                HSTRIPE bid=8 bpad=200 lpad=0 rpad=200 tpad=200\n"
    "          child:\n"
    "            XTABLE bid=3 bpad=250 lpad=250 minwidth=100 newpagey=true onepagex=true "
    "onepagey=true rpad=250 tpad=250\n"
    "              prop 112 x = int(50)\n"
    "      footer:\n"
    "        PAGEZONE bid=9 zonetype=1\n"
    "          child:\n"
    "            SECTION bid=10\n"
    "          child:\n"
    "            FORM bid=11 vspacing=50\n"
    "          child:\n"
    "            VTABLE bid=12\n"
    "  report:\n"
    "    REPORT id=@ID@ pid=0 sid=0\n"
    "      body:\n"
    "        PAGEZONE bid=13 zonetype=0\n"
    "          child:\n"
    "            BAG bid=14\n";

// A document whose page body holds `inner`, lengths in points (50 metric units).
std::string InBody(const std::string& inner, const std::string& body = "") {
  // The unit makes a length of 1 come out as 50 in the dumps. `body` is pasted in as attributes of
  // PAGE_BODY; left empty, it leaves only a space in the tag.
  return "<DOCUMENT RSVERSION='2.3' UNIT='point'><REPORT><PAGE_BODY " + body + ">" + inner +
         "</PAGE_BODY></REPORT></DOCUMENT>";
}
// The dump line of the first element of `kind` in `dump` (without indentation).
std::string Line(const std::string& dump, const std::string& kind) {
  // A line with attributes is looked for first, and only if there is none a bare one, so a bare
  // line is passed over when a later one has attributes. The space in front keeps the kind from
  // matching the end of a longer word. at + 1 then drops that space: "    BAG bid=2" gives "BAG
  // bid=2".
  size_t at = dump.find(" " + kind + " ");
  if (at == std::string::npos) at = dump.find(" " + kind + "\n");
  if (at == std::string::npos) return "(none)";
  size_t end = dump.find('\n', at);
  return dump.substr(at + 1, end - at - 1);
}
}  // namespace

TEST_F(DocumentRoad, ReportWithSectionsBandsAndTables) {
  Harness h;
  // Read before the parse, because the checker gives out the number during it. With 5 as the next
  // number the second report becomes 5; with 7, which the first report already has, it becomes 8.
  const int32_t next = CheckIntegratyRS::NextReportId();
  std::string expected = kLayoutDump;
  expected.replace(expected.find("@ID@"), 4, std::to_string(next == 7 ? 8 : next));  // 7 is in use
  // The used ids form a set, so the 3 shared by HTABLE and XTABLE appears once, and both tables
  // keep it.
  EXPECT_EQ(h.ParseFixture("report-layout.xml"), expected);
  // Block ids of the reports' scope; the blocks without one are kept for the checker.
  EXPECT_EQ(h.parser.UsedIds(), (std::map<int32_t, std::set<int32_t>>{{1, {1, 2, 3}}}));
  ASSERT_EQ(h.parser.IdlessElements().size(), 1u);
  // The records are in document order, and the checker numbers them in that order, starting after
  // 3. The first, a page section of kind 11, becomes 4 in the dump, and the last, a BAG of kind 8,
  // becomes 14.
  std::vector<int32_t> kinds;
  for (const auto& e : h.parser.IdlessElements().at(1)) kinds.push_back(e->getElementKind());
  EXPECT_EQ(kinds, (std::vector<int32_t>{11, 8, 7, 12, 6, 11, 3, 4, 1, 11, 8}));
  EXPECT_EQ(h.parser.PaddingStack(), std::vector<int32_t>{-1});  // every push popped again
  EXPECT_EQ(h.parser.Report(), nullptr);
}

// The handler applies attributes in a fixed order of its own, whatever order the tag has them in:
// BID is written last here and set first. The order decides the result where two attributes touch
// the same member. PADDING='5' first sets all four sides to 250, then LPADDING='4' changes the
// left one to 200; ATTACHTO='5' sets both attachments, then VATTACHTO and HATTACHTO replace the
// target with 6 and 8.
TEST_F(DocumentRoad, BlockAttributesInTheirOrder) {
  Harness h;
  reengine::Journal::Enable(true);
  // HBRID='70000' does not fit in 16 bits and is stored as 70000 - 65536 = 4464, the ushort seen
  // in the expected calls. Lengths are multiplied by 50, so X='4' becomes 200.
  const std::string bag =
      "<BAG COL='3' ROW='2' COLSPAN='2' ROWSPAN='4' ALERT_ID='4,9' DUPLICATE='repeat' "
      "HBRID='70000' "
      "VBRID='2' BPADDING='1' TPADDING='2' RPADDING='3' LPADDING='4' PADDING='5' HIDE='no' "
      "INDEX='yes' "
      "VALIGN='bottom' HALIGN='pageright' HATTACHTO='8' VATTACHTO='6' ATTACHTO='5' "
      "ATTACHTYPE='right-top' "
      "ONEVERYPAGE='yes' NEWPAGE='yes' ONEPAGE='no' AUTOFIT_HEIGHT='no' AUTOFIT_WIDTH='yes' "
      "HEIGHT='2' "
      "WIDTH='1' Y='3' X='4' NAME='n' SID='12' BID='9'/>";
  const std::string dump = h.Parse(InBody(bag));
  // Recording stops here, but the journal keeps its entries for the two Calls() below.
  reengine::Journal::Enable(false);
  std::vector<std::string> calls;
  // Keeps the calls made on the BAG and drops the four characters "BAG." in front, so those of the
  // page section and the report do not matter to the comparison.
  for (const std::string& c : Calls())
    if (c.rfind("BAG.", 0) == 0) calls.push_back(c.substr(4));
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "ireElementSpec::setBlockId(9)",
                       "ireElementSpec::setStyleId(12)",
                       "irePropertyMapSpec::setProperty(70,label(\"n\",null),\"\")",
                       "irePropertyMapSpec::setProperty(112,int(200),\"\")",
                       "irePropertyMapSpec::setProperty(113,int(150),\"\")",
                       "ireElementSpec::setMinimalWidth(50)",
                       "ireElementSpec::setMinimalHeight(100)",
                       "ireElementSpec::setAutofitWidth(true)",
                       "ireElementSpec::setAutofitHeight(false)",
                       "ireElementSpec::setOnePageY(false)",
                       "ireElementSpec::setOnePageX(false)",
                       "ireElementSpec::setNewPageY(true)",
                       "ireElementSpec::setRepeatingY(true)",
                       "ireElementSpec::setVAttachment(5,1)",
                       "ireElementSpec::setHAttachment(5,2)",
                       "ireElementSpec::setVAttachment(6,1)",
                       "ireElementSpec::setHAttachment(8,2)",
                       "ireElementSpec::setHAlign(7)",
                       "ireElementSpec::setVAlign(4)",
                       "ireElementSpec::setIndex(true)",
                       "ireElementSpec::setHide(false)",
                       "ireElementSpec::setTopPadding(250)",
                       "ireElementSpec::setBottomPadding(250)",
                       "ireElementSpec::setRightPadding(250)",
                       "ireElementSpec::setLeftPadding(250)",
                       "ireElementSpec::setLeftPadding(200)",
                       "ireElementSpec::setRightPadding(150)",
                       "ireElementSpec::setTopPadding(100)",
                       "ireElementSpec::setBottomPadding(50)",
                       "irePropertyMapSpec::setProperty(47,duplicate(3),\"\")",
                       "irePropertyMapSpec::setProperty(48,ushort(2),\"\")",
                       "irePropertyMapSpec::setProperty(46,ushort(4464),\"\")",
                       "ireElementSpec::setRowSpan(4)",
                       "ireElementSpec::setColSpan(2)",
                       "ireElementSpec::setRow(2)",
                       "ireElementSpec::setCol(3)",
                       "irePropertyMapSpec::setProperty(1,alerters(4,9),\"\")",
                   }))
      << dump;
  // All of them before the block is attached to its father.
  auto all = Calls();
  // The parse's calls end where the checker's begin.
  all.erase(std::find(all.begin(), all.end(), "DOCUMENT.ireDocumentSpec::getStyleManager()"),
            all.end());
  EXPECT_EQ(all.back(), "PAGEZONE.ireContainerSpec::addComponent(-1)");
}

// Shows which values are applied and which are passed over. A negative X, Y, WIDTH or PADDING is
// ignored while 0 is set. ATTACHTO and VATTACHTO do nothing without ATTACHTYPE, whereas HATTACHTO
// then attaches with 0. DUPLICATE and a break id take effect only together. An unknown word is not
// an error: ONEPAGE='maybe' gives false and DUPLICATE='sideways' gives 0.
TEST_F(DocumentRoad, BlockAttributeConditions) {
  struct Case {
    // Pasted into an otherwise empty BAG tag, so each row shows the effect of its attributes
    // alone.
    const char* attributes;
    const char* line;  // the BAG's dump line and, after "|", its properties; the checker numbers
                       // the id-less page body 1 and the BAG 2
  } cases[] = {
      {"BID='0'", "BAG bid=2"},
      {"", "BAG bid=2"},
      {"X='-1' Y='2'", "BAG bid=2|prop 113 y = int(100)"},
      {"X='0'", "BAG bid=2|prop 112 x = int(0)"},
      {"NAME=''", "BAG bid=2|prop 70 name = label(\"\",null)"},
      {"WIDTH='-1' HEIGHT='0'", "BAG bid=2 minheight=0"},
      {"ROWSPAN='1' COLSPAN='0' ROW='0' COL='-2'", "BAG bid=2"},
      {"ROWSPAN='2' ROW='1'", "BAG bid=2 row=1 rowspan=2"},
      {"ONEPAGE='yes'", "BAG bid=2 onepagex=true onepagey=true"},
      {"NEWPAGE='yes'", "BAG bid=2 newpagey=true"},
      {"ONEPAGE='maybe'", "BAG bid=2 onepagex=false onepagey=false"},
      {"ATTACHTO='7' ATTACHTYPE='left-top'", "BAG bid=2 hattach=7,1 vattach=7,1"},
      {"ATTACHTO='7' ATTACHTYPE='right'", "BAG bid=2 hattach=7,2"},
      {"ATTACHTO='7' ATTACHTYPE='bottom'", "BAG bid=2 vattach=7,2"},
      {"ATTACHTO='7'", "BAG bid=2"},
      {"HATTACHTO='7'", "BAG bid=2 hattach=7,0"},
      {"VATTACHTO='7'", "BAG bid=2"},
      {"VATTACHTO='7' ATTACHTYPE='left'", "BAG bid=2 vattach=7,0"},
      {"HALIGN='middle' VALIGN='top'", "BAG bid=2 halign=0 valign=1"},
      {"PADDING='2' LPADDING='0'", "BAG bid=2 bpad=100 lpad=0 rpad=100 tpad=100"},
      {"PADDING='-2' TPADDING='1'", "BAG bid=2 tpad=50"},
      {"DUPLICATE='repeat'", "BAG bid=2"},
      {"HBRID='3'", "BAG bid=2"},
      {"DUPLICATE='center' VBRID='65537'",
       "BAG bid=2|prop 47 dup-type = duplicate(1)|prop 48 dup-v-break = ushort(1)"},
      {"DUPLICATE='sideways' HBRID='2'",
       "BAG bid=2|prop 46 dup-h-break = ushort(2)|prop 47 dup-type = duplicate(0)"},
      {"ALERT_ID=''", "BAG bid=2|prop 1 alerters = alerters()"},
  };
  for (const Case& c : cases) {
    // A new harness for each row, so that no record or padding of an earlier row can influence
    // this one.
    Harness h;
    const std::string dump = h.Parse(InBody(std::string("<BAG ") + c.attributes + "/>"));
    std::string got = Line(dump, "BAG");
    // followed by the BAG's own properties
    for (size_t p = dump.find('\n', dump.find(" BAG ") + 1); p != std::string::npos;
         p = dump.find('\n', p + 1)) {
      // p stands on the newline before the line being read. The first line that does not start
      // with "prop " ends the loop, so properties of a later element are not taken for the BAG's.
      size_t text = dump.find_first_not_of(' ', p + 1);
      if (text == std::string::npos || dump.compare(text, 5, "prop ") != 0) break;
      got += "|" + dump.substr(text, dump.find('\n', text) - text);
    }
    EXPECT_EQ(got, c.line) << c.attributes << "\n" << dump;
  }
}

TEST_F(DocumentRoad, BlockAttributeTexts) {
  // Numbers in every written form the readers take, and the messages of those they refuse.
  struct Case {
    // Integers are read from the front and the rest is dropped: '12px' and '12.9' both give 12,
    // and '0x' gives 0, which attaches to nothing. No digits at all, or a value above 2147483647,
    // is an error. Lengths are multiplied by 50 and rounded, so 1.25 gives 62.5 and then 63. They
    // pass through a float: 42949672.95 becomes 42949672, hence 2147483600, while 42949680 would
    // give 2147484000 and is left out.
    const char* attributes;
    const char* outcome;  // the BAG's dump line, or the error
  } cases[] = {
      {"BID='12'", "BAG bid=12"},
      {"BID='0012'", "BAG bid=12"},
      {"BID=' 12'", "BAG bid=12"},
      {"BID='\t12'", "BAG bid=12"},
      {"BID='+12'", "BAG bid=12"},
      {"BID='12px'", "BAG bid=12"},
      {"BID='12.9'", "BAG bid=12"},
      {"BID='1234567890'", "BAG bid=1234567890"},
      {"BID='x'", "error: Invalid integer value for attribute BAG@BID: x"},
      {"BID=''", "error: Invalid integer value for attribute BAG@BID: "},
      {"BID='-3'", "error: Negative BID not allowed"},
      {"BID='2147483648'", "error: Invalid integer value for attribute BAG@BID: 2147483648"},
      {"ATTACHTO='0x' ATTACHTYPE='left-top'", "BAG bid=2"},
      {"ATTACHTO='7 ' ATTACHTYPE='left-top'", "BAG bid=2 hattach=7,1 vattach=7,1"},
      {"HATTACHTO='q'", "error: Invalid integer value for attribute BAG@HATTACHTO: q"},
      {"ROW='3.5' COL='  4'", "BAG bid=2 col=4 row=3"},
      {"WIDTH='1.25'", "BAG bid=2 minwidth=63"},
      {"WIDTH='01.50' HEIGHT='.5'", "BAG bid=2 minheight=25 minwidth=75"},
      {"WIDTH='1e1' HEIGHT='+2'", "BAG bid=2 minheight=100 minwidth=500"},
      {"WIDTH=' 3' HEIGHT='2.'", "BAG bid=2 minheight=100 minwidth=150"},
      {"WIDTH='0.01'", "BAG bid=2 minwidth=0"},  // read as a float: just below 0.01
      {"WIDTH='0.02'", "BAG bid=2 minwidth=1"},
      {"WIDTH='0.0099999'", "BAG bid=2 minwidth=0"},
      {"WIDTH='3.3333333333333333'", "BAG bid=2 minwidth=167"},
      {"WIDTH='42949672.95'", "BAG bid=2 minwidth=2147483600"},
      {"WIDTH='42949680'", "BAG bid=2"},  // beyond the 32-bit range in metric units
      {"WIDTH='1e400'", "error: Invalid number value for attribute BAG@WIDTH: 1e400"},
      {"WIDTH='wide'", "error: Invalid number value for attribute BAG@WIDTH: wide"},
      {"HEIGHT=''", "error: Invalid number value for attribute BAG@HEIGHT: "},
      {"PADDING='0.5' LPADDING='x1'", "error: Invalid number value for attribute BAG@LPADDING: x1"},
      {"CHILDPADDING='-'", "error: Invalid number value for attribute BAG@CHILDPADDING: -"},
      {"SPACING='1,5'", "BAG bid=2 hspacing=50 vspacing=50"},
      {"VSPACING='2.25' HSPACING='1.125'", "BAG bid=2 hspacing=56 vspacing=113"},
  };
  for (const Case& c : cases) {
    Harness h;
    const std::string dump = h.Parse(InBody(std::string("<BAG ") + c.attributes + "/>"));
    // A failed parse returns its message in place of a dump, so that text is compared whole; only
    // a real dump is searched for the BAG.
    const std::string got = dump.rfind("error: ", 0) == 0 ? dump : Line(dump, "BAG");
    EXPECT_EQ(got, c.outcome) << c.attributes << "\n" << dump;
  }
}

// A block takes its padding from the nearest open element that sets CHILDPADDING, not from its own
// CHILDPADDING, which is meant for its children.
TEST_F(DocumentRoad, ChildPaddingIsInherited) {
  Harness h;
  // A band's child padding reaches its children, and ends with the band.
  const std::string dump = h.Parse(InBody(
      "<BAG CHILDPADDING='0.1'><VSTRIPE CHILDPADDING='0.6'><WOB/></VSTRIPE><HSTRIPE/></BAG><BAG/>",
      "CHILDPADDING='0.4'"));
  // The VSTRIPE's 0.6 wins over the BAG's 0.1: 0.6 * 50 = 30. The ids follow document order: page
  // body 1, BAG 2, VSTRIPE 3, WOB 4.
  EXPECT_NE(dump.find("WOB bid=4 bpad=30 lpad=30 rpad=30 tpad=30"), std::string::npos) << dump;
  // The VSTRIPE is closed by now, so the BAG's 0.1 applies again and gives 5.
  EXPECT_NE(dump.find("HSTRIPE bid=5 bpad=5 lpad=5 rpad=5 tpad=5"), std::string::npos) << dump;
  // The second BAG is back at the page body's padding.
  EXPECT_EQ(dump.rfind("BAG bid=6 bpad=20 lpad=20 rpad=20 tpad=20"), dump.rfind("BAG "));
  // At the top of a page section without child padding the root's -1 gives none.
  Harness top;
  EXPECT_EQ(Line(top.Parse(InBody("<BAG/>")), "BAG"), "BAG bid=2");
  // The SECTION's 0 counts only up to its end tag, so the BAG after it gets the page body's 1 *
  // 50. The harness is used a second time, and the ids still start again at 1: page body 1,
  // SECTION 2, BAG 3.
  EXPECT_EQ(Line(top.Parse(InBody("<SECTION CHILDPADDING='0'><!-- --></SECTION><BAG/>",
                                  "CHILDPADDING='1'")),
                 "BAG"),
            "BAG bid=3 bpad=50 lpad=50 rpad=50 tpad=50");
}

TEST_F(DocumentRoad, BlockIdRecords) {
  Harness h;
  // An id used twice is accepted and recorded once. Only the first eight characters are compared,
  // which is enough to tell a dump from a message starting with "error: ".
  EXPECT_EQ(h.Parse(InBody("<BAG BID='5'/><WOB BID='5'/><BAG BID='0'/>")).substr(0, 8), "DOCUMENT");
  EXPECT_EQ(h.parser.UsedIds(), (std::map<int32_t, std::set<int32_t>>{{1, {5}}}));
  EXPECT_EQ(h.parser.IdlessElements().at(1).size(), 2u);  // the page body and the BID 0 bag
  // The negative id is refused before anything is recorded for this BAG, so it shows up neither
  // among the used ids nor among the blocks without one.
  EXPECT_EQ(h.Parse(InBody("<BAG BID='-3'/>")), "error: Negative BID not allowed");
  EXPECT_EQ(h.parser.IdlessElements().at(1).size(), 1u);  // only the page body: Clear ran before
  EXPECT_EQ(h.parser.UsedIds().count(1), 0u);
  EXPECT_EQ(h.Parse("<DOCUMENT><REPORT BID='-1'/></DOCUMENT>"), "error: Negative BID not allowed");

  // A report left open by the failed parse still counts as the scope (Clear keeps it).
  EXPECT_NE(h.parser.Report(), nullptr);

  // Outside a report (a command's operand) the scope is 0.
  Harness batch;
  // Declared after `batch` and therefore destroyed before it, so the Clear at the end runs while
  // the command is still held here.
  izu_ptr<ireRSCommandSpec> command;
  ASSERT_EQ(batch.parser.SpecFactory()->createCommand(1, ucs2string(u"c"), command), 0);
  EventScript root;
  root.startRoot(u"RSCOMMANDS");
  root.run(batch.parser);
  // Puts the command on the parser's stack by hand, so that the blocks below find a command as
  // father and no report is open.
  batch.parser.PushEntry(RS_RSCOMMAND, command.get());
  EventScript s;
  s.start(u"WOB").end(u"WOB").start(u"XTABLE", {{u"BID", u"4"}}).end(u"XTABLE");
  s.run(batch.parser);
  // The WOB has no id and the XTABLE has 4, so scope 0 ends up with one record of each sort.
  EXPECT_EQ(batch.parser.IdlessElements().at(0).size(), 1u);
  EXPECT_EQ(batch.parser.UsedIds(), (std::map<int32_t, std::set<int32_t>>{{0, {4}}}));
  batch.parser.Clear();
}

TEST_F(DocumentRoad, IdlessRecordsStayValidWithoutClear) {
  // A page section replaced by a second one of its kind, and a block whose handler failed after
  // its id was recorded: their records still point at live objects until Clear.
  Harness h;
  // Page sections are attached with setPageZone and do not count here. The BAG makes the first
  // addComponent call and the WOB the second, which fails.
  reengine::FaultPlan::FailOn("ireContainerSpec::addComponent", 2);
  EXPECT_EQ(
      h.Parse(
          "<DOCUMENT><REPORT><PAGE_BODY/><PAGE_BODY><BAG/><WOB/></PAGE_BODY></REPORT></DOCUMENT>"),
      "error: can't add Component");
  // A reference into the parser's own map, so it must not be used after the Clear below. The four
  // records are the two page bodies, the BAG and the WOB, in document order.
  const auto& records = h.parser.IdlessElements().at(1);
  ASSERT_EQ(records.size(), 4u);
  for (const auto& e : records) {
    // Starts at -1 so that reading 0 proves the call wrote to it. The ids are still 0 because the
    // parse failed before they were numbered.
    int32_t bid = -1;
    EXPECT_EQ(e->getBlockId(bid), 0);
    EXPECT_EQ(bid, 0);
  }
  EXPECT_EQ(records[0]->getElementKind(), 11);  // the replaced page body
  EXPECT_EQ(records[3]->getElementKind(), 12);  // the refused WOB
  h.parser.Clear();
  EXPECT_TRUE(h.parser.IdlessElements().empty());
}

TEST_F(DocumentRoad, AlerterIdsRefused) {
  Harness h;
  EXPECT_EQ(h.Parse(InBody("<BAG ALERT_ID='1,x'/>")),
            "error: Failed to deserialize list alerter ids");
  // The message returned to the caller leaves out the refused text; the trace entry adds it, here
  // "1,x", along with the location.
  auto errors = Trace("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "**ERROR:virezi:Failed to deserialize list alerter ids: 1,x [kresubparserRS.cpp;6409]");
}

TEST_F(DocumentRoad, ReportsAndSections) {
  Harness h;
  // The checker gives the report without an id the next free one and numbers the section.
  const int32_t next = CheckIntegratyRS::NextReportId();
  // The same rule as in the layout test: the next number is skipped if a report of this document
  // has it, so with 2 as the next number the first report gets 3.
  const std::string freeId = std::to_string(next == 2 ? 3 : next);  // 2 is in use
  // No UNIT is given, so VSPACING='3' is stored as 3 and not multiplied by 50.
  EXPECT_EQ(h.Parse("<DOCUMENT><REPORT/><REPORT NAME='b' RID='2'><PAGE_FOOTER "
                    "VSPACING='3'/></REPORT></DOCUMENT>"),
            "DOCUMENT\n"
            "  report:\n"
            "    REPORT id=" +
                freeId +
                " pid=0 sid=0\n"
                "  report:\n"
                "    REPORT id=2 pid=0 sid=0\n"
                "      prop 70 name = label(\"b\",null)\n"
                "      footer:\n"
                "        PAGEZONE bid=1 vspacing=3 zonetype=1\n");
  // Set order of a report, and of a page section inside a command.
  reengine::Journal::Enable(true);
  // PID is written first but set last: the style id comes first, then the report id, then the PID.
  h.Parse("<DOCUMENT><REPORT PID='3' SID='2' RID='1' BID='4'/></DOCUMENT>");
  auto report = Calls("ireReportSpec::");
  // Limited by the actual size, because resize would otherwise pad a short list with empty strings
  // and blur the comparison.
  report.resize(std::min<size_t>(report.size(), 3));  // the checker's calls follow
  EXPECT_EQ(report, (std::vector<std::string>{"REPORT.ireReportSpec::setStyleId(2)",
                                              "REPORT.ireReportSpec::setReportId(1)",
                                              "REPORT.ireReportSpec::setPid(3)"}));
  // Forgets the calls of the parse above, so that the searches below can only find those made for
  // the command. Recording itself stays on.
  reengine::Journal::Clear();
  h.composite.ClearAll();
  izu_ptr<ireRSCommandSpec> command;
  ASSERT_EQ(h.parser.SpecFactory()->createCommand(2, ucs2string(u"c"), command), 0);
  EventScript root;
  root.startRoot(u"RSCOMMANDS");
  // The root element is opened through an event script and the command pushed on top, which gives
  // PAGE_HEADER a command as its father without the command having been parsed.
  root.run(h.parser);
  h.parser.PushEntry(RS_RSCOMMAND, command.get());
  EventScript s;
  s.start(u"PAGE_HEADER").end(u"PAGE_HEADER");
  s.run(h.parser);
  reengine::Journal::Enable(false);
  auto calls = Calls();
  auto zone = std::find(calls.begin(), calls.end(), "PAGEZONE.ireRSPageZone::setZoneType(2)");
  auto set = std::find(calls.begin(), calls.end(), "RSCOMMAND.ireRSCommandSpec::setElement()");
  // Both must be found before their positions are compared: the end iterator would make the order
  // check below meaningless.
  ASSERT_NE(zone, calls.end());
  ASSERT_NE(set, calls.end());
  // The section gets its zone type before it is handed over, so the command never receives one
  // without a type.
  EXPECT_LT(zone, set);
  // A report, a table and a WOB as command operands; a stripe cannot be one.
  EventScript more;
  // A command holds one element: the WOB replaces the VTABLE, which had replaced the page header,
  // so the dump shows only the WOB. The report is kept apart and is not replaced.
  more.start(u"REPORT").end(u"REPORT").start(u"VTABLE").end(u"VTABLE").start(u"WOB").end(u"WOB");
  more.run(h.parser);
  EXPECT_EQ(reengine::Dump(command.get()),
            "RSCOMMAND action=2 cid=\"c\"\n"
            "  report:\n"
            "    REPORT id=0 pid=0 sid=0\n"
            "  element:\n"
            "    WOB bid=0\n");
  ExpectParseError(
      h.parser, [&] { h.parser.StartElement(u"VSTRIPE", nullptr); },
      "Element VSTRIPE cannot be a child of RSCOMMAND");
  h.parser.Clear();
}

TEST_F(DocumentRoad, FatherRules) {
  // Each row fails at the first element that its father does not allow. The father named in the
  // message is the direct one, so a BAG in an HTABLE is refused for the HTABLE although the page
  // body around it would take it.
  struct Case {
    std::string xml;
    const char* message;
  } cases[] = {
      {"<DOCUMENT><PAGE_BODY/></DOCUMENT>",
       "error: Element PAGE_BODY cannot be a child of DOCUMENT"},
      {"<DOCUMENT><REPORT><REPORT/></REPORT></DOCUMENT>",
       "error: Element REPORT cannot be a child of REPORT"},
      {"<DOCUMENT><REPORT><BAG/></REPORT></DOCUMENT>",
       "error: Element BAG cannot be a child of REPORT"},
      {"<DOCUMENT><REPORT><HTABLE/></REPORT></DOCUMENT>",
       "error: Element HTABLE cannot be a child of REPORT"},
      {InBody("<HTABLE><BAG/></HTABLE>"), "error: Element BAG cannot be a child of HTABLE"},
      {InBody("<XTABLE><VSTRIPE/></XTABLE>"), "error: Element VSTRIPE cannot be a child of XTABLE"},
      {InBody("<RECORDS VERTICAL='1' HORIZONTAL='1'/>"),
       "error: Element RECORDS cannot be a child of PAGE_BODY"},
      {InBody("<PAGE_BODY/>"), "error: Element PAGE_BODY cannot be a child of PAGE_BODY"},
      {"<DOCUMENT><DOCUMENT/></DOCUMENT>", "error: Element DOCUMENT cannot be a child of DOCUMENT"},
  };
  Harness h;
  // One harness runs all rows, so each failed parse must also leave the parser able to start
  // afresh on the next document.
  for (const Case& c : cases) EXPECT_EQ(h.Parse(c.xml), c.message) << c.xml;
  EXPECT_EQ(h.ParseFixture("father-rules.xml"),
            "error: Element HTABLE cannot be a child of REPORT");
  EXPECT_EQ(h.composite.CurrentLine(), 4);
  // A block inside a zone goes to the zone's table; a zone outside a table has none.
  h.composite.ClearAll();
  // The zone is pushed straight onto the DOCUMENT root. The handler looks one step above the zone
  // for a table and finds none, which is the case tested here.
  izu_ptr<ireElementSpec> zone = h.Element(1);
  EventScript root;
  root.startRoot(u"DOCUMENT");
  root.run(h.parser);
  h.parser.PushEntry(RS_ZONE, zone.get());
  // A refused start must leave the zone on top of the stack, otherwise the second tag would
  // already meet another father and fail with a different message.
  for (const char16_t* tag : {u"BAG", u"WOB", u"HSTRIPE", u"FORM"})
    ExpectParseError(
        h.parser, [&] { h.parser.StartElement(tag, nullptr); }, "GrandFather must be a Table");
  h.parser.Clear();
}

TEST_F(DocumentRoad, EngineRefusals) {
  // Has an attribute for every optional setter in the rows marked `all`, so that each of those
  // calls is made in one parse and can be refused in turn.
  const std::string all = InBody(
      "<BAG SID='1' NAME='n' X='1' Y='1' WIDTH='1' HEIGHT='1' AUTOFIT_WIDTH='yes' "
      "AUTOFIT_HEIGHT='yes' "
      "ONEPAGE='yes' NEWPAGE='yes' ONEVERYPAGE='yes' ATTACHTO='2' ATTACHTYPE='left-top' "
      "HALIGN='left' "
      "VALIGN='top' INDEX='yes' HIDE='yes' PADDING='1' DUPLICATE='none' HBRID='1' VBRID='1' "
      "ROWSPAN='2' "
      "COLSPAN='2' ROW='1' COL='1' ALERT_ID='3'/>");
  // op and nth choose the call that fails, counted over the whole parse. createElement number 1
  // makes the page section, so number 2 is the block; setBlockId counts the same way. For `all`,
  // setProperty runs in the order name 1, x 2, y 3, duplicate type 4, vbreak 5, hbreak 6, alerters
  // 7. A new property set between these shifts the numbers after it.
  struct Case {
    std::string xml;
    const char* op;
    int nth;
    const char* message;
  } cases[] = {
      {"<DOCUMENT><REPORT/></DOCUMENT>", "ireSpecFactory::createReport", 1, "can't create REPORT"},
      {"<DOCUMENT><REPORT/></DOCUMENT>", "ireReportSpec::setStyleId", 1,
       "can't set Style ID on report"},
      {"<DOCUMENT><REPORT/></DOCUMENT>", "ireReportSpec::setReportId", 1, "can't set Report ID"},
      {"<DOCUMENT><REPORT/></DOCUMENT>", "ireReportSpec::setPid", 1, "can't set PID on report"},
      {"<DOCUMENT><REPORT NAME='x'/></DOCUMENT>", "irePropertyMapSpec::setProperty", 1,
       "Failed to set name on REPORT"},
      {"<DOCUMENT><REPORT/></DOCUMENT>", "ireDocumentSpec::addReport", 1, "can't add Report"},
      {InBody(""), "ireSpecFactory::createElement", 1, "can't create PAGEZONE"},
      {InBody("", "SPACING='1'"), "ireLayoutContainerSpec::setVSpacing", 1, "can't set VSpacing"},
      {InBody("", "SPACING='1'"), "ireLayoutContainerSpec::setHSpacing", 1, "can't set HSpacing"},
      {InBody("", "HSPACING='1'"), "ireLayoutContainerSpec::setHSpacing", 1, "can't set HSpacing"},
      {InBody("", "VSPACING='1'"), "ireLayoutContainerSpec::setVSpacing", 1, "can't set VSpacing"},
      {InBody(""), "ireReportSpec::setPageZone", 1, "Can't set PageZone"},
      {InBody("<HTABLE/>"), "ireSpecFactory::createElement", 2, "can't create HTABLE"},
      {InBody("<VTABLE/>"), "ireSpecFactory::createElement", 2, "can't create VTABLE"},
      {InBody("<XTABLE/>"), "ireSpecFactory::createElement", 2, "can't create XTABLE"},
      {InBody("<SECTION/>"), "ireSpecFactory::createElement", 2, "can't create SECTION"},
      {InBody("<FORM/>"), "ireSpecFactory::createElement", 2, "can't create FORM"},
      {InBody("<BAG/>"), "ireSpecFactory::createElement", 2, "can't create BAG"},
      {InBody("<WOB/>"), "ireSpecFactory::createElement", 2, "can't create WOB"},
      {InBody("<HSTRIPE/>"), "ireSpecFactory::createElement", 2, "can't create HSTRIPE"},
      {InBody("<VSTRIPE/>"), "ireSpecFactory::createElement", 2, "can't create VSTRIPE"},
      {InBody("<FORM SPACING='1'/>"), "ireTableSpec::setVSpacing", 1, "can't set VSpacing"},
      {InBody("<FORM HSPACING='1'/>"), "ireTableSpec::setHSpacing", 1, "can't set HSpacing"},
      {InBody("<HTABLE/>"), "ireContainerSpec::addComponent", 1, "can't add Component"},
      {InBody("<VSTRIPE/>"), "ireContainerSpec::addComponent", 1, "can't add Component"},
      {InBody("<BAG/>"), "ireElementSpec::setBlockId", 2, "can't set block id"},
      {all, "ireElementSpec::setStyleId", 1, "can't set style id"},
      {all, "irePropertyMapSpec::setProperty", 1, "Failed to set name on block"},
      {all, "irePropertyMapSpec::setProperty", 2, "Cannot set x on block"},
      {all, "irePropertyMapSpec::setProperty", 3, "Cannot set y on block"},
      {all, "ireElementSpec::setMinimalWidth", 1, "can't set MinimalWidth"},
      {all, "ireElementSpec::setMinimalHeight", 1, "can't set MinimalHeight"},
      {all, "ireElementSpec::setAutofitWidth", 1, "can't set block autofit width"},
      {all, "ireElementSpec::setAutofitHeight", 1, "can't set block autofit height"},
      {all, "ireElementSpec::setOnePageY", 1, "can't set OnePageY"},
      {all, "ireElementSpec::setOnePageX", 1, "can't set OnePageX"},
      {all, "ireElementSpec::setNewPageY", 1, "can't set NewPageY"},
      {all, "ireElementSpec::setRepeatingY", 1, "can't set RepeatingY"},
      {all, "ireElementSpec::setVAttachment", 1, "can't set block vattachment"},
      {all, "ireElementSpec::setHAttachment", 1, "can't set block hattachment"},
      {all, "ireElementSpec::setHAlign", 1, "can't set block halign"},
      {all, "ireElementSpec::setVAlign", 1, "can't set block valign"},
      {all, "ireElementSpec::setIndex", 1, "can't set block index"},
      {all, "ireElementSpec::setHide", 1, "can't set bock hide"},
      {all, "ireElementSpec::setLeftPadding", 1, "can't set bock padding"},
      {all, "irePropertyMapSpec::setProperty", 4, "can't set break duplicate type on block"},
      {all, "irePropertyMapSpec::setProperty", 5, "can't set break duplicate vbreak on block"},
      {all, "irePropertyMapSpec::setProperty", 6, "can't set break duplicate hbreak on block"},
      {all, "ireElementSpec::setRowSpan", 1, "can't set block row span"},
      {all, "ireElementSpec::setColSpan", 1, "can't set block col span"},
      {all, "ireElementSpec::setRow", 1, "can't set block row"},
      {all, "ireElementSpec::setCol", 1, "can't set block col"},
      {all, "irePropertyMapSpec::setProperty", 7, "can't set alerters on block"},
  };
  for (const Case& c : cases) {
    // Drops the previous row's plan, which would otherwise still be armed if its call had not come
    // up. The new one is set only after the harness exists, so it cannot hit calls made while
    // building it.
    reengine::FaultPlan::Reset();
    Harness h;
    reengine::FaultPlan::FailOn(c.op, c.nth);
    EXPECT_EQ(h.Parse(c.xml), std::string("error: ") + c.message) << c.op << " #" << c.nth;
  }
  reengine::FaultPlan::Reset();
  Harness h;
  // A factory call that yields no object has to be reported with the same text as one that fails,
  // instead of going on with a null pointer.
  reengine::FaultPlan::NullOn("ireSpecFactory::createElement", 2);
  EXPECT_EQ(h.Parse(InBody("<WOB/>")), "error: can't create WOB");
  reengine::FaultPlan::Refuse("BAG", "IRE_PROPERTYMAPSPEC");
  EXPECT_EQ(h.Parse(InBody("<BAG/>")), "error: Cannot get property map on block");
  reengine::FaultPlan::Refuse("HTABLE", "IRE_TABLESPEC");
  // Not every refusal gets a message of the parser's own: a failed query for the table interface
  // comes out as a component error carrying the result code.
  EXPECT_EQ(h.Parse(InBody("<HTABLE/>")), "component error: " + std::to_string(IZU_E_NOINTERFACE));
}

TEST_F(DocumentRoad, RecordsPerPage) {
  Harness h;
  // A plain property map stands in as the page definition's object; RECORDS writes its values
  // there as properties 85, 86 and 90.
  izu_ptr<irePropertyMapSpec> pagedef;
  ASSERT_EQ(h.parser.SpecFactory()->createPropertyMap(pagedef), 0);
  EventScript root;
  root.startRoot(u"DOCUMENT");
  root.run(h.parser);
  h.parser.PushEntry(RS_PAGEDEF, pagedef.get());
  EventScript s;
  // The second RECORDS replaces the first one's 3 and 2 by 0, which is allowed, as only negative
  // values are refused. Keywords are compared with their case, so "all" leaves the target mode
  // that QUICK set.
  s.start(u"RECORDS", {{u"VERTICAL", u"3"}, {u"HORIZONTAL", u"2"}, {u"TARGETMODE", u"QUICK"}})
      .end(u"RECORDS")
      .start(u"RECORDS", {{u"VERTICAL", u"0"}, {u"HORIZONTAL", u"0"}, {u"TARGETMODE", u"all"}})
      .end(u"RECORDS");
  s.run(h.parser);
  EXPECT_EQ(reengine::Dump(pagedef.get()),
            "PROPERTYMAP\n"
            "  prop 85 records-horizontal = uint(0)\n"
            "  prop 86 records-vertical = uint(0)\n"
            "  prop 90 page-target-mode = targetmode(1)\n");  // "all" is no keyword: 90 stays
  // The list passed to StartElement has no count; the pair of null pointers marks its end and must
  // stay last.
  const ZuXmlAttributeValue negative[] = {
      {u"VERTICAL", u"7"}, {u"HORIZONTAL", u"-3"}, {nullptr, nullptr}};
  ExpectParseError(
      h.parser, [&] { h.parser.StartElement(u"RECORDS", negative); },
      "Negative value in kWstr_HORIZONTAL (RECORDS) is forbidden");
  // VERTICAL is checked and set before HORIZONTAL is looked at, so a failure in the second leaves
  // the first one's 7 in the map. Nothing is rolled back.
  EXPECT_NE(reengine::Dump(pagedef.get()).find("uint(7)"),
            std::string::npos);  // set before the failure
  const ZuXmlAttributeValue down[] = {{u"VERTICAL", u"-1"}, {nullptr, nullptr}};
  ExpectParseError(
      h.parser, [&] { h.parser.StartElement(u"RECORDS", down); },
      "Negative value in kWstr_VERTICAL (RECORDS) is forbidden");
  const ZuXmlAttributeValue ok[] = {
      {u"VERTICAL", u"1"}, {u"HORIZONTAL", u"1"}, {u"TARGETMODE", u"ALL"}, {nullptr, nullptr}};
  // The third number picks the target mode; the first two are the two record counts, which share
  // one message.
  for (auto [nth, message] : {std::pair{1, "Unable to set D value used in RECORDS"},
                              std::pair{2, "Unable to set D value used in RECORDS"},
                              std::pair{3, "Unable to set Target mode value used in RECORDS"}}) {
    // Starts the count again for each round, since every round makes the same three setProperty
    // calls.
    reengine::FaultPlan::Reset();
    reengine::FaultPlan::FailOn("irePropertyMapSpec::setProperty", nth);
    ExpectParseError(
        h.parser, [&] { h.parser.StartElement(u"RECORDS", ok); }, message);
  }
  reengine::FaultPlan::Reset();
  // None of the refused starts has left an entry of its own on the stack, so the page definition
  // is still the father for what follows.
  ASSERT_EQ(h.parser.TopEntry().tag, RS_PAGEDEF);

  // Under a page definition that has no object the records are skipped, and their end tag
  // still closes them.
  h.parser.PushEntry(RS_PAGEDEF, nullptr);
  EventScript skipped;
  // The -5 would be an error under a page definition with an object. Here it passes, which shows
  // that the attributes are not looked at.
  skipped.start(u"RECORDS", {{u"VERTICAL", u"-5"}}).end(u"RECORDS");
  skipped.run(h.parser);
  EXPECT_EQ(h.parser.TopEntry().tag, RS_PAGEDEF);
  EXPECT_EQ(h.parser.TopEntry().object, nullptr);
  h.parser.Clear();
}
