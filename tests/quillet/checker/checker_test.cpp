// The integrity checker at the end of real documents: css-blocker style, page definitions,
// report ids, block ids, page sections, the legacy-styles rule and the timed scope.
#include <thread>
#include <typeinfo>

#include "checker/krecheckintegratyRS.h"
#include "harness.h"
#include "tsrcl/tsrcl.h"
#include "vplib/registry.h"

using rstest::Harness;

// Exercises the integrity checker mostly through whole parses, comparing the dumped specification
// and the messages left in the trace log; a few tests build a document from the factory and call
// CheckIntegratyRS directly. Messages turns the log into short texts that can be compared. The
// log, the fault plan and the report id counter are shared beyond a single parse, so tests clear,
// scope or read them first where a result depends on them. Faults are aimed by counting calls,
// which makes the number of calls the parse itself makes part of the expectations.
class Checker : public rstest::Suite {
 protected:
  // Warnings and notes without prefix and location.
  static std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : Skein400::TraceLog::Records()) {
      // Warnings and notes arrive under these two event names; others, such as the "L" records of
      // timed scopes, are left out.
      if (r.event != "Warning" && r.event != "S") continue;
      std::string t = r.text;
      // The prefix "**WARNING:virezi:" is 17 characters long, and the location starts at " [". So
      // "**WARNING:virezi:Can't get default properties [file;1]" becomes "W Can't get default
      // properties". The "W " keeps a warning distinct from a note with the same words.
      if (t.rfind("**WARNING:virezi:", 0) == 0)
        t = "W " + t.substr(17, t.find(" [") - 17);
      else if (t.rfind("virezi:", 0) == 0)
        t = t.substr(7);
      // These two texts are about the document as a whole and not about what the tests here look
      // at, so the expected lists need not repeat them.
      if (t.rfind("Document claims", 0) == 0 || t.rfind("rs parser found", 0) == 0) continue;
      out.push_back(t);
    }
    return out;
  }
  static izu_ptr<ireSpecFactory> Factory() {
    izu_ptr<izuUnknown> o;
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns something.
    EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
    izu_ptr<ireSpecFactory> f;
    izu_QueryInto(o.get(), izuID(ireSpecFactory::izu_iid), f);
    return f;
  }
};

namespace {}  // namespace

TEST_F(Checker, CssBlockerStyleOnA20DocumentOnly) {
  Harness h;
  const std::string legacy = h.ParseFixture("legacy-2.0.xml");
  // The document's own styles are 3 and 7, and the blocker is added as 8. Style 3 has no parent
  // and is hung below 8, while 7 keeps its parent 3. The page zone and the table have no style and
  // take 8; the bag keeps its own 7.
  EXPECT_EQ(legacy,
            "DOCUMENT unit=4\n"
            "  stylemanager:\n"
            "    STYLEMANAGER\n"
            "      style:\n"
            "        STYLE parent=8 sid=3\n"
            "          prop 56 font-bold = bool(true)\n"
            "      style:\n"
            "        STYLE parent=3 sid=7\n"
            "      style:\n"
            "        STYLE sid=8\n"
            "          prop 34 font-color = color(#000000)\n"
            "          prop 52 font-face = text(\"Arial\")\n"
            "          prop 54 font-size = int(10)\n"
            "          prop 55 font-italic = bool(false)\n"
            "          prop 56 font-bold = bool(false)\n"
            "          prop 98 text-halign = text(\"left\")\n"
            "          prop 101 text-valign = text(\"top\")\n"
            "          prop 102 text-wrap = bool(false)\n"
            "  report:\n"
            "    REPORT id=2 pid=0 sid=3\n"
            "      body:\n"
            "        PAGEZONE bid=1 sid=8 zonetype=0\n"
            "          child:\n"
            "            BAG bid=2 sid=7\n"
            "          child:\n"
            "            HTABLE bid=3 sid=8\n");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"Css blocker has been created for legacy document: sid=8",
                                      "There is no PAGE_FOOTER", "There is no PAGE_HEADER"}));
  // Without this the notes of the first document would be counted again in the second comparison.
  Skein400::TraceLog::Clear();
  const std::string current = h.ParseFixture("current-2.1.xml");
  // The 2.1 document gets no blocker at all: style 3 stays without a parent and the table without
  // a sid.
  EXPECT_EQ(current.find("sid=8"), std::string::npos) << current;
  EXPECT_NE(current.find("STYLE parent=0 sid=3"), std::string::npos) << current;
  EXPECT_NE(current.find("HTABLE bid=3\n"), std::string::npos) << current;
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"There is no PAGE_FOOTER", "There is no PAGE_HEADER"}));
}

