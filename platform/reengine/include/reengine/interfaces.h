#pragma once
// Interfaces of the report engine's specification objects.  Every status is negative for
// failure; objects come back in izu_ptr out parameters with a new reference.
#include <cstdint>
#include <utility>
#include <vector>

#include "reengine/reAny.h"
#include "reengine/types.h"
#include "razad/razad.h"
#include "vplib/izu.h"

class irePropertyDefinition;
class ireDocumentSpec;
class ireReportSpec;
class ireElementSpec;
class ireRSCommandsSpec;
class ireRSCommandSpec;
class ireStyleSpec;
class ireStyleManager;
class irePageDefSpec;
class irePageDictSpec;
class ireAlerterDictSpec;
class irePlugInfoSpec;
class ireAxisSpec;
class ireBreakSpec;
class ireAlerterItemSpec;
class ireLayoutInfoSpec;
class ireDataSpec;
class ireDataContextSpec;
class ireDataExprSpec;
class ireGAxisLabelSpec;
class ireGDataSpec;
class ireGAxisSpec;
class ireGBodySpec;
class ireGTitleSpec;

// Row-information pair of an element (older documents' row spacing).
struct RowInfoPair {
  int32_t first = 0;
  int32_t second = 0;
};
class ireAlerterSpec;
class ireAltStyleSpec;

#define RE_INTERFACE(cls, iid)                \
 public:                                      \
  static constexpr const char* izu_iid = iid; \
                                              \
 protected:                                   \
  ~cls() = default;                           \
                                              \
 public:

// Definition of one standard property.
class QX_PLATFORM_API irePropertyDefinition : public izuUnknown {
  RE_INTERFACE(irePropertyDefinition, "IRE_PROPERTYDEFINITION")
  virtual int32_t getId() = 0;
  virtual ucs2string getName() = 0;
  // Turns a property text into a value of the property's type.
  virtual int32_t deserialize(const ucs2string& text, reAny& out) = 0;
};

// Properties by id (standard) and by name (custom), each with an expression text.
class QX_PLATFORM_API irePropertyMapSpec : public izuUnknown {
  RE_INTERFACE(irePropertyMapSpec, "IRE_PROPERTYMAPSPEC")
  // Id of a standard property name, -1 when the name is not a standard property.
  virtual int32_t getPropertyId(const ucs2string& name) = 0;
  virtual int32_t getPropertyDefinition(int32_t id, izu_ptr<irePropertyDefinition>& out) = 0;
  virtual int32_t setProperty(int32_t id, const reAny& value, const ucs2string& expression) = 0;
  // The local value; negative when the property is absent.
  virtual int32_t getProperty(int32_t id, reAny& out) = 0;
  virtual int32_t readProperty(int32_t id, reAny& out) = 0;
  // Present at all / present with a value other than the no-inherit marker.
  virtual bool hasProperty(int32_t id) = 0;
  virtual bool isPropertySet(int32_t id) = 0;
  virtual int32_t removeProperty(int32_t id) = 0;
  virtual int32_t setNamedProperty(const ucs2string& name, const reAny& value,
                                   const ucs2string& expression) = 0;
  virtual int32_t getNamedProperty(const ucs2string& name, reAny& out) = 0;
  virtual int32_t removeNamedProperty(const ucs2string& name) = 0;
  // Copies every property of `source` into this map (`flag` is passed as false by callers).
  virtual int32_t copyProperties(irePropertyMapSpec* source, bool flag) = 0;
};

// The report view of a property map: the same operations, answered by every object with a
// property map.
class QX_PLATFORM_API ireRSPropertyMap : public irePropertyMapSpec {
  RE_INTERFACE(ireRSPropertyMap, "IRERS_PROPERTYMAP")
};

// A style: its id, its parent style's id (0: none) and its properties (IRE_PROPERTYMAPSPEC).
class QX_PLATFORM_API ireStyleSpec : public izuUnknown {
  RE_INTERFACE(ireStyleSpec, "IRE_STYLESPEC")
  virtual int32_t getStyleId() = 0;
  virtual int32_t setStyleId(int32_t sid) = 0;
  virtual int32_t getParentStyleId() = 0;
  virtual int32_t setParentStyleId(int32_t sid) = 0;
};

