/*
 * Checks the BSTR functions and win::Bstr, the class that owns such a string. Strings are
 * allocated from text, from a counted range or from bytes, and their lengths must survive copying,
 * zeros inside the text and odd byte counts. Raw strings are freed by hand unless an owner takes
 * them over. The last test makes chosen allocations fail and then switches that off, since the
 * setting outlives the call that makes it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win/windows.h"

namespace {

TEST(Bstr, NullCountsAsEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_TRUE(win::BstrView(nullptr).empty());

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  EXPECT_EQ(win::BstrView(empty), win::BstrView(nullptr));
  SysFreeString(empty);

  win::Bstr a, b(u"");
  EXPECT_TRUE(a.IsNull());
  EXPECT_FALSE(b.IsNull());
  EXPECT_TRUE(a == b);  // both are the empty text
}

TEST(Bstr, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  // The prefix sits in the four bytes before the text and counts bytes without the terminator: 3
  // characters of 2 bytes give 6.
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], u'\0');
  SysFreeString(s);
}

TEST(Bstr, EmbeddedZerosKeepTheirLength) {
  const char16_t text[] = {u'a', 0, u'b', 0, 0};
  // Takes a, 0, b, 0. The length comes from the count passed in; a search for the first zero would
  // give 1.
  BSTR s = SysAllocStringLen(text, 4);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(win::BstrView(s), std::u16string_view(text, 4));
  EXPECT_EQ(s[4], u'\0');
  // A copy keeps the zeros too.
  win::Bstr copy = win::Bstr(win::BstrView(s));
  EXPECT_EQ(copy.Length(), 4u);
  win::Bstr again(copy);
  EXPECT_EQ(again.View(), std::u16string_view(text, 4));
  SysFreeString(s);

  BSTR zeros = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(zeros), 3u);
  EXPECT_EQ(zeros[0], 0);
  EXPECT_EQ(zeros[3], 0);
  SysFreeString(zeros);
}

TEST(Bstr, ByteLengthStrings) {
  BSTR s = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  // Three bytes hold one whole character and a spare byte, so the length in characters rounds down
  // to 1.
  EXPECT_EQ(SysStringLen(s), 1u);
  EXPECT_EQ(std::memcmp(s, "abc\0\0", 5), 0);
  // The owner takes `s` over, so it is not freed by hand here.
  win::Bstr copy(win::Bstr::Attach(s));
  win::Bstr dup = copy;
  EXPECT_EQ(SysStringByteLen(dup), 3u);  // copies keep the odd byte length
}

TEST(Bstr, ReAllocFromItsOwnText) {
  BSTR s = SysAllocString(u"hello world");
  // The source lies inside the string being replaced, so its text has to be copied before the old
  // block is released.
  ASSERT_TRUE(SysReAllocString(&s, s + 6));
  EXPECT_EQ(win::BstrView(s), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&s, s, 3));
  EXPECT_EQ(win::BstrView(s), u"wor");
  ASSERT_TRUE(SysReAllocString(&s, nullptr));
  EXPECT_EQ(s, nullptr);
}

TEST(Bstr, OwnerOutAndCopy) {
  win::Bstr b(u"first");
  // Out empties the owner and returns its slot; whatever the caller stores there belongs to `b`.
  BSTR* slot = b.Out();
  EXPECT_TRUE(b.IsNull());
  *slot = SysAllocString(u"second");
  EXPECT_EQ(b.Str(), u"second");
  BSTR out = nullptr;
  EXPECT_EQ(b.CopyTo(&out), S_OK);
  EXPECT_NE(out, b.Get());
  EXPECT_EQ(win::BstrView(out), u"second");
  SysFreeString(out);
  EXPECT_EQ(b.CopyTo(nullptr), E_POINTER);
  win::Bstr moved(std::move(b));
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(moved.Utf8(), "second");
  BSTR raw = moved.Detach();
  SysFreeString(raw);
}

TEST(Bstr, Utf8Helpers) {
  BSTR s = win::BstrFromUtf8("caf\xC3\xA9");
  EXPECT_EQ(win::BstrView(s), u"caf\u00E9");
  EXPECT_EQ(win::BstrToUtf8(s), "caf\xC3\xA9");
  SysFreeString(s);
  // FF cannot occur in UTF-8, and the result is null, not a partly converted string.
  EXPECT_EQ(win::BstrFromUtf8("\xFF"), nullptr);
}

TEST(Bstr, AllocationFailureSeam) {
  // Lets one allocation through and fails the next one; the third succeeds again.
  win::FailAllocations(1, 1);
  BSTR ok = SysAllocString(u"a");
  BSTR failed = SysAllocString(u"b");
  BSTR later = SysAllocString(u"c");
  win::FailAllocations(0, 0);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(failed, nullptr);
  EXPECT_NE(later, nullptr);
  SysFreeString(ok);
  SysFreeString(later);
  win::FailAllocations(0, 1);
  // A constructor cannot return null as SysAllocString does, so the failure comes out as an
  // exception.
  EXPECT_THROW(win::Bstr(u"x"), std::bad_alloc);
  win::FailAllocations(0, 0);
}

}  // namespace
