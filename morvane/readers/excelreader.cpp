/*
 * Reads data sets from workbooks. The factory finds a data set's configuration and creates its
 * cursor, which gets a file path through SetImportFilePath, loads the workbook in OpenData and
 * hands out table cursors. A table cursor copies its whole sheet into a BufferSet when opened;
 * from then on moving, filtering and reading values work on that copy and not on the sheet.
 */
#include <morvane/excelreader.h>

#include <string>

#include "common/mcommon.h"
#include "common/mglobal.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "readers/factoryconfig.h"

namespace morvane {

using namespace automation;

// ---- CCursorFactory_Excel -----------------------------------------------------------------

const ClassInfo& CCursorFactory_Excel::Info() {
  static const ClassInfo info = factoryconfig::WithConfigInit(ClassBuilder<CCursorFactory_Excel>(
      u"CCursorFactory_Excel", u"Morvane.CCursorFactory_Excel",
      u"{E02CA58E-DA43-47E4-8AA7-BE7BF0008FCB}", u"{4D66B74F-E9E8-464E-9416-8B9F50618127}"));
  return info;
}

void CCursorFactory_Excel::Init(std::shared_ptr<CXDataSetGetterList>& getterCfg,
                                std::shared_ptr<CXBizDataSetList>& dataCfg) {
  getterCfg_ = getterCfg;
  dataCfg_ = dataCfg;
  // One application object per Init, passed to each data-set cursor this factory creates.
  app_ = tabulo::TabuloApp::New();
}

Bstr CCursorFactory_Excel::get_name() { return u"Excel"; }

std::shared_ptr<IDataSetCursor> CCursorFactory_Excel::CreateDataSetCursor(Bstr& dataSetName) {
  // Raises before Init has been called, so no cursor is created without an application.
  auto cfg = factoryconfig::Find(getterCfg_, dataCfg_, dataSetName);
  auto cursor = std::make_shared<CDataSetCursor_Excel>();
  cursor->Init(app_, cfg.dataSet, cfg.getter);
  return cursor;
}

// ---- CDataSetCursor_Excel -----------------------------------------------------------------

const ClassInfo& CDataSetCursor_Excel::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetCursor_Excel>(u"CDataSetCursor_Excel", u"Morvane.CDataSetCursor_Excel",
                                         u"{AAF4CB2F-F86D-4527-930C-D71C5C02A345}",
                                         u"{77931642-FC75-4D3D-90CA-14C64E465A9B}")
          .Method(u"Init", 0x60030000, 3,
                  [](CDataSetCursor_Excel& c, Args& a) {
                    // The data set's configuration comes before the getter here; the Init of the
                    // SQL cursor takes them the other way round.
                    auto app = a[0].ToObjectOf<tabulo::TabuloApp>();
                    auto data = a[1].ToObjectOf<CXBizDataSet>();
                    auto getter = a[2].ToObjectOf<CXDataSetGetter>();
                    c.Init(app, data, getter);
                    return Variant();
                  })
          .Method(u"SetImportFilePath", 0x60030001, 1,
                  [](CDataSetCursor_Excel& c, Args& a) {
                    BstrArg p(a[0]);
                    c.SetImportFilePath(p);
                    return Variant();
                  })
          .Build();
  return info;
}

void CDataSetCursor_Excel::Init(tabulo::AppRef& excelApp, std::shared_ptr<CXBizDataSet>& dataCfg,
                                std::shared_ptr<CXDataSetGetter>& getterCfg) {
  app_ = excelApp;
  dataSet_ = dataCfg;
  getter_ = getterCfg;
}

void CDataSetCursor_Excel::SetImportFilePath(Bstr& importFilePath) { path_ = importFilePath; }

VBool CDataSetCursor_Excel::OpenData() {
  if (!app_)
    throw AutomationError(ErrorKind::ObjectNotSet,
                          u"The data-set cursor has no workbook application");
  app_->Start();
  workbook_ = app_->LoadWorkbook(path_);
  // A workbook that cannot be loaded is logged and reported as False, while a missing application
  // raises.
  if (!workbook_) {
    LogError(u"打开Excel文件[" + path_ + u"]出错");
    return VFalse;
  }
  return VTrue;
}

VBool CDataSetCursor_Excel::CloseData() {
  if (!workbook_) throw AutomationError(ErrorKind::ObjectNotSet, u"No workbook is open");
  // The workbook is closed before the application that loaded it quits.
  workbook_->Close();
  if (!app_) throw AutomationError(ErrorKind::ObjectNotSet);
  app_->Quit();
  return VFalse;
}

