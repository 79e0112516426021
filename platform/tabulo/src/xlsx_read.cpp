// .xlsx packages read with libzip and libxml2's streaming reader: the package relationships
// lead to the workbook, the workbook's to its sheets, shared strings and styles.
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tabulo/tabulo.h"
#include "libxml2init/libxml2init.h"

namespace tabulo {

using namespace automation;

namespace {

constexpr int32_t kMaxIndex = 32767;  // rows and columns that can be addressed
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(1) << 30;  // bound on one unpacked part
// Most attributes of one start tag: libxml2 2.9 compares a tag's attributes pair by pair.
constexpr size_t kMaxAttributes = 10000;

// State of one open part, handed to ReadPart as its context: the zip stream, the bytes delivered
// so far and the scanner that watches the tags.
struct ZipPart {
  zip_file_t* file = nullptr;
  zip_uint64_t read = 0;
  libxml2init::TagScanner tags{kMaxAttributes};
};

// Set when libxml2 or libzip ran out of memory while a package is read: their readers then
// carry on without what they could not build (an attribute, a part), which must not pass for
// a workbook without it.
thread_local bool t_out_of_memory = false;

// Picks memory failures out of libzip's errors. Other codes are left to the caller, which reports
// the part as unreadable.
void NoteZipError(zip_error_t* e) {
  const int code = zip_error_code_zip(e);
  // zlib's Z_MEM_ERROR (-4) comes as a zlib error.
  if (code == ZIP_ER_MEMORY || (code == ZIP_ER_ZLIB && zip_error_code_system(e) == -4))
    t_out_of_memory = true;
}

// Feeds libxml2 with unpacked bytes: the count read, 0 at the end, -1 to stop with an error. The
// size is checked on what was really unpacked, not on what the package declares, so a part has to
// stay below 1073741824 bytes.
int ReadPart(void* ctx, char* buffer, int len) {
  auto* p = static_cast<ZipPart*>(ctx);
  if (p->read >= kMaxPartBytes) return -1;
  zip_int64_t n = zip_fread(p->file, buffer, zip_uint64_t(len));
  if (n < 0) {
    NoteZipError(zip_file_get_error(p->file));
    return -1;
  }
  // The scanner sees the bytes before the parser does. When it refuses them, the read fails and
  // they never reach libxml2.
  if (!p->tags.Feed(buffer, size_t(n))) return -1;
  p->read += zip_uint64_t(n);
  return int(n);
}

// Does nothing because the zip stream belongs to PartReader, whose destructor closes it; closing
// it here as well would do so twice.
int ClosePart(void*) { return 0; }

// Keeps libxml2 from printing and remembers only memory failures. Malformed XML still shows up as
// -1 from Next.
void IgnoreErrors(void*, xmlErrorPtr e) {
  if (e && e->code == XML_ERR_NO_MEMORY) t_out_of_memory = true;
}

// Streams one part of the package through an element visitor.  False when the part is
// missing or not well-formed.
class PartReader {
 public:
  PartReader(zip_t* zip, const std::string& name) : zip_(zip), name_(name) {}
  // The reader goes first, because it holds a pointer to part_ and could otherwise outlive the
  // stream it reads from.
  ~PartReader() {
    if (reader_) xmlFreeTextReader(reader_);
    if (part_.file) zip_fclose(part_.file);
  }
  // Must return true before Next or get is used. A part that isn't there gives a plain false,
  // while a memory failure also sets t_out_of_memory.
  bool Open() {
    zip_int64_t idx = zip_name_locate(zip_, name_.c_str(), ZIP_FL_NOCASE);
    if (idx < 0) return false;
    part_.file = zip_fopen_index(zip_, zip_uint64_t(idx), 0);
    if (!part_.file) {
      NoteZipError(zip_get_error(zip_));
      return false;
    }
    reader_ = xmlReaderForIO(ReadPart, ClosePart, &part_, nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader_) {
      t_out_of_memory = true;  // the reader only fails to be made for want of memory
      return false;
    }
    xmlTextReaderSetStructuredErrorHandler(reader_, IgnoreErrors, nullptr);
    return true;
  }
  // 1 node read, 0 end, -1 error.
  int Next() { return xmlTextReaderRead(reader_); }
  xmlTextReaderPtr get() { return reader_; }

