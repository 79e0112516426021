// Style dictionaries, styles and the elements that carry a style's properties.
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {

// The comparison is exact, so "Left" or "ALL" does not match the lower-case words used below.
bool Equals(const ucs2string& text, std::u16string_view word) { return text.view() == word; }

// One attribute of a style part and the property it sets.
struct PartAttribute {
  // A row without a name is handed to SetColorProperty, which looks up R, G, B and RGB by itself.
  const char16_t* name;  // null: the colour attributes
  int32_t property;
};

}  // namespace

// HandlerTable copies these rows into its slots once. FONT, BACKGROUND, HALIGN and VALIGN share
// one handler because they differ only in their attribute lists.
const SubParseRSXml::HandlerRow* SubParseRSXml::StyleHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_STYLEDICT, &SubParseRSXml::StartStyleDict},
      {RS_STYLE, &SubParseRSXml::StartStyle},
      {RS_FONT, &SubParseRSXml::StartStylePart},
      {RS_BACKGROUND, &SubParseRSXml::StartStylePart},
      {RS_BORDER, &SubParseRSXml::StartBorder},
      {RS_HLINKCOLOR, &SubParseRSXml::StartHLinkColor},
      {RS_HALIGN, &SubParseRSXml::StartStylePart},
      {RS_VALIGN, &SubParseRSXml::StartStylePart},
  };
  count = sizeof rows / sizeof rows[0];
  return rows;
}

// Finds or makes the style manager that the STYLE children will use and pushes it as the entry's
// object. Under a document the manager is shared by all STYLEDICT elements; under a command each
// STYLEDICT gets a new one.
void SubParseRSXml::StartStyleDict(int32_t token, const ElementEntry& father,
                                   const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_DOCUMENT, RS_RSCOMMAND, 0});
  izu_ptr<ireStyleManager> manager;
  if (father.tag == RS_DOCUMENT) {
    izu_qi_ptr<ireDocumentSpec> document(father.object);
    document->getStyleManager(manager);
    if (!manager) {  // a later STYLEDICT adds to the manager of the first
      if (!m_specFactory || m_specFactory->createStyleManager(manager) < 0 || !manager)
        Fail("can't create StyleManager");
      if (document->setStyleManager(manager.get()) < 0) Fail("can't set Style Manager");
    }
  } else if (father.tag == RS_RSCOMMAND) {
    if (!m_specFactory || m_specFactory->createStyleManager(manager) < 0 || !manager)
      Fail("can't create StyleManager");
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setStyleDict(manager.get()) < 0)
      Fail("Failed to set styledict element into rscommand");
  } else {
    // The 0 in the list above lets an entry without a tag pass FatherMustBe, but it ends here.
    Fail("Unable to process this Style Dict.");
  }
  PushEntry(RS_STYLEDICT, manager.get());
}

// Makes a style in one of three ways, by father: the dictionary's manager creates it under its
// SID, a command receives a free-standing one, and an alerter's actions get one without reading
// SID or PARENT. In each case the pushed entry carries the style, so that FONT, BORDER and the
// other parts can reach its property map.
void SubParseRSXml::StartStyle(int32_t token, const ElementEntry& father,
                               const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_STYLEDICT, RS_ALERTER_ACTIONS, RS_RSCOMMAND, 0});
  int32_t sid = 0, parent = 0;
  if (father.tag == RS_STYLEDICT || father.tag == RS_RSCOMMAND) {
    FindRequiredAttributeInt(u"SID", atts, token, sid);
    // 0 cannot be a style's own id because PARENT uses it for "no parent".
    if (sid <= 0) Fail("Null or negative sid are NOT allowed!");
    FindOptionalAttributeInt(u"PARENT", atts, token, parent);
  }

  if (father.tag == RS_STYLEDICT) {
    izu_qi_ptr<ireStyleManager> manager(father.object);
    // The parent must already be in the manager, so order matters: SID="5" PARENT="3" fails if
    // style 3 is written after style 5. A parent from an earlier STYLEDICT of the same document is
    // found, since both use one manager.
    if (parent != 0 && !manager->hasStyle(parent)) {
      quillet::tqostrstream os;
      os << "Style sid=" << sid << " uses a parent style sid=" << parent << " which cannot be found"
         << std::ends;
      Fail(os.text());
    }
    izu_ptr<ireStyleSpec> style;
    if (manager->createStyle(sid, style) < 0 || !style) Fail("Cannot create style spec");
    if (style->setParentStyleId(parent) < 0) Fail("Cannot set parent style");
    PushEntry(RS_STYLE, style.get());  // the manager keeps the style
    return;
  }

  if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireStyleSpec> style;
    if (!m_specFactory || m_specFactory->createStyle(style) < 0 || !style)
      Fail("can't create style spec");
    // The factory call takes no id, unlike the manager's createStyle, so the id has to be set
    // here.
    style->setStyleId(sid);
    style->setParentStyleId(parent);  // not looked up: the command's target holds the parent
    izu_qi_ptr<ireRSCommandSpec> command(father.object);
    if (command->setStyle(style.get()) < 0) Fail("Failed to set style element into rscommand");
    PushEntry(RS_STYLE, style.get());
    return;
  }

  if (father.tag == RS_ALERTER_ACTIONS) {
    // The top entry is the father, ALERTER_ACTIONS, so the item is the entry below it. This must
    // be read before PushEntry, which would shift the positions by one.
    const size_t n = m_stack.size();
    izuUnknown* item = n >= 2 ? m_stack[n - 2].object : nullptr;
    if (!item) Fail("ALERTERITEM not found ");
    izu_ptr<ireStyleSpec> style;
    if (!m_specFactory || m_specFactory->createStyle(style) < 0 || !style)
      Fail("can't create style spec");
    PushEntry(RS_STYLE, style.get());
    AddAlerterStyleAction(item, style.get());  // the item keeps the style
  }
}