std::shared_ptr<ITableCursor> CDataSetCursor_Excel::CreateDataTableCursor(Bstr& tblName) {
  if (!dataSet_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The data-set cursor is not initialised");
  auto table = dataSet_->get_BizDataTableList()->ItemAs<CXBizDataTable>(tblName);
  auto cursor = std::make_shared<CTblCursor_Excel>();
  // The table cursor gets a reference to this cursor because it asks it for its sheet later, in
  // OpenData.
  cursor->Init(selfAs<CDataSetCursor_Excel>(), table);
  return cursor;
}

tabulo::WorksheetRef CDataSetCursor_Excel::GetTableSheet(const Bstr& tblName) {
  if (!workbook_) throw AutomationError(ErrorKind::ObjectNotSet, u"No workbook is open");
  // The sheet name is the table name in braces: table "Items" is looked up as sheet "{Items}".
  Bstr name = u"{" + tblName + u"}";
  int16_t flags = 0;
  return workbook_->SheetByName(name, flags);
}

// ---- CTblCursor_Excel ---------------------------------------------------------------------

const ClassInfo& CTblCursor_Excel::Info() {
  static const ClassInfo info =
      ClassBuilder<CTblCursor_Excel>(u"CTblCursor_Excel", u"", u"", u"").Build();
  return info;
}

VBool CTblCursor_Excel::Init(const std::shared_ptr<CDataSetCursor_Excel>& dataSetCursor,
                             const std::shared_ptr<CXBizDataTable>& tblCfg) {
  owner_ = dataSetCursor;
  table_ = tblCfg;
  return VFalse;
}

std::shared_ptr<CXBizDataTable> CTblCursor_Excel::get_TblConfig() { return table_; }

VBool CTblCursor_Excel::OpenData() {
  if (!owner_ || !table_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The table cursor is not initialised");
  sheet_ = owner_->GetTableSheet(table_->get_name());
  // The buffer is created even if the sheet is missing, so that CloseData and SetFilter still find
  // a recordset.
  buffer_.Create(table_);
  if (!sheet_) return VFalse;
  auto& rs = buffer_.recordset();
  const auto& names = buffer_.names();
  // Column numbers are int16_t, so i + 1 must not exceed 32767.
  if (names.size() > 32767) throw AutomationError(ErrorKind::Overflow);
  // Reading starts at row 2; row 1 is skipped.
  int16_t row = 2;
  for (;;) {
    int16_t first = 1;
    Bstr key = sheet_->GetCellText(row, first);
    // The first empty cell in column 1 ends the table; rows below it are not read.
    if (key.empty()) break;
    rs->AddNew();
    for (size_t i = 0; i < names.size(); ++i) {
      int16_t col = int16_t(i + 1);
      // Columns match by position, not by a heading: names[0] takes column 1, whose text is
      // already in key, names[1] takes column 2.
      rs->SetValue(names[i], Variant(i == 0 ? key : sheet_->GetCellText(row, col)));
    }
    if (row == 32767) throw AutomationError(ErrorKind::Overflow);
    ++row;
  }
  // In ADO, AddNew also saves the record begun before it, so only the last one still needs Update.
  // Without records EOF is True and there is nothing to save.
  if (!rs->get_EOF()) rs->Update();
  // After the loop row is the first row not stored: with records in rows 2 to 4 it is 5, and 5 - 2
  // gives 3.
  ShowProcessMsg(u"    读取表[" + table_->get_name() + u"] / 记录[" + Decimal(row - 2) + u"]条");
  return VFalse;
}

VBool CTblCursor_Excel::CloseData() {
  buffer_.Close();
  return VFalse;
}

VBool CTblCursor_Excel::get_EOF() {
  // A missing sheet reads as a table without records.
  if (!sheet_) return VTrue;
  return buffer_.Eof();
}

VBool CTblCursor_Excel::MoveFirst() { return buffer_.MoveFirst(); }
VBool CTblCursor_Excel::MoveNext() {
  return buffer_.MoveNextUnless([this] { return get_EOF() != 0; });
}
Bstr CTblCursor_Excel::GetFieldValue(Bstr& fieldName) { return buffer_.Value(fieldName); }
void CTblCursor_Excel::SetFilter(std::vector<Bstr>& fldNames, std::vector<Bstr>& fldValues) {
  buffer_.SetFilter(fldNames, fldValues);
}

namespace {
AutoRegister<CCursorFactory_Excel> r1;
AutoRegister<CDataSetCursor_Excel> r2;
}  // namespace

}  // namespace morvane
