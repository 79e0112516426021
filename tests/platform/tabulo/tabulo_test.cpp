/*
 * Drives the workbook objects as a host program would: open or create a workbook through an app
 * object, pick a sheet, read or set cell texts. Reading is checked against tables of expected
 * texts, writing by saving into a temporary directory and loading the file back, so reader and
 * writer must agree. A load or name lookup that finds nothing gives a reference that tests false,
 * while a bad index or a failed save throws AutomationError.
 */
#include "tabulo/tabulo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <qxtest/tempdir.h>

#include <qxtest/files.h>
#include <qxtest/xlsx.h>

using namespace automation;
using namespace tabulo;

namespace {

namespace fs = std::filesystem;

using qxtest::TempDir;

Bstr Fixture(const char* name) { return FromUtf8(qxtest::FixturePath(name)); }

std::string Cell(const WorksheetRef& s, int16_t r, int16_t c) {
  return ToUtf8(s->GetCellText(r, c));
}

// Does not check the length: the 40,000 characters put further down are refused by Save, not here.
void Put(const WorksheetRef& s, int16_t r, int16_t c, const std::string& text) {
  Bstr t = FromUtf8(text);
  s->SetCellText(r, c, t);
}

// A leading part of the name is enough, and a name that fits no sheet gives a false reference.
WorksheetRef ByName(const WorkbookRef& wb, const std::string& name) {
  Bstr n = FromUtf8(name);
  int16_t flags = 0;
  return wb->SheetByName(n, flags);
}

TEST(TabuloRead, CellKindsOfAHandMadePackage) {
  auto app = TabuloApp::New();
  Bstr path = Fixture("handmade.xlsx");
  auto wb = app->LoadWorkbook(path);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->SheetCount(), 3);
  auto head = ByName(wb, "{Head}");  // found by its leading part
  ASSERT_TRUE(head);
  EXPECT_EQ(ToUtf8(head->get_Name()), "{Head}表头");
  // Rows and columns count from 1. A bad shared-string index costs only its own cell: the load
  // succeeds and the neighbour in row 5 still reads FALSE.
  struct Case {
    int16_t r, c;
    const char* text;
  } cases[] = {
      {1, 1, "名称"},   {1, 2, "Hello"},  // rich runs joined, phonetic run left out
      {2, 1, "inline"}, {2, 2, "5"},
      {2, 3, "TRUE"},  // a cell without a reference follows B2
      {3, 1, ""},       {4, 1, "formula text"},
      {4, 2, "#N/A"},   {4, 3, ""},
      {4, 4, "a\rb"},   {4, 5, "  x  "},
      {5, 1, ""},  // a shared-string index past the table
      {5, 2, "FALSE"},  {99, 99, ""},
  };
  for (auto& k : cases) EXPECT_EQ(Cell(head, k.r, k.c), k.text) << k.r << "," << k.c;
  auto numbers = ByName(wb, "numbers");
  ASSERT_TRUE(numbers);
  // Long numbers are rounded to 15 significant digits, and a date shows its time only when it has
  // one: the noon cell gets 12:00:00, its neighbour just the day.
  struct Case2 {
    int16_t r, c;
    const char* text;
  } cases2[] = {
      {1, 1, "0.3"},        {1, 2, "1e+20"},
      {1, 3, "0"},          {1, 4, "1.23456789012346e+17"},
      {2, 1, "2024-01-01"}, {2, 2, "2024-01-01 12:00:00"},
      {2, 3, "3.5"},        {2, 4, "2024-03-05"},
  };
  for (auto& k : cases2) EXPECT_EQ(Cell(numbers, k.r, k.c), k.text) << k.r << "," << k.c;
  int16_t three = 3;
  auto chart = wb->SheetByIndex(three);  // its part is missing: a sheet without cells
  EXPECT_EQ(Cell(chart, 1, 1), "");
  EXPECT_FALSE(ByName(wb, "{Lines}"));
}

