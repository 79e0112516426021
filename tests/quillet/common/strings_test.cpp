/*
 * Checks the string rules that callers depend on: null and empty are different values with their
 * own static buffer records, comparison returns a code unit difference, and an append buffer keeps
 * room for its terminator. Nothing is shared between the tests apart from the two static records,
 * which must keep length 0.
 */
#include <gtest/gtest.h>

#include "common/strings.h"

using Record = const ucs2string::Buffer*;

TEST(Ucs2String, NullAndEmptyStayApart) {
  ucs2string null = ucs2string::null_string();
  ucs2string empty;
  EXPECT_TRUE(null.is_null());
  EXPECT_FALSE(empty.is_null());
  EXPECT_EQ(null.BufferRecord(), &ucs2string::m_staticNullBuffer.head);
  EXPECT_EQ(empty.BufferRecord(), &ucs2string::m_staticNilBuffer.head);
  ucs2string nullCopy(null), emptyCopy(empty);
  EXPECT_TRUE(nullCopy.is_null());
  EXPECT_FALSE(emptyCopy.is_null());
  EXPECT_EQ(emptyCopy.BufferRecord(), &ucs2string::m_staticNilBuffer.head);
  EXPECT_NE(null, empty);

  ucs2string text(u"abc");
  ucs2string textCopy(text);
  EXPECT_EQ(textCopy, text);
  EXPECT_NE(textCopy.BufferRecord(), text.BufferRecord());  // its own buffer

  // Assigning null or empty to a string that owns text must take over that state too, not just
  // drop the text.
  ucs2string target(u"own");
  target = null;
  EXPECT_TRUE(target.is_null());
  target = ucs2string(u"own again");
  target = empty;
  EXPECT_FALSE(target.is_null());
  EXPECT_TRUE(target.empty());
  ucs2string self(u"same");
  Record before = self.BufferRecord();
  self = self;
  EXPECT_EQ(self.BufferRecord(), before);
  EXPECT_EQ(self.view(), u"same");
  // An empty source text gives an empty, non-null string.
  ucs2string fromEmpty(u"");
  EXPECT_FALSE(fromEmpty.is_null());
  EXPECT_EQ(ucs2string::m_staticNullBuffer.head.length, 0u);
  EXPECT_EQ(ucs2string::m_staticNilBuffer.head.length, 0u);
}

TEST(CompareWide, DifferenceOfTheFirstDifferingUnit) {
  EXPECT_EQ(quillet::CompareWide(u"FOLD", u"FOLD"), 0);
  // The shorter text ends where the other has X, so the result is 0 - 88 = -88.
  EXPECT_EQ(quillet::CompareWide(u"FOLD", u"FOLDX"), -static_cast<int32_t>(u'X'));
  EXPECT_GT(quillet::CompareWide(u"b", u"a"), 0);
  EXPECT_EQ(quillet::CompareWide(u"", u""), 0);
}

TEST(CharacterBuffer, GrowsSoTheTerminatorAlwaysFits) {
  // Capacity starts at 4096 and doubles until text and terminator fit: 10000 units need 10001, so
  // it goes through 8192 to 16384.
  struct Case {
    size_t first, second, capacity;
  } cases[] = {
      {10000, 0, 16384},  // one chunk: doubles until chunk and terminator fit
      {4096, 0, 8192},    // a chunk that fills the room exactly still gets its terminator
      {4095, 0, 4096},    // leaves exactly the terminator's unit
      {4095, 1, 8192},   {0, 0, 4096},
  };
  for (const Case& c : cases) {
    ucs2buffer b(4096);
    std::u16string one(c.first, u'a'), two(c.second, u'b');
    quillet::AppendToBuffer(b, one.data(), static_cast<int32_t>(one.size()));
    quillet::AppendToBuffer(b, two.data(), static_cast<int32_t>(two.size()));
    EXPECT_EQ(b.capacity(), c.capacity) << c.first << "+" << c.second;
    EXPECT_EQ(b.size(), c.first + c.second);
    EXPECT_EQ(b.data()[b.size()], 0);
    EXPECT_EQ(std::u16string(b.data(), b.size()), one + two);
  }
  ucs2buffer b(4096);
  // A negative length appends nothing.
  quillet::AppendToBuffer(b, u"x", -5);
  EXPECT_EQ(b.size(), 0u);
  ucs2string target = ucs2string::null_string();
  quillet::AppendToBuffer(b, u"abc", 3);
  // Moving the text out replaces the null target and leaves the buffer empty for reuse.
  quillet::MoveBufferTo(b, target);
  EXPECT_EQ(target.view(), u"abc");
  EXPECT_EQ(b.size(), 0u);
}
