// A host of the pellix in-process server: registers it into a registry file of its own, makes
// its classes creatable, creates them by ProgID and works on a topology, a session and a
// parameter file.
//
//   pellix_host <samples-dir> <output-dir>
#include <pellix/pellix.h>

#include <win/bstr.h>
#include <win/com.h>
#include <win/registry.h>
#include <win/utf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pellix;

namespace {

std::string Utf8(std::u16string_view s) { return win::Utf16ToUtf8Lossy(s); }
// Formats a result code as eight hex digits, so S_OK reads 0x00000000 and E_FAIL 0x80004005. The
// text takes 11 bytes with its terminator, which fits the buffer.
std::string Hr(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

// Makes a class creatable in this process with the module's own class object, as the system
// does when it loads the server named under InprocServer32.
bool Expose(const CLSID& clsid) {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
    return false;
  const HRESULT hr = win::RegisterClassObject(clsid, factory);
  // Drops the reference DllGetClassObject handed out, whether or not the registration succeeded.
  // After this the host holds no pointer to the factory.
  factory->Release();
  return SUCCEEDED(hr);
}

// Resolves a ProgID to its CLSID through the registry, then asks for the interface named by
// I::iid. It needs DllRegisterServer for the first step and Expose for the second. The caller owns
// the returned pointer and must call Release on it; null means that either step failed.
template <class I>
I* CreateByProgId(const char16_t* progId) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) {
    std::printf("CLSIDFromProgID(%s): %s\n", Utf8(progId).c_str(), Hr(hr).c_str());
    return nullptr;
  }
  I* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::iid,
                        reinterpret_cast<void**>(&object));
  // Printed before the result is tested, so a failed creation shows up in the output with its
  // code.
  std::printf("created %s %s: %s\n", Utf8(progId).c_str(), win::ToString(clsid).c_str(),
              Hr(hr).c_str());
  return SUCCEEDED(hr) ? object : nullptr;
}

// Loads, lists, edits and saves a topology. The result is 1 only when the object cannot be
// created; codes from the later calls are printed and do not change it.
int Topology(const std::string& samples, const std::string& out) {
  ITopologyParser* topology = CreateByProgId<ITopologyParser>(u"Pellix.TopologyParser");
  if (!topology) return 1;
  win::Bstr in(win::Utf8ToUtf16(samples + "/topology.xml"));
  std::printf("Load topology: %s\n", Hr(topology->Load(in)).c_str());
  // Starting from zero means that a count the call does not fill in leaves the listing loop with
  // nothing to do.
  LONG servers = 0, nonInjectors = 0;
  topology->GetNumServers(&servers);
  topology->GetNumServersWithoutInjectors(&nonInjectors);
  std::printf("%d servers, %d of them not load generators\n", servers, nonInjectors);
  for (LONG i = 0; i < servers; ++i) {
    LONG id = 0;
    // Servers are listed by position, 0 to servers - 1, but the property calls take an id, so each
    // position is first turned into its id. The 3 and 99 passed further down are ids too.
    topology->GetServerIdByIndex(i, &id);
    // Declared inside the loop so that each server starts with empty strings; a getter that fails
    // then prints as blank instead of repeating the previous server's value.
    win::Bstr name, type, os, ip;
    topology->get_ServerName(id, name.Out());
    topology->get_ServerType(id, type.Out());
    topology->get_ServerOS(id, os.Out());
    topology->get_ServerIpAddress(id, ip.Out());
    std::printf("  server %d: %s (%s, %s) at %s\n", id, name.Utf8().c_str(), type.Utf8().c_str(),
                os.Utf8().c_str(), ip.Utf8().c_str());
  }
  win::Bstr newIp(u"127.0.20.31");
  std::printf("put ServerIpAddress(3): %s\n", Hr(topology->put_ServerIpAddress(3, newIp)).c_str());
  win::Bstr missing(u"x");
  std::printf("put ServerName(99): %s (no such server)\n",
              Hr(topology->put_ServerName(99, missing)).c_str());
  // Saved under the output directory with the same file name, which leaves the sample untouched as
  // long as the two directories differ.
  win::Bstr saved(win::Utf8ToUtf16(out + "/topology.xml"));
  std::printf("Save topology: %s\n", Hr(topology->Save(saved)).c_str());
  // Balances the reference from CreateByProgId. A leftover one would keep the server in use when
  // main asks DllCanUnloadNow.
  topology->Release();
  return 0;
}

