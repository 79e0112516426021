#pragma once
// Block-element views of the engine's elements: the block attributes, spacing of bands and
// tables, page-section kind, cell content and graph shapes.  The element class mixes in
// ElementViews and expands RE_ELEMENT_VIEWS_IMPL in its body; every setter journals, passes
// the fault plan and keeps its value as a plain field of the dump.
#include <string>
#include <utility>
#include <vector>

#include "graph_objects.h"
#include "internal.h"

namespace reengine {

class ElementViews : public ireLayoutContainerSpec,
                     public ireRSLayoutContainer,
                     public ireTableSpec,
                     public ireRSPageZone,
                     public ireCellSpec,
                     public ireGraphSpec {};

// Numbers and flags of the element setters: kept as members, and written as plain fields only
// when the fields are read (SettleElementFields).
enum ElementField : uint8_t {
  // Numbers, first those walks read.
  kStyleIdField,    // "sid"
  kBlockIdField,    // "bid"
  kRowField,        // "row"
  kZoneTypeField,   // "zonetype"
  kMinWidthField,   // "minwidth"
  kMinHeightField,  // "minheight"
  kHAlignField,     // "halign"
  kVAlignField,     // "valign"
  kTopPadField,     // "tpad"
  kBottomPadField,  // "bpad"
  kRightPadField,   // "rpad"
  kLeftPadField,    // "lpad"
  kRowSpanField,    // "rowspan"
  kColSpanField,    // "colspan"
  kColField,        // "col"
  kHSpacingField,   // "hspacing"
  kVSpacingField,   // "vspacing"
  kWhatField,       // "what"
  kNumberFields,
  // Flags: kept as bits.
  kAutofitWidthField = kNumberFields,  // "autofitwidth"
  kAutofitHeightField,                 // "autofitheight"
  kOnePageYField,                      // "onepagey"
  kOnePageXField,                      // "onepagex"
  kNewPageYField,                      // "newpagey"
  kRepeatingYField,                    // "repeatingy"
  kIndexField,                         // "index"
  kHideField,                          // "hide"
  kRepeatingXField,                    // "repeatingx"
  kElementFields
};
static_assert(kElementFields <= 32, "one presence bit per field");
static_assert(kElementFields - kNumberFields <= 16, "the flags' bits fit in 16");
// Writes the fields of the set mask into `fields`, under their names and kinds: numbers from
// `values`, flags from the bits of `flags`.
void SettleElementFields(FieldMap& fields, const int32_t* values, uint32_t flags, uint32_t set);

// Child role of a page section of a report; null for an unknown kind.
const char* PageZoneRole(int32_t kind);
std::string ContentText(const ucs2string& text);
// The same, appended to `out` (one pass over the text).
void AppendContentText(const ucs2string& text, std::string& out);
std::string ShapesText(const std::vector<std::pair<int32_t, int32_t>>& shapes);
// A new plug-in information object (one reference).
irePlugInfoSpec* NewPlugInfo();

}  // namespace reengine

