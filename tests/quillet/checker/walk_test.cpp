// The checker's walk over page zones and containers, and its parent-chain walk, on
// specifications built through the engine.
#include <algorithm>
#include <set>
#include <sstream>

#include "checker/krecheckintegratyRS.h"
#include "harness.h"
#include "vplib/registry.h"

// Tests how the checker moves through a document: the order in which it visits elements, where it
// stops on cyclic style chains, how it reacts when an element refuses an interface, and whether
// very deep trees get through. SetUp supplies a factory and an empty document, Make and Add build
// the tree, and a CheckIntegratyRS is then made over the finished document. Results are read from
// the engine's journal, the trace log or the dump. The deep trees are instead written as XML by
// NestedBags and parsed.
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
    // The references are given up before the base class tears down, the reverse of the order in
    // SetUp.
    doc.release();
    f.release();
    rstest::Suite::TearDown();
  }
  // The kind number selects the element type. The tests here use 0 for HTABLE, 1 VTABLE, 3
  // SECTION, 6 HSTRIPE, 8 BAG, 9 CELL, 10 GRAPH and 11 PAGEZONE.
  izu_ptr<ireElementSpec> Make(int32_t kind, int32_t bid) {
    izu_ptr<ireElementSpec> e;
    EXPECT_EQ(f->createElement(kind, e), 0);
    e->setBlockId(bid);
    return e;
  }
  static void Add(const izu_ptr<ireElementSpec>& parent, const izu_ptr<ireElementSpec>& child) {
    // The position -1 appends, so children are visited in the order in which they are added. A
    // failed ASSERT leaves only this helper; the calling test goes on.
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
  izu_ptr<ireElementSpec> body = Make(11, 1), bag = Make(8, 2), cell = Make(9, 3),
                          inner = Make(6, 4), graph = Make(10, 5), table = Make(0, 6),
                          tableCell = Make(9, 7), header = Make(11, 8);
  Add(body, cell);
  Add(body, inner);
  Add(inner, graph);
  Add(body, table);
  Add(table, tableCell);
  Add(body, bag);
  // Zones 0 and 2 are filled with the body and the header, so the footer is the section reported
  // as missing.
  report->setPageZone(0, body.get());
  report->setPageZone(2, header.get());

  // The journal runs only around the checker, so that the calls which built the tree do not mix
  // with those of the walk.
  reengine::Journal::Clear();
  reengine::Journal::Enable(true);
  const uint32_t version = 0x20000;
  {
    CheckIntegratyRS checker(doc, f, version);
    izu_ptr<ireDocumentSpec> back = checker.checkDocumentSpec();
    EXPECT_EQ(back.get(), doc.get());
    // The style manager holds no style yet, so the blocker gets sid 1.
    EXPECT_EQ(checker.CssBlockerSid(), 1);
  }
  reengine::Journal::Enable(false);
  std::vector<std::string> order;
  for (const std::string& e : reengine::Journal::Entries())
    if (e.find(".ireElementSpec::getStyleId(") != std::string::npos)
      order.push_back(e.substr(0, e.find('#')));
  // GRAPH, the child of HSTRIPE, comes before HTABLE, the sibling of HSTRIPE. The header zone
  // follows only after the whole body tree.
  EXPECT_EQ(order, (std::vector<std::string>{"PAGEZONE", "CELL", "HSTRIPE", "GRAPH", "HTABLE",
                                             "CELL", "BAG", "PAGEZONE"}));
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
  // The refused query does not end in a warning: it leaves checkDocumentSpec as an exception that
  // carries the engine's own code.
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
  // The null table makes the check throw, and still the 4 inserted above is gone, so the set must
  // be emptied before the table is touched.
  izu_ptr<ireTableSpec> none;
  EXPECT_THROW(checker.checkTable(none), ZuException);
  EXPECT_TRUE(checker.ObsoleteStyles().empty());
}

