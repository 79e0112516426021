// pellix's rounds for the thread-safety suites: the three classes loading, editing and saving,
// and late-bound calls, each giving its outcome as text.
#pragma once

#include <gtest/gtest.h>

#include <win/dispatch.h>
#include <win/utf.h>
#include <qxtest/files.h>
#include <qxtest/tempdir.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include "helpers.h"
#include "registry_helpers.h"

namespace pellix_rounds {

using namespace pellix;
using namespace pellix_test;
namespace fs = std::filesystem;

const std::string kSamples = std::string(QX_SOURCE_ROOT) + "/examples/samples/pellix";

std::u16string U16(const std::string& s) { return win::Utf8ToUtf16(s); }
// The cast to a signed 32-bit value makes failure codes print as negative numbers: S_OK gives "0"
// and E_FAIL, 0x80004005, gives "-2147467259".
inline std::string Hr(HRESULT hr) { return std::to_string(static_cast<int32_t>(hr)); }

// Start has to run before the first round and Stop after the last one, because the rounds build
// their file names on root. In between, rounds may overlap: each creates its own parser object and
// only reads the static members. The rounds hold no assertions; what happened goes into the
// returned text, which can then be compared with a single-threaded reference.
class PellixRig {
 public:
  static void Start() {
    registry = new RegistryFile;
    // A failed registration returns from Start here, with temp still null; Stop copes with that,
    // since deleting a null pointer does nothing.
    ASSERT_EQ(DllRegisterServer(), S_OK);  // the type library's keys, for late binding
    temp = new qxtest::TempDir("pellix-threads");
    root = temp->path();
  }
  static void Stop() {
    // Torn down in the reverse order of Start. Clearing the pointers lets Start run again and
    // makes a second Stop harmless.
    delete temp;
    temp = nullptr;
    delete registry;
    registry = nullptr;
  }

  // The tag goes only into the file name, never into the returned text, or rounds with different
  // tags could not compare equal. Rounds that overlap need different tags, as they share root.
  static std::string TopologyRound(const std::string& tag) {
    Ptr<ITopologyParser> t = NewTopology();
    if (!t) return "not created";
    Str in(U16(kSamples + "/topology.xml"));
    std::string out = "load " + Hr(t->Load(in.Get()));
    LONG servers = 0, without = 0;
    t->GetNumServers(&servers);
    t->GetNumServersWithoutInjectors(&without);
    out += " servers " + std::to_string(servers) + "/" + std::to_string(without);
    for (LONG i = 0; i < servers; ++i) {
      LONG id = 0;
      // Position and id are separate numbers: the loop counts positions from 0, and the getters
      // below take the id found there.
      t->GetServerIdByIndex(i, &id);
      Str name, ip;
      t->get_ServerName(id, name.Out());
      t->get_ServerIpAddress(id, ip.Out());
      out += " " + std::to_string(id) + "=" + Narrow(name.Str()) + "@" + Narrow(ip.Str());
    }
    Str newIp(u"192.168.20.31");
    // The 3 is a server id, not a position. The edit comes after the listing, so the listing shows
    // the addresses as loaded and the new one can show up only in the saved file.
    out += " put " + Hr(t->put_ServerIpAddress(3, newIp.Get()));
    const fs::path saved = root / ("topology-" + tag + ".xml");
    Str where(U16(saved.string()));
    // Saving is a statement of its own because the operands of + have no fixed order of
    // evaluation; inside the expression below, the file could be read before it was written.
    const HRESULT savedHr = t->Save(where.Get());
    out += " save " + Hr(savedHr) + "\n" + qxtest::ReadFile(saved);
    fs::remove(saved);
    return out;
  }