 private:
  zip_t* zip_;
  std::string name_;
  // libxml2 keeps this member's address as its read context, so a PartReader must stay where it
  // was built and not be copied or moved.
  ZipPart part_;
  xmlTextReaderPtr reader_ = nullptr;
};

// Leaves out the namespace prefix, so "x:row" and "row" are treated alike.
std::string LocalName(xmlTextReaderPtr r) {
  const xmlChar* n = xmlTextReaderConstLocalName(r);
  return n ? reinterpret_cast<const char*>(n) : "";
}

// An absent attribute and an empty one both give an empty string.
std::string Attr(xmlTextReaderPtr r, const char* name) {
  xmlChar* v = xmlTextReaderGetAttribute(r, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  // libxml2 returns an allocated copy. The owner frees it even when building the std::string
  // throws.
  std::unique_ptr<xmlChar, void (*)(xmlChar*)> owned(v, [](xmlChar* p) { xmlFree(p); });
  return std::string(reinterpret_cast<const char*>(v));
}

// An attribute by local name whatever its prefix (r:id).
std::string AttrLocal(xmlTextReaderPtr r, const char* local) {
  std::string out;
  if (xmlTextReaderMoveToFirstAttribute(r) != 1) return out;
  do {
    const xmlChar* n = xmlTextReaderConstLocalName(r);
    const xmlChar* prefix = xmlTextReaderConstPrefix(r);
    // Only attributes with a prefix count, so a plain "id" is passed over and "r:id" is found.
    if (n && prefix && std::strcmp(reinterpret_cast<const char*>(n), local) == 0) {
      const xmlChar* v = xmlTextReaderConstValue(r);
      out = v ? reinterpret_cast<const char*>(v) : "";
      break;
    }
  } while (xmlTextReaderMoveToNextAttribute(r) == 1);
  // Steps back from the attribute to its element. Without this, the next Attr call on the same tag
  // would find nothing.
  xmlTextReaderMoveToElement(r);
  return out;
}

std::string Value(xmlTextReaderPtr r) {
  const xmlChar* v = xmlTextReaderConstValue(r);
  return v ? reinterpret_cast<const char*>(v) : "";
}

// Whitespace nodes count as text, so a string made only of spaces survives.
bool IsText(xmlTextReaderPtr r) {
  int t = xmlTextReaderNodeType(r);
  return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
         t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || t == XML_READER_TYPE_WHITESPACE;
}

bool IsStart(xmlTextReaderPtr r) { return xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT; }

// "_xHHHH_" stands for the character U+HHHH in the format's strings.
std::string DecodeEscapes(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  // Works on UTF-16 units, since four hex digits name one such unit.
  std::u16string u = FromUtf8(s), out;
  for (size_t i = 0; i < u.size(); ++i) {
    // The bound on i + 6 keeps the closing underscore within the string. Anything that doesn't fit
    // the pattern is copied as it stands.
    if (u[i] == u'_' && i + 6 < u.size() + 0 && u[i + 1] == u'x' && u[i + 6] == u'_') {
      uint32_t v = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        char16_t c = u[k];
        v <<= 4;
        if (c >= u'0' && c <= u'9')
          v |= c - u'0';
        else if (c >= u'a' && c <= u'f')
          v |= c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
          v |= c - u'A' + 10;
        else
          hex = false;
      }
      if (hex) {
        out.push_back(char16_t(v));
        // Together with the loop's own step this passes all seven units, and the decoded character
        // isn't examined again. So "_x005F_x000D_" gives the literal text "_x000D_", not a
        // carriage return.
        i += 6;
        continue;
      }
    }
    out.push_back(u[i]);
  }
  return ToUtf8(out);
}

// Collects the text of a string item (<si> or <is>): every <t> except those of phonetic runs.
std::string ReadStringItem(xmlTextReaderPtr r) {
  // Expects the reader on the item's start tag and leaves it on the matching end tag, so the
  // caller's next read continues after the item.
  std::string text;
  // An empty element has no end tag to stop at, so the loop below would run on into the items that
  // follow.
  if (xmlTextReaderIsEmptyElement(r) == 1) return text;
  int depth = xmlTextReaderDepth(r);
  int inT = 0, inPhonetic = 0;
  while (xmlTextReaderRead(r) == 1) {
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(r) == depth) break;
    std::string n =
        type == XML_READER_TYPE_ELEMENT || type == XML_READER_TYPE_END_ELEMENT ? LocalName(r) : "";
    // An empty <t/> brings no end event; counting it would leave inT raised and let in text from
    // outside.
    if (type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(r) != 1) {
      if (n == "t")
        ++inT;
      else if (n == "rPh")
        ++inPhonetic;
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (n == "t" && inT)
        --inT;
      else if (n == "rPh" && inPhonetic)
        --inPhonetic;
    } else if (IsText(r) && inT && !inPhonetic) {
      text += Value(r);
    }
  }
  // Decodes once, after the runs are joined, so an item split into formatted runs becomes one
  // plain string.
  return DecodeEscapes(text);
}

// "A1" -> column and row (0 when absent or beyond the bounds).
void ParseRef(const std::string& ref, int64_t& col, int64_t& row) {
  // Letters are read as base-26 digits from 1 to 26: "AB12" gives column 1 * 26 + 2 = 28 and row
  // 12. Lowercase letters aren't accepted, so "a1" leaves both at 0.
  col = 0;
  row = 0;
  size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    col = col * 26 + (ref[i] - 'A' + 1);
    // The cap prevents overflow on long references and still lies above kMaxIndex, so ReadSheet
    // drops such cells.
    if (col > 1 << 20) col = 1 << 20;
  }
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i) {
    row = row * 10 + (ref[i] - '0');
    if (row > 1 << 24) row = 1 << 24;
  }
}

