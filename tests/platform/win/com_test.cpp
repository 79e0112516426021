/*
 * Tests object creation through the class table, aggregation, task memory, program names kept in
 * the registry, module names and the reference counting of ComPtr. Thing is the sample class, and
 * its live count shows whether each reference was given back. The ClassTable fixture registers it
 * before each test, unregisters it afterwards and then expects no instance to be left. Outer
 * stands in for an object that contains a Thing and answers for it, which sends the reference
 * counts of the inner interface to the outer object.
 */
#include <gtest/gtest.h>

#include "test_objects.h"
#include "win/windows.h"

namespace {

struct IThing : IUnknown {
  static constexpr IID iid = win::Guid("6B1A0C2E-3D4F-4A5B-9C6D-7E8F90A1B2C3");
  using interface_base = IUnknown;
  virtual HRESULT GetValue(LONG* out) = 0;
};
constexpr CLSID CLSID_Thing = win::Guid("6B1A0C2E-3D4F-4A5B-9C6D-000000000001");
constexpr CLSID CLSID_Unknown = win::Guid("6B1A0C2E-3D4F-4A5B-9C6D-000000000002");

class Thing final : public win::ComObject<Thing, IThing> {
 public:
  static inline int live = 0;
  // Shared by all instances, so a test that changes it must set it back before the next object is
  // created.
  static inline HRESULT construct_result = S_OK;
  Thing() { ++live; }
  ~Thing() override { --live; }
  // What this returns becomes the result of the creation call, as FailedConstructionIsReported
  // checks.
  HRESULT FinalConstruct() { return construct_result; }
  HRESULT GetValue(LONG* out) override {
    if (!out) return E_POINTER;
    *out = 42;
    return S_OK;
  }
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    return Create(outer, riid, ppv);
  }
};

// An outer object that aggregates a Thing and exposes its IThing as its own.
class Outer final : public IUnknown {
 public:
  ULONG refs = 1;
  // A plain pointer: the test that fills it also releases it, because Outer has no cleanup of its
  // own.
  IUnknown* inner = nullptr;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Always answers with this object, so a client that asks any of the interfaces for IUnknown
    // gets the same address.
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // No AddRef here: the inner object's QueryInterface takes the reference, and it lands on
    // `refs` of this object.
    if (riid == IThing::iid) return inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the stack of the test
};

class ClassTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here keeps the test body from running without its class.
    ASSERT_EQ(
        win::RegisterClass(CLSID_Thing, &Thing::CreateInstance, {u"Test.Thing.1", u"Test.Thing"}),
        S_OK);
  }
  void TearDown() override {
    // The result is not checked, since a test may already have removed the class, and a second
    // removal returns S_FALSE.
    win::UnregisterClass(CLSID_Thing);
    EXPECT_EQ(Thing::live, 0);
  }
};

TEST_F(ClassTable, CreatesByClsidAndProgId) {
  win::ComPtr<IThing> thing;
  ASSERT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, thing.OutVoid()), S_OK);
  LONG v = 0;
  EXPECT_EQ(thing->GetValue(&v), S_OK);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(Thing::live, 1);
  thing.Reset();
  EXPECT_EQ(Thing::live, 0);

  CLSID c{};
  // The spelling differs in case from the registered name, so the lookup has to ignore case.
  EXPECT_EQ(CLSIDFromProgID(u"test.THING.1", &c), S_OK);
  EXPECT_EQ(c, CLSID_Thing);
  EXPECT_EQ(CLSIDFromString(u"Test.Thing", &c), S_OK);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Thing, &progid), S_OK);
  // Of the two registered names, the first in the list is the one given back. The caller owns the
  // returned text and frees it with CoTaskMemFree.
  EXPECT_EQ(std::u16string(progid), u"Test.Thing.1");
  CoTaskMemFree(progid);
}

