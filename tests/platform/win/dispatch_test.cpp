/*
 * Drives a small automation object through IDispatch and checks how names, arguments, results and
 * failures pass between VARIANTs and typed C++ methods. Sample implements the dual interface
 * ISample, and its member table ties names and DISPIDs to those methods for the DispatchImpl base.
 * The fixture makes a fresh object for each test and sends named calls through call(); tests that
 * need an exact DISPPARAMS use Invoke directly. Sample::ready is static and outlives a test, so a
 * test that changes it has to put it back.
 */
#include <gtest/gtest.h>

#include "win/windows.h"

namespace {

// Results travel through trailing pointers while the HRESULT carries success or failure. The table
// in Sample decides which trailing pointer becomes the Invoke result and which stays an argument
// the caller passes by reference.
struct ISample : IDispatch {
  static constexpr IID iid = win::Guid("0D6C4B1E-8A2F-4C3D-B5E6-F708192A3B4C");
  using interface_base = IDispatch;
  virtual HRESULT get_Value(LONG* out) = 0;
  virtual HRESULT Concat(BSTR a, BSTR b, BSTR* out) = 0;
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT put_Name(BSTR v) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;
  virtual HRESULT put_Count(LONG v) = 0;
  virtual HRESULT Split(BSTR text, BSTR* head, LONG* rest) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_Enabled(VARIANT_BOOL v) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT Items(VARIANT* out) = 0;
  virtual HRESULT Describe(VARIANT v, BSTR* out) = 0;
  virtual HRESULT Open(BSTR url, VARIANT async, LONG retries, BSTR* out) = 0;
  virtual HRESULT Twin(ISample* other, ISample** same) = 0;
};

class Sample final : public win::ComObject<Sample, win::DispatchImpl<Sample, ISample>> {
 public:
  // Static, so a test can change the answer without touching the object; a value left failing
  // would also affect later tests in the same process.
  static inline HRESULT ready = S_OK;
  // A failing value comes back from a call by name unchanged, in place of the DISP_E_EXCEPTION
  // that an error from the member itself turns into.
  HRESULT DispatchReady() { return ready; }

