// Tables of the report-specification vocabulary.  All are sorted by UTF-16 code units.
#include "rsparser/rstables.h"

#include <cstring>

#include "ver18e/numreader.h"

// Turns names from a report specification into numbers or newer names, and sorts tag tokens into
// families. Tag text goes through a hash index that is filled from the tag table during
// compilation, so FindTagToken needs no setup at run time; this is why the table is constexpr here
// although the header declares it as extern const. Legacy attribute names are found by binary
// search, and keyword tables are plain data for callers. The tag predicates build on one another,
// and the two number readers accept simple decimal text, leaving the rest to the caller's general
// reader.
constexpr RSTagRow g_rsTagTable[RS_TAG_ROWS] = {
    {u"", 0},
    {u"ALERTER", 1},
    {u"ALERTER_ACTIONS", 2},
    {u"ALERTER_DICT", 3},
    {u"ALERTER_ITEM", 4},
    {u"ALTSTYLE", 5},
    {u"ALTSTYLES", 6},
    {u"AXIS", 7},
    {u"AXIS_ATT", 8},
    {u"BACKGROUND", 9},
    {u"BAG", 10},
    {u"BLOCK", 11},
    {u"BLOCKINFO", 12},
    {u"BLOCKINFOS", 13},
    {u"BORDER", 14},
    {u"BREAK", 15},
    {u"BREAKS", 16},
    {u"CELL", 17},
    {u"COLINFO", 18},
    {u"CONTENT", 19},
    {u"DATA", 20},
    {u"DATA_ALERTER_CONDS", 21},
    {u"DATA_AXIS", 22},
    {u"DATA_BLOCK", 23},
    {u"DATA_BREAK", 24},
    {u"DATA_CTXT", 25},
    {u"DATA_EXPR", 26},
    {u"DATA_REPORT", 27},
    {u"DATA_SPEC", 28},
    {u"DOCUMENT", 29},
    {u"FOLDINFO", 30},
    {u"FOLDINFOS", 31},
    {u"FONT", 32},
    {u"FORM", 33},
    {u"FORMAT", 34},
    {u"GAXIS", 35},
    {u"GAXISLABEL", 36},
    {u"GBODY", 37},
    {u"GDATA", 38},
    {u"GDATALABEL", 39},
    {u"GLEGEND", 40},
    {u"GMARKER", 41},
    {u"GRAPH", 42},
    {u"GRID", 43},
    {u"GSCALE", 44},
    {u"GSHAPE", 45},
    {u"GSHAPES", 46},
    {u"GTITLE", 47},
    {u"GWALL", 48},
    {u"HALIGN", 49},
    {u"HLINKCOLOR", 50},
    {u"HSTRIPE", 51},
    {u"HTABLE", 52},
    {u"MARGIN", 53},
    {u"PAGE", 54},
    {u"PAGEDEF", 55},
    {u"PAGEDICT", 56},
    {u"PAGE_BODY", 57},
    {u"PAGE_FOOTER", 58},
    {u"PAGE_HEADER", 59},
    {u"PLIST", 60},
    {u"PLUGINFO", 61},
    {u"PVAL", 62},
    {u"RECORDS", 63},
    {u"REPORT", 64},
    {u"ROWINFO", 65},
    {u"RSCOMMAND", 66},
    {u"RSCOMMANDS", 67},
    {u"SCALING", 68},
    {u"SECTION", 69},
    {u"STYLE", 70},
    {u"STYLEDICT", 71},
    {u"UIDATA", 72},
    {u"VALIGN", 73},
    {u"VSTRIPE", 74},
    {u"VTABLE", 75},
    {u"WOB", 76},
    {u"XELEMENT", 77},
    {u"XTABLE", 78},
    {u"ZONE", 79},
};

