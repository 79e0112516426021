// IDispatch for dual interfaces, served from a static member table.
//
//   class Thing : public win::ComObject<Thing, win::DispatchImpl<Thing, IThing>> {
//    public:
//     HRESULT Load(BSTR path, VARIANT_BOOL* ok) override;
//     HRESULT get_Name(BSTR* name) override;
//     HRESULT put_Name(BSTR name) override;
//     static std::span<const win::DispMember> DispatchMembers() {
//       using D = win::DispTable<Thing>;
//       static const win::DispMember members[] = {
//           D::method<&Thing::Load>(u"Load", 1, win::retval, {0, VT_BOOL}),
//           D::propget<&Thing::get_Name>(u"Name", 2),
//           D::propput<&Thing::put_Name>(u"Name", 2),
//       };
//       return members;
//     }
//   };
//
// Parameter types are taken from the C++ signature: BSTR -> VT_BSTR, LONG -> VT_I4, SHORT ->
// VT_I2, ULONG, USHORT, BYTE, CHAR, FLOAT, DOUBLE, LONGLONG, ULONGLONG, VARIANT (by value or
// const&), IUnknown*, IDispatch*, any other interface pointer (VT_DISPATCH or VT_UNKNOWN, asked
// for the interface), SAFEARRAY* (VT_ARRAY|VT_VARIANT); a pointer to any of these (BSTR*, LONG*,
// VARIANT*, IDispatch**, IThing**, ...) is an [out] parameter.  The optional list
// overrides the element type per parameter (0 keeps the deduced one): VT_BOOL for a
// VARIANT_BOOL (which is a SHORT), VT_DATE for a DATE, VT_ARRAY|VT_BSTR for a SAFEARRAY of texts.
//
// Invoke: arguments arrive in reverse order; each [in] argument is dereferenced (VT_BYREF) and
// coerced to its declared type with VariantChangeType (failure: DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW, *puArgErr = its rgvarg index).  An [out] argument must be VT_BYREF of the
// declared type or VT_BYREF|VT_VARIANT; after a successful call its old content is freed and the
// new value stored.  The [out, retval] parameter (property gets, and methods marked
// win::retval) goes to pVarResult; see DispMember::WithOptional for arguments a caller may
// leave out.  A property put takes its value as the named argument
// DISPID_PROPERTYPUT.  Wrong argument count: DISP_E_BADPARAMCOUNT; named arguments elsewhere:
// DISP_E_NONAMEDARGS; a put without the named argument: DISP_E_PARAMNOTFOUND; unknown DISPID or
// a kind the member lacks: DISP_E_MEMBERNOTFOUND; unknown name: DISP_E_UNKNOWNNAME.  A member
// that fails makes Invoke return DISP_E_EXCEPTION with the member's HRESULT in
// pExcepInfo->scode (success codes give S_OK).  An exception thrown by a member is caught:
// std::bad_alloc gives E_OUTOFMEMORY, anything else DISP_E_EXCEPTION.
//
// Names match without regard to case.  GetTypeInfoCount gives 1; the ITypeInfo serves names,
// DISPIDs, calls and the members' help strings.  Derived may define `HRESULT DispatchReady()`:
// while it fails, GetTypeInfo, GetIDsOfNames and Invoke return its result (for example
// TYPE_E_LIBNOTREGISTERED when the type library is not registered).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "win/safearray.h"
#include "win/unknown.h"
#include "win/variant.h"

namespace win {

inline constexpr std::size_t kMaxDispParams = 12;

struct DispMember {
  // Receives the object and one VARIANT per C++ parameter in declared order: [in] ones already
  // coerced to the declared type, [out] ones VT_EMPTY to be filled.
  using Thunk = HRESULT (*)(void* self, VARIANT* args, const VARTYPE* types);
  // Run on the coerced [in] arguments before the call (the first `given` parameters): asks
  // interface arguments for their declared interface; on failure *bad is the parameter's index.
  using Prepare = HRESULT (*)(VARIANT* args, UINT given, UINT* bad);

  const char16_t* name;
  DISPID dispid;
  WORD kind;        // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or ..PUTREF
  uint8_t nparams;  // C++ parameters, the retval included
  bool HasRetval;   // the last parameter is [out, retval]
  VARTYPE types[kMaxDispParams];  // declared types; VT_BYREF marks [out] parameters
  Thunk thunk;
  const char16_t* help;  // documentation string, may be null
  Prepare prepare = nullptr;
  uint8_t optional = 0;  // trailing [in] parameters a caller may leave out (methods and gets)