  // The comma expression stores the number and then yields S_OK. It reads the same field as
  // get_Count, so the object's default value follows Count.
  HRESULT get_Value(LONG* out) override { return *out = count_, S_OK; }
  // The result is a new string that the caller must free. Two views cannot be joined with +, so
  // each is copied into a std::u16string first.
  HRESULT Concat(BSTR a, BSTR b, BSTR* out) override {
    if (!out) return E_POINTER;
    *out = win::BstrAlloc(std::u16string(win::BstrView(a)) + std::u16string(win::BstrView(b)));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Name(BSTR* out) override { return name_.CopyTo(out); }
  // Builds a new string from a view of v, so the caller still owns v afterwards.
  HRESULT put_Name(BSTR v) override {
    name_ = win::Bstr(win::BstrView(v));
    return S_OK;
  }
  HRESULT get_Count(LONG* out) override { return *out = count_, S_OK; }
  HRESULT put_Count(LONG v) override { return count_ = v, S_OK; }
  HRESULT Split(BSTR text, BSTR* head, LONG* rest) override {
    std::u16string_view t = win::BstrView(text);
    // Cuts at the first space: "alpha beta gamma" has 16 units and cut is 5, so head is "alpha"
    // and rest is 16 - 5 - 1 = 10. Without a space cut is npos, substr then takes the whole text
    // and rest is 0.
    std::size_t cut = t.find(u' ');
    *head = win::BstrAlloc(t.substr(0, cut));
    *rest = cut == std::u16string_view::npos ? 0 : static_cast<LONG>(t.size() - cut - 1);
    return S_OK;
  }
  HRESULT get_Enabled(VARIANT_BOOL* out) override { return *out = enabled_, S_OK; }
  HRESULT put_Enabled(VARIANT_BOOL v) override { return enabled_ = v, S_OK; }
  // One fixed error seen two ways: a call by name reports DISP_E_EXCEPTION with this code in
  // scode, a direct call returns it as it is.
  HRESULT Fail() override { return E_POINTER; }
  HRESULT Items(VARIANT* out) override {
    // Treats out as raw memory: VariantInit marks it empty and frees nothing that was there
    // before.
    VariantInit(out);
    // The type has to match the array's elements, because whoever clears the variant frees the
    // array and its strings according to vt. Ownership of the array passes to the caller.
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = win::MakeBstrVector({u"x", u"y"});
    return S_OK;
  }
  // Writes the type number, a colon and the value as text, so a test can see which type really
  // arrived: a VT_I4 holding 5 gives "3:5".
  HRESULT Describe(VARIANT v, BSTR* out) override {
    *out =
        win::BstrAlloc(std::u16string(win::FormatDouble(v.vt)) + u":" + win::Variant(v).ToString());
    return S_OK;
  }

  // Shows what omitted arguments look like to the method. A left-out VARIANT arrives as VT_ERROR
  // with DISP_E_PARAMNOTFOUND and can be told from a real value; a left-out LONG arrives as plain
  // 0 and cannot.
  HRESULT Open(BSTR url, VARIANT async, LONG retries, BSTR* out) override {
    std::u16string text(win::BstrView(url));
    text += async.vt == VT_ERROR && async.scode == DISP_E_PARAMNOTFOUND
                ? u" default"
                : u" async=" + win::Variant(async).ToString();
    text += u" retries=" + win::FormatDouble(retries);
    *out = win::BstrAlloc(text);
    return S_OK;
  }

  // Returns the pointer it was given, so a test can compare identities. The AddRef is for the
  // caller, who owns the returned reference and releases it. A null argument does reach this
  // method and is refused here.
  HRESULT Twin(ISample* other, ISample** same) override {
    if (!other) return E_POINTER;
    other->AddRef();
    *same = other;
    return S_OK;
  }

  // The table is a function-local static, so the returned span stays valid after the call.
  static std::span<const win::DispMember> DispatchMembers() {
    using D = win::DispTable<Sample>;
    // The number after each name is the DISPID; a getter and its setter share one, and the invoke
    // flags choose between them. With win::retval the last pointer becomes the result, so Concat
    // takes two arguments, while Split has no retval and takes three. VARIANT_BOOL is just a
    // 16-bit integer to C++, hence the explicit VT_BOOL. WithOptional(2) lets Open be called with
    // one to three arguments.
    static const win::DispMember members[] = {
        D::propget<&Sample::get_Value>(u"Value", DISPID_VALUE),
        D::method<&Sample::Concat>(u"Concat", 1, win::retval, {}, u"method Concat"),
        D::propget<&Sample::get_Name>(u"Name", 2, {}, u"property Name"),
        D::propput<&Sample::put_Name>(u"Name", 2),
        D::propget<&Sample::get_Count>(u"Count", 3),
        D::propput<&Sample::put_Count>(u"Count", 3),
        D::method<&Sample::Split>(u"Split", 4),
        D::propget<&Sample::get_Enabled>(u"Enabled", 5, {VT_BOOL}),
        D::propput<&Sample::put_Enabled>(u"Enabled", 5, {VT_BOOL}),
        D::method<&Sample::Fail>(u"Fail", 6),
        D::method<&Sample::Items>(u"Items", 7, win::retval),
        D::method<&Sample::Describe>(u"Describe", 8, win::retval),
        D::method<&Sample::Open>(u"Open", 9, win::retval).WithOptional(2),
        D::method<&Sample::Twin>(u"Twin", 10, win::retval),
    };
    return members;
  }
  // The type info reports this name when asked about DISPID_UNKNOWN, that is, about the type and
  // not a member.
  static const char16_t* DispatchTypeName() { return u"ISample"; }

 private:
  win::Bstr name_;
  LONG count_ = 0;
  VARIANT_BOOL enabled_ = VARIANT_FALSE;
};

// Each test gets its own object, with an empty name, a count of 0 and Enabled false.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr;
    obj_ = Sample::Make(&hr);
    ASSERT_EQ(hr, S_OK);
    // QueryInterface hands out a counted reference, which disp_ keeps beside the one in obj_.
    ASSERT_EQ(obj_->QueryInterface(IID_IDispatch, disp_.OutVoid()), S_OK);
  }
  // Takes arguments in written order, with the first one first; InvokeByName puts them into the
  // reversed order of DISPPARAMS and adds the named argument that a property put needs. An index
  // returned in err still counts in the reversed order, so 0 means the last argument.
  HRESULT call(const char16_t* name, WORD flags, std::vector<win::Variant> args,
               win::Variant* result = nullptr, EXCEPINFO* e = nullptr, UINT* err = nullptr) {
    std::vector<VARIANT> raw(args.begin(), args.end());  // shallow views; args keep ownership
    return win::InvokeByName(disp_.Get(), name, flags, raw, result, e, err);
  }
  win::ComPtr<Sample> obj_;
  win::ComPtr<IDispatch> disp_;
};

