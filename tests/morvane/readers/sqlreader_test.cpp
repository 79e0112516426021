/*
 * Reads tables through the SQL-list cursors on a SQLite file built for the test, on PostgreSQL,
 * and on a connection that cannot open. The fixture binds the getter and data definitions once per
 * test. Each test then sets conn, and DataSet hands all three to a factory. The data-set cursor
 * has to be opened before its table cursors, since it opens the connection they share. RunLog uses
 * the same connection to show which side-effect statements have run.
 */
#include <morvane/sqlreader.h>

#include <gtest/gtest.h>

#include <qxtest/databases.h>
#include "../writers/bindhelper.h"
#include <morvane/cxmodel.h>
#include <morvane/datasource.h>
#include "forms/forms.h"

using namespace automation;
using namespace morvane;

namespace {

// Failed doubles as the answer for "nothing was raised", so a test expecting Failed could not tell
// the two apart. Exceptions other than AutomationError pass through and fail the test.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  return ErrorKind::Failed;  // no error raised
}

class SqlReader : public ::testing::Test {
 protected:
  void SetUp() override {
    getters = mvtest::Bind<CXDataSetGetterList>(mvtest::Fixture("getters.xml"));
    data = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("data.xml"));
  }
  // Leaves the connection closed after filling the database, so that the data-set cursor has to
  // open it again from the stored connection string.
  void UseSqlite() {
    conn = ado::Connection::New();
    conn->put_ConnectionString(FromUtf8(qxtest::SqliteConnectionString(dir / "sales.db")));
    conn->Open();
    conn->Execute(u"CREATE TABLE runlog (what TEXT)", ado::adExecuteNoRecords);
    conn->Execute(u"CREATE TABLE orders (id INTEGER, AMT NUMERIC, name TEXT, note TEXT)",
                  ado::adExecuteNoRecords);
    // Rows 1, 3 and 5 share the amount 5, and row 2 has a quote in its name and a NULL note. The
    // filter and null checks rely on exactly these values.
    conn->Execute(
        u"INSERT INTO orders VALUES (1, 5, 'Ann', '中文'), (2, 7.25, 'O''Brien', NULL), (3, 5, "
        u"'Bob', 'b'), "
        u"(4, 9, 'x', 'x'), (5, 5, 'y', 'y')",
        ado::adExecuteNoRecords);
    conn->Close();
  }
  // Needs conn to be set already. Init answers VFalse even though the factory works afterwards, so
  // its result is no sign of failure.
  std::shared_ptr<IDataSetCursor> DataSet() {
    auto f = std::make_shared<CCursorFactory_SqlList>();
    EXPECT_EQ(f->Init(conn, getters, data), VFalse);
    EXPECT_EQ(f->get_name(), u"SqlList");
    Bstr n = u"Sales";
    return f->CreateDataSetCursor(n);
  }
  // An unknown table name raises before the cast. A cursor of another class would come back as
  // null, which the callers do not check.
  static std::shared_ptr<CTblCursor_SqlList> Table(const std::shared_ptr<IDataSetCursor>& ds,
                                                   const char16_t* name) {
    Bstr n = name;
    return std::dynamic_pointer_cast<CTblCursor_SqlList>(ds->CreateDataTableCursor(n));
  }
  static Bstr Get(const std::shared_ptr<CTblCursor_SqlList>& t, const char16_t* field) {
    Bstr f = field;
    return t->GetFieldValue(f);
  }
  // Starts at the current row, without MoveFirst, and leaves the cursor at its end. After
  // SetFilter it therefore lists just the matching rows.
  static std::vector<std::string> Names(const std::shared_ptr<CTblCursor_SqlList>& t) {
    std::vector<std::string> out;
    for (; !t->get_EOF(); t->MoveNext()) out.push_back(ToUtf8(Get(t, u"name")));
    return out;
  }
  // Works only while conn is open, that is, after the data-set cursor's OpenData.
  std::vector<std::string> RunLog() {
    auto rs = conn->Execute(u"SELECT what FROM runlog");
    std::vector<std::string> out;
    for (; !rs->get_EOF(); rs->MoveNext()) out.push_back(ToUtf8(rs->Value(u"what").ToBstr()));
    return out;
  }

  // Declared first and so destroyed last: the thread state it releases outlives the connection and
  // the bound objects.
  mvtest::LogCapture log;
  qxtest::TempDir dir;
  ado::ConnectionRef conn;
  std::shared_ptr<CXDataSetGetterList> getters;
  std::shared_ptr<CXBizDataSetList> data;
};

