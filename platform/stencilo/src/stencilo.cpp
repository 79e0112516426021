/*
 * Turns an HTML template into a libxml2 tree, writes text into its table cells and serialises the
 * tree to a file. CreateDocument picks and reads the template, ParseHtml builds the tree and a
 * DocState takes ownership of it. The document and the sheets it hands out share that DocState, so
 * the tree lives until the last of them is gone. SetCellText edits the tree in place, so a change
 * made after Save reaches the file only with another Save. Close just sets a flag, after which
 * SheetOf, SetCellText and Save raise. Conditionals the parser would spoil are disguised before
 * parsing and restored during Save.
 */
#include "stencilo/stencilo.h"
#include "libxml2init/libxml2init.h"
#include "win/types.h"

#include "filewrite/filewrite.h"

#include <fcntl.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace stencilo {

using namespace automation;

namespace {

// 64 MiB. ReadFile gives up once a template grows beyond this, which bounds the memory one
// template file can take before parsing.
constexpr size_t kMaxTemplateBytes = size_t(64) << 20;

// Backslashes become slashes, so "tmpl\daily" opens "tmpl/daily". A file whose real name contains
// a backslash therefore cannot be reached.
std::string FsPath(const Bstr& path) {
  std::string p = ToUtf8(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Being noreturn lets the lambdas that return a value, such as the one in SheetOf, end in a call
// to Fail without a return statement.
[[noreturn]] void Fail(const Bstr& what) {
  throw AutomationError::FromHResult(E_FAIL, what, u"Stencilo");
}

// libxml2's tree and parser functions report running out of memory on the thread's last
// error and carry on (a node, attribute or text not made); such a step fails the method.
void CheckMemory() {
  const xmlError* e = xmlGetLastError();
  if (e && e->code == XML_ERR_NO_MEMORY) throw AutomationError(ErrorKind::OutOfMemory);
}

// Runs a method's body: running out of memory in it, in this code or in libxml2, raises the
// runtime's "Out of memory" error (also when it surfaced as another failure).
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  // The return type is spelled out here and in the lambda below so that the void and value cases
  // share one path. A std::bad_alloc is not caught inside and travels on to RaiseOutOfMemory.
  return RaiseOutOfMemory([&]() -> decltype(f()) {
    // The last error outlives the call that caused it. Without this reset, CheckMemory could blame
    // this method for a shortage left behind by earlier libxml2 work on the same thread.
    xmlResetLastError();
    try {
      if constexpr (std::is_void_v<decltype(f())>) {
        f();
        CheckMemory();
      } else {
        auto r = f();
        CheckMemory();
        return r;
      }
    } catch (const AutomationError&) {
      // A missing node or a failed parse may have been reported as an ordinary error. If libxml2
      // recorded a lack of memory, that error replaces the one caught; otherwise the original
      // continues.
      CheckMemory();
      throw;
    }
  });
}

// Appends the file to out. On false, out may still hold the part read so far, and since the limit
// is tested after each 64 KiB block it can exceed the limit by up to one block.
bool ReadFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
    if (out.size() > kMaxTemplateBytes) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

// Spreadsheet-saved HTML carries downlevel-revealed conditionals ("<![if !supportMisc]>" ...
// "<![endif]>") that the HTML parser would turn into text.  They travel through the document
// as comments with this marker and are put back when it is written.
constexpr char kDownlevelMarker[] = "<!--stencilo-downlevel[";

// Only the text in s is lowered, so prefix must be given in lower case or it will not match.
bool StartsNoCase(const std::string& s, size_t at, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != prefix[i]) return false;
  return true;
}

// Rewrites "<![if !supportMisc]>" as "<!--stencilo-downlevel[if !supportMisc]-->", which the
// parser keeps as a comment node. RestoreDownlevel is the inverse, and both depend on the same
// marker and the same "]-->" ending.
std::string HideDownlevel(const std::string& bytes) {
  if (bytes.find("<![") == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size() + 64);
  size_t pos = 0;
  for (;;) {
    size_t open = bytes.find("<![", pos);
    if (open == std::string::npos) break;
    size_t close = bytes.find("]>", open + 3);
    bool conditional =
        StartsNoCase(bytes, open + 3, "if") || StartsNoCase(bytes, open + 3, "endif");
    std::string inner =
        close == std::string::npos ? std::string() : bytes.substr(open + 3, close - open - 3);
    // Text holding "--", "<" or ">" is left alone, because inside a comment it could end it early.
    // This also spares the tail of an ordinary conditional comment, "<![endif]-->": it has no "]>"
    // of its own, so the search either finds none or runs on to a later one and the span then
    // contains "--".
    if (!conditional || close == std::string::npos || inner.find("--") != std::string::npos ||
        inner.find('>') != std::string::npos || inner.find('<') != std::string::npos) {
      // Only the three characters "<![" are copied before the search resumes, so a real
      // conditional inside the skipped span is still found.
      out.append(bytes, pos, open + 3 - pos);
      pos = open + 3;
      continue;
    }
    out.append(bytes, pos, open - pos);
    out += kDownlevelMarker;
    out += inner;
    out += "]-->";
    pos = close + 2;
  }
  out.append(bytes, pos, std::string::npos);
  return out;
}

std::string RestoreDownlevel(const std::string& bytes) {
  if (bytes.find(kDownlevelMarker) == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size());
  const size_t markerLen = std::strlen(kDownlevelMarker);
  size_t pos = 0;
  for (;;) {
    size_t open = bytes.find(kDownlevelMarker, pos);
    if (open == std::string::npos) break;
    size_t close = bytes.find("]-->", open + markerLen);
    // A marker without its ending cannot be turned back, so the loop stops and the remaining text
    // is copied as it stands.
    if (close == std::string::npos) break;
    out.append(bytes, pos, open - pos);
    out += "<![";
    out.append(bytes, open + markerLen, close - open - markerLen);
    out += "]>";
    pos = close + 4;
  }
  out.append(bytes, pos, std::string::npos);
  return out;
}

// libxml2 2.9's HTML parser checks a tag's attributes for duplicates pair by pair, so one tag
// with very many attributes takes time quadratic in their number.  HTML attributes need no
// '=': the words of a tag (outside quoted values) bound its attributes from above.
constexpr size_t kMaxTagWords = 30000;

// Counts whitespace-separated words per tag, the tag name included: "<td a=1 b>" has three. Spaces
// inside quotes do not split a word, and comments are skipped, among them the ones HideDownlevel
// has just made.
bool HasCrowdedTag(const std::string& b) {
  size_t i = 0;
  const size_t n = b.size();
  while ((i = b.find('<', i)) != std::string::npos) {
    if (b.compare(i, 4, "<!--") == 0) {
      const size_t end = b.find("-->", i + 4);
      if (end == std::string::npos) return false;
      i = end + 3;
      continue;
    }
    size_t words = 0;
    bool inWord = false;
    char quote = 0;
    for (++i; i < n; ++i) {
      const char c = b[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '>') break;
      if (c == '"' || c == '\'') quote = c;
      const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
      if (!space && !inWord && ++words > kMaxTagWords) return true;
      inWord = !space;
    }
  }
  return false;
}

// Returns a tree the caller must free with xmlFreeDoc, or nullptr when the input is refused or
// yields no document. Throws std::bad_alloc when no parser context can be made. A tree returned
// after a memory shortage may be incomplete, so callers must also look at the last error, as
// Guarded and ParseTemplateBytes do.
htmlDocPtr ParseHtml(const std::string& raw) {
  const std::string bytes = HideDownlevel(raw);
  if (HasCrowdedTag(bytes)) return nullptr;
  // The HTML parser neither reads declarations nor loads entities; with NONET it reaches no
  // network either.
  libxml2init::Ensure();
  // htmlCtxtReadMemory takes the length as an int, and a larger size would not survive the cast.
  // ParseTemplateBytes reaches this point without the file size limit of ReadFile.
  if (bytes.size() > size_t(INT32_MAX)) return nullptr;
  htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  // After some allocation failures (a buffer that cannot grow) the HTML parser makes no more
  // progress and never ends: the first report of one stops it.
  struct StopOnNoMemory {
    xmlStructuredErrorFunc saved = xmlStructuredError;
    void* savedCtx = xmlStructuredErrorContext;
    explicit StopOnNoMemory(htmlParserCtxtPtr c) {
      xmlSetStructuredErrorFunc(c, [](void* ctx, xmlErrorPtr e) {
        if (e && e->code == XML_ERR_NO_MEMORY) xmlStopParser(static_cast<htmlParserCtxtPtr>(ctx));
      });
    }
    ~StopOnNoMemory() { xmlSetStructuredErrorFunc(savedCtx, saved); }
  };
  htmlDocPtr doc;
  {
    // The handler is a setting outside this context and its callback data is the context itself,
    // so the block restores the previous handler before the context is freed.
    StopOnNoMemory stop(ctxt);
    doc = htmlCtxtReadMemory(ctxt, bytes.data(), int(bytes.size()), nullptr, nullptr,
                             HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  }
  htmlFreeParserCtxt(ctxt);
  return doc;
}

// Accepts a null node and compares without regard to case. Text and comment nodes never match.
bool NameIs(xmlNodePtr n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && n->name && xmlStrcasecmp(n->name, BAD_CAST name) == 0;
}

// A missing attribute and an empty one both give "". The copy returned by xmlGetProp belongs to
// the caller, hence the xmlFree.
std::string Prop(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Every <table> below n, in document order (tables inside tables included).
void CollectTables(xmlNodePtr n, std::vector<xmlNodePtr>& out) {
  // Iterative walk: a template's depth is untrusted.
  xmlNodePtr cur = n;
  while (cur) {
    if (NameIs(cur, "table")) out.push_back(cur);
    if (cur->children && cur->type == XML_ELEMENT_NODE) {
      cur = cur->children;
      continue;
    }
    while (cur && cur != n && !cur->next) cur = cur->parent;
    // Back at the starting node the walk ends without looking at its siblings, so nothing outside
    // the subtree is collected.
    if (!cur || cur == n) break;
    cur = cur->next;
  }
}

// The rows of a table: its own <tr>, directly or inside thead, tbody and tfoot.
std::vector<xmlNodePtr> TableRows(xmlNodePtr table) {
  // Rows come in tree order, so a tfoot written ahead of the tbody is numbered ahead of it. Rows
  // of a table nested in a cell are not reached, because only the table's children and its
  // sections' children are visited.
  std::vector<xmlNodePtr> rows;
  for (xmlNodePtr c = table->children; c; c = c->next) {
    if (NameIs(c, "tr"))
      rows.push_back(c);
    else if (NameIs(c, "thead") || NameIs(c, "tbody") || NameIs(c, "tfoot"))
      for (xmlNodePtr r = c->children; r; r = r->next)
        if (NameIs(r, "tr")) rows.push_back(r);
  }
  return rows;
}

// Reads the leading digits of colspan: "3" gives 3, "2x" gives 2, while a missing value or "0"
// gives 1. "40000" gives 32767, the largest column a 16-bit argument can name, and stopping there
// keeps v from overflowing.
int Span(xmlNodePtr cell) {
  std::string s = Prop(cell, "colspan");
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 32767) return 32767;
  }
  return v < 1 ? 1 : v;
}

void ClearChildren(xmlNodePtr n) {
  xmlNodePtr c = n->children;
  while (c) {
    // The successor must be read first, since the node is gone after xmlFreeNode.
    xmlNodePtr next = c->next;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
    c = next;
  }
}

bool IsCell(xmlNodePtr n) { return NameIs(n, "td") || NameIs(n, "th"); }

}  // namespace

