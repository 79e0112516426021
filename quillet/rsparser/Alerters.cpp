// ALERTER_DICT, ALERTER, ALERTER_ITEM and ALERTER_ACTIONS: the alerters of a document or of an
// edit command.  The actions inside ALERTER_ACTIONS (STYLE, CELL, CONTENT) are read by their own
// handlers, which find the item one entry below the top.
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
constexpr int32_t kNameProperty = 70;
constexpr int32_t kDescriptionProperty = 45;
}  // namespace

// The table is static, so the returned pointer stays valid after the call, and the count follows
// the array when a row is added. A tag allowed here still has its father checked by its own
// handler.
const SubParseRSXml::HandlerRow* SubParseRSXml::AlerterHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_ALERTER_DICT, &SubParseRSXml::StartAlerterDict},
      {RS_ALERTER, &SubParseRSXml::StartAlerter},
      {RS_ALERTER_ITEM, &SubParseRSXml::StartAlerterItem},
      {RS_ALERTER_ACTIONS, &SubParseRSXml::StartAlerterActions},
      {RS_ALTSTYLES, &SubParseRSXml::StartAltStyles},
      {RS_ALTSTYLE, &SubParseRSXml::StartAltStyle},
  };
  count = sizeof rows / sizeof rows[0];
  return rows;
}

// The new dictionary is attached to its father at the opening tag, before any ALERTER is read; the
// alerters are added later through the object in the pushed entry.
void SubParseRSXml::StartAlerterDict(int32_t token, const ElementEntry& father,
                                     const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_DOCUMENT, RS_RSCOMMAND, 0});
  izu_ptr<ireAlerterDictSpec> dict;
  if (!m_specFactory || m_specFactory->createAlerterDict(dict) < 0 || !dict)
    Fail("can't create Alerter Dict");
  if (father.tag == RS_DOCUMENT) {
    izu_qi_ptr<ireDocumentSpec> document(father.object);
    if (document->setAlerterDict(dict.get()) < 0) Fail("can't set Alerter Dict");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setAlerterDict(dict.get()) < 0) Fail("Failed to set alerter dict into rscommand");
  } else {
    Fail("Unable to process this Alerter Dict.");
  }
  PushEntry(RS_ALERTER_DICT, dict.get());  // the document or the command keeps it
}

void SubParseRSXml::StartAlerter(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_ALERTER_DICT, RS_RSCOMMAND, 0});
  int32_t id = 0;
  // Read before anything is created, because the id is an argument of the creation itself.
  FindRequiredAttributeInt(u"ID", atts, token, id);
  izu_ptr<ireAlerterSpec> alerter;
  if (!m_specFactory || m_specFactory->createAlerter(id, alerter) < 0 || !alerter)
    Fail("can't create alerter spec");
  // A second interface of the same alerter: properties set through it land on the object that is
  // attached below.
  izu_qi_ptr<irePropertyMapSpec> map(alerter);

  // Tells an absent attribute from an empty one: NAME="" stores an empty name, while no NAME sets
  // no property at all.
  bool found = false;
  ucs2string text;
  FindOptionalAttributeStr(u"NAME", atts, token, text, &found);
  if (found && map->setProperty(kNameProperty, reAny(text), ucs2string()) < 0)
    Fail("Failed to set name on ALERTER");
  // Both lookups share `found` and `text`. Without this reset, a true left over from NAME could
  // let the name be stored as the description when DESC is absent.
  found = false;
  FindOptionalAttributeStr(u"DESC", atts, token, text, &found);
  if (found && map->setProperty(kDescriptionProperty, reAny(text), ucs2string()) < 0)
    Fail("Failed to set description on ALERTER");

  // A dictionary collects alerters one by one with addAlerter, while a command is given its
  // alerter directly with setAlerter. The name and description are already in place by then.
  if (father.tag == RS_ALERTER_DICT) {
    izu_qi_ptr<ireAlerterDictSpec> dict(father.object);
    if (dict->addAlerter(alerter.get()) < 0) Fail("Failed to set alerter into dictionary");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setAlerter(alerter.get()) < 0) Fail("Failed to set alerter spec into rscommand");
  } else {
    throw reParseException(kFail);
  }
  PushEntry(RS_ALERTER, alerter.get());  // the dictionary or the command keeps it
}

void SubParseRSXml::StartAlerterItem(int32_t token, const ElementEntry& father,
                                     const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_ALERTER, 0});
  // Tested before the query below, so a father entry that carries no object ends in a parse
  // exception here.
  if (!father.object) throw reParseException(kFail);
  izu_qi_ptr<ireAlerterSpec> alerter(father.object);
  ireAlerterItemSpec* item = alerter->addItem();  // borrowed: the alerter owns its items
  if (!item) throw reParseException(kFail);
  PushEntry(RS_ALERTER_ITEM, item);
}

// The entry carries no object and only marks the level. The father check ensures that the
// ALERTER_ITEM entry, which holds the item, lies directly beneath it, where the action handlers
// look; an extra entry pushed between the two would break that lookup.
void SubParseRSXml::StartAlerterActions(int32_t token, const ElementEntry&,
                                        const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_ALERTER_ITEM, 0});
  PushEntry(RS_ALERTER_ACTIONS, nullptr);
}
