#pragma once
// Value types carried by property holders, and the serialisation settings of the engine.
#include <cstdint>

#include "ver18e/api.h"
#include "ver18e/ucs2string.h"

namespace VirEzi {
namespace ReportSpec {

// Marks a property as not inherited.
struct PropertyNoInheritType {
  bool operator==(const PropertyNoInheritType&) const { return true; }
};

// A label: the text, and a second part that is null when not given.
struct LocalizedLabel {
  ucs2string first;
  ucs2string second = ucs2string::null_string();
  bool operator==(const LocalizedLabel& o) const { return first == o.first && second == o.second; }
};

// Cell content: the text and its kind (1 text, 2 formula, 0 none).
struct TypedContent {
  ucs2string text;
  int type = 0;
  bool operator==(const TypedContent& o) const { return text == o.text && type == o.type; }
};

}  // namespace ReportSpec
}  // namespace VirEzi

namespace reDataIteration {
enum PageTargetMode : int32_t { QUICK = 1, ALL = 2 };
}
namespace reMedia {
enum OrientType : int32_t { portrait = 1, landscape = 2 };
}
namespace reBlock {
enum DuplicateType : int32_t { none = 0, center = 1, remove = 2, repeat = 3 };
}
struct ireStyle {
  enum borderstyle_value : int32_t { border_none = 0, border_solid = 1 };
  enum bgfill_value : int32_t { fill_color = 0 };
};
namespace reAxis {
enum EnableAltStyle : int32_t { AltStyleOff = 0, AltStyleOn = 1 };
}

// A colour: one 32-bit field.
struct reColor {
  uint32_t value = 0;
  bool operator==(const reColor& o) const { return value == o.value; }
};

namespace reSerial {
// 0 the plain form; 1 the client form (formula texts are converted); 2 the tolerant form.
enum TokenizedForm : int32_t { PlainForm = 0, ClientForm = 1, TolerantForm = 2 };
// A version: its first 32 bits are (major << 16) | minor.
struct VersionNumber {
  uint32_t value = 0;
  uint32_t reserved = 0;
  static VersionNumber Of(uint16_t major, uint16_t minor) {
    return {static_cast<uint32_t>(major) << 16 | minor, 0};
  }
};
}  // namespace reSerial
