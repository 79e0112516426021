// Axes, breaks, zones, cells, content and property lists, read from XML through the composite
// parser.
#include "parse_helper.h"

using namespace zones_test;

namespace {

// Checks how tables, axes, breaks, zones, cells, content and property lists pass from XML into the
// engine's objects. Most tests build a document with VTable, XTable, Other or InBody, parse it and
// compare selected dump lines, or the message when it is refused. Some tests push entries on the
// parser's stack by hand to reach states that are awkward to write as XML, and clear the parser
// and the composite at the end. The last test calls the engine's objects directly, to fix the
// rules on axis ids, zone order and break lookup that the other tests rely on.
class Zones : public ParserTest {};

// One document and its outcome. A single expected text serves both results because they cannot be
// confused: lines taken from a dump end with a newline, and the messages do not.
struct Case {
  const char* name;
  std::string xml;
  std::string expected;  // the lines with "zone=" when parsed, else the message
};

// The axis has break 4 with sub-break 6 inside it, so VBRID 4 and 6 can be found in this table and
// any other id cannot.
std::string VTable(const std::string& zone) {
  return InBody(
      "<VTABLE><AXIS><BREAKS><BREAK BRID=\"4\"><BREAK BRID=\"6\"/></BREAK></BREAKS></AXIS>" + zone +
      "</VTABLE>");
}
// The first axis is the vertical one and has break 4; the second is the horizontal one and has
// break 3. The ids differ so that a lookup on the wrong axis fails.
std::string XTable(const std::string& zone) {
  return InBody(
      "<XTABLE><AXIS><BREAKS><BREAK BRID=\"4\"/></BREAKS></AXIS>"
      "<AXIS><BREAKS><BREAK BRID=\"3\"/></BREAKS></AXIS>" +
      zone + "</XTABLE>");
}
// For tables with a single axis, whose break is 4. That axis is horizontal in an HTABLE and
// vertical in a SECTION or FORM, so the zone attribute that can name the break depends on the
// table.
std::string Other(const char* table, const std::string& zone) {
  return InBody(std::string("<") + table + "><AXIS><BREAKS><BREAK BRID=\"4\"/></BREAKS></AXIS>" +
                zone + "</" + table + ">");
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Parse(c.xml);
    // The parse result chooses what is compared. A case that was meant to parse but is refused
    // compares the message with a zone line and fails, and so does the reverse. Block ids are
    // removed because blocks without an id get a number that is of no interest here.
    if (o.parsed)
      EXPECT_EQ(WithoutIds(LinesWith(o.dump, "zone=")), c.expected);
    else
      EXPECT_EQ(o.error, c.expected);
  }
}

}  // namespace

// Shows what is filled in when a zone leaves attributes out. Each direction is printed as
// type/break, with 2 for a header and 3 for a footer. Without type and break a direction becomes
// 1/0. With a break but no type the type stays 0: VBRID 4 alone gives V0/4, while the untouched
// horizontal side gives H1/0.
TEST_F(Zones, CompletionOfTheZonePlace) {
  RunCases({
      {"vtable, no attributes", VTable("<ZONE><CELL/></ZONE>"), "CELL zone=H1/0,V1/0\n"},
      {"vtable header of a break", VTable("<ZONE VTYPE=\"header\" VBRID=\"4\"><CELL/></ZONE>"),
       "CELL zone=H1/0,V2/4\n"},
      {"vtable footer of a sub-break", VTable("<ZONE VTYPE=\"footer\" VBRID=\"6\"><CELL/></ZONE>"),
       "CELL zone=H1/0,V3/6\n"},
      {"vtable break without type", VTable("<ZONE VBRID=\"4\"><CELL/></ZONE>"),
       "CELL zone=H1/0,V0/4\n"},
      {"htable footer", Other("HTABLE", "<ZONE HTYPE=\"footer\" HBRID=\"4\"><CELL/></ZONE>"),
       "CELL zone=H3/4,V1/0\n"},
      {"htable, no attributes", Other("HTABLE", "<ZONE><CELL/></ZONE>"), "CELL zone=H1/0,V1/0\n"},
      {"section header", Other("SECTION", "<ZONE VTYPE=\"header\"><CELL/></ZONE>"),
       "CELL zone=H1/0,V2/0\n"},
      {"form footer of a break", Other("FORM", "<ZONE VTYPE=\"footer\" VBRID=\"4\"><CELL/></ZONE>"),
       "CELL zone=H1/0,V3/4\n"},
      {"xtable, no attributes", XTable("<ZONE><CELL/></ZONE>"), "CELL zone=H1/0,V1/0\n"},
      {"xtable hbrid without htype", XTable("<ZONE HBRID=\"3\"><CELL/></ZONE>"),
       "CELL zone=H0/3,V1/0\n"},
      {"xtable both headers",
       XTable("<ZONE HTYPE=\"header\" VTYPE=\"header\" VBRID=\"4\"><CELL/></ZONE>"),
       "CELL zone=H2/0,V2/4\n"},
  });
}