// Sole owner of the parsed tree. Sheets keep raw node pointers into it, which is why each one also
// holds a shared_ptr to this state. Closing leaves the tree in memory.
struct DocState {
  ~DocState() {
    if (doc) xmlFreeDoc(doc);
  }
  htmlDocPtr doc = nullptr;
  Bstr name;
  Bstr outDir;
  bool closed = false;
  void RequireOpen() const {
    if (closed || !doc) Fail(u"The document \"" + name + u"\" is closed");
  }
};

// ---- StenciloSheet ------------------------------------------------------------------------

struct StenciloSheet::Rows {
  xmlNodePtr table = nullptr;
  struct Row {
    xmlNodePtr tr;
    std::vector<std::pair<int32_t, xmlNodePtr>> cells;  // first column, cell
    int32_t width = 0;                                  // columns covered
    bool indexed = false;
  };
  std::vector<Row> rows;

  // Works out, once per row, the first column of each cell. With a cell of colspan 2 followed by a
  // plain one, the entries are (1, first) and (3, second) and width is 3. Whoever adds a cell to
  // an indexed row must update cells and width too, as SetCellText does.
  void Index(Row& r) {
    if (r.indexed) return;
    r.cells.clear();
    r.width = 0;
    for (xmlNodePtr c = r.tr->children; c; c = c->next) {
      if (!IsCell(c)) continue;
      r.cells.emplace_back(r.width + 1, c);
      r.width += Span(c);
    }
    r.indexed = true;
  }
};

