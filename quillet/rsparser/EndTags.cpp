// End tags: the closing-tag checks, raw-content pass-through, the work of the elements that are
// finished by their text, and the clean-up after every end tag.
#include <string>

#include "common/logging.h"
#include "common/status.h"
#include "common/strings.h"
#include "common/values.h"
#include "rsparser/entities.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"
#include "rsparser/pageformula.h"

namespace {

// The log calls in the finishing methods below use this site, so their messages point to
// EndElement, which runs them, and not to the method that logs.
const quillet::LogSite kEndElementSite{"kresubparserRS.cpp", 2385,
                                       "void __cdecl SubParseRSXml::EndElement(const wchar_t *)"};

using VirEzi::ReportSpec::LocalizedLabel;
using VirEzi::ReportSpec::TypedContent;

std::string Utf8(const ucs2string& s) { return s.to_utf8(); }
}  // namespace

namespace {
// Whether the end-tag work of `token` reads the element's text or may fail; the text of the
// others is dropped without being gathered first.
bool EndReadsText(int32_t token) {
  // A token whose finishing method reads m_text must be listed here. Otherwise EndElement leaves
  // the characters in m_charBuffer and the method doesn't see them.
  switch (token) {
    case RS_UIDATA:
    case RS_GSHAPES:
    case RS_PLUGINFO:
    case RS_CONTENT:
    case RS_PLIST:
    case RS_PVAL:
    case RS_BLOCKINFO:
      return true;
    default:
      return false;
  }
}

// Both names must be non-null and zero-terminated. A shorter name fails at its terminator: for
// "CELL" and "CELLS" the units at index 4 are 0 and 'S'.
bool SameName(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}
}  // namespace

// Checks the name against the top of the stack, gathers the text if it is needed, runs
// FinishElement, then clears the text and pops the entry unless that was already done.
void SubParseRSXml::EndElement(const char16_t* name) {
  if (!name) name = u"";
  if (m_stack.empty()) {
    quillet::MoveBufferTo(m_charBuffer, m_text);
    Fail("Unmatched closing tag");
  }
  const int32_t top = m_stack.back().tag;
  // Inside UIDATA a foreign end tag is content: "b" is written back to the text as "</b>" and the
  // stack is left alone. Only UIDATA itself ends this mode.
  if (top == RS_UIDATA && std::u16string_view(name) != u"UIDATA") {
    quillet::MoveBufferTo(m_charBuffer, m_text);
    m_text.append(u"</", 2);
    m_text.append(std::u16string_view(name));
    m_text.append(u'>');
    return;
  }
  // Tag names are unique: the end tag closes the open element exactly when it is its name.
  const bool matches = top > 0 && top < RS_TAG_ROWS ? SameName(name, g_rsTagTable[top].name)
                                                    : FindTagToken(name) == top;
  if (!matches || EndReadsText(top)) quillet::MoveBufferTo(m_charBuffer, m_text);
  if (!matches) Fail("Bad closing tag");
  const int32_t token = top;
  const bool popped = FinishElement(token);
  if (token == RS_UIDATA) return;  // the raw text stays for the father's end handler
  m_text.set_null();
  m_charBuffer.clear();
  if (!popped) PopEntry();
}

// Returns whether the entry was popped here. Methods that work on the father pop first so that it
// becomes the top; those that work on their own object leave the entry for EndElement to pop. A
// wrong return value would pop twice or not at all.
bool SubParseRSXml::FinishElement(int32_t token) {
  switch (token) {
    case RS_UIDATA:
      PopEntry();
      return true;
    case RS_REPORT:
      m_report.release();
      return false;
    case RS_ZONE:
      EndZone();
      return false;
    case RS_BAG:
    case RS_FORM:
    case RS_HSTRIPE:
    case RS_HTABLE:
    case RS_PAGE_BODY:
    case RS_PAGE_FOOTER:
    case RS_PAGE_HEADER:
    case RS_SECTION:
    case RS_VSTRIPE:
    case RS_VTABLE:
    case RS_WOB:
    case RS_XTABLE:
      // The padding level ends with the block. The test is needed because pop_back on an empty
      // container is undefined.
      if (!m_padding.empty()) m_padding.pop_back();
      return false;
    case RS_GSHAPES:
      FinishShapes();
      return true;
    case RS_PLUGINFO:
      FinishPlugInfo();
      return false;
    case RS_CONTENT:
      FinishContent();
      return false;
    case RS_PLIST:
      // Applies up to and including version 0x20001; from 0x20002 on, the list is left as it was
      // read.
      if (m_documentVersion <= 0x20001) FinishLegacyCellContent();
      return false;
    case RS_PVAL:
      FinishGenericProperty();
      return true;
    case RS_BLOCKINFO:
      FinishBlockInfo();
      return true;
    default:
      return false;
  }
}

