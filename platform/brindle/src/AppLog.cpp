/*
 * Turns each log call into one LogRecord and passes it to the sink currently installed. The
 * formatted, String and narrow entry points all end in emit, which holds the logger's mutex while
 * the sink writes, so one logger's entries reach its sink one at a time. The stderr and file sinks
 * share one line layout, while the capture sink stores records under its own mutex because its
 * readers do not go through the logger. Capture scopes swap sinks in and out, so nested ones must
 * end in reverse order.
 */
#include "brindle/AppLog.h"

#include <ctime>

#include "brindle/Convert.h"
#include "brindle/Debug.h"

namespace brindle {
namespace {

// Tests the highest bit first: LOG_ERROR_FLAG (0xA0000000) also contains the information bit
// 0x20000000 and must still give E.
char kindLetter(const LogRecord& r) {
  if (r.kind == LogEntryKind::Narrow) return '-';
  if (r.flags & 0x80000000u) return 'E';
  if (r.flags & 0x20000000u) return 'I';
  if (r.flags & 0x10000000u) return 'T';
  return '-';
}

// Compares the whole top four bits, so a word such as 0x30000000, trace plus information, does not
// count as trace only and is written even at debug level 0.
bool isTraceOnly(const LogRecord& r) {
  return r.kind == LogEntryKind::Format && (r.flags & 0xF0000000u) == LOG_TRACE_FLAG;
}

std::string layout(const LogRecord& r) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line = stamp;
  line += ' ';
  line += kindLetter(r);
  line += ' ';
  line += r.utf8();
  // The integers appear when at least one is non-zero: 0 and 7 add " (0, 7)", 0 and 0 add nothing.
  if (r.kind == LogEntryKind::String && (r.value1 != 0 || r.value2 != 0)) {
    line += " (" + std::to_string(r.value1) + ", " + std::to_string(r.value2) + ")";
  }
  line += '\n';
  return line;
}

}  // namespace

std::string LogRecord::utf8() const { return toUtf8Lenient(text); }

void StderrLogSink::write(const LogRecord& record) {
  if (isTraceOnly(record) && getDebugLevel() <= 0) return;
  const std::string line = layout(record);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Append mode keeps what the file already holds. If opening fails, file_ stays null and write
// drops every record.
FileLogSink::FileLogSink(const std::string& path) { file_ = std::fopen(path.c_str(), "ab"); }

FileLogSink::~FileLogSink() {
  if (file_) std::fclose(file_);
}

void FileLogSink::write(const LogRecord& record) {
  if (!file_) return;
  const std::string line = layout(record);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void CaptureLogSink::write(const LogRecord& record) {
  std::lock_guard<std::mutex> g(m_);
  records_.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const {
  std::lock_guard<std::mutex> g(m_);
  return records_;
}

std::vector<std::string> CaptureLogSink::lines() const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> r;
  r.reserve(records_.size());
  for (const auto& rec : records_) r.push_back(rec.utf8());
  return r;
}

void CaptureLogSink::clear() {
  std::lock_guard<std::mutex> g(m_);
  records_.clear();
}

std::size_t CaptureLogSink::size() const {
  std::lock_guard<std::mutex> g(m_);
  return records_.size();
}

std::size_t CaptureLogSink::count(std::u16string_view fragment) const {
  std::lock_guard<std::mutex> g(m_);
  std::size_t n = 0;
  for (const auto& rec : records_)
    if (rec.text.find(fragment) != std::u16string::npos) ++n;
  return n;
}

std::size_t CaptureLogSink::count(std::string_view fragmentUtf8) const {
  // The converted text is a temporary that lives until the full expression ends, so the view stays
  // valid during the call. The lock is left to the other overload, since m_ is not recursive.
  return count(std::u16string_view(fromUtf8Lenient(fragmentUtf8)));
}

bool CaptureLogSink::hasExact(std::u16string_view text, uint32_t flags) const {
  std::lock_guard<std::mutex> g(m_);
  for (const auto& rec : records_)
    if (rec.text == text && rec.flags == flags) return true;
  return false;
}

AppLog::AppLog() : sink_(std::make_shared<StderrLogSink>()) {}

void AppLog::logString(const String& text, int32_t value1, int32_t value2) {
  emit(0, LogEntryKind::String, text.str(), value1, value2);
}

void AppLog::logNarrow(const char* text) {
  emit(0, LogEntryKind::Narrow, text ? fromUtf8Lenient(text) : std::u16string(), 0, 0);
}

void AppLog::emit(uint32_t flags, LogEntryKind kind, std::u16string text, int32_t v1, int32_t v2) {
  LogRecord r;
  r.flags = flags;
  r.kind = kind;
  r.text = std::move(text);
  r.value1 = v1;
  r.value2 = v2;
  // Held across the sink's write; a sink that logged to this logger would lock the same
  // non-recursive mutex again.
  std::lock_guard<std::mutex> g(m_);
  if (sink_) sink_->write(r);
}

std::shared_ptr<LogSink> AppLog::setSink(std::shared_ptr<LogSink> sink) {
  if (!sink) sink = std::make_shared<StderrLogSink>();
  std::lock_guard<std::mutex> g(m_);
  // After the swap the parameter holds the former sink, which is what gets returned.
  std::swap(sink, sink_);
  return sink;
}

std::shared_ptr<LogSink> AppLog::sink() const {
  std::lock_guard<std::mutex> g(m_);
  return sink_;
}

AppLog& theAppLog() {
  // Never destroyed: entries logged from other libraries' static destructors stay safe.
  static AppLog* log = new AppLog();
  return *log;
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureLogSink>()) {
  previous_ = theAppLog().setSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() { theAppLog().setSink(previous_); }

}  // namespace brindle
