// AppLog - the process's logger.
//
//   brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG, u"Init failed %d - %ls", rc, path);
//   brindle::theAppLog().logString(text, 0, 0);
//   brindle::theAppLog().logNarrow("Exception caught in ...");
//
// Every entry becomes one LogRecord handed to the installed LogSink.  The default sink writes
// error and information entries to stderr, and trace entries too when the debug level
// (Debug.h) is above 0.  Hosts install their own sink with setSink; tests capture with
// ScopedLogCapture.  The logger is safe to use from several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "brindle/Format.h"
#include "brindle/String.h"

namespace brindle {

// Flag words of the formatted entry.
constexpr uint32_t LOG_ERROR_FLAG = 0xA0000000u;    // error
constexpr uint32_t LOG_FAILURE_FLAG = 0x80000000u;  // error (failure of a library call)
constexpr uint32_t LOG_INFO_FLAG = 0x20000000u;     // information
constexpr uint32_t LOG_TRACE_FLAG = 0x10000000u;    // trace

enum class LogEntryKind {
  Format,  // logFormat: flag word and formatted wide text
  String,  // logString: a finished String and two integers
  Narrow,  // logNarrow: plain narrow text, no flag word (flags 0)
};

struct LogRecord {
  uint32_t flags = 0;
  LogEntryKind kind = LogEntryKind::Format;
  std::u16string text;
  int32_t value1 = 0;  // logString's integers
  int32_t value2 = 0;

  bool isError() const { return (flags & 0x80000000u) != 0; }
  std::string utf8() const;  // the text as UTF-8
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Called with the logger's lock held: must not log itself.
  virtual void write(const LogRecord& record) = 0;
};

// Writes "<time> <E|I|T|-> text" lines to stderr; traces only when debugLevel() > 0.
class StderrLogSink : public LogSink {
 public:
  void write(const LogRecord& record) override;
};

// Appends lines of the same layout to a file (UTF-8), flushed after each line.
class FileLogSink : public LogSink {
 public:
  explicit FileLogSink(const std::string& path);
  ~FileLogSink() override;
  bool isOpen() const { return file_ != nullptr; }
  void write(const LogRecord& record) override;

 private:
  std::FILE* file_ = nullptr;
};

// Keeps every record in memory.
class CaptureLogSink : public LogSink {
 public:
  void write(const LogRecord& record) override;
  std::vector<LogRecord> records() const;
  std::vector<std::string> lines() const;  // texts as UTF-8
  void clear();
  std::size_t size() const;
  // Records whose text contains the fragment (UTF-8 or UTF-16 given).
  std::size_t count(std::u16string_view fragment) const;
  std::size_t count(std::string_view fragmentUtf8) const;
  bool contains(std::u16string_view fragment) const { return count(fragment) > 0; }
  bool contains(std::string_view fragmentUtf8) const { return count(fragmentUtf8) > 0; }
  // True when a record has exactly this text and flag word.
  bool hasExact(std::u16string_view text, uint32_t flags) const;

 private:
  mutable std::mutex m_;
  std::vector<LogRecord> records_;
};

class AppLog {
 public:
  AppLog();

  template <class... A>
  void logFormat(uint32_t flags, const char16_t* fmt, const A&... args) {
    emit(flags, LogEntryKind::Format, format(fmt, args...), 0, 0);
  }
  void logString(const String& text, int32_t value1, int32_t value2);
  void logNarrow(const char* text);

  // Installs a sink (nullptr restores the default stderr sink); returns the previous one.
  std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
  std::shared_ptr<LogSink> sink() const;

 private:
  void emit(uint32_t flags, LogEntryKind kind, std::u16string text, int32_t v1, int32_t v2);

  mutable std::mutex m_;
  std::shared_ptr<LogSink> sink_;
};

// The process's logger.
AppLog& theAppLog();

// Installs a CaptureLogSink for its lifetime and restores the previous sink afterwards.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CaptureLogSink& sink() { return *sink_; }
  CaptureLogSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureLogSink> sink_;
  std::shared_ptr<LogSink> previous_;
};

}  // namespace brindle