// Each zone breaks one rule, except the first, where HBRID is negative and VBRID is zero and the
// negative id is the one reported. An id of 0 may not be written out, although a zone without a
// break shows 0 in the dump. HBRID 4 fails in the cross table because break 4 is on the other
// axis. A SECTION accepts only VTYPE.
TEST_F(Zones, RefusedZones) {
  RunCases({
      {"negative hbrid", XTable("<ZONE HBRID=\"-2\" VBRID=\"0\"/>"),
       "Negative BRID not allowed in ZONE elements!"},
      {"negative vbrid", XTable("<ZONE VBRID=\"-1\"/>"),
       "Negative BRID not allowed in ZONE elements!"},
      {"null hbrid", XTable("<ZONE HBRID=\"0\"/>"), "Null BRID not allowed in ZONE elements!"},
      {"null vbrid", VTable("<ZONE VBRID=\"0\"/>"), "Null BRID not allowed in ZONE elements!"},
      {"vtable htype", VTable("<ZONE HTYPE=\"header\"/>"),
       "HTYPE & HBRID attributes are not allowed in a FORM or VTABLE's ZONE"},
      {"form hbrid", Other("FORM", "<ZONE HBRID=\"4\"/>"),
       "HTYPE & HBRID attributes are not allowed in a FORM or VTABLE's ZONE"},
      {"htable vtype", Other("HTABLE", "<ZONE VTYPE=\"footer\"/>"),
       "VTYPE & VBRID attributes are not allowed in a HTABLE's ZONE"},
      {"htable vbrid", Other("HTABLE", "<ZONE VBRID=\"4\"/>"),
       "VTYPE & VBRID attributes are not allowed in a HTABLE's ZONE"},
      {"section vbrid", Other("SECTION", "<ZONE VBRID=\"4\"/>"),
       "HTYPE & HBRID & VBRID attributes are not allowed in a SECTION's ZONE"},
      {"section htype", Other("SECTION", "<ZONE HTYPE=\"body\"/>"),
       "HTYPE & HBRID & VBRID attributes are not allowed in a SECTION's ZONE"},
      {"unknown break", VTable("<ZONE VTYPE=\"header\" VBRID=\"5\"/>"), "BRID do not exist!"},
      {"break of the other axis", XTable("<ZONE HBRID=\"4\"/>"), "BRID do not exist!"},
      {"vertical body with a break", VTable("<ZONE VTYPE=\"body\" VBRID=\"4\"/>"),
       "VTYPE cannot be 'body' if VBRID is set"},
      {"horizontal body with a break", XTable("<ZONE HTYPE=\"body\" HBRID=\"3\"/>"),
       "HTYPE cannot be 'body' if HBRID is set"},
      {"zone outside a table", InBody("<BAG><ZONE/></BAG>"),
       "Element ZONE cannot be a child of BAG"},
  });
}

// The parser gives the same message whether the axis or the break is missing, so the log is what
// tells the two causes apart.
TEST_F(Zones, BreakCheckLogsWhatIsMissing) {
  // No axis at all: the block reports the absence.
  Outcome o = Parse(InBody("<VTABLE><ZONE VBRID=\"1\"/></VTABLE>"));
  EXPECT_EQ(o.error, "BRID do not exist!");
  EXPECT_EQ(CountLogged("Error in get axis"), 1);
  EXPECT_EQ(CountLogged("Error in break research"), 0);

  // Counts add up over the whole log, so it is emptied between the parses.
  Skein400::TraceLog::Clear();
  // The axis exists this time but holds only breaks 4 and 6, so the search itself fails and only
  // the second message is logged.
  o = Parse(VTable("<ZONE VBRID=\"9\"/>"));
  EXPECT_EQ(o.error, "BRID do not exist!");
  EXPECT_EQ(CountLogged("Error in get axis"), 0);
  EXPECT_EQ(CountLogged("Error in break research"), 1);

  Skein400::TraceLog::Clear();
  // Break 6 lies below break 4, so finding it shows that the search goes down into sub-breaks. The
  // text "Error in" begins both messages, so a count of 0 excludes both.
  o = Parse(VTable("<ZONE VTYPE=\"header\" VBRID=\"6\"/>"));
  EXPECT_TRUE(o.parsed);
  EXPECT_EQ(CountLogged("Error in"), 0);
}

