// Envelope: building, serialising and parsing SOAP 1.1 rpc/encoded messages (form in soap.h).
#include "soap/soap.h"
#include "libxml2init/libxml2init.h"
#include "win/utf.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>
#include <string_view>
#include <string>

namespace soap {

namespace {

// Turns a method name and its parameter nodes into SOAP request text, and reply bytes back into
// parameter nodes. Serialize appends to one UTF-8 string through helpers that check each character
// and throw on a bad one. Parse judges the transport's HTTP status and hands the body to
// ParseText, which builds a libxml2 tree, checks the envelope and reads the values through
// ReplyReader. Request and reply share one parameter collection, so a successful parse replaces
// what was there for the request. Creation functions at the end count the objects they hand out.
constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Bounds Resolve so that references in a circle, such as #a to #b and back to #a, end in an error.
// Seven links in a row still resolve; following an eighth throws, whatever it points to.
constexpr int kMaxHrefHops = 8;

std::atomic<bool> g_envelopeFails{false};
std::atomic<bool> g_transportFails{false};

// ---- text helpers ----------------------------------------------------------------------

bool IsXmlChar(char32_t c) {
  // Surrogates arrive here only when unpaired, because ForEachCodePoint has already joined the
  // valid pairs.
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

void AppendUtf8(std::string& out, char32_t c) { win::AppendCodePoint(out, c); }

// Walks UTF-16 code points; an unpaired surrogate comes out as itself (so IsXmlChar refuses it).
template <typename F>
void ForEachCodePoint(std::u16string_view s, F&& f) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // The i + 1 test keeps a high surrogate at the very end from reading past the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment then skips
      // the low half, which would otherwise be reported as a second character.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    f(c);
  }
}

// Escaped character data (also fit for attribute values in double quotes).
void AppendEscaped(std::string& out, std::u16string_view s) {
  // A throw leaves the characters before the bad one in the output. Serialize builds into a local
  // string, so a half-written request never reaches its caller.
  ForEachCodePoint(s, [&](char32_t c) {
    if (!IsXmlChar(c)) throw SoapError(kErrSerialize, "character not allowed in XML");
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Needed for the namespace, which Serialize writes inside a double-quoted xmlns:m attribute.
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        AppendUtf8(out, c);
    }
  });
}

bool IsNameStart(char32_t c) {
  // A colon is not accepted, so a caller's name cannot bring its own prefix. From U+00C0 upwards
  // everything IsXmlChar allows passes, except the multiplication and division signs.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && IsXmlChar(c));
}

// Element names go out as they are; they must be NCNames.
void AppendName(std::string& out, std::u16string_view name) {
  if (name.empty()) throw SoapError(kErrSerialize, "empty element name");
  bool first = true;
  ForEachCodePoint(name, [&](char32_t c) {
    // Digits, hyphen, full stop and U+00B7 may follow but not lead: "a2" passes, "2a" throws.
    bool ok =
        IsNameStart(c) || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7));
    if (!ok) throw SoapError(kErrSerialize, "invalid element name");
    AppendUtf8(out, c);
    first = false;
  });
}

// ---- reply parsing ------------------------------------------------------------------------

void SilentError(void*, xmlErrorPtr) {}
void SilentGeneric(void*, const char*, ...) {}

// Errors libxml2 raises without a parser context (encoding conversion, I/O) go through the
// calling thread's generic handler; this silences it for one parse and restores it after.
class QuietGenericErrors {
 public:
  // Saves the handler together with its context, since the two belong as a pair and are put back
  // as one.
  QuietGenericErrors() : func_(xmlGenericError), ctx_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
  }
  // Running in a destructor, the restore also happens when ParseText leaves by an exception.
  ~QuietGenericErrors() { xmlSetGenericErrorFunc(ctx_, func_); }
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc func_;
  void* ctx_;
};

// Carries one fact out of the SAX callback, which gets only the parser context; ParseText hangs
// this struct on the context's _private field.
struct DtdGuard {
  bool sawDtd = false;
};

// Called by libxml2 when it meets a DOCTYPE. The flag is set before the parser is stopped so that
// ParseText can tell this refusal from ordinary broken XML.
void RefuseInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ctxt->_private) static_cast<DtdGuard*>(ctxt->_private)->sawDtd = true;
  xmlStopParser(ctxt);
}