// The chain starts with the style asked for and ends before the first repeat: 5 leads to 9, and 9
// back to 5, giving {5, 9}. A style that is its own parent gives just itself. An unknown sid and
// sid 0 give an empty chain and no error.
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
  } cases[] = {{u"A4", 42056, 29736},
               {u"LETTER", 39564, 30572},
               {u"A3", 59473, 42056},
               {u"EXECUTIVE", 37765, 26076},
               {u"SIX_3_4_ENVELOPE", 23364, 13027}};
  for (const Case& c : cases) {
    // The tables keep lengths in a unit of their own, and the conversion yields the values that
    // end up in the page properties. A3 is as wide as A4 is high, 42056 in both.
    EXPECT_EQ(CheckIntegratyRS::PaperLengthToMetric(checker.PaperHeights().at(ucs2string(c.name))),
              c.height);
    EXPECT_EQ(CheckIntegratyRS::PaperLengthToMetric(checker.PaperWidths().at(ucs2string(c.name))),
              c.width);
  }
}

TEST_F(Walk, CopyPropertiesCopiesEveryPropertyOrWarns) {
  izu_ptr<irePropertyMapSpec> source, destination;
  ASSERT_EQ(f->createPropertyMap(source), 0);
  ASSERT_EQ(f->createPropertyMap(destination), 0);
  // One numbered and one named property, because the copy has to carry both kinds.
  source->setProperty(56, reAny(true), ucs2string());
  source->setNamedProperty(ucs2string(u"mine"), reAny(ucs2string(u"v")), ucs2string());
  CopyProperties(source, destination);
  EXPECT_TRUE(destination->hasProperty(56));
  reAny v;
  EXPECT_EQ(destination->getNamedProperty(ucs2string(u"mine"), v), 0);
  EXPECT_TRUE(Trace("Warning").empty());
  reengine::FaultScope faults;
  reengine::FaultPlan::FailOn("irePropertyMapSpec::copyProperties");
  // A failing copy does not throw; the one warning is the only sign the caller gets.
  CopyProperties(source, destination);
  ASSERT_EQ(Trace("Warning").size(), 1u);
  EXPECT_EQ(Trace("Warning")[0].substr(0, Trace("Warning")[0].find(" [")),
            "**WARNING:virezi:Error while copying properties");
}

// Refusing the container view keeps the walk out of the section, yet its layout is still repaired,
// because that step depends on the table view. Only when the table view is refused does the
// section stay as it was.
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
    // Each case gets a document of its own, since a repair changes the specification in place.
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
    // The first case has an empty name and refuses nothing.
    if (*c.refused) reengine::FaultPlan::Refuse("SECTION", c.refused);
    Skein400::TraceLog::Clear();
    const uint32_t version = 0x20003;
    {
      CheckIntegratyRS checker(document, f, version);
      checker.checkDocumentSpec();
    }
    const std::string dump = reengine::Dump(document.get());
    // The dump shows one of two states: after the repair a ROWINFO is there and the raw "7,30" is
    // gone, otherwise it is the other way round.
    EXPECT_EQ(dump.find("ROWINFO") != std::string::npos, c.repaired) << dump;
    EXPECT_EQ(dump.find("\"7,30\"") == std::string::npos, c.repaired) << dump;
    const auto notes = Trace("S");
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "virezi:Update Section Layout With RowInfo"),
              c.repaired ? 1 : 0);
  }
}

namespace {
// A legacy document whose page body nests `depth` BAG elements.
std::string NestedBags(size_t depth) {
  std::string xml =
      "<DOCUMENT RSVERSION='1.0'><STYLEDICT><STYLE SID='1'/></STYLEDICT><REPORT "
      "RID='1'><PAGE_BODY>";
  // One level takes 11 characters, 5 for the start tag and 6 for the end tag, and the 64 leave
  // room for the closing tail, so the string does not have to grow again and again.
  xml.reserve(xml.size() + depth * 11 + 64);
  for (size_t i = 0; i < depth; ++i) xml += "<BAG>";
  for (size_t i = 0; i < depth; ++i) xml += "</BAG>";
  return xml + "</PAGE_BODY></REPORT></DOCUMENT>";
}
}  // namespace

