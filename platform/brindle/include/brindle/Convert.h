// Text conversions between UTF-16 and narrow text.
//
// The local ("ANSI") code page is UTF-8 on this platform, so WideCharToAnsi and WideCharToUtf8
// give the same bytes.  The C-style functions return a new NUL-terminated buffer that the
// caller frees with FreeConvertedString, or nullptr when the input is null or cannot be
// converted (an unpaired surrogate, malformed UTF-8): a conversion never truncates silently.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindle {

char* WideCharToAnsi(const char16_t* text);
char* WideCharToUtf8(const char16_t* text);
char* WideCharToUtf8(const char16_t* text, std::size_t length, std::size_t* outLength = nullptr);
char16_t* AnsiToWideChar(const char* text);
char16_t* Utf8ToWideChar(const char* text);
char16_t* Utf8ToWideChar(const char* text, std::size_t length, std::size_t* outLength = nullptr);
void FreeConvertedString(char* text);
void FreeConvertedString(char16_t* text);

// Strict conversions: false (out unchanged) on an unpaired surrogate / malformed UTF-8
// (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
bool utf16ToUtf8(std::u16string_view in, std::string& out);
bool utf8ToUtf16(std::string_view in, std::u16string& out);

// Lenient conversions: what cannot be converted becomes U+FFFD.
std::string toUtf8Lenient(std::u16string_view in);
std::u16string fromUtf8Lenient(std::string_view in);

}  // namespace brindle
