// Roots of report-specification streams: version rule, read-only refusal, document and batch
// roots, units and lengths, DOCUMENT inside a command, and the root end.
#include <cmath>
#include <limits>

#include "harness.h"
#include "ver18e/numreader.h"

using doctest::DocumentRoad;
using doctest::Harness;
using razad::EventScript;

TEST_F(DocumentRoad, VersionTexts) {
  struct Case {
    const char16_t* text;
    uint32_t version;  // 0: refused with "cannot decode version number"
  } cases[] = {
      {u"2.1", 0x20001},  {u"2.10", 0x2000A}, {u"2.1abc", 0x20001}, {u"1.0", 0x10000},
      {u"2x.5", 0x20005}, {u"0.0", 0},        {u"21", 0},           {u"", 0},
      {u".1", 0},         {u"2.", 0},         {u"a.1", 0},          {u"70000.1", 0},
  };
  for (const Case& c : cases) {
    Harness h(reSerial::PlainForm, reSerial::VersionNumber::Of(1, 7));
    const std::u16string text(c.text);
    if (c.version != 0 || text == u"0.0") {
      h.parser.SetDocumentVersion(ucs2string(c.text));
      EXPECT_EQ(h.parser.DocumentVersion(), c.version) << ucs2string(c.text);
    } else {
      ExpectParseError(
          h.parser, [&] { h.parser.SetDocumentVersion(ucs2string(c.text)); },
          "cannot decode version number");
      EXPECT_EQ(h.parser.DocumentVersion(), 0x10007u) << ucs2string(c.text);  // nothing stored
    }
  }
  // The claim is logged as a note before it is read.
  EXPECT_EQ(Trace("S").back(),
            "virezi:Document claims compatibility with rs schema version: 70000.1");
}

TEST_F(DocumentRoad, VersionTextWithoutTheNumberFacet) {
  Harness h;
  ver18e::ClassicLocale::SetNumReaderPresent(false);
  try {
    h.parser.SetDocumentVersion(ucs2string(u"2.1"));
    ADD_FAILURE() << "no exception";
  } catch (const reParseException&) {
    ADD_FAILURE() << "parse exception instead of the component error";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), static_cast<int32_t>(0x8004112B));
  }
  ver18e::ClassicLocale::SetNumReaderPresent(true);
}

TEST_F(DocumentRoad, VersionRuleRefusesMajorThreeAndAbove) {
  Harness h;
  EXPECT_EQ(h.ParseFixture("version-3.xml"),
            "error: RS parser (version 2.3) does not support this document (version 3.0)");
  EXPECT_EQ(h.Parse("<DOCUMENT RSVERSION='7.12'/>"),
            "error: RS parser (version 2.3) does not support this document (version 7.12)");
  EXPECT_EQ(h.Parse("<DOCUMENT RSVERSION='2.9'/>"), "DOCUMENT\n");
  // Without RSVERSION the constructor's version decides, for every root.
  Harness three(reSerial::PlainForm, reSerial::VersionNumber::Of(3, 0));
  EXPECT_EQ(three.Parse("<DOCUMENT/>"),
            "error: RS parser (version 2.3) does not support this document (version 3.0)");
  EXPECT_EQ(three.Parse("<RSCOMMANDS/>"),
            "error: RS parser (version 2.3) does not support this document (version 3.0)");
  EXPECT_EQ(three.Parse("<RSCOMMANDS RSVERSION='2.0'/>"), "RSCOMMANDS\n");
  // The version read stays until the next RSVERSION, also across Clear.
  EXPECT_EQ(three.parser.DocumentVersion(), 0x20000u);
  EXPECT_EQ(three.Parse("<DOCUMENT/>"), "DOCUMENT\n");
}

