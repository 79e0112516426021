/*
 * The tests swap the sink of the one shared application log, write entries through its formatted,
 * string and narrow calls, and read back what the sink received. Because the log is global, each
 * test has to put the earlier sink back, either by the scope of a capture object or by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "brindle/AppLog.h"
#include "brindle/Debug.h"

using namespace brindle;

TEST(BrindleAppLog, ThreeEntriesReachTheCaptureSink) {
  ScopedLogCapture cap;
  theAppLog().logFormat(LOG_ERROR_FLAG, u"CWinNetworkWebServices::Init %ls creation failed (%d)",
                        u"ISOAPEnvelope", -1);
  theAppLog().logString(String(u"could not delete file:  ") + u"/tmp/x" + u" bRes= " + String(0), 0,
                        0);
  theAppLog().logNarrow("Exception caught in TvDomElement::SetTextValue");

  const auto recs = cap->records();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, LogEntryKind::Format);
  EXPECT_EQ(recs[0].flags, 0xA0000000u);
  EXPECT_EQ(recs[0].text, u"CWinNetworkWebServices::Init ISOAPEnvelope creation failed (-1)");
  EXPECT_TRUE(recs[0].isError());
  EXPECT_EQ(recs[1].kind, LogEntryKind::String);
  EXPECT_EQ(recs[1].text, u"could not delete file:  /tmp/x bRes= 0");
  EXPECT_EQ(recs[2].kind, LogEntryKind::Narrow);
  EXPECT_EQ(recs[2].flags, 0u);
  EXPECT_TRUE(cap->hasExact(u"Exception caught in TvDomElement::SetTextValue", 0));
  // `count` and `contains` match part of an entry, while `hasExact` above needs the whole text and
  // the same flags.
  EXPECT_EQ(cap->count("creation failed"), 1u);
  EXPECT_TRUE(cap->contains(u"bRes= 0"));
  cap->clear();
  EXPECT_EQ(cap->size(), 0u);
}

TEST(BrindleAppLog, CaptureRestoresThePreviousSink) {
  auto outer = std::make_shared<CaptureLogSink>();
  // setSink returns the sink it replaces, which is kept for the restore at the end.
  auto before = theAppLog().setSink(outer);
  {
    ScopedLogCapture inner;
    theAppLog().logNarrow("inner");
    EXPECT_EQ(inner->size(), 1u);
  }
  // The inner capture has ended and put `outer` back, so `outer` holds this line but not "inner".
  theAppLog().logNarrow("outer");
  EXPECT_EQ(outer->lines(), std::vector<std::string>{"outer"});
  theAppLog().setSink(before);
}

TEST(BrindleAppLog, ConcurrentEntriesAreAllKept) {
  ScopedLogCapture cap;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < 250; ++i) theAppLog().logFormat(LOG_TRACE_FLAG, u"t%d i%d", t, i);
    });
  // All writers must finish before counting: 4 threads times 250 entries make 1000.
  for (auto& t : ts) t.join();
  EXPECT_EQ(cap->size(), 1000u);
}

TEST(BrindleAppLog, FileSinkWritesLines) {
  const std::string path = testing::TempDir() + "brindle_log_test.txt";
  std::remove(path.c_str());
  {
    auto sink = std::make_shared<FileLogSink>(path);
    ASSERT_TRUE(sink->isOpen());
    auto before = theAppLog().setSink(sink);
    theAppLog().logFormat(LOG_INFO_FLAG, u"value %d \u00E9", 5);
    // Restoring the old sink before the block ends lets go of the file sink before the file is
    // read.
    theAppLog().setSink(before);
  }
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // U+00E9 must arrive as the two UTF-8 bytes C3 A9. Whatever precedes " I " on the line is left
  // unchecked.
  EXPECT_NE(ss.str().find(" I value 5 \xC3\xA9\n"), std::string::npos) << ss.str();
  std::remove(path.c_str());
}

TEST(BrindleDebug, LevelIsSettable) {
  const int was = getDebugLevel();
  setDebugLevel(3);
  EXPECT_EQ(getDebugLevel(), 3);
  setDebugLevel(was);
}