const ClassInfo& StenciloSheet::Info() {
  static const ClassInfo info =
      ClassBuilder<StenciloSheet>(u"StenciloSheet", u"Stencilo.StenciloSheet", u"",
                                  kIID_StenciloSheet)
          .Method(u"SetCellText", 7, 3,
                  [](StenciloSheet& s, Args& a) {
                    int16_t r = a[0].ToInteger(), c = a[1].ToInteger();
                    BstrArg t(a[2]);
                    s.SetCellText(r, c, t);
                    return Variant();
                  })
          .Build();
  return info;
}

StenciloSheet::StenciloSheet(std::shared_ptr<DocState> doc, void* table)
    : doc_(std::move(doc)), rows_(std::make_unique<Rows>()) {
  rows_->table = static_cast<xmlNodePtr>(table);
  // The row list is taken once, here. Rows added later must go into both the tree and this list.
  for (xmlNodePtr tr : TableRows(rows_->table)) rows_->rows.push_back({tr, {}, 0, false});
}

StenciloSheet::~StenciloSheet() = default;

void StenciloSheet::SetCellText(int16_t& row, int16_t& column, Bstr& text) {
  Guarded([&] {
    if (row < 1 || column < 1)
      throw AutomationError(ErrorKind::Subscript, u"Rows and columns start at 1", u"Stencilo");
    doc_->RequireOpen();
    auto& rows = rows_->rows;
    // Missing rows are created one at a time, each copied from the one before. In a table with 3
    // rows, writing to row 5 adds rows 4 and 5. The 16-bit row number limits this growth to 32767
    // rows.
    while (rows.size() < size_t(row)) {
      xmlNodePtr tr;
      if (rows.empty()) {
        tr = xmlNewDocNode(doc_->doc, nullptr, BAD_CAST "tr", nullptr);
        xmlAddChild(rows_->table, tr);
      } else {
        // A new row repeats the last one without its texts.
        tr = xmlDocCopyNode(rows.back().tr, doc_->doc, 1);
        if (!tr) Fail(u"Out of memory");
        for (xmlNodePtr c = tr->children; c; c = c->next)
          if (IsCell(c)) ClearChildren(c);
        // Inserting beside the last row, not at the end of the table, keeps the new row in the
        // same thead, tbody or tfoot.
        xmlAddNextSibling(rows.back().tr, tr);
      }
      rows.push_back({tr, {}, 0, false});
    }
    auto& r = rows[size_t(row - 1)];
    rows_->Index(r);
    // Pads the row until it covers the wanted column. A row of width 2 asked for column 4 gains
    // cells at columns 3 and 4.
    while (r.width < column) {
      xmlNodePtr cell;
      if (r.cells.empty()) {
        cell = xmlNewDocNode(doc_->doc, nullptr, BAD_CAST "td", nullptr);
      } else {
        cell = xmlDocCopyNode(r.cells.back().second, doc_->doc, 1);
        if (!cell) Fail(u"Out of memory");
        ClearChildren(cell);
        // A copied span would make the new cell cover several columns, whereas the bookkeeping
        // below counts it as one.
        xmlUnsetProp(cell, BAD_CAST "colspan");
      }
      xmlAddChild(r.tr, cell);
      r.cells.emplace_back(r.width + 1, cell);
      r.width += 1;
    }
    // Finds the first cell that starts after the column; the one before it covers the column. With
    // cells starting at 1 and 3, column 2 stops at the second and steps back to the first. There
    // is always a cell to step back to, as the first starts at 1 and column is at least 1.
    auto it = std::upper_bound(
        r.cells.begin(), r.cells.end(), int32_t(column),
        [](int32_t v, const std::pair<int32_t, xmlNodePtr>& c) { return v < c.first; });
    xmlNodePtr cell = std::prev(it)->second;
    ClearChildren(cell);
    std::string utf8 = ToUtf8(text);
    if (!utf8.empty())
      xmlAddChild(cell, xmlNewDocTextLen(doc_->doc, BAD_CAST utf8.data(), int(utf8.size())));
    // The cell holds text, whatever it looks like.
    xmlSetProp(cell, BAD_CAST "x:str", BAD_CAST "");
  });
}

