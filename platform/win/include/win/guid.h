// GUID, IID and CLSID with the "{8-4-4-4-12}" text form.
#pragma once

#include <compare>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "win/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
    if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
    if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
    if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
    for (int i = 0; i < 8; ++i)
      if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
    return std::strong_ordering::equal;
  }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and a NUL into buf; returns the
// number of characters written including the NUL (39), or 0 when cchMax is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax);
// Fresh CoTaskMemAlloc'd text of the GUID; the caller frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
HRESULT StringFromIID(REFIID iid, LPOLESTR* out);
// Braced GUID text, or (CLSIDFromString only) a ProgID known to the class table or registry.
// Bad text gives CO_E_CLASSSTRING (CLSIDFromString) or E_INVALIDARG (IIDFromString).
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);
HRESULT IIDFromString(LPCOLESTR text, LPIID out);

namespace win {

namespace detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
template <class Ch>
constexpr bool ParseGuidText(std::basic_string_view<Ch> s, GUID& out) {
  if (s.size() == 38) {
    if (s.front() != Ch('{') || s.back() != Ch('}')) return false;
    s = s.substr(1, 36);
  }
  if (s.size() != 36) return false;
  uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != Ch('-')) return false;
      ++i;
      continue;
    }
    auto hi = s[i], lo = s[i + 1];
    if (hi > 0x7F || lo > 0x7F) return false;
    int h = HexValue(static_cast<char>(hi)), l = HexValue(static_cast<char>(lo));
    if (h < 0 || l < 0) return false;
    bytes[n++] = static_cast<uint8_t>(h * 16 + l);
    i += 2;
  }
  out.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
              bytes[3];
  out.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
  return true;
}
}  // namespace detail

// Compile-time GUID constant from "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", braces optional:
//   inline constexpr CLSID CLSID_Thing = win::Guid("C1C5C8CF-FF57-11D5-8EC2-0050DA608A02");
consteval GUID Guid(const char* text) {
  std::string_view s(text);
  GUID g{};
  if (!detail::ParseGuidText(s, g)) throw "malformed GUID text";
  return g;
}

// Runtime parse of the same text forms (braced or bare); false on malformed text.
bool ParseGuid(std::u16string_view text, GUID& out);
bool ParseGuid(std::string_view text, GUID& out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::u16string ToU16String(const GUID& g);
std::string ToString(const GUID& g);

}  // namespace win

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    uint64_t a = (uint64_t(g.Data1) << 32) | (uint64_t(g.Data2) << 16) | g.Data3;
    uint64_t b = 0;
    std::memcpy(&b, g.Data4, 8);
    return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};
