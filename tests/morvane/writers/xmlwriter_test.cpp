/*
 * Writes interface files through the XML writer and compares them byte for byte with the expected
 * GB2312 text. A factory bound to an output folder and a configuration creates a writer per data
 * set. StartWriter begins a document, table writers fill its records, and EndWriter saves it.
 * Further saves by the same writer go to numbered names. The tests also cover the events around a
 * save, the cleaning of values with its log lines, and the errors that must leave no file.
 */
#include <morvane/xmlwriter.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <qxtest/databases.h>
#include <qxtest/gb2312.h>
#include "bindhelper.h"
#include <morvane/cxmodel.h>

using namespace automation;
using namespace morvane;

namespace {

// The root element of data sets whose root tag is SO. It ends with its line break, so the expected
// files are made by joining strings.
const std::string kRoot =
    "<zninterface roottag=\"SO\" billtype=\"\" docid=\"\" receiver=\"q4\" sender=\"\" proc=\"\" "
    "codeexchanged=\"\" exportneedexch=\"\" version=\"2.0\">\r\n";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n";

class XmlWriter : public ::testing::Test {
 protected:
  // The configuration stays reachable through config, so a test can change a definition and have
  // the writers see it.
  void SetUp() override {
    config = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("orders.xml"));
    factory = std::make_shared<CWriterFactory_XML>();
    Bstr out = FromUtf8(dir.path());
    factory->Init(out, config);
  }
  // Each call asks the factory for a new writer. The cast would give null for a writer of another
  // class.
  std::shared_ptr<CDataSetWriter_XML> Writer(const char16_t* dataSet) {
    Bstr n = dataSet;
    return std::dynamic_pointer_cast<CDataSetWriter_XML>(factory->CreateDataSetWriter(n));
  }
  // SetFieldValue cleans the string it is given in place. Here that happens to a local copy, so a
  // test that wants to see the cleaned value calls it directly.
  static void Put(const std::shared_ptr<ITableWriter>& w, const char16_t* field,
                  const char* value) {
    Bstr f = field, v = FromUtf8(value);
    w->SetFieldValue(f, v);
  }
  static std::shared_ptr<ITableWriter> Table(const std::shared_ptr<CDataSetWriter_XML>& w,
                                             const char16_t* name) {
    Bstr n = name;
    return w->GetTableWriter(n);
  }
  std::string File(const std::string& name) { return qxtest::ReadFile(dir / name); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }

  // Declared first and so destroyed last, after the writers' factory and the configuration.
  mvtest::LogCapture log;
  qxtest::TempDir dir;
  std::shared_ptr<CXBizDataSetList> config;
  std::shared_ptr<CWriterFactory_XML> factory;
};

