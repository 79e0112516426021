// Root elements of report-specification streams: read-only refusal, schema version, document
// or command batch, unit; the root end with the integrity check and the hand-out; lengths in
// the document unit.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "checker/krecheckintegratyRS.h"
#include "common/logging.h"
#include "common/strings.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"
#include "ver18e/numreader.h"

namespace {
// Status thrown by SetDocumentVersion when the classic locale offers no number reader.
constexpr int32_t kNoNumberFacet = static_cast<int32_t>(0x8004112B);
// These two numbers only appear in the refusal message. The limit itself is written out in
// CheckDocumentVersion, so changing them doesn't change which documents are accepted.
constexpr uint16_t kParserMajor = 2;
constexpr uint16_t kParserMinor = 3;

const quillet::LogSite kRootStartSite{"kresubparserRS.cpp", 1068,
                                      "void __cdecl SubParseRSXml::StartRootElement(const wchar_t "
                                      "*,const struct ZuXmlAttributeValue *)"};
const quillet::LogSite kVersionSite{
    "kresubparserRS.cpp", 1011,
    "void __cdecl SubParseRSXml::SetDocumentVersion(const class ucs2string &)"};
}  // namespace

// Resets the state of the previous stream, then refuses unknown tags, read-only documents and
// versions that are too new, and only after that creates the document or batch that becomes the
// bottom of the tree.
void SubParseRSXml::StartRootElement(const char16_t* name, const ZuXmlAttributeValue* atts) {
  if (!name) name = u"";
  m_padding.clear();
  m_padding.push_back(-1);
  m_zones.clear();

  const int32_t token = FindTagToken(name);
  if (token == RS_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));

  const char16_t* readOnly = FindAttribute(u"READONLY", atts);
  // Compares the whole text exactly, so only the lower-case word refuses the document.
  if (readOnly && std::u16string_view(readOnly) == u"yes") {
    quillet::LogError(kRootStartSite, "A read-only document has been submitted");
    Fail("Cannot parse read-only document");
  }
  if (const char16_t* version = FindAttribute(u"RSVERSION", atts))
    SetDocumentVersion(ucs2string(version));
  // Runs even without RSVERSION, on the version that m_documentVersion already holds.
  CheckDocumentVersion();

  switch (token) {
    case RS_DOCUMENT: {
      quillet::LogNote(kRootStartSite, "rs parser found root element: DOCUMENT");
      izu_ptr<ireDocumentSpec> document;
      if (!m_specFactory || m_specFactory->createDocument(document) < 0 || !document)
        Fail("can't create DOCUMENT");
      m_document.release();
      m_document = document;
      // Has to follow the assignment above, since the unit is also stored on m_document.
      SetUnitFromAttributes(atts);
      PushEntry(RS_DOCUMENT, m_document.get());
      return;
    }
    case RS_RSCOMMANDS: {
      quillet::LogNote(kRootStartSite, "rs parser found root element: RSCOMMANDS");
      izu_ptr<ireRSCommandsSpec> batch;
      if (!m_specFactory || m_specFactory->createCommands(batch) < 0 || !batch)
        Fail("can't create rscommands");
      m_commands.release();
      m_commands = batch;
      // No unit is read for a batch; each document inside it brings its own through
      // StartDocumentInCommand.
      PushEntry(RS_RSCOMMANDS, m_commands.get());
      return;
    }
    default:
      Fail("Unexpected root tag for virezi parser");
  }
}

void SubParseRSXml::SetUnitFromAttributes(const ZuXmlAttributeValue* atts) {
  int16_t unit = 0;
  // Without UNIT, both the unit manager and the document keep the unit they have.
  if (!FindOptionalKeywordType(u"UNIT", atts, UnitKeywordsRows, UnitKeywords, unit)) return;
  // The manager and the document are set together because ToMetric converts by the manager's unit;
  // a difference would make the stored lengths disagree with the document's unit.
  m_unit->SetUnitType(unit);
  if (m_document->setUnit(unit) < 0) Fail("can't set unit on document");
}

// Splits at the first dot and packs both numbers into one value that can be compared. "2.1" has
// its dot at index 1, gives major 2 and minor 1, and is stored as 0x20001. A text without a dot,
// such as "2", is refused.
void SubParseRSXml::SetDocumentVersion(const ucs2string& text) {
  quillet::LogNote(kVersionSite, "Document claims compatibility with rs schema version: ", text);
  const size_t dot = text.find(std::u16string_view(u"."), 0);
  if (dot == ucs2string::npos) Fail("cannot decode version number");
  const ver18e::ClassicNumReader* reader = ver18e::ClassicLocale::numReader();
  if (!reader) throw ZuException(kNoNumberFacet);

  const char16_t* begin = text.data();
  const char16_t* end = begin + text.length();
  uint16_t major = 0, minor = 0;
  bool failed = true;
  reader->get(begin, begin + dot, major, failed);  // characters behind the number are ignored
  if (failed) Fail("cannot decode version number");
  // Set back to true so that the success of the major number can't pass for success of the minor
  // one.
  failed = true;
  reader->get(begin + dot + 1, end, minor, failed);
  if (failed) Fail("cannot decode version number");
  // Widened before the shift, because a uint16_t would be promoted to a signed int, which a large
  // major number could overflow.
  m_documentVersion = static_cast<uint32_t>(major) << 16 | minor;
}