// Asks the father's object for its property map. The pointer carries no reference of its own, so
// use it only while the style is alive.
irePropertyMapSpec* SubParseRSXml::StylePropertyMap(const ElementEntry& father) {
  izu_ptr<irePropertyMapSpec> map;
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<irePropertyMapSpec>(), map) < 0 ||
      !map)
    Fail("Cannot get property map iface on style");
  return map.get();  // borrowed: the style keeps its map alive
}

// Walks the attribute list of the element and sets one property for each attribute that is
// present. A new attribute needs only a new row, as long as its text can be read by the property's
// definition.
void SubParseRSXml::StartStylePart(int32_t token, const ElementEntry& father,
                                   const ZuXmlAttributeValue* atts) {
  // Each row pairs an attribute with its property id. The row without a name is the colour: 34 for
  // the font, 5 for the background.
  static const PartAttribute kFont[] = {
      {u"FACE", 52},      {u"SIZE", 54},   {u"ITALIC", 55},
      {u"BOLD", 56},      {u"STRIKE", 99}, {u"UNDERLINE", 100},
      {u"WRAPTEXT", 102}, {nullptr, 34},   {u"ORIENTATION", 53},
  };
  static const PartAttribute kBackground[] = {
      {u"NAME", 11},   {u"URL", 8},   {nullptr, 5},        {u"HALIGN", 7},
      {u"VALIGN", 13}, {u"TYPE", 12}, {u"INNERWIDTH", 10}, {u"INNERHEIGHT", 9},
  };
  static const PartAttribute kHAlign[] = {{u"VALUE", 98}};
  static const PartAttribute kVAlign[] = {{u"VALUE", 101}};

  m_currentTag = token;
  FatherMustBe({RS_STYLE, 0});
  irePropertyMapSpec* map = StylePropertyMap(father);
  const PartAttribute* rows = nullptr;
  size_t n = 0;
  // A token without a list leaves n at 0, so the loop sets nothing.
  switch (token) {
    case RS_FONT:
      rows = kFont;
      n = std::size(kFont);
      break;
    case RS_BACKGROUND:
      rows = kBackground;
      n = std::size(kBackground);
      break;
    case RS_HALIGN:
      rows = kHAlign;
      n = std::size(kHAlign);
      break;
    case RS_VALIGN:
      rows = kVAlign;
      n = std::size(kVAlign);
      break;
    default:
      break;
  }
  const auto tag = static_cast<RS_ETagType>(token);
  for (size_t i = 0; i < n; ++i) {
    // This test has to come first, since FindAttribute would otherwise be given a null name.
    if (!rows[i].name) {
      SetColorProperty(map, tag, atts, rows[i].property);
      continue;
    }
    bool found = false;
    const char16_t* text = FindAttribute(rows[i].name, atts, &found);
    if (found) SetStyleProperty(map, tag, rows[i].property, text);  // absent: nothing is set
  }
  // The entry has no object: the values went straight into the map of the enclosing style.
  PushEntry(token, nullptr);
}

