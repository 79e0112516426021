// Arbitrary bytes through the composite parser with SubParseFontXml registered.  Refusals
// (malformed XML, parse exceptions) are expected; crashes, leaks and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserFont.h>
#include "skein/skein.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  reengine::Install();
  Skein400::TraceLog::SetEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parser = std::make_unique<SubParseFontXml>();
  {
    TessaroTools::tqCompositeQuillet composite;
    if (composite.Register(parser.get(), false) < 0) __builtin_trap();
    izu_ptr<itqXmlElement> out;
    try {
      composite.ParseMemory(data, size, out, size % 2 ? 7 : 65536);
    } catch (const std::exception&) {
    }
    composite.ClearAll();
  }
  parser.reset();
  return 0;
}