// MapLegacyStyleName searches this table by halves, so a new row must go in at its code-unit
// position, and RS_LEGACY_ROWS must grow with it. The full stop sorts before letters, which puts
// "vq.col.width" ahead of "vq.colspan". Several old names may share one property: "vq.break.id",
// "vq.id", "vq.report.id" and "vq.style.id" all give "id", so the mapping cannot be reversed.
const RSLegacyNameRow g_rsLegacyNames[RS_LEGACY_ROWS] = {
    {u"class", u"class"},
    {u"stylesheet", u"stylesheet"},
    {u"vq.alerters", u"alerters"},
    {u"vq.altstyle.freq", u"alternate-style-frequency"},
    {u"vq.autofitheight", u"autofit-height"},
    {u"vq.autofitwidth", u"autofit-width"},
    {u"vq.back.fill", u"background-fill"},
    {u"vq.back.halign", u"background-h-align"},
    {u"vq.back.innerheight", u"background-inner-height"},
    {u"vq.back.innerwidth", u"background-inner-width"},
    {u"vq.back.name", u"background-name"},
    {u"vq.back.rgb", u"background-color"},
    {u"vq.back.type", u"background-type"},
    {u"vq.back.url", u"background-image"},
    {u"vq.back.valign", u"background-v-align"},
    {u"vq.bborder.rgb", u"border-bottom-color"},
    {u"vq.bborder.thick", u"border-bottom-width"},
    {u"vq.bborder.type", u"border-bottom-style"},
    {u"vq.bookmark", u"bookmark"},
    {u"vq.bpad", u"padding-bottom"},
    {u"vq.break.id", u"id"},
    {u"vq.break.newpage", u"break-newpage"},
    {u"vq.break.onepage", u"break-onepage"},
    {u"vq.cell.content", u"cell-content"},
    {u"vq.cell.formatnumber", u"cell-formatnumber"},
    {u"vq.cell.type", u"cell-type"},
    {u"vq.cell.what", u"cell-what"},
    {u"vq.col", u"col"},
    {u"vq.col.autofit", u"autofit-width"},
    {u"vq.col.lpad", u"padding-left"},
    {u"vq.col.newpage", u"h-newpage"},
    {u"vq.col.onepage", u"h-onepage"},
    {u"vq.col.rpad", u"padding-right"},
    {u"vq.col.width", u"width"},
    {u"vq.colspan", u"colspan"},
    {u"vq.container.hspacing", u"h-spacing"},
    {u"vq.container.vspacing", u"v-spacing"},
    {u"vq.dup.hbreak", u"dup-h-break"},
    {u"vq.dup.type", u"dup-type"},
    {u"vq.dup.vbreak", u"dup-v-break"},
    {u"vq.font.bold", u"font-weight-bold"},
    {u"vq.font.face", u"font-family"},
    {u"vq.font.italic", u"font-style-italic"},
    {u"vq.font.orientation", u"font-orientation"},
    {u"vq.font.rgb", u"color"},
    {u"vq.font.size", u"font-size"},
    {u"vq.font.strike", u"text-decoration-line-through"},
    {u"vq.font.underline", u"text-decoration-underline"},
    {u"vq.halign", u"h-align"},
    {u"vq.hattach.to", u"h-attach-to"},
    {u"vq.hattach.type", u"h-attach-type"},
    {u"vq.heverypage", u"h-everypage"},
    {u"vq.hide", u"hide"},
    {u"vq.hlink.activergb", u"active-color"},
    {u"vq.hlink.hoverrgb", u"hover-color"},
    {u"vq.hlink.linkrgb", u"link-color"},
    {u"vq.hlink.visitedrgb", u"visited-color"},
    {u"vq.hnewpage", u"h-newpage"},
    {u"vq.honepage", u"h-onepage"},
    {u"vq.id", u"id"},
    {u"vq.lborder.rgb", u"border-left-color"},
    {u"vq.lborder.thick", u"border-left-width"},
    {u"vq.lborder.type", u"border-left-style"},
    {u"vq.lpad", u"padding-left"},
    {u"vq.minheight", u"min-height"},
    {u"vq.minwidth", u"min-width"},
    {u"vq.name", u"name"},
    {u"vq.neveralternate", u"never-alternate"},
    {u"vq.rborder.rgb", u"border-right-color"},
    {u"vq.rborder.thick", u"border-right-width"},
    {u"vq.rborder.type", u"border-right-style"},
    {u"vq.report.id", u"id"},
    {u"vq.report.name", u"name"},
    {u"vq.report.page", u"page"},
    {u"vq.report.style", u"style"},
    {u"vq.row", u"row"},
    {u"vq.row.autofit", u"autofit-height"},
    {u"vq.row.bpad", u"padding-bottom"},
    {u"vq.row.height", u"height"},
    {u"vq.row.newpage", u"v-newpage"},
    {u"vq.row.onepage", u"v-onepage"},
    {u"vq.row.tpad", u"padding-top"},
    {u"vq.rowspan", u"rowspan"},
    {u"vq.rpad", u"padding-right"},
    {u"vq.style", u"style"},
    {u"vq.style.id", u"id"},
    {u"vq.style.parent", u"parent-style"},
    {u"vq.tborder.rgb", u"border-top-color"},
    {u"vq.tborder.thick", u"border-top-width"},
    {u"vq.tborder.type", u"border-top-style"},
    {u"vq.text.halign", u"text-align"},
    {u"vq.text.valign", u"text-v-align"},
    {u"vq.text.wrap", u"text-wrap"},
    {u"vq.tpad", u"padding-top"},
    {u"vq.valign", u"v-align"},
    {u"vq.vattach.to", u"v-attach-to"},
    {u"vq.vattach.type", u"v-attach-type"},
    {u"vq.veverypage", u"v-everypage"},
    {u"vq.vnewpage", u"v-newpage"},
    {u"vq.vonepage", u"v-onepage"},
    {u"vq.x", u"x"},
    {u"vq.y", u"y"},
};

