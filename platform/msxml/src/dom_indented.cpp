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

#include "dom_internal.h"

namespace msxml::impl {

namespace {

constexpr int32_t kMaxIndex = 32767;

struct GiveUp {};

class IndentedWriter {
 public:
  std::u16string& out() { return out_; }

  void Element(const xmlNode* n, int16_t level) {
    int32_t count = 0;
    for (const xmlNode* c = n->children; c && count <= kMaxIndex; c = c->next) ++count;
    if (count > kMaxIndex) throw GiveUp{};
    bool textOnly = count == 1 && n->children->type == XML_TEXT_NODE;
    if (n->ns || n->nsDef) throw GiveUp{};
    const xmlChar* name = n->name;
    CheckName(name);
    out_.append(size_t(level), u'\t');
    out_.push_back(u'<');
    PutName(name);
    Attributes(n);
    if (count == 0) {
      out_ += u"/>\r\n";
      return;
    }
    out_.push_back(u'>');
    if (!textOnly) out_ += u"\r\n";
    if (level == kMaxIndex) throw GiveUp{};
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE)
        Element(c, int16_t(level + 1));
      else if (c->type == XML_TEXT_NODE)
        Text(c, int16_t(level + 1), count);
      else
        throw GiveUp{};
    }
    if (!textOnly) out_.append(size_t(level), u'\t');
    out_ += u"</";
    PutName(name);
    out_ += u">\r\n";
  }

 private:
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
          p = PutChar(p);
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
        p = PutChar(p);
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
      if (*p) p = PutChar(p);
    }
  }

  // One UTF-8 sequence at p as UTF-16; returns the byte after it.
  const xmlChar* PutChar(const xmlChar* p) {
    uint32_t cp;
    int len;
    uint8_t b0 = p[0];
    if (b0 >= 0xC2 && b0 < 0xE0)
      cp = b0 & 0x1F, len = 2;
    else if (b0 >= 0xE0 && b0 < 0xF0)
      cp = b0 & 0x0F, len = 3;
    else if (b0 >= 0xF0 && b0 < 0xF5)
      cp = b0 & 0x07, len = 4;
    else
      throw GiveUp{};
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) throw GiveUp{};
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF)
      throw GiveUp{};
    if (cp < 0x10000) {
      out_.push_back(char16_t(cp));
    } else {
      cp -= 0x10000;
      out_.push_back(char16_t(0xD800 + (cp >> 10)));
      out_.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    }
    return p + len;
  }

  std::u16string out_;
  const xmlChar* lastName_ = nullptr;
  std::unordered_set<std::string_view> checked_;  // views into the tree's names
};

}  // namespace

bool indented_text(const xmlNode* element, std::u16string& out) {
  if (!element || element->type != XML_ELEMENT_NODE) return false;
  IndentedWriter w;
  try {
    w.Element(element, 0);
  } catch (const GiveUp&) {
    return false;
  }
  out = std::move(w.out());
  return true;
}

}  // namespace msxml::impl
