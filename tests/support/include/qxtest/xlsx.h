// Workbook packages for tests: a real .xlsx (libzip; the user links it) of one sheet.
#pragma once
#include <zip.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace qxtest {

// The parts around the sheet.
namespace xlsx_parts {
// Each Override PartName is the matching entry name in XlsxPackage with a leading slash; rename
// one and the other must follow.
inline constexpr char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";
inline constexpr char kRootRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
// The sheet's r:id must equal a Relationship Id in kWorkbookRels. The rId1 in kRootRels is
// separate, as ids are scoped to their own .rels part.
inline constexpr char kWorkbook[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
// Target is resolved against the folder of the workbook part, so worksheets/sheet1.xml means the
// entry xl/worksheets/sheet1.xml.
inline constexpr char kWorkbookRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";
}  // namespace xlsx_parts

// A package whose one sheet, "Sheet1", is `sheetXml`; its parts are stored, not deflated, so
// its size is about that of its XML.  "" when libzip fails.
inline std::string XlsxPackage(std::string_view sheetXml) {
  // The char arrays become views by their length up to the terminating NUL, which therefore stays
  // out of the entries.
  const std::pair<const char*, std::string_view> parts[] = {
      {"[Content_Types].xml", xlsx_parts::kContentTypes},
      {"_rels/.rels", xlsx_parts::kRootRels},
      {"xl/workbook.xml", xlsx_parts::kWorkbook},
      {"xl/_rels/workbook.xml.rels", xlsx_parts::kWorkbookRels},
      {"xl/worksheets/sheet1.xml", sheetXml},
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!zip) {
    // A failed open leaves the source with the caller, so it is freed here.
    if (buffer) zip_source_free(buffer);
    return std::string();
  }
  // The opened archive owns one reference and drops it on close or discard. This second one keeps
  // the buffer alive to be read afterwards.
  zip_source_keep(buffer);
  bool made = true;
  for (const auto& [name, bytes] : parts) {
    // The last argument 0 leaves the bytes with the caller: libzip neither copies nor frees them,
    // and reads them only in zip_close, so they must live until then.
    zip_source_t* part = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = part ? zip_file_add(zip, name, part, ZIP_FL_ENC_UTF_8) : -1;
    // zip_file_add takes over the source only when it succeeds.
    if (part && index < 0) zip_source_free(part);
    if (index < 0 ||
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
      made = false;
      break;
    }
  }
  // The package is written in zip_close. When that fails the archive stays open, so both failures
  // need zip_discard, then the release of the kept reference.
  if (!made || zip_close(zip) != 0) {
    zip_discard(zip);
    zip_source_free(buffer);
    return std::string();
  }
  std::string out;
  if (zip_source_open(buffer) == 0) {
    // Seeking to the end gives the size; without the seek back, the read would start there and
    // return 0 bytes.
    zip_source_seek(buffer, 0, SEEK_END);
    out.resize(static_cast<size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, out.data(), out.size()) != static_cast<zip_int64_t>(out.size()))
      out.clear();
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace qxtest
