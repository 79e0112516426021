/*
 * Serves type libraries from descriptions held in memory instead of files on disk, and records
 * them in the registry. AddTypeLibrary binds a description to a module's base name, and
 * LoadTypeLibEx looks that name up and wraps the description in a TypeLib object. RegisterTypeLib
 * stores the path under the library's version, language and platform, together with keys for its
 * interfaces; LoadRegTypeLib reads that path back and loads by it, so the name must be bound at
 * that time. Registering and unregistering each run inside one RegistryTransaction.
 */
#include "win/typelib.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "win/com.h"
#include "win/registry.h"
#include "win/utf.h"

namespace win {
namespace {

std::u16string ascii(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

std::u16string VersionText(WORD major, WORD minor) {
  char buf[24];
  // Two 16-bit numbers need at most 11 characters, as in 65535.65535.
  std::snprintf(buf, sizeof buf, "%u.%u", unsigned(major), unsigned(minor));
  return ascii(buf);
}

const char16_t* PlatformName(SYSKIND k) {
  switch (k) {
    case SYS_WIN16:
      return u"win16";
    case SYS_MAC:
      return u"mac";
    case SYS_WIN64:
      return u"win64";
    default:
      return u"win32";
  }
}

std::u16string VersionKey(REFGUID libid, WORD major, WORD minor) {
  return u"TypeLib\\" + ToU16String(libid) + u"\\" + VersionText(major, minor);
}

// The map holds bare pointers: a description must stay valid while it is bound, and as long as a
// TypeLib made from it lives.
struct Bindings {
  std::mutex mutex;
  std::map<std::u16string, const TypeLibDescription*> by_name;  // folded base names
};
Bindings& bindings() {
  // Never deleted, so the map can still be used while other static objects are destroyed at exit.
  static auto* b = new Bindings;
  return *b;
}

// "dir/lib.so", "C:\dir\lib.dll\2" -> "lib.so", "lib.dll"
std::u16string BaseName(std::u16string_view path) {
  std::size_t cut = path.find_last_of(u'\\');
  // In C:\dir\lib.dll\2 the last part is all digits, so it is cut off first, leaving
  // C:\dir\lib.dll, and the second search leaves lib.dll. The size test keeps a trailing backslash
  // from counting as an empty run of digits.
  if (cut != std::u16string_view::npos && cut + 1 < path.size()) {
    std::u16string_view tail = path.substr(cut + 1);
    bool digits = true;
    for (char16_t c : tail) digits = digits && c >= u'0' && c <= u'9';
    if (digits) path = path.substr(0, cut);
  }
  cut = path.find_last_of(u"/\\");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

class TypeLib final : public ComObject<TypeLib, ITypeLib> {
 public:
  explicit TypeLib(const TypeLibDescription* d) : d_(d) {}

  UINT GetTypeInfoCount() override { return static_cast<UINT>(d_->interfaces.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index >= d_->interfaces.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeInfoDescription& t = d_->interfaces[index];
    return CreateTableTypeInfo(t.members, t.name, t.help, out);
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    for (UINT i = 0; i < d_->interfaces.size(); ++i)
      if (d_->interfaces[i].iid == guid) return GetTypeInfo(i, out);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** out) override {
    if (!out) return E_INVALIDARG;
    // The caller owns this block until handing it back to ReleaseTLibAttr.
    auto* a = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    if (!a) return E_OUTOFMEMORY;
    *a = TLIBATTR{d_->libid, d_->lcid, d_->syskind, d_->major, d_->minor, d_->flags};
    *out = a;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* a) override { CoTaskMemFree(a); }
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* ctx, BSTR* file) override {
    const char16_t* n;
    const char16_t* h;
    // Index -1 stands for the library itself, as in COM; 0 and up pick an interface.
    if (index == -1) {
      n = d_->name;
      h = d_->help;
    } else if (index >= 0 && static_cast<std::size_t>(index) < d_->interfaces.size()) {
      n = d_->interfaces[index].name;
      h = d_->interfaces[index].help;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    // Each output is optional; the strings are new and belong to the caller.
    if (name) *name = n ? SysAllocString(n) : nullptr;
    if (doc) *doc = h ? SysAllocString(h) : nullptr;
    if (ctx) *ctx = 0;
    if (file) *file = nullptr;
    return S_OK;
  }

  const TypeLibDescription* description() const { return d_; }

 private:
  const TypeLibDescription* d_;
};

LONG SetDefault(HKEY root, const std::u16string& path, std::u16string_view text) {
  return RegSetString(root, path, u"", text);
}

}  // namespace

HRESULT AddTypeLibrary(std::u16string_view ModuleFileName, const TypeLibDescription* description) {
  if (!description) return E_INVALIDARG;
  Bindings& b = bindings();
  std::lock_guard<std::mutex> lock(b.mutex);
  // Directory and case play no part, so binding a second module with the same base name replaces
  // the first.
  b.by_name[FoldCase(BaseName(ModuleFileName))] = description;
  return S_OK;
}

void RemoveTypeLibrary(std::u16string_view ModuleFileName) {
  Bindings& b = bindings();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.by_name.erase(FoldCase(BaseName(ModuleFileName)));
}

HRESULT CreateTypeLibrary(const TypeLibDescription* description, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!description) return E_INVALIDARG;
  return TypeLib::Create(nullptr, IID_ITypeLib, reinterpret_cast<void**>(out), description);
}

std::u16string TypeLibraryKey(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", unsigned(lcid));
  // The language goes in as hex without leading zeros: LCID 1033 for version 2.1 on SYS_WIN64 ends
  // the key in \2.1\409\win64.
  return VersionKey(libid, major, minor) + u"\\" + ascii(buf) + u"\\" + PlatformName(syskind);
}

bool IsTypeLibraryRegistered(REFGUID libid, WORD major, WORD minor, LCID lcid) {
  return RegKeyExists(HKEY_CLASSES_ROOT, TypeLibraryKey(libid, major, minor, lcid));
}

}  // namespace win

HRESULT LoadTypeLibEx(LPCOLESTR file, REGKIND kind, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!file) return E_INVALIDARG;
  const win::TypeLibDescription* d = nullptr;
  {
    // The lock covers just the lookup; creating and registering run without it.
    win::Bindings& b = win::bindings();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto it = b.by_name.find(win::FoldCase(win::BaseName(file)));
    if (it != b.by_name.end()) d = it->second;
  }
  if (!d) return TYPE_E_CANTLOADLIBRARY;
  HRESULT hr = win::CreateTypeLibrary(d, out);
  if (FAILED(hr)) return hr;
  // Other kinds, REGKIND_DEFAULT included, load without touching the registry.
  if (kind == REGKIND_REGISTER) {
    hr = RegisterTypeLib(*out, file, nullptr);
    // The library exists already, so it must be released and the output cleared, or the caller
    // would get an object along with an error.
    if (FAILED(hr)) {
      (*out)->Release();
      *out = nullptr;
      return hr;
    }
  }
  return S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** out) {
  return LoadTypeLibEx(file, REGKIND_NONE, out);
}

HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT major, USHORT minor, LCID lcid, BSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  // Looks for this exact version and language under the default platform; a newer minor version is
  // not tried.
  auto text =
      win::RegGetString(HKEY_CLASSES_ROOT, win::TypeLibraryKey(guid, major, minor, lcid), u"");
  if (!text) return TYPE_E_LIBNOTREGISTERED;
  *path = win::BstrAlloc(*text);
  return *path ? S_OK : E_OUTOFMEMORY;
}