// The styles of a document by id.
class QX_PLATFORM_API ireStyleManager : public izuUnknown {
  RE_INTERFACE(ireStyleManager, "IRE_STYLEMANAGER")
  virtual bool hasStyle(int32_t sid) = 0;
  // A new style with `sid` inside the manager; negative when the sid is in use or not above 0.
  virtual int32_t createStyle(int32_t sid, izu_ptr<ireStyleSpec>& out) = 0;
  virtual int32_t getStyle(int32_t sid, izu_ptr<ireStyleSpec>& out) = 0;
  // Every sid held, ascending.
  virtual int32_t getStyleIds(std::vector<int32_t>& out) = 0;
  // The largest sid held plus one (1 for an empty manager).
  virtual int32_t newStyleId() = 0;
  // Adds a style under its own sid; negative when the sid is in use or not above 0.
  virtual int32_t addStyle(ireStyleSpec* style) = 0;
  // A new style with a new sid holding every property of `sid`, with `parent` as its parent.
  virtual int32_t cloneStyle(int32_t sid, int32_t parent, izu_ptr<ireStyleSpec>& out) = 0;
};

// The report view of a style manager.
class QX_PLATFORM_API ireRSStyleManager : public izuUnknown {
  RE_INTERFACE(ireRSStyleManager, "IRERS_STYLEMANAGER")
  // A fresh style outside the manager holding the engine's default properties.
  virtual int32_t getDefaultProperties(izu_ptr<irePropertyMapSpec>& out) = 0;
};

// A page definition: its PID and its properties (IRE_PROPERTYMAPSPEC).
class QX_PLATFORM_API irePageDefSpec : public izuUnknown {
  RE_INTERFACE(irePageDefSpec, "IRE_PAGEDEFSPEC")
  virtual int32_t getPid() = 0;
  virtual int32_t setPid(int32_t pid) = 0;
};

// The page definitions of a document by PID.
class QX_PLATFORM_API irePageDictSpec : public izuUnknown {
  RE_INTERFACE(irePageDictSpec, "IRE_PAGEDICTSPEC")
  // Holds its own reference; a definition with the PID of an earlier one replaces it.
  virtual int32_t insertPageDef(irePageDefSpec* def) = 0;
  // Negative when no definition has that PID.
  virtual int32_t getPageDef(int32_t pid, izu_ptr<irePageDefSpec>& out) = 0;
  virtual uint32_t getPageDefCount() = 0;
};

// The alerters of a document.
class QX_PLATFORM_API ireAlerterDictSpec : public izuUnknown {
  RE_INTERFACE(ireAlerterDictSpec, "IRE_ALERTERDICTSPEC")
  // Holds its own reference; an alerter with the id of an earlier one replaces it.
  virtual int32_t addAlerter(ireAlerterSpec* alerter) = 0;
  // Ids of the alerters, ascending.
  virtual int32_t getAlerterIds(std::vector<int32_t>& out) = 0;
  // Negative and null when no alerter has that id.
  virtual int32_t getAlerter(int32_t id, izu_ptr<ireAlerterSpec>& out) = 0;
};

// An alerter: its id, its items in order and its properties (IRE_PROPERTYMAPSPEC).
class QX_PLATFORM_API ireAlerterSpec : public izuUnknown {
  RE_INTERFACE(ireAlerterSpec, "IRE_ALERTERSPEC")
  virtual int32_t getAlerterId() = 0;
  // Appends a new item and gives it borrowed: the alerter owns it.
  virtual ireAlerterItemSpec* addItem() = 0;
  virtual uint32_t getItemCount() = 0;
  virtual int32_t getItem(uint32_t index, izu_ptr<ireAlerterItemSpec>& out) = 0;
  // The item at `index` borrowed, or null.
  virtual ireAlerterItemSpec* getItemPointer(uint32_t index) = 0;
};

// An alternate style of an axis: its properties (IRE_PROPERTYMAPSPEC).
class QX_PLATFORM_API ireAltStyleSpec : public izuUnknown {
  RE_INTERFACE(ireAltStyleSpec, "IRE_ALTSTYLESPEC")
};