// Returning no input means an external entity has nothing to be read from.
xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Frees the context but not the document it produced, which is why ParseText holds the document in
// a DocPtr of its own.
struct CtxtDeleter {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Compares the local name without its prefix and accepts null, so the result of a lookup can be
// passed straight in.
bool NameIs(const xmlNode* n, const char* local) {
  return n && n->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// Dereferences the node unchecked; call it after NameIs has ruled out null.
bool NsIs(const xmlNode* n, const char* ns) {
  return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// Skips the whitespace text and comments that may stand between elements. A null parent gives
// null, whereas NextElement needs a real node.
const xmlNode* FirstElement(const xmlNode* n) {
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

const xmlNode* NextElement(const xmlNode* n) {
  for (const xmlNode* c = n->next; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

bool IsXsiNs(const xmlNs* ns) {
  if (!ns || !ns->href) return false;
  // Matches on both ends of the URI, so the 1999 schema instance namespace is accepted as well as
  // the 2001 one.
  std::string_view h(reinterpret_cast<const char*>(ns->href));
  return h.starts_with("http://www.w3.org/") && h.ends_with("/XMLSchema-instance");
}

// The value of an attribute found by local name (any namespace when wantXsi is false).
const xmlAttr* FindAttr(const xmlNode* n, const char* local, bool wantXsi) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), local) != 0) continue;
    if (wantXsi && !IsXsiNs(a->ns)) continue;
    return a;
  }
  return nullptr;
}

std::string AttrText(const xmlAttr* a) {
  std::string s;
  // libxml2 keeps an attribute's value as a list of child nodes, hence the joining. A null
  // attribute gives an empty string, which lets callers pass on a failed FindAttr.
  for (const xmlNode* c = a ? a->children : nullptr; c; c = c->next)
    if (c->content) s += reinterpret_cast<const char*>(c->content);
  return s;
}

// Text content of every text and CDATA descendant, in document order (iterative walk).
std::string TextOf(const xmlNode* n) {
  // For <a>x<b>y</b>z</a> the result is "xyz". Walking by pointers instead of recursion keeps deep
  // nesting off the call stack.
  std::string s;
  const xmlNode* c = n->children;
  while (c) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      s += reinterpret_cast<const char*>(c->content);
    if (c->type == XML_ELEMENT_NODE && c->children) {
      c = c->children;
      continue;
    }
    // Climbs until an ancestor has a next sibling. Arriving back at n means the whole subtree has
    // been seen, and stopping there keeps the walk out of n's own siblings.
    while (c && !c->next) {
      c = c->parent;
      if (c == n) return s;
    }
    if (c) c = c->next;
  }
  return s;
}

// Keeps raw pointers into the libxml2 tree, so the document must outlive the reader.
class ReplyReader {
 public:
  explicit ReplyReader(const xmlNode* body) {
    // ids of multiRef elements anywhere under Body, collected once.
    const xmlNode* c = body->children;
    while (c) {
      if (c->type == XML_ELEMENT_NODE) {
        // Only an id without a namespace counts. With duplicate ids the first in document order
        // wins, because emplace does not overwrite.
        if (const xmlAttr* id = FindAttr(c, "id", false); id && !id->ns)
          ids_.emplace(AttrText(id), c);
        if (c->children) {
          c = c->children;
          continue;
        }
      }
      while (c && !c->next) {
        c = c->parent;
        if (c == body) return;
      }
      if (c) c = c->next;
    }
  }

  // Follows href="#id1" to the element whose id is "id1", repeating if that element is itself a
  // reference. An element without such a local reference is returned as it is.
  const xmlNode* Resolve(const xmlNode* n) const {
    for (int hops = 0; hops < kMaxHrefHops; ++hops) {
      const xmlAttr* href = FindAttr(n, "href", false);
      if (!href || href->ns) return n;
      std::string ref = AttrText(href);
      if (ref.empty() || ref[0] != '#') return n;
      auto it = ids_.find(ref.substr(1));
      if (it == ids_.end()) throw SoapError(kErrMalformed, "unresolved href in reply");
      n = it->second;
    }
    throw SoapError(kErrMalformed, "href chain too long in reply");
  }

  static bool IsNil(const xmlNode* n) {
    // The older schema instance namespace spells the attribute "null", so that name is tried when
    // "nil" is absent or empty.
    std::string v = AttrText(FindAttr(n, "nil", true));
    if (v.empty()) v = AttrText(FindAttr(n, "null", true));
    return v == "true" || v == "1";
  }

  static bool IsArray(const xmlNode* n) {
    if (FirstElement(n)) return true;
    // Catches an array with no elements, which would otherwise be read as one empty text instead
    // of a list of zero items.
    if (FindAttr(n, "arrayType", false)) return true;
    std::string t = AttrText(FindAttr(n, "type", true));
    // Drops the prefix without looking up its namespace: "SOAP-ENC:Array" is compared as "Array".
    size_t colon = t.find(':');
    std::string_view local =
        colon == std::string::npos ? std::string_view(t) : std::string_view(t).substr(colon + 1);
    return local == "Array";
  }

