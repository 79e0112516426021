// Creates pellix's topology parser through its class object, loads a small topology file and
// reads the server count.
#include <pellix/pellix.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <win/bstr.h>
#include <win/com.h>
#include <win/utf.h>

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::string path = folder + "/topology.xml";
  // One server is a load generator and one is not, which is why the checks below expect 2 servers
  // and 1 without injectors. The temporary stream closes the file at the end of the statement,
  // before Load reads it.
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n<TopologyObjects><Servers>"
                         "<server id=\"1\" name=\"web01\" type=\"Web Server\"/>"
                         "<server id=\"2\" name=\"gen01\" type=\"Load Generator\"/>"
                         "</Servers></TopologyObjects>\n";
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(pellix::CLSID_TopologyParser, IID_IClassFactory,
                        reinterpret_cast<void**>(&factory)) != S_OK) {
    std::puts("pellix consumer: no class object");
    return 1;
  }
  pellix::ITopologyParser* topology = nullptr;
  HRESULT hr = factory->CreateInstance(nullptr, pellix::ITopologyParser::iid,
                                       reinterpret_cast<void**>(&topology));
  // The factory is needed for one creation, so its reference is dropped before hr is examined and
  // the failure path has nothing left to release.
  factory->Release();
  if (FAILED(hr) || topology == nullptr) {
    std::printf("pellix consumer: CreateInstance 0x%08X\n", static_cast<unsigned>(hr));
    return 1;
  }
  int status = 1;
  win::Bstr file(win::Utf8ToUtf16(path));
  // Both counts start at 0 because the failure message prints them even when Load failed and the
  // calls that fill them were skipped.
  LONG servers = 0, nonInjectors = 0;
  hr = topology->Load(file);
  // The && chain asks for the counts after a successful Load and stops at the first mismatch, so
  // hr in the failure message is still the result of Load.
  if (SUCCEEDED(hr) && topology->GetNumServers(&servers) == S_OK && servers == 2 &&
      topology->GetNumServersWithoutInjectors(&nonInjectors) == S_OK && nonInjectors == 1) {
    std::puts("pellix consumer: topology read");
    status = 0;
  } else {
    std::printf("pellix consumer: Load 0x%08X, %d servers, %d without injectors\n",
                static_cast<unsigned>(hr), servers, nonInjectors);
  }
  // Reached on success and on failure alike, so the parser's reference is released once on both
  // paths.
  topology->Release();
  return status;
}