TEST_F(Zones, CrossTableSample) {
  Outcome o = ParseFixture("cross-table.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Ids in a zone refer to the axis of their direction: cell 12 has V2/1 for break 1 of the first
  // axis, and cell 14 has H3/5 for break 5 of the second. Number formats carry the prefix N: and
  // date formats D:. Cell 15 shows that a format number can be present while the custom format is
  // empty.
  EXPECT_EQ(LinesWith(o.dump, "zone="),
            "CELL bid=11 content=1,\"Region / Year\" formatcustom=\"\",number formatnumber=\"\" "
            "zone=H2/0,V2/0\n"
            "CELL bid=12 content=2,\"=region\" formatcustom=\"\",number formatnumber=\"\" "
            "zone=H1/0,V2/1\n"
            "CELL bid=13 content=2,\"=sum(amount)\" formatcustom=\"#,##0.00\",number "
            "formatnumber=\"N:#,##0.00\" "
            "zone=H1/0,V1/0\n"
            "CELL bid=14 content=2,\"=max(day)\" formatcustom=\"yyyy-MM-dd\",date "
            "formatnumber=\"D:yyyy-MM-dd\" "
            "zone=H3/5,V1/0\n"
            "CELL bid=15 content=1,\"Total\" formatcustom=\"\",number formatnumber=\"N:0%\" what=1 "
            "zone=H1/0,V3/0\n");
  // Break trees: 2 is a sub-break of 1 on the first axis; 5 is on the second.
  EXPECT_NE(o.dump.find("AXIS id=0\n"
                        "                  break:\n"
                        "                    BREAK brid=1 newpage=true onepage=false\n"
                        "                      break:\n"
                        "                        BREAK brid=2 newpage=false onepage=true\n"
                        "              axis:\n"
                        "                AXIS id=1\n"
                        "                  break:\n"
                        "                    BREAK brid=5 newpage=false onepage=false\n"),
            std::string::npos)
      << o.dump;
}

// Compares the cell lines of a 1.9 document with those of a 2.0 document. They differ only in cell
// 1, which has repeatingx in the older one. Cell 2 has no repeat flag in either, although it is in
// the same zone place as cell 1, so the place alone does not turn repetition on.
TEST_F(Zones, RepeatFlagsOfDocumentsBeforeTwo) {
  Outcome old = ParseFixture("repeat-1.9.xml");
  ASSERT_TRUE(old.parsed) << old.error;
  EXPECT_EQ(LinesWith(old.dump, "CELL"),
            "CELL bid=1 repeatingx=true repeatingy=true zone=H2/0,V3/0\n"
            "CELL bid=2 zone=H2/0,V3/0\n"
            "CELL bid=3 repeatingy=true zone=H3/3,V1/0\n");
  Outcome current = ParseFixture("repeat-2.0.xml");
  ASSERT_TRUE(current.parsed) << current.error;
  EXPECT_EQ(LinesWith(current.dump, "CELL"),
            "CELL bid=1 repeatingy=true zone=H2/0,V3/0\n"
            "CELL bid=2 zone=H2/0,V3/0\n"
            "CELL bid=3 repeatingy=true zone=H3/3,V1/0\n");
}

TEST_F(Zones, SettingsArePerOpenZone) {
  // The cell after the inner table keeps its own zone's place (vertical header) and gets no
  // horizontal repeat from the inner zone's footer settings.
  Outcome o = ParseFixture("nested-zones.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // The inner HTABLE is itself a zone child at V2/0, and its cell 3 is at H3/0. Cell 4 must be
  // back at H1/0,V2/0: if closing the inner zone did not bring back the outer settings, it would
  // show the inner place instead.
  EXPECT_EQ(LinesWith(o.dump, "zone="),
            "HTABLE bid=2 zone=H1/0,V2/0\n"
            "CELL bid=3 zone=H3/0,V1/0\n"
            "CELL bid=4 repeatingy=true zone=H1/0,V2/0\n"
            "CELL bid=5 repeatingy=true zone=H1/0,V3/8\n");
}

// Makes the engine refuse the zone itself and then the repeat flags that go with it; each block
// has a FaultScope of its own.
TEST_F(Zones, ZoneAttachFailures) {
  {
    reengine::FaultScope f;
    reengine::FaultPlan::FailOn("ireTableSpec::addZone");
    EXPECT_EQ(Parse(VTable("<ZONE><CELL/></ZONE>")).error, "can't add table zone");
  }
  {
    reengine::FaultScope f;
    // This plan covers both parses below. The first never makes the call and so leaves the fault
    // waiting for the second.
    reengine::FaultPlan::FailOn("ireElementSpec::setRepeatingX");
    EXPECT_EQ(Parse(XTable("<ZONE HTYPE=\"header\"><CELL ONEVERYPAGE=\"yes\"/></ZONE>"),
                    reSerial::PlainForm)
                  .error,
              "");  // 2.3 documents never ask
    // The same header zone and cell under version 1.9 do ask for horizontal repetition, and so run
    // into the fault.
    EXPECT_EQ(Parse("<DOCUMENT RSVERSION=\"1.9\"><REPORT><PAGE_BODY><XTABLE><ZONE HTYPE=\"header\">"
                    "<CELL ONEVERYPAGE=\"yes\"/></ZONE></XTABLE></PAGE_BODY></REPORT></DOCUMENT>")
                  .error,
              "can't set RepeatingX");
  }
  {
    // Failing the first call would stop at the cell's own attribute. Letting it pass brings the
    // failure to the call that the header zone adds.
    reengine::FaultScope f;
    reengine::FaultPlan::FailOn("ireElementSpec::setRepeatingY", 2);  // the first is ONEVERYPAGE's
    EXPECT_EQ(Parse("<DOCUMENT RSVERSION=\"1.9\"><REPORT><PAGE_BODY><VTABLE><ZONE VTYPE=\"header\">"
                    "<CELL ONEVERYPAGE=\"yes\"/></ZONE></VTABLE></PAGE_BODY></REPORT></DOCUMENT>")
                  .error,
              "can't set RepeatingY");
  }
}

// Both helpers report trouble through LastError and their return value rather than by throwing, so
// their callers have to check the result.
TEST_F(Zones, ZoneTableLookupNeedsAZoneInATable) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  izu_ptr<ireElementSpec> bag, cell;
  ASSERT_EQ(p.SpecFactory()->createElement(8, bag), 0);
  ASSERT_EQ(p.SpecFactory()->createElement(9, cell), 0);
  p.PushEntry(RS_BAG, bag.get());
  // The top entry is a bag, not a zone, so there is no table to look for and the result is null.
  EXPECT_EQ(p.GetZoneTable(), nullptr);
  EXPECT_EQ(p.LastError(), "Father must be TableSlot");
  p.PushEntry(RS_ZONE, nullptr);
  // A zone is on top now, but the entry below it is a bag, so the second condition fails: the
  // zone's own father has to be a table.
  EXPECT_FALSE(p.AddTableZone(cell.get()));
  EXPECT_EQ(p.LastError(), "GrandFather must be a Table");
  p.Clear();
  c.ClearAll();
}

TEST_F(Zones, AxisIds) {
  // An explicit ID is the axis's key and its direction's id; an axis without ID takes the
  // block's next number.
  Outcome o =
      Parse(InBody("<XTABLE><AXIS ID=\"7\"><BREAKS><BREAK BRID=\"1\"/></BREAKS></AXIS>"
                   "<AXIS><BREAKS><BREAK BRID=\"2\"/></BREAKS></AXIS>"
                   "<ZONE VBRID=\"1\" HBRID=\"2\"><CELL/></ZONE></XTABLE>"));
  ASSERT_TRUE(o.parsed) << o.error;
  // The second axis has no ID and gets 8, one more than the highest id in use, instead of its
  // position in the table.
  EXPECT_EQ(LinesWith(o.dump, "AXIS"), "AXIS id=7\nAXIS id=8\n");
  // Break 1 belongs to the first axis and is reached by VBRID; break 2 belongs to the second and
  // is reached by HBRID. The types are 0 because neither HTYPE nor VTYPE is given.
  EXPECT_EQ(WithoutIds(LinesWith(o.dump, "zone=")), "CELL zone=H0/2,V0/1\n");

  // An id may be used once in a block, so the second axis with ID 3 is refused.
  EXPECT_EQ(Parse(InBody("<HTABLE><AXIS ID=\"3\"/><AXIS ID=\"3\"/></HTABLE>")).error,
            "can't add AXIS");
  // The only axis of an HTABLE is horizontal.
  o =
      Parse(InBody("<HTABLE><AXIS ID=\"3\"><BREAKS><BREAK BRID=\"9\"/></BREAKS></AXIS>"
                   "<ZONE HTYPE=\"header\" HBRID=\"9\"><CELL/></ZONE></HTABLE>"));
  EXPECT_TRUE(o.parsed) << o.error;
  // The first axis is numbered 0 automatically, so an explicit 0 after it is a duplicate.
  // Automatic and written ids share one range.
  o = Parse(InBody("<XELEMENT><AXIS/><AXIS ID=\"0\"/></XELEMENT>"));
  EXPECT_EQ(o.error, "can't add AXIS");
}

TEST_F(Zones, AxisAndBreakFailures) {
  struct Fault {
    const char* op;
    const char* message;
  };
  // The nested break is needed: break 1 joins the axis through ireAxisSpec::addBreak and break 2
  // joins its father through ireBreakSpec::addBreak, so both calls are reached. Neither break has
  // page attributes, yet the faults on setNewPage and setOnePage are met, so both flags are set
  // even when the XML leaves them out.
  const std::string doc = InBody(
      "<VTABLE><AXIS><BREAKS><BREAK BRID=\"1\"><BREAK BRID=\"2\"/></BREAK>"
      "</BREAKS></AXIS></VTABLE>");
  for (const Fault& f : std::vector<Fault>{{"ireSpecFactory::createAxis", "can't create AXIS"},
                                           {"ireDynamicBlockSpec::addAxis", "can't add AXIS"},
                                           {"ireSpecFactory::createBreak", "can't create BREAK"},
                                           {"ireBreakSpec::setNewPage", "can't set NewPage"},
                                           {"ireBreakSpec::setOnePage", "can't set OnePage"},
                                           {"ireAxisSpec::addBreak", "can't add Break"},
                                           {"ireBreakSpec::addBreak", "can't add Break"}}) {
    SCOPED_TRACE(f.op);
    reengine::FaultScope scope;
    reengine::FaultPlan::FailOn(f.op);
    EXPECT_EQ(Parse(doc).error, f.message);
  }
  {
    reengine::FaultScope scope;
    // A creation that succeeds without giving an object must be refused with the same message as a
    // failed one.
    reengine::FaultPlan::NullOn("ireSpecFactory::createBreak");
    EXPECT_EQ(Parse(doc).error, "can't create BREAK");
  }
  // BRID is required on a break, and NEWPAGE alone does not make up for it.
  EXPECT_EQ(Parse(InBody("<VTABLE><AXIS><BREAKS><BREAK NEWPAGE=\"yes\"/></BREAKS></AXIS></VTABLE>"))
                .error.rfind("Missing mandatory attribute", 0),
            0u);
  EXPECT_EQ(Parse(InBody("<VTABLE><BREAKS/></VTABLE>")).error,
            "Element BREAKS cannot be a child of VTABLE");
  EXPECT_EQ(Parse(InBody("<BAG><AXIS/></BAG>")).error, "Element AXIS cannot be a child of BAG");
}

// Follows the attributes of CONTENT into the cell's format fields. A custom format also produces
// the format number, with N: for a number or D: for a date, so "dd/MM" gives "D:dd/MM". When both
// custom formats are present the number one wins. An explicit FORMATNUMBER is kept beside the
// custom text. From "abc" as a number, or "00" as a date, no format number is made and the field
// stays empty.
TEST_F(Zones, ContentFormats) {
  struct FormatCase {
    const char* atts;
    // TYPE appears as the number after content=: 0 when absent, 1 for const, 2 for formula. An
    // unknown WHAT is accepted and printed as what=0, while a missing WHAT prints no such field.
    const char* fields;  // of the cell line
  };
  for (const FormatCase& c : std::vector<FormatCase>{
           {"", "content=0,\"x\" formatcustom=\"\",number formatnumber=\"\""},
           {"FORMATNUMBER=\"N:0.0\" FORMATNUMCUSTOM=\"#.#\"",
            "content=0,\"x\" formatcustom=\"#.#\",number formatnumber=\"N:0.0\""},
           {"FORMATDATECUSTOM=\"dd/MM\"",
            "content=0,\"x\" formatcustom=\"dd/MM\",date formatnumber=\"D:dd/MM\""},
           {"FORMATDATECUSTOM=\"dd/MM\" FORMATNUMCUSTOM=\"0.00\"",
            "content=0,\"x\" formatcustom=\"0.00\",number formatnumber=\"N:0.00\""},
           {"FORMATNUMCUSTOM=\"abc\"",
            "content=0,\"x\" formatcustom=\"abc\",number formatnumber=\"\""},
           {"FORMATDATECUSTOM=\"00\"",
            "content=0,\"x\" formatcustom=\"00\",date formatnumber=\"\""},
           {"TYPE=\"const\" WHAT=\"weblink\"",
            "content=1,\"x\" formatcustom=\"\",number formatnumber=\"\" what=1"},
           {"TYPE=\"formula\" WHAT=\"urlpic\"",
            "content=2,\"x\" formatcustom=\"\",number formatnumber=\"\" what=3"},
           {"WHAT=\"nonsense\"",
            "content=0,\"x\" formatcustom=\"\",number formatnumber=\"\" what=0"},
       }) {
    SCOPED_TRACE(c.atts);
    Outcome o = Parse(InBody(std::string("<CELL><CONTENT ") + c.atts + ">x</CONTENT></CELL>"));
    ASSERT_TRUE(o.parsed) << o.error;
    // Removing the block id also removes the space after it, so the fields follow directly after
    // "CELL ".
    EXPECT_EQ(WithoutIds(LinesWith(o.dump, "CELL")), std::string("CELL ") + c.fields + "\n");
  }
}

TEST_F(Zones, CellAttachAndFailures) {
  // A cell may sit in a bag or directly in the page body, and its own BID is kept in both places.
  Outcome o = Parse(InBody("<BAG><CELL BID=\"3\"/></BAG><CELL BID=\"4\"/>"));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "CELL"), "CELL bid=3\nCELL bid=4\n");

  struct Fault {
    const char* op;
    const char* message;
  };
  // The content has a WHAT value so that the setWhat call is made; the other setters are reached
  // without any format attribute.
  const std::string doc = InBody("<BAG><CELL><CONTENT WHAT=\"html\">x</CONTENT></CELL></BAG>");
  for (const Fault& f :
       std::vector<Fault>{{"ireSpecFactory::createElement", "can't create CELL"},
                          {"ireCellSpec::setWhat", "Can't set content what"},
                          {"ireCellSpec::setFormatNumber", "Can't set content format number"},
                          {"ireCellSpec::setFormatCustom", "Can't set content format custonm"},
                          {"ireCellSpec::setContent", "Can't set content on cell"}}) {
    SCOPED_TRACE(f.op);
    reengine::FaultScope scope;
    // The page section and the bag are created first.
    reengine::FaultPlan::FailOn(f.op, std::string(f.op) == "ireSpecFactory::createElement" ? 3 : 1);
    EXPECT_EQ(Parse(doc).error, f.message);
  }
  {
    reengine::FaultScope scope;
    // The first component is let through and the second is refused, which puts the failure deeper
    // in the nesting.
    reengine::FaultPlan::FailOn("ireContainerSpec::addComponent", 2);
    EXPECT_EQ(Parse(doc).error, "can't add Component");
  }
  // A table does not take cells directly; they have to come inside a ZONE.
  EXPECT_EQ(Parse(InBody("<VTABLE><CELL/></VTABLE>")).error,
            "Element CELL cannot be a child of VTABLE");
  EXPECT_EQ(Parse(InBody("<CONTENT/>")).error, "Element CONTENT cannot be a child of PAGE_BODY");
}

