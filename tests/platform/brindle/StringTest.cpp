/*
 * The string class keeps apart a string with no buffer and an empty one, although both compare
 * equal as text. These tests cover that difference, then building, slicing, URL encoding and
 * parsing, and last the UTF-8 and UTF-16 conversions. Parsers return a success flag and write the
 * output only on success; the strict conversions refuse malformed text, while constructing from
 * narrow text replaces it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "brindle/Convert.h"
#include "brindle/String.h"

using brindle::String;

TEST(BrindleString, BufferAndEmptiness) {
  String none;
  EXPECT_FALSE(none.hasBuffer());
  EXPECT_EQ(none.buffer(), nullptr);
  // `c_str` gives a terminated empty text even without a buffer. The cast works for this check
  // because the first byte of a zero code unit is zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(none.c_str()), "");
  EXPECT_TRUE(none.isNullOrEmpty());
  EXPECT_EQ(String(static_cast<const char16_t*>(nullptr)).hasBuffer(), false);
  EXPECT_EQ(String(static_cast<const char*>(nullptr)).hasBuffer(), false);
  EXPECT_TRUE(brindle::STR_Empty.hasBuffer());
  EXPECT_TRUE(brindle::STR_Empty.isNullOrEmpty());
  EXPECT_EQ(none, brindle::STR_Empty);  // both read as the empty text

  String a;
  a.append(u"x");
  EXPECT_TRUE(a.hasBuffer());
  a.setNull();
  EXPECT_FALSE(a.hasBuffer());
}

TEST(BrindleString, Construction) {
  EXPECT_EQ(String(u"abc").str(), u"abc");
  EXPECT_EQ(String("caf\xC3\xA9").str(), u"caf\u00E9");
  // The constructor cannot report failure, so a bad byte becomes U+FFFD; `String::fromUtf8`
  // refuses such text.
  EXPECT_EQ(String("bad\xFF").str(), u"bad\uFFFD");
  EXPECT_EQ(String(0).str(), u"0");
  // Written as a subtraction because 2147483648 does not fit in an int before the minus is
  // applied.
  EXPECT_EQ(String(-2147483647 - 1).str(), u"-2147483648");
  EXPECT_EQ(String(120000).str(), u"120000");
  String copy(String(u"q"));
  EXPECT_EQ(copy, u"q");
}

TEST(BrindleString, AppendAndConcatenate) {
  String s(u"a");
  s.append(String(u"b")).append(u"c").append(u'd');
  s += u"e";
  EXPECT_EQ(s.str(), u"abcde");
  EXPECT_EQ((String(u"x") + String(u"y")).str(), u"xy");
  EXPECT_EQ((String(u"x") + u"y").str(), u"xy");
  EXPECT_EQ((u"x" + String(u"y")).str(), u"xy");
  // Joining two strings without buffers still yields one with a buffer, so the result is empty but
  // not null.
  EXPECT_EQ((String() + String()).hasBuffer(), true);
}

TEST(BrindleString, SearchAndSlices) {
  const String s(u"a/b/c.xml");
  EXPECT_EQ(s.indexOf(u'/'), 1);
  EXPECT_EQ(s.indexOf(u'/', 2), 3);
  EXPECT_EQ(s.indexOf(u'z'), String::npos);
  EXPECT_EQ(s.indexOf(String(u"c.x")), 4);
  EXPECT_EQ(s.lastIndexOf(u'/'), 3);
  EXPECT_EQ(s.lastIndexOf(String(u"/")), 3);
  EXPECT_EQ(s.lastIndexOf(u'q'), String::npos);
  EXPECT_EQ(s.substring(4).str(), u"c.xml");
  EXPECT_EQ(s.substring(99).str(), u"");
  // A negative start counts as 0, and a start past the end gives an empty text.
  EXPECT_EQ(s.substring(-3).str(), s.str());
  // The second argument is an end index, not a length: 2 to 3 is just "b", where a length of 3
  // would give "b/c".
  EXPECT_EQ(s.substring(2, 3).str(), u"b");
  EXPECT_EQ(s.replace(u'/', u'\\').str(), u"a\\b\\c.xml");
  EXPECT_EQ(s.str(), u"a/b/c.xml");  // unchanged
  // Only ASCII letters are lowered, so the accented capital stays.
  EXPECT_EQ(String(u"MiXeD \u00C9").toLowerCase().str(), u"mixed \u00C9");
  EXPECT_TRUE(String(u"YES").equalsIgnoreCase(String(u"yes")));
  EXPECT_EQ(String(u"  x \r\n").trim().str(), u"x");
}

TEST(BrindleString, URLEncodeKeepsUrlStructure) {
  const String url(
      u"http://127.0.0.1:8080/downloadResourceFile.do?fileName=my file\u00E9.txt&libID=1#x");
  EXPECT_EQ(
      url.URLEncode().str(),
      u"http://127.0.0.1:8080/downloadResourceFile.do?fileName=my%20file%C3%A9.txt&libID=1#x");
  EXPECT_EQ(String(u"a\"<>b").URLEncode().str(), u"a%22%3C%3Eb");
  // A percent sign is left alone, so text that is already encoded is not encoded twice.
  EXPECT_EQ(String(u"%41").URLEncode().str(), u"%41");
}

TEST(BrindleString, GetInteger) {
  struct Case {
    const char16_t* text;
    bool ok;
    int value;
  } cases[] = {
      {u"0", true, 0},
      {u"42", true, 42},
      {u"-7", true, -7},
      {u"+5", true, 5},
      {u"  12 ", true, 12},
      {u"2147483647", true, INT_MAX},
      {u"-2147483648", true, INT_MIN},
      {u"2147483648", false, 0},
      {u"1.5", false, 0},
      {u"12,34", false, 0},
      {u"", false, 0},
      {u"  ", false, 0},
      {u"abc", false, 0},
      {u"+-1", false, 0},
      {u"-", false, 0},
      {u"1 2", false, 0},
      {u"0x10", false, 0},
      {u"\u0661", false, 0},
  };
  for (const auto& c : cases) {
    // The 999 shows whether a refused text touched the output. 2147483648 is one above INT_MAX and
    // is refused, not wrapped.
    int v = 999;
    EXPECT_EQ(String(c.text).getInteger(v), c.ok) << String(c.text);
    EXPECT_EQ(v, c.ok ? c.value : 999) << String(c.text);
  }
}

TEST(BrindleString, GetIntFromHexAndDouble) {
  struct HexCase {
    const char16_t* text;
    bool ok;
    int value;
  } hex[] = {{u"ff", true, 255},       {u"0x1A", true, 26}, {u"FFFFFFFF", true, -1},
             {u"100000000", false, 0}, {u"0x", false, 0},   {u"g", false, 0},
             {u"12 z", false, 0},      {u"", false, 0}};
  // Eight digits fill all 32 bits, so FFFFFFFF reads as -1, while a value needing a ninth digit is
  // refused.
  for (const auto& c : hex) {
    int v = 999;
    EXPECT_EQ(String(c.text).getIntFromHex(v), c.ok) << String(c.text);
    EXPECT_EQ(v, c.ok ? c.value : 999) << String(c.text);
  }
  struct DblCase {
    const char16_t* text;
    bool ok;
    double value;
  } dbl[] = {{u"1.5", true, 1.5}, {u"-2e3", true, -2000}, {u" 3 ", true, 3},  {u"+.25", true, 0.25},
             {u"1,5", false, 0},  {u"inf", false, 0},     {u"nan", false, 0}, {u"1.5x", false, 0},
             {u"", false, 0},     {u"1e999", false, 0}};
  // 1e999 is beyond the range of a double and is refused instead of becoming infinity.
  for (const auto& c : dbl) {
    double v = 999;
    EXPECT_EQ(String(c.text).getDouble(v), c.ok) << String(c.text);
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 999) << String(c.text);
  }
}

TEST(BrindleString, GetBoolean) {
  struct Case {
    const char16_t* text;
    bool ok;
    bool value;
  } cases[] = {{u"true", true, true},   {u"YES", true, true},    {u"1", true, true},
               {u" True ", true, true}, {u"false", true, false}, {u"No", true, false},
               {u"0", true, false},     {u"on", false, false},   {u"", false, false},
               {u"2", false, false}};
  for (const auto& c : cases) {
    // Trying both start values proves that a refused text leaves `v` alone; with one, a parser
    // that wrote that same value would go unnoticed.
    for (bool start : {false, true}) {
      bool v = start;
      EXPECT_EQ(String(c.text).getBoolean(v), c.ok) << String(c.text);
      EXPECT_EQ(v, c.ok ? c.value : start) << String(c.text);
    }
  }
}

TEST(BrindleConvert, RoundTripsAndRefusesMalformedText) {
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8, and the last is a surrogate pair in
  // UTF-16.
  const std::u16string wide = u"a\u00E9\u4E2D\U0001F600";
  char* narrow = brindle::WideCharToUtf8(wide.c_str());
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  char16_t* back = brindle::Utf8ToWideChar(narrow);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back), wide);
  // Converted strings belong to the caller and go back through this function.
  brindle::FreeConvertedString(narrow);
  brindle::FreeConvertedString(back);

  char* ansi = brindle::WideCharToAnsi(u"\u00E9");  // the local code page is UTF-8
  EXPECT_STREQ(ansi, "\xC3\xA9");
  brindle::FreeConvertedString(ansi);

  // 0xD800 is half of a surrogate pair with no partner, so it has no UTF-8 form.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(brindle::WideCharToUtf8(lone), nullptr);
  EXPECT_EQ(brindle::WideCharToUtf8(nullptr), nullptr);
  // In order: an overlong form, an encoded surrogate, a code point above U+10FFFF, a cut-off
  // sequence and a stray continuation byte.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_EQ(brindle::Utf8ToWideChar(bad), nullptr) << bad;
    std::u16string out = u"keep";
    EXPECT_FALSE(brindle::utf8ToUtf16(bad, out));
    EXPECT_EQ(out, u"keep");
  }
  String s;
  EXPECT_FALSE(String::fromUtf8("\xFF", s));
  EXPECT_TRUE(String::fromUtf8("ok", s));
  EXPECT_EQ(s.str(), u"ok");
  // The length 3 leaves out the terminator. The expected literal is split because `b` is a hex
  // digit and would otherwise be read as part of the `\xBD` escape.
  EXPECT_EQ(brindle::toUtf8Lenient(std::u16string_view(lone, 3)),
            "a\xEF\xBF\xBD"
            "b");
}