// Never changes the table: positions outside it read as "" and no rows or cells are added. It does
// not require an open document, so text can still be read after Close while the sheet holds the
// tree.
Bstr StenciloSheet::GetCellText(int16_t row, int16_t column) {
  return Guarded([&]() -> Bstr {
    if (row < 1 || column < 1 || size_t(row) > rows_->rows.size()) return {};
    auto& r = rows_->rows[size_t(row - 1)];
    rows_->Index(r);
    if (column > r.width) return {};
    auto it = std::upper_bound(
        r.cells.begin(), r.cells.end(), int32_t(column),
        [](int32_t v, const std::pair<int32_t, xmlNodePtr>& c) { return v < c.first; });
    // Joins the text of everything inside the cell, so "<b>a</b>b" reads as "ab". The string is
    // newly allocated and must be released with xmlFree.
    xmlChar* t = xmlNodeGetContent(std::prev(it)->second);
    Bstr out = t ? FromUtf8(reinterpret_cast<const char*>(t)) : Bstr();
    if (t) xmlFree(t);
    return out;
  });
}

// ---- StenciloDocument ---------------------------------------------------------------------

const ClassInfo& StenciloDocument::Info() {
  static const ClassInfo info =
      ClassBuilder<StenciloDocument>(u"StenciloDocument", u"Stencilo.StenciloDocument", u"",
                                     kIID_StenciloDocument)
          .Method(u"SetOutDir", 1, 1,
                  [](StenciloDocument& d, Args& a) {
                    BstrArg o(a[0]);
                    d.SetOutDir(o);
                    return Variant();
                  })
          .Get(u"FullPath", 3, [](StenciloDocument& d) { return Variant(d.FullPath()); })
          .Method(u"SheetOf", 6, 2,
                  [](StenciloDocument& d, Args& a) {
                    BstrArg n(a[0]);
                    BstrArg c(a[1]);
                    return Variant(d.SheetOf(n, c));
                  })
          .Method(u"Save", 7, 0,
                  [](StenciloDocument& d, Args&) {
                    d.Save();
                    return Variant();
                  })
          .Method(u"Close", 13, 0,
                  [](StenciloDocument& d, Args&) {
                    d.Close();
                    return Variant();
                  })
          .Build();
  return info;
}

