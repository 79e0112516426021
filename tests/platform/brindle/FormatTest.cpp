/*
 * The formatter takes printf-style formats but looks at the real type of each argument, so a wrong
 * or absent argument yields a marker in the text instead of undefined behaviour. Integer widths
 * follow Windows, where `long` has 32 bits, and the results do not depend on the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "brindle/Format.h"

#include <qxtest/environment.h>

using brindle::format;
using brindle::String;

TEST(BrindleFormat, IntegersFollowWindowsWidths) {
  EXPECT_EQ(format(u"%d", 42), u"42");
  EXPECT_EQ(format(u"%d", -1), u"-1");
  EXPECT_EQ(format(u"%i|%u", -5, 7u), u"-5|7");
  // 0x80004005 is 2147500037 unsigned; less 2^32 it is -2147467259.
  EXPECT_EQ(format(u"%d", 0x80004005u), u"-2147467259");  // an HRESULT read as int
  EXPECT_EQ(format(u"%u", -1), u"4294967295");
  EXPECT_EQ(format(u"%lu", static_cast<uint32_t>(3000000000u)), u"3000000000");
  EXPECT_EQ(format(u"%x|%X|%08x", 255, 0xABCu, 0x1F), u"ff|ABC|0000001f");
  EXPECT_EQ(format(u"0x%08X", static_cast<int32_t>(0xA0000000u)), u"0xA0000000");
  EXPECT_EQ(format(u"%#x", 16), u"0x10");
  EXPECT_EQ(format(u"%lld", INT64_C(-9000000000)), u"-9000000000");
  EXPECT_EQ(format(u"%I64u", UINT64_C(18446744073709551615)), u"18446744073709551615");
  EXPECT_EQ(format(u"%zu", std::size_t{12}), u"12");
  // The width includes the sign, so -42 in `%05d` gets only two zeros.
  EXPECT_EQ(format(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 3, 3),
            u"[   42][42   ][-0042][+3][ 3]");
  EXPECT_EQ(format(u"%.3d", 7), u"007");
  // The star takes the width from the arguments, here 4, before the value 1.
  EXPECT_EQ(format(u"%*d", 4, 1), u"   1");
  // `h` keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(format(u"%hd", 70000), u"4464");
  EXPECT_EQ(format(u"%d", true), u"1");
}

TEST(BrindleFormat, TextArgumentsByTheirType) {
  const String s(u"caf\u00E9");
  const std::u16string u = u"wide";
  const std::string n = "narrow \xC3\xA9";
  // The argument's type decides how text is read, so `%s`, `%ls` and `%S` accept wide and narrow
  // text alike.
  EXPECT_EQ(format(u"%s %ls %S", s, u"lit", "ascii"), u"caf\u00E9 lit ascii");
  EXPECT_EQ(format(u"%ls|%s", u, n), u"wide|narrow \u00E9");
  EXPECT_EQ(format(u"%ls", static_cast<const char16_t*>(nullptr)), u"(null)");
  EXPECT_EQ(format(u"%s", static_cast<const char*>(nullptr)), u"(null)");
  // Unlike a null pointer, a String without a buffer prints as nothing.
  EXPECT_EQ(format(u"%s", String()), u"");
  EXPECT_EQ(format(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]");
  EXPECT_EQ(format(u"%c%c", u'\u00E9', 'x'), u"\u00E9x");
}

TEST(BrindleFormat, PercentDoublesAndOddFormats) {
  EXPECT_EQ(format(u"100%%"), u"100%");
  EXPECT_EQ(format(u"%.2f|%g|%e", 1.5, 0.25, 1000.0), u"1.50|0.25|1.000000e+03");
  EXPECT_EQ(format(nullptr), u"");
  EXPECT_EQ(format(u"tail %"), u"tail %");
  EXPECT_EQ(format(u"%q?", 1), u"%q?");  // unknown conversions are copied as they stand
  EXPECT_EQ(format(u"%y", 1), u"%y");
}

TEST(BrindleFormat, MissingOrMismatchedArgumentsAreMarked) {
  EXPECT_EQ(format(u"%d and %ls"), u"<?> and <?>");
  EXPECT_EQ(format(u"%d", u"text"), u"<?>");
  EXPECT_EQ(format(u"%ls", 5), u"<?>");
  EXPECT_EQ(format(u"%d %d", 1), u"1 <?>");
  // Surplus arguments are ignored.
  EXPECT_EQ(format(u"%d", 1, 2, 3), u"1");
}

TEST(BrindleFormat, DecimalPointIgnoresTheLocale) {
  qxtest::ScopedLocale german(LC_NUMERIC, "de_DE.UTF-8");
  // German writes a decimal comma. Without that locale the check below would pass and prove
  // nothing.
  QX_REQUIRE_ENVIRONMENT(german.ok(), "the de_DE.UTF-8 locale is not installed");
  EXPECT_EQ(format(u"%.1f", 2.5), u"2.5");
}
