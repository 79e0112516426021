// The indented text of an element, for the document property "IndentedText": one element a
// line, a tab per level, CR LF line ends, an element holding only text on one line, text with
// CR LF pairs and tabs as blanks and without leading and trailing blanks.  Only trees of
// elements, attributes and text without namespaces are written; the text is well-formed by
// construction (names checked once per distinct name, values escaped, characters XML cannot
// hold refused).  Anything else gives up and leaves the layout to the caller.
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "win/utf.h"

#include "dom_internal.h"

namespace msxml::impl {

namespace {

constexpr int32_t kMaxIndex = 32767;

struct GiveUp {};

class IndentedWriter {
 public:
  std::u16string& out() { return out_; }

  // The element and everything below it, walked with a stack of open elements, so the depth
  // of the tree never reaches the machine stack.
  void Tree(const xmlNode* root) {
    Open(root, 0);
    while (!open_.empty()) {
      Frame& f = open_.back();
      if (const xmlNode* c = f.next) {
        f.next = c->next;
        const int16_t level = int16_t(f.level + 1);
        if (c->type == XML_ELEMENT_NODE)
          Open(c, level);  // may grow open_: f is not used after it
        else if (c->type == XML_TEXT_NODE)
          Text(c, level, f.count);
        else
          throw GiveUp{};
        continue;
      }
      if (!f.textOnly) out_.append(size_t(f.level), u'\t');
      out_ += u"</";
      PutName(f.element->name);
      out_ += u">\r\n";
      open_.pop_back();
    }
  }

 private:
  struct Frame {
    const xmlNode* element;
    const xmlNode* next;  // the next child to write
    int16_t level;
    int32_t count;  // children
    bool textOnly;
  };

  // Writes the start tag of `n`; an element with children stays open on the stack.
  void Open(const xmlNode* n, int16_t level) {
    int32_t count = 0;
    for (const xmlNode* c = n->children; c && count <= kMaxIndex; c = c->next) ++count;
    if (count > kMaxIndex) throw GiveUp{};
    const bool textOnly = count == 1 && n->children->type == XML_TEXT_NODE;
    if (n->ns || n->nsDef) throw GiveUp{};
    CheckName(n->name);
    out_.append(size_t(level), u'\t');
    out_.push_back(u'<');
    PutName(n->name);
    Attributes(n);
    if (count == 0) {
      out_ += u"/>\r\n";
      return;
    }
    out_.push_back(u'>');
    if (!textOnly) out_ += u"\r\n";
    if (level == kMaxIndex) throw GiveUp{};
    open_.push_back({n, n->children, level, count, textOnly});
  }

  // A name the parser takes as written: valid, no prefix, not a namespace declaration.
  void CheckName(const xmlChar* name) {
    if (name == lastName_) return;
    if (!name || !*name) throw GiveUp{};
    std::string_view key(reinterpret_cast<const char*>(name));
    if (!checked_.count(key)) {
      if (xmlValidateName(name, 0) != 0 || xmlStrchr(name, ':') ||
          xmlStrncmp(name, BAD_CAST "xmlns", 5) == 0)
        throw GiveUp{};
      checked_.insert(key);
    }
    lastName_ = name;
  }

  void Attributes(const xmlNode* n) {
    int32_t count = 0;
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      if (++count > kMaxIndex) throw GiveUp{};
    }
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      if (a->ns) throw GiveUp{};
      CheckName(a->name);
      for (const xmlAttr* b = n->properties; b != a; b = b->next)
        if (xmlStrEqual(a->name, b->name)) throw GiveUp{};
      const xmlChar* value = BAD_CAST "";
      if (const xmlNode* c = a->children) {
        if (c->type != XML_TEXT_NODE || c->next) throw GiveUp{};
        if (c->content) value = c->content;
      }
      bool hasDq = xmlStrchr(value, '"') != nullptr, hasSq = xmlStrchr(value, '\'') != nullptr;
      char quote = hasDq && !hasSq ? '\'' : '"';
      out_.push_back(u' ');
      PutName(a->name);
      out_.push_back(u'=');
      out_.push_back(char16_t(quote));
      for (const xmlChar* p = value; *p;) {
        char c = char(*p);
        if (uint8_t(c) >= 0x80) {
          p = PutNonAscii(p);
          continue;
        }
        ++p;
        if (c == '&')
          out_ += u"&amp;";
        else if (c == '<')
          out_ += u"&lt;";
        else if (c == '"' && quote == '"')
          out_ += u"&quot;";
        else
          PutAscii(c);
      }
      out_.push_back(char16_t(quote));
    }
  }

  // Text on its own line among siblings, else inline.
  void Text(const xmlNode* n, int16_t level, int32_t siblings) {
    bool own = siblings > 1;
    if (own) out_.append(size_t(level), u'\t');
    size_t start = out_.size();
    size_t lastKept = start;
    bool leading = true;
    const xmlChar* p = n->content ? n->content : BAD_CAST "";
    while (*p) {
      // A run of characters written as they are.
      const xmlChar* run = p;
      while (*p > 0x20 && *p < 0x80 && *p != '&' && *p != '<' && *p != '>') ++p;
      if (p != run) {
        out_.append(run, p);
        leading = false;
        lastKept = out_.size();
        continue;
      }
      char c = char(*p);
      if (uint8_t(c) >= 0x80) {
        leading = false;
        p = PutNonAscii(p);
        lastKept = out_.size();
        continue;
      }
      ++p;
      if (c == '\r' && *p == '\n') {
        c = ' ';
        ++p;
      } else if (c == '\t') {
        c = ' ';
      }
      if (c == ' ') {
        if (!leading) out_.push_back(u' ');
        continue;
      }
      leading = false;
      if (c == '&')
        out_ += u"&amp;";
      else if (c == '<')
        out_ += u"&lt;";
      else if (c == '>')
        out_ += u"&gt;";
      else
        PutAscii(c);
      lastKept = out_.size();
    }
    out_.resize(leading ? start : lastKept);
    if (own) out_ += u"\r\n";
  }

  void PutAscii(char c) {
    if (uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') throw GiveUp{};
    out_.push_back(char16_t(c));
  }

  void PutName(const xmlChar* name) {
    for (const xmlChar* p = name; *p;) {
      const xmlChar* run = p;
      while (*p && *p < 0x80) ++p;
      out_.append(run, p);
      if (*p) p = PutNonAscii(p);
    }
  }

  // The run of non-ASCII bytes at p as UTF-16, through the strict decoder; characters XML
  // cannot hold give up.  Returns the byte after the run.
  const xmlChar* PutNonAscii(const xmlChar* p) {
    const xmlChar* end = p;
    while (*end >= 0x80) ++end;
    const size_t from = out_.size();
    if (!win::AppendUtf8AsUtf16(std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)),
                                out_, win::Utf8Invalid::kFail))
      throw GiveUp{};
    for (size_t i = from; i < out_.size(); ++i)
      if (out_[i] == 0xFFFE || out_[i] == 0xFFFF) throw GiveUp{};
    return end;
  }

  std::u16string out_;
  const xmlChar* lastName_ = nullptr;
  std::unordered_set<std::string_view> checked_;  // views into the tree's names
  std::vector<Frame> open_;
};

}  // namespace

bool indented_text(const xmlNode* element, std::u16string& out) {
  if (!element || element->type != XML_ELEMENT_NODE) return false;
  IndentedWriter w;
  try {
    w.Tree(element);
  } catch (const GiveUp&) {
    return false;
  }
  out = std::move(w.out());
  return true;
}

}  // namespace msxml::impl
