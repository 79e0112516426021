// Command batches and the data parts handed back by the nested query sub-parsers.
#include "parse_helper.h"

using namespace zones_test;

namespace {
// Parses batches of commands and checks either the dump or the message of the refusal, then
// follows data parts to the element that receives them. Batch supplies the root for command cases,
// while InBody places report blocks in a document. Each fault is planned after a FaultScope opens
// and before the parse, and the expected message tells which step noticed it. The last test hands
// parts straight to ParsedIzuElement, to cover a null part, an empty stack and an alerter item.
class Commands : public ParserTest {};

// The text goes in as it is, so callers must pass complete, well-formed elements.
std::string Batch(const std::string& commands) {
  return "<RSCOMMANDS RSVERSION=\"2.3\">" + commands + "</RSCOMMANDS>";
}
}  // namespace

TEST_F(Commands, BatchOfSeveralCommands) {
  Outcome o = ParseFixture("commands.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Commands keep their order in the batch, and each operand is printed under the slot that holds
  // it. Nested quotes in the plug-in data are not escaped in the dump, and the empty settings
  // element is written with a separate end tag.
  EXPECT_EQ(o.dump,
            "RSCOMMANDS\n"
            "  command:\n"
            "    RSCOMMAND action=1 active=true cid=\"c1\" selector1=\"/report[1]/body\"\n"
            "      element:\n"
            "        CELL bid=7 content=1,\"added\" formatcustom=\"\",number formatnumber=\"\"\n"
            "      plist:\n"
            "        PROPERTYMAP\n"
            "          named reason = text(\"new total\")\n"
            "  command:\n"
            "    RSCOMMAND action=2 active=false cid=\"c2\" selector1=\"/report[1]\"\n"
            "      data:\n"
            "        DATA_REPORT\n"
            "          QUERY NAME=\"q1\"\n"
            "  command:\n"
            "    RSCOMMAND action=4 active=true cid=\"c3\" selector1=\"/report[1]/body/cell[1]\" "
            "selector2=\"/report[1]/header\"\n"
            "      data:\n"
            "        DATA_BLOCK\n"
            "          SOURCE REF=\"s2\"\n"
            "      pluginfo:\n"
            "        PLUGINFO clsid=\"{0A1B}\" data=\"<settings mode=\"fast\"></settings>\" "
            "name=\"chart\" "
            "version=\"3\"\n"
            "  command:\n"
            "    RSCOMMAND action=3 active=true cid=\"c4\" selector1=\"/report[2]\"\n"
            "      axis:\n"
            "        AXIS id=4\n");
}

// Refusals come in two groups: XML that breaks a rule of the format, and valid XML whose engine
// calls are made to fail one at a time.
TEST_F(Commands, RefusedCommands) {
  struct Case {
    const char* name;
    std::string xml;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"no action", Batch("<RSCOMMAND cid=\"a\" path=\"/\"/>"),
            "Missing mandatory attribute: rscommand@action"},
           {"unknown action", Batch("<RSCOMMAND cid=\"a\" action=\"frob\" path=\"/\"/>"),
            "can't create rscommands"},
           {"inside a document",
            "<DOCUMENT><RSCOMMAND cid=\"a\" action=\"add\" path=\"/\"/></DOCUMENT>",
            "Element RSCOMMAND cannot be a child of DOCUMENT"},
           {"cell in a cell command",
            Batch("<RSCOMMAND cid=\"a\" action=\"add\" path=\"/\"><CELL><PLUGINFO/></CELL>"
                  "</RSCOMMAND>"),
            "Element PLUGINFO cannot be a child of CELL"},
       }) {
    SCOPED_TRACE(c.name);
    // Parse leaves the error empty when the document is accepted, so a case that is wrongly let
    // through fails here as well.
    EXPECT_EQ(Parse(c.xml).error, c.message);
  }
  // rfind with position 0 tests for a prefix, and only the start of the message is fixed. An empty
  // error gives npos, so an accepted command would fail the check too.
  EXPECT_EQ(Parse(Batch("<RSCOMMAND action=\"add\" path=\"/\"/>"))
                .error.rfind("Missing mandatory attribute", 0),
            0u);
  EXPECT_EQ(Parse(Batch("<RSCOMMAND cid=\"a\" action=\"add\"/>"))
                .error.rfind("Missing mandatory attribute", 0),
            0u);

  struct Fault {
    const char* op;
    // Which call of op fails, counted from 1. It matters where one document makes the same call
    // more than once.
    int nth;
    const char* message;
  };
  // One command carries all the operands, so that the same text reaches each call in the table.
  // CELL and XELEMENT both end in setElement: failing call 1 gives the cell message, and failing
  // call 2 lets the cell pass and gives the xelement message. The topath attribute is there for
  // setSelector2.
  const std::string doc = Batch(
      "<RSCOMMAND cid=\"a\" action=\"move\" path=\"/x\" "
      "topath=\"/y\"><PLIST/><PLUGINFO/><AXIS/><CELL/>"
      "<XELEMENT/><DATA_BLOCK/></RSCOMMAND>");
  for (const Fault& f : std::vector<Fault>{
           {"ireSpecFactory::createCommand", 1, "can't create rscommands"},
           {"ireRSCommandSpec::setSelector1", 1, "Failed to set selector 1"},
           {"ireRSCommandSpec::setSelector2", 1, "Failed to set selector 2"},
           {"ireRSCommandsSpec::addCommand", 1, "Failed to add command"},
           {"ireSpecFactory::createPropertyMap", 1, "can't create property map for command"},
           {"ireRSCommandSpec::setPropertyMap", 1, "Failed to set plist into rscommand"},
           {"ireRSCommandSpec::setPlugInfo", 1, "Failed to set plugininfo into rscommand"},
           {"ireRSCommandSpec::setAxis", 1, "Failed to set axis into rscommand"},
           {"ireRSCommandSpec::setElement", 1, "Failed to set cell element into rscommand"},
           {"ireRSCommandSpec::setElement", 2, "Failed to set xelement into rscommand"},
           {"ireRSCommandSpec::setDataElement", 1, "Failed to set data_block into rscommand"},
       }) {
    SCOPED_TRACE(f.op);
    reengine::FaultScope scope;
    reengine::FaultPlan::FailOn(f.op, f.nth);
    EXPECT_EQ(Parse(doc).error, f.message);
  }
  {
    reengine::FaultScope scope;
    reengine::FaultPlan::FailOn("ireRSCommandSpec::setDataElement");
    // DATA_BLOCK and DATA_REPORT share setDataElement but have messages of their own, so the
    // report part needs a command without a block before it.
    EXPECT_EQ(
        Parse(Batch("<RSCOMMAND cid=\"a\" action=\"add\" path=\"/\"><DATA_REPORT/></RSCOMMAND>"))
            .error,
        "Failed to set data_report into rscommand");
  }
}

