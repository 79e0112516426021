// Loads each input as a topology, a session and a parameter file, then runs the readers over
// whatever was loaded.
#include <pellix/pellix.h>

#include <win/bstr.h>
#include <win/com.h>
#include <win/variant.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pellix;

namespace {

// Three readers take turns on one scratch file holding the input. Each creates its parser object
// through a class factory, loads the file, queries what was loaded and releases the object. A
// parser that cannot be created or does not load the file is passed over, and the next reader
// still runs. The readers share nothing but the file path.
template <class I>
I* Create(const CLSID& clsid) {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK)
    return nullptr;
  I* object = nullptr;
  // The result code is not looked at: object starts as null and the callers test for that. The
  // factory is released either way, while the caller owns the returned reference.
  factory->CreateInstance(nullptr, I::iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

// One scratch file per process, removed at exit.
struct ScratchFile {
  std::string path;
  ScratchFile() {
    // mkstemp writes the chosen name into this array, so it must be writable and is copied to path
    // only afterwards.
    char name[] = "/tmp/pellix-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& InputPath() {
  static const ScratchFile file;
  return file.path;
}

void Topology(BSTR file) {
  ITopologyParser* topology = Create<ITopologyParser>(CLSID_TopologyParser);
  if (!topology) return;
  if (topology->Load(file) == S_OK) {
    LONG n = 0;
    topology->GetNumServers(&n);
    topology->GetNumServersWithoutInjectors(&n);
    // The cap bounds the work per input: with a count of 1000, only indexes 0 to 63 are read.
    for (LONG i = 0; i < n && i < 64; ++i) {
      LONG id = 0;
      if (topology->GetServerIdByIndex(i, &id) != S_OK) continue;
      win::Bstr name;
      topology->get_ServerName(id, name.Out());
      // Feeds the name just read back in as the OS, so the setter receives text that came from the
      // loaded file.
      topology->put_ServerOS(id, name.Get());
    }
    VARIANT devices;
    // Sets the empty type first, so VariantClear has a valid value even if GetDevices stores
    // nothing.
    VariantInit(&devices);
    topology->GetDevices(&devices);
    VariantClear(&devices);
  }
  topology->Release();
}

void Session(BSTR file) {
  ISessionParser* session = Create<ISessionParser>(CLSID_SessionParser);
  if (!session) return;
  if (session->Load(file) == S_OK) {
    LONG n = 0;
    session->GetNumSteps(&n);
    for (LONG i = 0; i < n && i < 64; ++i) {
      win::Bstr name, scenario;
      LONG enabled = 0;
      session->GetStepByIndex(i, name.Out(), &enabled, scenario.Out());
      LONG index = 0;
      session->GetStepIndexByName(name.Get(), &index);
      session->get_GoalValue(name.Get(), &enabled);
    }
    // The edits follow the loop because they change the step list that it reads by index.
    win::Bstr fresh(u"fuzz");
    session->InsertStep(-1, fresh.Get(), 1, nullptr, nullptr, nullptr, nullptr, 0);
    session->ReorderStep(0, -1);
    session->RemoveAll();
  }
  session->Release();
}

void Parameters(BSTR file) {
  IScriptParamParser* params = Create<IScriptParamParser>(CLSID_ScriptParamParser);
  if (!params) return;
  if (params->Load(file) == S_OK) {
    LONG n = 0;
    params->GetNumParameters(&n);
    for (LONG i = 0; i < n && i < 64; ++i) {
      win::Bstr name, value, prefix, description;
      LONG flags = 0;
      params->GetParameterByIndex(i, name.Out(), &flags, value.Out(), prefix.Out(),
                                  description.Out());
    }
  }
  params->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Widening byte by byte is enough here, as the path is plain ASCII.
  win::Bstr file(std::u16string(path.begin(), path.end()));
  Topology(file.Get());
  Session(file.Get());
  Parameters(file.Get());
  return 0;
}
