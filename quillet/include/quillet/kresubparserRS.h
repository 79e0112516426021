#pragma once
// SubParseRSXml: the sub-parser that turns report-specification documents (root DOCUMENT) and
// edit-command batches (root RSCOMMANDS) into report-engine objects, one parser event at a time.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <quillet/export.h>
#include "mosk/mosk.h"
#include "plinth/reSubParser.h"
#include "qx4m/qx4m.h"
#include "reengine/interfaces.h"
#include "ver18e/fmtlib.h"
#include "ver18e/ucs2buffer.h"
#include "ver18e/ucs2string.h"

// Tag tokens of the report-specification format, defined with the tag table.
enum RS_ETagType : int32_t;

// One entry of the element stack: the element's tag and the object it created or opened
// (borrowed: its father, or the sub-parser's document or batch, keeps it alive), or null.
struct ElementEntry {
  int32_t tag;
  izuUnknown* object;
};

class QUILLET_API SubParseRSXml : public reSubParser {
 public:
  QUILLET_API SubParseRSXml(reSerial::TokenizedForm form, const reSerial::VersionNumber& version);
  ~SubParseRSXml() override;
  SubParseRSXml(const SubParseRSXml&) = delete;
  SubParseRSXml& operator=(const SubParseRSXml&) = delete;

  int32_t GetRootTags(std::vector<const char16_t*>& list) override;
  int32_t Initialize(TessaroTools::tqCompositeQuillet& composite) override;
  void Clear() override;
  void StartElement(const char16_t* name, const ZuXmlAttributeValue* atts) override;
  void EndElement(const char16_t* name) override;
  void CharacterData(const char16_t* text, int32_t length) override;
  void StartRootElement(const char16_t* name, const ZuXmlAttributeValue* atts) override;
  void EndRootElement(const char16_t* name, izu_ptr<itqXmlElement>& out) override;
  void ParsedIzuElement(const izu_ptr<itqXmlElement>& element) override;
  const char16_t* GetTagName(int32_t token) override;
  int32_t GetCurrentTag() override;

  // Element stack.
  void PushEntry(int32_t tag, izuUnknown* object) { m_stack.push_back({tag, object}); }
  void PopEntry() {
    if (!m_stack.empty()) m_stack.pop_back();
  }
  const ElementEntry& TopEntry() const { return m_stack.at(m_stack.size() - 1); }
  const std::vector<ElementEntry>& ElementStack() const { return m_stack; }

  // The base's father test, with the common case (the father is listed) decided here without
  // copying the list; a refusal goes to the base for its message.
  using reSubParser::FatherMustBe;
  void FatherMustBe(std::initializer_list<int32_t> fathers) {
    const int32_t father = GetCurrentTag();
    int n = 0;
    for (int32_t t : fathers) {
      if (t == 0 || n == kMaxFathers) break;
      if (t == father) return;
      ++n;
    }
    reSubParser::FatherMustBe(fathers);
  }

  // Typed views of an entry (borrowed); null when the tag is outside the view's set or the
  // entry has no object; reParseException 0x80004005 when the object does not answer.
  ireDynamicBlockSpec* GetDynamicBlockSpec(const ElementEntry& entry);
  ireContainerSpec* GetContainerSpec(const ElementEntry& entry);
  ireElementSpec* GetElementSpec(const ElementEntry& entry);

  // State read by the element handlers and by tests.
  uint32_t DocumentVersion() const { return m_documentVersion; }
  reSerial::TokenizedForm Form() const { return m_form; }
  const ucs2string& TextAccumulator() const { return m_text; }
  const ucs2buffer& CharacterBuffer() const { return m_charBuffer; }
  const moskUnit* UnitManager() const { return m_unit.get(); }
  ireSpecFactory* SpecFactory() const { return m_specFactory.get(); }
  iqx4mFormulaConverter* FormulaConverter() const { return m_converter.get(); }
  TessaroTools::tqXmlSubParser* NestedSubParser(int index) const { return m_nested[index].get(); }
  const std::vector<std::pair<int32_t, int32_t>>& ShapeList() const { return m_shapes; }
  const std::vector<int32_t>& PaddingStack() const { return m_padding; }
  const int32_t* ZoneRepeatSettings() const { return m_zoneRepeat; }
  // The block ids read, by scope (built on each call: for tests).
  std::map<int32_t, std::set<int32_t>> UsedIds() const;
  // The id-less block elements hold a reference each, so that a record outlives a failed
  // handler or a host that skips Clear.
  using IdlessMap = std::map<int32_t, std::vector<izu_ptr<ireElementSpec>>>;
  const IdlessMap& IdlessElements() const { return m_idless; }
  ireDocumentSpec* Document() const { return m_document.get(); }
  ireRSCommandsSpec* Commands() const { return m_commands.get(); }
  ireReportSpec* Report() const { return m_report.get(); }

