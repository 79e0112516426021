// The writer family "ExcelHTmpl": one document per output made from the data set's Excel HTML
// template, one template sheet per table (found by the table's name and caption), captions
// in row 1 and one record per row below, each column at its sort index + 1.  After a
// document is saved and closed the data-set writer raises AfterOutSave(dataSetName, filePath).
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include "scripting/dictionary.h"
#include "stencilo/stencilo.h"

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CTblWriter_ExcelHTmpl;

class MORVANE_API CWriterFactory_ExcelHTmpl : public IWriterFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(Bstr& outDir, Bstr& tmplDir, std::shared_ptr<CXBizDataSetList>& dataCfg);
  const Bstr& get_outDir() const { return outDir_; }
  void put_outDir(const Bstr& v) { outDir_ = v; }
  Bstr get_name() override;
  std::shared_ptr<IDataSetWriter> CreateDataSetWriter(Bstr& dataSetName) override;

 private:
  Bstr outDir_;
  Bstr tmplDir_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
  std::shared_ptr<stencilo::StenciloOuter> outer_;
};

class MORVANE_API CDataSetWriter_ExcelHTmpl : public IDataSetWriter {
 public:
  CDataSetWriter_ExcelHTmpl();
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(std::shared_ptr<stencilo::StenciloOuter>& excelTmplOuter, Bstr& outDir, Bstr& tmplDir,
            std::shared_ptr<CXBizDataSet>& dataCfg);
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

 private:
  void OpenDocument();
  void CloseDocument();
  std::shared_ptr<stencilo::StenciloOuter> outer_;
  Bstr outDir_;
  Bstr tmplDir_;
  std::shared_ptr<CXBizDataSet> dataSet_;
  Bstr prefix_;
  int16_t split_ = 0;
  bool cancelled_ = false;
  stencilo::DocumentRef document_;
  scripting::DictionaryRef tableWriters_;
  automation::EventSource events_;
};

class MORVANE_API CTblWriter_ExcelHTmpl : public ITableWriter {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(const std::shared_ptr<CDataSetWriter_ExcelHTmpl>& dataSetWriter,
            stencilo::SheetRef& worksheet, std::shared_ptr<CXBizDataTable>& tblCfg);

  VBool MoveNext() override;
  void SetFieldValue(Bstr& fieldName, Bstr& value) override;
  void EndWriter() override;
  void StartWriter() override;
  int16_t currentRow() const { return row_; }

 private:
  std::weak_ptr<CDataSetWriter_ExcelHTmpl> writer_;  // the data-set writer owns its table writers
  stencilo::SheetRef sheet_;
  std::shared_ptr<CXBizDataTable> table_;
  int16_t row_ = 1;
};

}  // namespace morvane
