/*
 * Creates, indexes, copies, resizes and destroys COM safe arrays, and converts vectors of strings
 * to and from them. A descriptor comes from AllocateDescriptor and its elements from a second,
 * zeroed block set by AllocateData; the element type sits just before the descriptor, so functions
 * that read it accept only descriptors made here. That type decides the element size and whether
 * an element owns a string, an interface reference or a VARIANT, which the copying, storing and
 * freeing code handles case by case. A lock count in the descriptor blocks destroying and resizing
 * while it is above zero.
 */
#include "win/safearray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "win/unknown.h"

namespace {

// The descriptor is preceded by its element type, as COM keeps it.
struct alignas(16) Prefix {
  // The alignment pads this two-byte field to 16 bytes, so the descriptor after it keeps the
  // 16-byte alignment of the block.
  VARTYPE vt;
};
constexpr std::size_t kPrefix = sizeof(Prefix);

std::size_t DescriptorSize(UINT dims) {
  return offsetof(SAFEARRAY, rgsabound) + std::size_t(dims) * sizeof(SAFEARRAYBOUND);
}

SAFEARRAYBOUND* bounds(SAFEARRAY* psa) { return psa->rgsabound; }

VARTYPE VarTypeOf(SAFEARRAY* psa) {
  return reinterpret_cast<Prefix*>(reinterpret_cast<unsigned char*>(psa) - kPrefix)->vt;
}

// Zero marks a type that cannot be stored; SafeArrayCreate turns it down, which keeps cbElements
// non-zero for the divisions in AllocateData and SafeArrayRedim.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
      return sizeof(BSTR);
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(IUnknown*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

USHORT FeaturesOf(VARTYPE vt) {
  USHORT f = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) f |= FADF_BSTR;
  if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
  if (vt == VT_DISPATCH) f |= FADF_DISPATCH;
  if (vt == VT_VARIANT) f |= FADF_VARIANT;
  return f;
}

// Number of elements, or false on overflow.
bool ElementCount(SAFEARRAY* psa, std::size_t& n) {
  n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    std::size_t c = bounds(psa)[i].cElements;
    // The division tests the product before it is computed; a zero bound skips the test and makes
    // the count zero.
    if (c != 0 && n > SIZE_MAX / c) return false;
    n *= c;
  }
  return true;
}

// Releases what the elements in [from, to) own and leaves the slots as they are, so the caller
// must then free, cut off or overwrite them.
void FreeElements(SAFEARRAY* psa, std::size_t from, std::size_t to) {
  if (!psa->pvData) return;
  VARTYPE vt = VarTypeOf(psa);
  auto* base = static_cast<unsigned char*>(psa->pvData);
  for (std::size_t i = from; i < to; ++i) {
    void* p = base + i * psa->cbElements;
    switch (vt) {
      case VT_BSTR: {
        BSTR s;
        std::memcpy(&s, p, sizeof s);
        SysFreeString(s);
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* u;
        std::memcpy(&u, p, sizeof u);
        if (u) u->Release();
        break;
      }
      case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(p));
        break;
      default:
        return;
    }
  }
}

SAFEARRAY* AllocateDescriptor(VARTYPE vt, UINT dims) {
  if (!win::detail::AllocationAllowed()) return nullptr;
  auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + DescriptorSize(dims)));
  if (!block) return nullptr;
  reinterpret_cast<Prefix*>(block)->vt = vt;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(dims);
  psa->fFeatures = FeaturesOf(vt);
  psa->cbElements = ElementSize(vt);
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(reinterpret_cast<unsigned char*>(psa) - kPrefix); }

bool AllocateData(SAFEARRAY* psa) {
  std::size_t n;
  if (!ElementCount(psa, n)) return false;
  if (n > SIZE_MAX / psa->cbElements) return false;
  if (!win::detail::AllocationAllowed()) return false;
  // An empty array still gets room for one element, so that null means failure alone. Zeroed
  // memory reads as null strings, null interfaces and empty VARIANTs, so elements never stored can
  // be released like the others.
  psa->pvData = std::calloc(n ? n : 1, psa->cbElements);
  return psa->pvData != nullptr;
}

