// CELL, CONTENT and XELEMENT: the leaf blocks, their content settings and the extended
// elements of plug-ins.
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
constexpr int32_t kCellKind = 9;
constexpr int32_t kXElementKind = 13;
constexpr int32_t kContentAction = 1;

// The attribute's text, or the null string when it is absent.
ucs2string Text(const char16_t* value) {
  // A null result is kept apart from an empty one: FinishContent skips its TYPE lookup only for a
  // null name.
  return value ? ucs2string(value) : ucs2string::null_string();
}
}  // namespace

// While a child of ALERTER_ACTIONS is being opened, that element is on top of the stack and the
// item is one below it: with 5 entries, index 3. Null comes back for fewer than 2 entries, an
// entry with no object, or an object that doesn't offer the item interface. Callers have to test
// for it.
ireAlerterItemSpec* SubParseRSXml::AlerterItemBelowTop() {
  if (m_stack.size() < 2) return nullptr;
  izuUnknown* object = m_stack[m_stack.size() - 2].object;
  if (!object) return nullptr;
  izu_ptr<ireAlerterItemSpec> item;
  if (izu_QueryInto(object, izu_IdOf<ireAlerterItemSpec>(), item) < 0 || !item) return nullptr;
  return item.get();  // borrowed: the alerter holds its items
}

// Matches by pointer, looks through each scope from the newest entry back, and stops at the first
// hit. An element that isn't listed leaves the lists as they were.
void SubParseRSXml::ForgetIdless(ireElementSpec* element) {
  for (auto& scope : m_idless) {
    auto& list = scope.second;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->get() == element) {
        // A reverse iterator's base() is one past the element it refers to, so erase needs the
        // base of the next one. For a match at index 1 of 3, it.base() is index 2 and
        // std::next(it).base() is index 1.
        list.erase(std::next(it).base());
        return;
      }
    }
  }
}

// The item must hold the cell before the handler lets its own reference go: the stack entry
// and the id-less list only borrow it.
void SubParseRSXml::AddContentAction(ireAlerterItemSpec* item, ireElementSpec* cell) {
  if (item->addAction(kContentAction, cell) < 0) {
    ForgetIdless(cell);
    Fail("can't add content action to ALERTERITEM");
  }
}

// Creates the cell, fills in its attributes, then hands it to the father by the route that fits
// the father's tag. The hand-over has to succeed before the push, because the local reference ends
// with this method.
void SubParseRSXml::StartCell(int32_t token, const ElementEntry& father,
                              const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_ZONE, RS_BAG, RS_RSCOMMAND,
                RS_HSTRIPE, RS_VSTRIPE, RS_WOB, RS_GTITLE, RS_GBODY, RS_ALERTER_ACTIONS});
  izu_ptr<ireElementSpec> element;
  if (!m_specFactory || m_specFactory->createElement(kCellKind, element) < 0 || !element)
    Fail("can't create CELL");
  setBlockAttributes(RS_CELL, atts, element.get());
  izu_qi_ptr<ireCellSpec> cell(element);

  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsContainerTag(father.tag)) {
    ireContainerSpec* container = GetContainerSpec(father);
    if (!container || container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireRSCommandSpec> command;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 ||
        !command || command->setElement(element.get()) < 0)
      Fail("Failed to set cell element into rscommand");
  } else if (father.tag == RS_ALERTER_ACTIONS) {
    ireAlerterItemSpec* item = AlerterItemBelowTop();
    if (!item) {
      // No item will hold this cell, so it must leave the id-less lists before the local reference
      // is dropped; otherwise they would keep a pointer to it.
      ForgetIdless(element.get());
      Fail("ALERTERITEM not found ");
    }
    AddContentAction(item, element.get());
  } else {
    Fail("Unable to nest CELL in father");
  }
  PushEntry(RS_CELL, cell.get());
}

