// The host's process-message service.  A component calls ShowMsg with one line per call.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "automation/automation.h"

namespace keelson {

constexpr const char16_t* kIID_IProcessMsgService = u"{F3FD86D6-47E7-4C87-8EF6-4D4B3224BDAB}";

class IProcessMsgService : public automation::Object {
 public:
  // Shows one line; a negative result is a failure the caller raises.
  virtual int32_t ShowMsg(automation::Bstr& line) = 0;
  const automation::ClassInfo& GetClassInfo() const override;
};

using MsgServiceRef = std::shared_ptr<IProcessMsgService>;

// Keeps every line, in order; can be told to fail from a given call on (to reach a caller's
// failure path).
class CaptureMsgService : public IProcessMsgService {
 public:
  static std::shared_ptr<CaptureMsgService> New() { return std::make_shared<CaptureMsgService>(); }
  int32_t ShowMsg(automation::Bstr& line) override;
  std::vector<automation::Bstr> Lines() const;
  void Clear();
  // From now on every ShowMsg returns hr without keeping the line (0 stops failing).
  void FailWith(int32_t hr);

 private:
  mutable std::mutex mutex_;
  std::vector<automation::Bstr> lines_;
  int32_t fail_ = 0;
};

// Writes every line as UTF-8 followed by a line feed.
class StreamMsgService : public IProcessMsgService {
 public:
  explicit StreamMsgService(std::ostream& out) : out_(out) {}
  int32_t ShowMsg(automation::Bstr& line) override;

 private:
  std::ostream& out_;
};

}  // namespace keelson
