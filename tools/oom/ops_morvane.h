#pragma once
// What the morvane operations share: texts as UTF-8 and a host message service that keeps
// nothing (a long run holds no lines).
#include <string>

#include "automation/text.h"
#include "keelson/msgservice.h"

namespace oomdrive {

inline std::string U8(const automation::Bstr& s) { return automation::ToUtf8(s); }

class DropMsgService : public keelson::IProcessMsgService {
 public:
  int32_t ShowMsg(automation::Bstr&) override { return 0; }
};

}  // namespace oomdrive
