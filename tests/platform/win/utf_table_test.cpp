// The UTF-8 decoder's handling of each kind of invalid input, under every policy, and the
// UTF-16 side's handling of unpaired surrogates.
#include <gtest/gtest.h>

#include <string>

#include "win/utf.h"

namespace {

using win::Utf8Invalid;

// U+FFFD, the replacement character, held as a single UTF-16 unit so that it can stand between
// letters in the lists given to U().
constexpr char16_t R = 0xFFFD;
// The largest size_t value. No offset into a test string can reach it, so the tests use it to tell
// valid rows from invalid ones.
constexpr std::size_t kOk = static_cast<std::size_t>(-1);

// One input with the text expected under four replacement policies. For valid input the four texts
// agree, and eachByte then also serves as the expected result of the strict conversion.
struct Utf8Case {
  const char* what;
  std::string in;
  std::size_t failAt;  // offset kFail reports, kOk when the input is valid
  std::u16string eachByte;
  std::u16string subpart;
  std::u16string byPattern;
  std::u16string sequence;
};

std::u16string U(std::initializer_list<char16_t> units) { return std::u16string(units); }

// The policies differ in how many bytes one replacement stands for. E2 82 41 gives two under
// eachByte, byPattern and sequence, but one under subpart, which takes E2 82 as a unit. ED A0 80
// gives three under eachByte and one under the others. E2 41 at the end of the input loses its 'A'
// under byPattern, since E2 announces three bytes and only two are left; with a 'b' after it the
// 'A' survives. Some literals are split because a hex escape takes in all hex digits that follow:
// "\x41" and "b" in one literal would be a single escape.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", kOk, u"", u"", u"", u""},
    {"ascii", "plain text, long enough for the word loop", kOk,
     u"plain text, long enough for the word loop", u"plain text, long enough for the word loop",
     u"plain text, long enough for the word loop", u"plain text, long enough for the word loop"},
    {"all lengths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", kOk, u"a\u00E9\u20AC\U0001F600z",
     u"a\u00E9\u20AC\U0001F600z", u"a\u00E9\u20AC\U0001F600z", u"a\u00E9\u20AC\U0001F600z"},
    {"largest", "\xF4\x8F\xBF\xBF", kOk, u"\U0010FFFF", u"\U0010FFFF", u"\U0010FFFF",
     u"\U0010FFFF"},
    {"stray continuation", "ab\x80", 2, U({'a', 'b', R}), U({'a', 'b', R}), U({'a', 'b', R}),
     U({'a', 'b', R})},
    {"byte FF",
     "\xFF"
     "x",
     0, U({R, 'x'}), U({R, 'x'}), U({R, 'x'}), U({R, 'x'})},
    {"overlong C0",
     "\xC0\xAF"
     "x",
     0, U({R, R, 'x'}), U({R, R, 'x'}), U({R, 'x'}), U({R, R, 'x'})},
    {"overlong three bytes", "x\xE0\x80\xAF", 1, U({'x', R, R, R}), U({'x', R}), U({'x', R}),
     U({'x', R})},
    {"encoded surrogate", "\xED\xA0\x80", 0, U({R, R, R}), U({R}), U({R}), U({R})},
    {"above U+10FFFF", "ok\xF4\x90\x80\x80", 2, U({'o', 'k', R, R, R, R}), U({'o', 'k', R}),
     U({'o', 'k', R}), U({'o', 'k', R})},
    {"lead F5", "\xF5\x80\x80\x80", 0, U({R, R, R, R}), U({R, R, R, R}), U({R}), U({R, R, R, R})},
    {"bad second byte",
     "\xE2\x41"
     "b",
     0, U({R, 'A', 'b'}), U({R, 'A', 'b'}), U({R, 'A', 'b'}), U({R, 'A', 'b'})},
    {"bad third byte", "\xE2\x82\x41", 0, U({R, R, 'A'}), U({R, 'A'}), U({R, R, 'A'}),
     U({R, R, 'A'})},
    {"bad fourth byte", "\xF0\x9F\x98\x41", 0, U({R, R, R, 'A'}), U({R, 'A'}), U({R, R, R, 'A'}),
     U({R, R, R, 'A'})},
    {"truncated at the end", "abc\xE2\x82", 3, U({'a', 'b', 'c', R, R}), U({'a', 'b', 'c', R, R}),
     U({'a', 'b', 'c', R}), U({'a', 'b', 'c', R, R})},
    {"two bytes before text",
     "\xF0\x9F"
     "ab",
     0, U({R, R, 'a', 'b'}), U({R, 'a', 'b'}), U({R, R, 'a', 'b'}), U({R, R, 'a', 'b'})},
    {"cut by the end with text",
     "\xE2"
     "A",
     0, U({R, 'A'}), U({R, 'A'}), U({R}), U({R, 'A'})},
    {"embedded NUL", std::string("a\0b", 3), kOk, std::u16string(u"a\0b", 3),
     std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
};

TEST(UtfTable, Utf8UnderEveryPolicy) {
  for (const auto& c : kUtf8Cases) {
    SCOPED_TRACE(c.what);
    // Starts with text already in place, so the checks can tell appending from overwriting and see
    // whether a failed call left anything behind.
    std::u16string strict = u"keep";
    std::size_t at = 99;
    const bool ok = win::AppendUtf8AsUtf16(c.in, strict, Utf8Invalid::kFail, &at);
    if (c.failAt == kOk) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(strict, u"keep" + c.eachByte);
      EXPECT_TRUE(win::IsValidUtf8(c.in));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(at, c.failAt);
      EXPECT_EQ(strict, u"keep");  // a failed append leaves the text as it was
      EXPECT_FALSE(win::IsValidUtf8(c.in));
      EXPECT_THROW(win::Utf8ToUtf16(c.in), win::UtfError);
    }
    std::u16string each, sub, pattern, sequence;
    // Under the replacing policies the call succeeds for invalid input too; only kFail turns bad
    // bytes into a false result.
    EXPECT_TRUE(win::AppendUtf8AsUtf16(c.in, each, Utf8Invalid::kReplaceEachByte));
    EXPECT_TRUE(win::AppendUtf8AsUtf16(c.in, sub, Utf8Invalid::kReplaceSubpart));
    EXPECT_TRUE(win::AppendUtf8AsUtf16(c.in, pattern, Utf8Invalid::kReplaceByPattern));
    EXPECT_TRUE(win::AppendUtf8AsUtf16(c.in, sequence, Utf8Invalid::kReplaceSequence));
    EXPECT_EQ(each, c.eachByte);
    EXPECT_EQ(sub, c.subpart);
    EXPECT_EQ(pattern, c.byPattern);
    EXPECT_EQ(sequence, c.sequence);
    // The lossy shorthand is held to the same result as kReplaceEachByte, so a change of its
    // policy shows up here.
    EXPECT_EQ(win::Utf8ToUtf16Lossy(c.in), c.eachByte);

    // The buffer form writes no more units than there are bytes.
    std::u16string buffer(c.in.size() + 1, u'#');
    // One unit more than the byte count is allocated, and that last '#' is the guard checked
    // below. A four-byte sequence needs two units and a replaced byte needs one, so the output
    // can't outgrow the input length.
    const std::size_t n = win::Utf8ToUtf16Units(c.in, buffer.data(), Utf8Invalid::kReplaceSubpart);
    EXPECT_EQ(buffer.substr(0, n), c.subpart);
    EXPECT_EQ(buffer.back(), u'#');
  }
}