  Value Read(const xmlNode* accessor) const {
    // Resolving comes first because the nil mark, the type and the content are those of the
    // referenced element, not of the accessor pointing to it.
    const xmlNode* n = Resolve(accessor);
    if (IsNil(n)) return Value::NullText();
    if (IsArray(n)) {
      std::vector<std::u16string> items;
      for (const xmlNode* it = FirstElement(n); it; it = NextElement(it)) {
        const xmlNode* item = Resolve(it);
        // Items are plain strings with no null state, so a nil item becomes an empty text and
        // keeps its position in the list.
        items.push_back(IsNil(item) ? std::u16string() : FromUtf8(TextOf(item)));
      }
      return Value::TextArray(std::move(items));
    }
    return Value::Text(FromUtf8(TextOf(n)));
  }

 private:
  std::unordered_map<std::string, const xmlNode*> ids_;
};

std::string FaultText(const xmlNode* fault) {
  // A missing faultcode or faultstring simply leaves its place in the message empty.
  std::string code, text;
  for (const xmlNode* c = FirstElement(fault); c; c = NextElement(c)) {
    if (NameIs(c, "faultcode")) code = TextOf(c);
    if (NameIs(c, "faultstring")) text = TextOf(c);
  }
  return "SOAP fault " + code + ": " + text;
}

}  // namespace

// ---- Value, Parameters ---------------------------------------------------------------------

Value Value::Text(std::u16string text) {
  Value v;
  v.kind_ = Kind::Text;
  v.text_ = std::move(text);
  return v;
}

Value Value::NullText() {
  Value v;
  // A null is a Text with the flag set, so text() on it returns an empty string; only isNull tells
  // the two apart.
  v.kind_ = Kind::Text;
  v.null_ = true;
  return v;
}

Value Value::Int(int32_t i) {
  Value v;
  v.kind_ = Kind::Int;
  v.int_ = i;
  return v;
}

Value Value::TextArray(std::vector<std::u16string> items) {
  Value v;
  v.kind_ = Kind::TextArray;
  v.items_ = std::move(items);
  return v;
}

Node& Parameters::Create(std::u16string name, Value value, const std::u16string&,
                         const std::u16string&, const std::u16string&) {
  if (name.empty()) throw SoapError(kErrUsage, "parameter without a name");
  nodes_.push_back(Node(std::move(name), std::move(value)));
  // The reference points into a vector: a later Create may reallocate and Clear destroys the node,
  // so do not keep it across either.
  return nodes_.back();
}

// ---- Envelope ------------------------------------------------------------------------------

Envelope::Envelope() : params_(std::make_unique<Parameters>()) {}

void Envelope::SetMethod(std::u16string name, std::u16string ns) {
  if (name.empty()) throw SoapError(kErrUsage, "empty method name");
  method_ = std::move(name);
  // Omitting ns clears the namespace, so SetURI has to come after SetMethod to have effect.
  ns_ = std::move(ns);
  // Existing parameters are kept. After a Parse those are the reply's parts, and Serialize would
  // send them unless the caller clears them first.
  if (!params_) params_ = std::make_unique<Parameters>();
}

