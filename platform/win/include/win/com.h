// The COM runtime in-process: initialisation, task memory, and the class table behind
// CoCreateInstance.
//
// Classes are registered by the library that defines them, usually from a static object:
//
//   static win::ClassRegistration reg(CLSID_Thing, u"Vendor.Thing.1", &Thing::CreateInstance);
//
// The table never loads a library; a CLSID is creatable only when some loaded code registered it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/guid.h"
#include "win/types.h"
#include "win/unknown.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Nothing to set up here: S_OK on a thread's first call, S_FALSE on later ones.
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);  // null accepted

// Creates an object of a registered class (REGDB_E_CLASSNOTREG when none is registered or it
// is suspended, or when dwClsContext names no in-process context).  *ppv is null on failure.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
// The class object (IClassFactory) of a registered class.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
// ProgID -> CLSID: the class table first (ProgIDs match without regard to case), then the
// registry (HKEY_CLASSES_ROOT\<ProgID>\CLSID, following CurVer).  CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// CLSID -> its first ProgID (class table, then HKEY_CLASSES_ROOT\CLSID\{...}\ProgID), as a
// CoTaskMemAlloc'd text.  REGDB_E_CLASSNOTREG when unknown.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);
// Puts an object in its running state: nothing to do in-process.
HRESULT OleRun(IUnknown* pUnknown);
// Sleeps for ms milliseconds.
void Sleep(DWORD ms);

namespace win {

// Creates an instance: the class factory's CreateInstance without the factory.
using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// Registers a class under its CLSID with any number of ProgIDs (the first is the one
// ProgIDFromCLSID gives).  A class registered again replaces the earlier entry.
HRESULT RegisterClass(REFCLSID clsid, CreateInstanceFn create,
                      std::vector<std::u16string> progids = {});
// The same with a class object of the caller's; the table keeps a reference to it.
HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory,
                            std::vector<std::u16string> progids = {});
// Adds a ProgID to a registered class.
HRESULT AddProgid(REFCLSID clsid, std::u16string_view progid);
// Removes the class from the table (S_FALSE when it was not there).
HRESULT UnregisterClass(REFCLSID clsid);
bool IsClassRegistered(REFCLSID clsid);

// Test seam: a suspended class stays in the table but cannot be created or found, as if it
// were not installed.  Suspensions nest.
void SuspendClass(REFCLSID clsid);
void ResumeClass(REFCLSID clsid);

// Suspends a class for the lifetime of the object.
class ClassSuspension {
 public:
  explicit ClassSuspension(REFCLSID clsid) : clsid_(clsid) { SuspendClass(clsid_); }
  ~ClassSuspension() { ResumeClass(clsid_); }
  ClassSuspension(const ClassSuspension&) = delete;
  ClassSuspension& operator=(const ClassSuspension&) = delete;

 private:
  CLSID clsid_;
};

// Registers a class at construction (static initialisation) and removes it at destruction.
class ClassRegistration {
 public:
  ClassRegistration(REFCLSID clsid, CreateInstanceFn create,
                    std::vector<std::u16string> progids = {})
      : clsid_(clsid) {
    RegisterClass(clsid, create, std::move(progids));
  }
  ClassRegistration(REFCLSID clsid, CreateInstanceFn create, std::u16string progid)
      : ClassRegistration(clsid, create, std::vector<std::u16string>{std::move(progid)}) {}
  ~ClassRegistration() { UnregisterClass(clsid_); }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  CLSID clsid_;
};

// A class factory over a create function.  OnLock (optional) is called with +1 for every
// LockServer(TRUE) and -1 for every LockServer(FALSE).
HRESULT CreateClassFactory(CreateInstanceFn create, void (*OnLock)(int delta), IClassFactory** out);

// Test seam: the next `count` allocations of BSTRs, SAFEARRAYs and task memory after `skip`
// successful ones fail (count -1: all of them).  reset with FailAllocations(0, 0).
void FailAllocations(int skip, int count);

// The base name (after the last '/' or '\\') of the loaded file that holds `address`, e.g. a
// function of a shared library; empty when unknown.
std::string ModuleFileName(const void* address);
// The full path of the same file; empty when unknown.
std::string ModulePath(const void* address);

}  // namespace win
