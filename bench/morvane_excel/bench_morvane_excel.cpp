// N rows x 10 columns: text file -> text reader -> Excel writer, and that workbook -> Excel
// reader, each against a bare baseline doing the same work with the libraries directly.  Each
// size runs all four; the ratios and the growth from N to 2N rows are printed at the end.
#include <benchmark/benchmark.h>

#include <libxml/xmlreader.h>
#include <stdlib.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include <morvane/excelreader.h>
#include <morvane/txtreader.h>
#include "scripting/textfile.h"
#include <morvane/excelwriter.h>
#include "morvane_bench.h"

using namespace automation;
using namespace morvane;
using morvane_bench::Dir;

namespace {

// Times generated rows on their way from CSV to workbook and back through the morvane components,
// beside the same work done directly with libxlsxwriter, libzip and libxml2. Files in the shared
// scratch folder link the benchmarks: MakeCsv writes the input, TxtToExcel turns it into
// bench.xls, and both reading benchmarks open that workbook, building it first if it is absent.
// Configs describes the table that the component readers and writers agree on. The reporter's base
// class collects the times, and Finalize turns them into ratios.
constexpr int kColumns = 10;

std::string Csv(int rows) { return Dir() + "/rows" + std::to_string(rows) + ".csv"; }
std::string OutDir(int rows) { return Dir() + "/out" + std::to_string(rows); }

// Writes the input once per size; later calls with the same row count find the file and return at
// once. OutDir is created only here, so this must run before anything is written to that folder.
void MakeCsv(int rows) {
  std::string path = Csv(rows);
  if (std::filesystem::exists(path)) return;
  std::filesystem::create_directory(OutDir(rows));
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << "c" << c;
  out << "\r\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      out << (c ? "," : "");
      // Columns 1, 5 and 9 carry a comma and a doubled quote: row 7 holds "q,7""x", which reads
      // back as q,7"x. In the other columns row 7 gives 名称7 in column 0 and value-21 in column 2.
      if (c % 4 == 1)
        out << "\"q," << r << "\"\"x\"";
      else
        out << (c % 3 == 0 ? "名称" : "value-") << r * (c + 1);
    }
    out << "\r\n";
  }
}

// Describes data set Bench with table T and columns c0 to c9; the getter list carries an entry
// under the same set name. TxtToExcel and ReadExcel ask for the set and table by these names, so
// they must change together.
struct Configs {
  std::shared_ptr<CXBizDataSetList> data = std::make_shared<CXBizDataSetList>();
  std::shared_ptr<CXDataSetGetterList> getters = std::make_shared<CXDataSetGetterList>();
  std::shared_ptr<CXBizDataTable> table;
  std::vector<Bstr> names;
  Configs() {
    auto ds = std::make_shared<CXBizDataSet>();
    ds->put_name(u"Bench");
    // The workbook is later opened as bench.xls, spelled like this caption and not like the name
    // Bench.
    ds->put_caption(u"bench");
    table = std::make_shared<CXBizDataTable>();
    table->put_name(u"T");
    table->put_caption(u"t");
    for (int c = 0; c < kColumns; ++c) {
      auto col = std::make_shared<CXColumn>();
      col->put_name(FromUtf8("c" + std::to_string(c)));
      col->put_caption(col->get_name());
      names.push_back(col->get_name());
      table->AppendList_Column(col);
    }
    ds->AppendList_bizDataTable(table);
    data->AppendList_bizDataSet(ds);
    auto g = std::make_shared<CXDataSetGetter>();
    g->put_name(u"Bench");
    getters->AppendList_DataSetGetter(g);
  }
};

void TxtToExcel(int rows, Configs& cfg) {
  auto readers = std::make_shared<CCursorFactory_Txt>();
  readers->Init(cfg.getters, cfg.data);
  auto writers = std::make_shared<CWriterFactory_Excel>();
  Bstr dir = FromUtf8(OutDir(rows));
  writers->Init(dir, cfg.data);
  Bstr set = u"Bench", tbl = u"T";
  auto reader = readers->CreateDataSetCursor(set);
  auto writer = writers->CreateDataSetWriter(set);
  reader->OpenData();
  writer->StartWriter();
  // The cast reaches SetImportFilePath on the concrete text cursor; the path has to be set before
  // OpenData.
  auto cursor = std::dynamic_pointer_cast<CTblCursor_Txt>(reader->CreateDataTableCursor(tbl));
  Bstr path = FromUtf8(Csv(rows));
  cursor->SetImportFilePath(path);
  cursor->OpenData();
  morvane_bench::CopyRows(cursor, writer->GetTableWriter(tbl), cfg.names);
  writer->EndWriter();
  cursor->CloseData();
}

// Reads each configured field of every row and returns the total text length, so the result
// depends on the values read. The path is set on the data set cursor here, not on the table cursor
// as in TxtToExcel. A table without rows gives 0.
size_t ReadExcel(int rows, Configs& cfg) {
  auto readers = std::make_shared<CCursorFactory_Excel>();
  readers->Init(cfg.getters, cfg.data);
  Bstr set = u"Bench", tbl = u"T";
  auto reader = std::dynamic_pointer_cast<CDataSetCursor_Excel>(readers->CreateDataSetCursor(set));
  Bstr path = FromUtf8(OutDir(rows) + "/bench.xls");
  reader->SetImportFilePath(path);
  reader->OpenData();
  auto cursor = reader->CreateDataTableCursor(tbl);
  cursor->OpenData();
  size_t chars = 0;
  for (bool more = cursor->MoveFirst(); more; more = cursor->MoveNext())
    for (auto& n0 : cfg.names) {
      Bstr n = n0;
      chars += cursor->GetFieldValue(n).size();
    }
  reader->CloseData();
  return chars;
}