TEST_F(DocumentRoad, ReadOnlyDocumentsAreRefusedAndLogged) {
  Harness h;
  EXPECT_EQ(h.ParseFixture("read-only.xml"), "error: Cannot parse read-only document");
  auto errors = Trace("Error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "**ERROR:virezi:A read-only document has been submitted [kresubparserRS.cpp;1068]");
  // Only exactly "yes" refuses; the version is not even read.
  EXPECT_EQ(h.parser.DocumentVersion(), 0x20003u);
  for (const char* word : {"YES", "no", "Yes", "", "yes "})
    EXPECT_EQ(h.Parse(std::string("<DOCUMENT READONLY='") + word + "'/>"), "DOCUMENT\n") << word;
  EXPECT_EQ(h.Parse("<RSCOMMANDS READONLY='yes'/>"), "error: Cannot parse read-only document");
}

TEST_F(DocumentRoad, RootNotesAndRootEntries) {
  Harness h;
  EXPECT_EQ(h.Parse("<DOCUMENT RSVERSION='2.1' UNIT='cm'/>"), "DOCUMENT unit=4\n");
  EXPECT_EQ(Trace("S"), (std::vector<std::string>{
                            "virezi:Document claims compatibility with rs schema version: 2.1",
                            "virezi:rs parser found root element: DOCUMENT"}));
  // The root entry and the padding stack stay until the host clears.
  ASSERT_EQ(h.parser.ElementStack().size(), 1u);
  EXPECT_EQ(h.parser.TopEntry().tag, RS_DOCUMENT);
  EXPECT_EQ(h.parser.PaddingStack(), std::vector<int32_t>{-1});
  EXPECT_EQ(h.parser.Document(), nullptr);  // handed out and dropped
  EXPECT_EQ(h.parser.UnitManager()->GetUnitType(), 4);

  Skein400::TraceLog::Clear();
  EXPECT_EQ(h.Parse("<RSCOMMANDS/>"), "RSCOMMANDS\n");
  EXPECT_EQ(Trace("S"),
            std::vector<std::string>{"virezi:rs parser found root element: RSCOMMANDS"});
  EXPECT_NE(h.parser.Commands(), nullptr);  // the batch is kept
}

TEST_F(DocumentRoad, RootsThatAreNotDocumentsOrBatches) {
  Harness h;
  EventScript unknown;
  unknown.startRoot(u"NOT_A_ROOT");
  ExpectParseError(
      h.parser, [&] { unknown.run(h.parser); }, "Unknown tag: NOT_A_ROOT");
  EventScript command;
  command.startRoot(u"RSCOMMAND");
  ExpectParseError(
      h.parser, [&] { command.run(h.parser); }, "Unexpected root tag for virezi parser");
  EXPECT_TRUE(h.parser.ElementStack().empty());
}

TEST_F(DocumentRoad, RootCreationFailures) {
  struct Case {
    const char* xml;
    const char* op;
    bool null;
    const char* message;
  } cases[] = {
      {"<DOCUMENT/>", "ireSpecFactory::createDocument", false, "error: can't create DOCUMENT"},
      {"<DOCUMENT/>", "ireSpecFactory::createDocument", true, "error: can't create DOCUMENT"},
      {"<RSCOMMANDS/>", "ireSpecFactory::createCommands", false, "error: can't create rscommands"},
      {"<DOCUMENT UNIT='mm'/>", "ireDocumentSpec::setUnit", false,
       "error: can't set unit on document"},
  };
  for (const Case& c : cases) {
    reengine::FaultPlan::Reset();
    Harness h;
    if (c.null)
      reengine::FaultPlan::NullOn(c.op);
    else
      reengine::FaultPlan::FailOn(c.op);
    EXPECT_EQ(h.Parse(c.xml), c.message) << c.op;
  }
  // Without set-up there is no factory.
  SubParseRSXml bare(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  EventScript s;
  s.startRoot(u"DOCUMENT");
  ExpectParseError(
      bare, [&] { s.run(bare); }, "can't create DOCUMENT");
  EventScript b;
  b.startRoot(u"RSCOMMANDS");
  ExpectParseError(
      bare, [&] { b.run(bare); }, "can't create rscommands");
}

TEST_F(DocumentRoad, UnitCarriesOverToTheNextDocument) {
  Harness h;
  const std::string inch = h.ParseFixture("unit-inch.xml");
  // 0.5 inch padding is 1800 metric units on every side, 1.25 inch width 4500.
  EXPECT_NE(inch.find("BAG bid=2 bpad=1800 lpad=1800 minwidth=4500 rpad=1800 tpad=1800"),
            std::string::npos)
      << inch;
  const std::string carried = h.ParseFixture("no-unit.xml");
  std::string expected = inch;
  expected.replace(0, inch.find('\n'), "DOCUMENT");  // the same blocks, no unit of its own
  EXPECT_EQ(carried, expected);
  EXPECT_NE(carried.find("minwidth=4500"), std::string::npos);
  EXPECT_EQ(h.parser.UnitManager()->GetUnitType(), 1);
}

TEST_F(DocumentRoad, LengthConversion) {
  struct Case {
    const char16_t* unit;
    double value;
    int32_t metric;
  } cases[] = {
      {u"metric", 10, 10},      {u"inch", 1, 3600},      {u"milliinch", 1000, 3600},
      {u"point", 72, 3600},     {u"cm", 2.54, 3600},     {u"mm", 25.4, 3600},
      {u"centimeter", 1, 1417}, {u"millimeter", 1, 142}, {u"inch", -0.5, -1800},
      {u"unknown", 7, 7},
  };
  for (const Case& c : cases) {
    Harness h;
    EventScript s;
    s.startRoot(u"DOCUMENT", {{u"UNIT", c.unit}});
    s.run(h.parser);
    EXPECT_EQ(h.parser.ToMetric(c.value), c.metric) << ucs2string(c.unit);
    h.parser.Clear();
  }
  // Values the engine's integers cannot hold come out as INT_MIN, below every length rule.
  Harness h;
  EventScript s;
  s.startRoot(u"DOCUMENT", {{u"UNIT", u"inch"}});
  s.run(h.parser);
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  for (double v : {std::nan(""), 1e300, -1e300, HUGE_VAL, -HUGE_VAL, 600000.0, -600000.0})
    EXPECT_EQ(h.parser.ToMetric(v), kMin) << v;
  EXPECT_EQ(h.parser.ToMetric(590000.0), 2124000000);

  const ZuXmlAttributeValue both[] = {{u"WIDTH", u"2"}, {u"HEIGHT", u"0.25"}, {nullptr, nullptr}};
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  const ZuXmlAttributeValue huge[] = {{u"HEIGHT", u"1e300"}, {nullptr, nullptr}};
  int32_t w = 0, hgt = 0;
  EXPECT_TRUE(h.parser.ReadSize(both, w, hgt));
  EXPECT_EQ(w, 7200);
  EXPECT_EQ(hgt, 900);
  EXPECT_TRUE(h.parser.ReadSize(none, w, hgt));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(hgt, -1);
  EXPECT_TRUE(h.parser.ReadSize(huge, w, hgt));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(hgt, kMin);
  h.parser.Clear();
}

TEST_F(DocumentRoad, HugeLengthsAreIgnoredByTheBlockRules) {
  Harness h;
  const std::string dump = h.ParseFixture("huge-lengths.xml");
  // No padding, no position, no width: every value is out of range.
  EXPECT_NE(
      dump.find("\n        PAGEZONE bid=1 zonetype=0\n          child:\n            BAG bid=2\n"),
      std::string::npos)
      << dump;
  EXPECT_EQ(dump.find("prop 112"), std::string::npos);
}

TEST_F(DocumentRoad, RootEnd) {
  Harness h;
  // Empty stack: nothing happens and the out pointer keeps what it held.
  izu_ptr<itqXmlElement> out;
  {
    izu_ptr<itqXmlElement> first;
    EventScript doc;
    doc.startRoot(u"DOCUMENT").endRoot(u"DOCUMENT");
    doc.run(h.parser, first);
    ASSERT_TRUE(first);
    out = first;
  }
  itqXmlElement* held = out.get();
  h.parser.Clear();
  h.parser.EndRootElement(u"DOCUMENT", out);
  EXPECT_EQ(out.get(), held);

  // A second root end after the hand-out fails.
  EventScript twice;
  twice.startRoot(u"DOCUMENT").endRoot(u"DOCUMENT");
  twice.run(h.parser, out);
  EXPECT_NE(out.get(), held);  // the new document replaced the old one
  ExpectParseError(
      h.parser, [&] { h.parser.EndRootElement(u"DOCUMENT", out); },
      "Unexpected closing tag for root element in virezi parser");
  h.parser.Clear();

  // Another tag on top of the stack.
  EventScript open;
  open.startRoot(u"DOCUMENT").start(u"BLOCK");
  open.run(h.parser);
  ExpectParseError(
      h.parser, [&] { h.parser.EndRootElement(u"DOCUMENT", out); },
      "Unexpected closing tag for root element in virezi parser");
  h.parser.Clear();

  // The document refuses to be handed out.
  reengine::FaultPlan::Refuse("DOCUMENT", "IRA_ZAD_ELEMENT");
  EventScript refused;
  refused.startRoot(u"DOCUMENT").endRoot(u"DOCUMENT");
  try {
    refused.run(h.parser, out);
    ADD_FAILURE() << "no exception";
  } catch (const reParseException&) {
    ADD_FAILURE() << "a parse exception";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), IZU_E_NOINTERFACE);
  }
  EXPECT_NE(h.parser.Document(), nullptr);  // kept: the checker's result, not handed out
  h.parser.Clear();
  reengine::FaultPlan::Reset();

  // A batch is handed out and kept; the last document of the batch is dropped.
  EventScript batch;
  batch.startRoot(u"RSCOMMANDS").endRoot(u"RSCOMMANDS");
  batch.run(h.parser, out);
  EXPECT_EQ(reengine::Dump(out.get()), "RSCOMMANDS\n");
  EXPECT_NE(h.parser.Commands(), nullptr);
  h.parser.Clear();
}

