// Timestamp - a point in time, kept as seconds since 1970-01-01 00:00:00 UTC.
//
// setString accepts (blanks around trimmed):
//   YYYY/MM/DD, YYYY/MM/DD HH:MM, YYYY/MM/DD HH:MM:SS
//   MM/DD/YYYY, MM/DD/YYYY HH:MM, MM/DD/YYYY HH:MM:SS
// read as UTC, with real calendar checks; anything else gives false and leaves the value
// unchanged.  setANSITime takes a C time_t value.  toString gives "YYYY/MM/DD HH:MM:SS".
#pragma once

#include <cstdint>
#include <ctime>

#include "brindle/String.h"

namespace brindle {

class Timestamp {
 public:
  Timestamp() = default;

  bool setString(const String& text);
  void setANSITime(int64_t seconds);

  bool isSet() const { return set_; }
  int64_t getANSITime() const { return seconds_; }
  String toString() const;

  int year() const;
  int month() const;  // 1-12
  int day() const;    // 1-31
  int hour() const;
  int minute() const;
  int second() const;

  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.set_ == b.set_ && a.seconds_ == b.seconds_;
  }

 private:
  int64_t seconds_ = 0;
  bool set_ = false;
};

}  // namespace brindle
