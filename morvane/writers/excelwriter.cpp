/*
 * Writes a data set to .xls workbooks, one sheet per table and, after a split, several files in a
 * row. The factory's Init creates the workbook application, which it then shares with the data-set
 * writers it makes. A run goes StartWriter, then rows through the table writers from
 * GetTableWriter, then EndWriter; AddNewOutWhenSplit may come in between to finish one file and
 * begin the next. Table writers belong to one workbook, so they have to be fetched again after a
 * split. Cell placement and row counting are left to the sheetrows helpers.
 */
#include <morvane/excelwriter.h>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>
#include "writers/sheetrows.h"

namespace morvane {

using namespace automation;

// ---- CWriterFactory_Excel -----------------------------------------------------------------

const ClassInfo& CWriterFactory_Excel::Info() {
  static const ClassInfo info =
      ClassBuilder<CWriterFactory_Excel>(u"CWriterFactory_Excel", u"Morvane.CWriterFactory_Excel",
                                         u"{D8B5758F-12C9-462D-BA59-1030FC6EEBAD}",
                                         u"{3C9B5C62-00C5-443A-88DC-BB40FF70CF41}")
          .Method(u"Init", 0x60030002, 2,
                  [](CWriterFactory_Excel& f, Args& a) {
                    BstrArg dir(a[0]);
                    auto cfg = a[1].ToObjectOf<CXBizDataSetList>();
                    f.Init(dir, cfg);
                    return Variant();
                  })
          .Method(u"CloseMe", 0x60030003, 0,
                  [](CWriterFactory_Excel& f, Args&) {
                    f.CloseMe();
                    return Variant();
                  })
          .Get(u"outDir", 0x68030001,
               [](CWriterFactory_Excel& f) { return Variant(f.get_outDir()); })
          .Let(u"outDir", 0x68030001,
               [](CWriterFactory_Excel& f, Variant& v) { f.put_outDir(v.ToBstr()); })
          .Build();
  return info;
}

void CWriterFactory_Excel::Init(Bstr& outDir, std::shared_ptr<CXBizDataSetList>& dataCfg) {
  outDir_ = outDir;
  dataCfg_ = dataCfg;
  app_ = tabulo::TabuloApp::New();
}

void CWriterFactory_Excel::CloseMe() {
  if (!app_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer factory is not initialised");
  app_->Quit();
}

Bstr CWriterFactory_Excel::get_name() { return u"Excel"; }

std::shared_ptr<IDataSetWriter> CWriterFactory_Excel::CreateDataSetWriter(Bstr& dataSetName) {
  if (!dataCfg_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer factory has no data configuration");
  auto w = std::make_shared<CDataSetWriter_Excel>();
  auto ds = dataCfg_->DataSet(dataSetName);
  w->Init(app_, outDir_, ds);
  return w;
}

// ---- CDataSetWriter_Excel -----------------------------------------------------------------

const ClassInfo& CDataSetWriter_Excel::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetWriter_Excel>(u"CDataSetWriter_Excel", u"Morvane.CDataSetWriter_Excel",
                                         u"{1E57E306-B0D5-4133-8817-29DB0F747FFD}",
                                         u"{8363186D-8992-43C4-B20E-FEC9CDA1AA52}")
          .Let(u"OutFileNamePix", 0x68030000,
               [](CDataSetWriter_Excel& w, Variant& v) { w.put_OutFileNamePix(v.ToBstr()); })
          .Method(u"Init", 0x60030002, 3,
                  [](CDataSetWriter_Excel& w, Args& a) {
                    auto app = a[0].ToObjectOf<tabulo::TabuloApp>();
                    BstrArg dir(a[1]);
                    auto cfg = a[2].ToObjectOf<CXBizDataSet>();
                    w.Init(app, dir, cfg);
                    return Variant();
                  })
          .Build();
  return info;
}

CDataSetWriter_Excel::CDataSetWriter_Excel() : tableWriters_(scripting::Dictionary::New()) {}

void CDataSetWriter_Excel::Init(tabulo::AppRef& excelApp, Bstr& outDir,
                                std::shared_ptr<CXBizDataSet>& dataCfg) {
  app_ = excelApp;
  outDir_ = outDir;
  dataSet_ = dataCfg;
  // Needs dataSet_ to be set, so it comes last; the prefix starts as the caption alone.
  prefix_ = sheetrows::OutputPrefix(dataSet_, Bstr());
}

// Takes effect when the next workbook is opened, because OpenWorkbook reads prefix_. Call it after
// Init, or OutputPrefix raises ObjectNotSet.
void CDataSetWriter_Excel::put_OutFileNamePix(const Bstr& value) {
  prefix_ = sheetrows::OutputPrefix(dataSet_, value);
}

void CDataSetWriter_Excel::StartWriter() {
  if (!app_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no workbook application");
  // Restarts the numbering, so the first file has no suffix and later ones get _1, _2 and so on.
  split_ = 0;
  app_->Start();
  OpenWorkbook();
}

void CDataSetWriter_Excel::OpenWorkbook() {
  if (!dataSet_ || !app_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer is not initialised");
  // Drops entries left by a run that was not closed; the same table names are added again below.
  ClearObjectDictionary(tableWriters_);
  Bstr suffix = sheetrows::SplitSuffix(split_);
  Bstr fileName = OutputPath(outDir_, prefix_ + suffix, u".xls");
  auto tables = dataSet_->get_BizDataTableList();
  // The count has to fit 16 bits before the cast, as sheets are numbered with int16_t.
  if (tables->Count() > 32767) throw AutomationError(ErrorKind::Overflow);
  int16_t count = int16_t(tables->Count());
  auto workbook = app_->CreateWorkbook(fileName, count);
  auto self = selfAs<CDataSetWriter_Excel>();
  int16_t sheets = workbook->SheetCount();
  for (int16_t i = 1; i <= sheets; ++i) {
    auto sheet = workbook->SheetByIndex(i);
    auto table = tables->ItemAs<CXBizDataTable>(int32_t(i));
    // A table named T1 with caption Orders gives the sheet name {T1}Orders.
    Bstr name = u"{" + table->get_name() + u"}" + table->get_caption();
    sheet->SetSheetName(name);
    auto w = std::make_shared<CTblWriter_Excel>();
    w->Init(self, sheet, table);
    tableWriters_->Add(table->get_name(), Variant(w));
    // Writes the caption row now, so callers can start with the first record at row 2.
    w->StartWriter();
    // With 32767 sheets the condition i <= sheets could never turn false, as stepping i would wrap
    // to a negative number.
    if (i == 32767) break;
  }
  workbook_ = workbook;
}

void CDataSetWriter_Excel::CloseWorkbook() {
  if (!workbook_) throw AutomationError(ErrorKind::ObjectNotSet, u"No workbook is open");
  // Comes before Save: each table writer lets go of its sheet and the dictionary is emptied. A
  // table writer that a caller still holds raises ObjectNotSet on its next SetFieldValue.
  sheetrows::EndTableWriters<CTblWriter_Excel>(tableWriters_);
  Bstr none;
  workbook_->Save(none);
  workbook_->Close();
  Bstr path = workbook_->FullPath();
  // Raised after Save and Close, so a handler gets the path of a file that is already finished.
  sheetrows::RaiseAfterOutSave(events_, dataSet_, path);
}

std::shared_ptr<ITableWriter> CDataSetWriter_Excel::GetTableWriter(Bstr& tblName) {
  return tableWriters_->ItemAs<CTblWriter_Excel>(tblName);
}

void CDataSetWriter_Excel::AddNewOutWhenSplit() {
  CloseWorkbook();
  // Has to sit between closing and opening, since OpenWorkbook builds the file name from split_.
  sheetrows::NextSplit(split_);
  OpenWorkbook();
}

void CDataSetWriter_Excel::EndWriter() {
  CloseWorkbook();
  // This is the application shared with the factory, not one owned by this writer.
  app_->Quit();
}

void CDataSetWriter_Excel::CancelOutput() { cancelled_ = true; }

// ---- CTblWriter_Excel ---------------------------------------------------------------------

const ClassInfo& CTblWriter_Excel::Info() {
  static const ClassInfo info =
      sheetrows::TableWriterInfo<CTblWriter_Excel, CDataSetWriter_Excel, tabulo::TabuloWorksheet>(
          ClassBuilder<CTblWriter_Excel>(u"CTblWriter_Excel", u"Morvane.CTblWriter_Excel",
                                         u"{6C888091-A3D3-4EFB-B17D-22733E026558}",
                                         u"{F75FAA94-0B31-46D2-8DF7-5F8916B989FD}"));
  return info;
}

void CTblWriter_Excel::Init(const std::shared_ptr<CDataSetWriter_Excel>& dataSetWriter,
                            tabulo::WorksheetRef& worksheet,
                            std::shared_ptr<CXBizDataTable>& tblCfg) {
  writer_ = dataSetWriter;
  sheet_ = worksheet;
  table_ = tblCfg;
}

void CTblWriter_Excel::StartWriter() { sheetrows::StartTable(sheet_, table_, row_); }

void CTblWriter_Excel::SetFieldValue(Bstr& fieldName, Bstr& value) {
  sheetrows::SetField(sheet_, table_, row_, fieldName, value);
}

// Call it once after each record: the first is at row 2, the next at row 3. The last row is 32767;
// stepping past it raises Overflow.
VBool CTblWriter_Excel::MoveNext() { return sheetrows::NextRow(row_); }

void CTblWriter_Excel::EndWriter() { sheet_.reset(); }

namespace {
AutoRegister<CWriterFactory_Excel> r1;
AutoRegister<CDataSetWriter_Excel> r2;
AutoRegister<CTblWriter_Excel> r3;
}  // namespace

}  // namespace morvane
