#include "automation/variant.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "automation/object.h"

namespace automation {

namespace {

Bstr Ascii(const char* s) {
  Bstr r;
  while (*s) r.push_back(char16_t(static_cast<unsigned char>(*s++)));
  return r;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double d) {
  double r = std::nearbyint(d);  // default rounding mode is to nearest, ties to even
  return r;
}

}  // namespace

// Writes at most 15 significant digits, which hides binary rounding noise: 0.1 + 0.2 comes out as
// 0.3.
Bstr FormatDouble(double d) {
  if (std::isnan(d)) return u"NaN";
  if (std::isinf(d)) return d > 0 ? u"Infinity" : u"-Infinity";
  // Also catches negative zero, which would otherwise print with a sign.
  if (d == 0) return u"0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  // Upper-case exponent with a sign and at least two digits, as the runtime writes it.
  auto e = s.find('e');
  // Rewrites the exponent: 1e+20 becomes 1E+20. Leading zeros go only while more than two digits
  // are left, so 1e-07 keeps its zero.
  if (e != std::string::npos) {
    size_t d = e + 1;
    char sign = '+';
    if (d < s.size() && (s[d] == '+' || s[d] == '-')) sign = s[d++];
    while (s.size() - d > 2 && s[d] == '0') ++d;
    std::string out(s, 0, e);
    out.push_back('E');
    out.push_back(sign);
    if (s.size() - d < 2) out.push_back('0');
    out.append(s, d, std::string::npos);
    s = std::move(out);
  }
  return Ascii(s.c_str());
}

// The whole text must be a number, apart from spaces and tabs at the ends. When the result is
// false, out is left as it was.
bool ParseNumber(std::u16string_view text, double& out) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
  while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
  if (b == e) return false;
  std::string s;
  for (size_t i = b; i < e; ++i) {
    if (text[i] > 0x7F) return false;
    s.push_back(char(text[i]));
  }
  // The value is reinterpreted as signed by its size, not by the number of digits: &HFFFF gives
  // -1, &H10000 gives 65536 and &HFFFFFFFF gives -1 again. Anything above 32 bits is refused.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    uint64_t v = 0;
    auto r = std::from_chars(s.data() + 2, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return false;
    // Hex literals of up to 16 bits are Integer values, up to 32 bits Long values.
    if (v <= 0xFFFF)
      out = double(int16_t(uint16_t(v)));
    else
      out = double(int32_t(uint32_t(v)));
    return true;
  }
  const char* p = s.data();
  const char* end = s.data() + s.size();
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return false;
  // from_chars accepts no leading '.', so check the shape ourselves.
  const char* q = p;
  // Set by a digit on either side of the point, so "5." and ".5" pass and a lone "." does not.
  bool digits = false;
  while (q < end && *q >= '0' && *q <= '9') {
    ++q;
    digits = true;
  }
  if (q < end && *q == '.') {
    ++q;
    while (q < end && *q >= '0' && *q <= '9') {
      ++q;
      digits = true;
    }
  }
  if (!digits) return false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    // from_chars would read "1e" as 1 and stop before the e, so an exponent without digits is
    // refused here.
    if (q == end || !(*q >= '0' && *q <= '9')) return false;
    while (q < end && *q >= '0' && *q <= '9') ++q;
  }
  if (q != end) return false;
  std::string num;
  num.reserve(size_t(end - p) + 1);
  if (*p == '.') num.push_back('0');
  num.append(p, end);
  double v = 0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), v);
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  out = neg ? -v : v;
  return true;
}

double DateFromParts(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil (proleptic Gregorian), then shift to the 1899-12-30 epoch.
  int y = year, m = month;
  // Normalise the month so that DateSerial-style overflow works.
  y += (m - 1) / 12;
  m = (m - 1) % 12 + 1;
  // Division truncates towards zero, so month 0 is still 0 at this point and becomes December of
  // the year before. Month 14 has already become February of the next year.
  if (m <= 0) {
    m += 12;
    --y;
  }
  // Years are counted from March, which puts the leap day at the very end. January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Days before the month, counted from March: March gives 2 / 5 = 0, April 155 / 5 = 31 and May
  // 308 / 5 = 61.
  const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + 1 - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = long(era) * 146097 + long(doe) - 719468;  // days since 1970-01-01 of day 1
  // The day is simply added, so day 0 is the last day of the month before and day 32 runs on into
  // the next.
  days += day - 1;
  double d = double(days + 25569);  // 1970-01-01 is day 25569
  // For 06:00 on 1899-12-29, d is -1 and t is 0.25, and the result is -1.25, not -0.75.
  double t = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Negative dates carry the time as a positive fraction away from zero.
  return d >= 0 ? d + t : d - t;
}

// Takes a date apart by the same March-based count that DateFromParts uses, with the time rounded
// to whole seconds.
void DateToParts(double date, int& year, int& month, int& day, int& hour, int& minute,
                 int& second) {
  double whole = std::trunc(date);
  double frac = std::fabs(date - whole);
  long secs = std::lround(frac * 86400.0);
  // Rounding can fill up the day: 1.999999 gives 86400 seconds, which would read as 24:00:00, and
  // becomes midnight of day 2.
  if (secs >= 86400) {
    secs -= 86400;
    whole += date >= 0 ? 1 : -1;
  }
  long z = long(whole) - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // The corrections take out the leap days. Day 1460, the last of the first four years, would give
  // year 4 when divided by 365, but 1459 / 365 gives 3.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = long(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 0 is March, 9 is December and 10 is January. The next line
  // moves January and February back into their calendar year.
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(y + (month <= 2));
  hour = int(secs / 3600);
  minute = int(secs / 60 % 60);
  second = int(secs % 60);
}