// The walk, the engine's release of the tree and its dump hold the depth of a document on a
// stack of their own: 100,000 levels parse and check, every level is visited (the css blocker
// of the legacy document reaches each BAG, and each gets a block id), and the tree goes.
TEST_F(Walk, DeeplyNestedDocumentsAreCheckedAndReleased) {
  constexpr size_t kDepth = 100000;
  rstest::Harness h;
  const std::string xml = NestedBags(kDepth);
  // The document is parsed directly because h.Parse returns a dump. At this depth that would be
  // two lines for each level, indented by up to 400,000 columns, or about 40 GB of spaces.
  ASSERT_GE(h.composite.ParseMemory(xml.data(), xml.size(), h.last), 0) << h.composite.ErrorText();
  izu_ptr<ireDocumentSpec> document = h.Document();
  ASSERT_TRUE(document);
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(document->getReport(0, report), 0);
  izu_ptr<ireElementSpec> element;
  ASSERT_EQ(report->getPageZone(0, element), 0);
  size_t depth = 0;
  std::set<int32_t> ids;
  int32_t blocker = 0;
  // The test goes down in a loop as well; recursion over 100,000 levels could use up its own
  // stack.
  for (;;) {
    izu_ptr<ireContainerSpec> container;
    ASSERT_GE(izu_QueryInto(element.get(), izuID(ireContainerSpec::izu_iid), container), 0);
    if (container->getChildCount() == 0) break;
    izu_ptr<ireElementSpec> child;
    ASSERT_EQ(container->getChild(0, child), 0);
    element = std::move(child);
    ++depth;
    int32_t sid = 0, bid = 0;
    element->getStyleId(sid);
    element->getBlockId(bid);
    // The first BAG sets the sid that each deeper one must share.
    if (depth == 1) blocker = sid;
    ASSERT_EQ(sid, blocker) << "level " << depth;
    ids.insert(bid);
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_NE(blocker, 0);
  // As many different ids as levels means no block id was given twice, and the next line rules out
  // 0, the mark of a block without an id.
  EXPECT_EQ(ids.size(), kDepth);
  EXPECT_EQ(ids.count(0), 0u);
  // The dump of such a tree is cut where asked.
  const std::string cut = reengine::Dump(h.last.get(), 1 << 16);
  // Searching from size - 2 steps over the final newline and finds the one before the last line,
  // so the 15 characters compared are the start of that line.
  EXPECT_EQ(cut.substr(cut.rfind('\n', cut.size() - 2) + 1, 15), "(dump cut after");
  // These are the test's own references, given up from the inside outwards. What the harness still
  // holds goes when it leaves scope.
  element.release();
  report.release();
  document.release();
}

// The dump of a deep tree is the text the nested form gives: each level one "child:" line and
// the element four columns further in.
TEST_F(Walk, DumpOfADeepTree) {
  // The text grows with the square of the depth: 4,000 levels already give about 64 MB of
  // indentation.
  constexpr size_t kDepth = 4000;
  rstest::Harness h;
  const std::string dump = h.Parse(NestedBags(kDepth));
  std::istringstream in(dump);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  size_t at = 0;
  while (at < lines.size() && lines[at].find("PAGEZONE") == std::string::npos) ++at;
  ASSERT_LT(at, lines.size());
  // All later columns are measured from the page zone's own indentation. Level 1 has "child:" two
  // columns further in and its BAG four; level 2 has them at six and eight.
  const size_t zone = lines[at].find_first_not_of(' ');
  for (size_t level = 1; level <= kDepth; ++level) {
    // The BAG line is the later of the two read for a level, so this one bound covers both.
    ASSERT_LT(at + 2 * level, lines.size());
    const std::string& role = lines[at + 2 * level - 1];
    const std::string& bag = lines[at + 2 * level];
    ASSERT_EQ(role, std::string(zone + 4 * level - 2, ' ') + "child:") << level;
    ASSERT_EQ(bag.rfind(std::string(zone + 4 * level, ' ') + "BAG bid=", 0), 0u) << level;
  }
}
