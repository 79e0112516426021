/*
 * Reads comma-separated text files into a buffered recordset and lets callers walk the rows as a
 * table. The factory looks up the configuration of a named data set and makes a data-set cursor,
 * which in turn makes the table cursors. A table cursor needs its file path before OpenData, which
 * builds the buffer from the table's configuration and then parses the file line by line; later
 * moves, filters and field reads work on the buffer. Fields are matched to columns by position, so
 * the file has to follow the order of the buffer's names.
 */
#include <morvane/txtreader.h>

#include <string>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "readers/factoryconfig.h"

namespace morvane {

using namespace automation;

namespace {

// Steps position one character on (16-bit counter).
void Step(int16_t& position) {
  if (position == 32767) throw AutomationError(ErrorKind::Overflow);
  ++position;
}

// True for an empty line as well as one of spaces, because the search finds nothing in either. A
// tab counts as content.
bool IsBlank(const Bstr& line) { return line.find_first_not_of(u' ') == Bstr::npos; }

}  // namespace

// position is 1-based and names the last character consumed, so a caller starts a line at 0 and
// passes the same variable for each field. For ab,c the first call returns ab and leaves 3, the
// comma; the second steps to 4, returns c and leaves 5; further calls return empty strings, each
// moving one further past the end.
Bstr NextCsvField(const Bstr& line, int16_t& position) {
  const int32_t length = int32_t(line.size());
  Step(position);
  if (position > length) return Bstr();
  char16_t c = line[size_t(position - 1)];
  if (c == u',') return Bstr();
  if (c != u'"') {
    // Unquoted: up to the next comma or the end of the line, taken as one slice.
    size_t start = size_t(position - 1);
    size_t comma = line.find(u',', start + 1);
    size_t end = comma == Bstr::npos ? line.size() : comma;
    if (end + 1 > 32767) throw AutomationError(ErrorKind::Overflow);
    position = int16_t(end + 1);  // on the comma, or one past the end
    return line.substr(start, end - start);
  }
  // Traced for "a""b",c: the first pass appends a, lands on 3 and finds a second quote at 4, so
  // one quote is added and the scan resumes at 5; the second pass appends b, and the comma at 7
  // ends the field as a"b.
  Bstr value;
  for (;;) {
    Step(position);
    // Reached when the line stops right after the opening quote or a doubled one; text gathered so
    // far is dropped.
    if (position > length) return Bstr();  // the quote is never closed
    size_t start = size_t(position - 1);
    size_t quote = line.find(u'"', start);
    if (quote == Bstr::npos) {
      // No closing quote: the field yields nothing and the line is used up.
      if (length + 1 > 32767) throw AutomationError(ErrorKind::Overflow);
      position = int16_t(length + 1);
      return Bstr();
    }
    value.append(line, start, quote - start);
    if (quote + 1 > 32767) throw AutomationError(ErrorKind::Overflow);
    position = int16_t(quote + 1);  // on the quote
    Step(position);
    if (position > length) return value;  // the closing quote ended the line
    if (line[size_t(position - 1)] == u'"') {
      value.push_back(u'"');
      continue;
    }
    return value;  // the character after the closing quote ends the field
  }
}

// ---- CCursorFactory_Txt -------------------------------------------------------------------

const ClassInfo& CCursorFactory_Txt::Info() {
  static const ClassInfo info = factoryconfig::WithConfigInit(ClassBuilder<CCursorFactory_Txt>(
      u"CCursorFactory_Txt", u"Morvane.CCursorFactory_Txt",
      u"{B952F518-9F42-48D9-89DC-A94DCBA69956}", u"{FA641FA5-25D9-40AA-A60A-086F91E44110}"));
  return info;
}

void CCursorFactory_Txt::Init(std::shared_ptr<CXDataSetGetterList>& getterCfg,
                              std::shared_ptr<CXBizDataSetList>& dataCfg) {
  getterCfg_ = getterCfg;
  dataCfg_ = dataCfg;
}

Bstr CCursorFactory_Txt::get_name() { return u"Txt"; }

std::shared_ptr<IDataSetCursor> CCursorFactory_Txt::CreateDataSetCursor(Bstr& dataSetName) {
  auto cfg = factoryconfig::Find(getterCfg_, dataCfg_, dataSetName);
  auto cursor = std::make_shared<CDataSetCursor_Txt>();
  cursor->Init(cfg.dataSet, cfg.getter);
  return cursor;
}

// ---- CDataSetCursor_Txt -------------------------------------------------------------------

const ClassInfo& CDataSetCursor_Txt::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetCursor_Txt>(u"CDataSetCursor_Txt", u"Morvane.CDataSetCursor_Txt",
                                       u"{E9E1EF47-C3CE-4CBC-BA95-59604441CA81}",
                                       u"{1603C940-5B04-4878-B523-0CE2452828B1}")
          .Method(u"Init", 0x60030000, 2,
                  [](CDataSetCursor_Txt& c, Args& a) {
                    auto data = a[0].ToObjectOf<CXBizDataSet>();
                    auto getter = a[1].ToObjectOf<CXDataSetGetter>();
                    c.Init(data, getter);
                    return Variant();
                  })
          .Build();
  return info;
}

