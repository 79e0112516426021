// PLIST, PVAL and PLUGINFO start tags; their values are set at the end tags.
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

namespace {
// The object viewed as a property map (borrowed), or null.
irePropertyMapSpec* MapOf(izuUnknown* object) {
  // Lets callers pass an entry's object without testing it first; an absent object and one without
  // the interface look the same to them.
  if (!object) return nullptr;
  izu_ptr<irePropertyMapSpec> map;
  if (izu_QueryInto(object, izu_IdOf<irePropertyMapSpec>(), map) < 0 || !map) return nullptr;
  return map.get();  // its owner keeps it alive
}
}  // namespace

// Finds the property map that the list's values belong to and pushes it as the entry's object. The
// branches on the father's tag are also the nesting check: a tag that matches none of them fails.
void SubParseRSXml::StartPList(int32_t, const ElementEntry& father, const ZuXmlAttributeValue*) {
  irePropertyMapSpec* map = nullptr;
  // Takes the map from the father's own object and stores it in the outer variable; the message is
  // the only thing that differs between the fathers using it.
  auto own = [&](const char* message) {
    map = MapOf(father.object);
    if (!map) Fail(message);
  };
  if (father.tag == RS_REPORT) {
    own("Cannot get property map iface on report");
  } else if (IsBlockTag(father.tag)) {
    // For a block the map is asked of the object that GetElementSpec returns, not of father.object
    // directly.
    map = MapOf(GetElementSpec(father));
    if (!map) Fail("Cannot get property map iface on block");
  } else {
    switch (father.tag) {
      case RS_AXIS:
        own("Cannot get property map iface on axis");
        break;
      case RS_BREAK:
        own("Cannot get property map iface on break");
        break;
      case RS_DOCUMENT:
        own("Cannot get property map iface on document");
        break;
      case RS_COLINFO:
      case RS_ROWINFO:
        own("Cannot get property map iface on gridinfo");
        break;
      case RS_DATA_EXPR:
        own("Cannot get property map iface on data expression");
        break;
      case RS_ALERTER:
        own("Cannot get property map iface on alerter");
        break;
      case RS_RSCOMMAND: {
        // A command is the one father that gets a new map here instead of offering its own.
        izu_ptr<irePropertyMapSpec> created;
        if (!m_specFactory || m_specFactory->createPropertyMap(created) < 0 || !created)
          Fail("can't create property map for command");
        izu_ptr<ireRSCommandSpec> command;
        if (!father.object ||
            izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 || !command ||
            command->setPropertyMap(created.get()) < 0)
          Fail("Failed to set plist into rscommand");
        // The raw pointer outlives `created`, which ends with this case, so setPropertyMap has to
        // succeed before the pointer is taken.
        map = created.get();  // the command holds it
        break;
      }
      default:
        Fail("Bad father for PLIST");
    }
  }
  PushEntry(RS_PLIST, map);
}

// Only gathers the name and the expression in members, because the value itself isn't known until
// the end tag.
void SubParseRSXml::StartPVal(int32_t token, const ElementEntry&, const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PLIST, RS_STYLE, RS_ALTSTYLE, RS_PAGEDEF});
  // Read straight into the pending texts: a missing NAME leaves them as they were.
  FindRequiredAttributeStr(u"NAME", atts, token, m_pendingName);
  // The version is packed as major << 16 | minor, so the limit is 2.1. A 2.0 document (0x20000)
  // has its names mapped; a 2.1 document (0x20001) keeps them as written.
  if (m_documentVersion < 0x20001)
    m_pendingName = ucs2string(MapLegacyStyleName(m_pendingName.c_str()));
  // Assigned for every PVAL, so the expression of an earlier one can't carry over.
  m_pendingExpression = FindAttribute(u"EXPRESSION", atts);  // null when absent
  PushEntry(RS_PVAL, nullptr);
}

void SubParseRSXml::StartPlugInfo(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_XELEMENT, RS_RSCOMMAND});
  izu_ptr<irePlugInfoSpec> info;
  if (!m_specFactory || m_specFactory->createPlugInfo(info) < 0 || !info)
    Fail("cannot create PLUGINFO");
  // Each attribute is optional: when it is absent its setter isn't called, but a value that is
  // present and refused fails the parse.
  if (const char16_t* v = FindAttribute(u"NAME", atts))
    if (info->setName(ucs2string(v)) < 0) Fail("cannot set name on pluginfo");
  if (const char16_t* v = FindAttribute(u"CLSID", atts))
    if (info->setClsid(ucs2string(v)) < 0) Fail("cannot set CLSID on pluginfo");
  if (const char16_t* v = FindAttribute(u"VERSION", atts))
    if (info->setVersion(ucs2string(v)) < 0) Fail("cannot set version on pluginfo");

  // Attached only after the attributes are set, so the father receives a filled-in object. A
  // missing father object, a wrong interface and a refusal share one message in each branch.
  if (father.tag == RS_XELEMENT) {
    izu_ptr<ireXElementSpec> xelement;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireXElementSpec>(), xelement) < 0 ||
        !xelement || xelement->setPlugInfo(info.get()) < 0)
      Fail("cannot set pluginfo on extended element");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireRSCommandSpec> command;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 ||
        !command || command->setPlugInfo(info.get()) < 0)
      Fail("Failed to set plugininfo into rscommand");
  } else {
    Fail("Unable to nest PLUGINFO in father");
  }
  PushEntry(RS_PLUGINFO, info.get());
}
