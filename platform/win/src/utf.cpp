#include "win/utf.h"

#include <cstring>

namespace win {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char t = b(i + k);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point of UTF-16 at s[i]; returns the units used, or 0 for an unpaired
// surrogate.
std::size_t decode_utf16(std::u16string_view s, std::size_t i, char32_t& cp) {
  char16_t c = s[i];
  if (c < 0xD800 || c > 0xDFFF) {
    cp = c;
    return 1;
  }
  if (c >= 0xDC00 || i + 1 >= s.size()) return 0;
  char16_t d = s[i + 1];
  if (d < 0xDC00 || d > 0xDFFF) return 0;
  cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(d) - 0xDC00);
  return 2;
}

template <bool Lossy>
bool convert8to16(std::string_view in, std::u16string& out, std::size_t* err) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t n = decode_utf8(in, i, cp);
    if (n == 0) {
      if constexpr (!Lossy) {
        if (err) *err = i;
        return false;
      }
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    append_utf16(out, cp);
    i += n;
  }
  return true;
}

template <bool Lossy>
bool convert16to8(std::u16string_view in, std::string& out, std::size_t* err) {
  out.clear();
  out.reserve(in.size() + in.size() / 2);
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t n = decode_utf16(in, i, cp);
    if (n == 0) {
      if constexpr (!Lossy) {
        if (err) *err = i;
        return false;
      }
      append_utf8(out, kReplacement);
      ++i;
      continue;
    }
    append_utf8(out, cp);
    i += n;
  }
  return true;
}

}  // namespace

bool try_utf8_to_utf16(std::string_view in, std::u16string& out, std::size_t* error_offset) {
  return convert8to16<false>(in, out, error_offset);
}
bool try_utf16_to_utf8(std::u16string_view in, std::string& out, std::size_t* error_offset) {
  return convert16to8<false>(in, out, error_offset);
}
std::u16string utf8_to_utf16(std::string_view in) {
  std::u16string out;
  std::size_t at = 0;
  if (!convert8to16<false>(in, out, &at)) throw utf_error("invalid UTF-8", at);
  return out;
}
std::string utf16_to_utf8(std::u16string_view in) {
  std::string out;
  std::size_t at = 0;
  if (!convert16to8<false>(in, out, &at)) throw utf_error("invalid UTF-16", at);
  return out;
}
std::u16string utf8_to_utf16_lossy(std::string_view in) {
  std::u16string out;
  convert8to16<true>(in, out, nullptr);
  return out;
}
std::string utf16_to_utf8_lossy(std::u16string_view in) {
  std::string out;
  convert16to8<true>(in, out, nullptr);
  return out;
}
bool is_valid_utf8(std::string_view in) {
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t n = decode_utf8(in, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}
bool is_valid_utf16(std::u16string_view in) {
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp;
    std::size_t n = decode_utf16(in, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t u16len(const char16_t* s) noexcept {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t fold_case(char16_t c) noexcept {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
  return c;
}
std::u16string fold_case(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = fold_case(c);
  return out;
}
bool iequals(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  return true;
}
int icompare(std::u16string_view a, std::u16string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = fold_case(a[i]), y = fold_case(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace win

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int cbIn, LPWSTR out,
                        int cchOut) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !in || cbIn < -1 || cchOut < 0) return 0;
  std::size_t n = cbIn == -1 ? std::strlen(in) + 1 : static_cast<std::size_t>(cbIn);
  std::u16string wide;
  std::string_view src(in, n);
  if (flags & MB_ERR_INVALID_CHARS) {
    if (!win::try_utf8_to_utf16(src, wide)) return 0;
  } else {
    wide = win::utf8_to_utf16_lossy(src);
  }
  if (cchOut == 0) return static_cast<int>(wide.size());
  if (!out || wide.size() > static_cast<std::size_t>(cchOut)) return 0;
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR in, int cchIn, char* out, int cbOut,
                        const char*, BOOL* usedDefault) {
  if ((codePage != CP_ACP && codePage != CP_UTF8) || !in || cchIn < -1 || cbOut < 0) return 0;
  std::size_t n = cchIn == -1 ? win::u16len(in) + 1 : static_cast<std::size_t>(cchIn);
  std::string narrow;
  std::u16string_view src(in, n);
  if (usedDefault) *usedDefault = FALSE;
  if (flags & WC_ERR_INVALID_CHARS) {
    if (!win::try_utf16_to_utf8(src, narrow)) return 0;
  } else {
    narrow = win::utf16_to_utf8_lossy(src);
  }
  if (cbOut == 0) return static_cast<int>(narrow.size());
  if (!out || narrow.size() > static_cast<std::size_t>(cbOut)) return 0;
  std::memcpy(out, narrow.data(), narrow.size());
  return static_cast<int>(narrow.size());
}