  static std::string SessionRound(const std::string& tag) {
    Ptr<ISessionParser> s = NewSession();
    if (!s) return "not created";
    Str in(U16(kSamples + "/session.xml"));
    std::string out = "load " + Hr(s->Load(in.Get()));
    Str name(u"Browse"), scenario(u"scenarios/browse.scn"), description(u"product pages"),
        warning(u""), goal(u"Hits"), taken(u"LOGIN"), checkout(u"Checkout");
    out += " insert " + Hr(s->InsertStep(1, name.Get(), 1, scenario.Get(), description.Get(),
                                         warning.Get(), goal.Get(), 300));
    // The result is recorded, not checked, so a refused insert is as good an outcome as an
    // accepted one, provided it is the same in every round.
    out += " taken " + Hr(s->InsertStep(-1, taken.Get(), 1, scenario.Get(), description.Get(),
                                        warning.Get(), goal.Get(), 1));
    // These positions count the steps as the two inserts left them, so moving this line changes
    // which step is moved.
    out += " reorder " + Hr(s->ReorderStep(3, 0));
    out += " enable " + Hr(s->put_StepEnabled(checkout.Get(), 1));
    LONG steps = 0;
    s->GetNumSteps(&steps);
    for (LONG i = 0; i < steps; ++i) {
      Str stepName, stepScenario;
      LONG enabled = 0;
      s->GetStepByIndex(i, stepName.Out(), &enabled, stepScenario.Out());
      // A step named Browse reads " Browse+" when enabled and " Browse-" when not.
      out += " " + Narrow(stepName.Str()) + (enabled ? "+" : "-");
    }
    const fs::path saved = root / ("session-" + tag + ".xml");
    Str where(U16(saved.string()));
    const HRESULT savedHr = s->Save(where.Get());
    out += " save " + Hr(savedHr) + "\n" + qxtest::ReadFile(saved);
    fs::remove(saved);
    return out;
  }

  // Takes no tag because it writes no file.
  static std::string ParametersRound() {
    Ptr<IScriptParamParser> p = NewParams();
    if (!p) return "not created";
    Str in(U16(kSamples + "/parameters.xml"));
    std::string out = "load " + Hr(p->Load(in.Get()));
    LONG count = 0;
    p->GetNumParameters(&count);
    for (LONG i = 0; i < count; ++i) {
      Str name, value, prefix, description;
      LONG flags = 0;
      p->GetParameterByIndex(i, name.Out(), &flags, value.Out(), prefix.Out(), description.Out());
      out += " " + Narrow(name.Str()) + ":" + std::to_string(flags) + "=" + Narrow(value.Str());
    }
    return out;
  }

  // Members called by name through IDispatch.
  static std::string LateBoundRound() {
    Ptr<IDispatch> t = Create<IDispatch>(CLSID_TopologyParser, IID_IDispatch);
    if (!t) return "not created";
    std::vector<VARIANT> args(1);
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    // The variant owns this string; VariantClear below frees it once the call has returned.
    args[0].bstrVal = SysAllocString(U16(kSamples + "/topology.xml").c_str());
    VARIANT result;
    VariantInit(&result);
    std::string out =
        "Load " + Hr(win::InvokeByName(t.Get(), u"Load", DISPATCH_METHOD, args, &result));
    VariantClear(&args[0]);
    // Clearing also resets the type to VT_EMPTY, so the second call starts with an empty result
    // and the type printed after it cannot be left over from Load.
    VariantClear(&result);
    std::vector<VARIANT> none;
    out += " GetNumServers " +
           Hr(win::InvokeByName(t.Get(), u"GetNumServers", DISPATCH_METHOD, none, &result));
    out += " vt " + std::to_string(result.vt);
    // lVal shares its storage with the other value members, so it is read only when the type says
    // it holds a 32-bit integer. VT_I4 is 3, so a count of 5 would read " vt 3 = 5".
    if (result.vt == VT_I4) out += " = " + std::to_string(result.lVal);
    VariantClear(&result);
    return out;
  }

  static inline RegistryFile* registry = nullptr;
  static inline qxtest::TempDir* temp = nullptr;
  // A copy of the path, so the rounds need not go through temp.
  static inline fs::path root;
};
}  // namespace pellix_rounds