// Covers an extended element directly in the page body and one inside a zone, each with a plug-in
// description.
TEST_F(Zones, ExtendedElementWithPlugIn) {
  Outcome o =
      Parse(InBody("<XELEMENT BID=\"5\"><PLUGINFO NAME=\"map\" CLSID=\"{42}\" VERSION=\"1.2\">"
                   "<UIDATA><view zoom=\"3\"/></UIDATA></PLUGINFO><AXIS/></XELEMENT>"
                   "<VTABLE><ZONE><XELEMENT><PLUGINFO/></XELEMENT></ZONE></VTABLE>"));
  ASSERT_TRUE(o.parsed) << o.error;
  // The children of UIDATA become the data text, without the UIDATA tag itself, and the empty view
  // element is written with a separate end tag. A PLUGINFO without attributes is valid: name,
  // class id and version are then missing from the dump, and the data is empty.
  EXPECT_EQ(
      LinesWith(o.dump, "PLUGINFO"),
      "PLUGINFO clsid=\"{42}\" data=\"<view zoom=\"3\"></view>\" name=\"map\" version=\"1.2\"\n"
      "PLUGINFO data=\"\"\n");
  // In the first line bid=5 is the last field, so removing it leaves the space before it. In the
  // second the space after the id goes with it and the zone follows cleanly.
  EXPECT_EQ(WithoutIds(LinesWith(o.dump, "XELEMENT")), "XELEMENT \nXELEMENT zone=H1/0,V1/0\n");
  EXPECT_EQ(LinesWith(o.dump, "AXIS"), "AXIS id=0\n");

  struct Fault {
    const char* op;
    const char* message;
  };
  // All three attributes and some text are present, so that the setters for name, class id,
  // version and data are each called.
  const std::string doc =
      InBody("<XELEMENT><PLUGINFO NAME=\"n\" CLSID=\"c\" VERSION=\"v\">d</PLUGINFO></XELEMENT>");
  for (const Fault& f : std::vector<Fault>{
           {"ireSpecFactory::createPlugInfo", "cannot create PLUGINFO"},
           {"irePlugInfoSpec::setName", "cannot set name on pluginfo"},
           {"irePlugInfoSpec::setClsid", "cannot set CLSID on pluginfo"},
           {"irePlugInfoSpec::setVersion", "cannot set version on pluginfo"},
           {"ireXElementSpec::setPlugInfo", "cannot set pluginfo on extended element"},
           {"irePlugInfoSpec::setData", "Cannot set plugin data"}}) {
    SCOPED_TRACE(f.op);
    reengine::FaultScope scope;
    reengine::FaultPlan::FailOn(f.op);
    EXPECT_EQ(Parse(doc).error, f.message);
  }
  {
    reengine::FaultScope scope;
    // The page body takes the first createElement call, so the second one is the XELEMENT's.
    reengine::FaultPlan::FailOn("ireSpecFactory::createElement", 2);
    EXPECT_EQ(Parse(doc).error, "can't create XELEMENT");
  }
  EXPECT_EQ(Parse(InBody("<CELL><PLUGINFO/></CELL>")).error,
            "Element PLUGINFO cannot be a child of CELL");
}

