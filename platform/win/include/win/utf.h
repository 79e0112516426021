// UTF-8 <-> UTF-16 conversions that report invalid input, and small UTF-16 helpers.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "win/types.h"

namespace win {

// Thrown by the throwing conversions; offset is the index (in input code units) of the first
// invalid sequence.
class utf_error : public std::runtime_error {
 public:
  utf_error(const char* what, std::size_t offset) : std::runtime_error(what), offset_(offset) {}
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// Strict conversions: overlong forms, surrogates encoded in UTF-8, code points above U+10FFFF,
// truncated sequences and unpaired UTF-16 surrogates are invalid.  On failure `out` is left
// unspecified and, when given, *error_offset receives the offset of the bad input.
bool try_utf8_to_utf16(std::string_view in, std::u16string& out,
                       std::size_t* error_offset = nullptr);
bool try_utf16_to_utf8(std::u16string_view in, std::string& out,
                       std::size_t* error_offset = nullptr);

// Throwing forms (win::utf_error).
std::u16string utf8_to_utf16(std::string_view in);
std::string utf16_to_utf8(std::u16string_view in);

// Lenient forms for messages: every invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view in);
std::string utf16_to_utf8_lossy(std::u16string_view in);

bool is_valid_utf8(std::string_view in);
bool is_valid_utf16(std::u16string_view in);

// Length of a NUL-terminated UTF-16 text (null gives 0).
std::size_t u16len(const char16_t* s) noexcept;

// Case folding used for names compared "without regard to case": ASCII A-Z, Latin-1 capitals
// (U+00C0..U+00DE except U+00D7) and fullwidth A-Z fold to their small letters.
char16_t fold_case(char16_t c) noexcept;
std::u16string fold_case(std::u16string_view s);
bool iequals(std::u16string_view a, std::u16string_view b) noexcept;
// Three-way compare of the folded texts (negative, 0, positive).
int icompare(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace win

// Code pages as far as the conversions here know them; the "ANSI" code page is UTF-8.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// As on the platform: with cchWide == 0 the needed size is returned; a length of -1 means the
// input is NUL-terminated and the NUL is converted too.  With the *_ERR_INVALID_CHARS flag,
// invalid input gives 0; without it, invalid sequences become U+FFFD.  0 also on a short buffer.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int cbIn, LPWSTR out,
                        int cchOut);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR in, int cchIn, char* out, int cbOut,
                        const char* defaultChar, BOOL* usedDefault);