StenciloDocument::StenciloDocument(std::shared_ptr<DocState> state) : state_(std::move(state)) {}

void StenciloDocument::SetOutDir(Bstr& outDir) {
  // Plain string assignment without libxml2, so RaiseOutOfMemory is enough and the error
  // bookkeeping of Guarded is not needed.
  RaiseOutOfMemory([&] { state_->outDir = outDir; });
}

Bstr StenciloDocument::FullPath() const {
  const Bstr& dir = state_->outDir;
  Bstr file = state_->name + kDocumentExtension;
  if (dir.empty()) return file;
  if (dir.back() == u'/' || dir.back() == u'\\') return dir + file;
  return dir + u"/" + file;
}

// Every successful call makes a new sheet object over the table found.
SheetRef StenciloDocument::SheetOf(Bstr& tableName, Bstr& tableCaption) {
  return Guarded([&]() -> SheetRef {
    state_->RequireOpen();
    std::vector<xmlNodePtr> tables;
    CollectTables(xmlDocGetRootElement(state_->doc), tables);
    std::string name = ToUtf8(tableName);
    std::string caption = ToUtf8(tableCaption);
    std::string braced = "{" + name + "}" + caption;
    auto named = [](xmlNodePtr t, const std::string& v) {
      // Empty names are refused, because Prop returns "" for a missing attribute and an empty name
      // would otherwise match a table that has neither id nor name.
      return !v.empty() && (Prop(t, "id") == v || Prop(t, "name") == v);
    };
    // The whole document is searched by name before the caption is tried, so a later table with
    // the right name wins over an earlier one that matches only the caption. For name "A" and
    // caption "B" the second pass accepts "B" or "{A}B".
    for (xmlNodePtr t : tables)
      if (named(t, name)) return std::make_shared<StenciloSheet>(state_, t);
    for (xmlNodePtr t : tables)
      if (named(t, caption) || named(t, braced)) return std::make_shared<StenciloSheet>(state_, t);
    Fail(u"The template of \"" + state_->name + u"\" has no table \"" + tableName + u"\" (" +
         tableCaption + u")");
  });
}