#define RE_FIELD_SETTER(iface, op, slot, type, fmt)                                       \
  int32_t op(type v) override {                                                           \
    if (int32_t f = enter(#iface "::" #op, [&] { return fmt(v); })) return f < 0 ? f : 0; \
    setTyped(slot, v);                                                                    \
    return 0;                                                                             \
  }

#define RE_ELEMENT_VIEWS_IMPL                                                                     \
  static std::string IntText(int32_t v) { return std::to_string(v); }                             \
  static std::string BoolText(bool v) { return v ? "true" : "false"; }                            \
  RE_FIELD_SETTER(ireElementSpec, setMinimalWidth, kMinWidthField, int32_t, IntText)              \
  RE_FIELD_SETTER(ireElementSpec, setMinimalHeight, kMinHeightField, int32_t, IntText)            \
  RE_FIELD_SETTER(ireElementSpec, setAutofitWidth, kAutofitWidthField, bool, BoolText)            \
  RE_FIELD_SETTER(ireElementSpec, setAutofitHeight, kAutofitHeightField, bool, BoolText)          \
  RE_FIELD_SETTER(ireElementSpec, setOnePageY, kOnePageYField, bool, BoolText)                    \
  RE_FIELD_SETTER(ireElementSpec, setOnePageX, kOnePageXField, bool, BoolText)                    \
  RE_FIELD_SETTER(ireElementSpec, setNewPageY, kNewPageYField, bool, BoolText)                    \
  RE_FIELD_SETTER(ireElementSpec, setRepeatingY, kRepeatingYField, bool, BoolText)                \
  RE_FIELD_SETTER(ireElementSpec, setHAlign, kHAlignField, int32_t, IntText)                      \
  RE_FIELD_SETTER(ireElementSpec, setVAlign, kVAlignField, int32_t, IntText)                      \
  RE_FIELD_SETTER(ireElementSpec, setIndex, kIndexField, bool, BoolText)                          \
  RE_FIELD_SETTER(ireElementSpec, setHide, kHideField, bool, BoolText)                            \
  RE_FIELD_SETTER(ireElementSpec, setTopPadding, kTopPadField, int32_t, IntText)                  \
  RE_FIELD_SETTER(ireElementSpec, setBottomPadding, kBottomPadField, int32_t, IntText)            \
  RE_FIELD_SETTER(ireElementSpec, setRightPadding, kRightPadField, int32_t, IntText)              \
  RE_FIELD_SETTER(ireElementSpec, setLeftPadding, kLeftPadField, int32_t, IntText)                \
  RE_FIELD_SETTER(ireElementSpec, setRowSpan, kRowSpanField, int32_t, IntText)                    \
  RE_FIELD_SETTER(ireElementSpec, setColSpan, kColSpanField, int32_t, IntText)                    \
  int32_t setRow(int32_t v) override {                                                            \
    if (int32_t f = enter("ireElementSpec::setRow", [&] { return IntText(v); }))                  \
      return f < 0 ? f : 0;                                                                       \
    setTyped(kRowField, v);                                                                       \
    return 0;                                                                                     \
  }                                                                                               \
  RE_FIELD_SETTER(ireElementSpec, setCol, kColField, int32_t, IntText)                            \
  int32_t setVAttachment(int32_t to, int32_t type) override {                                     \
    std::string v = std::to_string(to) + "," + std::to_string(type);                              \
    if (int32_t f = enter("ireElementSpec::setVAttachment", [&] { return v; }))                   \
      return f < 0 ? f : 0;                                                                       \
    fields[RE_NAME("vattach")] = v;                                                               \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t setHAttachment(int32_t to, int32_t type) override {                                     \
    std::string v = std::to_string(to) + "," + std::to_string(type);                              \
    if (int32_t f = enter("ireElementSpec::setHAttachment", [&] { return v; }))                   \
      return f < 0 ? f : 0;                                                                       \
    fields[RE_NAME("hattach")] = v;                                                               \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t getLayoutType() override { return NamedDecimalOr(this, u"layout-type", 0); }            \
  int32_t setHSpacing(int32_t v) override {                                                       \
    if (int32_t f = enter(spacingOp("setHSpacing"), [&] { return IntText(v); }))                  \
      return f < 0 ? f : 0;                                                                       \
    setTyped(kHSpacingField, v);                                                                  \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t setVSpacing(int32_t v) override {                                                       \
    if (int32_t f = enter(spacingOp("setVSpacing"), [&] { return IntText(v); }))                  \
      return f < 0 ? f : 0;                                                                       \
    setTyped(kVSpacingField, v);                                                                  \
    return 0;                                                                                     \
  }                                                                                               \
  /* tables journal as ireTableSpec, bands and page sections as ireLayoutContainerSpec */         \
  const char* spacingOp(const char* op) const {                                                   \
    bool table = m_kind >= 0 && m_kind <= 4;                                                      \
    if (std::string(op) == "setHSpacing")                                                         \
      return table ? "ireTableSpec::setHSpacing" : "ireLayoutContainerSpec::setHSpacing";         \
    return table ? "ireTableSpec::setVSpacing" : "ireLayoutContainerSpec::setVSpacing";           \
  }                                                                                               \
  int32_t setZoneType(int32_t kind) override {                                                    \
    if (int32_t f = enter("ireRSPageZone::setZoneType", [&] { return IntText(kind); }))           \
      return f < 0 ? f : 0;                                                                       \
    setTyped(kZoneTypeField, kind);                                                               \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t getZoneType() override {                                                                \
    return m_typedSet >> kZoneTypeField & 1u ? m_typed[kZoneTypeField] : -1;                      \
  }                                                                                               \
  int32_t setContent(const ucs2string& text, int32_t kind) override {                             \
    std::string v = IntText(kind) + ",";                                                          \
    AppendContentText(text, v);                                                                   \
    if (int32_t f = enter("ireCellSpec::setContent", [&] { return v; })) return f < 0 ? f : 0;    \
    fields[RE_NAME("content")] = std::move(v);                                                    \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t setShapeList(const std::vector<std::pair<int32_t, int32_t>>& shapes) override {         \
    std::string v = ShapesText(shapes);                                                           \
    if (int32_t f = enter("ireGraphSpec::setShapeList", [&] { return v; })) return f < 0 ? f : 0; \
    fields[RE_NAME("shapes")] = v;                                                                \
    parts().shapeList = shapes;                                                                   \
    return 0;                                                                                     \
  }                                                                                               \
  void answerViews(AnswerTable& t, int32_t kind) {                                                \
    bool table = kind >= 0 && kind <= 4;                                                          \
    bool band = kind == 6 || kind == 7 || kind == 8 || kind == 12 || kind == 11;                  \
    if (band) {                                                                                   \
      t.add(this, izu_iid_of<ireLayoutContainerSpec>(),                                           \
            static_cast<ireLayoutContainerSpec*>(this));                                          \
      t.add(this, izu_iid_of<ireRSLayoutContainer>(), static_cast<ireRSLayoutContainer*>(this));  \
    }                                                                                             \
    if (table) t.add(this, izu_iid_of<ireTableSpec>(), static_cast<ireTableSpec*>(this));         \
    if (kind == 11) t.add(this, izu_iid_of<ireRSPageZone>(), static_cast<ireRSPageZone*>(this));  \
    if (kind == 9) t.add(this, izu_iid_of<ireCellSpec>(), static_cast<ireCellSpec*>(this));       \
    if (kind == 10) t.add(this, izu_iid_of<ireGraphSpec>(), static_cast<ireGraphSpec*>(this));    \
  }                                                                                               \
  void setTyped(ElementField f, int32_t v) {                                                      \
    if (f < kNumberFields)                                                                        \
      m_typed[f] = v;                                                                             \
    else if (v)                                                                                   \
      m_typedFlags = static_cast<uint16_t>(m_typedFlags | 1u << (f - kNumberFields));             \
    else                                                                                          \
      m_typedFlags = static_cast<uint16_t>(m_typedFlags & ~(1u << (f - kNumberFields)));          \
    m_typedSet |= 1u << f;                                                                        \
  }                                                                                               \
  /* set and true */                                                                              \
  bool typedTrue(ElementField f) const { return m_typedFlags >> (f - kNumberFields) & 1u; }       \
  /* the flags true as bits of the fields' masks */                                               \
  uint32_t typedFlags() const { return uint32_t{m_typedFlags} << kNumberFields; }                 \
  uint16_t m_typedFlags = 0; /* the flags true, from bit 0 (beside the element kind) */           \
  uint32_t m_typedSet = 0;   /* the fields set */                                                 \
  int32_t m_typed[kNumberFields] = {};
