/*
 * Implements a settable clock, an in-memory trace log with loggers and nested scopes, and a
 * log-history service. A logger gathers text and adds one record when its last copy goes; a scope
 * adds one when it opens and one when it closes. Open scopes sit on a stack per thread, whose top
 * receives error texts, while the trace ring is shared and guarded by its own mutex. The history
 * service is created through the class registry, and its instances share one locked state that
 * LogHistory configures and reads.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>

#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace Tempo400 {
namespace {
std::atomic<bool> g_fake{false};
std::atomic<double> g_fakeValue{0};
std::atomic<int> g_tempoUses{0};
}  // namespace
double clock() {
  if (g_fake) return g_fakeValue;
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
void SetFakeClock(double ms) {
  // The value is stored before the flag, so a thread that sees the flag set does not read an older
  // value.
  g_fakeValue = ms;
  g_fake = true;
}
void ClearFakeClock() { g_fake = false; }
void WriteDuration(std::ostream& os, double ms) {
  // Formatting in a local buffer leaves the stream's precision and flags alone; 2.9 gives "2.900
  // ms".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f ms", ms);
  os << buf;
}
TempoInitExit::TempoInitExit() { ++g_tempoUses; }
TempoInitExit::~TempoInitExit() { --g_tempoUses; }
int TempoInitExit::UseCount() { return g_tempoUses; }
}  // namespace Tempo400

namespace Skein400 {

const EventInfo Error = {4, 1, 0, 0, "Error", nullptr, 0, nullptr, nullptr};
const EventInfo Warning = {3, 1, 0, 0, "Warning", nullptr, 0, nullptr, nullptr};
const EventInfo S = {1, 2, 0, 0, "S", nullptr, 0, nullptr, nullptr};
const EventInfo L = {1, 3, 1, 0, "L", nullptr, 0, nullptr, nullptr};

namespace {
// The ring: `records` grows to kCapacity, then `next` is the slot of the oldest record, which
// the next one replaces.
struct Log {
  std::mutex lock;
  std::vector<TraceRecord> records;
  size_t next = 0;
  std::atomic<bool> on{true};
};
// Allocated once and never deleted, so loggers and scopes destroyed during static destruction can
// still write.
Log& log() {
  static Log* l = new Log;
  return *l;
}
std::atomic<int> g_skeinUses{0};

TraceRecord MakeRecord(const EventInfo& e, std::string text) {
  return {e.name ? e.name : "",
          e.severity,
          e.channel,
          e.flagA,
          e.flagB,
          e.file ? e.file : "",
          e.line,
          e.function ? e.function : "",
          std::move(text)};
}
}  // namespace

std::vector<TraceRecord> TraceLog::Records() {
  std::lock_guard<std::mutex> g(log().lock);
  const Log& l = log();
  std::vector<TraceRecord> out;
  out.reserve(l.records.size());
  // From next to the end come the oldest records, then those that wrapped round. After 10003
  // additions next is 3, so slots 3 to 9999 precede 0 to 2. Before the ring is full next is 0 and
  // the second copy is empty.
  out.insert(out.end(), l.records.begin() + static_cast<std::ptrdiff_t>(l.next), l.records.end());
  out.insert(out.end(), l.records.begin(), l.records.begin() + static_cast<std::ptrdiff_t>(l.next));
  return out;
}
void TraceLog::Clear() {
  std::lock_guard<std::mutex> g(log().lock);
  // Swapping with an empty vector frees the storage, which clear would keep. next must return to 0
  // with it, or Records would start past the end.
  std::vector<TraceRecord>().swap(log().records);
  log().next = 0;
}
void TraceLog::SetEnabled(bool on) { log().on = on; }
bool TraceLog::Enabled() { return log().on; }
void TraceLog::Add(TraceRecord r) noexcept {
  std::lock_guard<std::mutex> g(log().lock);
  Log& l = log();
  if (l.records.size() < kCapacity) {
    try {
      l.records.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      // dropped: no room for one more record
    }
    return;
  }
  l.records[l.next] = std::move(r);  // strings move without allocating
  l.next = (l.next + 1) % kCapacity;
}

Logger EventInfo::logger(int) const { return Logger(*this); }

Logger::Logger(const EventInfo& e) {
  // The switch is read only here: a logger made while the log is on still adds its record if the
  // log is switched off before its last copy goes.
  if (!TraceLog::Enabled()) return;
  m_state = std::make_shared<State>();
  m_state->event = e;
}
Logger::~Logger() = default;
// Copies share one State, so text written through different copies ends up in a single record,
// placed in the log by the time of destruction.
Logger::State::~State() {
  try {
    TraceLog::Add(MakeRecord(event, text.str()));
  } catch (...) {
    // the record is dropped: a destructor never throws
  }
}

namespace Scope {

namespace {
// Scopes are opened and closed on one thread, so each thread has its own stack of open
// scopes and its own root scope: an error logged with no scope open is the error text of
// that thread's root, never written while another thread reads or writes it.
thread_local std::vector<ScopeBase*> t_open;
// Built on a thread's first use and never opened, so it writes no records and is not in t_open.
ScopeBase& root() {
  thread_local ScopeBase r{Builder(S)};
  return r;
}
}  // namespace

ScopeBase::PolicyIntf::~PolicyIntf() = default;

ScopeBase::ScopeBase(const Builder& b) : m_event(b.event) {}
// Takes the scope off t_open, which would otherwise keep a dangling pointer. After Scoper has
// closed it, this does nothing.
ScopeBase::~ScopeBase() {
  if (m_open) OpenOrClose(false);
}

void ScopeBase::OpenOrClose(bool open) {
  if (open == m_open) return;
  if (open) {
    // May throw before m_open changes, which leaves the scope closed.
    t_open.push_back(this);
  } else {
    // Searches from the innermost scope, the usual one to close, but a scope closed out of order
    // is found too. A reverse iterator's base lies one element further on, so with A, B, C open,
    // closing B needs std::next(it).base() to point at B rather than C.
    for (auto it = t_open.rbegin(); it != t_open.rend(); ++it)
      if (*it == this) {
        t_open.erase(std::next(it).base());
        break;
      }
  }
  // Set ahead of the tracing, so a failed record cannot leave the state out of step with t_open.
  m_open = open;
  if (!TraceLog::Enabled()) return;
  try {
    std::ostringstream os;
    os << (open ? "enter " : "leave ");
    if (m_policy) {
      if (open)
        m_policy->OnOpen(os);
      else
        m_policy->OnClose(os, false);
    }
    TraceLog::Add(MakeRecord(m_event, os.str()));
  } catch (...) {
    // the record is dropped; the scope is entered or left all the same
  }
}

// Replaces the earlier text of that scope only; enclosing scopes do not receive it when the scope
// closes.
void Updater::do_set_scope_error(const std::string& text) {
  ScopeBase* s = t_open.empty() ? &root() : t_open.back();
  s->SetError(text);
}
Updater GetUpdater() { return Updater(); }
// The reference is good only while that scope exists; CurrentErrorText returns a copy instead.
const ScopeBase& Current() { return t_open.empty() ? root() : *t_open.back(); }
std::string CurrentErrorText() { return Current().ErrorText(); }
void ResetRootError() noexcept {
  try {
    root().SetError(std::string());
  } catch (...) {
    // no root scope could be made: there is no error text to reset
  }
}

}  // namespace Scope

SkeinInitExit::SkeinInitExit() { ++g_skeinUses; }
SkeinInitExit::~SkeinInitExit() { --g_skeinUses; }
int SkeinInitExit::UseCount() { return g_skeinUses; }

}  // namespace Skein400

// ---- log history ----

namespace skein {
namespace {

// The mutex guards every field and is not recursive, so code holding it must not call a LogHistory
// or Service method that locks it.
struct HistoryState {
  std::mutex lock;
  LogHistorySettings settings;
  std::vector<LogHistoryRecord> records;
  int sequence = 0;
  int creations = 0;
  int failCreations = 0;
  bool refuseQuery = false;
  bool fakeNow = false;
  double now = 0;
};
HistoryState& state() {
  static HistoryState* s = new HistoryState;
  return *s;
}

class Service final : public ILogHistory {
 public:
  int32_t QueryInterface(const izuID& id, void** out) override {
    *out = nullptr;
    if (id.is(izuUnknown::izu_iid)) {
      *out = static_cast<ILogHistory*>(this);
    } else if (id.is(ILogHistory::izu_iid)) {
      // A refusal affects only this interface. A query for izuUnknown still succeeds, so an object
      // can be created and then turn the caller away.
      std::lock_guard<std::mutex> g(state().lock);
      if (state().refuseQuery) return IZU_E_NOINTERFACE;
      *out = static_cast<ILogHistory*>(this);
    } else {
      return IZU_E_NOINTERFACE;
    }
    AddRef();
    return 0;
  }
  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override {
    // The count is kept in a local because m_refs is gone after the delete.
    uint32_t r = --m_refs;
    if (!r) delete this;
    return r;
  }
  int32_t getSettings(LogHistorySettings& out) override {
    std::lock_guard<std::mutex> g(state().lock);
    out = state().settings;
    return 0;
  }
  double now() override {
    std::lock_guard<std::mutex> g(state().lock);
    // A time set by SetNow wins; otherwise the Tempo400 clock applies, including its fake value.
    return state().fakeNow ? state().now : Tempo400::clock();
  }
  int nextSequence() override {
    std::lock_guard<std::mutex> g(state().lock);
    // Increments first, so the first number after a Clear is 1.
    return ++state().sequence;
  }
  int32_t addRecord(const LogHistoryRecord& r) override {
    // The masks in settings are not applied here; what is passed in is stored.
    std::lock_guard<std::mutex> g(state().lock);
    try {
      state().records.push_back(r);
    } catch (const std::bad_alloc&) {
      return IZU_E_FAIL;  // not recorded
    }
    return 0;
  }

 private:
  // Starts at 1 for the creator, so a new Service already carries the reference handed to
  // out.attach.
  std::atomic<uint32_t> m_refs{1};
};

}  // namespace

void LogHistory::Install() {
  vplib::RegisterClass("CLSID_TQLogHistory", [](izu_ptr<izuUnknown>& out) -> int32_t {
    {
      std::lock_guard<std::mutex> g(state().lock);
      // Forced failures are used up first and do not count as creations: after FailCreations(2)
      // two calls fail, the third succeeds and Creations gives 1.
      if (state().failCreations > 0) {
        --state().failCreations;
        return IZU_E_FAIL;
      }
      ++state().creations;
    }
    out.attach(static_cast<ILogHistory*>(new Service));
    return 0;
  });
}
void LogHistory::Configure(bool enabled, uint32_t levelMask, uint32_t categoryMask) {
  std::lock_guard<std::mutex> g(state().lock);
  state().settings = {static_cast<uint8_t>(enabled ? 1 : 0), levelMask, categoryMask};
}
std::vector<LogHistoryRecord> LogHistory::Records() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().records;
}
// Also cancels forced failures, refusals and the set time, but keeps the settings from Configure.
void LogHistory::Clear() {
  std::lock_guard<std::mutex> g(state().lock);
  state().records.clear();
  state().sequence = 0;
  state().creations = 0;
  state().failCreations = 0;
  state().refuseQuery = false;
  state().fakeNow = false;
}
int LogHistory::Creations() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().creations;
}
void LogHistory::FailCreations(int count) {
  std::lock_guard<std::mutex> g(state().lock);
  state().failCreations = count;
}
void LogHistory::RefuseQuery(bool refuse) {
  std::lock_guard<std::mutex> g(state().lock);
  state().refuseQuery = refuse;
}
void LogHistory::SetNow(double ms) {
  std::lock_guard<std::mutex> g(state().lock);
  state().fakeNow = true;
  state().now = ms;
}

namespace {
// The initializer exists for its side effect: it registers the class during static initialization.
const bool g_installed = (LogHistory::Install(), true);
}

}  // namespace skein