TEST_F(Dispatch, NamesAreCaseInsensitive) {
  const char16_t* names[] = {u"concat", u"NAME", u"Enabled", u"value"};
  DISPID expected[] = {1, 2, 5, DISPID_VALUE};
  for (int i = 0; i < 4; ++i) {
    // GetIDsOfNames takes pointers to writable text, so the literal is copied first.
    std::u16string n = names[i];
    LPOLESTR p = n.data();
    // 99 belongs to no member, so an id that was left unwritten cannot pass the check.
    DISPID id = 99;
    EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, &p, 1, 0, &id), S_OK);
    EXPECT_EQ(id, expected[i]);
  }
  std::u16string unknown = u"Nope", param = u"a", concat = u"Concat";
  LPOLESTR p = unknown.data();
  DISPID id = 99;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, &p, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // The names after the first ask for parameters. This one is not found and the call fails, yet
  // the member's own id is still filled in.
  LPOLESTR two[] = {concat.data(), param.data()};
  DISPID ids[2];
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // The interface argument is reserved and has to be IID_NULL.
  EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, &p, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, ArgumentsArriveInReverseOrder) {
  win::Variant first(u"ab"), second(u"cd");
  // These are shallow copies; first and second still own the strings.
  VARIANT args[2] = {second, first};  // rgvarg[0] is the last argument
  DISPPARAMS dp{args, nullptr, 2, 0};
  // Left uninitialised on purpose: Invoke must overwrite it without trying to free what the bytes
  // seem to hold.
  VARIANT result;
  ASSERT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(win::BstrView(result.bstrVal), u"abcd");
  // A plain VARIANT has no destructor, so the returned string is freed by hand.
  VariantClear(&result);

  win::Variant r;
  // Both flags together still find a member that is only a method. 12 becomes "12" and 3.5 becomes
  // "3.5", joined as "123.5".
  ASSERT_EQ(call(u"Concat", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                 {win::Variant(12), win::Variant(3.5)}, &r),
            S_OK);
  EXPECT_EQ(r.ToString(), u"123.5");  // numbers coerced to the declared texts
}

