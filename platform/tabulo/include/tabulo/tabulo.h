// Tabulo: the host's workbook library.  An application object opens and creates workbooks; a
// workbook holds worksheets of text cells.  Workbooks are read from Office Open XML packages
// or legacy (BIFF) workbooks, whatever the file's name (the content decides), and written as
// .xlsx content under the name the caller gives, through a temporary file beside it and a
// rename.
//
// Rows and columns are 1-based 16-bit numbers.  Every cell is text: a workbook made here
// writes every value as a string; a cell read from a file gives its text, a number in its
// shortest form (at most 15 significant digits, "." decimals), a date-formatted number as
// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss", a Boolean as TRUE or FALSE, an error as its code,
// a formula its cached value.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace tabulo {

using automation::Bstr;

constexpr const char16_t* kCLSID_TabuloApp = u"{6C1DA956-E007-4F2C-A636-AA377457CB2F}";
constexpr const char16_t* kIID_TabuloApp = u"{E6A3C764-37A3-4412-AB8D-C3104DA12E4D}";
constexpr const char16_t* kIID_TabuloWorkbook = u"{B7068A6C-BBAC-4F90-B783-D7960F798ECC}";
constexpr const char16_t* kIID_TabuloWorksheet = u"{76A99319-A705-4757-9FFD-FB764D13DB4F}";

// The cells of one sheet: rows from 1, each row its cells in column order.
struct SheetData {
  struct Cell {
    int32_t col;
    std::string text;  // UTF-8
  };
  Bstr name;
  std::vector<std::vector<Cell>> rows;  // rows[r - 1]
  const std::string* Find(int32_t row, int32_t col) const;
  void Set(int32_t row, int32_t col, std::string text);
};

struct WorkbookData {
  std::vector<std::shared_ptr<SheetData>> sheets;
};

// Reads an .xlsx package from memory or a file.  False (with a reason) when the bytes are not
// a readable workbook.  Cells beyond row or column 32,767 cannot be addressed and are skipped.
bool ReadXlsxBytes(const void* data, size_t size, WorkbookData& out, std::string& reason);
bool ReadXlsxFile(const std::string& path, WorkbookData& out, std::string& reason);
// Legacy workbooks: a compound file (BIFF) as the old spreadsheet program saved them.
bool IsCompoundFile(const std::string& path);
bool ReadBiffFile(const std::string& path, WorkbookData& out, std::string& reason);
// Writes the workbook as .xlsx to path (through path + a temporary suffix, then renamed).
// False with a reason when it cannot be written; nothing is left at path then.
bool WriteXlsxFile(const WorkbookData& data, const std::string& path, std::string& reason);
// The name a sheet carries in the file: characters a workbook refuses ([]:*?/\) become "_",
// leading and trailing apostrophes are dropped, at most 31 UTF-16 units; "" stays "".
Bstr FileSheetName(const Bstr& name);

class TabuloWorkbook;
class TabuloWorksheet;
using WorkbookRef = std::shared_ptr<TabuloWorkbook>;
using WorksheetRef = std::shared_ptr<TabuloWorksheet>;

class TabuloWorksheet : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  explicit TabuloWorksheet(std::shared_ptr<SheetData> data = std::make_shared<SheetData>())
      : data_(std::move(data)) {}

  Bstr get_Name() const {
    return automation::RaiseOutOfMemory([&] { return data_->name; });
  }
  void SetSheetName(Bstr& name);
  // Subscript error for a row or column below 1.
  void SetCellText(int16_t& row, int16_t& column, Bstr& text);
  Bstr GetCellText(int16_t& row, int16_t& column);
  const std::shared_ptr<SheetData>& data() const { return data_; }

 private:
  std::shared_ptr<SheetData> data_;
};

class TabuloWorkbook : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  TabuloWorkbook(Bstr path, std::shared_ptr<WorkbookData> data);

  // Writes the workbook to path, or to its own path when path is "" (overwriting); the path
  // written becomes FullPath.  Raises when the file cannot be written.
  void Save(Bstr& path);
  Bstr FullPath() const { return path_; }
  int16_t SheetCount() const;
  // 1-based; Subscript error outside 1..SheetCount.
  WorksheetRef SheetByIndex(int16_t& index);
  // The sheet of that name without regard to case; else the first whose name begins with it;
  // else the one whose file name (FileSheetName) is that of name.  nullptr when none.
  WorksheetRef SheetByName(Bstr& name, int16_t& flags);
  // Closes the workbook: Save and new sheets are refused afterwards; sheets already handed
  // out keep their cells.
  void Close();
  bool closed() const { return closed_; }

 private:
  void RequireOpen() const;
  WorksheetRef FindSheet(Bstr& name, int16_t& flags);
  Bstr path_;
  std::shared_ptr<WorkbookData> data_;
  std::vector<WorksheetRef> sheets_;
  bool closed_ = false;
};

class TabuloApp : public automation::Object {
 public:
  static std::shared_ptr<TabuloApp> New() { return std::make_shared<TabuloApp>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // The application needs no process of its own: Start and Quit are counted (for hosts and
  // tests) and never affect workbooks that are open.
  void Start() { ++starts_; }
  void Quit() { ++quits_; }
  int32_t startCount() const { return starts_; }
  int32_t quitCount() const { return quits_; }
  // The workbook at path, or nullptr when it cannot be opened (missing, unreadable, not a
  // workbook).  Both "/" and "\" separate the parts of path.
  WorkbookRef LoadWorkbook(Bstr& path);
  // A new workbook of sheetCount empty sheets named "Sheet1", "Sheet2", ..., saved under
  // fileName by Save("").  Subscript error for a negative count.
  WorkbookRef CreateWorkbook(Bstr& fileName, int16_t& sheetCount);

 private:
  int32_t starts_ = 0;
  int32_t quits_ = 0;
};

using AppRef = std::shared_ptr<TabuloApp>;

}  // namespace tabulo