// Block elements: tables, sections, forms, bands, page zones, cells, graphs, extended elements.
class QX_PLATFORM_API ireElementSpec : public izuUnknown {
  RE_INTERFACE(ireElementSpec, "IRE_ELEMENTSPEC")
  virtual int32_t getElementKind() = 0;
  virtual bool getAutofitWidth() = 0;
  virtual int32_t getStyleId(int32_t& out) = 0;
  virtual int32_t setStyleId(int32_t sid) = 0;
  virtual int32_t setBlockId(int32_t bid) = 0;
  virtual int32_t getBlockId(int32_t& out) = 0;
  // Block attributes (lengths in metric units).
  virtual int32_t setMinimalWidth(int32_t width) = 0;
  virtual int32_t setMinimalHeight(int32_t height) = 0;
  virtual int32_t setAutofitWidth(bool on) = 0;
  virtual int32_t setAutofitHeight(bool on) = 0;
  virtual int32_t setOnePageY(bool on) = 0;
  virtual int32_t setOnePageX(bool on) = 0;
  virtual int32_t setNewPageY(bool on) = 0;
  virtual int32_t setRepeatingY(bool on) = 0;
  // Attachment to block `to`: vertical 1 top, 2 bottom; horizontal 1 left, 2 right.
  virtual int32_t setVAttachment(int32_t to, int32_t type) = 0;
  virtual int32_t setHAttachment(int32_t to, int32_t type) = 0;
  virtual int32_t setHAlign(int32_t align) = 0;
  virtual int32_t setVAlign(int32_t align) = 0;
  virtual int32_t setIndex(bool on) = 0;
  virtual int32_t setHide(bool on) = 0;
  virtual int32_t setTopPadding(int32_t v) = 0;
  virtual int32_t setBottomPadding(int32_t v) = 0;
  virtual int32_t setRightPadding(int32_t v) = 0;
  virtual int32_t setLeftPadding(int32_t v) = 0;
  virtual int32_t setRowSpan(int32_t v) = 0;
  virtual int32_t setColSpan(int32_t v) = 0;
  virtual int32_t setRow(int32_t v) = 0;
  virtual int32_t setCol(int32_t v) = 0;
  // Repeat flags: along the horizontal direction (X) and on every page / vertically (Y).
  virtual int32_t getRepeatingY(bool& out) = 0;
  virtual int32_t getRepeatingX(bool& out) = 0;
  virtual int32_t setRepeatingX(bool on) = 0;
  // Data part read by a nested sub-parser ("DATA_BLOCK").
  virtual int32_t setDataBlock(izuUnknown* data) = 0;
  // Row of the element in its layout container, 0 when none was set.
  virtual int32_t getRow() = 0;
  // The named property "row-info-pair" ("first,second"); {0, 0} when absent or unreadable.
  virtual RowInfoPair getRowInfoPair() = 0;
  virtual int32_t setRowInfoPair(RowInfoPair pair) = 0;
};

// Size, paddings and paging flags of one row or column of a layout container (metric units).
class QX_PLATFORM_API ireLayoutInfoSpec : public izuUnknown {
  RE_INTERFACE(ireLayoutInfoSpec, "IRE_LAYOUTINFOSPEC")
  virtual int32_t getSize() = 0;
  virtual int32_t setSize(int32_t v) = 0;
  virtual int32_t getStartPadding() = 0;
  virtual int32_t setStartPadding(int32_t v) = 0;
  virtual int32_t getEndPadding() = 0;
  virtual int32_t setEndPadding(int32_t v) = 0;
  virtual int32_t setAutofit(bool on) = 0;
  virtual int32_t setOnePage(bool on) = 0;
  virtual int32_t setNewPage(bool on) = 0;
};

// Bands and page zones: spacing between the children (metric units).
class QX_PLATFORM_API ireLayoutContainerSpec : public izuUnknown {
  RE_INTERFACE(ireLayoutContainerSpec, "IRE_LAYOUTCONTAINERSPEC")
  // The named property "layout-type" when it holds a decimal, else 0.
  virtual int32_t getLayoutType() = 0;
  virtual int32_t setHSpacing(int32_t v) = 0;
  virtual int32_t setVSpacing(int32_t v) = 0;
  // One information per index (any signed index); a second one for an index is refused.
  virtual int32_t addColInfo(int32_t col, ireLayoutInfoSpec* info) = 0;
  virtual int32_t setRowInfo(int32_t row, ireLayoutInfoSpec* info) = 0;
  // Negative and null when the row has no information.
  virtual int32_t getRowInfo(int32_t row, izu_ptr<ireLayoutInfoSpec>& out) = 0;
};

