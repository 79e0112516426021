/*
 * Checks the text and identifier basics: UTF-8 and UTF-16 conversion, case-insensitive comparison,
 * GUID parsing and formatting, and HRESULT values. The conversions come in three forms that differ
 * in how they treat bad input: the Try functions return false, the plain ones throw UtfError and
 * the Lossy ones substitute U+FFFD. Facts that are constant expressions are checked with
 * static_assert, so a mistake there stops the build before any test runs.
 */
#include <gtest/gtest.h>

#include "win/windows.h"

namespace {

TEST(Utf, RoundTripsAllPlanes) {
  // The characters take 1, 2, 3, 4 and 1 bytes, 11 in all. The emoji needs a surrogate pair, so
  // the UTF-16 form has 6 units.
  std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  std::u16string wide = win::Utf8ToUtf16(utf8);
  EXPECT_EQ(wide, u"a\u00E9\u20AC\U0001F600z");
  EXPECT_EQ(win::Utf16ToUtf8(wide), utf8);
}

TEST(Utf, ReportsInvalidUtf8WithOffset) {
  struct Case {
    std::string in;
    // Byte index where the bad sequence starts, not where the decoder notices it: the truncated
    // case reports 3, the position of its lead byte, though the input ends at 5.
    std::size_t offset;
  } cases[] = {
      {"ab\x80", 2},              // stray continuation byte
      {"\xC0\xAF", 0},            // overlong
      {"x\xE0\x80\xAF", 1},       // overlong three-byte form
      {"\xED\xA0\x80", 0},        // a surrogate encoded in UTF-8
      {"ok\xF4\x90\x80\x80", 2},  // above U+10FFFF
      {"abc\xE2\x82", 3},         // truncated at the end
      {"\xFF", 0},
  };
  for (const auto& c : cases) {
    std::u16string out;
    // No case expects 99, so a call that leaves the offset unwritten fails the check.
    std::size_t at = 99;
    EXPECT_FALSE(win::TryUtf8ToUtf16(c.in, out, &at)) << c.in;
    EXPECT_EQ(at, c.offset) << c.in;
    EXPECT_THROW(win::Utf8ToUtf16(c.in), win::UtfError);
  }
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(win::Utf8ToUtf16Lossy("a\xFF"
                                  "b"),
            u"a\uFFFDb");
}

TEST(Utf, ReportsUnpairedSurrogates) {
  // The three ways to break a pair: a high surrogate at the end, a low one with nothing before it
  // to match, and a high one followed by an ordinary character.
  const std::u16string cases[] = {std::u16string(1, char16_t(0xD800)),
                                  u"a" + std::u16string(1, char16_t(0xDC00)),
                                  std::u16string{char16_t(0xD800), u'x'}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(win::TryUtf16ToUtf8(c, out));
    EXPECT_THROW(win::Utf16ToUtf8(c), win::UtfError);
    EXPECT_FALSE(win::IsValidUtf16(c));
  }
  EXPECT_EQ(win::Utf16ToUtf8Lossy(std::u16string{u'a', char16_t(0xDC00)}), "a\xEF\xBF\xBD");
}

TEST(Utf, EmbeddedNulSurvives) {
  // The explicit length is needed, since building from the pointer alone would stop at the
  // embedded NUL.
  std::string in("a\0b", 3);
  EXPECT_EQ(win::Utf8ToUtf16(in), std::u16string(u"a\0b", 3));
}

TEST(Utf, CodePageFunctions) {
  char16_t buf[8];
  // A length of -1 converts up to and including the terminator, so the result is 2 characters plus
  // the NUL, 3. With a buffer size of 0 the call only reports the size needed.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, buf, 8), 3);
  EXPECT_EQ(std::u16string(buf), u"h\u00E9");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, buf, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, buf, 2), 0);  // short buffer
  char nb[8];
  // With an explicit length no terminator is counted, so the result is just the 2 bytes of the
  // character.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, nb, 8, nullptr, nullptr), 2);
}

TEST(Utf, CaseFold) {
  EXPECT_TRUE(win::IEquals(u"InprocServer32", u"INPROCSERVER32"));
  EXPECT_TRUE(win::IEquals(u"\u00C9t\u00E9", u"\u00E9T\u00C9"));
  // The two signs lie 0x20 apart, just like É and é, so folding by adding 0x20 across the whole
  // range would wrongly make them equal.
  EXPECT_FALSE(win::IEquals(u"\u00D7", u"\u00F7"));  // multiplication and division signs differ
  EXPECT_FALSE(win::IEquals(u"ab", u"abc"));
  EXPECT_LT(win::ICompare(u"ABC", u"abd"), 0);
  EXPECT_EQ(win::ICompare(u"Win32", u"win32"), 0);
}

