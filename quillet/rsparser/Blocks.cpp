// Reports, page sections, records per page, dynamic blocks (tables, sections, forms) and bands,
// with the block attributes every block element carries.
#include <string>
#include <utility>

#include "common/logging.h"
#include "common/status.h"
#include "common/strings.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

namespace {

// Turns the start tags of reports, page sections and blocks into spec objects and hangs them on
// the object of the enclosing element. The handlers that create a block share one path: the
// factory makes the element, BlockAttributes indexes the attribute list in a single pass,
// setBlockAttributes and ApplySpacing copy the values onto the element, and only then is it
// attached to its father and pushed on the element stack. PushChildPadding has to follow
// setBlockAttributes, because both use m_padding and a block's CHILDPADDING applies to what it
// encloses, not to itself.
const quillet::LogSite kBlockAttributesSite{
    "kresubparserRS.cpp", 6409,
    "void __cdecl SubParseRSXml::setBlockAttributes(const enum RS_ETagType,const struct "
    "ZuXmlAttributeValue *,struct VirEzi::ReportSpec::ireElementSpec *)"};

using VirEzi::ReportSpec::LocalizedLabel;

// Element kinds and creation messages of the dynamic blocks and bands.
struct BlockKind {
  int32_t token;
  int32_t kind;
  const char* createMessage;
};
// The kind is the number handed to createElement, so it has to agree with the factory. Page
// sections are not listed here: StartPageZone asks for kind 11 directly.
constexpr BlockKind kBlockKinds[] = {
    {RS_HTABLE, 0, "can't create HTABLE"},   {RS_VTABLE, 1, "can't create VTABLE"},
    {RS_XTABLE, 2, "can't create XTABLE"},   {RS_SECTION, 3, "can't create SECTION"},
    {RS_FORM, 4, "can't create FORM"},       {RS_HSTRIPE, 6, "can't create HSTRIPE"},
    {RS_VSTRIPE, 7, "can't create VSTRIPE"}, {RS_BAG, 8, "can't create BAG"},
    {RS_WOB, 12, "can't create WOB"},
};
// Row of kBlockKinds by tag token (0, the first row, for the tokens not listed).
struct KindRows {
  // Zero-filled before the constructor runs, so a token without a row of its own reads as row 0,
  // the same value RS_HTABLE has. The table is built at compile time, so a token in kBlockKinds
  // that is not below RS_TAG_ROWS stops the build.
  uint8_t row[RS_TAG_ROWS];
  constexpr KindRows() : row() {
    for (size_t i = 0; i < sizeof kBlockKinds / sizeof kBlockKinds[0]; ++i)
      row[kBlockKinds[i].token] = static_cast<uint8_t>(i);
  }
};
constexpr KindRows kKindRows;
const BlockKind& KindOf(int32_t token) {
  // The first row stands for the tokens not listed: unreachable, every token routed here is.
  return kBlockKinds[token > 0 && token < RS_TAG_ROWS ? kKindRows.row[token] : 0];
}
}  // namespace

// Several tags share one handler, which tells them apart by the token it is given. A new dynamic
// block or band needs a row here and one in kBlockKinds, otherwise KindOf would treat it as an
// HTABLE.
const SubParseRSXml::HandlerRow* SubParseRSXml::DocumentRoadHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_DOCUMENT, &SubParseRSXml::StartDocumentInCommand},
      {RS_REPORT, &SubParseRSXml::StartReport},
      {RS_PAGE_HEADER, &SubParseRSXml::StartPageZone},
      {RS_PAGE_BODY, &SubParseRSXml::StartPageZone},
      {RS_PAGE_FOOTER, &SubParseRSXml::StartPageZone},
      {RS_RECORDS, &SubParseRSXml::StartRecords},
      {RS_FORM, &SubParseRSXml::StartDynamicBlock},
      {RS_HTABLE, &SubParseRSXml::StartDynamicBlock},
      {RS_SECTION, &SubParseRSXml::StartDynamicBlock},
      {RS_VTABLE, &SubParseRSXml::StartDynamicBlock},
      {RS_XTABLE, &SubParseRSXml::StartDynamicBlock},
      {RS_BAG, &SubParseRSXml::StartBagOrWob},
      {RS_WOB, &SubParseRSXml::StartBagOrWob},
      {RS_HSTRIPE, &SubParseRSXml::StartStripe},
      {RS_VSTRIPE, &SubParseRSXml::StartStripe},
  };
  count = sizeof rows / sizeof rows[0];
  return rows;
}

