// ZONE: the place of the blocks written inside it, checked and completed; the attachment of
// those blocks to the zone's table.
//
// The settings are kept per open ZONE (a stack): a zone holding a table with zones of its own
// gets its own settings back when the inner zone closes.  The last settings written also stay
// readable through ZoneRepeatSettings.
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
constexpr int32_t kBody = 1;
constexpr int32_t kHeader = 2;
constexpr int32_t kFooter = 3;

bool IsTableTag(int32_t tag) {
  return tag == RS_SECTION || tag == RS_HTABLE || tag == RS_VTABLE || tag == RS_XTABLE ||
         tag == RS_FORM;
}
}  // namespace

void SubParseRSXml::StartZone(int32_t token, const ElementEntry& father,
                              const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_FORM, RS_HTABLE, RS_VTABLE, RS_XTABLE, RS_SECTION});

  ZoneSettings z{0, 0, 0, 0};
  bool hasH = false, hasV = false;
  FindOptionalAttributeInt(u"HBRID", atts, token, z.hbrid, &hasH);
  FindOptionalAttributeInt(u"VBRID", atts, token, z.vbrid, &hasV);
  z.htype = FindKeywordType(u"HTYPE", atts, ZoneTypeKeywordsRows, ZoneTypeKeywords);
  z.vtype = FindKeywordType(u"VTYPE", atts, ZoneTypeKeywordsRows, ZoneTypeKeywords);
  // The settings written so far stay, even when a check below fails.
  auto publish = [&] {
    m_zoneRepeat[0] = z.hbrid;
    m_zoneRepeat[1] = z.vbrid;
    m_zoneRepeat[2] = z.htype;
    m_zoneRepeat[3] = z.vtype;
  };
  publish();

  if (z.hbrid < 0 || z.vbrid < 0) Fail("Negative BRID not allowed in ZONE elements!");
  if ((hasV && z.vbrid == 0) || (hasH && z.hbrid == 0))
    Fail("Null BRID not allowed in ZONE elements!");

  ireDynamicBlockSpec* block = GetDynamicBlockSpec(father);
  if (!block) throw reParseException(kFail);
  izu_ptr<ireTableSpec> table;
  if (izu_QueryInto(father.object, izu_IdOf<ireTableSpec>(), table) < 0 || !table)
    throw reParseException(kFail);

  switch (father.tag) {
    case RS_FORM:
    case RS_VTABLE:
      if (z.htype != 0 || hasH)
        Fail("HTYPE & HBRID attributes are not allowed in a FORM or VTABLE's ZONE");
      z.hbrid = 0;
      z.htype = kBody;
      if (z.vtype == 0 && !hasV) {
        z.vtype = kBody;
        z.vbrid = 0;
      }
      break;
    case RS_HTABLE:
      if (z.vtype != 0 || hasV) Fail("VTYPE & VBRID attributes are not allowed in a HTABLE's ZONE");
      z.vbrid = 0;
      z.vtype = kBody;
      if (z.htype == 0 && !hasH) {
        z.htype = kBody;
        z.hbrid = 0;
      }
      break;
    case RS_SECTION:
      if (z.htype != 0 || hasH || hasV)
        Fail("HTYPE & HBRID & VBRID attributes are not allowed in a SECTION's ZONE");
      z.hbrid = 0;
      z.htype = kBody;
      if (z.vtype == 0) {
        z.vtype = kBody;
        z.vbrid = 0;
      }
      break;
    case RS_XTABLE:
      if (z.vtype == 0 && !hasV) {
        z.vtype = kBody;
        z.vbrid = 0;
      }
      if (z.htype == 0 && !hasH) {
        z.htype = kBody;
        z.hbrid = 0;
      }
      break;
    default:
      Fail("ZONE is not supported by anything other than [V|H|X]TABLE, FORM or SECTION");
  }
  publish();

  if (hasH && !CheckBreakID(block, table->getAxisId(1), z.hbrid)) Fail("BRID do not exist!");
  if (hasV && !CheckBreakID(block, table->getAxisId(0), z.vbrid)) Fail("BRID do not exist!");
  if (z.vtype == kBody && z.vbrid != 0) Fail("VTYPE cannot be 'body' if VBRID is set");
  if (z.htype == kBody && z.hbrid != 0) Fail("HTYPE cannot be 'body' if HBRID is set");

  m_zones.push_back(z);
  PushEntry(RS_ZONE, nullptr);
}

void SubParseRSXml::EndZone() {
  if (!m_zones.empty()) m_zones.pop_back();
  if (m_zones.empty()) return;
  const ZoneSettings& z = m_zones.back();
  m_zoneRepeat[0] = z.hbrid;
  m_zoneRepeat[1] = z.vbrid;
  m_zoneRepeat[2] = z.htype;
  m_zoneRepeat[3] = z.vtype;
}

ireTableSpec* SubParseRSXml::GetZoneTable() {
  if (m_stack.empty() || m_stack.back().tag != RS_ZONE) {
    SignalError("Father must be TableSlot");
    return nullptr;
  }
  if (m_stack.size() < 2 || !IsTableTag(m_stack[m_stack.size() - 2].tag)) {
    SignalError("GrandFather must be a Table");
    return nullptr;
  }
  izuUnknown* object = m_stack[m_stack.size() - 2].object;
  izu_ptr<ireTableSpec> table;
  if (!object || izu_QueryInto(object, izu_IdOf<ireTableSpec>(), table) < 0 || !table) {
    SignalError("GrandFather must be a Table");
    return nullptr;
  }
  return table.get();  // borrowed: the table's father keeps it alive
}

bool SubParseRSXml::AddTableZone(ireElementSpec* element) {
  ireTableSpec* table = GetZoneTable();
  if (!table) return false;
  // The settings of the open zone; a ZONE entry pushed by hand has none and reads the last
  // settings written.
  ZoneSettings z = m_zones.empty() ? ZoneSettings{m_zoneRepeat[0], m_zoneRepeat[1], m_zoneRepeat[2],
                                                  m_zoneRepeat[3]}
                                   : m_zones.back();
  if (m_documentVersion < 0x20000 && element) {
    bool r = false;
    element->getRepeatingY(r);
    const bool x = r && (z.htype == kHeader || (z.htype == kFooter && z.hbrid == 0));
    const bool y = r && (z.vtype == kHeader || (z.vtype == kFooter && z.vbrid == 0));
    if (x && element->setRepeatingX(true) < 0) Fail("can't set RepeatingX");
    if (y && element->setRepeatingY(true) < 0) Fail("can't set RepeatingY");
  }
  if (table->addZone(izu_ptr<ireElementSpec>(element), z.htype, z.hbrid, z.vtype, z.vbrid) < 0)
    Fail("can't add table zone");
  return true;
}
