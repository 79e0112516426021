#pragma once
// The log-history service "CLSID_TQLogHistory" and its in-memory implementation.
#include <cstdint>
#include <string>
#include <vector>

#include "vplib/izu.h"

struct LogHistorySettings {
  uint8_t enabled = 0;
  uint32_t levelMask = 0;
  uint32_t categoryMask = 0;
};

// One record of the history.  The four-argument constructor belongs to the library that
// writes records (it stamps time and sequence from the service).
struct LogHistoryRecord {
  double time = 0;
  int sequence = 0;
  std::string text;
  int level = 0;
  int category = 0;
  int phase = 0;

  LogHistoryRecord(const std::string& text, int level, int category, int phase);
  LogHistoryRecord(double time, int sequence, std::string text, int level, int category, int phase)
      : time(time),
        sequence(sequence),
        text(std::move(text)),
        level(level),
        category(category),
        phase(phase) {}
};

class QX_PLATFORM_API ILogHistory : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IID_ILogHistory";
  virtual int32_t getSettings(LogHistorySettings& out) = 0;
  virtual double now() = 0;
  virtual int nextSequence() = 0;
  virtual int32_t addRecord(const LogHistoryRecord& record) = 0;

 protected:
  ~ILogHistory() = default;
};

namespace skein {

// The one service of the process and its test controls.
class QX_PLATFORM_API LogHistory {
 public:
  // Installs "CLSID_TQLogHistory" (idempotent; also done when the library loads).
  static void Install();
  static void Configure(bool enabled, uint32_t levelMask, uint32_t categoryMask);
  static std::vector<LogHistoryRecord> Records();
  static void Clear();  // records and sequence
  // Objects created through the class since the last Clear.
  static int Creations();
  // Test seam: the next creations fail (count), or queries for IID_ILogHistory are refused.
  static void FailCreations(int count);
  static void RefuseQuery(bool refuse);
  static void SetNow(double milliseconds);
};

}  // namespace skein
