/*
 * Writes a DOM document as tab-indented XML in GB2312. SaveIndentedXml drives the whole path: it
 * takes the library's own layout when there is one, otherwise lets NodeToIndentedText walk the
 * tree and checks that the result parses, then encodes the text and replaces the file as the last
 * step. The Append functions recurse over one growing string, passing down the level and the
 * number of siblings. The encoding table is built on first use and shared by all threads.
 */
#include "common/mxmlfunc.h"

#include <filewrite/filewrite.h>
#include <msxml/msxml.h>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace morvane {

using namespace automation;

// Must name the encoding that EncodeGb2312 produces, since readers decode the file by it.
const char16_t* const kGb2312Declaration = u"<?xml version=\"1.0\" encoding=\"gb2312\"?>";

namespace {

// Bound for nesting levels, child counts and attribute counts; exceeding it raises Overflow.
constexpr int32_t kMaxIndex = 32767;

// Raises only on failure codes. S_FALSE, with which MSXML reports that there is no such node,
// passes, so callers that need a node compare with S_OK themselves.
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

// A node type without a value, such as an element, yields a null variant and so an empty text.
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
  if (n->get_firstChild(c.Out()) != S_OK) return out;
  while (c) {
    DOMNodeType t = NODE_INVALID;
    Check(c->get_nodeType(&t), u"nodeType");
    win::ComPtr<IXMLDOMNode> next;
    // The sibling has to be fetched before c is moved into the list, because c is empty
    // afterwards.
    bool more = c->get_nextSibling(next.Out()) == S_OK;
    out.push_back({std::move(c), t});
    // The cut-off lies above kMaxIndex, so callers that compare the size with kMaxIndex still
    // notice the excess without the whole list being walked.
    if (out.size() > size_t(kMaxIndex) + 1 || !more) break;
    c = std::move(next);
  }
  return out;
}

// A negative level counts as zero; converted to size_t directly it would ask for a gigantic
// string.
void Tabs(Bstr& out, int16_t level) { out.append(size_t(level < 0 ? 0 : level), u'\t'); }
void Crlf(Bstr& out) { out += u"\r\n"; }

void AppendAttributes(Bstr& out, IXMLDOMNode* n) {
  win::ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (n->get_attributes(attrs.Out()) != S_OK || !attrs) return;
  LONG count = 0;
  Check(attrs->get_length(&count), u"attributes");
  if (count > kMaxIndex) throw AutomationError(ErrorKind::Overflow);
  for (LONG i = 0; i < count; ++i) {
    win::ComPtr<IXMLDOMNode> a;
    Check(attrs->get_item(i, a.Out()), u"attribute");
    Bstr value = NodeText(a.Get());
    Bstr escaped;
    bool hasDq = value.find(u'"') != Bstr::npos, hasSq = value.find(u'\'') != Bstr::npos;
    // Single quotes are used only when the value has double quotes and no single ones: a"b is
    // written as 'a"b'. With both kinds present, double quotes delimit and inner ones become
    // &quot;.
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
    out += NodeName(a.Get());
    out.push_back(u'=');
    out.push_back(quote);
    out += escaped;
    out.push_back(quote);
  }
}

// Declared ahead because AppendElement and AppendNode call each other. parentChildren matters only
// for text nodes.
void AppendNode(Bstr& out, IXMLDOMNode* n, DOMNodeType type, int16_t level, int32_t parentChildren);

void AppendText(Bstr& out, IXMLDOMNode* n, int16_t level, int32_t parentChildren) {
  // Text with siblings gets its own indented line; an only child stays between its tags, as in
  // <a>text</a>.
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
    // A CR LF pair becomes one blank, while a lone CR or LF is kept as an ordinary character.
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
  // Blanks are appended as they come, since only a later character shows whether they are inner
  // ones; this cuts off those after the last kept character. " a b  " ends as "a b", and text of
  // blanks alone as nothing.
  out.resize(leading ? start : lastKept);
  if (own) Crlf(out);
}

