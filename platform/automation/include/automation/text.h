// Text helpers of the Automation runtime: UTF-16 strings, case folding, conversions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace automation {

using Bstr = std::u16string;

// Folds one UTF-16 unit to lower case: ASCII, Latin-1, Latin Extended-A pairs, Greek,
// Cyrillic and fullwidth Latin letters.  Locale-independent.
char16_t FoldChar(char16_t c);
char16_t UpperChar(char16_t c);
Bstr FoldCase(std::u16string_view s);   // LCase
Bstr UpperCase(std::u16string_view s);  // UCase
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Hash of the folded text, for maps keyed without regard to case.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return EqualsNoCase(a, b); }
};

// UTF-8 <-> UTF-16.  Invalid sequences become U+FFFD (UTF-8 as win::Utf8Invalid::kReplaceByPattern
// says).
Bstr FromUtf8(std::string_view s);
std::string ToUtf8(std::u16string_view s);

}  // namespace automation
