// Late-bound calls through IDispatch: names, argument order, property puts, by-reference out
// parameters, and the registered type library they need.
#include "registry_helpers.h"

#include <win/dispatch.h>

#include <string>
#include <vector>

using namespace pellix_test;
using namespace pellix;

namespace {

// Drives the topology, session and script-parameter parsers as a scripting client would, checking
// the DISPIDs, result types and HRESULTs that come back. Fixture tests register the server first,
// because name lookup depends on the registered type library; the last test registers midway to
// show the difference. Most calls go through Call, which takes arguments in declared order and
// frees them, leaving the result to the test. Where the wire layout itself matters, tests build
// DISPPARAMS by hand and call Invoke with a fixed DISPID.
VARIANT Long(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The VARIANT owns the new BSTR. Arguments given to Call are freed there; one placed in a
// hand-built DISPPARAMS has to be cleared by the test.
VARIANT Text(const char16_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}
// Uses the BSTR's stored length, so embedded nulls survive. For another type it returns a marker
// that fails the comparison instead of reading the wrong union member.
std::u16string TextOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"<not text>";
}

class DispatchTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against an unregistered
  // library.
  void SetUp() override { ASSERT_EQ(DllRegisterServer(), S_OK); }

  // Calls by name; args in declared order.  The result is cleared by the caller.
  HRESULT Call(IDispatch* target, const char16_t* name, WORD flags, std::vector<VARIANT> args,
               VARIANT* result) {
    // VariantInit overwrites without freeing. A result holding a string or array must be cleared
    // before it is passed to Call again; a long can simply be reused.
    VariantInit(result);
    HRESULT hr = win::InvokeByName(target, name, flags, args, result);
    // The vector copied the VARIANT structs but not their strings, so this frees the BSTRs the
    // caller created, whether or not the call succeeded. Callers must not use those arguments
    // afterwards.
    for (VARIANT& a : args) VariantClear(&a);
    return hr;
  }

  // Constructed before SetUp runs, so it is already in place when the server registers.
  RegistryFile registry;
};

