#include <gtest/gtest.h>

#include <string>

#include "rsparser/rstables.h"
#include "ver18e/utf.h"

TEST(TagTable, SortedAndNumberedByRow) {
  EXPECT_EQ(std::u16string(g_rsTagTable[0].name), u"");
  for (int32_t i = 0; i < RS_TAG_ROWS; ++i) {
    EXPECT_EQ(g_rsTagTable[i].token, i);
    if (i > 0) {
      EXPECT_LT(std::u16string_view(g_rsTagTable[i - 1].name), std::u16string_view(g_rsTagTable[i].name));
      EXPECT_EQ(FindTagToken(g_rsTagTable[i].name), i);
    }
  }
}

TEST(TagTable, Lookups) {
  struct Case {
    const char16_t* name;
    int32_t token;
  } cases[] = {{u"PAGE_BODY", 57}, {u"PAGEDEF", 55}, {u"PAGEDICT", 56}, {u"page_body", 0}, {u"Page", 0},
               {u"", 0},          {u"DOCUMENT", 29}, {u"RSCOMMANDS", 67}, {u"RSCOMMAND", 66}, {u"ALERTER", 1},
               {u"ZONE", 79},     {u"ZONES", 0},     {u"A", 0},          {u"ZZZ", 0},       {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(FindTagToken(c.name), c.token) << (c.name ? ver18e::Utf16ToUtf8(c.name) : "null");
}

TEST(LegacyNames, MapAndPassThrough) {
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.font.face")), u"font-family");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"class")), u"class");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.y")), u"y");
  for (const char16_t* id : {u"vq.id", u"vq.break.id", u"vq.report.id", u"vq.style.id"})
    EXPECT_EQ(std::u16string(MapLegacyStyleName(id)), u"id");
  EXPECT_EQ(std::u16string(MapLegacyStyleName(u"vq.col.autofit")), u"autofit-width");
  const char16_t* unmatched = u"vq.font.nothing";
  EXPECT_EQ(MapLegacyStyleName(unmatched), unmatched);
  const char16_t* modern = u"font-family";
  EXPECT_EQ(MapLegacyStyleName(modern), modern);
  EXPECT_EQ(MapLegacyStyleName(nullptr), nullptr);
  for (int32_t i = 0; i < RS_LEGACY_ROWS; ++i) {
    EXPECT_EQ(MapLegacyStyleName(g_rsLegacyNames[i].legacy), g_rsLegacyNames[i].property);
    if (i) {
      EXPECT_LT(std::u16string_view(g_rsLegacyNames[i - 1].legacy), std::u16string_view(g_rsLegacyNames[i].legacy));
    }
  }
}

TEST(TagSets, Membership) {
  EXPECT_TRUE(IsBlockTag(RS_CONTENT));
  EXPECT_TRUE(IsBlockTag(RS_CELL));
  EXPECT_FALSE(IsElementTag(RS_CONTENT));
  EXPECT_FALSE(IsElementTag(RS_REPORT));
  EXPECT_FALSE(IsContainerTag(RS_CELL));
  int bands = 0, dyn = 0, containers = 0, elements = 0, blocks = 0;
  for (int32_t t = 0; t < RS_TAG_ROWS; ++t) {
    bands += IsBandTag(t);
    dyn += IsDynamicBlockTag(t);
    containers += IsContainerTag(t);
    elements += IsElementTag(t);
    blocks += IsBlockTag(t);
  }
  EXPECT_EQ(bands, 7);
  EXPECT_EQ(dyn, 7);
  EXPECT_EQ(containers, 12);
  EXPECT_EQ(elements, 20);
  EXPECT_EQ(blocks, 21);
}

TEST(SafeCompareWide, NullsCompareEqual) {
  EXPECT_EQ(SafeCompareWide(nullptr, u"a"), 0);
  EXPECT_EQ(SafeCompareWide(u"a", nullptr), 0);
  EXPECT_EQ(SafeCompareWide(u"none", u"none"), 0);
  EXPECT_EQ(SafeCompareWide(u"b", u"a"), 1);
}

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
    for (int32_t i = 0; i + 1 < t.count; ++i) {
      if (i) {
        EXPECT_LT(std::u16string_view(t.rows[i - 1].keyword), std::u16string_view(t.rows[i].keyword)) << t.name;
      }
    }
  }
  EXPECT_EQ(MOSK::String2Token(u"cm", UnitKeywords, 9), 4);
  EXPECT_EQ(MOSK::String2Token(u"point", UnitKeywords, 9), 3);
  EXPECT_EQ(MOSK::String2Token(u"move", CommandActionKeywords, 5), 4);
  EXPECT_EQ(MOSK::String2Token(u"QUICK", TargetModeKeywords, 3), 1);
  EXPECT_EQ(MOSK::String2Token(u"left-top", VAttachTypeKeywords, 9), 1);
  EXPECT_EQ(MOSK::String2Token(u"pagemacro", ContentTypeKeywords, 8), 3);
}