// Keeps the horizontal half of an attachment point: 1 for left, 2 for right, 0 where the name has
// no horizontal part. The vertical half of the same eight names is in VAttachTypeKeywords, so
// "right-top" gives 2 here and 1 there.
const MOSK::s_keywordtype HAttachTypeKeywords[9] = {
    {u"bottom", 0},       {u"left", 1},      {u"left-bottom", 1}, {u"left-top", 1}, {u"right", 2},
    {u"right-bottom", 2}, {u"right-top", 2}, {u"top", 0},         {nullptr, 0},
};
// The vertical half: 1 for top, 2 for bottom, 0 for plain "left" and "right". The keywords must
// stay the same as in HAttachTypeKeywords, or a name would resolve on one axis alone.
const MOSK::s_keywordtype VAttachTypeKeywords[9] = {
    {u"bottom", 2},       {u"left", 0},      {u"left-bottom", 2}, {u"left-top", 1}, {u"right", 0},
    {u"right-bottom", 2}, {u"right-top", 1}, {u"top", 1},         {nullptr, 0},
};
// The numbers run parallel to VAlignKeywords: left and top are 1, center 2, right and bottom 4,
// and the page-relative forms 5 to 7 in the same order. The value 3 is not used in either table.
const MOSK::s_keywordtype HAlignKeywords[8] = {
    {u"center", 2},   {u"left", 1},      {u"none", 0},  {u"pagecenter", 6},
    {u"pageleft", 5}, {u"pageright", 7}, {u"right", 4}, {nullptr, 0},
};
const MOSK::s_keywordtype VAlignKeywords[8] = {
    {u"bottom", 4},     {u"center", 2},  {u"none", 0}, {u"pagebottom", 7},
    {u"pagecenter", 6}, {u"pagetop", 5}, {u"top", 1},  {nullptr, 0},
};
// "const", "text", "url" and "urlpic" all collapse to 1, so the number alone does not tell which
// of them was written.
const MOSK::s_keywordtype ContentTypeKeywords[8] = {
    {u"const", 1}, {u"formula", 2}, {u"none", 0},   {u"pagemacro", 3},
    {u"text", 1},  {u"url", 1},     {u"urlpic", 1}, {nullptr, 0},
};
const MOSK::s_keywordtype ContentWhatKeywords[5] = {
    {u"html", 2}, {u"text", 0}, {u"urlpic", 3}, {u"weblink", 1}, {nullptr, 0},
};
const MOSK::s_keywordtype DuplicateKeywords[5] = {
    {u"center", 1}, {u"none", 0}, {u"remove", 2}, {u"repeat", 3}, {nullptr, 0},
};
// The numbers do not follow the sorted row order: header is 2 and footer 3. No keyword has 0, so
// the value of the closing row stays distinct from a real zone.
const MOSK::s_keywordtype ZoneTypeKeywords[4] = {
    {u"body", 1},
    {u"footer", 3},
    {u"header", 2},
    {nullptr, 0},
};
// The closing row carries 1, the number of "ascending", and not the 0 found in many of the other
// tables.
const MOSK::s_keywordtype AxisDirectionKeywords[3] = {
    {u"ascending", 1},
    {u"descending", 0},
    {nullptr, 1},
};
const MOSK::s_keywordtype AxisEndKeywords[5] = {
    {u"both", 0}, {u"maxonly", 2}, {u"minonly", 1}, {u"none", 3}, {nullptr, 0},
};
// The closing row repeats the 2 of "decimal".
const MOSK::s_keywordtype ScaleTypeKeywords[3] = {
    {u"decimal", 2},
    {u"log", 1},
    {nullptr, 2},
};
const MOSK::s_keywordtype WallTypeKeywords[4] = {
    {u"floor", 2},
    {u"left", 1},
    {u"right", 0},
    {nullptr, 0},
};
const MOSK::s_keywordtype ShapeTypeKeywords[7] = {
    {u"circle", 3}, {u"default", 0}, {u"diamond", 4}, {u"none", 1},
    {u"square", 5}, {u"star", 2},    {nullptr, 0},
};
const MOSK::s_keywordtype LegendBoxKeywords[5] = {
    {u"atbottom", 3}, {u"atleft", 2}, {u"atright", 1}, {u"none", 0}, {nullptr, 0},
};
const MOSK::s_keywordtype PageOrientationKeywords[3] = {
    {u"landscape", 2},
    {u"portrait", 1},
    {nullptr, 1},
};
const MOSK::s_keywordtype GraphOrientationKeywords[3] = {
    {u"horizontal", 0},
    {u"vertical", 1},
    {nullptr, 1},
};
const MOSK::s_keywordtype YesNoKeywords[3] = {
    {u"no", 0},
    {u"yes", 1},
    {nullptr, 0},
};
// Differs from YesNoKeywords in the closing row alone, which holds 1 here and 0 there; the choice
// of table therefore decides what that row stands for.
const MOSK::s_keywordtype YesNoDefaultYesKeywords[3] = {
    {u"no", 0},
    {u"yes", 1},
    {nullptr, 1},
};
const MOSK::s_keywordtype TargetModeKeywords[3] = {
    {u"ALL", 2},
    {u"QUICK", 1},
    {nullptr, 0},
};
// Long and short spellings share a number: "centimeter" and "cm" are 4, "millimeter" and "mm" are
// 5. The closing row has the same 0 as "metric".
const MOSK::s_keywordtype UnitKeywords[9] = {
    {u"centimeter", 4}, {u"cm", 4}, {u"inch", 1},  {u"metric", 0}, {u"milliinch", 2},
    {u"millimeter", 5}, {u"mm", 5}, {u"point", 3}, {nullptr, 0},
};
// The closing row holds -1, which lies outside the actions 1 to 4 and so cannot be taken for one
// of them.
const MOSK::s_keywordtype CommandActionKeywords[5] = {
    {u"add", 1}, {u"delete", 3}, {u"move", 4}, {u"update", 2}, {nullptr, -1},
};

