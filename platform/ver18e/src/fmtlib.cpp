/*
 * Checks number and date patterns, wraps them in descriptions and writes those as prefixed text. A
 * StringFormat and a SerialStringFormat each carry a kind: Read stamps its kind on the
 * description, and Write accepts only a description of its own kind, so the two must be created as
 * a matching pair. The library guards here only keep counts.
 */
#include "ver18e/fmtlib.h"

#include <atomic>

#include "ver18e/formatter.h"
#include "ver18e/utf.h"
#include "win/types.h"

ucs2string_formatter& ucs2string_formatter::append_utf8(const char* bytes, size_t n) {
  ver18e::AppendUtf8AsUtf16(bytes, n, m_text);
  return *this;
}

namespace FmtLib {
namespace {
std::atomic<int> g_fmtUses{0};

// Tests for characters, not grammar: "#,##0.00" passes as a number at its first '#', while "abc"
// fails as either kind. Empty patterns and control characters are refused for both.
bool PatternIsReadable(FormatDescription::Kind kind, std::u16string_view p) {
  if (p.empty()) return false;
  for (char16_t c : p) {
    if (c < 0x20) return false;
  }
  if (kind == FormatDescription::Number) {
    for (char16_t c : p)
      if (c == u'0' || c == u'#') return true;
    return false;
  }
  for (char16_t c : p)
    if (c == u'y' || c == u'M' || c == u'd' || c == u'H' || c == u'h' || c == u'm' || c == u's')
      return true;
  return false;
}
}  // namespace

FormatDescription::~FormatDescription() = default;

StringFormat::StringFormat(FormatDescription::Kind kind, std::string locale, std::u16string pattern)
    : m_kind(kind), m_locale(std::move(locale)), m_defaultPattern(std::move(pattern)) {}
StringFormat::~StringFormat() = default;

int32_t StringFormat::Read(const ucs2string& pattern, FormatDescription*& out) const {
  // Cleared first, so a failed call leaves null instead of a stale pointer.
  out = nullptr;
  if (!PatternIsReadable(m_kind, pattern.view())) return E_FAIL;
  auto* d = new FormatDescription;
  d->kind = m_kind;
  d->pattern = pattern.to_u16string();
  // No pointer is kept here, so the caller has to delete the description.
  out = d;
  return 0;
}

SerialStringFormat::SerialStringFormat(FormatDescription::Kind kind) : m_kind(kind) {}
SerialStringFormat::~SerialStringFormat() = default;

int32_t SerialStringFormat::Write(const FormatDescription& d, ucs2string& out) const {
  // On a kind mismatch the output string is left as it was.
  if (d.kind != m_kind) return E_FAIL;
  std::u16string s = m_kind == FormatDescription::Number ? u"N:" : u"D:";
  s += d.pattern;
  // A number pattern "0.00" is written as "N:0.00", six code units.
  out.assign_helper(s.data(), s.size());
  return 0;
}

StringFormat* CreateStringFormatNumber(const char* locale, const char16_t* pattern) {
  // Null arguments become empty strings, because the standard strings cannot be built from null.
  // The caller owns the returned object, as with the other three factories.
  return new StringFormat(FormatDescription::Number, locale ? locale : "", pattern ? pattern : u"");
}
StringFormat* CreateStringFormatDate(const char* locale, const char16_t* pattern) {
  return new StringFormat(FormatDescription::Date, locale ? locale : "", pattern ? pattern : u"");
}
SerialStringFormat* CreateSerialStringFormatNumber() {
  return new SerialStringFormat(FormatDescription::Number);
}
SerialStringFormat* CreateSerialStringFormatDate() {
  return new SerialStringFormat(FormatDescription::Date);
}

// The count is atomic, so guards may be created and destroyed on several threads at once.
FmtLibInitExit::FmtLibInitExit() { ++g_fmtUses; }
FmtLibInitExit::~FmtLibInitExit() { --g_fmtUses; }
int FmtLibInitExit::UseCount() { return g_fmtUses; }

}  // namespace FmtLib

namespace TimeLib {
namespace {
int g_physInit = 0, g_physExit = 0, g_calInit = 0, g_calExit = 0;
}
// Returns a reference because Init and Exit do not touch this count: the code that uses the guard
// changes it and decides when to call them. They only tally their own calls.
int& PhysicalTimeInitExit::Counter() {
  static int c = 0;
  return c;
}
void PhysicalTimeInitExit::Init() { ++g_physInit; }
void PhysicalTimeInitExit::Exit() { ++g_physExit; }
int PhysicalTimeInitExit::InitCalls() { return g_physInit; }
int PhysicalTimeInitExit::ExitCalls() { return g_physExit; }
int& CalendarTimeInitExit::Counter() {
  static int c = 0;
  return c;
}
void CalendarTimeInitExit::Init() { ++g_calInit; }
void CalendarTimeInitExit::Exit() { ++g_calExit; }
int CalendarTimeInitExit::InitCalls() { return g_calInit; }
int CalendarTimeInitExit::ExitCalls() { return g_calExit; }
}  // namespace TimeLib
