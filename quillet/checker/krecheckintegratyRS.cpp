/*
 * Repairs a report document in place and hands back the same document. The constructor settles
 * what depends only on the document version and the session; checkDocumentSpec then runs the
 * repairs in a fixed order: document-wide styles, alerters, each report with its page definition,
 * id and zones, and last the parents of the styles. Zones are walked depth first on two member
 * stacks, m_walkFrames for the open containers and m_walkStack for their finished children, so
 * that table and layout repairs see children already repaired. The css-blocker sid links the
 * steps: made before the walk, given to unstyled elements during it, and set as parent of the root
 * styles after it.
 */
#include "checker/krecheckintegratyRS.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "checker/checklog.h"
#include "common/logging.h"
#include "tqserialize/tqserialize.h"
#include "tsrcl/tsrcl.h"

using quillet::LogNote;
using quillet::LogSite;
using quillet::LogWarning;

namespace {

constexpr const char* kFile = "krecheckintegratyRS.cpp";
constexpr const char* kSigCheck =
    "class izu_ptr<struct VirEzi::ReportSpec::ireDocumentSpec> __cdecl "
    "CheckIntegratyRS::checkDocumentSpec(void)";
constexpr const char* kSigReportId =
    "class izu_ptr<struct VirEzi::ReportSpec::ireDocumentSpec> __cdecl "
    "CheckIntegratyRS::checkDocumentSpec(void)";
constexpr const char* kSigPageDef =
    "void __cdecl CheckIntegratyRS::checkPageDef(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireReportSpec> &)";
constexpr const char* kSigCss = "void __cdecl CheckIntegratyRS::makeCssBlockerStyle(void)";
constexpr const char* kSigStyles = "void __cdecl CheckIntegratyRS::checkStyleManager(void)";
constexpr const char* kSigElement =
    "void __cdecl CheckIntegratyRS::checkElementSpec(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireElementSpec> &)";
constexpr const char* kSigCopy =
    "void __cdecl CopyProperties(const class izu_ptr<struct "
    "VirEzi::ReportSpec::irePropertyMapSpec> &,class izu_ptr<struct "
    "VirEzi::ReportSpec::irePropertyMapSpec> &)";

const LogSite kSiteScope{kFile, 231, kSigCheck};
const LogSite kSiteNoBody{kFile, 290, kSigCheck};
const LogSite kSiteNoFooter{kFile, 294, kSigCheck};
const LogSite kSiteNoHeader{kFile, 298, kSigCheck};
const LogSite kSiteChangeRid{kFile, 266, kSigReportId};
const LogSite kSiteSetRid{kFile, 270, kSigReportId};
const LogSite kSiteInvalidPageDef{kFile, 1421, kSigPageDef};
const LogSite kSiteDefaultPageDef{kFile, 1424, kSigPageDef};
const LogSite kSitePageHeight{kFile, 1450, kSigPageDef};
const LogSite kSitePageWidth{kFile, 1462, kSigPageDef};
const LogSite kSiteDefaults{kFile, 402, kSigCss};
const LogSite kSiteRemove85{kFile, 407, kSigCss};
const LogSite kSiteRemove86{kFile, 411, kSigCss};
const LogSite kSiteAddCss{kFile, 422, kSigCss};
const LogSite kSiteCssNote{kFile, 426, kSigCss};
const LogSite kSiteStyleIds{kFile, 447, kSigStyles};
const LogSite kSiteGetStyle{kFile, 457, kSigStyles};
const LogSite kSiteSetParent{kFile, 465, kSigStyles};
const LogSite kSiteCssOnElement{kFile, 521, kSigElement};
const LogSite kSiteCopy{kFile, 378, kSigCopy};

// Texts written once per report, kept so that no line composes its text again.
const std::string kNoBodyText = "Misformed report: PAGE_BODY not found";
const std::string kNoFooterText = "There is no PAGE_FOOTER";
const std::string kNoHeaderText = "There is no PAGE_HEADER";
const std::string kInvalidPageDefText = "Inavlid PageDef => Set Default PageDef";

constexpr const char* kScopeName = "virezi:CheckIntegratyRS::checkDocumentSpec";

// Paper formats: name, height and width in centimetres.
struct PaperRow {
  const char16_t* name;
  double height;
  double width;
};
// Rows stand in code-unit order of the name, which FindPaper needs: "B4_JIS" comes before "B5"
// because '4' is below '5' at the second place. A new format goes in its sorted place, or the
// build stops at the assertion below; the constructor copies the rows into its two maps by itself.
constexpr PaperRow kPapers[] = {
    {u"A0", 118.8, 84.0},
    {u"A1", 84.0, 59.4},
    {u"A2", 59.4, 42.0},
    {u"A3", 42.0, 29.7},
    {u"A4", 29.7, 21.0},
    {u"A5", 21.0, 14.8},
    {u"A6", 14.8, 10.5},
    {u"B4", 35.3, 25.0},
    {u"B4_JIS", 36.4, 25.7},
    {u"B5", 25.0, 17.6},
    {u"B5_JIS", 25.7, 18.2},
    {u"ENVELOPE_9", 22.5, 9.8},
    {u"ENVELOPE_C5", 22.9, 16.2},
    {u"ENVELOPE_C6", 16.2, 11.4},
    {u"ENVELOPE_DL", 22.0, 11.0},
    {u"EXECUTIVE", 26.67, 18.415},
    {u"GERMAN_LEGAL_FANFOLD", 33.02, 21.59},
    {u"GERMAN_STD_FANFOLD", 30.48, 21.59},
    {u"JAPANESE_ENVELOPE_CHOU_3", 23.5, 12.0},
    {u"JAPANESE_ENVELOPE_CHOU_4", 20.5, 9.0},
    {u"LEDGER_TABLOID", 43.18, 27.94},
    {u"LETTER", 27.94, 21.59},
    {u"SIX_3_4_ENVELOPE", 16.5, 9.2},
};

// The comparison is strict, so a name entered twice is refused as well as one out of order.
constexpr bool PapersSorted() {
  for (size_t i = 1; i < std::size(kPapers); ++i)
    if (!(std::u16string_view(kPapers[i - 1].name) < std::u16string_view(kPapers[i].name)))
      return false;
  return true;
}
static_assert(PapersSorted(), "the paper formats are looked up by halving");

// The paper format called `name`, or null.
const PaperRow* FindPaper(std::u16string_view name) {
  const PaperRow* row =
      std::lower_bound(std::begin(kPapers), std::end(kPapers), name,
                       [](const PaperRow& r, std::u16string_view n) { return r.name < n; });
  // The search yields the first row not below the name, which need not be a match: "B3" lands on
  // "B4", and a name past the last row lands on the end. Hence the end test, then the equality
  // test.
  return row != std::end(kPapers) && name == row->name ? row : nullptr;
}

// Documents before this reporter version keep the text-wrap setting of their styles.
constexpr const char* kTextWrapReporterVersion = "11.5.7.723";

// With (major << 16) | minor, 0x10002 is version 1.2. Anything lower follows the legacy rule and
// anything higher does not; at exactly 1.2 the session's reporter version decides, and a missing
// session or an unreadable version counts as not legacy. A true result makes visitElement switch
// off property 102 in the styles of autofit elements.
bool LegacyStylesRule(uint32_t version) {
  if (version < 0x10002) return true;
  if (version != 0x10002) return false;
  if (!g_CurrentSessionContext()) return false;
  zu_utf8string text;
  g_GetSessionProperty(zu_utf8string("reporterversion"), text);
  const tsrtools::PublicVersion reference{zu_utf8string(kTextWrapReporterVersion)};
  const tsrtools::PublicVersion reporter{text};
  if (!reporter.isValid()) return false;
  return reference.isGreaterThan(reporter, true);
}

// The view `iid` of `object` into the empty `out`; true when the object gave one.
template <class T, class U>
inline bool QueryAs(U* object, const izuID& iid, izu_ptr<T>& out) {
  T* received = nullptr;
  if (object->QueryInterface(iid, reinterpret_cast<void**>(&received)) < 0) return false;
  // QueryInterface hands over a reference already counted for the caller, so it is attached rather
  // than assigned, which would count it twice and leak the object. On failure `out` is left as it
  // was.
  out.attach(received);
  return received != nullptr;
}

}  // namespace

