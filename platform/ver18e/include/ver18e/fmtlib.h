#pragma once
#include <cstdint>
#include <string>

#include "ver18e/api.h"
#include "ver18e/ucs2string.h"

namespace FmtLib {

// A parsed format pattern; its serial form is what the report engine stores.
struct QX_PLATFORM_API FormatDescription {
  enum Kind : int32_t { Number = 0, Date = 1 };
  Kind kind = Number;
  std::u16string pattern;
  virtual ~FormatDescription();
};

// Reads a number or date pattern into a description; negative status when it cannot.
class QX_PLATFORM_API StringFormat {
 public:
  StringFormat(FormatDescription::Kind kind, std::string locale, std::u16string pattern);
  virtual ~StringFormat();
  virtual int32_t Read(const ucs2string& pattern, FormatDescription*& out) const;
  const std::string& locale() const { return m_locale; }

 private:
  FormatDescription::Kind m_kind;
  std::string m_locale;
  std::u16string m_defaultPattern;
};

// Writes a description in its serial text form ("N:" or "D:" followed by the pattern).
class QX_PLATFORM_API SerialStringFormat {
 public:
  explicit SerialStringFormat(FormatDescription::Kind kind);
  virtual ~SerialStringFormat();
  virtual int32_t Write(const FormatDescription& d, ucs2string& out) const;

 private:
  FormatDescription::Kind m_kind;
};

QX_PLATFORM_API StringFormat* CreateStringFormatNumber(const char* locale, const char16_t* pattern);
QX_PLATFORM_API StringFormat* CreateStringFormatDate(const char* locale, const char16_t* pattern);
QX_PLATFORM_API SerialStringFormat* CreateSerialStringFormatNumber();
QX_PLATFORM_API SerialStringFormat* CreateSerialStringFormatDate();

// Use count of the formatting library; each guard takes one use and gives it back.
class QX_PLATFORM_API FmtLibInitExit {
 public:
  FmtLibInitExit();
  ~FmtLibInitExit();
  FmtLibInitExit(const FmtLibInitExit&) = delete;
  FmtLibInitExit& operator=(const FmtLibInitExit&) = delete;
  static int UseCount();
};

}  // namespace FmtLib

namespace TimeLib {

// Counted guards of the time library: init runs when the count leaves 0, exit when it returns.
struct QX_PLATFORM_API PhysicalTimeInitExit {
  static int& Counter();
  static void Init();
  static void Exit();
  static int InitCalls();
  static int ExitCalls();
};
struct QX_PLATFORM_API CalendarTimeInitExit {
  static int& Counter();
  static void Init();
  static void Exit();
  static int InitCalls();
  static int ExitCalls();
};

}  // namespace TimeLib