TEST_F(XmlWriter, OneFileByteExactWithCleaningAndReferences) {
  auto w = Writer(u"Orders");
  EXPECT_EQ(factory->get_name(), u"XML");
  w->StartWriter();
  auto head = Table(w, u"Head");
  Put(head, u"no", "A1");
  // Both characters at the end are special in XML and are removed from the value, not escaped.
  Bstr who = FromUtf8("张三&<"), field = u"who";
  head->SetFieldValue(field, who);
  EXPECT_EQ(who, FromUtf8("张三"));  // the caller sees the cleaned value
  head->MoveNext();
  // The expected file below has no A2.
  Put(head, u"no", "A2");  // a record of one field is dropped
  head->MoveNext();
  auto line = Table(w, u"Line");
  Put(line, u"no", "A1");
  // The curly quote is removed like the characters above, while the full-width ampersand in the
  // next record is kept and the euro sign becomes a reference.
  Put(line, u"item", "螺丝’");
  line->MoveNext();
  Put(line, u"no", "A1");
  Put(line, u"item", "€5 ＆");
  line->MoveNext();
  // The last MoveNext leaves no empty record in the file.
  w->EndWriter();
  std::string expected =
      kDecl + kRoot +
      "\t<SO>\r\n"
      "\t\t<head>\r\n\t\t\t<no>A1</no>\r\n\t\t\t<customer>张三</customer>\r\n\t\t</head>\r\n"
      "\t\t<line>\r\n\t\t\t<no>A1</no>\r\n\t\t\t<item>螺丝</item>\r\n\t\t</line>\r\n"
      "\t\t<line>\r\n\t\t\t<no>A1</no>\r\n\t\t\t<item>&#8364;5 ＆</item>\r\n\t\t</line>\r\n"
      "\t</SO>\r\n</zninterface>\r\n";
  // Encoded by glibc's table, not by the writer's own encoder, so a mistake in the encoder cannot
  // hide on both sides.
  EXPECT_EQ(File("Orders.xml"), qxtest::ToGb2312(expected));
  EXPECT_EQ(qxtest::FromGb2312(File("Orders.xml")), expected);  // GB2312 read back
  auto lines = log.Lines();
  // The lines come in threes, in the order the writer looks for the characters and not the order
  // in the value: 0 to 2 for "<", 3 to 5 for "&", 6 to 8 for the quote.
  ASSERT_EQ(lines.size(), 9u);  // "&", "<" and "’": a warning and two notes each
  EXPECT_NE(lines[0].find("含有特殊字符,程序将此字符去除："), std::string::npos);
  EXPECT_NE(lines[1].find("表[表头]中列[客户]含有特殊字符[<]"), std::string::npos);
  EXPECT_NE(lines[4].find("表[表头]中列[客户]含有特殊字符[&]"), std::string::npos);
  EXPECT_NE(lines[5].find("建议：将此字符改为对应的全角字符再导出XML文件。"), std::string::npos);
  EXPECT_NE(lines[7].find("表[明细]中列[物料]含有特殊字符[’]"), std::string::npos);
}

TEST_F(XmlWriter, SplitModeNumbersFilesAndStartsEachOutputWithoutADataSetElement) {
  auto w = Writer(u"Split");
  std::vector<std::string> after;
  auto sink = EventSink::New();
  sink->On(u"AfterOutSave",
           [&](Args& a) { after.push_back(ToUtf8(a[0].ToBstr() + u"|" + a[1].ToBstr())); });
  w->events().Advise(sink);
  w->StartWriter();
  auto head = Table(w, u"Head");
  auto line = Table(w, u"Line");
  // Here MoveNext comes before the fields and opens the record; in the test above it comes after
  // them and closes it. Both orders are supported.
  head->MoveNext();
  Put(head, u"no", "A1");
  Put(head, u"who", "甲");
  line->MoveNext();
  Put(line, u"no", "A1");
  Put(line, u"item", "x");
  // Ends the first output and begins a new document. The test then fetches both table writers
  // again for the new output.
  w->AddNewOutWhenSplit();
  // A record of another table before the first main record of an output has no data-set
  // element to go to: it is not placed anywhere (the previous output's element is gone).
  line = Table(w, u"Line");
  head = Table(w, u"Head");
  line->MoveNext();
  Put(line, u"no", "LOST");
  Put(line, u"item", "LOST");
  head->MoveNext();
  Put(head, u"no", "A2");
  Put(head, u"who", "乙");
  line->MoveNext();
  Put(line, u"no", "A2");
  Put(line, u"item", "y");
  w->EndWriter();
  // The main record brings its own data-set element, so SO appears twice, one inside the other,
  // and head and line sit three levels deep. LOST appears in neither file.
  auto body = [](const char* no, const char* who, const char* item) {
    return std::string("\t<SO>\r\n\t\t<SO>\r\n") + "\t\t\t<head>\r\n\t\t\t\t<no>" + no +
           "</no>\r\n\t\t\t\t<customer>" + who + "</customer>\r\n\t\t\t</head>\r\n" +
           "\t\t\t<line>\r\n\t\t\t\t<no>" + no + "</no>\r\n\t\t\t\t<item>" + item +
           "</item>\r\n\t\t\t</line>\r\n" + "\t\t</SO>\r\n\t</SO>\r\n";
  };
  EXPECT_EQ(File("Split.xml"),
            qxtest::ToGb2312(kDecl + kRoot + body("A1", "甲", "x") + "</zninterface>\r\n"));
  EXPECT_EQ(File("Split_1.xml"),
            qxtest::ToGb2312(kDecl + kRoot + body("A2", "乙", "y") + "</zninterface>\r\n"));
  std::string base = dir.path() + "/";
  // The event gives the data set's name and the full path, once for each output. The first name
  // has no number and the second gets _1.
  EXPECT_EQ(after, (std::vector<std::string>{"Split|" + base + "Split.xml",
                                             "Split|" + base + "Split_1.xml"}));
  // The counter has gone up once per saved output, and its value before a save chooses the number:
  // 0 gives no suffix, 1 gives _1.
  EXPECT_EQ(w->splitCounter(), 2);
}

