// SAFEARRAY: one- and multi-dimensional arrays with bounds, in COM's element order.
//
// Dimension 1 is the first bound given to SafeArrayCreate and index vectors name dimension 1
// first (rgIndices[0] is the index in dimension 1).  Elements are stored with dimension 1
// varying fastest (column-major), as COM stores them.  As in COM, rgsabound inside the
// descriptor holds the bounds in reverse order (rgsabound[0] is the last dimension).
#pragma once

#include <string>
#include <vector>

#include "win/variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries, last dimension first
};
using LPSAFEARRAY = SAFEARRAY*;

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4,
// VT_ERROR, VT_R8, VT_DATE, VT_CY, VT_I8, VT_UI8, VT_BSTR, VT_UNKNOWN, VT_DISPATCH, VT_VARIANT.
// Elements start zeroed (empty texts, null interfaces, VT_EMPTY variants).  Zero elements is
// allowed.  Null for a bad type, no dimensions or short memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements (BSTRs, interface references, variants) and the array.
// DISP_E_ARRAYISLOCKED while locked; null is accepted.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1; DISP_E_BADINDEX outside 1..cDims.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);  // E_UNEXPECTED when not locked
// Locks the array and gives its data.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Address of one element (no lock taken).
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData);
// Copies one element out.  pv points to storage of the element type: BSTR* receives a fresh
// copy, VARIANT* (treated as uninitialized) a VariantCopy, IUnknown**/IDispatch** an AddRef'd
// pointer.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Copies one element in, freeing the old one.  For VT_BSTR pv is the BSTR itself (copied), for
// VT_UNKNOWN/VT_DISPATCH the interface pointer itself (AddRef'd), for VT_VARIANT a VARIANT*
// (VariantCopy), otherwise a pointer to the value.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Deep copy.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Changes the bounds of the last dimension (elements beyond the new end are freed, new ones
// zeroed).
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);

namespace win {

// Owns one SAFEARRAY.
class SafeArray {
 public:
  SafeArray() noexcept = default;
  explicit SafeArray(SAFEARRAY* psa) noexcept : p_(psa) {}
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  SafeArray(SafeArray&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  SafeArray& operator=(SafeArray&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~SafeArray() { reset(); }
  void reset(SAFEARRAY* psa = nullptr) noexcept {
    if (p_) SafeArrayDestroy(p_);
    p_ = psa;
  }
  SAFEARRAY* get() const noexcept { return p_; }
  SAFEARRAY* release() noexcept {
    SAFEARRAY* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  SAFEARRAY* p_ = nullptr;
};

// A VT_BSTR vector (lower bound 0) of the texts; null when memory is short.
SAFEARRAY* MakeBstrVector(const std::vector<std::u16string>& items);
// The texts of a one-dimensional VT_BSTR or VT_VARIANT array (variants coerced to text);
// false when the array has another shape or type, or an element cannot become text.
bool BstrVectorItems(SAFEARRAY* psa, std::vector<std::u16string>& out);

}  // namespace win
