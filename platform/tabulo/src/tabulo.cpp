/*
 * Gives Automation callers workbooks, sheets and cell texts through three classes laid over plain
 * shared data. The app object loads or creates a WorkbookData and wraps it in a TabuloWorkbook,
 * which builds one TabuloWorksheet for each SheetData in it. Edits made through a worksheet go to
 * that sheet data, and Save later hands the whole set to the .xlsx writer. Lookups rely on each
 * row's cells being sorted by column, an order that Set maintains. Calls by name enter through the
 * Info tables, whose lambdas convert the arguments before calling the typed methods.
 */
#include "tabulo/tabulo.h"
#include "win/types.h"

#include <algorithm>

namespace tabulo {

using namespace automation;

namespace {

// Only the name used for file access gets forward slashes. Messages and the stored path keep the
// caller's spelling.
std::string FsPath(const Bstr& path) {
  std::string p = ToUtf8(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// The length test comes first, so a text shorter than the prefix never matches. An empty prefix
// matches every text, which FindSheet has to guard against.
bool StartsWithNoCase(const Bstr& text, const Bstr& prefix) {
  return text.size() >= prefix.size() &&
         EqualsNoCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

Bstr Number(int n) {
  std::string s = std::to_string(n);
  return Bstr(s.begin(), s.end());
}

}  // namespace

// ---- SheetData ----------------------------------------------------------------------------

const std::string* SheetData::Find(int32_t row, int32_t col) const {
  // Returns null for a row or column that holds no cell. The pointer leads into the row's own
  // storage, so use it before the next Set on this sheet, which may move the cells.
  if (row < 1 || size_t(row) > rows.size()) return nullptr;
  const auto& r = rows[size_t(row - 1)];
  auto it =
      std::lower_bound(r.begin(), r.end(), col, [](const Cell& c, int32_t v) { return c.col < v; });
  if (it == r.end() || it->col != col) return nullptr;
  return &it->text;
}

// Row must be at least 1, since row - 1 is used as an index unchecked; SetCellText tests this
// before calling. An existing cell at the position is overwritten, so a row holds one cell per
// column.
void SheetData::Set(int32_t row, int32_t col, std::string text) {
  // Rows up to the new one are created empty: writing row 5 of a blank sheet makes five rows, four
  // of them without cells.
  if (size_t(row) > rows.size()) rows.resize(size_t(row));
  auto& r = rows[size_t(row - 1)];
  if (r.empty() || r.back().col < col) {  // cells usually come in column order
    r.push_back({col, std::move(text)});
    return;
  }
  // Reached when the column is not past the row's last cell. Inserting at the lower bound keeps
  // the order that Find's binary search needs: columns 1 and 4 plus 3 become 1, 3, 4.
  auto it =
      std::lower_bound(r.begin(), r.end(), col, [](const Cell& c, int32_t v) { return c.col < v; });
  if (it != r.end() && it->col == col)
    it->text = std::move(text);
  else
    r.insert(it, {col, std::move(text)});
}

// Turns a sheet name into one a workbook file accepts: refused characters become underscores,
// apostrophes at either end go, and the length is cut to 31 units. "[Q1]: a/b" becomes "_Q1__
// a_b". A name made only of apostrophes comes out empty.
Bstr FileSheetName(const Bstr& name) {
  Bstr out;
  for (char16_t c : name) {
    static const char16_t kRefused[] = u"[]:*?/\\";
    out.push_back(std::u16string_view(kRefused).find(c) != std::u16string_view::npos ? u'_' : c);
  }
  while (!out.empty() && out.front() == u'\'') out.erase(0, 1);
  while (!out.empty() && out.back() == u'\'') out.pop_back();
  if (out.size() > 31) {
    out.resize(31);
    // A high surrogate in the last place has lost its partner to the cut, so it goes too and 30
    // units remain.
    if (out.back() >= 0xD800 && out.back() <= 0xDBFF) out.pop_back();  // no half character
  }
  return out;
}

// ---- TabuloWorksheet ----------------------------------------------------------------------

const ClassInfo& TabuloWorksheet::Info() {
  // Built once, on the first call, and shared by all worksheets after that.
  static const ClassInfo info =
      ClassBuilder<TabuloWorksheet>(u"TabuloWorksheet", u"Tabulo.TabuloWorksheet", u"",
                                    kIID_TabuloWorksheet)
          .Get(u"Name", 1, [](TabuloWorksheet& s) { return Variant(s.get_Name()); })
          .Method(u"SetSheetName", 4, 1,
                  [](TabuloWorksheet& s, Args& a) {
                    BstrArg n(a[0]);
                    s.SetSheetName(n);
                    return Variant();
                  })
          .Method(u"SetCellText", 5, 3,
                  [](TabuloWorksheet& s, Args& a) {
                    // The typed methods take non-const references, so the converted arguments need
                    // named variables; a temporary would not bind.
                    int16_t r = a[0].ToInteger(), c = a[1].ToInteger();
                    BstrArg t(a[2]);
                    s.SetCellText(r, c, t);
                    return Variant();
                  })
          .Method(u"GetCellText", 6, 2,
                  [](TabuloWorksheet& s, Args& a) {
                    int16_t r = a[0].ToInteger(), c = a[1].ToInteger();
                    return Variant(s.GetCellText(r, c));
                  })
          .Build();
  return info;
}

void TabuloWorksheet::SetSheetName(Bstr& name) { data_->name = name; }

void TabuloWorksheet::SetCellText(int16_t& row, int16_t& column, Bstr& text) {
  if (row < 1 || column < 1)
    throw AutomationError(ErrorKind::Subscript, u"Rows and columns start at 1");
  // An empty text is stored as a cell too, though GetCellText returns the same empty string for it
  // as for an absent cell.
  data_->Set(row, column, ToUtf8(text));
}

Bstr TabuloWorksheet::GetCellText(int16_t& row, int16_t& column) {
  if (row < 1 || column < 1)
    throw AutomationError(ErrorKind::Subscript, u"Rows and columns start at 1");
  const std::string* t = data_->Find(row, column);
  return RaiseOutOfMemory([&] { return t ? FromUtf8(*t) : Bstr(); });
}

// ---- TabuloWorkbook -----------------------------------------------------------------------

const ClassInfo& TabuloWorkbook::Info() {
  static const ClassInfo info =
      ClassBuilder<TabuloWorkbook>(u"TabuloWorkbook", u"Tabulo.TabuloWorkbook", u"",
                                   kIID_TabuloWorkbook)
          .Method(u"Save", 2, 1,
                  [](TabuloWorkbook& w, Args& a) {
                    BstrArg p(a[0]);
                    w.Save(p);
                    return Variant();
                  })
          .Get(u"FullPath", 3, [](TabuloWorkbook& w) { return Variant(w.FullPath()); })
          .Get(u"SheetCount", 4, [](TabuloWorkbook& w) { return Variant::I2(w.SheetCount()); })
          .Method(u"SheetByIndex", 5, 1,
                  [](TabuloWorkbook& w, Args& a) {
                    int16_t i = a[0].ToInteger();
                    return Variant(w.SheetByIndex(i));
                  })
          .Method(u"SheetByName", 6, 2,
                  [](TabuloWorkbook& w, Args& a) {
                    BstrArg n(a[0]);
                    int16_t f = a[1].IsEmpty() ? 0 : a[1].ToInteger();
                    return Variant(w.SheetByName(n, f));
                  })
          .Method(u"Close", 8, 0,
                  [](TabuloWorkbook& w, Args&) {
                    w.Close();
                    return Variant();
                  })
          .Build();
  return info;
}

// The wrappers are made once, in file order, so positions in sheets_ match those in data_->sheets,
// and repeated lookups return the same worksheet object.
TabuloWorkbook::TabuloWorkbook(Bstr path, std::shared_ptr<WorkbookData> data)
    : path_(std::move(path)), data_(std::move(data)) {
  for (auto& s : data_->sheets) sheets_.push_back(std::make_shared<TabuloWorksheet>(s));
}

void TabuloWorkbook::RequireOpen() const {
  if (closed_) throw AutomationError::FromHResult(E_FAIL, u"The workbook is closed", u"Tabulo");
}

// An empty path means the name the workbook already has. A workbook created without a name
// therefore has to be given one at its first save.
void TabuloWorkbook::Save(Bstr& path) {
  RequireOpen();
  Bstr target = path.empty() ? path_ : path;
  if (target.empty())
    throw AutomationError(ErrorKind::InvalidCall, u"The workbook has no file name", u"Tabulo");
  std::string reason;
  if (!WriteXlsxFile(*data_, FsPath(target), reason))
    throw AutomationError::FromHResult(
        E_FAIL, u"Cannot save \"" + target + u"\": " + FromUtf8(reason), u"Tabulo");
  // Set only after the write succeeded, so a failed save leaves the workbook under its former
  // name.
  path_ = target;
}

int16_t TabuloWorkbook::SheetCount() const {
  // The result is an int16_t, so larger counts are reported as 32767 instead of wrapping to a
  // negative number.
  return int16_t(std::min<size_t>(sheets_.size(), 32767));
}

WorksheetRef TabuloWorkbook::SheetByIndex(int16_t& index) {
  // Positions start at 1. The lower bound is tested first because a negative index would turn into
  // a huge size_t.
  if (index < 1 || size_t(index) > sheets_.size())
    throw AutomationError(ErrorKind::Subscript, u"No sheet at position " + Number(index),
                          u"Tabulo");
  return sheets_[size_t(index - 1)];
}

WorksheetRef TabuloWorkbook::SheetByName(Bstr& name, int16_t& flags) {
  return RaiseOutOfMemory([&] { return FindSheet(name, flags); });
}

// Tries three matches from strict to loose, each over all sheets in order, and returns null when
// none fits. With sheets "Sheet10" and "Sheet1", asking for "sheet1" finds the second, because the
// whole-name pass ends before prefixes are tried.
WorksheetRef TabuloWorkbook::FindSheet(Bstr& name, int16_t&) {
  for (auto& s : sheets_)
    if (EqualsNoCase(s->get_Name(), name)) return s;
  // An empty name would be a prefix of the first sheet and so match it.
  if (!name.empty())
    for (auto& s : sheets_)
      if (StartsWithNoCase(s->get_Name(), name)) return s;
  // Last, both sides are compared in their file form, so "Q1/Q2" finds a sheet saved as "Q1_Q2".
  // The pass is skipped when the conversion leaves the name as it was.
  Bstr fileName = FileSheetName(name);
  if (!fileName.empty() && fileName != name)
    for (auto& s : sheets_) {
      Bstr own = FileSheetName(s->get_Name());
      if (EqualsNoCase(own, fileName) || StartsWithNoCase(own, fileName)) return s;
    }
  return nullptr;
}

// Sets a flag that makes Save raise an error. The data is not released here, so worksheets already
// handed out keep working.
void TabuloWorkbook::Close() { closed_ = true; }

// ---- TabuloApp ----------------------------------------------------------------------------

const ClassInfo& TabuloApp::Info() {
  static const ClassInfo info =
      ClassBuilder<TabuloApp>(u"TabuloApp", u"Tabulo.TabuloApp", kCLSID_TabuloApp, kIID_TabuloApp)
          .Method(u"Start", 1, 0,
                  [](TabuloApp& a, Args&) {
                    a.Start();
                    return Variant();
                  })
          .Method(u"Quit", 2, 0,
                  [](TabuloApp& a, Args&) {
                    a.Quit();
                    return Variant();
                  })
          .Method(u"LoadWorkbook", 3, 1,
                  [](TabuloApp& app, Args& a) {
                    BstrArg p(a[0]);
                    return Variant(app.LoadWorkbook(p));
                  })
          .Method(u"CreateWorkbook", 4, 2,
                  [](TabuloApp& app, Args& a) {
                    BstrArg p(a[0]);
                    int16_t n = a[1].ToInteger();
                    return Variant(app.CreateWorkbook(p, n));
                  })
          .Build();
  return info;
}

// Returns null rather than raising an error when the path is empty or the file can't be read. The
// reader is chosen by content, so an old-format workbook named .xlsx still loads.
WorkbookRef TabuloApp::LoadWorkbook(Bstr& path) {
  auto data = std::make_shared<WorkbookData>();
  std::string reason;
  if (path.empty()) return nullptr;
  std::string file = FsPath(path);
  bool ok =
      IsCompoundFile(file) ? ReadBiffFile(file, *data, reason) : ReadXlsxFile(file, *data, reason);
  if (!ok) return nullptr;
  return std::make_shared<TabuloWorkbook>(path, data);
}

// Builds the workbook in memory and writes nothing; the file name is only kept for a later Save. A
// count of 0 is accepted and gives a workbook without sheets.
WorkbookRef TabuloApp::CreateWorkbook(Bstr& fileName, int16_t& sheetCount) {
  if (sheetCount < 0)
    throw AutomationError(ErrorKind::Subscript, u"A workbook cannot have fewer than 0 sheets",
                          u"Tabulo");
  auto data = std::make_shared<WorkbookData>();
  // The counter is an int because an int16_t could not step past a sheetCount of 32767 to end the
  // loop.
  for (int i = 1; i <= sheetCount; ++i) {
    auto s = std::make_shared<SheetData>();
    s->name = u"Sheet" + Number(i);
    data->sheets.push_back(s);
  }
  return std::make_shared<TabuloWorkbook>(fileName, data);
}

namespace {
AutoRegister<TabuloApp> reg;
}  // namespace

}  // namespace tabulo
