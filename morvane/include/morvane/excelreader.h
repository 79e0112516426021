// The reader family "Excel": each table's rows come from the worksheet "{" + table name + "}"
// of one workbook, captions in row 1 and one record per row from row 2 on, the columns in the
// order of the table configuration.  Opening a table copies its sheet into a buffer recordset.
#pragma once
#include <memory>
#include <vector>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include <morvane/bufferset.h>
#include "tabulo/tabulo.h"

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CXDataSetGetter;
class CXDataSetGetterList;

class MORVANE_API CCursorFactory_Excel : public ICursorFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(std::shared_ptr<CXDataSetGetterList>& getterCfg,
            std::shared_ptr<CXBizDataSetList>& dataCfg);
  Bstr get_name() override;
  std::shared_ptr<IDataSetCursor> CreateDataSetCursor(Bstr& dataSetName) override;
  const tabulo::AppRef& excelApp() const { return app_; }

 private:
  tabulo::AppRef app_;
  std::shared_ptr<CXDataSetGetterList> getterCfg_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
};

class MORVANE_API CDataSetCursor_Excel : public IDataSetCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(tabulo::AppRef& excelApp, std::shared_ptr<CXBizDataSet>& dataCfg,
            std::shared_ptr<CXDataSetGetter>& getterCfg);
  void SetImportFilePath(Bstr& importFilePath);
  VBool OpenData() override;
  VBool CloseData() override;
  std::shared_ptr<ITableCursor> CreateDataTableCursor(Bstr& tblName) override;
  // The worksheet "{" + tblName + "}" of the open workbook, or nullptr.
  tabulo::WorksheetRef GetTableSheet(const Bstr& tblName);

 private:
  Bstr path_;
  std::shared_ptr<CXBizDataSet> dataSet_;
  std::shared_ptr<CXDataSetGetter> getter_;
  tabulo::AppRef app_;
  tabulo::WorkbookRef workbook_;
};

class MORVANE_API CTblCursor_Excel : public ITableCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  VBool Init(const std::shared_ptr<CDataSetCursor_Excel>& dataSetCursor,
             const std::shared_ptr<CXBizDataTable>& tblCfg);

  std::shared_ptr<CXBizDataTable> get_TblConfig() override;
  VBool OpenData() override;
  VBool CloseData() override;
  VBool MoveFirst() override;
  VBool MoveNext() override;
  VBool get_EOF() override;
  Bstr GetFieldValue(Bstr& fieldName) override;
  void SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) override;

 private:
  std::shared_ptr<CDataSetCursor_Excel> owner_;
  std::shared_ptr<CXBizDataTable> table_;
  tabulo::WorksheetRef sheet_;
  BufferSet buffer_;
};

}  // namespace morvane
