// RSCOMMAND, the data parts handed back by the nested query sub-parsers, and the start-handler
// rows of the layout families.
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

// Lists the start handlers of the layout elements, opens RSCOMMAND elements and attaches finished
// data parts to the element that is open. A command is built from its attributes, added to the
// batch held by its RSCOMMANDS father and pushed on the stack, where later children find it as
// their father. A data part arrives through ParsedIzuElement, which looks at the top of that same
// stack to decide which part is acceptable and which setter receives it. It neither pushes nor
// pops, so it must run while the owning element is still on top.
const SubParseRSXml::HandlerRow* SubParseRSXml::LayoutHandlers(size_t& count) {
  // Static, so the returned pointer stays valid after the call.
  static const HandlerRow rows[] = {
      {RS_AXIS, &SubParseRSXml::StartAxis},         {RS_BREAKS, &SubParseRSXml::StartBreaks},
      {RS_BREAK, &SubParseRSXml::StartBreak},       {RS_AXIS_ATT, &SubParseRSXml::StartAxisAtt},
      {RS_ZONE, &SubParseRSXml::StartZone},         {RS_CELL, &SubParseRSXml::StartCell},
      {RS_CONTENT, &SubParseRSXml::StartContent},   {RS_XELEMENT, &SubParseRSXml::StartXElement},
      {RS_PLIST, &SubParseRSXml::StartPList},       {RS_PVAL, &SubParseRSXml::StartPVal},
      {RS_PLUGINFO, &SubParseRSXml::StartPlugInfo}, {RS_RSCOMMAND, &SubParseRSXml::StartRSCommand},
  };
  count = sizeof rows / sizeof rows[0];
  return rows;
}

// The action and the cid are read first because createCommand needs both. The path becomes
// selector 1 and the optional topath selector 2.
void SubParseRSXml::StartRSCommand(int32_t token, const ElementEntry& father,
                                   const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_RSCOMMANDS});
  if (father.tag != RS_RSCOMMANDS) Fail("Unable to process element rscommand");
  ucs2string cid;
  FindRequiredAttributeStr(u"cid", atts, token, cid);
  int16_t action = 0;
  if (!FindOptionalKeywordType(u"action", atts, CommandActionKeywordsRows, CommandActionKeywords,
                               action))
    Fail("Missing mandatory attribute: rscommand@action");
  int16_t active = 1;
  const bool hasActive = FindOptionalKeywordType(u"active", atts, YesNoDefaultYesKeywordsRows,
                                                 YesNoDefaultYesKeywords, active);

  izu_ptr<ireRSCommandSpec> command;
  if (!m_specFactory || m_specFactory->createCommand(action, cid, command) < 0 || !command)
    Fail("can't create rscommands");
  // Inactive only when the attribute was found and its keyword maps to 0; an absent attribute
  // leaves the command active.
  command->setActive(!(hasActive && active == 0));

  ucs2string path;
  FindRequiredAttributeStr(u"path", atts, token, path);
  const char16_t* topath = FindAttribute(u"topath", atts);
  if (command->setSelector1(path) < 0) Fail("Failed to set selector 1");
  if (topath && command->setSelector2(ucs2string(topath)) < 0) Fail("Failed to set selector 2");

  // Joining the batch comes last, so a command whose selectors were refused never gets into it.
  izu_ptr<ireRSCommandsSpec> batch;
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireRSCommandsSpec>(), batch) < 0 ||
      !batch || batch->addCommand(command.get()) < 0)
    Fail("Failed to add command");
  PushEntry(RS_RSCOMMAND, command.get());
}

