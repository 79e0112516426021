/*
 * Serves COM activation and ProgID lookups from one shared table of class factories keyed by
 * CLSID. Registration stores a factory with its ProgIDs; CoCreateInstance gets the factory through
 * CoGetClassObject and asks it for the object. ProgID lookups try the table first and then the
 * registry. One mutex guards the entries and the suspension counts, and activation calls into a
 * factory only after releasing it. A suspended class keeps its entry, but lookups treat it as
 * absent.
 */
#include "win/com.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

#include "win/registry.h"
#include "win/utf.h"

namespace {

struct Entry {
  win::ComPtr<IClassFactory> factory;
  std::vector<std::u16string> progids;
  // Copy of the class's count in pending_suspensions; any nonzero value hides the class.
  int suspended = 0;
};

struct ClassTable {
  std::mutex mutex;
  std::map<CLSID, Entry> entries;
  // Suspensions of classes not (yet) registered, kept so registration does not lift them.
  std::map<CLSID, int> pending_suspensions;
};

ClassTable& table() {
  static ClassTable* t = new ClassTable;  // never destroyed: registrations may outlive statics
  return *t;
}

class DefaultFactory final : public win::ComObject<DefaultFactory, IClassFactory> {
 public:
  DefaultFactory(win::CreateInstanceFn create, void (*OnLock)(int))
      : create_(create), on_lock_(OnLock) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // outer is passed on unchecked, so accepting or refusing aggregation is up to the create
    // function.
    return create_(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    // The callback receives a change, +1 or -1, not a total.
    if (on_lock_) on_lock_(lock ? 1 : -1);
    return S_OK;
  }

 private:
  win::CreateInstanceFn create_;
  void (*on_lock_)(int);
};

// Nesting depth of CoInitializeEx on this thread; here it only decides between S_OK and S_FALSE.
thread_local int t_init_count = 0;

HRESULT RegisterEntry(REFCLSID clsid, win::ComPtr<IClassFactory> factory,
                      std::vector<std::u16string> progids) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Registering a CLSID again reuses its entry and replaces both the factory and the whole ProgID
  // list.
  Entry& e = t.entries[clsid];
  e.factory = std::move(factory);
  e.progids = std::move(progids);
  auto p = t.pending_suspensions.find(clsid);
  // A class suspended before it was registered starts out hidden, with the full count still to be
  // resumed.
  e.suspended = p == t.pending_suspensions.end() ? e.suspended : p->second;
  return S_OK;
}

bool FindProgid(std::u16string_view progid, CLSID& out) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& [clsid, e] : t.entries) {
    // Skipping instead of stopping lets another class with the same ProgID answer. The map is
    // ordered by CLSID, so the lowest matching CLSID wins.
    if (e.suspended) continue;
    for (auto& p : e.progids)
      if (win::IEquals(p, progid)) {
        out = clsid;
        return true;
      }
  }
  return false;
}

}  // namespace