void AppendElement(Bstr& out, IXMLDOMNode* n, int16_t level) {
  auto children = Children(n);
  if (children.size() > size_t(kMaxIndex)) throw AutomationError(ErrorKind::Overflow);
  // Decides whether the end tag follows on the same line. A single CDATA section or comment does
  // not count, so it is set on a line of its own.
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
  // Tested before the recursion because level + 1 would no longer fit into 16 bits.
  if (level == kMaxIndex) throw AutomationError(ErrorKind::Overflow);
  for (auto& c : children)
    AppendNode(out, c.node.Get(), c.type, int16_t(level + 1), int32_t(children.size()));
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
      // Markup that holds a CR is written without leading tabs; in either case the markup itself
      // is not re-indented, since white space inside it is content.
      if (markup.find(u'\r') == Bstr::npos) Tabs(out, level);
      out += markup;
      Crlf(out);
      return;
    }
    case NODE_DOCUMENT:
    case NODE_DOCUMENT_FRAGMENT: {
      auto children = Children(n);
      if (children.size() > size_t(kMaxIndex)) throw AutomationError(ErrorKind::Overflow);
      // Top-level nodes start at level 0, whatever level the caller passed.
      for (auto& c : children) AppendNode(out, c.node.Get(), c.type, 0, int32_t(children.size()));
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
    // Filled with zeros first: if no converter opens, the table still has an entry for each
    // char16_t and non-ASCII characters are treated as having no code.
    table.assign(0x10000, 0);
    iconv_t cd = iconv_open("CP936", "UTF-16LE");
    if (cd == iconv_t(-1)) cd = iconv_open("GB2312", "UTF-16LE");
    if (cd == iconv_t(-1)) return;
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      // Surrogates are skipped because half a pair is not a character.
      if (c >= 0xD800 && c < 0xE000) continue;
      // Low byte first, as UTF-16LE requires: U+4E2D goes in as 2D 4E and comes out as D6 D0,
      // stored as 0xD6D0.
      char in[2] = {char(c & 0xFF), char(c >> 8)};
      char outBuf[8];
      char* ip = in;
      char* op = outBuf;
      size_t il = 2, ol = sizeof outBuf;
      // Resets the converter, so a character that failed cannot affect the next one.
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

// Whether text (without declaration) is well-formed XML: it parses into a fresh DOM document.
// No DTD can occur in the serializer's output, so nothing is loaded from outside.
bool WellFormed(const Bstr& text) {
  win::ComPtr<IXMLDOMDocument> doc;
  Check(MsxmlCreateDocument(IID_IXMLDOMDocument, doc.OutVoid()), u"Creating the document");
  win::Bstr markup(text);
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = doc->loadXML(markup, &ok);
  // A text that does not parse is an ordinary false; exhausted memory says nothing about the text
  // and is raised.
  if (hr == E_OUTOFMEMORY) Check(hr, u"loadXML");
  return hr == S_OK && ok != VARIANT_FALSE;
}

// The indented text of the document element as the DOM library lays it out itself, when it
// can (a tree of elements, attributes and text without namespaces); the text is well-formed.
bool LibraryIndentedText(IXMLDOMDocument* document, win::Variant& body) {
  win::ComPtr<IXMLDOMDocument2> doc2;
  // A document without this interface, or without the property below, is no error: the answer
  // false sends SaveIndentedXml to its own serializer.
  if (FAILED(document->QueryInterface(IID_IXMLDOMDocument2, doc2.OutVoid())) || !doc2) return false;
  win::Bstr name(u"IndentedText");
  HRESULT hr = doc2->getProperty(name, &body);
  if (hr == E_OUTOFMEMORY) Check(hr, u"IndentedText");
  return hr == S_OK && body.vt == VT_BSTR;
}

[[noreturn]] void RaiseUnencodable(uint32_t cp) {
  char ref[16];
  int n = snprintf(ref, sizeof ref, "U+%04X", unsigned(cp));
  throw AutomationError(ErrorKind::InvalidCall,
                        u"The character " + FromUtf8(std::string(ref, size_t(n))) +
                            u" of a name, comment or CDATA section has no GB2312 code");
}

}  // namespace

