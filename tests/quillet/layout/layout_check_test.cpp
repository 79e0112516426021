// The checker's row and column layout repair, on documents read through the composite parser.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

class LayoutCheck : public ParserTest {};

const char* const kNote = "Update Section Layout With RowInfo";

std::string Section(int row, const std::string& pair) {
  return "<SECTION ROW=\"" + std::to_string(row) + "\"><PLIST><PVAL NAME=\"row-info-pair\">" +
         pair +
         "</PVAL><PVAL NAME=\"section-row-height\">1</PVAL><PVAL "
         "NAME=\"section-row-bottom\">4</PVAL>"
         "</PLIST></SECTION>";
}

// A bag of layout type `type` holding `inner`, in a document of `version`.
std::string InLayout(const std::string& inner, int type = 0, const std::string& version = "2.3") {
  return InBody("<BAG><PLIST><PVAL NAME=\"layout-type\">" + std::to_string(type) +
                    "</PVAL></PLIST>" + inner + "</BAG>",
                version);
}

// What the repair may change: row informations, pairs and the section's layout properties.
std::string Changed(const Outcome& o) {
  return LinesWith(o.dump, "ROWINFO") + LinesWith(o.dump, "row-info-pair") +
         LinesWith(o.dump, "section-row");
}

}  // namespace

TEST_F(LayoutCheck, OlderDocumentsAreConverted) {
  Outcome o = ParseFixture("section-rows.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // The cell occupies row 0, so the section's spacing becomes the end padding of a new row 0;
  // the four layout properties go, the others stay.
  EXPECT_EQ(Changed(o),
            "ROWINFO endpad=30 row=0\n"
            "ROWINFO endpad=0 row=1 size=0 startpad=0\n"
            "named row-info-pair = text(\"0,0\")\n");
  EXPECT_NE(o.dump.find("font-size = int(9)"), std::string::npos);
  // A grid layout of a 2.2 document: column and row settings where they are missing.
  EXPECT_EQ(LinesWith(o.dump, "setting"),
            "prop 111 column-setting = int(0)\n"
            "prop 111 column-setting = int(7)\n"
            "prop 64 row-setting = int(0)\n");
  EXPECT_EQ(CountLogged(kNote), 1);
}

TEST_F(LayoutCheck, SectionPass) {
  struct Case {
    const char* name;
    std::string inner;
    std::string changed;
    int notes;
  };
  const std::vector<Case> cases = {
      {"row above empty, no information", Section(1, "7,30"),
       "ROWINFO row=0 size=30\nnamed row-info-pair = text(\"0,0\")\n", 1},
      {"row above empty, its height grows",
       "<ROWINFO ROW=\"0\" HEIGHT=\"100\" BPADDING=\"5\"/>" + Section(1, "7,30"),
       "ROWINFO endpad=5 row=0 size=130 startpad=0\nnamed row-info-pair = text(\"0,0\")\n", 1},
      {"row above filled, its end padding grows",
       "<ROWINFO ROW=\"0\" HEIGHT=\"100\" BPADDING=\"5\"/><CELL/>" + Section(1, "7,30"),
       "ROWINFO endpad=35 row=0 size=100 startpad=0\nnamed row-info-pair = text(\"0,0\")\n", 1},
      {"negative spacing below a filled row", "<CELL ROW=\"4\"/>" + Section(5, "0,-8"),
       "ROWINFO endpad=-8 row=4\nnamed row-info-pair = text(\"0,0\")\n", 1},
      {"even row untouched", Section(2, "7,30"),
       "named row-info-pair = text(\"7,30\")\nprop 58 section-row-height = int(1)\n"
       "prop 105 section-row-bottom = int(4)\n",
       1},
      {"no spacing: only the properties go", Section(3, "7,0"),
       "named row-info-pair = text(\"7,0\")\n", 1},
      {"other tables untouched",
       "<VTABLE ROW=\"1\"><PLIST><PVAL NAME=\"row-info-pair\">7,30</PVAL></PLIST></VTABLE>",
       "named row-info-pair = text(\"7,30\")\n", 0},
      {"no sections", "<CELL ROW=\"1\"/>", "", 0},
      {"other layout types",
       "<HSTRIPE><PLIST><PVAL NAME=\"layout-type\">5</PVAL></PLIST>" + Section(1, "7,30") +
           "</HSTRIPE>",
       "named row-info-pair = text(\"7,30\")\nprop 58 section-row-height = int(1)\n"
       "prop 105 section-row-bottom = int(4)\n",
       0},
      // Lengths at the ends of the range saturate instead of overflowing.
      {"saturated height", "<ROWINFO ROW=\"0\" HEIGHT=\"2147483647\"/>" + Section(1, "0,30"),
       "ROWINFO endpad=0 row=0 size=2147483647 startpad=0\nnamed row-info-pair = text(\"0,0\")\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Skein400::TraceLog::Clear();
    Outcome o = Parse(InLayout(c.inner));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(Changed(o), c.changed);
    EXPECT_EQ(CountLogged(kNote), c.notes);
  }
}

TEST_F(LayoutCheck, HandOverFailures) {
  // No new row information: the properties still go and the pair keeps its value.
  reengine::FaultPlan::FailOn("ireSpecFactory::createRowInfo");
  Outcome o = Parse(InLayout(Section(1, "7,30")));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(Changed(o), "named row-info-pair = text(\"7,30\")\n");

  // The container refuses the new information: the pair stays too.
  reengine::FaultPlan::Reset();
  reengine::FaultPlan::FailOn("ireLayoutContainerSpec::setRowInfo");
  o = Parse(InLayout(Section(1, "7,30")));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(Changed(o), "named row-info-pair = text(\"7,30\")\n");
}

TEST_F(LayoutCheck, GridPassOnlyBefore23) {
  const std::string grid =
      "<COLINFO COL=\"1\"/><ROWINFO ROW=\"0\"><PLIST><PVAL "
      "NAME=\"row-setting\">2</PVAL></PLIST></ROWINFO>"
      "<ROWINFO ROW=\"2\"/>";
  Outcome o = Parse(InLayout(grid, 3, "2.2"));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "setting"),
            "prop 111 column-setting = int(0)\n"
            "prop 64 row-setting = int(2)\n"
            "prop 64 row-setting = int(0)\n");
  // Indexes at the ends of the range: only the informations held are visited (a negative one
  // is outside the walk, and so is 2^31-1, since a count cannot pass it), so this costs one
  // fetch per axis, not two billion.
  reengine::FaultPlan::Reset();
  o =
      Parse(InLayout("<COLINFO COL=\"2147483646\"/><COLINFO COL=\"2147483647\"/><COLINFO "
                     "COL=\"-4\"/><ROWINFO ROW=\"2147483646\"/>",
                     3, "2.2"));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "setting"),
            "prop 111 column-setting = int(0)\n"
            "prop 64 row-setting = int(0)\n");
  EXPECT_EQ(reengine::FaultPlan::Calls("ireRSLayoutContainer::getColInfo"), 1);
  EXPECT_EQ(reengine::FaultPlan::Calls("ireLayoutContainerSpec::getRowInfo"), 1);
  for (const auto& [version, type] :
       {std::pair<const char*, int>{"2.3", 3}, {"2.2", 1}, {"1.0", 2}}) {
    SCOPED_TRACE(std::string(version) + " type " + std::to_string(type));
    o = Parse(InLayout(grid, type, version));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(LinesWith(o.dump, "setting"), "prop 64 row-setting = int(2)\n");
  }
}

