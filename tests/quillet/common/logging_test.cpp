/*
 * Drives quillet's logging functions and reads back what they leave in two process-wide stores:
 * the Skein400 trace log with its scope error text, and the skein log history, which filters by
 * level and category. The fixture empties both stores around each test, so the expected records
 * are only those the test itself logs. Tests that look for history records first set the masks
 * with Configure, then log, then compare. The later tests cover the two scope objects, which write
 * one record when they open and one when they close, and the stream class used to build texts.
 */
#include <gtest/gtest.h>

#include "common/logging.h"
#include "ver18e/ucs2string.h"
#include "skein/loghistory.h"
#include "vplib/registry.h"

using quillet::LogSite;

namespace {
// The file name and number come back in the expected texts as "[kresubparserRS.cpp;712]", so a
// change here has to be made in those strings too.
const LogSite kSite{"kresubparserRS.cpp", 712,
                    "void __cdecl SubParseRSXml::StartRootElement(const wchar_t *,const struct "
                    "ZuXmlAttributeValue *)"};

class Logging : public ::testing::Test {
 protected:
  // Install comes first because the calls after it work on the history. No mask is set here: a
  // test that wants history records has to call Configure itself.
  void SetUp() override {
    skein::LogHistory::Install();
    skein::LogHistory::Clear();
    Skein400::TraceLog::Clear();
    Skein400::Scope::ResetRootError();
  }
  // Switches the history off as well as emptying it, so that a mask chosen by one test does not
  // record in the next.
  void TearDown() override {
    skein::LogHistory::Configure(false, 0, 0);
    skein::LogHistory::Clear();
    Skein400::TraceLog::Clear();
    Skein400::Scope::ResetRootError();
  }
  // Flattens each record to "text|level,category,phase" so that a whole history compares with one
  // vector. A note comes out as "virezi:n|1,2,0": level 1, category 2, phase 0.
  static std::vector<std::string> HistoryTexts() {
    std::vector<std::string> t;
    for (const auto& r : skein::LogHistory::Records())
      t.push_back(r.text + "|" + std::to_string(r.level) + "," + std::to_string(r.category) + "," +
                  std::to_string(r.phase));
    return t;
  }
};
}  // namespace

TEST_F(Logging, TraceTextsOfEachKind) {
  quillet::LogError(kSite, "A read-only document has been submitted");
  quillet::LogWarning(LogSite{"krecheckintegratyRS.cpp", 88, "sig"}, "value ", 12, " of ",
                      ucs2string(u"x\u00E9"));
  quillet::LogNote(kSite, "rs parser found root element: DOCUMENT");
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].event, "Error");
  EXPECT_EQ(r[0].text,
            "**ERROR:virezi:A read-only document has been submitted [kresubparserRS.cpp;712]");
  EXPECT_EQ(r[0].file, "kresubparserRS.cpp");
  EXPECT_EQ(r[0].line, 712);
  EXPECT_EQ(r[0].function, kSite.function);
  EXPECT_EQ(r[1].text, "**WARNING:virezi:value 12 of x\xC3\xA9 [krecheckintegratyRS.cpp;88]");
  EXPECT_EQ(r[2].event, "S");
  EXPECT_EQ(r[2].text, "virezi:rs parser found root element: DOCUMENT");
  // Only errors become the scope's error text, without prefix or location.
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "A read-only document has been submitted");
}

TEST_F(Logging, HistoryRecordsUnderEachMask) {
  // The level is a bit mask: 4 lets errors through, 2 warnings, 1 notes, and 7 all three. Errors
  // and warnings pass with any category mask, even 0, as the second row shows.
  struct Case {
    bool enabled;
    uint32_t level, category;
    std::vector<std::string> expected;
  } cases[] = {
      {true, 4, 0xFF, {"**ERROR:virezi:e [kresubparserRS.cpp;712]|4,0,0"}},
      {true, 2, 0, {"**WARNING:virezi:w [kresubparserRS.cpp;712]|2,0,0"}},
      {true, 1, 2, {"virezi:n|1,2,0"}},
      {true, 1, 1, {}},  // a note needs category bit 2
      {true,
       7,
       2,
       {"**ERROR:virezi:e [kresubparserRS.cpp;712]|4,0,0",
        "**WARNING:virezi:w [kresubparserRS.cpp;712]|2,0,0", "virezi:n|1,2,0"}},
      {false, 7, 2, {}},
  };
  for (const Case& c : cases) {
    skein::LogHistory::Clear();
    skein::LogHistory::Configure(c.enabled, c.level, c.category);
    quillet::LogError(kSite, "e");
    quillet::LogWarning(kSite, "w");
    quillet::LogNote(kSite, "n");
    EXPECT_EQ(HistoryTexts(), c.expected) << c.level << "/" << c.category;
  }
}

TEST_F(Logging, RecordsCarryTimeAndSequence) {
  // Sequence numbers start again at 1 after the Clear in SetUp, whatever earlier tests have
  // logged.
  skein::LogHistory::Configure(true, 4, 0);
  skein::LogHistory::SetNow(123.5);
  quillet::LogError(kSite, "e");
  quillet::LogError(kSite, "f");
  auto r = skein::LogHistory::Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].time, 123.5);
  EXPECT_EQ(r[0].sequence, 1);
  EXPECT_EQ(r[1].sequence, 2);
}