void SubParseRSXml::CheckDocumentVersion() {
  const uint32_t major = m_documentVersion >> 16;
  // Only the major number counts: 2.9 is accepted although the parser calls itself 2.3, and 3.0 is
  // refused.
  if (major < 3) return;
  Fail(quillet::detail::Compose("RS parser (version ", kParserMajor, ".", kParserMinor,
                                ") does not support this document (version ", major, ".",
                                m_documentVersion & 0xFFFF, ")"));
}

void SubParseRSXml::StartDocumentInCommand(int32_t token, const ElementEntry& father,
                                           const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_RSCOMMAND, 0});
  izu_ptr<ireDocumentSpec> document;
  if (!m_specFactory || m_specFactory->createDocument(document) < 0 || !document)
    Fail("can't create DOCUMENT");
  m_document.release();
  // m_document holds the current document of the batch and is replaced for each command; the
  // command is given its document below.
  m_document = document;
  SetUnitFromAttributes(atts);
  if (father.tag != RS_RSCOMMAND || !father.object) Fail("Unable to process this Document.");
  izu_qi_ptr<ireRSCommandSpec> command(father.object);
  if (command->setDocument(m_document.get()) < 0) Fail("Failed to set document into rscommand");
  PushEntry(RS_DOCUMENT, m_document.get());
}

// Hands the finished tree to the caller through `out`. With an empty stack it returns and leaves
// `out` as it was.
void SubParseRSXml::EndRootElement(const char16_t*, izu_ptr<itqXmlElement>& out) {
  if (m_stack.empty()) return;
  const int32_t top = m_stack.back().tag;
  if (top == RS_DOCUMENT && m_document) {
    CheckIntegratyRS checker(m_document, m_specFactory, m_documentVersion);
    CheckIntegratyRS::UsedIdMap used;
    // There are two id scopes, 0 and 1. A scope without used ids gets no key in the map.
    for (int32_t scope = 0; scope < 2; ++scope)
      if (!m_usedIds[scope].empty()) used.emplace(scope, m_usedIds[scope]);
    // Runs before checkDocumentSpec, so the document is checked with its final ids.
    checker.reassignElementIds(used, m_idless);
    izu_ptr<ireDocumentSpec> checked = checker.checkDocumentSpec();
    // The checker's result replaces the parsed document, and it is this one that is handed out.
    m_document = checked;
    if (!m_document) throw ZuException(IZU_E_NULLPOINTER);
    izu_ptr<itqXmlElement> element;
    int32_t st = izu_QueryInto(m_document.get(), izu_IdOf<itqXmlElement>(), element);
    if (st < 0) throw ZuException(st);
    if (!element) throw ZuException(IZU_E_NULLPOINTER);
    // Assigned before m_document is released, so the caller already holds the document when the
    // parser lets go of it.
    out = element;
    m_document.release();
    return;
  }
  if (top == RS_RSCOMMANDS && m_commands) {
    // A batch is handed out as it stands; the integrity check above applies only to a document at
    // the root.
    izu_ptr<itqXmlElement> element;
    int32_t st = izu_QueryInto(m_commands.get(), izu_IdOf<itqXmlElement>(), element);
    if (st < 0) throw ZuException(st);
    if (!element) throw ZuException(IZU_E_NULLPOINTER);
    out = element;
    m_document.release();  // the last document of the batch; the batch itself is kept
    return;
  }
  Fail("Unexpected closing tag for root element in virezi parser");
}

namespace {
// The value as a 32-bit float, as lengths are read; values beyond the float range stay as
// they are, so that ToMetric refuses them instead of converting out of range.
double AsFloat(double v) {
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return v;
  // The narrowing changes most decimal fractions a little: 0.1 becomes about 0.10000000149.
  return static_cast<double>(static_cast<float>(v));
}
}  // namespace

int32_t SubParseRSXml::ToMetric(double value) {
  if (!m_unit) Fail("unit manager has not been set");
  const int32_t type = m_unit->GetUnitType();
  // Used only for the range test; the result comes from unitToMetric, which does its own
  // conversion.
  const double scaled = value * moskUnit::MetricPerUnit(type);
  // Out of range (also NaN): a defined value below every length rule's threshold.  Rounded
  // half away from zero, the value fits exactly when it lies strictly between these bounds
  // (both exact in a double), so no rounding is needed to decide.
  constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min()) - 0.5;
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max()) + 0.5;
  // Written as a negated "inside" test because every comparison with NaN is false, so NaN is
  // refused too. A scaled value of 2147483647.4 passes and 2147483648 doesn't.
  if (!(scaled > kLow && scaled < kHigh)) return std::numeric_limits<int32_t>::min();
  return m_unit->unitToMetric(AsFloat(value), type);
}

// The return value is always true; a missing side shows only as -1 in its output. MarginLength
// uses 0 for a missing attribute instead.
bool SubParseRSXml::ReadSize(const ZuXmlAttributeValue* atts, int32_t& width, int32_t& height) {
  if (!m_unit) Fail("unit manager has not been set");
  bool found = false;
  double w = FindAttributeFloat(u"WIDTH", atts, 0.0, found);
  width = found ? SizeToMetric(w) : -1;
  double h = FindAttributeFloat(u"HEIGHT", atts, 0.0, found);
  height = found ? SizeToMetric(h) : -1;
  return true;
}

// Narrows before ToMetric, so for sizes the range test already sees the float value. The second
// narrowing inside ToMetric changes nothing more.
int32_t SubParseRSXml::SizeToMetric(double value) { return ToMetric(AsFloat(value)); }
