// The reader family "Txt": each table's rows come from a comma-separated text file named on
// its table cursor.  Line 1 is a header; each following line is a record whose fields match
// the table's columns by position; the first blank line ends the data.
#pragma once
#include <memory>
#include <vector>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include <morvane/bufferset.h>
#include "scripting/textfile.h"

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CXDataSetGetter;
class CXDataSetGetterList;

// The next field of a comma-separated line.  position (1-based, 16-bit) points at the
// character that ended the previous field, 0 before the first; it is left on the character
// that ended this one.  A field opening with a quote runs to the quote that closes it ("" in
// it stands for one quote); an unterminated quoted field gives "".  Overflow when position
// would pass 32,767.
Bstr NextCsvField(const Bstr& line, int16_t& position);

class MORVANE_API CCursorFactory_Txt : public ICursorFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(std::shared_ptr<CXDataSetGetterList>& getterCfg,
            std::shared_ptr<CXBizDataSetList>& dataCfg);
  Bstr get_name() override;
  std::shared_ptr<IDataSetCursor> CreateDataSetCursor(Bstr& dataSetName) override;

 private:
  std::shared_ptr<CXDataSetGetterList> getterCfg_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
};

class MORVANE_API CDataSetCursor_Txt : public IDataSetCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(std::shared_ptr<CXBizDataSet>& dataCfg, std::shared_ptr<CXDataSetGetter>& getterCfg);
  VBool OpenData() override;
  VBool CloseData() override;
  std::shared_ptr<ITableCursor> CreateDataTableCursor(Bstr& tblName) override;

 private:
  std::shared_ptr<CXBizDataSet> dataSet_;
  std::shared_ptr<CXDataSetGetter> getter_;
};

class MORVANE_API CTblCursor_Txt : public ITableCursor {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void SetImportFilePath(Bstr& importFilePath);
  VBool Init(std::shared_ptr<CDataSetCursor_Txt>& dataSetCursor,
             std::shared_ptr<CXBizDataTable>& tblCfg);

  std::shared_ptr<CXBizDataTable> get_TblConfig() override;
  VBool OpenData() override;
  VBool CloseData() override;
  VBool MoveFirst() override;
  VBool MoveNext() override;
  VBool get_EOF() override;
  Bstr GetFieldValue(Bstr& fieldName) override;
  void SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) override;

 private:
  void LoadFile();
  std::shared_ptr<scripting::FileSystemObject> fso_;
  std::shared_ptr<CDataSetCursor_Txt> owner_;
  std::shared_ptr<CXBizDataTable> table_;
  BufferSet buffer_;
  Bstr path_;
};

}  // namespace morvane
