/*
 * File helpers, timestamp parsing and the block allocator are checked here against real files,
 * known second counts and forced failures. A common rule runs through them: bad input is answered
 * by false, zero or null, and a refused text leaves the old value alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "brindle/FileUtil.h"
#include "brindle/Heap.h"
#include "brindle/Timestamp.h"

using namespace brindle;

TEST(BrindleFileUtil, ExistsSizeAndDelete) {
  const std::string dir = testing::TempDir();
  const std::string path = dir + "brindle_file_test.bin";
  { std::ofstream(path, std::ios::binary) << std::string(1234, 'x'); }
  const String p(path.c_str());
  EXPECT_TRUE(FileUtil::fileExists(p));
  EXPECT_EQ(FileUtil::fileSize(p), 1234u);
  // `replace` returns a new string, so `p` keeps its forward slashes for the checks below.
  EXPECT_TRUE(FileUtil::fileExists(p.replace(u'/', u'\\')));  // either separator
  EXPECT_FALSE(FileUtil::fileExists(String(dir.c_str())));    // a folder is no file
  EXPECT_EQ(FileUtil::fileSize(String(dir.c_str())), 0u);
  EXPECT_TRUE(FileUtil::deleteFile(p));
  EXPECT_FALSE(FileUtil::fileExists(p));
  // A missing file also reports 0, so the size alone does not tell whether a file exists.
  EXPECT_EQ(FileUtil::fileSize(p), 0u);
  EXPECT_FALSE(FileUtil::deleteFile(p));
  EXPECT_FALSE(FileUtil::fileExists(String()));
  EXPECT_EQ(FileUtil::nativePath(u"a\\b/c"), "a/b/c");
}

TEST(BrindleTimestamp, AcceptedLayouts) {
  struct Case {
    const char16_t* text;
    int64_t seconds;
  } cases[] = {
      {u"1970/01/01", 0},
      {u"2024/02/29", 1709164800},
      {u"02/29/2024", 1709164800},
      {u"2024/02/29 13:45", 1709164800 + 13 * 3600 + 45 * 60},
      {u" 12/31/1999 23:59:59 ", 946684799},
  };
  // Seconds count from 1970 in UTC: 2024/02/29 is day 19782, and 19782 * 86400 = 1709164800.
  for (const auto& c : cases) {
    Timestamp t;
    EXPECT_TRUE(t.setString(c.text)) << String(c.text);
    EXPECT_TRUE(t.isSet());
    EXPECT_EQ(t.getANSITime(), c.seconds) << String(c.text);
  }
  Timestamp t;
  t.setString(u"2024/02/29 13:45:07");
  EXPECT_EQ(t.toString().str(), u"2024/02/29 13:45:07");
  EXPECT_EQ(t.year(), 2024);
  EXPECT_EQ(t.month(), 2);
  EXPECT_EQ(t.day(), 29);
  EXPECT_EQ(t.second(), 7);
}

TEST(BrindleTimestamp, RefusedTextsLeaveTheValue) {
  for (const char16_t* bad :
       {u"2023/02/29", u"2024/13/01", u"2024-01-01", u"1/2/3", u"2024/01/01 24:00",
        u"2024/01/01 10", u"2024/01/01x", u"", u"1700000000"}) {
    Timestamp t;
    // The 77 is a marker: it must survive every refused text, such as 29 February in a non-leap
    // year or hour 24.
    t.setANSITime(77);
    EXPECT_FALSE(t.setString(bad)) << String(bad);
    EXPECT_EQ(t.getANSITime(), 77);
  }
}

TEST(BrindleTimestamp, AnsiTime) {
  Timestamp t;
  EXPECT_FALSE(t.isSet());
  // One day plus 3661 seconds, which is 1 hour, 1 minute and 1 second.
  t.setANSITime(86400 + 3661);
  EXPECT_EQ(t.toString().str(), u"1970/01/02 01:01:01");
  t.setANSITime(-1);
  EXPECT_EQ(t.toString().str(), u"1969/12/31 23:59:59");
}

TEST(BrindleHeap, BlocksAndInjectedFailure) {
  void* a = BrnNew(0);
  ASSERT_NE(a, nullptr);
  BrnDelete(a);
  // One allocation succeeds, the next fails, and the one after succeeds again, so the failure
  // happens once.
  BrnFailAfter(1);
  void* ok = BrnNew(16);
  void* fail = BrnNew(16);
  void* again = BrnNew(16);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(fail, nullptr);
  EXPECT_NE(again, nullptr);
  BrnDelete(ok);
  BrnDelete(again);
  BrnDelete(nullptr);
  BrnFailAfter(-1);
}
