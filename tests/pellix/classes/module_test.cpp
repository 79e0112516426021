// The module: counted self-registration, the registry scripts' keys, class factories with
// aggregation, the lock count, and classes whose DOM engine cannot be created.
#include "registry_helpers.h"

#include <msxml/msxml.h>
#include <win/com.h>

#include <string>
#include <thread>

using namespace pellix_test;
using namespace pellix;

namespace {

// Exercises the module's exported entry points: registration, class factories and the unload
// check. kClasses drives the shared loops, and small helpers turn each entry into the registry
// paths that the registration tests inspect. Those tests follow a reference count kept separately
// for each class and for the type library, with keys disappearing when their count runs out. The
// factory tests end by requiring that the module can unload, so a leaked object, factory or lock
// fails them. A derived fixture repeats object creation while the DOM document class is suspended.
struct ClassKeys {
  const CLSID* clsid;
  const IID* iid;
  std::u16string name;
};

// Some tests pick entries by position and one expects entry 1 to be SessionParser, so add new
// classes at the end.
const ClassKeys kClasses[] = {
    {&CLSID_TopologyParser, &IID_ITopologyParser, u"TopologyParser"},
    {&CLSID_SessionParser, &IID_ISessionParser, u"SessionParser"},
    {&CLSID_ScriptParamParser, &IID_IScriptParamParser, u"ScriptParamParser"},
};

std::u16string ClassKey(const ClassKeys& c) { return u"CLSID\\" + GuidText(*c.clsid); }
// The class's RefCount value lives under this key, beside the module's file name.
std::u16string InprocKey(const ClassKeys& c) { return ClassKey(c) + u"\\InprocServer32"; }
std::u16string TypeLibKey() { return u"TypeLib\\" + GuidText(LIBID_PELLIXLib); }
// Version 1.0, language 0, platform Win32. The type library's own RefCount is stored here.
std::u16string TypeLibWin32Key() { return TypeLibKey() + u"\\1.0\\0\\Win32"; }

class RegistrationTest : public ::testing::Test {
 protected:
  // Expects the same count on every class and on the type library, so it suits only tests where
  // all counts move together.
  void ExpectAllKeys(uint32_t count) {
    for (const auto& c : kClasses) {
      SCOPED_TRACE(Narrow(c.name));
      EXPECT_EQ(DwordValue(InprocKey(c), u"RefCount"), count);
      EXPECT_TRUE(KeyExists(u"Pellix." + c.name));
      EXPECT_TRUE(KeyExists(u"Pellix." + c.name + u".1"));
      EXPECT_TRUE(KeyExists(ClassKey(c) + u"\\Programmable"));
      EXPECT_TRUE(KeyExists(u"Interface\\" + GuidText(*c.iid)));
    }
    EXPECT_EQ(DwordValue(TypeLibWin32Key(), u"RefCount"), count);
  }
  // Checks parent keys, so a leftover subkey or value beneath one of them fails as well. CLSID has
  // to survive because it is shared by all classes.
  void ExpectNoKeys() {
    for (const auto& c : kClasses) {
      SCOPED_TRACE(Narrow(c.name));
      EXPECT_FALSE(KeyExists(ClassKey(c)));
      EXPECT_FALSE(KeyExists(u"Pellix." + c.name));
      EXPECT_FALSE(KeyExists(u"Pellix." + c.name + u".1"));
      EXPECT_FALSE(KeyExists(u"Interface\\" + GuidText(*c.iid)));
    }
    EXPECT_FALSE(KeyExists(TypeLibKey()));
    EXPECT_TRUE(KeyExists(u"CLSID")) << "the CLSID key itself is never removed";
  }

  RegistryFile registry;
};

// The counts go 1, 2, 1, then the keys vanish. Unregistering answers S_FALSE while a registration
// remains, S_OK when the last one goes and E_FAIL when there is nothing left to release.
TEST_F(RegistrationTest, TwiceRegisteredOnceUnregisteredKeepsEveryKey) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectAllKeys(1);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectAllKeys(2);
  EXPECT_EQ(DllUnregisterServer(), S_FALSE);
  ExpectAllKeys(1);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  ExpectNoKeys();
  EXPECT_EQ(DllUnregisterServer(), E_FAIL) << "no type-library key is left";
  ExpectNoKeys();
}

