// The checker's walk over page zones and containers, and its parent-chain walk, on
// specifications built through the engine.
#include <algorithm>

#include "checker/krecheckintegratyRS.h"
#include "harness.h"
#include "vplib/registry.h"

class Walk : public rstest::Suite {
 protected:
  void SetUp() override {
    rstest::Suite::SetUp();
    izu_ptr<izuUnknown> o;
    ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
    izu_QueryInto(o.get(), izuID(ireSpecFactory::izu_iid), f);
    ASSERT_EQ(f->createDocument(doc), 0);
  }
  void TearDown() override {
    doc.release();
    f.release();
    rstest::Suite::TearDown();
  }
  izu_ptr<ireElementSpec> Make(int32_t kind, int32_t bid) {
    izu_ptr<ireElementSpec> e;
    EXPECT_EQ(f->createElement(kind, e), 0);
    e->setBlockId(bid);
    return e;
  }
  static void Add(const izu_ptr<ireElementSpec>& parent, const izu_ptr<ireElementSpec>& child) {
    ASSERT_EQ(izu_qi_ptr<ireContainerSpec>(parent)->addComponent(child.get(), -1), 0);
  }
  izu_ptr<ireSpecFactory> f;
  izu_ptr<ireDocumentSpec> doc;
};

TEST_F(Walk, ElementsAreCheckedDepthFirstBeforeTheirChildren) {
  // A 2.0 document with a style manager: every element check asks the element's style id.
  izu_ptr<ireStyleManager> m;
  ASSERT_EQ(f->createStyleManager(m), 0);
  doc->setStyleManager(m.get());
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(f->createReport(report), 0);
  report->setReportId(1);
  doc->addReport(report.get(), -1);
  izu_ptr<ireElementSpec> body = Make(11, 1), bag = Make(8, 2), cell = Make(9, 3), inner = Make(6, 4),
                          graph = Make(10, 5), table = Make(0, 6), tableCell = Make(9, 7), header = Make(11, 8);
  Add(body, cell);
  Add(body, inner);
  Add(inner, graph);
  Add(body, table);
  Add(table, tableCell);
  Add(body, bag);
  report->setPageZone(0, body.get());
  report->setPageZone(2, header.get());

  reengine::Journal::Clear();
  reengine::Journal::Enable(true);
  const uint32_t version = 0x20000;
  {
    CheckIntegratyRS checker(doc, f, version);
    izu_ptr<ireDocumentSpec> back = checker.checkDocumentSpec();
    EXPECT_EQ(back.get(), doc.get());
    EXPECT_EQ(checker.CssBlockerSid(), 1);
  }
  reengine::Journal::Enable(false);
  std::vector<std::string> order;
  for (const std::string& e : reengine::Journal::Entries())
    if (e.find(".ireElementSpec::getStyleId(") != std::string::npos) order.push_back(e.substr(0, e.find('#')));
  EXPECT_EQ(order, (std::vector<std::string>{"PAGEZONE", "CELL", "HSTRIPE", "GRAPH", "HTABLE", "CELL", "BAG",
                                             "PAGEZONE"}));
  EXPECT_EQ(Trace("S").back(), "virezi:There is no PAGE_FOOTER");
}

TEST_F(Walk, ATableThatIsNoDynamicBlockLeavesTheChecker) {
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(f->createReport(report), 0);
  report->setReportId(1);
  doc->addReport(report.get(), -1);
  izu_ptr<ireElementSpec> body = Make(11, 1), table = Make(1, 2);
  Add(body, table);
  report->setPageZone(0, body.get());
  reengine::FaultScope faults;
  reengine::FaultPlan::Refuse("VTABLE", "IRE_DYNAMICBLOCKSPEC");
  const uint32_t version = 0x20001;
  CheckIntegratyRS checker(doc, f, version);
  try {
    checker.checkDocumentSpec();
    ADD_FAILURE() << "no exception";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), IZU_E_NOINTERFACE);
  }
  // The obsolete-style set is emptied before each table.
  checker.ObsoleteStyles().insert(4);
  izu_ptr<ireTableSpec> none;
  EXPECT_THROW(checker.checkTable(none), ZuException);
  EXPECT_TRUE(checker.ObsoleteStyles().empty());
}

