/*
 * Checks the text layer: conversion between UTF-8 and UTF-16, the two string classes, a growable
 * buffer, a number reader and format patterns. Several string tests walk through the lengths up to
 * 40 units, because short texts live inside the string object and longer ones outside it, and
 * copies, moves and assignments must work on both sides of that border. Null and empty are kept
 * apart: a null string reads as empty but does not equal an empty one. The number reader comes
 * from a process-wide setting that one test switches off and back on.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "ver18e/fmtlib.h"
#include "ver18e/formatter.h"
#include "ver18e/numreader.h"
#include "ver18e/ucs2buffer.h"
#include "ver18e/ucs2string.h"
#include "ver18e/utf.h"
#include "ver18e/zu_utf8string.h"

#include <qxtest/environment.h>

TEST(Utf, RoundTripsAndReplacesMalformedInput) {
  // The input has characters of one, two, three and four bytes; the last becomes a surrogate pair,
  // two units in UTF-16.
  std::u16string w = ver18e::Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(w, u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(ver18e::Utf16ToUtf8(w), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(ver18e::Utf8ToUtf16("x\xFFy"), u"x\uFFFDy");
  // Each byte of the cut-off sequence gets its own replacement, while the three bytes of an
  // encoded surrogate on the next line share a single one.
  EXPECT_EQ(ver18e::Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // truncated sequence
  EXPECT_EQ(ver18e::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // The literal is split before b because a hex escape takes every hex digit that follows it.
  EXPECT_EQ(ver18e::Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b");
}

// Runs of ASCII between other characters, appended after what the text already holds.
TEST(Utf, AppendsMixedRunsAfterExistingText) {
  // In the case with two lone surrogates, DC00 has no high half before it and D800 no low half
  // after it; each becomes the three bytes of U+FFFD and the b between them stays.
  struct Case {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"ab\u00E9cd\u20ACe",
       "ab\xC3\xA9"
       "cd\xE2\x82\xAC"
       "e"},
      {u"\U0001F600xy\U0001F600", "\xF0\x9F\x98\x80xy\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + char16_t(0xDC00) + u"b" + char16_t(0xD800),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {std::u16string(1000, u'q') + u"\u00E9", std::string(1000, 'q') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    std::string out = ">";
    ver18e::AppendUtf16AsUtf8(c.text.data(), c.text.size(), out);
    EXPECT_EQ(out, ">" + c.utf8);
  }
}

// Long ASCII runs before, between and after other characters, across every block boundary,
// convert as short texts do; appending keeps what the string held.
TEST(Utf, LongAsciiRunsConvertLikeShortTexts) {
  const struct {
    std::u16string unit;
    std::string bytes;
  } tails[] = {
      {u"", ""},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
  };
  // The run stands on both sides, so the other character meets every offset from 0 to 19 and the
  // tail of the text varies in length too.
  for (size_t run = 0; run < 20; ++run) {
    for (const auto& t : tails) {
      SCOPED_TRACE(testing::Message()
                   << run << " ASCII units before " << t.bytes.size() << " bytes");
      const std::u16string ascii16(run, u'q');
      const std::string ascii8(run, 'q');
      const std::u16string text = ascii16 + t.unit + ascii16;
      const std::string utf8 = ascii8 + t.bytes + ascii8;
      std::string out = "held";
      ver18e::AppendUtf16AsUtf8(text.data(), text.size(), out);
      EXPECT_EQ(out, "held" + utf8);
      // U+1F600 also starts with a surrogate but has two units, so it does not count as lone. A
      // lone one cannot come back: its UTF-8 form is already that of U+FFFD, which is what the way
      // back must give.
      const bool lone = t.unit.size() == 1 && t.unit[0] >= 0xD800 && t.unit[0] <= 0xDFFF;
      std::u16string back = u"held";
      ver18e::AppendUtf8AsUtf16(utf8.data(), utf8.size(), back);
      EXPECT_EQ(back, u"held" + (lone ? ascii16 + u"\uFFFD" + ascii16 : text));
    }
  }
}

// Unit order, whatever the length of the equal head; a prefix sorts first.
TEST(Ucs2String, CompareIsUnitOrder) {
  // Nine equal units put the difference past the start, so a comparison that works in larger steps
  // still has to find the exact unit. The pair FFFF and 0100 shows that units count as unsigned.
  const std::u16string head(9, u'v');
  const struct {
    std::u16string a, b;
    int sign;
  } cases[] = {
      {u"", u"", 0},
      {u"", u"a", -1},
      {head, head, 0},
      {head + u"a", head + u"b", -1},
      {head + u"b", head + u"a", 1},
      {head, head + u"a", -1},
      {head + u"\u00e9", head + u"z", 1},
      {head + u"\uffff", head + u"\u0100", 1},
      {u"abcd" + head, u"abce" + head, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ver18e::Utf16ToUtf8(c.a) + " vs " + ver18e::Utf16ToUtf8(c.b));
    // The sign is compared exactly: compare gives -1, 0 or 1, not just some negative or positive
    // number.
    EXPECT_EQ(ucs2string(c.a.data(), c.a.size()).compare(ucs2string(c.b.data(), c.b.size())),
              c.sign);
  }
}

TEST(Ucs2String, AppendFindReplaceAndUtf8) {
  ucs2string s(u"abc");
  // 3 + 1000 units make 1003, so the terminator sits at index 1003 and the last x at 1002.
  for (int i = 0; i < 1000; ++i) s.append(u'x');
  EXPECT_EQ(s.length(), 1003u);
  EXPECT_EQ(s.c_str()[1003], 0);
  EXPECT_EQ(s.find(u"cx"), 2u);
  EXPECT_EQ(s.rfind(u"x"), 1002u);
  EXPECT_EQ(s.find(u"zz"), ucs2string::npos);
  ucs2string r(u"hello world");
  r.replace(0, 5, u"bye", 3);
  EXPECT_EQ(r.view(), u"bye world");
  ucs2string u;
  // The length is in bytes: the five bytes give three units.
  u.AssignUtf8("\xC3\xA9t\xC3\xA9", 5);
  EXPECT_EQ(u.view(), u"\u00E9t\u00E9");
  EXPECT_EQ(u.to_utf8(), "\xC3\xA9t\xC3\xA9");
  // Assigning a string's own tail to it keeps the right text.
  ucs2string self(u"0123456789");
  self.assign_helper(self.data() + 5, 5);
  EXPECT_EQ(self.view(), u"56789");
}

TEST(Ucs2String, AppendingToNullMakesAValue) {
  ucs2string s = ucs2string::null_string();
  s.append(u"", 0);
  EXPECT_FALSE(s.is_null());
  EXPECT_TRUE(s.empty());
}

namespace {
// Texts of every length around the point where a string stops holding its text itself.
std::u16string Text(size_t n) {
  // Letters run from a to z and start over, so Text(28) ends in zab and a shifted or cut copy is
  // noticed.
  std::u16string t;
  for (size_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(u'a' + i % 26));
  return t;
}
// What holds for a string that is not null: length, view and terminator agree, and the capacity
// covers at least the text.
void ExpectText(const ucs2string& s, const std::u16string& t) {
  EXPECT_FALSE(s.is_null());
  EXPECT_EQ(s.length(), t.size());
  EXPECT_EQ(s.empty(), t.empty());
  EXPECT_EQ(s.view(), t);
  EXPECT_EQ(s.c_str()[t.size()], 0);
  EXPECT_GE(s.capacity(), t.size());
}
}  // namespace

TEST(Ucs2String, ShortAndLongTextsCopyMoveAndAssign) {
  for (size_t n = 0; n <= 40; ++n) {
    const std::u16string t = Text(n);
    ucs2string s(t.data(), t.size());
    ExpectText(s, t);
    ucs2string copy(s);
    ExpectText(copy, t);
    if (n) {
      EXPECT_NE(copy.c_str(), s.c_str());  // a copy holds its own units
    }
    ucs2string moved(std::move(copy));
    ExpectText(moved, t);
    EXPECT_FALSE(copy.is_null());  // NOLINT: a moved-from string is empty, not null
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.c_str()[0], 0);
    ucs2string target(u"previous text that is long enough for the heap");
    target = moved;
    ExpectText(target, t);
    ucs2string shortTarget(u"x");
    shortTarget = std::move(moved);
    ExpectText(shortTarget, t);
    EXPECT_TRUE(moved.empty());  // NOLINT
    // Every other length assigned over this one, in place and replacing the record.
    for (size_t m = 0; m <= 40; m += 3) {
      ucs2string r(s);
      const std::u16string u = Text(m);
      r.assign_helper(u.data(), u.size());
      ExpectText(r, u);
      // The string has just held another length, so this goes back from m units to n; the append
      // then grows it to n + m, up to 40 + 39 = 79.
      r = s;
      ExpectText(r, t);
      r.append(u.data(), u.size());
      ExpectText(r, t + u);
    }
  }
}

TEST(Ucs2String, NullAndEmptySurviveCopiesAndMoves) {
  ucs2string null = ucs2string::null_string();
  ucs2string empty;
  ucs2string nullMoved(std::move(null));
  EXPECT_TRUE(nullMoved.is_null());
  EXPECT_FALSE(null.is_null());  // NOLINT: moved-from is empty
  EXPECT_TRUE(null.empty());
  ucs2string emptyMoved(std::move(empty));
  EXPECT_FALSE(emptyMoved.is_null());
  EXPECT_TRUE(emptyMoved.empty());
  ucs2string s(u"short");
  s = ucs2string::null_string();
  EXPECT_TRUE(s.is_null());
  // A null string still gives a pointer to a terminator, so c_str can be read without asking
  // first.
  EXPECT_EQ(s.c_str()[0], 0);
  s = u"short";
  EXPECT_FALSE(s.is_null());
  // A null pointer makes a null string, not an empty one; the cast gives it a type the assignment
  // can choose by.
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_TRUE(s.is_null());
  ucs2string longText(Text(30).data(), 30);
  longText.set_null();
  EXPECT_TRUE(longText.is_null());
  ucs2string fromNull(nullMoved);
  EXPECT_TRUE(fromNull.is_null());
  EXPECT_EQ(fromNull, nullMoved);
  // Equality tells null from empty although the texts are the same.
  EXPECT_NE(fromNull, emptyMoved);
  EXPECT_EQ(fromNull.compare(emptyMoved), 0);  // a null string compares as empty
  // A reserved null string holds an empty value of its own, short or long.
  ucs2string reservedShort = ucs2string::null_string();
  reservedShort.reserve(3);
  EXPECT_FALSE(reservedShort.is_null());
  EXPECT_TRUE(reservedShort.empty());
  EXPECT_GE(reservedShort.capacity(), 3u);
  ucs2string reservedLong = ucs2string::null_string();
  reservedLong.reserve(100);
  EXPECT_FALSE(reservedLong.is_null());
  EXPECT_GE(reservedLong.capacity(), 100u);
  reservedShort.append(u"abc", 3);
  EXPECT_EQ(reservedShort.view(), u"abc");
  // Clearing gives the empty string whatever the record was.
  reservedLong.append(u"abc", 3);
  reservedLong.clear();
  EXPECT_FALSE(reservedLong.is_null());
  EXPECT_TRUE(reservedLong.empty());
  ucs2string cleared(u"ab");
  cleared.clear();
  EXPECT_FALSE(cleared.is_null());
  EXPECT_TRUE(cleared.empty());
}

TEST(Ucs2String, OwnTextAsSourceAtEveryLength) {
  for (size_t n = 1; n <= 40; ++n) {
    const std::u16string t = Text(n);
    ucs2string tail(t.data(), t.size());
    // The source lies inside the string that is being overwritten. For n = 5 it is the 3 units
    // from index 2, which move down over the first ones.
    tail.assign_helper(tail.data() + n / 2, n - n / 2);
    EXPECT_EQ(tail.view(), t.substr(n / 2));
    ucs2string twice(t.data(), t.size());
    // Growing may replace the storage the source points into, so the old units must be read before
    // they are given up.
    twice.append(twice);
    EXPECT_EQ(twice.view(), t + t);
    ucs2string self(t.data(), t.size());
    ucs2string& alias = self;
    // The alias is the same object: neither self-assignment nor self-move may lose the text.
    self = alias;
    EXPECT_EQ(self.view(), t);
    self = std::move(alias);
    EXPECT_EQ(self.view(), t);
  }
  // Growing one unit at a time across the boundary keeps the text.
  ucs2string grown;
  std::u16string expected;
  for (int i = 0; i < 64; ++i) {
    grown.append(static_cast<char16_t>(u'0' + i % 10));
    expected.push_back(static_cast<char16_t>(u'0' + i % 10));
    ASSERT_EQ(grown.view(), expected);
    ASSERT_EQ(grown.c_str()[grown.length()], 0);
  }
  // Strings in a growing vector keep their texts through the moves.
  std::vector<ucs2string> many;
  // The text passed in is a temporary that ends with the statement, so each string has to hold its
  // own copy.
  for (size_t n = 0; n < 100; ++n) many.emplace_back(Text(n % 30).data(), n % 30);
  for (size_t n = 0; n < 100; ++n) EXPECT_EQ(many[n].view(), Text(n % 30));
}

TEST(ZuUtf8String, ConversionsAndOrder) {
  zu_utf8string a(u"\u00E9");
  EXPECT_STREQ(a.c_str(), "\xC3\xA9");
  zu_utf8string b("b");
  // The text starts with byte C3 and b is 62, so it is greater only if bytes compare as unsigned.
  EXPECT_GT(a.compare(b), 0);
  EXPECT_TRUE(zu_utf8string("a") < zu_utf8string("b"));
  b.append(u"c").append(ucs2string(u"d"));
  EXPECT_STREQ(b.c_str(), "bcd");
  ucs2string w(b);
  EXPECT_EQ(w.view(), u"bcd");
}

TEST(Ucs2Buffer, RegrowKeepsTextAndTerminator) {
  ucs2buffer b(4);
  EXPECT_EQ(b.room(), 4u);
  b.begin()[0] = u'a';
  // Units are written straight into the buffer first; commit then counts them and sets the
  // terminator behind them.
  b.commit(1);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.data()[1], 0);
  // 1 + 3 would fill all 4 places; at most 2 more units fit beside the terminator.
  EXPECT_THROW(b.commit(3), std::length_error);  // no room for the terminator
  b.regrow(16);
  EXPECT_EQ(b.capacity(), 16u);
  EXPECT_EQ(b.data()[0], u'a');
  b.clear();
  EXPECT_EQ(b.size(), 0u);
}

TEST(ClassicNumReader, ReadsPrefixesIndependentOfLocale) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  ASSERT_NE(r, nullptr);
  // used is how many units the number takes: 12ab gives 12 and stops after 2. A value past 65535
  // and a minus sign both fail rather than wrap.
  struct Case {
    std::u16string text;
    bool ok;
    uint16_t value;
    size_t used;
  } cases[] = {{u"2", true, 2, 1},     {u"65535", true, 65535, 5}, {u"65536", false, 0, 0},
               {u"12ab", true, 12, 2}, {u"", false, 0, 0},         {u"x1", false, 0, 0},
               {u"-1", false, 0, 0}};
  for (const Case& c : cases) {
    uint16_t v = 0;
    bool failed = false;
    const char16_t* b = c.text.data();
    const char16_t* p = r->get(b, b + c.text.size(), v, failed);
    EXPECT_EQ(!failed, c.ok) << ver18e::Utf16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(static_cast<size_t>(p - b), c.used);
    }
  }
  int32_t i = 0;
  bool failed = true;
  std::u16string t = u"-2147483648";
  r->get(t.data(), t.data() + t.size(), i, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(i, INT32_MIN);
  t = u"2147483648";
  r->get(t.data(), t.data() + t.size(), i, failed);
  EXPECT_TRUE(failed);
  {
    // If the locale is missing, only a strict run fails for it; the reading is checked either way.
    qxtest::ScopedLocale german(LC_ALL, "de_DE.UTF-8");  // a decimal comma must not matter
    if (!german.ok() && qxtest::Strict())
      ADD_FAILURE() << "the de_DE.UTF-8 locale is not installed";
    double d = 0;
    t = u"2.5cm";
    const char16_t* p = r->get(t.data(), t.data() + t.size(), d, failed);
    EXPECT_FALSE(failed);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(p - t.data(), 3);
  }
}

TEST(ClassicNumReader, IntegerLimitsAndLongDigitRuns) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  ASSERT_NE(r, nullptr);
  struct Case {
    std::u16string text;
    bool ok;
    int64_t value;
  } ints[] = {{u"2147483647", true, INT32_MAX},
              {u"-2147483648", true, INT32_MIN},
              {u"2147483648", false, 0},
              {u"-2147483649", false, 0},
              {u"+17", true, 17},
              {u"-0", true, 0},
              {u"0000000000000000000042", true, 42},
              {u"99999999999999999999999999", false, 0},
              {u"-", false, 0},
              {u"+", false, 0}};
  for (const Case& c : ints) {
    int32_t v = -7;
    bool failed = false;
    const char16_t* b = c.text.data();
    const char16_t* p = r->get(b, b + c.text.size(), v, failed);
    EXPECT_EQ(!failed, c.ok) << ver18e::Utf16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << ver18e::Utf16ToUtf8(c.text);
      EXPECT_EQ(p, b + c.text.size());
    } else {
      EXPECT_EQ(p, b);
      EXPECT_EQ(v, -7);  // left alone
    }
  }
  // 42949672950 is ten times the largest value, so the overflow comes from the multiplication by
  // ten, not from adding the last digit.
  Case unsigneds[] = {{u"4294967295", true, 4294967295LL},
                      {u"4294967296", false, 0},
                      {u"42949672950", false, 0},
                      {u"-1", false, 0},
                      {u"+5", true, 5}};
  for (const Case& c : unsigneds) {
    uint32_t v = 7;
    bool failed = false;
    const char16_t* b = c.text.data();
    r->get(b, b + c.text.size(), v, failed);
    EXPECT_EQ(!failed, c.ok) << ver18e::Utf16ToUtf8(c.text);
    EXPECT_EQ(static_cast<int64_t>(v), c.ok ? c.value : 7) << ver18e::Utf16ToUtf8(c.text);
  }
  // Reading stops at the end given, digits beyond it aside.
  std::u16string t = u"12345";
  int32_t v = 0;
  bool failed = true;
  const char16_t* p = r->get(t.data(), t.data() + 3, v, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(v, 123);
  EXPECT_EQ(p, t.data() + 3);
}

// The reader's decimals against from_chars over the same characters (the general reading):
// same value to the bit, same end, same failures, plain forms and every other shape alike.
TEST(ClassicNumReader, DecimalsReadAsFromChars) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  ASSERT_NE(r, nullptr);
  // Shapes at the edges of the grammar and the range: signs without digits, a point at either end,
  // trailing units, exponents too large or too small for a double. 9007199254740993 is 2 to the
  // 53rd plus 1, which no double can hold, so it tests rounding.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+0",
                                    "0.0",
                                    "-0.0",
                                    "1",
                                    "12.5",
                                    "-12.5",
                                    "+3.25",
                                    "2.5mm",
                                    "7 ",
                                    "0.1",
                                    "0.2",
                                    "0.3",
                                    "1.7976931348623157",
                                    "123456789012345",
                                    "1234567890123456",
                                    "12345678901234567890",
                                    "0.000000000000001",
                                    "0.0000000000000001",
                                    "999999999999999",
                                    "9999999999999999",
                                    "4.35",
                                    "8.589973",
                                    "1.5e3",
                                    "1.5E-2",
                                    "1e400",
                                    "-1e400",
                                    "1e-400",
                                    "5.",
                                    ".5",
                                    "-.5",
                                    "+.5",
                                    ".",
                                    "-",
                                    "+",
                                    "+-5",
                                    "--5",
                                    "++5",
                                    "1.2.3",
                                    "1-2",
                                    "1+2",
                                    "12e",
                                    "0x10",
                                    "00012.5000",
                                    "-00.5",
                                    "3.14159265358979",
                                    "2.718281828459045",
                                    "inf",
                                    "nan",
                                    "",
                                    " 5",
                                    "1,5",
                                    "9007199254740993",
                                    "0.30000000000000004"};
  for (int i = 0; i < 2000; ++i) {  // decimals of every digit count and position
    // The multiplication wraps around, which is defined for unsigned values, and gives scattered
    // digits that are the same on each run. For i = 20 it takes 1 + 3 = 4 digits, puts the point
    // after 20 / 17 = 1 of them, adds no minus and appends px.
    unsigned long long m = 1469598103934665603ull * static_cast<unsigned long long>(i + 1);
    std::string digits = std::to_string(m).substr(0, 1 + i % 17);
    const size_t dot = static_cast<size_t>(i / 17) % (digits.size() + 1);
    if (dot > 0 && dot < digits.size()) digits.insert(dot, ".");
    texts.push_back((i % 3 == 0 ? "-" : "") + digits + (i % 5 == 0 ? "px" : ""));
  }
  for (const std::string& text : texts) {
    const std::u16string u(text.begin(), text.end());
    double v = -7;
    bool failed = false;
    const char16_t* p = r->get(u.data(), u.data() + u.size(), v, failed);
    // the general reading: the characters a number may hold, a leading plus dropped
    std::string ascii;
    for (char c : text) {
      // strchr also finds the terminator, hence the check for 0. Letters other than e and E end
      // the number, so inf and nan leave nothing to read, although from_chars would accept them.
      if (!std::strchr("0123456789.-+eE", c) || c == 0) break;
      ascii.push_back(c);
    }
    // from_chars takes no leading plus. With one dropped, +-5 reads as -5 while ++5 still fails.
    const char* first = ascii.data() + (!ascii.empty() && ascii[0] == '+' ? 1 : 0);
    double expect = 0;
    auto res =
        std::from_chars(first, ascii.data() + ascii.size(), expect, std::chars_format::general);
    // A value out of range fails too, although from_chars has then moved past its digits.
    const bool expectFailed = res.ec != std::errc() || res.ptr == first;
    ASSERT_EQ(failed, expectFailed) << text;
    if (expectFailed) {
      EXPECT_EQ(p, u.data()) << text;
      EXPECT_EQ(v, -7) << text;
      continue;
    }
    // Counted from the start of the text, not from first, so a dropped plus is part of what was
    // read: +3.25 takes 5 units.
    EXPECT_EQ(p - u.data(), res.ptr - ascii.data()) << text;
    uint64_t bits = 0, expectBits = 0;
    // Comparing bits tells -0 from 0, which are equal as doubles.
    std::memcpy(&bits, &v, 8);
    std::memcpy(&expectBits, &expect, 8);
    EXPECT_EQ(bits, expectBits) << text;
  }
}

TEST(ClassicLocale, FacetCanBeRemovedForTests) {
  ver18e::ClassicLocale::SetNumReaderPresent(false);
  EXPECT_EQ(ver18e::ClassicLocale::numReader(), nullptr);
  // The setting outlasts the test, and the reader tests above stop at a null reader, so it has to
  // be put back.
  ver18e::ClassicLocale::SetNumReaderPresent(true);
  EXPECT_NE(ver18e::ClassicLocale::numReader(), nullptr);
}

TEST(FmtLib, ReadsAndWritesPatterns) {
  std::unique_ptr<FmtLib::StringFormat> number(FmtLib::CreateStringFormatNumber("en", u""));
  std::unique_ptr<FmtLib::SerialStringFormat> serial(FmtLib::CreateSerialStringFormatNumber());
  FmtLib::FormatDescription* d = nullptr;
  ASSERT_EQ(number->Read(ucs2string(u"#,##0.00"), d), 0);
  // Read hands out a description the caller owns. It is taken over at once because the failing
  // Read below sets d to null.
  std::unique_ptr<FmtLib::FormatDescription> owned(d);
  ucs2string out;
  ASSERT_EQ(serial->Write(*d, out), 0);
  EXPECT_EQ(out.view(), u"N:#,##0.00");
  EXPECT_LT(number->Read(ucs2string(u"abc"), d), 0);
  EXPECT_EQ(d, nullptr);
  std::unique_ptr<FmtLib::SerialStringFormat> date(FmtLib::CreateSerialStringFormatDate());
  EXPECT_LT(date->Write(*owned, out), 0);  // a number description is not a date
}

TEST(ucs2stringFormatter, AppendsBothEncodings) {
  ucs2string_formatter f;
  f.reserve(8);
  // The first count is in units, the second in bytes: two bytes of UTF-8 add one unit, three in
  // all.
  f.append(u"ab", 2).append_utf8("\xC3\xA9", 2);
  EXPECT_EQ(f.str().view(), u"ab\u00E9");
}
