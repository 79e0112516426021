/*
 * Drives the ado layer's connections, commands and recordsets against an SQLite file, a PostgreSQL
 * server and a recordset filled in memory. A typical test opens a connection, runs SQL through it,
 * opens a recordset on it and walks the rows with MoveNext up to get_EOF; failures arrive as
 * AutomationError. The helpers that collect rows read from the current row on and leave the
 * recordset at its end, so a filter or MoveFirst must come before the next read. The checks of
 * exact numbers are shared between the two databases.
 */
#include "ado/ado.h"

#include <gtest/gtest.h>

#include <qxtest/databases.h>

using namespace ado;
using ado::ConnectionRef;
using automation::AutomationError;
using automation::Bstr;
using automation::FromUtf8;
using automation::Variant;

namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qxtest::SqliteDriver().empty()) << "the SQLite ODBC driver is not installed";
    conn = Connection::New();
    conn->put_ConnectionString(FromUtf8(qxtest::SqliteConnectionString(dir / "t.db")));
    conn->Open();
    conn->Execute(
        u"CREATE TABLE people (id INTEGER, name VARCHAR(40), amount NUMERIC(10,2), note TEXT)",
        adExecuteNoRecords);
    // The expected values below rest on these rows: Ann and ann differ only in case, Ann and Bob
    // share the amount 5, and O'Brien has a quote in the name and a null note.
    conn->Execute(
        u"INSERT INTO people VALUES (1, 'Ann', 5, '中文'), (2, 'O''Brien', 7.5, NULL), "
        u"(3, 'Bob', 5, 'x'), (4, 'ann', 12, 'y')",
        adExecuteNoRecords);
  }
  RecordsetRef Open(const Bstr& sql) {
    auto rs = Recordset::New();
    rs->Open(sql, conn);
    return rs;
  }
  // Starts at the current row and runs the recordset to its end. Asking for NAME where the column
  // is name relies on field lookup without case.
  std::vector<Bstr> Names(const RecordsetRef& rs) {
    std::vector<Bstr> out;
    for (; !rs->get_EOF(); rs->MoveNext()) out.push_back(rs->Value(u"NAME").ToBstr());
    return out;
  }
  qxtest::TempDir dir;
  // Declared after dir, so it is destroyed first and the connection is let go before the directory
  // that holds its file.
  ConnectionRef conn;
};

TEST_F(SqliteTest, ReadsRowsWithTypesAndFieldsByNameWithoutCase) {
  auto rs = Open(u"SELECT id, name, amount, note FROM people ORDER BY id");
  ASSERT_EQ(rs->get_RecordCount(), 4);
  EXPECT_EQ(rs->Value(u"ID").ToBstr(), u"1");
  EXPECT_EQ(rs->Value(u"Note").ToBstr(), u"中文");
  rs->MoveNext();
  EXPECT_EQ(rs->Value(u"name").ToBstr(), u"O'Brien");
  EXPECT_TRUE(rs->Value(u"note").IsNull());
  EXPECT_EQ(rs->Value(u"amount").ToBstr(), u"7.5");
  EXPECT_THROW(rs->Value(u"missing"), AutomationError);
  // From row 2 to row 3, row 4 and then the end. One more move from there raises instead of
  // staying put, and so does reading a value, until MoveFirst.
  rs->MoveNext(), rs->MoveNext(), rs->MoveNext();
  EXPECT_TRUE(rs->get_EOF());
  EXPECT_THROW(rs->MoveNext(), AutomationError);
  EXPECT_THROW(rs->Value(u"id"), AutomationError);
  rs->MoveFirst();
  EXPECT_EQ(rs->Value(u"id").ToLong(), 1);
}

