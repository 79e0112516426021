/*
 * Checks trace logging, timed scopes, a log history service and the counting of init guards.
 * Loggers and scopes write their records from destructors, so the tests put them in inner blocks
 * and read the records only after the block has closed. The trace log, the fake clock and the
 * history service are static state shared by the whole process, so tests clear them first and undo
 * the switches they set.
 */
#include <gtest/gtest.h>

#include <qxtest/failing_new.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

TEST(TraceLog, LoggerEmitsOnceWhenTheLastCopyGoes) {
  Skein400::TraceLog::Clear();
  {
    Skein400::Logger a = Skein400::Warning.logger(0);
    // Both copies stand for one pending record: text streamed through b is written once, after a
    // and b are both gone.
    Skein400::Logger b = a;
    *b.stream() << "hello";
  }
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].event, "Warning");
  EXPECT_EQ(r[0].text, "hello");
  Skein400::TraceLog::SetEnabled(false);
  // A disabled log hands out a null stream, so code that may run with the log off must test the
  // pointer before writing.
  EXPECT_EQ(Skein400::Error.logger(0).stream(), nullptr);
  Skein400::TraceLog::SetEnabled(true);
}

TEST(TraceLog, TimedScopesAndErrorText) {
  Skein400::TraceLog::Clear();
  Tempo400::SetFakeClock(100);
  {
    using Scoper = Skein400::Scope::Scoper<
        Skein400::Scope::Timer<std::string, Tempo400::TimerT<Tempo400::Traits>>>;
    Scoper s(Skein400::Scope::Builder(Skein400::L), "job");
    Skein400::Scope::GetUpdater().do_set_scope_error("inner failure");
    EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "inner failure");
    // The clock moves while the scope is still open, so its destructor measures 102.5 - 100 = 2.5,
    // printed as "2.500 ms".
    Tempo400::SetFakeClock(102.5);
  }
  Tempo400::ClearFakeClock();
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "enter job");
  EXPECT_EQ(r[1].text, "leave job: 2.500 ms");
  Skein400::Scope::ResetRootError();
  EXPECT_EQ(Skein400::Scope::CurrentErrorText(), "");
}

TEST(LogHistory, ServiceRecordsAndSeams) {
  skein::LogHistory::Clear();
  skein::LogHistory::Configure(true, 7, 2);
  izu_ptr<izuUnknown> o;
  ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_TQLogHistory"), o), 0);
  izu_ptr<ILogHistory> h;
  ASSERT_EQ(izu_QueryInto(o.get(), izuID("IID_ILogHistory"), h), 0);
  LogHistorySettings s;
  h->getSettings(s);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.levelMask, 7u);
  // The sequence starts at 1 after Clear, and each call uses up a number.
  EXPECT_EQ(h->nextSequence(), 1);
  EXPECT_EQ(h->nextSequence(), 2);
  skein::LogHistory::SetNow(5);
  EXPECT_EQ(h->now(), 5);
  h->addRecord(LogHistoryRecord(1, 2, "t", 1, 2, 0));
  EXPECT_EQ(skein::LogHistory::Records().size(), 1u);
  EXPECT_EQ(skein::LogHistory::Creations(), 1);
  // Just one creation is made to fail; the next one, below, succeeds again.
  skein::LogHistory::FailCreations(1);
  izu_ptr<izuUnknown> f;
  EXPECT_LT(izu_CoCreateInstance(nullptr, izuID("CLSID_TQLogHistory"), f), 0);
  // Creation still works here; asking the new object for its interface is what fails.
  skein::LogHistory::RefuseQuery(true);
  ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_TQLogHistory"), f), 0);
  izu_ptr<ILogHistory> refused;
  EXPECT_LT(izu_QueryInto(f.get(), izuID("IID_ILogHistory"), refused), 0);
  skein::LogHistory::Clear();
}

TEST(InitExit, GuardsCountUses) {
  // The count is compared with its starting value, not with zero, because other guards may already
  // be alive in the process.
  int before = Skein400::SkeinInitExit::UseCount();
  {
    Skein400::SkeinInitExit g;
    Tempo400::TempoInitExit t;
    EXPECT_EQ(Skein400::SkeinInitExit::UseCount(), before + 1);
  }
  EXPECT_EQ(Skein400::SkeinInitExit::UseCount(), before);
}

// ---- a bounded trace log, and logging that survives allocation failure ----

TEST(TraceLog, KeepsTheNewestRecordsUpToItsCapacity) {
  Skein400::TraceLog::Clear();
  const size_t extra = 25;
  // Numbering starts at 0, so 25 extra records push out "record 0" to "record 24" and leave
  // "record 25" at the front.
  for (size_t i = 0; i < Skein400::TraceLog::kCapacity + extra; ++i) {
    Skein400::Logger l = Skein400::Warning.logger(0);
    *l.stream() << "record " << i;
  }
  auto r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), Skein400::TraceLog::kCapacity);
  EXPECT_EQ(r.front().text, "record " + std::to_string(extra));
  EXPECT_EQ(r.back().text, "record " + std::to_string(Skein400::TraceLog::kCapacity + extra - 1));
  Skein400::TraceLog::Clear();
  EXPECT_TRUE(Skein400::TraceLog::Records().empty());
  {
    Skein400::Logger l = Skein400::Warning.logger(0);
    *l.stream() << "after clear";
  }
  r = Skein400::TraceLog::Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, "after clear");
  Skein400::TraceLog::Clear();
}

// Every allocation of a logger's and a timed scope's end, failed in turn: the record is dropped,
// nothing leaves the destructor, and the next record is written.
TEST(TraceLog, DestructorsDropTheRecordWhenMemoryRunsOut) {
  using Scoper = Skein400::Scope::Scoper<
      Skein400::Scope::Timer<std::string, Tempo400::TimerT<Tempo400::Traits>>>;
  // Long enough, like the scope name below, not to fit a string's inline buffer, so copying it has
  // to allocate.
  const std::string longText(200, 'x');
  for (long k = 1; k <= 12; ++k) {
    Skein400::TraceLog::Clear();
    {
      Skein400::Logger l = Skein400::Error.logger(0);
      *l.stream() << longText;
      auto s = std::make_unique<Scoper>(Skein400::Scope::Builder(Skein400::L),
                                        "a scope name longer than sixteen");
      // Armed only after the logger and the scope are built, so k counts allocations from their
      // ends: first the scope's at reset, then the logger's at the brace.
      failing_new::Arm(k);
      s.reset();
    }  // the logger writes here
    Skein400::Scope::ResetRootError();
    failing_new::Disarm();
    {
      Skein400::Logger l = Skein400::Warning.logger(0);
      *l.stream() << "next";
    }
    auto r = Skein400::TraceLog::Records();
    ASSERT_FALSE(r.empty()) << k;
    // Earlier records may or may not have survived, depending on k; only the last one is certain.
    EXPECT_EQ(r.back().text, "next") << k;
  }
  Skein400::TraceLog::Clear();
}