TEST_F(SqlReader, ReadsStatementsInOrderAsOneTable) {
  UseSqlite();
  auto ds = DataSet();
  ASSERT_EQ(ds->OpenData(), VTrue);
  auto t = Table(ds, u"Orders");
  EXPECT_EQ(KindOf([&] { t->get_EOF(); }), ErrorKind::Subscript);  // not opened yet
  EXPECT_EQ(t->OpenData(), VFalse);
  EXPECT_EQ(RunLog(), std::vector<std::string>{"before"});
  auto list = t->RecordsetList();
  ASSERT_EQ(list->Count(), 3);
  // Each read statement gives one recordset, kept under the statement's key in execution order.
  // The "before" statement leaves a runlog row but no entry here.
  EXPECT_EQ(*list->entries()[0].key, u"s2");
  EXPECT_EQ(*list->entries()[1].key, u"s3");
  EXPECT_EQ(*list->entries()[2].key, u"s5");
  EXPECT_EQ(t->MoveFirst(), VTrue);
  EXPECT_EQ(Get(t, u"amount"), u"5");  // dbField AMT
  EXPECT_EQ(Get(t, u"note"), FromUtf8("中文"));
  EXPECT_EQ(Get(t, u"ghost"), u"");  // a column the recordset lacks
  EXPECT_EQ(Get(t, u"nocolumn"), u"");
  int trues = 0;
  while (t->MoveNext()) ++trues;
  // MoveFirst stands on the first of five rows, so four moves succeed, including those that cross
  // from one recordset to the next. The fifth returns VFalse and leaves the cursor at its end.
  EXPECT_EQ(trues, 4);
  EXPECT_EQ(t->get_EOF(), VTrue);
  // MoveFirst does not rewind a table that was read through; the SetFilter call below makes rows
  // readable again.
  EXPECT_EQ(t->MoveFirst(), VFalse);  // every recordset is at its end
  std::vector<Bstr> names{u"amount"}, values{u"5"};
  t->SetFilter(names, values);
  // SetFilter replaces the caller's field names with the database's column names, here amount with
  // AMT, so the vector is refilled before the next call.
  EXPECT_EQ(names, std::vector<Bstr>{u"AMT"});
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Bob", "y"}));
  names = {u"name"};
  // The quote in the value must be matched literally and not end the filter's string.
  values = {u"O'Brien"};
  t->SetFilter(names, values);
  ASSERT_EQ(t->get_EOF(), VFalse);
  EXPECT_EQ(Get(t, u"amount"), u"7.25");
  EXPECT_EQ(Get(t, u"note"), u"");  // Null
  names = {u"nocolumn"};
  // An unknown field raises here, while GetFieldValue answers it with an empty string.
  EXPECT_EQ(KindOf([&] { t->SetFilter(names, values); }), ErrorKind::KeyNotFound);
  EXPECT_EQ(KindOf([&] { t->OpenData(); }), ErrorKind::DuplicateKey);  // opened twice
  EXPECT_EQ(t->CloseData(), VTrue);
  EXPECT_EQ(t->RecordsetList()->Count(), 0);
  EXPECT_EQ(ds->CloseData(), VFalse);
}

TEST_F(SqlReader, TablesWithoutGetterOrReadStatements) {
  UseSqlite();
  auto ds = DataSet();
  ASSERT_EQ(ds->OpenData(), VTrue);
  // A table without a getter behaves as an empty one: it opens, is at its end at once and gives
  // empty values.
  auto none = Table(ds, u"NoGetter");
  EXPECT_EQ(none->OpenData(), VFalse);
  EXPECT_EQ(none->get_EOF(), VTrue);
  EXPECT_EQ(none->MoveFirst(), VFalse);
  EXPECT_EQ(none->MoveNext(), VFalse);
  EXPECT_EQ(Get(none, u"id"), u"");
  EXPECT_EQ(none->CloseData(), VFalse);
  // Only "before" statements: they run, then the cursor has nothing to read and says so.
  auto before = Table(ds, u"BeforeOnly");
  try {
    before->OpenData();
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Subscript);
    EXPECT_NE(e.description().find(u"BeforeOnly"), Bstr::npos);
  }
  // The statement's effect stays in the database although OpenData raised afterwards.
  EXPECT_EQ(RunLog(), std::vector<std::string>{"only"});
  EXPECT_EQ(KindOf([&] { before->MoveNext(); }), ErrorKind::Subscript);
  EXPECT_EQ(Get(before, u"id"), u"");
  EXPECT_THROW(Table(ds, u"Bad")->OpenData(), AutomationError);  // the database refuses
  EXPECT_EQ(KindOf([&] { Table(ds, u"NoProvider")->OpenData(); }), ErrorKind::ObjectNotSet);
  EXPECT_EQ(KindOf([&] { Table(ds, u"Nowhere"); }), ErrorKind::KeyNotFound);
}

