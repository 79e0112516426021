/*
 * Describes ShowMsg for calls through an argument list and implements two receivers, one storing
 * lines and one writing them to a stream. Both report failure as a negative result, which the
 * wrapper turns into a raised error.
 */
#include "keelson/msgservice.h"
#include "win/types.h"

namespace keelson {

using namespace automation;

const ClassInfo& IProcessMsgService::GetClassInfo() const {
  static const ClassInfo info =
      ClassBuilder<IProcessMsgService>(u"IProcessMsgService", u"", u"", kIID_IProcessMsgService)
          .Method(u"ShowMsg", 0x60020004, 1,
                  [](IProcessMsgService& s, Args& a) {
                    BstrArg line(a[0]);
                    int32_t hr = s.ShowMsg(line);
                    if (hr < 0) throw AutomationError::FromHResult(hr, u"ShowMsg failed");
                    return Variant();
                  })
          .Build();
  return info;
}

int32_t CaptureMsgService::ShowMsg(Bstr& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a negative value makes calls fail, and the line is then not kept.
  if (fail_ < 0) return fail_;
  lines_.push_back(line);
  return 0;
}

std::vector<Bstr> CaptureMsgService::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void CaptureMsgService::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void CaptureMsgService::FailWith(int32_t hr) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_ = hr;
}

int32_t StreamMsgService::ShowMsg(Bstr& line) {
  out_ << ToUtf8(line) << '\n';
  // A failed stream stays failed until its state is cleared, so later lines return E_FAIL too.
  return out_ ? 0 : E_FAIL;
}

}  // namespace keelson