// There is one expected text here, not four, since an unpaired surrogate is a single unit and is
// replaced by itself. For valid rows the same field is the strict result.
struct Utf16Case {
  const char* what;
  std::u16string in;
  std::size_t failAt;
  std::string replaced;
};

// EF BF BD is U+FFFD in UTF-8. Offsets count UTF-16 units, not output bytes: in the last row five
// letters and U+00E9 fill units 0 to 5, so the stray low surrogate is reported at 6 although seven
// bytes come before it. A reversed pair gives two replacements, because a low surrogate can't open
// a pair.
const Utf16Case kUtf16Cases[] = {
    {"empty", u"", kOk, ""},
    {"ascii", u"plain text, long enough", kOk, "plain text, long enough"},
    {"all lengths", u"a\u00E9\u20AC\U0001F600z", kOk, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
    {"lone high", U({'a', 0xD800}), 1, "a\xEF\xBF\xBD"},
    {"lone low", U({0xDC00, 'b'}), 0,
     "\xEF\xBF\xBD"
     "b"},
    {"high before text", U({0xD83D, 'x', 'y'}), 0, "\xEF\xBF\xBDxy"},
    {"reversed pair", U({0xDE00, 0xD83D}), 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"after ascii run", U({'a', 'b', 'c', 'd', 'e', 0xE9, 0xDC00}), 6, "abcde\xC3\xA9\xEF\xBF\xBD"},
};

TEST(UtfTable, Utf16UnpairedSurrogates) {
  for (const auto& c : kUtf16Cases) {
    SCOPED_TRACE(c.what);
    std::string strict = "keep";
    std::size_t at = 99;
    const bool ok = win::AppendUtf16AsUtf8(c.in, strict, win::Utf16Invalid::kFail, &at);
    if (c.failAt == kOk) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(strict, "keep" + c.replaced);
      EXPECT_TRUE(win::IsValidUtf16(c.in));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(at, c.failAt);
      EXPECT_EQ(strict, "keep");
      EXPECT_FALSE(win::IsValidUtf16(c.in));
      EXPECT_THROW(win::Utf16ToUtf8(c.in), win::UtfError);
    }
    std::string replaced = ">";
    // Called without a policy, the append replaces and succeeds, which is how it differs from the
    // kFail call above.
    EXPECT_TRUE(win::AppendUtf16AsUtf8(c.in, replaced));
    EXPECT_EQ(replaced, ">" + c.replaced);
    EXPECT_EQ(win::Utf16ToUtf8Lossy(c.in), c.replaced);
  }
}

// The five code points cover one to four bytes in UTF-8, and the last two need surrogate pairs in
// UTF-16. Both strings are kept across the loop, so the overloads must append.
TEST(UtfTable, CodePoints) {
  std::string narrow;
  std::u16string wide;
  for (char32_t cp : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
    win::AppendCodePoint(narrow, cp);
    win::AppendCodePoint(wide, cp);
  }
  EXPECT_EQ(narrow, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(wide, u"A\u00E9\u20AC\U0001F600\U0010FFFF");
}

}  // namespace
