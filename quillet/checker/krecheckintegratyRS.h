#pragma once
// CheckIntegratyRS: the integrity checker a document goes through when its root closes.  It
// renumbers the blocks read without an id, then walks the reports, their page zones and every
// element below them and repairs what the engine would otherwise refuse or show wrongly: report
// ids, page definitions and paper sizes, the css-blocker style of older documents.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "reengine/interfaces.h"
#include "ver18e/ucs2string.h"
#include "vplib/izu.h"

class CheckIntegratyRS {
 public:
  using UsedIdMap = std::map<int32_t, std::vector<int32_t>>;  // block ids by scope, any order
  using IdlessMap = std::map<int32_t, std::vector<izu_ptr<ireElementSpec>>>;

  // The checker holds references of its own to the document, the factory and the document's
  // style manager; `version` is the sub-parser's document version, (major << 16) | minor.
  CheckIntegratyRS(izu_ptr<ireDocumentSpec> document, izu_ptr<ireSpecFactory> factory,
                   const uint32_t& version);
  ~CheckIntegratyRS();
  CheckIntegratyRS(const CheckIntegratyRS&) = delete;
  CheckIntegratyRS& operator=(const CheckIntegratyRS&) = delete;

  // Gives every id-less block, scope by scope in list order, an id above the largest id used.
  void reassignElementIds(const UsedIdMap& usedIds, const IdlessMap& idless);
  // Runs every repair; a new reference to the document given at construction.
  izu_ptr<ireDocumentSpec> checkDocumentSpec();

  // The walk.
  void checkContainer(izu_ptr<ireContainerSpec>& container);
  void checkTable(izu_ptr<ireTableSpec>& table);
  void checkElementSpec(izu_ptr<ireElementSpec>& element);
  void checkPageDef(izu_ptr<ireReportSpec>& report);
  void makeCssBlockerStyle();
  void checkStyleManager();

  // The style `sid` and its ancestors, nearest first, as far as the manager holds them; the walk
  // stops at a style it has already met, so a parent cycle ends it.  Every repair that walks a
  // parent chain goes through here.
  std::vector<izu_ptr<ireStyleSpec>> parentChain(int32_t sid);

  // Row and column layout of a layout container (RowColLayout.cpp).
  void checkColRowInfo(izu_ptr<ireLayoutContainerSpec>& layout);
  // Graph repairs (GraphRepairs.cpp): grid styles of 1.0 documents, grid borders, shapes.
  void checkGraph(izu_ptr<ireGraphSpec>& graph);
  void checkGGrid(izu_ptr<ireGraphSpec>& graph);
  // Replaces `sid` by the sid of a duplicate with visible borders; true when it did.
  bool duplicateGridStyle(int32_t& sid);
  void checkGGridIntegraty(izu_ptr<ireGraphSpec>& graph);
  void checkGridStyleBorders(int32_t sid);
  void checkGShape(izu_ptr<ireGraphSpec>& graph);

  // Background fill kinds of older documents' styles and alerter styles (BackgroundFill.cpp).
  void checkBackgroundType();
  // A conditions element for every alerter item without one (AlerterConditions.cpp).
  void checkAlerters(izu_ptr<ireAlerterDictSpec>& alerters);
  void checkAlerterConditions(izu_ptr<ireAlerterItemSpec>& item);
  // Alternate styles of older documents (ObsoleteAltStyles.cpp): the axes of a table's block,
  // each alternate style converted and its destination sid recorded, then the table's body
  // elements folded onto the recorded styles.
  void checkDynBlock(izu_ptr<ireDynamicBlockSpec>& block);
  void checkAxis(izu_ptr<ireAxisSpec>& axis);
  void checkAltStyle(izu_ptr<ireAltStyleSpec>& alt);
  void collapseStylesIntoLocalProperties(izu_ptr<ireTableSpec>& table);
  void collapseStylesIntoLocalProperties(izu_ptr<ireElementSpec>& element);

  uint32_t DocumentVersion() const { return m_version; }
  bool LegacyStyles() const { return m_legacyStyles; }
  int32_t CssBlockerSid() const { return m_cssBlockerSid; }
  const std::map<ucs2string, double>& PaperHeights() const { return m_paperHeights; }
  const std::map<ucs2string, double>& PaperWidths() const { return m_paperWidths; }
  std::set<int32_t>& ObsoleteStyles() { return m_obsoleteStyles; }
  std::map<int32_t, int32_t>& GridStyles() { return m_gridStyles; }
  // The candidate for the next replacement report id (process-wide).
  static int32_t NextReportId() { return s_nextReportId.load(); }