// The ProgID values stored under the class key have a longer prefix than the ProgID keys
// themselves. Both spellings are pinned, so changing one form must not silently change the other.
TEST_F(RegistrationTest, ScriptsWriteBothProgIdForms) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  for (const auto& c : kClasses) {
    SCOPED_TRACE(Narrow(c.name));
    const std::u16string clsid = GuidText(*c.clsid);
    const std::u16string description = c.name + u" Class";
    EXPECT_EQ(TextValue(u"Pellix." + c.name + u".1"), description);
    EXPECT_EQ(TextValue(u"Pellix." + c.name + u".1\\CLSID"), clsid);
    EXPECT_EQ(TextValue(u"Pellix." + c.name), description);
    EXPECT_EQ(TextValue(u"Pellix." + c.name + u"\\CLSID"), clsid);
    EXPECT_EQ(TextValue(u"Pellix." + c.name + u"\\CurVer"), u"Pellix." + c.name + u".1");
    EXPECT_EQ(TextValue(ClassKey(c)), description);
    EXPECT_EQ(TextValue(ClassKey(c) + u"\\ProgID"), u"Halvard.Pellix." + c.name + u".1");
    EXPECT_EQ(TextValue(ClassKey(c) + u"\\VersionIndependentProgID"), u"Halvard.Pellix." + c.name);
    EXPECT_EQ(TextValue(InprocKey(c)), u"libpellix.so") << "the bare file name, no directory";
    EXPECT_EQ(TextValue(InprocKey(c), u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(TextValue(ClassKey(c) + u"\\TypeLib"), GuidText(LIBID_PELLIXLib));

    // Resolves both the version-independent and the versioned name through the system lookup,
    // which shows the keys work for a client and not merely that they exist.
    for (const std::u16string& progId : {u"Pellix." + c.name, u"Pellix." + c.name + u".1"}) {
      CLSID found{};
      EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &found), S_OK);
      EXPECT_TRUE(found == *c.clsid);
    }
  }
  EXPECT_EQ(TextValue(TypeLibKey() + u"\\1.0"), u"Pellix 1.0 Type Library");
  EXPECT_EQ(TextValue(TypeLibWin32Key()), u"libpellix.so");
}

TEST_F(RegistrationTest, ProgrammableIsWrittenAfresh) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::u16string programmable = ClassKey(kClasses[0]) + u"\\Programmable";
  // Plants a subkey that registration never writes. It can vanish only if the second registration
  // deletes Programmable and creates it again.
  SetText(programmable + u"\\Stale", u"", u"left over");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_TRUE(KeyExists(programmable));
  EXPECT_FALSE(KeyExists(programmable + u"\\Stale"));
}

// If the text "7" were parsed, registering would give 8 and unregistering would leave 6. Treated
// as zero, it gives 1 after registering, and unregistering removes everything.
TEST_F(RegistrationTest, RefCountOfStringTypeCountsAsZero) {
  for (const auto& c : kClasses) SetText(InprocKey(c), u"RefCount", u"7");
  SetText(TypeLibWin32Key(), u"RefCount", u"7");
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectAllKeys(1);
  for (const auto& c : kClasses) SetText(InprocKey(c), u"RefCount", u"7");
  SetText(TypeLibWin32Key(), u"RefCount", u"7");
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  ExpectNoKeys();
}

// Adding one to 0xFFFFFFFF would wrap to 0 and lose all registrations, so the count saturates.
// Unregistering still subtracts from the maximum, giving 0xFFFFFFFE and S_FALSE.
TEST_F(RegistrationTest, RefCountAtItsMaximumStaysThere) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  for (const auto& c : kClasses) SetDword(InprocKey(c), u"RefCount", 0xFFFFFFFFu);
  SetDword(TypeLibWin32Key(), u"RefCount", 0xFFFFFFFFu);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ExpectAllKeys(0xFFFFFFFFu);
  EXPECT_EQ(DllUnregisterServer(), S_FALSE);
  ExpectAllKeys(0xFFFFFFFEu);
}

