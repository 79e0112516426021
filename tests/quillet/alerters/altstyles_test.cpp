// Alternate styles of axes, in the current and the obsolete form.
#include "harness.h"

using rstest::Harness;

// Checks what ALTSTYLE entries on a table axis become in the specification, and what a parse
// returns when building one fails. Documents come from fixtures or are put together by Table, go
// through a Harness, and are compared as the axis part of the dump or as a single error text.
// Engine faults are named by operation and call number and have to be planted before the parse
// they should hit. One test fills the parser's entry stack by hand to reach a state that is
// otherwise hard to set up.
class AltStyles : public rstest::Suite {};

namespace {
std::string Axis(const std::string& dump) {
  // The leading spaces belong to the key: they pin the match to the depth at which the dump prints
  // this axis. Without a match the whole dump comes back, so an error text still shows up in the
  // failed comparison.
  const size_t a = dump.find("              axis:");
  if (a == std::string::npos) return dump;
  return dump.substr(a, dump.find("              child:", a) - a);
}
std::string Table(const std::string& version, const std::string& alts) {
  return "<DOCUMENT RSVERSION='" + version +
         "'><REPORT RID='1'><PAGE_BODY><VTABLE BID='2'><AXIS><ALTSTYLES>" + alts +
         "</ALTSTYLES></AXIS></VTABLE></PAGE_BODY></REPORT></DOCUMENT>";
}
}  // namespace

TEST_F(AltStyles, CurrentFormTakesGenericValuesAndIgnoresObsoleteAttributes) {
  Harness h;
  EXPECT_EQ(Axis(h.ParseFixture("altstyles-2.2.xml")),
            "              axis:\n"
            "                AXIS id=0\n"
            "                  altstyle:\n"
            "                    ALTSTYLE\n"
            "                      prop 56 font-bold = bool(true)\n"
            "                  altstyle:\n"
            "                    ALTSTYLE\n");
  EXPECT_TRUE(Trace("Warning").empty());
}

TEST_F(AltStyles, ObsoleteFormKeepsSidsAsTextsAndDropsWhatCannotWork) {
  // The checker's conversion is held back so that the parser's named properties stay visible.
  reengine::FaultPlan::FailOn("irePropertyMapSpec::getNamedProperty", 1, -1);
  Harness h;
  EXPECT_EQ(Axis(h.ParseFixture("altstyles-1.0.xml")),
            "              axis:\n"
            "                AXIS id=0\n"
            "                  prop 49 = altstyle(1)\n"
            "                  altstyle:\n"
            "                    ALTSTYLE\n"
            "                      prop 2 = int(2)\n"
            "                      named DSTSID = text(\"4\")\n"
            "                      named SRCSID = text(\"7\")\n");
  EXPECT_EQ(
      Trace("Warning"),
      (std::vector<std::string>{
          "**WARNING:virezi:Altstyle has dstsid==srcsid. Dropping it [kresubparserRS.cpp;1187]",
          "**WARNING:virezi:Altstyle has null dstsid. Dropping it [kresubparserRS.cpp;1187]",
          "**WARNING:virezi:Altstyle has null srcsid. Dropping it [kresubparserRS.cpp;1187]",
          "**WARNING:virezi:Altstyle has null frequency. Dropping it [kresubparserRS.cpp;1187]",
      }));
}

TEST_F(AltStyles, Failures) {
  // All three attributes are filled and the sids differ, so the entry is not dropped with a
  // warning before it reaches the call that should fail.
  const std::string kept = "<ALTSTYLE DSTSID='4' SRCSID='7' FREQUENCY='2'/>";
  struct Case {
    const char* op;
    // The obsolete form sets DSTSID first and SRCSID second through the same operation, so only
    // the call number, 1 or 2, tells those two failures apart.
    int nth;
    std::string xml;
    std::string outcome;
  } cases[] = {
      {"ireSpecFactory::createAltStyle", 1, Table("2.2", "<ALTSTYLE/>"),
       "error: can't create ALTSTYLE"},
      {"ireAxisSpec::addAltStyle", 1, Table("2.2", "<ALTSTYLE/>"),
       "error: can't append ALTSTYLE to AXIS"},
      {"ireAxisSpec::addAltStyle", 1, Table("1.0", kept), "error: can't append ALTSTYLE to AXIS"},
      {"irePropertyMapSpec::setProperty", 1, Table("1.0", kept),
       "error: failed to set frequency on obsolete ALTSTYLE"},
      {"irePropertyMapSpec::setNamedProperty", 1, Table("1.0", kept),
       "error: failed to set dstsid on obsolete ALTSTYLE"},
      {"irePropertyMapSpec::setNamedProperty", 2, Table("1.0", kept),
       "error: failed to set srcsid on obsolete ALTSTYLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.xml);
    // The plan outlives a Harness, so each case starts by emptying it before planting its own
    // fault.
    reengine::FaultPlan::Reset();
    reengine::FaultPlan::FailOn(c.op, c.nth);
    Harness h;
    EXPECT_EQ(h.Parse(c.xml), c.outcome);
  }
}

TEST_F(AltStyles, AlternateStyleWhoseListIsNotOnAnAxisThrowsWithoutMessage) {
  Harness h;
  izu_ptr<ireRSCommandSpec> command;
  ASSERT_EQ(h.parser.SpecFactory()->createCommand(1, ucs2string(u"c"), command), 0);
  h.parser.PushEntry(RS_RSCOMMAND, command.get());
  // The list is pushed straight onto a command, with no axis below it, which is the state the
  // ALTSTYLE start must refuse.
  h.parser.PushEntry(RS_ALTSTYLES, nullptr);
  const ZuXmlAttributeValue none[] = {{nullptr, nullptr}};
  EXPECT_THROW(h.parser.StartElement(u"ALTSTYLE", none), reParseException);
  EXPECT_EQ(h.parser.LastError(), "");
  // The two entries were pushed by hand and have no end tags to pop them, so the stack is cleared
  // here.
  h.parser.Clear();
}

TEST_F(AltStyles, ObsoleteSidThatIsNotANumberIsRefused) {
  Harness h;
  const std::string outcome =
      h.Parse(Table("1.0", "<ALTSTYLE DSTSID='abc' SRCSID='7' FREQUENCY='2'/>"));
  // rfind with position 0 is a prefix test: it yields 0 only if the text starts with "error: ".
  // The rest of the message is left open.
  EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << outcome;
}