TEST_F(ClassTable, UnknownInterfaceDestroysTheObject) {
  // Starts as a non-null value, so the null check below proves that the failed call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, &p),
            E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(ClassTable, FailedConstructionIsReported) {
  Thing::construct_result = E_OUTOFMEMORY;
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IThing::iid, &p), E_OUTOFMEMORY);
  Thing::construct_result = S_OK;
  EXPECT_EQ(p, nullptr);
}

TEST_F(ClassTable, SuspendedClassCannotBeCreated) {
  void* p = nullptr;
  {
    win::ClassSuspension gone(CLSID_Thing);
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    CLSID c{};
    // The program name disappears together with its class.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Thing", &c), CO_E_CLASSSTRING);
    EXPECT_FALSE(win::IsClassRegistered(CLSID_Thing));
  }
  EXPECT_TRUE(win::IsClassRegistered(CLSID_Thing));
  ASSERT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
}

TEST_F(ClassTable, RemovedAndUnknownClasses) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  // The class is registered here, but a request for a local server alone does not find it.
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(win::UnregisterClass(CLSID_Thing), S_OK);
  EXPECT_EQ(win::UnregisterClass(CLSID_Thing), S_FALSE);
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  {
    // This registration lasts for the block only; after it the class is gone again, and TearDown
    // finds nothing to remove.
    win::ClassRegistration again(CLSID_Thing, &Thing::CreateInstance, u"Test.Thing");
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IUnknown, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
  }
  EXPECT_FALSE(win::IsClassRegistered(CLSID_Thing));
}

TEST_F(ClassTable, ClassObjectAndLockServer) {
  // Static, so the lambda can reach it without a capture.
  static int locks = 0;
  win::ComPtr<IClassFactory> factory;
  ASSERT_EQ(win::CreateClassFactory(
                &Thing::CreateInstance, [](int d) { locks += d; }, factory.Out()),
            S_OK);
  ASSERT_EQ(win::RegisterClassObject(CLSID_Thing, factory.Get()), S_OK);
  win::ComPtr<IClassFactory> got;
  ASSERT_EQ(CoGetClassObject(CLSID_Thing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             got.OutVoid()),
            S_OK);
  // The object handed out is the very factory that was registered, not a new one.
  EXPECT_EQ(got, factory);
  got->LockServer(TRUE);
  EXPECT_EQ(locks, 1);
  got->LockServer(FALSE);
  EXPECT_EQ(locks, 0);
}

