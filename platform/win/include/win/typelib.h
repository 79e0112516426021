// Type libraries described in code, and their registration under HKEY_CLASSES_ROOT\TypeLib and
// HKEY_CLASSES_ROOT\Interface.
//
// A library describes its type library with win::TypeLibDescription and binds it to its module's
// file name with win::AddTypeLibrary; LoadTypeLib(Ex) then finds it by the base name of the
// path it is given (after the last '/' or '\'; a trailing "\N" resource index is ignored).
// Nothing is read from disk.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/dispatch.h"
#include "win/unknown.h"

inline constexpr IID IID_ITypeLib = win::Guid("00020402-0000-0000-C000-000000000046");
// The proxy/stub class of Automation interfaces, written as their ProxyStubClsid32.
inline constexpr CLSID CLSID_PSOAInterface = win::Guid("00020424-0000-0000-C000-000000000046");

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };
enum REGKIND { REGKIND_DEFAULT = 0, REGKIND_REGISTER = 1, REGKIND_NONE = 2 };

inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;
inline constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib : IUnknown {
  static constexpr IID iid = IID_ITypeLib;
  using interface_base = IUnknown;
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
  // Freed with ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  // index -1 describes the library itself.  Any of the out pointers may be null.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

 protected:
  ~ITypeLib() = default;
};

// Finds a described type library by the path's base name; TYPE_E_CANTLOADLIBRARY when none is
// bound to it.  LoadTypeLib does not register; LoadTypeLibEx registers with REGKIND_REGISTER.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
HRESULT LoadTypeLibEx(LPCOLESTR szFile, REGKIND regkind, ITypeLib** pptlib);
// Through the registered path; TYPE_E_LIBNOTREGISTERED when the version is not registered.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
HRESULT QueryPathOfRegTypeLib(REFGUID guid, USHORT wMaj, USHORT wMin, LCID lcid,
                              BSTR* lpbstrPathName);
// Writes, in one registry transaction and without removing values already there:
//   TypeLib\{LIBID}\M.m            = the library's help string (its name when it has none)
//   TypeLib\{LIBID}\M.m\FLAGS      = the library flags in decimal
//   TypeLib\{LIBID}\M.m\HELPDIR    = helpdir ("" for null)
//   TypeLib\{LIBID}\M.m\<lcid hex>\win32 (win64, win16, mac) = path
//   Interface\{IID}                = the interface name, for every interface of the library, with
//     ProxyStubClsid and ProxyStubClsid32 = {00020424-0000-0000-C000-000000000046} and
//     TypeLib = {LIBID} holding the value "Version" = "M.m".
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes TypeLib\{LIBID}\M.m with everything below it, every Interface\{IID} whose TypeLib is
// this library and version, and TypeLib\{LIBID} when nothing is left in it.
// TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);

namespace win {

struct TypeInfoDescription {
  IID iid;
  const char16_t* name;  // e.g. u"ITopologyParser"
  const char16_t* help;  // e.g. u"ITopologyParser Interface"; may be null
  std::span<const DispMember> members;
};

struct TypeLibDescription {
  GUID libid;
  WORD major;
  WORD minor;
  LCID lcid;
  SYSKIND syskind;
  WORD flags;
  const char16_t* name;  // e.g. u"PELLIXLib"
  const char16_t* help;  // e.g. u"Pellix 1.0 Type Library"; may be null
  std::vector<TypeInfoDescription> interfaces;
};

// Binds a description (which must outlive the binding) to a module file name.
HRESULT AddTypeLibrary(std::u16string_view ModuleFileName, const TypeLibDescription* description);
void RemoveTypeLibrary(std::u16string_view ModuleFileName);
// A type library object over a description (no binding needed).
HRESULT CreateTypeLibrary(const TypeLibDescription* description, ITypeLib** out);
// True when TypeLib\{LIBID}\M.m\<lcid hex>\win32 exists.
bool IsTypeLibraryRegistered(REFGUID libid, WORD major, WORD minor, LCID lcid);
// "TypeLib\{LIBID}\M.m\<lcid hex>\win32" (or win64, win16, mac).
std::u16string TypeLibraryKey(REFGUID libid, WORD major, WORD minor, LCID lcid,
                              SYSKIND syskind = SYS_WIN32);

}  // namespace win