// Shared by all checkers of the process, hence atomic. It starts at 1 because ids of 0 and below
// are the ones being replaced.
std::atomic<int32_t> CheckIntegratyRS::s_nextReportId{1};

CheckIntegratyRS::CheckIntegratyRS(izu_ptr<ireDocumentSpec> document,
                                   izu_ptr<ireSpecFactory> factory, const uint32_t& version)
    : m_factory(std::move(factory)), m_version(version), m_document(std::move(document)) {
  // The style manager can stay null, when there is no document or the document gives none; the
  // style repairs test for that before they use it.
  if (m_document) m_document->getStyleManager(m_styleManager);
  for (const PaperRow& p : kPapers) {
    m_paperHeights.emplace(ucs2string(p.name), p.height);
    m_paperWidths.emplace(ucs2string(p.name), p.width);
  }
  m_legacyStyles = LegacyStylesRule(m_version);
}

CheckIntegratyRS::~CheckIntegratyRS() = default;

// For A4, 29.7 cm gives 42056.4 and becomes 42056, while 21.0 cm gives 29736.8 and becomes 29736,
// not 29737: the cast cuts and does not round.
int32_t CheckIntegratyRS::PaperLengthToMetric(double centimetres) {
  return static_cast<int32_t>(centimetres / 2.5423 * 3600.0);
}

