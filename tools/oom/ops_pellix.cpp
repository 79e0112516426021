// pellix: the three classes load, read, edit and save their files.
//
// Contract: every method returns the XML engine's HRESULT unchanged (E_OUTOFMEMORY on
// allocation failure), S_FALSE when nothing is loaded, a node is not found or a step name is
// not unique; creation fails with E_OUTOFMEMORY.  A failed Save leaves no file behind.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver.h"
#include "hresult_log.h"
#include <pellix/pellix.h>
#include "win/bstr.h"
#include "win/com.h"
#include "win/variant.h"

using namespace pellix;

namespace {

using oomdrive::Outcome;
using Log = oomdrive::HrLog;

std::string Utf8(BSTR b) { return oomdrive::AsciiText(b); }

// Makes an object the way a COM client does, through the class factory, but asks DllGetClassObject
// directly, so no registration is needed. The output is nulled first, so a caller sees null after
// a failure to get the factory.
template <class I>
HRESULT Create(const CLSID& clsid, I** out) {
  *out = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (hr != S_OK) return hr;
  hr = factory->CreateInstance(nullptr, I::iid, reinterpret_cast<void**>(out));
  // The factory's reference is given back whether or not CreateInstance succeeded; a created
  // object does not depend on it.
  factory->Release();
  return hr;
}

// Save to a fresh file: on failure no file may be left; on success its bytes are observed.
bool SaveAndRead(Log& log, HRESULT hr, const std::string& path) {
  // A negative code is a failure; S_FALSE is not negative and takes the success path below.
  if (hr < 0) {
    if (access(path.c_str(), F_OK) == 0) {
      log.text += "a failed Save left a file: " + oomdrive::Slurp(path);
      log.failed = S_OK;  // observed as a wrong result
      unlink(path.c_str());
      return false;
    }
    log.Check("Save", hr);
    return false;
  }
  log.Check("Save", hr, oomdrive::Slurp(path));
  // Removing the file keeps runs apart: a leftover from an earlier run would make the access test
  // above blame a later failed Save.
  unlink(path.c_str());
  return true;
}

// Loads a topology, logs six texts for each server, changes one server's OS and saves to a scratch
// file, whose bytes show whether the edit arrived.
Outcome Topology(const std::string& file) {
  oomdrive::Host host;
  Log log;
  win::ComPtr<ITopologyParser> t;
  CHECK("create", Create(CLSID_TopologyParser, t.Out()), "");
  // Each byte of the path becomes one UTF-16 unit, which holds for ASCII paths only.
  win::Bstr name(std::u16string(file.begin(), file.end()));
  CHECK("Load", t->Load(name.Get()), "");
  LONG n = 0, m = 0;
  CHECK("GetNumServers", t->GetNumServers(&n), std::to_string(n));
  CHECK("WithoutInjectors", t->GetNumServersWithoutInjectors(&m), std::to_string(m));
  for (LONG i = 0; i < n; ++i) {
    LONG id = 0;
    // The getters below take the server's id and not its index, so the id has to be fetched first.
    CHECK("id", t->GetServerIdByIndex(i, &id), std::to_string(id));
    using Getter = HRESULT (ITopologyParser::*)(LONG, BSTR*);
    // The six getters share one signature, so a table of member pointers lets one loop call and
    // log them all. A getter with another signature cannot join it.
    const Getter getters[] = {
        &ITopologyParser::get_ServerName,    &ITopologyParser::get_ServerType,
        &ITopologyParser::get_ServerProduct, &ITopologyParser::get_ProductVersion,
        &ITopologyParser::get_ServerOS,      &ITopologyParser::get_ServerIpAddress};
    for (Getter g : getters) {
      win::Bstr v;
      CHECK("get", (t.Get()->*g)(id, v.Out()), Utf8(v.Get()));
    }
  }
  // The ampersand and angle brackets have to be escaped in XML, so the saved bytes show how the
  // writer treats them.
  win::Bstr os(u"Plan 9 & <friends>");
  CHECK("put_ServerOS", t->put_ServerOS(1, os.Get()), "");
  VARIANT devices;
  VariantInit(&devices);
  // The code is kept in hr so that VariantClear runs on success and failure alike before the
  // function can return. Only the variant's type number is logged, not its contents.
  const HRESULT hr = LIB(t->GetDevices(&devices));
  log.Check("GetDevices", hr, std::to_string(devices.vt));
  VariantClear(&devices);
  if (hr < 0) return log.Finish();
  const std::string out = oomdrive::Scratch("topology.xml");
  win::Bstr outName(std::u16string(out.begin(), out.end()));
  SaveAndRead(log, LIB(t->Save(outName.Get())), out);
  return log.Finish();
}

// Reads every step of a session, then inserts, moves, renames and removes steps, and saves the
// outcome to a scratch file.
Outcome Session(const std::string& file) {
  oomdrive::Host host;
  Log log;
  win::ComPtr<ISessionParser> s;
  CHECK("create", Create(CLSID_SessionParser, s.Out()), "");
  win::Bstr name(std::u16string(file.begin(), file.end()));
  CHECK("Load", s->Load(name.Get()), "");
  LONG n = 0;
  CHECK("GetNumSteps", s->GetNumSteps(&n), std::to_string(n));
  for (LONG i = 0; i < n; ++i) {
    win::Bstr step, scenario;
    LONG enabled = 0, index = 0, goal = 0;
    CHECK("step", s->GetStepByIndex(i, step.Out(), &enabled, scenario.Out()),
          Utf8(step.Get()) + " " + std::to_string(enabled) + " " + Utf8(scenario.Get()));
    // The name just read by index is the key for the next three calls, so a failed GetStepByIndex
    // would leave them nothing to look up.
    CHECK("index", s->GetStepIndexByName(step.Get(), &index), std::to_string(index));
    CHECK("goal", s->get_GoalValue(step.Get(), &goal), std::to_string(goal));
    win::Bstr d;
    CHECK("description", s->get_StepDescription(step.Get(), d.Out()), Utf8(d.Get()));
  }
  win::Bstr fresh(u"Browse"), path(u"scenarios/browse.scn"), text(u"a & b"), type(u"Users");
  // The order of the edits matters: Browse has to be inserted before it can be renamed, and the
  // uniqueness query further down asks about its new name, Browse2.
  CHECK("InsertStep",
        s->InsertStep(1, fresh.Get(), 1, path.Get(), text.Get(), text.Get(), type.Get(), 5), "");
  CHECK("ReorderStep", s->ReorderStep(0, 2), "");
  win::Bstr renamed(u"Browse2");
  CHECK("RenameStep", s->RenameStep(fresh.Get(), renamed.Get()), "");
  win::Bstr gone(u"Search");
  CHECK("RemoveStep", s->RemoveStep(gone.Get()), "");
  LONG unique = 0;
  CHECK("IsStepNameUnique", s->IsStepNameUnique(renamed.Get(), &unique), std::to_string(unique));
  const std::string out = oomdrive::Scratch("session.xml");
  win::Bstr outName(std::u16string(out.begin(), out.end()));
  // The returned flag is not needed, because SaveAndRead has already put the outcome in the log.
  SaveAndRead(log, LIB(s->Save(outName.Get())), out);
  return log.Finish();
}

Outcome Parameters(const std::string& file) {
  oomdrive::Host host;
  Log log;
  win::ComPtr<IScriptParamParser> p;
  CHECK("create", Create(CLSID_ScriptParamParser, p.Out()), "");
  win::Bstr name(std::u16string(file.begin(), file.end()));
  CHECK("Load", p->Load(name.Get()), "");
  LONG n = 0;
  CHECK("GetNumParameters", p->GetNumParameters(&n), std::to_string(n));
  for (LONG i = 0; i < n; ++i) {
    // Declared inside the loop, so each parameter starts with empty strings and those of the one
    // before are freed.
    win::Bstr pn, value, prefix, description;
    LONG flags = 0;
    CHECK("param",
          p->GetParameterByIndex(i, pn.Out(), &flags, value.Out(), prefix.Out(), description.Out()),
          Utf8(pn.Get()) + " " + std::to_string(flags) + " " + Utf8(value.Get()) + " " +
              Utf8(prefix.Get()) + " " + Utf8(description.Get()));
  }
  return log.Finish();
}

// One step in and out of a long-lived session, as a host editing a session for hours does.
struct LiveSession {
  win::ComPtr<ISessionParser> session;
};

// Inserts a step and removes it again, so a completed cycle leaves the session with the steps it
// had. With 4 steps the two logged counts are 5 and then 4.
Outcome Cycle(LiveSession& live) {
  oomdrive::Host host;
  Log log;
  win::Bstr name(u"Soak step"), path(u"scenarios/soak.scn"), text(u"a & b"), type(u"Users");
  // A cycle that failed half-way (its RemoveStep) left the step in: the host takes it out.
  LONG unique = 1;
  // A leftover step would raise both counts and make the name a duplicate. Starting unique at 1
  // means that only a call that succeeds and reports the name as taken leads to the removal.
  if (live.session->IsStepNameUnique(name.Get(), &unique) == S_OK && !unique)
    live.session->RemoveStep(name.Get());
  CHECK(
      "InsertStep",
      live.session->InsertStep(1, name.Get(), 1, path.Get(), text.Get(), text.Get(), type.Get(), 5),
      "");
  LONG n = 0;
  CHECK("GetNumSteps", live.session->GetNumSteps(&n), std::to_string(n));
  CHECK("RemoveStep", live.session->RemoveStep(name.Get()), "");
  CHECK("GetNumSteps", live.session->GetNumSteps(&n), std::to_string(n));
  return log.Finish();
}

const bool registered = [] {
  const std::string dir = oomdrive::Source("examples/samples/pellix/");
  // Shared by the setup and the run lambda below, so the session outlives this initialiser and
  // carries over from one run to the next.
  auto live = std::make_shared<LiveSession>();
  oomdrive::Add({"pellix_session_cycle",
                 [live, file = dir + "session.xml"] {
                   // A session that already exists is kept, with whatever the last cycle left in
                   // it; the file is loaded only when the session is created.
                   if (live->session) return;
                   Create(CLSID_SessionParser, live->session.Out());
                   win::Bstr name(std::u16string(file.begin(), file.end()));
                   if (live->session) live->session->Load(name.Get());
                 },
                 [live] {
                   // The setup reports no error itself, so a creation that failed there shows up
                   // here.
                   if (!live->session) return Outcome::Failed("no session");
                   return Cycle(*live);
                 }});
  oomdrive::Add(
      {"pellix_topology", nullptr, [file = dir + "topology.xml"] { return Topology(file); }});
  oomdrive::Add(
      {"pellix_session", nullptr, [file = dir + "session.xml"] { return Session(file); }});
  oomdrive::Add(
      {"pellix_parameters", nullptr, [file = dir + "parameters.xml"] { return Parameters(file); }});
  return true;
}();

}  // namespace
