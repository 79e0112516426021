/*
 * Tests type libraries that are described by a table in memory and found by module name, then
 * their registration, lookup and removal in the registry. The fixture adds the description under a
 * module name and points the registry at a temporary file, so loading needs no real module on
 * disk. Registration must precede the lookups by GUID and version, and the tests read the written
 * keys directly to check their layout.
 */
#include <gtest/gtest.h>

#include "test_objects.h"
#include "win/windows.h"

namespace {

constexpr GUID kLibId = win::Guid("C1C5C8C1-FF57-11D5-8EC2-0050DA608A02");
constexpr IID kIid = win::Guid("C1C5C8CE-FF57-11D5-8EC2-0050DA608A02");

// The library has version 1.0, locale 0 and a single interface. Registration writes the longer
// description, not the short name, as the default value of the version key.
const win::TypeLibDescription kLib{kLibId,
                                   1,
                                   0,
                                   0,
                                   SYS_WIN32,
                                   0,
                                   u"PELLIXLib",
                                   u"Pellix 1.0 Type Library",
                                   {{kIid, u"ITopologyParser", u"ITopologyParser Interface", {}}}};

class TypeLib : public ::testing::Test {
 protected:
  void SetUp() override { win::AddTypeLibrary(u"libpellix.so", &kLib); }
  // Removes the entry again so that it does not carry over into later tests in the same process.
  void TearDown() override { win::RemoveTypeLibrary(u"libpellix.so"); }
  // As a member it is built before SetUp and destroyed after TearDown, and since the fixture is
  // created anew for each test, no registration passes from one test to the next.
  wintest::TempRegistry reg_;
};

TEST_F(TypeLib, LoadsByModuleName) {
  win::ComPtr<ITypeLib> lib;
  // The folder plays no part in the match: the entry was added under the bare file name. The
  // second load also shows that backslashes and letter case make no difference.
  ASSERT_EQ(LoadTypeLib(u"/usr/lib/libpellix.so", lib.Out()), S_OK);
  lib.Reset();
  ASSERT_EQ(LoadTypeLib(u"C:\\bin\\LIBPELLIX.SO\\1", lib.Out()), S_OK);  // resource index ignored
  TLIBATTR* a = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
  EXPECT_EQ(a->guid, kLibId);
  EXPECT_EQ(a->wMajorVerNum, 1);
  EXPECT_EQ(a->lcid, 0u);
  lib->ReleaseTLibAttr(a);
  BSTR doc = nullptr;
  ASSERT_EQ(lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(win::BstrView(doc), u"Pellix 1.0 Type Library");
  SysFreeString(doc);
  win::ComPtr<ITypeInfo> ti;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(kIid, ti.Out()), S_OK);
  // A valid interface id that the library does not describe gives an error of its own, distinct
  // from a failure to load.
  EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IStream, ti.Out()), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(LoadTypeLib(u"other.so", lib.Out()), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(TypeLib, RegistersKeepsCountsAndUnregisters) {
  win::ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(u"libpellix.so", lib.Out()), S_OK);
  // Loading by name alone writes nothing to the registry, so the lookup by GUID fails at first.
  EXPECT_FALSE(win::IsTypeLibraryRegistered(kLibId, 1, 0, 0));
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, lib.Out()), TYPE_E_LIBNOTREGISTERED);
  // The failed lookup was given lib as its output, so the library is loaded again before it is
  // registered.
  ASSERT_EQ(LoadTypeLib(u"libpellix.so", lib.Out()), S_OK);
  ASSERT_EQ(RegisterTypeLib(lib.Get(), u"libpellix.so", u""), S_OK);
  EXPECT_TRUE(win::IsTypeLibraryRegistered(kLibId, 1, 0, 0));

  const std::u16string v = u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\1.0";
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, v, u""), u"Pellix 1.0 Type Library");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, v + u"\\FLAGS", u""), u"0");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, v + u"\\HELPDIR", u""), u"");
  // The 0 in this path is the locale. The key is read here as Win32 and further down as win32, so
  // key lookup must ignore case.
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, v + u"\\0\\Win32", u""), u"libpellix.so");
  const std::u16string i = u"Interface\\{C1C5C8CE-FF57-11D5-8EC2-0050DA608A02}";
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, i, u""), u"ITopologyParser");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, i + u"\\ProxyStubClsid32", u""),
            u"{00020424-0000-0000-C000-000000000046}");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, i + u"\\TypeLib", u""),
            u"{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, i + u"\\TypeLib", u"Version"), u"1.0");

  // A count kept beside the path survives registering again.
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, v + u"\\0\\Win32", u"RefCount", 2), ERROR_SUCCESS);
  // The help folder is null this time where it was empty before; both are accepted.
  ASSERT_EQ(RegisterTypeLib(lib.Get(), u"libpellix.so", nullptr), S_OK);
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, v + u"\\0\\win32", u"RefCount"), 2u);

  BSTR path = nullptr;
  ASSERT_EQ(QueryPathOfRegTypeLib(kLibId, 1, 0, 0, &path), S_OK);
  EXPECT_EQ(win::BstrView(path), u"libpellix.so");
  SysFreeString(path);
  win::ComPtr<ITypeLib> again;
  // The registered path leads back to the module name added in SetUp, so this load needs both the
  // registry entry and the fixture's table.
  EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0, again.Out()), S_OK);

  // Another library's interface stays.
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"Interface\\{OTHER}\\TypeLib", u"",
                              u"{SOMETHING-ELSE}"),
            ERROR_SUCCESS);
  // Version 1.0 is the only one registered, so the whole library key goes, along with the
  // interface key whose TypeLib value names this library. The RefCount of 2 does not hold the
  // removal back.
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_FALSE(
      win::RegKeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}"));
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, i));
  // This interface's TypeLib value names a different library, which is what spares it.
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"Interface\\{OTHER}"));
  // Nothing is left to remove, so a second call reports an error and not success.
  EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

TEST_F(TypeLib, OtherVersionsKeepTheLibraryKey) {
  win::ComPtr<ITypeLib> lib;
  // REGKIND_REGISTER loads and registers in one call.
  ASSERT_EQ(LoadTypeLibEx(u"libpellix.so", REGKIND_REGISTER, lib.Out()), S_OK);
  // The second version is written straight into the registry; its key alone must be enough to keep
  // the parent key when 1.0 is removed.
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT,
                              u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\2.0", u"", u"v2"),
            ERROR_SUCCESS);
  ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, 0, SYS_WIN32), S_OK);
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT,
                                u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\2.0"));
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT,
                                 u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\1.0"));
}

}  // namespace
