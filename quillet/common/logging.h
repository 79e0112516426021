#pragma once
// Errors, warnings and notes to the trace log and the log history, and the timed scopes.
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/izu.h"

namespace quillet {

// Call site of a log message: fixed texts of this system, never compiler macros.
struct LogSite {
  const char* file;  // "kresubparserRS.cpp"
  int line;
  const char* function;  // signature text
};

// Pointer to the module prefix "virezi:"; "[NULL]" is written when it is null.
extern const char* g_modulePrefix;

// Text stream of composed log texts; std::ends closes a text, text() reads up to it.
class tqostrstream : public std::ostringstream {
 public:
  tqostrstream() { imbue(std::locale::classic()); }
  std::string text() const {
    std::string s = str();
    size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
  }
};

Skein400::EventInfo& CopyEventInfo(const Skein400::EventInfo& source, Skein400::EventInfo& dest,
                                   const char* file, int line, const char* function,
                                   const void* fourth);
void OpenErrorLogger(const Skein400::EventInfo& event, Skein400::Logger& out, const char* first);
void OpenWarningLogger(const Skein400::EventInfo& event, Skein400::Logger& out, const char* first);
void OpenPrefixedLogger(const Skein400::EventInfo& event, Skein400::Logger& out,
                        const char* const* prefix);
void AppendLogText(std::ostream* stream, const char* text);
void AppendLogText(Skein400::Logger& logger, const char* text);
// The log-history service, or empty when it cannot be created or asked.
void GetLogHistory(izu_ptr<ILogHistory>& out);

namespace detail {
enum class Kind { Error, Warning, Note };
template <class... M>
std::string Compose(const M&... pieces) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  (os << ... << pieces);
  return os.str();
}
void Write(Kind kind, const LogSite& site, const std::string& message);
}  // namespace detail

// Message pieces (texts, numbers, ucs2string values) are written in order.
template <class... M>
void LogError(const LogSite& site, const M&... pieces) {
  detail::Write(detail::Kind::Error, site, detail::Compose(pieces...));
}
template <class... M>
void LogWarning(const LogSite& site, const M&... pieces) {
  detail::Write(detail::Kind::Warning, site, detail::Compose(pieces...));
}
template <class... M>
void LogNote(const LogSite& site, const M&... pieces) {
  detail::Write(detail::Kind::Note, site, detail::Compose(pieces...));
}

// Timed trace scope of an operation ("virezi:CheckIntegratyRS::checkDocumentSpec").
class TimedTraceScope {
 public:
  TimedTraceScope(const LogSite& site, std::string name);
  TimedTraceScope(const TimedTraceScope&) = delete;
  TimedTraceScope& operator=(const TimedTraceScope&) = delete;

 private:
  using Scoper = Skein400::Scope::Scoper<
      Skein400::Scope::Timer<std::string, Tempo400::TimerT<Tempo400::Traits>>>;
  static Skein400::Scope::Builder MakeBuilder(const LogSite& site);
  Scoper m_scoper;
};

// Log-history twin of the timed scope: a start record at construction and an end record with
// the elapsed milliseconds at destruction, when the history records level 1.
class ScopedLogTimer {
 public:
  explicit ScopedLogTimer(const std::string& name);
  ~ScopedLogTimer();
  ScopedLogTimer(const ScopedLogTimer&) = delete;
  ScopedLogTimer& operator=(const ScopedLogTimer&) = delete;
  bool active() const { return m_active; }

 private:
  izu_ptr<ILogHistory> m_service;
  bool m_active = false;
  std::string m_name;
  double m_start = 0;
};

}  // namespace quillet
