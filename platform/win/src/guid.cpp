/*
 * Converts GUIDs between binary and text for C++ callers and for the COM string functions. All
 * formatting starts in ToString, whose 38 characters the UTF-16 and COM variants widen or copy.
 * Parsing goes through detail::ParseGuidText, and the COM parsers add rules for null text, braces
 * and length.
 */
#include "win/guid.h"

#include <cstring>

#include "win/com.h"

namespace win {

bool ParseGuid(std::u16string_view text, GUID& out) {
  // Parsing into a local keeps out unchanged when the text is rejected.
  GUID g{};
  if (!detail::ParseGuidText(text, g)) return false;
  out = g;
  return true;
}
bool ParseGuid(std::string_view text, GUID& out) {
  GUID g{};
  if (!detail::ParseGuidText(text, g)) return false;
  out = g;
  return true;
}

std::string ToString(const GUID& g) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(38);
  s.push_back('{');
  // Appends n digits, highest nibble first: hex(0x1A2B, 4) shifts by 12, 8, 4 and 0.
  auto hex = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) s.push_back(digits[(v >> (4 * i)) & 0xF]);
  };
  hex(g.Data1, 8);
  s.push_back('-');
  hex(g.Data2, 4);
  s.push_back('-');
  hex(g.Data3, 4);
  s.push_back('-');
  hex(g.Data4[0], 2);
  hex(g.Data4[1], 2);
  s.push_back('-');
  for (int i = 2; i < 8; ++i) hex(g.Data4[i], 2);
  s.push_back('}');
  return s;
}
std::u16string ToU16String(const GUID& g) {
  std::string s = ToString(g);
  return std::u16string(s.begin(), s.end());
}

}  // namespace win

int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax) {
  // 39 is the 38 characters of the braced form plus the final NUL.
  if (!buf || cchMax < 39) return 0;
  std::u16string s = win::ToU16String(guid);
  std::memcpy(buf, s.data(), 38 * sizeof(char16_t));
  buf[38] = 0;
  return 39;
}

static HRESULT StringFromGuid(REFGUID g, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(g, *out, 39);
  return S_OK;
}
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) { return StringFromGuid(clsid, out); }
HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return StringFromGuid(iid, out); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) {
  if (!out) return E_INVALIDARG;
  if (!text) {
    *out = CLSID_NULL;
    return S_OK;
  }
  std::u16string_view s(text);
  // A leading brace settles the form: malformed braced text fails here and is not tried as a
  // ProgID.
  if (!s.empty() && s.front() == u'{') {
    if (s.size() == 38 && win::ParseGuid(s, *out)) return S_OK;
    *out = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  HRESULT hr = CLSIDFromProgID(text, out);
  if (FAILED(hr)) {
    *out = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID out) {
  if (!out) return E_INVALIDARG;
  if (!text) {
    *out = IID_NULL;
    return S_OK;
  }
  std::u16string_view s(text);
  if (s.size() != 38 || !win::ParseGuid(s, *out)) {
    *out = IID_NULL;
    return E_INVALIDARG;
  }
  return S_OK;
}