// Gives -1 for text that is empty, negative, too large or doesn't start with a digit, so callers
// can test for a usable index with one comparison.
int64_t ParseIndex(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || v < 0) return -1;
  return v;
}

// Decides whether numbers in this format are shown as dates. The listed ids are dates whatever the
// code says; otherwise a date or time letter outside quotes, escapes and brackets decides.
// "[h]:mm" is a date format, while "[Red]0.0" and a number followed by a quoted "days" are not.
bool IsDateFormat(int id, const std::string& code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  if (code.empty()) return false;
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"')
      quoted = true;
    else if (c == '\\' || c == '_' || c == '*')
      ++i;  // the next character is literal
    else if (c == '[') {
      size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      std::string inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'm' || inside[0] == 's' ||
                              inside[0] == 'H' || inside[0] == 'M' || inside[0] == 'S'))
        return true;  // elapsed time
      // Colours, conditions and locale marks in brackets are skipped whole, so the "d" in "[Red]"
      // doesn't count.
      i = close;
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      // Setting this bit turns capital letters into small ones, so "YYYY" is recognised like
      // "yyyy".
      char l = char(c | 0x20);
      if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

std::string Two(int v) {
  char b[8];
  b[0] = char('0' + (v / 10) % 10);
  b[1] = char('0' + v % 10);
  return std::string(b, 2);
}

