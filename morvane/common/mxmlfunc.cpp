#include "common/mxmlfunc.h"

#include <filewrite/filewrite.h>
#include <msxml/msxml.h>

#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace morvane {

using namespace automation;

const char16_t* const kGb2312Declaration = u"<?xml version=\"1.0\" encoding=\"gb2312\"?>";

namespace {

constexpr int32_t kMaxIndex = 32767;

void Check(HRESULT hr, const char16_t* what) {
  if (FAILED(hr)) throw AutomationError::FromHResult(hr, Bstr(what) + u" failed", u"MXmlFunc");
}

Bstr NodeName(IXMLDOMNode* n) {
  win::Bstr b;
  Check(n->get_nodeName(b.Out()), u"nodeName");
  return b.Str();
}

Bstr NodeXml(IXMLDOMNode* n) {
  win::Bstr b;
  Check(n->get_xml(b.Out()), u"xml");
  return b.Str();
}

Bstr NodeText(IXMLDOMNode* n) {
  win::Variant value;
  Check(n->get_nodeValue(&value), u"nodeValue");
  if (value.vt != VT_BSTR) return {};
  return Bstr(win::BstrView(value.bstrVal));
}

struct Child {
  win::ComPtr<IXMLDOMNode> node;
  DOMNodeType type = NODE_INVALID;
};

// The child nodes with their types (one more than the 16-bit bound at most).
std::vector<Child> Children(IXMLDOMNode* n) {
  std::vector<Child> out;
  win::ComPtr<IXMLDOMNode> c;
  if (n->get_firstChild(c.put()) != S_OK) return out;
  while (c) {
    DOMNodeType t = NODE_INVALID;
    Check(c->get_nodeType(&t), u"nodeType");
    win::ComPtr<IXMLDOMNode> next;
    bool more = c->get_nextSibling(next.put()) == S_OK;
    out.push_back({std::move(c), t});
    if (out.size() > size_t(kMaxIndex) + 1 || !more) break;
    c = std::move(next);
  }
  return out;
}

void Tabs(Bstr& out, int16_t level) { out.append(size_t(level < 0 ? 0 : level), u'\t'); }
void Crlf(Bstr& out) { out += u"\r\n"; }

void AppendAttributes(Bstr& out, IXMLDOMNode* n) {
  win::ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (n->get_attributes(attrs.put()) != S_OK || !attrs) return;
  LONG count = 0;
  Check(attrs->get_length(&count), u"attributes");
  if (count > kMaxIndex) throw AutomationError(ErrorKind::Overflow);
  for (LONG i = 0; i < count; ++i) {
    win::ComPtr<IXMLDOMNode> a;
    Check(attrs->get_item(i, a.put()), u"attribute");
    Bstr value = NodeText(a.get());
    Bstr escaped;
    bool hasDq = value.find(u'"') != Bstr::npos, hasSq = value.find(u'\'') != Bstr::npos;
    char16_t quote = hasDq && !hasSq ? u'\'' : u'"';
    for (char16_t c : value) {
      if (c == u'&')
        escaped += u"&amp;";
      else if (c == u'<')
        escaped += u"&lt;";
      else if (c == u'"' && quote == u'"')
        escaped += u"&quot;";
      else
        escaped.push_back(c);
    }
    out.push_back(u' ');
    out += NodeName(a.get());
    out.push_back(u'=');
    out.push_back(quote);
    out += escaped;
    out.push_back(quote);
  }
}

void AppendNode(Bstr& out, IXMLDOMNode* n, DOMNodeType type, int16_t level, int32_t parentChildren);

void AppendText(Bstr& out, IXMLDOMNode* n, int16_t level, int32_t parentChildren) {
  bool own = parentChildren > 1;
  if (own) Tabs(out, level);
  Bstr value = NodeText(n);
  // Markup of the text with CR LF pairs and tabs as blanks, without leading and trailing
  // blanks, in one pass.
  size_t start = out.size();
  size_t lastKept = start;  // end of the text up to its last non-blank
  bool leading = true;
  for (size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
      c = u' ';
      ++i;
    } else if (c == u'\t') {
      c = u' ';
    }
    if (c == u' ') {
      if (!leading) out.push_back(c);
      continue;
    }
    leading = false;
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'>')
      out += u"&gt;";
    else
      out.push_back(c);
    lastKept = out.size();
  }
  out.resize(leading ? start : lastKept);
  if (own) Crlf(out);
}