// The expected properties change with the document version. In 2.0 font-family keeps its name, and
// from 2.1 on it appears as vq.font.face. Up to 2.1 the cell's content is property 36 with its
// type inside; in 2.2 it is two named properties, cell-content and cell-type.
TEST_F(Zones, LegacyCellContentAndGenericProperties) {
  struct VersionCase {
    const char* file;
    const char* properties;
  };
  for (const VersionCase& c : std::vector<VersionCase>{
           {"legacy-content-2.0.xml",
            "prop 5 background-color = color(#00FF00)\nprop 36 content = content(2,\"=price*2\")\n"
            "named font-family = text(\"Arial\")\nnamed note = text(\"custom\") expr=\"=x\"\n"},
           {"legacy-content-2.1.xml",
            "prop 5 background-color = color(#00FF00)\nprop 36 content = content(2,\"=price*2\")\n"
            "named note = text(\"custom\") expr=\"=x\"\nnamed vq.font.face = text(\"Arial\")\n"},
           {"legacy-content-2.2.xml",
            "prop 5 background-color = color(#00FF00)\nnamed cell-content = text(\"=price*2\")\n"
            "named cell-type = text(\"formula\")\nnamed note = text(\"custom\") expr=\"=x\"\n"
            "named vq.font.face = text(\"Arial\")\n"},
       }) {
    SCOPED_TRACE(c.file);
    Outcome o = ParseFixture(c.file);
    ASSERT_TRUE(o.parsed) << o.error;
    // The numbered properties are gathered first and the named ones after them, so the expected
    // text has this order whatever the order in the dump.
    EXPECT_EQ(LinesWith(o.dump, "prop ") + LinesWith(o.dump, "named "), c.properties);
  }
  // A PVAL whose name is a known property is stored under its id, here 5, and the text noinherit
  // is read as the keyword and not as a colour.
  Outcome o =
      Parse(InBody("<CELL><PLIST><PVAL NAME=\"background-color\">noinherit</PVAL></PLIST></CELL>"));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "prop "), "prop 5 background-color = noinherit\n");
  EXPECT_EQ(Parse(InBody("<CELL><PLIST><PVAL>x</PVAL></PLIST></CELL>"))
                .error.rfind("Missing mandatory attribute", 0),
            0u);
}