// Turns a serial day number into "YYYY-MM-DD", with " HH:MM:SS" added unless it is midnight. 45000
// gives "2023-03-15" and 45000.25 gives "2023-03-15 06:00:00". Out-of-range values give an empty
// string, and ReadSheet then shows the plain number.
std::string DateText(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958465.99999) return {};
  // Serial 60 is the 29 February 1900 the format counts; Automation dates start a day later
  // before it.
  double ole = date1904 ? serial + 1462 : (serial < 61 ? serial + 1 : serial);
  // Round to the second before taking the parts apart.
  double secs = std::round(ole * 86400.0);
  ole = secs / 86400.0;
  int y, mo, d, h, mi, s;
  DateToParts(ole, y, mo, d, h, mi, s);
  std::string out = std::to_string(y) + "-" + Two(mo) + "-" + Two(d);
  if (std::fmod(secs, 86400.0) != 0) out += " " + Two(h) + ":" + Two(mi) + ":" + Two(s);
  return out;
}

// Rewrites a stored number with at most 15 significant digits: "0.30000000000000004" becomes "0.3"
// and "123456789012345678" becomes "1.23456789012346e+17". Leading spaces and plus signs are
// passed over because from_chars doesn't accept them.
std::string NumberText(const std::string& v) {
  double d = 0;
  const char* b = v.data();
  const char* e = b + v.size();
  while (b < e && (*b == ' ' || *b == '+')) ++b;
  auto [p, ec] = std::from_chars(b, e, d);
  if (ec != std::errc() || p != e || !std::isfinite(d)) return v;  // not a number: kept as written
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  std::string out(buf, r.ptr);
  if (out == "-0") out = "0";
  return out;
}

// "2024-05-01T08:30:00.5Z" becomes "2024-05-01 08:30:00", and "2024-05-01T00:00:00" becomes
// "2024-05-01", the same shape that DateText produces.
std::string IsoDateText(const std::string& v) {
  std::string s = v;
  size_t t = s.find('T');
  if (t != std::string::npos) s[t] = ' ';
  size_t dot = s.find('.');
  if (dot != std::string::npos) s.resize(dot);
  if (s.size() > 10 && s.compare(s.size() - 9, 9, " 00:00:00") == 0) s.resize(s.size() - 9);
  if (!s.empty() && s.back() == 'Z') s.pop_back();
  return s;
}

// Relationships of one part, with targets already resolved to full part names. byType is a list
// because a type may occur more than once; ByType takes the first in file order.
struct Rels {
  std::unordered_map<std::string, std::string> byId;        // id -> part name
  std::vector<std::pair<std::string, std::string>> byType;  // type -> part name
};