HRESULT CoInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
HRESULT CoInitializeEx(LPVOID, DWORD) { return t_init_count++ == 0 ? S_OK : S_FALSE; }
void CoUninitialize() {
  if (t_init_count > 0) --t_init_count;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD ctx, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only in-process activation is offered; a context without any such bit finds no class.
  if (!(ctx & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  win::ComPtr<IClassFactory> factory;
  {
    ClassTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(rclsid);
    if (it == t.entries.end() || it->second.suspended || !it->second.factory)
      return REGDB_E_CLASSNOTREG;
    // This copy holds its own reference, so the factory survives if another thread unregisters the
    // class once the lock is gone.
    factory = it->second.factory;
  }
  return factory->QueryInterface(riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD ctx, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  win::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, ctx, nullptr, IID_IClassFactory, factory.OutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  // The caller gets null on failure even if the factory left something in *ppv.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, LPCLSID out) {
  if (!progid || !out) return E_INVALIDARG;
  *out = CLSID_NULL;
  std::u16string_view name(progid);
  if (name.empty()) return CO_E_CLASSSTRING;
  if (FindProgid(name, *out)) return S_OK;
  // The registry: <ProgID>\CLSID, or <ProgID>\CurVer naming the versioned ProgID.
  std::u16string current(name);
  // The first pass tries the name itself, the second the name its CurVer gave. If "A.B" has no
  // CLSID but CurVer says "A.B.1", the second pass reads "A.B.1\CLSID". Longer chains are not
  // followed, which also ends a CurVer loop.
  for (int hop = 0; hop < 2; ++hop) {
    // A backslash would turn the name into a path to some deeper key. The test is inside the loop
    // so that it covers the CurVer text too.
    if (current.find(u'\\') != std::u16string::npos) break;
    if (auto text = win::RegGetString(HKEY_CLASSES_ROOT, current + u"\\CLSID", u"")) {
      if (win::ParseGuid(*text, *out)) return S_OK;
      *out = CLSID_NULL;
      // A CLSID value that does not parse ends the search; CurVer is not tried after it.
      return CO_E_CLASSSTRING;
    }
    auto cur = win::RegGetString(HKEY_CLASSES_ROOT, current + u"\\CurVer", u"");
    if (!cur || cur->empty()) break;
    current = *cur;
  }
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::u16string progid;
  {
    ClassTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(clsid);
    // The first ProgID is the one reported, so names appended by AddProgid do not change the
    // answer unless the list was empty.
    if (it != t.entries.end() && !it->second.suspended && !it->second.progids.empty())
      progid = it->second.progids.front();
  }
  if (progid.empty()) {
    auto text = win::RegGetString(HKEY_CLASSES_ROOT,
                                  u"CLSID\\" + win::ToU16String(clsid) + u"\\ProgID", u"");
    if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
    progid = *text;
  }
  // The caller owns this block and frees it with CoTaskMemFree; the extra unit is for the NUL.
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((progid.size() + 1) * sizeof(OLECHAR)));
  if (!p) return E_OUTOFMEMORY;
  std::memcpy(p, progid.data(), progid.size() * sizeof(OLECHAR));
  p[progid.size()] = 0;
  *out = p;
  return S_OK;
}

HRESULT OleRun(IUnknown*) { return S_OK; }

namespace win {

HRESULT CreateClassFactory(CreateInstanceFn create, void (*OnLock)(int), IClassFactory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!create) return E_INVALIDARG;
  return DefaultFactory::Create(nullptr, IID_IClassFactory, reinterpret_cast<void**>(out), create,
                                OnLock);
}

HRESULT RegisterClass(REFCLSID clsid, CreateInstanceFn create,
                      std::vector<std::u16string> progids) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = CreateClassFactory(create, nullptr, factory.Out());
  if (FAILED(hr)) return hr;
  return RegisterEntry(clsid, std::move(factory), std::move(progids));
}

HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory,
                            std::vector<std::u16string> progids) {
  if (!factory) return E_INVALIDARG;
  return RegisterEntry(clsid, ComPtr<IClassFactory>::Retain(factory), std::move(progids));
}

HRESULT AddProgid(REFCLSID clsid, std::u16string_view progid) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(clsid);
  if (it == t.entries.end()) return REGDB_E_CLASSNOTREG;
  it->second.progids.emplace_back(progid);
  return S_OK;
}

HRESULT UnregisterClass(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;  // released outside the lock
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(clsid);
  if (it == t.entries.end()) return S_FALSE;
  // Moved out before the erase, so the entry's reference is not dropped under the lock. factory is
  // declared before the lock and therefore destroyed after it; a factory destructor that calls
  // back into this table would otherwise deadlock.
  factory = std::move(it->second.factory);
  t.entries.erase(it);
  return S_OK;
}

bool IsClassRegistered(REFCLSID clsid) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(clsid);
  return it != t.entries.end() && !it->second.suspended;
}

void SuspendClass(REFCLSID clsid) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The count is kept here for registered classes as well, so it survives unregistering and
  // registering again.
  int n = ++t.pending_suspensions[clsid];
  auto it = t.entries.find(clsid);
  if (it != t.entries.end()) it->second.suspended = n;
}

void ResumeClass(REFCLSID clsid) {
  ClassTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto p = t.pending_suspensions.find(clsid);
  // A resume without a matching suspend does nothing.
  if (p == t.pending_suspensions.end()) return;
  // Suspensions nest: after two suspends, the first resume leaves 1 and the class hidden, and the
  // second reaches 0, drops the record and shows the class again.
  int n = --p->second;
  if (n <= 0) t.pending_suspensions.erase(p);
  auto it = t.entries.find(clsid);
  if (it != t.entries.end()) it->second.suspended = n > 0 ? n : 0;
}

std::string ModulePath(const void* address) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded module; the result is then an empty
  // string.
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

std::string ModuleFileName(const void* address) {
  std::string path = ModulePath(address);
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace win