  // Document version and lengths (RootHandlers.cpp).
  void SetDocumentVersion(const ucs2string& text);
  void CheckDocumentVersion();
  // Metric value of a length in the document unit; INT_MIN when it does not fit (NaN,
  // infinite or beyond the 32-bit range), which every length rule ignores as negative.
  int32_t ToMetric(double value);
  // WIDTH and HEIGHT in metric units, -1 for an absent attribute.
  bool ReadSize(const ZuXmlAttributeValue* atts, int32_t& width, int32_t& height);
  // A WIDTH or HEIGHT value in metric units: read as a 32-bit float first.
  int32_t SizeToMetric(double value);

  // Style properties (StyleProperties.cpp).
  void SetStyleProperty(irePropertyMapSpec* map, RS_ETagType tag, int32_t id,
                        const char16_t* value);
  void SetColorProperty(irePropertyMapSpec* map, RS_ETagType tag, const ZuXmlAttributeValue* atts,
                        int32_t id);

  // Block attributes of a new block element, before it is attached (Blocks.cpp).
  void setBlockAttributes(RS_ETagType tag, const ZuXmlAttributeValue* atts,
                          ireElementSpec* element);
  // The attributes the block readers look for, found in one pass over a start tag: each slot
  // holds the first attribute of its name (as FindAttribute finds it), or null.  Slots are in
  // code-unit order of their names.
  struct BlockAttributes {
    enum Slot : uint8_t {
      ALERT_ID,
      ATTACHTO,
      ATTACHTYPE,
      AUTOFIT_HEIGHT,
      AUTOFIT_WIDTH,
      BID,
      BPADDING,
      CHILDPADDING,
      COL,
      COLSPAN,
      DUPLICATE,
      HALIGN,
      HATTACHTO,
      HBRID,
      HEIGHT,
      HIDE,
      HSPACING,
      INDEX,
      LPADDING,
      NAME,
      NEWPAGE,
      ONEPAGE,
      ONEVERYPAGE,
      PADDING,
      ROW,
      ROWSPAN,
      RPADDING,
      SID,
      SPACING,
      TPADDING,
      VALIGN,
      VATTACHTO,
      VBRID,
      VSPACING,
      WIDTH,
      X,
      Y,
      Count
    };
    explicit BlockAttributes(const ZuXmlAttributeValue* atts);
    const ZuXmlAttributeValue* operator[](Slot s) const { return Has(s) ? at[s] : nullptr; }
    static constexpr uint64_t Bit(Slot s) { return uint64_t{1} << s; }
    bool Has(Slot s) const { return (present & Bit(s)) != 0; }
    // Whether any slot of `bits` (a union of Bit values) was found.
    bool Any(uint64_t bits) const { return (present & bits) != 0; }
    static const char16_t* Name(Slot s);
    // Slot of an attribute name, Count when it is none of them.
    static Slot SlotOf(const char16_t* name);
    // A slot is set only when its bit is present.
    uint64_t present = 0;
    const ZuXmlAttributeValue* at[Count];
  };
  // Scope of block ids: 1 while a report is open, 0 elsewhere.
  int32_t BlockScope() const { return m_report ? 1 : 0; }
  // Texts read by the end tag of the open element: the NAME of a PVAL or BLOCKINFO, the TYPE
  // of a CONTENT (null: none); the EXPRESSION of a PVAL (null: none).  Kept as copies.
  void SetPendingName(const char16_t* name) { m_pendingName = name; }
  void SetPendingExpression(const char16_t* expression) { m_pendingExpression = expression; }
  // Makes `element` a zone of the table that owns the open ZONE, with the open zone's
  // settings; false after signalling when there is no such table (Zones.cpp).
  bool AddTableZone(ireElementSpec* element);
  // The table of the open ZONE (borrowed), or null after signalling.
  ireTableSpec* GetZoneTable();
  // Settings of the open zones, innermost last.
  struct ZoneSettings {
    int32_t hbrid, vbrid, htype, vtype;
  };
  const std::vector<ZoneSettings>& OpenZones() const { return m_zones; }