// Keeps the trailing slash so a relative target can be appended directly. A part at the top level
// gives an empty string.
std::string DirOf(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Makes the name under which a part is stored in the package. "../docProps/app.xml" from "xl/"
// gives "docProps/app.xml", and a target with a leading slash starts at the package root. The
// result has no leading slash, as zip entry names have none.
std::string Resolve(const std::string& baseDir, const std::string& target) {
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string seg = path.substr(start, slash - start);
    if (seg == "..") {
      // A ".." above the root is ignored, so the name can't climb out of the package.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool ReadRels(zip_t* zip, const std::string& part, Rels& rels) {
  std::string dir = DirOf(part);
  // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and the empty part name, meaning the
  // package itself, to "_rels/.rels".
  std::string relsName = dir + "_rels/" + part.substr(dir.size()) + ".rels";
  PartReader pr(zip, relsName);
  if (!pr.Open()) return false;
  int rc;
  while ((rc = pr.Next()) == 1) {
    if (!IsStart(pr.get()) || LocalName(pr.get()) != "Relationship") continue;
    // External targets are addresses outside the package, not part names.
    if (Attr(pr.get(), "TargetMode") == "External") continue;
    std::string target = Resolve(dir, Attr(pr.get(), "Target"));
    rels.byId[Attr(pr.get(), "Id")] = target;
    rels.byType.emplace_back(Attr(pr.get(), "Type"), target);
  }
  return rc == 0;
}

// Compares only the end of the type, because the leading part of these URIs differs between the
// strict and transitional forms of the format.
std::string ByType(const Rels& rels, const char* suffix) {
  size_t n = std::strlen(suffix);
  for (auto& [type, target] : rels.byType)
    if (type.size() >= n && type.compare(type.size() - n, n, suffix) == 0) return target;
  return {};
}

struct Styles {
  std::vector<bool> dateXf;  // per cell format index
};

// Styles only help to tell dates from numbers, so a missing or broken part isn't an error: cells
// without a flag are shown as plain numbers.
void ReadStyles(zip_t* zip, const std::string& part, Styles& styles) {
  PartReader pr(zip, part);
  if (part.empty() || !pr.Open()) return;
  std::unordered_map<int64_t, std::string> codes;
  int inCellXfs = 0;
  while (pr.Next() == 1) {
    auto* r = pr.get();
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      std::string n = LocalName(r);
      if (n == "numFmt") {
        // Custom codes have to be known before the xf entries that use them; the format places
        // numFmts ahead of cellXfs, so one pass is enough.
        codes[ParseIndex(Attr(r, "numFmtId"))] = Attr(r, "formatCode");
      } else if (n == "cellXfs" && xmlTextReaderIsEmptyElement(r) != 1) {
        inCellXfs = 1;
      } else if (n == "xf" && inCellXfs) {
        int64_t id = ParseIndex(Attr(r, "numFmtId"));
        auto it = codes.find(id);
        styles.dateXf.push_back(
            IsDateFormat(int(id), it == codes.end() ? std::string() : it->second));
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT && LocalName(r) == "cellXfs") {
      inCellXfs = 0;
    }
  }
}

// Cells refer to strings by position, so each <si> adds one entry, even an empty one; skipping it
// would shift all later strings. A missing part counts as success, but malformed XML fails the
// load.
bool ReadSharedStrings(zip_t* zip, const std::string& part, std::vector<std::string>& out) {
  if (part.empty()) return true;
  PartReader pr(zip, part);
  if (!pr.Open()) return true;  // a workbook without strings
  int rc;
  while ((rc = pr.Next()) == 1)
    if (IsStart(pr.get()) && LocalName(pr.get()) == "si") out.push_back(ReadStringItem(pr.get()));
  return rc == 0;
}

// Reads the cells of one sheet into SheetData in a single pass, resolving shared strings and date
// formats on the way. Returns false when the part can't be opened or isn't well-formed.
bool ReadSheet(zip_t* zip, const std::string& part, const std::vector<std::string>& strings,
               const Styles& styles, bool date1904, SheetData& sheet) {
  PartReader pr(zip, part);
  if (!pr.Open()) return false;
  int64_t row = 0, col = 0;
  int rc;
  while ((rc = pr.Next()) == 1) {
    auto* r = pr.get();
    if (!IsStart(r)) continue;
    std::string n = LocalName(r);
    if (n == "row") {
      int64_t explicitRow = ParseIndex(Attr(r, "r"));
      // The row number is optional: a row without one follows the row before it.
      row = explicitRow > 0 ? explicitRow : row + 1;
      col = 0;
      continue;
    }
    if (n != "c") continue;
    int64_t refCol, refRow;
    ParseRef(Attr(r, "r"), refCol, refRow);
    if (refRow > 0) row = refRow;
    if (row == 0) row = 1;
    // A cell without a reference stands right of its predecessor, so one after "B2" goes to column
    // 3 of row 2.
    col = refCol > 0 ? refCol : col + 1;
    std::string t = Attr(r, "t");
    int64_t s = ParseIndex(Attr(r, "s"));
    std::string v, inlineText;
    bool haveInline = false;
    if (xmlTextReaderIsEmptyElement(r) != 1) {
      int depth = xmlTextReaderDepth(r);
      bool inV = false;
      // Consumes everything up to the cell's end tag. Only text inside <v> is gathered, so formula
      // text in <f> doesn't mix with the value.
      while ((rc = xmlTextReaderRead(r)) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(r) == depth) break;
        if (type == XML_READER_TYPE_ELEMENT) {
          std::string cn = LocalName(r);
          if (cn == "v")
            inV = xmlTextReaderIsEmptyElement(r) != 1;
          else if (cn == "is") {
            // Leaves the reader on </is>, with the inline string already consumed.
            inlineText = ReadStringItem(r);
            haveInline = true;
          }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
          if (LocalName(r) == "v") inV = false;
        } else if (inV && IsText(r)) {
          v += Value(r);
        }
      }
      // Anything but 1 means the part ended or broke inside a cell.
      if (rc != 1) return false;
    }
    // Tested only after the cell's content was consumed, so the reader is at its end tag and the
    // next cell is read normally.
    if (row > kMaxIndex || col > kMaxIndex) continue;
    std::string text;
    if (t == "s") {
      int64_t i = ParseIndex(v);
      // The value is a position in the shared strings. One out of range leaves the text empty, and
      // no cell is stored.
      if (i >= 0 && size_t(i) < strings.size()) text = strings[size_t(i)];
    } else if (t == "inlineStr") {
      text = haveInline ? inlineText : DecodeEscapes(v);
    } else if (t == "str") {
      text = DecodeEscapes(v);
    } else if (t == "b") {
      text = v.empty() ? "" : (v == "0" ? "FALSE" : "TRUE");
    } else if (t == "e") {
      text = v;
    } else if (t == "d") {
      text = IsoDateText(v);
    } else if (!v.empty()) {
      // A missing "s" was parsed as -1, so such a cell is never taken for a date.
      bool isDate = s >= 0 && size_t(s) < styles.dateXf.size() && styles.dateXf[size_t(s)];
      double d = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (isDate && ec == std::errc() && p == v.data() + v.size()) {
        text = DateText(d, date1904);
        if (text.empty()) text = NumberText(v);
      } else {
        text = NumberText(v);
      }
    }
    if (!text.empty()) sheet.Set(int32_t(row), int32_t(col), std::move(text));
  }
  return rc == 0;
}

// Follows the relationships from the package to the workbook part, and from there to strings,
// styles and sheets. A false result comes with a reason, and sheets read before the failure may
// remain in out.
bool ReadPackage(zip_t* zip, WorkbookData& out, std::string& reason) {
  Rels root;
  // The usual name, used when the package relationships are missing or don't name a workbook.
  std::string workbook = "xl/workbook.xml";
  if (ReadRels(zip, "", root)) {
    std::string office = ByType(root, "/officeDocument");
    if (!office.empty()) workbook = office;
  }
  Rels rels;
  // Read before the workbook part, since each sheet element there gives only a relationship id.
  // The result isn't tested: without relationships the sheets still appear by name, but have no
  // cells.
  ReadRels(zip, workbook, rels);
  struct SheetRef {
    Bstr name;
    std::string part;
  };
  std::vector<SheetRef> sheets;
  bool date1904 = false;
  {
    PartReader pr(zip, workbook);
    if (!pr.Open()) {
      reason = "no workbook part";
      return false;
    }
    int rc;
    while ((rc = pr.Next()) == 1) {
      auto* r = pr.get();
      if (!IsStart(r)) continue;
      std::string n = LocalName(r);
      if (n == "workbookPr") {
        std::string v = Attr(r, "date1904");
        // An absent attribute leaves the 1900 date system in force.
        date1904 = v == "1" || v == "true";
      } else if (n == "sheet") {
        auto it = rels.byId.find(AttrLocal(r, "id"));
        std::string part = it != rels.byId.end() ? it->second : std::string();
        sheets.push_back({FromUtf8(Attr(r, "name")), part});
      }
    }
    if (rc != 0) {
      reason = "the workbook part is not well-formed";
      return false;
    }
  }
  std::vector<std::string> strings;
  // Strings and styles have to be complete before the first sheet, because ReadSheet looks them up
  // cell by cell.
  if (!ReadSharedStrings(zip, ByType(rels, "/sharedStrings"), strings)) {
    reason = "the shared strings are not well-formed";
    return false;
  }
  Styles styles;
  ReadStyles(zip, ByType(rels, "/styles"), styles);
  for (auto& ref : sheets) {
    auto sheet = std::make_shared<SheetData>();
    sheet->name = ref.name;
    // A chart sheet or a missing part is a sheet without cells.
    if (!ref.part.empty() && zip_name_locate(zip, ref.part.c_str(), ZIP_FL_NOCASE) >= 0 &&
        !ReadSheet(zip, ref.part, strings, styles, date1904, *sheet)) {
      reason = "the sheet \"" + ToUtf8(ref.name) + "\" is not well-formed";
      return false;
    }
    out.sheets.push_back(sheet);
  }
  return true;
}

// Package parts are read without DTD loading or entity substitution (no DTDLOAD, no NOENT) and without
// network access, so no declaration in a package makes the reader load anything.
void EnsureGuard() { libxml2init::Ensure(); }

// Reads the package; running out of memory anywhere fails the read with nothing delivered.
bool ReadGuarded(zip_t* zip, WorkbookData& out, std::string& reason) {
  // Both this flag and libxml2's last error outlive a read on the same thread, so a failure in an
  // earlier workbook would otherwise fail this one.
  t_out_of_memory = false;
  xmlResetLastError();
  bool ok = false;
  try {
    ok = ReadPackage(zip, out, reason);
  } catch (const std::bad_alloc&) {
    t_out_of_memory = true;
  }
  // Also catches memory failures that never reached IgnoreErrors, such as one raised before the
  // handler was set.
  if (const xmlError* e = xmlGetLastError(); e && e->code == XML_ERR_NO_MEMORY)
    t_out_of_memory = true;
  // Tested even when ok is true, since a read can finish normally with pieces left out.
  if (t_out_of_memory) {
    out.sheets.clear();
    reason = "out of memory";
    return false;
  }
  return ok;
}

}  // namespace