// The report view of a layout container: counts are the highest index + 1 (0 when none).
class QX_PLATFORM_API ireRSLayoutContainer : public izuUnknown {
  RE_INTERFACE(ireRSLayoutContainer, "IRERS_LAYOUTCONTAINER")
  virtual int32_t getColCount() = 0;
  virtual int32_t getRowCount() = 0;
  virtual int32_t getColInfo(int32_t col, izu_ptr<ireLayoutInfoSpec>& out) = 0;
  virtual int32_t getRowInfo(int32_t row, izu_ptr<ireLayoutInfoSpec>& out) = 0;
  // The indexes that hold an information, ascending: a walk over them costs what the
  // container holds, however large an index a document names.
  virtual int32_t getColInfoIndexes(std::vector<int32_t>& out) = 0;
  virtual int32_t getRowInfoIndexes(std::vector<int32_t>& out) = 0;
};

// Tables, sections and forms.
class QX_PLATFORM_API ireTableSpec : public izuUnknown {
  RE_INTERFACE(ireTableSpec, "IRE_TABLESPEC")
  virtual int32_t setHSpacing(int32_t v) = 0;
  virtual int32_t setVSpacing(int32_t v) = 0;
  // Id of the table's axis in a direction (1 horizontal, 0 vertical), -1 when it has none.
  // Axes take directions in the order they are added: the only axis of an HTABLE is
  // horizontal; otherwise the first axis is vertical and a cross table's second horizontal.
  virtual int32_t getAxisId(int32_t direction) = 0;
  // Adds `element` as a zone with its place: types (0 unspecified, 1 body, 2 header,
  // 3 footer) and break ids (0 none) per direction.  The zones are the table's children
  // (IRE_CONTAINERSPEC) in the order they were added.
  virtual int32_t addZone(izu_ptr<ireElementSpec> element, int32_t htype, int32_t hbrid,
                          int32_t vtype, int32_t vbrid) = 0;
  // The first zone at that place, or a negative status and null.
  virtual int32_t getZone(int32_t htype, int32_t hbrid, int32_t vtype, int32_t vbrid,
                          izu_ptr<ireElementSpec>& out) = 0;
  // The element kind the table was made with (3: a section).
  virtual int32_t getTableType() = 0;
  // Every zone at that place, in the order added (the content of that table zone).
  virtual int32_t getZones(int32_t htype, int32_t hbrid, int32_t vtype, int32_t vbrid,
                           std::vector<izu_ptr<ireElementSpec>>& out) = 0;
};

// Page sections: kind 0 body, 1 footer, 2 header.
class QX_PLATFORM_API ireRSPageZone : public izuUnknown {
  RE_INTERFACE(ireRSPageZone, "IRERS_PAGEZONE")
  virtual int32_t setZoneType(int32_t kind) = 0;
  virtual int32_t getZoneType() = 0;
};

// Cells: content text and kind (0 none, 1 text, 2 formula).
class QX_PLATFORM_API ireCellSpec : public izuUnknown {
  RE_INTERFACE(ireCellSpec, "IRE_CELLSPEC")
  virtual int32_t setContent(const ucs2string& text, int32_t kind) = 0;
  // 0 text, 1 web link, 2 html, 3 picture from a URL.
  virtual int32_t setWhat(int16_t what) = 0;
  virtual int32_t setFormatNumber(const ucs2string& format) = 0;
  virtual int32_t setFormatCustom(const ucs2string& pattern, bool isNumber) = 0;
};

// Graphs: their look, legend, walls, title, axis labels, data parts and the list of
// {shape type, style id} pairs.
class QX_PLATFORM_API ireGraphSpec : public izuUnknown {
  RE_INTERFACE(ireGraphSpec, "IRE_GRAPHSPEC")
  virtual int32_t setShapeList(const std::vector<std::pair<int32_t, int32_t>>& shapes) = 0;
  virtual const std::vector<std::pair<int32_t, int32_t>>& getShapeList() = 0;
  virtual int32_t setOrientation(int16_t orientation) = 0;
  virtual int32_t setLook3D(bool on) = 0;
  virtual int32_t setbLegendVisible(bool on) = 0;
  virtual int32_t setTemplateName(const ucs2string& name) = 0;
  virtual int32_t setShadow(bool on) = 0;
  virtual int32_t setLegendBox(int16_t box) = 0;
  virtual int32_t setLegendBoxStyleId(int32_t sid) = 0;
  virtual int32_t setLegendTitleStyleId(int32_t sid) = 0;
  virtual int32_t setLegendLabelStyleId(int32_t sid) = 0;
  // Wall 0 right, 1 left, 2 floor.
  virtual int32_t setWallStyleId(int16_t wall, int32_t sid) = 0;
  virtual int32_t setGTitle(ireGTitleSpec* title) = 0;
  // Parts are added at `position` (-1: after the last one).
  virtual int32_t addGAxisLabel(ireGAxisLabelSpec* label, int32_t position) = 0;
  virtual int32_t addGData(ireGDataSpec* data, int32_t position) = 0;
  virtual uint32_t getGAxisLabelCount() = 0;
  // Borrowed; null past the end.
  virtual ireGAxisLabelSpec* getGAxisLabel(uint32_t index) = 0;
  virtual uint32_t getGDataCount() = 0;
  virtual ireGDataSpec* getGData(uint32_t index) = 0;
};