void BM_TxtToExcel(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeCsv(rows);
  Configs cfg;
  for (auto _ : state) TxtToExcel(rows, cfg);
  state.SetItemsProcessed(state.iterations() * rows);
}

// Bare: read lines, split at commas (quotes honoured), write every cell with libxlsxwriter.
void BM_TxtToExcelBaseline(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeCsv(rows);
  std::string out = OutDir(rows) + "/baseline.xlsx";
  for (auto _ : state) {
    std::FILE* f = std::fopen(Csv(rows).c_str(), "rb");
    lxw_workbook* wb = workbook_new(out.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "{T}t");
    char line[4096];
    lxw_row_t r = 0;
    while (std::fgets(line, sizeof line, f)) {
      std::string field;
      lxw_col_t c = 0;
      bool quoted = false;
      // Commas split only outside quotes, and a doubled quote inside them yields one. The quote
      // state starts afresh on each line, which suits generated fields without line breaks.
      for (char* p = line; *p && *p != '\r' && *p != '\n'; ++p) {
        if (*p == '"') {
          if (quoted && p[1] == '"')
            field.push_back(*++p);
          else
            quoted = !quoted;
        } else if (*p == ',' && !quoted) {
          worksheet_write_string(ws, r, c++, field.c_str(), nullptr);
          field.clear();
        } else {
          field.push_back(*p);
        }
      }
      // No comma follows the last field, so it is written here; after nine separators c is 9, the
      // tenth column.
      worksheet_write_string(ws, r++, c, field.c_str(), nullptr);
    }
    std::fclose(f);
    // libxlsxwriter assembles and writes the file on close, so this belongs inside the timed loop.
    workbook_close(wb);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_ReadExcel(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeCsv(rows);
  Configs cfg;
  // A filter may leave out BM_TxtToExcel, so the workbook can be absent; building it before the
  // loop keeps that cost out of the reading time.
  if (!std::filesystem::exists(OutDir(rows) + "/bench.xls")) TxtToExcel(rows, cfg);
  for (auto _ : state) benchmark::DoNotOptimize(ReadExcel(rows, cfg));
  state.SetItemsProcessed(state.iterations() * rows);
}

int ReadPart(void* ctx, char* buf, int len) {
  return int(zip_fread(static_cast<zip_file_t*>(ctx), buf, zip_uint64_t(len)));
}
// Leaves the entry open, because the benchmark closes it with zip_fclose after freeing the reader.
int ClosePart(void*) { return 0; }

// Bare: stream the shared strings and the sheet of the same workbook, keeping every text.
void BM_ReadExcelBaseline(benchmark::State& state) {
  int rows = int(state.range(0));
  MakeCsv(rows);
  Configs cfg;
  std::string path = OutDir(rows) + "/bench.xls";
  if (!std::filesystem::exists(path)) TxtToExcel(rows, cfg);
  for (auto _ : state) {
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    std::vector<std::string> strings;
    size_t cells = 0;
    for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
      zip_file_t* f = zip_fopen(z, part, 0);
      if (!f) continue;
      xmlTextReaderPtr r =
          xmlReaderForIO(ReadPart, ClosePart, f, nullptr, nullptr, XML_PARSE_NONET);
      while (xmlTextReaderRead(r) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_TEXT) {
          const xmlChar* v = xmlTextReaderConstValue(r);
          // Index 3 is s in xl/sharedStrings.xml and w in xl/worksheets/sheet1.xml. Shared strings
          // are copied, since the reader's value does not outlast the next read; sheet texts are
          // only counted.
          if (part[3] == 's')
            strings.emplace_back(reinterpret_cast<const char*>(v));
          else
            ++cells;
        }
      }
      xmlFreeTextReader(r);
      zip_fclose(f);
    }
    zip_discard(z);
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// One sheet holds at most 32,766 records below its captions, so the sizes stay below that.
int Rows() { return bench::ShortRun() ? 2000 : 12000; }

class RatioReporter : public morvane_bench::TimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    int n = Rows();
    auto t = [&](const std::string& name, int rows) { return Time(name, rows); };
    for (const char* name : {"BM_TxtToExcel", "BM_ReadExcel"}) {
      for (int rows : {n, 2 * n})
        std::printf("morvane_excel %s %d rows: component / bare libraries = %.2f\n", name, rows,
                    t(name, rows) / t(std::string(name) + "Baseline", rows));
      std::printf(
          "morvane_excel %s growth from %d to %d rows: %.2f (linear: 2.00), baseline %.2f\n", name,
          n, 2 * n, t(name, 2 * n) / t(name, n),
          t(std::string(name) + "Baseline", 2 * n) / t(std::string(name) + "Baseline", n));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  scripting::SetAnsiCodePage("UTF-8");
  int n = Rows();
  // The writing benchmarks are registered ahead of the reading ones, so in a full run the workbook
  // exists before reading starts.
  for (auto* b : {benchmark::RegisterBenchmark("BM_TxtToExcel", BM_TxtToExcel),
                  benchmark::RegisterBenchmark("BM_TxtToExcelBaseline", BM_TxtToExcelBaseline),
                  benchmark::RegisterBenchmark("BM_ReadExcel", BM_ReadExcel),
                  benchmark::RegisterBenchmark("BM_ReadExcelBaseline", BM_ReadExcelBaseline)})
    b->Arg(n)->Arg(2 * n)->Unit(benchmark::kMillisecond)->Iterations(2);
  return morvane_bench::RunAndClean<RatioReporter>(argc, argv);
}
