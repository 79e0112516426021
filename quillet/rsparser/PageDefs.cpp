// Page dictionaries, page definitions and their margins, scaling and paper format.
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {

// Each of the three handlers that write page properties has one site for all its failures, so the
// message text has to tell which property was refused.
const quillet::LogSite kMarginSite{
    "kresubparserRS.cpp", 3472,
    "void __cdecl SubParseRSXml::StartMargin(const enum RS_ETagType,const struct ElementEntry "
    "&,const struct ZuXmlAttributeValue *)"};
const quillet::LogSite kScalingSite{
    "kresubparserRS.cpp", 3531,
    "void __cdecl SubParseRSXml::StartScaling(const enum RS_ETagType,const struct ElementEntry "
    "&,const struct ZuXmlAttributeValue *)"};
const quillet::LogSite kFormatSite{
    "kresubparserRS.cpp", 3598,
    "void __cdecl SubParseRSXml::StartFormat(const enum RS_ETagType,const struct ElementEntry "
    "&,const struct ZuXmlAttributeValue *)"};

}  // namespace

// A dictionary holds page definitions, and a definition is viewed as a property map into which
// MARGIN, SCALING and FORMAT write by property number. Those three add no object of their own to
// the tree.
const SubParseRSXml::HandlerRow* SubParseRSXml::PageDefHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_PAGEDICT, &SubParseRSXml::StartPageDict}, {RS_PAGEDEF, &SubParseRSXml::StartPageDef},
      {RS_MARGIN, &SubParseRSXml::StartMargin},     {RS_SCALING, &SubParseRSXml::StartScaling},
      {RS_FORMAT, &SubParseRSXml::StartFormat},
  };
  count = sizeof rows / sizeof rows[0];
  return rows;
}

// The same kind of dictionary serves a document and a command; only the interface that receives it
// differs. It is attached before it is pushed, so the definitions that follow go into a dictionary
// that already has its owner.
void SubParseRSXml::StartPageDict(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_DOCUMENT, RS_RSCOMMAND, 0});
  izu_ptr<irePageDictSpec> dict;
  if (!m_specFactory || m_specFactory->createPageDict(dict) < 0 || !dict)
    Fail("can't create Page Dict");
  if (father.tag == RS_DOCUMENT) {
    izu_qi_ptr<ireDocumentSpec> document(father.object);
    if (document->setPageDict(dict.get()) < 0) Fail("can't set Page Dict");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setPageDict(dict.get()) < 0) Fail("Failed to set pagedict element into rscommand");
  } else {
    // Reached when the father check lets through a father that has no branch above, so a
    // dictionary is never pushed without an owner.
    Fail("Unable to process this Page Dict.");
  }
  PushEntry(RS_PAGEDICT, dict.get());
}

void SubParseRSXml::StartPageDef(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGEDICT, RS_RSCOMMAND, 0});
  int32_t pid = 0;
  FindRequiredAttributeInt(u"PID", atts, token, pid);
  izu_ptr<irePageDefSpec> def;
  if (!m_specFactory || m_specFactory->createPageDef(def) < 0 || !def)
    Fail("can't create page def");
  // Set before the definition is inserted: insertPageDef is given no separate key, so the id must
  // already be on the definition.
  def->setPid(pid);
  if (father.tag == RS_PAGEDICT) {
    izu_qi_ptr<irePageDictSpec> dict(father.object);
    if (dict->insertPageDef(def.get()) < 0) Fail("can't insert page def into dictionary");
  } else if (father.tag == RS_RSCOMMAND) {
    // A command takes a single page definition directly, with no dictionary in between.
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setPageDef(def.get()) < 0) Fail("Failed to set page spec into rscommand");
  }
  // The object on this entry is what MARGIN, SCALING and FORMAT query for the property map.
  PushEntry(RS_PAGEDEF, def.get());
}