constexpr CLSID kClsid = win::Guid("{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02}");

TEST(Guid, ConstantsAndRoundTrip) {
  static_assert(kClsid.Data1 == 0xC1C5C8CFu);
  static_assert(kClsid.Data2 == 0xFF57 && kClsid.Data3 == 0x11D5);
  static_assert(kClsid.Data4[0] == 0x8E && kClsid.Data4[7] == 0x02);
  static_assert(IID_IUnknown == win::Guid("00000000-0000-0000-C000-000000000046"));
  // The text form has 38 characters including braces, plus the NUL. The return value counts the
  // NUL as well, and a buffer of 38 is one too small and gives 0.
  OLECHAR buf[39];
  ASSERT_EQ(StringFromGUID2(kClsid, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02}");
  EXPECT_EQ(StringFromGUID2(kClsid, buf, 38), 0);

  GUID back{};
  // Parsing accepts lower case, while formatting always gives upper case.
  EXPECT_TRUE(win::ParseGuid(u"{c1c5c8cf-ff57-11d5-8ec2-0050da608a02}", back));
  EXPECT_EQ(back, kClsid);
  EXPECT_EQ(win::ToString(back), "{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02}");

  CLSID c{};
  // This reads the text written by the first StringFromGUID2 call, so the failed call with the
  // short buffer must have left it alone.
  EXPECT_EQ(CLSIDFromString(buf, &c), S_OK);
  EXPECT_TRUE(IsEqualCLSID(c, kClsid));
  IID i{};
  EXPECT_EQ(IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &i), S_OK);
  EXPECT_EQ(i, IID_IDispatch);

  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kClsid, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02}");
  CoTaskMemFree(text);
}

TEST(Guid, RejectsMalformedText) {
  const char16_t* bad[] = {
      u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A0}",    // short
      u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A023}",  // long
      u"{C1C5C8CF_FF57-11D5-8EC2-0050DA608A02}",   // separator
      u"{G1C5C8CF-FF57-11D5-8EC2-0050DA608A02}",   // not hex
      u"(C1C5C8CF-FF57-11D5-8EC2-0050DA608A02)",   // braces
      u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02",    // unclosed
      u"",
  };
  // Each text has a single defect, apart from the empty one, so a parser that skips one check lets
  // that entry through.
  for (const char16_t* t : bad) {
    GUID g{};
    EXPECT_FALSE(win::ParseGuid(std::u16string_view(t), g)) << win::Utf16ToUtf8(t);
    IID i{};
    EXPECT_EQ(IIDFromString(t, &i), E_INVALIDARG);
  }
  CLSID c{};
  // Malformed text gives CO_E_CLASSSTRING here but E_INVALIDARG from IIDFromString. A program name
  // that cannot be resolved gives the same code as a malformed GUID.
  EXPECT_EQ(CLSIDFromString(u"{C1C5C8CF-FF57-11D5-8EC2-0050DA608A0}", &c), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"No.Such.ProgID", &c), CO_E_CLASSSTRING);
}

TEST(Guid, OrderingAndHash) {
  // The two values differ only in the last byte, so both the ordering and the hash have to take in
  // all of Data4.
  GUID a = win::Guid("00000001-0000-0000-0000-000000000000");
  GUID b = win::Guid("00000001-0000-0000-0000-000000000001");
  EXPECT_LT(a, b);
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<GUID>()(a), std::hash<GUID>()(b));
}

TEST(Hresult, ValuesAndMacros) {
  static_assert(E_FAIL == static_cast<int32_t>(0x80004005u));
  // Read as a signed 32-bit number, 0x80004005 is 2147500037 - 4294967296 = -2147467259.
  static_assert(E_FAIL == -2147467259);
  static_assert(FAILED(E_POINTER) && SUCCEEDED(S_FALSE));
  static_assert(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) == static_cast<HRESULT>(0x80070002u));
  // Zero must pass through unchanged; adding the error bits to it would turn success into a
  // failure code.
  static_assert(HRESULT_FROM_WIN32(0) == S_OK);
  static_assert(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200) == SELFREG_E_TYPELIB);
  // Code 14 is 0xE, the low word of 0x8007000E.
  static_assert(HRESULT_CODE(E_OUTOFMEMORY) == 14 &&
                HRESULT_FACILITY(E_OUTOFMEMORY) == FACILITY_WIN32);
  // LONG and DWORD must stay 4 bytes even where the native long has 8, and WCHAR must stay 2 even
  // where wchar_t has 4.
  static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(VARIANT_BOOL) == 2 &&
                sizeof(WCHAR) == 2);
  static_assert(sizeof(GUID) == 16);
}

}  // namespace