// A property list may belong to a document, report, table, axis or break. Each father gets a
// property with a name and value of its own, so a lost or misplaced one changes the result. As
// LinesWith removes the indentation, ownership shows only through the order of the lines.
TEST_F(Zones, PropertyListFathers) {
  Outcome o = Parse(
      "<DOCUMENT><PLIST><PVAL NAME=\"d\">1</PVAL></PLIST><REPORT>"
      "<PLIST><PVAL NAME=\"r\">2</PVAL></PLIST><PAGE_BODY><VTABLE><PLIST><PVAL "
      "NAME=\"t\">3</PVAL></PLIST>"
      "<AXIS><PLIST><PVAL NAME=\"a\">4</PVAL></PLIST><BREAKS><BREAK BRID=\"1\">"
      "<PLIST><PVAL NAME=\"b\">5</PVAL></PLIST></BREAK></BREAKS></AXIS></VTABLE>"
      "</PAGE_BODY></REPORT></DOCUMENT>");
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(
      LinesWith(o.dump, "named "),
      "named d = text(\"1\")\nnamed r = text(\"2\")\nnamed t = text(\"3\")\nnamed a = text(\"4\")\n"
      "named b = text(\"5\")\n");
  // CONTENT and ZONE pass the check of allowed children and are refused later, when the list looks
  // for a property map to fill. PVAL directly under CELL is stopped earlier, by the check itself.
  EXPECT_EQ(Parse(InBody("<CELL><CONTENT><PLIST/></CONTENT></CELL>")).error,
            "Cannot get property map iface on block");
  EXPECT_EQ(Parse(InBody("<VTABLE><ZONE><PLIST/></ZONE></VTABLE>")).error, "Bad father for PLIST");
  EXPECT_EQ(Parse(InBody("<CELL><PVAL NAME=\"x\"/></CELL>")).error,
            "Element PVAL cannot be a child of CELL");
}

// When an alternate style was refused, its stack entry has no object, and the values inside it
// must be read over without an error.
TEST_F(Zones, ValuesOfADroppedAlternateStyleAreSkipped) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  const ZuXmlAttributeValue named[] = {{u"NAME", u"background-color"}, {nullptr, nullptr}};
  p.StartRootElement(u"DOCUMENT", none);
  p.PushEntry(RS_ALTSTYLE, nullptr);  // what a refused alternate style leaves on the stack
  p.StartElement(u"PVAL", named);
  // The length counts UTF-16 units and not bytes: "#ffffff" has 7.
  p.CharacterData(u"#ffffff", 7);
  // The value would be stored at the end tag. With no object below, this must neither throw nor
  // record an error, and must still remove the PVAL entry so that the alternate style is on top
  // again.
  EXPECT_NO_THROW(p.EndElement(u"PVAL"));
  EXPECT_EQ(p.TopEntry().tag, RS_ALTSTYLE);
  EXPECT_TRUE(p.SignalledErrors().empty());
  p.Clear();
  c.ClearAll();
}