TEST_F(Dispatch, PropertiesThroughTheNamedArgument) {
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYPUT, {win::Variant(u"server")}), S_OK);
  win::Variant r;
  ASSERT_EQ(call(u"Name", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.ToString(), u"server");

  // Text is converted to the LONG parameter with the blanks around it ignored, and the getter then
  // answers with a real VT_I4.
  ASSERT_EQ(call(u"Count", DISPATCH_PROPERTYPUT, {win::Variant(u" 17 ")}), S_OK);
  ASSERT_EQ(call(u"count", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 17);

  ASSERT_EQ(call(u"Enabled", DISPATCH_PROPERTYPUT, {win::Variant(u"True")}), S_OK);
  ASSERT_EQ(call(u"Enabled", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);

  // A put without DISPID_PROPERTYPUT.
  win::Variant v(5);
  // One argument but no named ones. The value of a put has to be named DISPID_PROPERTYPUT, and
  // call() normally sees to that.
  DISPPARAMS dp{&v, nullptr, 1, 0};
  EXPECT_EQ(disp_->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
  // The put kind of a member that has none.
  EXPECT_EQ(call(u"Concat", DISPATCH_PROPERTYPUT, {win::Variant(1)}), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, ArgumentErrors) {
  UINT err = 99;
  EXPECT_EQ(call(u"Count", DISPATCH_PROPERTYPUT, {win::Variant(u"many")}, nullptr, nullptr, &err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 0u);
  // 3e10 is a valid number but lies above the LONG maximum of 2147483647, so the error is about
  // range and not type.
  EXPECT_EQ(call(u"Count", DISPATCH_PROPERTYPUT, {win::Variant(3e10)}, nullptr, nullptr, &err),
            DISP_E_OVERFLOW);
  EXPECT_EQ(call(u"Concat", DISPATCH_METHOD, {win::Variant(u"a")}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(u"Concat", DISPATCH_METHOD,
                 {win::Variant(u"a"), win::Variant(u"b"), win::Variant(u"c")}),
            DISP_E_BADPARAMCOUNT);
  // The first argument (rgvarg[1]) cannot become a text.
  win::Variant obj(static_cast<IDispatch*>(disp_.Get()));
  err = 99;
  // Null has no text form. With two arguments the first one sits in rgvarg[1], so err is 1.
  EXPECT_EQ(call(u"Concat", DISPATCH_METHOD, {win::Variant::Null(), win::Variant(u"b")}, nullptr,
                 nullptr, &err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 1u);
  win::Variant named(u"x");
  DISPID id = 7;
  // One argument named with DISPID 7, which is not the property-put name.
  DISPPARAMS dp{&named, &id, 1, 1};
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp_->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // No arguments would also be the wrong count for Concat, so this result shows that the interface
  // id is checked first.
  EXPECT_EQ(disp_->Invoke(1, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, ByRefOutParameters) {
  BSTR head = SysAllocString(u"old value");  // replaced and freed by the call
  win::Variant rest;
  win::Variant text(u"alpha beta gamma");
  // Filled in reverse: args[0] is rest, args[1] is head and args[2] is text.
  VARIANT args[3];
  VariantInit(&args[0]);
  args[0].vt = VT_BYREF | VT_VARIANT;  // the LONG* goes into a variant slot
  args[0].pvarVal = &rest;
  VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR;
  args[1].pbstrVal = &head;
  args[2] = text;
  DISPPARAMS dp{args, nullptr, 3, 0};
  ASSERT_EQ(disp_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(win::BstrView(head), u"alpha");
  EXPECT_EQ(rest.vt, VT_I4);
  EXPECT_EQ(rest.lVal, 10);
  // head now holds the string made by the call, which belongs to the caller.
  SysFreeString(head);

  // An [out] argument that is no reference.
  win::Variant plain(1);
  // args[0] held only a pointer to rest, so overwriting it loses nothing.
  args[0] = plain;
  UINT err = 99;
  EXPECT_EQ(disp_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, &err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 0u);
  // A reference of the wrong type.
  double d = 0;
  // A double cannot receive the LONG, and a reference is not converted the way a value would be.
  args[0].vt = VT_BYREF | VT_R8;
  args[0].pdblVal = &d;
  EXPECT_EQ(disp_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, &err),
            DISP_E_TYPEMISMATCH);
}

TEST_F(Dispatch, FailuresAndResults) {
  EXCEPINFO e{};
  EXPECT_EQ(call(u"Fail", DISPATCH_METHOD, {}, nullptr, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.scode, E_POINTER);
  // The strings in an EXCEPINFO belong to the caller and are released here.
  win::ClearExcepinfo(&e);

  win::Variant r;
  ASSERT_EQ(call(u"Items", DISPATCH_METHOD, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_ARRAY | VT_BSTR);
  std::vector<std::u16string> items;
  EXPECT_TRUE(win::BstrVectorItems(r.parray, items));
  EXPECT_EQ(items, (std::vector<std::u16string>{u"x", u"y"}));

  ASSERT_EQ(call(u"Describe", DISPATCH_METHOD, {win::Variant(5)}, &r), S_OK);
  EXPECT_EQ(r.ToString(), u"3:5");  // a VARIANT parameter keeps the caller's type

  LONG target = 0;
  VARIANT ref;
  VariantInit(&ref);
  // A reference to a LONG owns nothing, so adopting it into a Variant frees nothing later.
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  ASSERT_EQ(call(u"Describe", DISPATCH_METHOD, {win::Variant::Adopt(ref)}, &r), S_OK);
  EXPECT_EQ(r.ToString(), u"3:0");  // dereferenced before the call

  // The value property answers coercions of the object.
  obj_->put_Count(64);
  // Turning the object into text reads its DISPID_VALUE member, get_Value, which returns the count
  // of 64.
  win::Variant asobj(static_cast<IDispatch*>(disp_.Get()));
  EXPECT_EQ(asobj.ToString(), u"64");
}

TEST_F(Dispatch, OptionalArguments) {
  win::Variant r;
  ASSERT_EQ(call(u"Open", DISPATCH_METHOD, {win::Variant(u"u")}, &r), S_OK);
  EXPECT_EQ(r.ToString(), u"u default retries=0");
  // Booleans keep their type in a VARIANT parameter and print as numbers: false is 0 here, and
  // true is -1 below.
  ASSERT_EQ(call(u"Open", DISPATCH_METHOD, {win::Variant(u"u"), win::Variant(false)}, &r), S_OK);
  EXPECT_EQ(r.ToString(), u"u async=0 retries=0");
  ASSERT_EQ(call(u"Open", DISPATCH_METHOD,
                 {win::Variant(u"u"), win::Variant(true), win::Variant(u"3")}, &r),
            S_OK);
  EXPECT_EQ(r.ToString(), u"u async=-1 retries=3");
  EXPECT_EQ(call(u"Open", DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT);
}

TEST_F(Dispatch, InterfaceArguments) {
  win::Variant r;
  ASSERT_EQ(
      call(u"Twin", DISPATCH_METHOD, {win::Variant(static_cast<IDispatch*>(disp_.Get()))}, &r),
      S_OK);
  EXPECT_EQ(r.vt, VT_DISPATCH);
  // Both sides are cast to the same base before comparing, since pointers to different bases of
  // one object may differ.
  EXPECT_EQ(static_cast<void*>(r.pdispVal), static_cast<void*>(static_cast<ISample*>(obj_.Get())));
  IUnknown* probe = nullptr;
  {
    // An object that offers IUnknown but neither IDispatch nor ISample, so it cannot be turned
    // into Twin's parameter type.
    class Plain final : public win::ComObject<Plain, IUnknown> {};
    void* p = nullptr;
    // Create hands back one reference, which probe holds until the Release below.
    ASSERT_EQ(Plain::Create(nullptr, IID_IUnknown, &p), S_OK);
    probe = static_cast<IUnknown*>(p);
  }
  UINT err = 99;
  EXPECT_EQ(call(u"Twin", DISPATCH_METHOD, {win::Variant(probe)}, &r, nullptr, &err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 0u);
  probe->Release();
  // A null interface passes conversion and reaches Twin, whose E_POINTER comes back as an
  // exception and not as a type mismatch.
  EXPECT_EQ(call(u"Twin", DISPATCH_METHOD, {win::Variant(static_cast<IDispatch*>(nullptr))}, &r),
            DISP_E_EXCEPTION);
}

TEST_F(Dispatch, TypeInfoAndReadiness) {
  UINT count = 0;
  EXPECT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  win::ComPtr<ITypeInfo> ti;
  ASSERT_EQ(disp_->GetTypeInfo(0, 0, ti.Out()), S_OK);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(ti->GetDocumentation(1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(win::BstrView(name), u"Concat");
  EXPECT_EQ(win::BstrView(doc), u"method Concat");
  SysFreeString(name);
  SysFreeString(doc);
  ASSERT_EQ(ti->GetDocumentation(DISPID_UNKNOWN, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(win::BstrView(name), u"ISample");
  SysFreeString(name);
  EXPECT_EQ(ti->GetDocumentation(99, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  // Fail would give DISP_E_EXCEPTION if it ran, so getting this code back shows that readiness is
  // asked before the member is called.
  Sample::ready = TYPE_E_LIBNOTREGISTERED;
  EXPECT_EQ(call(u"Fail", DISPATCH_METHOD, {}), TYPE_E_LIBNOTREGISTERED);
  Sample::ready = S_OK;
  win::ComPtr<ISample> direct;
  ASSERT_EQ(disp_.As(direct), S_OK);  // the dual interface itself
  // A direct call goes round the dispatch layer, so the method's own HRESULT arrives unchanged.
  EXPECT_EQ(direct->Fail(), E_POINTER);
}

}  // namespace