void CDataSetCursor_Txt::Init(std::shared_ptr<CXBizDataSet>& dataCfg,
                              std::shared_ptr<CXDataSetGetter>& getterCfg) {
  dataSet_ = dataCfg;
  getter_ = getterCfg;
}

VBool CDataSetCursor_Txt::OpenData() { return VTrue; }
VBool CDataSetCursor_Txt::CloseData() { return VFalse; }

// The new cursor gets its owner and table configuration but no file path, which the caller still
// has to set with SetImportFilePath before opening it.
std::shared_ptr<ITableCursor> CDataSetCursor_Txt::CreateDataTableCursor(Bstr& tblName) {
  if (!dataSet_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The data-set cursor is not initialised");
  return RaiseOutOfMemory([&]() -> std::shared_ptr<ITableCursor> {
    auto table = dataSet_->get_BizDataTableList()->ItemAs<CXBizDataTable>(tblName);
    auto cursor = std::make_shared<CTblCursor_Txt>();
    auto self = selfAs<CDataSetCursor_Txt>();
    cursor->Init(self, table);
    return cursor;
  });
}

// ---- CTblCursor_Txt -----------------------------------------------------------------------

const ClassInfo& CTblCursor_Txt::Info() {
  static const ClassInfo info =
      ClassBuilder<CTblCursor_Txt>(u"CTblCursor_Txt", u"Morvane.CTblCursor_Txt",
                                   u"{174741C3-4F5B-4F22-887B-44E6BB975D5F}",
                                   u"{99CF259A-665B-4602-8494-3DCFC78B2C5B}")
          .Method(u"SetImportFilePath", 0x60030002, 1,
                  [](CTblCursor_Txt& c, Args& a) {
                    BstrArg p(a[0]);
                    c.SetImportFilePath(p);
                    return Variant();
                  })
          .Method(u"Init", 0x60030003, 2,
                  [](CTblCursor_Txt& c, Args& a) {
                    auto owner = a[0].ToObjectOf<CDataSetCursor_Txt>();
                    auto table = a[1].ToObjectOf<CXBizDataTable>();
                    return BoolVariant(c.Init(owner, table));
                  })
          .Build();
  return info;
}

void CTblCursor_Txt::SetImportFilePath(Bstr& importFilePath) {
  RaiseOutOfMemory([&] { path_ = importFilePath; });
}

VBool CTblCursor_Txt::Init(std::shared_ptr<CDataSetCursor_Txt>& dataSetCursor,
                           std::shared_ptr<CXBizDataTable>& tblCfg) {
  owner_ = dataSetCursor;
  table_ = tblCfg;
  return VFalse;
}

std::shared_ptr<CXBizDataTable> CTblCursor_Txt::get_TblConfig() { return table_; }

// VFalse says nothing about success: LoadFile logs a read failure instead of passing it on, unless
// memory ran out.
VBool CTblCursor_Txt::OpenData() {
  RaiseOutOfMemory([&] {
    // Has to come first: LoadFile fills the recordset and follows the name list that this call
    // sets up.
    buffer_.Create(table_);
    LoadFile();
  });
  return VFalse;
}

void CTblCursor_Txt::LoadFile() {
  if (path_.empty()) return;
  int16_t count = 0;
  const Bstr countHead = u"读取表[" + table_->get_name() + u"] / 记录[";
  const Bstr countTail = u"]条 / 数据文件[" + path_ + u"] ";
  scripting::TextStreamRef stream;
  bool opened = false;
  try {
    if (!fso_) fso_ = scripting::FileSystemObject::New();
    // The false argument keeps a missing file from being created; the open fails instead and ends
    // in the handler with opened still false.
    stream = fso_->OpenTextFile(path_, scripting::ForReading, false, scripting::TristateFalse);
    opened = true;
    // The first line is taken as a heading and never stored, so data starts on line two.
    stream->SkipLine();
    Bstr line = stream->ReadLine();
    auto& rs = buffer_.recordset();
    const auto& names = buffer_.names();
    // Loading stops at the first blank line, even if more text follows it.
    while (!IsBlank(line)) {
      if (count == 32767) throw AutomationError(ErrorKind::Overflow);
      ++count;
      int16_t position = 0;
      rs->AddNew();
      // A line with fewer fields than names gives empty strings for the rest; surplus fields are
      // ignored.
      for (const auto& name : names) rs->SetValue(name, Variant(NextCsvField(line, position)));
      // At the end of the file an empty line stands in, which ends the loop without reading past
      // the end.
      line = stream->get_AtEndOfStream() ? Bstr() : stream->ReadLine();
    }
    // The loop itself does not call Update, so the last added row gets it here.
    if (!rs->get_EOF()) rs->Update();
    stream->Close();
    LogInfo(countHead + Decimal(count) + countTail);
  } catch (const std::exception& e) {
    if (stream) stream->Close();
    // Running out of memory is never an empty table nor only a logged problem.
    if (CaughtOutOfMemory()) throw AutomationError(ErrorKind::OutOfMemory);
    auto* ae = dynamic_cast<const AutomationError*>(&e);
    // A missing file, or one that ends before its first record, is an empty table; any other
    // failure of an opened file (text its code page cannot decode, first line included) is
    // reported.
    constexpr int32_t kInputPastEnd = int32_t(0x800A003Eu);
    // Examples: a file with only its heading fails in ReadLine with count 0 and the past-end code,
    // so it is logged as 0 records; a failure while handling the third row has count 3 and is
    // logged as an error, and nothing here removes the rows added before it.
    if (count != 0 || (opened && !(ae && ae->hresult() == kInputPastEnd))) {
      Bstr description = ae ? ae->description() : FromUtf8(e.what());
      LogError(u"    读取表[" + table_->get_name() + u"] / 数据文件[" + path_ +
               u"]时，出错! 错误信息：" + description);
    } else {
      LogInfo(countHead + u"0" + countTail);
    }
  }
}

VBool CTblCursor_Txt::CloseData() {
  buffer_.Close();
  return VFalse;
}

VBool CTblCursor_Txt::get_EOF() {
  if (path_.empty()) return VTrue;
  return buffer_.Eof();
}

VBool CTblCursor_Txt::MoveFirst() {
  return RaiseOutOfMemory([&] { return buffer_.MoveFirst(); });
}
VBool CTblCursor_Txt::MoveNext() {
  // The test goes through get_EOF rather than the buffer alone, so a cursor without a path does
  // not advance.
  return RaiseOutOfMemory(
      [&] { return buffer_.MoveNextUnless([this] { return get_EOF() != 0; }); });
}
Bstr CTblCursor_Txt::GetFieldValue(Bstr& fieldName) {
  return RaiseOutOfMemory([&] { return buffer_.Value(fieldName); });
}
void CTblCursor_Txt::SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) {
  RaiseOutOfMemory([&] { buffer_.SetFilter(fldNames, fldValues); });
}

namespace {
AutoRegister<CCursorFactory_Txt> r1;
AutoRegister<CDataSetCursor_Txt> r2;
AutoRegister<CTblCursor_Txt> r3;
}  // namespace

}  // namespace morvane