TEST_F(DocumentRoad, DocumentInsideACommand) {
  Harness h;
  izu_ptr<ireRSCommandSpec> command;
  ASSERT_EQ(h.parser.SpecFactory()->createCommand(2, ucs2string(u"c1"), command), 0);
  izu_ptr<itqXmlElement> out;
  EventScript s;
  s.startRoot(u"RSCOMMANDS", {{u"RSVERSION", u"2.1"}});
  s.run(h.parser);
  h.parser.PushEntry(RS_RSCOMMAND, command.get());
  EventScript inner;
  inner.start(u"DOCUMENT", {{u"UNIT", u"mm"}, {u"READONLY", u"yes"}, {u"RSVERSION", u"9.0"}})
      .start(u"REPORT", {{u"RID", u"4"}})
      .end(u"REPORT")
      .end(u"DOCUMENT");
  inner.run(h.parser);
  // No read-only, version or padding work here; the unit is set.
  EXPECT_EQ(h.parser.DocumentVersion(), 0x20001u);
  EXPECT_EQ(h.parser.UnitManager()->GetUnitType(), 5);
  EXPECT_EQ(reengine::Dump(command.get()),
            "RSCOMMAND action=2 cid=\"c1\"\n"
            "  document:\n"
            "    DOCUMENT unit=5\n"
            "      report:\n"
            "        REPORT id=4 pid=0 sid=0\n");
  EXPECT_NE(h.parser.Document(), nullptr);
  // The command refuses the document.
  reengine::FaultPlan::FailOn("ireRSCommandSpec::setDocument");
  ExpectParseError(
      h.parser, [&] { h.parser.StartElement(u"DOCUMENT", nullptr); },
      "Failed to set document into rscommand");
  reengine::FaultPlan::Reset();
  h.parser.PopEntry();
  // Outside a command the father rule refuses it.
  ExpectParseError(
      h.parser, [&] { h.parser.StartElement(u"DOCUMENT", nullptr); },
      "Element DOCUMENT cannot be a child of RSCOMMANDS");
  h.parser.EndRootElement(u"RSCOMMANDS", out);
  EXPECT_EQ(h.parser.Document(), nullptr);
  h.parser.Clear();
}
