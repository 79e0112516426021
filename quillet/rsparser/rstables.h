#pragma once
// The closed vocabulary of the report-specification format: tag table, legacy attribute names,
// keyword tables, tag sets.
#include <cstdint>

#include "mosk/mosk.h"

// Tag tokens: the row numbers of the tag table (0 = no tag).
enum RS_ETagType : int32_t {
  RS_NOTAG = 0,
  RS_ALERTER = 1,
  RS_ALERTER_ACTIONS = 2,
  RS_ALERTER_DICT = 3,
  RS_ALERTER_ITEM = 4,
  RS_ALTSTYLE = 5,
  RS_ALTSTYLES = 6,
  RS_AXIS = 7,
  RS_AXIS_ATT = 8,
  RS_BACKGROUND = 9,
  RS_BAG = 10,
  RS_BLOCK = 11,
  RS_BLOCKINFO = 12,
  RS_BLOCKINFOS = 13,
  RS_BORDER = 14,
  RS_BREAK = 15,
  RS_BREAKS = 16,
  RS_CELL = 17,
  RS_COLINFO = 18,
  RS_CONTENT = 19,
  RS_DATA = 20,
  RS_DATA_ALERTER_CONDS = 21,
  RS_DATA_AXIS = 22,
  RS_DATA_BLOCK = 23,
  RS_DATA_BREAK = 24,
  RS_DATA_CTXT = 25,
  RS_DATA_EXPR = 26,
  RS_DATA_REPORT = 27,
  RS_DATA_SPEC = 28,
  RS_DOCUMENT = 29,
  RS_FOLDINFO = 30,
  RS_FOLDINFOS = 31,
  RS_FONT = 32,
  RS_FORM = 33,
  RS_FORMAT = 34,
  RS_GAXIS = 35,
  RS_GAXISLABEL = 36,
  RS_GBODY = 37,
  RS_GDATA = 38,
  RS_GDATALABEL = 39,
  RS_GLEGEND = 40,
  RS_GMARKER = 41,
  RS_GRAPH = 42,
  RS_GRID = 43,
  RS_GSCALE = 44,
  RS_GSHAPE = 45,
  RS_GSHAPES = 46,
  RS_GTITLE = 47,
  RS_GWALL = 48,
  RS_HALIGN = 49,
  RS_HLINKCOLOR = 50,
  RS_HSTRIPE = 51,
  RS_HTABLE = 52,
  RS_MARGIN = 53,
  RS_PAGE = 54,
  RS_PAGEDEF = 55,
  RS_PAGEDICT = 56,
  RS_PAGE_BODY = 57,
  RS_PAGE_FOOTER = 58,
  RS_PAGE_HEADER = 59,
  RS_PLIST = 60,
  RS_PLUGINFO = 61,
  RS_PVAL = 62,
  RS_RECORDS = 63,
  RS_REPORT = 64,
  RS_ROWINFO = 65,
  RS_RSCOMMAND = 66,
  RS_RSCOMMANDS = 67,
  RS_SCALING = 68,
  RS_SECTION = 69,
  RS_STYLE = 70,
  RS_STYLEDICT = 71,
  RS_UIDATA = 72,
  RS_VALIGN = 73,
  RS_VSTRIPE = 74,
  RS_VTABLE = 75,
  RS_WOB = 76,
  RS_XELEMENT = 77,
  RS_XTABLE = 78,
  RS_ZONE = 79,
};
constexpr int32_t RS_TAG_ROWS = 80;

struct RSTagRow {
  const char16_t* name;
  int32_t token;
};
extern const RSTagRow g_rsTagTable[RS_TAG_ROWS];

struct RSLegacyNameRow {
  const char16_t* legacy;
  const char16_t* property;
};
constexpr int32_t RS_LEGACY_ROWS = 102;
extern const RSLegacyNameRow g_rsLegacyNames[RS_LEGACY_ROWS];

// Token of the tag named exactly `name` (code unit for code unit), 0 when none or null.  The
// length is not used.
int32_t FindTagToken(const char16_t* name, int32_t length = 0);
// Property name of a legacy generic-property name; `name` itself when no row matches.
const char16_t* MapLegacyStyleName(const char16_t* name);
// Difference of the first differing code units; 0 when equal or when either is null.
int32_t SafeCompareWide(const char16_t* a, const char16_t* b);

// Plain decimal texts read as the classic number reader reads a whole attribute value: at most
// 9 digits for an integer; digits with an optional fraction, 15 digits in all, for a number.
// False, with `out` untouched, for anything else (signs, blanks, exponents, longer digit runs,
// trailing text) and when the classic locale has no number reader: the caller then uses the
// general reader, which also gives the messages.
bool ReadPlainInt(const char16_t* text, int32_t& out);
bool ReadPlainNumber(const char16_t* text, double& out);

bool IsBandTag(int32_t tag);
bool IsDynamicBlockTag(int32_t tag);
bool IsContainerTag(int32_t tag);
bool IsElementTag(int32_t tag);
bool IsBlockTag(int32_t tag);

// Keyword tables; each is passed with its row count (keywords + 1).
#define RS_KEYWORD_TABLE(name, rows)           \
  extern const MOSK::s_keywordtype name[rows]; \
  constexpr int32_t name##Rows = rows;
RS_KEYWORD_TABLE(HAttachTypeKeywords, 9)
RS_KEYWORD_TABLE(VAttachTypeKeywords, 9)
RS_KEYWORD_TABLE(HAlignKeywords, 8)
RS_KEYWORD_TABLE(VAlignKeywords, 8)
RS_KEYWORD_TABLE(ContentTypeKeywords, 8)
RS_KEYWORD_TABLE(ContentWhatKeywords, 5)
RS_KEYWORD_TABLE(DuplicateKeywords, 5)
RS_KEYWORD_TABLE(ZoneTypeKeywords, 4)
RS_KEYWORD_TABLE(AxisDirectionKeywords, 3)
RS_KEYWORD_TABLE(AxisEndKeywords, 5)
RS_KEYWORD_TABLE(ScaleTypeKeywords, 3)
RS_KEYWORD_TABLE(WallTypeKeywords, 4)
RS_KEYWORD_TABLE(ShapeTypeKeywords, 7)
RS_KEYWORD_TABLE(LegendBoxKeywords, 5)
RS_KEYWORD_TABLE(PageOrientationKeywords, 3)
RS_KEYWORD_TABLE(GraphOrientationKeywords, 3)
RS_KEYWORD_TABLE(YesNoKeywords, 3)
RS_KEYWORD_TABLE(YesNoDefaultYesKeywords, 3)
RS_KEYWORD_TABLE(TargetModeKeywords, 3)
RS_KEYWORD_TABLE(UnitKeywords, 9)
RS_KEYWORD_TABLE(CommandActionKeywords, 5)
#undef RS_KEYWORD_TABLE
