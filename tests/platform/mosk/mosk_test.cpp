/*
 * Checks three groups of helpers: keyword lookup in a table, conversion of lengths to whole metric
 * units, and deserialisers that turn a string into a typed value held in a reAny. The deserialiser
 * tests use one reAny for several calls in a row, so the order of the calls matters where a test
 * looks at what a failed read left behind. Failures come back as negative results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mosk/mosk.h"
#include "reengine/types.h"

TEST(Mosk, String2TokenExactOrDefault) {
  // The last row gives the value for no match, here 9, and the length passed in counts that row.
  const MOSK::s_keywordtype t[] = {{u"cm", 4}, {u"inch", 1}, {nullptr, 9}};
  EXPECT_EQ(MOSK::String2Token(u"cm", t, 3), 4);
  EXPECT_EQ(MOSK::String2Token(u"inch", t, 3), 1);
  EXPECT_EQ(MOSK::String2Token(u"CM", t, 3), 9);
  EXPECT_EQ(MOSK::String2Token(u"", t, 3), 9);
  EXPECT_EQ(MOSK::String2Token(nullptr, t, 3), 9);
  // prefixes, extensions, empty keywords, rows without a keyword, first match wins
  const MOSK::s_keywordtype u[] = {{u"left", 1}, {nullptr, 2},      {u"left-top", 3}, {u"", 4},
                                   {u"left", 5}, {u"l\u00e9ft", 6}, {nullptr, 8}};
  EXPECT_EQ(MOSK::String2Token(u"left", u, 7), 1);
  EXPECT_EQ(MOSK::String2Token(u"left-top", u, 7), 3);
  EXPECT_EQ(MOSK::String2Token(u"lef", u, 7), 8);
  EXPECT_EQ(MOSK::String2Token(u"left-", u, 7), 8);
  // An empty string matches the row with the empty keyword. In the first table, which has no such
  // row, it fell through to the default.
  EXPECT_EQ(MOSK::String2Token(u"", u, 7), 4);
  EXPECT_EQ(MOSK::String2Token(u"l\u00e9ft", u, 7), 6);
  EXPECT_EQ(MOSK::String2Token(u"x", u, 1), 1);  // only the closing row is looked at
  // Without a table, or with a length of zero, there is no closing row to take a default from, and
  // the result is 0.
  EXPECT_EQ(MOSK::String2Token(u"x", nullptr, 3), 0);
  EXPECT_EQ(MOSK::String2Token(u"x", u, 0), 0);
}

TEST(Mosk, UnitConversion) {
  moskUnit u;
  EXPECT_EQ(u.GetUnitType(), 0);
  EXPECT_EQ(u.unitToMetric(10, 0), 10);
  // An inch is 3600 units, so 2.54, 25.4, 72 and 1000 of types 4, 5, 3 and 2 all come to the same
  // number. Type 0 is not scaled.
  EXPECT_EQ(u.unitToMetric(1, 1), 3600);
  EXPECT_EQ(u.unitToMetric(2.54, 4), 3600);
  EXPECT_EQ(u.unitToMetric(25.4, 5), 3600);
  EXPECT_EQ(u.unitToMetric(72, 3), 3600);
  EXPECT_EQ(u.unitToMetric(1000, 2), 3600);
  // The result is rounded and not cut off, which would give 0.
  EXPECT_EQ(u.unitToMetric(-0.5, 0), -1);
  EXPECT_EQ(u.unitToMetric(std::nan(""), 1), 0);
  // Values beyond the range of int32_t stop at its ends, and NaN gives 0 above.
  EXPECT_EQ(u.unitToMetric(1e300, 1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(u.unitToMetric(-1e300, 1), std::numeric_limits<int32_t>::min());
}

TEST(Mosk, Deserialisers) {
  reAny a;
  EXPECT_EQ(DeserializeColor(ucs2string(u"#FF00aa"), a), 0);
  EXPECT_EQ(any_cast<reColor>(a).value, 0xFF00AAu);
  EXPECT_LT(DeserializeColor(ucs2string(u"red"), a), 0);
  EXPECT_LT(DeserializeColor(ucs2string(u""), a), 0);
  EXPECT_EQ(DeserializeInt(ucs2string(u"-12"), a), 0);
  EXPECT_EQ(any_cast<int>(a), -12);
  EXPECT_LT(DeserializeInt(ucs2string(u"12x"), a), 0);
  EXPECT_LT(DeserializeInt(ucs2string(u""), a), 0);
  EXPECT_EQ(DeserializeBlockAlerterIDs(ucs2string(u"1, 2 3"), a), 0);
  EXPECT_EQ(any_cast<moskAlerterIds>(a).ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_LT(DeserializeBlockAlerterIDs(ucs2string(u"1,x"), a), 0);
}

TEST(Mosk, AlerterIdsEdges) {
  reAny a;
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string(u"7,8"), a), 0);
  // A failed read leaves the previous value.
  EXPECT_LT(DeserializeBlockAlerterIDs(ucs2string(u"1, 2, y"), a), 0);
  // The list is stored only when the whole string reads well: 1 and 2 were valid here, but 7 and 8
  // remain.
  EXPECT_EQ(any_cast<moskAlerterIds>(a).ids, (std::vector<int32_t>{7, 8}));
  // The number does not fit in 32 bits, which is an error and not a clamp as in unitToMetric.
  EXPECT_LT(DeserializeBlockAlerterIDs(ucs2string(u"99999999999"), a), 0);
  EXPECT_EQ(any_cast<moskAlerterIds>(a).ids, (std::vector<int32_t>{7, 8}));
  // Nothing but separators (or nothing) gives an empty list.
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string(u" ,\t, "), a), 0);
  EXPECT_TRUE(any_cast<moskAlerterIds>(a).ids.empty());
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string(), a), 0);
  EXPECT_TRUE(any_cast<moskAlerterIds>(a).ids.empty());
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string::null_string(), a), 0);
  EXPECT_TRUE(any_cast<moskAlerterIds>(a).ids.empty());
  // Numbers may follow each other without a separator when a sign starts the next one.
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string(u"12-3+4 ,-5"), a), 0);
  EXPECT_EQ(any_cast<moskAlerterIds>(a).ids, (std::vector<int32_t>{12, -3, 4, -5}));
  EXPECT_LT(DeserializeBlockAlerterIDs(ucs2string(u"12x"), a), 0);
  // A long list.
  std::u16string text;
  std::vector<int32_t> expected;
  for (int i = 0; i < 300; ++i) {
    // The text begins "\t0, 1, 2\t3", so a separator also stands before the first number.
    text += (i % 3 ? u", " : u"\t") + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    expected.push_back(i % 10);
  }
  ASSERT_EQ(DeserializeBlockAlerterIDs(ucs2string(text), a), 0);
  EXPECT_EQ(any_cast<moskAlerterIds>(a).ids, expected);
}