// Cells and contents among an alerter's actions have no block around them, so they are attached to
// the item found below the actions entry.
TEST_F(Zones, AlerterActionCells) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  const ZuXmlAttributeValue formats[] = {{u"FORMATNUMCUSTOM", u"0.0"}, {nullptr, nullptr}};
  p.StartRootElement(u"DOCUMENT", none);
  izu_ptr<ireAlerterItemSpec> item;
  reengine::CreateAlerterItem(item);
  p.PushEntry(RS_ALERTER_ITEM, item.get());
  p.PushEntry(RS_ALERTER_ACTIONS, nullptr);
  // The depth to which the stack must return, after a closed action as well as after a refused
  // one.
  const size_t depth = p.ElementStack().size();

  p.StartElement(u"CELL", none);
  EXPECT_EQ(p.TopEntry().tag, RS_CELL);
  // The action is already counted at the start tag, before the cell is closed.
  EXPECT_EQ(item->getActionCount(), 1u);
  p.EndElement(u"CELL");
  p.StartElement(u"CONTENT", formats);  // a content action with a cell of its own
  EXPECT_EQ(item->getActionCount(), 2u);
  p.EndElement(u"CONTENT");
  EXPECT_EQ(p.ElementStack().size(), depth);
  const std::string dump = reengine::Dump(item.get());
  // The cell from the CELL tag is printed with bid=0, and the one made for CONTENT without any id.
  // The format number N:0.0 is derived from the custom format, as in an ordinary cell.
  EXPECT_EQ(LinesWith(dump, "CELL"),
            "CELL bid=0\nCELL content=0,\"\" formatcustom=\"0.0\",number formatnumber=\"N:0.0\"\n");

  // A refused action leaves neither a stack entry nor an id-less record behind.
  for (const char16_t* tag : {u"CELL", u"CONTENT"}) {
    reengine::FaultScope f;
    reengine::FaultPlan::FailOn("ireAlerterItemSpec::addAction");
    // Elements without an id are kept in lists by scope, so the sizes are added up over all
    // scopes. The sum is taken before the attempt because the earlier actions may have left
    // records of their own.
    size_t idless = 0;
    for (const auto& scope : p.IdlessElements()) idless += scope.second.size();
    EXPECT_THROW(p.StartElement(tag, none), reParseException);
    EXPECT_EQ(p.LastError(), "can't add content action to ALERTERITEM");
    // The start tag threw, so no end tag will follow to remove an entry; the stack has to be as
    // deep as before.
    EXPECT_EQ(p.ElementStack().size(), depth);
    size_t after = 0;
    for (const auto& scope : p.IdlessElements()) after += scope.second.size();
    EXPECT_EQ(after, idless);
  }
  // The refused attempts must not have added anything to the item either.
  EXPECT_EQ(item->getActionCount(), 2u);

  // No item below the actions.
  p.PopEntry();
  // Takes the item off the stack as well, so that the actions entry pushed next lies directly on
  // the document.
  p.PopEntry();
  p.PushEntry(RS_ALERTER_ACTIONS, nullptr);
  EXPECT_THROW(p.StartElement(u"CELL", none), reParseException);
  EXPECT_EQ(p.LastError(), "ALERTERITEM not found ");
  EXPECT_THROW(p.StartElement(u"CONTENT", none), reParseException);
  EXPECT_EQ(p.LastError(), "ALERTERITEM not found ");
  p.Clear();
  c.ClearAll();
}

// Goes through the checks of AXIS_ATT one at a time: the allowed father, then an object in that
// father, then an object that can take attachments.
TEST_F(Zones, AxisAttachmentNeedsADataContext) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  const ZuXmlAttributeValue ids[] = {{u"AID", u"2"}, {nullptr, nullptr}};
  p.StartRootElement(u"DOCUMENT", none);
  EXPECT_THROW(p.StartElement(u"AXIS_ATT", ids), reParseException);
  EXPECT_EQ(p.LastError(), "Element AXIS_ATT cannot be a child of DOCUMENT");
  // The tag is an allowed father now, but the entry has no object.
  p.PushEntry(RS_DATA_CTXT, nullptr);
  EXPECT_THROW(p.StartElement(u"AXIS_ATT", ids), reParseException);
  EXPECT_EQ(p.LastError(), "Unable to nest AXIS_ATT in father");
  p.PopEntry();
  // A property map is a real object that is no data context, so the entry gets past the null check
  // and fails when the attachment is set.
  izu_ptr<irePropertyMapSpec> notAContext;
  ASSERT_EQ(p.SpecFactory()->createPropertyMap(notAContext), 0);
  p.PushEntry(RS_DATA_CTXT, notAContext.get());
  EXPECT_THROW(p.StartElement(u"AXIS_ATT", ids), reParseException);
  EXPECT_EQ(p.LastError(), "cannot set attachment on data context");
  // The stack is the same as before, yet the missing attribute is what gets reported, so AID is
  // read before the father's object is used.
  EXPECT_THROW(p.StartElement(u"AXIS_ATT", none), reParseException);
  EXPECT_EQ(p.LastError().rfind("Missing mandatory attribute", 0), 0u);
  p.Clear();
  c.ClearAll();
}

