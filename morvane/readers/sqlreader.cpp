/*
 * Reads data sets from a database through ADO. The factory passes its connection and the matching
 * configuration to a data-set cursor, which opens the connection in OpenData; its table cursors
 * share that connection, so it has to be open before they run statements. A table cursor runs the
 * configured statements and presents the recordsets of all "read" statements, one after the other,
 * as a single sequence of records. The position is index_, the 1-based number of the current
 * recordset, together with that recordset's own position. A table cursor without a statement
 * configuration behaves as an empty table.
 */
#include <morvane/sqlreader.h>

#include <unordered_map>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>

namespace morvane {

using namespace automation;

// ---- CCursorFactory_SqlList ----------------------------------------------------------------

const ClassInfo& CCursorFactory_SqlList::Info() {
  static const ClassInfo info =
      ClassBuilder<CCursorFactory_SqlList>(
          u"CCursorFactory_SqlList", u"Morvane.CCursorFactory_SqlList",
          u"{C0782905-5AB6-45F5-AE06-2998520761F3}", u"{E815750A-2DDA-49D7-B55E-DC8ECF3F95EE}")
          .Method(u"Init", 0x60030001, 3,
                  [](CCursorFactory_SqlList& f, Args& a) {
                    auto conn = a[0].ToObjectOf<ado::Connection>();
                    auto getters = a[1].ToObjectOf<CXDataSetGetterList>();
                    auto data = a[2].ToObjectOf<CXBizDataSetList>();
                    return BoolVariant(f.Init(conn, getters, data));
                  })
          .Build();
  return info;
}

VBool CCursorFactory_SqlList::Init(ado::ConnectionRef& sqlConn,
                                   std::shared_ptr<CXDataSetGetterList>& getterCfg,
                                   std::shared_ptr<CXBizDataSetList>& dataConfig) {
  conn_ = sqlConn;
  getterCfg_ = getterCfg;
  dataCfg_ = dataConfig;
  // The result is False although the values were stored, so it is no sign of success.
  return VFalse;
}

Bstr CCursorFactory_SqlList::get_name() { return u"SqlList"; }

std::shared_ptr<IDataSetCursor> CCursorFactory_SqlList::CreateDataSetCursor(Bstr& dataSetName) {
  // Only the lists are checked here; a missing connection shows up when the data-set cursor is
  // opened.
  if (!getterCfg_ || !dataCfg_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The reader factory is not initialised");
  auto getter = getterCfg_->get_DataSetGetterList()->ItemAs<CXDataSetGetter>(dataSetName);
  auto dataSet = dataCfg_->get_BizDataSetList()->ItemAs<CXBizDataSet>(dataSetName);
  auto cursor = std::make_shared<CDataSetCursor_SqlList>();
  cursor->Init(conn_, getter, dataSet);
  return cursor;
}

// ---- CDataSetCursor_SqlList ----------------------------------------------------------------

const ClassInfo& CDataSetCursor_SqlList::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetCursor_SqlList>(
          u"CDataSetCursor_SqlList", u"Morvane.CDataSetCursor_SqlList",
          u"{34EC29BD-2F5B-4722-BB0F-85FADC54672D}", u"{0D302B98-2662-4078-A83E-9FB5D89DCAE2}")
          .Method(u"Init", 0x60030000, 3,
                  [](CDataSetCursor_SqlList& c, Args& a) {
                    auto conn = a[0].ToObjectOf<ado::Connection>();
                    // The getter comes before the data set's configuration, as in the C++ Init.
                    auto getter = a[1].ToObjectOf<CXDataSetGetter>();
                    auto data = a[2].ToObjectOf<CXBizDataSet>();
                    return BoolVariant(c.Init(conn, getter, data));
                  })
          .Build();
  return info;
}

VBool CDataSetCursor_SqlList::Init(ado::ConnectionRef& sqlConn,
                                   std::shared_ptr<CXDataSetGetter>& getterCfg,
                                   std::shared_ptr<CXBizDataSet>& dataCfg) {
  conn_ = sqlConn;
  getter_ = getterCfg;
  dataSet_ = dataCfg;
  return VFalse;
}

VBool CDataSetCursor_SqlList::OpenData() {
  try {
    // Raised inside the try, so a missing connection ends like a failed one: logged, with False as
    // the result.
    if (!conn_) throw AutomationError(ErrorKind::ObjectNotSet);
    conn_->Open();
    return VTrue;
  } catch (...) {
    // The database's own text may name the server or the user: only the fixed line is logged.
    LogError(u"数据库连接失败");
    return VFalse;
  }
}

VBool CDataSetCursor_SqlList::CloseData() {
  if (!conn_) throw AutomationError(ErrorKind::ObjectNotSet);
  conn_->Close();
  return VFalse;
}

std::shared_ptr<ITableCursor> CDataSetCursor_SqlList::CreateDataTableCursor(Bstr& tblName) {
  if (!getter_ || !dataSet_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The data-set cursor is not initialised");
  // Asks for the table's configuration for the reader kind "SqlList", the same text that the
  // factory gives as its name.
  auto cfg = getter_->GetTblCursorCfg(tblName, u"SqlList");
  auto table = dataSet_->get_BizDataTableList()->ItemAs<CXBizDataTable>(tblName);
  auto cursor = std::make_shared<CTblCursor_SqlList>();
  cursor->Init(conn_, cfg, table);
  return cursor;
}

// ---- CTblCursor_SqlList --------------------------------------------------------------------

struct CTblCursor_SqlList::FieldCache {
  // Used only to tell which recordset the positions belong to; it is compared, not dereferenced,
  // and owns nothing.
  const ado::Recordset* recordset = nullptr;
  std::unordered_map<Bstr, int32_t> positions;  // requested name -> field position (-1 none)
};

const ClassInfo& CTblCursor_SqlList::Info() {
  static const ClassInfo info =
      ClassBuilder<CTblCursor_SqlList>(u"CTblCursor_SqlList", u"Morvane.CTblCursor_SqlList",
                                       u"{A7024E22-2840-4160-AE27-6FEDE1879479}",
                                       u"{DCDD8B3C-964E-4CB9-A82A-A90267681140}")
          .Method(u"Init", 0x60030009, 3,
                  [](CTblCursor_SqlList& c, Args& a) {
                    auto conn = a[0].ToObjectOf<ado::Connection>();
                    // An Empty argument is accepted as "no statement configuration" and becomes a
                    // null pointer.
                    auto cfg = a[1].IsEmpty() ? nullptr : a[1].ToObjectOf<CXTblCursorCfg>();
                    auto tbl = a[2].ToObjectOf<CXBizDataTable>();
                    return BoolVariant(c.Init(conn, cfg, tbl));
                  })
          .Build();
  return info;
}

VBool CTblCursor_SqlList::Init(ado::ConnectionRef& sqlConn,
                               std::shared_ptr<CXTblCursorCfg>& tblCursorConfig,
                               std::shared_ptr<CXBizDataTable>& tblConfig) {
  conn_ = sqlConn;
  cfg_ = tblCursorConfig;
  table_ = tblConfig;
  return VFalse;
}

std::shared_ptr<CXBizDataTable> CTblCursor_SqlList::get_TblConfig() { return table_; }

CollectionRef CTblCursor_SqlList::RecordsetList() {
  // Created on first use, so CloseData and SetFilter can walk the list even if no statement has
  // been opened.
  if (!recordsets_) recordsets_ = Collection::New();
  return recordsets_;
}

VBool CTblCursor_SqlList::OpenData() {
  if (!cfg_) return VFalse;
  if (!conn_) throw AutomationError(ErrorKind::ObjectNotSet, u"The table cursor has no connection");
  auto statements = cfg_->get_SqlList();
  // A pass of its own, so that each "before" statement has run before the first "read" one opens,
  // wherever it stands in the list. A list of read A, before B, read C runs as B, A, C.
  for (auto& e : *statements) {
    auto sql = e.item.ToObjectOf<CXSql>();
    if (FoldCase(sql->get_runtime()) == u"before")
      conn_->Execute(sql->get_SqlCmd(), ado::adExecuteNoRecords);
  }
  for (auto& e : *statements) {
    auto sql = e.item.ToObjectOf<CXSql>();
    // A statement whose runtime is neither "before" nor "read" is left out by both passes.
    if (FoldCase(sql->get_runtime()) != u"read") continue;
    ado::RecordsetRef rs;
    if (cfg_->get_IsHaveSqlParam()) {
      auto cmd = ado::Command::New();
      cmd->CommandText = sql->get_SqlCmd();
      // As a stored procedure, the command text is taken as the procedure's name, not as a query.
      cmd->CommandType = ado::adCmdStoredProc;
      Bstr title = u"数据表[" + table_->get_caption() + u"] 参数录入";
      // Fetched and asked inside the loop: with two "read" statements the provider is called
      // twice, once for each command.
      auto provider = cfg_->get_guiInputSqlParam();
      if (!provider)
        throw AutomationError(ErrorKind::ObjectNotSet,
                              u"The table \"" + table_->get_name() +
                                  u"\" has SQL parameters but no parameter provider");
      // A second reference to the same command, needed because the provider takes an ObjRef by
      // reference. Parameters it appends are therefore in cmd when Execute runs.
      ObjRef cmdRef = cmd;
      CollectionRef params = cfg_->get_SqlParamList();
      provider->GetADOParamterList(title, cmdRef, params);
      cmd->ActiveConnection = conn_;
      rs = cmd->Execute();
    } else {
      rs = ado::Recordset::New();
      rs->Open(sql->get_SqlCmd(), conn_);
    }
    // Each recordset goes into two containers that must stay in step: the collection, keyed by
    // statement name, serves CloseData and SetFilter, while opened_ gives Current() access by
    // position.
    RecordsetList()->Add(Variant(rs), sql->get_name());
    opened_.push_back(rs);
  }
  // Puts the cursor on the first record of the first recordset that has one. If no "read"
  // statement was opened, Current() raises the Subscript error from here.
  MoveFirst();
  return VFalse;
}

VBool CTblCursor_SqlList::CloseData() {
  if (!cfg_) return VFalse;
  auto list = RecordsetList();
  for (auto& e : *list) e.item.ToObjectOf<ado::Recordset>()->Close();
  recordsets_ = Collection::New();
  opened_.clear();
  // 0 lies outside the valid range, so Current() raises until MoveFirst sets the index again.
  index_ = 0;
  // The cache recognises a recordset by its address, which a later recordset could reuse, so it
  // must not outlive the closed ones.
  cache_.reset();
  return VTrue;
}

ado::Recordset& CTblCursor_SqlList::Current() {
  if (index_ < 1 || size_t(index_) > opened_.size())
    throw AutomationError(
        ErrorKind::Subscript,
        opened_.empty()
            ? u"The table \"" + table_->get_name() + u"\" has no open read statement"
            : u"The table \"" + table_->get_name() + u"\" is not positioned on a read statement");
  // index_ counts from 1: index 2 is opened_[1].
  return *opened_[size_t(index_ - 1)];
}

VBool CTblCursor_SqlList::get_EOF() {
  if (!cfg_) return VTrue;
  // Asking for EOF can move the cursor: it steps over used-up recordsets until one has a record.
  // With 2, 0 and 1 records, the end of the first takes index_ from 1 over 2 to 3 and the answer
  // is False. On the last recordset index_ stays put and the answer is True.
  for (;;) {
    if (!Current().get_EOF()) return VFalse;
    if (size_t(index_) == opened_.size()) return VTrue;
    // index_ must stay within int16_t, so the step beyond 32767 raises instead.
    if (index_ == 32767) throw AutomationError(ErrorKind::Overflow);
    ++index_;
  }
}

VBool CTblCursor_SqlList::MoveFirst() {
  if (!cfg_) return VFalse;
  index_ = 1;
  return ToVBool(!get_EOF());
}

VBool CTblCursor_SqlList::MoveNext() {
  if (!cfg_) return VFalse;
  // Needed before the move: it leaves index_ on a recordset that has a current record, so the move
  // below does not start at an end. The second call then passes on to the next recordset if that
  // was the last record.
  if (get_EOF()) return VFalse;
  Current().MoveNext();
  return ToVBool(!get_EOF());
}

Bstr CTblCursor_SqlList::DbField(const Bstr& fieldName) {
  auto column = table_->Column(fieldName);
  // A column without a dbField is read from the database field of its own name.
  return column->get_dbField().empty() ? fieldName : column->get_dbField();
}

Bstr CTblCursor_SqlList::GetFieldValue(Bstr& fieldName) {
  if (!cfg_) return Bstr();
  try {
    ado::Recordset& rs = Current();
    // Field positions can differ between statements, so the cache starts afresh when the cursor
    // has passed to another recordset.
    if (!cache_ || cache_->recordset != &rs) {
      cache_ = std::make_shared<FieldCache>();
      cache_->recordset = &rs;
    }
    auto it = cache_->positions.find(fieldName);
    // The column look-up and the field search run once per name and recordset. A name without a
    // field is stored as -1 and gives an empty text from then on without a new search.
    if (it == cache_->positions.end())
      it = cache_->positions.emplace(fieldName, rs.FieldIndex(DbField(fieldName))).first;
    if (it->second < 0) return Bstr();
    const Variant& v = rs.Value(it->second);
    if (v.IsNull() || v.IsEmpty()) return Bstr();
    return v.ToBstr();
  } catch (...) {
    return Bstr();
  }
}

void CTblCursor_SqlList::SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) {
  if (!table_) return;
  // 32768 names have the indexes 0 to 32767, the most that a 16-bit index can reach.
  if (fldNames.size() > 32768) throw AutomationError(ErrorKind::Overflow);
  // Replaces the names in the caller's vector, because the clause must use the fields of the
  // recordset and not the configured column names.
  for (auto& name : fldNames) name = DbField(name);
  Bstr clause = BuildFilterClause(fldNames, fldValues);
  for (auto& e : *RecordsetList()) {
    auto rs = e.item.ToObjectOf<ado::Recordset>();
    // The same clause goes to each recordset, since together they form one table.
    rs->put_Filter(clause);
    // Each recordset is rewound here because this cursor's MoveFirst only resets index_. One that
    // the filter leaves empty has no first record to go to.
    if (!rs->get_EOF()) rs->MoveFirst();
  }
  MoveFirst();
}

namespace {
// All three classes are registered, including the table cursor, which has ids and an Init of its
// own for Automation callers.
AutoRegister<CCursorFactory_SqlList> r1;
AutoRegister<CDataSetCursor_SqlList> r2;
AutoRegister<CTblCursor_SqlList> r3;
}  // namespace

}  // namespace morvane