// One maximum is taken over all scopes and goes on counting through all of them, so new ids are
// distinct across the document and not just within a scope. With used ids 3 and 7 in one scope and
// 5 in another, three blocks without an id get 8, 9 and 10. Negative ids never raise the maximum,
// which starts at 0.
void CheckIntegratyRS::reassignElementIds(const UsedIdMap& usedIds, const IdlessMap& idless) {
  int32_t max = 0;
  for (const auto& scope : usedIds)
    for (int32_t id : scope.second)
      if (id > max) max = id;
  // The elements were read long before: each is loaded a few places ahead of its turn, so that
  // the loads of several overlap instead of one waiting for the other.
  constexpr size_t kAhead = 8;
  for (const auto& scope : idless) {
    const std::vector<izu_ptr<ireElementSpec>>& list = scope.second;
    const size_t n = list.size();
    // Warms up the first eight entries; the loop below then stays eight ahead. Null entries do no
    // harm here, since a prefetch of an invalid address does not fault.
    for (size_t i = 0; i < n && i < kAhead; ++i) __builtin_prefetch(list[i].get());
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(list[i + kAhead].get());
      // Two's-complement step: an id read at the very top of the range wraps instead of
      // overflowing.
      max = static_cast<int32_t>(static_cast<uint32_t>(max) + 1u);
      // A null entry is skipped but has already used up its number, leaving a gap in the ids.
      if (ireElementSpec* element = list[i].get()) element->setBlockId(max);
    }
  }
}

izu_ptr<ireDocumentSpec> CheckIntegratyRS::checkDocumentSpec() {
  quillet::TimedTraceScope scope(kSiteScope, kScopeName);
  quillet::ScopedLogTimer timer(kScopeName);

  m_gridStyles.clear();
  checkBackgroundType();
  // Has to come before the reports: visitElement reads the sid set here, and with 0 it leaves
  // elements without a style as they are.
  makeCssBlockerStyle();

  izu_ptr<ireAlerterDictSpec> alerters;
  m_document->getAlerterDict(alerters);
  if (alerters) checkAlerters(alerters);

  // Kept outside the loop so that the ids of all reports are gathered at most once per run, and
  // not at all when no report needs a new id.
  std::set<int32_t> usedIds;
  bool usedIdsFilled = false;
  for (uint32_t i = 0; i < m_document->getReportCount(); ++i) {
    izu_ptr<ireReportSpec> report;
    if (m_document->getReport(i, report) < 0 || !report) continue;
    checkPageDef(report);
    int32_t id = 0;
    if (report->getReportId(id) >= 0 && id <= 0) repairReportId(report, id, usedIds, usedIdsFilled);
    checkPageZones(report);
  }

  // Runs on the styles as the walk left them and needs the blocker sid made above.
  checkStyleManager();
  return m_document;
}