TEST_F(RegistrationTest, ClassCountsAreKeptApart) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Raises one class to 3 while the others and the type library stay at 1. A single unregistration
  // then leaves this class at 2 and removes the rest.
  SetDword(InprocKey(kClasses[1]), u"RefCount", 3);
  // The answer is S_OK even though one class is still registered; the type library's count did run
  // out.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(ClassKey(kClasses[0])));
  EXPECT_FALSE(KeyExists(ClassKey(kClasses[2])));
  EXPECT_EQ(DwordValue(InprocKey(kClasses[1]), u"RefCount"), 2u) << "its own count decides";
  EXPECT_TRUE(KeyExists(u"Pellix.SessionParser"));
  EXPECT_FALSE(KeyExists(TypeLibKey()));
}

// Registration must fail without rewriting a file it cannot parse, so the contents are compared
// byte for byte afterwards.
TEST_F(RegistrationTest, UnreadableRegistryFailsAndIsLeftAlone) {
  const std::string garbage = "this is not a registry file\n[unclosed\n";
  qxtest::WriteFile(registry.path(), garbage);
  EXPECT_TRUE(FAILED(DllRegisterServer()));
  EXPECT_EQ(DllUnregisterServer(), E_FAIL);
  EXPECT_EQ(qxtest::ReadFile(registry.path()), garbage);
}

// Each registration reads a count and writes it back one higher. Two threads making 8 calls each
// must end at 16 everywhere; an interleaved update would leave less.
TEST_F(RegistrationTest, ConcurrentRegistrationsLoseNoCount) {
  constexpr int kPerThread = 8;
  auto registerMany = [] {
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(DllRegisterServer(), S_OK);
  };
  std::thread a(registerMany), b(registerMany);
  a.join();
  b.join();
  ExpectAllKeys(2 * kPerThread);
}

