// Reads the report engine's resource documents the way the engine does: font-alias
// (FONTALIASMANAGER) and media-property (MEDIA) documents through a composite parser with both
// sub-parsers registered, skin documents (SKINS) through the skin parser reading a stream.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "razad/razad.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kreskinparser.h>
#include <quillet/kresubparserFont.h>
#include <quillet/kresubparserMedia.h>
#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace {

// Picks the errors and warnings out of the recorded log once the reading is over, so they appear
// after the dump or the failure message.
void PrintTrace() {
  for (const auto& r : Skein400::TraceLog::Records())
    if (r.event == "Error" || r.event == "Warning") std::cout << "  log: " << r.text << "\n";
}

// Parses one document and returns 0 when it was read, 1 when a sub-parser could not be registered
// and 2 when parsing failed.
int ReadDocument(const std::string& path) {
  auto font = std::make_unique<SubParseFontXml>();
  auto media = std::make_unique<SubParseMediaXml>();
  int status = 0;
  {
    TessaroTools::tqCompositeQuillet composite;  // goes before the sub-parsers it drives
    if (composite.Register(font.get(), false) < 0 || composite.Register(media.get(), false) < 0) {
      std::cout << "registration failed: a component is missing\n";
      return 1;
    }
    izu_ptr<itqXmlElement> result;
    try {
      // Failures arrive in two ways. A negative return is an XML error with its position in the
      // Error calls; a refusal by a sub-parser or a component is thrown, and then CurrentLine
      // tells how far the parse had got.
      if (composite.ParseFile(path, result) < 0) {
        std::cout << "XML error at line " << composite.ErrorLine() << ", column "
                  << composite.ErrorColumn() << ": " << composite.ErrorText() << "\n";
        status = 2;
      } else {
        std::cout << reengine::Dump(result.get());
      }
    } catch (const reParseException&) {
      // The exception is not asked which sub-parser refused, so both are: the font parser's
      // message wins, then the media parser's, and with both empty a placeholder is printed.
      const std::string font_error = font->LastError(), media_error = media->LastError();
      std::cout << "parse error at line " << composite.CurrentLine() << ": "
                << (font_error.empty()
                        ? (media_error.empty() ? std::string("(silent refusal)") : media_error)
                        : font_error)
                << "\n";
      status = 2;
    } catch (const ZuException& e) {
      std::cout << "component error at line " << composite.CurrentLine() << ": " << e.what()
                << "\n";
      status = 2;
    }
    // Reached after success and after a caught exception alike, while both sub-parsers still
    // exist.
    composite.ClearAll();
  }
  return status;
}

int ReadSkins(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "cannot open " << path << "\n";
    return 2;
  }
  izu_ptr<izuUnknown> created;
  izu_ptr<VirEzi::ReportSpec::ireSkinManager> manager;
  // The manager is created under the base interface and then queried for the one the parser needs.
  // The query runs only if creation succeeded.
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) < 0 ||
      izu_QueryInto(created.get(), izuID(VirEzi::ReportSpec::ireSkinManager::izu_iid), manager) <
          0) {
    std::cout << "no skin manager\n";
    return 1;
  }
  auto parser = std::make_unique<reSkinParser>();
  const int32_t rc = parser->Parse(in, manager);
  std::cout << "Parse returned 0x" << std::hex << static_cast<uint32_t>(rc) << std::dec << "\n";
  // Dumped whatever Parse returned, so a failed run still shows what had been built up to then.
  std::cout << reengine::Dump(manager.get());
  return rc == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  const bool skins = argc == 3 && std::string(argv[1]) == "--skins";
  if (argc != 2 && !skins) {
    std::cerr << "usage: quillet_resources_host <font-or-media.xml> | --skins <skins.xml>\n";
    return 64;
  }
  // Both installs precede any reading: the parsers need the engine's components, and PrintTrace
  // needs the history that is recorded during the parse.
  reengine::Install();
  skein::LogHistory::Install();
  const int status = skins ? ReadSkins(argv[2]) : ReadDocument(argv[1]);
  PrintTrace();
  return status;
}
