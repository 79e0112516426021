/*
 * Writes and removes the registry entries through which COM finds the module's classes and type
 * library, and counts registrations in the registry itself. ClassScript describes a class's
 * entries as a tree of ScriptKey, which RegisterKeys writes and UnregisterKeys deletes; the type
 * library is written by the same walk but has its own teardown. Each class keeps a count under
 * InprocServer32 and the library keeps one under its Win32 key, and entries are deleted when their
 * count reaches 0. The server-wide functions handle the library and, when given no index, also run
 * the per-class function over the object map.
 */
#include "registration.h"

#include "classes.h"
#include "com_util.h"
#include <pellix/pellix.h>

#include <win/com.h>
#include <win/registry.h>
#include <win/utf.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace pellix {

namespace {

// ---------------------------------------------------------------------------------------------
// Registry access under HKEY_CLASSES_ROOT.

constexpr std::u16string_view kRefCount = u"RefCount";

// Owns one registry handle and closes it on destruction. Open or Create is meant to be called once
// per object, as either one overwrites h_ without closing an earlier handle.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }

  // Fails when the key is missing, where Create would make it. The copy into p supplies the
  // terminating null that a string_view does not promise.
  bool Open(std::u16string_view path) {
    const std::u16string p(path);
    return RegOpenKeyEx(HKEY_CLASSES_ROOT, p.c_str(), 0, KEY_ALL_ACCESS, &h_) == ERROR_SUCCESS;
  }
  // An existing key is opened with its values intact, which is how a count survives a repeated
  // registration.
  LONG Create(std::u16string_view path) {
    const std::u16string p(path);
    return RegCreateKeyEx(HKEY_CLASSES_ROOT, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &h_, nullptr);
  }
  // A value that is missing, unreadable or not REG_DWORD reads as 0.
  uint32_t ReadCount() const {
    const std::u16string name(kRefCount);
    DWORD type = 0;
    uint32_t value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueEx(h_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
      return 0;
    // The size is checked too, so a value marked REG_DWORD but shorter than four bytes is not
    // taken as a count.
    if (type != REG_DWORD || size != sizeof(value)) return 0;
    return value;
  }
  LONG WriteCount(uint32_t value) {
    const std::u16string name(kRefCount);
    return RegSetValueEx(h_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof(value));
  }
  LONG DeleteCount() {
    const std::u16string name(kRefCount);
    return RegDeleteValue(h_, name.c_str());
  }
  // `name` empty sets the default value.
  LONG SetText(std::u16string_view name, std::u16string_view text) {
    const std::u16string n(name), t(text);
    // The size is in bytes and includes the terminating null, as REG_SZ expects: "Apartment" has 9
    // characters and is stored as (9 + 1) * 2 = 20 bytes.
    return RegSetValueEx(h_, name.empty() ? nullptr : n.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(t.c_str()),
                         static_cast<DWORD>((t.size() + 1) * sizeof(char16_t)));
  }

 private:
  HKEY h_ = nullptr;
};

LONG DeleteTree(std::u16string_view path) {
  const std::u16string p(path);
  return RegDeleteTree(HKEY_CLASSES_ROOT, p.c_str());
}

// True when the key exists and holds neither subkeys nor values.
bool IsEmptyKey(std::u16string_view path) {
  const std::u16string p(path);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  const LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Raises a count by one; a count at its maximum stays there.
uint32_t Raised(uint32_t count) {
  // Wrapping from 4294967295 to 0 would make a much-registered entry look unregistered.
  return count == std::numeric_limits<uint32_t>::max() ? count : count + 1;
}

// Lowers a count and stores the result: above 1 less one, exactly 1 deletes the value, 0 stays.
uint32_t LowerAndStore(Key& key, uint32_t count) {
  // A count of 3 is stored as 2 and returned as 2. A count of 1 loses its value and returns 0, so
  // a caller sees the same 0 for the last registration and for one that was never counted.
  if (count > 1) {
    key.WriteCount(count - 1);
    return count - 1;
  }
  if (count == 1) key.DeleteCount();
  return 0;
}

// The narrow code page of this platform is UTF-8.
std::u16string Widen(std::string_view narrow) { return win::Utf8ToUtf16Lossy(narrow); }

std::u16string GuidText(const GUID& guid) {
  // The text form with braces and hyphens takes 38 characters and a null, 39 in all, so 40 is
  // enough.
  char16_t buffer[40] = {};
  StringFromGUID2(guid, buffer, 40);
  return buffer;
}

// ---------------------------------------------------------------------------------------------
// Registry scripts: the keys each class writes under HKEY_CLASSES_ROOT.

struct ScriptValue {
  std::u16string name;  // empty: the key's default value
  std::u16string text;
};

struct ScriptKey {
  std::u16string name;
  // Looked at only when the walk reaches this key; below a key without the flag the whole tree is
  // deleted, whatever its subkeys say.
  bool noRemove = false;     // kept on unregistration (only its subkeys go)
  bool forceRemove = false;  // deleted and written afresh on registration
  std::vector<ScriptValue> values;
  std::vector<ScriptKey> subkeys;
};

// Builds three top-level keys. For TopologyParser they are Pellix.TopologyParser.1,
// Pellix.TopologyParser and CLSID, with the class's own key below the last. Registration and
// unregistration both use this result, so what is written and what is deleted stay in step.
std::vector<ScriptKey> ClassScript(const ClassEntry& entry, std::u16string_view relativePath) {
  const std::u16string name = entry.name;
  const std::u16string description = name + u" Class";
  const std::u16string clsid = GuidText(*entry.clsid);
  const std::u16string progId = u"Pellix." + name;
  const std::u16string progIdVersioned = progId + u".1";

  ScriptKey versioned{progIdVersioned,
                      false,
                      false,
                      {{u"", description}},
                      {{u"CLSID", false, false, {{u"", clsid}}, {}}}};
  ScriptKey independent{progId,
                        false,
                        false,
                        {{u"", description}},
                        {{u"CLSID", false, false, {{u"", clsid}}, {}},
                         {u"CurVer", false, false, {{u"", progIdVersioned}}, {}}}};
  ScriptKey classKey{
      clsid,
      false,
      false,
      {{u"", description}},
      {{u"ProgID", false, false, {{u"", u"Halvard." + progIdVersioned}}, {}},
       {u"VersionIndependentProgID", false, false, {{u"", u"Halvard." + progId}}, {}},
       {u"Programmable", false, true, {}, {}},
       {u"InprocServer32",
        false,
        false,
        {{u"", std::u16string(relativePath)}, {u"ThreadingModel", u"Apartment"}},
        {}},
       {u"TypeLib", false, false, {{u"", GuidText(LIBID_PELLIXLib)}}, {}}}};
  // CLSID is shared by every class on the system, so it is marked noRemove: unregistering deletes
  // the class's own key beneath it and leaves the rest.
  ScriptKey clsidRoot{u"CLSID", true, false, {}, {std::move(classKey)}};
  return {std::move(versioned), std::move(independent), std::move(clsidRoot)};
}

HRESULT FromRegistryError(LONG error) {
  // Wraps a system error as a failing HRESULT: 5, access denied, becomes 0x80070005.
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// Works depth first, each key with its values before its subkeys, and stops at the first error.
// Keys written before the error stay; nothing is rolled back here.
HRESULT RegisterKeys(const std::u16string& parent, const std::vector<ScriptKey>& keys) {
  for (const ScriptKey& k : keys) {
    const std::u16string path = parent.empty() ? k.name : parent + u"\\" + k.name;
    // Has to come before Create, or the key just made would be deleted along with the old content.
    if (k.forceRemove) DeleteTree(path);
    Key key;
    LONG error = key.Create(path);
    if (error != ERROR_SUCCESS) return FromRegistryError(error);
    for (const ScriptValue& v : k.values) {
      error = key.SetText(v.name, v.text);
      if (error != ERROR_SUCCESS) return FromRegistryError(error);
    }
    HRESULT hr = RegisterKeys(path, k.subkeys);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void UnregisterKeys(const std::u16string& parent, const std::vector<ScriptKey>& keys) {
  // Results of DeleteTree are ignored, so a key that is already gone does not keep the others from
  // being removed.
  for (const ScriptKey& k : keys) {
    const std::u16string path = parent.empty() ? k.name : parent + u"\\" + k.name;
    if (k.noRemove)
      UnregisterKeys(path, k.subkeys);
    else
      DeleteTree(path);
  }
}

// ---------------------------------------------------------------------------------------------
// The type library: its attributes and its registry entries.

struct TypeLibAttributes {
  GUID guid;
  uint16_t major;
  uint16_t minor;
  LCID lcid;
};

// Major 1, minor 0 and locale 0 give the path TypeLib\{LIBID}\1.0\0. RegisterTypeLibAt spells out
// the locale key and the interfaces' Version value as literals, so a change here has to be
// repeated there.
constexpr TypeLibAttributes kTypeLib = {LIBID_PELLIXLib, 1, 0, 0};
constexpr std::u16string_view kTypeLibHelp = u"Pellix 1.0 Type Library";
// The proxy/stub class of dual interfaces marshalled through the type library.
constexpr GUID kOleAutomationProxy = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// TypeLib\{LIBID}\1.0
std::u16string TypeLibVersionKey() {
  const std::string version = std::to_string(kTypeLib.major) + "." + std::to_string(kTypeLib.minor);
  return u"TypeLib\\" + GuidText(kTypeLib.guid) + u"\\" + Widen(version);
}

// Writes the library's keys and its interfaces' keys.  Values already under the library's
// Win32 key (its registration count) are kept.
HRESULT RegisterTypeLibAt(std::u16string_view path, std::u16string_view helpDir) {
  const std::u16string version = TypeLibVersionKey();
  const std::u16string libid = GuidText(kTypeLib.guid);
  std::vector<ScriptKey> keys;
  // No key here sets forceRemove, so writing the library again replaces its path but leaves the
  // RefCount value beside it.
  keys.push_back(
      {version,
       false,
       false,
       {{u"", std::u16string(kTypeLibHelp)}},
       {{u"FLAGS", false, false, {{u"", u"0"}}, {}},
        {u"HELPDIR", false, false, {{u"", std::u16string(helpDir)}}, {}},
        {u"0", false, false, {}, {{u"win32", false, false, {{u"", std::u16string(path)}}, {}}}}}});
  for (const ClassEntry& entry : ObjectMap()) {
    const std::u16string proxy = GuidText(kOleAutomationProxy);
    keys.push_back({u"Interface\\" + GuidText(*entry.iid),
                    false,
                    false,
                    {{u"", entry.interfaceName}},
                    {{u"ProxyStubClsid", false, false, {{u"", proxy}}, {}},
                     {u"ProxyStubClsid32", false, false, {{u"", proxy}}, {}},
                     {u"TypeLib", false, false, {{u"", libid}, {u"Version", u"1.0"}}, {}}}});
  }
  return RegisterKeys(u"", keys);
}

HRESULT UnregisterTypeLib() {
  for (const ClassEntry& entry : ObjectMap()) DeleteTree(u"Interface\\" + GuidText(*entry.iid));
  DeleteTree(TypeLibVersionKey());
  const std::u16string library = u"TypeLib\\" + GuidText(kTypeLib.guid);
  // The key above the version may still hold another version of the library, so it goes only when
  // nothing is left in it.
  if (IsEmptyKey(library)) DeleteTree(library);
  return S_OK;
}

// The module's full path, as the system names it (empty when it cannot tell).
std::string ModulePath() {
  // The address of a function in this library picks the module, so the result is the library's
  // path and not that of the program that loaded it.
  return win::ModulePath(reinterpret_cast<const void*>(&UpdateRegistryCounted));
}

std::u16string BaseName(std::string_view path) {
  // Accepts either separator: /usr/lib/libpellix.so gives libpellix.so, and a path without a
  // separator is returned whole.
  const size_t cut = path.find_last_of("/\\");
  return Widen(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The path under which the type library is registered: the bare file name, followed by the
// resource index when one is given.
std::u16string TypeLibFileName(const std::optional<std::string>& index) {
  // The index is appended as it stands, so it has to bring its own separator: "\2" turns
  // libpellix.so into libpellix.so\2.
  return BaseName(ModulePath()) + (index ? Widen(*index) : std::u16string());
}

// The library's Win32 key: TypeLib\{LIBID}\1.0\0\Win32.
std::u16string TypeLibCountKey() {
  // Spelled Win32 here and win32 in RegisterTypeLibAt; registry key names ignore case, so both
  // reach the same key.
  const std::string narrow = std::to_string(kTypeLib.major) + "." + std::to_string(kTypeLib.minor) +
                             "\\" + std::to_string(kTypeLib.lcid) + "\\Win32";
  return u"TypeLib\\" + GuidText(kTypeLib.guid) + u"\\" + Widen(narrow);
}

const ClassEntry* FindClass(const CLSID& clsid) {
  for (const ClassEntry& entry : ObjectMap())
    if (*entry.clsid == clsid) return &entry;
  return nullptr;
}

}  // namespace

std::u16string ModuleFileName() { return BaseName(ModulePath()); }

// Tests only that the Win32 key exists, not its path or count. ParserObject::DispatchReady
// remembers a success but asks again after a failure, so registering later takes effect on objects
// already alive.
HRESULT TypeLibraryRegistered() {
  return win::RegKeyExists(HKEY_CLASSES_ROOT, TypeLibCountKey()) ? S_OK : TYPE_E_LIBNOTREGISTERED;
}

// Registers or unregisters one class. A first registration writes the keys and sets the count to
// 1, a second rewrites them and sets it to 2; the first unregistration then only lowers it to 1,
// and the next one deletes the keys.
HRESULT UpdateRegistryCounted(const CLSID& clsid, bool register_) {
  win::RegistryTransaction transaction;
  const ClassEntry* entry = FindClass(clsid);
  if (!entry) return E_FAIL;
  const std::u16string relativePath = ModuleFileName();
  const std::vector<ScriptKey> script = ClassScript(*entry, relativePath);
  HRESULT result = S_OK;
  if (register_) {
    result = RegisterKeys(u"", script);
    if (FAILED(result)) return result;
  }
  Key key;
  // The count lives in this key, so registration has to write the script first. When
  // unregistering, a missing key means the class is not registered, and the call ends in E_FAIL
  // with nothing deleted.
  if (!key.Open(u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32")) return E_FAIL;
  uint32_t count = key.ReadCount();
  if (register_) {
    key.WriteCount(Raised(count));
    return result;
  }
  count = LowerAndStore(key, count);
  // A count that was already 0 also ends here, so keys that carry no count are removed by one
  // unregistration.
  if (count == 0) UnregisterKeys(u"", script);
  return S_OK;
}

// With an index only the type library is registered and counted; the classes are left alone.
// UpdateRegistryCounted opens a transaction of its own while this one is held, so the lock has to
// allow nesting on one thread.
HRESULT RegisterServerCounted(const std::optional<std::string>& typeLibIndex) {
  // One lock over the whole registration: two registrations at once cannot lose a count.
  win::RegistryTransaction transaction;
  if (!typeLibIndex) {
    for (const ClassEntry& entry : ObjectMap()) {
      HRESULT hr = UpdateRegistryCounted(*entry.clsid, true);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = RegisterTypeLibAt(Widen(ModulePath()), u"");
    if (FAILED(hr)) return hr;
  }
  // The library is registered again under the bare file name; one retry after a short pause.
  const std::u16string fileName = TypeLibFileName(typeLibIndex);
  if (FAILED(RegisterTypeLibAt(fileName, u""))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(172));
    RegisterTypeLibAt(fileName, u"");
  }
  Key key;
  if (!key.Open(TypeLibCountKey())) return E_FAIL;
  // Raised once per call, although the library may have been written twice above, so one
  // unregistration balances one registration.
  key.WriteCount(Raised(key.ReadCount()));
  return S_OK;
}

// Lowers the library's count first, since that decides between teardown and rewriting. From 2 it
// drops to 1, the library is written again under its file name and the result is S_FALSE; from 1
// it drops to 0, the library's keys are deleted and the result is S_OK.
HRESULT UnregisterServerCounted(const std::optional<std::string>& typeLibIndex) {
  win::RegistryTransaction transaction;
  uint32_t count = 0;
  {
    // The inner block closes this handle before UnregisterTypeLib deletes the tree that the key
    // belongs to.
    Key key;
    if (!key.Open(TypeLibCountKey())) return E_FAIL;
    count = LowerAndStore(key, key.ReadCount());
  }
  if (!typeLibIndex) {
    // Each class follows its own count, so a class may stay registered after the library is gone,
    // or the reverse. Results are ignored, so a class that is not registered does not stop the
    // rest.
    for (const ClassEntry& entry : ObjectMap()) UpdateRegistryCounted(*entry.clsid, false);
  }
  HRESULT hr =
      count == 0 ? UnregisterTypeLib() : RegisterTypeLibAt(TypeLibFileName(typeLibIndex), u"");
  if (SUCCEEDED(hr)) hr = count != 0 ? S_FALSE : S_OK;
  return hr;
}

}  // namespace pellix