// Copies one element from src storage into dst storage (both of type vt), deeply.
HRESULT CopyElement(VARTYPE vt, const void* src, void* dst, ULONG size) {
  // dst is overwritten without being released, so it must hold nothing that is owned.
  switch (vt) {
    case VT_BSTR: {
      BSTR s, d = nullptr;
      std::memcpy(&s, src, sizeof s);
      if (s) {
        // The copy goes by byte length, so embedded nulls and odd lengths survive.
        d = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
        if (!d) return E_OUTOFMEMORY;
      }
      std::memcpy(dst, &d, sizeof d);
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* u;
      std::memcpy(&u, src, sizeof u);
      if (u) u->AddRef();
      std::memcpy(dst, &u, sizeof u);
      return S_OK;
    }
    case VT_VARIANT:
      VariantInit(static_cast<VARIANT*>(dst));
      return VariantCopy(static_cast<VARIANT*>(dst), static_cast<const VARIANT*>(src));
    default:
      std::memcpy(dst, src, size);
      return S_OK;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
  if (cDims == 0 || cDims > 0xFFFF || !rgsabound || ElementSize(vt) == 0) return nullptr;
  SAFEARRAY* psa = AllocateDescriptor(vt, cDims);
  if (!psa) return nullptr;
  // Stored last dimension first.
  for (UINT i = 0; i < cDims; ++i) bounds(psa)[cDims - 1 - i] = rgsabound[i];
  if (!AllocateData(psa)) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Pointers from SafeArrayAccessData may still be in use while the array is locked, so it is
  // refused.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::size_t n;
  if (ElementCount(psa, n)) FreeElements(psa, 0, n);
  std::free(psa->pvData);
  psa->pvData = nullptr;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  SafeArrayDestroyData(psa);
  FreeDescriptor(psa);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = bounds(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The sum is made in 64 bits so that it cannot overflow on the way: lower bound 5 with 3
  // elements gives 7, and an empty dimension starting at 0 gives -1.
  const SAFEARRAYBOUND& b = bounds(psa)[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = VarTypeOf(psa);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // One more lock would wrap the count to zero and make the array look unlocked.
  if (psa->cLocks == 0xFFFFFFFFu) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}
HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}
// The lock taken here lasts until SafeArrayUnaccessData, and each successful call needs its own.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  // The first index moves fastest. With dimensions of 2 and 3 elements, both from 0, indices {1,
  // 2} give 1 * 1 + 2 * 2 = element 5, the last of six.
  std::size_t offset = 0, stride = 1;
  for (UINT k = 1; k <= psa->cDims; ++k) {
    const SAFEARRAYBOUND& b = bounds(psa)[psa->cDims - k];
    int64_t rel = int64_t(rgIndices[k - 1]) - b.lLbound;
    if (rel < 0 || rel >= int64_t(b.cElements)) return DISP_E_BADINDEX;
    offset += std::size_t(rel) * stride;
    stride *= b.cElements;
  }
  *ppvData = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
  if (FAILED(hr)) return hr;
  // pv receives its own copy or reference, which the caller must release; what pv held before is
  // simply overwritten.
  return CopyElement(VarTypeOf(psa), p, pv, psa->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  VARTYPE vt = VarTypeOf(psa);
  // Strings and interfaces are passed as the pointer itself, not its address, so null is a valid
  // value for them and empties the slot.
  if (!pv && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return E_INVALIDARG;
  void* p;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &p);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_BSTR: {
      BSTR src = static_cast<BSTR>(pv), fresh = nullptr, old;
      if (src) {
        fresh = SysAllocStringByteLen(reinterpret_cast<const char*>(src), SysStringByteLen(src));
        if (!fresh) return E_OUTOFMEMORY;
      }
      std::memcpy(&old, p, sizeof old);
      std::memcpy(p, &fresh, sizeof fresh);
      // Freed only after the copy was made, because src may be this very string.
      SysFreeString(old);
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* fresh = static_cast<IUnknown*>(pv);
      IUnknown* old;
      // Taken before the old reference is dropped, in case both are the same object and the slot
      // held its last reference.
      if (fresh) fresh->AddRef();
      std::memcpy(&old, p, sizeof old);
      std::memcpy(p, &fresh, sizeof fresh);
      if (old) old->Release();
      return S_OK;
    }
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(p), static_cast<const VARIANT*>(pv));
    default:
      std::memcpy(p, pv, psa->cbElements);
      return S_OK;
  }
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = VarTypeOf(psa);
  SAFEARRAY* out = AllocateDescriptor(vt, psa->cDims);
  if (!out) return E_OUTOFMEMORY;
  for (USHORT i = 0; i < psa->cDims; ++i) bounds(out)[i] = bounds(psa)[i];
  if (!AllocateData(out)) {
    FreeDescriptor(out);
    return E_OUTOFMEMORY;
  }
  std::size_t n;
  // Cannot fail here, as AllocateData has already counted the same bounds.
  ElementCount(psa, n);
  auto* s = static_cast<unsigned char*>(psa->pvData);
  auto* d = static_cast<unsigned char*>(out->pvData);
  for (std::size_t i = 0; i < n; ++i) {
    HRESULT hr = CopyElement(vt, s + i * psa->cbElements, d + i * out->cbElements, psa->cbElements);
    if (FAILED(hr)) {
      // Elements before i are finished copies and must be released; element i was not completed.
      FreeElements(out, 0, i);
      std::free(out->pvData);
      out->pvData = nullptr;
      FreeDescriptor(out);
      return hr;
    }
  }
  *ppsaOut = out;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::size_t old_n;
  if (!ElementCount(psa, old_n)) return E_UNEXPECTED;
  // Only slot 0, the last dimension, changes, and it has the largest stride, so the elements that
  // stay keep their offsets. Going from 2 by 3 to 2 by 5, inner is 2 and the count rises from 6 to
  // 10, with elements 6 to 9 zeroed.
  SAFEARRAYBOUND& last = bounds(psa)[0];
  std::size_t inner = 1;  // elements per step of the last dimension
  for (USHORT i = 1; i < psa->cDims; ++i) inner *= bounds(psa)[i].cElements;
  std::size_t c = psaboundNew->cElements;
  if (inner != 0 && c > SIZE_MAX / inner / psa->cbElements) return E_OUTOFMEMORY;
  std::size_t new_n = inner * c;
  if (new_n < old_n) FreeElements(psa, new_n, old_n);
  if (new_n != old_n) {
    if (!win::detail::AllocationAllowed()) return E_OUTOFMEMORY;
    void* p = std::realloc(psa->pvData, (new_n ? new_n : 1) * psa->cbElements);
    if (!p) return E_OUTOFMEMORY;
    psa->pvData = p;
    if (new_n > old_n)
      std::memset(static_cast<unsigned char*>(p) + old_n * psa->cbElements, 0,
                  (new_n - old_n) * psa->cbElements);
  }
  last = *psaboundNew;
  return S_OK;
}