TEST(TabuloRead, LegacyWorkbooks) {
  auto app = TabuloApp::New();
  Bstr path = Fixture("legacy.xls");
  auto wb = app->LoadWorkbook(path);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->SheetCount(), 2);
  auto head = ByName(wb, "{Head}");
  ASSERT_TRUE(head);
  struct Case {
    int16_t r, c;
    const char* text;
  } cases[] = {{1, 1, "名称"},       {1, 3, "日期"}, {2, 1, "Ann"}, {2, 2, "5"},
               {2, 3, "2024-01-01"}, {3, 1, "x'y"},  {3, 2, "2.5"}, {3, 3, "2024-01-01 12:30:00"},
               {4, 1, "中文"},       {4, 2, "007"},  {5, 1, ""},    {6, 4, "far"}};
  // The cell at 6,4 keeps its place although the one tried in row 5 reads empty, and 007 keeps its
  // zeros.
  for (auto& k : cases) EXPECT_EQ(Cell(head, k.r, k.c), k.text) << k.r << "," << k.c;
  EXPECT_EQ(Cell(ByName(wb, "other"), 1, 1), "o");
}

TEST(TabuloRead, UnreadableFilesGiveNoWorkbook) {
  auto app = TabuloApp::New();
  for (const char* name : {"notzip.xlsx", "nowb.xlsx", "badsheet.xlsx", "missing.xlsx"}) {
    Bstr path = Fixture(name);
    // An exception would fail the test as well: an unreadable file is reported by the false
    // reference alone.
    EXPECT_FALSE(app->LoadWorkbook(path)) << name;
  }
  Bstr empty;
  EXPECT_FALSE(app->LoadWorkbook(empty));
}

TEST(TabuloRead, ExternalEntitiesAreNotLoaded) {
  auto app = TabuloApp::New();
  Bstr path = Fixture("entity.xlsx");
  auto wb = app->LoadWorkbook(path);
  if (!wb) return;  // refusing the document is as good
  int16_t one = 1;
  auto s = wb->SheetByIndex(one);
  // An external entity stands for the content of another file; no text with "root:" may turn up in
  // the cell.
  EXPECT_EQ(Cell(s, 1, 1).find("root:"), std::string::npos);
}

// A sheet whose cell A1 holds 7, `before` coming before the sheet's root element and `inCell`
// inside the cell's start tag.
std::string SheetWith(const std::string& before, const std::string& inCell,
                      const std::string& inValue = "") {
  // inValue goes behind the 7, so the cell's text begins with 7 in every case.
  return before +
         "<worksheet "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row r=\"1\"><c r=\"A1\"" +
         inCell + "><v>7" + inValue + "</v></c></row></sheetData></worksheet>";
}

// Distinct names keep the tag well-formed. Each adds one '=', and the cell's own r attribute one
// more, so 9999 here make a tag of 10,000.
std::string Attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