// An outer object that counts the references it receives through the inner object.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown itself and forwards the rest. Forwarding IUnknown too would expose the inner
  // object's identity in place of the aggregate's.
  HRESULT QueryInterface(const IID& iid, void** ppv) override {
    ++queries;
    if (iid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    // inner is set only after CreateInstance returns, so a query made during construction is
    // refused instead of reaching a null pointer.
    if (!inner) return E_NOINTERFACE;
    return inner->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes: the object lives on the test's stack and only counts.
  ULONG Release() override { return --refs; }
  IUnknown* inner = nullptr;
  // The initial 1 stands for the test's own reference, so a balanced test ends at 1 again.
  ULONG refs = 1;
  int queries = 0;
};

class FactoryTest : public ::testing::Test {
 protected:
  // Runs after the test body's smart pointers are gone, so S_FALSE here means a reference or
  // server lock was leaked.
  void TearDown() override { EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every lock is given back"; }
};

TEST_F(FactoryTest, AggregatedObjectsDelegateToTheOuterUnknown) {
  for (const auto& c : kClasses) {
    SCOPED_TRACE(Narrow(c.name));
    Ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    Outer outer;
    // A non-null start value makes the null check below prove that the factory cleared the output
    // on failure.
    void* refused = reinterpret_cast<void*>(1);
    // COM lets an aggregated object be created only through IID_IUnknown, since the outer object
    // needs the inner's own unknown.
    EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    // This is the inner object's non-delegating unknown. It alone controls the inner object's
    // lifetime and must be released separately from interfaces that delegate to the outer object.
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    ASSERT_NE(inner, nullptr);
    outer.inner = inner;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(inner->QueryInterface(*c.iid, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(outer.refs, 2u) << "the interface's reference goes to the outer object";
    IUnknown* identity = nullptr;
    const int queriesBefore = outer.queries;
    // The interface delegates the query, so the answer is the outer object and its count rises
    // from 2 to 3. The two releases below bring it back to 1.
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_GT(outer.queries, queriesBefore);
    identity->Release();
    dispatch->Release();
    EXPECT_EQ(outer.refs, 1u);

    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(inner->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Zero shows that the interface handed out earlier left no reference on the inner object.
    EXPECT_EQ(inner->Release(), 0u);
  }
}

TEST_F(FactoryTest, PlainObjectsAnswerTheirInterfacesOnly) {
  for (const auto& c : kClasses) {
    SCOPED_TRACE(Narrow(c.name));
    Ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(*c.clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    void* object = reinterpret_cast<void*>(1);
    // An unsupported interface must yield null and leave no half-made object behind; TearDown
    // would notice one still holding the module.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    Ptr<IUnknown> unknown;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, unknown.OutVoid()), S_OK);
    Ptr<IDispatch> dispatch, own;
    EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
    EXPECT_EQ(unknown->QueryInterface(*c.iid, own.OutVoid()), S_OK);
    // Both queries must return the same pointer: the class's own interface is also its IDispatch.
    EXPECT_EQ(dispatch.Get(), own.Get());
    Ptr<IUnknown> back;
    EXPECT_EQ(own->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    // COM identity: a query for IUnknown gives the same pointer whichever interface it starts
    // from.
    EXPECT_EQ(back.Get(), unknown.Get());
    for (const auto& other : kClasses) {
      // Compares addresses, which works because both loops refer to elements of the same array.
      if (&other == &c) continue;
      Ptr<IUnknown> wrong;
      EXPECT_EQ(unknown->QueryInterface(*other.iid, wrong.OutVoid()), E_NOINTERFACE);
    }
  }
}

TEST_F(FactoryTest, FactoriesAndLocksHoldTheModule) {
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  {
    Ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_SessionParser, IID_IClassFactory, factory.OutVoid()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The lock must outlast the factory that took it, so the module stays loaded after this block
    // releases the pointer.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  Ptr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_SessionParser, IID_IUnknown, factory.OutVoid()), S_OK);
  // A different factory object gives the lock back, which works because locks are counted for the
  // module and not per factory.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  {
    Ptr<ISessionParser> session;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISessionParser, session.OutVoid()), S_OK);
  }
  void* none = reinterpret_cast<void*>(1);
  // An interface id is not a class the module knows, so the lookup fails before the requested
  // interface matters.
  EXPECT_EQ(DllGetClassObject(IID_ISessionParser, IID_IClassFactory, &none),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  // Here the class is known, but its factory does not offer IDispatch, hence the different error.
  EXPECT_EQ(DllGetClassObject(CLSID_SessionParser, IID_IDispatch, &none), E_NOINTERFACE);
}

// The DOM engine's class cannot be created for the test's lifetime.
class WithoutEngine : public FactoryTest {
 protected:
  void SetUp() override { win::SuspendClass(CLSID_DOMDocument); }
  void TearDown() override {
    // Undoes SetUp so later tests in the process can create the class again. The override replaces
    // the base TearDown, so the unload check has to be called explicitly.
    win::ResumeClass(CLSID_DOMDocument);
    FactoryTest::TearDown();
  }
};

// These two parsers are still created without a DOM document; each call that needs one then
// answers E_POINTER.
TEST_F(WithoutEngine, TopologyAndParameterParsersAnswerEPointer) {
  Ptr<ITopologyParser> topology = NewTopology();
  ASSERT_TRUE(topology);
  Str file(Wide(qxtest::FixturePath("topology.xml")));
  EXPECT_EQ(topology->Load(file.Get()), E_POINTER);
  EXPECT_EQ(topology->Save(file.Get()), E_POINTER);
  LONG n = 0;
  EXPECT_EQ(topology->GetNumServers(&n), E_POINTER);

  Ptr<IScriptParamParser> params = NewParams();
  ASSERT_TRUE(params);
  EXPECT_EQ(params->Load(file.Get()), E_POINTER);
  EXPECT_EQ(params->GetNumParameters(&n), E_POINTER);

  Ptr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_TopologyParser, IID_IClassFactory, factory.OutVoid()), S_OK);
  void* object = reinterpret_cast<void*>(1);
  // The object is built and then refused for its interface, so this also runs its destruction with
  // no document.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE)
      << "a document-less object is destroyed cleanly";
}

// Unlike the other two parsers, this one fails at creation: the factory reports E_OUTOFMEMORY and
// clears the output pointer.
TEST_F(WithoutEngine, SessionParserIsNotCreated) {
  Ptr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_SessionParser, IID_IClassFactory, factory.OutVoid()), S_OK);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISessionParser, &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
