/*
 * Turns text from reports into typed values: keywords into tokens, unit values into whole metric
 * numbers, and colours, integers and id lists into a reAny. The three Deserialize functions return
 * 0 on success and -1 on failure, and assign the output only once the whole text has been
 * accepted. Both number parsers depend on the classic locale's reader and fail without it. Loading
 * the library also registers a formatter that prints id lists in dumps.
 */
#include "mosk/mosk.h"

#include <cmath>
#include <limits>

#include "reengine/engine.h"
#include "reengine/types.h"
#include "ver18e/numreader.h"

namespace MOSK {

// The last row is the fallback: its token answers null or unmatched text, and its keyword is never
// compared. Among equal keywords the earliest row wins.
int16_t String2Token(const char16_t* text, const s_keywordtype* table, int32_t rows) {
  if (!table || rows < 1) return 0;
  const s_keywordtype& closing = table[rows - 1];
  if (!text) return closing.token;
  // Texts compared in place, first units first; no length is taken.
  const char16_t first = text[0];
  for (int32_t i = 0; i < rows - 1; ++i) {
    const char16_t* k = table[i].keyword;
    if (!k || *k != first) continue;
    if (first) {
      const char16_t* t = text + 1;
      ++k;
      while (*t && *t == *k) ++t, ++k;
      // The walk stops at the first difference or at the end of the text, so equal units here mean
      // both strings ended together; a mere prefix fails.
      if (*t != *k) continue;
    }
    return table[i].token;
  }
  return closing.token;
}

}  // namespace MOSK

namespace {
inline double MetricPer(int32_t type) {
  switch (type) {
    case 1:
      return 3600.0;
    case 2:
      return 3.6;
    case 3:
      return 50.0;
    case 4:
      return 3600.0 / 2.54;
    case 5:
      return 360.0 / 2.54;
    default:
      return 1.0;
  }
}
}  // namespace

double moskUnit::MetricPerUnit(int32_t type) { return MetricPer(type); }

// Rounds halves away from zero and saturates: 10 with type 2 gives 36, and an unlisted type keeps
// its factor of 1.
int32_t moskUnit::unitToMetric(double value, int32_t type) const {
  double v = value * MetricPer(type);
  // NaN passes neither range test below, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t DeserializeColor(const ucs2string& text, reAny& out) {
  auto v = text.view();
  if (v.size() != 7 || v[0] != u'#') return -1;
  uint32_t value = 0;
  for (size_t i = 1; i < 7; ++i) {
    char16_t c = v[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9')
      d = c - u'0';
    else if (c >= u'a' && c <= u'f')
      d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      d = c - u'A' + 10;
    else
      return -1;
    // The first digit ends up highest: "#FF8000" gives 0xFF8000.
    value = value * 16 + d;
  }
  out = reColor{value};
  return 0;
}

int32_t DeserializeInt(const ucs2string& text, reAny& out) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  if (!r || text.empty()) return -1;
  int32_t v = 0;
  bool failed = true;
  const char16_t* end = text.data() + text.length();
  // The reader must consume everything, so a number with trailing text is rejected.
  if (r->get(text.data(), end, v, failed) != end || failed) return -1;
  out = static_cast<int>(v);
  return 0;
}

namespace {
inline bool IsIdSeparator(char16_t c) { return c == u',' || c == u' ' || c == u'\t'; }
}  // namespace

int32_t DeserializeBlockAlerterIDs(const ucs2string& text, reAny& out) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  if (!r) return -1;
  const char16_t* p = text.data();
  const char16_t* end = p + text.length();
  // The ids are read straight into the vector of the value handed out (held by a fresh holder
  // until all of them are read): one allocation for the holder, one for the ids, sized by the
  // runs between separators (at least one id each).
  reAny fresh{moskAlerterIds{}};
  std::vector<int32_t>& ids = const_cast<moskAlerterIds*>(fresh.peek<moskAlerterIds>())->ids;
  size_t runs = 0;
  // A run starts at a non-separator that is first or follows a separator: "12, 7" counts 2.
  for (const char16_t* q = p; q < end; ++q)
    if (!IsIdSeparator(*q) && (q == p || IsIdSeparator(q[-1]))) ++runs;
  ids.reserve(runs);
  while (p < end) {
    if (IsIdSeparator(*p)) {
      ++p;
      continue;
    }
    int32_t v = 0;
    bool failed = true;
    const char16_t* next = r->get(p, end, v, failed);
    if (failed) return -1;
    ids.push_back(v);
    p = next;
  }
  // Text that is empty or holds only separators arrives here too and yields an empty list.
  out = std::move(fresh);
  return 0;
}

namespace {
// The engine's dump shows alerter ids as alerters(1,2,3).
const bool g_alerterIdsFormat = [] {
  reengine::AddValueFormatter([](const reAny& a, std::string& text) {
    const moskAlerterIds* ids = a.peek<moskAlerterIds>();
    // False declines values of other types.
    if (!ids) return false;
    text = "alerters(";
    for (size_t i = 0; i < ids->ids.size(); ++i)
      text += (i ? "," : "") + std::to_string(ids->ids[i]);
    text += ")";
    return true;
  });
  return true;
}();
}  // namespace
