// Background fill kind of the styles of older documents, derived from their background colour
// and image; empty background names are dropped from the document's styles.
#include <vector>

#include "checker/krecheckintegratyRS.h"
#include "common/logging.h"

using quillet::LogSite;
using quillet::LogWarning;

namespace {

constexpr const char* kFile = "krecheckintegratyRS.cpp";
constexpr const char* kSig = "void __cdecl CheckIntegratyRS::checkBackgroundType(void)";
const LogSite kSiteAlerterIds{kFile, 560, kSig};
const LogSite kSiteAlerter{kFile, 568, kSig};
const LogSite kSiteItem{kFile, 577, kSig};
const LogSite kSiteAction{kFile, 587, kSig};
const LogSite kSiteStyleIds{kFile, 606, kSig};
const LogSite kSiteStyle{kFile, 614, kSig};
const LogSite kSiteFill{kFile, 640, kSig};

constexpr int32_t kStyleAction = 2;
constexpr int32_t kBackgroundColor = 5;
constexpr int32_t kBackgroundFill = 6;
constexpr int32_t kBackgroundImage = 8;
constexpr int32_t kBackgroundName = 11;

// Derives the fill kind from which properties are present, not from their values. A map with
// neither colour nor image is left unchanged.
void ApplyFillRule(irePropertyMapSpec* map) {
  // Only the status counts here and the value read is dropped. The colour is tried just when the
  // image cannot be read, so success does not tell which one is there; hence the two hasProperty
  // calls below.
  reAny read;
  if (map->getProperty(kBackgroundImage, read) < 0 && map->getProperty(kBackgroundColor, read) < 0)
    return;
  const bool image = map->hasProperty(kBackgroundImage);
  const bool color = map->hasProperty(kBackgroundColor);
  if (!image && !color) return;
  // Image and colour give 2, an image alone 1, a colour alone 0.
  const int32_t fill = image && color ? 2 : (image ? 1 : 0);
  if (map->setProperty(kBackgroundFill, reAny(static_cast<ireStyle::bgfill_value>(fill)),
                       ucs2string()) < 0)
    LogWarning(kSiteFill, "Cannot set fill property");
}

void ApplyNameRule(irePropertyMapSpec* map) {
  reAny value;
  if (!map->hasProperty(kBackgroundName) || map->getProperty(kBackgroundName, value) < 0) return;
  // A name that is not text (marked not inherited) is left alone like a missing one.
  const ucs2string* name = value.peek<ucs2string>();
  // Only a present but empty text is dropped; peek gives null for a value of another type.
  if (name && name->length() == 0) map->removeProperty(kBackgroundName);
}

}  // namespace

void CheckIntegratyRS::checkBackgroundType() {
  // Documents from 0x20000 on keep their fill kinds as stored.
  if (m_version >= 0x20000 || !m_document) return;

  izu_ptr<ireAlerterDictSpec> dict;
  m_document->getAlerterDict(dict);
  if (dict) {
    std::vector<int32_t> ids;
    if (dict->getAlerterIds(ids) < 0) {
      LogWarning(kSiteAlerterIds, "Error in getting alerter ids");
      // Ends the whole pass, so the document's styles are not treated either. A single alerter
      // that cannot be read is only skipped.
      return;
    }
    for (int32_t id : ids) {
      izu_ptr<ireAlerterSpec> alerter;
      if (dict->getAlerter(id, alerter) < 0 || !alerter) {
        LogWarning(kSiteAlerter, "Error in getting alerter with id=", id);
        continue;
      }
      const uint32_t items = alerter->getItemCount();
      for (uint32_t j = 0; j < items; ++j) {
        izu_ptr<ireAlerterItemSpec> item;
        if (alerter->getItem(j, item) < 0 || !item) {
          LogWarning(kSiteItem, "Error in getting alerter item");
          // Unlike a missing alerter, an unreadable item or action also ends the pass before the
          // styles are reached.
          return;
        }
        const uint32_t actions = item->getActionCount();
        for (uint32_t k = 0; k < actions; ++k) {
          int32_t kind = 0;
          izu_ptr<izuUnknown> action;
          if (item->getAction(k, kind, action) < 0) {
            LogWarning(kSiteAction, "Error in getting alerter's action");
            return;
          }
          // The action object is asked for a property map only when its kind is kStyleAction.
          if (kind != kStyleAction) continue;
          izu_qi_ptr<ireRSPropertyMap> map(action);
          ApplyFillRule(map.get());
        }
      }
    }
  }

  // Second half: the styles held by the style manager. Alerter actions above get the fill rule
  // only, while these styles get the name rule as well.
  if (!m_styleManager) return;
  std::vector<int32_t> sids;
  if (m_styleManager->getStyleIds(sids) < 0) {
    LogWarning(kSiteStyleIds, "Error in getting style ids");
    return;
  }
  for (int32_t sid : sids) {
    izu_ptr<ireStyleSpec> style;
    if (m_styleManager->getStyle(sid, style) < 0) {
      LogWarning(kSiteStyle, "Error in getting style with sid=", sid);
      // One unreadable style does not keep the others from being treated.
      continue;
    }
    izu_qi_ptr<ireRSPropertyMap> map(style);
    ApplyFillRule(map.get());
    ApplyNameRule(map.get());
  }
}