namespace {
// The position of a name is its Slot value, so this list and the Slot enumeration must change
// together. Names must also stay grouped by ascending first letter, because LetterRanges walks
// them once in that order.
constexpr const char16_t* kBlockAttributeNames[SubParseRSXml::BlockAttributes::Count] = {
    u"ALERT_ID",
    u"ATTACHTO",
    u"ATTACHTYPE",
    u"AUTOFIT_HEIGHT",
    u"AUTOFIT_WIDTH",
    u"BID",
    u"BPADDING",
    u"CHILDPADDING",
    u"COL",
    u"COLSPAN",
    u"DUPLICATE",
    u"HALIGN",
    u"HATTACHTO",
    u"HBRID",
    u"HEIGHT",
    u"HIDE",
    u"HSPACING",
    u"INDEX",
    u"LPADDING",
    u"NAME",
    u"NEWPAGE",
    u"ONEPAGE",
    u"ONEVERYPAGE",
    u"PADDING",
    u"ROW",
    u"ROWSPAN",
    u"RPADDING",
    u"SID",
    u"SPACING",
    u"TPADDING",
    u"VALIGN",
    u"VATTACHTO",
    u"VBRID",
    u"VSPACING",
    u"WIDTH",
    u"X",
    u"Y"};

// First slot of each first letter 'A'..'Z', and the end: the names are sorted, so the slots of
// one letter follow each other.
struct LetterRanges {
  // Entry i is the first slot of a letter and entry i + 1 is where that letter ends. The five
  // names in A give first[0] = 0 and first[1] = 5, and the two in B give first[2] = 7. E has no
  // names, so first[4] and first[5] are both 11 and its range is empty.
  uint8_t first[27];
  constexpr LetterRanges() : first() {
    int slot = 0;
    for (int letter = 0; letter < 26; ++letter) {
      first[letter] = static_cast<uint8_t>(slot);
      // The slot only moves forward. A name placed after a later letter would never match again,
      // and the walk would stop there, leaving that name and the ones behind it out of reach.
      while (slot < SubParseRSXml::BlockAttributes::Count &&
             kBlockAttributeNames[slot][0] == u'A' + letter)
        ++slot;
    }
    first[26] = static_cast<uint8_t>(slot);
  }
};

// Compares up to and including the terminator, so a prefix does not count as equal. It stops at
// the first difference and therefore never reads past the end of the shorter string.
bool SameTail(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// The base readers' value of a found attribute: an attribute without a value reads as "".
const char16_t* ValueOf(const ZuXmlAttributeValue* att) { return att->value ? att->value : u""; }

}  // namespace

const char16_t* SubParseRSXml::BlockAttributes::Name(Slot s) { return kBlockAttributeNames[s]; }

// Finds the slot by first letter, then second unit, then the tail; Count means the name is not a
// block attribute. ROWSPAN starts in the R range at ROW, where the second unit O agrees but the
// tails WSPAN and W differ, and matches on the next candidate. The comparison is case-sensitive,
// and an empty name is turned away by the range test on its first unit.
SubParseRSXml::BlockAttributes::Slot SubParseRSXml::BlockAttributes::SlotOf(const char16_t* name) {
  static constexpr LetterRanges ranges;
  const char16_t c = name[0];
  if (c < u'A' || c > u'Z') return Count;
  // Names of one letter mostly differ in their second unit: it is compared before the rest.
  const char16_t second = name[1];
  for (int s = ranges.first[c - u'A'], end = ranges.first[c - u'A' + 1]; s < end; ++s) {
    const char16_t* candidate = kBlockAttributeNames[s];
    // The test for second == 0 settles one-letter names such as X without touching name + 2, which
    // would lie beyond the terminator.
    if (candidate[1] == second && (second == 0 || SameTail(name + 2, candidate + 2)))
      return static_cast<Slot>(s);
  }
  return Count;
}

// The list ends at the entry with a null name, and a null list yields no attributes. Names that
// are not block attributes are passed over, and of a repeated attribute the first one counts.
SubParseRSXml::BlockAttributes::BlockAttributes(const ZuXmlAttributeValue* atts) {
  for (const ZuXmlAttributeValue* a = atts; a && a->name; ++a) {
    const Slot s = SlotOf(a->name);
    if (s != Count && !Has(s)) {
      // Only the pointer is kept, so the caller's attribute list must outlive this index.
      at[s] = a;
      present |= Bit(s);
    }
  }
}

// The result says whether the attribute is present, not whether its value was a plain number.
// Plain integers are read directly; other text goes to the general reader, which is given att
// itself as the start of the list. When the attribute is absent, out is left alone, so callers set
// their default beforehand.
bool SubParseRSXml::SlotInt(const ZuXmlAttributeValue* att, int32_t token, int32_t& out) {
  if (!att) return false;
  if (!att->value || !ReadPlainInt(att->value, out))
    FindOptionalAttributeInt(att->name, att, token, out);
  return true;
}

// Works like SlotInt: false means absent and leaves out untouched. Text that ReadPlainNumber does
// not take goes to FindAttributeFloat with 0.0 as its default.
bool SubParseRSXml::SlotFloat(const ZuXmlAttributeValue* att, double& out) {
  if (!att) return false;
  bool found = false;
  if (!att->value || !ReadPlainNumber(att->value, out))
    out = FindAttributeFloat(att->name, att, 0.0, found);
  return true;
}

// Absence and an explicit 0 give the same result here, which suits the attachment targets, where 0
// means that there is nothing to attach to.
int32_t SubParseRSXml::SlotIntOrZero(const ZuXmlAttributeValue* att) {
  if (!att) return 0;
  int32_t v = 0;
  bool found = false;
  if (!att->value || !ReadPlainInt(att->value, v)) v = FindAttributeInt(att->name, att, 0, found);
  return v;
}

void SubParseRSXml::setBlockAttributes(RS_ETagType tag, const ZuXmlAttributeValue* atts,
                                       ireElementSpec* element) {
  setBlockAttributes(tag, BlockAttributes(atts), element);
}

// Copies the common attributes onto a newly created element that offers a property map. Order
// matters within it: general settings such as ATTACHTO and PADDING are applied before their
// specific forms, so the specific call is the last one made. Both branches for the coordinates
// insist on a unit manager, so a caller that goes on to convert spacing or child padding knows
// there is one.
void SubParseRSXml::setBlockAttributes(RS_ETagType tag, const BlockAttributes& atts,
                                       ireElementSpec* element) {
  using A = BlockAttributes;
  izu_ptr<irePropertyMapSpec> map;
  if (!element || izu_QueryInto(element, izu_IdOf<irePropertyMapSpec>(), map) < 0 || !map)
    Fail("Cannot get property map on block");
  const ucs2string noExpression;

  // Returns false without touching token when the attribute is absent. The callers test this first
  // with &&, so a token left over from an earlier keyword is never applied.
  auto keyword = [&](A::Slot s, int32_t rows, const MOSK::s_keywordtype* table, int16_t& token) {
    const ZuXmlAttributeValue* a = atts[s];
    if (!a) return false;
    token = MOSK::String2Token(ValueOf(a), table, rows);
    return true;
  };
  // A token other than 0 counts as yes. As with keyword, value changes only if the attribute is
  // present, which is why one variable can serve all the flags below.
  auto flag = [&](A::Slot s, bool& value) {
    int16_t token = 0;
    if (!keyword(s, YesNoKeywordsRows, YesNoKeywords, token)) return false;
    value = token != 0;
    return true;
  };

  // Block id, recorded before it is set.
  int32_t bid = 0;
  // An absent BID leaves 0, which is treated exactly like BID="0": the block has no id of its own
  // yet.
  SlotInt(atts[A::BID], tag, bid);
  if (bid < 0) Fail("Negative BID not allowed");
  const int32_t scope = BlockScope();
  if (bid > 0) {
    // Ids are collected per scope: explicit ones in m_usedIds, and the elements that have none in
    // m_idless.
    m_usedIds[scope].push_back(bid);
  } else {
    // The address of the scope's list is cached after the first lookup. This depends on m_idless
    // leaving its lists in place when entries for other scopes are added.
    IdlessMap::mapped_type*& list = m_idlessLists[scope];
    if (!list) list = &m_idless[scope];
    list->emplace_back(element);
  }
  if (element->setBlockId(bid) < 0) Fail("can't set block id");

  int32_t sid = 0;
  if (SlotInt(atts[A::SID], tag, sid) && element->setStyleId(sid) < 0) Fail("can't set style id");

  if (const ZuXmlAttributeValue* a = atts[A::NAME]) {
    if (map->setProperty(70, LocalizedLabel{ucs2string(ValueOf(a)), ucs2string::null_string()},
                         noExpression) < 0)
      Fail("Failed to set name on block");
  }

  // An absent coordinate is not used: only the unit manager's presence is asked for.
  if (!atts.Any(A::Bit(A::X) | A::Bit(A::Y))) {
    if (!m_unit) Fail("unit manager has not been set");
  } else {
    double xv = 0.0, yv = 0.0;
    const bool hasX = SlotFloat(atts[A::X], xv);
    const bool hasY = SlotFloat(atts[A::Y], yv);
    if (!m_unit) Fail("unit manager has not been set");
    // Conversion waits until the unit manager has been checked. A coordinate that is absent or
    // converts to a negative value leaves its property unset and raises no error.
    const int32_t x = hasX ? ToMetric(xv) : 0, y = hasY ? ToMetric(yv) : 0;
    if (hasX && x >= 0 && map->setProperty(112, static_cast<int>(x), noExpression) < 0)
      Fail("Cannot set x on block");
    if (hasY && y >= 0 && map->setProperty(113, static_cast<int>(y), noExpression) < 0)
      Fail("Cannot set y on block");
  }

  // WIDTH and HEIGHT as ReadSize reads them.
  if (atts.Any(A::Bit(A::WIDTH) | A::Bit(A::HEIGHT))) {
    // The -1 stands for "not given". Absent sizes and negative results are both stopped by the
    // tests for >= 0, while a size of 0 is passed on.
    int32_t width = -1, height = -1;
    if (!m_unit) Fail("unit manager has not been set");
    double v = 0.0;
    if (SlotFloat(atts[A::WIDTH], v)) width = SizeToMetric(v);
    if (SlotFloat(atts[A::HEIGHT], v)) height = SizeToMetric(v);
    if (width >= 0 && element->setMinimalWidth(width) < 0) Fail("can't set MinimalWidth");
    if (height >= 0 && element->setMinimalHeight(height) < 0) Fail("can't set MinimalHeight");
  }

  bool on = false;
  if (atts.Any(A::Bit(A::AUTOFIT_WIDTH) | A::Bit(A::AUTOFIT_HEIGHT) | A::Bit(A::ONEPAGE) |
               A::Bit(A::NEWPAGE) | A::Bit(A::ONEVERYPAGE))) {
    if (flag(A::AUTOFIT_WIDTH, on) && element->setAutofitWidth(on) < 0)
      Fail("can't set block autofit width");
    if (flag(A::AUTOFIT_HEIGHT, on) && element->setAutofitHeight(on) < 0)
      Fail("can't set block autofit height");
    // ONEPAGE sets both directions, whereas NEWPAGE and ONEVERYPAGE below set only the Y one.
    if (flag(A::ONEPAGE, on)) {
      if (element->setOnePageY(on) < 0) Fail("can't set OnePageY");
      if (element->setOnePageX(on) < 0) Fail("can't set OnePageX");
    }
    if (flag(A::NEWPAGE, on) && element->setNewPageY(on) < 0) Fail("can't set NewPageY");
    if (flag(A::ONEVERYPAGE, on) && element->setRepeatingY(on) < 0) Fail("can't set RepeatingY");
  }

  // Attachment: one ATTACHTYPE keyword split into its vertical and horizontal parts.
  // Without the keyword the vertical and horizontal attachments take their tables' closing tokens.
  // Nothing is set without one of the attachment attributes.
  if (atts.Any(A::Bit(A::ATTACHTYPE) | A::Bit(A::ATTACHTO) | A::Bit(A::VATTACHTO) |
               A::Bit(A::HATTACHTO))) {
    // An ATTACHTYPE without a value becomes an empty string and still goes through the keyword
    // tables; only a missing attribute gives null.
    const char16_t* attachType = atts[A::ATTACHTYPE] ? ValueOf(atts[A::ATTACHTYPE]) : nullptr;
    const int32_t vPart =
        attachType ? MOSK::String2Token(attachType, VAttachTypeKeywords, VAttachTypeKeywordsRows)
                   : VAttachTypeKeywords[VAttachTypeKeywordsRows - 1].token;
    const int32_t hPart =
        attachType ? MOSK::String2Token(attachType, HAttachTypeKeywords, HAttachTypeKeywordsRows)
                   : HAttachTypeKeywords[HAttachTypeKeywordsRows - 1].token;
    // ATTACHTO serves both directions, but a direction whose part is 0 is left alone. VATTACHTO
    // and HATTACHTO come afterwards: with ATTACHTO="5" and HATTACHTO="7" the horizontal target is
    // set to 5 and then to 7, with the same hPart, and the vertical one stays at 5.
    const int32_t attachTo = SlotIntOrZero(atts[A::ATTACHTO]);
    if (attachTo != 0 && attachType) {
      if (vPart != 0 && element->setVAttachment(attachTo, vPart) < 0)
        Fail("can't set block vattachment");
      if (hPart != 0 && element->setHAttachment(attachTo, hPart) < 0)
        Fail("can't set block hattachment");
    }
    const int32_t vAttachTo = SlotIntOrZero(atts[A::VATTACHTO]);
    if (vAttachTo != 0 && attachType && element->setVAttachment(vAttachTo, vPart) < 0)
      Fail("can't set block vattachment");
    // Unlike ATTACHTO, this applies without an ATTACHTYPE too, and hPart is then the closing token
    // of the horizontal table.
    const int32_t hAttachTo = SlotIntOrZero(atts[A::HATTACHTO]);
    if (hAttachTo != 0 && element->setHAttachment(hAttachTo, hPart) < 0)
      Fail("can't set block hattachment");
  }

  if (atts.Any(A::Bit(A::HALIGN) | A::Bit(A::VALIGN) | A::Bit(A::INDEX) | A::Bit(A::HIDE))) {
    int16_t align = 0;
    if (keyword(A::HALIGN, HAlignKeywordsRows, HAlignKeywords, align) &&
        element->setHAlign(align) < 0)
      Fail("can't set block halign");
    if (keyword(A::VALIGN, VAlignKeywordsRows, VAlignKeywords, align) &&
        element->setVAlign(align) < 0)
      Fail("can't set block valign");
    if (flag(A::INDEX, on) && element->setIndex(on) < 0) Fail("can't set block index");
    if (flag(A::HIDE, on) && element->setHide(on) < 0) Fail("can't set bock hide");
  }

  // Padding: the block's own, else the child padding of the innermost enclosing band.
  double pv = 0.0;
  const bool found = SlotFloat(atts[A::PADDING], pv);
  int32_t padding = found ? ToMetric(pv) : -1;
  // A negative PADDING is treated as if it were absent, but one that converts to 0 counts and
  // overrides the enclosing band. With 20 on top of m_padding and no PADDING, all four sides get
  // 20; with -1 there, or an empty stack, the sides are not touched.
  if (!found || padding < 0) padding = m_padding.empty() ? -1 : m_padding.back();
  if (padding >= 0) {
    if (element->setTopPadding(padding) < 0 || element->setBottomPadding(padding) < 0 ||
        element->setRightPadding(padding) < 0 || element->setLeftPadding(padding) < 0)
      Fail("can't set bock padding");
  }
  struct Side {
    A::Slot slot;
    int32_t (ireElementSpec::*set)(int32_t);
  };
  // The single sides come after the common padding and so replace it for that side only. With
  // PADDING="10" and LPADDING="4" the left side is set from 10 and then from 4, while the other
  // three keep the value from 10.
  static const Side sides[] = {{A::LPADDING, &ireElementSpec::setLeftPadding},
                               {A::RPADDING, &ireElementSpec::setRightPadding},
                               {A::TPADDING, &ireElementSpec::setTopPadding},
                               {A::BPADDING, &ireElementSpec::setBottomPadding}};
  if (atts.Any(A::Bit(A::LPADDING) | A::Bit(A::RPADDING) | A::Bit(A::TPADDING) |
               A::Bit(A::BPADDING))) {
    for (const Side& side : sides) {
      double v = 0.0;
      if (!SlotFloat(atts[side.slot], v)) continue;
      const int32_t m = ToMetric(v);
      if (m >= 0 && (element->*side.set)(m) < 0) Fail("can't set bock padding");
    }
  }

  // Duplication along a break.
  int16_t duplicate = 0;
  // DUPLICATE has an effect only together with HBRID or VBRID; alone it sets no property.
  if (keyword(A::DUPLICATE, DuplicateKeywordsRows, DuplicateKeywords, duplicate)) {
    int32_t hbrid = 0, vbrid = 0;
    const bool hasH = SlotInt(atts[A::HBRID], tag, hbrid);
    const bool hasV = SlotInt(atts[A::VBRID], tag, vbrid);
    if (hasH || hasV) {
      if (map->setProperty(47, static_cast<reBlock::DuplicateType>(duplicate), noExpression) < 0)
        Fail("can't set break duplicate type on block");
      // Break ids are stored as 16-bit values. The mask keeps the low half, so 65537 is stored as
      // 1.
      if (hasV &&
          map->setProperty(48, static_cast<unsigned short>(vbrid & 0xFFFF), noExpression) < 0)
        Fail("can't set break duplicate vbreak on block");
      if (hasH &&
          map->setProperty(46, static_cast<unsigned short>(hbrid & 0xFFFF), noExpression) < 0)
        Fail("can't set break duplicate hbreak on block");
    }
  }

  struct Grid {
    A::Slot slot;
    int32_t minimum;  // the value must be above this
    int32_t (ireElementSpec::*set)(int32_t);
    const char* message;
  };
  // A value at or below the minimum is ignored without an error. ROWSPAN="1" makes no call and
  // ROWSPAN="2" does; for ROW and COL the first value passed on is 1.
  static const Grid grid[] = {
      {A::ROWSPAN, 1, &ireElementSpec::setRowSpan, "can't set block row span"},
      {A::COLSPAN, 1, &ireElementSpec::setColSpan, "can't set block col span"},
      {A::ROW, 0, &ireElementSpec::setRow, "can't set block row"},
      {A::COL, 0, &ireElementSpec::setCol, "can't set block col"}};
  if (atts.Any(A::Bit(A::ROWSPAN) | A::Bit(A::COLSPAN) | A::Bit(A::ROW) | A::Bit(A::COL))) {
    for (const Grid& g : grid) {
      int32_t v = 0;
      if (SlotInt(atts[g.slot], tag, v) && v > g.minimum && (element->*g.set)(v) < 0)
        Fail(g.message);
    }
  }

  if (const ZuXmlAttributeValue* a = atts[A::ALERT_ID]) {
    const ucs2string alerters(ValueOf(a));
    reAny ids;
    // The list is decoded into one value before the property is set. A list that cannot be decoded
    // ends the parse, and its text is written to the log first because the thrown exception
    // carries only a status.
    if (DeserializeBlockAlerterIDs(alerters, ids) < 0) {
      SignalError("Failed to deserialize list alerter ids");
      quillet::LogError(kBlockAttributesSite, "Failed to deserialize list alerter ids: ", alerters);
      throw reParseException(kFail);
    }
    if (map->setProperty(1, ids, noExpression) < 0) Fail("can't set alerters on block");
  }
}

// A template because table blocks and layout containers offer setVSpacing and setHSpacing through
// different interfaces. SPACING sets both directions first, then HSPACING or VSPACING replaces its
// own: SPACING="10" with HSPACING="5" leaves the vertical spacing from 10 and the horizontal from
// 5. Negative results are not filtered here, unlike the paddings.
template <class Spacing>
void SubParseRSXml::ApplySpacing(Spacing* view, const BlockAttributes& atts) {
  using A = BlockAttributes;
  double v = 0.0;
  if (SlotFloat(atts[A::SPACING], v)) {
    const int32_t m = ToMetric(v);
    if (view->setVSpacing(m) < 0) Fail("can't set VSpacing");
    if (view->setHSpacing(m) < 0) Fail("can't set HSpacing");
  }
  if (SlotFloat(atts[A::HSPACING], v) && view->setHSpacing(ToMetric(v)) < 0)
    Fail("can't set HSpacing");
  if (SlotFloat(atts[A::VSPACING], v) && view->setVSpacing(ToMetric(v)) < 0)
    Fail("can't set VSpacing");
}

// Pushes exactly one value per call, even when there is nothing to set, so the depth of m_padding
// follows the nesting of the blocks. Without a positive CHILDPADDING the enclosing value is
// repeated: inside a band with 20, a bag that gives none, or gives 0, pushes 20 again. The
// outermost block without one pushes -1, which setBlockAttributes reads as no padding.
void SubParseRSXml::PushChildPadding(const BlockAttributes& atts) {
  double v = 0.0;
  const bool found = SlotFloat(atts[BlockAttributes::CHILDPADDING], v);
  const int32_t m = found ? ToMetric(v) : 0;
  if (found && m > 0)
    m_padding.push_back(m);
  else
    m_padding.push_back(m_padding.empty() ? -1 : m_padding.back());
}

// The new report becomes m_report, which StartPageZone uses to attach page sections. The report
// has its ids and name before it is handed to the document or command.
void SubParseRSXml::StartReport(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_DOCUMENT, RS_RSCOMMAND, 0});
  int32_t bid = 0, pid = 0, sid = 0, rid = 0;
  FindOptionalAttributeInt(u"BID", atts, token, bid);
  if (bid < 0) Fail("Negative BID not allowed");
  FindOptionalAttributeInt(u"PID", atts, token, pid);
  FindOptionalAttributeInt(u"SID", atts, token, sid);
  FindOptionalAttributeInt(u"RID", atts, token, rid);

  izu_ptr<ireReportSpec> report;
  if (!m_specFactory || m_specFactory->createReport(report) < 0 || !report)
    Fail("can't create REPORT");
  m_report.release();
  m_report = report;
  if (m_report->setStyleId(sid) < 0) Fail("can't set Style ID on report");
  if (m_report->setReportId(rid) < 0) Fail("can't set Report ID");
  if (m_report->setPid(pid) < 0) Fail("can't set PID on report");

  bool found = false;
  ucs2string name = ucs2string::null_string();
  FindOptionalAttributeStr(u"NAME", atts, token, name, &found);
  // The name is set only if the attribute was there, so an unnamed report has no name property
  // written, while an empty NAME still counts as found.
  if (found) {
    izu_qi_ptr<irePropertyMapSpec> map(m_report);
    if (map->setProperty(70, LocalizedLabel{std::move(name), ucs2string::null_string()},
                         ucs2string()) < 0)
      Fail("Failed to set name on REPORT");
  }

  if (father.tag == RS_DOCUMENT) {
    izu_qi_ptr<ireDocumentSpec> document(father.object);
    izu_ptr<ireReportSpec> added(m_report);
    if (document->addReport(added.get(), -1) < 0) Fail("can't add Report");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setReport(m_report.get()) < 0) Fail("Failed to set report element into rscommand");
  } else {
    Fail("Unable to process this Report.");
  }
  PushEntry(RS_REPORT, m_report.get());
}

