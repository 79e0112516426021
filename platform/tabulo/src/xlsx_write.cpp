// Workbooks written as .xlsx through libxlsxwriter, every cell a string.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "tabulo/tabulo.h"
#include "filewrite/filewrite.h"

namespace tabulo {

using namespace automation;

namespace {

// File names of the sheets: valid for the format and unique without regard to case.
std::vector<std::string> UniqueSheetNames(const WorkbookData& data) {
  std::vector<std::string> out;
  std::unordered_set<Bstr, NoCaseHash, NoCaseEqual> taken;
  for (size_t i = 0; i < data.sheets.size(); ++i) {
    Bstr base = FileSheetName(data.sheets[i]->name);
    if (base.empty()) base = u"Sheet" + FromUtf8(std::to_string(i + 1));
    Bstr name = base;
    for (int n = 2; taken.count(name); ++n) {
      Bstr suffix = FromUtf8("(" + std::to_string(n) + ")");
      Bstr head = base.substr(0, 31 - suffix.size());
      if (!head.empty() && head.back() >= 0xD800 && head.back() <= 0xDBFF) head.pop_back();
      name = head + suffix;
    }
    taken.insert(name);
    out.push_back(ToUtf8(name));
  }
  return out;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Text that reads like an "_xHHHH_" escape gets its underscore escaped, so that a reader gives
// back the characters as written.
std::string EscapeLiteralEscapes(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
        IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_') {
      out += "_x005F_";
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool WriteXlsxFile(const WorkbookData& data, const std::string& path, std::string& reason) {
  // libxlsxwriter writes a file by name: it writes the staging file of a whole-file write.
  filewrite::File file(path);
  const std::string tmp = file.StagingPath();
  if (tmp.empty()) {
    reason = "cannot create a file in " + DirOf(path) + ": " + std::strerror(file.Error());
    return false;
  }
  std::string tmpdir = DirOf(tmp);
  lxw_workbook_options options{};
  options.constant_memory = 0;
  options.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(tmp.c_str(), &options);
  if (!wb) {
    reason = "cannot start the workbook";
    return false;
  }
  auto names = UniqueSheetNames(data);
  bool ok = true;
  for (size_t i = 0; ok && i < data.sheets.size(); ++i) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, names[i].c_str());
    if (!ws) {
      reason = "the sheet name \"" + names[i] + "\" is refused";
      ok = false;
      break;
    }
    const auto& rows = data.sheets[i]->rows;
    for (size_t r = 0; ok && r < rows.size(); ++r)
      for (const auto& cell : rows[r]) {
        if (cell.text.empty()) continue;
        lxw_error e = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(cell.col - 1),
                                             EscapeLiteralEscapes(cell.text).c_str(), nullptr);
        if (e != LXW_NO_ERROR) {
          reason = std::string("cell ") + std::to_string(r + 1) + "," + std::to_string(cell.col) +
                   ": " + lxw_strerror(e);
          ok = false;
          break;
        }
      }
  }
  // libxlsxwriter stamps the package's dates through gmtime, whose result lives in one buffer of
  // the process: workbooks are closed one at a time.
  static std::mutex closing;
  lxw_error closed;
  {
    std::lock_guard<std::mutex> hold(closing);
    closed = workbook_close(wb);  // frees the workbook in every case
  }
  if (ok && closed != LXW_NO_ERROR) {
    reason = lxw_strerror(closed);
    ok = false;
  }
  if (ok && !file.Commit()) {
    reason = "cannot replace " + path + ": " + std::strerror(file.Error());
    ok = false;
  }
  return ok;
}

}  // namespace tabulo
