/*
 * Carries values and calls between COM and this library's objects. An object going out is wrapped
 * as an IDispatch, whose Invoke turns the VARIANT arguments into Args, runs the member by name and
 * writes the result back. A foreign IDispatch coming in is wrapped as an Object that makes the
 * same trip the other way round. A private interface id marks our own wrappers, so an object that
 * leaves and returns is the same object and not a wrapper around a wrapper. Registered classes are
 * created through a class object, which hands out its products in the same wrapper.
 */
#include "automation/com.h"

#include <atomic>

#include "automation/collection.h"

namespace automation {

namespace {

// Interface through which our own wrappers recognise each other.
constexpr IID IID_AutomationObject = {
    0x6A7D6E1B, 0x31F0, 0x4C55, {0x9B, 0x1E, 0x5D, 0x2C, 0x8E, 0x40, 0x7A, 0x13}};
// A DISPID is the member's index plus this base, so member 3 has DISPID 1003. That keeps the ids
// clear of zero and the negative values, to which COM gives fixed meanings.
constexpr DISPID kFirstDispid = 1000;

Bstr View(BSTR b) { return Bstr(win::BstrView(b)); }

// The COM side of an automation object. It starts with one reference, which belongs to whoever
// created it, and deletes itself when the last one is released. The ObjRef keeps the object alive
// as long as a COM client holds the wrapper.
class DispatchWrapper final : public IDispatch {
 public:
  explicit DispatchWrapper(ObjRef obj) : obj_(std::move(obj)) {
    win::ParseGuid(obj_->GetClassInfo().iid(), iid_);
  }
  const ObjRef& object() const { return obj_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class's own IID is answered with the same IDispatch pointer. The IID_NULL test keeps a
    // class without an IID from answering a request for IID_NULL.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_AutomationObject ||
        (iid_ != IID_NULL && riid == iid_)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Gives each name the id of the first member with that name, so the get, let and set of one
  // property share an id. An unknown name makes the call fail, but the loop goes on and still
  // fills in the other ids.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    const ClassInfo& info = obj_->GetClassInfo();
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      std::u16string_view name = names[i] ? std::u16string_view(names[i]) : std::u16string_view();
      const int32_t m = info.FirstIndexOf(name);
      ids[i] = m < 0 ? DISPID_UNKNOWN : kFirstDispid + DISPID(m);
      if (m < 0) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // The id serves only to recover the name. The member is then looked up again by name and kind,
  // which is how one id can stand for several kinds of access.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    const auto& members = obj_->GetClassInfo().members();
    // The lower bound is tested first, so the subtraction is never negative when it is cast to
    // size_t. With 5 members, ids 1000 to 1004 pass.
    if (id < kFirstDispid || size_t(id - kFirstDispid) >= members.size())
      return DISP_E_MEMBERNOTFOUND;
    const std::u16string_view name = members[size_t(id - kFirstDispid)].name;
    // Clients may set several flags at once, so the order of the tests matters. DISPATCH_METHOD
    // together with DISPATCH_PROPERTYGET becomes Method, and ClassInfo::Find falls back to the
    // property when no such method exists.
    CallKind kind = (flags & DISPATCH_PROPERTYPUTREF) ? CallKind::Set
                    : (flags & DISPATCH_PROPERTYPUT)  ? CallKind::Let
                    : (flags & DISPATCH_METHOD)       ? CallKind::Method
                                                      : CallKind::Get;
    UINT n = params ? params->cArgs : 0;
    Args args;
    args.reserve(n);
    try {
      // COM stores arguments last first, so walking from the end restores the written order. For
      // three arguments i takes the values 2, 1 and 0.
      for (UINT i = n; i-- > 0;) args.push_back(FromVARIANT(params->rgvarg[i]));
    } catch (const AutomationError&) {
      if (argErr) *argErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    try {
      Variant r = obj_->Invoke(name, kind, args);
      // String arguments passed by reference take the member's changes.
      for (UINT i = 0; i < n; ++i) {
        VARIANT& a = params->rgvarg[n - 1 - i];
        if (a.vt == (VT_BYREF | VT_BSTR) && a.pbstrVal && args[i].IsString() &&
            View(*a.pbstrVal) != args[i].str()) {
          SysReAllocStringLen(a.pbstrVal, args[i].str().data(), UINT(args[i].str().size()));
        } else if (a.vt == (VT_BYREF | VT_ARRAY | VT_BSTR) && a.pparray && args[i].IsArray()) {
          // The old items are read only to see whether the member changed them. A null array
          // counts as empty here, so one that was left alone stays null.
          std::vector<std::u16string> before;
          if (*a.pparray) win::BstrVectorItems(*a.pparray, before);
          if (before != args[i].strings()) {
            // The new array is built before the old one is destroyed, so the caller keeps a valid
            // array if building fails.
            if (SAFEARRAY* fresh = win::MakeBstrVector(args[i].strings())) {
              if (*a.pparray) SafeArrayDestroy(*a.pparray);
              *a.pparray = fresh;
            }
          }
        } else if (a.vt == (VT_BYREF | VT_VARIANT) && a.pvarVal) {
          // ToVARIANT overwrites its target without freeing it, so the old content must be cleared
          // first. This write happens whether or not the value changed.
          VariantClear(a.pvarVal);
          ToVARIANT(args[i], a.pvarVal);
        }
      }
      if (result) {
        // The caller's result may be uninitialised memory, so it is initialised and not cleared.
        VariantInit(result);
        return ToVARIANT(r, result);
      }
      return S_OK;
    } catch (const AutomationError& e) {
      // These two kinds have COM codes of their own and go back without EXCEPINFO, even when the
      // error was raised deeper inside the member. The other kinds pass their details through
      // excep, if the caller gave one.
      if (e.kind() == ErrorKind::MemberNotFound) return DISP_E_MEMBERNOTFOUND;
      if (e.kind() == ErrorKind::WrongArgCount) return DISP_E_BADPARAMCOUNT;
      if (excep) {
        *excep = EXCEPINFO{};
        // By COM convention the caller frees these strings.
        excep->bstrDescription = win::BstrAlloc(e.description());
        excep->bstrSource =
            win::BstrAlloc(e.source().empty() ? obj_->GetClassInfo().name() : e.source());
        excep->scode = e.hresult();
      }
      return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return DISP_E_EXCEPTION;
    }
  }

 private:
  ~DispatchWrapper() = default;
  std::atomic<ULONG> refs_{1};
  ObjRef obj_;
  IID iid_{};
};

// A foreign IDispatch seen as an automation object.
class ForeignObject final : public Object {
 public:
  explicit ForeignObject(IDispatch* d) : d_(win::ComPtr<IDispatch>::Retain(d)) {}
  // Reports the call as handled whenever it returns. A missing member shows up as the
  // MemberNotFound error thrown by Invoke, not as false.
  bool TryInvoke(std::u16string_view name, CallKind kind, Args& args, Variant& result) override {
    result = Invoke(name, kind, args);
    return true;
  }
  // Null tells CallSite that there is no member table to cache from, so it calls TryInvoke on the
  // object instead.
  const ClassInfo* CallTable() const override { return nullptr; }
  Variant Invoke(std::u16string_view name, CallKind kind, Args& args) override {
    Bstr n(name);
    LPOLESTR names[1] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(d_->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
      throw AutomationError(ErrorKind::MemberNotFound);
    std::vector<VARIANT> v(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      VariantInit(&v[i]);
      // Reversed as COM expects: v[0] gets the last argument.
      ToVARIANT(args[args.size() - 1 - i], &v[i]);
    }
    // COM wants the new value of a property put as a named argument with this id. Named arguments
    // come first in the array, and the reversal has already put the value, the last argument, at
    // v[0].
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p{v.data(), nullptr, UINT(v.size()), 0};
    WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (kind == CallKind::Let || kind == CallKind::Set) {
      flags = kind == CallKind::Let ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF;
      p.rgdispidNamedArgs = &put;
      p.cNamedArgs = 1;
    }
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ex{};
    UINT argErr = 0;
    HRESULT hr = d_->Invoke(id, IID_NULL, 0, flags, &p, &result, &ex, &argErr);
    // Cleared before the result is tested, so that success and failure both free the arguments.
    for (auto& a : v) VariantClear(&a);
    if (FAILED(hr)) {
      Bstr desc = ex.bstrDescription ? View(ex.bstrDescription) : Bstr();
      // scode counts only with DISP_E_EXCEPTION. A call that fails with DISP_E_EXCEPTION and scode
      // 0x800A000D is rethrown as 0x800A000D, while any other failure keeps its own code.
      HRESULT code = (hr == DISP_E_EXCEPTION && ex.scode) ? ex.scode : hr;
      SysFreeString(ex.bstrDescription);
      SysFreeString(ex.bstrSource);
      SysFreeString(ex.bstrHelpFile);
      VariantClear(&result);
      if (hr == DISP_E_MEMBERNOTFOUND) throw AutomationError(ErrorKind::MemberNotFound);
      throw AutomationError::FromHResult(code, desc);
    }
    Variant r = FromVARIANT(result);
    VariantClear(&result);
    return r;
  }

 private:
  win::ComPtr<IDispatch> d_;
};

// Creates instances of one registered class for COM. References are counted as in DispatchWrapper.
class ClassObject final : public IClassFactory {
 public:
  explicit ClassObject(std::function<ObjRef()> f) : factory_(std::move(f)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ObjRef obj;
    try {
      obj = factory_();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    if (!obj) return E_FAIL;
    IDispatch* d = ToDispatch(obj);
    // On success QueryInterface adds the caller's reference, and the Release below drops the one
    // from ToDispatch. If riid is not supported, that Release destroys the wrapper.
    HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassObject() = default;
  std::atomic<ULONG> refs_{1};
  std::function<ObjRef()> factory_;
};

}  // namespace

// Converts without changing or freeing the input, which its owner must still clear. Types with no
// case of their own are tried as a number and then as text, and TypeMismatch is thrown when
// neither works.
Variant FromVARIANT(const VARIANT& in) {
  const VARIANT* v = &in;
  // Followed once only. The inner VARIANT may still refer to a plain value, which the ref flag
  // below takes care of.
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return Variant();
    v = v->pvarVal;
  }
  bool ref = (v->vt & VT_BYREF) != 0;
  VARTYPE t = VARTYPE(v->vt & ~VT_BYREF);
  if (t == (VT_ARRAY | VT_BSTR) || t == (VT_ARRAY | VT_VARIANT)) {
    SAFEARRAY* sa = ref ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    std::vector<std::u16string> items;
    // A null array gives an empty list, while one whose items cannot be read as strings is a type
    // mismatch.
    if (sa && !win::BstrVectorItems(sa, items)) throw AutomationError(ErrorKind::TypeMismatch);
    return Variant::StringArray(std::move(items));
  }
  switch (t) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    case VT_BOOL:
      return Variant::Bool((ref ? *v->pboolVal : v->boolVal) != 0);
    case VT_I2:
      return Variant::I2(ref ? *v->piVal : v->iVal);
    case VT_I4:
      return Variant::I4(ref ? *v->plVal : v->lVal);
    case VT_I8:
      return Variant::I8(ref ? *v->pllVal : v->llVal);
    case VT_R8:
      return Variant::R8(ref ? *v->pdblVal : v->dblVal);
    case VT_DATE:
      return Variant::Date(ref ? *v->pdate : v->date);
    case VT_BSTR:
      return Variant(View(ref ? *v->pbstrVal : v->bstrVal));
    case VT_DISPATCH:
      return Variant(FromDispatch(ref ? *v->ppdispVal : v->pdispVal));
    case VT_UNKNOWN: {
      IUnknown* u = ref ? *v->ppunkVal : v->punkVal;
      if (!u) return Variant(nullptr);
      win::ComPtr<IDispatch> d;
      if (FAILED(u->QueryInterface(IID_IDispatch, d.OutVoid())))
        throw AutomationError(ErrorKind::TypeMismatch);
      return Variant(FromDispatch(d.Get()));
    }
    default:
      break;
  }
  VARIANT tmp;
  VariantInit(&tmp);
  // The number comes first, so a VT_UI1 of 7 becomes the Double 7 and not the text. A VT_R8 owns
  // no memory, so tmp needs no clearing here.
  if (SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_R8))) return Variant::R8(tmp.dblVal);
  if (SUCCEEDED(VariantChangeType(&tmp, v, 0, VT_BSTR))) {
    Variant r(View(tmp.bstrVal));
    VariantClear(&tmp);
    return r;
  }
  throw AutomationError(ErrorKind::TypeMismatch);
}

// Overwrites out without freeing it, so the caller must pass a fresh or cleared VARIANT and clear
// it after use.
HRESULT ToVARIANT(const Variant& v, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  switch (v.type()) {
    case VarType::Empty:
      return S_OK;
    case VarType::Null:
      out->vt = VT_NULL;
      return S_OK;
    case VarType::Boolean:
      out->vt = VT_BOOL;
      // VARIANT_TRUE is -1, not 1.
      out->boolVal = v.integer() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VarType::Integer:
      out->vt = VT_I2;
      out->iVal = SHORT(v.integer());
      return S_OK;
    case VarType::Long:
      out->vt = VT_I4;
      out->lVal = v.integer();
      return S_OK;
    case VarType::LongLong:
      out->vt = VT_I8;
      out->llVal = v.longlong();
      return S_OK;
    case VarType::Double:
      out->vt = VT_R8;
      out->dblVal = v.real();
      return S_OK;
    case VarType::Date:
      out->vt = VT_DATE;
      out->date = v.real();
      return S_OK;
    case VarType::String:
      out->vt = VT_BSTR;
      out->bstrVal = win::BstrAlloc(v.str());
      // COM treats a null BSTR as an empty string, so null means lack of memory only when there
      // was text to copy.
      return (out->bstrVal || v.str().empty()) ? S_OK : E_OUTOFMEMORY;
    case VarType::Object:
      out->vt = VT_DISPATCH;
      out->pdispVal = ToDispatch(v.obj());
      return S_OK;
    case VarType::StringArray:
      out->parray = win::MakeBstrVector(v.strings());
      // Checked before vt is set, so a failure leaves out as VT_EMPTY.
      if (!out->parray) return E_OUTOFMEMORY;
      out->vt = VT_ARRAY | VT_BSTR;
      return S_OK;
  }
  return E_INVALIDARG;
}

// The caller owns the returned reference. Each call makes a new wrapper, so two pointers to one
// object differ, but FromDispatch leads both back to that object.
IDispatch* ToDispatch(const ObjRef& obj) {
  if (!obj) return nullptr;
  return new DispatchWrapper(obj);
}

ObjRef FromDispatch(IDispatch* d) {
  if (!d) return nullptr;
  void* p = nullptr;
  if (SUCCEEDED(d->QueryInterface(IID_AutomationObject, &p)) && p) {
    // The casts rest on DispatchWrapper answering this private id with its IDispatch pointer.
    // Another class that answered it would break them.
    auto* w = static_cast<DispatchWrapper*>(static_cast<IDispatch*>(p));
    // Copied before the Release, which may delete the wrapper.
    ObjRef o = w->object();
    w->Release();
    return o;
  }
  return std::make_shared<ForeignObject>(d);
}

HRESULT RegisterComClass(const ClassInfo& info, std::function<ObjRef()> factory) {
  CLSID clsid{};
  if (!win::ParseGuid(info.clsid(), clsid)) return E_INVALIDARG;
  auto* cf = new ClassObject(std::move(factory));
  std::vector<std::u16string> progids;
  if (!info.progId().empty()) progids.push_back(info.progId());
  HRESULT hr = win::RegisterClassObject(clsid, cf, std::move(progids));
  // Drops the reference held since the new above, whether or not the registration worked.
  cf->Release();
  return hr;
}

}  // namespace automation