TEST_F(Walk, ParentChainsStopAtAStyleAlreadySeen) {
  izu_ptr<ireStyleManager> m;
  ASSERT_EQ(f->createStyleManager(m), 0);
  doc->setStyleManager(m.get());
  izu_ptr<ireStyleSpec> s5, s9, s2;
  ASSERT_EQ(m->createStyle(5, s5), 0);
  ASSERT_EQ(m->createStyle(9, s9), 0);
  ASSERT_EQ(m->createStyle(2, s2), 0);
  s9->setParentStyleId(5);
  s5->setParentStyleId(9);  // a cycle the engine lets a host build
  s2->setParentStyleId(2);  // a style that is its own parent
  const uint32_t version = 0x20001;
  CheckIntegratyRS checker(doc, f, version);
  auto sids = [&](int32_t sid) {
    std::vector<int32_t> out;
    for (const auto& s : checker.parentChain(sid)) out.push_back(s->getStyleId());
    return out;
  };
  EXPECT_EQ(sids(5), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(sids(9), (std::vector<int32_t>{9, 5}));
  EXPECT_EQ(sids(2), (std::vector<int32_t>{2}));
  EXPECT_TRUE(sids(77).empty());
  EXPECT_TRUE(sids(0).empty());
}

TEST_F(Walk, PaperTablesAndTheirConversion) {
  const uint32_t version = 0x20001;
  CheckIntegratyRS checker(doc, f, version);
  EXPECT_EQ(checker.PaperHeights().size(), 23u);
  EXPECT_EQ(checker.PaperWidths().size(), 23u);
  struct Case {
    const char16_t* name;
    int32_t height, width;
  } cases[] = {{u"A4", 42056, 29736}, {u"LETTER", 39564, 30572}, {u"A3", 59473, 42056},
               {u"EXECUTIVE", 37765, 26076}, {u"SIX_3_4_ENVELOPE", 23364, 13027}};
  for (const Case& c : cases) {
    EXPECT_EQ(CheckIntegratyRS::PaperLengthToMetric(checker.PaperHeights().at(ucs2string(c.name))), c.height);
    EXPECT_EQ(CheckIntegratyRS::PaperLengthToMetric(checker.PaperWidths().at(ucs2string(c.name))), c.width);
  }
}

TEST_F(Walk, CopyPropertiesCopiesEveryPropertyOrWarns) {
  izu_ptr<irePropertyMapSpec> source, destination;
  ASSERT_EQ(f->createPropertyMap(source), 0);
  ASSERT_EQ(f->createPropertyMap(destination), 0);
  source->setProperty(56, reAny(true), ucs2string());
  source->setNamedProperty(ucs2string(u"mine"), reAny(ucs2string(u"v")), ucs2string());
  CopyProperties(source, destination);
  EXPECT_TRUE(destination->hasProperty(56));
  reAny v;
  EXPECT_EQ(destination->getNamedProperty(ucs2string(u"mine"), v), 0);
  EXPECT_TRUE(Trace("Warning").empty());
  reengine::FaultScope faults;
  reengine::FaultPlan::FailOn("irePropertyMapSpec::copyProperties");
  CopyProperties(source, destination);
  ASSERT_EQ(Trace("Warning").size(), 1u);
  EXPECT_EQ(Trace("Warning")[0].substr(0, Trace("Warning")[0].find(" [")),
            "**WARNING:virezi:Error while copying properties");
}

TEST_F(Walk, ASectionTheWalkDoesNotEnterIsStillRepairedByItsLayout) {
  // A body holding a bag, the bag a section at row 1 whose row spacing goes to row 0.
  struct Case {
    const char* name;
    const char* refused;  // by the section
    bool repaired;
  };
  const Case cases[] = {{"walked", "", true},
                        {"no container view", "IRE_CONTAINERSPEC", true},
                        {"no table view", "IRE_TABLESPEC", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    izu_ptr<ireDocumentSpec> document;
    ASSERT_EQ(f->createDocument(document), 0);
    izu_ptr<ireReportSpec> report;
    ASSERT_EQ(f->createReport(report), 0);
    report->setReportId(1);
    document->addReport(report.get(), -1);
    izu_ptr<ireElementSpec> body = Make(11, 1), bag = Make(8, 2), section = Make(3, 3);
    section->setRow(1);
    section->setRowInfoPair(RowInfoPair{7, 30});
    Add(body, bag);
    Add(bag, section);
    report->setPageZone(0, body.get());
    reengine::FaultScope faults;
    if (*c.refused) reengine::FaultPlan::Refuse("SECTION", c.refused);
    Skein400::TraceLog::Clear();
    const uint32_t version = 0x20003;
    {
      CheckIntegratyRS checker(document, f, version);
      checker.checkDocumentSpec();
    }
    const std::string dump = reengine::Dump(document.get());
    EXPECT_EQ(dump.find("ROWINFO") != std::string::npos, c.repaired) << dump;
    EXPECT_EQ(dump.find("\"7,30\"") == std::string::npos, c.repaired) << dump;
    const auto notes = Trace("S");
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "virezi:Update Section Layout With RowInfo"), c.repaired ? 1 : 0);
  }
}
