// morvane's readers and evaluator: the text reader over a small comma-separated file, the
// Excel reader's workbook (platform/tabulo) and configuration formulas.
//
// Contract: the component runtime's error model: methods raise AutomationError (out of memory
// included) or return success flags; the formula evaluator never raises and returns False
// for any failure.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include <morvane/singleton_global.h>
#include <morvane/vbscript.h>
#include <morvane/cxmodel.h>
#include "driver.h"
#include "ops_morvane.h"
#include "keelson/msgservice.h"
#include <morvane/txtreader.h>
#include "scripting/textfile.h"
#include "tabulo/tabulo.h"

using namespace automation;
using namespace morvane;

namespace {

using oomdrive::Outcome;

using oomdrive::DropMsgService;
using oomdrive::U8;

// Builds the schema that TextReader hands to its cursor. TextReader looks up table T and fields a,
// b and c by these same names, so a rename here has to be made there and in the header line of
// kCsv too.
std::shared_ptr<CXBizDataSet> DataSet() {
  auto table = std::make_shared<CXBizDataTable>();
  table->put_name(u"T");
  for (const char16_t* name : {u"a", u"b", u"c"}) {
    auto column = std::make_shared<CXColumn>();
    column->put_name(name);
    table->AppendList_Column(column);
  }
  auto ds = std::make_shared<CXBizDataSet>();
  ds->put_name(u"D");
  ds->AppendList_bizDataTable(table);
  return ds;
}

// Each row holds a different case: a comma inside quotes, doubled quotes with an empty last field,
// spaces around an unquoted value, and a second row whose a is 1, so that a filter on a=1 has two
// rows to find.
const char kCsv[] =
    "a,b,c\n"
    "1,\"Fish, & Chips\",12.50\n"
    "2,\"say \"\"hi\"\"\",\n"
    "3,  padded  ,x\n"
    "1,again,y\n";

// Writes kCsv to a scratch file, then reads it through one table cursor twice, first every row in
// order and then only the rows a filter lets through. The text gathered in o is the observed
// result.
Outcome TextReader() {
  oomdrive::Host host;
  const std::string path = oomdrive::Scratch("text.csv");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // The array's size counts the terminating zero, which must not reach the file, hence the minus
    // one.
    std::fwrite(kCsv, 1, sizeof kCsv - 1, f);
    std::fclose(f);
  }
  // Removes the scratch file on every way out, early returns and exceptions included. It is
  // declared outside the try block, so the cursors made inside are destroyed before the file is
  // unlinked.
  struct Cleanup {
    std::string path;
    ~Cleanup() { unlink(path.c_str()); }
  } cleanup{path};
  std::string o;
  try {
    auto ds = DataSet();
    std::shared_ptr<CXDataSetGetter> getter;
    auto cursor = std::make_shared<CDataSetCursor_Txt>();
    // The comma expression gives LIB an int as its value whatever Init returns; the
    // SetImportFilePath and SetFilter calls use the same form. The getter is passed empty.
    LIB((cursor->Init(ds, getter), 0));
    Bstr name = u"T";
    auto table =
        std::dynamic_pointer_cast<CTblCursor_Txt>(LIB(cursor->CreateDataTableCursor(name)));
    // The cast yields null both for a missing cursor and for one of another type, so one test
    // covers the two.
    if (!table) return Outcome::Failed("no table cursor");
    Bstr p = FromUtf8(path);
    LIB((table->SetImportFilePath(p), 0));
    LIB(table->OpenData());  // False whatever happened: failures raise
    Bstr a = u"a", b = u"b", c = u"c";
    for (VBool ok = LIB(table->MoveFirst()); ok; ok = LIB(table->MoveNext())) {
      o += "row [" + U8(LIB(table->GetFieldValue(a))) + "] [" + U8(LIB(table->GetFieldValue(b))) +
           "] [" + U8(LIB(table->GetFieldValue(c))) + "]\n";
    }
    // Names and values are parallel lists, here the single pair a = 1, which the first and fourth
    // data rows of kCsv hold. The loop below makes no MoveFirst of its own, so it starts from
    // wherever SetFilter leaves the cursor.
    std::vector<Bstr> names{a}, values{Bstr(u"1")};
    LIB((table->SetFilter(names, values), 0));
    for (; !LIB(table->get_EOF()); LIB(table->MoveNext()))
      o += "filtered [" + U8(LIB(table->GetFieldValue(b))) + "]\n";
    LIB(table->CloseData());
  } catch (const AutomationError& e) {
    return Outcome::Failed(std::string("AutomationError ") + e.what());
  }
  return Outcome::Ok(o);
}

