#include "ver18e/utf.h"

#include <cstdint>
#include <cstring>

namespace ver18e {

namespace {

// Length of the leading run of ASCII, tested eight bytes (four units) at a time.
size_t AsciiPrefix(const char* bytes, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, sizeof w);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

size_t AsciiPrefix(const char16_t* units, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    std::memcpy(&w, units + i, sizeof w);
    if (w & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < n && units[i] < 0x80) ++i;
  return i;
}

}  // namespace

size_t Utf8ToUtf16Units(const char* bytes, size_t n, char16_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  char16_t* w = out;
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      *w++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      *w++ = 0xFFFD;
      ++i;
      continue;
    }
    bool ok = i + static_cast<size_t>(extra) < n;
    size_t j = 1;
    for (; ok && j <= static_cast<size_t>(extra); ++j) {
      unsigned cc = s[i + j];
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok) {
      if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
          (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
        ok = false;
    }
    if (!ok) {
      *w++ = 0xFFFD;
      i += (j > 1 ? j : 1);
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return static_cast<size_t>(w - out);
}

void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string& out) {
  const size_t base = out.size();
  out.resize(base + n);  // never more units than bytes
  // The leading ASCII run, the usual bulk of a text, is widened byte for byte.
  const size_t ascii = AsciiPrefix(bytes, n);
  char16_t* w = out.data() + base;
  for (size_t i = 0; i < ascii; ++i) w[i] = static_cast<char16_t>(bytes[i]);
  out.resize(base + ascii + Utf8ToUtf16Units(bytes + ascii, n - ascii, w + ascii));
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  AppendUtf8AsUtf16(s.data(), s.size(), out);
  return out;
}

namespace {

bool IsPair(const char16_t* u, size_t i, size_t n) {
  return u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF;
}

}  // namespace

void AppendUtf16AsUtf8(const char16_t* u, size_t n, std::string& out) {
  // The leading ASCII run, the usual bulk of a text, is narrowed unit for unit.
  const size_t ascii = AsciiPrefix(u, n);
  if (ascii) {
    const size_t at = out.size();
    out.resize(at + ascii);
    char* w = out.data() + at;
    for (size_t i = 0; i < ascii; ++i) w[i] = static_cast<char>(u[i]);
    u += ascii;
    n -= ascii;
    if (!n) return;
  }
  // The length first (a lone surrogate becomes U+FFFD, three bytes), then the bytes in place.
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = u[i];
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (IsPair(u, i, n)) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  const size_t base = out.size();
  out.resize(base + bytes);
  char* w = out.data() + base;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = u[i];
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
      continue;
    }
    if (IsPair(u, i, n)) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendUtf16AsUtf8(s.data(), s.size(), out);
  return out;
}

std::u16string Widen(std::string_view ascii) { return Utf8ToUtf16(ascii); }

}  // namespace ver18e
