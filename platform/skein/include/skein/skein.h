#pragma once
// Trace log: event descriptions, loggers, timed scopes with the current scope's error text,
// and the time library with a clock tests can set.
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ver18e/api.h"

namespace Tempo400 {

// Milliseconds of a monotonic clock; a test can set a fake value.
QX_PLATFORM_API double clock();
QX_PLATFORM_API void SetFakeClock(double milliseconds);
QX_PLATFORM_API void ClearFakeClock();

struct Traits {};
template <class T>
struct TimerT {
  double start = clock();
  double elapsed() const { return clock() - start; }
};
// Writes a duration in milliseconds ("2.900 ms").
QX_PLATFORM_API void WriteDuration(std::ostream& os, double milliseconds);

class QX_PLATFORM_API TempoInitExit {
 public:
  TempoInitExit();
  ~TempoInitExit();
  TempoInitExit(const TempoInitExit&) = delete;
  TempoInitExit& operator=(const TempoInitExit&) = delete;
  static int UseCount();
};

}  // namespace Tempo400

namespace Skein400 {

class Logger;

// Description of a trace event.  The four enumerated members are severity (0-4), channel
// (0-3), and two flags (0-2).
struct QX_PLATFORM_API EventInfo {
  int32_t severity;
  int32_t channel;
  int32_t flagA;
  int32_t flagB;
  const char* name;
  const char* file;
  int32_t line;
  const char* function;
  const void* extra;
  // The logger that hands this event to the trace log; feature 0 is the text channel.
  Logger logger(int feature) const;
};

QX_PLATFORM_API extern const EventInfo Error;
QX_PLATFORM_API extern const EventInfo Warning;
QX_PLATFORM_API extern const EventInfo S;
QX_PLATFORM_API extern const EventInfo L;

// One entry of the trace log.
struct TraceRecord {
  std::string event;  // name of the event description
  int32_t severity;
  int32_t channel;
  int32_t flagA;
  int32_t flagB;
  std::string file;
  int32_t line;
  std::string function;
  std::string text;
};

// In-memory trace log: a ring of the newest kCapacity records (the oldest is dropped first).
// Adding never throws: a record that cannot be stored for want of memory is dropped.
class QX_PLATFORM_API TraceLog {
 public:
  static constexpr size_t kCapacity = 10000;
  // The records held, oldest first.
  static std::vector<TraceRecord> Records();
  static void Clear();
  // With the log switched off, loggers have no stream and nothing is recorded.
  static void SetEnabled(bool on);
  static bool Enabled();
  static void Add(TraceRecord r) noexcept;
};

// Writes into the trace log when its last copy is destroyed (the record is dropped when memory
// runs out).  The stream is null when the trace log is off.
class QX_PLATFORM_API Logger {
 public:
  Logger() = default;
  explicit Logger(const EventInfo& e);
  std::ostream* stream() const { return m_state ? &m_state->text : nullptr; }
  ~Logger();
  Logger(const Logger&) = default;
  Logger& operator=(const Logger&) = default;

 private:
  struct State {
    EventInfo event;
    std::ostringstream text;
    ~State();
  };
  std::shared_ptr<State> m_state;
};

namespace Scope {

// What a scope is opened with.
struct QX_PLATFORM_API Builder {
  explicit Builder(const EventInfo& e) : event(e) {}
  EventInfo event;
};

class QX_PLATFORM_API ScopeBase {
 public:
  class QX_PLATFORM_API PolicyIntf {
   public:
    virtual ~PolicyIntf();
    virtual void OnOpen(std::ostream& os) const = 0;
    virtual void OnClose(std::ostream& os, bool nameOnly) const = 0;
  };
  template <class P>
  class PolicyImpl;

  explicit ScopeBase(const Builder& b);
  virtual ~ScopeBase();
  ScopeBase(const ScopeBase&) = delete;
  ScopeBase& operator=(const ScopeBase&) = delete;

  void attach(std::unique_ptr<PolicyIntf> policy) { m_policy = std::move(policy); }
  // Opens (true) or closes (false) the scope; both write a trace record.  Closing never throws
  // (a record that cannot be made is dropped); opening throws std::bad_alloc when the scope
  // cannot be entered, and the scope stays closed.
  void OpenOrClose(bool open);
  const std::string& ErrorText() const { return m_error; }
  void SetError(std::string text) { m_error = std::move(text); }

 private:
  EventInfo m_event;
  std::unique_ptr<PolicyIntf> m_policy;
  std::string m_error;
  bool m_open = false;
};

// Gives access to the innermost open scope of the calling thread (the thread's root scope
// when none is open).
class QX_PLATFORM_API Updater {
 public:
  void do_set_scope_error(const std::string& text);
};
QX_PLATFORM_API Updater GetUpdater();
QX_PLATFORM_API const ScopeBase& Current();
// The error text of the calling thread's innermost open scope, or of its root scope.
QX_PLATFORM_API std::string CurrentErrorText();
QX_PLATFORM_API void ResetRootError() noexcept;

// Timing policy: the name and the start time.
template <class Name, class TimerType>
struct Timer {
  Name name;
  TimerType timer;
};

template <class Name, class TimerType>
class ScopeBase::PolicyImpl<Timer<Name, TimerType>> : public ScopeBase::PolicyIntf {
 public:
  explicit PolicyImpl(Timer<Name, TimerType> t) : m_t(std::move(t)) {}
  void OnOpen(std::ostream& os) const override { os << m_t.name; }
  void OnClose(std::ostream& os, bool nameOnly) const override {
    os << m_t.name;
    if (!nameOnly) {
      os << ": ";
      Tempo400::WriteDuration(os, m_t.timer.elapsed());
    }
  }

 private:
  Timer<Name, TimerType> m_t;
};

// A timed scope: open at construction, closed at destruction (also on unwinding).
template <class Policy>
class Scoper;
template <class Name, class TimerType>
class Scoper<Timer<Name, TimerType>> {
 public:
  Scoper(const Builder& b, Name name) : m_base(b) {
    Timer<Name, TimerType> t{std::move(name), TimerType{}};
    m_base.attach(std::make_unique<ScopeBase::PolicyImpl<Timer<Name, TimerType>>>(std::move(t)));
    m_base.OpenOrClose(true);
  }
  ~Scoper() { m_base.OpenOrClose(false); }
  Scoper(const Scoper&) = delete;
  Scoper& operator=(const Scoper&) = delete;
  const ScopeBase& base() const { return m_base; }

 private:
  ScopeBase m_base;
};

}  // namespace Scope

class QX_PLATFORM_API SkeinInitExit {
 public:
  SkeinInitExit();
  ~SkeinInitExit();
  SkeinInitExit(const SkeinInitExit&) = delete;
  SkeinInitExit& operator=(const SkeinInitExit&) = delete;
  static int UseCount();
};

}  // namespace Skein400
