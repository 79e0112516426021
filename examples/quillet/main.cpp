// Reads a report-specification file the way the report engine does: registers the report
// sub-parser with a composite parser, parses, and prints the engine's view of what was built,
// as the integrity checker repaired it.  The host's session carries the reporter version from
// the environment variable QUILLET_REPORTER_VERSION.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "skein/loghistory.h"
#include "skein/skein.h"
#include "tsrcl/tsrcl.h"

namespace {
// The dump of a deeply nested document grows with the square of its depth: what is printed
// ends after this many bytes.
constexpr size_t kDumpLimit = size_t{64} << 20;

void PrintTrace() {
  for (const auto& r : Skein400::TraceLog::Records())
    if (r.event == "Error" || r.event == "Warning" || r.event == "S")
      std::cout << "  log: " << r.text << "\n";
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quillet_host <report-specification.xml>\n";
    return 64;
  }
  // The components a report-engine installation provides.
  reengine::Install();
  qx4m::Install();
  skein::LogHistory::Install();

  // The session the host runs the parse in.
  tsrContext session;
  if (const char* reporter = std::getenv("QUILLET_REPORTER_VERSION"))
    session.SetProperty("reporterversion", reporter);
  tsrcl::ScopedSession current(&session);

  const std::string path = argv[1];
  auto parser =
      std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  int status = 0;
  {
    TessaroTools::tqCompositeQuillet composite;  // goes before the sub-parser it drives
    if (composite.Register(parser.get(), false) < 0) {
      std::cout << "registration failed: a component is missing\n";
      return 1;
    }
    izu_ptr<itqXmlElement> result;
    try {
      int32_t rc = composite.ParseFile(path, result);
      if (rc < 0) {
        std::cout << "XML error at line " << composite.ErrorLine() << ", column "
                  << composite.ErrorColumn() << ": " << composite.ErrorText() << "\n";
        status = 2;
      } else {
        std::cout << reengine::Dump(result.get(), kDumpLimit);
      }
    } catch (const reParseException& e) {
      std::cout << "parse error at line " << composite.CurrentLine() << ": " << parser->LastError()
                << "\n";
      status = 2;
    } catch (const ZuException& e) {
      std::cout << "component error at line " << composite.CurrentLine() << ": " << e.what()
                << "\n";
      status = 2;
    }
    PrintTrace();
    composite.ClearAll();
  }
  parser.reset();
  return status;
}
