// The seven exchange interfaces through which a host drives an export run.  Each is also a
// creatable class of the same name whose members do nothing (reader and writer families
// derive from it and override them); its default dual interface is the name with a leading
// underscore.
#pragma once
#include <memory>
#include <vector>

#include "automation/automation.h"
#include <morvane/morvane_export.h>

namespace morvane {

using automation::Bstr;
using automation::ObjRef;
using automation::VBool;
using CollectionRef = std::shared_ptr<automation::Collection>;

class CXBizDataTable;
class IDataSetCursor;
class ITableCursor;
class IDataSetWriter;
class ITableWriter;

// Identifiers of the type library.
constexpr const char16_t* kLIBID_Morvane = u"{7C571262-8EE0-4E34-A86C-E739F0802D58}";

class MORVANE_API ICursorFactory : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual Bstr get_name();
  virtual std::shared_ptr<IDataSetCursor> CreateDataSetCursor(Bstr& dataSetName);
};

class MORVANE_API IDataSetCursor : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual VBool OpenData();
  virtual VBool CloseData();
  virtual std::shared_ptr<ITableCursor> CreateDataTableCursor(Bstr& tblName);
};

class MORVANE_API ITableCursor : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual std::shared_ptr<CXBizDataTable> get_TblConfig();
  virtual VBool OpenData();
  virtual VBool CloseData();
  virtual VBool MoveFirst();
  virtual VBool MoveNext();
  virtual VBool get_EOF();
  virtual Bstr GetFieldValue(Bstr& fieldName);
  // fldNames and fldValues are read in step from index 0 to the last index of fldNames.
  virtual void SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues);
};

class MORVANE_API IWriterFactory : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual Bstr get_name();
  virtual std::shared_ptr<IDataSetWriter> CreateDataSetWriter(Bstr& dataSetName);
};

class MORVANE_API IDataSetWriter : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual void StartWriter();
  virtual void EndWriter();
  virtual std::shared_ptr<ITableWriter> GetTableWriter(Bstr& tblName);
  virtual void AddNewOutWhenSplit();
  virtual void CancelOutput();
};

class MORVANE_API ITableWriter : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual VBool MoveNext();
  virtual void SetFieldValue(Bstr& fieldName, Bstr& value);
  virtual void EndWriter();
  virtual void StartWriter();
};

class MORVANE_API IInputSqlParam : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  // adoCmd is the ADO command whose Parameters receive the values; clnSqlParamCfg the
  // keyed collection of CXSqlParam of the table's cursor configuration.
  virtual void GetADOParamterList(Bstr& title, ObjRef& adoCmd, CollectionRef& clnSqlParamCfg);
};

// Event interfaces of the three writers that raise events.
constexpr const char16_t* kDIID_CDataSetWriter_XML = u"{E2CBFCF3-F931-4C1D-BF0E-E962E7A2AD8C}";
constexpr const char16_t* kDIID_CDataSetWriter_Excel = u"{1876EDA3-E821-441F-AA2B-67E75E56F37E}";
constexpr const char16_t* kDIID_CDataSetWriter_ExcelHTmpl =
    u"{C90C9A03-28D3-4B4D-AB1A-1EE6E3A96B99}";

}  // namespace morvane