TEST_F(SqliteTest, TextsOfAnyLengthReadWhole) {
  conn->Execute(u"CREATE TABLE texts (id INTEGER, t TEXT)", adExecuteNoRecords);
  // Around the size of one read, longer than several, empty and mixed.
  std::vector<Bstr> values = {u"",
                              u"a",
                              Bstr(4095, u'x'),
                              Bstr(4096, u'y'),
                              Bstr(10000, u'z'),
                              Bstr(3000, u'\u4e2d') + u"end",
                              u"tab\tand\r\nbreaks"};
  // The values go into the SQL as they are; this works because none of them holds a single quote.
  for (size_t i = 0; i < values.size(); ++i)
    conn->Execute(
        u"INSERT INTO texts VALUES (" + FromUtf8(std::to_string(i)) + u", '" + values[i] + u"')",
        adExecuteNoRecords);
  auto rs = Open(u"SELECT t FROM texts ORDER BY id");
  for (size_t i = 0; i < values.size(); ++i, rs->MoveNext()) {
    ASSERT_FALSE(rs->get_EOF());
    EXPECT_EQ(rs->Value(u"t").ToBstr(), values[i]) << i;
  }
  EXPECT_TRUE(rs->get_EOF());
}

TEST_F(SqliteTest, FilterRunsInMemory) {
  auto rs = Open(u"SELECT id, name, amount FROM people ORDER BY id");
  // Results keep the order by id. With amount > 6 OR name = 'Ann', the row Ann (5) passes by name,
  // O'Brien (7.5) and ann (12) by amount. A quoted '5' matches the amount 5 as well, and * in LIKE
  // stands for any text.
  struct Case {
    const char16_t* criteria;
    std::vector<Bstr> names;
  } cases[] = {
      {u" name= 'O''Brien'", {u"O'Brien"}},
      {u"name = 'Ann'", {u"Ann"}},  // text compares with letter case
      {u"amount = 5", {u"Ann", u"Bob"}},
      {u" amount= '5' AND name= 'Bob'", {u"Bob"}},
      {u"amount > 6 OR name = 'Ann'", {u"Ann", u"O'Brien", u"ann"}},
      {u"[name] LIKE 'A*'", {u"Ann"}},
      {u"name = 'nobody'", {}},
      {u"", {u"Ann", u"O'Brien", u"Bob", u"ann"}},
  };
  for (auto& c : cases) {
    // Setting a filter moves to the first matching row; without that the loop in Names, which
    // ended the previous case at EOF, would find nothing.
    rs->put_Filter(c.criteria);
    EXPECT_EQ(Names(rs), c.names) << automation::ToUtf8(c.criteria);
  }
  // A criteria text that would be harmful as SQL is only a value here.
  rs->put_Filter(u"name = 'x''; DROP TABLE people; --'");
  EXPECT_TRUE(rs->get_EOF());
  EXPECT_EQ(Open(u"SELECT count(*) AS n FROM people")->Value(u"n").ToLong(), 4);
  for (const char16_t* bad : {u"name = ", u"nosuch = 'a'", u"name 'a'", u"name = 'open"})
    EXPECT_THROW(rs->put_Filter(bad), AutomationError) << automation::ToUtf8(bad);
  // Deep nesting is refused, not recursed into.
  Bstr deep(100000, u'(');
  EXPECT_THROW(rs->put_Filter(deep + u"name = 'a'"), AutomationError);
}

TEST_F(SqliteTest, FailuresRaiseAndKeepTheConnectionStringOut) {
  EXPECT_THROW(conn->Execute(u"SELECT * FROM nosuch"), AutomationError);
  EXPECT_THROW(conn->put_ConnectionString(u"x"), AutomationError);  // open
  conn->Close();
  EXPECT_THROW(conn->Close(), AutomationError);
  // The driver path doesn't exist, so Open fails; the error text must not carry the password, and
  // the connection must end up closed.
  auto bad = Connection::New();
  bad->put_ConnectionString(u"Driver=/nonexistent/driver.so;Database=/tmp/x;PWD=hunter2");
  try {
    bad->Open();
    FAIL() << "opened";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.description().find(u"hunter2"), Bstr::npos);
  }
  EXPECT_EQ(bad->get_State(), adStateClosed);
}

