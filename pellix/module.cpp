// The module: object map, class factories, lock count and the four entry points.
#include "module.h"

#include "classes.h"
#include "com_util.h"
#include <pellix/pellix.h>
#include "registration.h"

#include <atomic>
#include <optional>

namespace pellix {

namespace {

// Kept apart from the factories' own refs_, because LockServer and live objects raise it too.
// DllCanUnloadNow reads nothing else.
std::atomic<int32_t> g_lockCount{0};

// A class factory per object-map entry.  The factories are static; every client reference and
// every LockServer(TRUE) holds the module.
class ClassFactory final : public IClassFactory {
 public:
  explicit constexpr ClassFactory(const ClassEntry* entry) : entry_(entry) {}

  // A successful query counts as a reference and so locks the module: the first DllGetClassObject
  // takes the lock count from 0 to 1, and the matching Release takes it back to 0.
  HRESULT QueryInterface(const IID& iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    ModuleLock();
    return static_cast<ULONG>(++refs_);
  }
  // Reaching 0 destroys nothing, since the factories are static and can be handed out again. The
  // result comes from the decrement itself, so a Release on another thread cannot change it.
  ULONG Release() override {
    const int32_t left = --refs_;
    ModuleUnlock();
    return static_cast<ULONG>(left);
  }

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object hands out its inner unknown only.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return entry_->create(outer, iid, ppv);
  }
  // Leaves refs_ alone, so a lock outlives the factory reference it was made through; each TRUE
  // needs its own FALSE.
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ModuleLock();
    else
      ModuleUnlock();
    return S_OK;
  }

 private:
  const ClassEntry* entry_;
  std::atomic<int32_t> refs_{0};
};

constexpr ClassEntry kObjectMap[] = {
    {&CLSID_TopologyParser, u"TopologyParser", &IID_ITopologyParser, u"ITopologyParser",
     &CreateTopologyParser},
    {&CLSID_SessionParser, u"SessionParser", &IID_ISessionParser, u"ISessionParser",
     &CreateSessionParser},
    {&CLSID_ScriptParamParser, u"ScriptParamParser", &IID_IScriptParamParser, u"IScriptParamParser",
     &CreateScriptParamParser},
};

// Runs parallel to kObjectMap: DllGetClassObject finds index i in the map and uses g_factories[i].
// A new map entry needs its factory here at the same position.
ClassFactory g_factories[] = {ClassFactory(&kObjectMap[0]), ClassFactory(&kObjectMap[1]),
                              ClassFactory(&kObjectMap[2])};

}  // namespace

std::span<const ClassEntry> ObjectMap() { return kObjectMap; }

void ModuleLock() { ++g_lockCount; }
void ModuleUnlock() { --g_lockCount; }
int32_t ModuleLockCount() { return g_lockCount.load(); }

}  // namespace pellix

using namespace pellix;

extern "C" {

PELLIX_API HRESULT DllCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

// An unknown class gives CLASS_E_CLASSNOTAVAILABLE, while a known class asked for anything but
// IUnknown or IClassFactory gives E_NOINTERFACE from the factory.
PELLIX_API HRESULT DllGetClassObject(const CLSID& rclsid, const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < std::size(kObjectMap); ++i) {
    if (*kObjectMap[i].clsid == rclsid) return g_factories[i].QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Without an index the classes and the type library are both registered.
PELLIX_API HRESULT DllRegisterServer() {
  return Guarded([] { return RegisterServerCounted(std::nullopt); });
}

PELLIX_API HRESULT DllUnregisterServer() {
  return Guarded([] { return UnregisterServerCounted(std::nullopt); });
}

}  // extern "C"