// Shows that a data part goes to the element open around it, and that each kind of element takes
// only its own kinds of part.
TEST_F(Commands, DataPartsLandInTheOpenElement) {
  Outcome o =
      Parse(InBody("<VTABLE><DATA_BLOCK><T/></DATA_BLOCK><AXIS><DATA_AXIS><A/></DATA_AXIS><BREAKS>"
                   "<BREAK BRID=\"1\"><DATA_BREAK><B/></DATA_BREAK></BREAK></BREAKS></AXIS>"
                   "<ZONE><CELL><DATA_BLOCK><C/></DATA_BLOCK></CELL></ZONE></VTABLE>"));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "DATA_"), "DATA_BLOCK\nDATA_AXIS\nDATA_BREAK\nDATA_BLOCK\n");
  // LinesWith drops the indentation, so the list above does not tell which element owns a block.
  // Cutting the dump at the cell's line shows that the last DATA_BLOCK comes after it and hence
  // belongs to the cell, not to the table.
  const size_t cell = o.dump.find("zone=H1/0,V1/0\n");
  ASSERT_NE(cell, std::string::npos);
  EXPECT_EQ(LinesWith(o.dump.substr(cell), "DATA_"), "DATA_BLOCK\n");

  o = Parse("<DOCUMENT><REPORT><DATA_REPORT><R/></DATA_REPORT></REPORT></DOCUMENT>");
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "DATA_"), "DATA_REPORT\n");

  struct Case {
    const char* name;
    std::string xml;
    const char* message;
  };
  // Two messages are told apart. "Unexpected sub parsed tag" comes from an open element that takes
  // no data part here, such as WOB or DOCUMENT. "Unexpected parsed tag" comes from one that does
  // take parts, but not this kind: a cell accepts DATA_BLOCK and refuses DATA_AXIS.
  for (const Case& c : std::vector<Case>{
           {"block part in a WOB", InBody("<WOB><DATA_BLOCK/></WOB>"), "Unexpected sub parsed tag"},
           {"axis part in a cell", InBody("<CELL><DATA_AXIS/></CELL>"), "Unexpected parsed tag"},
           {"block part in an axis", InBody("<VTABLE><AXIS><DATA_BLOCK/></AXIS></VTABLE>"),
            "Unexpected parsed tag"},
           {"report part in a document", "<DOCUMENT><DATA_REPORT/></DOCUMENT>",
            "Unexpected sub parsed tag"},
           {"break part in a command",
            Batch("<RSCOMMAND cid=\"a\" action=\"add\" path=\"/\"><DATA_BREAK/></RSCOMMAND>"),
            "Unexpected parsed tag"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.xml).error, c.message);
  }
  struct Fault {
    const char* op;
    std::string xml;
    const char* message;
  };
  // Each kind of owner has its own engine setter and message, so each fault comes with a small
  // document in which just that owner holds a part.
  for (const Fault& f : std::vector<Fault>{
           {"ireElementSpec::setDataBlock", InBody("<CELL><DATA_BLOCK/></CELL>"),
            "Can't set DataBlock"},
           {"ireAxisSpec::setDataAxis", InBody("<VTABLE><AXIS><DATA_AXIS/></AXIS></VTABLE>"),
            "Can't set DataAxis"},
           {"ireBreakSpec::setDataBreak",
            InBody("<VTABLE><AXIS><BREAKS><BREAK "
                   "BRID=\"2\"><DATA_BREAK/></BREAK></BREAKS></AXIS></VTABLE>"),
            "Can't set DataBreak"},
           {"ireReportSpec::setDataReport", "<DOCUMENT><REPORT><DATA_REPORT/></REPORT></DOCUMENT>",
            "Can't set DataReport"},
       }) {
    SCOPED_TRACE(f.op);
    reengine::FaultScope scope;
    reengine::FaultPlan::FailOn(f.op);
    EXPECT_EQ(Parse(f.xml).error, f.message);
  }
}