  // The same member with its last n [in] parameters optional: an omitted VARIANT parameter
  // arrives as VT_ERROR DISP_E_PARAMNOTFOUND, any other as VT_EMPTY coerced (0, "", false).
  DispMember WithOptional(uint8_t n) const {
    DispMember m = *this;
    m.optional = n;
    return m;
  }
};

struct RetvalTag {};
inline constexpr RetvalTag retval{};

// The table engine, usable without DispatchImpl.
HRESULT DispatchGetIds(std::span<const DispMember> members, LPOLESTR* names, UINT count,
                       DISPID* ids);
HRESULT DispatchInvoke(std::span<const DispMember> members, void* self, DISPID id, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err);
// A type information object over the table (names, DISPIDs, Invoke, help strings).  type_name
// and type_help describe the interface (GetDocumentation of DISPID_UNKNOWN).
HRESULT CreateTableTypeInfo(std::span<const DispMember> members, const char16_t* type_name,
                            const char16_t* type_help, ITypeInfo** out);

namespace detail {

template <class P>
struct DispArg;  // in parameters

template <class P, VARTYPE V, P VARIANT::*F>
struct DispScalar {
  using storage = P;
  static constexpr VARTYPE vt = V;
  static constexpr bool out = false;
  static storage load(VARIANT& v) { return v.*F; }
  static P pass(storage& s) { return s; }
  static void store(storage&, VARIANT&, VARTYPE) {}
  static void discard(storage&) {}
  // For [out] parameters of this type:
  static void put(P value, VARIANT& dst, VARTYPE declared) {
    dst.vt = declared;
    dst.*F = value;
  }
  static void free(P&) {}
};

template <>
struct DispArg<LONG> : DispScalar<LONG, VT_I4, &VARIANT::lVal> {};
template <>
struct DispArg<ULONG> : DispScalar<ULONG, VT_UI4, &VARIANT::ulVal> {};
template <>
struct DispArg<SHORT> : DispScalar<SHORT, VT_I2, &VARIANT::iVal> {};
template <>
struct DispArg<USHORT> : DispScalar<USHORT, VT_UI2, &VARIANT::uiVal> {};
template <>
struct DispArg<BYTE> : DispScalar<BYTE, VT_UI1, &VARIANT::bVal> {};
template <>
struct DispArg<CHAR> : DispScalar<CHAR, VT_I1, &VARIANT::cVal> {};
template <>
struct DispArg<FLOAT> : DispScalar<FLOAT, VT_R4, &VARIANT::fltVal> {};
template <>
struct DispArg<DOUBLE> : DispScalar<DOUBLE, VT_R8, &VARIANT::dblVal> {};
template <>
struct DispArg<LONGLONG> : DispScalar<LONGLONG, VT_I8, &VARIANT::llVal> {};
template <>
struct DispArg<ULONGLONG> : DispScalar<ULONGLONG, VT_UI8, &VARIANT::ullVal> {};
template <>
struct DispArg<BSTR> : DispScalar<BSTR, VT_BSTR, &VARIANT::bstrVal> {
  static void free(BSTR& s) { SysFreeString(s); }
};
void ReleaseUnknown(IUnknown* p);
template <>
struct DispArg<IUnknown*> : DispScalar<IUnknown*, VT_UNKNOWN, &VARIANT::punkVal> {
  static void free(IUnknown*& p) { ReleaseUnknown(p); }
};
template <>
struct DispArg<IDispatch*> : DispScalar<IDispatch*, VT_DISPATCH, &VARIANT::pdispVal> {
  static void free(IDispatch*& p) { ReleaseUnknown(reinterpret_cast<IUnknown*>(p)); }
};
template <>
struct DispArg<SAFEARRAY*> : DispScalar<SAFEARRAY*, VT_ARRAY | VT_VARIANT, &VARIANT::parray> {
  static void put(SAFEARRAY* value, VARIANT& dst, VARTYPE declared) {
    VARTYPE elem = 0;
    if (value && SUCCEEDED(SafeArrayGetVartype(value, &elem)))
      dst.vt = static_cast<VARTYPE>(VT_ARRAY | elem);
    else
      dst.vt = declared;
    dst.parray = value;
  }
  static void free(SAFEARRAY*& p) { SafeArrayDestroy(p); }
};
// Any other interface pointer: the argument is coerced to VT_DISPATCH (interfaces extending
// IDispatch) or VT_UNKNOWN and asked for the interface (DISP_E_TYPEMISMATCH when it has none).
template <class I>
requires(std::is_base_of_v<IUnknown, I> && !std::is_same_v<I, IUnknown> &&
         !std::is_same_v<I, IDispatch>) struct DispArg<I*> {
  using storage = I*;
  static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
  static constexpr bool out = false;
  static HRESULT prepare(VARIANT& v) {
    if (!v.punkVal) return S_OK;
    void* p = nullptr;
    if (FAILED(v.punkVal->QueryInterface(I::iid, &p)) || !p) return DISP_E_TYPEMISMATCH;
    v.punkVal->Release();
    v.byref = p;  // released through its IUnknown part when the engine clears the argument
    return S_OK;
  }
  static storage load(VARIANT& v) { return static_cast<I*>(v.byref); }
  static I* pass(storage& s) { return s; }
  static void store(storage&, VARIANT&, VARTYPE) {}
  static void discard(storage&) {}
  static void put(I* value, VARIANT& dst, VARTYPE declared) {
    dst.vt = declared;
    dst.punkVal = value;
  }
  static void free(I*& p) { ReleaseUnknown(p); }
};

template <class A>
HRESULT PrepareArg(VARIANT& v) {
  if constexpr (requires { DispArg<A>::prepare(v); })
    return DispArg<A>::prepare(v);
  else
    return S_OK;
}

template <>
struct DispArg<VARIANT> {
  using storage = VARIANT;
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = false;
  static storage load(VARIANT& v) { return v; }  // shallow: the engine owns the value
  static VARIANT pass(storage& s) { return s; }
  static void store(storage&, VARIANT&, VARTYPE) {}
  static void discard(storage&) {}
  static void put(VARIANT& value, VARIANT& dst, VARTYPE) { dst = value; }
  static void free(VARIANT& v) { VariantClear(&v); }
};
template <>
struct DispArg<const VARIANT&> : DispArg<VARIANT> {
  static const VARIANT& pass(storage& s) { return s; }
};

// [out] parameters: pointers to the types above.
template <class P>
requires requires { DispArg<P>::vt; }
struct DispArg<P*> {
  using storage = P;
  static constexpr VARTYPE vt = static_cast<VARTYPE>(DispArg<P>::vt | VT_BYREF);
  static constexpr bool out = true;
  static storage load(VARIANT&) {
    if constexpr (std::is_same_v<P, VARIANT>) {
      VARIANT v;
      VariantInit(&v);
      return v;
    } else {
      return P{};
    }
  }
  static P* pass(storage& s) { return &s; }
  static void store(storage& s, VARIANT& dst, VARTYPE declared) {
    DispArg<P>::put(s, dst, static_cast<VARTYPE>(declared & ~VT_BYREF));
  }
  static void discard(storage& s) { DispArg<P>::free(s); }
};

template <class T, class F, F M>
struct DispThunk;

template <class T, class C, class... A, HRESULT (C::*M)(A...)>
struct DispThunk<T, HRESULT (C::*)(A...), M> {
  static_assert(sizeof...(A) <= kMaxDispParams, "too many parameters for a dispatch member");
  static constexpr std::size_t count = sizeof...(A);
  static constexpr VARTYPE deduced[kMaxDispParams + 1] = {DispArg<A>::vt..., 0};
  static constexpr bool outs[kMaxDispParams + 1] = {DispArg<A>::out..., false};

