/*
 * Keeps a date and time as a count of seconds from 1970-01-01 00:00:00, with no time zone applied,
 * and converts it to and from calendar fields. Text goes in through setString, which checks the
 * fields before daysFromCivil makes a day number; the getters reverse that with floorDiv and
 * civilFromDays, so times before 1970 work too. A failed parse leaves the old value in place.
 */
#include "brindle/Timestamp.h"

#include <cstdio>
#include <string>

namespace brindle {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so the leap day comes last and month lengths follow one formula.
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, giving day 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Rounds down for negative days, so that doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, so the last day of a leap cycle does not spill into
  // the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// Reads 1..maxDigits digits; returns the count read.
int readNumber(const std::u16string& s, std::size_t& i, int maxDigits, int& out) {
  int n = 0;
  out = 0;
  while (i < s.size() && n < maxDigits && s[i] >= u'0' && s[i] <= u'9') {
    out = out * 10 + (s[i] - u'0');
    ++i;
    ++n;
  }
  return n;
}

// Rounds toward minus infinity: -1 over 86400 gives -1, so one second before 1970 is 23:59:59 of
// the previous day.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool Timestamp::setString(const String& text) {
  const std::u16string s = text.trim().str();
  std::size_t i = 0;
  int a, b, c;
  const int na = readNumber(s, i, 4, a);
  if (na == 0 || i >= s.size() || s[i] != u'/') return false;
  ++i;
  if (readNumber(s, i, 2, b) == 0 || i >= s.size() || s[i] != u'/') return false;
  ++i;
  const int nc = readNumber(s, i, 4, c);
  if (nc == 0) return false;
  int year, month, day;
  // Digit counts pick the order: 2024/2/9 is year first, 2/9/2024 month first. Two-digit years are
  // refused.
  if (na == 4 && nc <= 2) {
    year = a;
    month = b;
    day = c;
  } else if (na <= 2 && nc == 4) {
    month = a;
    day = b;
    year = c;
  } else {
    return false;
  }
  int hh = 0, mm = 0, ss = 0;
  // A date alone means midnight. In a time, the hour may have one digit, minutes need two, and
  // seconds are optional but also need two.
  if (i < s.size()) {
    if (s[i] != u' ' && s[i] != u'T') return false;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'T')) ++i;
    if (readNumber(s, i, 2, hh) == 0 || i >= s.size() || s[i] != u':') return false;
    ++i;
    if (readNumber(s, i, 2, mm) != 2) return false;
    if (i < s.size()) {
      if (s[i] != u':') return false;
      ++i;
      if (readNumber(s, i, 2, ss) != 2) return false;
    }
    if (i != s.size()) return false;
  }
  // The month is checked before daysInMonth uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hh > 23 || mm > 59 ||
      ss > 59)
    return false;
  seconds_ = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
             hh * 3600 + mm * 60 + ss;
  set_ = true;
  return true;
}

void Timestamp::setANSITime(int64_t seconds) {
  seconds_ = seconds;
  set_ = true;
}

int Timestamp::year() const {
  int y, m, d;
  civilFromDays(floorDiv(seconds_, 86400), y, m, d);
  return y;
}

int Timestamp::month() const {
  int y, m, d;
  civilFromDays(floorDiv(seconds_, 86400), y, m, d);
  return m;
}

int Timestamp::day() const {
  int y, m, d;
  civilFromDays(floorDiv(seconds_, 86400), y, m, d);
  return d;
}

int Timestamp::hour() const {
  return static_cast<int>((seconds_ - floorDiv(seconds_, 86400) * 86400) / 3600);
}
int Timestamp::minute() const {
  return static_cast<int>((seconds_ - floorDiv(seconds_, 3600) * 3600) / 60);
}
int Timestamp::second() const { return static_cast<int>(seconds_ - floorDiv(seconds_, 60) * 60); }

String Timestamp::toString() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", year(), month(), day(), hour(),
                minute(), second());
  return String(buf);
}

}  // namespace brindle
