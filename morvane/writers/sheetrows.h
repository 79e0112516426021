// What the workbook and the template writers share: a table written into a sheet (captions in
// row 1, one record per row below, each column at its sort index + 1) and the bookkeeping of a
// data-set writer's outputs (file-name prefix, split number, closing the table writers, the
// AfterOutSave event).  Internal to the writers.
#pragma once
#include <memory>

#include "automation/automation.h"
#include "common/mcommon.h"
#include <morvane/cxmodel.h>
#include "scripting/dictionary.h"

namespace morvane {
namespace sheetrows {

using automation::Bstr;

// The sheet column of a configured column: its sort index + 1 (16-bit).
int16_t ColumnOf(const std::shared_ptr<CXColumn>& column);

// Writes the captions of every column into row 1 and leaves row at 2.
template <class SheetRef>
void StartTable(SheetRef& sheet, const std::shared_ptr<CXBizDataTable>& table, int16_t& row) {
  using automation::AutomationError;
  using automation::ErrorKind;
  if (!sheet || !table)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The table writer has no worksheet");
  row = 1;
  for (auto& e : *table->get_ColumnList()) {
    auto column = e.item.ToObjectOf<CXColumn>();
    int16_t col = ColumnOf(column);
    Bstr caption = column->get_caption();
    sheet->SetCellText(row, col, caption);
  }
  row = 2;
}

// Writes value into row at the column of fieldName.
template <class SheetRef>
void SetField(SheetRef& sheet, const std::shared_ptr<CXBizDataTable>& table, int16_t& row,
              Bstr& fieldName, Bstr& value) {
  using automation::AutomationError;
  using automation::ErrorKind;
  if (!table)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The table writer is not initialised");
  auto column = table->Column(fieldName);
  if (!sheet) throw AutomationError(ErrorKind::ObjectNotSet, u"The table writer has ended");
  int16_t col = ColumnOf(column);
  sheet->SetCellText(row, col, value);
}

// The class information of a sheet table writer: builder with the method
// Init(dataSetWriter, sheet, tblCfg) (dispid 0x60030000) added.
template <class TblWriter, class DataSetWriter, class Sheet>
automation::ClassInfo TableWriterInfo(automation::ClassBuilder<TblWriter> builder) {
  using automation::Args;
  using automation::Variant;
  return builder
      .Method(u"Init", 0x60030000, 3,
              [](TblWriter& t, Args& a) {
                auto w = a[0].ToObjectOf<DataSetWriter>();
                auto sheet = a[1].ToObjectOf<Sheet>();
                auto tbl = a[2].ToObjectOf<CXBizDataTable>();
                t.Init(w, sheet, tbl);
                return Variant();
              })
      .Build();
}

// Steps to the next row (16-bit); always VFalse.
automation::VBool NextRow(int16_t& row);

// value + the data set's caption; raises ObjectNotSet without a data set.
Bstr OutputPrefix(const std::shared_ptr<CXBizDataSet>& dataSet, const Bstr& value);
// "" for the first output, "_<split>" for the later ones.
Bstr SplitSuffix(int16_t split);
// Steps the split number on (16-bit).
void NextSplit(int16_t& split);

// Ends every table writer of the dictionary (items of type TblWriter), then empties it.
template <class TblWriter>
void EndTableWriters(const scripting::DictionaryRef& tableWriters) {
  for (auto& item : tableWriters->Items()) item.template ToObjectOf<TblWriter>()->EndWriter();
  ClearObjectDictionary(tableWriters);
}

// Raises AfterOutSave(dataSetName, filePath).
void RaiseAfterOutSave(automation::EventSource& events,
                       const std::shared_ptr<CXBizDataSet>& dataSet, const Bstr& path);

}  // namespace sheetrows
}  // namespace morvane
