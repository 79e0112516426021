#pragma once
// Public version numbers: one to four decimal components separated by dots ("11.5.7.723").
#include <array>
#include <cstdint>

#include "ver18e/api.h"
#include "ver18e/zu_utf8string.h"

namespace tsrtools {

class QX_PLATFORM_API PublicVersion {
 public:
  static constexpr int kComponents = 4;

  // Valid when the text is 1-4 groups of decimal digits (each at most 9 digits) separated by
  // single dots, with nothing before, between or after; missing components count as 0.
  explicit PublicVersion(const zu_utf8string& text);

  bool isValid() const { return m_valid; }
  uint32_t component(int i) const { return m_parts[static_cast<size_t>(i)]; }
  // Number of components the text gave (0 when invalid).
  int componentCount() const { return m_count; }

  // Component-wise comparison, missing components being 0.  With `all` true every component
  // takes part; with `all` false only the components both texts gave.  An invalid version is
  // never greater than another and no other is greater than it.
  bool isGreaterThan(const PublicVersion& other, bool all) const;
  bool isEqual(const PublicVersion& other, bool all) const;

 private:
  int compare(const PublicVersion& other, bool all) const;
  std::array<uint32_t, kComponents> m_parts{};
  int m_count = 0;
  bool m_valid = false;
};

}  // namespace tsrtools
