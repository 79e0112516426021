// Reads arbitrary bytes as a workbook package, then every cell the Excel reader could ask for
// of each sheet (the first rows and columns) and the sheets by name.
#include <cstdint>
#include <string>

#include "tabulo/tabulo.h"

using namespace automation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tabulo::WorkbookData wb;
  std::string reason;
  if (!tabulo::ReadXlsxBytes(data, size, wb, reason)) return 0;
  auto book = std::make_shared<tabulo::TabuloWorkbook>(u"fuzz.xlsx",
                                                       std::make_shared<tabulo::WorkbookData>(wb));
  int16_t count = book->SheetCount();
  for (int16_t i = 1; i <= count && i <= 64; ++i) {
    auto sheet = book->SheetByIndex(i);
    Bstr name = sheet->get_Name();
    int16_t flags = 0;
    book->SheetByName(name, flags);
    for (int16_t r = 1; r <= 64; ++r)
      for (int16_t c = 1; c <= 16; ++c) sheet->GetCellText(r, c);
  }
  return 0;
}