TEST_F(ClassTable, Aggregation) {
  Outer outer;
  void* p = nullptr;
  // With an outer object, only IUnknown may be requested at creation, because the outer object
  // needs the inner one's own IUnknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_Thing, &outer, CLSCTX_ALL, IThing::iid, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(Thing::live, 0);
  ASSERT_EQ(CoCreateInstance(CLSID_Thing, &outer, CLSCTX_ALL, IID_IUnknown, &p), S_OK);
  outer.inner = static_cast<IUnknown*>(p);
  // The inner object does not count a reference on its outer one; if it did, the two would keep
  // each other alive.
  EXPECT_EQ(outer.refs, 1u);

  // The outer object hands out the inner interface; its IUnknown is the outer one.
  win::ComPtr<IThing> thing;
  ASSERT_EQ(outer.QueryInterface(IThing::iid, thing.OutVoid()), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // references on the interface count on the outer object
  void* back = nullptr;
  // Asking the inner interface for IUnknown leads to the outer object, which is how a client sees
  // the two as one.
  ASSERT_EQ(thing->QueryInterface(IID_IUnknown, &back), S_OK);
  EXPECT_EQ(back, static_cast<IUnknown*>(&outer));
  static_cast<IUnknown*>(back)->Release();
  void* none = nullptr;
  EXPECT_EQ(thing->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
  thing.Reset();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(Thing::live, 1);
  // The pointer from creation counts on the inner object itself, so this is its last reference and
  // destroys the Thing.
  outer.inner->Release();
  EXPECT_EQ(Thing::live, 0);
}

TEST(Com, InitialiseAndTaskMemory) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE means already initialised. It still counts as a success, so two CoUninitialize calls
  // follow.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(p, nullptr);
  p = CoTaskMemRealloc(p, 64);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(OleRun(nullptr), S_OK);
}

TEST(Com, ProgIdFromTheRegistry) {
  wintest::TempRegistry reg;
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"Vendor.Widget.1\\CLSID", u"",
                              u"{6B1A0C2E-3D4F-4A5B-9C6D-000000000002}"),
            ERROR_SUCCESS);
  // This name has no CLSID of its own: the lookup goes from Vendor.Widget through CurVer to
  // Vendor.Widget.1 and takes the CLSID there.
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"Vendor.Widget\\CurVer", u"", u"Vendor.Widget.1"),
            ERROR_SUCCESS);
  ASSERT_EQ(
      win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{6B1A0C2E-3D4F-4A5B-9C6D-000000000002}\\ProgID",
                        u"", u"Vendor.Widget.1"),
      ERROR_SUCCESS);
  CLSID c{};
  EXPECT_EQ(CLSIDFromProgID(u"vendor.widget.1", &c), S_OK);
  EXPECT_EQ(c, CLSID_Unknown);
  // Cleared so that the value left by the previous lookup cannot pass for the result of the next.
  c = CLSID_NULL;
  EXPECT_EQ(CLSIDFromProgID(u"Vendor.Widget", &c), S_OK);  // through CurVer
  EXPECT_EQ(c, CLSID_Unknown);
  EXPECT_EQ(CLSIDFromProgID(u"Vendor.Gadget", &c), CO_E_CLASSSTRING);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Unknown, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), u"Vendor.Widget.1");
  CoTaskMemFree(progid);
  // Known to the registry only: nothing to create it with.
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(c, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(Com, ModuleFileName) {
  // The address of a function picks out the library that contains it.
  std::string name = win::ModuleFileName(reinterpret_cast<const void*>(&SysAllocString));
  EXPECT_EQ(name, "libplatform_win.so");
  EXPECT_NE(win::ModulePath(reinterpret_cast<const void*>(&SysAllocString)).find('/'),
            std::string::npos);
  EXPECT_EQ(win::ModuleFileName(nullptr), "");
}

TEST(ComPtr, AdoptTakesTheCallersReferenceRetainAddsOne) {
  IUnknown* raw = wintest::new_probe();  // one reference, handed to `adopted` below
  {
    // The probe starts at 1 and Retain makes it 2, so the AddRef below returns 3 and the Release
    // brings it back to 2. Adopt adds nothing, which is why the same pair of calls gives the same
    // numbers again.
    auto retained = win::ComPtr<IUnknown>::Retain(raw);
    EXPECT_EQ(raw->AddRef(), 3u);
    EXPECT_EQ(raw->Release(), 2u);
    auto adopted = win::ComPtr<IUnknown>::Adopt(raw);
    EXPECT_EQ(raw->AddRef(), 3u);
    EXPECT_EQ(raw->Release(), 2u);
    EXPECT_EQ(retained, adopted);
  }
  // Both holders released their reference: the probe is gone (the leak check sees no object).
}

TEST(ComPtr, HoldsReferences) {
  IUnknown* raw = wintest::new_probe();
  {
    auto a = win::ComPtr<IUnknown>::Retain(raw);  // AddRef
    // Gives up the reference from creation, so from here on only the smart pointers keep the probe
    // alive.
    raw->Release();
    win::ComPtr<IUnknown> b = a;
    // Moving passes the reference on: the count stays at 2, for `a` and `c`, and `b` is left
    // empty.
    win::ComPtr<IUnknown> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a, c);
    IUnknown* out = nullptr;
    EXPECT_EQ(c.CopyTo(&out), S_OK);
    // CopyTo added a reference for the caller, who has to release it.
    out->Release();
    win::ComPtr<IStream> none;
    // A failed query must not leave a reference behind, or the probe would still be alive after
    // the block.
    EXPECT_EQ(a.As(none), E_NOINTERFACE);
    EXPECT_EQ(wintest::Probe::live, 1);
  }
  EXPECT_EQ(wintest::Probe::live, 0);
}

}  // namespace
