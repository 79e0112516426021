// DATA_SPEC, DATA_CTXT and DATA_EXPR read from XML through the composite parser.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

class DataSpecs : public ParserTest {};

// Gives the data spec a parent that accepts it; a CELL, for one, refuses DATA_SPEC.
std::string InXElement(const std::string& inner) {
  return InBody("<XELEMENT>" + inner + "</XELEMENT>");
}

}  // namespace

TEST_F(DataSpecs, ContextsAndExpressionsInOrder) {
  Outcome o = ParseFixture("dataspecs.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Two filtered extracts are joined, so the font-size line stands last because it was searched
  // second. Only the order inside each extract reflects the document.
  EXPECT_EQ(LinesWith(o.dump, "DATA_") + LinesWith(o.dump, "font-size"),
            "DATA_SPEC\n"
            "DATA_CTXT attach=2/3 bid=5 name=\"sales\"\n"
            "DATA_EXPR bid=11\n"
            "DATA_EXPR bid=0\n"
            "DATA_EXPR bid=0\n"
            "DATA_SPEC\n"
            "DATA_CTXT bid=0\n"
            "prop 54 font-size = int(7)\n");
  // Their block ids stay as given: the two extended elements keep theirs and no id-less block
  // is renumbered above 11.
  EXPECT_EQ(LinesWith(o.dump, "XELEMENT"), "XELEMENT bid=5\nXELEMENT bid=6\n");
  // The page zone gets 7, the number after the extended elements' 5 and 6, although an expression
  // already carries 11. Ids of contexts and expressions therefore do not push up the numbering of
  // blocks, and context 5 can stand beside XELEMENT 5.
  EXPECT_EQ(LinesWith(o.dump, "PAGEZONE"), "PAGEZONE bid=7 zonetype=0\n");
}

// The same elements are read as the operand of a command; the "dataspec:" label in the dump shows
// that the spec hangs on the command itself.
TEST_F(DataSpecs, CommandOperand) {
  Outcome o = ParseFixture("dataspec-command.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "dataspec:") + LinesWith(o.dump, "DATA_"),
            "dataspec:\nDATA_SPEC\nDATA_CTXT bid=2\nDATA_EXPR bid=4\n");
}

// Each case ends the parse with exactly one expected message, caused either by an operation made
// to fail or, where op is empty, by the XML itself.
TEST_F(DataSpecs, Refusals) {
  struct Case {
    const char* name;
    std::string xml;
    std::string op;
    std::string message;
  };
  // Holds one element of each level and no BID at all. The two block id cases still fail on it,
  // which shows that setBlockId is called even when the attribute is absent.
  const std::string full =
      InXElement("<DATA_SPEC><DATA_CTXT NAME=\"n\"><DATA_EXPR/></DATA_CTXT></DATA_SPEC>");
  const std::string command =
      "<RSCOMMANDS><RSCOMMAND action=\"add\" cid=\"a\" "
      "path=\"/r\"><DATA_SPEC/></RSCOMMAND></RSCOMMANDS>";
  const std::vector<Case> cases = {
      {"spec creation", full, "ireSpecFactory::createDataSpec", "cannot create DATA_SPEC"},
      {"extended element refuses", full, "ireXElementSpec::setDataSpec",
       "cannot set data spec on extended element"},
      {"command refuses", command, "ireRSCommandSpec::setDataSpec",
       "Failed to set data spec into rscommand"},
      {"spec in a cell", InBody("<CELL><DATA_SPEC/></CELL>"), "",
       "Element DATA_SPEC cannot be a child of CELL"},
      {"negative context bid", InXElement("<DATA_SPEC><DATA_CTXT BID=\"-1\"/></DATA_SPEC>"), "",
       "Negative BID not allowed"},
      {"context creation", full, "ireSpecFactory::createDataContext", "cannot create DATA_CTXT"},
      {"context bid", full, "ireDataContextSpec::setBlockId", "cannot set bid on data context"},
      {"context name", full, "ireDataContextSpec::setName", "cannot set name on data context"},
      {"spec refuses the context", full, "ireDataSpec::setDataContext",
       "cannot set data context on data spec"},
      {"negative expression bid",
       InXElement("<DATA_SPEC><DATA_CTXT><DATA_EXPR BID=\"-3\"/></DATA_CTXT></DATA_SPEC>"), "",
       "Negative BID not allowed"},
      {"expression creation", full, "ireSpecFactory::createDataExpr", "cannot create DATA_EXPR"},
      {"expression bid", full, "ireDataExprSpec::setBlockId", "cannot set bid on data expression"},
      {"context refuses the expression", full, "ireDataContextSpec::addDataExpr",
       "cannot set data expression on data context"},
      {"expression in the spec", InXElement("<DATA_SPEC><DATA_EXPR/></DATA_SPEC>"), "",
       "Element DATA_EXPR cannot be a child of DATA_SPEC"},
      {"attachment refused",
       InXElement("<DATA_SPEC><DATA_CTXT><AXIS_ATT AID=\"1\"/></DATA_CTXT></DATA_SPEC>"),
       "ireDataContextSpec::setAxisAttachment", "cannot set attachment on data context"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure armed for the previous case would otherwise still be waiting and could end this
    // parse with the wrong message.
    reengine::FaultPlan::Reset();
    // An empty op arms nothing, so the parser has to refuse the document unaided.
    if (!c.op.empty()) reengine::FaultPlan::FailOn(c.op);
    Outcome o = Parse(c.xml);
    EXPECT_FALSE(o.parsed);
    EXPECT_EQ(o.error, c.message);
  }
  // A refused block id is read before anything is made.
  reengine::FaultPlan::Reset();
  // The outcome is ignored because the table above already checks the message. Here only the call
  // count matters: with BID="-1" no context may have been created.
  Parse(InXElement("<DATA_SPEC><DATA_CTXT BID=\"-1\"/></DATA_SPEC>"));
  EXPECT_EQ(reengine::FaultPlan::Calls("ireSpecFactory::createDataContext"), 0);
}
