// Takes arbitrary bytes as an HTML template: opens a document from it, fills a few cells of
// every table it names (rows and cells past the template's are added) and saves it.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <qxtest/tempdir.h>

#include "stencilo/stencilo.h"

using namespace automation;
using namespace stencilo;

namespace {

// One scratch folder per process, removed at exit; "" when none can be made.
std::string Dir() {
  static const std::unique_ptr<qxtest::TempDir> dir = []() -> std::unique_ptr<qxtest::TempDir> {
    try {
      return std::make_unique<qxtest::TempDir>("fuzz_stencilo");
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return dir ? dir->path() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Dir().empty()) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<Bstr> tables;
  if (!ParseTemplateBytes(bytes, tables)) return 0;
  FILE* f = std::fopen((Dir() + "/t.htm").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    auto outer = StenciloOuter::New();
    Bstr dir = FromUtf8(Dir()), name = u"out", caption = u"t";
    outer->SetTemplateDir(dir);
    auto doc = outer->CreateDocument(name, caption);
    doc->SetOutDir(dir);
    size_t n = 0;
    for (auto& t : tables) {
      if (t.empty() || ++n > 8) continue;
      Bstr none;
      auto sheet = doc->SheetOf(t, none);
      Bstr text = u"v&<\u4e2d";
      for (int16_t r = 1; r <= 3; ++r)
        for (int16_t c = 1; c <= 3; ++c) sheet->SetCellText(r, c, text);
    }
    doc->Save();
    doc->Close();
  } catch (const AutomationError&) {
  }
  return 0;
}
