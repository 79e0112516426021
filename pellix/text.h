// Text helpers shared by the three parsers: decimal conversions with 32-bit clamping and the
// ASCII-only case fold used for step-name uniqueness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellix {

// Reads a decimal integer the way the C runtime's text-to-long conversion does: leading white
// space, an optional sign, then the digits up to the first other character.  Text without digits
// gives 0; a value outside 32 bits is clamped to INT32_MIN / INT32_MAX.
int32_t ParseDecimal(std::u16string_view text);

// Writes a value in decimal: a minus sign for negative numbers, no leading zeros, no plus sign.
std::u16string FormatDecimal(int32_t value);

// The longest decimal text of a 32-bit value: a minus sign and ten digits.
inline constexpr size_t kLongestDecimal = 11;
// The same text written into out (room for kLongestDecimal units); returns its length.
size_t FormatDecimal(int32_t value, char16_t* out);

// A-Z folded onto a-z; every other code unit as it is.
inline char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Compares two texts folding A-Z onto a-z; every other code unit is compared as it is.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace pellix