// Page sections take the same attributes, spacing and child padding as bands, but are attached by
// kind and not as components.
void SubParseRSXml::StartPageZone(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_REPORT, RS_RSCOMMAND, 0});
  izu_ptr<ireElementSpec> section;
  if (!m_specFactory || m_specFactory->createElement(11, section) < 0 || !section)
    Fail("can't create PAGEZONE");
  const BlockAttributes block(atts);
  setBlockAttributes(static_cast<RS_ETagType>(token), block, section.get());
  izu_qi_ptr<ireLayoutContainerSpec> layout(section);
  ApplySpacing(layout.get(), block);
  PushChildPadding(block);

  // These numbers are used both for the report's setPageZone and for the section's own
  // setZoneType, so they must suit both.
  int32_t kind = 0;
  switch (token) {
    case RS_PAGE_BODY:
      kind = 0;
      break;
    case RS_PAGE_FOOTER:
      kind = 1;
      break;
    case RS_PAGE_HEADER:
      kind = 2;
      break;
    default:
      Fail("Unknown PageZone type");
  }
  if (father.tag == RS_REPORT) {
    // The section goes to m_report and not to father.object, so StartReport must have run before
    // it.
    if (!m_report || m_report->setPageZone(kind, section.get()) < 0) Fail("Can't set PageZone");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSPageZone> zone(section);
    // A command's setElement is given no kind, so the section has to carry its own.
    zone->setZoneType(kind);  // its result is not examined
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setElement(section.get()) < 0) Fail("Failed to set page zone into rscommand");
  }
  PushEntry(token, section.get());
}

