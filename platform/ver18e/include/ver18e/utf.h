#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "ver18e/api.h"

namespace ver18e {

// UTF-8 -> UTF-16; malformed sequences become U+FFFD as win::Utf8Invalid::kReplaceSubpart
// says.  Appends to `out`.
QX_PLATFORM_API void AppendUtf8AsUtf16(const char* bytes, size_t n, std::u16string& out);
// The same conversion into `out`, which has room for `n` units (never more are written);
// returns the number of units written.
QX_PLATFORM_API size_t Utf8ToUtf16Units(const char* bytes, size_t n, char16_t* out);
QX_PLATFORM_API std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 -> UTF-8; lone surrogates become U+FFFD.
QX_PLATFORM_API void AppendUtf16AsUtf8(const char16_t* units, size_t n, std::string& out);
QX_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view s);
// Narrow (ASCII) literal to UTF-16, for messages and table texts.
QX_PLATFORM_API std::u16string Widen(std::string_view ascii);

}  // namespace ver18e
