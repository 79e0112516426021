/*
 * Tests the writer that fills HTML templates and saves the result under an .xls name. A factory is
 * given the output folder, the template folder and the configuration; its data set writer opens a
 * document in StartWriter, hands out table writers, and saves on a split or at the end. Saved
 * files are parsed again with libxml2 and their table rows compared as plain cell text. The
 * remaining tests cover a missing template, late binding and refused output names.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include "excelhelper.h"
#include <morvane/tmplwriter.h>

using namespace automation;
using namespace morvane;
using mvexcel::KindOf;
using mvexcel::Saved;

namespace {

// The rows of the table with that id in a saved document.
std::vector<std::vector<std::string>> Rows(const std::string& file, const std::string& id) {
  std::string bytes = qxtest::ReadFile(file);
  // The file is HTML in spite of its extension. It is parsed from memory with network access
  // switched off and parser messages silenced.
  htmlDocPtr doc = htmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  std::vector<std::vector<std::string>> out;
  // An unparsable file gives no rows, so the comparison in the caller fails instead of crashing.
  if (!doc) return out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  // The id is placed between single quotes and must not contain one. The double slash before tr
  // also finds rows nested in a tbody.
  std::string q = "//table[@id='" + id + "']//tr";
  xmlXPathObjectPtr rows = xmlXPathEvalExpression(BAD_CAST q.c_str(), ctx);
  // The result or its node set can be null when nothing matches, hence the two checks before the
  // count is read.
  for (int i = 0; rows && rows->nodesetval && i < rows->nodesetval->nodeNr; ++i) {
    std::vector<std::string> cells;
    for (xmlNodePtr c = rows->nodesetval->nodeTab[i]->children; c; c = c->next) {
      // Skips the white space between cells; header and data cells are both kept.
      if (c->type != XML_ELEMENT_NODE) continue;
      // Returns a newly allocated string with entities already decoded, so it must be released
      // with xmlFree.
      xmlChar* t = xmlNodeGetContent(c);
      cells.push_back(t ? reinterpret_cast<char*>(t) : "");
      xmlFree(t);
    }
    out.push_back(cells);
  }
  // The node set points into the document, so the document is freed last.
  xmlXPathFreeObject(rows);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

class TemplateWriter : public ::testing::Test {
 protected:
  void SetUp() override { data = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("data.xml")); }
  // Unlike the plain Excel writer factory, this one also needs the folder that holds the
  // templates.
  std::shared_ptr<CWriterFactory_ExcelHTmpl> Factory() {
    auto f = std::make_shared<CWriterFactory_ExcelHTmpl>();
    Bstr out = FromUtf8(dir.path()), tmpl = mvtest::Fixture("templates");
    f->Init(out, tmpl, data);
    return f;
  }
  static void Set(const std::shared_ptr<ITableWriter>& w, const char16_t* field,
                  const std::string& value) {
    Bstr f = field, v = FromUtf8(value);
    w->SetFieldValue(f, v);
  }
  static std::shared_ptr<ITableWriter> Writer(const std::shared_ptr<IDataSetWriter>& w,
                                              const char16_t* table) {
    Bstr n = table;
    return w->GetTableWriter(n);
  }
  mvtest::LogCapture log;
  mvexcel::TempDir dir;
  std::shared_ptr<CXBizDataSetList> data;
};

// Writes two documents from one template with a split between them and compares both the saved
// names and the rows of each table.
TEST_F(TemplateWriter, OneDocumentPerOutputFromTheDataSetsTemplate) {
  auto f = Factory();
  EXPECT_EQ(f->get_name(), u"ExcelHTmpl");
  Bstr n = u"Tmpl";
  auto w = std::dynamic_pointer_cast<CDataSetWriter_ExcelHTmpl>(f->CreateDataSetWriter(n));
  auto saves = mvexcel::RecordSaves(w->events());
  EXPECT_EQ(KindOf([&] { w->EndWriter(); }), ErrorKind::ObjectNotSet);
  w->put_OutFileNamePix(u"X_");
  w->StartWriter();
  auto a = Writer(w, u"A");
  for (int i = 1; i <= 3; ++i) {
    Set(a, u"k", "k" + std::to_string(i));
    // The second record holds markup characters. They must be escaped in the file, or the parsed
    // cell would not come back as the same text.
    Set(a, u"v", i == 2 ? "<&>" : "0" + std::to_string(i));
    EXPECT_EQ(a->MoveNext(), VFalse);
  }
  EXPECT_EQ(KindOf([&] { Set(a, u"nosuch", "x"); }), ErrorKind::KeyNotFound);
  EXPECT_EQ(KindOf([&] { Writer(w, u"a"); }), ErrorKind::KeyNotFound);
  // No MoveNext follows, yet the row appears in the file: a started row is kept when the document
  // is finished.
  Set(Writer(w, u"B"), u"x", "b");
  w->AddNewOutWhenSplit();
  // Table A is fetched anew because the split began another document, whose rows start again below
  // the header.
  Set(Writer(w, u"A"), u"k", "second");
  w->CancelOutput();  // does nothing
  w->EndWriter();
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"X_模板.xls", "X_模板_1.xls"}));
  EXPECT_EQ(*saves,
            (std::vector<Saved>{{"Tmpl", dir / "X_模板.xls"}, {"Tmpl", dir / "X_模板_1.xls"}}));
  // Three records give three rows under the header, so the MoveNext after the last one leaves no
  // blank row at the end.
  EXPECT_EQ(Rows(dir / "X_模板.xls", "A"),
            (std::vector<std::vector<std::string>>{
                {"键", "值"}, {"k1", "01"}, {"k2", "<&>"}, {"k3", "03"}}));
  // This table's id has the braces form with a caption, while table A is found by its bare name.
  // The writer accepts both.
  EXPECT_EQ(Rows(dir / "X_模板.xls", "{B}乙"),
            (std::vector<std::vector<std::string>>{{"X"}, {"b"}}));
  // The field v was not set for this record, and its cell is left empty.
  EXPECT_EQ(Rows(dir / "X_模板_1.xls", "A"),
            (std::vector<std::vector<std::string>>{{"键", "值"}, {"second", ""}}));
}

TEST_F(TemplateWriter, FailuresReachTheHost) {
  auto f = Factory();
  Bstr n = u"NoTmpl";
  // Creating the writer does not need the template; its absence shows only when the output is
  // started.
  auto w = f->CreateDataSetWriter(n);
  EXPECT_EQ(KindOf([&] { w->StartWriter(); }), ErrorKind::Failed);  // no template for its caption
  n = u"Nope";
  EXPECT_EQ(KindOf([&] { f->CreateDataSetWriter(n); }), ErrorKind::KeyNotFound);
  // The default prefix is the caption.
  n = u"Tmpl";
  auto w2 = std::dynamic_pointer_cast<CDataSetWriter_ExcelHTmpl>(f->CreateDataSetWriter(n));
  auto saves = mvexcel::RecordSaves(w2->events());
  w2->StartWriter();
  w2->EndWriter();
  ASSERT_EQ(saves->size(), 1u);
  EXPECT_EQ(saves->at(0).path, dir / "模板.xls");
  ObjRef fr = f;
  EXPECT_EQ(ToUtf8(GetProperty(fr, u"outDir").ToBstr()), dir.path());
  EXPECT_TRUE(CreateObject(u"Morvane.CTblWriter_ExcelHTmpl"));
}

// The template writer refuses the same names with the same error as the other writers.
TEST_F(TemplateWriter, OutputNamesStayInTheOutputFolder) {
  std::filesystem::create_directory(dir / "out");
  auto names = mvtest::Bind<CXBizDataSetList>(mvtest::Fixture("names.xml"));
  // Carries its own configuration, because the refused captions come from names.xml and the prefix
  // cases from the usual data set.
  struct Case {
    std::shared_ptr<CXBizDataSetList> data;
    const char16_t* dataSet;
    const char16_t* prefix;
    const char16_t* name;
  };
  const Case cases[] = {
      {names, u"Up", nullptr, u"../x"},
      {names, u"Dots", nullptr, u".."},
      {data, u"Tmpl", u"../", u"../模板"},
      {data, u"Tmpl", u"sub\\", u"sub\\模板"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    // The configuration is fixed by Init, so each case gets a factory of its own.
    auto f = std::make_shared<CWriterFactory_ExcelHTmpl>();
    Bstr out = FromUtf8(dir / "out"), tmpl = mvtest::Fixture("templates");
    auto d = c.data;
    f->Init(out, tmpl, d);
    Bstr n = c.dataSet;
    auto w = std::dynamic_pointer_cast<CDataSetWriter_ExcelHTmpl>(f->CreateDataSetWriter(n));
    if (c.prefix) w->put_OutFileNamePix(c.prefix);
    try {
      w->StartWriter();
      ADD_FAILURE() << "not refused";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidCall);
      EXPECT_EQ(e.description(),
                u"The output name \"" + Bstr(c.name) + u"\" must be a plain file name");
    }
  }
  // Checks the parent as well, since "../x" would be written there and not in the out folder.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

}  // namespace