TEST(TabuloRead, StartTagWithTooManyAttributesIsRefused) {
  // libxml2 checks a tag's attributes for duplicates pair by pair: a tag with very many of them
  // is refused before the parser sees it.  Only '=' outside quotes in a start tag count.
  const std::string equals(10001, '=');
  // equals holds 10,001 signs, one more than a tag may have, so a case that still reads proves
  // they were not counted. In the last case the apostrophe inside the comment must not open a
  // quoted value, or the 10,001 attributes behind it would pass unseen.
  struct Case {
    const char* name;
    std::string sheet;
    bool reads;
  } cases[] = {
      {"10,000 attributes", SheetWith("", Attributes(9999)), true},
      {"10,001 attributes", SheetWith("", Attributes(10000)), false},
      {"in a quoted value", SheetWith("", " x=\"" + equals + "\" y='" + equals + "'"), true},
      {"in a comment", SheetWith("<!-- <x " + equals + " -->", ""), true},
      {"in a processing instruction", SheetWith("<?pi <x " + equals + " ?>", ""), true},
      {"in a declaration",
       SheetWith("<!DOCTYPE worksheet [<!ENTITY e \"<x " + equals + "\">]>", ""), true},
      {"in character data", SheetWith("", "", "<![CDATA[<x " + equals + "]]>"), true},
      {"after a declaration with a comment",
       SheetWith("<!DOCTYPE worksheet [<!-- ' -->]>", Attributes(10000)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = qxtest::XlsxPackage(c.sheet);
    ASSERT_FALSE(package.empty());
    WorkbookData wb;
    std::string reason;
    ASSERT_EQ(ReadXlsxBytes(package.data(), package.size(), wb, reason), c.reads) << reason;
    if (!c.reads) {
      // A refused tag is reported in the same words as a broken sheet.
      EXPECT_EQ(reason, "the sheet \"Sheet1\" is not well-formed");
      continue;
    }
    ASSERT_EQ(wb.sheets.size(), 1u);
    const std::string* a1 = wb.sheets[0]->Find(1, 1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->substr(0, 1), "7");
  }
}

TEST(TabuloWrite, RoundTripKeepsEveryTextAsWritten) {
  TempDir dir;
  auto app = TabuloApp::New();
  Bstr path = FromUtf8(dir / "out.xls");
  int16_t two = 2;
  auto wb = app->CreateWorkbook(path, two);
  ASSERT_EQ(wb->SheetCount(), 2);
  int16_t one = 1;
  auto s1 = wb->SheetByIndex(one);
  auto s2 = wb->SheetByIndex(two);
  Bstr n1 = FromUtf8("{Head}表头"),
       n2 = FromUtf8("{Lines}a name that is far too long for a sheet [x]");
  s1->SetSheetName(n1);
  s2->SetSheetName(n2);
  // Texts that are easily changed: as numbers, 00123 would lose its zeros and 18 digits exceed
  // what a double keeps; =1+1 would become a formula. Workbook XML uses _x0041_ as an escape for
  // A, and cannot hold the control character in the last text directly.
  const std::vector<std::string> texts = {
      "00123",   "=1+1",  "123456789012345678", "line1\nline2", "<&>\"'",
      "中文",    "😀",     "  padded  ",         "TRUE",         "1e5",
      "_x0041_", "a\x01b"};
  for (size_t i = 0; i < texts.size(); ++i) Put(s1, 2, int16_t(i + 1), texts[i]);
  Put(s1, 1, 1, "名称");
  Put(s1, 300, 3, "far");
  Put(s2, 1, 2, "b");
  Put(s2, 1, 1, "a");  // out of column order
  Bstr none;
  // With an empty name the workbook goes to the path given to CreateWorkbook.
  wb->Save(none);
  wb->Close();
  EXPECT_EQ(ToUtf8(wb->FullPath()), dir / "out.xls");
  EXPECT_EQ(dir.Names().size(), 1u);              // no temporary left behind
  EXPECT_THROW(wb->Save(none), AutomationError);  // closed

  auto back = app->LoadWorkbook(path);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->SheetCount(), 2);
  auto r1 = ByName(back, "{Head}");
  ASSERT_TRUE(r1);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Cell(r1, 2, int16_t(i + 1)), texts[i]);
  EXPECT_EQ(Cell(r1, 1, 1), "名称");
  EXPECT_EQ(Cell(r1, 300, 3), "far");
  auto r2 = ByName(back, "{Lines}");
  ASSERT_TRUE(r2);
  // 7 units for {Lines} and 24 of the rest.
  EXPECT_EQ(ToUtf8(r2->get_Name()), "{Lines}a name that is far too l");  // 31 units
  EXPECT_EQ(Cell(r2, 1, 1), "a");
  EXPECT_EQ(Cell(r2, 1, 2), "b");
  // The long name is also found by its full text.
  EXPECT_TRUE(ByName(back, "{Lines}a name that is far too long for a sheet [x]"));
}