// Each case breaks one call and shows how much of the work still happens. Without default
// properties there is no blocker, so the table stays without a sid. If only the removal of one
// property fails, the blocker is still created and applied. A failure on one element or style
// leaves just that one untouched, and the parse itself still succeeds.
TEST_F(Checker, CssBlockerFailuresAreWarnings) {
  // The parse makes its own calls first: `nth` counts them, so the fault reaches the checker.
  struct Case {
    const char* op;
    int nth;
    std::vector<std::string> messages;
    const char* present;  // text the dump must hold
    const char* absent;   // text the dump must not hold
  } cases[] = {
      {"ireRSStyleManager::getDefaultProperties",
       1,
       {"W Can't get default properties"},
       "HTABLE bid=3\n",
       "sid=8"},
      {"irePropertyMapSpec::removeProperty",
       1,
       {"W Can't remove page-records-horizontal property",
        "Css blocker has been created for legacy document: sid=8"},
       "HTABLE bid=3 sid=8",
       "parent=0 sid=3"},
      // The sid stays recorded: elements and parentless styles still take it.
      {"ireStyleManager::addStyle",
       1,
       {"W Can't add default style in style manager"},
       "HTABLE bid=3 sid=8",
       "STYLE sid=8"},
      {"ireStyleManager::getStyleIds",
       1,
       {"Css blocker has been created for legacy document: sid=8", "W Error in getting style ids"},
       "STYLE parent=0 sid=3",
       "parent=8"},
      // The bag's own SID, then the checker on the zone.
      {"ireElementSpec::setStyleId",
       2,
       {"Css blocker has been created for legacy document: sid=8",
        "W Failed to set css blocker style on report element"},
       "PAGEZONE bid=1 zonetype=0",
       "PAGEZONE bid=1 sid"},
      // Two styles of the dictionary, then the checker.
      {"ireStyleSpec::setParentStyleId",
       3,
       {"Css blocker has been created for legacy document: sid=8",
        "W Cannot set parent style on style with sid=3"},
       "STYLE parent=0 sid=3",
       "STYLE parent=8"},
  };
  for (const Case& c : cases) {
    // The scope lies inside the loop so that the fault planted for one case does not reach the
    // next.
    reengine::FaultScope faults;
    Skein400::TraceLog::Clear();
    Harness h;
    reengine::FaultPlan::FailOn(c.op, c.nth);
    const std::string dump = h.ParseFixture("legacy-2.0.xml");
    std::vector<std::string> messages = Messages();
    // The fixture has only a page body, so the notes about missing sections turn up in each case;
    // they are taken out to leave the blocker's messages alone.
    messages.erase(
        std::remove_if(messages.begin(), messages.end(),
                       [](const std::string& m) { return m.rfind("There is no", 0) == 0; }),
        messages.end());
    EXPECT_EQ(messages, c.messages) << c.op;
    EXPECT_NE(dump.find(c.present), std::string::npos) << c.op << "\n" << dump;
    EXPECT_EQ(dump.find(c.absent), std::string::npos) << c.op << "\n" << dump;
  }
}