TEST_F(XmlWriter, BodyNodesFlatRootsAndCustomParents) {
  std::string custom = kRoot;
  // The search includes the quotes, which is why four characters are replaced, and so hits the
  // attribute value alone.
  custom.replace(custom.find("\"SO\""), 4, "\"C\"");
  // In Flat, the root tag contains a double quote and is therefore written in single quotes. Its
  // field b is empty but still counts, so the record has two fields and is not dropped. Body adds
  // an empty body element after the record, and Custom nests its records under box and items.
  struct Case {
    const char16_t* dataSet;
    const char16_t* table;  // null: nothing is written before EndWriter
    bool moveFirst;         // MoveNext before the fields, else after them
    std::vector<std::pair<const char16_t*, const char*>> fields;
    std::string expected;  // the file's bytes; empty: EndWriter raises and writes no file
  } cases[] = {
      {u"Body",
       u"Head",
       true,
       {{u"no", "1"}, {u"who", "2"}},
       kDecl + kRoot +
           "\t<SO>\r\n\t\t<SO>\r\n\t\t\t<head>\r\n\t\t\t\t<no>1</no>\r\n\t\t\t\t<who>2</who>\r\n"
           "\t\t\t</head>\r\n\t\t\t<body/>\r\n\t\t</SO>\r\n\t</SO>\r\n</zninterface>\r\n"},
      {u"Flat",
       u"T",
       false,
       {{u"a", "1"}, {u"b", ""}},
       kDecl + "<zninterface roottag='F&amp;&lt;\"' billtype=\"\" docid=\"\" receiver=\"q4\" "
               "sender=\"\" proc=\"\" "
               "codeexchanged=\"\" exportneedexch=\"\" version=\"2.0\">\r\n"
               "\t<rec>\r\n\t\t<a>1</a>\r\n\t\t<b/>\r\n\t</rec>\r\n</zninterface>\r\n"},
      {u"Custom",
       u"T",
       false,
       {{u"a", "1"}, {u"b", "2"}},
       kDecl + custom +
           "\t<box>\r\n\t\t<items>\r\n\t\t\t<rec>\r\n\t\t\t\t<a>1</a>\r\n\t\t\t\t<b>2</b>\r\n"
           "\t\t\t</rec>\r\n\t\t</items>\r\n\t</box>\r\n</zninterface>\r\n"},
      {u"Broken", nullptr, false, {}, ""},
  };
  for (const Case& c : cases) {
    const std::string file = ToUtf8(Bstr(c.dataSet)) + ".xml";
    SCOPED_TRACE(file);
    auto w = Writer(c.dataSet);
    w->StartWriter();
    if (c.table) {
      auto t = Table(w, c.table);
      // Covers both ways of using MoveNext, before the fields or after them, and either must give
      // one whole record.
      if (c.moveFirst) t->MoveNext();
      for (const auto& [field, value] : c.fields) Put(t, field, value);
      if (!c.moveFirst) t->MoveNext();
    }
    if (c.expected.empty()) {
      // The failure shows up at EndWriter, not at StartWriter, and no file may exist afterwards.
      EXPECT_THROW(w->EndWriter(), AutomationError);
      EXPECT_FALSE(Exists(file));
    } else {
      w->EndWriter();
      EXPECT_EQ(File(file), c.expected);
    }
  }
}