// Encodes in one pass that also tracks the markup. ASCII is copied, a character with a table entry
// becomes two bytes, and others become a decimal reference or raise, depending on where they
// stand. The text must begin outside any markup, because the scan starts in Text.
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
          // The longer openings are tested before falling back to Tag, because a quote inside a
          // comment, CDATA section or instruction must not start an attribute value.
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
        // The opening quote is remembered, so neither the other kind of quote nor a > inside the
        // value ends it.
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
    // Comes after the state update because the delimiters are ASCII themselves and would otherwise
    // be missed.
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    uint32_t cp = c;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written as
      // &#128512;. The extra step of i consumes the second half.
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
  // On POSIX systems a backslash is an ordinary character of a file name, so Windows-style
  // separators are converted first.
  for (char& ch : target)
    if (ch == '\\') ch = '/';
  filewrite::File file(target);
  auto fail = [&](const char* what) {
    int e = file.Error();
    throw AutomationError::FromHResult(
        int32_t(0x80070000 | (e & 0xFFFF)),
        FromUtf8(std::string(what) + " " + target + ": " + std::strerror(e)), u"MXmlFunc");
  };
  // The order is fixed: open, write, then commit; the first step that fails raises and the later
  // ones do not run.
  if (!file.Ok()) fail("cannot create a file beside");
  if (!file.Write(bytes)) fail("cannot write");
  if (!file.Commit()) fail("cannot replace");
}

Bstr NodeToIndentedText(IXMLDOMNode* node, int16_t level) {
  if (!node) throw AutomationError(ErrorKind::ObjectNotSet);
  Bstr out;
  int32_t parentChildren = 0;
  DOMNodeType type = NODE_INVALID;
  Check(node->get_nodeType(&type), u"nodeType");
  // A text node passed in directly needs its sibling count to be laid out as it would be inside
  // its parent. Without a parent the count stays 0 and the text is written without tabs or line
  // end.
  if (type == NODE_TEXT) {
    win::ComPtr<IXMLDOMNode> parent;
    if (node->get_parentNode(parent.Out()) == S_OK && parent)
      parentChildren = int32_t(Children(parent.Get()).size());
  }
  AppendNode(out, node, type, level, parentChildren);
  return out;
}

// Only the document element is saved: comments and instructions beside it are left out, and a
// fixed declaration takes the place of the document's own. Since the file is written last, an
// earlier failure leaves an existing one untouched.
void SaveIndentedXml(IXMLDOMDocument* document, const Bstr& filePath) {
  if (!document) throw AutomationError(ErrorKind::ObjectNotSet);
  win::ComPtr<IXMLDOMElement> root;
  if (document->get_documentElement(root.Out()) != S_OK || !root)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The document has no document element");
  // The declaration and the body encode apart: the body starts outside any markup.
  Bstr declaration = kGb2312Declaration;
  declaration += u"\r\n";
  std::string bytes = EncodeGb2312(declaration);
  win::Variant indented;
  if (LibraryIndentedText(document, indented)) {
    bytes += EncodeGb2312(win::BstrView(indented.bstrVal));
  } else {
    Bstr body = NodeToIndentedText(root.Get(), 0);
    // The text must parse before anything is written.
    if (!WellFormed(body))
      throw AutomationError::FromHResult(E_FAIL, u"The indented text does not parse", u"MXmlFunc");
    bytes += EncodeGb2312(body);
  }
  WriteFileAtomically(filePath, bytes);
}

}  // namespace morvane
