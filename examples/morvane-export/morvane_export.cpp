// morvane_export: binds a data configuration and a data-source configuration, reads one data
// set through the SQL reader and writes it with the XML writer, as a host drives an export run.
//
//   morvane_export --data <data.xml> --getters <getters.xml> --db <sqlite file> --set <data set>
//                  --out <dir> [--year Y --month M]
//
// The connection string is made from the database file and handed to the connection; it is
// never printed.  A stored-procedure dialog is answered with --year/--month (headless host).
#include <cstring>
#include <glob.h>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "ado/ado.h"
#include "automation/automation.h"
#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "forms/forms.h"
#include "keelson/msgservice.h"
#include <morvane/sqlreader.h>
#include <morvane/xmlwriter.h>

using namespace automation;
using namespace morvane;

namespace {

// Exports one data set from a SQLite database to XML through a cursor reader and an XML writer.
// Run holds both, with a cache of opened cursors, and its methods push rows from one to the other.
// An ordinary data set is written table by table. A split one is driven by its main table: each
// main row is written, followed by the child rows that its keys select, and a new output is begun
// between main rows. Reader and writer must be started before rows are copied; the writer is ended
// before the cursors are closed.
template <class T>
std::shared_ptr<T> Bind(const std::string& path) {
  auto binder = std::make_shared<CMorvane>();
  Bstr p = FromUtf8(path);
  if (!binder->Init(p)) return nullptr;
  std::shared_ptr<IMorvaneEvent> sink = std::make_shared<CMorvaneEvent_Node2Object>();
  return std::dynamic_pointer_cast<T>(binder->Parser(sink));
}

// Takes the first match when several library directories hold the driver. Without a match the
// result is empty, and the connection string then names no driver.
std::string SqliteDriver() {
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc)
    found = g.gl_pathv[0];
  // Called on the failure path too, which works because g starts out zeroed.
  globfree(&g);
  return found;
}

// The data set, reader and writer have to be filled in before any method is called, as none of
// them checks for null.
struct Run {
  std::shared_ptr<CXBizDataSet> dataSet;
  std::shared_ptr<IDataSetCursor> reader;
  std::shared_ptr<IDataSetWriter> writer;
  std::map<Bstr, std::shared_ptr<ITableCursor>> cursors;
  long records = 0;