// Converts the text in place. Without the client form or without a converter it does nothing, and
// the text passes through unchanged.
void SubParseRSXml::ConvertClientFormula(ucs2string& text, const char* message) {
  if (m_form != reSerial::ClientForm || !m_converter) return;
  if (m_converter->convertFormula(text) < 0) Fail(message);
}

// Pops GSHAPES first so that the top entry is the graph that receives the collected shapes. An
// empty stack, a father without an object and a father that isn't a graph all end in the same
// failure.
void SubParseRSXml::FinishShapes() {
  PopEntry();
  const ElementEntry* father = m_stack.empty() ? nullptr : &m_stack.back();
  izu_ptr<ireGraphSpec> graph;
  if (!father || !father->object ||
      izu_QueryInto(father->object, izu_IdOf<ireGraphSpec>(), graph) < 0 || !graph ||
      graph->setShapeList(m_shapes) < 0)
    Fail("Cannot set list shape");
}

// Runs while the PLUGINFO entry is still on the stack. An entry without an object is skipped
// silently, and null text is stored as an empty string.
void SubParseRSXml::FinishPlugInfo() {
  izuUnknown* object = m_stack.back().object;
  if (!object) return;
  izu_qi_ptr<irePlugInfoSpec> info(object);
  const ucs2string data = m_text.is_null() ? ucs2string() : m_text;
  if (info->setData(data) < 0) Fail("Cannot set plugin data");
}

// Writes the gathered text into the cell that StartContent pushed. The kind comes from the TYPE
// kept in m_pendingName and is 0 when TYPE was absent.
void SubParseRSXml::FinishContent() {
  izuUnknown* object = m_stack.back().object;
  if (!object) return;
  izu_qi_ptr<ireCellSpec> cell(object);
  int32_t kind = 0;
  if (!m_pendingName.is_null())
    kind = MOSK::String2Token(m_pendingName.c_str(), ContentTypeKeywords, ContentTypeKeywordsRows);
  // The text is read in place; only the client-form conversion works on a copy.
  const ucs2string none;
  const ucs2string& text = m_text.is_null() ? none : m_text;
  int32_t st;
  if (m_form == reSerial::ClientForm && kind == 2) {
    ucs2string converted(text);
    ConvertClientFormula(converted, "Wrong Client Form Expression in cell");
    st = cell->setContent(converted, 2);
  } else if (kind == 3) {
    ucs2string formula;
    st = ConvertPageTextToFormula(text, formula) ? cell->setContent(formula, 2)
                                                 : cell->setContent(text, 1);
  } else {
    st = cell->setContent(text, kind);
  }
  if (st < 0) Fail("Can't set content on cell");
}

// Merges the named properties "cell-content" and "cell-type" into the compound property 36.
// Content "abc" with type "const" becomes {"abc", 1}; "formula" gives 2, and a missing or
// different type gives 0.
void SubParseRSXml::FinishLegacyCellContent() {
  izuUnknown* object = m_stack.back().object;
  if (!object) return;
  izu_qi_ptr<irePropertyMapSpec> map(object);
  const ucs2string contentName(u"cell-content"), typeName(u"cell-type");
  reAny content, type;
  const bool hasContent = map->getNamedProperty(contentName, content) >= 0;
  const bool hasType = map->getNamedProperty(typeName, type) >= 0;
  if (!hasContent) {
    // A type without content has nothing to describe, so it is dropped and no compound property is
    // made.
    if (hasType) map->removeNamedProperty(typeName);
    return;
  }
  int kind = 0;
  if (hasType) {
    const ucs2string t = any_cast<ucs2string>(type);
    if (t.view() == u"const")
      kind = 1;
    else if (t.view() == u"formula")
      kind = 2;
  }
  TypedContent typed{any_cast<ucs2string>(content), kind};
  if (kind == 2) ConvertClientFormula(typed.text, "Wrong Client Form Expression in plist");
  // The legacy pair goes only once the content property holds it: a refused set keeps it.
  if (map->setProperty(36, typed, ucs2string()) < 0) {
    quillet::LogError(kEndElementSite, "Failed to set compound cell content");
    return;
  }
  map->removeNamedProperty(contentName);
  if (hasType) map->removeNamedProperty(typeName);
}

