// Legacy .xls workbooks (BIFF in a compound file) read through FreeXL.
#include <freexl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "tabulo/tabulo.h"

namespace tabulo {

using namespace automation;

namespace {

// SheetData counts from 1, so zero-based indexes below this limit end as positions 1 to 32767.
constexpr unsigned kMaxIndex = 32767;  // rows and columns that can be addressed

// Prints at most 15 significant digits, so 0.1 + 0.2 gives "0.3" and not "0.30000000000000004".
// Infinity and NaN give an empty string, which ReadBiffFile stores as no cell.
std::string Number(double d) {
  if (!std::isfinite(d)) return {};
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  std::string out(buf, r.ptr);
  return out == "-0" ? "0" : out;
}

// Closes the workbook on each return path of ReadBiffFile. Don't copy it: two copies would close
// the same handle twice.
struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

}  // namespace

// Judges by the first 8 bytes, not the extension. A file that is shorter or can't be opened gives
// false, which sends LoadWorkbook to the .xlsx reader.
bool IsCompoundFile(const std::string& path) {
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[8] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && std::equal(head, head + 8, kSignature);
}

bool ReadBiffFile(const std::string& path, WorkbookData& out, std::string& reason) {
  Handle handle;
  if (freexl_open(path.c_str(), &handle.h) != FREEXL_OK) {
    reason = "not a readable legacy workbook";
    return false;
  }
  unsigned int count = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
    reason = "no sheets";
    return false;
  }
  // The 65535 bound keeps i within unsigned short, which the casts below need.
  for (unsigned int i = 0; i < count && i < 65535; ++i) {
    auto sheet = std::make_shared<SheetData>();
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle.h, static_cast<unsigned short>(i), &name) == FREEXL_OK &&
        name)
      sheet->name = FromUtf8(name);
    unsigned int rows = 0;
    unsigned short cols = 0;
    // FreeXL takes dimensions and cell values from the active worksheet, so the selection has to
    // come first.
    if (freexl_select_active_worksheet(handle.h, static_cast<unsigned short>(i)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle.h, &rows, &cols) != FREEXL_OK) {
      reason = "a sheet cannot be read";
      return false;
    }
    for (unsigned int r = 0; r < rows && r < kMaxIndex; ++r)
      for (unsigned int c = 0; c < cols && c < kMaxIndex; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle.h, r, static_cast<unsigned short>(c), &v) != FREEXL_OK)
          continue;
        std::string text;
        switch (v.type) {
          case FREEXL_CELL_INT:
            text = std::to_string(v.value.int_value);
            break;
          case FREEXL_CELL_DOUBLE:
            text = Number(v.value.double_value);
            break;
          // FreeXL delivers dates and times as text already, so no serial number is converted
          // here.
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (v.value.text_value) text = v.value.text_value;
            break;
          default:
            break;
        }
        // Columns arrive in rising order within a row, so Set can append without searching.
        if (!text.empty()) sheet->Set(int32_t(r + 1), int32_t(c + 1), std::move(text));
      }
    out.sheets.push_back(sheet);
  }
  return true;
}

}  // namespace tabulo
