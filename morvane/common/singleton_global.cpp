/*
 * Exposes two setup calls to late-bound callers, one for a cursor factory and one for a message
 * service, and forwards each argument to a free function without keeping anything in the object.
 */
#include <morvane/singleton_global.h>

#include "common/mglobal.h"
#include <morvane/exchange.h>

namespace morvane {

using namespace automation;

const ClassInfo& CSingletonGlobal::Info() {
  static const ClassInfo info =
      ClassBuilder<CSingletonGlobal>(u"CSingletonGlobal", u"Morvane.CSingletonGlobal",
                                     u"{79DD7A78-D105-476F-83A6-81500FD0BBB5}",
                                     u"{1BCAFD68-EF16-4C7E-B8FE-0E45DAD942BE}")
          .Method(u"AppendCursorFactory", 0x60030000, 1,
                  [](CSingletonGlobal& g, Args& a) {
                    // The argument is converted to the factory interface before the method runs;
                    // the empty Variant stands for a call that has no result.
                    g.AppendCursorFactory(a[0].ToObjectOf<ICursorFactory>());
                    return Variant();
                  })
          .Method(u"SetProcessMsgService", 0x60030001, 1,
                  [](CSingletonGlobal& g, Args& a) {
                    g.SetProcessMsgService(a[0].ToObjectOf<keelson::IProcessMsgService>());
                    return Variant();
                  })
          .Build();
  return info;
}

void CSingletonGlobal::AppendCursorFactory(const std::shared_ptr<ICursorFactory>& cursorFactory) {
  RegisterCursorFactory(cursorFactory);
}

void CSingletonGlobal::SetProcessMsgService(const keelson::MsgServiceRef& service) {
  StoreMsgService(service);
}

namespace {
// No code here refers to this object; it exists for what its construction does during static
// initialisation.
AutoRegister<CSingletonGlobal> reg;
}

}  // namespace morvane