// Parts of a graph.  Setting a part where one is set already replaces it.
class QX_PLATFORM_API ireGAxisLabelSpec : public izuUnknown {
  RE_INTERFACE(ireGAxisLabelSpec, "IRE_GAXISLABELSPEC")
  virtual int32_t setGAxis(ireGAxisSpec* axis) = 0;
  virtual int32_t setGBody(ireGBodySpec* body) = 0;
  virtual int32_t setGTitle(ireGTitleSpec* title) = 0;
  // Borrowed; null when none.
  virtual ireGAxisSpec* getGAxis() = 0;
};

class QX_PLATFORM_API ireGDataSpec : public izuUnknown {
  RE_INTERFACE(ireGDataSpec, "IRE_GDATASPEC")
  virtual int32_t setGAxis(ireGAxisSpec* axis) = 0;
  virtual int32_t setGBody(ireGBodySpec* body) = 0;
  virtual int32_t setGTitle(ireGTitleSpec* title) = 0;
  virtual ireGAxisSpec* getGAxis() = 0;
  virtual int32_t setLabelStyleId(int32_t sid) = 0;
  virtual int32_t setShowValue(bool on) = 0;
  virtual int32_t setShowLabel(bool on) = 0;
  virtual int32_t setShowFeeler(bool on) = 0;
  virtual int32_t setValuePercent(bool on) = 0;
};

class QX_PLATFORM_API ireGAxisSpec : public izuUnknown {
  RE_INTERFACE(ireGAxisSpec, "IRE_GAXISSPEC")
  virtual int32_t setStyleId(int32_t sid) = 0;
  // 0 descending, 1 ascending.
  virtual int32_t setDirection(int16_t direction) = 0;
  // 0 both, 1 min only, 2 max only, 3 none.
  virtual int32_t setEnd(int16_t end) = 0;
  // 1 log, 2 decimal.
  virtual int32_t setScaleType(int16_t type) = 0;
  virtual int32_t setScaleMin(const ucs2string& min) = 0;
  virtual int32_t setScaleMax(const ucs2string& max) = 0;
  virtual int32_t getGridStyleId() = 0;
  virtual int32_t setGridStyleId(int32_t sid) = 0;
  virtual int32_t setMarkerFrequency(int32_t frequency) = 0;
  virtual int32_t setGTitle(ireGTitleSpec* title) = 0;
};

// Bodies and titles also answer IRE_CONTAINERSPEC: their cells are their children.
class QX_PLATFORM_API ireGBodySpec : public izuUnknown {
  RE_INTERFACE(ireGBodySpec, "IRE_GBODYSPEC")
  virtual int32_t setStyleId(int32_t sid) = 0;
  virtual int32_t setFrequency(int32_t frequency) = 0;
};

class QX_PLATFORM_API ireGTitleSpec : public izuUnknown {
  RE_INTERFACE(ireGTitleSpec, "IRE_GTITLESPEC")
  virtual int32_t setStyleId(int32_t sid) = 0;
};

// Plug-in information: its raw data text.
class QX_PLATFORM_API irePlugInfoSpec : public izuUnknown {
  RE_INTERFACE(irePlugInfoSpec, "IRE_PLUGINFOSPEC")
  virtual int32_t setData(const ucs2string& data) = 0;
  virtual int32_t setName(const ucs2string& name) = 0;
  virtual int32_t setClsid(const ucs2string& clsid) = 0;
  virtual int32_t setVersion(const ucs2string& version) = 0;
};

class QX_PLATFORM_API ireContainerSpec : public izuUnknown {
  RE_INTERFACE(ireContainerSpec, "IRE_CONTAINERSPEC")
  virtual uint32_t getChildCount() = 0;
  virtual int32_t getChild(uint32_t index, izu_ptr<ireElementSpec>& out) = 0;
  // Adds a child at `position` (-1: at the end).
  virtual int32_t addComponent(ireElementSpec* child, int32_t position) = 0;
};

