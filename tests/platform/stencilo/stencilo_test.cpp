/*
 * Checks the filling of HTML templates that are saved as .xls files. A document is opened from a
 * template chosen by caption, its tables are found by name or caption, cells are written by row
 * and column, and the result is saved and closed. The tests then look at the saved file twice: as
 * raw bytes, for encoding and markup that must survive, and through an HTML parser, for the cell
 * texts. Each test writes to its own temporary directory.
 */
#include "stencilo/stencilo.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdio>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

#include <qxtest/gb2312.h>

using namespace automation;
using namespace stencilo;

namespace {

namespace fs = std::filesystem;

using qxtest::TempDir;

// The cell texts of a saved table, row by row.
std::vector<std::vector<std::string>> Rows(const std::string& file, const std::string& tableXPath) {
  std::string bytes = qxtest::ReadFile(file);
  // With no encoding given, the parser goes by the charset declared in the page. The texts it
  // returns are UTF-8 either way, so they compare directly with the literals here.
  htmlDocPtr doc = htmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  std::vector<std::vector<std::string>> out;
  // A file that cannot be parsed gives no rows, which the callers' size checks then report.
  if (!doc) return out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  // Matches rows at any depth, so it makes no difference whether they sit inside a tbody.
  std::string q = tableXPath + "//tr";
  xmlXPathObjectPtr rows = xmlXPathEvalExpression(BAD_CAST q.c_str(), ctx);
  for (int i = 0; rows && rows->nodesetval && i < rows->nodesetval->nodeNr; ++i) {
    std::vector<std::string> cells;
    for (xmlNodePtr c = rows->nodesetval->nodeTab[i]->children; c; c = c->next) {
      // Whitespace between cells shows up as text nodes; counting them would shift the columns.
      if (c->type != XML_ELEMENT_NODE) continue;
      xmlChar* t = xmlNodeGetContent(c);
      cells.push_back(t ? reinterpret_cast<char*>(t) : "");
      // xmlNodeGetContent returns a fresh copy that the caller has to free.
      xmlFree(t);
    }
    out.push_back(cells);
  }
  xmlXPathFreeObject(rows);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

void Put(const SheetRef& s, int16_t r, int16_t c, const std::string& text) {
  Bstr t = FromUtf8(text);
  s->SetCellText(r, c, t);
}

DocumentRef Open(const char* caption, const char* outName, const std::string& outDir) {
  auto outer = StenciloOuter::New();
  Bstr dir = FromUtf8(QX_FIXTURES);
  // Must come before CreateDocument, which looks up the template there. The caption selects the
  // template and outName only names the saved file, while the output directory belongs to the
  // document.
  outer->SetTemplateDir(dir);
  Bstr name = FromUtf8(outName), cap = FromUtf8(caption);
  auto doc = outer->CreateDocument(name, cap);
  Bstr out = FromUtf8(outDir);
  doc->SetOutDir(out);
  return doc;
}

SheetRef Sheet(const DocumentRef& d, const char* name, const char* caption) {
  Bstr n = FromUtf8(name), c = FromUtf8(caption);
  return d->SheetOf(n, c);
}

TEST(Stencilo, FillsTablesOfAGb2312Template) {
  TempDir dir;
  auto doc = Open("订单", "X_订单_1", dir.path());
  EXPECT_EQ(ToUtf8(doc->FullPath()), dir / "X_订单_1.xls");
  auto a = Sheet(doc, "A", "甲");
  Put(a, 1, 1, "名称");
  Put(a, 1, 3, "数量");  // inside the span: the spanning cell
  Put(a, 2, 1, "00123");
  Put(a, 2, 2, "<&> €");           // the euro sign has no GB2312 code
  Put(a, 4, 1, "row 4");           // rows beyond the template repeat its last row
  Put(a, 4, 4, "col 4");           // and cells beyond a row repeat its last cell
  auto b = Sheet(doc, "B", "乙");  // found as "{B}乙"
  Put(b, 2, 1, "b2");
  auto e = Sheet(doc, "Empty", "");
  Put(e, 1, 2, "e12");
  doc->Save();
  doc->Close();
  // Closing also ends the sheets handed out earlier: a, obtained before Close, refuses further
  // writes.
  EXPECT_THROW(Put(a, 1, 1, "late"), AutomationError);
  EXPECT_THROW(doc->Save(), AutomationError);

  std::string bytes = qxtest::ReadFile(dir / "X_订单_1.xls");
  ASSERT_FALSE(bytes.empty());
  EXPECT_NE(bytes.find("charset=gb2312"), std::string::npos);
  EXPECT_NE(qxtest::FromGb2312(bytes).find("订单报表"),
            std::string::npos);                         // the template's own text, still GB2312
  // 8364 is the decimal form of U+20AC, the euro sign.
  EXPECT_NE(bytes.find("&#8364;"), std::string::npos);  // unencodable: a character reference
  EXPECT_NE(bytes.find("&lt;&amp;&gt;"), std::string::npos);
  EXPECT_NE(bytes.find("mso-number-format"), std::string::npos);  // the style sheet is kept
  auto rows = Rows(dir / "X_订单_1.xls", "//table[@id='A']");
  ASSERT_EQ(rows.size(), 4u);
  // The second cell covers columns 2 and 3, which is why the text put at column 3 lands there and
  // the row has two cells.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"名称", "数量"}));
  // The "y" was never written here; it is the template's own text, and filling the other cells
  // leaves it alone.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"00123", "<&> €", "y"}));
  // Row 3 exists only because row 4 was written. Repeated rows start with empty cells, and the
  // fourth cell is added to row 4 alone.
  EXPECT_EQ(rows[2], (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"row 4", "", "", "col 4"}));
  EXPECT_NE(bytes.find("class=\"data\""), std::string::npos);
  auto rowsB = Rows(dir / "X_订单_1.xls", "//table[@name='{B}乙']");
  ASSERT_EQ(rowsB.size(), 2u);
  EXPECT_EQ(rowsB[1], (std::vector<std::string>{"b2"}));
  auto rowsE = Rows(dir / "X_订单_1.xls", "//table[@id='Empty']");
  ASSERT_EQ(rowsE.size(), 1u);
  EXPECT_EQ(rowsE[0], (std::vector<std::string>{"", "e12"}));
  // Only the finished file is there.
  size_t files = 0;
  for (auto& f : fs::directory_iterator(dir.path())) (void)f, ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Stencilo, ErrorsNameWhatIsMissing) {
  TempDir dir;
  auto outer = StenciloOuter::New();
  Bstr tmpl = FromUtf8(QX_FIXTURES);
  outer->SetTemplateDir(tmpl);
  // Both arguments are checked: the caption must lead to a usable template and may not be empty or
  // hold a path, and the output name may not contain a slash even when the template exists.
  struct Case {
    const char* name;
    const char* caption;
  } bad[] = {{"out", "missing"},
             {"out", "../fixtures/订单"},
             {"out", ""},
             {"a/b", "订单"},
             {"out", "broken"}};
  for (auto& k : bad) {
    Bstr n = FromUtf8(k.name), c = FromUtf8(k.caption);
    EXPECT_THROW(outer->CreateDocument(n, c), AutomationError) << k.caption;
  }
  auto doc = Open("plain", "p", dir.path());
  try {
    Sheet(doc, "Nope", "无");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    // The message must contain the name asked for, so that a user can tell which table the
    // template lacks.
    EXPECT_NE(ToUtf8(e.description()).find("Nope"), std::string::npos);
  }
  auto s = Sheet(doc, "x", "甲");  // by caption
  int16_t zero = 0, one = 1;
  Bstr t = u"v";
  // Rows count from 1, so row 0 is refused.
  EXPECT_THROW(s->SetCellText(zero, one, t), AutomationError);
  // An output directory that does not exist: Save raises.
  Bstr gone = FromUtf8(dir / "gone");
  // A missing directory is accepted here and noticed only on saving.
  doc->SetOutDir(gone);
  EXPECT_THROW(doc->Save(), AutomationError);
}

TEST(Stencilo, UnicodeTemplateAndLateBoundCalls) {
  TempDir dir;
  // The trailing slash must not be doubled: FullPath gives the same path as without it.
  auto doc = Open("plain", "p", dir.path() + "/");
  EXPECT_EQ(ToUtf8(doc->FullPath()), dir / "p.xls");
  ObjRef sheet = Sheet(doc, "甲", "");
  // Late-bound arguments are in the same order as in the direct call: row, column, text.
  Args args{Variant::I2(1), Variant::I2(1), Variant(FromUtf8("😀 中"))};
  CallByName(sheet, u"SetCellText", CallKind::Method, args);
  ObjRef d = doc;
  CallMethod(d, u"Save");
  CallMethod(d, u"Close");
  auto rows = Rows(dir / "p.xls", "//table");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "😀 中");
  std::vector<Bstr> tables;
  // A saved file can be read as a template again, and its table is still found.
  EXPECT_TRUE(ParseTemplateBytes(qxtest::ReadFile(dir / "p.xls"), tables));
  EXPECT_EQ(tables, std::vector<Bstr>{FromUtf8("甲")});
}