void CheckIntegratyRS::repairReportId(izu_ptr<ireReportSpec>& report, int32_t oldId,
                                      std::set<int32_t>& usedIds, bool& usedIdsFilled) {
  // The first free candidate from the counter on: the ids in use are gathered once and kept up
  // to date with every id given, instead of rescanning the reports for each candidate.
  if (!usedIdsFilled) {
    for (uint32_t j = 0; j < m_document->getReportCount(); ++j) {
      izu_ptr<ireReportSpec> other;
      int32_t id = 0;
      if (m_document->getReport(j, other) >= 0 && other && other->getReportId(id) >= 0)
        usedIds.insert(id);
    }
    usedIdsFilled = true;
  }
  // The counter moves only past ids in use. With ids 0, 1 and 2 in the document and the counter at
  // 1, candidates 1 and 2 are taken, each step returns the raised counter, and 3 is chosen. The
  // counter then stays at 3; the next repair finds 3 among the used ids and moves on to 4.
  int32_t candidate = s_nextReportId.load();
  while (usedIds.count(candidate)) candidate = s_nextReportId.fetch_add(1) + 1;
  checklog::Warning(kSiteChangeRid, "Change invalide RID:" + std::to_string(oldId) + " into " +
                                        std::to_string(candidate));
  if (report->setReportId(candidate) < 0) {
    LogWarning(kSiteSetRid, "Error in set new report ID");
    return;
  }
  // Recorded only once the report has accepted the id, so that after a refusal the number is still
  // free for the next report.
  usedIds.insert(candidate);
}

// Going by the messages, kind 0 is the body, 1 the footer and 2 the header. Only a missing body is
// worth a warning. A zone that is present but is no container is passed over without a message.
void CheckIntegratyRS::checkPageZones(izu_ptr<ireReportSpec>& report) {
  for (int32_t kind = 0; kind <= 2; ++kind) {
    izu_ptr<ireElementSpec> zone;
    if (report->getPageZone(kind, zone) >= 0 && zone) {
      izu_ptr<ireContainerSpec> container;
      if (QueryAs(zone.get(), m_containerIid, container)) {
        // walkContainer visits only the children of what it is given, so the zone element itself
        // has to be visited here.
        visitElement(zone.get());
        izu_ptr<ireTableSpec> table;
        walkContainer(container.get(), table);
      }
      continue;
    }
    if (kind == 0)
      checklog::Warning(kSiteNoBody, kNoBodyText);
    else if (kind == 1)
      checklog::Note(kSiteNoFooter, kNoFooterText);
    else
      checklog::Note(kSiteNoHeader, kNoHeaderText);
  }
}

void CheckIntegratyRS::checkContainer(izu_ptr<ireContainerSpec>& container) {
  izu_ptr<ireTableSpec> table;
  walkContainer(container.get(), table);
}

void CheckIntegratyRS::walkContainer(ireContainerSpec* container, izu_ptr<ireTableSpec>& table) {
  // Depth first with a stack of the containers being walked, the given one at the bottom: a
  // container child is entered as soon as it has been visited, and a container is finished (its
  // table and layout repairs) after its last child, in the order a recursive walk would take.
  // Each frame's children are the run of m_walkStack from its base on.  The frames of this walk
  // are the run of m_walkFrames from `bottom` on.
  struct Unwind {  // an exception leaves the runs of the walk behind otherwise
    std::vector<ChildVisit>& stack;
    const size_t base;
    std::vector<WalkFrame>& frames;
    const size_t bottom;
    // Also needed on the normal return: the walk leaves without popping its bottom frame, and this
    // removes it. Shrinking to the sizes found at the start keeps the entries of any walk already
    // in progress.
    ~Unwind() {
      stack.resize(base);
      frames.resize(bottom);
    }
  } unwind{m_walkStack, m_walkStack.size(), m_walkFrames, m_walkFrames.size()};
  std::vector<WalkFrame>& frames = m_walkFrames;
  const size_t bottom = frames.size();
  frames.push_back(WalkFrame{container, {}, {}, container->getChildCount(), 0, m_walkStack.size()});
  for (;;) {
    // This reference dies when frames.push_back below reallocates, so it is fetched anew on each
    // turn and must not be used after a push.
    WalkFrame& frame = frames.back();
    if (frame.next < frame.count) {
      izu_ptr<ireElementSpec> element;
      // The index moves on before the result is tested, so a child that cannot be fetched is
      // skipped instead of being asked for forever.
      if (frame.container->getChild(frame.next++, element) < 0 || !element) continue;
      ireElementSpec* child = element.get();
      visitElement(child);
      izu_ptr<ireContainerSpec> inner;
      if (QueryAs(child, m_containerIid, inner)) {
        // The raw pointer is taken before `inner` is moved into the frame, whose `held` then keeps
        // the container alive for as long as it is being walked.
        ireContainerSpec* entered = inner.get();
        const uint32_t count = entered->getChildCount();
        frames.push_back(
            WalkFrame{entered, std::move(inner), std::move(element), count, 0, m_walkStack.size()});
      } else {
        izu_ptr<ireGraphSpec> graph;
        if (QueryAs(child, m_graphIid, graph)) checkGraph(graph);
        // The table view was not asked for here, and the false flag tells updateSectionRows to ask
        // for it if the layout needs it.
        m_walkStack.push_back(ChildVisit{std::move(element), {}, false});
      }
      continue;
    }
    izu_ptr<ireTableSpec> own;
    // Reached once all children are done. The table repair comes before the layout repair, and
    // `own` is kept for the parent, which would otherwise query it again.
    if (QueryAs(frame.container, m_tableIid, own)) checkTable(own);
    izu_ptr<ireLayoutContainerSpec> layout;
    if (QueryAs(frame.container, m_layoutIid, layout))
      checkLayout(layout.get(), std::span<ChildVisit>(m_walkStack.data() + frame.base,
                                                      m_walkStack.size() - frame.base));
    // Drops this container's children before the container itself joins its parent's run. If the
    // parent has 2 finished children and this one had 3, the stack goes from 5 back to 2 and then
    // to 3; without the cut the parent's layout would be handed grandchildren too.
    m_walkStack.resize(frame.base);
    if (frames.size() == bottom + 1) {
      table = std::move(own);
      return;
    }
    // The element must be moved out before pop_back destroys the frame that owns it. The flag is
    // true even when `own` is null, meaning that the view was asked for and does not exist.
    ChildVisit visit{std::move(frame.element), std::move(own), true};
    frames.pop_back();
    m_walkStack.push_back(std::move(visit));
  }
}

