/*
 * Runs Automation calls against tables of DispMember rows. DispatchGetIds turns a name into a
 * DISPID, and DispatchInvoke picks the row for that id and call kind, coerces the arguments into a
 * local array in declared order, calls the row's thunk, then hands back the [out] values and the
 * return value. TableTypeInfo answers type queries from the same rows. InvokeById and InvokeByName
 * are the calling side: they put arguments into the reversed order that Invoke expects.
 */
#include "win/dispatch.h"

#include <algorithm>
#include <cstring>

#include "win/utf.h"

namespace win {

namespace detail {
void ReleaseUnknown(IUnknown* p) {
  if (p) p->Release();
}
}  // namespace detail

namespace {

// Frees the previous content of a by-reference slot and stores value (which it takes over).
// The slot's type is ref.vt & ~VT_BYREF; value has been coerced to it, or the slot is a VARIANT.
HRESULT StoreByref(VARIANT& ref, VARIANT& value) {
  VARTYPE t = ref.vt & ~VT_BYREF;
  if (t == VT_VARIANT) {
    VariantClear(ref.pvarVal);
    *ref.pvarVal = value;
    // The slot now owns the content. Resetting only the tag keeps a later VariantClear of value
    // from freeing it a second time.
    VariantInit(&value);
    return S_OK;
  }
  // Coercion comes before the old content is freed, so a failure here leaves the slot as it was.
  if (value.vt != t) {
    HRESULT hr = VariantChangeType(&value, &value, 0, t);
    if (FAILED(hr)) return hr;
  }
  if (t & VT_ARRAY) {
    SafeArrayDestroy(*ref.pparray);
    *ref.pparray = value.parray;
  } else {
    // Types are grouped by storage: signed and unsigned integers of one width have the same bits,
    // so one union member serves both.
    switch (t) {
      case VT_BSTR:
        SysFreeString(*ref.pbstrVal);
        *ref.pbstrVal = value.bstrVal;
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        // The old pointer is released and the reference held by value moves in, so no AddRef is
        // needed.
        if (*ref.ppunkVal) (*ref.ppunkVal)->Release();
        *ref.ppunkVal = value.punkVal;
        break;
      case VT_I1:
      case VT_UI1:
        *ref.pbVal = value.bVal;
        break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL:
        *ref.piVal = value.iVal;
        break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
        *ref.plVal = value.lVal;
        break;
      case VT_R4:
        *ref.pfltVal = value.fltVal;
        break;
      case VT_R8:
      case VT_DATE:
        *ref.pdblVal = value.dblVal;
        break;
      case VT_CY:
        *ref.pcyVal = value.cyVal;
        break;
      case VT_I8:
      case VT_UI8:
        *ref.pllVal = value.llVal;
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
  }
  VariantInit(&value);
  return S_OK;
}

// A by-reference argument that can take an [out] value of the declared type.
bool OutSlotFits(const VARIANT& arg, VARTYPE declared) {
  if (!(arg.vt & VT_BYREF) || !arg.byref) return false;
  VARTYPE t = arg.vt & ~VT_BYREF;
  // A VARIANT slot takes any type. The reverse is refused below, since a typed slot cannot hold
  // whatever a VARIANT might carry.
  if (t == VT_VARIANT) return true;
  VARTYPE want = declared & ~VT_BYREF;
  if (want == VT_VARIANT) return false;
  if (t == want) return true;
  // An interface slot of the other kind cannot hold the value; numeric slots of the same
  // storage size and kind are accepted (VT_I2 for VT_BOOL, VT_R8 for VT_DATE, ...).
  auto storage = [](VARTYPE x) -> int {
    switch (x) {
      case VT_I2:
      case VT_BOOL:
        return 1;
      case VT_I4:
      case VT_INT:
        return 2;
      case VT_UI4:
      case VT_UINT:
        return 3;
      case VT_R8:
      case VT_DATE:
        return 4;
      default:
        return 100 + x;
    }
  };
  return storage(t) == storage(want);
}

const DispMember* FindMember(std::span<const DispMember> members, DISPID id, WORD flags,
                             bool& id_known) {
  id_known = false;
  for (const DispMember& m : members) {
    if (m.dispid != id) continue;
    id_known = true;
    // Several rows can share a DISPID, such as the get and the put of one property, so the scan
    // goes on past a row of the wrong kind.
    if (m.kind & flags) return &m;
  }
  return nullptr;
}

void FillExcep(EXCEPINFO* e, HRESULT scode, const char16_t* description) {
  if (!e) return;
  // The struct is treated as uninitialized: strings already in it are overwritten, not freed.
  std::memset(e, 0, sizeof *e);
  e->scode = scode;
  if (description) e->bstrDescription = SysAllocString(description);
}

}  // namespace

HRESULT DispatchGetIds(std::span<const DispMember> members, LPOLESTR* names, UINT count,
                       DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  // Set first, so that each id has a defined value even when the call fails.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  std::u16string_view name(names[0]);
  for (const DispMember& m : members)
    if (IEquals(name, m.name)) {
      // ids[0] is filled in even if further names make the call return DISP_E_UNKNOWNNAME.
      ids[0] = m.dispid;
      // Parameter names are not kept, so any asked for are unknown.
      return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(std::span<const DispMember> members, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (!params) return E_INVALIDARG;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs && !params->rgdispidNamedArgs) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  bool known = false;
  // flags may combine kinds, such as method and property get; the first row that matches any of
  // them is used.
  const DispMember* m = FindMember(members, id, flags, known);
  if (!m) return DISP_E_MEMBERNOTFOUND;

  bool is_put = m->kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (is_put) {
    // A put must pass its value as the one named argument, DISPID_PROPERTYPUT. Other members take
    // no named arguments at all.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return params->cNamedArgs == 0 ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  // The caller does not pass the return value's parameter. With 4 parameters including a retval
  // and 1 optional, expected is 3, and 2 or 3 arguments are accepted.
  UINT expected = m->nparams - (m->HasRetval ? 1 : 0);
  UINT optional = is_put ? 0 : std::min<UINT>(m->optional, expected);
  if (params->cArgs > expected || params->cArgs + optional < expected) return DISP_E_BADPARAMCOUNT;
  UINT given = params->cArgs;

  VARIANT args[kMaxDispParams];
  // All elements are initialized before Cleanup exists, because it clears the whole array on every
  // way out, early returns and exceptions included.
  for (auto& a : args) VariantInit(&a);
  struct Cleanup {
    VARIANT* a;
    ~Cleanup() {
      for (std::size_t i = 0; i < kMaxDispParams; ++i) VariantClear(&a[i]);
    }
  } cleanup{args};

  // Declared parameter i is rgvarg[cArgs - 1 - i]; for a put the value (last) is rgvarg[0].
  for (UINT i = 0; i < expected; ++i) {
    VARTYPE declared_type = m->types[i];
    if (i >= given) {  // left out
      // A left-out [out] parameter stays VT_EMPTY, and the write-back loop, which stops at given,
      // never reaches it.
      if (declared_type & VT_BYREF) continue;
      HRESULT hr = S_OK;
      if (declared_type == VT_VARIANT) {
        args[i].vt = VT_ERROR;
        args[i].scode = DISP_E_PARAMNOTFOUND;
      } else {
        VARIANT empty;
        VariantInit(&empty);
        // Other types get what VT_EMPTY converts to, such as 0, "" or false. A type with no such
        // conversion cannot be left out.
        hr = VariantChangeType(&args[i], &empty, 0, declared_type);
      }
      if (FAILED(hr)) return DISP_E_PARAMNOTOPTIONAL;
      continue;
    }
    // With cArgs = 3, parameters 0, 1 and 2 come from rgvarg[2], [1] and [0]. Errors report this
    // reversed index.
    UINT at = params->cArgs - 1 - i;
    const VARIANT& arg = params->rgvarg[at];
    VARTYPE declared = m->types[i];
    if (declared & VT_BYREF) {
      // Only the slot's type is checked; its current value is not copied in, so the thunk starts
      // from VT_EMPTY.
      if (!OutSlotFits(arg, declared)) {
        if (arg_err) *arg_err = at;
        return DISP_E_TYPEMISMATCH;
      }
      continue;
    }
    HRESULT hr;
    if (declared == VT_VARIANT) {
      // References are followed, so the thunk gets a value of its own and not a pointer into the
      // caller's data.
      hr = VariantCopyInd(&args[i], &arg);
    } else {
      hr = VariantChangeType(&args[i], &arg, 0, declared);
    }
    if (FAILED(hr)) {
      if (arg_err) *arg_err = at;
      return hr == E_OUTOFMEMORY     ? hr
             : hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW
                                     : DISP_E_TYPEMISMATCH;
    }
  }

  // The row's hook sees the coerced arguments before the call and can reject them. It reports the
  // bad one in declared order, which is reversed for the caller: with cArgs = 3, bad = 0 becomes
  // 2.
  if (m->prepare) {
    UINT bad = 0;
    if (FAILED(m->prepare(args, given, &bad))) {
      if (arg_err) *arg_err = params->cArgs - 1 - bad;
      return DISP_E_TYPEMISMATCH;
    }
  }
  HRESULT hr;
  // No C++ exception may leave through the COM call, so each becomes an HRESULT.
  try {
    hr = m->thunk(self, args, m->types);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    FillExcep(excep, E_UNEXPECTED, u"unexpected exception");
    return DISP_E_EXCEPTION;
  }
  // The member's own HRESULT travels in excep; the return value says only that the call failed.
  // The caller's [out] slots have not been touched at this point.
  if (FAILED(hr)) {
    FillExcep(excep, hr, nullptr);
    return DISP_E_EXCEPTION;
  }

  // [out] values back into the caller's slots, the retval into the result.
  for (UINT i = 0; i < given; ++i) {
    if (!(m->types[i] & VT_BYREF)) continue;
    UINT at = params->cArgs - 1 - i;
    HRESULT s = StoreByref(params->rgvarg[at], args[i]);
    if (FAILED(s)) {
      if (arg_err) *arg_err = at;
      return s;
    }
  }
  if (m->HasRetval) {
    // The return value takes the last declared place: with nparams = 3 it is args[2].
    VARIANT& rv = args[m->nparams - 1];
    if (result) {
      *result = rv;  // the caller's result is overwritten, not cleared
      // The content now belongs to the caller, so the tag is reset before Cleanup runs. Without a
      // result pointer, Cleanup frees the value instead.
      VariantInit(&rv);
    }
  } else if (result) {
    VariantInit(result);
  }
  return S_OK;
}

namespace {

// Describes a member table as an ITypeInfo. It holds a span and bare pointers, not copies, so the
// table and both texts must outlive the object.
class TableTypeInfo final : public ComObject<TableTypeInfo, ITypeInfo> {
 public:
  TableTypeInfo(std::span<const DispMember> members, const char16_t* name, const char16_t* help)
      : members_(members), name_(name), help_(help) {}

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    return DispatchGetIds(members_, names, count, ids);
  }
  HRESULT Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    // The instance is an IDispatch of the same table: go through it, so the object's own
    // adjustments apply.
    if (!instance) return E_INVALIDARG;
    // The cast from void* adjusts nothing, so instance must be exactly the object's IDispatch
    // pointer.
    return static_cast<IDispatch*>(instance)->Invoke(id, IID_NULL, 0, flags, params, result, excep,
                                                     arg_err);
  }
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context,
                           BSTR* file) override {
    const char16_t* n = nullptr;
    const char16_t* h = nullptr;
    // DISPID_UNKNOWN asks about the type itself rather than a member.
    if (id == DISPID_UNKNOWN) {
      n = name_;
      h = help_;
    } else {
      const DispMember* m = nullptr;
      for (const DispMember& x : members_)
        if (x.dispid == id) {
          // Where rows share an id, the first supplies the name and the first one with a help text
          // supplies the documentation.
          if (!m) m = &x;
          if (!h && x.help) h = x.help;
        }
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
    }
    if (name) *name = n ? SysAllocString(n) : nullptr;
    if (doc) *doc = h ? SysAllocString(h) : nullptr;
    if (context) *context = 0;
    if (file) *file = nullptr;
    return S_OK;
  }
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    if (!names || !count) return E_INVALIDARG;
    *count = 0;
    for (const DispMember& m : members_)
      if (m.dispid == id) {
        // With max = 0 a known member still succeeds, with a count of 0.
        if (max > 0) {
          names[0] = SysAllocString(m.name);
          *count = 1;
        }
        return S_OK;
      }
    return TYPE_E_ELEMENTNOTFOUND;
  }