TEST_F(XmlWriter, SaveEventsChangeThePathAndCancelSuppressesOutputs) {
  auto w = Writer(u"Orders");
  int before = 0;
  std::vector<std::string> after;
  auto sink = EventSink::New();
  // Runs before each save. A path set on the writer here already applies to the save in progress,
  // whereas changing the event's argument does nothing.
  sink->On(u"BeforeOutSave", [&](Args& a) {
    ++before;
    EXPECT_EQ(a[0].ToObject(), w);
    EXPECT_EQ(a[1].ToBstr(), u"Orders");
    a[2] = Variant(u"ignored.xml");  // the event's own argument has no effect
    if (before == 1) w->put_OutFilePath(FromUtf8(dir / "moved.xml"));
    if (before == 2) w->CancelOutput();
  });
  sink->On(u"AfterOutSave", [&](Args& a) { after.push_back(ToUtf8(a[1].ToBstr())); });
  w->events().Advise(sink);
  // Round one is saved under the moved path and round two is cancelled. Round three raises
  // BeforeOutSave too but writes nothing, so a cancel also holds for later outputs of the same
  // writer.
  for (int i = 0; i < 3; ++i) {
    w->StartWriter();
    auto head = Table(w, u"Head");
    Put(head, u"no", "A");
    Put(head, u"who", "B");
    w->EndWriter();
  }
  EXPECT_EQ(before, 3);
  EXPECT_EQ(after, std::vector<std::string>{dir / "moved.xml"});
  EXPECT_TRUE(Exists("moved.xml"));
  EXPECT_FALSE(Exists("moved_1.xml"));
  EXPECT_FALSE(Exists("Orders.xml"));
  EXPECT_FALSE(Exists("ignored.xml"));
  // Cancelled outputs do not count, so the counter stays at the one file written.
  EXPECT_EQ(w->splitCounter(), 1);
}

TEST_F(XmlWriter, FinishingTwiceSavesTheSameDocumentUnderTheNextName) {
  auto w = Writer(u"Orders");
  w->StartWriter();
  auto head = Table(w, u"Head");
  Put(head, u"no", "A");
  Put(head, u"who", "B");
  w->EndWriter();
  // EndWriter keeps the document, so a second call without StartWriter saves the same content
  // again, as Orders_1.xml.
  w->EndWriter();
  EXPECT_EQ(File("Orders.xml"), File("Orders_1.xml"));
  EXPECT_NE(File("Orders.xml").find("<no>A</no>"), std::string::npos);
}

TEST_F(XmlWriter, UnknownNodeMethodAndInvalidNamesRaise) {
  auto ds = config->DataSet(u"Orders");
  // The method's name is not looked up until a node is needed. StartWriter and GetTableWriter
  // therefore still work, and the first field raises.
  ds->put_xmlCreateTblNodeMethod(u"NoSuchMember");
  auto w = Writer(u"Orders");
  w->StartWriter();
  auto head = Table(w, u"Head");
  Bstr f = u"no", v = u"1";
  try {
    head->SetFieldValue(f, v);
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::MemberNotFound);
  }
  // Cleared so that the second half can fail on the column's name alone, which starts with a digit
  // and contains a space and so is no XML name.
  ds->put_xmlCreateTblNodeMethod(u"");
  ds->Table(u"Head")->Column(u"no")->put_xmlName(u"1bad name");
  auto w2 = Writer(u"Orders");
  w2->StartWriter();
  EXPECT_THROW(Put(Table(w2, u"Head"), u"no", "1"), AutomationError);
}

