/*
 * Drives the parse of a report document or a command list: each start tag becomes a token and goes
 * to the handler in that token's slot of a shared table. The handler gets a copy of the father's
 * entry and pushes an entry that only borrows its object. Initialize has to succeed first, because
 * it fetches the spec factory that handlers create objects with and registers two nested
 * sub-parsers with the composite. Character data gathers in a buffer that the next start tag
 * empties, except inside UIDATA, where tags are kept as text.
 */
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"

#include "common/lib_guards.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/strings.h"
#include "vplib/registry.h"

namespace {
constexpr size_t kFirstBufferBlock = 4096;
}  // namespace

SubParseRSXml::SubParseRSXml(reSerial::TokenizedForm form, const reSerial::VersionNumber& version)
    : m_documentVersion(version.value),
      m_unit(new moskUnit),
      m_charBuffer(kFirstBufferBlock),
      m_text(ucs2string::null_string()),
      m_pendingName(ucs2string::null_string()),
      m_pendingExpression(ucs2string::null_string()),
      m_numberFormat(FmtLib::CreateStringFormatNumber("en", u"")),
      m_dateFormat(FmtLib::CreateStringFormatDate("en", u"")),
      m_serialNumberFormat(FmtLib::CreateSerialStringFormatNumber()),
      m_serialDateFormat(FmtLib::CreateSerialStringFormatDate()),
      m_form(form) {}

// Clear runs first, so the stack's borrowed pointers are gone before the report, document and
// commands that may hold the objects are released.
SubParseRSXml::~SubParseRSXml() {
  Clear();
  m_numberFormat.reset();
  m_dateFormat.reset();
  m_serialNumberFormat.reset();
  m_serialDateFormat.reset();
  m_unit.reset();
  for (auto& ids : m_usedIds) ids.clear();
  m_idless.clear();
  m_idlessLists[0] = m_idlessLists[1] = nullptr;
  m_padding.clear();
  m_shapes.clear();
  m_specFactory.release();
  m_converter.release();
  // Still registered with the composite they were given to: the owner stops feeding it first.
  m_nested[0].reset();
  m_nested[1].reset();
  m_report.release();
  m_document.release();
  m_commands.release();
}

// The list receives pointers to static arrays, so they stay valid after the call and must not be
// freed.
int32_t SubParseRSXml::GetRootTags(std::vector<const char16_t*>& list) {
  static const char16_t kDocument[] = u"DOCUMENT";
  static const char16_t kCommands[] = u"RSCOMMANDS";
  list.clear();
  list.push_back(kDocument);
  list.push_back(kCommands);
  return 0;
}

// Can be called again: existing nested sub-parsers are kept and registered only if the composite
// does not know them yet. A failure returns at once and leaves what was already set up in place.
int32_t SubParseRSXml::Initialize(TessaroTools::tqCompositeQuillet& composite) {
  izu_ptr<izuUnknown> component;
  if (izu_CoCreateInstance(nullptr, izuID("QX4M_FACTORY"), component) < 0 || !component)
    return kFail;
  izu_ptr<iqx4mFactory> queryFactory;
  if (izu_QueryInto(component.get(), izu_IdOf<iqx4mFactory>(), queryFactory) < 0 || !queryFactory)
    return kFail;

  izu_ptr<iqx4mFactoryOutput> unused;
  if (queryFactory->createFormulaConverter(m_converter, unused) < 0) return kFail;

  // Nested sub-parsers made by an earlier set-up are kept: they may still be registered with
  // a composite, and deleting them would leave it pointing at freed objects.
  const bool flag = m_form != reSerial::ClientForm;
  TessaroTools::tqXmlSubParser* made = nullptr;
  if (!m_nested[1]) {
    if (queryFactory->createSecondSubParser(flag, made) < 0 || !made) return kFail;
    m_nested[1].reset(made);
  }
  // Reset so that the null test below speaks about the second call and not about the pointer
  // already owned by m_nested[1].
  made = nullptr;
  if (!m_nested[0]) {
    if (queryFactory->createFirstSubParser(flag, made) < 0 || !made) return kFail;
    m_nested[0].reset(made);
  }

  // Slot 1 is registered before slot 0, the same order in which they are made.
  for (int i : {1, 0}) {
    if (!composite.IsRegistered(m_nested[i].get()) &&
        composite.Register(m_nested[i].get(), false) < 0)
      return kFail;
  }

  izu_ptr<izuUnknown> factoryObject;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), factoryObject) < 0 ||
      !factoryObject)
    return kFail;
  // The old factory is dropped before the query, so if the query fails the member is empty and
  // handlers that test it report a create failure.
  m_specFactory.release();
  if (izu_QueryInto(factoryObject.get(), izu_IdOf<ireSpecFactory>(), m_specFactory) < 0 ||
      !m_specFactory)
    return kFail;
  return 0;
}

// Forgets the state of one parse: open zones, used ids, the stack and the refused alerter styles.
// The converter, the spec factory and the nested sub-parsers are not touched here.
void SubParseRSXml::Clear() {
  m_zones.clear();
  m_shapes.clear();
  for (auto& ids : m_usedIds) ids.clear();
  m_idless.clear();
  m_idlessLists[0] = m_idlessLists[1] = nullptr;
  m_alerterStyles.clear();
  reSubParser::Clear();
  while (!m_stack.empty()) m_stack.pop_back();  // entries borrow: nothing is released
}

// Returns a copy keyed by scope, 0 or 1. A scope without ids has no key, so look it up with find
// rather than at.
std::map<int32_t, std::set<int32_t>> SubParseRSXml::UsedIds() const {
  std::map<int32_t, std::set<int32_t>> used;
  for (int32_t scope = 0; scope < 2; ++scope)
    if (!m_usedIds[scope].empty())
      used.emplace(scope, std::set<int32_t>(m_usedIds[scope].begin(), m_usedIds[scope].end()));
  return used;
}