// Works on the engine's objects without any XML, so a failure here points to the engine rather
// than to the parser.
TEST_F(Zones, EngineTablesAxesAndBreaks) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  ireSpecFactory* f = p.SpecFactory();
  // Directions by kind: HTABLE 0, VTABLE 1, XTABLE 2, SECTION 3, FORM 4.
  struct Directions {
    int32_t kind;
    int32_t vertical, horizontal;  // getAxisId(0), getAxisId(1) after adding axes 5 and 9
  };
  for (const Directions& d :
       std::vector<Directions>{{0, -1, 5}, {1, 5, -1}, {2, 5, 9}, {3, 5, -1}, {4, 5, -1}}) {
    SCOPED_TRACE(d.kind);
    izu_ptr<ireElementSpec> element;
    ASSERT_EQ(f->createElement(d.kind, element), 0);
    izu_qi_ptr<ireTableSpec> table(element);
    izu_qi_ptr<ireDynamicBlockSpec> block(element);
    // A direction without an axis is -1, because 0 is a valid axis id.
    EXPECT_EQ(table->getAxisId(0), -1);
    EXPECT_EQ(block->newAxisId(), 0);
    for (int32_t id : {5, 9}) {
      izu_ptr<ireAxisSpec> axis;
      ASSERT_EQ(f->createAxis(axis), 0);
      EXPECT_EQ(axis->getAxisId(), -1);
      axis->setAxisId(id);
      EXPECT_EQ(block->addAxis(id, axis.get()), 0);
      // The same id is refused a second time, and the checks after the loop confirm that nothing
      // was added twice.
      EXPECT_LT(block->addAxis(id, axis.get()), 0);
    }
    // The next id is the highest one plus 1, so 9 gives 10; the gap between 5 and 9 is not filled.
    EXPECT_EQ(block->newAxisId(), 10);
    // Only kind 2 uses both axes. The other kinds accept the second axis, and list it among their
    // ids, but give it no direction: an HTABLE keeps 5 as horizontal and the rest keep 5 as
    // vertical.
    EXPECT_EQ(table->getAxisId(0), d.vertical);
    EXPECT_EQ(table->getAxisId(1), d.horizontal);
    std::vector<int32_t> ids;
    block->getAxisIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 9}));
    izu_ptr<ireAxisSpec> none;
    // A failed lookup reports an error and leaves the result empty.
    EXPECT_LT(block->getAxis(7, none), 0);
    EXPECT_FALSE(none);
  }

  // Zones are the table's children, in the order they were added.
  izu_ptr<ireElementSpec> element, first, second;
  ASSERT_EQ(f->createElement(2, element), 0);
  ASSERT_EQ(f->createElement(9, first), 0);
  ASSERT_EQ(f->createElement(8, second), 0);
  izu_qi_ptr<ireTableSpec> table(element);
  // The four numbers are the zone's place and serve as its key: getZone below finds the element
  // again by the same four.
  EXPECT_EQ(table->addZone(first, 2, 0, 1, 0), 0);
  EXPECT_EQ(table->addZone(second, 3, 4, 1, 0), 0);
  // A null element is refused and must not take up a place, which the child count of 2 confirms.
  EXPECT_LT(table->addZone(izu_ptr<ireElementSpec>(), 1, 0, 1, 0), 0);
  izu_qi_ptr<ireContainerSpec> container(element);
  ASSERT_EQ(container->getChildCount(), 2u);
  izu_ptr<ireElementSpec> child;
  ASSERT_EQ(container->getChild(1, child), 0);
  EXPECT_EQ(child.get(), second.get());
  ASSERT_EQ(table->getZone(2, 0, 1, 0, child), 0);
  EXPECT_EQ(child.get(), first.get());
  // One number differs from the place of the first zone, so nothing is found. The pointer still
  // held that zone from the call before and has to be emptied.
  EXPECT_LT(table->getZone(2, 0, 2, 0, child), 0);
  EXPECT_FALSE(child);

  // A break tree: sub-breaks added before or after their father joins the axis are found.
  izu_ptr<ireAxisSpec> axis;
  izu_ptr<ireBreakSpec> b1, b2, b3, found;
  ASSERT_EQ(f->createAxis(axis), 0);
  ASSERT_EQ(f->createBreak(1, b1), 0);
  ASSERT_EQ(f->createBreak(2, b2), 0);
  ASSERT_EQ(f->createBreak(3, b3), 0);
  // Break 2 joins its father before the father joins the axis, and break 3 is added below it
  // afterwards. The lookup must see both, so it has to follow the tree as it is at the time of the
  // call.
  EXPECT_EQ(b1->addBreak(b2.get(), -1), 0);
  EXPECT_EQ(axis->addBreak(b1.get(), -1), 0);
  EXPECT_EQ(b2->addBreak(b3.get(), -1), 0);
  EXPECT_LT(axis->addBreak(b3.get(), -1), 0);  // already in the tree
  // Only breaks directly on the axis are counted, so the answer is 1 although three are in the
  // tree.
  EXPECT_EQ(axis->getBreakCount(), 1u);
  for (int32_t id : {1, 2, 3}) {
    EXPECT_EQ(axis->getBreak(id, found), 0) << id;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getBreakId(), id);
  }
  // The last round of the loop left break 3 in found, so this also checks that a failed search
  // clears it.
  EXPECT_LT(axis->getBreak(4, found), 0);
  EXPECT_FALSE(found);
  p.Clear();
  c.ClearAll();
}
