// Fixed-width Windows types, HRESULT and Win32 error codes.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using CHAR = char;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using DATE = double;  // days since 1899-12-30, time of day as the fraction
using VARIANT_BOOL = int16_t;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;

#ifndef TRUE
// Differs from VARIANT_TRUE, so a VARIANT_BOOL holding -1 does not compare equal to TRUE; test it
// against VARIANT_FALSE instead.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All 16 bits are set, so bitwise NOT turns VARIANT_TRUE into VARIANT_FALSE and back, which would
// not work with 1.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Both views share the same 8 bytes. On a little-endian machine QuadPart = -1 reads as LowPart
// 0xFFFFFFFF and HighPart -1. Being signed, it lets IStream::Seek move backwards.
union LARGE_INTEGER {
  struct {
    uint32_t LowPart;
    int32_t HighPart;
  } u;
  int64_t QuadPart;
};
union ULARGE_INTEGER {
  struct {
    uint32_t LowPart;
    uint32_t HighPart;
  } u;
  uint64_t QuadPart;
};

// Two 32-bit halves need only 4-byte alignment, so join them with a shift, (high << 32) | low,
// rather than casting the address to a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Currency: a 64-bit integer scaled by 10000.
union CY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  } s;
  // An amount of 1.5 is held here as 15000, and the smallest step, 0.0001, is 1.
  int64_t int64;
};

// ---- HRESULT ---------------------------------------------------------------------------------

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Only the sign bit decides, so S_FALSE counts as success, and so does a positive Win32 code that
// was not converted first.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr int32_t SEVERITY_SUCCESS = 0;
inline constexpr int32_t SEVERITY_ERROR = 1;
inline constexpr int32_t FACILITY_NULL = 0;
inline constexpr int32_t FACILITY_RPC = 1;
inline constexpr int32_t FACILITY_DISPATCH = 2;
inline constexpr int32_t FACILITY_STORAGE = 3;
inline constexpr int32_t FACILITY_ITF = 4;
inline constexpr int32_t FACILITY_WIN32 = 7;

// The shift keeps just the lowest bit of severity, and the masks stop an oversized facility or
// code from spilling into its neighbours. For example (1, 7, 5) gives 0x80070005.
constexpr HRESULT MAKE_HRESULT(uint32_t severity, uint32_t facility, uint32_t code) {
  return static_cast<HRESULT>((severity << 31) | ((facility & 0x1FFFu) << 16) | (code & 0xFFFFu));
}
constexpr int32_t HRESULT_CODE(HRESULT hr) { return hr & 0xFFFF; }
// The right shift of a negative hr copies the sign bit downwards; the mask removes those copies.
// 0x80070005 becomes 0xFFFF8007, then 7.
constexpr int32_t HRESULT_FACILITY(HRESULT hr) { return (hr >> 16) & 0x1FFF; }
constexpr int32_t HRESULT_SEVERITY(HRESULT hr) { return (hr >> 31) & 1; }
// Zero stays S_OK, and a value with the top bit set passes through unchanged, so converting twice
// is harmless. 2 becomes 0x80070002; for positive input, bits above the low 16 are dropped.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
  return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                        : static_cast<HRESULT>((err & 0xFFFFu) | 0x80070000u);
}

// The cast keeps the bit pattern, so codes from 0x80000000 up become negative, as FAILED expects.
#define QX_WIN_HR(name, value) inline constexpr HRESULT name = static_cast<HRESULT>(value##u)

QX_WIN_HR(S_OK, 0x00000000);
QX_WIN_HR(S_FALSE, 0x00000001);
QX_WIN_HR(E_NOTIMPL, 0x80004001);
QX_WIN_HR(E_NOINTERFACE, 0x80004002);
QX_WIN_HR(E_POINTER, 0x80004003);
QX_WIN_HR(E_ABORT, 0x80004004);
QX_WIN_HR(E_FAIL, 0x80004005);
QX_WIN_HR(E_PENDING, 0x8000000A);
QX_WIN_HR(E_UNEXPECTED, 0x8000FFFF);
// Equals HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), so either spelling matches in a comparison.
QX_WIN_HR(E_ACCESSDENIED, 0x80070005);
QX_WIN_HR(E_HANDLE, 0x80070006);
QX_WIN_HR(E_OUTOFMEMORY, 0x8007000E);
QX_WIN_HR(E_INVALIDARG, 0x80070057);

