/*
 * Writes a configured data set into documents built by the stencilo library from a template
 * directory, with one sheet per configured table. The factory keeps the directories, the data
 * configuration and one outer stencilo object, and passes them to the data-set writers it creates.
 * A data-set writer opens a document in StartWriter and gives each table a table writer, through
 * which callers set fields and move from row to row. AddNewOutWhenSplit finishes the current
 * document and opens the next one; EndWriter finishes the last. Init has to come before
 * StartWriter, and StartWriter before a table writer is fetched.
 */
#include <morvane/tmplwriter.h>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>
#include "writers/sheetrows.h"

namespace morvane {

using namespace automation;

// ---- CWriterFactory_ExcelHTmpl ------------------------------------------------------------

const ClassInfo& CWriterFactory_ExcelHTmpl::Info() {
  // Built on the first call and shared by later ones; the language makes this initialisation safe
  // against concurrent first calls.
  static const ClassInfo info =
      ClassBuilder<CWriterFactory_ExcelHTmpl>(
          u"CWriterFactory_ExcelHTmpl", u"Morvane.CWriterFactory_ExcelHTmpl",
          u"{66F117B1-B7D9-40C4-80B1-DB6761B3B78F}", u"{7C8467F9-63A9-4156-ABB4-FB1F80759080}")
          .Method(u"Init", 0x60030002, 3,
                  [](CWriterFactory_ExcelHTmpl& f, Args& a) {
                    // The arguments become named variables because Init takes non-const
                    // references, which cannot bind to temporaries.
                    BstrArg dir(a[0]);
                    BstrArg tmpl(a[1]);
                    auto cfg = a[2].ToObjectOf<CXBizDataSetList>();
                    f.Init(dir, tmpl, cfg);
                    return Variant();
                  })
          .Get(u"outDir", 0x68030001,
               [](CWriterFactory_ExcelHTmpl& f) { return Variant(f.get_outDir()); })
          .Let(u"outDir", 0x68030001,
               [](CWriterFactory_ExcelHTmpl& f, Variant& v) { f.put_outDir(v.ToBstr()); })
          .Build();
  return info;
}

void CWriterFactory_ExcelHTmpl::Init(Bstr& outDir, Bstr& tmplDir,
                                     std::shared_ptr<CXBizDataSetList>& dataCfg) {
  outDir_ = outDir;
  tmplDir_ = tmplDir;
  dataCfg_ = dataCfg;
  // A call to Init makes a new outer object, and CreateDataSetWriter passes the current one to the
  // writers it creates from then on.
  outer_ = stencilo::StenciloOuter::New();
  outer_->SetTemplateDir(tmplDir);
}

Bstr CWriterFactory_ExcelHTmpl::get_name() { return u"ExcelHTmpl"; }

std::shared_ptr<IDataSetWriter> CWriterFactory_ExcelHTmpl::CreateDataSetWriter(Bstr& dataSetName) {
  // dataCfg_ is null until Init has been given a configuration, so this reports the missing call
  // instead of dereferencing null.
  if (!dataCfg_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer factory has no data configuration");
  auto w = std::make_shared<CDataSetWriter_ExcelHTmpl>();
  auto ds = dataCfg_->DataSet(dataSetName);
  w->Init(outer_, outDir_, tmplDir_, ds);
  return w;
}

// ---- CDataSetWriter_ExcelHTmpl ------------------------------------------------------------

const ClassInfo& CDataSetWriter_ExcelHTmpl::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetWriter_ExcelHTmpl>(
          u"CDataSetWriter_ExcelHTmpl", u"Morvane.CDataSetWriter_ExcelHTmpl",
          u"{0C2B64E3-43E2-4BCE-810D-143284463FA6}", u"{53C1F278-7298-4404-BA44-D04FEDC345AD}")
          .Let(u"OutFileNamePix", 0x68030000,
               [](CDataSetWriter_ExcelHTmpl& w, Variant& v) { w.put_OutFileNamePix(v.ToBstr()); })
          .Method(u"Init", 0x60030002, 4,
                  [](CDataSetWriter_ExcelHTmpl& w, Args& a) {
                    auto outer = a[0].ToObjectOf<stencilo::StenciloOuter>();
                    BstrArg dir(a[1]);
                    BstrArg tmpl(a[2]);
                    auto cfg = a[3].ToObjectOf<CXBizDataSet>();
                    w.Init(outer, dir, tmpl, cfg);
                    return Variant();
                  })
          .Build();
  return info;
}

CDataSetWriter_ExcelHTmpl::CDataSetWriter_ExcelHTmpl()
    : tableWriters_(scripting::Dictionary::New()) {}

void CDataSetWriter_ExcelHTmpl::Init(std::shared_ptr<stencilo::StenciloOuter>& excelTmplOuter,
                                     Bstr& outDir, Bstr& tmplDir,
                                     std::shared_ptr<CXBizDataSet>& dataCfg) {
  outer_ = excelTmplOuter;
  outDir_ = outDir;
  tmplDir_ = tmplDir;
  dataSet_ = dataCfg;
  // The prefix is derived from the data set, so dataSet_ has to be assigned first. It also
  // replaces a prefix set earlier, so put_OutFileNamePix belongs after Init.
  prefix_ = sheetrows::OutputPrefix(dataSet_, Bstr());
}

void CDataSetWriter_ExcelHTmpl::put_OutFileNamePix(const Bstr& value) {
  // OpenDocument reads the prefix when it builds a name, so a new value applies to the next
  // document opened and does not rename the current one.
  prefix_ = sheetrows::OutputPrefix(dataSet_, value);
}

void CDataSetWriter_ExcelHTmpl::StartWriter() {
  split_ = 0;
  OpenDocument();
}

void CDataSetWriter_ExcelHTmpl::OpenDocument() {
  if (!dataSet_ || !outer_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The writer is not initialised");
  // The table names are added again below, and a scripting dictionary refuses a key it already
  // holds, so the writers of the previous document have to go first.
  ClearObjectDictionary(tableWriters_);
  Bstr name = prefix_ + sheetrows::SplitSuffix(split_);
  // The complete name, split suffix included, is checked before a document is created under it.
  CheckOutputName(name);
  Bstr caption = dataSet_->get_caption();
  auto document = outer_->CreateDocument(name, caption);
  document->SetOutDir(outDir_);
  auto self = selfAs<CDataSetWriter_ExcelHTmpl>();
  for (auto& e : *dataSet_->get_BizDataTableList()) {
    auto table = e.item.ToObjectOf<CXBizDataTable>();
    Bstr tname = table->get_name();
    Bstr tcaption = table->get_caption();
    auto sheet = document->SheetOf(tname, tcaption);
    auto w = std::make_shared<CTblWriter_ExcelHTmpl>();
    w->Init(self, sheet, table);
    tableWriters_->Add(tname, Variant(w));
    w->StartWriter();
  }
  // Assigned last, so document_ changes only after the table writers have all been started.
  document_ = document;
}

void CDataSetWriter_ExcelHTmpl::CloseDocument() {
  if (!document_) throw AutomationError(ErrorKind::ObjectNotSet, u"No document is open");
  // Table writers are ended before saving, while the document is still open. The event comes last,
  // so its handlers run after the document has been saved and closed.
  sheetrows::EndTableWriters<CTblWriter_ExcelHTmpl>(tableWriters_);
  document_->Save();
  document_->Close();
  Bstr path = document_->FullPath();
  sheetrows::RaiseAfterOutSave(events_, dataSet_, path);
}

std::shared_ptr<ITableWriter> CDataSetWriter_ExcelHTmpl::GetTableWriter(Bstr& tblName) {
  // The writer found belongs to the current document. After AddNewOutWhenSplit callers have to
  // fetch it again, because OpenDocument makes new ones.
  return tableWriters_->ItemAs<CTblWriter_ExcelHTmpl>(tblName);
}

void CDataSetWriter_ExcelHTmpl::AddNewOutWhenSplit() {
  CloseDocument();
  // OpenDocument takes the name suffix from split_, so the counter has to move between closing one
  // document and opening the next.
  sheetrows::NextSplit(split_);
  OpenDocument();
}

void CDataSetWriter_ExcelHTmpl::EndWriter() { CloseDocument(); }

void CDataSetWriter_ExcelHTmpl::CancelOutput() { cancelled_ = true; }

// ---- CTblWriter_ExcelHTmpl ----------------------------------------------------------------

const ClassInfo& CTblWriter_ExcelHTmpl::Info() {
  static const ClassInfo info =
      sheetrows::TableWriterInfo<CTblWriter_ExcelHTmpl, CDataSetWriter_ExcelHTmpl,
                                 stencilo::StenciloSheet>(ClassBuilder<CTblWriter_ExcelHTmpl>(
          u"CTblWriter_ExcelHTmpl", u"Morvane.CTblWriter_ExcelHTmpl",
          u"{817A3162-2BFC-4C63-83DC-5D4009589FCD}", u"{412D4F20-1AB3-4D60-96A8-2288B0E03411}"));
  return info;
}

void CTblWriter_ExcelHTmpl::Init(const std::shared_ptr<CDataSetWriter_ExcelHTmpl>& dataSetWriter,
                                 stencilo::SheetRef& worksheet,
                                 std::shared_ptr<CXBizDataTable>& tblCfg) {
  writer_ = dataSetWriter;
  sheet_ = worksheet;
  table_ = tblCfg;
}

// row_ is the row position shared by StartTable, SetField and NextRow: it is passed to all three,
// so fields set between two MoveNext calls use the same position.
void CTblWriter_ExcelHTmpl::StartWriter() { sheetrows::StartTable(sheet_, table_, row_); }

void CTblWriter_ExcelHTmpl::SetFieldValue(Bstr& fieldName, Bstr& value) {
  sheetrows::SetField(sheet_, table_, row_, fieldName, value);
}

VBool CTblWriter_ExcelHTmpl::MoveNext() { return sheetrows::NextRow(row_); }

// Gives up the reference to the sheet; fields can no longer be set until Init supplies another
// one.
void CTblWriter_ExcelHTmpl::EndWriter() { sheet_.reset(); }

namespace {
AutoRegister<CWriterFactory_ExcelHTmpl> r1;
AutoRegister<CDataSetWriter_ExcelHTmpl> r2;
AutoRegister<CTblWriter_ExcelHTmpl> r3;
}  // namespace

}  // namespace morvane