int Session(const std::string& samples, const std::string& out) {
  // Uses the ProgID with its version suffix, while the other two functions use the form without
  // one, so both kinds of registry entry get exercised.
  ISessionParser* session = CreateByProgId<ISessionParser>(u"Pellix.SessionParser.1");
  if (!session) return 1;
  win::Bstr in(win::Utf8ToUtf16(samples + "/session.xml"));
  std::printf("Load session: %s\n", Hr(session->Load(in)).c_str());
  win::Bstr name(u"Browse"), scenario(u"scenarios/browse.scn"), description(u"product pages"),
      warning(u""), goalType(u"Hits");
  // The edits build on one another: the insertions come first, the reordering works on the
  // positions they leave, and the listing below shows the combined outcome.
  std::printf(
      "InsertStep(1, Browse): %s\n",
      Hr(session->InsertStep(1, name, 1, scenario, description, warning, goalType, 300)).c_str());
  win::Bstr taken(u"LOGIN");
  std::printf(
      "InsertStep(-1, LOGIN): %s (name taken)\n",
      Hr(session->InsertStep(-1, taken, 1, scenario, description, warning, goalType, 1)).c_str());
  std::printf("ReorderStep(3, 0): %s\n", Hr(session->ReorderStep(3, 0)).c_str());
  win::Bstr checkout(u"Checkout");
  // This call finds its step by name, so the reordering just above does not affect which step is
  // enabled. GetStepByIndex below goes by position and does depend on it.
  std::printf("put StepEnabled(Checkout, 1): %s\n",
              Hr(session->put_StepEnabled(checkout, 1)).c_str());
  LONG steps = 0;
  session->GetNumSteps(&steps);
  for (LONG i = 0; i < steps; ++i) {
    win::Bstr stepName, stepScenario;
    LONG enabled = 0;
    session->GetStepByIndex(i, stepName.Out(), &enabled, stepScenario.Out());
    std::printf("  step %d: %s %s -> %s\n", i, stepName.Utf8().c_str(),
                enabled ? "enabled" : "disabled", stepScenario.Utf8().c_str());
  }
  win::Bstr saved(win::Utf8ToUtf16(out + "/session.xml"));
  std::printf("Save session: %s\n", Hr(session->Save(saved)).c_str());
  session->Release();
  return 0;
}

// Only reads its document and saves nothing, which is why it takes no output directory.
int Parameters(const std::string& samples) {
  IScriptParamParser* params = CreateByProgId<IScriptParamParser>(u"Pellix.ScriptParamParser");
  if (!params) return 1;
  win::Bstr in(win::Utf8ToUtf16(samples + "/parameters.xml"));
  std::printf("Load parameters: %s\n", Hr(params->Load(in)).c_str());
  LONG count = 0;
  params->GetNumParameters(&count);
  for (LONG i = 0; i < count; ++i) {
    win::Bstr name, value, prefix, description;
    LONG flags = 0;
    params->GetParameterByIndex(i, name.Out(), &flags, value.Out(), prefix.Out(),
                                description.Out());
    std::printf("  parameter %s flags=%d default='%s' prefix='%s' (%s)\n", name.Utf8().c_str(),
                flags, value.Utf8().c_str(), prefix.Utf8().c_str(), description.Utf8().c_str());
  }
  params->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <samples-dir> <output-dir>\n", argv[0]);
    return 2;
  }
  const std::string samples = argv[1], out = argv[2];
  const std::string registry = out + "/registry.reg";
  // Must come before the first DllRegisterServer, so that registration goes into this file. The
  // last argument, 1, replaces a value inherited from the environment.
  setenv("WIN_REGISTRY_FILE", registry.c_str(), 1);

  std::printf("DllRegisterServer: %s\n", Hr(DllRegisterServer()).c_str());
  // Registering a second time makes the type library's count visible, and it is why two
  // DllUnregisterServer calls follow at the end.
  std::printf("DllRegisterServer again: %s\n", Hr(DllRegisterServer()).c_str());
  const auto count = win::RegGetDword(
      HKEY_CLASSES_ROOT, u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\1.0\\0\\Win32",
      u"RefCount");
  // A missing value prints as 0, so 0 here can also mean that the entry was not found.
  std::printf("type library RefCount: %u\n", count ? *count : 0u);
  const auto server = win::RegGetString(
      HKEY_CLASSES_ROOT, u"CLSID\\{C1C5C8CF-FF57-11D5-8EC2-0050DA608A02}\\InprocServer32", u"");
  std::printf("TopologyParser InprocServer32: %s\n", server ? Utf8(*server).c_str() : "(missing)");

  // The registry entries only map names to classes. Each class also needs its class object in this
  // process before CreateByProgId can succeed.
  for (const CLSID* clsid :
       {&CLSID_TopologyParser, &CLSID_SessionParser, &CLSID_ScriptParamParser}) {
    if (!Expose(*clsid)) {
      std::printf("cannot expose a class\n");
      return 1;
    }
  }
  // The single bar evaluates all three calls, where a double bar would skip the rest after the
  // first failure. Each gives 0 or 1, so 0 | 1 | 0 yields 1.
  int status = Topology(samples, out) | Session(samples, out) | Parameters(samples);
  // Takes the class objects out of the process table before the unload question, since a class
  // object still held there could keep the server in use.
  for (const CLSID* clsid : {&CLSID_TopologyParser, &CLSID_SessionParser, &CLSID_ScriptParamParser})
    win::UnregisterClass(*clsid);

  std::printf("DllUnregisterServer: %s (one registration left)\n",
              Hr(DllUnregisterServer()).c_str());
  std::printf("DllUnregisterServer: %s\n", Hr(DllUnregisterServer()).c_str());
  // S_OK prints as 0x00000000 and means the server may be unloaded; S_FALSE prints as 0x00000001
  // and means it is still in use.
  std::printf("DllCanUnloadNow: %s\n", Hr(DllCanUnloadNow()).c_str());
  return status;
}
