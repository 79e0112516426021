#include "brindle/Convert.h"

#include <cstdlib>
#include <cstring>

namespace brindle {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void putUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one code point at in[i]; advances i; false on a malformed sequence (i then moves
// past the first byte).
bool nextUtf8(std::string_view in, std::size_t& i, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  }
  int extra;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    c = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    c = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (in.size() - i <= static_cast<std::size_t>(extra)) {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(in[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += extra + 1;
  return true;
}

// Decodes one code point of UTF-16; false on an unpaired surrogate.
bool nextUtf16(std::u16string_view in, std::size_t& i, char32_t& c) {
  const char16_t u = in[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    c = u;
    return true;
  }
  if (u <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF) {
    c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i] - 0xDC00);
    ++i;
    return true;
  }
  return false;
}

template <class T>
T* copyOut(const std::basic_string<T>& s, std::size_t* outLength) {
  auto* p = static_cast<T*>(std::malloc((s.size() + 1) * sizeof(T)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(T));
  p[s.size()] = 0;
  if (outLength) *outLength = s.size();
  return p;
}

}  // namespace

bool utf16ToUtf8(std::u16string_view in, std::string& out) {
  std::string r;
  r.reserve(in.size() + in.size() / 2);
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    if (!nextUtf16(in, i, c)) return false;
    putUtf8(r, c);
  }
  out = std::move(r);
  return true;
}

bool utf8ToUtf16(std::string_view in, std::u16string& out) {
  std::u16string r;
  r.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    if (!nextUtf8(in, i, c)) return false;
    putUtf16(r, c);
  }
  out = std::move(r);
  return true;
}

std::string toUtf8Lenient(std::u16string_view in) {
  std::string r;
  r.reserve(in.size() + in.size() / 2);
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    if (!nextUtf16(in, i, c)) c = kReplacement;
    putUtf8(r, c);
  }
  return r;
}

std::u16string fromUtf8Lenient(std::string_view in) {
  std::u16string r;
  r.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    if (!nextUtf8(in, i, c)) c = kReplacement;
    putUtf16(r, c);
  }
  return r;
}

char* WideCharToUtf8(const char16_t* text, std::size_t length, std::size_t* outLength) {
  if (!text) return nullptr;
  std::string s;
  if (!utf16ToUtf8(std::u16string_view(text, length), s)) return nullptr;
  return copyOut(s, outLength);
}

char* WideCharToUtf8(const char16_t* text) {
  if (!text) return nullptr;
  return WideCharToUtf8(text, std::u16string_view(text).size());
}

char* WideCharToAnsi(const char16_t* text) { return WideCharToUtf8(text); }

char16_t* Utf8ToWideChar(const char* text, std::size_t length, std::size_t* outLength) {
  if (!text) return nullptr;
  std::u16string s;
  if (!utf8ToUtf16(std::string_view(text, length), s)) return nullptr;
  return copyOut(s, outLength);
}

char16_t* Utf8ToWideChar(const char* text) {
  if (!text) return nullptr;
  return Utf8ToWideChar(text, std::strlen(text));
}

char16_t* AnsiToWideChar(const char* text) { return Utf8ToWideChar(text); }

void FreeConvertedString(char* text) { std::free(text); }
void FreeConvertedString(char16_t* text) { std::free(text); }

}  // namespace brindle