void StenciloDocument::Save() {
  Guarded([&] {
    state_->RequireOpen();
    std::string path = FsPath(FullPath());
    // In the template's own encoding; a template that names none (or one this system cannot
    // encode) is written as UTF-8.
    const char* encoding = reinterpret_cast<const char*>(htmlGetMetaEncoding(state_->doc));
    // The encoding named in a meta element takes precedence; the one recorded on the document is
    // the fallback.
    if (!encoding && state_->doc->encoding)
      encoding = reinterpret_cast<const char*>(state_->doc->encoding);
    xmlCharEncodingHandlerPtr handler = encoding ? xmlFindCharEncodingHandler(encoding) : nullptr;
    if (!handler) {
      encoding = "UTF-8";
      handler = xmlFindCharEncodingHandler(encoding);
    }
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(handler);
    if (!out) Fail(u"Out of memory");
    std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> closer(out, xmlOutputBufferClose);
    // The final 0 turns formatting off, so no indentation or line breaks are added that could
    // change the text of cells.
    htmlDocContentDumpFormatOutput(out, state_->doc, encoding, 0);
    xmlOutputBufferFlush(out);
    std::string bytes;
    // With an encoder in place the converted bytes are collected in conv; without one the text
    // stays in buffer. The flush above must come first, or the end of the document could still be
    // unconverted.
    if (out->conv)
      bytes.assign(reinterpret_cast<const char*>(xmlBufContent(out->conv)), xmlBufUse(out->conv));
    else
      bytes.assign(reinterpret_cast<const char*>(xmlBufContent(out->buffer)),
                   xmlBufUse(out->buffer));
    // The error flag and the bytes have to be copied out before closer.reset(), which frees the
    // buffer.
    bool failed = out->error != 0;
    closer.reset();
    bytes = RestoreDownlevel(bytes);
    if (failed) Fail(u"Cannot encode \"" + FullPath() + u"\"");
    CheckMemory();  // nothing partial is written
    bool ok = filewrite::WriteFile(path, bytes);
    if (!ok) Fail(u"Cannot write \"" + FullPath() + u"\"");
  });
}

void StenciloDocument::Close() {
  // Closing a second time raises, like the other calls that need an open document.
  state_->RequireOpen();
  state_->closed = true;
}

// ---- StenciloOuter ------------------------------------------------------------------------