TEST_F(DispatchTest, TopologyThroughIDispatch) {
  Ptr<IDispatch> topology = Create<IDispatch>(CLSID_TopologyParser, IID_IDispatch);
  ASSERT_TRUE(topology);
  UINT count = 0;
  EXPECT_EQ(topology->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  const struct {
    const char16_t* name;
    DISPID id;
  } names[] = {
      {u"GetDevices", 1}, {u"getnumservers", 2},      {u"LOAD", 3},
      {u"Save", 4},       {u"GetServerIdByIndex", 5}, {u"ServerName", 6},
      {u"ServerType", 7}, {u"ServerProduct", 8},      {u"ProductVersion", 9},
      {u"ServerOS", 10},  {u"ServerIpAddress", 11},   {u"GetNumServersWithoutInjectors", 12}};
  // The odd spellings "getnumservers" and "LOAD" are deliberate inputs: names must resolve
  // regardless of case. The ids are pinned because the raw Invoke calls in this file use numbers
  // directly.
  for (const auto& n : names) {
    LPOLESTR name = const_cast<LPOLESTR>(n.name);
    DISPID id = 0;
    EXPECT_EQ(topology->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << Narrow(n.name);
    EXPECT_EQ(id, n.id) << Narrow(n.name);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(u"Servers");
  DISPID id = 0;
  EXPECT_EQ(topology->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

  VARIANT result;
  ASSERT_EQ(Call(topology.Get(), u"Load", DISPATCH_METHOD,
                 {Text(Wide(qxtest::FixturePath("topology.xml")).c_str())}, &result),
            S_OK);
  EXPECT_EQ(Call(topology.Get(), u"GetNumServers", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 3);
  // Index and id differ: the fixture's server at zero-based index 1 has id 2. ServerName below
  // takes the id.
  EXPECT_EQ(Call(topology.Get(), u"GetServerIdByIndex", DISPATCH_METHOD, {Long(1)}, &result), S_OK);
  EXPECT_EQ(result.lVal, 2);
  EXPECT_EQ(Call(topology.Get(), u"ServerName", DISPATCH_PROPERTYGET, {Long(2)}, &result), S_OK);
  EXPECT_EQ(TextOf(result), u"inj01");
  VariantClear(&result);
  // A text argument is coerced to the declared long.
  EXPECT_EQ(Call(topology.Get(), u"ServerName", DISPATCH_PROPERTYPUT,
                 {Text(u"2"), Text(u"renamed")}, &result),
            S_OK);
  EXPECT_EQ(Call(topology.Get(), u"ServerName", DISPATCH_PROPERTYGET, {Long(2)}, &result), S_OK);
  EXPECT_EQ(TextOf(result), u"renamed");
  VariantClear(&result);
  // The member exists but takes no arguments, so one surplus argument is rejected before any
  // result matters.
  EXPECT_EQ(Call(topology.Get(), u"GetNumServers", DISPATCH_METHOD, {Long(1)}, &result),
            DISP_E_BADPARAMCOUNT);

  // The raw call: arguments in reverse order, the put's value as the named argument.
  VARIANT args[2] = {Text(u"Solaris"), Long(1)};
  // A property put must label its new value with this reserved id; the other arguments stay
  // positional.
  DISPID named = DISPID_PROPERTYPUT;
  // Two arguments, of which one is named. Named arguments come first, so args[0] is the value
  // "Solaris" and args[1] the server id 1.
  DISPPARAMS params{args, &named, 2, 1};
  EXPECT_EQ(
      topology->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
      S_OK);
  // Only args[0] owns memory; args[1] is a plain long.
  VariantClear(&args[0]);
  EXPECT_EQ(Call(topology.Get(), u"ServerOS", DISPATCH_PROPERTYGET, {Long(1)}, &result), S_OK);
  EXPECT_EQ(TextOf(result), u"Solaris");
  VariantClear(&result);

  // Server 3 has no type: the member's S_FALSE is a success, with no array.
  EXPECT_EQ(Call(topology.Get(), u"GetDevices", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(Call(topology.Get(), u"Load", DISPATCH_METHOD,
                 {Text(Wide(qxtest::FixturePath("topology_devices.xml")).c_str())}, &result),
            S_OK);
  EXPECT_EQ(Call(topology.Get(), u"GetDevices", DISPATCH_METHOD, {}, &result), S_OK);
  // Fatal on a mismatch, since parray below is meaningful only for an array.
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT) << "the devices array reaches the late-bound caller";
  LONG upper = -1;
  EXPECT_EQ(SafeArrayGetUBound(result.parray, 1, &upper), S_OK);
  // An upper bound of 1 means two elements, counting from a lower bound of 0.
  EXPECT_EQ(upper, 1);
  VariantClear(&result);
}

TEST_F(DispatchTest, SessionOutParametersByReference) {
  Ptr<IDispatch> session = Create<IDispatch>(CLSID_SessionParser, IID_ISessionParser);
  ASSERT_TRUE(session);
  VARIANT result;
  // With the list empty, index -1 still adds the step, which is then found at index 0. The enabled
  // flag 1, the scenario "login.scn" and the goal value 7 are read back below.
  ASSERT_EQ(Call(session.Get(), u"InsertStep", DISPATCH_METHOD,
                 {Long(-1), Text(u"Login"), Long(1), Text(u"login.scn"), Text(u"d"), Text(u"w"),
                  Text(u"Users"), Long(7)},
                 &result),
            S_OK);

  BSTR name = nullptr, scenario = nullptr;
  // Starts at a value the call would not produce, so the 1 checked later must have been written
  // through the pointer.
  LONG enabled = -5;
  VARIANT args[4];
  for (VARIANT& a : args) VariantInit(&a);
  // Reverse order: StepIndex last.
  args[3] = Long(0);
  // A by-reference VARIANT carries the address of the test's own variable, and the callee writes
  // through it.
  args[2].vt = VT_BSTR | VT_BYREF;
  args[2].pbstrVal = &name;
  args[1].vt = VT_I4 | VT_BYREF;
  args[1].plVal = &enabled;
  args[0].vt = VT_BSTR | VT_BYREF;
  args[0].pbstrVal = &scenario;
  DISPPARAMS params{args, nullptr, 4, 0};
  EXPECT_EQ(session->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"Login");
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(std::u16string(scenario, SysStringLen(scenario)), u"login.scn");
  // The returned strings belong to the caller. They are freed through the locals because clearing
  // a by-reference VARIANT does not free what it points at.
  SysFreeString(name);
  SysFreeString(scenario);

  // In declared order the put's value comes last, after the step name that selects the step.
  EXPECT_EQ(
      Call(session.Get(), u"StepEnabled", DISPATCH_PROPERTYPUT, {Text(u"Login"), Long(0)}, &result),
      S_OK);
  EXPECT_EQ(Call(session.Get(), u"StepEnabled", DISPATCH_PROPERTYGET, {Text(u"Login")}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 0);
  EXPECT_EQ(Call(session.Get(), u"GoalValue", DISPATCH_PROPERTYGET, {Text(u"Login")}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 7);
  EXPECT_EQ(
      Call(session.Get(), u"TopologyFilePath", DISPATCH_PROPERTYPUT, {Text(u"t.xml")}, &result),
      S_OK);
  EXPECT_EQ(Call(session.Get(), u"TopologyFilePath", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(TextOf(result), u"t.xml");
  VariantClear(&result);
  EXPECT_EQ(Call(session.Get(), u"IsStepNameUnique", DISPATCH_METHOD, {Text(u"LOGIN")}, &result),
            S_OK);
  // 0 means not unique: "LOGIN" collides with the existing "Login", so the comparison ignores
  // case.
  EXPECT_EQ(result.lVal, 0);
  EXPECT_EQ(Call(session.Get(), u"GetStepIndexByName", DISPATCH_METHOD, {Text(u"Login")}, &result),
            S_OK);
  EXPECT_EQ(result.lVal, 0);
  EXPECT_EQ(Call(session.Get(), u"RemoveAll", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(Call(session.Get(), u"GetNumSteps", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 0);
}

TEST_F(DispatchTest, ParametersThroughIDispatch) {
  Ptr<IDispatch> params = Create<IDispatch>(CLSID_ScriptParamParser, IID_IScriptParamParser);
  ASSERT_TRUE(params);
  VARIANT result;
  ASSERT_EQ(Call(params.Get(), u"Load", DISPATCH_METHOD,
                 {Text(Wide(qxtest::FixturePath("params.xml")).c_str())}, &result),
            S_OK);
  EXPECT_EQ(Call(params.Get(), u"GetNumParameters", DISPATCH_METHOD, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 6);

  // By-reference VARIANTs receive the outputs too.
  VARIANT outs[5];
  for (VARIANT& o : outs) VariantInit(&o);
  VARIANT args[6];
  args[5] = Long(0);
  // Fills the slots backwards to match the reversed order: outs[0] goes to args[4] and outs[4] to
  // args[0], with the index in args[5]. The outs can then be checked in declared order.
  for (int i = 0; i < 5; ++i) {
    VariantInit(&args[4 - i]);
    args[4 - i].vt = VT_VARIANT | VT_BYREF;
    args[4 - i].pvarVal = &outs[i];
  }
  DISPPARAMS dp{args, nullptr, 6, 0};
  EXPECT_EQ(params->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(TextOf(outs[0]), u"User");
  // The output keeps its natural type inside the VARIANT: a long arrives as VT_I4, not as text.
  EXPECT_EQ(outs[1].vt, VT_I4);
  EXPECT_EQ(outs[1].lVal, 3);
  EXPECT_EQ(TextOf(outs[2]), u"guest");
  EXPECT_EQ(TextOf(outs[3]), u"http://127.0.0.1/");
  EXPECT_EQ(TextOf(outs[4]), u"login name");
  // The outputs own their strings; the args only point at them and need no clearing.
  for (VARIANT& o : outs) VariantClear(&o);
}

TEST_F(DispatchTest, TypeInfoCarriesTheHelpStrings) {
  Ptr<IDispatch> session = Create<IDispatch>(CLSID_SessionParser, IID_ISessionParser);
  ASSERT_TRUE(session);
  Ptr<ITypeInfo> info;
  ASSERT_EQ(session->GetTypeInfo(0, 0, info.Out()), S_OK);
  const struct {
    DISPID id;
    const char16_t *name, *help;
  } members[] = {{13, u"StepEnabled", u"property Enabled"},
                 {7, u"InsertStep", u"method InsertStep"},
                 {21, u"AlertFilePath", u"property AlertFilePath"}};
  for (const auto& m : members) {
    // Declared inside the loop so each member starts with empty holders.
    Str name, help;
    EXPECT_EQ(info->GetDocumentation(m.id, name.Out(), help.Out(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.Str(), m.name);
    EXPECT_EQ(help.Str(), m.help);
  }
}

TEST_F(DispatchTest, FailuresReachTheCallerAsExceptionCodes) {
  Ptr<IDispatch> topology = Create<IDispatch>(CLSID_TopologyParser, IID_ITopologyParser);
  EXCEPINFO info{};
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke does not return the member's own error. It reports DISP_E_EXCEPTION and passes the
  // member's HRESULT in the EXCEPINFO.
  EXPECT_EQ(topology->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_POINTER) << "no topology loaded";
  // An EXCEPINFO can carry BSTRs that the caller has to free.
  win::ClearExcepinfo(&info);
}

TEST(DispatchWithoutTypeLibrary, LateBindingNeedsTheRegisteredLibrary) {
  // Takes the place of the fixture's member, because the fixture would register the library before
  // the test could see it missing.
  RegistryFile registry;
  Ptr<IDispatch> topology = Create<IDispatch>(CLSID_TopologyParser, IID_ITopologyParser);
  ASSERT_TRUE(topology);
  LPOLESTR name = const_cast<LPOLESTR>(u"Load");
  DISPID id = 0;
  EXPECT_EQ(topology->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // The same object succeeds once the library is registered, so the earlier failure must not be
  // remembered.
  EXPECT_EQ(topology->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 3);
  // Early binding through the vtable works either way.
  Ptr<ITopologyParser> early;
  ASSERT_EQ(topology->QueryInterface(IID_ITopologyParser, early.OutVoid()), S_OK);
  LONG n = 0;
  // E_POINTER is the member's own answer with no topology loaded, which proves the direct call
  // reached it.
  EXPECT_EQ(early->GetNumServers(&n), E_POINTER);
}

}  // namespace