TEST_F(SqlReader, ADatabaseThatIsDownIsOneLogLine) {
  conn = ado::Connection::New();
  conn->put_ConnectionString(u"Driver=/nonexistent/odbc.so;Database=/x;PWD=secret-word");
  auto ds = DataSet();
  // A failed connection is reported by the return value and a single log line, not by an
  // exception, and the line must not carry the connection string's password.
  EXPECT_EQ(ds->OpenData(), VFalse);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("★错误：数据库连接失败"), std::string::npos);
  EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

TEST_F(SqlReader, StoredProcedureFedByYearAndMonthOnPostgres) {
  QX_REQUIRE_POSTGRES(pg);
  conn = ado::Connection::New();
  conn->put_ConnectionString(FromUtf8(pg->ConnectionString()));
  conn->Open();
  conn->Execute(
      u"CREATE OR REPLACE FUNCTION period_rows(y integer, m integer) "
      u"RETURNS TABLE(yr integer, mo integer, label text) LANGUAGE sql AS "
      u"$$ SELECT y, m, 'O''Neil ' || y || '/' || m $$",
      ado::adExecuteNoRecords);
  conn->Close();
  int calls = 0;
  // listIndexes has one entry per control in form order, with the year list second and the month
  // list fourth. The first form picks 6 and 11; later forms keep the selection they were shown
  // with, which gives 2002 and 2.
  auto host = std::make_shared<forms::ScriptedDialogHost>([&](const forms::FormSpec& f) {
    forms::FormResult r;
    r.clickedButton = u"cmdOK";
    for (auto& c : f.controls) r.listIndexes.push_back(c.listIndex);
    if (calls++ == 0) r.listIndexes = {-1, 6, -1, 11, -1};  // 2008 and 12
    return r;
  });
  forms::SetDialogHost(host);
  auto ds = DataSet();
  ASSERT_EQ(ds->OpenData(), VTrue);
  auto t = Table(ds, u"Proc");
  t->OpenData();
  forms::SetDialogHost(nullptr);
  ASSERT_EQ(host->shown().size(), 2u);  // once per read statement
  EXPECT_EQ(host->shown()[0].caption, FromUtf8("数据表[期间] 参数录入"));
  std::vector<std::string> rows;
  for (; !t->get_EOF(); t->MoveNext())
    rows.push_back(ToUtf8(Get(t, u"year") + u"-" + Get(t, u"month") + u" " + Get(t, u"label")));
  EXPECT_EQ(rows, (std::vector<std::string>{"2008-12 O'Neil 2008/12", "2002-2 O'Neil 2002/2"}));
  t->MoveFirst();
  std::vector<Bstr> names{u"label"}, values{u"O'Neil 2002/2"};
  t->SetFilter(names, values);
  // The match is in the second recordset, so SetFilter itself has to step past the first one,
  // which has no matching row.
  EXPECT_EQ(Get(t, u"year"), u"2002");
  // The form is answered properly, with 2002 and 02, so the error has to come from the missing
  // procedure and not from the dialog.
  forms::SetDialogHost(std::make_shared<forms::ScriptedDialogHost>([](const forms::FormSpec&) {
    forms::FormResult r;
    r.clickedButton = u"cmdOK";
    r.listIndexes = {-1, 0, -1, 1, -1};
    return r;
  }));
  EXPECT_THROW(Table(ds, u"MissingProc")->OpenData(), AutomationError);
  forms::SetDialogHost(nullptr);
  ds->CloseData();
}

}  // namespace
