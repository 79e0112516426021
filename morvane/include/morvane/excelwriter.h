// The writer family "Excel": one workbook per output ("<prefix>[_<split>].xls" in the output
// directory), one worksheet "{name}caption" per table, captions in row 1 and one record per
// row below, each column at its sort index + 1.  After a workbook is saved and closed the
// data-set writer raises AfterOutSave(dataSetName, filePath).
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include "scripting/dictionary.h"
#include "tabulo/tabulo.h"

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CTblWriter_Excel;

class MORVANE_API CWriterFactory_Excel : public IWriterFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(Bstr& outDir, std::shared_ptr<CXBizDataSetList>& dataCfg);
  void CloseMe();
  const Bstr& get_outDir() const { return outDir_; }
  void put_outDir(const Bstr& v) { outDir_ = v; }
  Bstr get_name() override;
  std::shared_ptr<IDataSetWriter> CreateDataSetWriter(Bstr& dataSetName) override;
  const tabulo::AppRef& excelApp() const { return app_; }

 private:
  Bstr outDir_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
  tabulo::AppRef app_;
};

class MORVANE_API CDataSetWriter_Excel : public IDataSetWriter {
 public:
  CDataSetWriter_Excel();
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(tabulo::AppRef& excelApp, Bstr& outDir, std::shared_ptr<CXBizDataSet>& dataCfg);
  // The prefix becomes value + the data set's caption.
  void put_OutFileNamePix(const Bstr& value);
  // Event AfterOutSave(dataSetName, filePath).
  automation::EventSource& events() { return events_; }

  void StartWriter() override;
  void EndWriter() override;
  std::shared_ptr<ITableWriter> GetTableWriter(Bstr& tblName) override;
  void AddNewOutWhenSplit() override;
  void CancelOutput() override;

  int16_t splitNumber() const { return split_; }
  // CancelOutput is recorded only: every output is still saved and reported.
  bool cancelled() const { return cancelled_; }
  const tabulo::WorkbookRef& workbook() const { return workbook_; }

 private:
  void OpenWorkbook();
  void CloseWorkbook();
  tabulo::AppRef app_;
  Bstr outDir_;
  std::shared_ptr<CXBizDataSet> dataSet_;
  Bstr prefix_;
  int16_t split_ = 0;
  bool cancelled_ = false;
  tabulo::WorkbookRef workbook_;
  scripting::DictionaryRef tableWriters_;
  automation::EventSource events_;
};

class MORVANE_API CTblWriter_Excel : public ITableWriter {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(const std::shared_ptr<CDataSetWriter_Excel>& dataSetWriter,
            tabulo::WorksheetRef& worksheet, std::shared_ptr<CXBizDataTable>& tblCfg);

  VBool MoveNext() override;
  void SetFieldValue(Bstr& fieldName, Bstr& value) override;
  void EndWriter() override;
  void StartWriter() override;
  int16_t currentRow() const { return row_; }

 private:
  std::weak_ptr<CDataSetWriter_Excel> writer_;  // the data-set writer owns its table writers
  tabulo::WorksheetRef sheet_;
  std::shared_ptr<CXBizDataTable> table_;
  int16_t row_ = 1;
};

}  // namespace morvane
