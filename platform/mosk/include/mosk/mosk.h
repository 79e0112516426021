#pragma once
// Keyword lookup, the unit manager and the property-value deserialisers.
#include <cstdint>
#include <vector>

#include "reengine/reAny.h"
#include "ver18e/api.h"
#include "ver18e/ucs2string.h"

namespace MOSK {

// A keyword row; a table ends with a row whose keyword is null and whose token is the default.
struct s_keywordtype {
  const char16_t* keyword;
  int16_t token;
};

// Token of the row whose keyword equals `text` exactly; the table's default otherwise (also for
// a null text).  `rows` counts the closing row.
QX_PLATFORM_API int16_t String2Token(const char16_t* text, const s_keywordtype* table,
                                     int32_t rows);

}  // namespace MOSK

// Unit manager: unit types 0 metric (1/3600 inch), 1 inch, 2 milliinch, 3 point,
// 4 centimetre, 5 millimetre.
class QX_PLATFORM_API moskUnit {
 public:
  int32_t GetUnitType() const { return m_type; }
  void SetUnitType(int32_t type) { m_type = type; }
  // Metric value of a length in the given unit, rounded half away from zero and clamped to the
  // 32-bit range (NaN gives 0).
  int32_t unitToMetric(double value, int32_t type) const;
  static double MetricPerUnit(int32_t type);

 private:
  int32_t m_type = 0;
};

// Block alerter ids as the deserialiser produces them.
struct moskAlerterIds {
  std::vector<int32_t> ids;
  bool operator==(const moskAlerterIds& o) const { return ids == o.ids; }
};

// "#rrggbb" (either case) into a reColor.
QX_PLATFORM_API int32_t DeserializeColor(const ucs2string& text, reAny& out);
// A decimal int (optional sign, nothing else) into an int.
QX_PLATFORM_API int32_t DeserializeInt(const ucs2string& text, reAny& out);
// Integers separated by commas or blanks into a moskAlerterIds.
QX_PLATFORM_API int32_t DeserializeBlockAlerterIDs(const ucs2string& text, reAny& out);
