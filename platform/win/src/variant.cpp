/*
 * Manages the lifetime of VARIANT values, converts them between types, and formats and parses the
 * numbers and dates this needs. A conversion checks the type codes, follows references to a
 * non-owning view, deals with copies, nulls and objects, and passes plain values on to a scalar
 * step that mostly works through one common number form. Results are built in a separate VARIANT
 * and moved into the destination at the end, so a failed conversion leaves the destination as it
 * was. The Variant class wraps the same functions and hands over ownership by copying the bits and
 * resetting the source.
 */
#include "win/variant.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "win/safearray.h"
#include "win/unknown.h"
#include "win/utf.h"

namespace {

bool IsBaseType(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Checks the combination as well as the base type. VT_VARIANT is accepted with VT_BYREF or
// VT_ARRAY but not alone, since a VARIANT cannot directly contain another.
bool IsValidVt(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
  if (!IsBaseType(base)) return false;
  if ((vt & VT_ARRAY) && (base == VT_EMPTY || base == VT_NULL || base == VT_DECIMAL)) return false;
  if ((vt & VT_BYREF) && (base == VT_EMPTY || base == VT_NULL)) return false;
  if (base == VT_VARIANT && !(vt & (VT_BYREF | VT_ARRAY))) return false;
  return true;
}

// A non-owning view of the value a VT_BYREF variant points to.
bool deref(const VARIANT& src, VARIANT& view) {
  // The view shares strings, arrays and interface pointers with the source, so it must not be
  // cleared and must not outlive it.
  view = src;
  if (!(src.vt & VT_BYREF)) return true;
  if (!src.byref) return false;
  VARTYPE t = src.vt & ~VT_BYREF;
  view.vt = t;
  if (t & VT_ARRAY) {
    view.parray = *src.pparray;
    return true;
  }
  switch (t) {
    // Types of equal width share the same bytes of the union, so copying through one member
    // preserves the bits for the others. The cases below rely on this too.
    case VT_I1:
    case VT_UI1:
      view.bVal = *src.pbVal;
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      view.iVal = *src.piVal;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      view.lVal = *src.plVal;
      break;
    case VT_R4:
      view.fltVal = *src.pfltVal;
      break;
    case VT_R8:
    case VT_DATE:
      view.dblVal = *src.pdblVal;
      break;
    case VT_CY:
      view.cyVal = *src.pcyVal;
      break;
    case VT_I8:
    case VT_UI8:
      view.llVal = *src.pllVal;
      break;
    case VT_BSTR:
      view.bstrVal = *src.pbstrVal;
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      view.punkVal = *src.ppunkVal;
      break;
    case VT_VARIANT:
      // Replaces the whole view, type code included, by the inner variant, which may be a
      // reference itself.
      view = *src.pvarVal;
      if (view.vt & VT_BYREF) return deref(*src.pvarVal, view);
      break;
    default:
      return false;
  }
  return true;
}

// ---- numbers ----

struct Num {
  enum Kind { Int, UInt, Real } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  double AsDouble() const { return kind == Int ? double(i) : kind == UInt ? double(u) : d; }
};

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// Locale-independent number text: [+-] digits [. digits] [E [+-] digits], or &H / &O integers.
bool ParseNumber(std::u16string_view text, Num& out) {
  std::u16string_view s = trim(text);
  if (s.empty()) return false;
  if (s.size() > 2 && s[0] == u'&' &&
      (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
    int base = (s[1] == u'H' || s[1] == u'h') ? 16 : 8;
    uint64_t v = 0;
    for (char16_t c : s.substr(2)) {
      // Units of 0x80 and above are refused before narrowing, because U+0141 cut to a char would
      // read as the digit A.
      int dgt = c < 0x80 ? win::detail::HexValue(static_cast<char>(c)) : -1;
      if (dgt < 0 || dgt >= base) return false;
      // Tested before multiplying: the top four bits (three for octal) must be free, or the next
      // digit would push significant bits out.
      if (v > (UINT64_MAX >> (base == 16 ? 4 : 3))) return false;
      v = v * base + dgt;
    }
    // As on the platform, &H values up to 32 bits are signed 16/32-bit patterns.
    out.kind = Num::Int;
    // The digit count matters as well as the value: &HFFFF is -1, while &H0FFFF has five digits
    // and is 65535. &HFFFFFFFF is -1 again, and &H100000000 is 4294967296.
    if (v <= 0xFFFF && s.size() - 2 <= 4)
      out.i = static_cast<int16_t>(v);
    else if (v <= 0xFFFFFFFFu)
      out.i = static_cast<int32_t>(v);
    else
      out.i = static_cast<int64_t>(v);
    return true;
  }
  std::string a;
  a.reserve(s.size());
  bool integer = true, digits = false;
  // Lets through digits, signs, points and exponent letters only, so narrowing loses nothing and
  // words such as "inf", which from_chars would accept, are refused.
  for (std::size_t k = 0; k < s.size(); ++k) {
    char16_t c = s[k];
    if (c >= u'0' && c <= u'9') {
      digits = true;
    } else if (c == u'.' || c == u'e' || c == u'E') {
      integer = false;
    } else if (c == u'+' || c == u'-') {
      // A sign may stand at the front or directly after the exponent letter, so "1-2" and "+-5"
      // fail here.
      if (k != 0 && s[k - 1] != u'e' && s[k - 1] != u'E') return false;
    } else {
      return false;
    }
    a.push_back(static_cast<char>(c));
  }
  if (!digits) return false;
  const char* b = a.data();
  const char* e = a.data() + a.size();
  // from_chars accepts a leading minus but not a plus.
  if (*b == '+') ++b;
  if (integer) {
    int64_t v;
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc() && r.ptr == e) {
      out.kind = Num::Int;
      out.i = v;
      return true;
    }
    // Catches 9223372036854775808 up to 18446744073709551615. Integers outside both ranges fall
    // through and are read as a double.
    uint64_t u;
    r = std::from_chars(b, e, u);
    if (r.ec == std::errc() && r.ptr == e) {
      out.kind = Num::UInt;
      out.u = u;
      return true;
    }
  }
  double d;
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc::result_out_of_range) {
    out.kind = Num::Real;
    out.d = std::numeric_limits<double>::infinity();  // reported as overflow by the caller
    return true;
  }
  // Parsing that stops early, as for "1.2.3" or "1e", leaves characters over and is an error.
  if (r.ec != std::errc() || r.ptr != e) return false;
  out.kind = Num::Real;
  out.d = d;
  return true;
}

double RoundHalfEven(double x) {
  double r = std::round(x);
  // std::round moves halves away from zero, so exact halves are redone on half the value: 2.5
  // gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// Integer value of n within [lo, hi]; false on overflow.
bool ToInteger(const Num& n, int64_t lo, uint64_t hi, int64_t& si, uint64_t& ui, bool& negative) {
  negative = false;
  if (n.kind == Num::Int) {
    if (n.i < lo) return false;
    if (n.i >= 0 && uint64_t(n.i) > hi) return false;
    negative = n.i < 0;
    si = n.i;
    ui = uint64_t(n.i);
    return true;
  }
  if (n.kind == Num::UInt) {
    if (n.u > hi) return false;
    si = int64_t(n.u);
    ui = n.u;
    return true;
  }
  if (!std::isfinite(n.d)) return false;
  // Rounding comes before the range test, so 255.4 still fits a byte while 255.5 becomes 256 and
  // does not. A value of -0.4 becomes -0.0, takes the non-negative branch, and so fits unsigned
  // types.
  double r = RoundHalfEven(n.d);
  if (r < 0) {
    // The limits are tested on the double because converting an out-of-range double to an integer
    // is undefined behaviour.
    if (r < -9223372036854775808.0) return false;  // below -2^63
    negative = true;
    si = static_cast<int64_t>(r);
    if (si < lo) return false;
    ui = static_cast<uint64_t>(si);
  } else {
    if (r >= 18446744073709551616.0) return false;  // 2^64 and above
    ui = static_cast<uint64_t>(r);
    if (ui > hi) return false;
    si = static_cast<int64_t>(ui);
  }
  return true;
}

constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, the first day beyond the range

// Widens char by char, so the input has to be ASCII.
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

std::u16string FormatGeneral(double v, int precision) {
  if (std::isnan(v)) return u"NaN";
  if (std::isinf(v)) return v < 0 ? u"-Infinity" : u"Infinity";
  // Handles negative zero too, which would otherwise be printed with its sign.
  if (v == 0) return u"0";
  char buf[64];
  // The precision counts significant digits, and trailing zeros are dropped. With 15 digits, 1e20
  // comes out as "1e+20", and the loop below changes the letter to a capital.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  std::string s(buf, r.ptr);
  for (auto& c : s)
    if (c == 'e') c = 'E';
  return ascii16(s);
}

// Expects a value that has already been dereferenced. Types without a numeric meaning, such as
// VT_ERROR, give a type mismatch.
HRESULT SourceNumber(const VARIANT& v, Num& n) {
  switch (v.vt) {
    case VT_EMPTY:
      n.kind = Num::Int;
      n.i = 0;
      return S_OK;
    case VT_I1:
      n.kind = Num::Int;
      n.i = v.cVal;
      return S_OK;
    case VT_UI1:
      n.kind = Num::Int;
      n.i = v.bVal;
      return S_OK;
    case VT_I2:
      n.kind = Num::Int;
      n.i = v.iVal;
      return S_OK;
    case VT_UI2:
      n.kind = Num::Int;
      n.i = v.uiVal;
      return S_OK;
    case VT_BOOL:
      n.kind = Num::Int;
      // True is -1 in this type family, so converting it to an integer gives -1, not 1.
      n.i = v.boolVal ? -1 : 0;
      return S_OK;
    case VT_I4:
    case VT_INT:
      n.kind = Num::Int;
      n.i = v.lVal;
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      n.kind = Num::Int;
      n.i = v.ulVal;
      return S_OK;
    case VT_I8:
      n.kind = Num::Int;
      n.i = v.llVal;
      return S_OK;
    case VT_UI8:
      n.kind = Num::UInt;
      n.u = v.ullVal;
      return S_OK;
    case VT_R4:
      n.kind = Num::Real;
      n.d = v.fltVal;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      n.kind = Num::Real;
      n.d = v.dblVal;
      return S_OK;
    case VT_CY:
      // Currency is stored as ten-thousandths. Whole amounts stay exact integers: 120000 becomes
      // Int 12, while 125000 becomes Real 12.5.
      if (v.cyVal.int64 % 10000 == 0) {
        n.kind = Num::Int;
        n.i = v.cyVal.int64 / 10000;
      } else {
        n.kind = Num::Real;
        n.d = double(v.cyVal.int64) / 10000.0;
      }
      return S_OK;
    case VT_BSTR:
      return ParseNumber(win::BstrView(v.bstrVal), n) ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_DECIMAL:
      return DISP_E_BADVARTYPE;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::u16string& out) {
  char buf[32];
  // The longest 64-bit value takes 20 characters, so the 32-byte buffer always suffices and the
  // error code needs no test.
  auto put_int = [&](auto x) {
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    out = ascii16(std::string_view(buf, r.ptr - buf));
  };
  switch (v.vt) {
    case VT_EMPTY:
      out.clear();
      return S_OK;
    case VT_BSTR:
      out.assign(win::BstrView(v.bstrVal));
      return S_OK;
    case VT_BOOL:
      // Either flag selects the same English words; without them the text is the numeric value.
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        out = v.boolVal ? u"True" : u"False";
      else
        out = v.boolVal ? u"-1" : u"0";
      return S_OK;
    case VT_I1:
      put_int(int(v.cVal));
      return S_OK;
    case VT_UI1:
      put_int(unsigned(v.bVal));
      return S_OK;
    case VT_I2:
      put_int(v.iVal);
      return S_OK;
    case VT_UI2:
      put_int(v.uiVal);
      return S_OK;
    case VT_I4:
    case VT_INT:
      put_int(v.lVal);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      put_int(v.ulVal);
      return S_OK;
    case VT_I8:
      put_int(v.llVal);
      return S_OK;
    case VT_UI8:
      put_int(v.ullVal);
      return S_OK;
    case VT_R4:
      out = win::FormatFloat(v.fltVal);
      return S_OK;
    case VT_R8:
      out = win::FormatDouble(v.dblVal);
      return S_OK;
    case VT_DATE:
      out = win::FormatDate(v.date);
      return S_OK;
    case VT_CY: {
      int64_t c = v.cyVal.int64;
      // The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
      // overflow.
      uint64_t mag = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
      std::string s = std::to_string(mag / 10000);
      uint64_t frac = mag % 10000;
      if (frac) {
        // Adding 10000 and dropping the leading 1 keeps the zeros in front: for 10500 the fraction
        // 500 becomes "0500", then "05", giving "1.05".
        std::string f = std::to_string(frac + 10000).substr(1);
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
      }
      if (c < 0) s = "-" + s;
      out = ascii16(s);
      return S_OK;
    }
    case VT_DECIMAL:
      return DISP_E_BADVARTYPE;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

HRESULT ToBool(const VARIANT& v, VARIANT_BOOL& out) {
  // The words are tried first, ignoring case and outer blanks. Other text has to parse as a
  // number, so "2" is true and "abc" is a type mismatch.
  if (v.vt == VT_BSTR) {
    std::u16string_view s = trim(win::BstrView(v.bstrVal));
    if (win::IEquals(s, u"True") || win::IEquals(s, u"#TRUE#")) {
      out = VARIANT_TRUE;
      return S_OK;
    }
    if (win::IEquals(s, u"False") || win::IEquals(s, u"#FALSE#")) {
      out = VARIANT_FALSE;
      return S_OK;
    }
  }
  Num n{};
  HRESULT hr = SourceNumber(v, n);
  if (FAILED(hr)) return hr;
  bool t = n.kind == Num::Int ? n.i != 0 : n.kind == Num::UInt ? n.u != 0 : n.d != 0;
  out = t ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Converts a plain (not VT_BYREF, not array, not object) value; res is empty on entry.
HRESULT ConvertScalar(const VARIANT& v, USHORT flags, VARTYPE vt, VARIANT& res) {
  if (vt == VT_BSTR) {
    std::u16string text;
    HRESULT hr = ToText(v, flags, text);
    if (FAILED(hr)) return hr;
    BSTR b = win::BstrAlloc(text);
    if (!b) return E_OUTOFMEMORY;
    res.vt = VT_BSTR;
    res.bstrVal = b;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    VARIANT_BOOL b;
    HRESULT hr = ToBool(v, b);
    if (FAILED(hr)) return hr;
    res.vt = VT_BOOL;
    res.boolVal = b;
    return S_OK;
  }
  // Text has to look like a date or time here. A plain number such as "45000" is refused, although
  // the same number in a numeric type is accepted further down.
  if (vt == VT_DATE && v.vt == VT_BSTR) {
    DATE d;
    if (!win::ParseDate(win::BstrView(v.bstrVal), d)) return DISP_E_TYPEMISMATCH;
    res.vt = VT_DATE;
    res.date = d;
    return S_OK;
  }
  Num n{};
  HRESULT hr = SourceNumber(v, n);
  if (FAILED(hr)) return hr;
  int64_t si = 0;
  uint64_t ui = 0;
  bool neg = false;
  auto integer = [&](int64_t lo, uint64_t hi) { return ToInteger(n, lo, hi, si, ui, neg); };
  switch (vt) {
    case VT_I1:
      if (!integer(INT8_MIN, INT8_MAX)) return DISP_E_OVERFLOW;
      res.cVal = static_cast<CHAR>(si);
      break;
    case VT_UI1:
      // Negative values are an overflow for the unsigned targets, not a wrap-around: -1 does not
      // become 255.
      if (!integer(0, UINT8_MAX)) return DISP_E_OVERFLOW;
      res.bVal = static_cast<BYTE>(ui);
      break;
    case VT_I2:
      if (!integer(INT16_MIN, INT16_MAX)) return DISP_E_OVERFLOW;
      res.iVal = static_cast<SHORT>(si);
      break;
    case VT_UI2:
      if (!integer(0, UINT16_MAX)) return DISP_E_OVERFLOW;
      res.uiVal = static_cast<USHORT>(ui);
      break;
    case VT_I4:
    case VT_INT:
      if (!integer(INT32_MIN, INT32_MAX)) return DISP_E_OVERFLOW;
      res.lVal = static_cast<LONG>(si);
      break;
    case VT_UI4:
    case VT_UINT:
      if (!integer(0, UINT32_MAX)) return DISP_E_OVERFLOW;
      res.ulVal = static_cast<ULONG>(ui);
      break;
    case VT_I8:
      if (!integer(INT64_MIN, INT64_MAX)) return DISP_E_OVERFLOW;
      res.llVal = si;
      break;
    case VT_UI8:
      if (!integer(0, UINT64_MAX)) return DISP_E_OVERFLOW;
      res.ullVal = ui;
      break;
    case VT_R4: {
      double d = n.AsDouble();
      // NaN and infinities are reported as overflow, as are doubles beyond the float range; the
      // test must precede the cast.
      if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      res.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: {
      double d = n.AsDouble();
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      res.dblVal = d;
      break;
    }
    case VT_DATE: {
      double d = n.AsDouble();
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (!(d >= kMinDate && d < kMaxDate)) return DISP_E_OVERFLOW;
      res.date = d;
      break;
    }
    case VT_CY: {
      double d = n.AsDouble() * 10000.0;
      // Within these limits the product fits in 64 bits, since 922337203685477 * 10000 =
      // 9223372036854770000. It is computed in integers because a double would lose the last
      // digits of large amounts.
      if (n.kind == Num::Int && n.i > -922337203685477 && n.i < 922337203685477) {
        res.cyVal.int64 = n.i * 10000;
      } else {
        if (!std::isfinite(d) || std::fabs(d) >= 9.2233720368547758e18) return DISP_E_OVERFLOW;
        // Amounts keep four decimals: 1.23456 scales to about 12345.6 and is stored as 12346.
        res.cyVal.int64 = static_cast<int64_t>(RoundHalfEven(d));
      }
      break;
    }
    case VT_ERROR:
      if (v.vt != VT_I4 && v.vt != VT_UI4 && v.vt != VT_I2 && v.vt != VT_INT && v.vt != VT_UINT)
        return DISP_E_TYPEMISMATCH;
      // The range spans signed and unsigned readings, so -2147467259 and 2147500037 both yield the
      // code 0x80004005.
      if (!integer(INT32_MIN, UINT32_MAX)) return DISP_E_OVERFLOW;
      res.scode = static_cast<SCODE>(static_cast<uint32_t>(ui));
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  res.vt = vt;
  return S_OK;
}

// Requires res to be empty on entry. The local v is a borrowed view and is never cleared; whatever
// ends up in res has its own copy or reference.
HRESULT ChangeType(VARIANT& res, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
  VARIANT v;
  if (!deref(src, v)) return E_INVALIDARG;
  // The same type means a deep copy. This comes before the array and null tests, so an array can
  // be converted to its own type and VT_NULL to VT_NULL.
  if (v.vt == vt) return VariantCopy(&res, &v);
  if (vt == VT_EMPTY) return S_OK;
  if ((v.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_NULL) {
    if (v.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    res.vt = VT_NULL;
    return S_OK;
  }
  if (v.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!v.punkVal) {
      res.vt = vt;
      res.punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // QueryInterface returns a pointer with a reference already added, and that reference passes
    // to res. Asking for the interface matters even between the two object types, as an IUnknown
    // need not offer IDispatch.
    HRESULT hr = v.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
    if (FAILED(hr)) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    res.vt = vt;
    res.byref = p;
    return S_OK;
  }
  if (v.vt == VT_DISPATCH) {
    // An object converts to a scalar through its default property. The depth limit allows one such
    // step, so a property that returns another object is a type mismatch instead of a possibly
    // endless chain.
    if ((flags & VARIANT_NOVALUEPROP) || !v.pdispVal || depth > 0) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = v.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                                    nullptr, nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    hr = ChangeType(res, value, flags, vt, depth + 1);
    // The property's value belongs to this call and is released whether or not the conversion
    // succeeded.
    VariantClear(&value);
    return hr;
  }
  if (v.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  return ConvertScalar(v, flags, vt, res);
}

// ---- dates ----

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, as integer division would
  // round towards zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. For z = 0 the era is 4, the year of era 369 and the day of year
// 306, which is 1 January; the last line adds a year for January and February, giving 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gained so far, so that a plain division by 365 gives the year within
  // the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Day zero of DATE, counted from 1970-01-01: -25569. Subtracting it turns a civil day number into
// a DATE day, and adding it goes back.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return n[m - 1];
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// The variant must have been initialised, since the type code decides what is freed. A reference
// owns nothing, so its target is left alone. If an array cannot be destroyed, the variant keeps it
// and the error is returned.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidVt(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        if (FAILED(hr)) return hr;
      }
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  // Resetting the whole value makes a second clear harmless.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The source is checked before dest is cleared, so a bad type code leaves dest intact. A failure
  // later on, such as running out of memory, leaves it empty.
  if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // Starts from a bitwise copy and then replaces what the source owns. A reference stays as it is,
  // so both variants then point to the same target.
  VARIANT out = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        hr = SafeArrayCopy(src->parray, &out.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        // Copies by byte length, so embedded zeros and an odd number of bytes survive. A null
        // string stays null.
        out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                            SysStringByteLen(src->bstrVal));
        if (!out.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  *dest = out;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  if (!deref(*src, view)) return E_INVALIDARG;
  // The copy is finished before dest is cleared, because src may refer to something that dest
  // owns.
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantCopy(&tmp, &view);
  if (FAILED(hr)) return hr;
  if (dest != src) {
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&tmp);
      return hr;
    }
  }
  *dest = tmp;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
  // A conversion cannot produce a reference, nor a bare VT_VARIANT.
  if ((vt & VT_BYREF) || (vt != VT_EMPTY && vt != VT_NULL && !IsValidVt(vt)) ||
      ((vt & VT_TYPEMASK) == VT_VARIANT && !(vt & VT_ARRAY)))
    return DISP_E_BADVARTYPE;
  VARIANT res;
  VariantInit(&res);
  HRESULT hr = ChangeType(res, *src, flags, vt, 0);
  if (FAILED(hr)) {
    VariantClear(&res);
    return hr;
  }
  if (dest == src) {
    // src may be referenced by res only through copies, so it can go now.
    VariantClear(dest);
  } else {
    // If the old value cannot be released, the new one is dropped and dest keeps what it had.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&res);
      return hr;
    }
  }
  *dest = res;
  return S_OK;
}

// The locale is ignored, as the number and date texts used here have fixed formats.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

namespace win {

bool DateFromParts(const DateParts& p, DATE& out) {
  // The month is tested before DaysInMonth is called, which depends on it. Seconds stop at 59, so
  // leap seconds are refused.
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59)
    return false;
  double days = double(DaysFromCivil(p.year, p.month, p.day) - kEpochDays);
  double t = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // In a DATE the fraction is a time of day by magnitude, even before day zero. 06:00 on
  // 1899-12-29 is day -1 with a quarter, stored as -1.25 and not -0.75.
  out = days >= 0 ? days + t : days - t;
  return true;
}

bool DateToParts(DATE d, DateParts& out) {
  if (!(d >= kMinDate && d < kMaxDate)) return false;
  double whole = std::trunc(d);
  int64_t days = static_cast<int64_t>(whole);
  // The sign of the fraction is dropped to match: -1.25 gives day -1 and 21600 seconds, or 06:00.
  // Rounding to whole seconds hides the error of a binary fraction.
  int64_t secs = static_cast<int64_t>(std::llround(std::fabs(d - whole) * 86400.0));
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes midnight of day 2.
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  CivilFromDays(days + kEpochDays, out.year, out.month, out.day);
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  return true;
}

std::u16string FormatDate(DATE d) {
  DateParts p{};
  if (!DateToParts(d, p)) return FormatDouble(d);
  char buf[40];
  bool has_time = p.hour || p.minute || p.second;
  // A time on day zero is shown without its date, but midnight of day zero still needs some text:
  // 0.5 gives "12:00:00", 0 gives "1899-12-30" and 1.5 gives "1899-12-31 12:00:00". Values outside
  // the date range are formatted as plain numbers.
  bool has_date = !(p.year == 1899 && p.month == 12 && p.day == 30) || !has_time;
  int n;
  if (has_date && has_time)
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
  else if (has_date)
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    n = std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return ascii16(std::string_view(buf, n > 0 ? n : 0));
}

namespace {
struct Cursor {
  std::u16string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  bool eat(char16_t c) {
    if (!done() && s[i] == c) return ++i, true;
    return false;
  }
  // Stops at max_digits and leaves further digits for the next step to reject. Digits read stay
  // consumed even when there are too few, so a caller that wants to try something else must
  // restore i itself.
  bool number(int& v, int min_digits, int max_digits) {
    int n = 0;
    v = 0;
    while (!done() && s[i] >= u'0' && s[i] <= u'9' && n < max_digits)
      v = v * 10 + (s[i++] - u'0'), ++n;
    return n >= min_digits;
  }
  void spaces() {
    while (!done() && s[i] == u' ') ++i;
  }
};

// Reads H:MM or H:MM:SS with an optional AM or PM. Without that suffix the ranges are left for
// DateFromParts to check.
bool ParseTime(Cursor& c, DateParts& p) {
  if (!c.number(p.hour, 1, 2) || !c.eat(u':') || !c.number(p.minute, 2, 2)) return false;
  p.second = 0;
  if (c.eat(u':') && !c.number(p.second, 2, 2)) return false;
  // If no AM or PM follows, the blanks are given back, and the caller's end-of-text test rejects
  // whatever is left.
  std::size_t save = c.i;
  c.spaces();
  if (c.s.size() - c.i >= 2) {
    std::u16string_view ap = c.s.substr(c.i, 2);
    bool am = IEquals(ap, u"AM"), pm = IEquals(ap, u"PM");
    if (am || pm) {
      if (p.hour < 1 || p.hour > 12) return false;
      // 12 AM is hour 0 and 12 PM stays 12; 1 PM becomes 13.
      if (am && p.hour == 12) p.hour = 0;
      if (pm && p.hour != 12) p.hour += 12;
      c.i += 2;
      return true;
    }
  }
  c.i = save;
  return true;
}
}  // namespace

bool ParseDate(std::u16string_view text, DATE& out) {
  Cursor c{trim(text)};
  // Text with only a time keeps this date, which is day zero, so "06:00" becomes 0.25.
  DateParts p{1899, 12, 30, 0, 0, 0};
  std::size_t start = c.i;
  int a = 0;
  // The first number is read before its role is known; the separator after it decides between
  // year, month and hour.
  if (!c.number(a, 1, 4)) return false;
  if (c.eat(u'-')) {  // YYYY-MM-DD
    // Four digits and the dash make five characters, so a shorter year such as "99-" is refused.
    if (c.i - start != 5) return false;
    p.year = a;
    if (!c.number(p.month, 2, 2) || !c.eat(u'-') || !c.number(p.day, 2, 2)) return false;
    if (!c.done()) {
      // After T the time must follow at once, whereas a blank may be followed by more blanks.
      if (!c.eat(u'T')) {
        if (!c.eat(u' ')) return false;
        c.spaces();
      }
      if (!ParseTime(c, p)) return false;
    }
  } else if (c.eat(u'/')) {  // M/D/YYYY
    p.month = a;
    if (!c.number(p.day, 1, 2) || !c.eat(u'/') || !c.number(p.year, 4, 4)) return false;
    if (!c.done()) {
      if (!c.eat(u' ')) return false;
      c.spaces();
      if (!ParseTime(c, p)) return false;
    }
  } else {  // time only
    // Goes back to the start because the digits just read are the hour, which ParseTime reads
    // itself with a limit of two digits.
    c.i = start;
    if (!ParseTime(c, p)) return false;
  }
  if (!c.done()) return false;
  return DateFromParts(p, out);
}

// Fifteen digits hide binary noise: 0.1 + 0.2 prints as "0.3". Seven do the same for a float
// widened to double.
std::u16string FormatDouble(double v) { return FormatGeneral(v, 15); }
std::u16string FormatFloat(float v) { return FormatGeneral(v, 7); }

bool ParseDouble(std::u16string_view text, double& out) {
  Num n{};
  if (!ParseNumber(text, n)) return false;
  out = n.AsDouble();
  // A number too large for a double returns false, but out has then already been set to infinity.
  return std::isfinite(out);
}

HRESULT VariantToString(const VARIANT& v, std::u16string& out, USHORT flags) {
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr = VariantChangeType(&tmp, &v, flags, VT_BSTR);
  if (FAILED(hr)) return hr;
  // The text is assigned after the conversion has succeeded, so on failure out keeps its old
  // contents.
  out.assign(BstrView(tmp.bstrVal));
  VariantClear(&tmp);
  return S_OK;
}

Variant::Variant(const VARIANT& src) : Variant() {
  HRESULT hr = VariantCopy(this, &src);
  // Lack of memory is the one failure that throws; after another one the new object is simply
  // empty.
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
}
Variant::Variant(Variant&& src) noexcept : VARIANT(static_cast<VARIANT&>(src)) {
  // The source is reset, not cleared, because its string, array or reference now belongs to this
  // object.
  VariantInit(&src);
}
Variant& Variant::operator=(const VARIANT& src) {
  if (this != &src) {
    // Copying first covers a src that lies inside the value held here, and leaves this object
    // unchanged if the copy throws. Detach then empties the temporary, so its destructor frees
    // nothing.
    Variant copy(src);
    VariantClear(this);
    copy.Detach(this);
  }
  return *this;
}
Variant& Variant::operator=(Variant&& src) noexcept {
  // Moving onto itself must be skipped, since the clear would destroy the value about to be moved.
  if (this != &src) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = static_cast<VARIANT&>(src);
    VariantInit(&src);
  }
  return *this;
}
Variant::Variant(std::u16string_view s) : Variant() {
  bstrVal = BstrAlloc(s);
  if (!bstrVal) throw std::bad_alloc();
  // Set after the allocation has succeeded, so the object never claims to hold a string it does
  // not have.
  vt = VT_BSTR;
}
// Adds its own reference, so the caller keeps and releases theirs. A null pointer gives a variant
// of object type holding null, not an empty one.
Variant::Variant(IUnknown* p) noexcept : Variant() {
  vt = VT_UNKNOWN;
  punkVal = p;
  if (p) p->AddRef();
}
Variant::Variant(IDispatch* p) noexcept : Variant() {
  vt = VT_DISPATCH;
  pdispVal = p;
  if (p) p->AddRef();
}
// Takes over the array without copying it, so the caller must no longer destroy it. The element
// type is not checked against the array.
Variant Variant::AdoptArray(SAFEARRAY* psa, VARTYPE elem) noexcept {
  Variant v;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | elem);
  v.parray = psa;
  return v;
}
Variant Variant::Adopt(VARIANT& src) noexcept {
  Variant v;
  static_cast<VARIANT&>(v) = src;
  VariantInit(&src);
  return v;
}
// Overwrites dest without clearing it, so dest must not own anything at this point. Ownership
// passes to the caller.
void Variant::Detach(VARIANT* dest) noexcept {
  *dest = *this;
  VariantInit(this);
}

std::u16string Variant::ToString(HRESULT* hr) const {
  std::u16string out;
  HRESULT r = VariantToString(*this, out);
  if (hr) *hr = r;
  if (FAILED(r)) out.clear();
  return out;
}
// Returns 0 both for a zero value and for a failed conversion; hr tells them apart. The temporary
// needs no clearing, as a VT_I4 owns nothing.
int32_t Variant::ToI4(HRESULT* hr) const {
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT r = VariantChangeType(&tmp, this, 0, VT_I4);
  if (hr) *hr = r;
  return SUCCEEDED(r) ? tmp.lVal : 0;
}
double Variant::ToR8(HRESULT* hr) const {
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT r = VariantChangeType(&tmp, this, 0, VT_R8);
  if (hr) *hr = r;
  return SUCCEEDED(r) ? tmp.dblVal : 0.0;
}
bool Variant::ToBool(HRESULT* hr) const {
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT r = VariantChangeType(&tmp, this, 0, VT_BOOL);
  if (hr) *hr = r;
  // A failed conversion counts as false, so a caller who needs to know the difference has to pass
  // hr.
  return SUCCEEDED(r) && tmp.boolVal != VARIANT_FALSE;
}

}  // namespace win
