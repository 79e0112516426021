// Style properties from attribute texts: the property's own definition reads the text; the
// texts "noinherit" and, for most properties, "none" mark the property as not inherited.
#include <string_view>

#include "common/logging.h"
#include "common/status.h"
#include "common/values.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

namespace {
// Both log calls in SetStyleProperty name this site. It is fixed text, so moving lines here does
// not change what is logged.
const quillet::LogSite kStylePropertySite{
    "kresubparserRS.cpp", 1735,
    "void __cdecl SubParseRSXml::SetStyleProperty(struct VirEzi::ReportSpec::irePropertyMapSpec *,"
    "const enum RS_ETagType,const int,const wchar_t *)"};

// Properties that take "none" as a value of their own (fill kind, border styles, ...).
bool TakesNone(int32_t id) {
  // 16, 19, 22 and 25 are the style properties of the four sides in StartBorder, so STYLE="none"
  // there reaches the property's definition as a value.
  switch (id) {
    case 6:
    case 16:
    case 19:
    case 22:
    case 25:
    case 47:
    case 53:
    case 57:
    case 59:
    case 103:
    case 105:
      return true;
    default:
      return false;
  }
}

const char16_t kHexDigits[] = u"0123456789abcdef";
}  // namespace

// Turns the text into a value through the definition that the map itself supplies for the id, then
// stores it. A null text counts as "noinherit" and never reaches the definition.
void SubParseRSXml::SetStyleProperty(irePropertyMapSpec* map, RS_ETagType, int32_t id,
                                     const char16_t* value) {
  if (!map) Fail("Unexpected NULL pointer on property map.");
  reAny holder;
  const std::u16string_view text = value ? std::u16string_view(value) : std::u16string_view();
  // For example, "none" for property 26 gives the no-inherit value, while "none" for property 25
  // is left to the definition.
  if (!value || text == u"noinherit" || (text == u"none" && !TakesNone(id))) {
    holder = quillet::s_noInheritValue;
  } else {
    izu_ptr<irePropertyDefinition> definition;
    if (map->getPropertyDefinition(id, definition) < 0 || !definition) {
      quillet::LogError(kStylePropertySite, "Failed to get property definition for propid=", id);
      Fail("Failed to get prperty definition");
    }
    const ucs2string copy(value);
    if (definition->deserialize(copy, holder) < 0) {
      quillet::LogError(kStylePropertySite, "Failed to deserialize property value=", copy);
      Fail("Could not deserialize property value");
    }
  }
  // Only this step can be forgiven: a missing definition or an unreadable text fails in the
  // tolerant form too.
  if (map->setProperty(id, holder, ucs2string()) < 0) {
    SignalError("Unable to set standard property");
    if (m_form == reSerial::TolerantForm) return;  // the tolerant form goes on
    throw reParseException(kFail);
  }
}

// Takes the colour from R, G and B if at least one of them is present, otherwise from RGB. Both
// ways end in one text that DeserializeColor reads.
void SubParseRSXml::SetColorProperty(irePropertyMapSpec* map, RS_ETagType,
                                     const ZuXmlAttributeValue* atts, int32_t id) {
  if (!map) Fail("Unexpected NULL pointer on property map.");
  bool hasR = false, hasG = false, hasB = false;
  const int32_t r = FindAttributeInt(u"R", atts, 0, hasR);
  const int32_t g = FindAttributeInt(u"G", atts, 0, hasG);
  const int32_t b = FindAttributeInt(u"B", atts, 0, hasB);
  ucs2string text;
  // One channel is enough, and the absent ones count as 0: R="255" alone gives "#ff0000". RGB is
  // then not looked at.
  if (hasR || hasG || hasB) {
    // The range check also keeps the index into kHexDigits within 0 to 15.
    for (int32_t c : {r, g, b})
      if (c < 0 || c > 255) Fail("Invalid R, G a,d/or B values");
    char16_t units[7] = {u'#'};
    int i = 1;
    for (int32_t c : {r, g, b}) {
      // High digit first: 200 gives 12 and 8, written as "c8".
      units[i++] = kHexDigits[c >> 4];
      units[i++] = kHexDigits[c & 15];
    }
    // The length is passed because the seven units fill the array and leave no room for a
    // terminator.
    text.assign_helper(units, 7);
  } else {
    bool found = false;
    const char16_t* rgb = FindAttribute(u"RGB", atts, &found);
    if (!found) return;  // nothing to set: the property stays as it was
    text = rgb;
  }

  reAny holder;
  // Only the RGB attribute can bring these words. Here "none" always means not inherited;
  // TakesNone is not asked.
  if (text.view() == u"none" || text.view() == u"noinherit") {
    holder = quillet::s_noInheritValue;
  } else if (DeserializeColor(text, holder) < 0) {
    Fail("Unable to deserialize color");
  }
  // Unlike SetStyleProperty, a refused colour is not forgiven in the tolerant form.
  if (map->setProperty(id, holder, ucs2string()) < 0) Fail("Unable to set color");
}