class QX_PLATFORM_API ireDynamicBlockSpec : public izuUnknown {
  RE_INTERFACE(ireDynamicBlockSpec, "IRE_DYNAMICBLOCKSPEC")
  virtual int32_t getElementKind() = 0;
  // Axes by id.  addAxis refuses an id already in use; getAxis of an unknown id leaves `out`
  // null and gives a negative status.
  virtual int32_t addAxis(int32_t axisId, ireAxisSpec* axis) = 0;
  virtual int32_t getAxis(int32_t axisId, izu_ptr<ireAxisSpec>& out) = 0;
  // A number no axis of the block has: one above the largest id in use (0 for the first).
  virtual int32_t newAxisId() = 0;
  // Ids of the axes, ascending.
  virtual int32_t getAxisIds(std::vector<int32_t>& out) = 0;
};

class QX_PLATFORM_API ireReportSpec : public izuUnknown {
  RE_INTERFACE(ireReportSpec, "IRE_REPORTSPEC")
  // The document's page definition of the report's PID: negative when the document has no
  // definition with that PID, success without one for PID 0 when none is defined.
  virtual int32_t getPageDef(izu_ptr<irePageDefSpec>& out) = 0;
  virtual int32_t getReportId(int32_t& out) = 0;
  virtual int32_t setReportId(int32_t id) = 0;
  virtual int32_t setStyleId(int32_t sid) = 0;
  virtual int32_t setPid(int32_t pid) = 0;
  // Page sections by kind (0 body, 1 footer, 2 header); a new one replaces the old.
  virtual int32_t setPageZone(int32_t kind, ireElementSpec* zone) = 0;
  virtual int32_t getPageZone(int32_t kind, izu_ptr<ireElementSpec>& out) = 0;
  virtual int32_t setDataReport(izuUnknown* data) = 0;
};

class QX_PLATFORM_API ireDocumentSpec : public izuUnknown {
  RE_INTERFACE(ireDocumentSpec, "IRE_DOCUMENTSPEC")
  virtual uint32_t getReportCount() = 0;
  virtual int32_t getReport(uint32_t index, izu_ptr<ireReportSpec>& out) = 0;
  // Adds a report at `position` (-1: at the end).
  virtual int32_t addReport(ireReportSpec* report, int32_t position) = 0;
  virtual int32_t setUnit(int32_t unitType) = 0;
  virtual int32_t getUnit(int32_t& out) = 0;
  // Success with a null manager when the document has none.
  virtual int32_t getStyleManager(izu_ptr<ireStyleManager>& out) = 0;
  virtual int32_t setStyleManager(ireStyleManager* manager) = 0;
  virtual int32_t getPageDict(izu_ptr<irePageDictSpec>& out) = 0;
  virtual int32_t setPageDict(irePageDictSpec* dict) = 0;
  // Success with a null dictionary when the document has none.
  virtual int32_t getAlerterDict(izu_ptr<ireAlerterDictSpec>& out) = 0;
  // A new dictionary replaces the old one.
  virtual int32_t setAlerterDict(ireAlerterDictSpec* dict) = 0;
};

class QX_PLATFORM_API ireRSCommandSpec : public izuUnknown {
  RE_INTERFACE(ireRSCommandSpec, "IRERS_COMMANDSPEC")
  virtual int32_t getAction() = 0;
  virtual ucs2string getCid() = 0;
  virtual int32_t setActive(bool active) = 0;
  virtual int32_t setSelector1(const ucs2string& path) = 0;
  virtual int32_t setSelector2(const ucs2string& path) = 0;
  virtual int32_t setDocument(ireDocumentSpec* document) = 0;
  virtual int32_t setReport(ireReportSpec* report) = 0;
  virtual int32_t setElement(ireElementSpec* element) = 0;
  virtual int32_t setPropertyMap(irePropertyMapSpec* map) = 0;
  virtual int32_t setPlugInfo(irePlugInfoSpec* info) = 0;
  virtual int32_t setAxis(ireAxisSpec* axis) = 0;
  // A data part ("DATA_REPORT" or "DATA_BLOCK") as the command's operand.
  virtual int32_t setDataElement(izuUnknown* data) = 0;
  virtual int32_t setPageDict(irePageDictSpec* dict) = 0;
  virtual int32_t setPageDef(irePageDefSpec* def) = 0;
  virtual int32_t setStyleDict(ireStyleManager* manager) = 0;
  virtual int32_t setStyle(ireStyleSpec* style) = 0;
  // A row or column information, or a data specification, as the command's operand.
  virtual int32_t setLayoutInfo(ireLayoutInfoSpec* info) = 0;
  virtual int32_t setDataSpec(ireDataSpec* spec) = 0;
  virtual int32_t setAlerterDict(ireAlerterDictSpec* dict) = 0;
  virtual int32_t setAlerter(ireAlerterSpec* alerter) = 0;
};

