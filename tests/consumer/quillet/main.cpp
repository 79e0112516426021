// Reads a font-alias document with SubParseFontXml registered on the composite parser and
// checks what the report engine received.
#include <quillet/kresubparserFont.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "razad/razad.h"
#include "reengine/engine.h"

int main() {
  constexpr std::string_view document =
      "<FONTALIASMANAGER><FONT NAME=\"Report Sans\">"
      "<FONTALIAS PLATFORM=\"unix\" NAME=\"Liberation Sans\"/></FONT></FONTALIASMANAGER>";
  // Declared outside the block so that it outlives composite, which receives its address in
  // Register.
  SubParseFontXml font;
  std::string dump;
  {
    TessaroTools::tqCompositeQuillet composite;
    if (composite.Register(&font, false) < 0) {
      std::puts("quillet consumer: the sub-parser was not registered");
      return 1;
    }
    // Declared after composite, so on leaving the block the result is released first and composite
    // is destroyed second.
    izu_ptr<itqXmlElement> result;
    if (composite.ParseMemory(document.data(), document.size(), result) < 0 || !result) {
      std::printf("quillet consumer: parse failed: %s\n", composite.ErrorText().c_str());
      return 1;
    }
    // The tree is turned into text while the parser and the result still exist; the checks after
    // the block need the string alone.
    dump = reengine::Dump(result.get());
    composite.ClearAll();
  }
  if (dump.find("Report Sans") == std::string::npos ||
      dump.find("Liberation Sans") == std::string::npos) {
    std::printf("quillet consumer: unexpected result:\n%s", dump.c_str());
    return 1;
  }
  std::puts("quillet consumer: font-alias document read");
  return 0;
}