// Writes the record counts and the target mode straight into the property map of the page
// definition. It creates no object, which is why its own entry is null.
void SubParseRSXml::StartRecords(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGEDEF, 0});
  // A page definition that was skipped has no object: its records are skipped with it, but
  // still take their entry so that the end tag matches.
  if (!father.object) {
    PushEntry(RS_RECORDS, nullptr);
    return;
  }
  izu_qi_ptr<irePropertyMapSpec> map(father.object);
  const ucs2string noExpression;
  int32_t vertical = 0, horizontal = 0;
  FindRequiredAttributeInt(u"VERTICAL", atts, token, vertical);
  // The sign is checked before the cast, since -1 would otherwise be stored as 4294967295. Zero is
  // accepted.
  if (vertical < 0) Fail("Negative value in kWstr_VERTICAL (RECORDS) is forbidden");
  if (map->setProperty(86, static_cast<unsigned int>(vertical), noExpression) < 0)
    Fail("Unable to set D value used in RECORDS");
  FindRequiredAttributeInt(u"HORIZONTAL", atts, token, horizontal);
  if (horizontal < 0) Fail("Negative value in kWstr_HORIZONTAL (RECORDS) is forbidden");
  if (map->setProperty(85, static_cast<unsigned int>(horizontal), noExpression) < 0)
    Fail("Unable to set D value used in RECORDS");
  const int16_t mode =
      FindKeywordType(u"TARGETMODE", atts, TargetModeKeywordsRows, TargetModeKeywords);
  // Mode 0 writes nothing, so the page definition keeps the target mode it already has.
  if (mode != 0 &&
      map->setProperty(90, static_cast<reDataIteration::PageTargetMode>(mode), noExpression) < 0)
    Fail("Unable to set Target mode value used in RECORDS");
  PushEntry(RS_RECORDS, nullptr);
}

