/*
 * Implements an ADO-style object model over ODBC, usable directly from C++ or by late-bound
 * callers through the ClassInfo tables, whose small lambdas convert variants and call the same
 * methods. A statement goes from a Connection, Command or Recordset to the OdbcConnection and
 * comes back as a RowSet, which OpenRows moves into a Recordset. From then on the recordset works
 * on its own copy, even after the connection closes. A recordset can also be built by hand: append
 * fields, open it without a source, then alternate AddNew and SetValue. Failures are raised as
 * exceptions, mostly through RaiseAdo.
 */
#include "ado/ado.h"

#include "filter.h"
#include "odbc.h"

namespace ado {

using namespace automation;

// Always throws, and is declared noreturn, which lets a function such as Parameters::Item end with
// this call instead of a return value.
void RaiseAdo(int32_t number, const Bstr& description) {
  throw AutomationError::FromHResult(number, description, u"ADODB");
}

namespace {
// Raised when AddNew or SetValue is used on a recordset whose rows came from a query.
constexpr int32_t kErrReadOnly = int32_t(0x800A0CB3);

// A variant that holds no object gives null, so Parameters::Append reports it in the same way as
// Nothing.
ObjRef Obj(const Variant& v) { return v.IsObject() ? v.obj() : nullptr; }
// A missing argument and an Empty one both give an empty string, which Connection::Open takes as
// "not given".
Bstr OptText(const Args& a, size_t i) {
  return i < a.size() && !a[i].IsEmpty() ? a[i].ToBstr() : Bstr();
}
}  // namespace

// ---- Connection ----------------------------------------------------------------------------

Connection::Connection() = default;
// Defined here because ado.h only forward-declares OdbcConnection, and unique_ptr needs the
// complete type to delete it.
Connection::~Connection() = default;

// The table is built once, on the first call, and shared by all instances. Methods registered with
// an argument count of -1 check the count themselves; the others give a fixed number.
const ClassInfo& Connection::Info() {
  static const ClassInfo info =
      ClassBuilder<Connection>(u"Connection", u"ADODB.Connection",
                               u"{00000514-0000-0010-8000-00AA006D2EA4}",
                               u"{00001550-0000-0010-8000-00AA006D2EA4}")
          .Get(u"ConnectionString", 0,
               [](Connection& c) { return Variant(c.get_ConnectionString()); })
          .Let(u"ConnectionString", 0,
               [](Connection& c, Variant& v) { c.put_ConnectionString(v.ToBstr()); })
          .Get(u"ConnectionTimeout", 2,
               [](Connection& c) { return Variant::I4(c.get_ConnectionTimeout()); })
          .Let(u"ConnectionTimeout", 2,
               [](Connection& c, Variant& v) { c.put_ConnectionTimeout(v.ToLong()); })
          .Get(u"State", 0x1E, [](Connection& c) { return Variant::I4(c.get_State()); })
          .Method(u"Open", 0x0A, -1,
                  [](Connection& c, Args& a) {
                    CheckArgCount(a, 0, 4);
                    c.Open(OptText(a, 0), OptText(a, 1), OptText(a, 2));
                    return Variant();
                  })
          .Method(u"Close", 5, 0,
                  [](Connection& c, Args&) {
                    c.Close();
                    return Variant();
                  })
          .Method(u"Execute", 6, -1,
                  [](Connection& c, Args& a) {
                    CheckArgCount(a, 1, 3);
                    // Options come third in the argument list; -1 stands for "not given".
                    int32_t opt = a.size() > 2 && !a[2].IsEmpty() ? a[2].ToLong() : -1;
                    auto rs = c.Execute(a[0].ToBstr(), opt);
                    // Execute gives null when no records were asked for, and the caller then
                    // receives Variant(nullptr).
                    return rs ? Variant(rs) : Variant(nullptr);
                  })
          .Build();
  return info;
}

void Connection::put_ConnectionString(const Bstr& text) {
  if (odbc_) RaiseAdo(kErrOpen, u"Operation is not allowed when the object is open.");
  connectionString_ = text;
}

// odbc_ is the only record of the open state: it is non-null exactly while the connection is open.
int32_t Connection::get_State() const { return odbc_ ? adStateOpen : adStateClosed; }

// A given connection string replaces the stored one and stays stored even if connecting fails, so
// a later Open without arguments uses it again. User and password are added only to the local
// text: "Driver=x" with user "app" becomes "Driver=x;UID=app", while get_ConnectionString still
// gives "Driver=x".
void Connection::Open(const Bstr& connectionString, const Bstr& user, const Bstr& password) {
  if (odbc_) RaiseAdo(kErrOpen, u"Operation is not allowed when the object is open.");
  if (!connectionString.empty()) connectionString_ = connectionString;
  std::string cs = ToUtf8(connectionString_);
  if (!user.empty()) cs += ";UID=" + ToUtf8(user);
  if (!password.empty()) cs += ";PWD=" + ToUtf8(password);
  // The connection is made in a local object and moved to odbc_ only after Connect succeeds, so a
  // failed Open leaves this object closed and ready for another try.
  auto odbc = std::make_unique<detail::OdbcConnection>();
  try {
    odbc->Connect(cs, timeout_);
  } catch (...) {
    // The catch exists so that the failure path zero-fills the text too; the bare throw then
    // passes the same exception on.
    std::fill(cs.begin(), cs.end(), '\0');
    throw;
  }
  std::fill(cs.begin(), cs.end(), '\0');
  odbc_ = std::move(odbc);
}

// Closing twice raises kErrClosed. Recordsets opened earlier own their rows and stay usable.
void Connection::Close() {
  if (!odbc_) RaiseAdo(kErrClosed, u"Operation is not allowed when the object is closed.");
  odbc_.reset();
}

// Statements on this connection go through here, so a closed connection gives kErrClosed instead
// of a null dereference. The reference is good until Close.
detail::OdbcConnection& Connection::Require() {
  if (!odbc_) RaiseAdo(kErrClosed, u"Operation is not allowed when the object is closed.");
  return *odbc_;
}

RecordsetRef Connection::Execute(const Bstr& text, int32_t options) {
  // -1 has every bit set, so -1 & 128 would be 128 and look like adExecuteNoRecords; it has to be
  // ruled out first. Options of 129 (128 + 1) do take this branch.
  if (options != -1 && (options & adExecuteNoRecords)) {
    Require().ExecuteNoRecords(text);
    return nullptr;
  }
  auto rs = Recordset::New();
  rs->OpenRows(Require().Query(text));
  return rs;
}

RowSet Connection::Query(const Bstr& text) { return Require().Query(text); }
RowSet Connection::CallProcedure(const Bstr& name, const std::vector<ParameterRef>& params) {
  return Require().CallProcedure(name, params);
}

// ---- Parameter, Parameters -------------------------------------------------------------------

const ClassInfo& Parameter::Info() {
  static const ClassInfo info =
      ClassBuilder<Parameter>(u"Parameter", u"ADODB.Parameter",
                              u"{0000050B-0000-0010-8000-00AA006D2EA4}",
                              u"{0000050C-0000-0010-8000-00AA006D2EA4}")
          .Get(u"Name", 0x4B0, [](Parameter& p) { return Variant(p.Name); })
          .Let(u"Name", 0x4B0, [](Parameter& p, Variant& v) { p.Name = v.ToBstr(); })
          .Get(u"Value", 0, [](Parameter& p) { return p.Value; })
          .Let(u"Value", 0, [](Parameter& p, Variant& v) { p.Value = v; })
          .Get(u"Type", 0x4B4, [](Parameter& p) { return Variant::I4(p.Type); })
          .Let(u"Type", 0x4B4, [](Parameter& p, Variant& v) { p.Type = v.ToLong(); })
          .Get(u"Direction", 0x4B5, [](Parameter& p) { return Variant::I4(p.Direction); })
          .Let(u"Direction", 0x4B5, [](Parameter& p, Variant& v) { p.Direction = v.ToLong(); })
          .Get(u"Size", 0x4B6, [](Parameter& p) { return Variant::I4(p.Size); })
          .Let(u"Size", 0x4B6, [](Parameter& p, Variant& v) { p.Size = v.ToLong(); })
          .Build();
  return info;
}

const ClassInfo& Parameters::Info() {
  static const ClassInfo info =
      ClassBuilder<Parameters>(u"Parameters", u"", u"", u"{0000050D-0000-0010-8000-00AA006D2EA4}")
          .Method(u"Append", 0x60040000, 1,
                  [](Parameters& p, Args& a) {
                    p.Append(Obj(a[0]));
                    return Variant();
                  })
          .Get(u"Count", 0x60020000, [](Parameters& p) { return Variant::I4(p.Count()); })
          .Method(u"Item", 0, 1, [](Parameters& p, Args& a) { return Variant(p.Item(a[0])); })
          .Build();
  return info;
}

void Parameters::Append(const ObjRef& parameter) {
  // The cast gives null both for a null reference and for an object of another class. The next
  // line tells them apart: ObjectNotSet for the first, TypeMismatch for the second.
  auto p = std::dynamic_pointer_cast<Parameter>(parameter);
  if (!p) throw AutomationError(parameter ? ErrorKind::TypeMismatch : ErrorKind::ObjectNotSet);
  items_.push_back(std::move(p));
}

// A string is always taken as a name, so "0" is not position 0. Append does not refuse duplicate
// names, and the first match wins. Negative positions are rejected before the conversion to
// size_t, which would make them huge.
ParameterRef Parameters::Item(const Variant& index) const {
  if (index.IsString()) {
    for (auto& p : items_)
      if (EqualsNoCase(p->Name, index.str())) return p;
  } else {
    int32_t i = index.ToLong();
    if (i >= 0 && size_t(i) < items_.size()) return items_[size_t(i)];
  }
  RaiseAdo(kErrItemNotFound, u"Item cannot be found in the collection.");
}

// ---- Command ----------------------------------------------------------------------------------

Command::Command() : parameters_(std::make_shared<Parameters>()) {}

const ClassInfo& Command::Info() {
  static const ClassInfo info =
      ClassBuilder<Command>(u"Command", u"ADODB.Command", u"{00000507-0000-0010-8000-00AA006D2EA4}",
                            u"{0000054E-0000-0010-8000-00AA006D2EA4}")
          .Get(u"CommandText", 0x3E9, [](Command& c) { return Variant(c.CommandText); })
          .Let(u"CommandText", 0x3E9, [](Command& c, Variant& v) { c.CommandText = v.ToBstr(); })
          .Get(u"CommandType", 0x3EC, [](Command& c) { return Variant::I4(c.CommandType); })
          .Let(u"CommandType", 0x3EC, [](Command& c, Variant& v) { c.CommandType = v.ToLong(); })
          .Get(u"ActiveConnection", 0x3E8, [](Command& c) { return Variant(c.ActiveConnection); })
          .Set(u"ActiveConnection", 0x3E8,
               [](Command& c, Variant& v) { c.ActiveConnection = v.ToObjectOf<Connection>(); })
          .Get(u"Parameters", 0, [](Command& c) { return Variant(c.get_Parameters()); })
          .Method(u"CreateParameter", 0x60030004, -1,
                  [](Command& c, Args& a) {
                    CheckArgCount(a, 0, 5);
                    // Reads an optional number, with d standing in for a missing or Empty
                    // argument.
                    auto num = [&](size_t i, int32_t d) {
                      return i < a.size() && !a[i].IsEmpty() ? a[i].ToLong() : d;
                    };
                    return Variant(c.CreateParameter(OptText(a, 0), num(1, 0), num(2, adParamInput),
                                                     num(3, 0), a.size() > 4 ? a[4] : Variant()));
                  })
          .Method(u"Execute", 0x60030005, -1,
                  [](Command& c, Args& a) {
                    CheckArgCount(a, 0, 3);
                    return Variant(c.Execute());
                  })
          .Build();
  return info;
}

// The new parameter is not added to the command. The caller has to append it to Parameters, or
// Execute will not pass it on.
ParameterRef Command::CreateParameter(const Bstr& name, int32_t type, int32_t direction,
                                      int32_t size, const Variant& value) {
  auto p = Parameter::New();
  p->Name = name;
  p->Type = type;
  p->Direction = direction;
  p->Size = size;
  p->Value = value;
  return p;
}

// Parameters are checked and passed only for adCmdStoredProc. Any other CommandType, including the
// default adCmdUnknown, runs CommandText as it stands without them.
RecordsetRef Command::Execute() {
  if (!ActiveConnection) RaiseAdo(kErrClosed, u"The command has no active connection.");
  auto rs = Recordset::New();
  if (CommandType == adCmdStoredProc) {
    // All directions are checked before the procedure is called, so a refused command has not run
    // on the database.
    for (auto& p : parameters_->items())
      if (p->Direction != adParamInput)
        RaiseAdo(kErrArgument, u"Only input parameters are supported.");
    rs->OpenRows(ActiveConnection->CallProcedure(CommandText, parameters_->items()));
  } else {
    rs->OpenRows(ActiveConnection->Query(CommandText));
  }
  return rs;
}

// ---- Recordset ---------------------------------------------------------------------------------

Recordset::Recordset() = default;
// Defined here for FilterIndex, which ado.h only forward-declares.
Recordset::~Recordset() = default;

// Value turns its argument into text, so late-bound callers reach fields by name only; access by
// position is left to C++ callers.
const ClassInfo& Recordset::Info() {
  static const ClassInfo info =
      ClassBuilder<Recordset>(u"Recordset", u"ADODB.Recordset",
                              u"{00000535-0000-0010-8000-00AA006D2EA4}",
                              u"{00001556-0000-0010-8000-00AA006D2EA4}")
          .Method(u"Open", 0x3FE, -1,
                  [](Recordset& r, Args& a) {
                    CheckArgCount(a, 0, 5);
                    // A missing or Empty source selects the fabricated form. With a source but no
                    // connection argument, Open gets a null connection and raises kErrClosed.
                    if (a.empty() || a[0].IsEmpty())
                      r.Open();
                    else
                      r.Open(a[0].ToBstr(), a.size() > 1 ? a[1].ToObjectOf<Connection>() : nullptr);
                    return Variant();
                  })
          .Method(u"Close", 0x40E, 0,
                  [](Recordset& r, Args&) {
                    r.Close();
                    return Variant();
                  })
          .Get(u"EOF", 0x3EE, [](Recordset& r) { return Variant::Bool(r.get_EOF()); })
          .Get(u"BOF", 0x3EA, [](Recordset& r) { return Variant::Bool(r.get_BOF()); })
          .Method(u"MoveFirst", 0x3F3, 0,
                  [](Recordset& r, Args&) {
                    r.MoveFirst();
                    return Variant();
                  })
          .Method(u"MoveNext", 0x3F4, 0,
                  [](Recordset& r, Args&) {
                    r.MoveNext();
                    return Variant();
                  })
          .Method(u"AddNew", 0x3F8, 0,
                  [](Recordset& r, Args&) {
                    r.AddNew();
                    return Variant();
                  })
          .Method(u"Update", 0x3F9, 0,
                  [](Recordset& r, Args&) {
                    r.Update();
                    return Variant();
                  })
          .Get(u"RecordCount", 0x3EF, [](Recordset& r) { return Variant::I4(r.get_RecordCount()); })
          .Get(u"State", 0x3F6, [](Recordset& r) { return Variant::I4(r.get_State()); })
          .Get(u"Filter", 0x406, [](Recordset& r) { return Variant(r.get_Filter()); })
          .Let(u"Filter", 0x406,
               [](Recordset& r, Variant& v) { r.put_Filter(v.IsEmpty() ? Bstr() : v.ToBstr()); })
          .Get(u"CursorType", 0x3E9, [](Recordset& r) { return Variant::I4(r.CursorType); })
          .Let(u"CursorType", 0x3E9, [](Recordset& r, Variant& v) { r.CursorType = v.ToLong(); })
          .Get(u"LockType", 0x3F0, [](Recordset& r) { return Variant::I4(r.LockType); })
          .Let(u"LockType", 0x3F0, [](Recordset& r, Variant& v) { r.LockType = v.ToLong(); })
          .Method(u"Value", 0, 1, [](Recordset& r, Args& a) { return r.Value(a[0].ToBstr()); })
          .Build();
  return info;
}

// Keeps names, types and fieldIndex_ in step, so one number means the same column in all three.
// The index ignores letter case, so "ID" is refused once "Id" is present.
void Recordset::AppendField(const Bstr& name, int32_t type, int32_t) {
  if (open_) RaiseAdo(kErrOpen, u"Operation is not allowed when the object is open.");
  if (fieldIndex_.count(name)) RaiseAdo(kErrArgument, u"A field of that name is already present.");
  fieldIndex_[name] = int32_t(data_.names.size());
  data_.names.push_back(name);
  data_.types.push_back(type);
}

// Both checks come before the query, so a refused Open does not reach the database.
void Recordset::Open(const Bstr& source, const ConnectionRef& connection) {
  if (open_) RaiseAdo(kErrOpen, u"Operation is not allowed when the object is open.");
  if (!connection) RaiseAdo(kErrClosed, u"The recordset has no active connection.");
  OpenRows(connection->Query(source));
}

// Close keeps the fields of a fabricated recordset, so it can be opened again, empty, with the
// same columns. After a query result is closed no fields are left, and this raises kErrArgument.
void Recordset::Open() {
  if (open_) RaiseAdo(kErrOpen, u"Operation is not allowed when the object is open.");
  if (data_.names.empty())
    RaiseAdo(kErrArgument, u"The recordset has neither a source nor fields.");
  fabricated_ = true;
  open_ = true;
  pos_ = 0;
}

// Does not check open_ or reset the filter: callers pass either a new recordset or a closed one,
// which Close has already cleared. Fields appended earlier are replaced by those of the result.
void Recordset::OpenRows(RowSet rows) {
  data_ = std::move(rows);
  fieldIndex_.clear();
  // emplace keeps the first entry for a repeated name. With columns "id" and "ID", the name finds
  // column 0, and column 1 can be read only by position.
  for (size_t i = 0; i < data_.names.size(); ++i) fieldIndex_.emplace(data_.names[i], int32_t(i));
  open_ = true;
  fabricated_ = false;
  pos_ = 0;
}

// Drops the rows together with the filter, view and index, since both view and index refer to
// those rows and would be stale after the next open.
void Recordset::Close() {
  RequireOpen();
  open_ = false;
  filter_.clear();
  filtered_ = false;
  view_.clear();
  index_.reset();
  data_.rows.clear();
  if (!fabricated_) {
    data_.names.clear();
    data_.types.clear();
    fieldIndex_.clear();
  }
}

void Recordset::RequireOpen() const {
  if (!open_) RaiseAdo(kErrClosed, u"Operation is not allowed when the object is closed.");
}

// pos_ equal to the number of visible rows means past the end, so an empty recordset is at EOF
// from the start.
bool Recordset::get_EOF() const {
  RequireOpen();
  return pos_ >= size_t(get_RecordCount());
}
// True only when no row is visible, as there is no way to step back before the first row.
bool Recordset::get_BOF() const {
  RequireOpen();
  return get_RecordCount() == 0;
}
// Counts what pos_ runs over: the view under a filter, otherwise all rows.
int32_t Recordset::get_RecordCount() const {
  RequireOpen();
  return int32_t(filtered_ ? view_.size() : data_.rows.size());
}
// Does not raise on an empty recordset; pos_ stays 0 and EOF stays true.
void Recordset::MoveFirst() {
  RequireOpen();
  pos_ = 0;
}
// Stepping off the last row is allowed, a further step is not: with three rows pos_ goes from 2 to
// 3, which is EOF, and the next call raises kErrBofEof. The open check is made inside get_EOF.
void Recordset::MoveNext() {
  if (get_EOF())
    RaiseAdo(kErrBofEof, u"Either BOF or EOF is True, or the current record has been deleted.");
  ++pos_;
}

// Turns the position into an index into data_.rows. With view_ {1, 4} and pos_ 1 the result is row
// 4; without a filter the position is the row itself.
size_t Recordset::CurrentRow() const {
  if (get_EOF())
    RaiseAdo(kErrBofEof, u"Either BOF or EOF is True, or the current record has been deleted.");
  return filtered_ ? view_[pos_] : pos_;
}

int32_t Recordset::FieldIndex(std::u16string_view name) const {
  auto it = fieldIndex_.find(Bstr(name));
  return it == fieldIndex_.end() ? -1 : it->second;
}

const Variant& Recordset::Value(std::u16string_view field) const {
  RequireOpen();
  // The lookup builds a Bstr and so may run out of memory, hence the wrapper. The name is resolved
  // before the row, so an unknown field gives kErrItemNotFound even at EOF.
  int32_t i = automation::RaiseOutOfMemory([&] { return FieldIndex(field); });
  if (i < 0) RaiseAdo(kErrItemNotFound, u"Item cannot be found in the collection.");
  return Value(i);
}

// The current row is checked first, so at EOF a bad position gives kErrBofEof. The reference
// points into data_.rows: SetValue on that cell changes it and Close ends its life.
const Variant& Recordset::Value(int32_t field) const {
  size_t r = CurrentRow();
  if (field < 0 || size_t(field) >= data_.names.size())
    RaiseAdo(kErrItemNotFound, u"Item cannot be found in the collection.");
  return data_.rows[r][size_t(field)];
}

// The new row starts with Null in every column and becomes current, ready for SetValue.
void Recordset::AddNew() {
  RequireOpen();
  if (!fabricated_) RaiseAdo(kErrReadOnly, u"The recordset is read-only.");
  data_.rows.emplace_back(data_.names.size(), Variant::Null());
  // The index was made from the rows as they were before, so the next filter has to build a new
  // one.
  index_.reset();
  // The new row joins the view without being tested, since otherwise CurrentRow could not reach it
  // to fill it in. With five rows and view_ {1, 3}, the new row 5 makes the view {1, 3, 5} and
  // pos_ 2. It stays visible until a filter is set again.
  if (filtered_) {
    view_.push_back(data_.rows.size() - 1);
    pos_ = view_.size() - 1;
  } else {
    pos_ = data_.rows.size() - 1;
  }
}

// AddNew and SetValue write straight into data_.rows, so nothing is pending here and only the open
// state is checked.
void Recordset::Update() { RequireOpen(); }

void Recordset::SetValue(std::u16string_view field, Variant value) {
  RequireOpen();
  if (!fabricated_) RaiseAdo(kErrReadOnly, u"The recordset is read-only.");
  int32_t i = FieldIndex(field);
  if (i < 0) RaiseAdo(kErrItemNotFound, u"Item cannot be found in the collection.");
  size_t r = CurrentRow();
  // Text columns hold strings, so a number 5 is stored as "5"; Null and Empty are kept as they
  // are.
  if (data_.types[size_t(i)] == adVarChar || data_.types[size_t(i)] == adVarWChar)
    if (!value.IsNull() && !value.IsEmpty()) value = Variant(value.ToBstr());
  data_.rows[r][size_t(i)] = std::move(value);
  // The changed cell may be part of the index. The view is not recomputed, so the row stays
  // visible even if it no longer matches the filter.
  index_.reset();
}

void Recordset::put_Filter(const Bstr& criteria) {
  RequireOpen();
  // Running out of memory raises the runtime's error; the filter in force stays.
  automation::RaiseOutOfMemory([&] { ApplyFilter(criteria); });
}

// Works in locals and changes the members only at the end, so a criteria text that fails to parse,
// or a lack of memory, leaves the old filter, view and position in force.
void Recordset::ApplyFilter(const Bstr& criteria) {
  // Text made up only of spaces and tabs counts as no filter, the same as an empty string.
  bool blank = criteria.find_first_not_of(u" \t") == Bstr::npos;
  if (blank) {
    filter_.clear();
    filtered_ = false;
    view_.clear();
    pos_ = 0;
    return;
  }
  auto node = ParseFilter(criteria, data_, fieldIndex_);
  std::vector<size_t> view;
  // The index is created on first use and kept from one filter to the next, even when the filter
  // is cleared, until the rows change or the recordset closes. Criteria it cannot serve are tested
  // against every row, which gives the view in row order.
  if (FilterIndex::Indexable(*node)) {
    if (!index_) index_ = std::make_unique<FilterIndex>();
    view = index_->Lookup(*node, data_);
  } else {
    for (size_t r = 0; r < data_.rows.size(); ++r)
      if (MatchRow(*node, data_.rows[r])) view.push_back(r);
  }
  // This copy may still run out of memory, so it comes before the move of the view and the flag,
  // which cannot fail.
  filter_ = criteria;
  view_ = std::move(view);
  filtered_ = true;
  pos_ = 0;
}

namespace {
// These objects are constructed during static initialization. Parameters has no entry, as each
// Command makes its own.
AutoRegister<Connection> regConnection;
AutoRegister<Command> regCommand;
AutoRegister<Recordset> regRecordset;
AutoRegister<Parameter> regParameter;
}  // namespace

}  // namespace ado