HRESULT LoadRegTypeLib(REFGUID guid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  BSTR path = nullptr;
  HRESULT hr = QueryPathOfRegTypeLib(guid, major, minor, lcid, &path);
  if (FAILED(hr)) return hr;
  // The stored path serves only for its base name, so a library registered by another process
  // loads only if this one has bound that name too.
  hr = LoadTypeLib(path, out);
  SysFreeString(path);
  return hr;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpdir) {
  if (!lib || !path) return E_INVALIDARG;
  TLIBATTR* a = nullptr;
  HRESULT hr = lib->GetLibAttr(&a);
  if (FAILED(hr)) return hr;
  // Copied so that the block can be given back before the steps that may return early.
  TLIBATTR attr = *a;
  lib->ReleaseTLibAttr(a);
  BSTR name = nullptr, doc = nullptr;
  hr = lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // Bstr takes over both strings here, so each return below frees them.
  win::Bstr lib_name = win::Bstr::Attach(name), lib_doc = win::Bstr::Attach(doc);

  // Opened after the calls on lib, so the registry lock is not held while they run.
  win::RegistryTransaction txn;
  if (txn.status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  std::u16string libid = win::ToU16String(attr.guid);
  std::u16string vkey = win::VersionKey(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum);
  std::u16string version = win::VersionText(attr.wMajorVerNum, attr.wMinorVerNum);
  char flags[16];
  std::snprintf(flags, sizeof flags, "%u", unsigned(attr.wLibFlags));
  // The chain stops at the first failed write; ok then skips the interfaces and leads to the
  // rollback.
  bool ok =
      win::SetDefault(HKEY_CLASSES_ROOT, vkey,
                      lib_doc.Empty() ? lib_name.View() : lib_doc.View()) == ERROR_SUCCESS &&
      win::SetDefault(HKEY_CLASSES_ROOT, vkey + u"\\FLAGS", win::ascii(flags)) == ERROR_SUCCESS &&
      win::SetDefault(HKEY_CLASSES_ROOT, vkey + u"\\HELPDIR", helpdir ? helpdir : u"") ==
          ERROR_SUCCESS &&
      win::SetDefault(HKEY_CLASSES_ROOT,
                      win::TypeLibraryKey(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum,
                                          attr.lcid, attr.syskind),
                      path) == ERROR_SUCCESS;
  std::u16string psclsid = win::ToU16String(CLSID_PSOAInterface);
  // Interface identifiers are known for libraries described here.
  if (auto* ours = dynamic_cast<win::TypeLib*>(lib)) {
    for (const win::TypeInfoDescription& t : ours->description()->interfaces) {
      if (!ok) break;
      std::u16string ikey = u"Interface\\" + win::ToU16String(t.iid);
      ok = win::SetDefault(HKEY_CLASSES_ROOT, ikey, t.name ? t.name : u"") == ERROR_SUCCESS &&
           win::SetDefault(HKEY_CLASSES_ROOT, ikey + u"\\ProxyStubClsid", psclsid) ==
               ERROR_SUCCESS &&
           win::SetDefault(HKEY_CLASSES_ROOT, ikey + u"\\ProxyStubClsid32", psclsid) ==
               ERROR_SUCCESS &&
           win::SetDefault(HKEY_CLASSES_ROOT, ikey + u"\\TypeLib", libid) == ERROR_SUCCESS &&
           win::RegSetString(HKEY_CLASSES_ROOT, ikey + u"\\TypeLib", u"Version", version) ==
               ERROR_SUCCESS;
    }
  }
  if (!ok) {
    // Needed because the transaction's destructor would otherwise save the keys written so far.
    txn.rollback();
    return TYPE_E_REGISTRYACCESS;
  }
  return txn.commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  win::RegistryTransaction txn;
  if (txn.status() != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  // Nothing has been changed yet, so this return needs no rollback.
  if (!win::RegKeyExists(HKEY_CLASSES_ROOT,
                         win::TypeLibraryKey(libid, major, minor, lcid, syskind)))
    return TYPE_E_REGISTRYACCESS;
  std::u16string id = win::ToU16String(libid);
  std::u16string version = win::VersionText(major, minor);
  for (const std::u16string& iid : win::RegSubkeys(HKEY_CLASSES_ROOT, u"Interface")) {
    std::u16string tl = u"Interface\\" + iid + u"\\TypeLib";
    auto owner = win::RegGetString(HKEY_CLASSES_ROOT, tl, u"");
    auto ver = win::RegGetString(HKEY_CLASSES_ROOT, tl, u"Version");
    // An interface key goes only if it names this library and either this version or none: when
    // 2.1 is removed, one marked 2.0 stays.
    if (owner && win::IEquals(*owner, id) && (!ver || *ver == version))
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Interface\\" + iid).c_str());
  }
  std::u16string lib_key = u"TypeLib\\" + id;
  if (RegDeleteTreeW(HKEY_CLASSES_ROOT, win::VersionKey(libid, major, minor).c_str()) !=
      ERROR_SUCCESS) {
    txn.rollback();
    return TYPE_E_REGISTRYACCESS;
  }
  HKEY k;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, lib_key.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
    // Starting from 1 means that a failed query reads as not empty, and the key stays.
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(k);
    // Other versions of the library live under the same key, so it goes only once nothing is left
    // in it.
    if (subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, lib_key.c_str());
  }
  return txn.commit() == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}
