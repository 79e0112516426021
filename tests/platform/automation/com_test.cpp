/*
 * These tests drive one small automation class from both sides of the COM boundary. The raw side
 * fills VARIANT, DISPPARAMS and EXCEPINFO by hand and calls IDispatch as an outside client would.
 * The other side hands the library a dispatch object that it cannot recognise as its own, so
 * property and method calls have to go through names and IDispatch to reach the same C++ object.
 * In both directions the tests check values, errors, by-reference changes and who frees what.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "automation/automation.h"
#include "automation/com.h"

using namespace automation;

namespace {

// Each member exercises a different path: a plain value with get and put, an object property, a
// string and an array changed in place, and a method that throws.
class Counter : public Object {
 public:
  // The function-local static is built on the first call and lives until the program ends, so the
  // returned reference stays valid.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<Counter>(u"Counter", u"Test.Counter",
                              u"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",
                              u"{1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}")
            .Get(u"Value", 1, [](Counter& c) { return Variant::I4(c.value); })
            .Let(u"Value", 1, [](Counter& c, Variant& v) { c.value = v.ToLong(); })
            .Set(u"Peer", 2, [](Counter& c, Variant& v) { c.peer = v.ToObject(); })
            .Get(u"Peer", 2, [](Counter& c) { return Variant(c.peer); })
            .Method(u"Decorate", 3, 1,
                    [](Counter&, Args& a) {
                      // Binds to the argument itself, so assigning through `*s` changes what the
                      // caller passed: "x" becomes "[x]".
                      BstrArg s(a[0]);
                      *s = u"[" + *s + u"]";
                      return Variant();
                    })
            .Method(u"Upper", 5, 1,
                    [](Counter&, Args& a) {
                      // Iterating by reference rewrites the elements of the array itself; with a
                      // copy in `t` the caller would see no change.
                      for (auto& t : a[0].strings()) t = UpperCase(t);
                      return Variant::I4(int32_t(a[0].strings().size()));
                    })
            .Method(u"Fail", 4, 0,
                    [](Counter&, Args&) -> Variant { throw AutomationError(ErrorKind::Overflow); })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  int32_t value = 0;
  ObjRef peer;
};

// A namespace-scope object is constructed before the test bodies run, so the ProgID lookup below
// needs no setup call.
AutoRegister<Counter> reg;

// GetIDsOfNames takes writable strings, hence the local copy of the name. A failed lookup is
// reported without stopping the test.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  std::u16string n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << ToUtf8(name);
  return id;
}

// Forwards everything but our private recognition, so that the wrapped object looks foreign.
class Foreign final : public IDispatch {
 public:
  // Takes its own reference, so the test may release its pointer right after constructing the
  // wrapper.
  explicit Foreign(IDispatch* inner) : inner_(win::ComPtr<IDispatch>::Retain(inner)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Any other interface ID is refused, including private ones, which is what makes the object
    // look foreign.
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      // COM hands every successful QueryInterface caller a reference of its own to release.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because `refs_` no longer exists after the delete.
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  HRESULT GetTypeInfoCount(UINT* c) override { return inner_->GetTypeInfoCount(c); }
  HRESULT GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
    return inner_->GetTypeInfo(i, l, t);
  }
  HRESULT GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return inner_->GetIDsOfNames(r, n, c, l, d);
  }
  HRESULT Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* res, EXCEPINFO* e,
                 UINT* a) override {
    return inner_->Invoke(id, r, l, f, p, res, e, a);
  }

 private:
  // Private, so the object can only end through Release and cannot be placed on the stack.
  ~Foreign() = default;
  win::ComPtr<IDispatch> inner_;
  // Starts at one: whoever calls `new` owns that reference and must release it.
  std::atomic<ULONG> refs_{1};
};

}  // namespace

TEST(Com, ClassesAreCreatableThroughTheClassTable) {
  CLSID clsid{};
  // Registered as "Test.Counter"; the lower-case spelling shows that the lookup ignores case.
  ASSERT_EQ(CLSIDFromProgID(u"test.counter", &clsid), S_OK);
  win::ComPtr<IDispatch> d;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.OutVoid()),
            S_OK);
  IID iid{};
  ASSERT_TRUE(win::ParseGuid(std::u16string_view(u"{1A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"), iid));
  win::ComPtr<IUnknown> dual;
  EXPECT_EQ(d->QueryInterface(iid, dual.OutVoid()), S_OK);  // the default interface's IID

  // Property put and get.
  DISPID value = IdOf(d.Get(), u"VALUE");
  VARIANT arg;
  VariantInit(&arg);
  // The value goes in as text although the property holds an integer. The setter converts it with
  // ToLong, so the get below returns VT_I4 41.
  arg.vt = VT_BSTR;
  arg.bstrVal = win::BstrAlloc(u"41");
  // Automation passes the new value of a property as a named argument with this ID, so both counts
  // in DISPPARAMS are 1.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS p{&arg, &put, 1, 1};
  EXPECT_EQ(d->Invoke(value, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr),
            S_OK);
  // The caller still owns the argument after Invoke, so its string is freed here.
  VariantClear(&arg);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(d->Invoke(value, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 41);

  // A string passed by reference takes the member's change.
  BSTR text = win::BstrAlloc(u"x");
  VARIANT byref;
  VariantInit(&byref);
  // The variant only points at `text`, so the callee can swap the string. Afterwards `text` is
  // what must be freed, not the variant.
  byref.vt = VT_BYREF | VT_BSTR;
  byref.pbstrVal = &text;
  DISPPARAMS one{&byref, nullptr, 1, 0};
  EXPECT_EQ(d->Invoke(IdOf(d.Get(), u"decorate"), IID_NULL, 0, DISPATCH_METHOD, &one, nullptr,
                      nullptr, nullptr),
            S_OK);
  EXPECT_EQ(win::BstrView(text), u"[x]");
  SysFreeString(text);

  // Raised errors come back as exceptions with their HRESULT.
  EXCEPINFO ex{};
  EXPECT_EQ(
      d->Invoke(IdOf(d.Get(), u"Fail"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &ex, nullptr),
      DISP_E_EXCEPTION);
  EXPECT_EQ(ex.scode, int32_t(0x800A0006u));
  EXPECT_EQ(win::BstrView(ex.bstrDescription), u"Overflow");
  // The receiver of an EXCEPINFO owns its strings. SysFreeString accepts null, so a field left
  // unset is no problem.
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrSource);
  std::u16string bad = u"NoSuch";
  LPOLESTR names[1] = {bad.data()};
  DISPID id;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

TEST(Com, ObjectsRoundTripAndForeignDispatchIsCallableByName) {
  auto c = std::make_shared<Counter>();
  IDispatch* d = ToDispatch(c);
  EXPECT_EQ(FromDispatch(d), c);  // ours is unwrapped
  Foreign* f = new Foreign(d);
  // Order matters: `f` already holds its own reference, and `foreign` must likewise keep one to
  // outlive the release of `f`.
  d->Release();
  ObjRef foreign = FromDispatch(f);
  f->Release();
  // Fatal, because if the wrapper were unwrapped to `c`, everything below would test direct calls
  // instead of IDispatch.
  ASSERT_NE(foreign, c);
  LetProperty(foreign, u"value", Variant(u"7"));
  EXPECT_EQ(c->value, 7);
  EXPECT_EQ(GetProperty(foreign, u"Value").ToLong(), 7);
  auto peer = std::make_shared<Counter>();
  SetProperty(foreign, u"Peer", peer);
  EXPECT_EQ(c->peer, peer);  // the object travelled as IDispatch and came back as itself
  try {
    CallMethod(foreign, u"Fail");
    // Reached only when the call returns without throwing.
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.hresult(), int32_t(0x800A0006u));
  }
  EXPECT_THROW(GetProperty(foreign, u"Missing"), AutomationError);
  // VARIANT conversions.
  for (const Variant& v :
       {Variant(), Variant::Null(), Variant::Bool(true), Variant::I2(-3), Variant::I4(1 << 20),
        Variant::R8(2.5), Variant::Date(38574.5), Variant(u"text")}) {
    VARIANT out;
    ASSERT_EQ(ToVARIANT(v, &out), S_OK);
    Variant back = FromVARIANT(out);
    // The type is compared as well as the text, since an I2 and an I4 of the same value would read
    // alike.
    EXPECT_EQ(back.type(), v.type());
    // Null is compared by type only.
    if (!v.IsNull()) {
      EXPECT_EQ(back.ToBstr(), v.ToBstr());
    }
    VariantClear(&out);
  }
}

TEST(Com, StringArraysTravelAsSafeArraysAndTakeChangesByReference) {
  auto c = std::make_shared<Counter>();
  // Shared with the callee when called by name.
  Variant arr = Variant::StringArray({u"a", u"b"});
  Args args{arr};
  EXPECT_EQ(CallByName(c, u"Upper", CallKind::Method, args).ToLong(), 2);
  EXPECT_EQ(arr.strings(), (std::vector<Bstr>{u"A", u"B"}));
  // Through IDispatch, a SAFEARRAY passed by reference is replaced by the changed one.
  win::ComPtr<IDispatch> d;
  // ToDispatch returns a reference the caller owns. Attach takes it over without adding another,
  // so the pointer releases it exactly once.
  d.Attach(ToDispatch(c));
  SAFEARRAY* sa = win::MakeBstrVector({u"x", u"y", u"z"});
  VARIANT byref;
  VariantInit(&byref);
  byref.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
  // The callee may replace the array through this pointer, so `sa` has to be read again after the
  // call.
  byref.pparray = &sa;
  DISPPARAMS p{&byref, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(d->Invoke(IdOf(d.Get(), u"Upper"), IID_NULL, 0, DISPATCH_METHOD, &p, &result, nullptr,
                      nullptr),
            S_OK);
  EXPECT_EQ(result.lVal, 3);
  std::vector<std::u16string> items;
  ASSERT_TRUE(win::BstrVectorItems(sa, items));
  EXPECT_EQ(items, (std::vector<std::u16string>{u"X", u"Y", u"Z"}));
  // Destroys the array that `sa` points to now, which need not be the one created above.
  SafeArrayDestroy(sa);
  VARIANT out;
  ASSERT_EQ(ToVARIANT(Variant::StringArray({u"1", u"2"}), &out), S_OK);
  EXPECT_EQ(out.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(FromVARIANT(out).strings(), (std::vector<Bstr>{u"1", u"2"}));
  VariantClear(&out);
  // An array has no text form, not even when it is empty.
  EXPECT_THROW(Variant::StringArray({}).ToBstr(), AutomationError);
}
