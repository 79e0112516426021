// VARIANT: the tagged value of Automation, with copy, clear and type coercion.
#pragma once

#include <string>
#include <string_view>

#include "win/bstr.h"
#include "win/types.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_CY = 6;
inline constexpr VARTYPE VT_DATE = 7;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_DECIMAL = 14;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;  // do not ask an object for its value
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;    // VT_BOOL -> "True"/"False" (else "-1"/"0")
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;  // same as VARIANT_ALPHABOOL here

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } rec;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// Accessors as COM code writes them: V_VT(&v), V_BSTR(&v), V_I4REF(&v), ...
#define V_VT(x) ((x)->vt)
#define V_ISBYREF(x) ((V_VT(x) & VT_BYREF) != 0)
#define V_ISARRAY(x) ((V_VT(x) & VT_ARRAY) != 0)
#define V_I1(x) ((x)->cVal)
#define V_UI1(x) ((x)->bVal)
#define V_I2(x) ((x)->iVal)
#define V_UI2(x) ((x)->uiVal)
#define V_I4(x) ((x)->lVal)
#define V_UI4(x) ((x)->ulVal)
#define V_I8(x) ((x)->llVal)
#define V_UI8(x) ((x)->ullVal)
#define V_INT(x) ((x)->intVal)
#define V_UINT(x) ((x)->uintVal)
#define V_R4(x) ((x)->fltVal)
#define V_R8(x) ((x)->dblVal)
#define V_CY(x) ((x)->cyVal)
#define V_DATE(x) ((x)->date)
#define V_BSTR(x) ((x)->bstrVal)
#define V_BOOL(x) ((x)->boolVal)
#define V_ERROR(x) ((x)->scode)
#define V_UNKNOWN(x) ((x)->punkVal)
#define V_DISPATCH(x) ((x)->pdispVal)
#define V_ARRAY(x) ((x)->parray)
#define V_BYREF(x) ((x)->byref)
#define V_I2REF(x) ((x)->piVal)
#define V_I4REF(x) ((x)->plVal)
#define V_R8REF(x) ((x)->pdblVal)
#define V_BOOLREF(x) ((x)->pboolVal)
#define V_BSTRREF(x) ((x)->pbstrVal)
#define V_UNKNOWNREF(x) ((x)->ppunkVal)
#define V_DISPATCHREF(x) ((x)->ppdispVal)
#define V_ARRAYREF(x) ((x)->pparray)
#define V_VARIANTREF(x) ((x)->pvarVal)

// Sets VT_EMPTY without looking at the old content.
void VariantInit(VARIANT* v);
// Frees what v owns (BSTR, SAFEARRAY with its elements, interface reference; not VT_BYREF
// targets) and sets VT_EMPTY.  DISP_E_BADVARTYPE for an unknown type, E_INVALIDARG for null.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then copies src deeply (BSTR and arrays copied, interfaces AddRef'd; VT_BYREF is
// copied as the reference).  dest == src is allowed.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a VT_BYREF source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Coerces src to vt into dest (which is cleared first; dest == src allowed).  Text <-> number is
// locale independent ('.' decimal point, no grouping, "&H"/"&O" prefixes accepted); integers are
// range checked (DISP_E_OVERFLOW) and doubles rounded half to even; text -> VT_BOOL accepts
// "True"/"False" in any case and numbers; VT_BOOL -> text gives "-1"/"0", or "True"/"False"
// with VARIANT_ALPHABOOL; VT_DATE <-> numbers is the DATE double; VT_DATE <-> text uses
// "YYYY-MM-DD HH:MM:SS" (also reads "M/D/YYYY" and "H:MM[:SS] [AM|PM]"); VT_BYREF sources are
// dereferenced; a VT_DISPATCH source is asked for its value property (DISPID_VALUE) unless
// VARIANT_NOVALUEPROP; VT_UNKNOWN <-> VT_DISPATCH by QueryInterface.  VT_EMPTY converts to
// zero, "", false or VT_NULL; VT_NULL converts to VT_NULL only.  Text that is no number, and any
// pair with no coercion, gives DISP_E_TYPEMISMATCH.  Arrays are copied only to their own type.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