TEST(TabuloWrite, SheetNamesAreMadeValidAndUnique) {
  // Each forbidden character gets an underscore of its own, so ]: turns into two.
  EXPECT_EQ(ToUtf8(FileSheetName(FromUtf8("a[b]:c*d?e/f\\g"))), "a_b__c_d_e_f_g");
  EXPECT_EQ(ToUtf8(FileSheetName(FromUtf8("'quoted'"))), "quoted");
  TempDir dir;
  auto app = TabuloApp::New();
  Bstr path = FromUtf8(dir / "dup.xlsx");
  int16_t three = 3;
  auto wb = app->CreateWorkbook(path, three);
  for (int16_t i = 1; i <= 3; ++i) {
    Bstr name = u"Same";
    // A name already taken does not throw; the later sheets come back with (2) and (3).
    wb->SheetByIndex(i)->SetSheetName(name);
    Put(wb->SheetByIndex(i), 1, 1, std::to_string(i));
  }
  Bstr none;
  wb->Save(none);
  auto back = app->LoadWorkbook(path);
  ASSERT_TRUE(back);
  std::vector<std::string> names;
  for (int16_t i = 1; i <= 3; ++i) names.push_back(ToUtf8(back->SheetByIndex(i)->get_Name()));
  EXPECT_EQ(names, (std::vector<std::string>{"Same", "Same(2)", "Same(3)"}));
  EXPECT_EQ(Cell(back->SheetByIndex(three), 1, 1), "3");
}

TEST(TabuloWrite, FailuresRaiseAndLeaveNoFile) {
  TempDir dir;
  auto app = TabuloApp::New();
  Bstr path = FromUtf8(dir / "no/such/dir/out.xls");
  int16_t one = 1;
  // A missing directory is no error until Save.
  auto wb = app->CreateWorkbook(path, one);
  Bstr none;
  EXPECT_THROW(wb->Save(none), AutomationError);
  // A cell longer than a workbook holds is refused, the earlier file stays intact.
  Bstr good = FromUtf8(dir / "keep.xls");
  auto wb2 = app->CreateWorkbook(good, one);
  Put(wb2->SheetByIndex(one), 1, 1, "first");
  wb2->Save(none);
  // A workbook cell holds at most 32,767 characters.
  Put(wb2->SheetByIndex(one), 1, 1, std::string(40000, 'x'));
  EXPECT_THROW(wb2->Save(none), AutomationError);
  // Neither a second file nor a temporary is left beside keep.xls.
  EXPECT_EQ(dir.Names().size(), 1u);
  auto back = app->LoadWorkbook(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(Cell(back->SheetByIndex(one), 1, 1), "first");
}

TEST(TabuloObjects, IndexesAndLateBoundCalls) {
  auto app = TabuloApp::New();
  Bstr path = u"x.xlsx";
  int16_t zero = 0, minus = -1, one = 1;
  // Zero sheets are allowed, a negative count is not.
  auto wb = app->CreateWorkbook(path, zero);
  EXPECT_EQ(wb->SheetCount(), 0);
  EXPECT_THROW(wb->SheetByIndex(one), AutomationError);
  EXPECT_THROW(app->CreateWorkbook(path, minus), AutomationError);
  auto wb1 = app->CreateWorkbook(path, one);
  auto s = wb1->SheetByIndex(one);
  EXPECT_EQ(ToUtf8(s->get_Name()), "Sheet1");
  int16_t r0 = 0;
  Bstr t = u"x";
  // Rows start at 1.
  EXPECT_THROW(s->SetCellText(r0, one, t), AutomationError);
  // The same calls by name, as a late-bound host makes them.
  ObjRef a = app;
  // Both references name one object, so calls made by name show in the counters read through app.
  CallMethod(a, u"Start");
  CallMethod(a, u"Quit");
  EXPECT_EQ(app->startCount(), 1);
  EXPECT_EQ(app->quitCount(), 1);
  ObjRef sheet = s;
  // Arguments stand in the order of the direct call: row, column, text.
  Args args{Variant::I2(3), Variant::I2(2), Variant(u"v")};
  CallByName(sheet, u"SetCellText", CallKind::Method, args);
  EXPECT_EQ(ToUtf8(CallMethod(sheet, u"GetCellText", Variant::I2(3), Variant::I2(2)).ToBstr()),
            "v");
  EXPECT_TRUE(CreateObject(u"Tabulo.TabuloApp"));
}

}  // namespace
