// The UTF-8 <-> UTF-16 conversions, with their handling of invalid input, and small UTF-16
// helpers.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "win/types.h"

namespace win {

// Thrown by the throwing conversions; Offset() is the index (in input code units) of the first
// invalid sequence.
class UtfError : public std::runtime_error {
 public:
  UtfError(const char* what, std::size_t offset) : std::runtime_error(what), offset_(offset) {}
  std::size_t Offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// What a UTF-8 decoder does with input that is not UTF-8.  Invalid are: bytes that cannot start
// a sequence, sequences cut short by a byte that is not a continuation byte or by the end of
// the input, overlong forms, surrogates encoded in UTF-8 and values above U+10FFFF.
enum class Utf8Invalid {
  // The conversion stops and reports the offset of the first invalid sequence.
  kFail,
  // Each byte that does not start a valid sequence becomes U+FFFD, and decoding goes on at the
  // next byte.
  kReplaceEachByte,
  // As kReplaceEachByte, except that a complete sequence holding an overlong form, a surrogate
  // or a value above U+10FFFF becomes a single U+FFFD.
  kReplaceSequence,
  // As kReplaceEachByte, except that a lead byte and the continuation bytes read before a
  // byte that is not one become a single U+FFFD, and so does a complete sequence holding an
  // overlong form, a surrogate or a value above U+10FFFF.
  kReplaceSubpart,
  // Lead bytes are read by their bit pattern (C0, C1 and F5-F7 start sequences too).  A
  // complete sequence holding an invalid value becomes a single U+FFFD; a lead byte followed
  // by a byte that is not a continuation byte becomes U+FFFD and decoding goes on at the next
  // byte; a sequence cut short by the end of the input becomes U+FFFD and ends the text.
  kReplaceByPattern,
};

// What a UTF-16 decoder does with an unpaired surrogate.
enum class Utf16Invalid {
  kFail,     // the conversion stops and reports its offset
  kReplace,  // it becomes U+FFFD
};

// Appends the UTF-16 form of `in` to `out`.  Returns false only with kFail: `out` then keeps
// what it held and, when given, *errorOffset receives the offset of the bad input.
bool AppendUtf8AsUtf16(std::string_view in, std::u16string& out,
                       Utf8Invalid invalid = Utf8Invalid::kReplaceEachByte,
                       std::size_t* errorOffset = nullptr);
// The same conversion into `out`, which has room for in.size() units (UTF-8 never gives more
// units than bytes).  Returns the number of units written, or kUtfFailed (kFail only).
inline constexpr std::size_t kUtfFailed = static_cast<std::size_t>(-1);
std::size_t Utf8ToUtf16Units(std::string_view in, char16_t* out,
                             Utf8Invalid invalid = Utf8Invalid::kReplaceEachByte,
                             std::size_t* errorOffset = nullptr);
// Appends the UTF-8 form of `in` to `out`, as AppendUtf8AsUtf16 does.
bool AppendUtf16AsUtf8(std::u16string_view in, std::string& out,
                       Utf16Invalid invalid = Utf16Invalid::kReplace,
                       std::size_t* errorOffset = nullptr);

// Appends one code point (at most U+10FFFF, not a surrogate) in UTF-8 / UTF-16.
void AppendCodePoint(std::string& out, char32_t cp);
void AppendCodePoint(std::u16string& out, char32_t cp);

// Strict conversions: every invalid sequence fails.  On failure `out` is left unspecified and,
// when given, *errorOffset receives the offset of the bad input.
bool TryUtf8ToUtf16(std::string_view in, std::u16string& out, std::size_t* errorOffset = nullptr);
bool TryUtf16ToUtf8(std::u16string_view in, std::string& out, std::size_t* errorOffset = nullptr);

// Throwing forms (win::UtfError).
std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

// Lenient forms for messages: every invalid sequence becomes U+FFFD (kReplaceEachByte).
std::u16string Utf8ToUtf16Lossy(std::string_view in);
std::string Utf16ToUtf8Lossy(std::u16string_view in);

bool IsValidUtf8(std::string_view in);
bool IsValidUtf16(std::u16string_view in);

// Length of a NUL-terminated UTF-16 text (null gives 0).
std::size_t U16Len(const char16_t* s) noexcept;

// Case folding used for names compared "without regard to case": ASCII A-Z, Latin-1 capitals
// (U+00C0..U+00DE except U+00D7) and fullwidth A-Z fold to their small letters.
char16_t FoldCase(char16_t c) noexcept;
std::u16string FoldCase(std::u16string_view s);
bool IEquals(std::u16string_view a, std::u16string_view b) noexcept;
// Three-way compare of the folded texts (negative, 0, positive).
int ICompare(std::u16string_view a, std::u16string_view b) noexcept;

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
