// Export of an N-row table: SQLite -> SQL reader -> XML writer (GB2312 interface document),
// against a bare baseline doing the same with the SQLite library and libxml2's xmlTextWriter.
// Each size runs both; the ratio and the growth from N to 2N rows are printed at the end.
#include <benchmark/benchmark.h>

#include <glob.h>
#include <libxml/xmlwriter.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "ado/ado.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include <morvane/sqlreader.h>
#include <morvane/xmlwriter.h>
#include "morvane_bench.h"

using namespace automation;
using namespace morvane;
using morvane_bench::Dir;

namespace {

// Times the export of a generated SQLite table to a GB2312 XML document, once through the morvane
// SQL reader and XML writer and once with SQLite and xmlTextWriter directly. MakeDb prepares one
// database file per row count, which both sides then only read. Configs supplies the query and the
// element names for the component side; the baseline repeats them by hand, so a change to one
// needs the same change in the other. The reporter prints ratios and growth after the last run.
constexpr int kColumns = 10;

std::string Db(int rows) { return Dir() + "/rows" + std::to_string(rows) + ".db"; }

// Builds the table once per size and returns early when its file is already there. The id column
// has no index, so the ORDER BY id on both sides includes a sort.
void MakeDb(int rows) {
  std::string path = Db(rows);
  if (std::filesystem::exists(path)) return;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string create = "CREATE TABLE t (id INTEGER";
  for (int c = 1; c < kColumns; ++c) create += ", c" + std::to_string(c) + " TEXT";
  create += ")";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  // One transaction around all the inserts avoids a commit, with its disk sync, for each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::string insert = "INSERT INTO t VALUES (?";
  for (int c = 1; c < kColumns; ++c) insert += ", ?";
  insert += ")";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
  for (int r = 0; r < rows; ++r) {
    sqlite3_bind_int(st, 1, r);
    for (int c = 1; c < kColumns; ++c) {
      std::string v = (c % 3 == 0 ? "名称" : "value-") + std::to_string(r * c);
      // Parameters count from 1, so column c binds at c + 1. SQLITE_TRANSIENT makes SQLite copy
      // the text, because v is gone before sqlite3_step runs. Row 7 gets value-14 in c2 and 名称21
      // in c3.
      sqlite3_bind_text(st, c + 1, v.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Returns the first match for the SQLite ODBC driver, the wildcard standing for one folder level,
// or an empty string when nothing matches.
std::string Driver() {
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc)
    found = g.gl_pathv[0];
  globfree(&g);
  return found;
}

// Widens character by character, which is enough for the ASCII digits that std::to_string yields.
Bstr Num(int i) {
  std::string s = std::to_string(i);
  return Bstr(s.begin(), s.end());
}

// Holds two parallel trees: data gives the columns and XML names, getters leads from set Bench
// through table T and cursor SqlList to the query. The names Bench and T appear in both and are
// what ExportOnce asks for. The column names must match those MakeDb creates, id and c1 to c9.
struct Configs {
  std::shared_ptr<CXBizDataSetList> data = std::make_shared<CXBizDataSetList>();
  std::shared_ptr<CXDataSetGetterList> getters = std::make_shared<CXDataSetGetterList>();
  std::shared_ptr<CXBizDataTable> table;
  Configs() {
    auto ds = std::make_shared<CXBizDataSet>();
    ds->put_name(u"Bench");
    ds->put_xmlName(u"BENCH");
    table = std::make_shared<CXBizDataTable>();
    table->put_name(u"T");
    table->put_xmlName(u"row");
    for (int c = 0; c < kColumns; ++c) {
      auto col = std::make_shared<CXColumn>();
      col->put_name(c == 0 ? Bstr(u"id") : u"c" + Num(c));
      table->AppendList_Column(col);
    }
    ds->AppendList_bizDataTable(table);
    data->AppendList_bizDataSet(ds);
    auto sql = std::make_shared<CXSql>();
    sql->put_name(u"all");
    sql->put_Text(u"SELECT * FROM t ORDER BY id");
    auto cfg = std::make_shared<CXTblCursorCfg>();
    cfg->put_name(u"SqlList");
    cfg->AppendList_Sql(sql);
    auto tg = std::make_shared<CXDataTableGetter>();
    tg->put_name(u"T");
    tg->AppendList_TblCursorCfg(cfg);
    auto g = std::make_shared<CXDataSetGetter>();
    g->put_name(u"Bench");
    g->AppendList_DataTableGetter(tg);
    getters->AppendList_DataSetGetter(g);
  }
};

// Does one complete export, from a new connection to the closed cursors, so each timed iteration
// pays for the set-up just as the baseline reopens its database. The data set cursor is opened
// before the table cursor is requested from it, and the writer is ended before both cursors are
// closed.
void ExportOnce(int rows, Configs& cfg, const std::vector<Bstr>& names) {
  {
    auto conn = ado::Connection::New();
    conn->put_ConnectionString(FromUtf8("Driver=" + Driver() + ";Database=" + Db(rows) + ";"));
    auto readers = std::make_shared<CCursorFactory_SqlList>();
    readers->Init(conn, cfg.getters, cfg.data);
    auto writers = std::make_shared<CWriterFactory_XML>();
    Bstr dir = FromUtf8(Dir());
    writers->Init(dir, cfg.data);
    Bstr set = u"Bench", tbl = u"T";
    auto reader = readers->CreateDataSetCursor(set);
    auto writer = writers->CreateDataSetWriter(set);
    reader->OpenData();
    writer->StartWriter();
    auto cursor = reader->CreateDataTableCursor(tbl);
    cursor->OpenData();
    morvane_bench::CopyRows(cursor, writer->GetTableWriter(tbl), names);
    writer->EndWriter();
    cursor->CloseData();
    reader->CloseData();
  }
}

std::vector<Bstr> ColumnNames(Configs& cfg) {
  std::vector<Bstr> names;
  for (auto& e : *cfg.table->get_ColumnList())
    names.push_back(e.item.ToObjectOf<CXColumn>()->get_name());
  return names;
}

void BM_Morvane(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeDb(rows);
  Configs cfg;
  auto names = ColumnNames(cfg);
  for (auto _ : state) ExportOnce(rows, cfg, names);
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Baseline(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeDb(rows);
  std::string out = Dir() + "/baseline.xml";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Db(rows).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t ORDER BY id", -1, &st, nullptr);
    xmlTextWriterPtr w = xmlNewTextWriterFilename(out.c_str(), 0);
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "\t");
    xmlTextWriterStartDocument(w, "1.0", "GB2312", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "zninterface");
    xmlTextWriterWriteAttribute(w, BAD_CAST "roottag", BAD_CAST "BENCH");
    for (const char* a : {"billtype", "docid"})
      xmlTextWriterWriteAttribute(w, BAD_CAST a, BAD_CAST "");
    xmlTextWriterWriteAttribute(w, BAD_CAST "receiver", BAD_CAST "q4");
    for (const char* a : {"sender", "proc", "codeexchanged", "exportneedexch"})
      xmlTextWriterWriteAttribute(w, BAD_CAST a, BAD_CAST "");
    xmlTextWriterWriteAttribute(w, BAD_CAST "version", BAD_CAST "2.0");
    // Same element name as the roottag attribute above and the xmlName of the set in Configs.
    xmlTextWriterStartElement(w, BAD_CAST "BENCH");
    int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      xmlTextWriterStartElement(w, BAD_CAST "row");
      for (int c = 0; c < cols; ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        // sqlite3_column_text also converts the integer id to text. It returns null for a NULL
        // column, which is replaced by an empty string so that the element still has content to
        // write.
        xmlTextWriterWriteElement(w, BAD_CAST sqlite3_column_name(st, c), v ? v : BAD_CAST "");
      }
      xmlTextWriterEndElement(w);
    }
    // Closes the elements still open, BENCH and zninterface, so they need no end calls of their
    // own. Freeing the writer then flushes and closes the file, still within the timed iteration.
    xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// The larger size is the figure (30,000 rows); the smaller shows the growth.  One parent holds
// at most 32,767 records, so the sizes stay below that.
int Rows() { return bench::ShortRun() ? 2500 : 15000; }

class RatioReporter : public morvane_bench::TimesReporter {
 public:
  // Runs after the reports are in, so the times for both sizes are stored. Growth divides the time
  // at 2n by that at n: 300 ms over 150 ms prints 2.00.
  void Finalize() override {
    ConsoleReporter::Finalize();
    int n = Rows();
    auto t = [&](const char* name, int rows) { return Time(name, rows); };
    for (int rows : {n, 2 * n})
      std::printf("morvane_sql %d rows: SQL reader + XML writer / SQLite + xmlTextWriter = %.2f\n",
                  rows, t("BM_Morvane", rows) / t("BM_Baseline", rows));
    std::printf("morvane_sql growth from %d to %d rows: %.2f (linear: 2.00), baseline %.2f\n", n,
                2 * n, t("BM_Morvane", 2 * n) / t("BM_Morvane", n),
                t("BM_Baseline", 2 * n) / t("BM_Baseline", n));
  }
};

}  // namespace

int main(int argc, char** argv) {
  int n = Rows();
  {
    // Warm-up outside the figures: first loads of the drivers and the encoder's table.
    MakeDb(100);
    // This configuration lives only for the warm-up; BM_Morvane builds its own before its loop.
    Configs cfg;
    ExportOnce(100, cfg, ColumnNames(cfg));
  }
  benchmark::RegisterBenchmark("BM_Morvane", BM_Morvane)
      ->Arg(n)
      ->Arg(2 * n)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_Baseline", BM_Baseline)
      ->Arg(n)
      ->Arg(2 * n)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return morvane_bench::RunAndClean<RatioReporter>(argc, argv);
}