namespace win {

SAFEARRAY* MakeBstrVector(const std::vector<std::u16string>& items) {
  if (items.size() > 0xFFFFFFFFu) return nullptr;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  if (!psa) return nullptr;
  auto* data = static_cast<BSTR*>(psa->pvData);
  for (std::size_t i = 0; i < items.size(); ++i) {
    data[i] = BstrAlloc(items[i]);
    if (!data[i]) {
      // Slots not yet filled are still zero from AllocateData, so the whole array can be
      // destroyed.
      SafeArrayDestroy(psa);
      return nullptr;
    }
  }
  return psa;
}

// Accepts one-dimensional arrays of strings or VARIANTs; at a VARIANT that does not convert it
// returns false, with the earlier items left in out.
bool BstrVectorItems(SAFEARRAY* psa, std::vector<std::u16string>& out) {
  out.clear();
  if (!psa || psa->cDims != 1) return false;
  VARTYPE vt = VarTypeOf(psa);
  std::size_t n = psa->rgsabound[0].cElements;
  out.reserve(n);
  if (vt == VT_BSTR) {
    auto* data = static_cast<BSTR*>(psa->pvData);
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(BstrView(data[i]));
    return true;
  }
  if (vt == VT_VARIANT) {
    auto* data = static_cast<VARIANT*>(psa->pvData);
    for (std::size_t i = 0; i < n; ++i) {
      std::u16string text;
      if (FAILED(VariantToString(data[i], text))) return false;
      out.push_back(std::move(text));
    }
    return true;
  }
  return false;
}

}  // namespace win