  std::vector<std::shared_ptr<CXBizDataTable>> Tables() {
    std::vector<std::shared_ptr<CXBizDataTable>> out;
    for (auto& e : *dataSet->get_BizDataTableList())
      out.push_back(e.item.ToObjectOf<CXBizDataTable>());
    return out;
  }
  // Opens a table's cursor at first use and returns the same one afterwards. In split mode a child
  // cursor is therefore opened once and only filtered again for each main row. The cached cursors
  // stay open until main closes them.
  std::shared_ptr<ITableCursor> Cursor(const std::shared_ptr<CXBizDataTable>& t) {
    auto it = cursors.find(t->get_name());
    if (it != cursors.end()) return it->second;
    Bstr n = t->get_name();
    auto c = reader->CreateDataTableCursor(n);
    c->OpenData();
    cursors[n] = c;
    return c;
  }
  // Writes the current row of the cursor: every column, then the writer's MoveNext.  In split
  // mode the record is begun first, so that it joins the current main record.
  bool recordFirst = false;
  void WriteRow(const std::shared_ptr<CXBizDataTable>& t, const std::shared_ptr<ITableCursor>& c) {
    Bstr n = t->get_name();
    auto w = writer->GetTableWriter(n);
    if (recordFirst) w->MoveNext();
    for (auto& e : *t->get_ColumnList()) {
      auto col = e.item.ToObjectOf<CXColumn>();
      Bstr name = col->get_name();
      Bstr value = c->GetFieldValue(name);
      Bstr when = u"XML";
      // The column may change the value for the XML export, so what is written can differ from
      // what the cursor delivered.
      value = col->GetExportFieldValue(when, value);
      w->SetFieldValue(name, value);
    }
    if (!recordFirst) w->MoveNext();
    // Main and child rows count alike: two main rows with three children each make 8 records.
    ++records;
  }
  void WriteAll(const std::shared_ptr<CXBizDataTable>& t) {
    auto c = Cursor(t);
    // Starts from MoveFirst, so an empty table writes nothing.
    for (bool more = c->MoveFirst(); more; more = c->MoveNext()) WriteRow(t, c);
  }
  // The rows of child tables that belong to the current row of the main table.
  void WriteChildren(const std::shared_ptr<CXBizDataTable>& main) {
    auto mainCursor = Cursor(main);
    Bstr mainName = main->get_name();
    for (auto& e : *dataSet->get_RelationshipList()) {
      auto rel = e.item.ToObjectOf<CXRelationShip>();
      // Only direct children of the main table are taken; relationships between other tables are
      // passed over.
      if (rel->get_parent() != mainName) continue;
      auto child = dataSet->Table(rel->get_child());
      // The two lists run in parallel, one entry per key part. If the parent field ID matches the
      // child field OrderID and the main row has ID 7, names holds OrderID and values holds 7.
      std::vector<Bstr> names, values;
      for (auto& k : *rel->get_KeyList()) {
        auto key = k.item.ToObjectOf<CXKey>();
        Bstr parentField = key->get_parent();
        names.push_back(key->get_child());
        // Read from the main cursor's current row, so that cursor must not move until its children
        // have been written.
        values.push_back(mainCursor->GetFieldValue(parentField));
      }
      auto c = Cursor(child);
      c->SetFilter(names, values);
      // There is no MoveFirst here: the loop relies on SetFilter leaving the cursor at the first
      // matching row. When no row matches, EOF is already true and the child table adds nothing.
      for (bool more = !c->get_EOF(); more; more = c->MoveNext()) WriteRow(child, c);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* k : {"--data", "--getters", "--db", "--set", "--out"})
    if (!opt.count(k)) {
      std::cerr << "usage: morvane_export --data F --getters F --db F --set NAME --out DIR [--year "
                   "Y --month M]\n";
      return 2;
    }
  auto log = std::make_shared<keelson::StreamMsgService>(std::cout);
  auto global = std::make_shared<CSingletonGlobal>();
  // Set before the configurations are bound, so that messages from loading them reach standard
  // output too.
  global->SetProcessMsgService(log);
  auto say = [&](const Bstr& line) {
    Bstr l = line;
    log->ShowMsg(l);
  };
  int year = opt.count("--year") ? std::stoi(opt["--year"]) : 2002;
  int month = opt.count("--month") ? std::stoi(opt["--month"]) : 2;
  // Installed before the reader is opened, so that a dialog raised while reading finds its answer.
  // The handler refers to year and month in main, which outlive the export.
  forms::SetDialogHost(std::make_shared<forms::ScriptedDialogHost>([&](const forms::FormSpec& f) {
    std::cout << "dialog \"" << ToUtf8(f.caption) << "\" answered with " << year << "/" << month
              << "\n";
    forms::FormResult r;
    r.clickedButton = u"cmdOK";
    for (auto& c : f.controls) {
      // Each control keeps its own index unless it is one of the two combo boxes, and one entry is
      // added per control, so the results line up with f.controls.
      int32_t idx = c.listIndex;
      // The year list is taken to start at 2002 and the month list at January: 2005 gives index 3,
      // and month 2 gives index 1.
      if (c.name == u"cboYear") idx = year - 2002;
      if (c.name == u"cboMonth") idx = month - 1;
      r.listIndexes.push_back(idx);
    }
    return r;
  }));
  int status = 0;
  try {
    auto data = Bind<CXBizDataSetList>(opt["--data"]);
    auto getters = Bind<CXDataSetGetterList>(opt["--getters"]);
    if (!data || !getters) return 1;
    auto conn = ado::Connection::New();
    conn->put_ConnectionString(
        FromUtf8("Driver=" + SqliteDriver() + ";Database=" + opt["--db"] + ";"));
    auto readers = std::make_shared<CCursorFactory_SqlList>();
    readers->Init(conn, getters, data);
    auto writers = std::make_shared<CWriterFactory_XML>();
    Bstr outDir = FromUtf8(opt["--out"]);
    writers->Init(outDir, data);

    Run run;
    Bstr set = FromUtf8(opt["--set"]);
    run.dataSet = data->DataSet(set);
    run.reader = readers->CreateDataSetCursor(set);
    // The concrete type is kept for AddNewOutWhenSplit in the split loop; run.writer shares the
    // same object through the interface.
    auto writer = std::dynamic_pointer_cast<CDataSetWriter_XML>(writers->CreateDataSetWriter(set));
    run.writer = writer;
    auto sink = EventSink::New();
    sink->On(u"AfterOutSave",
             [&](Args& a) { say(u"saved " + a[0].ToBstr() + u": " + a[1].ToBstr()); });
    writer->events().Advise(sink);
    if (!run.reader->OpenData()) return 1;
    writer->StartWriter();
    auto tables = run.Tables();
    if (run.dataSet->get_IsSplitMainTblRecord()) {
      std::shared_ptr<CXBizDataTable> main;
      for (auto& t : tables)
        if (t->get_MainTableFlag()) main = t;
      if (!main)
        throw AutomationError(ErrorKind::InvalidCall, u"a split data set needs a main table");
      auto c = run.Cursor(main);
      run.recordFirst = true;
      bool first = true;
      for (bool more = c->MoveFirst(); more; more = c->MoveNext()) {
        // The first main row goes to the output that StartWriter began, so three main rows lead to
        // two calls here.
        if (!first) writer->AddNewOutWhenSplit();
        first = false;
        // The main row goes first, because the child records join the record that it begins.
        run.WriteRow(main, c);
        run.WriteChildren(main);
      }
    } else {
      for (auto& t : tables) run.WriteAll(t);
    }
    writer->EndWriter();
    // Closes each cursor opened through the cache, before the reader they came from is closed.
    for (auto& [name, cursor] : run.cursors) cursor->CloseData();
    run.reader->CloseData();
    std::cout << "exported " << run.records << " records of " << opt["--set"] << "\n";
  } catch (const AutomationError& e) {
    // The export stops: the error is logged, and no document of the failed output is written.
    say(u"export failed: " + (e.description().empty() ? FromUtf8(e.what()) : e.description()));
    status = 1;
  }
  // Reached after a finished export and after a caught error alike. The global lets go of the log
  // service before the thread state is released.
  global->SetProcessMsgService(nullptr);
  ReleaseThreadState();
  return status;
}