  template <std::size_t... I>
  static HRESULT call(T* self, VARIANT* args, const VARTYPE* types, std::index_sequence<I...>) {
    std::tuple<typename DispArg<A>::storage...> st{DispArg<A>::load(args[I])...};
    HRESULT hr = (self->*M)(DispArg<A>::pass(std::get<I>(st))...);
    if (SUCCEEDED(hr))
      (DispArg<A>::store(std::get<I>(st), args[I], types[I]), ...);
    else
      (DispArg<A>::discard(std::get<I>(st)), ...);
    return hr;
  }
  static HRESULT thunk(void* self, VARIANT* args, const VARTYPE* types) {
    return call(static_cast<T*>(self), args, types, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static HRESULT PrepareAll(VARIANT* args, UINT given, UINT* bad, std::index_sequence<I...>) {
    HRESULT hr = S_OK;
    (void)given;
    (void)bad;
    (void)(((I >= given || SUCCEEDED(hr = PrepareArg<A>(args[I]))) || (*bad = I, false)) && ...);
    return hr;
  }
  static HRESULT prepare(VARIANT* args, UINT given, UINT* bad) {
    return PrepareAll(args, given, bad, std::index_sequence_for<A...>{});
  }
};
template <class T, class C, class... A, HRESULT (C::*M)(A...) noexcept>
struct DispThunk<T, HRESULT (C::*)(A...) noexcept, M>
    : DispThunk<T, HRESULT (C::*)(A...), static_cast<HRESULT (C::*)(A...)>(M)> {};

template <class Th>
DispMember MakeMember(const char16_t* name, DISPID id, WORD kind, bool HasRetval,
                      std::initializer_list<VARTYPE> types, const char16_t* help,
                      DispMember::Thunk thunk) {
  DispMember m{};
  m.name = name;
  m.dispid = id;
  m.kind = kind;
  m.nparams = static_cast<uint8_t>(Th::count);
  m.HasRetval = HasRetval;
  for (std::size_t i = 0; i < Th::count; ++i) m.types[i] = Th::deduced[i];
  std::size_t i = 0;
  for (VARTYPE t : types) {
    if (i >= Th::count) break;
    if (t != 0) m.types[i] = static_cast<VARTYPE>((t & ~VT_BYREF) | (Th::outs[i] ? VT_BYREF : 0));
    ++i;
  }
  m.thunk = thunk;
  m.help = help;
  m.prepare = &Th::prepare;
  return m;
}

}  // namespace detail

// Builders of table entries for class T.
template <class T>
struct DispTable {
  template <auto M>
  using Th = detail::DispThunk<T, decltype(M), M>;

