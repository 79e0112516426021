// The basic COM interfaces with their interface identifiers, a reference-holding pointer and a
// reference-counted object base with aggregation support.
//
// Every interface declares `static constexpr IID iid` (its identifier) and `using interface_base`
// (the interface it extends, void for IUnknown); win::ComObject uses both to answer
// QueryInterface.
#pragma once

#include <atomic>
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include "win/guid.h"
#include "win/types.h"
#include "win/variant.h"

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type

inline constexpr IID IID_IUnknown = win::Guid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = win::Guid("00000001-0000-0000-C000-000000000046");
inline constexpr IID IID_IDispatch = win::Guid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_ITypeInfo = win::Guid("00020401-0000-0000-C000-000000000046");
inline constexpr IID IID_ISequentialStream = win::Guid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
inline constexpr IID IID_IStream = win::Guid("0000000C-0000-0000-C000-000000000046");

struct IUnknown {
  static constexpr IID iid = IID_IUnknown;
  using interface_base = void;
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Typed QueryInterface.
  template <class I>
  HRESULT QueryInterface(I** pp) {
    return QueryInterface(I::iid, reinterpret_cast<void**>(pp));
  }

 protected:
  ~IUnknown() = default;  // objects are destroyed by Release
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  static constexpr IID iid = IID_IClassFactory;
  using interface_base = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

// ---- IDispatch ------------------------------------------------------------------------------

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Arguments come in reverse order: rgvarg[cArgs - 1] is the first one.  Named arguments (for a
// property put: DISPID_PROPERTYPUT, the value) come first in rgvarg.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
  static constexpr IID iid = IID_IDispatch;
  using interface_base = IUnknown;
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

// The part of type information that late binding and documentation need: names, identifiers,
// calls and help strings.
struct ITypeInfo : IUnknown {
  static constexpr IID iid = IID_ITypeInfo;
  using interface_base = IUnknown;
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  // Any of the out pointers may be null.  MEMBERID DISPID_UNKNOWN (-1) names the type itself.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;

 protected:
  ~ITypeInfo() = default;
};

// ---- Streams -------------------------------------------------------------------------------

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;

inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

struct STATSTG {
  LPOLESTR pwcsName;  // CoTaskMemAlloc'd, unless STATFLAG_NONAME
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  static constexpr IID iid = IID_ISequentialStream;
  using interface_base = IUnknown;
  // S_OK; at the end of the stream *pcbRead is below cb (0 when nothing is left).
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
  static constexpr IID iid = IID_IStream;
  using interface_base = ISequentialStream;
  virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                         ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

namespace win {

// True when riid names I or one of the interfaces I extends.
template <class I>
constexpr bool InterfaceMatches(REFIID riid) {
  if (I::iid == riid) return true;
  if constexpr (!std::is_void_v<typename I::interface_base>)
    return InterfaceMatches<typename I::interface_base>(riid);
  else
    return false;
}

// Holds one reference on a COM interface.  A raw pointer comes in only through Adopt (the
// caller's reference passes to the holder) or Retain (the holder takes a reference of its own).
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(const ComPtr& o) noexcept : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  requires std::convertible_to<U*, T*> ComPtr(const ComPtr<U>& o)
  noexcept : p_(static_cast<T*>(o.Get())) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& o) noexcept {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller owns (no AddRef).
  static ComPtr Adopt(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Takes a new reference on p (AddRef).
  static ComPtr Retain(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    if (p) p->AddRef();
    return c;
  }
  // Releases the held reference and takes over the caller's reference on p.
  void Attach(T* p) noexcept {
    Reset();
    p_ = p;
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Releases the held reference and gives the slot for an [out] T** argument.
  T** Out() noexcept {
    Reset();
    return &p_;
  }
  void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

  // QueryInterface into another ComPtr.
  template <class U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::iid, out.OutVoid());
  }
  HRESULT Query(REFIID riid, void** ppv) const {
    return p_ ? p_->QueryInterface(riid, ppv) : E_POINTER;
  }
  // AddRef'd copy for an [out] parameter.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Reference-counted COM object answering QueryInterface for the listed interfaces (and the
// interfaces they extend).  Derived is the concrete class:
//
//   class Thing : public win::ComObject<Thing, IThing, IOther> { ... };
//   HRESULT hr = Thing::Create(outer, riid, ppv, ctor args...);
//
// With an outer unknown the object is aggregated: its interfaces delegate IUnknown to the outer
// object, and Create() hands out the inner, non-delegating IUnknown (only for IID_IUnknown,
// otherwise CLASS_E_NOAGGREGATION).  Derived may define `HRESULT FinalConstruct()`, run after
// construction (a failure destroys the object and is returned), and
// `HRESULT QueryInterfaceExtra(REFIID, void**)` for interfaces outside the list (it AddRefs
// what it hands out).
// The reference count is atomic; the object is deleted when it reaches 0.
template <class Derived, class Primary, class... Others>
class ComObject : public Primary, public Others... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (outer_) return outer_->QueryInterface(riid, ppv);
    return InnerQuery(riid, ppv);
  }
  ULONG AddRef() override { return outer_ ? outer_->AddRef() : InnerAddRef(); }
  ULONG Release() override { return outer_ ? outer_->Release() : InnerRelease(); }
  using Primary::QueryInterface;

  template <class... Args>
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    Derived* obj = nullptr;
    try {
      obj = new (std::nothrow) Derived(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    if (!obj) return E_OUTOFMEMORY;
    obj->outer_ = outer;
    // Hold a reference while finishing, so a QueryInterface-then-Release cannot free early.
    obj->InnerAddRef();
    HRESULT hr = S_OK;
    if constexpr (requires(Derived & d) { d.FinalConstruct(); }) {
      try {
        hr = obj->FinalConstruct();
      } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
      } catch (...) {
        hr = E_FAIL;
      }
    }
    if (SUCCEEDED(hr)) hr = obj->InnerQuery(riid, ppv);
    obj->InnerRelease();
    return FAILED(hr) ? hr : S_OK;
  }

  // Creates without aggregation and returns the object itself (one reference, owned by the
  // returned pointer), or null with *hr set.
  template <class... Args>
  static ComPtr<Derived> Make(HRESULT* hr_out, Args&&... args) {
    ComPtr<Derived> out;
    void* pv = nullptr;
    HRESULT hr = Create(nullptr, Primary::iid, &pv, std::forward<Args>(args)...);
    if (hr_out) *hr_out = hr;
    if (SUCCEEDED(hr)) out.Attach(static_cast<Derived*>(static_cast<Primary*>(pv)));
    return out;
  }

  // The IUnknown that identifies the object: the outer one when aggregated.
  IUnknown* ControllingUnknown() noexcept {
    return outer_ ? outer_ : static_cast<IUnknown*>(static_cast<Primary*>(this));
  }
  bool IsAggregated() const noexcept { return outer_ != nullptr; }
  ULONG RefCount() const noexcept { return refs_.load(); }

 protected:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

 private:
  struct Inner final : IUnknown {
    ComObject* self;
    explicit Inner(ComObject* s) : self(s) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return self->InnerQuery(riid, ppv);
    }
    ULONG AddRef() override { return self->InnerAddRef(); }
    ULONG Release() override { return self->InnerRelease(); }
  };

  HRESULT InnerQuery(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown && outer_) {
      *ppv = static_cast<IUnknown*>(&inner_);
      InnerAddRef();
      return S_OK;
    }
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else if (InterfaceMatches<Primary>(riid)) {
      *ppv = static_cast<Primary*>(this);
    } else {
      (void)((InterfaceMatches<Others>(riid) ? (*ppv = static_cast<Others*>(this), true) : false) ||
             ...);
    }
    if (!*ppv) {
      if constexpr (requires(Derived & d, void** p) { d.QueryInterfaceExtra(riid, p); })
        return static_cast<Derived*>(this)->QueryInterfaceExtra(riid, ppv);
      return E_NOINTERFACE;
    }
    AddRef();  // through the interface: the outer object counts references when aggregated
    return S_OK;
  }
  ULONG InnerAddRef() { return ++refs_; }
  ULONG InnerRelease() {
    ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

  std::atomic<ULONG> refs_{0};
  IUnknown* outer_ = nullptr;
  Inner inner_{this};
};

}  // namespace win

// The memory and file stream implementations come with the interfaces.
#include "win/stream.h"