// A tag with more than 30,000 words (its attributes with them) is refused before the HTML
// parser's check for duplicates, whose cost grows with the square of their number.
TEST(Stencilo, TagsWithTooManyAttributesAreRefused) {
  // With values, each attribute contains a space inside its quotes. Splitting at every space would
  // make 40,000 pieces out of 20,000 attributes, so the accepted page shows that quoted text is
  // not split. The long comment after the table lies outside the tag and must not count either.
  auto page = [](size_t attributes, bool values) {
    std::string tag = "<table id=\"t\"";
    for (size_t i = 0; i < attributes; ++i)
      tag += " a" + std::to_string(i) + (values ? "=\"x y\"" : "");
    return "<html><body>" + tag + "><tr><td>1</td></tr></table><!-- " +
           std::string(40000, 'w').insert(1, " ") + " --></body></html>";
  };
  std::vector<Bstr> tables;
  EXPECT_TRUE(ParseTemplateBytes(page(20000, true), tables));
  EXPECT_EQ(tables, std::vector<Bstr>{u"t"});
  tables.clear();
  EXPECT_FALSE(ParseTemplateBytes(page(40000, false), tables));
  EXPECT_FALSE(ParseTemplateBytes(page(300000, true), tables));
}

TEST(Stencilo, DownlevelConditionalsSurvive) {
  TempDir dir;
  auto doc = Open("downlevel", "d", dir.path());
  Put(Sheet(doc, "T", ""), 1, 1, "new");
  doc->Save();
  doc->Close();
  std::string bytes = qxtest::ReadFile(dir / "d.xls");
  // These conditionals are not valid HTML, so they have to pass through parsing and saving
  // unchanged, including their letter case: "if" and "IF" both stay as written.
  EXPECT_NE(bytes.find("<![if !supportMisc]><span"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<![endif]>"), std::string::npos);
  EXPECT_NE(bytes.find("<![IF !vml]><img"), std::string::npos);
  EXPECT_NE(bytes.find("<![ENDIF]>"), std::string::npos);
  EXPECT_EQ(bytes.find("&lt;![if"), std::string::npos);
  // This marker must not be left behind in the saved file.
  EXPECT_EQ(bytes.find("stencilo-downlevel"), std::string::npos);
  EXPECT_EQ(Rows(dir / "d.xls", "//table"), (std::vector<std::vector<std::string>>{{"new"}}));
}

}  // namespace