namespace win {

// DATE <-> calendar (proleptic Gregorian; DATE 0 is 1899-12-30 00:00:00).
struct DateParts {
  int year, month, day, hour, minute, second;
};
bool DateFromParts(const DateParts& parts, DATE& out);
bool DateToParts(DATE d, DateParts& out);
// The text forms VariantChangeType uses.
std::u16string FormatDate(DATE d);
bool ParseDate(std::u16string_view text, DATE& out);
// Number text forms VariantChangeType uses (15 significant digits for doubles, 7 for floats).
std::u16string FormatDouble(double v);
std::u16string FormatFloat(float v);
bool ParseDouble(std::u16string_view text, double& out);

// The value as text, as VariantChangeType(VT_BSTR) gives it.
HRESULT VariantToString(const VARIANT& v, std::u16string& out, USHORT flags = 0);

// Owning VARIANT.  Derives from VARIANT, so &v is a VARIANT* for the COM calls.
class Variant : public VARIANT {
 public:
  Variant() noexcept { VariantInit(this); }
  Variant(const VARIANT& src);  // deep copy; throws std::bad_alloc on failure
  Variant(const Variant& src) : Variant(static_cast<const VARIANT&>(src)) {}
  Variant(Variant&& src) noexcept;
  Variant& operator=(const VARIANT& src);
  Variant& operator=(const Variant& src) { return *this = static_cast<const VARIANT&>(src); }
  Variant& operator=(Variant&& src) noexcept;
  ~Variant() { VariantClear(this); }

  explicit Variant(bool b) noexcept : Variant() {
    vt = VT_BOOL;
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  }
  explicit Variant(int16_t i) noexcept : Variant() {
    vt = VT_I2;
    iVal = i;
  }
  explicit Variant(int32_t i) noexcept : Variant() {
    vt = VT_I4;
    lVal = i;
  }
  explicit Variant(uint32_t i) noexcept : Variant() {
    vt = VT_UI4;
    ulVal = i;
  }
  explicit Variant(int64_t i) noexcept : Variant() {
    vt = VT_I8;
    llVal = i;
  }
  explicit Variant(double d) noexcept : Variant() {
    vt = VT_R8;
    dblVal = d;
  }
  explicit Variant(std::u16string_view s);  // VT_BSTR
  explicit Variant(const char16_t* s)
      : Variant(s ? std::u16string_view(s) : std::u16string_view()) {}
  explicit Variant(const std::u16string& s) : Variant(std::u16string_view(s)) {}
  Variant(const char*) = delete;            // narrow text would pick the bool constructor
  explicit Variant(IUnknown* p) noexcept;   // VT_UNKNOWN, AddRef'd (null allowed)
  explicit Variant(IDispatch* p) noexcept;  // VT_DISPATCH, AddRef'd (null allowed)

  static Variant Null() noexcept {
    Variant v;
    v.vt = VT_NULL;
    return v;
  }
  static Variant FromDate(DATE d) noexcept {
    Variant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
  }
  static Variant Error(SCODE e) noexcept {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = e;
    return v;
  }
  // VT_ERROR DISP_E_PARAMNOTFOUND: an omitted optional argument.
  static Variant Missing() noexcept { return Error(DISP_E_PARAMNOTFOUND); }
  // Takes ownership of a SAFEARRAY of element type elem (vt = VT_ARRAY | elem).
  static Variant AdoptArray(SAFEARRAY* psa, VARTYPE elem) noexcept;
  // Takes ownership of the content of src, leaving src VT_EMPTY.
  static Variant Adopt(VARIANT& src) noexcept;

  void Clear() noexcept { VariantClear(this); }
  // Moves the content into *dest (which must be cleared or uninitialized); this becomes empty.
  void Detach(VARIANT* dest) noexcept;
  HRESULT CopyTo(VARIANT* dest) const {
    VariantInit(dest);
    return VariantCopy(dest, this);
  }
  // Coerces this value in place.
  HRESULT ChangeType(VARTYPE to, USHORT flags = 0) {
    return VariantChangeType(this, this, flags, to);
  }

  VARTYPE Type() const noexcept { return vt; }
  bool IsEmpty() const noexcept { return vt == VT_EMPTY; }
  bool IsNull() const noexcept { return vt == VT_NULL; }
  // Coerced copies of the value (the Variant itself is unchanged); on failure *hr (if given)
  // receives the reason and a zero value is returned.
  std::u16string ToString(HRESULT* hr = nullptr) const;
  int32_t ToI4(HRESULT* hr = nullptr) const;
  double ToR8(HRESULT* hr = nullptr) const;
  bool ToBool(HRESULT* hr = nullptr) const;
};

}  // namespace win
