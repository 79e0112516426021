#pragma once
#include <atomic>
#include <cstdint>

#include "ver18e/api.h"

namespace ver18e {

// The number-reading facet of the classic locale: decimal digits only, no grouping, '.' as the
// decimal point, independent of the process locale.  Each reader consumes the longest number
// at `begin` and returns the position after it; `failed` is set when no number could be read
// or the value does not fit (then the returned position is `begin`).
class QX_PLATFORM_API ClassicNumReader {
 public:
  const char16_t* get(const char16_t* begin, const char16_t* end, uint16_t& out,
                      bool& failed) const;
  const char16_t* get(const char16_t* begin, const char16_t* end, int32_t& out, bool& failed) const;
  const char16_t* get(const char16_t* begin, const char16_t* end, uint32_t& out,
                      bool& failed) const;
  const char16_t* get(const char16_t* begin, const char16_t* end, double& out, bool& failed) const;
};

// The classic locale; `numReader` is null only when a test removed the facet.
class QX_PLATFORM_API ClassicLocale {
 public:
  static const ClassicNumReader* numReader() { return s_present ? &s_reader : nullptr; }
  // Test seam: take the facet away (false) or give it back (true).
  static void SetNumReaderPresent(bool present);

 private:
  static std::atomic<bool> s_present;
  static const ClassicNumReader s_reader;
};

}  // namespace ver18e