void AppendElement(Bstr& out, IXMLDOMNode* n, int16_t level) {
  auto children = Children(n);
  if (children.size() > size_t(kMaxIndex)) throw AutomationError(ErrorKind::Overflow);
  bool textOnly = children.size() == 1 && children[0].type == NODE_TEXT;
  Tabs(out, level);
  Bstr name = NodeName(n);
  out.push_back(u'<');
  out += name;
  AppendAttributes(out, n);
  if (children.empty()) {
    out += u"/>";
    Crlf(out);
    return;
  }
  out.push_back(u'>');
  if (!textOnly) Crlf(out);
  if (level == kMaxIndex) throw AutomationError(ErrorKind::Overflow);
  for (auto& c : children)
    AppendNode(out, c.node.get(), c.type, int16_t(level + 1), int32_t(children.size()));
  if (!textOnly) Tabs(out, level);
  out += u"</";
  out += name;
  out.push_back(u'>');
  Crlf(out);
}

void AppendNode(Bstr& out, IXMLDOMNode* n, DOMNodeType type, int16_t level,
                int32_t parentChildren) {
  switch (type) {
    case NODE_ELEMENT:
      AppendElement(out, n, level);
      return;
    case NODE_TEXT:
      AppendText(out, n, level, parentChildren);
      return;
    case NODE_CDATA_SECTION:
    case NODE_COMMENT: {
      Bstr markup = NodeXml(n);
      if (markup.find(u'\r') == Bstr::npos) Tabs(out, level);
      out += markup;
      Crlf(out);
      return;
    }
    case NODE_DOCUMENT:
    case NODE_DOCUMENT_FRAGMENT: {
      auto children = Children(n);
      if (children.size() > size_t(kMaxIndex)) throw AutomationError(ErrorKind::Overflow);
      for (auto& c : children) AppendNode(out, c.node.get(), c.type, 0, int32_t(children.size()));
      return;
    }
    case NODE_ENTITY:
      return;
    default:
      Tabs(out, level);
      out += NodeXml(n);
      Crlf(out);
      return;
  }
}

// GB2312 code of every BMP character (0 where the set has none), built once through iconv.
// Windows' GB2312 (code page 936) is the reference; only ASCII and two-byte codes with both
// bytes in A1..FE belong to GB2312 proper.
const std::vector<uint16_t>& Gb2312Table() {
  static std::vector<uint16_t> table;
  static std::once_flag once;
  std::call_once(once, [] {
    table.assign(0x10000, 0);
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    if (cd == iconv_t(-1)) cd = iconv_open("GB2312", "UTF-16LE");
    if (cd == iconv_t(-1)) return;
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      char in[2] = {char(c & 0xFF), char(c >> 8)};
      char outBuf[8];
      char* ip = in;
      char* op = outBuf;
      size_t il = 2, ol = sizeof outBuf;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) continue;
      size_t n = size_t(op - outBuf);
      if (n != 2) continue;
      auto b1 = uint8_t(outBuf[0]), b2 = uint8_t(outBuf[1]);
      if (b1 >= 0xA1 && b1 <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE) table[c] = uint16_t((b1 << 8) | b2);
    }
    iconv_close(cd);
  });
  return table;
}

// Whether text (UTF-8, without declaration) is well-formed XML, by a SAX pass that builds
// nothing.  No DTD can occur in the serializer's output, so nothing is loaded from outside.
struct WellFormedCheck {
  int errors = 0;
};
void OnParseError(void* user, xmlErrorPtr) { ++static_cast<WellFormedCheck*>(user)->errors; }
bool WellFormed(const std::string& utf8) {
  if (utf8.size() > size_t(INT32_MAX)) return false;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.serror = OnParseError;
  WellFormedCheck check;
  int rc = xmlSAXUserParseMemory(&sax, &check, utf8.data(), int(utf8.size()));
  return rc == 0 && check.errors == 0;
}

// ---- Direct path ----------------------------------------------------------------------
//
// The same layout written straight from the libxml2 tree behind the document, encoded in
// GB2312 as it goes, for trees of elements, attributes and text without namespaces.  Its
// output is well-formed by construction: names are checked once per distinct name, values
// are escaped and checked for characters XML cannot hold.  Anything else (comments, CDATA,
// namespaces, odd characters, duplicate attributes) gives up before a byte is written and
// the general path above, with its parse check, serialises the document instead.

struct GiveUp {};

class DirectWriter {
 public:
  explicit DirectWriter(const std::vector<uint16_t>& table) : table_(table) {}

  std::string& out() { return out_; }
  // The first character of a name without a GB2312 code (0: none).
  uint32_t unencodable() const { return unencodable_; }

