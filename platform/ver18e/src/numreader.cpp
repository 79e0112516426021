#include "ver18e/numreader.h"

#include <atomic>
#include <charconv>
#include <limits>
#include <string>

namespace ver18e {
namespace {

template <class T>
const char16_t* ReadInteger(const char16_t* begin, const char16_t* end, T& out, bool& failed) {
  static_assert(sizeof(T) <= 4, "the magnitude must not wrap");
  failed = true;
  const char16_t* p = begin;
  bool negative = false;
  if (p < end && (*p == u'+' || *p == u'-')) {
    if (*p == u'-') {
      if constexpr (!std::numeric_limits<T>::is_signed) return begin;
      negative = true;
    }
    ++p;
  }
  const char16_t* digits = p;
  // Accumulate in the widest unsigned type, negative values as magnitude.
  unsigned long long mag = 0;
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1ULL
               : static_cast<unsigned long long>(std::numeric_limits<T>::max());
  // The limit is below 2^33: a magnitude up to it takes one more digit without wrapping, and
  // once past it, it stays past it.
  while (p < end && *p >= u'0' && *p <= u'9') {
    if (mag <= limit) mag = mag * 10 + static_cast<unsigned>(*p - u'0');
    ++p;
  }
  if (p == digits || mag > limit) return begin;
  if (negative)
    out = static_cast<T>(-static_cast<long long>(mag - 1) - 1);
  else
    out = static_cast<T>(mag);
  failed = false;
  return p;
}

// Plain decimals ("[sign]digits[.digits]", at most 15 digits in all, not followed by a character a
// number may hold) read exactly: the digits make an integer below 2^53 and a power of ten up
// to 10^15 is exact, so one correctly rounded division gives the correctly rounded value, the
// one from_chars returns.  Anything else takes the general reader.
const double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool MayContinueNumber(char16_t c) {
  return IsDigit(c) || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
}

const char16_t* ReadPlainDecimal(const char16_t* b, const char16_t* e, double& out) {
  const char16_t* p = b;
  bool negative = false;
  if (p < e && (*p == u'+' || *p == u'-')) {
    negative = *p == u'-';
    ++p;
  }
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  for (; p < e && IsDigit(*p) && digits <= 15; ++p, ++digits)
    mantissa = mantissa * 10 + (*p - u'0');
  if (digits == 0) return nullptr;
  if (p < e && *p == u'.') {
    ++p;
    for (; p < e && IsDigit(*p) && digits <= 15; ++p, ++digits, ++fraction)
      mantissa = mantissa * 10 + (*p - u'0');
    if (fraction == 0) return nullptr;
  }
  if (digits > 15 || (p < e && MayContinueNumber(*p))) return nullptr;
  double v = static_cast<double>(mantissa);
  if (fraction) v /= kPowersOfTen[fraction];
  out = negative ? -v : v;
  return p;
}

// Any other number: the characters a number may hold go to from_chars.
__attribute__((noinline)) const char16_t* ReadGeneralDecimal(const char16_t* b, const char16_t* e,
                                                             double& out, bool& failed) {
  failed = true;
  std::string ascii;
  for (const char16_t* p = b; p < e && ascii.size() < 128; ++p) {
    char16_t c = *p;
    if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')
      ascii.push_back(static_cast<char>(c));
    else
      break;
  }
  const char* first = ascii.data();
  if (!ascii.empty() && ascii[0] == '+') ++first;  // from_chars takes no plus sign
  double v = 0;
  auto r = std::from_chars(first, ascii.data() + ascii.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || first == r.ptr) return b;
  out = v;
  failed = false;
  return b + (r.ptr - ascii.data());
}

}  // namespace

const char16_t* ClassicNumReader::get(const char16_t* b, const char16_t* e, uint16_t& out,
                                      bool& failed) const {
  return ReadInteger<uint16_t>(b, e, out, failed);
}
const char16_t* ClassicNumReader::get(const char16_t* b, const char16_t* e, int32_t& out,
                                      bool& failed) const {
  return ReadInteger<int32_t>(b, e, out, failed);
}
const char16_t* ClassicNumReader::get(const char16_t* b, const char16_t* e, uint32_t& out,
                                      bool& failed) const {
  return ReadInteger<uint32_t>(b, e, out, failed);
}

const char16_t* ClassicNumReader::get(const char16_t* b, const char16_t* e, double& out,
                                      bool& failed) const {
  if (const char16_t* p = ReadPlainDecimal(b, e, out)) {
    failed = false;
    return p;
  }
  return ReadGeneralDecimal(b, e, out, failed);
}

std::atomic<bool> ClassicLocale::s_present{true};
const ClassicNumReader ClassicLocale::s_reader;
void ClassicLocale::SetNumReaderPresent(bool present) { s_present = present; }

}  // namespace ver18e
