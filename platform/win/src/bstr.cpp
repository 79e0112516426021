/*
 * Builds UTF-16 strings that carry their own byte length, on top of malloc. Each string made here
 * comes from allocate, which stores the count in front of the text, and BaseOf steps back to that
 * count when the length is read or the block is freed. The win helpers and the Bstr members shown
 * here add UTF-8 conversion, exceptions and copying over the Sys calls.
 */
#include "win/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "win/utf.h"

namespace {

// Layout: [uint32 byte length][bytes][2 NUL bytes]; the BSTR points at the bytes.
BSTR allocate(const void* src, std::size_t bytes) {
  // The limit keeps the count inside the 32-bit prefix, and adding the 6 extra bytes cannot wrap
  // even a 32-bit size.
  if (bytes > 0xFFFFFFF0u) return nullptr;
  if (!win::detail::AllocationAllowed()) return nullptr;
  auto* base = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + 2));
  if (!base) return nullptr;
  uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(base, &len, sizeof len);
  unsigned char* data = base + sizeof(uint32_t);
  // A null source gives a zeroed buffer of the asked size.
  if (src)
    std::memcpy(data, src, bytes);
  else
    std::memset(data, 0, bytes);
  data[bytes] = 0;
  data[bytes + 1] = 0;
  return reinterpret_cast<BSTR>(data);
}

unsigned char* BaseOf(BSTR s) { return reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t); }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return allocate(text, win::U16Len(text) * sizeof(OLECHAR));
}
BSTR SysAllocStringLen(const OLECHAR* text, UINT len) {
  // Doubled, the limit is 0xFFFFFFE0, still below the one in allocate.
  if (len > 0x7FFFFFF0u) return nullptr;
  return allocate(text, std::size_t(len) * sizeof(OLECHAR));
}
BSTR SysAllocStringByteLen(const char* bytes, UINT len) { return allocate(bytes, len); }

void SysFreeString(BSTR s) {
  if (s) std::free(BaseOf(s));
}
UINT SysStringByteLen(BSTR s) {
  if (!s) return 0;
  uint32_t len;
  std::memcpy(&len, BaseOf(s), sizeof len);
  return len;
}
// An odd byte count rounds down: 5 bytes give 2 units.
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT len) {
  if (!target) return FALSE;
  BSTR fresh = SysAllocStringLen(text, len);  // copy first: text may point into *target
  // On failure the old string stays in *target, still valid.
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}
INT SysReAllocString(BSTR* target, const OLECHAR* text) {
  if (!target) return FALSE;
  // Null text empties the target and counts as success.
  if (!text) {
    SysFreeString(*target);
    *target = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(target, text, static_cast<UINT>(win::U16Len(text)));
}

namespace win {

BSTR BstrAlloc(std::u16string_view text) {
  // Checked before the cast to UINT, which would silently drop high bits.
  if (text.size() > 0x7FFFFFF0u) return nullptr;
  return SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
}
BSTR BstrFromUtf8(std::string_view text) {
  std::u16string wide;
  // Null here means either invalid UTF-8 or a failed allocation.
  if (!TryUtf8ToUtf16(text, wide)) return nullptr;
  return BstrAlloc(wide);
}
std::string BstrToUtf8(BSTR s) { return Utf16ToUtf8(BstrView(s)); }

Bstr::Bstr(std::u16string_view text) {
  p_ = BstrAlloc(text);
  if (!p_) throw std::bad_alloc();
}
Bstr::Bstr(const Bstr& other) {
  if (other.p_) {
    // Copying by byte length keeps embedded NULs and an odd last byte.
    p_ = SysAllocStringByteLen(reinterpret_cast<const char*>(other.p_), SysStringByteLen(other.p_));
    if (!p_) throw std::bad_alloc();
  }
}
Bstr& Bstr::operator=(const Bstr& other) {
  if (this != &other) {
    Bstr copy(other);
    std::swap(p_, copy.p_);
  }
  return *this;
}
Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(p_);
    p_ = std::exchange(other.p_, nullptr);
  }
  return *this;
}
HRESULT Bstr::CopyTo(BSTR* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A null string copies as null with S_OK.
  if (!p_) return S_OK;
  *out = SysAllocStringByteLen(reinterpret_cast<const char*>(p_), SysStringByteLen(p_));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace win
