// morvane_sheets: one data set copied through the spreadsheet families, as a host drives them:
// text files -> Excel workbook -> (read back) -> Excel HTML template workbook.
//
//   morvane_sheets --data <data.xml> --getters <getters.xml> --set <data set> --csv <dir>
//                  --templates <dir> --out <dir> [--codepage <codeset>]
//
// Table T is read from <csv>/T.csv.  Log lines of the component go to standard output.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "automation/automation.h"
#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "keelson/msgservice.h"
#include <morvane/excelreader.h>
#include <morvane/txtreader.h>
#include "scripting/textfile.h"
#include <morvane/excelwriter.h>
#include <morvane/tmplwriter.h>

using namespace automation;
using namespace morvane;

namespace {

// Copies one data set twice: from CSV files into an Excel workbook, then from that workbook into
// an HTML template workbook. Bind turns each configuration file into an object tree, the factories
// take these trees and make cursors and writers, and Copy moves the rows between them as strings,
// field by field. The second stage reads what the first one wrote, so the first writer is ended
// and its factory closed before the workbook is opened.
template <class T>
std::shared_ptr<T> Bind(const std::string& path) {
  auto binder = std::make_shared<CMorvane>();
  Bstr p = FromUtf8(path);
  if (!binder->Init(p)) return nullptr;
  std::shared_ptr<IMorvaneEvent> sink = std::make_shared<CMorvaneEvent_Node2Object>();
  return std::dynamic_pointer_cast<T>(binder->Parser(sink));
}

// Gives the tables in the order of the configuration's list, each turned from a generic item into
// its table type.
std::vector<std::shared_ptr<CXBizDataTable>> Tables(const std::shared_ptr<CXBizDataSet>& ds) {
  std::vector<std::shared_ptr<CXBizDataTable>> out;
  for (auto& e : *ds->get_BizDataTableList()) out.push_back(e.item.ToObjectOf<CXBizDataTable>());
  return out;
}

// Copies every table of the data set from the reader to the writer; prints what the reader
// delivers when show is set.
void Copy(const std::shared_ptr<IDataSetCursor>& reader,
          const std::shared_ptr<IDataSetWriter>& writer, const std::shared_ptr<CXBizDataSet>& ds,
          const std::string& csvDir, bool show) {
  for (auto& table : Tables(ds)) {
    Bstr name = table->get_name();
    auto cursor = reader->CreateDataTableCursor(name);
    // The cast tells the two stages apart. A text cursor needs a file for each table, while the
    // Excel reader has been given one workbook for the whole set, so csvDir has no effect in the
    // second stage.
    if (auto txt = std::dynamic_pointer_cast<CTblCursor_Txt>(cursor)) {
      // With csvDir in and a table named Orders this is in/Orders.csv. The path has to be set
      // before OpenData.
      Bstr path = FromUtf8(csvDir + "/" + ToUtf8(name) + ".csv");
      txt->SetImportFilePath(path);
    }
    cursor->OpenData();
    auto tw = writer->GetTableWriter(name);
    // MoveFirst tells whether there is a row at all, so an empty table writes none.
    for (VBool more = cursor->MoveFirst(); more; more = cursor->MoveNext()) {
      std::string line;
      // The configured columns decide what is copied, and both sides are addressed by field name,
      // so reader and writer need not agree on column positions.
      for (auto& e : *table->get_ColumnList()) {
        Bstr field = e.item.ToObjectOf<CXColumn>()->get_name();
        Bstr value = cursor->GetFieldValue(field);
        line += (line.empty() ? "" : " | ") + ToUtf8(value);
        tw->SetFieldValue(field, value);
      }
      // Ends the row just filled. It comes after the fields, so the next round's values go to a
      // new row.
      tw->MoveNext();
      if (show) std::cout << "  " << ToUtf8(name) << ": " << line << "\n";
    }
    cursor->CloseData();
  }
}

std::shared_ptr<EventSink> PrintSaves() {
  auto sink = EventSink::New();
  sink->On(u"AfterOutSave", [](Args& a) {
    std::cout << "AfterOutSave " << ToUtf8(a[0].ToBstr()) << " -> " << ToUtf8(a[1].ToBstr())
              << "\n";
  });
  return sink;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  // Arguments are read as name and value pairs. A last name without a value is ignored, and a
  // repeated name keeps its last value.
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* k : {"--data", "--getters", "--set", "--csv", "--templates", "--out"})
    if (!opt.count(k)) {
      std::cerr << "usage: morvane_sheets --data F --getters F --set NAME --csv DIR --templates "
                   "DIR --out DIR "
                   "[--codepage CODESET]\n";
      return 2;
    }
  // Set before any text file is opened, so that it is in force for the CSV files.
  if (opt.count("--codepage")) scripting::SetAnsiCodePage(opt["--codepage"]);
  std::make_shared<CSingletonGlobal>()->SetProcessMsgService(
      std::make_shared<keelson::StreamMsgService>(std::cout));
  try {
    auto data = Bind<CXBizDataSetList>(opt["--data"]);
    auto getters = Bind<CXDataSetGetterList>(opt["--getters"]);
    // Bind gives null when the file does not initialise the binder, and also when the parsed root
    // is of another type than the one asked for.
    if (!data || !getters) {
      std::cerr << "the configurations do not load\n";
      return 1;
    }
    Bstr set = FromUtf8(opt["--set"]);
    auto ds = data->DataSet(set);
    Bstr out = FromUtf8(opt["--out"]);

    std::cout << "--- text files -> Excel workbook\n";
    auto txtFactory = std::make_shared<CCursorFactory_Txt>();
    txtFactory->Init(getters, data);
    auto excelWriters = std::make_shared<CWriterFactory_Excel>();
    excelWriters->Init(out, data);
    auto txt = txtFactory->CreateDataSetCursor(set);
    auto xw =
        std::dynamic_pointer_cast<CDataSetWriter_Excel>(excelWriters->CreateDataSetWriter(set));
    // Advised before StartWriter, so the sink is in place for whatever the writer saves.
    xw->events().Advise(PrintSaves());
    txt->OpenData();
    xw->StartWriter();
    Copy(txt, xw, ds, opt["--csv"], false);
    xw->EndWriter();
    txt->CloseData();
    excelWriters->CloseMe();

    std::cout << "--- Excel workbook -> Excel HTML template\n";
    auto excelFactory = std::make_shared<CCursorFactory_Excel>();
    excelFactory->Init(getters, data);
    auto xr =
        std::dynamic_pointer_cast<CDataSetCursor_Excel>(excelFactory->CreateDataSetCursor(set));
    // Rebuilds the name of the first stage's output from the data set's caption: out o and caption
    // Sales give o/Sales.xls. If the first writer's naming changes, this line has to follow.
    Bstr workbook = out + u"/" + ds->get_caption() + u".xls";
    xr->SetImportFilePath(workbook);
    if (!xr->OpenData()) return 1;
    auto tmplWriters = std::make_shared<CWriterFactory_ExcelHTmpl>();
    Bstr templates = FromUtf8(opt["--templates"]);
    tmplWriters->Init(out, templates, data);
    auto tw =
        std::dynamic_pointer_cast<CDataSetWriter_ExcelHTmpl>(tmplWriters->CreateDataSetWriter(set));
    tw->events().Advise(PrintSaves());
    tw->put_OutFileNamePix(u"html_");
    tw->StartWriter();
    Copy(xr, tw, ds, opt["--csv"], true);
    tw->EndWriter();
    xr->CloseData();
  } catch (const AutomationError& e) {
    std::cerr << "error: " << ToUtf8(e.description()) << "\n";
    return 1;
  }
  return 0;
}
