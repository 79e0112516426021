// Alternate styles of older documents.  Before 2.0 an alternate style names a destination and a
// source style by sid: the source's properties move into the alternate style, and the body
// elements of the table that reach the destination through their style chain use it directly,
// with the styles in between folded into their own properties.  Before 2.1 every axis gets
// alternate styles enabled.
#include <set>
#include <vector>

#include "checker/krecheckintegratyRS.h"
#include "common/logging.h"
#include "common/values.h"

using quillet::LogNote;
using quillet::LogSite;
using quillet::LogWarning;

namespace {

constexpr const char* kFile = "krecheckintegratyRS.cpp";
constexpr const char* kSigBlock =
    "void __cdecl CheckIntegratyRS::checkDynBlock(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireDynamicBlockSpec> &)";
constexpr const char* kSigAxis =
    "void __cdecl CheckIntegratyRS::checkAxis(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireAxisSpec> &)";
constexpr const char* kSigAlt =
    "void __cdecl CheckIntegratyRS::checkAltStyle(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireAltStyleSpec> &)";
constexpr const char* kSigTable =
    "void __cdecl CheckIntegratyRS::collapseStylesIntoLocalProperties(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireTableSpec> &)";
constexpr const char* kSigElement =
    "void __cdecl CheckIntegratyRS::collapseStylesIntoLocalProperties(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireElementSpec> &)";

const LogSite kSiteAxis{kFile, 1012, kSigBlock};
const LogSite kSiteEnable{kFile, 1031, kSigAxis};
const LogSite kSiteAltStyle{kFile, 1040, kSigAxis};
const LogSite kSiteDstZero{kFile, 1072, kSigAlt};
const LogSite kSiteDstMissing{kFile, 1076, kSigAlt};
const LogSite kSiteSrcZero{kFile, 1083, kSigAlt};
const LogSite kSiteSrcMissing{kFile, 1089, kSigAlt};
const LogSite kSiteCollapse{kFile, 1104, kSigTable};
const LogSite kSiteBodyChild{kFile, 1117, kSigTable};
const LogSite kSiteStyle{kFile, 1142, kSigElement};
const LogSite kSiteSetSid{kFile, 1158, kSigElement};

constexpr int32_t kEnableAltStyle = 49;
constexpr int32_t kNoObsoleteStyle = 71;
constexpr int32_t kBody = 1;

}  // namespace

// Passes each axis of the block on to checkAxis; an axis that cannot be had is logged and skipped,
// and the others are still treated.
void CheckIntegratyRS::checkDynBlock(izu_ptr<ireDynamicBlockSpec>& block) {
  std::vector<int32_t> ids;
  block->getAxisIds(ids);
  for (int32_t id : ids) {
    izu_ptr<ireAxisSpec> axis;
    if (block->getAxis(id, axis) < 0 || !axis) {
      LogWarning(kSiteAxis, "dyn block cannot provide axis");
      continue;
    }
    checkAxis(axis);
  }
}

void CheckIntegratyRS::checkAxis(izu_ptr<ireAxisSpec>& axis) {
  const int32_t count = axis->getAltStyleCount();
  // This bound is one step above the one in checkAltStyle: a 0x20000 document gets the property
  // here, but its alternate styles are left as they are.
  if (m_version < 0x20001) {
    izu_qi_ptr<irePropertyMapSpec> map(axis);
    if (map->setProperty(kEnableAltStyle, reAny(reAxis::AltStyleOn), ucs2string()) < 0)
      LogWarning(kSiteEnable, "Can't set enable-alt-style property");
  }
  for (int32_t i = 0; i < count; ++i) {
    izu_ptr<ireAltStyleSpec> alt;
    if (axis->getAltStyle(i, alt) < 0 || !alt) {
      LogWarning(kSiteAltStyle, "axis cannot provide altstyle");
      continue;
    }
    checkAltStyle(alt);
  }
}