// Creates the tables, sections and forms. The father decides how the finished element is attached:
// as a table zone, as a component of a band, or as the element of a command.
void SubParseRSXml::StartDynamicBlock(int32_t token, const ElementEntry& father,
                                      const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_BAG, RS_RSCOMMAND, RS_HSTRIPE,
                RS_VSTRIPE, RS_WOB, RS_ZONE, 0});
  const BlockKind& kind = KindOf(token);
  izu_ptr<ireElementSpec> element;
  if (!m_specFactory || m_specFactory->createElement(kind.kind, element) < 0 || !element)
    Fail(kind.createMessage);
  const BlockAttributes block(atts);
  setBlockAttributes(static_cast<RS_ETagType>(token), block, element.get());
  // Spacing is set through the table interface, and this same interface is what goes on the stack
  // as the father object of the nested elements.
  izu_qi_ptr<ireTableSpec> table(element);
  PushChildPadding(block);
  ApplySpacing(table.get(), block);

  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsBandTag(father.tag)) {
    izu_qi_ptr<ireContainerSpec> container(father.object);
    if (container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setElement(element.get()) < 0) Fail("Failed to set table element into rscommand");
  } else {
    Fail("Unable to nest [H|V|X]TABLE or SECTION in father");
  }
  PushEntry(token, table.get());
}

