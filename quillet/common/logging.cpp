/*
 * Sends each composed message to two places: the trace log, through a logger opened on a copied
 * event, and the log history, when that service exists and its settings accept the record. Errors
 * are also set on the trace scope's updater. The timed scopes use the same event copy and the same
 * service lookup. The history service is looked up anew for each message, while a timer keeps the
 * one it found.
 */
#include "common/logging.h"

#include <cmath>
#include <limits>

#include "common/lib_guards.h"
#include "vplib/registry.h"

namespace quillet {

namespace {
const char kModulePrefix[] = "virezi:";
const char kNull[] = "[NULL]";

// An out-of-range value becomes the fallback, not the nearest bound: a severity of 7 with hi 4 and
// fallback 2 gives 2.
int32_t Clamp(int32_t v, int32_t hi, int32_t fallback) { return v < 0 || v > hi ? fallback : v; }

void WriteLocation(std::ostream& os, const LogSite& site) {
  os << " [" << (site.file ? site.file : kNull) << ";" << site.line << "]";
}
}  // namespace

const char* g_modulePrefix = kModulePrefix;

Skein400::EventInfo& CopyEventInfo(const Skein400::EventInfo& source, Skein400::EventInfo& dest,
                                   const char* file, int line, const char* function,
                                   const void* fourth) {
  // The whole copy comes first, since the lines below overwrite the ranged fields and the call
  // site in it.
  dest = source;
  dest.severity = Clamp(source.severity, 4, 2);
  dest.channel = Clamp(source.channel, 3, 0);
  dest.flagA = Clamp(source.flagA, 2, 0);
  dest.flagB = Clamp(source.flagB, 2, 0);
  dest.file = file;
  dest.line = line;
  dest.function = function;
  dest.extra = fourth;
  return dest;
}

namespace {
void OpenWithPiece(const Skein400::EventInfo& event, Skein400::Logger& out, const char* piece) {
  Skein400::Logger temp = event.logger(0);
  // The stream may be null, in which case the piece is skipped but `out` still receives the
  // logger.
  if (std::ostream* s = temp.stream()) *s << (piece ? piece : kNull);
  out = temp;
}
}  // namespace

void OpenErrorLogger(const Skein400::EventInfo& event, Skein400::Logger& out, const char* first) {
  OpenWithPiece(event, out, first);
}
void OpenWarningLogger(const Skein400::EventInfo& event, Skein400::Logger& out, const char* first) {
  OpenWithPiece(event, out, first);
}
void OpenPrefixedLogger(const Skein400::EventInfo& event, Skein400::Logger& out,
                        const char* const* prefix) {
  OpenWithPiece(event, out, prefix ? *prefix : nullptr);
}

void AppendLogText(std::ostream* stream, const char* text) {
  if (stream) *stream << (text ? text : kNull);
}
void AppendLogText(Skein400::Logger& logger, const char* text) {
  AppendLogText(logger.stream(), text);
}

void GetLogHistory(izu_ptr<ILogHistory>& out) {
  // Emptied first, so that both early returns leave the caller with an empty pointer.
  out.release();
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_TQLogHistory"), created) < 0 || !created) return;
  izu_ptr<ILogHistory> service;
  if (izu_QueryInto(created.get(), izu_IdOf<ILogHistory>(), service) < 0 || !service) return;
  out = service;
}

namespace detail {

void Write(Kind kind, const LogSite& site, const std::string& message) {
  const char* prefix = g_modulePrefix ? g_modulePrefix : kNull;
  if (kind == Kind::Note) {
    Skein400::EventInfo event;
    CopyEventInfo(Skein400::S, event, site.file, site.line, site.function, nullptr);
    {
      // The inner block ends the logger's life before the history is asked.
      Skein400::Logger logger;
      OpenPrefixedLogger(event, logger, &g_modulePrefix);
      if (std::ostream* s = logger.stream()) *s << message;
    }
    izu_ptr<ILogHistory> service;
    GetLogHistory(service);
    LogHistorySettings settings;
    // A note needs both its level bit 1 and its category bit 2; errors and warnings below test the
    // level mask only.
    if (service && service->getSettings(settings) >= 0 && settings.enabled &&
        (settings.levelMask & 1) && (settings.categoryMask & 2)) {
      // text() stops at the first zero, so a message holding one is cut there in the history.
      tqostrstream os;
      os << prefix << message << std::ends;
      LogHistoryRecord record(os.text(), 1, 2, 0);
      service->addRecord(record);
    }
    return;
  }

  const bool error = kind == Kind::Error;
  const char* first = error ? "**ERROR:" : "**WARNING:";
  // The bit equals the record's level: a levelMask of 6 takes errors and warnings, a mask of 1
  // takes neither.
  const uint32_t bit = error ? 4 : 2;
  Skein400::EventInfo event;
  CopyEventInfo(error ? Skein400::Error : Skein400::Warning, event, site.file, site.line,
                site.function, nullptr);
  {
    Skein400::Logger logger;
    if (error)
      OpenErrorLogger(event, logger, first);
    else
      OpenWarningLogger(event, logger, first);
    if (std::ostream* s = logger.stream()) {
      *s << prefix << message;
      WriteLocation(*s, site);
    }
  }  // the logger hands the event to the trace log here
  {
    izu_ptr<ILogHistory> service;
    GetLogHistory(service);
    LogHistorySettings settings;
    if (service && service->getSettings(settings) >= 0 && settings.enabled &&
        (settings.levelMask & bit)) {
      tqostrstream os;
      // The opening piece is written again here because the trace logger got its own from the Open
      // call. An error reads "**ERROR:virezi:text [file;12]".
      os << first << prefix << message;
      WriteLocation(os, site);
      os << std::ends;
      LogHistoryRecord record(os.text(), error ? 4 : 2, 0, 0);
      service->addRecord(record);
    }
  }
  // The scope receives the bare message, without prefix or call site.
  if (error) Skein400::Scope::GetUpdater().do_set_scope_error(message);
}

}  // namespace detail

Skein400::Scope::Builder TimedTraceScope::MakeBuilder(const LogSite& site) {
  Skein400::EventInfo event;
  CopyEventInfo(Skein400::L, event, site.file, site.line, site.function, nullptr);
  return Skein400::Scope::Builder(event);
}

TimedTraceScope::TimedTraceScope(const LogSite& site, std::string name)
    : m_scoper(MakeBuilder(site), std::move(name)) {}

// Whether to record is decided once, here: the destructor looks at m_active and does not read the
// settings again, so a start record gets its end record even if level 1 is switched off meanwhile.
ScopedLogTimer::ScopedLogTimer(const std::string& name) {
  GetLogHistory(m_service);
  LogHistorySettings settings;
  if (m_service && m_service->getSettings(settings) >= 0 && settings.enabled &&
      (settings.levelMask & 1)) {
    m_start = m_service->now();
    m_active = true;
    m_name = name;
    LogHistoryRecord record(m_name, 1, 8, 1);
    m_service->addRecord(record);
  }
}

ScopedLogTimer::~ScopedLogTimer() {
  if (m_active && m_service) {
    double elapsed = m_service->now() - m_start;
    int ms = 0;
    // Converting a NaN, infinite or too large double to int is undefined, so such a span is
    // written as 0; 12.9 gives 12.
    if (std::isfinite(elapsed) && elapsed < static_cast<double>(std::numeric_limits<int>::max()) &&
        elapsed > static_cast<double>(std::numeric_limits<int>::min()))
      ms = static_cast<int>(elapsed);  // truncation toward zero
    try {
      tqostrstream os;
      os << m_name << " (" << ms << " ms.)";
      LogHistoryRecord record(os.text(), 1, 8, 2);
      m_service->addRecord(record);
    } catch (...) {
      // the end record is dropped: a destructor never throws
    }
  }
}

}  // namespace quillet

// The record stamps itself with the service's clock and sequence when the service is there.
LogHistoryRecord::LogHistoryRecord(const std::string& t, int lvl, int cat, int ph)
    : text(t), level(lvl), category(cat), phase(ph) {
  // The record looks the service up itself, in addition to the lookup of the code that builds it.
  izu_ptr<ILogHistory> service;
  quillet::GetLogHistory(service);
  if (service) {
    time = service->now();
    sequence = service->nextSequence();
  }
}