  void Element(const xmlNode* n, int16_t level) {
    int32_t count = 0;
    for (const xmlNode* c = n->children; c && count <= kMaxIndex; c = c->next) ++count;
    if (count > kMaxIndex) throw AutomationError(ErrorKind::Overflow);
    bool textOnly = count == 1 && n->children->type == XML_TEXT_NODE;
    if (n->ns || n->nsDef) throw GiveUp{};
    const xmlChar* name = n->name;
    CheckName(name);
    out_.append(size_t(level), '\t');
    out_.push_back('<');
    PutName(name);
    Attributes(n);
    if (count == 0) {
      out_ += "/>\r\n";
      return;
    }
    out_.push_back('>');
    if (!textOnly) out_ += "\r\n";
    if (level == kMaxIndex) throw AutomationError(ErrorKind::Overflow);
    for (const xmlNode* c = n->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE)
        Element(c, int16_t(level + 1));
      else if (c->type == XML_TEXT_NODE)
        Text(c, int16_t(level + 1), count);
      else
        throw GiveUp{};
    }
    if (!textOnly) out_.append(size_t(level), '\t');
    out_ += "</";
    PutName(name);
    out_ += ">\r\n";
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
      if (++count > kMaxIndex) throw AutomationError(ErrorKind::Overflow);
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
      out_.push_back(' ');
      PutName(a->name);
      out_.push_back('=');
      out_.push_back(quote);
      for (const xmlChar* p = value; *p;) {
        char c = char(*p);
        if (uint8_t(c) >= 0x80) {
          p = PutChar(p, true);
          continue;
        }
        ++p;
        if (c == '&')
          out_ += "&amp;";
        else if (c == '<')
          out_ += "&lt;";
        else if (c == '"' && quote == '"')
          out_ += "&quot;";
        else
          PutAscii(c);
      }
      out_.push_back(quote);
    }
  }

  // Text on its own line among siblings, else inline; CR LF pairs and tabs as blanks,
  // without leading and trailing blanks.
  void Text(const xmlNode* n, int16_t level, int32_t siblings) {
    bool own = siblings > 1;
    if (own) out_.append(size_t(level), '\t');
    size_t start = out_.size();
    size_t lastKept = start;
    bool leading = true;
    const xmlChar* p = n->content ? n->content : BAD_CAST "";
    while (*p) {
      // A run of characters written as they are.
      const xmlChar* run = p;
      while (*p > 0x20 && *p < 0x80 && *p != '&' && *p != '<' && *p != '>') ++p;
      if (p != run) {
        out_.append(reinterpret_cast<const char*>(run), size_t(p - run));
        leading = false;
        lastKept = out_.size();
        continue;
      }
      char c = char(*p);
      if (uint8_t(c) >= 0x80) {
        leading = false;
        p = PutChar(p, true);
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
        if (!leading) out_.push_back(c);
        continue;
      }
      leading = false;
      if (c == '&')
        out_ += "&amp;";
      else if (c == '<')
        out_ += "&lt;";
      else if (c == '>')
        out_ += "&gt;";
      else
        PutAscii(c);
      lastKept = out_.size();
    }
    out_.resize(leading ? start : lastKept);
    if (own) out_ += "\r\n";
  }

  void PutAscii(char c) {
    if (uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') throw GiveUp{};
    out_.push_back(c);
  }

  void PutName(const xmlChar* name) {
    for (const xmlChar* p = name; *p;) {
      const xmlChar* run = p;
      while (*p && *p < 0x80) ++p;
      out_.append(reinterpret_cast<const char*>(run), size_t(p - run));
      if (*p) p = PutChar(p, false);
    }
  }

  // One UTF-8 sequence at p as GB2312, or as a reference where one may stand; returns the
  // byte after it.
  const xmlChar* PutChar(const xmlChar* p, bool referenceAllowed) {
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
      if (uint16_t code = table_[cp]) {
        out_.push_back(char(code >> 8));
        out_.push_back(char(code & 0xFF));
        return p + len;
      }
    }
    if (!referenceAllowed) {
      if (!unencodable_) unencodable_ = cp;
      return p + len;
    }
    char ref[16];
    int k = snprintf(ref, sizeof ref, "&#%u;", unsigned(cp));
    out_.append(ref, size_t(k));
    return p + len;
  }

  const std::vector<uint16_t>& table_;
  std::string out_;
  uint32_t unencodable_ = 0;
  const xmlChar* lastName_ = nullptr;
  std::unordered_set<std::string_view> checked_;  // views into the tree's names
};

[[noreturn]] void RaiseUnencodable(uint32_t cp) {
  char ref[16];
  int n = snprintf(ref, sizeof ref, "U+%04X", unsigned(cp));
  throw AutomationError(ErrorKind::InvalidCall,
                        u"The character " + FromUtf8(std::string(ref, size_t(n))) +
                            u" of a name, comment or CDATA section has no GB2312 code");
}