QX_WIN_HR(CLASS_E_NOAGGREGATION, 0x80040110);
QX_WIN_HR(CLASS_E_CLASSNOTAVAILABLE, 0x80040111);
QX_WIN_HR(REGDB_E_READREGDB, 0x80040150);
QX_WIN_HR(REGDB_E_WRITEREGDB, 0x80040151);
QX_WIN_HR(REGDB_E_KEYMISSING, 0x80040152);
QX_WIN_HR(REGDB_E_CLASSNOTREG, 0x80040154);
QX_WIN_HR(REGDB_E_IIDNOTREG, 0x80040155);
QX_WIN_HR(SELFREG_E_TYPELIB, 0x80040200);
QX_WIN_HR(SELFREG_E_CLASS, 0x80040201);
QX_WIN_HR(CO_E_NOTINITIALIZED, 0x800401F0);
QX_WIN_HR(CO_E_CLASSSTRING, 0x800401F3);
QX_WIN_HR(CO_E_DLLNOTFOUND, 0x800401F8);
QX_WIN_HR(CO_E_ERRORINDLL, 0x800401F9);
QX_WIN_HR(RPC_E_CHANGED_MODE, 0x80010106);

QX_WIN_HR(DISP_E_UNKNOWNINTERFACE, 0x80020001);
QX_WIN_HR(DISP_E_MEMBERNOTFOUND, 0x80020003);
QX_WIN_HR(DISP_E_PARAMNOTFOUND, 0x80020004);
QX_WIN_HR(DISP_E_TYPEMISMATCH, 0x80020005);
QX_WIN_HR(DISP_E_UNKNOWNNAME, 0x80020006);
QX_WIN_HR(DISP_E_NONAMEDARGS, 0x80020007);
QX_WIN_HR(DISP_E_BADVARTYPE, 0x80020008);
QX_WIN_HR(DISP_E_EXCEPTION, 0x80020009);
QX_WIN_HR(DISP_E_OVERFLOW, 0x8002000A);
QX_WIN_HR(DISP_E_BADINDEX, 0x8002000B);
QX_WIN_HR(DISP_E_UNKNOWNLCID, 0x8002000C);
QX_WIN_HR(DISP_E_ARRAYISLOCKED, 0x8002000D);
QX_WIN_HR(DISP_E_BADPARAMCOUNT, 0x8002000E);
QX_WIN_HR(DISP_E_PARAMNOTOPTIONAL, 0x8002000F);
QX_WIN_HR(DISP_E_BADCALLEE, 0x80020010);
QX_WIN_HR(DISP_E_NOTACOLLECTION, 0x80020011);
QX_WIN_HR(DISP_E_DIVBYZERO, 0x80020012);

// These share FACILITY_DISPATCH with the DISP_E codes, so HRESULT_FACILITY cannot tell the two
// groups apart.
QX_WIN_HR(TYPE_E_ELEMENTNOTFOUND, 0x8002802B);
QX_WIN_HR(TYPE_E_REGISTRYACCESS, 0x8002801C);
QX_WIN_HR(TYPE_E_LIBNOTREGISTERED, 0x8002801D);
QX_WIN_HR(TYPE_E_CANTLOADLIBRARY, 0x80029C4A);

QX_WIN_HR(STG_E_INVALIDFUNCTION, 0x80030001);
// Not equal to HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), which is 0x80070002: the code is the same
// but the facility differs.
QX_WIN_HR(STG_E_FILENOTFOUND, 0x80030002);
QX_WIN_HR(STG_E_PATHNOTFOUND, 0x80030003);
QX_WIN_HR(STG_E_ACCESSDENIED, 0x80030005);
QX_WIN_HR(STG_E_INVALIDPOINTER, 0x80030009);
QX_WIN_HR(STG_E_INSUFFICIENTMEMORY, 0x80030008);
QX_WIN_HR(STG_E_SEEKERROR, 0x80030019);
QX_WIN_HR(STG_E_WRITEFAULT, 0x8003001D);
QX_WIN_HR(STG_E_READFAULT, 0x8003001E);
QX_WIN_HR(STG_E_INVALIDPARAMETER, 0x80030057);
QX_WIN_HR(STG_E_MEDIUMFULL, 0x80030070);
QX_WIN_HR(STG_E_INVALIDFLAG, 0x800300FF);

#undef QX_WIN_HR

// ---- Win32 error codes (registry functions return them as LONG) ------------------------------

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
// Converts to 0x80070008, which is not E_OUTOFMEMORY; ERROR_OUTOFMEMORY (14) is the one that
// converts to that.
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_MORE_DATA = 234;
// Registry enumeration returns this after the last entry, so a loop should treat it as the normal
// end, not as a failure.
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
