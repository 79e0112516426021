/*
 * Checks the lookup tables and small readers that the sub-parser relies on: tag names, legacy
 * style names, tag sets, keywords and plain numbers. The table tests walk the rows to prove their
 * order and then look names up, including ones that must not match. The number tests compare
 * ReadPlainInt and ReadPlainNumber with the general reader: the quick functions either give the
 * same value or return false and leave the output alone. That refusal is what lets a caller fall
 * back to the general reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rsparser/rstables.h"
#include "ver18e/numreader.h"
#include "ver18e/utf.h"

// A token is also its row number, so a new tag has to go into its sorted place and shifts the
// tokens after it. Strict order also rules out duplicate names.
TEST(TagTable, SortedAndNumberedByRow) {
  // Row 0 has the empty name, so token 0 can stand for "not found".
  EXPECT_EQ(std::u16string(g_rsTagTable[0].name), u"");
  for (int32_t i = 0; i < RS_TAG_ROWS; ++i) {
    EXPECT_EQ(g_rsTagTable[i].token, i);
    if (i > 0) {
      EXPECT_LT(std::u16string_view(g_rsTagTable[i - 1].name),
                std::u16string_view(g_rsTagTable[i].name));
      EXPECT_EQ(FindTagToken(g_rsTagTable[i].name), i);
    }
  }
}

// Order is by character code, not alphabetical by eye: the underscore comes after the capital
// letters, so PAGE_BODY is 57, behind PAGEDEF at 55 and PAGEDICT at 56. Null, empty and wrongly
// cased names all give 0.
TEST(TagTable, Lookups) {
  struct Case {
    const char16_t* name;
    int32_t token;
  } cases[] = {{u"PAGE_BODY", 57}, {u"PAGEDEF", 55}, {u"PAGEDICT", 56}, {u"page_body", 0},
               {u"Page", 0},       {u"", 0},         {u"DOCUMENT", 29}, {u"RSCOMMANDS", 67},
               {u"RSCOMMAND", 66}, {u"ALERTER", 1},  {u"ZONE", 79},     {u"ZONES", 0},
               {u"A", 0},          {u"ZZZ", 0},      {nullptr, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FindTagToken(c.name), c.token) << (c.name ? ver18e::Utf16ToUtf8(c.name) : "null");
}

TEST(LegacyNames, MapAndPassThrough) {
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.font.face")), u"font-family");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"class")), u"class");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.y")), u"y");
  // Several legacy names may lead to one property, so the mapping can't be reversed.
  for (const char16_t* id : {u"vq.id", u"vq.break.id", u"vq.report.id", u"vq.style.id"})
    EXPECT_EQ(std::u16string(MapLegacyStyleName(id)), u"id");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.col.autofit")), u"autofit-width");
  const char16_t* unmatched = u"vq.font.nothing";
  // Pointers are compared here, not text: a name without a match comes back as the very same
  // pointer, even with the legacy prefix, and no copy is made.
  EXPECT_EQ(MapLegacyStyleName(unmatched), unmatched);
  const char16_t* modern = u"font-family";
  EXPECT_EQ(MapLegacyStyleName(modern), modern);
  EXPECT_EQ(MapLegacyStyleName(nullptr), nullptr);
  for (int32_t i = 0; i < RS_LEGACY_ROWS; ++i) {
    EXPECT_EQ(MapLegacyStyleName(g_rsLegacyNames[i].legacy), g_rsLegacyNames[i].property);
    if (i) {
      EXPECT_LT(std::u16string_view(g_rsLegacyNames[i - 1].legacy),
                std::u16string_view(g_rsLegacyNames[i].legacy));
    }
  }
}

// Which names of the tag table each set holds: every tag is asked, so a tag that is missing, one
// too many or one that moved to a neighbouring row shows by name.
TEST(TagSets, Membership) {
  using Names = std::vector<std::u16string>;
  // Takes its list by value and returns the sorted copy. Both sides need it, since one list is in
  // table order and the other is grouped by kind.
  auto sorted = [](Names n) {
    std::sort(n.begin(), n.end());
    return n;
  };
  const Names bands = {u"BAG",         u"HSTRIPE",   u"VSTRIPE",    u"WOB",
                       u"PAGE_HEADER", u"PAGE_BODY", u"PAGE_FOOTER"};
  const Names dynamic = {u"FORM",   u"GRAPH",    u"HTABLE", u"SECTION",
                         u"VTABLE", u"XELEMENT", u"XTABLE"};
  // The sets build on each other: 7 bands and 5 graph parts make 12 containers, 7 dynamic blocks
  // and CELL bring the elements to 20, and CONTENT makes 21 blocks. A tag added to an inner set
  // must therefore show up in the outer ones too.
  Names containers = bands;
  containers.insert(containers.end(), {u"GAXIS", u"GAXISLABEL", u"GBODY", u"GDATA", u"GTITLE"});
  Names elements = containers;
  elements.insert(elements.end(), dynamic.begin(), dynamic.end());
  elements.push_back(u"CELL");
  Names blocks = elements;
  blocks.push_back(u"CONTENT");
  const struct {
    const char* set;
    bool (*holds)(int32_t);
    Names names;
  } sets[] = {
      {"band", IsBandTag, bands},
      {"dynamic block", IsDynamicBlockTag, dynamic},
      {"container", IsContainerTag, containers},
      {"element", IsElementTag, elements},
      {"block", IsBlockTag, blocks},
  };
  for (const auto& set : sets) {
    Names held;
    // The loop starts at row 0, so the empty name is asked as well and must belong to no set.
    for (int32_t t = 0; t < RS_TAG_ROWS; ++t)
      if (set.holds(t)) held.push_back(g_rsTagTable[t].name);
    EXPECT_EQ(sorted(held), sorted(set.names)) << set.set;
  }
  EXPECT_FALSE(IsElementTag(RS_REPORT));
}

TEST(SafeCompareWide, NullsCompareEqual) {
  // A null on either side counts as equal, so a zero result alone does not prove that two texts
  // match.
  EXPECT_EQ(SafeCompareWide(nullptr, u"a"), 0);
  EXPECT_EQ(SafeCompareWide(u"a", nullptr), 0);
  EXPECT_EQ(SafeCompareWide(u"none", u"none"), 0);
  EXPECT_EQ(SafeCompareWide(u"b", u"a"), 1);
}

// Each table ends with a row whose keyword is null and whose token is the default. An unknown
// keyword yields that token, which is not zero everywhere: 2 for ScaleType and -1 for
// CommandAction, for example.
TEST(KeywordTables, SortedExactAndDefaults) {
  struct Table {
    const char* name;
    const MOSK::s_keywordtype* rows;
    int32_t count;
    int16_t def;
  } tables[] = {
      {"HAttachType", HAttachTypeKeywords, HAttachTypeKeywordsRows, 0},
      {"VAttachType", VAttachTypeKeywords, VAttachTypeKeywordsRows, 0},
      {"HAlign", HAlignKeywords, HAlignKeywordsRows, 0},
      {"VAlign", VAlignKeywords, VAlignKeywordsRows, 0},
      {"ContentType", ContentTypeKeywords, ContentTypeKeywordsRows, 0},
      {"ContentWhat", ContentWhatKeywords, ContentWhatKeywordsRows, 0},
      {"Duplicate", DuplicateKeywords, DuplicateKeywordsRows, 0},
      {"ZoneType", ZoneTypeKeywords, ZoneTypeKeywordsRows, 0},
      {"AxisDirection", AxisDirectionKeywords, AxisDirectionKeywordsRows, 1},
      {"AxisEnd", AxisEndKeywords, AxisEndKeywordsRows, 0},
      {"ScaleType", ScaleTypeKeywords, ScaleTypeKeywordsRows, 2},
      {"WallType", WallTypeKeywords, WallTypeKeywordsRows, 0},
      {"ShapeType", ShapeTypeKeywords, ShapeTypeKeywordsRows, 0},
      {"LegendBox", LegendBoxKeywords, LegendBoxKeywordsRows, 0},
      {"PageOrientation", PageOrientationKeywords, PageOrientationKeywordsRows, 1},
      {"GraphOrientation", GraphOrientationKeywords, GraphOrientationKeywordsRows, 1},
      {"YesNo", YesNoKeywords, YesNoKeywordsRows, 0},
      {"YesNoDefaultYes", YesNoDefaultYesKeywords, YesNoDefaultYesKeywordsRows, 1},
      {"TargetMode", TargetModeKeywords, TargetModeKeywordsRows, 0},
      {"Unit", UnitKeywords, UnitKeywordsRows, 0},
      {"CommandAction", CommandActionKeywords, CommandActionKeywordsRows, -1},
  };
  for (const Table& t : tables) {
    EXPECT_EQ(t.rows[t.count - 1].keyword, nullptr) << t.name;
    EXPECT_EQ(t.rows[t.count - 1].token, t.def) << t.name;
    EXPECT_EQ(MOSK::String2Token(u"no such keyword", t.rows, t.count), t.def) << t.name;
    // The bound leaves out the closing row, whose null keyword can't be turned into a string view.
    for (int32_t i = 0; i + 1 < t.count; ++i) {
      if (i) {
        EXPECT_LT(std::u16string_view(t.rows[i - 1].keyword),
                  std::u16string_view(t.rows[i].keyword))
            << t.name;
      }
    }
  }
  // Tokens do not follow the row order: "cm" sorts before "point" but has the higher token.
  EXPECT_EQ(MOSK::String2Token(u"cm", UnitKeywords, 9), 4);
  EXPECT_EQ(MOSK::String2Token(u"point", UnitKeywords, 9), 3);
  EXPECT_EQ(MOSK::String2Token(u"move", CommandActionKeywords, 5), 4);
  EXPECT_EQ(MOSK::String2Token(u"QUICK", TargetModeKeywords, 3), 1);
  EXPECT_EQ(MOSK::String2Token(u"left-top", VAttachTypeKeywords, 9), 1);
  EXPECT_EQ(MOSK::String2Token(u"pagemacro", ContentTypeKeywords, 8), 3);
}

namespace {
// The general reader's value of a whole attribute text, as the sub-parser base reads it.
bool ReaderInt(const std::u16string& t, int32_t& v) {
  // Starting from true means that a reader which never writes the flag counts as failed.
  bool failed = true;
  ver18e::ClassicLocale::numReader()->get(t.data(), t.data() + t.size(), v, failed);
  return !failed;
}
// The same for decimals; the type of v selects the reader's overload.
bool ReaderNumber(const std::u16string& t, double& v) {
  bool failed = true;
  ver18e::ClassicLocale::numReader()->get(t.data(), t.data() + t.size(), v, failed);
  return !failed;
}
}  // namespace

TEST(PlainNumbers, IntegersReadAsTheReaderReadsThem) {
  for (const char16_t* t : {u"0", u"7", u"007", u"42", u"123456789", u"999999999", u"000000001"}) {
    // The two start values differ, so two readers that both left their output alone could not pass
    // as equal.
    int32_t plain = -1, general = -2;
    ASSERT_TRUE(ReadPlainInt(t, plain)) << ver18e::Utf16ToUtf8(t);
    ASSERT_TRUE(ReaderInt(t, general));
    EXPECT_EQ(plain, general) << ver18e::Utf16ToUtf8(t);
  }
  // Left to the general reader, which also names the attribute when it fails.
  for (const char16_t* t : {u"", u" 1", u"1 ", u"+1", u"-1", u"1x", u"1.0", u"1000000000",
                            u"2147483648", u"\uFF11", u"abc"}) {
    // A value no text here contains, to show that a refusal leaves the output untouched. The
    // nine-digit limit goes by length: 1000000000 would fit 32 bits but is refused all the same,
    // which keeps every accepted number clear of overflow.
    int32_t v = 77;
    EXPECT_FALSE(ReadPlainInt(t, v)) << ver18e::Utf16ToUtf8(t);
    EXPECT_EQ(v, 77);
  }
  int32_t v = 77;
  EXPECT_FALSE(ReadPlainInt(nullptr, v));
}

// At most 15 digits are accepted, leading zeros included. Such a digit run is below 10^15 and so
// exact in a double, and one division by an exact power of ten then rounds correctly.
TEST(PlainNumbers, DecimalsAreTheCorrectlyRoundedValue) {
  std::vector<std::u16string> texts = {u"0",
                                       u"0.1",
                                       u"0.2",
                                       u"0.3",
                                       u"1.5",
                                       u"2.54",
                                       u"25.4",
                                       u"0.5",
                                       u"007.50",
                                       u"123456789012345",
                                       u"0.00000000000001",
                                       u"99999999.9999999",
                                       u"1.00000000000000",
                                       u"3.14159265358979"};
  // Digit runs of every length and fraction position, with a fixed pseudo-random sequence.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // The sequence starts from a constant, so a failing text comes up again on every run.
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int digits = 1 + static_cast<int>((seed >> 33) % 15);
    // The position runs from 0 to digits - 1, and 0 means no point at all. With 5 digits and
    // position 2 the text has the form 12.345, so a point always has digits on both sides.
    const int point = static_cast<int>((seed >> 20) % digits);
    std::u16string t;
    uint64_t d = seed;
    for (int k = 0; k < digits; ++k, d = d * 2862933555777941757ull + 3037000493ull) {
      if (k == point && k > 0) t.push_back(u'.');
      // The digit is taken from the higher bits, because the low bits of such a multiplicative
      // sequence repeat after short periods.
      t.push_back(static_cast<char16_t>(u'0' + (d >> 40) % 10));
    }
    texts.push_back(t);
  }
  for (const std::u16string& t : texts) {
    double plain = -1, general = -2;
    ASSERT_TRUE(ReadPlainNumber(t.c_str(), plain)) << ver18e::Utf16ToUtf8(t.c_str());
    ASSERT_TRUE(ReaderNumber(t, general));
    // Comparing the bytes catches a difference in the last bit and would also tell 0 from -0.
    EXPECT_EQ(std::memcmp(&plain, &general, sizeof plain), 0) << ver18e::Utf16ToUtf8(t.c_str());
  }
  // Refused forms: no digit on one side of the point, blanks, signs, exponents, a second point,
  // more than 15 digits, and words.
  for (const char16_t* t : {u"", u".5", u"5.", u" 1", u"1 ", u"+1", u"-1", u"1e3", u"1E3", u"1.2.3",
                            u"1234567890123456", u"0.1234567890123456", u"1,5", u"inf", u"nan"}) {
    double v = 77;
    EXPECT_FALSE(ReadPlainNumber(t, v)) << ver18e::Utf16ToUtf8(t);
    EXPECT_EQ(v, 77);
  }
}

TEST(PlainNumbers, LeftToTheGeneralReaderWithoutTheFacet) {
  ver18e::ClassicLocale::SetNumReaderPresent(false);
  int32_t i = 5;
  double d = 5;
  // The results are stored and judged only after the reader is back. The switch is static, so
  // leaving it off would affect whatever runs next.
  const bool readInt = ReadPlainInt(u"12", i);
  const bool readNumber = ReadPlainNumber(u"1.5", d);
  ver18e::ClassicLocale::SetNumReaderPresent(true);
  EXPECT_FALSE(readInt);
  EXPECT_FALSE(readNumber);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 5);
}