// Uses local time, in whole seconds.
double NowDate() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
}

// Day 0 counts as no date, so 0.5 prints as 12:00:00 and 1.5 as 1899-12-31 12:00:00. Exactly 0 has
// neither part and prints as the date 1899-12-30.
Bstr FormatDate(double date) {
  int y, mo, d, h, mi, s;
  DateToParts(date, y, mo, d, h, mi, s);
  char buf[48];
  bool hasDate = std::trunc(date) != 0;
  bool hasTime = (h | mi | s) != 0;
  if (hasDate && hasTime)
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  else if (hasTime)
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, mi, s);
  else
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  return Ascii(buf);
}

Bstr Variant::ToBstr() const {
  switch (type_) {
    case VarType::Empty:
      return {};
    case VarType::Null:
      throw AutomationError(ErrorKind::InvalidUseOfNull);
    case VarType::Boolean:
      return i_ ? u"True" : u"False";
    case VarType::Integer:
    case VarType::Long:
      return Ascii(std::to_string(i_).c_str());
    case VarType::LongLong:
      return Ascii(std::to_string(l_).c_str());
    case VarType::Double:
      return FormatDouble(d_);
    case VarType::Date:
      return FormatDate(d_);
    case VarType::String:
      return str_;
    case VarType::Object:
    case VarType::StringArray:
      break;
  }
  throw AutomationError(ErrorKind::TypeMismatch);
}

double Variant::ToDouble() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      throw AutomationError(ErrorKind::InvalidUseOfNull);
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
      return i_;
    case VarType::LongLong:
      return double(l_);
    case VarType::Double:
    case VarType::Date:
      return d_;
    case VarType::String: {
      double v;
      if (ParseNumber(str_, v)) return v;
      break;
    }
    case VarType::Object:
    case VarType::StringArray:
      break;
  }
  throw AutomationError(ErrorKind::TypeMismatch);
}

int16_t Variant::ToInteger() const {
  if (type_ == VarType::Integer || type_ == VarType::Boolean) return int16_t(i_);
  if (type_ == VarType::LongLong) {
    if (l_ < -32768 || l_ > 32767) throw AutomationError(ErrorKind::Overflow);
    return int16_t(l_);
  }
  // Rounding comes before the range check: 32767.4 fits, while 32767.5 rounds to 32768 and
  // overflows.
  double v = RoundHalfEven(ToDouble());
  // Written as a negated test so that NaN, which fails both comparisons, also raises Overflow.
  if (!(v >= -32768.0 && v <= 32767.0)) throw AutomationError(ErrorKind::Overflow);
  return int16_t(v);
}

// Rounds and checks as ToInteger does, with the limits of 32 bits.
int32_t Variant::ToLong() const {
  if (type_ == VarType::Integer || type_ == VarType::Boolean || type_ == VarType::Long) return i_;
  if (type_ == VarType::LongLong) {
    if (l_ < INT32_MIN || l_ > INT32_MAX) throw AutomationError(ErrorKind::Overflow);
    return int32_t(l_);
  }
  double v = RoundHalfEven(ToDouble());
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) throw AutomationError(ErrorKind::Overflow);
  return int32_t(v);
}

bool Variant::ToBool() const {
  switch (type_) {
    case VarType::Empty:
      return false;
    case VarType::Null:
      throw AutomationError(ErrorKind::InvalidUseOfNull);
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
      return i_ != 0;
    case VarType::LongLong:
      return l_ != 0;
    case VarType::Double:
    case VarType::Date:
      return d_ != 0;
    case VarType::String: {
      // The two words are tried before numbers, in any case: "TRUE" is true, "0" is false, and
      // "abc" raises TypeMismatch.
      if (EqualsNoCase(str_, u"True")) return true;
      if (EqualsNoCase(str_, u"False")) return false;
      double v;
      if (ParseNumber(str_, v)) return v != 0;
      break;
    }
    case VarType::Object:
    case VarType::StringArray:
      break;
  }
  throw AutomationError(ErrorKind::TypeMismatch);
}

// Nothing is converted to an object. An Object value that holds null is returned as null, without
// an error.
ObjRef Variant::ToObject() const {
  if (type_ == VarType::Object) return obj_;
  throw AutomationError(ErrorKind::TypeMismatch);
}

Bstr Variant::TypeName() const {
  switch (type_) {
    case VarType::Empty:
      return u"Empty";
    case VarType::Null:
      return u"Null";
    case VarType::Boolean:
      return u"Boolean";
    case VarType::Integer:
      return u"Integer";
    case VarType::Long:
      return u"Long";
    case VarType::LongLong:
      return u"LongLong";
    case VarType::Double:
      return u"Double";
    case VarType::Date:
      return u"Date";
    case VarType::String:
      return u"String";
    case VarType::Object:
      // An object reports its own type name, which needs a non-null pointer.
      return obj_ ? obj_->TypeName() : Bstr(u"Nothing");
    case VarType::StringArray:
      return u"String()";
  }
  return {};
}

}  // namespace automation
