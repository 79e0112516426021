// The reader family "SqlList": the rows of each table come from the read statements of its
// "SqlList" cursor configuration, run through ADO after its "before" statements; with SQL
// parameters every read statement runs as a stored procedure fed by the configuration's
// parameter provider.  The recordsets of a table are read one after the other as one table.
#pragma once
#include <memory>
#include <vector>

#include "ado/ado.h"
#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CXDataSetGetter;
class CXDataSetGetterList;
class CXTblCursorCfg;

class MORVANE_API CCursorFactory_SqlList : public ICursorFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  VBool Init(ado::ConnectionRef& sqlConn, std::shared_ptr<CXDataSetGetterList>& getterCfg,
             std::shared_ptr<CXBizDataSetList>& dataConfig);
  Bstr get_name() override;
  std::shared_ptr<IDataSetCursor> CreateDataSetCursor(Bstr& dataSetName) override;

 private:
  ado::ConnectionRef conn_;
  std::shared_ptr<CXDataSetGetterList> getterCfg_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
};

class MORVANE_API CDataSetCursor_SqlList : public IDataSetCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  VBool Init(ado::ConnectionRef& sqlConn, std::shared_ptr<CXDataSetGetter>& getterCfg,
             std::shared_ptr<CXBizDataSet>& dataCfg);
  VBool OpenData() override;
  VBool CloseData() override;
  std::shared_ptr<ITableCursor> CreateDataTableCursor(Bstr& tblName) override;

 private:
  ado::ConnectionRef conn_;
  std::shared_ptr<CXDataSetGetter> getter_;
  std::shared_ptr<CXBizDataSet> dataSet_;
};

class MORVANE_API CTblCursor_SqlList : public ITableCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  VBool Init(ado::ConnectionRef& sqlConn, std::shared_ptr<CXTblCursorCfg>& tblCursorConfig,
             std::shared_ptr<CXBizDataTable>& tblConfig);

  std::shared_ptr<CXBizDataTable> get_TblConfig() override;
  VBool OpenData() override;
  VBool CloseData() override;
  VBool MoveFirst() override;
  VBool MoveNext() override;
  VBool get_EOF() override;
  Bstr GetFieldValue(Bstr& fieldName) override;
  void SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) override;

  // The recordsets of the read statements, keyed by statement name.
  CollectionRef RecordsetList();
  int16_t currentIndex() const { return index_; }

 private:
  Bstr DbField(const Bstr& fieldName);
  ado::Recordset& Current();
  ado::ConnectionRef conn_;
  std::shared_ptr<CXTblCursorCfg> cfg_;
  std::shared_ptr<CXBizDataTable> table_;
  CollectionRef recordsets_;
  int16_t index_ = 0;
  // The recordsets of the list in order, kept beside it for the row loop.
  std::vector<ado::RecordsetRef> opened_;
  // Field positions of the current recordset by requested name, reset when the recordset changes.
  struct FieldCache;
  std::shared_ptr<FieldCache> cache_;
};

}  // namespace morvane
