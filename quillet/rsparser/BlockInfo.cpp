// FOLDINFOS and FOLDINFO (the updated-content flag of an axis or break) and BLOCKINFOS and
// BLOCKINFO (named texts that become generic properties of a block at the BLOCKINFO end tag).
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

namespace {
// Handles the start tags of two small element families that write into the property map of an
// enclosing object. FOLDINFOS sets its flag on the axis or break at once, and the FOLDINFO
// elements inside it only take their place on the stack. BLOCKINFOS pushes the block's property
// map as its stack object, and a BLOCKINFO below it leaves its name in m_pendingName and an
// emptied m_pendingExpression for its end tag to use. Every handler that returns normally has
// pushed one entry, even when it stored nothing.
constexpr int32_t kUpdatedContent = 50;

const quillet::LogSite kFoldInfosSite{
    "kresubparserRS.cpp", 4917,
    "void __cdecl SubParseRSXml::StartElement(const wchar_t *,const struct ZuXmlAttributeValue *)"};
}  // namespace

const SubParseRSXml::HandlerRow* SubParseRSXml::BlockInfoHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_FOLDINFOS, &SubParseRSXml::StartFoldInfos},
      {RS_FOLDINFO, &SubParseRSXml::StartFoldInfo},
      {RS_BLOCKINFOS, &SubParseRSXml::StartBlockInfos},
      {RS_BLOCKINFO, &SubParseRSXml::StartBlockInfo},
  };
  count = sizeof(rows) / sizeof(rows[0]);
  return rows;
}

// The father is tested here and not by FatherMustBe, so a misplaced FOLDINFOS is skipped and not
// fatal. Its entry is still pushed, which lets nested FOLDINFO elements find the father they
// require.
void SubParseRSXml::StartFoldInfos(int32_t token, const ElementEntry& father,
                                   const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  // This string is both the message for a missing property map and the test for an accepted
  // father: null means neither axis nor break.
  const char* refusal = father.tag == RS_AXIS    ? "Cannot get property map iface on axis"
                        : father.tag == RS_BREAK ? "Cannot get property map iface on break"
                                                 : nullptr;
  if (!refusal) {
    quillet::LogWarning(kFoldInfosSite, "FOLDINFOS element found under unexpected father: ignored");
    PushEntry(RS_FOLDINFOS, nullptr);
    return;
  }
  izu_ptr<irePropertyMapSpec> map;
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<irePropertyMapSpec>(), map) < 0 ||
      !map)
    Fail(refusal);
  ucs2string type;
  FindRequiredAttributeStr(u"TYPE", atts, token, type);
  // A TYPE other than FOLD or ALL stores false; the property is written in either case.
  const bool updated = type.view() == u"FOLD" || type.view() == u"ALL";
  if (map->setProperty(kUpdatedContent, reAny(updated), ucs2string()) < 0)
    Fail("Failed to set updated content property");
  PushEntry(RS_FOLDINFOS, nullptr);
}

void SubParseRSXml::StartFoldInfo(int32_t token, const ElementEntry&, const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_FOLDINFOS, RS_FOLDINFO});
  PushEntry(RS_FOLDINFO, nullptr);
}

void SubParseRSXml::StartBlockInfos(int32_t token, const ElementEntry& father,
                                    const ZuXmlAttributeValue*) {
  m_currentTag = token;
  if (!IsBlockTag(father.tag)) Fail("Unable to nest BLOCKINFO in father");
  ireElementSpec* element = GetElementSpec(father);
  izu_ptr<irePropertyMapSpec> map;
  if (!element || izu_QueryInto(element, izu_IdOf<irePropertyMapSpec>(), map) < 0 || !map)
    Fail("Cannot get property map on block");
  PushEntry(RS_BLOCKINFOS, map.get());  // the block keeps its map alive
}

void SubParseRSXml::StartBlockInfo(int32_t token, const ElementEntry&,
                                   const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_BLOCKINFOS});
  m_pendingName.set_null();
  FindRequiredAttributeStr(u"NAME", atts, token, m_pendingName);
  // Both pending fields are cleared first, so nothing left by an earlier BLOCKINFO can reach this
  // one.
  m_pendingExpression.set_null();
  PushEntry(RS_BLOCKINFO, nullptr);
}