const ClassInfo& StenciloOuter::Info() {
  static const ClassInfo info =
      ClassBuilder<StenciloOuter>(u"StenciloOuter", u"StenciloLib.StenciloOuter",
                                  kCLSID_StenciloOuter, kIID_StenciloOuter)
          .Method(u"SetTemplateDir", 1, 1,
                  [](StenciloOuter& o, Args& a) {
                    BstrArg d(a[0]);
                    o.SetTemplateDir(d);
                    return Variant();
                  })
          .Method(u"CreateDocument", 2, 2,
                  [](StenciloOuter& o, Args& a) {
                    BstrArg f(a[0]);
                    BstrArg c(a[1]);
                    return Variant(o.CreateDocument(f, c));
                  })
          .Build();
  return info;
}

void StenciloOuter::SetTemplateDir(Bstr& tmplDir) {
  RaiseOutOfMemory([&] { dir_ = tmplDir; });
}

DocumentRef StenciloOuter::CreateDocument(Bstr& fileName, Bstr& dataSetCaption) {
  return Guarded([&]() -> DocumentRef {
    // The caption becomes part of a path, so separators and the dot names are refused to keep the
    // lookup inside the template folder. The file name below is checked for separators for the
    // same reason, as FullPath joins it to the output folder.
    if (dataSetCaption.empty() || dataSetCaption.find_first_of(u"/\\") != Bstr::npos ||
        dataSetCaption == u"." || dataSetCaption == u"..")
      Fail(u"\"" + dataSetCaption + u"\" cannot name a template");
    if (fileName.empty() || fileName.find_first_of(u"/\\") != Bstr::npos)
      Fail(u"\"" + fileName + u"\" cannot name a document");
    std::string dir = FsPath(dir_);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string bytes;
    std::string chosen;
    // ".htm" wins when both files exist. A directory or other non-regular file with the right name
    // is passed over. With no template folder set, the candidate is relative to the working
    // directory.
    for (const char* ext : {".htm", ".html"}) {
      std::string candidate = dir + ToUtf8(dataSetCaption) + ext;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        chosen = candidate;
        break;
      }
    }
    if (chosen.empty()) Fail(u"No template \"" + dataSetCaption + u".htm\" in \"" + dir_ + u"\"");
    if (!ReadFile(chosen, bytes)) Fail(u"Cannot read the template \"" + FromUtf8(chosen) + u"\"");
    htmlDocPtr doc = ParseHtml(bytes);
    if (!doc || !xmlDocGetRootElement(doc)) {
      if (doc) xmlFreeDoc(doc);
      Fail(u"The template \"" + FromUtf8(chosen) + u"\" is not an HTML document");
    }
    std::shared_ptr<DocState> state;
    // Until the DocState holds doc, nothing frees it automatically, so a failed allocation here
    // has to release it by hand. After the assignment below, DocState's destructor does so on
    // every path.
    try {
      state = std::make_shared<DocState>();
    } catch (...) {
      xmlFreeDoc(doc);
      throw;
    }
    state->doc = doc;
    state->name = fileName;
    return std::make_shared<StenciloDocument>(state);
  });
}

// Does not go through Guarded: running out of memory while parsing gives false, not an error.
// Names are appended to tables, whose earlier contents stay, and a table with neither id nor name
// contributes "".
bool ParseTemplateBytes(const std::string& bytes, std::vector<Bstr>& tables) {
  xmlResetLastError();
  htmlDocPtr doc = nullptr;
  try {
    doc = ParseHtml(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The parser can hand back a tree after running short of memory. It may lack nodes, so it is
  // dropped before its tables are listed.
  if (const xmlError* e = xmlGetLastError(); doc && e && e->code == XML_ERR_NO_MEMORY) {
    xmlFreeDoc(doc);
    return false;
  }
  if (!doc) return false;
  bool ok = xmlDocGetRootElement(doc) != nullptr;
  std::vector<xmlNodePtr> found;
  if (ok) CollectTables(xmlDocGetRootElement(doc), found);
  for (xmlNodePtr t : found) {
    std::string id = Prop(t, "id");
    tables.push_back(FromUtf8(id.empty() ? Prop(t, "name") : id));
  }
  xmlFreeDoc(doc);
  return ok;
}

namespace {
AutoRegister<StenciloOuter> reg;
}  // namespace

}  // namespace stencilo
