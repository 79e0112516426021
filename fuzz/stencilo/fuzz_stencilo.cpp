// Takes arbitrary bytes as an HTML template: opens a document from it, fills a few cells of
// every table it names (rows and cells past the template's are added) and saves it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "stencilo/stencilo.h"

using namespace automation;
using namespace stencilo;

namespace {

// One scratch folder per process, removed at exit.
char g_dir[] = "/tmp/fuzz_stencilo_XXXXXX";

std::string Dir() {
  static bool made = [] {
    if (!mkdtemp(g_dir)) return false;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    });
    return true;
  }();
  return made ? std::string(g_dir) : std::string();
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
