/*
 * Converts between UTF-8 and UTF-16 in a strict form, which reports failure, and a lenient one,
 * which just returns a string. The pointer-returning functions build on the strict form: they
 * convert into a standard string, then copyOut copies the text to a malloc block that the caller
 * must release with FreeConvertedString. The Ansi functions treat their text as UTF-8 too.
 */
#include "brindle/Convert.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "win/utf.h"

namespace brindle {
namespace {

template <class T>
T* copyOut(const std::basic_string<T>& s, std::size_t* outLength) {
  auto* p = static_cast<T*>(std::malloc((s.size() + 1) * sizeof(T)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(T));
  // The extra unit allocated above holds this terminator, which *outLength leaves out; empty text
  // thus yields a one-unit block, not null.
  p[s.size()] = 0;
  if (outLength) *outLength = s.size();
  return p;
}

}  // namespace

bool utf16ToUtf8(std::u16string_view in, std::string& out) {
  std::string r;
  // Converting into a local leaves out untouched on failure.
  if (!win::TryUtf16ToUtf8(in, r)) return false;
  out = std::move(r);
  return true;
}

bool utf8ToUtf16(std::string_view in, std::u16string& out) {
  std::u16string r;
  if (!win::TryUtf8ToUtf16(in, r)) return false;
  out = std::move(r);
  return true;
}

std::string toUtf8Lenient(std::u16string_view in) { return win::Utf16ToUtf8Lossy(in); }

std::u16string fromUtf8Lenient(std::string_view in) { return win::Utf8ToUtf16Lossy(in); }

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