// The paper name decides the lengths: LETTER, A4 and A3 get theirs from the checker's tables. The
// lower-case "a4" matches no entry, so page 3 stays at 6 by 5, and page 4, which has no name, ends
// up with margins and no lengths.
TEST_F(Checker, PaperSizesAndDefaultPageDefinition) {
  Harness h;
  const std::string dump = h.ParseFixture("pages.xml");
  EXPECT_EQ(qxtest::DumpSection(dump, "PAGEDEF pid=0", "  report:"),
            "PAGEDEF pid=0\n"
            "          prop 77 page-height = int(39564)\n"
            "          prop 78 page-width = int(30572)\n"
            "          prop 83 page-format-name = text(\"LETTER\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "      pagedef:\n"
            "        PAGEDEF pid=1\n"
            "          prop 77 page-height = int(42056)\n"
            "          prop 78 page-width = int(29736)\n"
            "          prop 83 page-format-name = text(\"A4\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "      pagedef:\n"
            "        PAGEDEF pid=2\n"
            "          prop 77 page-height = int(59473)\n"  // truncated, not rounded
            "          prop 78 page-width = int(42056)\n"
            "          prop 83 page-format-name = text(\"A3\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "      pagedef:\n"
            "        PAGEDEF pid=3\n"
            "          prop 77 page-height = int(6)\n"  // names are exact texts
            "          prop 78 page-width = int(5)\n"
            "          prop 83 page-format-name = text(\"a4\")\n"
            "          prop 84 page-orientation = orient(1)\n"
            "      pagedef:\n"
            "        PAGEDEF pid=4\n"
            "          prop 79 page-margin-bottom = int(0)\n"
            "          prop 80 page-margin-left = int(0)\n"
            "          prop 81 page-margin-right = int(0)\n"
            "          prop 82 page-margin-top = int(0)\n");
  // The report naming PID 9 falls back to the default definition.
  EXPECT_NE(dump.find("REPORT id=5 pid=0"), std::string::npos) << dump;
  EXPECT_EQ(Messages(), (std::vector<std::string>{"W Inavlid PageDef => Set Default PageDef"}));
}

TEST_F(Checker, PageDefinitionFailuresAreWarnings) {
  // Report 1 names a page that exists and report 2 names 5, which does not, so the fallback
  // warning appears in each case. All three page sections are given to keep their notes out of the
  // messages.
  const std::string xml =
      "<DOCUMENT RSVERSION='2.1'><PAGEDICT><PAGEDEF PID='1'><FORMAT "
      "NAME='A4'/></PAGEDEF></PAGEDICT>"
      "<REPORT RID='1' PID='1'><PAGE_BODY/><PAGE_FOOTER/><PAGE_HEADER/></REPORT>"
      "<REPORT RID='2' PID='5'><PAGE_BODY/><PAGE_FOOTER/><PAGE_HEADER/></REPORT></DOCUMENT>";
  struct Case {
    const char* op;
    // Both reports set their PID once while they are parsed, with 1 and 5, so the third setPid is
    // the checker putting the default into report 2.
    int nth;
    std::vector<std::string> messages;
  } cases[] = {
      {"ireReportSpec::setPid",
       3,
       {"W Inavlid PageDef => Set Default PageDef", "W Error in set Default PageDef"}},
      // FORMAT sets 77, 78, 83, 84; the checker then sets 77 and 78.
      {"irePropertyMapSpec::setProperty",
       5,
       {"W Error in setting page height with value : 42056",
        "W Inavlid PageDef => Set Default PageDef"}},
      {"irePropertyMapSpec::setProperty",
       6,
       {"W Error in setting page width with value : 29736",
        "W Inavlid PageDef => Set Default PageDef"}},
  };
  for (const Case& c : cases) {
    reengine::FaultScope faults;
    Skein400::TraceLog::Clear();
    reengine::FaultPlan::FailOn(c.op, c.nth);
    Harness h;
    const std::string dump = h.Parse(xml);
    EXPECT_EQ(Messages(), c.messages) << c.op << c.nth << "\n" << dump;
  }
}

TEST_F(Checker, PaperNameOfAnotherTypeCountsAsNone) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireDocumentSpec> doc;
  izu_ptr<irePageDictSpec> dict;
  izu_ptr<irePageDefSpec> def;
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(f->createDocument(doc), 0);
  ASSERT_EQ(f->createPageDict(dict), 0);
  ASSERT_EQ(f->createPageDef(def), 0);
  ASSERT_EQ(f->createReport(report), 0);
  doc->setPageDict(dict.get());
  dict->insertPageDef(def.get());
  // Property 83 is the paper format name and normally holds a text; here it holds the integer 4.
  izu_qi_ptr<irePropertyMapSpec>(def)->setProperty(83, reAny(4), ucs2string());
  doc->addReport(report.get(), -1);
  report->setReportId(1);
  const uint32_t version = 0x20001;
  // The history is process-wide and has to be switched off again below. The ASSERT lines all stand
  // above this one, so a failed one cannot return with the history left on.
  skein::LogHistory::Configure(true, 1, 0);
  CheckIntegratyRS checker(doc, f, version);
  // The checker works on the document it was given and hands back the same object, not a copy.
  EXPECT_EQ(checker.checkDocumentSpec().get(), doc.get());
  // No paper format: the page keeps its lengths unset.
  izu_qi_ptr<irePropertyMapSpec> map(def);
  EXPECT_FALSE(map->hasProperty(77));
  EXPECT_FALSE(map->hasProperty(78));
  std::vector<int> phases;
  for (const auto& r : skein::LogHistory::Records())
    if (r.category == 8) phases.push_back(r.phase);
  // One run leaves exactly one pair of records, phase 1 on entry and phase 2 on exit.
  EXPECT_EQ(phases, (std::vector<int>{1, 2}));
  EXPECT_EQ(Skein400::TraceLog::Records().back().text.rfind(
                "leave virezi:CheckIntegratyRS::checkDocumentSpec", 0),
            0u);
  skein::LogHistory::Configure(false, 0, 0);
  skein::LogHistory::Clear();
}

