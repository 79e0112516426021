// ConfigProperties - configuration keys with defaults.
//
//   int t = brindle::ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 120000, false, 0xFF);
//
// A key's value is looked up, on every call, first among the values the host (or a test) set
// with set(), then in the key=value file named with setFile() (or, when none was named, by
// the environment variable BRINDLE_CONFIG_FILE); the file is read afresh each time, so a
// change shows on the next read.  File format: UTF-8, one "key = value" a line, blanks around
// key and value ignored, lines starting with '#' or ';' and lines without '=' skipped; a key
// given twice takes its last value.  Keys are compared exactly (letter case significant).
// The flag and configuration-set arguments are accepted for the callers' sake; there is one
// store, so they do not select anything.
// getInteger and getBoolean give the default when the value is absent or not of their kind
// (String::getInteger / String::getBoolean), so "1.5" for an integer key gives the default.
#pragma once

#include <cstdint>
#include <string>

#include "brindle/String.h"

namespace brindle {

class ConfigProperties {
 public:
  static String get(const String& key, const String& defaultValue, bool flag = false,
                    int configSet = 0xFF);
  static int getInteger(const String& key, int defaultValue, bool flag = false,
                        int configSet = 0xFF);
  static bool getBoolean(const String& key, bool defaultValue, bool flag = false,
                         int configSet = 0xFF);

  // The raw value: true and out set when the key is configured.
  static bool lookup(const String& key, String& out);

  // Host and test set-up.
  static void set(const String& key, const String& value);
  static void remove(const String& key);
  static void clear();                           // forgets every set() value and the named file
  static void setFile(const std::string& path);  // empty: no file (the environment is not read)
  static std::string file();
};

}  // namespace brindle