  // A method whose parameters are all arguments.
  template <auto M>
  static DispMember method(const char16_t* name, DISPID id,
                           std::initializer_list<VARTYPE> types = {},
                           const char16_t* help = nullptr) {
    return detail::MakeMember<Th<M>>(name, id, DISPATCH_METHOD, false, types, help, &Th<M>::thunk);
  }
  // A method whose last parameter is [out, retval].
  template <auto M>
  static DispMember method(const char16_t* name, DISPID id, RetvalTag,
                           std::initializer_list<VARTYPE> types = {},
                           const char16_t* help = nullptr) {
    static_assert(Th<M>::count > 0 && Th<M>::outs[Th<M>::count - 1],
                  "retval must be an [out] parameter");
    return detail::MakeMember<Th<M>>(name, id, DISPATCH_METHOD, true, types, help, &Th<M>::thunk);
  }
  // A property get: the last parameter is [out, retval]; any before it are indexes.
  template <auto M>
  static DispMember propget(const char16_t* name, DISPID id,
                            std::initializer_list<VARTYPE> types = {},
                            const char16_t* help = nullptr) {
    static_assert(Th<M>::count > 0 && Th<M>::outs[Th<M>::count - 1],
                  "a property get ends with an [out] parameter");
    return detail::MakeMember<Th<M>>(name, id, DISPATCH_PROPERTYGET, true, types, help,
                                     &Th<M>::thunk);
  }
  // A property put: the last parameter is the value; any before it are indexes.
  template <auto M>
  static DispMember propput(const char16_t* name, DISPID id,
                            std::initializer_list<VARTYPE> types = {},
                            const char16_t* help = nullptr) {
    static_assert(Th<M>::count > 0, "a property put takes a value");
    return detail::MakeMember<Th<M>>(name, id, DISPATCH_PROPERTYPUT, false, types, help,
                                     &Th<M>::thunk);
  }
  template <auto M>
  static DispMember propputref(const char16_t* name, DISPID id,
                               std::initializer_list<VARTYPE> types = {},
                               const char16_t* help = nullptr) {
    static_assert(Th<M>::count > 0, "a property put takes a value");
    return detail::MakeMember<Th<M>>(name, id, DISPATCH_PROPERTYPUTREF, false, types, help,
                                     &Th<M>::thunk);
  }
};

// The four IDispatch methods of a dual interface I, served from Derived::DispatchMembers().
// Derived may also define `static const char16_t* DispatchTypeName()` for its type info.
template <class Derived, class I>
class DispatchImpl : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (HRESULT hr = ready(); FAILED(hr)) return hr;
    const char16_t* type_name = nullptr;
    if constexpr (requires { Derived::DispatchTypeName(); })
      type_name = Derived::DispatchTypeName();
    return CreateTableTypeInfo(Derived::DispatchMembers(), type_name, nullptr, out);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (HRESULT hr = ready(); FAILED(hr)) return hr;
    return DispatchGetIds(Derived::DispatchMembers(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (HRESULT hr = ready(); FAILED(hr)) return hr;
    return DispatchInvoke(Derived::DispatchMembers(), static_cast<Derived*>(this), id, flags,
                          params, result, excep, arg_err);
  }

 protected:
  ~DispatchImpl() = default;

 private:
  HRESULT ready() {
    if constexpr (requires(Derived & d) { d.DispatchReady(); })
      return static_cast<Derived*>(this)->DispatchReady();
    else
      return S_OK;
  }
};

// Late-bound calls from the client side.  args are in declared order; for a property put the
// last one is the value.  *result (if given, initialised) is cleared first.
HRESULT InvokeByName(IDispatch* target, std::u16string_view name, WORD flags,
                     std::span<VARIANT> args, VARIANT* result, EXCEPINFO* excep = nullptr,
                     UINT* arg_err = nullptr);
HRESULT InvokeById(IDispatch* target, DISPID id, WORD flags, std::span<VARIANT> args,
                   VARIANT* result, EXCEPINFO* excep = nullptr, UINT* arg_err = nullptr);
// Frees the texts an EXCEPINFO holds and zeroes it.
void ClearExcepinfo(EXCEPINFO* e);

}  // namespace win
