/*
 * Tests reading delimited text, from splitting a single line up to a whole table, along with the
 * scripting file objects that supply the lines. The Txt factory makes a data set cursor, and each
 * table cursor is then given a file of its own, reads it into a buffer in OpenData and is moved
 * and filtered from there. Reading problems are reported through the log and not raised, so many
 * checks compare log lines. The ANSI code page is shared state, set before a file is read and
 * reset afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "excelhelper.h"
#include <morvane/txtreader.h>
#include "scripting/textfile.h"

#include <qxtest/files.h>

using namespace automation;
using namespace morvane;
using mvexcel::KindOf;

namespace {

// NextCsvField takes the position by reference and moves it on, so repeated calls walk along the
// line. Asking for more fields than the line has gives empty text.
std::vector<std::string> Fields(const std::string& line, int count) {
  Bstr l = FromUtf8(line);
  int16_t position = 0;
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(ToUtf8(NextCsvField(l, position)));
  return out;
}

// In "ab"c,d the closing quote ends the field ab, the c is consumed as if it were the separator,
// the comma then ends an empty field, and d is third. A doubled quote inside quotes stands for one
// quote. A quote that is never closed uses up the rest of the line and yields empty text.
TEST(CsvField, SplitsLinesAsTheOldReaderDid) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"x\"\"y\",1", {"x\"y", "1", ""}},
      {"1,\"last\"", {"1", "last", ""}},
      {",,3", {"", "", "3"}},
      {"1,2", {"1", "2", ""}},
      {"\"open,never,closed", {"", "", ""}},
      {"\"ab\"c,d", {"ab", "", "d"}},  // the character after the closing quote is the separator
      {"  padded  , x\"y ,", {"  padded  ", " x\"y ", ""}},
      {"\"\",\"\"\"\"", {"", "\"", ""}},
      {"", {"", "", ""}},
      {"中文,\"引,号\"", {"中文", "引,号", ""}},
  };
  // The line is added to the message, since the loop alone would not show which case failed.
  for (auto& k : cases) EXPECT_EQ(Fields(k.line, int(k.fields.size())), k.fields) << k.line;
}

TEST(CsvField, PositionIsASixteenBitCounter) {
  Bstr line(32766, u'x');
  int16_t position = 0;
  EXPECT_EQ(NextCsvField(line, position).size(), 32766u);
  // With no separator left, the position ends at the length plus one: 32766 + 1 = 32767, the
  // largest 16-bit value. Any further step has to raise instead of wrapping to a negative
  // position.
  EXPECT_EQ(position, 32767);
  EXPECT_EQ(KindOf([&] { NextCsvField(line, position); }), ErrorKind::Overflow);
  // Here the end of the field itself lies beyond the counter's range, so the very first call
  // raises.
  Bstr longer(40000, u'y');
  position = 0;
  EXPECT_EQ(KindOf([&] { NextCsvField(longer, position); }), ErrorKind::Overflow);
}

class TxtReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before a file is opened, because the fixtures hold GB18030 text.
    scripting::SetAnsiCodePage("GB18030");
    data = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("data.xml"));
    getters = mvtest::Bind<CXDataSetGetterList>(mvtest::Fixture("getters.xml"));
    auto f = std::make_shared<CCursorFactory_Txt>();
    f->Init(getters, data);
    EXPECT_EQ(f->get_name(), u"Txt");
    Bstr n = u"Orders";
    ds = f->CreateDataSetCursor(n);
    // The data set opens without any file; with this reader the path belongs to the table.
    EXPECT_EQ(ds->OpenData(), VTrue);
  }
  // The code page outlives the fixture object, so it is reset here or it would carry over into
  // later tests.
  void TearDown() override { scripting::SetAnsiCodePage(""); }
  // An empty file argument leaves the path unset, which is a case of its own in the tests.
  std::shared_ptr<CTblCursor_Txt> Table(const char16_t* name, const std::string& file) {
    Bstr n = name;
    auto t = std::dynamic_pointer_cast<CTblCursor_Txt>(ds->CreateDataTableCursor(n));
    if (!file.empty()) {
      Bstr p = FromUtf8(file);
      t->SetImportFilePath(p);
    }
    return t;
  }
  static std::string Get(const std::shared_ptr<ITableCursor>& t, const char16_t* field) {
    Bstr f = field;
    return ToUtf8(t->GetFieldValue(f));
  }
  // Reads the three fields of table Lines from the first record that passes the current filter.
  static std::vector<std::vector<std::string>> All(const std::shared_ptr<ITableCursor>& t) {
    std::vector<std::vector<std::string>> out;
    for (VBool ok = t->MoveFirst(); ok; ok = t->MoveNext())
      out.push_back({Get(t, u"code"), Get(t, u"amount"), Get(t, u"note")});
    return out;
  }

  mvtest::LogCapture log;
  std::shared_ptr<CXBizDataSetList> data;
  std::shared_ptr<CXDataSetGetterList> getters;
  std::shared_ptr<IDataSetCursor> ds;
};

TEST_F(TxtReader, ReadsAnsiTextUpToTheFirstBlankLine) {
  std::string path = qxtest::FixturePath("orders.csv");
  auto t = Table(u"Lines", path);
  EXPECT_EQ(KindOf([&] { t->MoveFirst(); }), ErrorKind::ObjectNotSet);  // not open yet
  EXPECT_EQ(KindOf([&] { t->MoveNext(); }), ErrorKind::ObjectNotSet);
  EXPECT_EQ(KindOf([&] { t->CloseData(); }), ErrorKind::ObjectNotSet);
  EXPECT_EQ(Get(t, u"code"), "");
  log.sink->Clear();
  EXPECT_EQ(t->OpenData(), VFalse);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"        读取表[Lines] / 记录[8]条 / 数据文件[" +
                                                  path + "] "});
  // The sixth record has nothing but empty fields and still counts. Only a blank line ends the
  // table, not a record that comes out empty.
  EXPECT_EQ(All(t), (std::vector<std::vector<std::string>>{{"a", "b,c", "d"},
                                                           {"x\"y", "1", ""},
                                                           {"1", "last", ""},
                                                           {"", "", "3"},
                                                           {"1", "2", ""},
                                                           {"", "", ""},
                                                           {"ab", "", "d"},
                                                           {"  padded  ", " 中文 ", ""}}));
  // Only the second record has exactly "1" as its amount, so the cursor stands on it at once and
  // MoveNext finds no other.
  std::vector<Bstr> names{u"amount"}, values{u"1"};
  t->SetFilter(names, values);
  ASSERT_EQ(t->get_EOF(), VFalse);
  EXPECT_EQ(Get(t, u"code"), "x\"y");
  EXPECT_EQ(t->MoveNext(), VFalse);
  values = {u"none"};
  t->SetFilter(names, values);
  EXPECT_EQ(t->MoveFirst(), VFalse);
  EXPECT_EQ(t->CloseData(), VFalse);
  EXPECT_EQ(ds->CloseData(), VFalse);
}

TEST_F(TxtReader, MissingOrShortFilesGiveAnEmptyTable) {
  // A missing file, a file with only a header and an empty file are treated alike: a count of 0 is
  // logged and no error is reported.
  for (const char* name : {"nosuch.csv", "header_only.csv", "empty.csv"}) {
    std::string path = qxtest::FixturePath(name);
    auto t = Table(u"Lines", path);
    log.sink->Clear();
    t->OpenData();
    EXPECT_EQ(
        log.Lines(),
        std::vector<std::string>{"        读取表[Lines] / 记录[0]条 / 数据文件[" + path + "] "})
        << name;
    EXPECT_EQ(t->get_EOF(), VTrue);
    EXPECT_EQ(t->MoveFirst(), VFalse);
  }
  // Without a path nothing is read and nothing logged; EOF is True before and after.
  auto t = Table(u"Lines", "");
  EXPECT_EQ(t->get_EOF(), VTrue);
  log.sink->Clear();
  t->OpenData();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(t->MoveFirst(), VFalse);
}

TEST_F(TxtReader, AFailureAfterARecordIsLoggedAndKeepsTheRecords) {
  std::string path = qxtest::FixturePath("bad_bytes.csv");
  auto t = Table(u"Lines", path);
  log.sink->Clear();
  t->OpenData();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searching from position 0 tests for a prefix, because the wording of the error that follows is
  // not fixed here.
  EXPECT_EQ(lines[0].rfind(
                "        ★错误：    读取表[Lines] / 数据文件[" + path + "]时，出错! 错误信息：", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("line 3"), std::string::npos) << lines[0];
  ASSERT_EQ(t->MoveFirst(), VTrue);
  EXPECT_EQ(Get(t, u"code"), "好");
  EXPECT_EQ(Get(t, u"amount"), "1");
}

// The same error on the first record: reported with its line, not taken for an empty file.
TEST_F(TxtReader, AnUndecodableFirstRecordIsLogged) {
  std::string path = qxtest::FixturePath("bad_first_line.csv");
  auto t = Table(u"Lines", path);
  log.sink->Clear();
  t->OpenData();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(
                "        ★错误：    读取表[Lines] / 数据文件[" + path + "]时，出错! 错误信息：", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("line 2"), std::string::npos) << lines[0];
  // The usual line with a count of 0 must not appear, as it would make a damaged file look like an
  // empty one.
  EXPECT_EQ(lines[0].find("记录[0]"), std::string::npos) << lines[0];
  EXPECT_EQ(t->get_EOF(), VTrue);
}

TEST_F(TxtReader, TheRecordCounterStopsAt32767) {
  mvexcel::TempDir dir;
  std::string path = dir / "long.csv";
  {
    // The block closes the stream, so everything is on disk before the reader opens the file.
    std::ofstream out(path, std::ios::binary);
    out << "h\n";
    // Three records more than a 16-bit counter can number.
    for (int i = 1; i <= 32770; ++i) out << i << "\n";
  }
  auto t = Table(u"Lines", path);
  log.sink->Clear();
  t->OpenData();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind(
                "        ★错误：    读取表[Lines] / 数据文件[" + path + "]时，出错! 错误信息：", 0),
            0u)
      << lines[0];
  int records = 0;
  std::string last;
  for (VBool ok = t->MoveFirst(); ok; ok = t->MoveNext(), ++records) last = Get(t, u"code");
  // Two counts are accepted, depending on whether the counter fails before or after record 32767
  // is stored.
  EXPECT_GE(records, 32766);
  EXPECT_LE(records, 32767);
  // Line i holds the number i, so the last value equals the count only if no record was lost or
  // repeated.
  EXPECT_EQ(last, std::to_string(records));
}

TEST_F(TxtReader, OtherCodePagesAndLineEnds) {
  // Replaces the code page from SetUp for this test; TearDown resets it.
  scripting::SetAnsiCodePage("UTF-8");
  // Windows-style path separators are accepted.
  std::string path = qxtest::FixturePath("utf8.csv");
  std::string backslashed = path;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  auto t = Table(u"Head", backslashed);
  t->OpenData();
  ASSERT_EQ(t->MoveFirst(), VTrue);
  EXPECT_EQ(Get(t, u"name"), "α");
  EXPECT_EQ(Get(t, u"qty"), "β");
  ASSERT_EQ(t->MoveNext(), VTrue);
  EXPECT_EQ(Get(t, u"name"), "");  // unterminated quote on the last line, no final break
  EXPECT_EQ(t->MoveNext(), VFalse);
}

TEST(TextStream, LinesAndEndOfStream) {
  mvexcel::TempDir dir;
  std::string file = dir / "t.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes the file. CRLF, a
  // lone CR and a lone LF each end a line, two LFs in a row give an empty line, and the last line
  // needs no break.
  std::ofstream(file, std::ios::binary) << "one\r\ntwo\rthree\n\nlast";
  scripting::SetAnsiCodePage("UTF-8");
  auto fso = scripting::FileSystemObject::New();
  Bstr p = FromUtf8(file);
  EXPECT_TRUE(fso->FileExists(p));
  auto s = fso->OpenTextFile(p);
  std::vector<std::string> lines;
  while (!s->get_AtEndOfStream()) lines.push_back(ToUtf8(s->ReadLine()));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "last"}));
  // Reading beyond the end raises, so callers have to test get_AtEndOfStream first.
  EXPECT_THROW(s->ReadLine(), AutomationError);
  s->Close();
  // A closed stream reports its end instead of raising, so a loop on this property simply stops.
  EXPECT_TRUE(s->get_AtEndOfStream());
  Bstr missing = FromUtf8(dir / "none.txt");
  EXPECT_FALSE(fso->FileExists(missing));
  try {
    fso->OpenTextFile(missing);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(uint32_t(e.hresult()), 0x800A0035u);  // file not found
  }
  EXPECT_THROW(fso->OpenTextFile(p, scripting::ForWriting), AutomationError);
  // UTF-16 text with its byte-order mark.
  std::string wide = dir / "w.txt";
  // The length is passed because the text contains zero bytes. The byte-order mark is a literal of
  // its own, as the letter a after \xFE would be read as another hex digit. The bytes 2D 4E, low
  // byte first, are U+4E2D, the character 中.
  std::ofstream(wide, std::ios::binary) << std::string(
      "\xFF\xFE"
      "a\0\r\0\n\0\x2D\x4E",
      10);
  Bstr wp = FromUtf8(wide);
  auto w = fso->OpenTextFile(wp, scripting::ForReading, false, scripting::TristateTrue);
  EXPECT_EQ(ToUtf8(w->ReadLine()), "a");
  EXPECT_EQ(ToUtf8(w->ReadLine()), "中");
  EXPECT_TRUE(w->get_AtEndOfStream());
  // This test does not use the fixture, so it has to reset the code page itself.
  scripting::SetAnsiCodePage("");
  // Through late binding, as a script would.
  ObjRef f = CreateObject(u"Scripting.FileSystemObject");
  // A script passes plain numbers: 1 is ForReading and 0 is TristateFalse, which selects the ANSI
  // code page.
  ObjRef stream = CallMethod(f, u"OpenTextFile", Variant(p), Variant::I4(1), Variant::Bool(false),
                             Variant::I4(0))
                      .ToObject();
  EXPECT_EQ(ToUtf8(CallMethod(stream, u"ReadLine").ToBstr()), "one");
}

}  // namespace