void SubParseRSXml::StartMargin(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGEDEF, 0});
  // Margins insist on a page definition with an object. SCALING and FORMAT are milder: without an
  // object they push an empty entry and go on.
  if (father.tag != RS_PAGEDEF || !father.object) throw reParseException(kFail);
  izu_qi_ptr<irePropertyMapSpec> map(father.object);
  // All four lengths are converted before the first one is written, so a conversion that throws
  // leaves the map untouched.
  const int32_t left = MarginLength(u"LEFT", atts);
  const int32_t right = MarginLength(u"RIGHT", atts);
  const int32_t top = MarginLength(u"TOP", atts);
  const int32_t bottom = MarginLength(u"BOTTOM", atts);
  const ucs2string none;
  // The property numbers run bottom 79, left 80, right 81, top 82, which is not the order in which
  // the attributes are read. A refused property is logged and the next one is still tried.
  if (map->setProperty(79, reAny(bottom), none) < 0)
    quillet::LogError(kMarginSite, "Can't set page margin bottom property with value : ", bottom);
  if (map->setProperty(80, reAny(left), none) < 0)
    quillet::LogError(kMarginSite, "Can't set page margin left property with value : ", left);
  if (map->setProperty(81, reAny(right), none) < 0)
    quillet::LogError(kMarginSite, "Can't set page margin right property with value : ", right);
  if (map->setProperty(82, reAny(top), none) < 0)
    quillet::LogError(kMarginSite, "Can't set page margin top property with value : ", top);
  PushEntry(RS_MARGIN, nullptr);
}

// Gives a margin in metric units. A missing attribute yields 0 without calling ToMetric, so no
// unit manager is needed then; a value that is out of range comes back as ToMetric's smallest
// 32-bit integer.
int32_t SubParseRSXml::MarginLength(const char16_t* name, const ZuXmlAttributeValue* atts) {
  bool found = false;
  const double value = FindAttributeFloat(name, atts, 0, found);
  return found ? ToMetric(value) : 0;
}

// Scaling is given either as a factor or as a number of pages, and FACTOR wins. With FACTOR 80 and
// PAGEWIDE 1, property 87 becomes 80, and 88 and 89 aren't written.
void SubParseRSXml::StartScaling(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGEDEF, 0});
  if (!father.object) {
    // Nothing to set; the entry still stands for the element so that its end tag matches.
    PushEntry(RS_SCALING, nullptr);
    return;
  }
  izu_qi_ptr<irePropertyMapSpec> map(father.object);
  const ucs2string none;
  bool hasFactor = false;
  const int32_t factor = FindAttributeInt(u"FACTOR", atts, 0, hasFactor);
  // Decided by the presence flag and not by the number, because 0 is also the default that the
  // lookup is given for a missing FACTOR.
  if (hasFactor) {
    if (map->setProperty(87, reAny(factor), none) < 0)
      quillet::LogError(kScalingSite,
                        "Can't set page scaling factor property with value : ", factor);
  } else {
    bool found = false;
    // A missing count is written as 0: PAGEWIDE 1 alone sets property 89 to 1 and property 88 to
    // 0. The flag isn't looked at for either of them.
    const int32_t wide = FindAttributeInt(u"PAGEWIDE", atts, 0, found);
    const int32_t tall = FindAttributeInt(u"PAGETALL", atts, 0, found);
    if (map->setProperty(89, reAny(wide), none) < 0)
      quillet::LogError(kScalingSite, "Can't set page scaling wide property with value : ", wide);
    if (map->setProperty(88, reAny(tall), none) < 0)
      quillet::LogError(kScalingSite, "Can't set page scaling tall property with value : ", tall);
  }
  PushEntry(RS_SCALING, nullptr);
}

void SubParseRSXml::StartFormat(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGEDEF, 0});
  if (!father.object) {
    // Nothing to set; the entry still stands for the element so that its end tag matches.
    PushEntry(RS_FORMAT, nullptr);
    return;
  }
  izu_ptr<izuUnknown> pageDef(father.object);
  izu_qi_ptr<irePropertyMapSpec> map(pageDef);
  // ReadSize gives -1 for a missing side, and both sides are written regardless, so -1 in the map
  // stands for a size that wasn't given.
  int32_t width = -1, height = -1;
  ReadSize(atts, width, height);
  ucs2string name;
  bool hasName = false;
  FindOptionalAttributeStr(u"NAME", atts, token, name, &hasName);
  const int16_t orientation =
      FindKeywordType(u"ORIENTATION", atts, PageOrientationKeywordsRows, PageOrientationKeywords);
  const ucs2string none;
  if (map->setProperty(77, reAny(height), none) < 0)
    quillet::LogError(kFormatSite, "Error in setPageHeight()");
  if (map->setProperty(78, reAny(width), none) < 0)
    quillet::LogError(kFormatSite, "Error in setPageWidth()");
  // Unlike the sizes, the name is written only when the attribute is there; otherwise property 83
  // is left alone.
  if (hasName && map->setProperty(83, reAny(name), none) < 0)
    quillet::LogError(kFormatSite, "Error in setFormatName()");
  // The cast makes reAny hold the media orientation type instead of a plain 16-bit integer.
  map->setProperty(84, reAny(static_cast<reMedia::OrientType>(orientation)), none);
  PushEntry(RS_FORMAT, nullptr);
}
