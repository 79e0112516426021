// A registry kept in a text file.
//
// Location: the file named by the environment variable WIN_REGISTRY_FILE, else
// $XDG_DATA_HOME/xmlfamily/registry.reg, else ~/.local/share/xmlfamily/registry.reg.  The
// variable is read on every call, so a host or test may switch files at run time.
//
// Keys and value names are compared without regard to case (win::FoldCase) and keep the case
// they were created with.  Every change is made under an exclusive flock on "<file>.lock": the
// file is re-read, changed and written to a temporary beside it, which is then renamed over it.
// A read-modify-write that spans several calls (a counter) is made atomic with
// win::RegistryTransaction.
//
// File format (UTF-8, one item a line):
//   ; comment                                  (also blank lines)
//   [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]   a key; every key has its own section
//   @="libpellix.so"                           the default value (REG_SZ)
//   "ThreadingModel"="Apartment"               REG_SZ
//   "RefCount"=dword:00000002                  REG_DWORD, 8 hex digits
//   "Blob"=hex:01,02,ff                        REG_BINARY
//   "Other"=hex(7):41,00,00,00                 any other type, by number
// Inside quotes \\ \" \n \r \t \0 and \uXXXX (one UTF-16 unit) escape characters.  Key names
// may not contain '\' or control characters and are written as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// UTF-16 names and texts.  REG_SZ data is UTF-16 with a terminating NUL (RegSetValueEx accepts
// it with or without; RegQueryValueEx always gives it).  Access rights are accepted and not
// checked.  Results are Win32 error codes: ERROR_FILE_NOT_FOUND for a missing key or value,
// ERROR_MORE_DATA for a short buffer (the size needed is stored), ERROR_NO_MORE_ITEMS at the end
// of an enumeration, ERROR_KEY_DELETED for a handle whose key is gone, ERROR_BADDB when the file
// cannot be parsed (it is then left as it is), ERROR_CANTWRITE when it cannot be written.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                     DWORD* lpdwDisposition);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
// The default value of a subkey (created when missing) as REG_SZ.
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType,
                      BYTE* lpData, DWORD* lpcbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Deletes a key with all its subkeys and values; a null or empty lpSubKey empties hKey itself.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
// Subkeys are enumerated in the order of their folded names.  *lpcchName is in characters,
// without the NUL on return, with it on entry.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPWSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName,
                   DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, DWORD* lpcchClass, DWORD* lpReserved,
                      DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen,
                      DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// Narrow forms: names and REG_SZ data in UTF-8 (ERROR_NO_UNICODE_TRANSLATION when invalid).
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                     DWORD* lpdwDisposition);
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD* lpcchName, DWORD* lpReserved,
                   LPSTR lpClass, DWORD* lpcchClass, FILETIME* lpftLastWriteTime);

// The unsuffixed names are the UTF-16 forms.
inline LONG RegCreateKeyEx(HKEY k, LPCWSTR s, DWORD r, LPWSTR c, DWORD o, REGSAM sam, void* sa,
                           PHKEY out, DWORD* disp) {
  return RegCreateKeyExW(k, s, r, c, o, sam, sa, out, disp);
}
inline LONG RegOpenKeyEx(HKEY k, LPCWSTR s, DWORD o, REGSAM sam, PHKEY out) {
  return RegOpenKeyExW(k, s, o, sam, out);
}
inline LONG RegSetValueEx(HKEY k, LPCWSTR n, DWORD r, DWORD t, const BYTE* d, DWORD cb) {
  return RegSetValueExW(k, n, r, t, d, cb);
}
inline LONG RegQueryValueEx(HKEY k, LPCWSTR n, DWORD* r, DWORD* t, BYTE* d, DWORD* cb) {
  return RegQueryValueExW(k, n, r, t, d, cb);
}
inline LONG RegDeleteValue(HKEY k, LPCWSTR n) { return RegDeleteValueW(k, n); }
inline LONG RegDeleteKey(HKEY k, LPCWSTR s) { return RegDeleteKeyW(k, s); }
inline LONG RegDeleteTree(HKEY k, LPCWSTR s) { return RegDeleteTreeW(k, s); }
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, DWORD* cch, DWORD* r, LPWSTR c, DWORD* cc,
                         FILETIME* ft) {
  return RegEnumKeyExW(k, i, n, cch, r, c, cc, ft);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPWSTR n, DWORD* cch, DWORD* r, DWORD* t, BYTE* d,
                         DWORD* cb) {
  return RegEnumValueW(k, i, n, cch, r, t, d, cb);
}

namespace win {

// The registry file in use (the environment variable or the per-user default).
std::string RegistryFile();

// While an object of this class lives, the calling thread holds the registry's lock (other
// threads and processes wait), the content is read once, and every Reg* call of this thread
// works on it; the changes are written, atomically, when the outermost transaction ends, unless
// rollback() was called.  Transactions nest.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;
  // ERROR_SUCCESS, or why the lock could not be taken or the file read (the Reg* calls inside
  // then fail with it too).
  LONG status() const noexcept { return status_; }
  // Writes the changes now (the transaction goes on).
  LONG commit();
  // Drops every change made since the transaction (or the last commit).
  void rollback();

 private:
  LONG status_;
};

// Convenience over the calls above; path is relative to root, with '\' between keys.
std::optional<std::u16string> RegGetString(HKEY root, std::u16string_view path,
                                           std::u16string_view name);
std::optional<DWORD> RegGetDword(HKEY root, std::u16string_view path, std::u16string_view name);
LONG RegSetString(HKEY root, std::u16string_view path, std::u16string_view name,
                  std::u16string_view value);
LONG RegSetDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value);
bool RegKeyExists(HKEY root, std::u16string_view path);
// Names of the direct subkeys.
std::vector<std::u16string> RegSubkeys(HKEY root, std::u16string_view path);

}  // namespace win
