// CSingletonGlobal: the host's door to the thread's global state.
#pragma once
#include "automation/automation.h"
#include "keelson/msgservice.h"
#include <morvane/morvane_export.h>

namespace morvane {

class ICursorFactory;

class MORVANE_API CSingletonGlobal : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  // Registers the factory under its name (DuplicateKey for a name already registered).
  void AppendCursorFactory(const std::shared_ptr<ICursorFactory>& cursorFactory);
  // Replaces the thread's message service; nullptr clears it.
  void SetProcessMsgService(const keelson::MsgServiceRef& service);
};

}  // namespace morvane