class QX_PLATFORM_API ireRSCommandsSpec : public izuUnknown {
  RE_INTERFACE(ireRSCommandsSpec, "IRERS_COMMANDSSPEC")
  virtual int32_t addCommand(ireRSCommandSpec* command) = 0;
  virtual uint32_t getCommandCount() = 0;
  virtual int32_t getCommand(uint32_t index, izu_ptr<ireRSCommandSpec>& out) = 0;
};

class ireMediaSpec;  // reengine/resources.h

// Creates every specification object of a document.
class QX_PLATFORM_API ireSpecFactory : public izuUnknown {
  RE_INTERFACE(ireSpecFactory, "IRE_SPECFACTORY")
  virtual int32_t createMedia(izu_ptr<ireMediaSpec>& out) = 0;
  virtual int32_t createDocument(izu_ptr<ireDocumentSpec>& out) = 0;
  virtual int32_t createCommands(izu_ptr<ireRSCommandsSpec>& out) = 0;
  virtual int32_t createCommand(int32_t action, const ucs2string& cid,
                                izu_ptr<ireRSCommandSpec>& out) = 0;
  virtual int32_t createReport(izu_ptr<ireReportSpec>& out) = 0;
  virtual int32_t createStyleManager(izu_ptr<ireStyleManager>& out) = 0;
  virtual int32_t createStyle(izu_ptr<ireStyleSpec>& out) = 0;
  virtual int32_t createPageDict(izu_ptr<irePageDictSpec>& out) = 0;
  virtual int32_t createPageDef(izu_ptr<irePageDefSpec>& out) = 0;
  // Element kinds: 0 HTABLE, 1 VTABLE, 2 XTABLE, 3 SECTION, 4 FORM, 6 HSTRIPE, 7 VSTRIPE,
  // 8 BAG, 9 cell, 10 graph, 11 page zone, 12 WOB, 13 extended element.
  virtual int32_t createElement(int32_t kind, izu_ptr<ireElementSpec>& out) = 0;
  virtual int32_t createPropertyMap(izu_ptr<irePropertyMapSpec>& out) = 0;
  virtual int32_t createPlugInfo(izu_ptr<irePlugInfoSpec>& out) = 0;
  // A new axis has no id (-1) until the parser or its block gives it one.
  virtual int32_t createAxis(izu_ptr<ireAxisSpec>& out) = 0;
  virtual int32_t createBreak(int32_t breakId, izu_ptr<ireBreakSpec>& out) = 0;
  virtual int32_t createColInfo(izu_ptr<ireLayoutInfoSpec>& out) = 0;
  virtual int32_t createRowInfo(izu_ptr<ireLayoutInfoSpec>& out) = 0;
  virtual int32_t createDataSpec(izu_ptr<ireDataSpec>& out) = 0;
  virtual int32_t createDataContext(izu_ptr<ireDataContextSpec>& out) = 0;
  virtual int32_t createDataExpr(izu_ptr<ireDataExprSpec>& out) = 0;
  virtual int32_t createGAxisLabel(izu_ptr<ireGAxisLabelSpec>& out) = 0;
  virtual int32_t createGData(izu_ptr<ireGDataSpec>& out) = 0;
  virtual int32_t createGAxis(izu_ptr<ireGAxisSpec>& out) = 0;
  virtual int32_t createGBody(izu_ptr<ireGBodySpec>& out) = 0;
  virtual int32_t createGTitle(izu_ptr<ireGTitleSpec>& out) = 0;
  virtual int32_t createAlerterDict(izu_ptr<ireAlerterDictSpec>& out) = 0;
  virtual int32_t createAlerter(int32_t id, izu_ptr<ireAlerterSpec>& out) = 0;
  virtual int32_t createAltStyle(izu_ptr<ireAltStyleSpec>& out) = 0;
};