TEST_F(Checker, MissingPageSectionsAreReported) {
  Harness h;
  EXPECT_EQ(h.ParseFixture("sections.xml").rfind("DOCUMENT", 0), 0u);
  // A missing body is a warning, while a missing footer or header is only a note. Report 3 lacks
  // all three and shows the order: body, footer, header.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "There is no PAGE_FOOTER", "There is no PAGE_HEADER",  // report 2
                            "W Misformed report: PAGE_BODY not found", "There is no PAGE_FOOTER",
                            "There is no PAGE_HEADER",  // 3
                        }));
  // Messages cuts off the location, so the complete text with file name and number is looked up in
  // the raw records.
  const auto records = Skein400::TraceLog::Records();
  bool located = false;
  for (const auto& r : records)
    if (r.text ==
        "**WARNING:virezi:Misformed report: PAGE_BODY not found [krecheckintegratyRS.cpp;290]")
      located = true;
  EXPECT_TRUE(located);
}

// The start is the largest id of the whole document, not of each report: 12 comes from report 1,
// and the blocks without ids get 13, 14 and 15 across both reports. This needs all ids to be known
// before the first one is handed out, since a number given too early could collide with one read
// later. Ids that were read stay as they are.
TEST_F(Checker, BlocksWithoutIdsAreNumberedAboveTheLargestIdRead) {
  Harness h;
  const std::string dump = h.ParseFixture("block-ids.xml");
  // Ids read: 4, 12 (report 1), 3 (report 2); the id-less blocks follow in document order.
  for (const char* line : {"PAGEZONE bid=4", "BAG bid=13", "HTABLE bid=12", "BAG bid=14",
                           "PAGEZONE bid=3", "VSTRIPE bid=15"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST_F(Checker, RenumberingAcrossScopes) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireDocumentSpec> doc;
  ASSERT_EQ(f->createDocument(doc), 0);
  const uint32_t version = 0x20001;
  auto make = [&] {
    izu_ptr<ireElementSpec> e;
    EXPECT_EQ(f->createElement(8, e), 0);
    return e;
  };
  auto bid = [](const izu_ptr<ireElementSpec>& e) {
    // The start value -7 is one no case expects, so a getBlockId that leaves its argument alone
    // makes the comparison fail.
    int32_t v = -7;
    e->getBlockId(v);
    return v;
  };
  izu_ptr<ireElementSpec> a = make(), b = make(), c = make();
  {
    CheckIntegratyRS checker(doc, f, version);
    // The first argument holds the ids read and the second the elements without one, both grouped
    // by a key. The largest id over all groups is 7, so a gets 8, and the count runs on into the
    // next group with 9 and 10 instead of starting again from that group's own 5.
    checker.reassignElementIds({{0, {3, 7}}, {1, {5}}}, {{0, {a}}, {1, {b, c}}});
  }
  EXPECT_EQ(bid(a), 8);
  EXPECT_EQ(bid(b), 9);
  EXPECT_EQ(bid(c), 10);
  izu_ptr<ireElementSpec> d = make(), e = make();
  {
    CheckIntegratyRS checker(doc, f, version);
    // An empty call hands out nothing and leaves nothing behind: with no ids read, the next call
    // still starts at 1.
    checker.reassignElementIds({}, {});
    checker.reassignElementIds({}, {{1, {d, e}}});
  }
  EXPECT_EQ(bid(d), 1);
  EXPECT_EQ(bid(e), 2);
  // Negative ids read do not lower the start; the largest possible id wraps without overflow.
  {
    CheckIntegratyRS checker(doc, f, version);
    // The largest id is taken as at least 0, so -9 gives 1 and not -8.
    checker.reassignElementIds({{1, {-9}}}, {{1, {d}}});
  }
  EXPECT_EQ(bid(d), 1);
  {
    CheckIntegratyRS checker(doc, f, version);
    checker.reassignElementIds({{0, {INT32_MAX}}}, {{0, {d}}});
  }
  EXPECT_EQ(bid(d), INT32_MIN);
}

TEST_F(Checker, ReportIdsAcrossTwoDocumentsOfOneProcess) {
  // The counter is process-wide: the expectations follow its value when the test starts.
  const int32_t c = CheckIntegratyRS::NextReportId();
  // The valid ids c and c+1 surround the invalid 0. The 0 may not become c+1, although that report
  // comes later in the document, so it takes c+2, and -1 then takes c+3.
  const std::string first = "<DOCUMENT RSVERSION='2.1'><REPORT RID='" + std::to_string(c) +
                            "'/><REPORT RID='0'/><REPORT RID='" + std::to_string(c + 1) +
                            "'/><REPORT RID='-1'/></DOCUMENT>";
  Harness h;
  const std::string dump = h.Parse(first);
  // The space after the number ends the match, so that id 1 is not found inside id 12.
  for (int32_t id : {c, c + 2, c + 1, c + 3})
    EXPECT_NE(dump.find("REPORT id=" + std::to_string(id) + " "), std::string::npos) << id << "\n"
                                                                                     << dump;
  std::vector<std::string> changes;
  for (const std::string& m : Messages())
    if (m.rfind("W Change", 0) == 0) changes.push_back(m);
  EXPECT_EQ(changes,
            (std::vector<std::string>{"W Change invalide RID:0 into " + std::to_string(c + 2),
                                      "W Change invalide RID:-1 into " + std::to_string(c + 3)}));
  // The counter stays on the last id given out and does not move past it. The next document is
  // offered c+3 first and, having no report with that id, uses it: ids are unique within a
  // document, not across documents.
  EXPECT_EQ(CheckIntegratyRS::NextReportId(), c + 3);
  // A later document starts from the same counter.
  Harness other;
  EXPECT_NE(other.Parse("<DOCUMENT RSVERSION='2.1'><REPORT/></DOCUMENT>")
                .find("REPORT id=" + std::to_string(c + 3) + " "),
            std::string::npos);
  EXPECT_EQ(CheckIntegratyRS::NextReportId(), c + 3);
}

TEST_F(Checker, AReportIdThatCannotBeSetIsOfferedAgain) {
  const int32_t c = CheckIntegratyRS::NextReportId();
  reengine::FaultScope faults;
  // The parse sets each REPORT's id once; the checker's first set is the fourth call.
  reengine::FaultPlan::FailOn("ireReportSpec::setReportId", 4);
  Harness h;
  const std::string dump =
      h.Parse("<DOCUMENT RSVERSION='2.1'><REPORT/><REPORT/><REPORT/></DOCUMENT>");
  std::vector<std::string> changes;
  // These bare reports also cause messages about missing page sections, so only the renumbering
  // texts are kept.
  for (const std::string& m : Messages())
    if (m.rfind("W Change", 0) == 0 || m.rfind("W Error", 0) == 0) changes.push_back(m);
  const std::string id = std::to_string(c);
  // The first report is offered c, the set fails, and c does not count as used. The second report
  // therefore gets c and the third c+1, while the first keeps its id 0.
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "W Change invalide RID:0 into " + id, "W Error in set new report ID",
                         "W Change invalide RID:0 into " + id,
                         "W Change invalide RID:0 into " + std::to_string(c + 1)}));
  EXPECT_NE(dump.find("REPORT id=0 "), std::string::npos) << dump;
}