TEST_F(LayoutCheck, RefusedConversionsLeaveTheChecker) {
  struct Case {
    const char* name;
    std::string kind, iid, xml;
  };
  const std::vector<Case> cases = {
      {"grid view of the container", "BAG", "IRERS_LAYOUTCONTAINER",
       InLayout("<COLINFO COL=\"0\"/>", 3, "2.2")},
      {"map of an information", "COLINFO", "IRE_PROPERTYMAPSPEC",
       InLayout("<COLINFO COL=\"0\"/>", 3, "2.2")},
      {"map of a row information", "ROWINFO", "IRE_PROPERTYMAPSPEC",
       InLayout("<ROWINFO ROW=\"2\"/>", 3, "2.2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reengine::FaultPlan::Reset();
    reengine::FaultPlan::Refuse(c.kind, c.iid);
    qxtest::QuilletHarness harness;
    TessaroTools::tqCompositeQuillet& composite = harness.composite;
    izu_ptr<itqXmlElement> result;
    int32_t code = 0;
    try {
      composite.ParseMemory(c.xml.data(), c.xml.size(), result);
    } catch (const ZuException& e) {
      code = e.code();
    }
    EXPECT_EQ(code, IZU_E_NOINTERFACE);
    composite.ClearAll();
  }
}

TEST_F(LayoutCheck, EachLayoutRepairsItsOwnSections) {
  // The inner band's section and the outer bag's.
  const std::string nested = "<HSTRIPE>" + Section(1, "7,30") + "</HSTRIPE>" + Section(3, "0,12");
  Outcome o = Parse(InLayout(nested));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(LinesWith(o.dump, "ROWINFO"), "ROWINFO row=0 size=30\nROWINFO row=2 size=12\n");
  EXPECT_EQ(CountLogged(kNote), 2);
}