void SubParseRSXml::WriteRawStartTag(const char16_t* name, const ZuXmlAttributeValue* atts) {
  // The waiting characters are moved first so that text written before the tag also stands before
  // it in m_text.
  quillet::MoveBufferTo(m_charBuffer, m_text);
  m_text.append(u'<');
  m_text.append(std::u16string_view(name));
  // The attribute array ends at the first entry without a name; a null array gives a bare tag. For
  // instance, name b with x set to 1 is written as <b x="1">.
  for (const ZuXmlAttributeValue* a = atts; a && a->name; ++a) {
    m_text.append(u' ');
    m_text.append(std::u16string_view(a->name));
    m_text.append(u"=\"", 2);
    if (a->value) m_text.append(std::u16string_view(a->value));
    m_text.append(u'"');
  }
  m_text.append(u'>');
}

void SubParseRSXml::StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) {
  if (!name) name = u"";
  // Inside UIDATA every start tag is text.
  if (!m_stack.empty() && m_stack.back().tag == RS_UIDATA) {
    // Nothing is pushed for such a tag, so UIDATA stays on top and tags nested deeper are written
    // as text too.
    WriteRawStartTag(name, atts);
    return;
  }
  // Text gathered before a child element is dropped here, so an element's text does not run into
  // that of its children.
  m_text.set_null();
  m_charBuffer.clear();

  const int32_t token = FindTagToken(name);
  if (token == RS_NOTAG) Fail("Unknown tag: " + quillet::ToUtf8(name));
  // With nothing open, only the two names returned by GetRootTags are accepted.
  if (m_stack.empty() && token != RS_DOCUMENT && token != RS_RSCOMMANDS)
    Fail("Root tag is missing");

  // A copy, so the handler can push onto the stack and still read its father.
  const ElementEntry father = m_stack.at(m_stack.size() - 1);
  StartHandler handler = token > 0 && token < RS_TAG_ROWS ? m_handlers[token] : nullptr;
  if (!handler) Fail("Unsupported tag: " + quillet::ToUtf8(name));
  (this->*handler)(token, father, atts);
}

const SubParseRSXml::StartHandler* SubParseRSXml::HandlerTable() {
  // One slot per tag token, filled once from the families' rows; a tag of no family keeps an
  // empty slot and is refused as unsupported.
  static const std::vector<StartHandler> table = [] {
    // A slot is indexed by the token itself, so each row's token must be below RS_TAG_ROWS. Family
    // rows are written after the push-only ones and would replace them for the same token.
    std::vector<StartHandler> t(RS_TAG_ROWS, nullptr);
    for (int32_t push : {RS_BLOCK, RS_DATA, RS_DATA_ALERTER_CONDS, RS_DATA_AXIS, RS_DATA_BLOCK,
                         RS_DATA_BREAK, RS_DATA_REPORT, RS_PAGE, RS_RSCOMMANDS, RS_UIDATA})
      t[push] = &SubParseRSXml::StartPushOnly;
    for (auto family : {&SubParseRSXml::DocumentRoadHandlers, &SubParseRSXml::StyleHandlers,
                        &SubParseRSXml::PageDefHandlers, &SubParseRSXml::LayoutHandlers,
                        &SubParseRSXml::RowColInfoHandlers, &SubParseRSXml::BlockInfoHandlers,
                        &SubParseRSXml::DataSpecHandlers, &SubParseRSXml::GraphHandlers,
                        &SubParseRSXml::AlerterHandlers}) {
      size_t n = 0;
      const HandlerRow* rows = family(n);
      for (size_t i = 0; i < n; ++i) t[rows[i].token] = rows[i].handler;
    }
    return t;
  }();
  return table.data();
}

// For elements that only give their children a father: the attributes are ignored, the father is
// not checked and the entry has no object.
void SubParseRSXml::StartPushOnly(int32_t token, const ElementEntry&, const ZuXmlAttributeValue*) {
  PushEntry(token, nullptr);
}

void SubParseRSXml::CharacterData(const char16_t* text, int32_t length) {
  quillet::AppendToBuffer(m_charBuffer, text, length);
}

const char16_t* SubParseRSXml::GetTagName(int32_t token) {
  // A token outside the table gets the name in row 0 instead of reading past the end.
  if (token < 0 || token >= RS_TAG_ROWS) return g_rsTagTable[0].name;
  return g_rsTagTable[token].name;
}

int32_t SubParseRSXml::GetCurrentTag() { return m_stack.at(m_stack.size() - 1).tag; }

namespace {
// Throws if the object does not offer the interface, while the getters below return null for a
// wrong tag or a missing object. Callers therefore have to test for null as well.
template <class T>
T* View(izuUnknown* object) {
  izu_ptr<T> view;
  if (izu_QueryInto(object, izu_IdOf<T>(), view) < 0 || !view) throw reParseException(kFail);
  return view.get();  // borrowed: the father keeps the object alive
}
}  // namespace

ireDynamicBlockSpec* SubParseRSXml::GetDynamicBlockSpec(const ElementEntry& e) {
  if (!IsDynamicBlockTag(e.tag) || !e.object) return nullptr;
  return View<ireDynamicBlockSpec>(e.object);
}
ireContainerSpec* SubParseRSXml::GetContainerSpec(const ElementEntry& e) {
  if (!IsContainerTag(e.tag) || !e.object) return nullptr;
  return View<ireContainerSpec>(e.object);
}
ireElementSpec* SubParseRSXml::GetElementSpec(const ElementEntry& e) {
  if (!IsElementTag(e.tag) || !e.object) return nullptr;
  return View<ireElementSpec>(e.object);
}