std::string Envelope::Serialize() const {
  if (method_.empty()) throw SoapError(kErrUsage, "no method set");
  std::string out;
  // Only a capacity estimate; a wrong guess costs a reallocation, not correctness. A 10-unit name
  // with a 100-unit text adds 64 + 10 + 150 = 224.
  size_t guess = 512;
  if (params_)
    for (const Node& n : params_->nodes_)
      guess += 64 + n.Name().size() + n.GetValue().text().size() * 3 / 2;
  out.reserve(guess);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<SOAP-ENV:Body>";
  // Built once so that the opening and closing tags agree. The prefix is added before AppendName
  // runs because that function refuses a colon.
  std::string tag;
  if (!ns_.empty()) tag = "m:";
  AppendName(tag, method_);
  out += '<';
  out += tag;
  if (!ns_.empty()) {
    out += " xmlns:m=\"";
    AppendEscaped(out, ns_);
    out += '"';
  }
  out += '>';
  if (params_) {
    for (const Node& n : params_->nodes_) {
      // One past the current end, to step over the '<' written next. The validated name can then
      // be copied from the output and reused for the closing tag.
      size_t nameStart = out.size() + 1;
      out += '<';
      AppendName(out, n.Name());
      std::string name = out.substr(nameStart);
      const Value& v = n.GetValue();
      switch (v.kind()) {
        case Value::Kind::Empty:
          out += " xsi:nil=\"true\"/>";
          // Continues the loop over the nodes, not the switch: the element is already self-closed
          // and must not get a closing tag.
          continue;
        case Value::Kind::Text:
          if (v.isNull()) {
            out += " xsi:type=\"xsd:string\" xsi:nil=\"true\"/>";
            continue;
          }
          out += " xsi:type=\"xsd:string\">";
          AppendEscaped(out, v.text());
          break;
        case Value::Kind::Int:
          out += " xsi:type=\"xsd:int\">";
          out += std::to_string(v.intValue());
          break;
        case Value::Kind::TextArray:
          // The declared length must match the items written. An empty list gives "xsd:string[0]"
          // and no item elements.
          out += " xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[";
          out += std::to_string(v.items().size());
          out += "]\">";
          for (const std::u16string& item : v.items()) {
            out += "<item xsi:type=\"xsd:string\">";
            AppendEscaped(out, item);
            out += "</item>";
          }
          break;
      }
      out += "</";
      out += name;
      out += '>';
    }
  }
  out += "</";
  out += tag;
  out += "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

void Envelope::Parse(const HttpTransport& transport, const std::u16string&) {
  if (!transport.HasReply()) throw SoapError(kErrUsage, "no reply to parse");
  long status = transport.ReplyStatus();
  // A SOAP 1.1 Fault travels with status 500, so the body is parsed before the status is reported.
  if (status == 500) {
    try {
      ParseText(transport.ReplyBody());
    } catch (const SoapError& e) {
      // Only a Fault passes through. Other SoapErrors from the body give way to the status error
      // below, while std::bad_alloc is not caught here at all.
      if (e.code() == kErrFault) throw;
    }
    // ParseText may just have stored parts from a body without a Fault; a failed call must not
    // leave them looking like a result.
    params_.reset();
    throw SoapError(kErrHttpStatus, "HTTP status 500 without a SOAP fault");
  }
  if (status < 200 || status > 299)
    throw SoapError(kErrHttpStatus, "HTTP status " + std::to_string(status));
  ParseText(transport.ReplyBody());
}

namespace {

// Most attributes one element of a reply may carry.
constexpr std::size_t kMaxAttributes = 10000;

}  // namespace

void Envelope::ParseText(std::string_view reply) {
  if (reply.empty()) throw SoapError(kErrMalformed, "empty reply");
  // The length is handed to libxml2 as an int further down, so it has to fit one.
  if (reply.size() > static_cast<size_t>(INT32_MAX))
    throw SoapError(kErrMalformed, "reply too large");
  // Runs on the raw bytes, before any parser has built attribute lists from them.
  if (libxml2init::CrowdedTag(reply.data(), reply.size(), kMaxAttributes) != std::string::npos)
    throw SoapError(kErrMalformed, "reply element with more than 10000 attributes");

  libxml2init::Ensure();
  // Declared before the context and the document, so it is destroyed after them and messages stay
  // silenced while they are freed.
  QuietGenericErrors quiet;
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(xmlNewParserCtxt());
  if (!ctxt || !ctxt->sax) throw SoapError(kErrMalformed, "no parser");
  DtdGuard guard;
  ctxt->_private = &guard;
  // The handlers have to be in place before xmlCtxtReadMemory, which does the whole parse in one
  // call.
  ctxt->sax->internalSubset = RefuseInternalSubset;
  ctxt->sax->externalSubset = nullptr;
  ctxt->sax->resolveEntity = RefuseEntity;
  ctxt->sax->serror = SilentError;
  ctxt->sax->error = nullptr;
  ctxt->sax->warning = nullptr;
  ctxt->vctxt.error = nullptr;
  ctxt->vctxt.warning = nullptr;
  // NONET forbids network access; NOCDATA delivers CDATA sections as ordinary text nodes.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), reply.data(), static_cast<int>(reply.size()), nullptr,
                               nullptr, options));
  // Tested first because stopping the parser also spoils the document, and the later check would
  // report it as merely not well-formed.
  if (guard.sawDtd) throw SoapError(kErrMalformed, "reply with a DOCTYPE refused");
  // libxml2 stops at a failed allocation and keeps the tree read so far (text dropped,
  // elements missing) as a well-formed document.
  if (ctxt->errNo == XML_ERR_NO_MEMORY) throw std::bad_alloc();
  if (!doc || !ctxt->wellFormed) throw SoapError(kErrMalformed, "reply is not well-formed XML");
  if (doc->intSubset || doc->extSubset)
    throw SoapError(kErrMalformed, "reply with a DOCTYPE refused");

  const xmlNode* env = xmlDocGetRootElement(doc.get());
  // An absent root element is covered too, since NameIs is false for null.
  if (!NameIs(env, "Envelope") || !NsIs(env, kEnvNs))
    throw SoapError(kErrMalformed, "reply is not a SOAP 1.1 envelope");
  const xmlNode* body = nullptr;
  // Takes the first Body in the envelope namespace and passes over a Header or other siblings
  // before it.
  for (const xmlNode* c = FirstElement(env); c; c = NextElement(c))
    if (NameIs(c, "Body") && NsIs(c, kEnvNs)) {
      body = c;
      break;
    }
  if (!body) throw SoapError(kErrMalformed, "reply without a SOAP Body");
  const xmlNode* response = FirstElement(body);
  // Thrown before anything is stored, so after a Fault the envelope still holds its earlier
  // parameters.
  if (response && NameIs(response, "Fault") && NsIs(response, kEnvNs))
    throw SoapError(kErrFault, FaultText(response));

  // Stays null when Body has no element, and that null is what GetParameters then returns.
  auto parts = std::unique_ptr<Parameters>();
  if (response) {
    // Given the Body rather than the response element, because referenced elements may stand
    // beside the response.
    ReplyReader reader(body);
    parts = std::make_unique<Parameters>();
    for (const xmlNode* c = FirstElement(response); c; c = NextElement(c)) {
      Value v = reader.Read(c);
      // The name comes from the accessor even when the value came from elsewhere: <ret
      // href="#id1"/> is stored as "ret" with the content of id1.
      parts->nodes_.emplace_back(FromUtf8(reinterpret_cast<const char*>(c->name)), std::move(v));
    }
  }
  // The only place a parse stores its result; a throw from any step above leaves the old
  // collection untouched.
  params_ = std::move(parts);
}

