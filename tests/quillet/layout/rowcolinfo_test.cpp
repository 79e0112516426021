// COLINFO and ROWINFO read from XML through the composite parser.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

// Checks how column and row informations are read, from their attributes to the lines the engine
// dumps for them. InBag supplies the surrounding document, so a test states just the elements it
// is about. The accepted cases cover bands, page sections and command operands. The table of
// refusals makes one engine operation fail or return nothing, or uses a faulty document, and
// expects the parse to stop with a fixed message.
class RowColInfo : public ParserTest {};

// The document sets centimetres as its unit, so WIDTH="1" inside it means 1 cm. The band name is
// used for both the opening and the closing tag.
std::string InBag(const std::string& inner, const std::string& band = "BAG") {
  return "<DOCUMENT RSVERSION=\"2.3\" UNIT=\"cm\"><REPORT><PAGE_BODY><" + band + ">" + inner +
         "</" + band + "></PAGE_BODY></REPORT></DOCUMENT>";
}

}  // namespace

TEST_F(RowColInfo, SizesPaddingsAndFlagsOnBandsAndPageSections) {
  // The expected lengths fit 3600 units to an inch, rounded to the nearest: 1 cm is 3600 / 2.54 =
  // 1417.3 and gives 1417, while 0.5 cm is 708.7 and gives 709.
  Outcome o = ParseFixture("rowcol.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // 1.5 cm, 2 cm, 1 cm and 0.5 cm in metric units; absent lengths are set as 0, absent flags
  // are not set, and ROWINFO reads AUTOFIT_WIDTH (AUTOFIT_HEIGHT is ignored).
  EXPECT_EQ(LinesWith(o.dump, "INFO "),
            "ROWINFO autofit=false endpad=0 row=0 size=2835 startpad=0\n"
            "COLINFO col=2 endpad=0 size=2126 startpad=0\n"
            "COLINFO col=-1 endpad=709 newpage=false size=0 startpad=1417\n"
            "ROWINFO endpad=1417 onepage=true row=1 size=0 startpad=709\n");
  // A PLIST inside the element reaches the information's own properties.
  EXPECT_NE(o.dump.find("COLINFO col=-1 endpad=709 newpage=false size=0 startpad=1417\n"
                        "                  prop 111 column-setting = int(4)\n"),
            std::string::npos)
      << o.dump;
}

TEST_F(RowColInfo, CommandOperandsNeedNoIndex) {
  Outcome o = ParseFixture("rowcol-commands.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Neither information shows a row= or col= entry, since an operand without an index gets none.
  // The two layoutinfo lines show that each was handed to a command.
  EXPECT_EQ(LinesWith(o.dump, "INFO ") + LinesWith(o.dump, "layoutinfo:"),
            "ROWINFO autofit=true endpad=0 size=3 startpad=0\n"
            "COLINFO endpad=0 onepage=false size=2 startpad=0\n"
            "layoutinfo:\nlayoutinfo:\n");
}

TEST_F(RowColInfo, EveryBandTakesThem) {
  for (const char* band : {"BAG", "WOB", "HSTRIPE", "VSTRIPE"}) {
    SCOPED_TRACE(band);
    Outcome o = Parse(InBag("<COLINFO COL=\"0\" WIDTH=\"1\"/><ROWINFO ROW=\"3\"/>", band));
    ASSERT_TRUE(o.parsed) << o.error;
    // The width of 1 cm becomes 1417, and the row, which has no lengths at all, still gets three
    // zeros.
    EXPECT_EQ(LinesWith(o.dump, "INFO "),
              "COLINFO col=0 endpad=0 size=1417 startpad=0\n"
              "ROWINFO endpad=0 row=3 size=0 startpad=0\n");
  }
  for (const char* section : {"PAGE_HEADER", "PAGE_FOOTER"}) {
    SCOPED_TRACE(section);
    // Headers and footers stand beside PAGE_BODY and not inside it, so InBag cannot build these
    // documents.
    std::string xml = std::string("<DOCUMENT RSVERSION=\"2.3\"><REPORT><PAGE_BODY/><") + section +
                      "><COLINFO COL=\"1\"/></" + section + "></REPORT></DOCUMENT>";
    Outcome o = Parse(xml);
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(LinesWith(o.dump, "INFO "), "COLINFO col=1 endpad=0 size=0 startpad=0\n");
  }
}

TEST_F(RowColInfo, Refusals) {
  struct Case {
    const char* name;
    std::string xml;
    std::string op;     // operation made to fail ("" none)
    bool null = false;  // succeed without an object instead
    std::string message;
  };
  // All three flags are given because an absent flag is not set: without them the setAutofit,
  // setOnePage and setNewPage calls would not happen and their faults would never strike.
  const std::string col =
      InBag("<COLINFO COL=\"1\" AUTOFIT_WIDTH=\"yes\" ONEPAGE=\"yes\" NEWPAGE=\"yes\"/>");
  const std::string row =
      InBag("<ROWINFO ROW=\"1\" AUTOFIT_WIDTH=\"yes\" ONEPAGE=\"yes\" NEWPAGE=\"yes\"/>");
  // The column comes first and the row second, so the row's setLayoutInfo is the second call of
  // that operation. The case ending in "#2" depends on this order.
  const std::string commands =
      "<RSCOMMANDS><RSCOMMAND action=\"add\" cid=\"x\" "
      "path=\"/report[1]\"><COLINFO/><ROWINFO/></RSCOMMAND></RSCOMMANDS>";
  // The second column 1 needs no fault: the container refuses an index it already has, with the
  // same message as a failing addColInfo.
  const std::vector<Case> cases = {
      {"no column factory", col, "ireSpecFactory::createColInfo", false, "can't create COLINFO"},
      {"null column", col, "ireSpecFactory::createColInfo", true, "can't create COLINFO"},
      {"null row", row, "ireSpecFactory::createRowInfo", true, "can't create ROWINFO"},
      {"column size", col, "ireLayoutInfoSpec::setSize", false, "iColInfo cannot setSize"},
      {"row size", row, "ireLayoutInfoSpec::setSize", false, "iRowInfo cannot setSize"},
      {"column start", col, "ireLayoutInfoSpec::setStartPadding", false,
       "iColInfo cannot setStartPadding"},
      {"row end", row, "ireLayoutInfoSpec::setEndPadding", false, "iRowInfo cannot setEndPadding"},
      {"column autofit", col, "ireLayoutInfoSpec::setAutofit", false, "iColInfo cannot setAutofit"},
      {"row one page", row, "ireLayoutInfoSpec::setOnePage", false, "iRowInfo cannot setOnePage"},
      {"column new page", col, "ireLayoutInfoSpec::setNewPage", false,
       "iColInfo cannot setNewPage"},
      {"column add", col, "ireLayoutContainerSpec::addColInfo", false, "can't add Col Info"},
      {"row add", row, "ireLayoutContainerSpec::setRowInfo", false, "can't add row Info"},
      {"second column 1", InBag("<COLINFO COL=\"1\"/><COLINFO COL=\"1\"/>"), "", false,
       "can't add Col Info"},
      {"command column", commands, "ireRSCommandSpec::setLayoutInfo", false,
       "Failed to set cell colinfo into rscommand"},
      {"command row", commands, "ireRSCommandSpec::setLayoutInfo#2", false,
       "Failed to set cell rowinfo into rscommand"},
      {"column without COL", InBag("<COLINFO WIDTH=\"1\"/>", "HSTRIPE"), "", false,
       "Missing mandatory attribute: COLINFO@COL"},
      {"row inside a cell", InBag("<CELL><ROWINFO ROW=\"0\"/></CELL>"), "", false,
       "Element ROWINFO cannot be a child of CELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the fault of the previous case, which the cases with an empty op rely on.
    reengine::FaultPlan::Reset();
    if (!c.op.empty()) {
      std::string op = c.op;
      int nth = 1;
      // "ireRSCommandSpec::setLayoutInfo#2" becomes the operation name and nth = 2; resize cuts
      // the name off at the mark. Without a mark nth stays 1, the first call.
      if (size_t colon = op.find('#'); colon != std::string::npos) {
        nth = std::stoi(op.substr(colon + 1));
        op.resize(colon);
      }
      // The creation calls are tried both ways, since a call that succeeds but hands back no
      // object has to be reported like a failed one.
      if (c.null)
        reengine::FaultPlan::NullOn(op, nth);
      else
        reengine::FaultPlan::FailOn(op, nth);
    }
    Outcome o = Parse(c.xml);
    EXPECT_FALSE(o.parsed);
    EXPECT_EQ(o.error, c.message);
  }
}