TEST_F(Checker, ManyReportsWithoutIdsGetConsecutiveIds) {
  const int32_t c = CheckIntegratyRS::NextReportId();
  std::string xml = "<DOCUMENT RSVERSION='2.1'>";
  // The three sections keep 300 reports from each filling the log with notes about missing ones.
  for (int i = 0; i < 300; ++i) xml += "<REPORT><PAGE_BODY/><PAGE_FOOTER/><PAGE_HEADER/></REPORT>";
  xml += "</DOCUMENT>";
  Harness h;
  h.Parse(xml);
  izu_ptr<ireDocumentSpec> doc = h.Document();
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->getReportCount(), 300u);
  for (uint32_t i = 0; i < 300; ++i) {
    izu_ptr<ireReportSpec> r;
    ASSERT_EQ(doc->getReport(i, r), 0);
    int32_t id = 0;
    r->getReportId(id);
    // The counter's value at the start is itself the first id, so report 0 gets c and report 299
    // gets c+299.
    EXPECT_EQ(id, c + static_cast<int32_t>(i));
  }
  // The counter rests on the last id used, hence c+299 and not c+300.
  EXPECT_EQ(CheckIntegratyRS::NextReportId(), c + 299);
}

// The document version decides first: up to 1.1 the rule holds whatever the session says, and from
// 1.3 on it does not. Only for 1.2 is the reporter version asked, and it has to be below
// 11.5.7.723. The comparison goes number by number, so 11.5 is lower and 11.5.8 higher. No
// session, no property or an unreadable version all count as not legacy.
TEST_F(Checker, LegacyStylesRule) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireDocumentSpec> doc;
  ASSERT_EQ(f->createDocument(doc), 0);
  struct Case {
    uint32_t version;
    const char* reporter;  // null: no session; "": a session without the property
    bool legacy;
  } cases[] = {
      {0x10001, nullptr, true},          {0x10000, "12.0", true},
      {0x10003, "1.0", false},           {0x20000, "1.0", false},
      {0x10002, nullptr, false},         {0x10002, "", false},
      {0x10002, "not a version", false}, {0x10002, "11.5.7.722", true},
      {0x10002, "11.5.7.723", false},    {0x10002, "11.5.8", false},
      {0x10002, "11.5", true},
  };
  for (const Case& c : cases) {
    // The session is declared before the scope that points to it; locals are destroyed in reverse
    // order, so it outlives that scope.
    tsrContext session;
    if (c.reporter && *c.reporter) session.SetProperty("reporterversion", c.reporter);
    tsrcl::ScopedSession current(c.reporter ? &session : nullptr);
    CheckIntegratyRS checker(doc, f, c.version);
    EXPECT_EQ(checker.LegacyStyles(), c.legacy)
        << std::hex << c.version << " " << (c.reporter ? c.reporter : "-");
  }
}