 private:
  using StartHandler = void (SubParseRSXml::*)(int32_t token, const ElementEntry& father,
                                               const ZuXmlAttributeValue* atts);
  struct HandlerRow {
    int32_t token;
    StartHandler handler;
  };
  // The handler of every tag token, null for the tags without one.
  static const StartHandler* HandlerTable();
  const StartHandler* m_handlers = HandlerTable();
  // Start handlers by element family; each family lists its rows, HandlerTable gathers them.
  static const HandlerRow* DocumentRoadHandlers(size_t& count);
  // Axes, zones, cells, property lists and commands (Axes.cpp, Zones.cpp, Cells.cpp,
  // PropertyLists.cpp, Commands.cpp).
  static const HandlerRow* LayoutHandlers(size_t& count);
  void StartAxis(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartBreaks(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartBreak(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartAxisAtt(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartZone(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void EndZone();
  void StartCell(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartContent(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartXElement(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  ireAlerterItemSpec* AlerterItemBelowTop();
  void AddContentAction(ireAlerterItemSpec* item, ireElementSpec* cell);
  void ForgetIdless(ireElementSpec* element);
  void StartPList(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartPVal(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartPlugInfo(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartRSCommand(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartDocumentInCommand(int32_t token, const ElementEntry& father,
                              const ZuXmlAttributeValue* atts);
  void StartReport(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartPageZone(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartRecords(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartDynamicBlock(int32_t token, const ElementEntry& father,
                         const ZuXmlAttributeValue* atts);
  void StartBagOrWob(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartStripe(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // Style dictionaries, styles and style parts (Styles.cpp).
  static const HandlerRow* StyleHandlers(size_t& count);
  void StartStyleDict(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartStyle(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartStylePart(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartBorder(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartHLinkColor(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  irePropertyMapSpec* StylePropertyMap(const ElementEntry& father);
  void AddAlerterStyleAction(izuUnknown* item, ireStyleSpec* style);
  // Alerter dictionaries, alerters and their items (Alerters.cpp); alternate styles of axes
  // (AltStyles.cpp).
  static const HandlerRow* AlerterHandlers(size_t& count);
  void StartAlerterDict(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartAlerter(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartAlerterItem(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartAlerterActions(int32_t token, const ElementEntry& father,
                           const ZuXmlAttributeValue* atts);
  void StartAltStyles(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartAltStyle(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // Page dictionaries, page definitions and their parts (PageDefs.cpp).
  static const HandlerRow* PageDefHandlers(size_t& count);
  void StartPageDict(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartPageDef(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartMargin(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartScaling(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartFormat(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // A side of MARGIN in metric units, 0 when absent.
  int32_t MarginLength(const char16_t* name, const ZuXmlAttributeValue* atts);
  // Row and column informations (RowColInfo.cpp).
  static const HandlerRow* RowColInfoHandlers(size_t& count);
  void StartLayoutInfo(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // Fold and block informations (BlockInfo.cpp).
  static const HandlerRow* BlockInfoHandlers(size_t& count);
  void StartFoldInfos(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartFoldInfo(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartBlockInfos(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartBlockInfo(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // Data specifications (DataSpecs.cpp).
  static const HandlerRow* DataSpecHandlers(size_t& count);
  void StartDataSpec(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartDataContext(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartDataExpr(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // The optional BID of a data context or expression (0 when absent); a negative one fails.
  int32_t ReadDataBlockId(int32_t token, const ZuXmlAttributeValue* atts);
  // Graphs and their parts (Graphs.cpp).
  static const HandlerRow* GraphHandlers(size_t& count);
  void StartGraph(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGraphList(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGAxis(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGBody(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGTitle(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGraphSetting(int32_t token, const ElementEntry& father,
                         const ZuXmlAttributeValue* atts);
  void StartGDataLabel(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void StartGAxisSetting(int32_t token, const ElementEntry& father,
                         const ZuXmlAttributeValue* atts);
  void StartGShape(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  // Shared pieces of the block handlers.
  void SetUnitFromAttributes(const ZuXmlAttributeValue* atts);
  void setBlockAttributes(RS_ETagType tag, const BlockAttributes& atts, ireElementSpec* element);
  void PushChildPadding(const BlockAttributes& atts);
  template <class Spacing>
  void ApplySpacing(Spacing* view, const BlockAttributes& atts);
  // Readers of one found attribute (null: absent), with the messages of the base readers that
  // take the attribute list: the Int and Str forms name `token`, the Float form the current
  // tag.  They return whether the attribute is there.
  bool SlotInt(const ZuXmlAttributeValue* att, int32_t token, int32_t& out);
  bool SlotFloat(const ZuXmlAttributeValue* att, double& out);
  int32_t SlotIntOrZero(const ZuXmlAttributeValue* att);
  // End-tag work of the elements finished by their text (EndTags.cpp).
  void FinishLegacyCellContent();
  void FinishGenericProperty();
  void FinishBlockInfo();
  void FinishContent();
  void FinishShapes();
  void FinishPlugInfo();
  void ConvertClientFormula(ucs2string& text, const char* message);
  void StartPushOnly(int32_t token, const ElementEntry& father, const ZuXmlAttributeValue* atts);
  void WriteRawStartTag(const char16_t* name, const ZuXmlAttributeValue* atts);
  // Element-specific work of an end tag; returns true when it popped the entry itself.
  bool FinishElement(int32_t token);

  izu_ptr<ireRSCommandsSpec> m_commands;
  izu_ptr<ireDocumentSpec> m_document;
  uint32_t m_documentVersion;
  std::vector<ElementEntry> m_stack;
  izu_ptr<ireReportSpec> m_report;
  std::unique_ptr<moskUnit> m_unit;
  ucs2buffer m_charBuffer;
  ucs2string m_text;
  ucs2string m_pendingName;        // copy: the attribute storage does not outlive the start tag
  ucs2string m_pendingExpression;  // null when none
  int32_t m_zoneRepeat[4] = {0, 0, 0, 0};
  std::unique_ptr<TessaroTools::tqXmlSubParser> m_nested[2];
  izu_ptr<iqx4mFormulaConverter> m_converter;
  izu_ptr<ireSpecFactory> m_specFactory;
  std::unique_ptr<FmtLib::StringFormat> m_numberFormat;
  std::unique_ptr<FmtLib::StringFormat> m_dateFormat;
  std::unique_ptr<FmtLib::SerialStringFormat> m_serialNumberFormat;
  std::unique_ptr<FmtLib::SerialStringFormat> m_serialDateFormat;
  reSerial::TokenizedForm m_form;
  std::vector<std::pair<int32_t, int32_t>> m_shapes;
  std::vector<int32_t> m_padding;
  std::vector<int32_t> m_usedIds[2];  // by block scope, in reading order (repeats kept)
  IdlessMap m_idless;
  // The lists of m_idless by block scope, once made (the map's nodes stay where they are).
  IdlessMap::mapped_type* m_idlessLists[2] = {nullptr, nullptr};
  std::vector<ZoneSettings> m_zones;
  // Styles of alerter actions that their item refused; kept until Clear so that their stack
  // entries never point at released objects.
  std::vector<izu_ptr<ireStyleSpec>> m_alerterStyles;
};

// Whether `block` has an axis `axisId` holding a break `breakId`; what goes wrong is logged.
bool CheckBreakID(ireDynamicBlockSpec* block, int32_t axisId, int32_t breakId);