// CONTENT has no object of its own. The cell it belongs to is pushed again under RS_CONTENT, and
// FinishContent writes the text into that cell at the end tag. Directly under ALERTER_ACTIONS
// there is no cell yet, so one is created and added to the item first.
void SubParseRSXml::StartContent(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_CELL, RS_ALERTER_ACTIONS});

  izu_ptr<ireCellSpec> cell;
  if (father.tag == RS_ALERTER_ACTIONS) {
    ireAlerterItemSpec* item = AlerterItemBelowTop();
    if (!item) Fail("ALERTERITEM not found ");
    izu_ptr<ireElementSpec> element;
    if (!m_specFactory || m_specFactory->createElement(kCellKind, element) < 0 || !element)
      Fail("can't create CONTENT  for a Alerter Actions");
    cell = izu_qi_ptr<ireCellSpec>(element);
    AddContentAction(item, element.get());
  } else if ((father.tag == RS_CELL || father.tag == RS_CONTENT) && father.object) {
    izu_QueryInto(father.object, izu_IdOf<ireCellSpec>(), cell);
  }
  m_pendingName.set_null();
  if (!cell) Fail("Unable to nest CONTENT in father");

  // The TYPE keyword waits here until the end tag, where FinishContent turns it into a kind. PVAL
  // and BLOCKINFO use the same member for their property name.
  m_pendingName = Text(FindAttribute(u"TYPE", atts));
  int16_t what = 0;
  // The cell's setting is touched only when WHAT is found, so the initial 0 is never written for
  // an absent attribute.
  if (FindOptionalKeywordType(u"WHAT", atts, ContentWhatKeywordsRows, ContentWhatKeywords, what) &&
      cell->setWhat(what) < 0)
    Fail("Can't set content what");

  ucs2string pattern;
  bool isNumber = true;
  if (const char16_t* date = FindAttribute(u"FORMATDATECUSTOM", atts)) {
    pattern = ucs2string(date);
    isNumber = false;
  }
  // Read after the date pattern, so the number pattern wins when both are given: "dd/MM" with
  // "0.00" leaves "0.00" and isNumber true. With neither, the pattern stays empty and isNumber
  // stays true.
  if (const char16_t* number = FindAttribute(u"FORMATNUMCUSTOM", atts)) {
    pattern = ucs2string(number);
    isNumber = true;
  }
  ucs2string formatNumber;
  // A given FORMATNUMBER, even an empty one, takes precedence over one derived from the custom
  // pattern.
  if (const char16_t* given = FindAttribute(u"FORMATNUMBER", atts)) {
    formatNumber = ucs2string(given);
  } else if (!pattern.empty()) {
    const FmtLib::StringFormat* reader = isNumber ? m_numberFormat.get() : m_dateFormat.get();
    const FmtLib::SerialStringFormat* writer =
        isNumber ? m_serialNumberFormat.get() : m_serialDateFormat.get();
    FmtLib::FormatDescription* description = nullptr;
    // A pattern that can't be read is not an error: formatNumber stays empty and the raw pattern
    // is still stored below.
    if (reader && reader->Read(pattern, description) >= 0 && description && writer)
      writer->Write(*description, formatNumber);
    // The description belongs to this method once Read has set it; deleting a null pointer is
    // harmless.
    delete description;
  }
  if (cell->setFormatNumber(formatNumber) < 0) Fail("Can't set content format number");
  if (cell->setFormatCustom(pattern, isNumber) < 0) Fail("Can't set content format custonm");
  PushEntry(RS_CONTENT, cell.get());
}

// Follows the same steps as StartCell, without the alerter route: attributes first, then the
// father takes hold of the element, then the push.
void SubParseRSXml::StartXElement(int32_t token, const ElementEntry& father,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe(
      {RS_PAGE_HEADER, RS_RSCOMMAND, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_BAG, RS_WOB, RS_ZONE});
  izu_ptr<ireElementSpec> element;
  if (!m_specFactory || m_specFactory->createElement(kXElementKind, element) < 0 || !element)
    Fail("can't create XELEMENT");
  setBlockAttributes(RS_XELEMENT, atts, element.get());
  izu_qi_ptr<ireXElementSpec> xelement(element);

  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsContainerTag(father.tag)) {
    ireContainerSpec* container = GetContainerSpec(father);
    if (!container || container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireRSCommandSpec> command;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 ||
        !command || command->setElement(element.get()) < 0)
      Fail("Failed to set xelement into rscommand");
  } else {
    Fail("Unable to nest XELEMENT in father");
  }
  PushEntry(RS_XELEMENT, xelement.get());
}
