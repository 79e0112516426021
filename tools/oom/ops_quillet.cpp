// quillet: report documents and edit batches through the composite parser (the checker runs when
// a document's root closes), font-alias and media documents, and the skin parser.
//
// Contract: a parse returns 0 or 0x80004005 (see the composite's error text) or throws
// reParseException or ZuException; the skin parser returns 0 or 0x80004005 and throws nothing.
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "driver.h"
#include "plinth/reSubParser.h"
#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include <quillet/kresubparserFont.h>
#include <quillet/kresubparserMedia.h>
#include <quillet/kreskinparser.h>
#include <quillet/kresubparserRS.h>
#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace {

using oomdrive::Outcome;

// Called from the setup of each operation here, so the engine and the log history are in place
// before a parser is made.
void Install() {
  reengine::Install();
  qx4m::Install();
  skein::LogHistory::Install();
}

// One document through a composite with `parser` registered; the engine's dump on success.
template <class MakeParser>
Outcome Composite(const std::string& bytes, MakeParser make) {
  // Declared outside the inner block because the composite holds only a raw pointer to it: the
  // parser has to outlive the composite, which ends with that block.
  std::unique_ptr<reSubParser> parser;
  std::string observed;
  {
    // This Host ends with its block. Others are opened after the parse to build the observed text,
    // so none made in this function is alive during ParseMemory, ClearAll or the parser's
    // destruction.
    oomdrive::Host host;
    Skein400::TraceLog::Clear();
    parser = make();
  }
  bool ok = false;
  {
    TessaroTools::tqCompositeQuillet composite;
    if (composite.Register(parser.get(), false) < 0) return Outcome::Failed("register");
    izu_ptr<itqXmlElement> out;
    try {
      const int32_t rc = composite.ParseMemory(bytes.data(), bytes.size(), out);
      oomdrive::Host host;
      // The failure code 0x80004005 is negative as an int32_t, so a sign test is enough.
      if (rc < 0) {
        observed = "parse error " + composite.ErrorText();
      } else {
        // The dump is copied into observed while the element tree and the composite still exist;
        // both are gone when the Outcome is built.
        observed = reengine::Dump(out.get());
        ok = true;
      }
    } catch (const reParseException&) {
      observed = "reParseException";
    } catch (const ZuException&) {
      observed = "ZuException";
    }
    // The order runs from user to owner: the result element is let go first, then the composite is
    // cleared, and the parser goes last.
    out.release();
    composite.ClearAll();
  }
  parser.reset();
  oomdrive::Host host;
  return ok ? Outcome::Ok(observed) : Outcome::Failed(observed);
}

struct Doc {
  const char* name;
  const char* file;
  int kind;  // 0 report document or batch, 1 font aliases, 2 media
};

// Each row becomes one operation. The kind has to fit the document, since it alone decides which
// parser Make builds.
const Doc kDocs[] = {
    {"quillet_document", "examples/samples/quillet/sales-report.xml", 0},
    {"quillet_chart", "examples/samples/quillet/chart-report.xml", 0},
    {"quillet_repairs", "examples/samples/quillet/legacy-repairs.xml", 0},
    {"quillet_commands", "examples/samples/quillet/command-batch.xml", 0},
    {"quillet_fonts", "examples/samples/quillet-resources/fonts.xml", 1},
    {"quillet_media", "examples/samples/quillet-resources/media.xml", 2},
};

// Whatever is not 1 or 2 gets the report parser, so a new kind needs a branch of its own before
// the last line.
std::unique_ptr<reSubParser> Make(int kind) {
  if (kind == 1) return std::make_unique<SubParseFontXml>();
  if (kind == 2) return std::make_unique<SubParseMediaXml>();
  return std::make_unique<SubParseRSXml>(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
}

const bool registered = [] {
  for (const Doc& d : kDocs) {
    // One buffer for each document, shared by its two lambdas: the setup fills it and the run only
    // reads it, so the file access stays out of the run.
    auto bytes = std::make_shared<std::string>();
    const std::string file = d.file;
    const int kind = d.kind;
    oomdrive::Add({d.name,
                   [bytes, file] {
                     Install();
                     *bytes = oomdrive::Slurp(oomdrive::Source(file));
                   },
                   [bytes, kind] { return Composite(*bytes, [kind] { return Make(kind); }); }});
  }
  auto skins = std::make_shared<std::string>();
  oomdrive::Add({"quillet_skins",
                 [skins] {
                   Install();
                   *skins = oomdrive::Slurp(
                       oomdrive::Source("examples/samples/quillet-resources/corporate.skins.xml"));
                 },
                 [skins] {
                   // Held in an optional so that it can be ended in mid-function: it covers the
                   // creation of the manager, the stream and the parser, and is reset just before
                   // Parse.
                   std::optional<oomdrive::Host> host(std::in_place);
                   Skein400::TraceLog::Clear();
                   izu_ptr<izuUnknown> created;
                   if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) < 0)
                     return Outcome::Failed("no skin manager");
                   izu_ptr<VirEzi::ReportSpec::ireSkinManager> manager;
                   // The object is created under its base interface and then asked for the skin
                   // manager interface; failing either step ends the run with the same message.
                   if (izu_QueryInto(created.get(),
                                     izuID(VirEzi::ReportSpec::ireSkinManager::izu_iid),
                                     manager) < 0)
                     return Outcome::Failed("no skin manager");
                   std::istringstream in(*skins);
                   // The destructor is reached through the streaming parser's virtual one.
                   std::unique_ptr<ZuQuillet> owner(new reSkinParser);
                   host.reset();
                   // The owner is typed as the base class, so the call needs the cast back. It is
                   // valid because the object was made as a reSkinParser just above.
                   const int32_t rc = static_cast<reSkinParser*>(owner.get())->Parse(in, manager);
                   oomdrive::Host observe;
                   if (rc != 0) return Outcome::Failed("rc " + std::to_string(rc));
                   std::string dump;
                   // The skins are dumped in index order into one text. A manager without skins
                   // gives an empty text, which still counts as success.
                   for (uint32_t i = 0; i < manager->GetSkinCount(); ++i)
                     dump += reengine::Dump(manager->GetSkinAt(i));
                   return Outcome::Ok(dump);
                 }});
  return true;
}();

}  // namespace
