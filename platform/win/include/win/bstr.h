// BSTR: length-prefixed UTF-16 text.  The 4 bytes before the first character hold the byte
// length; a NUL character follows the text.  A null BSTR counts as the empty text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "win/types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

// Copies a NUL-terminated text; null gives null.
BSTR SysAllocString(const OLECHAR* text);
// Copies len characters (which may hold NULs); a null text gives len zeroed characters.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// Copies len bytes; a null source gives len zeroed bytes.  Two NUL bytes follow the data.
BSTR SysAllocStringByteLen(const char* bytes, UINT len);
// Null is accepted.
void SysFreeString(BSTR s);
// Characters / bytes of the text, without the NUL; null gives 0.
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);
// Replace *target with a copy of text (NUL-terminated / len characters); the old BSTR is freed.
// Returns TRUE, or FALSE when memory is short (the old BSTR is then kept).
INT SysReAllocString(BSTR* target, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len);

namespace win {

// The text of a BSTR (null gives the empty view).
inline std::u16string_view BstrView(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}
// A fresh BSTR of the text (an empty text gives an empty, non-null BSTR); null when memory is
// short.
BSTR BstrAlloc(std::u16string_view text);
// UTF-8 in or out; invalid input gives null (alloc) or throws win::UtfError (BstrToUtf8).
BSTR BstrFromUtf8(std::string_view text);
std::string BstrToUtf8(BSTR s);

// Owns one BSTR.  Copies are deep; a default-constructed Bstr holds null (the empty text).
class Bstr {
 public:
  Bstr() noexcept = default;
  Bstr(std::u16string_view text);  // throws std::bad_alloc when memory is short
  Bstr(const char16_t* text) : Bstr(text ? std::u16string_view(text) : std::u16string_view()) {}
  Bstr(const std::u16string& text) : Bstr(std::u16string_view(text)) {}
  Bstr(const Bstr& other);
  Bstr(Bstr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Bstr& operator=(const Bstr& other);
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(p_); }

  // Takes ownership of s.
  static Bstr Attach(BSTR s) noexcept {
    Bstr b;
    b.p_ = s;
    return b;
  }
  // Gives up ownership.
  BSTR Detach() noexcept { return std::exchange(p_, nullptr); }
  // Frees the text and returns the slot, for use as an [out] BSTR* argument.
  BSTR* Out() noexcept {
    Reset();
    return &p_;
  }
  void Reset() noexcept {
    SysFreeString(p_);
    p_ = nullptr;
  }
  // A fresh copy for an [out] parameter: E_POINTER when out is null, E_OUTOFMEMORY when short.
  HRESULT CopyTo(BSTR* out) const;

  BSTR Get() const noexcept { return p_; }
  operator BSTR() const noexcept { return p_; }
  std::u16string_view View() const noexcept { return BstrView(p_); }
  std::u16string Str() const { return std::u16string(View()); }
  std::string Utf8() const { return BstrToUtf8(p_); }
  UINT Length() const noexcept { return SysStringLen(p_); }
  bool Empty() const noexcept { return Length() == 0; }
  bool IsNull() const noexcept { return p_ == nullptr; }

  friend bool operator==(const Bstr& a, const Bstr& b) noexcept { return a.View() == b.View(); }
  friend bool operator==(const Bstr& a, std::u16string_view b) noexcept { return a.View() == b; }

 private:
  BSTR p_ = nullptr;
};

}  // namespace win