// Turns the two sids into the current form: the destination is remembered in m_obsoleteStyles for
// the later collapse, and the source's properties are copied into the alternate style.
void CheckIntegratyRS::checkAltStyle(izu_ptr<ireAltStyleSpec>& alt) {
  if (m_version >= 0x20000) return;
  izu_qi_ptr<irePropertyMapSpec> map(alt);
  const ucs2string dstName(u"DSTSID"), srcName(u"SRCSID");
  reAny dstValue, srcValue;
  // A sid that is not held as text counts as missing.
  if (map->getNamedProperty(dstName, dstValue) < 0) return;
  const ucs2string* dstText = dstValue.peek<ucs2string>();
  // Both sids must be readable as text before anything is changed. An alternate style with only
  // one of them keeps it.
  if (!dstText) return;
  if (map->getNamedProperty(srcName, srcValue) < 0) return;
  const ucs2string* srcText = srcValue.peek<ucs2string>();
  if (!srcText) return;
  const int32_t dst = quillet::DeserializeIntValue(*dstText);
  const int32_t src = quillet::DeserializeIntValue(*srcText);
  // Removed before the sids are checked, so both go even when one turns out to be 0 or unknown.
  map->removeNamedProperty(dstName);
  map->removeNamedProperty(srcName);

  // A bad destination is only logged; the source is still copied below. Only a style that exists
  // is remembered.
  if (dst == 0)
    LogWarning(kSiteDstZero, "Obsolete altstyle dstsid is 0");
  else if (!m_styleManager || !m_styleManager->hasStyle(dst))
    LogWarning(kSiteDstMissing, "Cannot find dst style of obsolete altstyle: dstsid=", dst);
  else
    m_obsoleteStyles.insert(dst);

  if (src == 0) {
    LogWarning(kSiteSrcZero, "Obsolete altstyle srcsid is 0");
    return;
  }
  izu_ptr<ireStyleSpec> source;
  if (!m_styleManager || m_styleManager->getStyle(src, source) < 0) {
    LogWarning(kSiteSrcMissing, "Cannot get src style of obsolete altstyle: srcsid=", src);
    return;
  }
  izu_qi_ptr<irePropertyMapSpec> sourceMap(source);
  izu_ptr<irePropertyMapSpec> destination(map);
  CopyProperties(sourceMap, destination);
}

// Needs m_obsoleteStyles filled by checkAltStyle first, since the walk for each element stops at
// the sids found there.
void CheckIntegratyRS::collapseStylesIntoLocalProperties(izu_ptr<ireTableSpec>& table) {
  LogNote(kSiteCollapse, "Found obsolete altstyle schema: must collapse styles");
  izu_ptr<ireElementSpec> zone;
  if (table->getZone(kBody, 0, kBody, 0, zone) < 0 || !zone) return;
  // Only the direct children of the body zone are folded.
  izu_ptr<ireContainerSpec> body;
  if (izu_QueryInto(zone.get(), izu_IdOf<ireContainerSpec>(), body) < 0 || !body) return;
  const uint32_t count = body->getChildCount();
  for (uint32_t i = 0; i < count; ++i) {
    izu_ptr<ireElementSpec> child;
    if (body->getChild(i, child) < 0 || !child) {
      LogWarning(kSiteBodyChild, "Failed to access element of table body");
      continue;
    }
    collapseStylesIntoLocalProperties(child);
  }
}

// Follows the parents from the element's style and collects their property maps until it meets an
// obsolete style, one that cannot be read, or the end of the chain. What was collected then moves
// into the element's own properties.
void CheckIntegratyRS::collapseStylesIntoLocalProperties(izu_ptr<ireElementSpec>& element) {
  izu_ptr<irePropertyMapSpec> local;
  if (!element || izu_QueryInto(element.get(), izu_IdOf<irePropertyMapSpec>(), local) < 0 || !local)
    return;
  int32_t sid = 0;
  element->getStyleId(sid);
  std::vector<izu_ptr<irePropertyMapSpec>> chain;
  // A parent cycle ends the walk like a style without parent.
  std::set<int32_t> seen;
  // Tells a walk cut short at sid from one that ran out of parents.
  bool stopped = false;
  // The insert fails for a sid already visited, which ends a cycle such as 4, 7, 4 at the second
  // 4.
  while (sid != 0 && seen.insert(sid).second) {
    if (m_obsoleteStyles.count(sid)) {
      stopped = true;
      break;
    }
    izu_ptr<ireStyleSpec> style;
    if (!m_styleManager || m_styleManager->getStyle(sid, style) < 0) {
      LogWarning(kSiteStyle, "Cannot get style for sid=", sid);
      stopped = true;
      break;
    }
    izu_qi_ptr<irePropertyMapSpec> map(style);
    // Nearest style first; the copy below runs the other way.
    chain.emplace_back(map);
    sid = style->getParentStyleId();
  }
  if (!stopped) {
    // No obsolete style was reached: the element keeps its style and is only marked.
    local->setProperty(kNoObsoleteStyle, reAny(true), ucs2string());
    return;
  }
  // The walk stopped at the element's own style, so there is nothing in between to fold.
  if (chain.empty()) return;
  // At this point sid is where the walk stopped. For an element with style 12, whose parent is 8
  // and then the obsolete 5, the chain holds 12 and 8 and the element now gets 5.
  if (element->setStyleId(sid) < 0) LogWarning(kSiteSetSid, "Failed to set sid on element");
  // Copies from the farthest style to the nearest, in that example 8 and then 12, so the style
  // closest to the element comes last.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) CopyProperties(*it, local);
}
