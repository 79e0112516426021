#pragma once
// Interfaces of the report engine's specification objects.  Every status is negative for
// failure; objects come back in izu_ptr out parameters with a new reference.
#include <cstdint>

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
  // Element kinds: 0 HTABLE, 1 VTABLE, 2 XTABLE, 3 SECTION, 4 FORM, 6 HSTRIPE, 7 VSTRIPE,
  // 8 BAG, 9 cell, 10 graph, 11 page zone, 12 WOB, 13 extended element.
  virtual int32_t createElement(int32_t kind, izu_ptr<ireElementSpec>& out) = 0;
  virtual int32_t createPropertyMap(izu_ptr<irePropertyMapSpec>& out) = 0;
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