// Breaks of an axis: a tree whose top level is the axis's breaks.
class QX_PLATFORM_API ireBreakSpec : public izuUnknown {
  RE_INTERFACE(ireBreakSpec, "IRE_BREAKSPEC")
  virtual int32_t getBreakId() = 0;
  virtual int32_t setNewPage(bool on) = 0;
  virtual int32_t setOnePage(bool on) = 0;
  // Adds a sub-break at `position` among the sub-breaks (-1: at the end).
  virtual int32_t addBreak(ireBreakSpec* child, int32_t position) = 0;
  virtual uint32_t getBreakCount() = 0;
  virtual int32_t getBreakAt(uint32_t index, izu_ptr<ireBreakSpec>& out) = 0;
  virtual int32_t setDataBreak(izuUnknown* data) = 0;
};

class QX_PLATFORM_API ireAxisSpec : public izuUnknown {
  RE_INTERFACE(ireAxisSpec, "IRE_AXISSPEC")
  virtual int32_t setAxisId(int32_t id) = 0;
  virtual int32_t getAxisId() = 0;
  // Adds a top-level break at `position` (-1: at the end).
  virtual int32_t addBreak(ireBreakSpec* brk, int32_t position) = 0;
  // The break of that id anywhere in the axis's tree (sub-breaks included); an unknown id
  // leaves `out` null and gives a negative status.
  virtual int32_t getBreak(int32_t breakId, izu_ptr<ireBreakSpec>& out) = 0;
  virtual uint32_t getBreakCount() = 0;
  virtual int32_t getBreakAt(uint32_t index, izu_ptr<ireBreakSpec>& out) = 0;
  virtual int32_t setDataAxis(izuUnknown* data) = 0;
  // Alternate styles in order; `position` -1 appends.
  virtual int32_t addAltStyle(ireAltStyleSpec* alt, int32_t position) = 0;
  virtual int32_t getAltStyleCount() = 0;
  virtual int32_t getAltStyle(int32_t index, izu_ptr<ireAltStyleSpec>& out) = 0;
};

class QX_PLATFORM_API ireXElementSpec : public izuUnknown {
  RE_INTERFACE(ireXElementSpec, "IRE_XELEMENTSPEC")
  virtual int32_t setPlugInfo(irePlugInfoSpec* info) = 0;
  virtual int32_t setDataSpec(ireDataSpec* spec) = 0;
};

// Data specification of an extended element: one data context.
class QX_PLATFORM_API ireDataSpec : public izuUnknown {
  RE_INTERFACE(ireDataSpec, "IRE_DATASPEC")
  virtual int32_t setDataContext(ireDataContextSpec* context) = 0;
};

// A data expression of a data context.
class QX_PLATFORM_API ireDataExprSpec : public izuUnknown {
  RE_INTERFACE(ireDataExprSpec, "IRE_DATAEXPRSPEC")
  virtual int32_t setBlockId(int32_t bid) = 0;
};

// An item of an alerter: its actions (kind 1 a content cell, 2 a style) and its conditions.
class QX_PLATFORM_API ireAlerterItemSpec : public izuUnknown {
  RE_INTERFACE(ireAlerterItemSpec, "IRE_ALERTERITEMSPEC")
  virtual int32_t addAction(int32_t kind, izuUnknown* action) = 0;
  virtual uint32_t getActionCount() = 0;
  virtual int32_t setConditions(izuUnknown* conditions) = 0;
  // Action `index` in the order added: its kind and its object.
  virtual int32_t getAction(uint32_t index, int32_t& kind, izu_ptr<izuUnknown>& out) = 0;
  // The conditions element, null when none was set.
  virtual int32_t getConditions(izu_ptr<izuUnknown>& out) = 0;
};

// Data context of a data specification: its block, its name, the axis and break it is
// attached to and its expressions in order.
class QX_PLATFORM_API ireDataContextSpec : public izuUnknown {
  RE_INTERFACE(ireDataContextSpec, "IRE_DATACONTEXTSPEC")
  virtual int32_t setAxisAttachment(int32_t axisId, int32_t breakId) = 0;
  virtual int32_t setBlockId(int32_t bid) = 0;
  virtual int32_t setName(const ucs2string& name) = 0;
  // Adds an expression at `position` (-1: after the last one).
  virtual int32_t addDataExpr(ireDataExprSpec* expr, int32_t position) = 0;
};

namespace VirEzi {
namespace ReportSpec {
// Design view of an element, as node accessors hand it out.
class QX_PLATFORM_API ireDesignElementSpec : public izuUnknown {
  RE_INTERFACE(ireDesignElementSpec, "IRE_DESIGNELEMENTSPEC")
  virtual int32_t getElementKind() = 0;
};
}  // namespace ReportSpec
}  // namespace VirEzi