namespace {

// Code-unit comparison of zero-terminated texts.
int CompareUnits(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // The difference is tested before the terminator, so a text that is a prefix of the other
    // sorts first: its zero is less than any further unit. Neither pointer may be null.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == 0) return 0;
  }
}

}  // namespace

namespace {

// Tag rows by a hash of their first four units (every tag name has at least three; the fourth
// may be the terminator), with linear probing; built at compile time.  Row 0 (the empty name)
// is never stored: 0 marks a free slot.
constexpr uint32_t kTagSlots = 256;

// The mask works as a remainder because kTagSlots is a power of two, and it keeps any input,
// non-ASCII units too, within 0 to 255. For "BAG" the sum is 66*52 + 65*68 + 71*20 + 0 = 9272,
// which gives slot 56.
constexpr uint32_t TagHash(char16_t a, char16_t b, char16_t c, char16_t d) {
  return (a * 52u + b * 68u + c * 20u + d * 87u) & (kTagSlots - 1);
}

// Open-addressed index from hash slot to tag row. With 79 names in 256 slots there are always free
// slots, which is what ends the probe for an unknown name. A row number must fit in a byte, so the
// table cannot pass 255 rows in this form.
struct TagSlots {
  uint8_t row[kTagSlots];
  constexpr TagSlots() : row() {
    for (int r = 1; r < RS_TAG_ROWS; ++r) {
      const char16_t* n = g_rsTagTable[r].name;
      // Reaching this throw during constant evaluation stops the build, so a tag name that is too
      // short cannot get into the index. The check also makes reading n[3] valid on the next line.
      if (!n[0] || !n[1] || !n[2]) throw "tag names have at least three units";
      // Names that agree in their first four units start at the same slot: the nine that begin
      // with "DATA" all hash to 187 and spread over the slots after it.
      uint32_t h = TagHash(n[0], n[1], n[2], n[3]);
      while (row[h]) h = (h + 1) & (kTagSlots - 1);
      row[h] = static_cast<uint8_t>(r);
    }
  }
};
constexpr TagSlots kTagSlotTable;

// Whether `a` equals the tag name `b`; both have at least four readable units (three or more
// units and the terminator), compared first in one step.
bool SameTagName(const char16_t* a, const char16_t* b) {
  // Copying the bytes avoids the alignment and aliasing trouble of reading a char16_t array
  // through a 64-bit pointer.
  uint64_t headA, headB;
  std::memcpy(&headA, a, sizeof headA);
  std::memcpy(&headB, b, sizeof headB);
  if (headA != headB) return false;
  // The heads are equal here, so a zero in the fourth unit ends both names. Otherwise neither has
  // ended and the unit at index 4 can be read in both.
  if (a[3] == 0) return true;
  for (a += 4, b += 4;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

}  // namespace

int32_t FindTagToken(const char16_t* name, int32_t) {
  // Stopping at the first zero keeps the reads inside a short name, and three non-zero units
  // guarantee that name[3] is readable. Names under three units cannot be tags and give 0.
  if (!name || !name[0] || !name[1] || !name[2]) return 0;
  // Must use the same hash and the same step as the TagSlots constructor, or stored names would be
  // missed. The full comparison is needed because different names can share a slot.
  for (uint32_t h = TagHash(name[0], name[1], name[2], name[3]);; h = (h + 1) & (kTagSlots - 1)) {
    const int r = kTagSlotTable.row[h];
    if (r == 0) return 0;
    if (SameTagName(name, g_rsTagTable[r].name)) return g_rsTagTable[r].token;
  }
}

// A miss hands back the caller's own pointer, so such a result lives no longer than the caller's
// buffer, while a hit points into the static table. Names already in the new form, such as
// "width", pass through this way. For "vq.x" the search visits rows 50, 76, 89, 95, 98 and then
// 100, where it matches.
const char16_t* MapLegacyStyleName(const char16_t* name) {
  if (!name) return nullptr;
  int32_t low = 0, high = RS_LEGACY_ROWS - 1;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int c = CompareUnits(name, g_rsLegacyNames[mid].legacy);
    if (c == 0) return g_rsLegacyNames[mid].property;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return name;
}

// A null argument gives the same 0 as equal texts, so a caller that must tell them apart has to
// test for null first. Otherwise the sign gives the order: "ab" against "ad" is -2.
int32_t SafeCompareWide(const char16_t* a, const char16_t* b) {
  if (!a || !b) return 0;
  for (;; ++a, ++b) {
    if (*a != *b) return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
    if (*a == 0) return 0;
  }
}

bool IsBandTag(int32_t t) {
  switch (t) {
    case RS_BAG:
    case RS_HSTRIPE:
    case RS_VSTRIPE:
    case RS_WOB:
    case RS_PAGE_HEADER:
    case RS_PAGE_BODY:
    case RS_PAGE_FOOTER:
      return true;
    default:
      return false;
  }
}

bool IsDynamicBlockTag(int32_t t) {
  switch (t) {
    case RS_FORM:
    case RS_GRAPH:
    case RS_HTABLE:
    case RS_SECTION:
    case RS_VTABLE:
    case RS_XELEMENT:
    case RS_XTABLE:
      return true;
    default:
      return false;
  }
}

// Adds five graph parts to the bands. RS_GRAPH itself is not among them; it counts as a dynamic
// block.
bool IsContainerTag(int32_t t) {
  switch (t) {
    case RS_GAXIS:
    case RS_GAXISLABEL:
    case RS_GBODY:
    case RS_GDATA:
    case RS_GTITLE:
      return true;
    default:
      return IsBandTag(t);
  }
}

bool IsElementTag(int32_t t) { return IsContainerTag(t) || IsDynamicBlockTag(t) || t == RS_CELL; }

// The widest of the sets: bands are containers, containers and dynamic blocks are elements, and
// elements are blocks. A tag added to an inner set thus changes the answer of each set around it.
// RS_BLOCK and RS_NOTAG are in none of them.
bool IsBlockTag(int32_t t) { return IsElementTag(t) || t == RS_CONTENT; }

bool ReadPlainInt(const char16_t* t, int32_t& out) {
  if (!t) return false;
  int32_t v = 0;
  int digits = 0;
  for (; *t >= u'0' && *t <= u'9'; ++t) {
    // Nine digits reach at most 999999999, which fits in int32_t, so the multiplication cannot
    // overflow. Leading zeros count as digits too, so ten digits are refused even when the value
    // is small.
    if (++digits > 9) return false;
    v = v * 10 + (*t - u'0');
  }
  // Rejects empty text and anything left after the digits. `out` is written after this test, so a
  // refusal leaves it alone.
  if (digits == 0 || *t != 0 || !ver18e::ClassicLocale::numReader()) return false;
  out = v;
  return true;
}

// The integer of all digits and the power of ten below it are exact doubles, so their quotient
// is the correctly rounded value of the text, which is what the reader gives.
bool ReadPlainNumber(const char16_t* t, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (!t) return false;
  int64_t m = 0;
  int digits = 0, fraction = 0;
  // Takes up to 16 digits, one more than allowed, so that an overlong number is noticed and
  // refused below; 16 digits still fit in int64_t.
  for (; *t >= u'0' && *t <= u'9' && digits <= 15; ++t, ++digits) m = m * 10 + (*t - u'0');
  if (digits == 0) return false;
  if (*t == u'.') {
    for (++t; *t >= u'0' && *t <= u'9' && digits + fraction <= 15; ++t, ++fraction)
      m = m * 10 + (*t - u'0');
    // A point needs digits on both sides: "5." fails here, and ".5" has already failed for want of
    // a leading digit.
    if (fraction == 0) return false;
  }
  // Fifteen digits stay below 2^53, which is what makes the integer exact as a double. With at
  // least one digit before the point, `fraction` is at most 14 and stays inside kPowers.
  if (digits + fraction > 15 || *t != 0 || !ver18e::ClassicLocale::numReader()) return false;
  // "12.50" arrives as m = 1250 with fraction = 2, and 1250 / 100 gives 12.5. One division rounds
  // once, whereas adding up tenths and hundredths would round repeatedly.
  out = static_cast<double>(m) / kPowers[fraction];
  return true;
}
