// Page-number texts into formula codes.
#include <gtest/gtest.h>

#include "rsparser/pageformula.h"
#include "vplib/izu.h"

namespace {
// The result string is preloaded with a marker, so a call that builds no formula shows up as
// unchanged text; `made` receives the returned flag for callers that need it.
std::u16string Convert(const char16_t* text, bool* made = nullptr) {
  ucs2string out(u"untouched");
  bool ok = ConvertPageTextToFormula(ucs2string(text), out);
  if (made) *made = ok;
  return out.to_u16string();
}
}  // namespace

// The first piece of a formula opens with $f301 and later ones with $f302; literal text follows
// $l, with quotes and backslashes escaped by a backslash and $ doubled. A backslash before the
// bracket hides a field only at the start of the text: \[page] stays literal, but ab\[pages] keeps
// the backslash as text and still yields the field.
TEST(PageFormula, Conversions) {
  struct Case {
    const char16_t* text;
    const char16_t* formula;  // "untouched": no formula built
  } cases[] = {
      {u"[page]", u"$f301$f509$f456$f457$"},
      {u"Page [page] of [pages]",
       u"$f301$lPage $f302$f509$f456$f457$f302$l of $f302$f510$f456$f457$"},
      {u"a\"b\\c$d", u"$f301$la\\\"b\\\\c$$d$"},
      {u"[total]", u"$f301$l[total]$"},
      {u"[]", u"$f301$l[]$"},
      {u"\\[page]", u"$f301$l[page]$"},
      {u"x [page", u"$f301$lx $f302$l[page$"},
      {u"", u"untouched"},
      {u"\\", u"untouched"},
      {u"ab\\[pages]", u"$f301$lab\\\\$f302$f510$f456$f457$"},
      {u"[page]\\", u"$f301$f509$f456$f457$"},
      {u"[a\\]b]", u"$f301$l[a]b]$"},
      {u"[pa\\ge]", u"$f301$l[pa\\\\ge]$"},
      {u"[$]", u"$f301$l[$$]$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(c.text), std::u16string(c.formula)) << ucs2string(c.text);
  // Starts as true so that the false seen below must come from the call.
  bool made = true;
  Convert(u"", &made);
  EXPECT_FALSE(made);
  Convert(u"[page]", &made);
  EXPECT_TRUE(made);
}

// A start equal to the length (3) is accepted, while one past it (4) throws.
TEST(PageFormula, TokenizerSubstringBounds) {
  const ucs2string text(u"abc");
  PageTextTokenizer t(text);
  t.Substring(1, 99);  // the count is cut at the end
  t.Substring(3, 1);
  try {
    t.Substring(4, 1);
    ADD_FAILURE() << "no exception";
  } catch (const ZuException& e) {
    // The hex literal is unsigned, so it is cast to match the signed code.
    EXPECT_EQ(e.code(), static_cast<int32_t>(0x80041128));
  }
}

// Fields holding escaped brackets: a backslash goes, a doubled backslash leaves one, and the
// scan runs from the field's second-last code unit towards its start.
TEST(PageFormula, EscapedFields) {
  // Backslashes are dropped only if the closed field holds an escaped bracket: [p\a\[g] loses
  // both, while [pa\ge] in the table above keeps its one. What remains is then escaped for the
  // formula, so [\\\]] shrinks to [\]] and comes out as [\\]].
  struct Case {
    const char16_t* text;
    const char16_t* formula;
  } cases[] = {
      {u"[\\[]", u"$f301$l[[]$"},
      {u"[\\]]", u"$f301$l[]]$"},
      {u"[\\\\\\]]", u"$f301$l[\\\\]]$"},
      {u"[a\\\\b\\]c]", u"$f301$l[a\\\\b]c]$"},
      {u"[\\[\\[\\[]", u"$f301$l[[[[]$"},
      {u"[\\]\\]\\]]", u"$f301$l[]]]]$"},
      {u"[x\\]\\\\]", u"$f301$l[x]\\\\]$"},
      {u"[\\\\\\\\\\[]", u"$f301$l[\\\\\\\\[]$"},
      {u"[\\[page\\]]", u"$f301$l[[page]]$"},
      {u"[p\\a\\[g]", u"$f301$l[pa[g]$"},
      {u"[\\[\\]\\[\\]]", u"$f301$l[[][]]$"},
      {u"[ab\\[]", u"$f301$l[ab[]$"},
      {u"[\\[\\\\]", u"$f301$l[[\\\\]$"},
      {u"[\\\\[]", u"$f301$l[\\\\\\\\[]$"},
      {u"[\\[x\\\\\\\\y]", u"$f301$l[[x\\\\\\\\y]$"},
      {u"[\\[\\\\\\[\\\\]", u"$f301$l[[\\\\[\\\\]$"},
      {u"[a\\]]b[\\[c]", u"$f301$l[a]]$f302$lb$f302$l[[c]$"},
      {u"[\\[abc", u"$f301$l[\\\\[abc$"},
      {u"[\\[\\]", u"$f301$l[\\\\[\\\\]$"},
      {u"[\\]", u"$f301$l[\\\\]$"},
      {u"[\\[]]", u"$f301$l[[]$f302$l]$"},
      {u"[q\\\\\\[\\\\\\]r]", u"$f301$l[q\\\\[\\\\]r]$"},
      {u"[pa\\[ge]", u"$f301$l[pa[ge]$"},
      {u"[\\\\page\\]]", u"$f301$l[\\\\page]]$"},
      {u"[page\\[]", u"$f301$l[page[]$"},
      {u"x[\\[\\\\\\\\\\\\]y", u"$f301$lx$f302$l[[\\\\\\\\\\\\]$f302$ly$"},
      {u"[\\a\\]\\b]", u"$f301$l[a]b]$"},
      {u"[\\]a\\\\\\\\]", u"$f301$l[]a\\\\\\\\]$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Convert(c.text), std::u16string(c.formula)) << ucs2string(c.text);
}

// Long texts: a field of many escaped brackets, and literal text that needs escapes throughout.
TEST(PageFormula, LongTexts) {
  // The closing bracket is left off here and added in the call, since without it the backslashes
  // would stay.
  std::u16string field = u"[", unescaped;
  for (int i = 0; i < 5000; ++i) {
    field += u"\\[";
    unescaped += u'[';
  }
  EXPECT_EQ(Convert((field + u"]").c_str()), u"$f301$l[" + unescaped + u"]$");

  // Each group of four units grows to seven: a stays single, the other three double.
  std::u16string literal, escaped;
  for (int i = 0; i < 3000; ++i) {
    literal += u"a\"$\\";
    escaped += u"a\\\"$$\\\\";
  }
  // The last group's backslash lands right before [pages], yet the field is still recognised
  // because other text precedes it.
  EXPECT_EQ(Convert((literal + u"[pages]").c_str()),
            u"$f301$l" + escaped + u"$f302$f510$f456$f457$");
}
