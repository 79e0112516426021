#include "ver18e/utf.h"

namespace ver18e {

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
  out.resize(base + Utf8ToUtf16Units(bytes, n, out.data() + base));
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  AppendUtf8AsUtf16(s.data(), s.size(), out);
  return out;
}

void AppendUtf16AsUtf8(const char16_t* u, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = u[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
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
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendUtf16AsUtf8(s.data(), s.size(), out);
  return out;
}

std::u16string Widen(std::string_view ascii) { return Utf8ToUtf16(ascii); }

}  // namespace ver18e
