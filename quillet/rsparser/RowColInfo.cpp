// COLINFO and ROWINFO: the size, paddings and paging flags of one column or row of a band or
// page section, or the layout-information operand of an edit command.
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {

// What differs between the two elements: attribute names and messages.
struct InfoWords {
  // The three lengths go through the same setters for both elements, so WIDTH and HEIGHT both end
  // in setSize.
  const char16_t* size;
  const char16_t* startPadding;
  const char16_t* endPadding;
  // Read only when the father is a band; under RS_RSCOMMAND no index is asked for.
  const char16_t* index;
  const char* create;
  const char* prefix;  // "iColInfo" / "iRowInfo"
  const char* attach;
  const char* command;
};

// The texts go by position, so a field added to InfoWords needs its text at the same place in
// kColumn and in kRow.
constexpr InfoWords kColumn{u"WIDTH",
                            u"LPADDING",
                            u"RPADDING",
                            u"COL",
                            "can't create COLINFO",
                            "iColInfo",
                            "can't add Col Info",
                            "Failed to set cell colinfo into rscommand"};
constexpr InfoWords kRow{u"HEIGHT",
                         u"TPADDING",
                         u"BPADDING",
                         u"ROW",
                         "can't create ROWINFO",
                         "iRowInfo",
                         "can't add row Info",
                         "Failed to set cell rowinfo into rscommand"};
}  // namespace

const SubParseRSXml::HandlerRow* SubParseRSXml::RowColInfoHandlers(size_t& count) {
  static const HandlerRow rows[] = {
      {RS_COLINFO, &SubParseRSXml::StartLayoutInfo},
      {RS_ROWINFO, &SubParseRSXml::StartLayoutInfo},
  };
  count = sizeof(rows) / sizeof(rows[0]);
  return rows;
}

// Fills the info from the attributes first and hands it to its father last: to a band through its
// layout container under an index, to an edit command through setLayoutInfo. The token picks the
// wording and the factory and container calls; the rest is shared.
void SubParseRSXml::StartLayoutInfo(int32_t token, const ElementEntry& father,
                                    const ZuXmlAttributeValue* atts) {
  const bool column = token == RS_COLINFO;
  const InfoWords& w = column ? kColumn : kRow;
  m_currentTag = token;
  FatherMustBe({RS_BAG, RS_WOB, RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_HSTRIPE,
                RS_VSTRIPE, RS_RSCOMMAND});

  izu_ptr<ireLayoutInfoSpec> info;
  // A missing factory, a failing create call and a call that succeeds but leaves info empty all
  // end in the same message.
  if (!m_specFactory ||
      (column ? m_specFactory->createColInfo(info) : m_specFactory->createRowInfo(info)) < 0 ||
      !info)
    Fail(w.create);

  auto fail = [&](const char* what) { Fail(std::string(w.prefix) + " cannot " + what); };
  // An absent length reads as 0.0 and is set all the same, since found is not looked at: a COLINFO
  // with only a WIDTH gets both paddings set from 0.0.
  auto length = [&](const char16_t* name) {
    bool found = false;
    return ToMetric(FindAttributeFloat(name, atts, 0.0, found));
  };
  if (info->setSize(length(w.size)) < 0) fail("setSize");
  if (info->setStartPadding(length(w.startPadding)) < 0) fail("setStartPadding");
  if (info->setEndPadding(length(w.endPadding)) < 0) fail("setEndPadding");

  // Rows read their autofit flag from AUTOFIT_WIDTH as well.
  int16_t flag = 0;
  // Each flag is set only when its lookup returns true; otherwise the setter is not called. The
  // variable is shared by the three lookups, so its value counts only right after a true result.
  if (FindOptionalKeywordType(u"AUTOFIT_WIDTH", atts, YesNoDefaultYesKeywordsRows,
                              YesNoDefaultYesKeywords, flag) &&
      info->setAutofit(flag != 0) < 0)
    fail("setAutofit");
  if (FindOptionalKeywordType(u"ONEPAGE", atts, YesNoKeywordsRows, YesNoKeywords, flag) &&
      info->setOnePage(flag != 0) < 0)
    fail("setOnePage");
  if (FindOptionalKeywordType(u"NEWPAGE", atts, YesNoKeywordsRows, YesNoKeywords, flag) &&
      info->setNewPage(flag != 0) < 0)
    fail("setNewPage");

  if (IsBandTag(father.tag)) {
    int32_t index = 0;
    FindRequiredAttributeInt(w.index, atts, token, index);
    izu_ptr<ireLayoutContainerSpec> layout;
    // A column is added under its index, a row is set at its index. A null father object, a father
    // without a layout container and a refused call share one message.
    if (!father.object ||
        izu_QueryInto(father.object, izu_IdOf<ireLayoutContainerSpec>(), layout) < 0 || !layout ||
        (column ? layout->addColInfo(index, info.get()) : layout->setRowInfo(index, info.get())) <
            0)
      Fail(w.attach);
  } else if (father.tag == RS_RSCOMMAND) {
    izu_ptr<ireRSCommandSpec> command;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 ||
        !command || command->setLayoutInfo(info.get()) < 0)
      Fail(w.command);
  } else {
    // Reached by a father that is neither a band tag nor RS_RSCOMMAND.
    throw reParseException(kFail);
  }
  PushEntry(token, info.get());  // the container or the command holds it
}