// The GB2312 bytes of the whole file through the direct path, or false when the tree needs
// the general one.
bool DirectBytes(IXMLDOMElement* root, std::string& bytes) {
  const xmlNode* n = MsxmlLibxmlNode(root);
  if (!n || n->type != XML_ELEMENT_NODE) return false;
  DirectWriter w(Gb2312Table());
  w.out() = ToUtf8(kGb2312Declaration);
  w.out() += "\r\n";
  try {
    w.Element(n, 0);
  } catch (const GiveUp&) {
    return false;
  }
  if (w.unencodable()) RaiseUnencodable(w.unencodable());
  bytes = std::move(w.out());
  return true;
}

}  // namespace

std::string EncodeGb2312(std::u16string_view text) {
  const auto& table = Gb2312Table();
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  char ref[16];
  // Where a character stands: a reference is only possible in text and attribute values.
  enum { Text, Tag, Value, Comment, CData, Pi } where = Text;
  char16_t quote = 0;
  auto at = [&](size_t i, std::u16string_view s) { return text.compare(i, s.size(), s) == 0; };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (where) {
      case Text:
        if (c == u'<') {
          if (at(i, u"<!--"))
            where = Comment;
          else if (at(i, u"<![CDATA["))
            where = CData;
          else if (at(i, u"<?"))
            where = Pi;
          else
            where = Tag;
        }
        break;
      case Tag:
        if (c == u'"' || c == u'\'')
          where = Value, quote = c;
        else if (c == u'>')
          where = Text;
        break;
      case Value:
        if (c == quote) where = Tag;
        break;
      case Comment:
        if (c == u'>' && i >= 2 && text[i - 1] == u'-' && text[i - 2] == u'-') where = Text;
        break;
      case CData:
        if (c == u'>' && i >= 2 && text[i - 1] == u']' && text[i - 2] == u']') where = Text;
        break;
      case Pi:
        if (c == u'>' && i >= 1 && text[i - 1] == u'?') where = Text;
        break;
    }
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    uint32_t cp = c;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (uint16_t code = table[c]) {
      out.push_back(char(code >> 8));
      out.push_back(char(code & 0xFF));
      continue;
    }
    if (where != Text && where != Value) RaiseUnencodable(cp);
    int n = snprintf(ref, sizeof ref, "&#%u;", unsigned(cp));
    out.append(ref, size_t(n));
  }
  return out;
}

void WriteFileAtomically(const Bstr& path, const std::string& bytes) {
  std::string target = ToUtf8(path);
  for (char& ch : target)
    if (ch == '\\') ch = '/';
  filewrite::File file(target);
  auto fail = [&](const char* what) {
    int e = file.error();
    throw AutomationError::FromHResult(
        int32_t(0x80070000 | (e & 0xFFFF)),
        FromUtf8(std::string(what) + " " + target + ": " + std::strerror(e)), u"MXmlFunc");
  };
  if (!file.ok()) fail("cannot create a file beside");
  if (!file.write(bytes)) fail("cannot write");
  if (!file.commit()) fail("cannot replace");
}

Bstr NodeToIndentedText(IXMLDOMNode* node, int16_t level) {
  if (!node) throw AutomationError(ErrorKind::ObjectNotSet);
  Bstr out;
  int32_t parentChildren = 0;
  DOMNodeType type = NODE_INVALID;
  Check(node->get_nodeType(&type), u"nodeType");
  if (type == NODE_TEXT) {
    win::ComPtr<IXMLDOMNode> parent;
    if (node->get_parentNode(parent.put()) == S_OK && parent)
      parentChildren = int32_t(Children(parent.get()).size());
  }
  AppendNode(out, node, type, level, parentChildren);
  return out;
}

void SaveIndentedXml(IXMLDOMDocument* document, const Bstr& filePath) {
  if (!document) throw AutomationError(ErrorKind::ObjectNotSet);
  win::ComPtr<IXMLDOMElement> root;
  if (document->get_documentElement(root.put()) != S_OK || !root)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The document has no document element");
  std::string bytes;
  if (DirectBytes(root.get(), bytes)) {
    WriteFileAtomically(filePath, bytes);
    return;
  }
  Bstr body = NodeToIndentedText(root.get(), 0);
  // The text must parse before anything is written.
  if (!WellFormed(ToUtf8(body)))
    throw AutomationError::FromHResult(E_FAIL, u"The indented text does not parse", u"MXmlFunc");
  Bstr text = kGb2312Declaration;
  text += u"\r\n";
  text += body;
  WriteFileAtomically(filePath, EncodeGb2312(text));
}

}  // namespace morvane
