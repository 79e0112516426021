// Class creation by ProgID: an in-process table of creatable classes.
#pragma once
#include <functional>
#include <string_view>

#include "automation/object.h"

namespace automation {

using ClassFactory = std::function<ObjRef()>;

// Registers a creatable class under its ProgID and CLSID (from info).  A later registration
// of the same ProgID replaces the earlier one.
void RegisterClass(const ClassInfo& info, ClassFactory factory);
// Creates an object by ProgID ("Project.Class", without regard to case) or by CLSID text
// ("{...}"); CannotCreate when no class is registered or its factory fails.
ObjRef CreateObject(std::u16string_view progIdOrClsid);
// The class registered under that ProgID or CLSID, or nullptr.
const ClassInfo* FindClass(std::u16string_view progIdOrClsid);

// Registers T (default-constructible, with a static ClassInfo& Info()) at load time:
//   static automation::AutoRegister<CXColumn> reg;
template <class T>
struct AutoRegister {
  AutoRegister() {
    RegisterClass(T::Info(), [] { return ObjRef(std::make_shared<T>()); });
  }
};

}  // namespace automation