// Wrapping is switched off only when both conditions hold: the document falls under the legacy
// rule, and a block that uses the style has AUTOFIT_WIDTH set. With 1.1 and autofit, "yes" becomes
// false; without autofit, or in 1.3, it stays true.
TEST_F(Checker, TextWrapOfAutofitStylesInLegacyDocuments) {
  struct Case {
    const char* version;
    const char* wrap;
    const char* autofit;
    const char* expected;
  } cases[] = {
      {"1.1", "yes", "yes", "prop 102 text-wrap = bool(false)"},
      {"1.1", "no", "yes", "prop 102 text-wrap = bool(false)"},
      {"1.1", "yes", "no", "prop 102 text-wrap = bool(true)"},
      {"1.3", "yes", "yes", "prop 102 text-wrap = bool(true)"},
  };
  for (const Case& c : cases) {
    Harness h;
    const std::string dump =
        h.Parse(std::string("<DOCUMENT RSVERSION='") + c.version +
                "'><STYLEDICT><STYLE SID='4'><FONT WRAPTEXT='" + c.wrap +
                "'/></STYLE></STYLEDICT><REPORT RID='1'><PAGE_BODY><BAG SID='4' AUTOFIT_WIDTH='" +
                c.autofit + "'/></PAGE_BODY></REPORT></DOCUMENT>");
    // The key includes "parent=" because a css blocker is dumped without a parent. It carries
    // text-wrap = bool(false) of its own, and finding it in place of style 4 would give the wrong
    // answer.
    const std::string style = qxtest::DumpSection(dump, "STYLE parent=", "      style:");
    EXPECT_NE(style.find(c.expected), std::string::npos) << c.version << c.wrap << c.autofit << "\n"
                                                         << dump;
  }
}

