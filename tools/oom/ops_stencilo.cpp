// stencilo: a document made from an Excel HTML template, cells filled (rows added past the
// template's) and saved.
//
// Contract: the component runtime's error model: every failure (out of memory included)
// raises AutomationError; a failed Save leaves no document behind.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "driver.h"
#include "stencilo/stencilo.h"

using namespace automation;
using namespace stencilo;

namespace {

using oomdrive::Outcome;

Outcome FillAndSave(const std::string& templates) {
  oomdrive::Host host;
  const std::string dir = oomdrive::Scratch("stencilo");
  mkdir(dir.c_str(), 0700);
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  std::string o;
  std::vector<Bstr> tables;
  if (!ParseTemplateBytes(oomdrive::Slurp(templates + "/模板.htm"), tables))
    return Outcome::Failed("template");
  auto written = [&] {
    std::string files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      files += e.path().filename().string() + " ";
    return files;
  };
  try {
    auto outer = StenciloOuter::New();  // made by the host
    Bstr tdir = FromUtf8(templates), out = FromUtf8(dir), name = u"out", caption = u"模板";
    LIB((outer->SetTemplateDir(tdir), 0));
    auto doc = LIB(outer->CreateDocument(name, caption));
    LIB((doc->SetOutDir(out), 0));
    for (Bstr& t : tables) {
      Bstr none;
      auto sheet = LIB(doc->SheetOf(t, none));
      o += "sheet " + ToUtf8(t) + "\n";
      Bstr text = u"Fish & <Chips> \u4e2d";
      for (int16_t r = 1; r <= 4; ++r)
        for (int16_t c = 1; c <= 3; ++c) LIB((sheet->SetCellText(r, c, text), 0));
    }
    LIB((doc->Save(), 0));
    LIB((doc->Close(), 0));
  } catch (const AutomationError& e) {
    if (!written().empty()) return Outcome::Ok(o + "a failed document left " + written() + "\n");
    return Outcome::Failed(std::string("AutomationError ") + e.what());
  }
  for (const auto& e : std::filesystem::directory_iterator(dir))
    o += "== " + e.path().filename().string() + "\n" + oomdrive::Slurp(e.path().string());
  return Outcome::Ok(o);
}

const bool registered = oomdrive::Add(
    {"stencilo", nullptr, [templates = oomdrive::Source("tests/morvane/excel/fixtures/templates")] {
       return FillAndSave(templates);
     }});

}  // namespace
