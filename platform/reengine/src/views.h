#pragma once
// Helpers of the block elements (elements.cpp): the numbers and flags their setters keep as
// members, the texts of their fields, and the plug-in information object.
#include <string>
#include <utility>
#include <vector>

#include "graph_objects.h"
#include "internal.h"

namespace reengine {

// Numbers and flags of the element setters: kept as members, and written as plain fields only
// when the fields are read (SettleElementFields).
enum ElementField : uint8_t {
  // Numbers, first those walks read and the parser sets most (kept in the element itself).
  kStyleIdField,    // "sid"
  kBlockIdField,    // "bid"
  kRowField,        // "row"
  kMinWidthField,   // "minwidth"
  kTopPadField,     // "tpad"
  kBottomPadField,  // "bpad"
  kRightPadField,   // "rpad"
  kLeftPadField,    // "lpad"
  kZoneTypeField,   // "zonetype"
  kMinHeightField,  // "minheight"
  kHAlignField,     // "halign"
  kVAlignField,     // "valign"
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

// Child role of a page section of a report (registered); an empty name for an unknown kind.
Name PageZoneRole(int32_t kind);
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