// 8-byte integers and exact decimals, read and filtered, on a database that stores them: every
// value comes back as its exact decimal text, and filters compare exactly (neighbours that
// one double cannot tell apart stay apart).
void CheckExactNumbers(const ConnectionRef& conn, const Bstr& decimal, const Bstr& neighbour) {
  // The table must not exist yet in conn. decimal has to be the larger of the pair, and both must
  // be written without trailing zeros, since they are compared with the text read back.
  conn->Execute(u"CREATE TABLE big (id BIGINT, amount DECIMAL(20,4), tag VARCHAR(8))",
                adExecuteNoRecords);
  conn->Execute(u"INSERT INTO big VALUES (123456789012345678, " + decimal +
                    u", 'a'), "
                    u"(123456789012345677, " +
                    neighbour +
                    u", 'b'), (-9223372036854775808, -1.5, 'c'), "
                    u"(9007199254740993, 2, 'd'), (9007199254740992, 3, 'e'), (5, 0.25, 'f')",
                adExecuteNoRecords);
  auto rs = Recordset::New();
  rs->Open(u"SELECT id, amount, tag FROM big ORDER BY tag", conn);
  struct Row {
    Bstr id, idType, amount;
  };
  const Row rows[] = {
      {u"123456789012345678", u"LongLong", decimal},
      {u"123456789012345677", u"LongLong", neighbour},
      {u"-9223372036854775808", u"LongLong", u"-1.5"},
      {u"9007199254740993", u"LongLong", u"2"},
      {u"9007199254740992", u"LongLong", u"3"},
      {u"5", u"Long", u"0.25"},
  };
  for (const Row& r : rows) {
    ASSERT_FALSE(rs->get_EOF());
    EXPECT_EQ(rs->Value(u"id").ToBstr(), r.id);
    // The type follows the value and not the column: 5 comes back as Long, while the values
    // outside 32 bits come back as LongLong.
    EXPECT_EQ(rs->Value(u"id").TypeName(), r.idType) << automation::ToUtf8(r.id);
    EXPECT_EQ(rs->Value(u"amount").ToBstr(), r.amount) << automation::ToUtf8(r.id);
    rs->MoveNext();
  }
  EXPECT_TRUE(rs->get_EOF());
  EXPECT_THROW(rs->Value(u"id"), AutomationError);
  rs->MoveFirst();
  EXPECT_THROW(rs->Value(u"id").ToLong(), AutomationError);  // beyond a Long: overflow, not a guess

  auto tags = [&] {
    Bstr out;
    for (; !rs->get_EOF(); rs->MoveNext()) out += rs->Value(u"tag").ToBstr();
    return out;
  };
  struct Case {
    Bstr criteria;
    Bstr tags;
  };
  // The letters are the tags of the rows that pass, in tag order. 9007199254740993 is 2^53 + 1 and
  // becomes 9007199254740992 as a double, so id > 9007199254740992 would lose row d if filters
  // compared doubles.
  const Case cases[] = {
      {u"id = 123456789012345678", u"a"},
      {u"id = '123456789012345677'", u"b"},
      {u"id = -9223372036854775808", u"c"},
      {u"id = 9007199254740993", u"d"},
      {u"id = 9007199254740992 AND tag = 'e'", u"e"},
      {u"id = 9007199254740993 OR id = 5", u"df"},
      {u"id > 9007199254740992", u"abd"},
      {u"id >= 123456789012345678", u"a"},
      {u"id < -9223372036854775807", u"c"},
      {u"id <> 123456789012345678 AND id > 100", u"bde"},
      {u"amount = " + decimal, u"a"},
      {u"amount = '" + decimal + u"'", u"a"},
      {u"amount > " + neighbour, u"a"},
      {u"amount < " + decimal + u" AND amount > 3", u"b"},
      {u"amount = 0.2500", u"f"},
      {u"amount < 0", u"c"},
  };
  for (const Case& c : cases) {
    rs->put_Filter(c.criteria);
    EXPECT_EQ(tags(), c.tags) << automation::ToUtf8(c.criteria);
  }
}

TEST_F(SqliteTest, EightByteIntegersAndDecimalsStayExact) {
  // SQLite keeps 15 significant digits of a decimal.
  CheckExactNumbers(conn, u"12345678901.2345", u"12345678901.2344");
}

