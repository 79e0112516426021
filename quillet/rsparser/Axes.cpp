// AXIS, BREAKS, BREAK, AXIS_ATT and the break check of zones.
//
// Axis ids: an AXIS with an ID keeps that ID as its id and as its key in the block, since data
// contexts name axes by that number (AXIS_ATT AID).  An AXIS without ID (or with -1) takes the
// block's next free number (ireDynamicBlockSpec::newAxisId), so ids stay unique in the block;
// an ID already used in the block is refused by the block ("can't add AXIS").  Directions are
// not ids: a table answers getAxisId(direction) with the id of the axis added first (vertical;
// for an HTABLE horizontal) or, in a cross table, second (horizontal), whatever their ids.
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
const quillet::LogSite kGetAxisSite{
    "kresubparserRS.cpp", 712,
    "bool __cdecl CheckBreakID(struct VirEzi::ReportSpec::ireDynamicBlockSpec *,int,int)"};
const quillet::LogSite kBreakSite{
    "kresubparserRS.cpp", 719,
    "bool __cdecl CheckBreakID(struct VirEzi::ReportSpec::ireDynamicBlockSpec *,int,int)"};
}  // namespace

bool CheckBreakID(ireDynamicBlockSpec* block, int32_t axisId, int32_t breakId) {
  if (!block) return false;
  izu_ptr<ireAxisSpec> axis;
  if (block->getAxis(axisId, axis) < 0) quillet::LogError(kGetAxisSite, "Error in get axis");
  if (!axis) return false;
  izu_ptr<ireBreakSpec> brk;
  if (axis->getBreak(breakId, brk) < 0) quillet::LogError(kBreakSite, "Error in break research");
  return static_cast<bool>(brk);
}

void SubParseRSXml::StartAxis(int32_t token, const ElementEntry& father,
                              const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe(
      {RS_GRAPH, RS_HTABLE, RS_VTABLE, RS_XTABLE, RS_SECTION, RS_FORM, RS_XELEMENT, RS_RSCOMMAND});
  izu_ptr<ireAxisSpec> axis;
  if (!m_specFactory || m_specFactory->createAxis(axis) < 0 || !axis) Fail("can't create AXIS");

  bool found = false;
  const int32_t id = FindAttributeInt(u"ID", atts, -1, found);
  if (id != -1) axis->setAxisId(id);

  if (IsDynamicBlockTag(father.tag)) {
    ireDynamicBlockSpec* block = GetDynamicBlockSpec(father);
    if (!block) throw reParseException(kFail);
    if (id == -1) axis->setAxisId(block->newAxisId());
    if (block->addAxis(axis->getAxisId(), axis.get()) < 0) Fail("can't add AXIS");
  } else if (father.tag == RS_RSCOMMAND && father.object) {
    izu_ptr<ireRSCommandSpec> command;
    if (izu_QueryInto(father.object, izu_IdOf<ireRSCommandSpec>(), command) < 0 || !command ||
        command->setAxis(axis.get()) < 0)
      Fail("Failed to set axis into rscommand");
  } else {
    throw reParseException(kFail);
  }
  PushEntry(RS_AXIS, axis.get());
}

void SubParseRSXml::StartBreaks(int32_t token, const ElementEntry&, const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_AXIS});
  PushEntry(RS_BREAKS, nullptr);
}

void SubParseRSXml::StartBreak(int32_t token, const ElementEntry& father,
                               const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_BREAKS, RS_BREAK});
  int32_t brid = 0;
  FindRequiredAttributeInt(u"BRID", atts, token, brid);
  izu_ptr<ireBreakSpec> brk;
  if (!m_specFactory || m_specFactory->createBreak(brid, brk) < 0 || !brk)
    Fail("can't create BREAK");
  if (brk->setNewPage(FindKeywordType(u"NEWPAGE", atts, YesNoKeywordsRows, YesNoKeywords) != 0) < 0)
    Fail("can't set NewPage");
  if (brk->setOnePage(FindKeywordType(u"ONEPAGE", atts, YesNoKeywordsRows, YesNoKeywords) != 0) < 0)
    Fail("can't set OnePage");

  if (father.tag == RS_BREAK) {
    izu_ptr<ireBreakSpec> parent;
    if (!father.object || izu_QueryInto(father.object, izu_IdOf<ireBreakSpec>(), parent) < 0 ||
        !parent || parent->addBreak(brk.get(), -1) < 0)
      Fail("can't add Break");
  } else {
    if (m_stack.size() < 2) throw reParseException(kFail);
    const ElementEntry& below = m_stack[m_stack.size() - 2];
    if (below.tag != RS_AXIS || !below.object) throw reParseException(kFail);
    izu_ptr<ireAxisSpec> axis;
    if (izu_QueryInto(below.object, izu_IdOf<ireAxisSpec>(), axis) < 0 || !axis ||
        axis->addBreak(brk.get(), -1) < 0)
      Fail("can't add Break");
  }
  PushEntry(RS_BREAK, brk.get());
}

void SubParseRSXml::StartAxisAtt(int32_t token, const ElementEntry& father,
                                 const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_DATA_CTXT});
  if (father.tag != RS_DATA_CTXT || !father.object) Fail("Unable to nest AXIS_ATT in father");
  int32_t aid = 0;
  FindRequiredAttributeInt(u"AID", atts, token, aid);
  int32_t brid = 0;
  FindOptionalAttributeInt(u"BRID", atts, token, brid);
  izu_ptr<ireDataContextSpec> context;
  if (izu_QueryInto(father.object, izu_IdOf<ireDataContextSpec>(), context) < 0 || !context ||
      context->setAxisAttachment(aid, brid) < 0)
    Fail("cannot set attachment on data context");
  PushEntry(RS_AXIS_ATT, nullptr);
}
