/*
 * Converts between UTF-8 and UTF-16 by forwarding to the win converters; the forms that return a
 * string go through the appending ones.
 */
#include "ver18e/utf.h"

#include "win/utf.h"

namespace ver18e {

// `out` needs room for `n` units, since UTF-8 never decodes to more units than bytes.
size_t Utf8ToUtf16Units(const char* bytes, size_t n, char16_t* out) {
  return win::Utf8ToUtf16Units(std::string_view(bytes, n), out, win::Utf8Invalid::kReplaceSubpart);
}

void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string& out) {
  win::AppendUtf8AsUtf16(std::string_view(bytes, n), out, win::Utf8Invalid::kReplaceSubpart);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  AppendUtf8AsUtf16(s.data(), s.size(), out);
  return out;
}

void AppendUtf16AsUtf8(const char16_t* u, size_t n, std::string& out) {
  win::AppendUtf16AsUtf8(std::u16string_view(u, n), out);
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // A lower bound: ASCII takes one byte per unit, other characters more.
  out.reserve(s.size());
  AppendUtf16AsUtf8(s.data(), s.size(), out);
  return out;
}

std::u16string Widen(std::string_view ascii) { return Utf8ToUtf16(ascii); }

}  // namespace ver18e