  // Metric page length (3600ths of an inch, an inch taken as 2.5423 cm) of a paper length in
  // centimetres, truncated toward zero.
  static int32_t PaperLengthToMetric(double centimetres);

 private:
  // Replacement id of one report whose id is 0 or negative; `usedIds` holds the ids of the
  // document's reports, filled on the first use.
  void repairReportId(izu_ptr<ireReportSpec>& report, int32_t oldId, std::set<int32_t>& usedIds,
                      bool& usedIdsFilled);
  void checkPageZones(izu_ptr<ireReportSpec>& report);
  void resetTextWrap(ireElementSpec* element);

  // A child as the walk met it: the reference the container gave, and the table view the
  // child's own walk asked for (asked only when the child is a container), so that the row
  // layout of the container reads neither the child nor its table view a second time.
  struct ChildVisit {
    izu_ptr<ireElementSpec> element;
    izu_ptr<ireTableSpec> table;
    bool tableAsked = false;
  };
  // The walk proper, on borrowed pointers: the caller holds the references.  `table` receives
  // the container's table view (null when it has none).  Iterative: the depth of the document
  // does not reach the machine stack.
  void walkContainer(ireContainerSpec* container, izu_ptr<ireTableSpec>& table);
  void visitElement(ireElementSpec* element);
  // The row and column repairs of a layout whose children are known.
  void checkLayout(ireLayoutContainerSpec* layout, std::span<ChildVisit> children);
  void updateSectionRows(ireLayoutContainerSpec* layout, std::span<ChildVisit> children);
  void fillGridInfo(ireLayoutContainerSpec* layout, int32_t type);
  // The children of the containers being walked, one run per container on the stack of the
  // walk: a container's run starts where its parent's run ends and is dropped when it is done.
  struct ChildRun {
    std::vector<ChildVisit>& stack;
    const size_t base;
    explicit ChildRun(std::vector<ChildVisit>& s) : stack(s), base(s.size()) {}
    ~ChildRun() { stack.resize(base); }
    std::span<ChildVisit> children() { return {stack.data() + base, stack.size() - base}; }
  };

  // A container being walked: `held` is none for the given container, `element` the child
  // this container is (none for the given one); the walk adds and removes no child, so `count`
  // is read once; its children are the run of m_walkStack from `base` on.
  struct WalkFrame {
    ireContainerSpec* container;
    izu_ptr<ireContainerSpec> held;
    izu_ptr<ireElementSpec> element;
    uint32_t count;
    uint32_t next;
    size_t base;
  };

  izu_ptr<ireSpecFactory> m_factory;
  uint32_t m_version;
  std::map<int32_t, int32_t> m_gridStyles;
  izu_ptr<ireDocumentSpec> m_document;
  izu_ptr<ireStyleManager> m_styleManager;
  std::set<int32_t> m_obsoleteStyles;
  bool m_legacyStyles = false;
  int32_t m_cssBlockerSid = 0;
  std::map<ucs2string, double> m_paperHeights;
  std::map<ucs2string, double> m_paperWidths;
  std::vector<ChildVisit> m_walkStack;
  std::vector<WalkFrame> m_walkFrames;  // the containers being walked, kept between walks
  // Scratch of the section repair (not reentrant: it walks nothing).
  std::vector<int32_t> m_occupiedRows;
  std::vector<ireElementSpec*> m_sections;
  // The identifiers the walk asks every element and container for, registered once.
  const izuID m_containerIid = izu_IdOf<ireContainerSpec>();
  const izuID m_tableIid = izu_IdOf<ireTableSpec>();
  const izuID m_layoutIid = izu_IdOf<ireLayoutContainerSpec>();
  const izuID m_graphIid = izu_IdOf<ireGraphSpec>();

  static std::atomic<int32_t> s_nextReportId;
};

// Copies every property of `source` into `destination`; a failure is logged as a warning.
void CopyProperties(const izu_ptr<irePropertyMapSpec>& source,
                    izu_ptr<irePropertyMapSpec>& destination);