TEST_F(Logging, WithoutTheServiceErrorsStillReachTheTrace) {
  // These masks would let both messages below into the history, so its being empty shows that the
  // service was not reached.
  skein::LogHistory::Configure(true, 7, 2);
  {
    vplib::ScopedClassRemoval gone("CLSID_TQLogHistory");
    quillet::LogError(kSite, "lost service");
  }
  skein::LogHistory::RefuseQuery(true);
  quillet::LogWarning(kSite, "refused");
  EXPECT_TRUE(skein::LogHistory::Records().empty());
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "**ERROR:virezi:lost service [kresubparserRS.cpp;712]");
  // The warning that follows the error does not replace the scope's error text.
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "lost service");
}

TEST_F(Logging, NullPrefixIsWrittenAsNullMarker) {
  const char* saved = quillet::g_modulePrefix;
  quillet::g_modulePrefix = nullptr;
  quillet::LogNote(kSite, "x");
  // Put back before the checks, because at(0) throws on an empty trace and would leave the global
  // null for later tests.
  quillet::g_modulePrefix = saved;
  EXPECT_EQ(Skein400::TraceLog::Records().at(0).text, "[NULL]x");
  std::ostringstream os;
  quillet::AppendLogText(&os, nullptr);
  quillet::AppendLogText(static_cast<std::ostream*>(nullptr), "ignored");
  EXPECT_EQ(os.str(), "[NULL]");
}

TEST_F(Logging, WithTheTraceOffNothingIsTraced) {
  Skein400::TraceLog::SetEnabled(false);
  quillet::LogError(kSite, "quiet");
  // Switched on again by hand, since the fixture does not do it. The error text is set even while
  // the trace is off.
  Skein400::TraceLog::SetEnabled(true);
  EXPECT_TRUE(Skein400::TraceLog::Records().empty());
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "quiet");
}

TEST_F(Logging, CopyEventInfoForcesEnumeratedMembersIntoRange) {
  // A severity outside its range becomes 2, the other three members become 0. In the first row 7
  // gives 2, and -1, 3 and 9 give 0; the second row is in range and stays as it is.
  struct Case {
    int32_t in[4];
    int32_t out[4];
  } cases[] = {
      {{7, -1, 3, 9}, {2, 0, 0, 0}}, {{4, 3, 2, 2}, {4, 3, 2, 2}}, {{-1, 4, -1, 0}, {2, 0, 0, 0}}};
  for (const Case& c : cases) {
    Skein400::EventInfo src = Skein400::Error;
    src.severity = c.in[0];
    src.channel = c.in[1];
    src.flagA = c.in[2];
    src.flagB = c.in[3];
    Skein400::EventInfo dst{};
    Skein400::EventInfo& r = quillet::CopyEventInfo(src, dst, "f.cpp", 9, "sig", nullptr);
    EXPECT_EQ(&r, &dst);
    EXPECT_EQ(dst.severity, c.out[0]);
    EXPECT_EQ(dst.channel, c.out[1]);
    EXPECT_EQ(dst.flagA, c.out[2]);
    EXPECT_EQ(dst.flagB, c.out[3]);
    EXPECT_STREQ(dst.file, "f.cpp");
    EXPECT_EQ(dst.line, 9);
    EXPECT_STREQ(dst.name, "Error");  // other members copied
  }
}

// The timer needs only level bit 1; its category 8 is recorded although the mask is 0. The elapsed
// 2.9 is cut to "2 ms.", not rounded. Whether it records is settled at construction, so raising
// the mask later has no effect.
TEST_F(Logging, ScopedLogTimer) {
  skein::LogHistory::Configure(true, 1, 0);
  skein::LogHistory::SetNow(1000.0);
  {
    quillet::ScopedLogTimer t("virezi:CheckIntegratyRS::checkDocumentSpec");
    EXPECT_TRUE(t.active());
    skein::LogHistory::SetNow(1002.9);
  }
  EXPECT_EQ(HistoryTexts(),
            (std::vector<std::string>{"virezi:CheckIntegratyRS::checkDocumentSpec|1,8,1",
                                      "virezi:CheckIntegratyRS::checkDocumentSpec (2 ms.)|1,8,2"}));
  skein::LogHistory::Clear();
  skein::LogHistory::Configure(true, 6, 0xFF);
  {
    quillet::ScopedLogTimer t("off");
    EXPECT_FALSE(t.active());
    skein::LogHistory::Configure(true, 7, 0xFF);  // too late for this timer
  }
  EXPECT_TRUE(skein::LogHistory::Records().empty());
}

TEST_F(Logging, TimedTraceScopeOpensAndCloses) {
  Tempo400::SetFakeClock(10);
  {
    quillet::TimedTraceScope s(LogSite{"krecheckintegratyRS.cpp", 40, "sig"},
                               "virezi:CheckIntegratyRS::checkDocumentSpec");
    quillet::LogError(kSite, "inside");
    EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "inside");
    Tempo400::SetFakeClock(12);
  }
  // The real clock returns before the ASSERT below, which would otherwise leave the function with
  // the fake one still set.
  Tempo400::ClearFakeClock();
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].text, "enter virezi:CheckIntegratyRS::checkDocumentSpec");
  EXPECT_EQ(r[0].event, "L");
  EXPECT_EQ(r[0].file, "krecheckintegratyRS.cpp");
  EXPECT_EQ(r[2].text, "leave virezi:CheckIntegratyRS::checkDocumentSpec: 2.000 ms");
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "");  // the root scope was not touched
}

// std::ends writes a zero character, and text() stops there although more was streamed after it.
TEST_F(Logging, TqostrstreamStopsAtEnds) {
  quillet::tqostrstream os;
  os << "abc" << 1.5 << std::ends << "ignored";
  EXPECT_EQ(os.text(), "abc1.5");
}