// Stores one PVAL on the property map of its father. The name and the expression were kept in
// members, and the value is the element's text. The entry is popped first, so the top of the stack
// is the father.
void SubParseRSXml::FinishGenericProperty() {
  PopEntry();
  if (m_stack.empty()) Fail("Bad father for generic property (PVAL element)");
  const ElementEntry father = m_stack.back();
  izu_ptr<irePropertyMapSpec> map;
  auto viewOf = [&](const char* message) {
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<irePropertyMapSpec>(), map) < 0 ||
        !map)
      Fail(message);
  };
  switch (father.tag) {
    case RS_PLIST: {
      izu_qi_ptr<irePropertyMapSpec> own(father.object);
      map = own;
      break;
    }
    case RS_STYLE:
      viewOf("Cannot get property map iface on style");
      break;
    case RS_PAGEDEF:
      viewOf("Cannot get property map iface on pagedef");
      break;
    case RS_ALTSTYLE:
      if (!father.object) return;  // the alternate style was dropped: its values go nowhere
      viewOf("Cannot get property map iface on altstyle");
      break;
    default:
      Fail("Bad father for generic property (PVAL element)");
  }

  // Copied only when there is an expression to convert; the name and the text are read where
  // they are kept (nothing below changes them).
  static const ucs2string kEmpty;
  const ucs2string* expressionText = &kEmpty;
  ucs2string converted;
  if (!m_pendingExpression.empty()) {
    if (m_form == reSerial::ClientForm && m_converter) {
      converted = m_pendingExpression;
      ConvertClientFormula(converted, "Wrong Client Form Expression in cell");
      expressionText = &converted;
    } else {
      expressionText = &m_pendingExpression;
    }
  }
  const ucs2string& expression = *expressionText;
  const ucs2string& name = m_pendingName;
  const ucs2string& value = m_text.is_null() ? kEmpty : m_text;

  const int32_t id = map->getPropertyId(name);
  // A name the map has no id for is kept as a custom property, with its raw text and no
  // deserializing. For such a name "noinherit" is therefore plain text.
  if (id == -1) {
    if (map->setNamedProperty(name, value, expression) < 0)
      Fail("Cannot set CUSTOM property [" + Utf8(name) + "=" + Utf8(value) +
           " EXPRESSION=" + Utf8(expression) + "]");
    return;
  }
  reAny holder;
  // Tested before the definition is looked up, so for a name with an id this word never reaches
  // deserialize.
  if (value.view() == u"noinherit") {
    holder = quillet::s_noInheritValue;
  } else {
    izu_ptr<irePropertyDefinition> definition;
    if (map->getPropertyDefinition(id, definition) < 0 || !definition)
      Fail("Failed to get definition of generic property");
    // Before version 0x20002 the text of property 70 is taken whole as the label's first member,
    // with a null second one; later versions go through deserialize.
    if (id == 70 && m_documentVersion < 0x20002) {
      holder = LocalizedLabel{value, ucs2string::null_string()};
    } else {
      if (definition->deserialize(value, holder) < 0) {
        SignalError("Failed to deserialize generic property");
        quillet::LogError(kEndElementSite, "Failed to deserialize property: propid=", id, " ", name,
                          "=", value);
        throw reParseException(kFail);
      }
      // Only compound content of type 2 holds a formula to convert. any_cast returns a copy here,
      // so the converted value has to be put back into the holder.
      if (m_form == reSerial::ClientForm && id == 36) {
        TypedContent typed = any_cast<TypedContent>(holder);
        if (typed.type == 2 && m_converter) {
          ConvertClientFormula(typed.text, "Wrong Client Form formula in plist");
          holder = typed;
        }
      }
    }
  }
  if (map->setProperty(id, holder, expression) < 0)
    Fail("Cannot set generic property [" + Utf8(name) + "=" + Utf8(value) +
         " EXPRESSION=" + Utf8(expression) + "]");
}

// Pops BLOCKINFO first and requires a BLOCKINFOS father with an object, whose property map
// receives the text under m_pendingName.
void SubParseRSXml::FinishBlockInfo() {
  PopEntry();
  if (m_stack.empty() || m_stack.back().tag != RS_BLOCKINFOS || !m_stack.back().object)
    Fail("Bad father for generic property (BLOCKINFO element)");
  izuUnknown* object = m_stack.back().object;
  izu_qi_ptr<irePropertyMapSpec> map(object);
  ucs2string text = m_text.is_null() ? ucs2string() : m_text;
  izu_ptr<ireRSPageZone> zone;
  // Entities are decoded only for a page zone of type 0. An object that isn't a page zone is no
  // error: its text is stored as it was read.
  if (!text.empty() && izu_QueryInto(object, izu_IdOf<ireRSPageZone>(), zone) >= 0 && zone &&
      zone->getZoneType() == 0)
    quillet::DecodeGeneralEntities(text);
  if (map->setNamedProperty(m_pendingName, text, ucs2string()) < 0)
    Fail("Cannot set CUSTOM property [" + Utf8(m_pendingName) + "=" + Utf8(text) + "]");
}
