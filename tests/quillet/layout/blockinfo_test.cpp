// FOLDINFOS, FOLDINFO, BLOCKINFOS and BLOCKINFO read from XML through the composite parser.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

// Reads fold and block informations from small documents and checks either the properties they
// leave in the engine's dump or the error that stops the parse. The fixture test covers the
// accepted forms. The table of refusals arms one engine fault, or none, before each parse and
// compares the whole message. The last test drives the composite directly, because there the
// failure shows as an exception code and not as a text.
class Infos : public ParserTest {};

}  // namespace

TEST_F(Infos, FoldFlagsAndBlockProperties) {
  Outcome o = ParseFixture("infos.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // "FOLD" and "ALL" set the updated-content flag, any other text (case counts) clears it.
  EXPECT_EQ(LinesWith(o.dump, "prop 50"),
            "prop 50 updated-content = bool(true)\n"
            "prop 50 updated-content = bool(false)\n"
            "prop 50 updated-content = bool(true)\n");
  // Block informations become named properties of their block; the page body's text is
  // decoded once more.
  EXPECT_EQ(LinesWith(o.dump, "named "),
            "named zone-note = text(\"a & b\")\n"
            "named empty = text(\"\")\n"
            "named owner = text(\"finance\")\n"
            "named kind = text(\"band\")\n"
            "named kind = text(\"chart\")\n");
  // FOLDINFOS under the report is skipped with one warning, its FOLDINFO children accepted.
  EXPECT_EQ(CountLogged("FOLDINFOS element found under unexpected father: ignored"), 1);
  EXPECT_EQ(LinesWith(o.dump, "REPORT"), "REPORT id=1 pid=0 sid=0\n");
}

TEST_F(Infos, Refusals) {
  struct Case {
    const char* name;
    std::string xml;
    std::string fault;  // "kind/iid" refused or an operation made to fail
    std::string message;
  };
  // Both documents are valid; the cases using them fail through the armed fault alone. The axis
  // document serves twice, once for a refused property map and once for a refused setProperty.
  const std::string axis = InBody("<VTABLE><AXIS><FOLDINFOS TYPE=\"FOLD\"/></AXIS></VTABLE>");
  const std::string brk = InBody(
      "<VTABLE><AXIS><BREAKS><BREAK BRID=\"1\"><FOLDINFOS "
      "TYPE=\"ALL\"/></BREAK></BREAKS></AXIS></VTABLE>");
  const std::vector<Case> cases = {
      {"axis without a map", axis, "AXIS/IRE_PROPERTYMAPSPEC",
       "Cannot get property map iface on axis"},
      {"break without a map", brk, "BREAK/IRE_PROPERTYMAPSPEC",
       "Cannot get property map iface on break"},
      {"flag refused", axis, "irePropertyMapSpec::setProperty",
       "Failed to set updated content property"},
      {"TYPE missing", InBody("<VTABLE><AXIS><FOLDINFOS/></AXIS></VTABLE>"), "",
       "Missing mandatory attribute: FOLDINFOS@TYPE"},
      {"FOLDINFO outside FOLDINFOS", InBody("<VTABLE><AXIS><FOLDINFO/></AXIS></VTABLE>"), "",
       "Element FOLDINFO cannot be a child of AXIS"},
      {"content has no map", InBody("<CELL><CONTENT><BLOCKINFOS/></CONTENT></CELL>"), "",
       "Cannot get property map on block"},
      {"cell without a map", InBody("<CELL><BLOCKINFOS/></CELL>"), "CELL/IRE_PROPERTYMAPSPEC",
       "Cannot get property map on block"},
      {"inside a style",
       "<DOCUMENT RSVERSION=\"2.3\"><STYLEDICT><STYLE "
       "SID=\"1\"><BLOCKINFOS/></STYLE></STYLEDICT></DOCUMENT>",
       "", "Unable to nest BLOCKINFO in father"},
      {"NAME missing", InBody("<CELL><BLOCKINFOS><BLOCKINFO>x</BLOCKINFO></BLOCKINFOS></CELL>"), "",
       "Missing mandatory attribute: BLOCKINFO@NAME"},
      {"BLOCKINFO outside BLOCKINFOS", InBody("<CELL><BLOCKINFO NAME=\"a\"/></CELL>"), "",
       "Element BLOCKINFO cannot be a child of CELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault armed by the previous case would otherwise still be in force, and the cases with an
    // empty fault need a plan without any.
    reengine::FaultPlan::Reset();
    // "AXIS/IRE_PROPERTYMAPSPEC" splits at index 4 into the kind AXIS and the interface to refuse.
    // Operation names such as "irePropertyMapSpec::setProperty" have no slash and go to FailOn.
    if (size_t slash = c.fault.find('/'); slash != std::string::npos)
      reengine::FaultPlan::Refuse(c.fault.substr(0, slash), c.fault.substr(slash + 1));
    else if (!c.fault.empty())
      reengine::FaultPlan::FailOn(c.fault);
    Outcome o = Parse(c.xml);
    EXPECT_FALSE(o.parsed);
    EXPECT_EQ(o.error, c.message);
  }
}

TEST_F(Infos, BlockWithoutElementViewFailsWithoutMessage) {
  // The cell itself can still be created; what it refuses is its view as an element.
  reengine::FaultPlan::Refuse("CELL", "IRE_ELEMENTSPEC");
  qxtest::QuilletHarness harness;
  TessaroTools::tqCompositeQuillet& composite = harness.composite;
  const std::string xml = InBody("<CELL><BLOCKINFOS/></CELL>");
  izu_ptr<itqXmlElement> result;
  bool thrown = false;
  try {
    composite.ParseMemory(xml.data(), xml.size(), result);
  } catch (const reParseException& e) {
    // The literal does not fit a signed 32-bit integer, so it is cast to the negative value,
    // -2147467259, before the comparison.
    thrown = e.code() == static_cast<int32_t>(0x80004005);
  }
  // The flag stays false both when nothing is thrown and when the exception carries another code,
  // so this one check covers both.
  EXPECT_TRUE(thrown);
  composite.ClearAll();
}
