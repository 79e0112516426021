/*
 * Runs registration scripts against a temporary registry and checks the keys and values they leave
 * behind. One script, kScript, is run with the flag true to register and false to unregister, with
 * kVars filling in its %MODULE% placeholder. Results are read back through the win::Reg helpers.
 * Further tests use short scripts for deletion and for malformed input, which must leave no keys
 * behind.
 */
#include <gtest/gtest.h>

#include "test_objects.h"
#include "win/windows.h"

namespace {

// Covers the syntax in one script: s, d and b mark text, number and byte values, and val sets a
// named value where a bare name makes a key. NoRemove protects the shared CLSID key when
// unregistering, and ForceRemove empties its key before creating it again. Inside quotes '' stands
// for one quote and %% for one percent sign.
const char16_t kScript[] =
    uR"(
HKCR
{
  Vendor.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{6B1A0C2E-3D4F-4A5B-9C6D-000000000001}'
  }
  NoRemove CLSID
  {
    {6B1A0C2E-3D4F-4A5B-9C6D-000000000001} = s 'Thing Class'
    {
      ProgID = s 'Vendor.Thing.1'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}'
      Options
      {
        val Count = d '0x10'
        val Bytes = b '01FF'
        val Quote = s 'it''s 100%% done'
      }
    }
  }
}
)";

const win::RegistrarVariables kVars{{u"MODULE", u"libthing.so"}};
const std::u16string kClass = u"CLSID\\{6B1A0C2E-3D4F-4A5B-9C6D-000000000001}";

// Each test gets its own registry through this member, so keys from one test are not seen by the
// next.
class Registrar : public ::testing::Test {
 protected:
  wintest::TempRegistry reg_;
};

TEST_F(Registrar, RegistersEveryKeyAndValue) {
  ASSERT_EQ(win::RunRegistryScript(kScript, true, kVars), S_OK);
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, u"Vendor.Thing.1", u""), u"Thing Class");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, u"Vendor.Thing.1\\CLSID", u""),
            u"{6B1A0C2E-3D4F-4A5B-9C6D-000000000001}");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, kClass + u"\\InprocServer32", u""),
            u"libthing.so");
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, kClass + u"\\InprocServer32", u"ThreadingModel"),
            u"Apartment");
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT, kClass + u"\\Programmable"));
  // The script writes the number as '0x10', which is read as hexadecimal and gives 16.
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, kClass + u"\\Options", u"Count"), 16u);
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, kClass + u"\\Options", u"Quote"),
            u"it's 100% done");
  CLSID c{};
  // The lookup follows the CLSID subkey under the ProgID, so it succeeds only once the script has
  // written it.
  EXPECT_EQ(CLSIDFromProgID(u"Vendor.Thing.1", &c), S_OK);
}

TEST_F(Registrar, AgainKeepsOtherValuesAndForceRemoveRenews) {
  ASSERT_EQ(win::RunRegistryScript(kScript, true, kVars), S_OK);
  // RefCount is not in the script. InprocServer32 has no ForceRemove, so a second run must leave
  // this value alone.
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, kClass + u"\\InprocServer32", u"RefCount", 1),
            ERROR_SUCCESS);
  // A leftover below the ForceRemove key, which the second run has to clear away.
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, kClass + u"\\Programmable\\Stale", u"", u"x"),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RunRegistryScript(kScript, true, kVars), S_OK);
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, kClass + u"\\InprocServer32", u"RefCount"), 1u);
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT, kClass + u"\\Programmable"));
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, kClass + u"\\Programmable\\Stale"));
}

TEST_F(Registrar, UnregisterKeepsNoRemoveKeys) {
  // A neighbour under CLSID that the script does not know; removing CLSID itself would take it
  // along.
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{OTHER}", u"", u"Other Class"),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RunRegistryScript(kScript, true, kVars), S_OK);
  ASSERT_EQ(win::RunRegistryScript(kScript, false, kVars), S_OK);
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"Vendor.Thing.1"));
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, kClass));
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{OTHER}"));
  // Nothing to remove the second time.
  EXPECT_EQ(win::RunRegistryScript(kScript, false, kVars), S_OK);
}

TEST_F(Registrar, DeleteKeys) {
  ASSERT_EQ(win::RegSetString(HKEY_CURRENT_USER, u"Old\\Deep", u"", u"x"), ERROR_SUCCESS);
  ASSERT_EQ(win::RunRegistryScript(u"HKCU { Delete Old }", true, {}), S_OK);
  EXPECT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, u"Old"));
  ASSERT_EQ(
      win::RunRegistryScript(u"HKEY_CURRENT_USER { NoRemove Keep { val V = s 'v' } }", true, {}),
      S_OK);
  // Unregistering keeps the NoRemove key but still removes the value the script had set in it.
  ASSERT_EQ(win::RunRegistryScript(u"HKCU { NoRemove Keep { val V = s 'v' } }", false, {}), S_OK);
  EXPECT_TRUE(win::RegKeyExists(HKEY_CURRENT_USER, u"Keep"));
  EXPECT_FALSE(win::RegGetString(HKEY_CURRENT_USER, u"Keep", u"V"));
}

// The last script begins with a valid block and fails in its second one. Created must still be
// missing, so a failure leaves nothing from earlier blocks either.
TEST_F(Registrar, MalformedScriptsChangeNothing) {
  const char16_t* bad[] = {
      u"HKCR { A = s 'unclosed }",
      u"HKXX { A }",
      u"HKCR { A = q 'x' }",
      u"HKCR { A { val = s 'x' } }",
      u"HKCR { A = d 'zz' }",
      u"HKCR { A = d '4294967296' }",
      u"HKCR { A = b '0' }",
      u"HKCR { A = s '%NOPE%' }",
      u"HKCR { A",
      u"HKCR { Created } HKCR { B = s '%UNKNOWN%' }",
  };
  for (const char16_t* s : bad) {
    EXPECT_EQ(win::RunRegistryScript(s, true, kVars), E_FAIL) << win::Utf16ToUtf8(s);
    EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"A"));
    EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"Created"));
  }
}

}  // namespace
