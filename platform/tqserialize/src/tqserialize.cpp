/*
 * Turns dotted version text into an array of numbers and compares two such arrays from the first
 * component on. The constructor parses into locals and stores them only once the whole text is
 * accepted, so a rejected text leaves the object invalid with zero parts; the public comparisons
 * check validity before they call compare.
 */
#include "tqserialize/tqserialize.h"

#include <algorithm>

namespace tsrtools {

PublicVersion::PublicVersion(const zu_utf8string& text) {
  const std::string& s = text.str();
  size_t i = 0;
  int count = 0;
  std::array<uint32_t, kComponents> parts{};
  while (true) {
    if (count == kComponents) return;
    size_t start = i;
    uint32_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Nine digits reach at most 999999999, which fits uint32_t, so the multiplication below
      // cannot overflow.
      if (i - start == 9) return;  // more digits than a component holds
      v = v * 10 + static_cast<uint32_t>(s[i] - '0');
      ++i;
    }
    if (i == start) return;  // empty component or a foreign character
    parts[static_cast<size_t>(count++)] = v;
    if (i == s.size()) break;
    if (s[i] != '.') return;
    ++i;
  }
  m_parts = parts;
  m_count = count;
  m_valid = true;
}

int PublicVersion::compare(const PublicVersion& other, bool all) const {
  // For "11.5" against "11.5.7", all=false compares two components and gives 0, while all=true
  // reaches 0 against 7 and gives -1.
  int n = all ? kComponents : std::min(m_count, other.m_count);
  for (int k = 0; k < n; ++k) {
    uint32_t a = m_parts[static_cast<size_t>(k)], b = other.m_parts[static_cast<size_t>(k)];
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

bool PublicVersion::isGreaterThan(const PublicVersion& other, bool all) const {
  if (!m_valid || !other.m_valid) return false;
  return compare(other, all) > 0;
}

bool PublicVersion::isEqual(const PublicVersion& other, bool all) const {
  if (!m_valid || !other.m_valid) return false;
  return compare(other, all) == 0;
}

}  // namespace tsrtools
