// ADO objects over ODBC: Connection, Command with Parameters, Recordset and Field.
//
// Every recordset holds its rows in memory: a database recordset reads the whole result when
// it opens, so Filter, MoveFirst and the position work the same on any driver.  Filter is
// evaluated here, over those rows; it is never sent to the database.  A fabricated recordset
// (Fields.Append, then Open without a source) is filled with AddNew / Value / Update.
//
// Connection strings are ODBC connection strings ("Driver=...;Database=..."); a connection
// keeps its string to itself and never writes it to a log or an error description.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "automation/automation.h"

namespace ado {

using automation::Bstr;
using automation::Variant;

// Enumerated values of the object model.
enum : int32_t {
  adExecuteNoRecords = 128,
  adCmdText = 1,
  adCmdTable = 2,
  adCmdStoredProc = 4,
  adCmdUnknown = 8,
  adInteger = 3,
  adDouble = 5,
  adBigInt = 20,
  adNumeric = 131,
  adVarChar = 200,
  adVarWChar = 202,
  adParamInput = 1,
  adOpenForwardOnly = 0,
  adOpenStatic = 3,
  adLockReadOnly = 1,
  adLockOptimistic = 3,
  adStateClosed = 0,
  adStateOpen = 1,
};

// Error numbers raised by the objects (as automation errors of kind Failed, HRESULT below).
constexpr int32_t kErrBofEof = int32_t(0x800A0BCD);        // no current record
constexpr int32_t kErrClosed = int32_t(0x800A0E78);        // operation not allowed when closed
constexpr int32_t kErrOpen = int32_t(0x800A0E79);          // operation not allowed when open
constexpr int32_t kErrItemNotFound = int32_t(0x800A0CC1);  // no field of that name
constexpr int32_t kErrArgument =
    int32_t(0x800A0BB9);  // bad argument (a filter that does not parse)
constexpr int32_t kErrProvider =
    int32_t(0x80004005);  // the database refused (diagnostic text in the description)

class Connection;
class Recordset;
class Command;
class Parameter;
using ConnectionRef = std::shared_ptr<Connection>;
using RecordsetRef = std::shared_ptr<Recordset>;
using CommandRef = std::shared_ptr<Command>;
using ParameterRef = std::shared_ptr<Parameter>;

namespace detail {
struct OdbcConnection;
}

// The rows of a result: column names and one Variant per cell.
struct RowSet {
  std::vector<Bstr> names;
  // adInteger, adBigInt (8-byte integers: a cell outside the 32-bit range is a LongLong),
  // adDouble, adNumeric (exact decimals: a Double only where its text is the exact value,
  // else the decimal text), adVarChar, ...
  std::vector<int32_t> types;
  std::vector<std::vector<Variant>> rows;
};

class Connection : public automation::Object {
 public:
  Connection();
  ~Connection() override;
  static ConnectionRef New() { return std::make_shared<Connection>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // Set while closed; an open connection refuses a new string.
  void put_ConnectionString(const Bstr& text);
  const Bstr& get_ConnectionString() const { return connectionString_; }
  void put_ConnectionTimeout(int32_t seconds) { timeout_ = seconds; }
  int32_t get_ConnectionTimeout() const { return timeout_; }
  int32_t get_State() const;

  // Opens with the arguments when given (connection string, user, password), otherwise with
  // the connection's own settings.  Raises when the database cannot be reached.
  void Open(const Bstr& connectionString = {}, const Bstr& user = {}, const Bstr& password = {});
  // Raises kErrClosed when not open.
  void Close();
  // Runs a statement.  With adExecuteNoRecords nothing is returned; otherwise the first row
  // set of the statement.
  RecordsetRef Execute(const Bstr& text, int32_t options = -1);

  // Used by Recordset and Command.
  RowSet Query(const Bstr& text);
  RowSet CallProcedure(const Bstr& name, const std::vector<ParameterRef>& params);

 private:
  detail::OdbcConnection& Require();
  Bstr connectionString_;
  int32_t timeout_ = 15;
  std::unique_ptr<detail::OdbcConnection> odbc_;
};

class Parameter : public automation::Object {
 public:
  static ParameterRef New() { return std::make_shared<Parameter>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  Bstr Name;
  int32_t Type = adInteger;
  int32_t Direction = adParamInput;
  int32_t Size = 0;
  Variant Value;
};

class Parameters : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  // Raises on a Nothing parameter.
  void Append(const automation::ObjRef& parameter);
  int32_t Count() const { return int32_t(items_.size()); }
  // By position from 0 or by name (case-insensitive); kErrItemNotFound otherwise.
  ParameterRef Item(const Variant& index) const;
  const std::vector<ParameterRef>& items() const { return items_; }

