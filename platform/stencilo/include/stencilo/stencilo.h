// Stencilo: workbooks made from Excel HTML templates.  The outer object knows the template
// folder; a document is a copy of the template chosen by the data set's caption
// ("<caption>.htm" or "<caption>.html" in that folder), with one HTML table per sheet.  Cells
// are written as text; rows the template lacks are cloned from its last row, so its styles
// carry over.  Saved as "<outDir>/<output name>.xls" in the template's own encoding, through
// a temporary file and a rename.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace stencilo {

using automation::Bstr;

constexpr const char16_t* kCLSID_StenciloOuter = u"{0DAB4E4C-3EEE-4E01-84A1-602262C6D155}";
constexpr const char16_t* kIID_StenciloOuter = u"{D95DD48F-6C45-4EFA-845B-B84ABFEDF79A}";
constexpr const char16_t* kIID_StenciloDocument = u"{6B42D410-602E-4959-BF7C-776F7E8FFE52}";
constexpr const char16_t* kIID_StenciloSheet = u"{279CF0D9-5F0E-40BE-9AE6-4E51F4B4F024}";

// The extension of saved documents.
constexpr const char16_t* kDocumentExtension = u".xls";

struct DocState;
class StenciloSheet;
class StenciloDocument;
using SheetRef = std::shared_ptr<StenciloSheet>;
using DocumentRef = std::shared_ptr<StenciloDocument>;

class StenciloSheet : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  StenciloSheet(std::shared_ptr<DocState> doc, void* table);
  ~StenciloSheet() override;

  // Row r of the table, column c counting the columns that spanning cells cover (a column
  // inside a span writes the spanning cell).  Subscript error below 1; an error after the
  // document is closed.
  void SetCellText(int16_t& row, int16_t& column, Bstr& text);
  // The text of a cell ("" when the table has no such cell).
  Bstr GetCellText(int16_t row, int16_t column);

 private:
  struct Rows;
  std::shared_ptr<DocState> doc_;
  std::unique_ptr<Rows> rows_;
};

class StenciloDocument : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  explicit StenciloDocument(std::shared_ptr<DocState> state);

  void SetOutDir(Bstr& outDir);
  // outDir / name + ".xls" ("/" between them unless outDir ends in "/" or "\").
  Bstr FullPath() const;
  // The table whose id or name is tableName; else the one whose id or name is tableCaption or
  // "{" + tableName + "}" + tableCaption.  An error naming the table when there is none.
  SheetRef SheetOf(Bstr& tableName, Bstr& tableCaption);
  // Writes the file (FullPath); raises when it cannot be written.
  void Save();
  // Ends the document; later calls raise.
  void Close();

 private:
  std::shared_ptr<DocState> state_;
};

class StenciloOuter : public automation::Object {
 public:
  static std::shared_ptr<StenciloOuter> New() { return std::make_shared<StenciloOuter>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  void SetTemplateDir(Bstr& tmplDir);
  const Bstr& templateDir() const { return dir_; }
  // A document made from the data set's template, to be saved under fileName.  An error naming
  // the template when it is missing or cannot be parsed.
  DocumentRef CreateDocument(Bstr& fileName, Bstr& dataSetCaption);

 private:
  Bstr dir_;
};

// Parses an HTML template from memory (for tests and fuzzing): the sheet names found, in
// document order; false when the bytes are not a document.
bool ParseTemplateBytes(const std::string& bytes, std::vector<Bstr>& tables);

}  // namespace stencilo