TEST_F(Commands, ParsedElementChecks) {
  qxtest::QuilletHarness harness;
  SubParseRSXml& p = harness.parser;
  TessaroTools::tqCompositeQuillet& c = harness.composite;
  // A null part must be refused before anything is read from it.
  EXPECT_THROW(p.ParsedIzuElement(izu_ptr<itqXmlElement>()), reParseException);
  EXPECT_EQ(p.LastError(), "Error in SubParseRSXml::ParsedIzuElement null element");

  // A data part with an empty stack, and an alerter item receiving its conditions.
  izu_ptr<izuUnknown> factoryObject;
  ASSERT_GE(izu_CoCreateInstance(nullptr, izuID("QX4MA_ELEM_FACTORY"), factoryObject), 0);
  izu_ptr<iqx4maElemFactory> factory;
  ASSERT_GE(izu_QueryInto(factoryObject.get(), izuID(iqx4maElemFactory::izu_iid), factory), 0);
  izu_ptr<iqx4maElement> conditions;
  ASSERT_GE(factory->createElement(conditions), 0);
  // The tag name is what makes this bare element a conditions part; it has no children or
  // attributes.
  conditions->setTagName(u"DATA_ALERTER_CONDS");
  izu_ptr<itqXmlElement> part;
  // Asks the same object for the interface that ParsedIzuElement takes, so conditions and part are
  // two views of one element.
  ASSERT_GE(izu_QueryInto(conditions.get(), izuID(itqXmlElement::izu_iid), part), 0);
  // Nothing has been pushed yet, and an empty stack must give the same refusal as an element that
  // takes no parts.
  EXPECT_THROW(p.ParsedIzuElement(part), reParseException);
  EXPECT_EQ(p.LastError(), "Unexpected sub parsed tag");

  izu_ptr<ireAlerterItemSpec> item;
  reengine::CreateAlerterItem(item);
  p.PushEntry(RS_ALERTER_ITEM, item.get());
  // The part refused a moment ago is accepted now that an alerter item is on top of the stack, so
  // the outcome depends on the stack and not on the part.
  p.ParsedIzuElement(part);
  EXPECT_NE(reengine::Dump(item.get()).find("conditions:"), std::string::npos);
  {
    // The inner block limits the fault to this one attempt.
    reengine::FaultScope f;
    reengine::FaultPlan::FailOn("ireAlerterItemSpec::setConditions");
    EXPECT_THROW(p.ParsedIzuElement(part), reParseException);
    EXPECT_EQ(p.LastError(), "Can't set data condition on alerter item");
  }
  // The item was pushed by hand and has no end tag, so the parser is cleared before the composite.
  p.Clear();
  c.ClearAll();
}
