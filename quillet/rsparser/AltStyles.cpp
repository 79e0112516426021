// ALTSTYLES and ALTSTYLE: the alternate styles of an axis.  From version 2.0 on an alternate
// style carries its properties as PVAL children; older documents name a destination and a
// source style by sid and give a frequency, which are kept on the alternate style for the
// integrity checker to turn into properties.
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
constexpr int32_t kFrequencyProperty = 2;

const quillet::LogSite kAltStyleSite{
    "kresubparserRS.cpp", 1187,
    "void __cdecl SubParseRSXml::StartAltStyle(const enum RS_ETagType,const struct ElementEntry "
    "&,const struct ZuXmlAttributeValue *)"};

ucs2string RawText(const char16_t* value) { return value ? ucs2string(value) : ucs2string(); }
}  // namespace

void SubParseRSXml::StartAltStyles(int32_t token, const ElementEntry&, const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_AXIS, 0});
  PushEntry(RS_ALTSTYLES, nullptr);
}

void SubParseRSXml::StartAltStyle(int32_t token, const ElementEntry&,
                                  const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_ALTSTYLES, 0});
  const size_t n = m_stack.size();
  if (n < 2 || m_stack[n - 2].tag != RS_AXIS || !m_stack[n - 2].object)
    throw reParseException(kFail);
  izu_qi_ptr<ireAxisSpec> axis(m_stack[n - 2].object);

  izu_ptr<ireAltStyleSpec> alt;
  if (!m_specFactory || m_specFactory->createAltStyle(alt) < 0 || !alt)
    Fail("can't create ALTSTYLE");

  if (m_documentVersion >= 0x20000) {
    if (axis->addAltStyle(alt.get(), -1) < 0) Fail("can't append ALTSTYLE to AXIS");
    PushEntry(RS_ALTSTYLE, alt.get());  // the axis keeps it
    return;
  }

  int32_t dst = 0, src = 0, frequency = 0;
  FindOptionalAttributeInt(u"DSTSID", atts, token, dst);
  FindOptionalAttributeInt(u"SRCSID", atts, token, src);
  FindOptionalAttributeInt(u"FREQUENCY", atts, token, frequency);
  const char* dropped = nullptr;
  if (dst == 0)
    dropped = "Altstyle has null dstsid. Dropping it";
  else if (src == 0)
    dropped = "Altstyle has null srcsid. Dropping it";
  else if (dst == src)
    dropped = "Altstyle has dstsid==srcsid. Dropping it";
  else if (frequency == 0)
    dropped = "Altstyle has null frequency. Dropping it";
  if (dropped) {
    quillet::LogWarning(kAltStyleSite, dropped);
    PushEntry(RS_ALTSTYLE, nullptr);  // its PVAL children go nowhere
    return;
  }

  if (axis->addAltStyle(alt.get(), -1) < 0) Fail("can't append ALTSTYLE to AXIS");
  const ucs2string dstText = RawText(FindAttribute(u"DSTSID", atts));
  const ucs2string srcText = RawText(FindAttribute(u"SRCSID", atts));
  izu_qi_ptr<irePropertyMapSpec> map(alt);
  if (map->setProperty(kFrequencyProperty, reAny(frequency), ucs2string()) < 0)
    Fail("failed to set frequency on obsolete ALTSTYLE");
  if (map->setNamedProperty(ucs2string(u"DSTSID"), reAny(dstText), ucs2string()) < 0)
    Fail("failed to set dstsid on obsolete ALTSTYLE");
  if (map->setNamedProperty(ucs2string(u"SRCSID"), reAny(srcText), ucs2string()) < 0)
    Fail("failed to set srcsid on obsolete ALTSTYLE");
  PushEntry(RS_ALTSTYLE, alt.get());  // the axis keeps it
}
