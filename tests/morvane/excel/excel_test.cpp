/*
 * Drives the Excel writer and reader classes end to end. A factory bound to XML configuration
 * creates a data set writer, its table writers fill one sheet per table, and the saved workbook is
 * then opened either directly through tabulo or through the Excel cursors. The fixture supplies a
 * temporary output folder, the bound configurations and a log capture, so file names, save events
 * and log lines are compared exactly. Reading has a fixed order: set the import path, open the
 * data set, create a table cursor, open that, then move. Layouts the writer would not produce are
 * built cell by cell.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "excelhelper.h"
#include <morvane/excelreader.h>
#include <morvane/excelwriter.h>

#include <qxtest/files.h>

using namespace automation;
using namespace morvane;
using mvexcel::KindOf;
using mvexcel::Saved;

namespace {

// GoogleTest constructs a new fixture object for every test, so the folder, log and configurations
// are not shared between tests.
class ExcelFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    data = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("data.xml"));
    getters = mvtest::Bind<CXDataSetGetterList>(mvtest::Fixture("getters.xml"));
  }
  // Output goes straight into the temporary folder, which lets dir.Names() list exactly what a
  // test produced.
  std::shared_ptr<CWriterFactory_Excel> WriterFactory() {
    auto f = std::make_shared<CWriterFactory_Excel>();
    Bstr out = FromUtf8(dir.path());
    f->Init(out, data);
    return f;
  }
  // Hands back a cursor for Orders that has its path but is not open yet. Callers run OpenData
  // themselves, so a refused file can be tested through the same helper.
  std::shared_ptr<CDataSetCursor_Excel> Reader(const std::string& file) {
    auto f = std::make_shared<CCursorFactory_Excel>();
    f->Init(getters, data);
    EXPECT_EQ(f->get_name(), u"Excel");
    Bstr n = u"Orders";
    auto ds = std::dynamic_pointer_cast<CDataSetCursor_Excel>(f->CreateDataSetCursor(n));
    Bstr p = FromUtf8(file);
    ds->SetImportFilePath(p);
    return ds;
  }
  static std::shared_ptr<ITableCursor> Table(const std::shared_ptr<IDataSetCursor>& ds,
                                             const char16_t* name) {
    Bstr n = name;
    return ds->CreateDataTableCursor(n);
  }
  // Writes into the writer's current row; the row changes only when the caller runs MoveNext.
  static void Set(const std::shared_ptr<ITableWriter>& w, const char16_t* field,
                  const std::string& value) {
    Bstr f = field, v = FromUtf8(value);
    w->SetFieldValue(f, v);
  }
  // Gives empty text before the table is open as well as for an empty cell, so a result of ""
  // alone does not tell the two apart.
  static std::string Get(const std::shared_ptr<ITableCursor>& t, const char16_t* field) {
    Bstr f = field;
    return ToUtf8(t->GetFieldValue(f));
  }
  static std::shared_ptr<ITableWriter> Writer(const std::shared_ptr<IDataSetWriter>& w,
                                              const char16_t* table) {
    Bstr n = table;
    return w->GetTableWriter(n);
  }
  // A workbook made directly: the sheet "{Head}..." with the given rows (row 1 first).
  std::string Workbook(const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    auto app = tabulo::TabuloApp::New();
    Bstr path = FromUtf8(dir / name);
    int16_t one = 1;
    auto wb = app->CreateWorkbook(path, one);
    auto s = wb->SheetByIndex(one);
    // The same sheet name that the writer produces for table Head, so the reader can match the
    // sheet to the table.
    Bstr sheetName = FromUtf8("{Head}表头");
    s->SetSheetName(sheetName);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c) {
        // Cells count from 1 and use 16-bit indexes: rows[0] becomes row 1, the captions, and
        // rows[32766] becomes row 32767, the largest value that fits.
        int16_t rr = int16_t(r + 1), cc = int16_t(c + 1);
        Bstr t = FromUtf8(rows[r][c]);
        s->SetCellText(rr, cc, t);
      }
    // The target was already given to CreateWorkbook, and that is the path returned to the caller.
    Bstr none;
    wb->Save(none);
    return dir / name;
  }

  mvtest::LogCapture log;
  mvexcel::TempDir dir;
  std::shared_ptr<CXBizDataSetList> data;
  std::shared_ptr<CXDataSetGetterList> getters;
};

// Follows one writer through its whole life: refused before the start, two tables filled, a split,
// the end, and then the first file read back to the same records.
TEST_F(ExcelFamily, WritesOneWorkbookPerOutputAndReadsItBack) {
  auto factory = WriterFactory();
  EXPECT_EQ(factory->get_name(), u"Excel");
  Bstr n = u"Orders";
  auto w = std::dynamic_pointer_cast<CDataSetWriter_Excel>(factory->CreateDataSetWriter(n));
  ASSERT_TRUE(w);
  // Connected before StartWriter, so the saves caused by both the split and the end are recorded.
  auto saves = mvexcel::RecordSaves(w->events());
  EXPECT_EQ(KindOf([&] { w->EndWriter(); }), ErrorKind::ObjectNotSet);  // not started
  EXPECT_EQ(KindOf([&] { w->AddNewOutWhenSplit(); }), ErrorKind::ObjectNotSet);
  w->StartWriter();
  auto head = Writer(w, u"Head");
  EXPECT_EQ(KindOf([&] { Writer(w, u"head"); }), ErrorKind::KeyNotFound);  // names match exactly
  // Values that a cell could easily change: an apostrophe, leading zeros, non-ASCII text, and text
  // that looks like a formula. They are compared unchanged after reading back.
  const std::vector<std::pair<std::string, std::string>> records = {
      {"Ann", "5"}, {"x'y", "007"}, {"中文", "=1+1"}};
  for (auto& [name, qty] : records) {
    Set(head, u"qty", qty);  // order of the calls does not matter, the sort index does
    Set(head, u"name", name);
    // A table writer answers False here even though it has advanced, so the result is no sign of
    // failure.
    EXPECT_EQ(head->MoveNext(), VFalse);
  }
  EXPECT_EQ(KindOf([&] { Set(head, u"nosuch", "1"); }), ErrorKind::KeyNotFound);
  auto lines = Writer(w, u"Lines");
  Set(lines, u"code", "L1");
  Set(lines, u"note", "n");
  lines->MoveNext();
  // Finishes and saves the first workbook and begins a second one. Table writers fetched earlier
  // belong to the first, so Head has to be fetched again before more is written.
  w->AddNewOutWhenSplit();
  EXPECT_EQ(KindOf([&] { Set(head, u"name", "late"); }),
            ErrorKind::ObjectNotSet);  // ended with its workbook
  auto head2 = Writer(w, u"Head");
  Set(head2, u"name", "second file");
  w->EndWriter();
  // One start and one quit cover both workbooks. CloseMe then quits once more, although EndWriter
  // has already done so.
  auto app = factory->excelApp();
  EXPECT_EQ(app->startCount(), 1);  // not started again for the split
  EXPECT_EQ(app->quitCount(), 1);
  factory->CloseMe();
  EXPECT_EQ(app->quitCount(), 2);

  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"订单.xls", "订单_1.xls"}));
  EXPECT_EQ(*saves,
            (std::vector<Saved>{{"Orders", dir / "订单.xls"}, {"Orders", dir / "订单_1.xls"}}));

  // The layout of the first file.
  auto tab = tabulo::TabuloApp::New();
  // Loaded with tabulo instead of the reader, so a mistake shared by writer and reader could not
  // hide a wrong layout.
  Bstr p = FromUtf8(dir / "订单.xls");
  auto wb = tab->LoadWorkbook(p);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->SheetCount(), 2);
  int16_t one = 1, two = 2;
  EXPECT_EQ(ToUtf8(wb->SheetByIndex(one)->get_Name()), "{Head}表头");
  EXPECT_EQ(ToUtf8(wb->SheetByIndex(two)->get_Name()), "{Lines}明细");
  auto sheet = wb->SheetByIndex(one);
  // Row 1 holds the captions, and the name column comes first although qty was set first in every
  // record.
  EXPECT_EQ(ToUtf8(sheet->GetCellText(one, one)), "名称");
  EXPECT_EQ(ToUtf8(sheet->GetCellText(one, two)), "数量");

  // Read back through the Excel reader.
  auto ds = Reader(dir / "订单.xls");
  // Drops whatever was logged so far; the comparison at the end of the test then covers the
  // reader's lines only.
  log.sink->Clear();
  ASSERT_EQ(ds->OpenData(), VTrue);
  auto t = Table(ds, u"Head");
  EXPECT_EQ(t->get_EOF(), VTrue);  // not open yet
  EXPECT_EQ(Get(t, u"name"), "");
  EXPECT_EQ(KindOf([&] { t->MoveFirst(); }), ErrorKind::ObjectNotSet);
  EXPECT_EQ(KindOf([&] { t->MoveNext(); }), ErrorKind::ObjectNotSet);
  EXPECT_EQ(KindOf([&] { t->CloseData(); }), ErrorKind::ObjectNotSet);
  std::vector<Bstr> names{u"name"}, values{u"x"};
  EXPECT_EQ(KindOf([&] { t->SetFilter(names, values); }), ErrorKind::ObjectNotSet);
  // Opening a table returns False even on success, unlike opening the data set, which returns
  // True. Callers have to look at get_EOF or MoveFirst instead.
  EXPECT_EQ(t->OpenData(), VFalse);
  EXPECT_EQ(t->get_TblConfig()->get_name(), u"Head");
  std::vector<std::pair<std::string, std::string>> got;
  for (VBool ok = t->MoveFirst(); ok; ok = t->MoveNext())
    got.emplace_back(Get(t, u"name"), Get(t, u"qty"));
  EXPECT_EQ(got, records);
  EXPECT_EQ(t->get_EOF(), VTrue);
  EXPECT_EQ(t->MoveNext(), VFalse);
  EXPECT_EQ(Get(t, u"ghost"), "");
  names = {u"name"};
  // The apostrophe has to be matched literally, not taken as the end of a quoted value. The cursor
  // stands on the match right after SetFilter, without a MoveFirst.
  values = {u"x'y"};
  t->SetFilter(names, values);
  ASSERT_EQ(t->get_EOF(), VFalse);
  EXPECT_EQ(Get(t, u"qty"), "007");
  values = {u"nobody"};
  t->SetFilter(names, values);
  EXPECT_EQ(t->MoveFirst(), VFalse);
  auto l = Table(ds, u"Lines");
  l->OpenData();
  ASSERT_EQ(l->MoveFirst(), VTrue);
  EXPECT_EQ(Get(l, u"code"), "L1");
  // The amount was never set by the writer, and the blank cell reads as empty text.
  EXPECT_EQ(Get(l, u"amount"), "");
  EXPECT_EQ(Get(l, u"note"), "n");
  EXPECT_EQ(ds->CloseData(), VFalse);
  // The buffer outlives the workbook.
  EXPECT_EQ(t->CloseData(), VFalse);
  EXPECT_EQ(Get(l, u"code"), "L1");
  // The counts leave out the caption row: three records for Head and one for Lines.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"    读取表[Head] / 记录[3]条",
                                                   "    读取表[Lines] / 记录[1]条"}));
}

// Checks how the output path is put together: folder, then prefix, then caption and extension.
TEST_F(ExcelFamily, PrefixAndSheetNamesOfTheWriter) {
  auto factory = WriterFactory();
  Bstr other = FromUtf8(dir / "sub");
  std::filesystem::create_directory(dir / "sub");
  factory->put_outDir(other + u"\\");  // a trailing backslash is a separator too
  EXPECT_EQ(factory->get_outDir(), other + u"\\");
  Bstr n = u"Orders";
  auto w = std::dynamic_pointer_cast<CDataSetWriter_Excel>(factory->CreateDataSetWriter(n));
  auto saves = mvexcel::RecordSaves(w->events());
  w->put_OutFileNamePix(u"2024_");
  w->StartWriter();
  w->CancelOutput();  // recorded only: the workbook is still saved
  EXPECT_TRUE(w->cancelled());
  w->EndWriter();
  ASSERT_EQ(saves->size(), 1u);
  // The event reports the path as joined, with its backslash, while the file itself is found under
  // sub/ on disk.
  EXPECT_EQ(saves->at(0).path, dir / "sub\\2024_订单.xls");
  EXPECT_TRUE(std::filesystem::exists(dir / "sub/2024_订单.xls"));
  Bstr missing = u"Nope";
  EXPECT_EQ(KindOf([&] { factory->CreateDataSetWriter(missing); }), ErrorKind::KeyNotFound);
  // Late-bound members of the family.
  ObjRef f = factory;
  EXPECT_EQ(GetProperty(f, u"outDir").ToBstr(), other + u"\\");
  EXPECT_TRUE(CreateObject(u"Morvane.CWriterFactory_Excel"));
  EXPECT_TRUE(CreateObject(u"Morvane.CDataSetCursor_Excel"));
  // Table cursors have no class name of their own to create them by; they come from a data set
  // cursor.
  EXPECT_FALSE(FindClass(u"Morvane.CTblCursor_Excel"));
}

// A caption or prefix that would put the workbook outside outDir is refused before anything is
// written.
TEST_F(ExcelFamily, OutputNamesStayInTheOutputFolder) {
  auto names = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("names.xml"));
  std::filesystem::create_directory(dir / "out");
  auto f = std::make_shared<CWriterFactory_Excel>();
  Bstr out = FromUtf8(dir / "out");
  f->Init(out, names);
  // The refused name is the prefix, if there is one, followed by the caption.
  struct Case {
    const char16_t* dataSet;
    const char16_t* prefix;  // nullptr: none set
    const char16_t* name;    // the refused name
  };
  // Both kinds of slash and a bare ".." are covered. The check applies to the joined name: the
  // prefix "../" and the caption 模板 give "../模板", although that caption alone would pass.
  const Case cases[] = {
      {u"Up", nullptr, u"../x"},      {u"Back", nullptr, u"a\\b"},      {u"Dots", nullptr, u".."},
      {u"Plain", u"../", u"../模板"}, {u"Plain", u"..\\", u"..\\模板"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    Bstr n = c.dataSet;
    auto w = std::dynamic_pointer_cast<CDataSetWriter_Excel>(f->CreateDataSetWriter(n));
    // Has to come before StartWriter, which is where the name is formed and refused.
    if (c.prefix) w->put_OutFileNamePix(c.prefix);
    // KindOf would lose the description, which is compared here as well. ADD_FAILURE does not end
    // the test, so the remaining cases still run.
    try {
      w->StartWriter();
      ADD_FAILURE() << "not refused";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidCall);
      EXPECT_EQ(e.description(),
                u"The output name \"" + Bstr(c.name) + u"\" must be a plain file name");
    }
  }
  // A name beginning with "../" would land beside the out folder and not in it, so both levels are
  // checked.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

// A workbook whose name is a symbolic link: the link stays and the file it names becomes the
// workbook, keeping its mode.
TEST_F(ExcelFamily, WorkbookWrittenThroughASymbolicLink) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "real");
  { std::ofstream(dir / "real/book.xls") << "old"; }
  fs::permissions(dir / "real/book.xls", fs::perms(0640));
  // The target is relative and is resolved from the folder that holds the link.
  fs::create_symlink("real/book.xls", dir / "订单.xls");
  auto factory = WriterFactory();
  Bstr n = u"Orders";
  auto w = factory->CreateDataSetWriter(n);
  w->StartWriter();
  Set(Writer(w, u"Head"), u"name", "linked");
  w->EndWriter();
  EXPECT_TRUE(fs::is_symlink(dir / "订单.xls"));
  EXPECT_EQ(fs::status(dir / "real/book.xls").permissions(), fs::perms(0640));
  // A zip container begins with PK, so this shows that the old content was replaced through the
  // link.
  EXPECT_EQ(qxtest::ReadFile(dir / "real/book.xls").substr(0, 2), "PK");
  // Also shows that no temporary file is left behind in the folder.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"real", "订单.xls"}));
}

// Rows 2 to 4 are read. Row 5 has an empty first cell and ends the table although its other cells
// are filled, so row 6 is never reached and the count is 3.
TEST_F(ExcelFamily, ReaderStopsAtTheFirstEmptyKeyCell) {
  std::string file = Workbook("gap.xlsx", {{"名称", "数量", "third"},
                                           {"a", "1", "ignored"},
                                           {"b", "2"},
                                           {"c", "3"},
                                           {"", "filled", "cells"},
                                           {"after", "9"}});
  auto ds = Reader(file);
  ASSERT_EQ(ds->OpenData(), VTrue);
  auto t = Table(ds, u"Head");
  log.sink->Clear();
  t->OpenData();
  std::vector<std::string> got;
  for (VBool ok = t->MoveFirst(); ok; ok = t->MoveNext())
    got.push_back(Get(t, u"name") + "=" + Get(t, u"qty"));
  EXPECT_EQ(got, (std::vector<std::string>{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"    读取表[Head] / 记录[3]条"});
  // A table without a sheet: empty and silent.
  auto l = Table(ds, u"Lines");
  log.sink->Clear();
  l->OpenData();
  EXPECT_EQ(l->get_EOF(), VTrue);
  EXPECT_EQ(l->MoveFirst(), VFalse);
  EXPECT_EQ(l->MoveNext(), VFalse);
  EXPECT_TRUE(log.Lines().empty());
  // A table unknown to the configuration raises on creation, whereas a configured table without a
  // sheet just opens empty.
  Bstr missing = u"Nope";
  EXPECT_EQ(KindOf([&] { ds->CreateDataTableCursor(missing); }), ErrorKind::KeyNotFound);
  ds->CloseData();
  // An empty sheet reports 0.
  auto ds2 = Reader(Workbook("empty.xlsx", {{"名称"}}));
  // The sheet exists but has only its caption row. That is logged with a count of 0, while the
  // absent sheet above logged nothing.
  ds2->OpenData();
  log.sink->Clear();
  Table(ds2, u"Head")->OpenData();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"    读取表[Head] / 记录[0]条"});
}

TEST_F(ExcelFamily, ReadsLegacyWorkbooks) {
  auto ds = Reader(std::string(QX_SOURCE_ROOT) + "/tests/platform/tabulo/fixtures/legacy.xls");
  ASSERT_EQ(ds->OpenData(), VTrue);
  auto t = Table(ds, u"Head");
  t->OpenData();
  std::vector<std::string> got;
  for (VBool ok = t->MoveFirst(); ok; ok = t->MoveNext())
    got.push_back(Get(t, u"name") + "=" + Get(t, u"qty"));
  // Fields arrive as text, so 007 must keep its zeros and 2.5 its fraction.
  EXPECT_EQ(got, (std::vector<std::string>{"Ann=5", "x'y=2.5", "中文=007"}));
  ds->CloseData();
}

TEST_F(ExcelFamily, UnreadableWorkbookAndMissingDataSet) {
  // A text file is no workbook. OpenData answers False and logs the path instead of raising.
  auto ds = Reader(qxtest::FixturePath("orders.csv"));
  log.sink->Clear();
  EXPECT_EQ(ds->OpenData(), VFalse);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"        ★错误：打开Excel文件[" +
                                                  std::string(QX_FIXTURES) + "/orders.csv]出错"});
  // The failed open left no workbook behind, so there is nothing to close.
  EXPECT_EQ(KindOf([&] { ds->CloseData(); }), ErrorKind::ObjectNotSet);
  auto f = std::make_shared<CCursorFactory_Excel>();
  f->Init(getters, data);
  Bstr n = u"Tmpl";
  EXPECT_TRUE(f->CreateDataSetCursor(n));
  n = u"NoTmpl";  // in the data configuration but without a getter
  EXPECT_EQ(KindOf([&] { f->CreateDataSetCursor(n); }), ErrorKind::KeyNotFound);
}

TEST_F(ExcelFamily, TableWriterRowsStopAtTheLastRow) {
  auto factory = WriterFactory();
  Bstr n = u"Orders";
  auto w = factory->CreateDataSetWriter(n);
  w->StartWriter();
  auto head = std::dynamic_pointer_cast<CTblWriter_Excel>(Writer(w, u"Head"));
  // Writing starts below the caption row.
  EXPECT_EQ(head->currentRow(), 2);
  while (head->currentRow() < 32767) head->MoveNext();
  // Row 32767 can still be filled. Only the step to 32768, which a 16-bit row number cannot hold,
  // raises, and the writer can still be ended and saved afterwards.
  Set(head, u"name", "last row");
  EXPECT_EQ(KindOf([&] { head->MoveNext(); }), ErrorKind::Overflow);
  w->EndWriter();
  auto tab = tabulo::TabuloApp::New();
  Bstr p = FromUtf8(dir / "订单.xls");
  auto wb = tab->LoadWorkbook(p);
  ASSERT_TRUE(wb);
  int16_t one = 1, last = 32767;
  EXPECT_EQ(ToUtf8(wb->SheetByIndex(one)->GetCellText(last, one)), "last row");
}

TEST_F(ExcelFamily, RowCounterOverflowsAtTheLastRow) {
  std::vector<std::vector<std::string>> rows{{"名称"}};
  // Every row down to 32767 has a key, so no empty cell stops the scan before the counter has to
  // go to 32768.
  for (int r = 2; r <= 32767; ++r) rows.push_back({"r" + std::to_string(r)});
  auto ds = Reader(Workbook("full.xlsx", rows));
  ds->OpenData();
  auto t = Table(ds, u"Head");
  // The overflow leaves OpenData as an error; the text reader logs its own counter overflow
  // instead.
  EXPECT_EQ(KindOf([&] { t->OpenData(); }), ErrorKind::Overflow);
}

}  // namespace
