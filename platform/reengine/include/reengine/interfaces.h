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
class irePlugInfoSpec;

#define RE_INTERFACE(cls, iid)                 \
 public:                                       \
  static constexpr const char* izu_iid = iid;  \
                                               \
 protected:                                    \
  ~cls() = default;                            \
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

// Block elements: tables, sections, forms, bands, page zones, cells, graphs, extended elements.
class QX_PLATFORM_API ireElementSpec : public izuUnknown {
  RE_INTERFACE(ireElementSpec, "IRE_ELEMENTSPEC")
  virtual int32_t getElementKind() = 0;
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
};

// Bands and page zones: spacing between the children (metric units).
class QX_PLATFORM_API ireLayoutContainerSpec : public izuUnknown {
  RE_INTERFACE(ireLayoutContainerSpec, "IRE_LAYOUTCONTAINERSPEC")
  virtual int32_t getLayoutType() = 0;
  virtual int32_t setHSpacing(int32_t v) = 0;
  virtual int32_t setVSpacing(int32_t v) = 0;
};

// Tables, sections and forms.
class QX_PLATFORM_API ireTableSpec : public izuUnknown {
  RE_INTERFACE(ireTableSpec, "IRE_TABLESPEC")
  virtual int32_t setHSpacing(int32_t v) = 0;
  virtual int32_t setVSpacing(int32_t v) = 0;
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
};

// Graphs: the list of {shape type, style id} pairs.
class QX_PLATFORM_API ireGraphSpec : public izuUnknown {
  RE_INTERFACE(ireGraphSpec, "IRE_GRAPHSPEC")
  virtual int32_t setShapeList(const std::vector<std::pair<int32_t, int32_t>>& shapes) = 0;
};

// Plug-in information: its raw data text.
class QX_PLATFORM_API irePlugInfoSpec : public izuUnknown {
  RE_INTERFACE(irePlugInfoSpec, "IRE_PLUGINFOSPEC")
  virtual int32_t setData(const ucs2string& data) = 0;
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
};

class QX_PLATFORM_API ireReportSpec : public izuUnknown {
  RE_INTERFACE(ireReportSpec, "IRE_REPORTSPEC")
  virtual int32_t getReportId(int32_t& out) = 0;
  virtual int32_t setReportId(int32_t id) = 0;
  virtual int32_t setStyleId(int32_t sid) = 0;
  virtual int32_t setPid(int32_t pid) = 0;
  // Page sections by kind (0 body, 1 footer, 2 header); a new one replaces the old.
  virtual int32_t setPageZone(int32_t kind, ireElementSpec* zone) = 0;
  virtual int32_t getPageZone(int32_t kind, izu_ptr<ireElementSpec>& out) = 0;
};

class QX_PLATFORM_API ireDocumentSpec : public izuUnknown {
  RE_INTERFACE(ireDocumentSpec, "IRE_DOCUMENTSPEC")
  virtual uint32_t getReportCount() = 0;
  virtual int32_t getReport(uint32_t index, izu_ptr<ireReportSpec>& out) = 0;
  // Adds a report at `position` (-1: at the end).
  virtual int32_t addReport(ireReportSpec* report, int32_t position) = 0;
  virtual int32_t setUnit(int32_t unitType) = 0;
  virtual int32_t getUnit(int32_t& out) = 0;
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
};

class QX_PLATFORM_API ireRSCommandsSpec : public izuUnknown {
  RE_INTERFACE(ireRSCommandsSpec, "IRERS_COMMANDSSPEC")
  virtual int32_t addCommand(ireRSCommandSpec* command) = 0;
  virtual uint32_t getCommandCount() = 0;
  virtual int32_t getCommand(uint32_t index, izu_ptr<ireRSCommandSpec>& out) = 0;
};

// Creates every specification object of a document.
class QX_PLATFORM_API ireSpecFactory : public izuUnknown {
  RE_INTERFACE(ireSpecFactory, "IRE_SPECFACTORY")
  virtual int32_t createDocument(izu_ptr<ireDocumentSpec>& out) = 0;
  virtual int32_t createCommands(izu_ptr<ireRSCommandsSpec>& out) = 0;
  virtual int32_t createCommand(int32_t action, const ucs2string& cid,
                                izu_ptr<ireRSCommandSpec>& out) = 0;
  virtual int32_t createReport(izu_ptr<ireReportSpec>& out) = 0;
  // Element kinds: 0 HTABLE, 1 VTABLE, 2 XTABLE, 3 SECTION, 4 FORM, 6 HSTRIPE, 7 VSTRIPE,
  // 8 BAG, 9 cell, 10 graph, 11 page zone, 12 WOB, 13 extended element.
  virtual int32_t createElement(int32_t kind, izu_ptr<ireElementSpec>& out) = 0;
  virtual int32_t createPropertyMap(izu_ptr<irePropertyMapSpec>& out) = 0;
  virtual int32_t createPlugInfo(izu_ptr<irePlugInfoSpec>& out) = 0;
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