void CheckIntegratyRS::checkTable(izu_ptr<ireTableSpec>& table) {
  // The set is a member shared by all tables; emptied here, it can trigger the collapse below only
  // for sids recorded for this table.
  m_obsoleteStyles.clear();
  izu_qi_ptr<ireDynamicBlockSpec> converted(table);
  izu_ptr<ireDynamicBlockSpec> block(std::move(converted));
  checkDynBlock(block);
  if (!m_obsoleteStyles.empty()) collapseStylesIntoLocalProperties(table);
}

void CheckIntegratyRS::checkElementSpec(izu_ptr<ireElementSpec>& element) {
  visitElement(element.get());
}

void CheckIntegratyRS::visitElement(ireElementSpec* element) {
  // Has to precede the blocker assignment: an element with sid 0 would otherwise already carry the
  // blocker, and the text-wrap reset would be applied to that shared style.
  if (m_legacyStyles && m_styleManager && element->getAutofitWidth()) resetTextWrap(element);
  if (m_cssBlockerSid > 0) {
    int32_t sid = 0;
    if (element->getStyleId(sid) >= 0 && sid == 0 && element->setStyleId(m_cssBlockerSid) < 0)
      LogWarning(kSiteCssOnElement, "Failed to set css blocker style on report element");
  }
}

// Changes the style and not the element, so every element using the same sid is affected. Only a
// property that is set and holds the bool true is rewritten, which makes repeated visits harmless.
void CheckIntegratyRS::resetTextWrap(ireElementSpec* element) {
  int32_t sid = 0;
  if (element->getStyleId(sid) < 0 || sid == 0) return;
  izu_ptr<ireStyleSpec> style;
  if (m_styleManager->getStyle(sid, style) < 0) return;
  izu_qi_ptr<irePropertyMapSpec> map(style);
  if (!map->isPropertySet(102)) return;
  reAny value;
  if (map->readProperty(102, value) < 0) return;
  const bool* wrap = value.peek<bool>();
  if (wrap && *wrap) map->setProperty(102, reAny(false), ucs2string());
}