// Parses a workbook from bytes already in memory, then lists its sheets and cells through the
// reader's own objects. Nothing is read from disk here: path only gives the workbook object a
// name.
Outcome Workbook(const std::string& bytes) {
  oomdrive::Host host;
  std::string o;
  try {
    auto wb = std::make_shared<tabulo::WorkbookData>();
    std::string reason;
    if (!LIB(tabulo::ReadXlsxBytes(bytes.data(), bytes.size(), *wb, reason)))
      return Outcome::Failed("ReadXlsxBytes " + reason);
    Bstr path = u"book.xlsx";
    // The reader's host makes the workbook object.
    auto book = std::make_shared<tabulo::TabuloWorkbook>(path, wb);
    const int16_t count = LIB(book->SheetCount());
    // Sheets are numbered from 1, so the last index is count itself.
    for (int16_t i = 1; i <= count; ++i) {
      auto sheet = LIB(book->SheetByIndex(i));
      Bstr name = LIB(sheet->get_Name());
      int16_t flags = 0;
      // Looks the sheet up again by the name it just gave. The comparison is between pointers, so
      // "found" means the very same sheet object and not merely one with an equal name.
      auto byName = LIB(book->SheetByName(name, flags));
      o += "sheet " + U8(name) + (byName == sheet ? " found" : " not found") + "\n";
      // Only the top left six by six cells are observed. Empty ones are skipped, so text in row 2,
      // column 3 shows as " 2,3 [text]"; anything beyond row or column 6 goes unnoticed.
      for (int16_t r = 1; r <= 6; ++r)
        for (int16_t c = 1; c <= 6; ++c) {
          Bstr t = LIB(sheet->GetCellText(r, c));
          if (!t.empty())
            o += " " + std::to_string(r) + "," + std::to_string(c) + " [" + U8(t) + "]\n";
        }
    }
  } catch (const AutomationError& e) {
    return Outcome::Failed(std::string("AutomationError ") + e.what());
  }
  return Outcome::Ok(o);
}

// Formulas whose values are never False: False is the evaluator's failure.
Outcome Formulas() {
  oomdrive::Host host;
  std::string o;
  // Built on the first call and kept for later ones, so only the first run includes its
  // construction.
  static auto evaluator = std::make_shared<CVBScript>();
  // By VBScript rules the first formula gives 7, the third 2 (40000 is 7 * 5714 + 2) and the
  // fourth True. The last has no leading equals sign. A formula added here must not evaluate to
  // False, or the check below takes it for a failure.
  for (const char16_t* f :
       {u"=1+2*3", u"=Replace(Mid(\"a-b-c\",2),\"-\",\"+\") & CStr(2^0.5)",
        u"=CLng(\"40000\") Mod 7", u"=Len(\"abc\")>0 Or IsEmpty(x)",
        u"=UCase(\"fish & chips\") & \"<\" & Left(\"morvane\", 3)", u"plain text"}) {
    Bstr text = f;
    Variant ret;
    Variant result = LIB(evaluator->Eval(text, ret));
    if (result.type() == VarType::Boolean && !result.ToBool())
      return Outcome::Failed("Eval False: " + U8(Bstr(f)));
    // Eval reports failure by its value, but turning a Variant into text can still raise, so the
    // conversions have a try block of their own.
    try {
      o += U8(result.ToBstr()) + " | " + U8(ret.ToBstr()) + "\n";
    } catch (const AutomationError& e) {
      return Outcome::Failed(std::string("AutomationError ") + e.what());
    }
  }
  return Outcome::Ok(o);
}

// The lambda runs during static initialisation, which is how the operations are added without a
// call from elsewhere.
const bool registered = [] {
  auto setup = [] {
    scripting::SetAnsiCodePage("GB18030");
    // A local static, so repeated setups build the global and its message service once, and both
    // stay until the process exits.
    static auto global = [] {
      auto g = std::make_shared<CSingletonGlobal>();
      g->SetProcessMsgService(std::make_shared<DropMsgService>());
      return g;
    }();
  };
  oomdrive::Add({"morvane_text", setup, [] { return TextReader(); }});
  // The fixture is read while this capture is initialised, at registration, and each run works on
  // the captured bytes.
  oomdrive::Add(
      {"morvane_xlsx", nullptr,
       [bytes = oomdrive::Slurp(oomdrive::Source("tests/platform/tabulo/fixtures/handmade.xlsx"))] {
         return Workbook(bytes);
       }});
  oomdrive::Add({"morvane_script", nullptr, [] { return Formulas(); }});
  return true;
}();

}  // namespace