TEST_F(XmlWriter, ShortBasePathAndMissingNamesRaise) {
  auto w = Writer(u"Orders");
  w->StartWriter();
  w->EndWriter();  // counter 1
  // With the counter at 1, the path needs a number before its extension. "a.x" has three
  // characters, fewer than the four of ".xml", and the save raises InvalidCall.
  w->put_OutFilePath(u"a.x");
  try {
    w->EndWriter();
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidCall);
  }
  Bstr missing = u"NoTable";
  EXPECT_THROW(w->GetTableWriter(missing), AutomationError);
  auto head = Table(w, u"Head");
  // The table is found whatever the letter case, but the writers are kept by the name as it was
  // given.
  auto other = Table(w, u"head");  // another letter case: a second writer for the same table
  EXPECT_NE(head, other);
  Bstr col = u"nocol", v = u"1";
  EXPECT_THROW(head->SetFieldValue(col, v), AutomationError);
  // A directory that does not exist: the save fails, no event after it, counter unchanged.
  w->put_OutFilePath(FromUtf8(dir / "missing/dir/x.xml"));
  // The counter goes up only after a successful save, so a failed one does not use up a number.
  EXPECT_THROW(w->EndWriter(), AutomationError);
  EXPECT_EQ(w->splitCounter(), 1);
}

// A data-set name that would put the interface file outside outDir is refused before anything
// is written.
TEST_F(XmlWriter, OutputNamesStayInTheOutputFolder) {
  auto names = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("names.xml"));
  // The output folder is one level below the temporary one, so a file written by "../evil" would
  // still land inside dir, where the listing below would find it.
  std::filesystem::create_directory(dir / "out");
  auto f = std::make_shared<CWriterFactory_XML>();
  Bstr out = FromUtf8(dir / "out");
  f->Init(out, names);
  for (const char16_t* name : {u"../evil", u"sub\\evil", u".."}) {
    SCOPED_TRACE(ToUtf8(name));
    Bstr n = name;
    // Covers all three calls, as the name may be refused at whichever of them comes first.
    try {
      auto w = f->CreateDataSetWriter(n);
      w->StartWriter();
      w->EndWriter();
      ADD_FAILURE() << "not refused";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidCall);
      EXPECT_EQ(e.description(), u"The output name \"" + n + u"\" must be a plain file name");
    }
  }
  std::vector<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    files.push_back(e.path().string());
  // The empty output folder is the single entry, so no file was written inside it or beside it.
  EXPECT_EQ(files, std::vector<std::string>{dir / "out"});
  // A plain name is written as before.
  Bstr plain = u"Plain";
  auto w = f->CreateDataSetWriter(plain);
  w->StartWriter();
  w->EndWriter();
  EXPECT_TRUE(Exists("out/Plain.xml"));
}

// The interface file reached through a symbolic link: the link stays, the file it names gets
// the document and keeps its mode.
TEST_F(XmlWriter, WritesThroughASymbolicLink) {
  std::filesystem::create_directory(dir / "real");
  { std::ofstream(dir / "real/orders.xml") << "old"; }
  // A mode set by hand, so that a file newly created in its place would most likely show a
  // different one.
  std::filesystem::permissions(dir / "real/orders.xml", std::filesystem::perms(0640));
  // The link has the name the writer will use for the Orders data set.
  std::filesystem::create_symlink(dir / "real/orders.xml", dir / "Orders.xml");
  auto w = Writer(u"Orders");
  w->StartWriter();
  auto head = Table(w, u"Head");
  Put(head, u"no", "A1");
  Put(head, u"who", "x");
  head->MoveNext();
  w->EndWriter();
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Orders.xml"));
  // Searching backwards from position 0 finds the declaration only at the very start, which shows
  // that the old content was replaced and not added to.
  EXPECT_EQ(qxtest::FromGb2312(File("real/orders.xml")).rfind(kDecl, 0), 0u);
  EXPECT_EQ(std::filesystem::status(dir / "real/orders.xml").permissions(),
            std::filesystem::perms(0640));
}

}  // namespace