void CheckIntegratyRS::checkPageDef(izu_ptr<ireReportSpec>& report) {
  izu_ptr<irePageDefSpec> pageDef;
  // A failed call and a null result differ: a failure makes the report fall back to pid 0, whereas
  // a successful call without a page definition leaves the report alone.
  if (report->getPageDef(pageDef) < 0) {
    checklog::Warning(kSiteInvalidPageDef, kInvalidPageDefText);
    if (report->setPid(0) < 0) LogWarning(kSiteDefaultPageDef, "Error in set Default PageDef");
    return;
  }
  if (!pageDef) return;
  izu_qi_ptr<irePropertyMapSpec> map(pageDef);
  // The format name, read in place; the lengths are those of PaperHeights() and PaperWidths().
  // A name that is not text counts as none.
  std::u16string_view name;
  // Owns the text that `name` points into, so it has to live until the lookup is done. The row
  // found lies in the constant table and does not depend on it.
  reAny held;
  if (map->getProperty(83, held) >= 0)
    if (const ucs2string* text = held.peek<ucs2string>()) name = text->view();
  const PaperRow* paper = FindPaper(name);
  // An unknown or missing format name keeps the height and width the page definition already has.
  if (!paper) return;
  {
    const int32_t value = PaperLengthToMetric(paper->height);
    if (map->setProperty(77, reAny(value), ucs2string()) < 0)
      LogWarning(kSitePageHeight, "Error in setting page height with value : ", value);
  }
  {
    const int32_t value = PaperLengthToMetric(paper->width);
    if (map->setProperty(78, reAny(value), ucs2string()) < 0)
      LogWarning(kSitePageWidth, "Error in setting page width with value : ", value);
  }
}

void CheckIntegratyRS::makeCssBlockerStyle() {
  m_cssBlockerSid = 0;
  if (!m_styleManager || m_version >= 0x20001) return;
  izu_qi_ptr<ireRSStyleManager> manager(m_styleManager);
  izu_ptr<irePropertyMapSpec> defaults;
  if (manager->getDefaultProperties(defaults) < 0 || !defaults) {
    LogWarning(kSiteDefaults, "Can't get default properties");
    return;
  }
  // A failed removal is only logged; the style is still built from the remaining defaults.
  if (defaults->removeProperty(85) < 0)
    LogWarning(kSiteRemove85, "Can't remove page-records-horizontal property");
  if (defaults->removeProperty(86) < 0)
    LogWarning(kSiteRemove86, "Can't remove page-records-vertical property");
  izu_qi_ptr<ireStyleSpec> style(defaults);
  const int32_t sid = m_styleManager->newStyleId();
  m_cssBlockerSid = sid;
  style->setStyleId(sid);
  if (m_styleManager->addStyle(style.get()) < 0) {
    LogWarning(kSiteAddCss, "Can't add default style in style manager");
    return;
  }
  LogNote(kSiteCssNote, "Css blocker has been created for legacy document: sid=", sid);
}

void CheckIntegratyRS::checkStyleManager() {
  if (m_cssBlockerSid <= 0 || !m_styleManager) return;
  std::vector<int32_t> sids;
  if (m_styleManager->getStyleIds(sids) < 0) {
    LogWarning(kSiteStyleIds, "Error in getting style ids");
    return;
  }
  for (int32_t sid : sids) {
    // The blocker is in the manager's list too and must not become its own parent.
    if (sid == m_cssBlockerSid) continue;
    izu_ptr<ireStyleSpec> style;
    if (m_styleManager->getStyle(sid, style) < 0 || !style) {
      LogWarning(kSiteGetStyle, "Error in getting style with sid=", sid);
      continue;
    }
    // Only root styles are attached; the others reach the blocker through their ancestors. With
    // blocker 9, style 1 without a parent and style 2 below 1, only style 1 changes, and the chain
    // of 2 becomes 2, 1, 9.
    if (style->getParentStyleId() != 0) continue;
    if (style->setParentStyleId(m_cssBlockerSid) < 0)
      LogWarning(kSiteSetParent, "Cannot set parent style on style with sid=", sid);
  }
}

std::vector<izu_ptr<ireStyleSpec>> CheckIntegratyRS::parentChain(int32_t sid) {
  std::vector<izu_ptr<ireStyleSpec>> chain;
  if (!m_styleManager) return chain;
  std::set<int32_t> seen;
  // Sid 0 means no parent and ends the chain. A failed insert means the sid was met before: for 5
  // and 6 naming each other as parent, a start at 5 returns 5 and 6 and then stops.
  while (sid != 0 && seen.insert(sid).second) {
    izu_ptr<ireStyleSpec> style;
    if (m_styleManager->getStyle(sid, style) < 0 || !style) break;
    // Read before the move below, which leaves `style` empty.
    sid = style->getParentStyleId();
    chain.push_back(std::move(style));
  }
  return chain;
}

void CopyProperties(const izu_ptr<irePropertyMapSpec>& source,
                    izu_ptr<irePropertyMapSpec>& destination) {
  if (destination->copyProperties(source.get(), false) < 0)
    LogWarning(kSiteCopy, "Error while copying properties");
}