// ---- creation ------------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> g_envelopesMade{0}, g_envelopesAlive{0}, g_transportsMade{0},
    g_transportsAlive{0};

void DestroyEnvelope(Envelope* e) {
  // Deletes before counting down, so the alive count never drops while the object still exists.
  delete e;
  --g_envelopesAlive;
}
void DestroyTransport(HttpTransport* t) {
  delete t;
  --g_transportsAlive;
}
}  // namespace

std::shared_ptr<Envelope> CreateSoapEnvelope() {
  if (g_envelopeFails.load()) return nullptr;
  Envelope* e = new Envelope();
  // Counted only after construction has succeeded, and before the deleter that counts down takes
  // over.
  ++g_envelopesMade;
  ++g_envelopesAlive;
  // If making the shared_ptr's control block throws, this owner still destroys the envelope and
  // corrects the alive count.
  std::unique_ptr<Envelope, void (*)(Envelope*)> owned(e, DestroyEnvelope);
  return std::shared_ptr<Envelope>(std::move(owned));
}

std::shared_ptr<HttpTransport> CreateHttpTransport() {
  if (g_transportFails.load()) return nullptr;
  HttpTransport* t = new HttpTransport();
  ++g_transportsMade;
  ++g_transportsAlive;
  std::unique_ptr<HttpTransport, void (*)(HttpTransport*)> owned(t, DestroyTransport);
  return std::shared_ptr<HttpTransport>(std::move(owned));
}

CreationCounts GetCreationCounts() noexcept {
  // Four separate loads, not one snapshot: a creation on another thread can fall between them.
  CreationCounts c;
  c.envelopesMade = g_envelopesMade.load();
  c.envelopesAlive = g_envelopesAlive.load();
  c.transportsMade = g_transportsMade.load();
  c.transportsAlive = g_transportsAlive.load();
  return c;
}

void SetEnvelopeCreationFails(bool fails) noexcept { g_envelopeFails.store(fails); }
void SetTransportCreationFails(bool fails) noexcept { g_transportFails.store(fails); }

// ---- UTF-8 / UTF-16 ------------------------------------------------------------------------

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  if (!win::TryUtf16ToUtf8(text, out)) throw SoapError(kErrSerialize, "unpaired surrogate");
  return out;
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  // Reports a malformed reply because ParseText converts element names and texts through here;
  // ToUtf8 reports its failures as a serialising error.
  if (!win::TryUtf8ToUtf16(s, out)) throw SoapError(kErrMalformed, "malformed UTF-8");
  return out;
}

}  // namespace soap