// Turns SIDE into a list of sides, then applies each attribute that is present to every side in
// it. With SIDE="all", one THICK sets the four width properties 26, 17, 20 and 23.
void SubParseRSXml::StartBorder(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  // Sides in the order top, bottom, left, right: colour, style and width properties.
  struct Side {
    // The members are filled by position: for the top side 24 is the colour, 25 the style and 26
    // the width.
    int32_t color, style, width;
  };
  static const Side kTop{24, 25, 26}, kBottom{15, 16, 17}, kLeft{18, 19, 20}, kRight{21, 22, 23};

  m_currentTag = token;
  FatherMustBe({RS_STYLE, 0});
  irePropertyMapSpec* map = StylePropertyMap(father);
  ucs2string side;
  FindRequiredAttributeStr(u"SIDE", atts, token, side);
  // The pointers refer to the static sides above, so copying the list costs little and nothing has
  // to be freed.
  std::vector<const Side*> sides;
  if (Equals(side, u"all"))
    sides = {&kTop, &kBottom, &kLeft, &kRight};
  else if (Equals(side, u"left"))
    sides = {&kLeft};
  else if (Equals(side, u"right"))
    sides = {&kRight};
  else if (Equals(side, u"top"))
    sides = {&kTop};
  else if (Equals(side, u"bottom"))
    sides = {&kBottom};
  else
    Fail("Unrecognized SIDE value in BORDER element");

  // The colour texts serve only to learn whether a colour was given; SetColorProperty reads the
  // attributes again and checks them.
  ucs2string thick, style, r, g, b, rgb;
  bool hasThick = false, hasStyle = false, hasR = false, hasG = false, hasB = false, hasRgb = false;
  FindOptionalAttributeStr(u"THICK", atts, token, thick, &hasThick);
  FindOptionalAttributeStr(u"STYLE", atts, token, style, &hasStyle);
  FindOptionalAttributeStr(u"R", atts, token, r, &hasR);
  FindOptionalAttributeStr(u"G", atts, token, g, &hasG);
  FindOptionalAttributeStr(u"B", atts, token, b, &hasB);
  FindOptionalAttributeStr(u"RGB", atts, token, rgb, &hasRgb);

  const auto tag = static_cast<RS_ETagType>(token);
  if (hasR || hasG || hasB || hasRgb)
    for (const Side* s : sides) SetColorProperty(map, tag, atts, s->color);
  // A "none" here marks the width as not inherited, whereas for the style below it is a value of
  // its own, as TakesNone lists the four style ids.
  if (hasThick)
    for (const Side* s : sides) SetStyleProperty(map, tag, s->width, thick.c_str());
  if (hasStyle)
    for (const Side* s : sides) SetStyleProperty(map, tag, s->style, style.c_str());
  PushEntry(token, nullptr);
}

// STATE chooses which colour property is written; the colour itself is read by SetColorProperty in
// the same way as for a font or a border.
void SubParseRSXml::StartHLinkColor(int32_t token, const ElementEntry& father,
                                    const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_STYLE, 0});
  irePropertyMapSpec* map = StylePropertyMap(father);
  ucs2string state;
  FindRequiredAttributeStr(u"STATE", atts, token, state);
  int32_t property = 0;
  if (Equals(state, u"link"))
    property = 67;
  else if (Equals(state, u"active"))
    property = 0;
  else if (Equals(state, u"visited"))
    property = 110;
  else if (Equals(state, u"hover"))
    property = 66;
  else
    Fail("Unrecognized STATE value in HLINKCOLOR element");
  // Without any colour attribute nothing is set.
  SetColorProperty(map, static_cast<RS_ETagType>(token), atts, property);
  PushEntry(token, nullptr);
}

// Offers the style to the alerter item as an action. StartStyle has already pushed the style by
// now, and its own reference ends on return, so a style the item refuses must be held elsewhere.
void SubParseRSXml::AddAlerterStyleAction(izuUnknown* item, ireStyleSpec* style) {
  constexpr int32_t kStyleAction = 2;
  izu_ptr<ireAlerterItemSpec> items;
  // The result is not a parse failure; a refused style is kept alive for its stack entry.
  if (izu_QueryInto(item, izu_IdOf<ireAlerterItemSpec>(), items) >= 0 && items &&
      items->addAction(kStyleAction, style) >= 0)
    return;
  // This reference lasts until Clear, so the borrowed pointer in the stack entry stays valid while
  // the style's children are read.
  m_alerterStyles.emplace_back(style);
}