// The third argument of zip_source_buffer_create is 0, so libzip uses the caller's bytes without
// taking ownership. They must stay valid until this returns, by which time the archive is closed.
bool ReadXlsxBytes(const void* data, size_t size, WorkbookData& out, std::string& reason) {
  EnsureGuard();
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &err);
  if (!src) {
    zip_error_fini(&err);
    reason = "cannot read the bytes";
    return false;
  }
  zip_t* zip = zip_open_from_source(src, ZIP_RDONLY, &err);
  // Has to be read before zip_error_fini releases the error.
  const bool noMemory = zip_error_code_zip(&err) == ZIP_ER_MEMORY;
  zip_error_fini(&err);
  if (!zip) {
    // libzip takes over the source only when the open succeeds; after a failure it still has to be
    // freed here.
    zip_source_free(src);
    reason = noMemory ? "out of memory" : "not a workbook package";
    return false;
  }
  bool ok = ReadGuarded(zip, out, reason);
  // Closes the archive without writing anything and releases the source with it. The part readers
  // inside ReadGuarded are gone by now.
  zip_discard(zip);
  return ok;
}

// Same as ReadXlsxBytes, but libzip opens the file itself. A missing file and one that isn't a zip
// archive give the same reason text.
bool ReadXlsxFile(const std::string& path, WorkbookData& out, std::string& reason) {
  EnsureGuard();
  int errorCode = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &errorCode);
  if (!zip) {
    reason = errorCode == ZIP_ER_MEMORY ? "out of memory" : "not a workbook package";
    return false;
  }
  bool ok = ReadGuarded(zip, out, reason);
  zip_discard(zip);
  return ok;
}

}  // namespace tabulo