// Follows the same steps as StartDynamicBlock, but works through the layout container interface,
// and that is what its children find on the stack. ApplySpacing and PushChildPadding may run in
// either order, as neither uses what the other changes.
void SubParseRSXml::StartBagOrWob(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_BAG, RS_HSTRIPE, RS_VSTRIPE,
                RS_WOB, RS_ZONE, RS_RSCOMMAND, 0});
  const BlockKind& kind = KindOf(token);
  izu_ptr<ireElementSpec> element;
  if (!m_specFactory || m_specFactory->createElement(kind.kind, element) < 0 || !element)
    Fail(kind.createMessage);
  const BlockAttributes block(atts);
  setBlockAttributes(static_cast<RS_ETagType>(token), block, element.get());
  izu_qi_ptr<ireLayoutContainerSpec> layout(element);
  ApplySpacing(layout.get(), block);
  PushChildPadding(block);

  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsBandTag(father.tag)) {
    izu_qi_ptr<ireContainerSpec> container(father.object);
    if (container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setElement(element.get()) < 0)
      Fail(token == RS_BAG ? "Failed to set bag into rscommand"
                           : "Failed to set wob into rscommand");
  } else {
    Fail("Unable to nest BAG in father");
  }
  PushEntry(token, layout.get());
}

// Stripes are accepted in the same bands and zones as a bag, but not directly in a command, so
// there is no branch for one.
void SubParseRSXml::StartStripe(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_BAG, RS_HSTRIPE, RS_VSTRIPE,
                RS_WOB, RS_ZONE, 0});
  const BlockKind& kind = KindOf(token);
  izu_ptr<ireElementSpec> element;
  if (!m_specFactory || m_specFactory->createElement(kind.kind, element) < 0 || !element)
    Fail(kind.createMessage);
  izu_qi_ptr<ireLayoutContainerSpec> layout(element);
  const BlockAttributes block(atts);
  setBlockAttributes(static_cast<RS_ETagType>(token), block, element.get());
  ApplySpacing(layout.get(), block);
  PushChildPadding(block);

  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsContainerTag(father.tag)) {
    // The container comes from GetContainerSpec and may be null, in which case the failure is
    // reported just like a refused component.
    ireContainerSpec* container = GetContainerSpec(father);
    if (!container || container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else {
    Fail("Unable to nest STRIPE in father");
  }
  PushEntry(token, layout.get());
}