 private:
  std::span<const DispMember> members_;
  const char16_t* name_;
  const char16_t* help_;
};

}  // namespace

HRESULT CreateTableTypeInfo(std::span<const DispMember> members, const char16_t* type_name,
                            const char16_t* type_help, ITypeInfo** out) {
  if (!out) return E_POINTER;
  return TableTypeInfo::Create(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(out), members,
                               type_name, type_help);
}

HRESULT InvokeById(IDispatch* target, DISPID id, WORD flags, std::span<VARIANT> args,
                   VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (!target) return E_POINTER;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // shallow: the caller keeps ownership
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS dp{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // For a put, the caller's last argument is the new value. Reversal turns {index, value} into
  // {value, index}, which places it at rgvarg[0], where the single named argument belongs.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !reversed.empty()) {
    dp.rgdispidNamedArgs = &named;
    dp.cNamedArgs = 1;
  }
  // Cleared here because DispatchInvoke overwrites the result without freeing it. The caller must
  // therefore pass an initialized VARIANT.
  if (result) VariantClear(result);
  return target->Invoke(id, IID_NULL, 0, flags, &dp, result, excep, arg_err);
}

HRESULT InvokeByName(IDispatch* target, std::u16string_view name, WORD flags,
                     std::span<VARIANT> args, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (!target) return E_POINTER;
  // The copy supplies the terminating NUL and the writable buffer that GetIDsOfNames needs; a view
  // guarantees neither.
  std::u16string n(name);
  LPOLESTR names[] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = target->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  return InvokeById(target, id, flags, args, result, excep, arg_err);
}

void ClearExcepinfo(EXCEPINFO* e) {
  if (!e) return;
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  // Zeroing the freed pointers makes a second call harmless.
  std::memset(e, 0, sizeof *e);
}

}  // namespace win