 private:
  std::vector<ParameterRef> items_;
};

class Command : public automation::Object {
 public:
  Command();
  static CommandRef New() { return std::make_shared<Command>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  Bstr CommandText;
  int32_t CommandType = adCmdUnknown;
  ConnectionRef ActiveConnection;
  std::shared_ptr<Parameters> get_Parameters() const { return parameters_; }
  ParameterRef CreateParameter(const Bstr& name, int32_t type, int32_t direction, int32_t size,
                               const Variant& value = Variant());
  // Runs the command on its connection: a stored procedure with its parameters bound in
  // order (adCmdStoredProc), otherwise the text.  Gives the first row set.
  RecordsetRef Execute();

 private:
  std::shared_ptr<Parameters> parameters_;
};

class FilterIndex;

class Recordset : public automation::Object {
 public:
  Recordset();
  ~Recordset() override;
  static RecordsetRef New() { return std::make_shared<Recordset>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  int32_t CursorType = adOpenForwardOnly;
  int32_t LockType = adLockReadOnly;

  // Fabricated recordsets: fields appended while closed.
  void AppendField(const Bstr& name, int32_t type, int32_t definedSize);
  // With a source: runs it on the connection and reads every row.  Without: opens a
  // fabricated recordset over the appended fields (kErrArgument when there are none).
  void Open(const Bstr& source, const ConnectionRef& connection);
  void Open();
  // Used by Command and Connection.
  void OpenRows(RowSet rows);
  void Close();
  int32_t get_State() const { return open_ ? adStateOpen : adStateClosed; }

  bool get_EOF() const;
  bool get_BOF() const;
  void MoveFirst();
  void MoveNext();
  // Rows visible through the filter.
  int32_t get_RecordCount() const;

  // Fabricated recordsets: a new row becomes current; Update keeps it.
  void AddNew();
  void Update();

  int32_t FieldCount() const { return int32_t(data_.names.size()); }
  const Bstr& FieldName(int32_t i) const { return data_.names.at(size_t(i)); }
  // Position of a field, without regard to letter case; -1 when none.
  int32_t FieldIndex(std::u16string_view name) const;
  // The current row's value (kErrItemNotFound for an unknown field, kErrBofEof without a
  // current row).
  const Variant& Value(std::u16string_view field) const;
  const Variant& Value(int32_t field) const;
  void SetValue(std::u16string_view field, Variant value);

  // "" (or an empty variant) shows every row; criteria "name = 'v' AND ..." show matching rows
  // and move to the first.  A criteria text that does not parse raises kErrArgument.
  void put_Filter(const Bstr& criteria);
  const Bstr& get_Filter() const { return filter_; }

 private:
  void RequireOpen() const;
  void ApplyFilter(const Bstr& criteria);
  size_t CurrentRow() const;
  RowSet data_;
  std::unordered_map<Bstr, int32_t, automation::NoCaseHash, automation::NoCaseEqual> fieldIndex_;
  bool open_ = false;
  bool fabricated_ = false;
  Bstr filter_;
  // Visible rows (indexes into data_.rows); all rows when no filter.
  std::vector<size_t> view_;
  bool filtered_ = false;
  size_t pos_ = 0;  // position in the view (or in data_.rows when unfiltered)
  std::unique_ptr<FilterIndex> index_;
};

// Raises an ADO error with its number and a description.
[[noreturn]] void RaiseAdo(int32_t number, const Bstr& description);

}  // namespace ado
