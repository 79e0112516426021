// Arbitrary bytes as a skin stream.  Parse must return 0 or 0x80004005 and never let anything
// out; crashes, leaks and sanitizer reports are failures.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kreskinparser.h>
#include "skein/skein.h"
#include "vplib/registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reengine::Install();
  Skein400::TraceLog::SetEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) < 0) __builtin_trap();
  izu_ptr<VirEzi::ReportSpec::ireSkinManager> manager;
  if (izu_QueryInto(created.get(), izuID(VirEzi::ReportSpec::ireSkinManager::izu_iid), manager) < 0)
    __builtin_trap();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  reSkinParser parser;
  const int32_t rc = parser.Parse(in, manager);
  if (rc != 0 && rc != static_cast<int32_t>(0x80004005)) __builtin_trap();
  return 0;
}