TEST(Postgres, EightByteIntegersAndDecimalsStayExact) {
  QX_REQUIRE_POSTGRES(pg);
  auto conn = Connection::New();
  conn->put_ConnectionString(FromUtf8(pg->ConnectionString()));
  conn->Open();
  // The server outlives the test, so a table left by a run that stopped early would make the
  // CREATE TABLE fail.
  conn->Execute(u"DROP TABLE IF EXISTS big", adExecuteNoRecords);
  // With a scale of 4 the neighbour is stored as .7890 and must read back as .789. Doubles of this
  // size are 0.25 apart, so they couldn't hold the difference of 0.0001.
  CheckExactNumbers(conn, u"1234567890123456.7891", u"1234567890123456.789");
  conn->Execute(u"DROP TABLE big", adExecuteNoRecords);
  conn->Close();
}

TEST(Fabricated, BufferRecordsetFillsFiltersAndMoves) {
  auto rs = Recordset::New();
  // The fields are added before Open, since a recordset with neither fields nor a source can't be
  // opened, as the last line checks.
  rs->AppendField(u"code", adVarChar, 255);
  rs->AppendField(u"qty", adVarChar, 255);
  rs->CursorType = adOpenStatic;
  rs->LockType = adLockOptimistic;
  rs->Open();
  EXPECT_TRUE(rs->get_EOF());
  for (int i = 0; i < 5; ++i) {
    rs->AddNew();
    rs->SetValue(u"CODE", Variant(Bstr(i % 2 ? u"a'b" : u"c")));
    rs->SetValue(u"qty", Variant::I4(i));
    rs->Update();
  }
  EXPECT_EQ(rs->get_RecordCount(), 5);
  EXPECT_EQ(rs->Value(u"qty").ToBstr(), u"4");  // the new row is current
  rs->put_Filter(u"code= 'a''b'");
  // Odd i gives a'b, so the rows with qty 1 and 3 remain; the count is that of the filtered rows,
  // and the first of them becomes current.
  EXPECT_EQ(rs->get_RecordCount(), 2);
  EXPECT_EQ(rs->Value(u"qty").ToBstr(), u"1");
  rs->MoveNext();
  EXPECT_EQ(rs->Value(u"qty").ToBstr(), u"3");
  rs->Close();
  EXPECT_THROW(rs->get_EOF(), AutomationError);
  EXPECT_THROW(Recordset::New()->Open(), AutomationError);
}

TEST(Postgres, StoredProcedureSkipsRowCountsAndBindsInOrder) {
  QX_REQUIRE_POSTGRES(pg);
  auto conn = Connection::New();
  conn->put_ConnectionString(FromUtf8(pg->ConnectionString()));
  conn->Open();
  conn->Execute(
      u"CREATE OR REPLACE FUNCTION period_rows(y integer, m integer) "
      u"RETURNS TABLE(yr integer, mo integer, label text) LANGUAGE sql AS "
      u"$$ SELECT y, m, 'p' || y || '-' || m UNION ALL SELECT y + 1, m, 'next' $$",
      adExecuteNoRecords);
  auto cmd = Command::New();
  cmd->CommandText = u"period_rows";
  cmd->CommandType = adCmdStoredProc;
  auto y = cmd->CreateParameter(u"Year", adInteger, adParamInput, 0);
  y->Value = Variant::I2(2005);
  // Parameters bind in the order they are appended: 2005 goes to y and 7 to m, giving the label
  // p2005-7. Swapped, it would be p7-2005.
  cmd->get_Parameters()->Append(y);
  auto m = cmd->CreateParameter(u"Month", adInteger, adParamInput, 0);
  m->Value = Variant::I2(7);
  cmd->get_Parameters()->Append(m);
  cmd->ActiveConnection = conn;
  auto rs = cmd->Execute();
  ASSERT_EQ(rs->get_RecordCount(), 2);
  EXPECT_EQ(rs->Value(u"YR").ToBstr(), u"2005");
  EXPECT_EQ(rs->Value(u"label").ToBstr(), u"p2005-7");
  rs->put_Filter(u"label = 'next'");
  EXPECT_EQ(rs->Value(u"yr").ToLong(), 2006);
  cmd->CommandText = u"no_such_procedure";
  EXPECT_THROW(cmd->Execute(), AutomationError);
  conn->Close();
}

}  // namespace