// Works in two passes over the open element's tag: the first picks the part it accepts, the second
// passes the data to the matching setter. Nothing is attached until the part has been checked.
void SubParseRSXml::ParsedIzuElement(const izu_ptr<itqXmlElement>& element) {
  if (!element) Fail("Error in SubParseRSXml::ParsedIzuElement null element");
  // Stays RS_NOTAG when the element offers no tree interface or has no tag name, and the
  // comparison with the accepted part then refuses it.
  int32_t part = RS_NOTAG;
  izu_ptr<iqx4maElement> tree;
  if (izu_QueryInto(element.get(), izu_IdOf<iqx4maElement>(), tree) >= 0 && tree) {
    const ucs2string tag = tree->getTagName();
    part = tag.is_null() ? RS_NOTAG : FindTagToken(tag.c_str());
  }
  if (m_stack.empty()) Fail("Unexpected sub parsed tag");
  const ElementEntry& open = m_stack.back();

  int32_t accepted = RS_NOTAG;
  switch (open.tag) {
    case RS_ALERTER_ITEM:
      accepted = RS_DATA_ALERTER_CONDS;
      break;
    case RS_AXIS:
      accepted = RS_DATA_AXIS;
      break;
    case RS_BREAK:
      accepted = RS_DATA_BREAK;
      break;
    case RS_BAG:
    case RS_CELL:
    case RS_FORM:
    case RS_GRAPH:
    case RS_HSTRIPE:
    case RS_HTABLE:
    case RS_PAGE_BODY:
    case RS_PAGE_FOOTER:
    case RS_PAGE_HEADER:
    case RS_SECTION:
    case RS_VSTRIPE:
    case RS_VTABLE:
    case RS_XELEMENT:
    case RS_XTABLE:
      accepted = RS_DATA_BLOCK;
      break;
    case RS_REPORT:
      accepted = RS_DATA_REPORT;
      break;
    case RS_RSCOMMAND:
      // A command takes either of two parts. A block is accepted as such; for anything else a
      // report is expected, so a part that is neither fails the comparison below.
      accepted = part == RS_DATA_BLOCK ? RS_DATA_BLOCK : RS_DATA_REPORT;
      break;
    default:
      Fail("Unexpected sub parsed tag");
  }
  if (part != accepted) Fail("Unexpected parsed tag");

  izu_qi_ptr<izuUnknown> data(element);
  // Gives the open element's object as the interface T. The null pointer argument only carries the
  // type and is never dereferenced.
  auto target = [&](auto* typed) {
    using T = std::remove_pointer_t<decltype(typed)>;
    izu_ptr<T> view;
    if (!open.object || izu_QueryInto(open.object, izu_IdOf<T>(), view) < 0 || !view)
      throw reParseException(kFail);
    return view;
  };
  switch (open.tag) {
    case RS_ALERTER_ITEM:
      if (target(static_cast<ireAlerterItemSpec*>(nullptr))->setConditions(data.get()) < 0)
        Fail("Can't set data condition on alerter item");
      break;
    case RS_AXIS:
      if (target(static_cast<ireAxisSpec*>(nullptr))->setDataAxis(data.get()) < 0)
        Fail("Can't set DataAxis");
      break;
    case RS_BREAK:
      if (target(static_cast<ireBreakSpec*>(nullptr))->setDataBreak(data.get()) < 0)
        Fail("Can't set DataBreak");
      break;
    case RS_REPORT:
      if (target(static_cast<ireReportSpec*>(nullptr))->setDataReport(data.get()) < 0)
        Fail("Can't set DataReport");
      break;
    case RS_RSCOMMAND:
      if (target(static_cast<ireRSCommandSpec*>(nullptr))->setDataElement(data.get()) < 0)
        Fail(part == RS_DATA_BLOCK ? "Failed to set data_block into rscommand"
                                   : "Failed to set data_report into rscommand");
      break;
    // Only the block tags grouped in the first switch get here, since its default has already
    // refused the rest. A new tag there that isn't a block needs its own case here too.
    default: {
      ireElementSpec* block = GetElementSpec(open);
      if (!block) throw reParseException(kFail);
      if (block->setDataBlock(data.get()) < 0) Fail("Can't set DataBlock");
    }
  }
}