TEST_F(Checker, Version12DocumentsFollowTheSessionsReporterVersion) {
  const std::string xml =
      "<DOCUMENT RSVERSION='1.2'><STYLEDICT><STYLE SID='4'><FONT "
      "WRAPTEXT='yes'/></STYLE></STYLEDICT>"
      "<REPORT RID='1'><PAGE_BODY><BAG SID='4' "
      "AUTOFIT_WIDTH='yes'/></PAGE_BODY></REPORT></DOCUMENT>";
  struct Case {
    const char* reporter;  // null: no session
    const char* wrap;
  } cases[] = {{"11.5.7.100", "bool(false)"}, {"11.6", "bool(true)"}, {nullptr, "bool(true)"}};
  for (const Case& c : cases) {
    tsrContext session;
    if (c.reporter) session.SetProperty("reporterversion", c.reporter);
    // The session has to be current before the parse starts, since the checker runs inside it.
    tsrcl::ScopedSession current(c.reporter ? &session : nullptr);
    Harness h;
    const std::string dump = h.Parse(xml);
    EXPECT_NE(dump.find(std::string("prop 102 text-wrap = ") + c.wrap), std::string::npos)
        << (c.reporter ? c.reporter : "-") << "\n"
        << dump;
  }
}

TEST_F(Checker, CheckDocumentSpecIsATimedScope) {
  skein::LogHistory::Configure(true, 1, 0);
  Harness h;
  h.Parse(
      "<DOCUMENT RSVERSION='2.1'><REPORT "
      "RID='1'><PAGE_BODY/><PAGE_FOOTER/><PAGE_HEADER/></REPORT></DOCUMENT>");
  std::vector<std::string> trace;
  for (const auto& r : Skein400::TraceLog::Records())
    if (r.event == "L") trace.push_back(r.text.substr(0, r.text.find(": ")));
  EXPECT_EQ(trace, (std::vector<std::string>{"enter virezi:CheckIntegratyRS::checkDocumentSpec",
                                             "leave virezi:CheckIntegratyRS::checkDocumentSpec"}));
  std::vector<std::string> history;
  for (const auto& r : skein::LogHistory::Records())
    if (r.category == 8)
      history.push_back(r.text.substr(0, r.text.find(" (")) + "|" + std::to_string(r.phase));
  EXPECT_EQ(history, (std::vector<std::string>{"virezi:CheckIntegratyRS::checkDocumentSpec|1",
                                               "virezi:CheckIntegratyRS::checkDocumentSpec|2"}));
  // Switched off and emptied so that later tests in the same process neither pay for the history
  // nor find these records.
  skein::LogHistory::Configure(false, 0, 0);
  skein::LogHistory::Clear();
}

TEST_F(Checker, ReportIdsStayUniqueWithinEachDocumentAcrossThreads) {
  std::string xml = "<DOCUMENT RSVERSION='2.1'>";
  for (int i = 0; i < 20; ++i)
    xml += "<REPORT RID='0'><PAGE_BODY/><PAGE_FOOTER/><PAGE_HEADER/></REPORT>";
  xml += "</DOCUMENT>";
  const int32_t start = CheckIntegratyRS::NextReportId();
  // One set for each parse, 20 in all, created before the threads start. Thread t writes only to
  // slots t*5 to t*5+4, for example thread 2 with its document 3 to slot 13, so the vector never
  // grows under the threads and needs no lock.
  std::vector<std::set<int32_t>> ids(4 * 5);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Harness h;
      for (int d = 0; d < 5; ++d) {
        h.Parse(xml);
        izu_ptr<ireDocumentSpec> doc = h.Document();
        // A failed parse without a document skips the loop and leaves its set short, which the
        // size check below reports.
        for (uint32_t i = 0; doc && i < doc->getReportCount(); ++i) {
          izu_ptr<ireReportSpec> r;
          int32_t id = 0;
          if (doc->getReport(i, r) >= 0 && r->getReportId(id) >= 0)
            ids[static_cast<size_t>(t * 5 + d)].insert(id);
        }
      }
    });
  // The sets are read only after each thread has ended.
  for (auto& t : threads) t.join();
  for (const auto& one : ids) {
    // Twenty different ids for twenty reports means none was given twice within the document.
    EXPECT_EQ(one.size(), 20u);
    EXPECT_GE(*one.begin(), start);
  }
  // Only lower bounds can be tested, because the interleaving of the threads decides the exact
  // values. A single document alone needs 20 ids, start to start+19, so the counter must have come
  // at least that far.
  EXPECT_GE(CheckIntegratyRS::NextReportId(), start + 19);
}
