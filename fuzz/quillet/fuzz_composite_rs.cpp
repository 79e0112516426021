// Arbitrary bytes through the composite parser with SubParseRSXml registered.  Refusals
// (malformed XML, parse exceptions) are expected; crashes, leaks and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "skein/skein.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reengine::Install();
  qx4m::Install();
  Skein400::TraceLog::SetEnabled(false);  // keep memory flat over millions of inputs
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parser =
      std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  {
    TessaroTools::tqCompositeQuillet composite;
    if (composite.Register(parser.get(), false) < 0) __builtin_trap();
    izu_ptr<itqXmlElement> out;
    // Small chunks on odd sizes reach the chunk boundaries of the push parser too.
    size_t chunk = size % 2 ? 7 : 65536;
    try {
      composite.ParseMemory(data, size, out, chunk);
    } catch (const std::exception&) {
    }
    composite.ClearAll();
  }
  parser.reset();
  return 0;
}
