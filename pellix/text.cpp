#include "text.h"

namespace pellix {

namespace {

bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

}  // namespace

int32_t ParseDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits and stop growing once it is past the 32-bit range, so
  // a very long run of digits costs one pass and cannot overflow.
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (text[i] - u'0');
  }
  if (magnitude > limit) magnitude = limit;
  return int32_t(negative ? -magnitude : magnitude);
}

std::u16string FormatDecimal(int32_t value) {
  char16_t text[kLongestDecimal];
  return std::u16string(text, FormatDecimal(value, text));
}

size_t FormatDecimal(int32_t value, char16_t* out) {
  // The digits from the last, of the magnitude in 64 bits (INT32_MIN has no 32-bit magnitude).
  char16_t digits[kLongestDecimal];
  size_t n = 0;
  uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
  do {
    digits[n++] = char16_t(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) out[length++] = u'-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace pellix
