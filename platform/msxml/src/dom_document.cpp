// The document object: loading, saving and its factories; the parse error object.
#include <libxml/tree.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dom_internal.h"

namespace msxml::impl {

namespace {

// ---- Parse error ---------------------------------------------------------------------------

class ParseErrorObj final : public win::ComObject<ParseErrorObj, IXMLDOMParseError> {
 public:
  // Takes its own copy of the error, so a ParseErrorObj handed out earlier keeps its values when
  // the document loads something else.
  explicit ParseErrorObj(core::ParseError e) : e_(std::move(e)) {}
  HRESULT get_errorCode(LONG* code) override { return put_long(code, e_.errorCode); }
  HRESULT get_url(BSTR* url) override { return PutBstr(url, e_.url); }
  HRESULT get_reason(BSTR* reason) override { return PutBstr(reason, e_.reason); }
  HRESULT get_srcText(BSTR* text) override { return PutBstr(text, e_.srcText); }
  HRESULT get_line(LONG* line) override { return put_long(line, e_.line); }
  HRESULT get_linepos(LONG* pos) override { return put_long(pos, e_.linepos); }
  HRESULT get_filepos(LONG* pos) override { return put_long(pos, e_.filepos); }

 private:
  static HRESULT put_long(LONG* out, int32_t v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  core::ParseError e_;
};

// ---- Document ------------------------------------------------------------------------------

xmlDocPtr NewEmptyDoc() {
  xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
  if (!d) throw std::bad_alloc();
  return d;
}

// Takes over d at once: if the Tree cannot be built, d is freed here before the exception goes on,
// so a caller must not free a document it has passed in.
TreePtr MakeTree(xmlDocPtr d) {
  try {
    return std::make_shared<Tree>(d);
  } catch (...) {
    xmlFreeDoc(d);
    throw;
  }
}

std::string PathFromSource(std::string s) {
  if (s.compare(0, 7, "file://") == 0) {
    s.erase(0, 7);
    if (s.compare(0, 9, "localhost") == 0) s.erase(0, 9);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // Gives 0 to 15 for a hex digit and -1 for anything else; OR with 0x20 folds 'A' to 'F' onto
      // 'a' to 'f'.
      auto hex = [](char c) {
        return c >= '0' && c <= '9'                     ? c - '0'
               : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                        : -1;
      };
      // An escape needs two hex digits after the sign: "%41" gives 4 * 16 + 1 = 65, which is 'A'.
      // A cut-off "%4" at the end or a "%zz" is copied as it stands.
      if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
        out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
        i += 2;
      } else {
        out += s[i];
      }
    }
    s = out;
  }
  // Runs after the decoding, so a backslash written as "%5C" turns into a slash as well.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Compares without regard to the case of A to Z only; the locale plays no part and bytes of 0x80
// and above must match exactly. The length test comes first, so a[i] stays in range.
bool IEqualAscii(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Shows one Tree at a time. A load does not edit the current tree but swaps in a new one through
// install, while the settings (whitespace, selection, DTD rule) live in this object and carry over
// from one tree to the next.
class DocumentObj final : public win::ComObject<DocumentObj, IXMLDOMDocument2, IMsxmlNodeInternal> {
 public:
  // version 3: names as written ("XSLPattern") by default; 4: XPath; 6: XPath and no
  // document types.
  explicit DocumentObj(int version)
      : prohibitDtd_(version >= 6), selectionLanguage_(version >= 4 ? "XPath" : "XSLPattern") {
    core::EnsureInit();
    // Even a fresh object gets a tree, so tree_ is never null after construction and the methods
    // use it without a check.
    install(MakeTree(NewEmptyDoc()));
  }
  // A document object for an existing tree that no other document object shows.
  explicit DocumentObj(TreePtr tree)
      : selectionLanguage_(tree->selectionAsWritten ? "XSLPattern" : "XPath"),
        selectionNs_(tree->selectionNs) {
    // The initialisers above read the tree's selection settings before it is moved away here;
    // install then writes the same values back to it.
    install(std::move(tree));
  }
  // presenter is a plain back pointer that holds no reference. It must be cleared here, as the
  // tree can live on through other holders and DocumentOf would return a dead object. The
  // comparison spares a presenter that is some other object.
  ~DocumentObj() override {
    if (tree_ && tree_->presenter == this) tree_->presenter = nullptr;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The caller must not Release this pointer, and may use it only while it holds a reference of
    // its own to the object.
    if (ppv && riid == IID_IMsxmlNodeBorrowed) {
      *ppv = static_cast<IMsxmlNodeInternal*>(this);  // no reference added
      return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

  const NodeRef& node_ref() override { return ref_; }
  const NodeRef& ref() const { return ref_; }

  MSXML_NODE_METHODS

  HRESULT get_documentElement(IXMLDOMElement** element) override{
      MSXML_GUARD(WrapAs(tree_, xmlDocGetRootElement(tree_->doc()), element))} HRESULT
      putref_documentElement(IXMLDOMElement* element) override{
          MSXML_GUARD(putDocumentElement(element))} HRESULT
      createElement(BSTR tagName, IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    MSXML_GUARD(createElementImpl(tagName, element))
  }
  HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) override {
    if (!fragment) return E_POINTER;
    MSXML_GUARD(AdoptAs(xmlNewDocFragment(tree_->doc()), fragment))
  }
  HRESULT createTextNode(BSTR data, IXMLDOMText** text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    MSXML_GUARD(createTextNodeImpl(data, text))
  }
  HRESULT createComment(BSTR data, IXMLDOMComment** comment) override {
    if (!comment) return E_POINTER;
    std::string s = BstrUtf8(data);
    MSXML_GUARD(AdoptAs(xmlNewDocComment(tree_->doc(), BAD_CAST s.c_str()), comment))
  }
  HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) override {
    if (!cdata) return E_POINTER;
    std::string s = BstrUtf8(data);
    MSXML_GUARD(AdoptAs(
        xmlNewCDataBlock(tree_->doc(), BAD_CAST s.data(), static_cast<int>(s.size())), cdata))
  }
  HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                      IXMLDOMProcessingInstruction** pi) override {
    if (!pi) return E_POINTER;
    *pi = nullptr;
    std::string t = BstrUtf8(target), d = BstrUtf8(data);
    // libxml2 does not check the target itself, so a bad name has to be refused before the node is
    // made.
    if (!core::ValidName(t)) return E_FAIL;
    MSXML_GUARD(AdoptAs(xmlNewDocPI(tree_->doc(), BAD_CAST t.c_str(), BAD_CAST d.c_str()), pi))
  }
  HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) override {
    if (!attribute) return E_POINTER;
    *attribute = nullptr;
    MSXML_GUARD(createAttributeImpl(name, attribute))
  }
  HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) override{
      MSXML_GUARD(Ops::elementsByTagName(ref_, tagName, result))} HRESULT
      createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    MSXML_GUARD(createNodeImpl(type, BstrUtf8(name), BstrUtf8(namespaceURI), node))
  }
  HRESULT get_parseError(IXMLDOMParseError** error) override {
    if (!error) return E_POINTER;
    *error = nullptr;
    MSXML_GUARD(ParseErrorObj::Create(nullptr, IXMLDOMParseError::iid,
                                      reinterpret_cast<void**>(error), perr_))
  }
  HRESULT get_async(VARIANT_BOOL* v) override { return get_bool(v, async_); }
  HRESULT put_async(VARIANT_BOOL v) override { return SetBool(v, async_); }
  HRESULT load(VARIANT source, VARIANT_BOOL* ok) override{MSXML_GUARD(loadImpl(source, ok))} HRESULT
      loadXML(BSTR text, VARIANT_BOOL* ok) override{MSXML_GUARD(loadXMLImpl(text, ok))} HRESULT
      save(VARIANT destination) override{MSXML_GUARD(saveImpl(destination))} HRESULT
      get_preserveWhiteSpace(VARIANT_BOOL* v) override {
    return get_bool(v, preserve_);
  }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL v) override { return SetBool(v, preserve_); }
  HRESULT get_validateOnParse(VARIANT_BOOL* v) override { return get_bool(v, validate_); }
  HRESULT put_validateOnParse(VARIANT_BOOL v) override { return SetBool(v, validate_); }
  HRESULT get_resolveExternals(VARIANT_BOOL* v) override { return get_bool(v, resolve_); }
  HRESULT put_resolveExternals(VARIANT_BOOL v) override { return SetBool(v, resolve_); }
  HRESULT setProperty(BSTR name, VARIANT value) override{
      MSXML_GUARD(setPropertyImpl(BstrUtf8(name), value))} HRESULT
      getProperty(BSTR name,
                  VARIANT* value) override{MSXML_GUARD(getPropertyImpl(BstrUtf8(name), value))}

  // Parses bytes as a file's content would be (the encoding found in the bytes).
  HRESULT LoadBytes(const std::string& bytes) {
    // forceUtf8 is left alone here, unlike in loadXMLImpl, where the text has been converted
    // beforehand. A failed parse returns S_FALSE and leaves the document empty.
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    core::ParseError err;
    xmlDocPtr d = core::parse(bytes.data(), bytes.size(), opt, err);
    return FinishLoad(d, err, nullptr);
  }

 private:
  static HRESULT get_bool(VARIANT_BOOL* out, bool v) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Any value other than VARIANT_FALSE counts as true: storing 1 sets the field, and get_bool then
  // reports VARIANT_TRUE, which is -1.
  static HRESULT SetBool(VARIANT_BOOL v, bool& field) {
    field = v != VARIANT_FALSE;
    return S_OK;
  }

  // The one place where tree_ changes. The old tree is released from this object before the new
  // one is bound, and everything that depends on the tree (presenter, selection settings, ref_,
  // the name cache) is renewed together; setting tree_ alone would leave them pointing at the old
  // one.
  void install(TreePtr t) {
    if (tree_ && tree_->presenter == this) tree_->presenter = nullptr;
    tree_ = std::move(t);
    tree_->presenter = this;
    // The selection settings are pushed into each new tree, so a SelectionNamespaces set before a
    // load still holds after it.
    tree_->selectionNs = selectionNs_;
    tree_->selectionAsWritten = IEqualAscii(selectionLanguage_, "XSLPattern");
    // libxml2 gives xmlDoc and xmlNode the same leading fields, type among them, so a document can
    // pass as a node as long as its type is looked at before other fields are used.
    ref_ = NodeRef{tree_, reinterpret_cast<xmlNodePtr>(tree_->doc()), nullptr};
    // The cached names point into the old tree's dictionary and would dangle once that tree is
    // freed.
    createdNames_.clear();
  }

  // The common end of the create methods: n is a new node linked to nothing, and it belongs to the
  // tree from adopt on. A null from complete is reported as E_OUTOFMEMORY, so callers pass the
  // result of a libxml2 constructor straight in.
  template <class I>
  HRESULT AdoptAs(xmlNodePtr n, I** out) {
    *out = nullptr;
    n = core::complete(n);
    if (!n) return E_OUTOFMEMORY;
    // Adopted before it is wrapped, so the node already has an owner if WrapAs fails.
    tree_->adopt(n);
    return WrapAs(tree_, n, out);
  }

  // The document, with the dictionary that the names of new elements and attributes are kept
  // in, as a parse keeps them; a document begun empty gets it with its first such name.
  xmlDocPtr NamingDoc() {
    xmlDocPtr d = tree_->doc();
    // With a dictionary in place libxml2 interns the names of new elements and attributes there,
    // so n->name stays valid for the document's life even if node n is freed. createdNames_ relies
    // on that.
    if (!d->dict && !(d->dict = xmlDictCreate())) throw std::bad_alloc();
    return d;
  }

  // The name of an element or attribute this document created before, as the tree keeps it;
  // null for a name not met yet.
  const xmlChar* KnownName(BSTR name) const {
    // The BSTR is looked up as a view, without building a string for the key; see NameHash.
    auto it = createdNames_.find(win::BstrView(name));
    return it == createdNames_.end() ? nullptr : it->second;
  }
  // Remembers the name of node n, just created for name.  A name that cannot be remembered
  // is converted and checked again the next time.
  void RememberName(BSTR name, xmlNodePtr n) noexcept {
    try {
      // The key is copied into the map, but the value is only the pointer, so n must have been
      // created after NamingDoc gave the document its dictionary.
      createdNames_.emplace(win::BstrView(name), n->name);
    } catch (...) {
    }
  }

  // The first "item" is converted, checked with ValidQName and remembered; the second finds its
  // pointer and goes straight to node creation. Names that fail the check are never remembered, so
  // they fail again each time.
  HRESULT createElementImpl(BSTR tagName, IXMLDOMElement** out) {
    xmlDocPtr d = NamingDoc();
    if (const xmlChar* known = KnownName(tagName))
      return AdoptAs(xmlNewDocNode(d, nullptr, known, nullptr), out);
    const std::string name = BstrUtf8(tagName);
    if (!core::ValidQName(name)) return E_FAIL;
    // The name is stored whole with no namespace: "a:b" becomes an element named "a:b", not "b"
    // with a prefix.
    xmlNodePtr e = core::complete(xmlNewDocNode(d, nullptr, BAD_CAST name.c_str(), nullptr));
    if (e) RememberName(tagName, e);
    return AdoptAs(e, out);
  }

  HRESULT createAttributeImpl(BSTR attributeName, IXMLDOMAttribute** out) {
    xmlDocPtr d = NamingDoc();
    // Elements and attributes share one cache, which works because both put a name through the
    // same ValidQName check before it is remembered.
    if (const xmlChar* known = KnownName(attributeName))
      return AdoptAs(reinterpret_cast<xmlNodePtr>(xmlNewDocProp(d, known, nullptr)), out);
    const std::string name = BstrUtf8(attributeName);
    if (!core::ValidQName(name)) return E_FAIL;
    xmlNodePtr a = reinterpret_cast<xmlNodePtr>(
        core::complete(xmlNewDocProp(d, BAD_CAST name.c_str(), nullptr)));
    if (a) RememberName(attributeName, a);
    return AdoptAs(a, out);
  }

  HRESULT createTextNodeImpl(BSTR data, IXMLDOMText** out) {
    const std::string s = BstrUtf8(data);
    return AdoptAs(core::NewText(tree_->doc(), s.data(), s.size()), out);
  }

  // Takes the node type as a name or a number, and splits the name only where a namespace is to be
  // set. Kinds that have no case in the switch end in E_INVALIDARG, even when their names are in
  // the list.
  HRESULT createNodeImpl(const VARIANT& type, const std::string& name, const std::string& uri,
                         IXMLDOMNode** out) {
    long t = 0;
    std::string tname;
    if (type.vt == VT_BSTR || type.vt == (VT_BSTR | VT_BYREF)) {
      VariantText(type, tname);
      static const char* names[] = {"",
                                    "element",
                                    "attribute",
                                    "text",
                                    "cdatasection",
                                    "entityreference",
                                    "entity",
                                    "processinginstruction",
                                    "comment",
                                    "document",
                                    "documenttype",
                                    "documentfragment",
                                    "notation"};
      // The position in the list is the DOM node type number, so its order must not change:
      // "comment" stands at 8, which is NODE_COMMENT. An unknown name leaves t at 0 and ends in
      // the default case.
      for (long i = 1; i <= 12; ++i)
        if (IEqualAscii(tname, names[i])) t = i;
    } else {
      VARIANT v;
      VariantInit(&v);
      // Numbers of other variant types are accepted if they convert to a 32-bit integer. A VT_I4
      // result owns nothing, so v needs no clearing.
      if (FAILED(VariantChangeType(&v, &type, 0, VT_I4))) return E_INVALIDARG;
      t = v.lVal;
    }
    xmlDocPtr doc = tree_->doc();
    std::string prefix, local = name;
    // Splits at the first colon: "x:item" gives prefix "x" and local "item"; without a colon the
    // prefix is empty and local is the whole name.
    if (size_t colon = name.find(':'); colon != std::string::npos) {
      prefix = name.substr(0, colon);
      local = name.substr(colon + 1);
    }
    switch (t) {
      case NODE_ELEMENT: {
        if (!core::ValidQName(name)) return E_FAIL;
        if (uri.empty())
          return AdoptAs(xmlNewDocNode(doc, nullptr, BAD_CAST name.c_str(), nullptr), out);
        // Completed and tested before use, because the namespace is attached to e below. For
        // "x:item" with a URI, the element is named "item" and carries the declaration of "x"
        // itself, so it stands alone until it is inserted.
        xmlNodePtr e = core::complete(xmlNewDocNode(doc, nullptr, BAD_CAST local.c_str(), nullptr));
        if (!e) return E_OUTOFMEMORY;
        xmlNsPtr ns =
            xmlNewNs(e, BAD_CAST uri.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        xmlSetNs(e, ns);
        return AdoptAs(e, out);
      }
      case NODE_ATTRIBUTE: {
        if (!core::ValidQName(name)) return E_FAIL;
        // A default namespace does not apply to attributes, so an attribute without a prefix is in
        // no namespace and a URI given for it is not used.
        if (uri.empty() || prefix.empty())
          return AdoptAs(
              reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, BAD_CAST name.c_str(), nullptr)),
              out);
        xmlAttrPtr a = core::complete(xmlNewDocProp(doc, BAD_CAST local.c_str(), nullptr));
        if (!a) return E_OUTOFMEMORY;
        // Unlike an element, a libxml2 attribute has no list for declarations of its own, so its
        // ns must point to one held elsewhere; the tree supplies it.
        a->ns = tree_->SpareNs(BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
        return AdoptAs(reinterpret_cast<xmlNodePtr>(a), out);
      }
      case NODE_TEXT:
        return AdoptAs(xmlNewDocText(doc, BAD_CAST ""), out);
      case NODE_CDATA_SECTION:
        return AdoptAs(xmlNewCDataBlock(doc, BAD_CAST "", 0), out);
      case NODE_COMMENT:
        return AdoptAs(xmlNewDocComment(doc, BAD_CAST ""), out);
      case NODE_PROCESSING_INSTRUCTION:
        if (!core::ValidName(name)) return E_FAIL;
        return AdoptAs(xmlNewDocPI(doc, BAD_CAST name.c_str(), nullptr), out);
      case NODE_DOCUMENT_FRAGMENT:
        return AdoptAs(xmlNewDocFragment(doc), out);
      default:
        return E_INVALIDARG;
    }
  }

  // Replaces the root element, or sets the first one in an empty document. The element must belong
  // to this document's tree; one from another document is refused with E_INVALIDARG.
  HRESULT putDocumentElement(IXMLDOMElement* element) {
    NodeRef e;
    if (!element || !unwrap(element, e) || e.ns || e.node->type != XML_ELEMENT_NODE)
      return E_INVALIDARG;
    if (e.tree.get() != tree_.get()) return E_INVALIDARG;
    xmlNodePtr root = xmlDocGetRootElement(tree_->doc());
    // Without this test the element would be inserted over itself and then discarded as the old
    // root.
    if (root == e.node) return S_OK;
    HRESULT hr = InsertNode(ref_, e, root, root);
    if (FAILED(hr)) return hr;
    // Done last, so a refused insertion returns before the old root is discarded.
    if (root) tree_->discard(root);
    return S_OK;
  }

  // The common end of every load. Takes over d, which is either freed or installed, and returns
  // S_OK for a parsed document, S_FALSE for one that was refused, or E_OUTOFMEMORY.
  HRESULT FinishLoad(xmlDocPtr d, core::ParseError& err, VARIANT_BOOL* ok) {
    // Out of memory is no verdict on the document: the current one stays.
    const xmlError* last = xmlGetLastError();
    // Tested before perr_ or the tree is touched. The shortage can show up as the HRESULT
    // 0x8007000E, as the parser's error number on top of kErrSyntaxBase, or only as libxml2's last
    // error.
    if (err.errorCode == static_cast<int32_t>(0x8007000Eu) ||
        err.errorCode == (core::kErrSyntaxBase | XML_ERR_NO_MEMORY) ||
        (last && last->code == XML_ERR_NO_MEMORY)) {
      if (d) xmlFreeDoc(d);
      return E_OUTOFMEMORY;
    }
    // intSubset is set by a DOCTYPE even if it declares nothing, so with prohibitDtd_ such a
    // document counts as a failed load.
    if (d && prohibitDtd_ && d->intSubset) {
      xmlFreeDoc(d);
      d = nullptr;
      err.errorCode = core::kErrSyntaxBase | 0x5FE;
      err.reason = "DTD is prohibited";
    }
    // Stored after a good load too, so parseError describes the latest load and not an earlier
    // failure.
    perr_ = err;
    if (!d) {
      // A failed load still replaces the old content, with an empty document. S_FALSE is a success
      // code, so a caller that tests only with FAILED must look at ok or parseError.
      install(MakeTree(NewEmptyDoc()));
      if (ok) *ok = VARIANT_FALSE;
      return S_FALSE;
    }
    install(MakeTree(d));
    if (ok) *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT loadImpl(const VARIANT& source, VARIANT_BOOL* ok) {
    if (ok) *ok = VARIANT_FALSE;
    const VARIANT* s = &source;
    // Script callers often pass a variable as a reference to another VARIANT; one such level is
    // followed.
    if (s->vt == (VT_VARIANT | VT_BYREF) && s->pvarVal) s = s->pvarVal;
    // A source that is not a string is refused before anything changes: the current tree and perr_
    // stay as they were.
    if (s->vt != VT_BSTR && s->vt != (VT_BSTR | VT_BYREF)) return E_INVALIDARG;
    std::string given;
    VariantText(*s, given);
    core::ParseError err;
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    opt.url = given;
    xmlDocPtr d = nullptr;
    std::string lower = given.substr(0, 8);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0 ||
        lower.compare(0, 6, "ftp://") == 0) {
      // d stays null, so FinishLoad treats this like a failed parse: the document is emptied and
      // parseError holds this reason.
      err.url = given;
      err.errorCode = core::kErrObjectNotFound;
      err.reason = "Loading from the network is not allowed";
    } else {
      d = core::ParseFile(PathFromSource(given), opt, err);
    }
    return FinishLoad(d, err, ok);
  }

  HRESULT loadXMLImpl(BSTR text, VARIANT_BOOL* ok) {
    if (ok) *ok = VARIANT_FALSE;
    // A null BSTR is a valid empty string, so it gives n = 0 and p is not read.
    UINT n = text ? SysStringLen(text) : 0;
    const char16_t* p = text;
    // A leading byte order mark is not part of the XML and is skipped: 10 units starting with
    // U+FEFF leave 9 to convert.
    if (n > 0 && p[0] == 0xFEFF) ++p, --n;
    std::string utf8 = core::to_utf8(p, n);
    core::ParseError err;
    core::ParseOptions opt;
    opt.preserveWhiteSpace = preserve_;
    // The bytes are UTF-8 now, whatever the text's own XML declaration says; one that names UTF-16
    // no longer fits them.
    opt.forceUtf8 = true;
    xmlDocPtr d = core::parse(utf8.data(), utf8.size(), opt, err);
    return FinishLoad(d, err, ok);
  }

  HRESULT saveImpl(const VARIANT& destination) {
    const VARIANT* s = &destination;
    if (s->vt == (VT_VARIANT | VT_BYREF) && s->pvarVal) s = s->pvarVal;
    if (s->vt != VT_BSTR && s->vt != (VT_BSTR | VT_BYREF)) return E_INVALIDARG;
    std::string path;
    VariantText(*s, path);
    path = PathFromSource(path);
    if (path.empty()) return E_INVALIDARG;
    std::string message;
    return core::SaveFile(tree_->doc(), path, message) ? S_OK : E_FAIL;
  }

  HRESULT setPropertyImpl(const std::string& name, const VARIANT& value) {
    if (IEqualAscii(name, "SelectionLanguage")) {
      std::string v;
      if (FAILED(VariantText(value, v)) ||
          (!IEqualAscii(v, "XPath") && !IEqualAscii(v, "XSLPattern")))
        return E_FAIL;
      // Stored in one fixed spelling, so "xpath" reads back as "XPath" and the comparison below
      // can be exact. The current tree is updated at once; later trees get the setting from
      // install.
      selectionLanguage_ = IEqualAscii(v, "XPath") ? "XPath" : "XSLPattern";
      tree_->selectionAsWritten = selectionLanguage_ == "XSLPattern";
      return S_OK;
    }
    if (IEqualAscii(name, "SelectionNamespaces")) {
      std::string v;
      core::NsMap map;
      // Parsed into a local map first, so a bad value leaves the earlier namespaces in force. The
      // text is kept beside the map because getProperty returns it as it was given.
      if (FAILED(VariantText(value, v)) || !core::ParseSelectionNamespaces(v, map)) return E_FAIL;
      selectionNsText_ = v;
      selectionNs_ = map;
      tree_->selectionNs = map;
      return S_OK;
    }
    if (IEqualAscii(name, "ProhibitDTD")) {
      VARIANT b;
      VariantInit(&b);
      if (FAILED(VariantChangeType(&b, &value, 0, VT_BOOL))) return E_INVALIDARG;
      // Takes effect with the next load, in FinishLoad; the tree already loaded is not looked at
      // again.
      prohibitDtd_ = b.boolVal != VARIANT_FALSE;
      return S_OK;
    }
    static const char* accepted[] = {
        "NewParser",         "AllowDocumentFunction", "AllowXsltScript", "ResolveExternals",
        "ServerHTTPRequest", "MultipleErrorMessages", "ValidateOnParse"};
    // These names are accepted so that callers which set them carry on; the value is neither read
    // nor kept, and getPropertyImpl answers E_INVALIDARG for them.
    for (const char* a : accepted)
      if (IEqualAscii(name, a)) return S_OK;
    return E_INVALIDARG;
  }

  HRESULT getPropertyImpl(const std::string& name, VARIANT* value) {
    if (!value) return E_POINTER;
    // VariantInit only marks the result empty and frees nothing, so the caller must not pass a
    // VARIANT that still owns a string.
    VariantInit(value);
    if (IEqualAscii(name, "SelectionLanguage")) return PutVariantText(value, selectionLanguage_);
    if (IEqualAscii(name, "SelectionNamespaces")) return PutVariantText(value, selectionNsText_);
    if (IEqualAscii(name, "ProhibitDTD")) {
      value->vt = VT_BOOL;
      value->boolVal = prohibitDtd_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    if (IEqualAscii(name, "IndentedText")) {
      std::u16string text;
      // Read-only, as setPropertyImpl does not know the name. E_FAIL covers a document without a
      // root as well as a tree the writer gives up on, such as one with namespaces, and leaves the
      // layout to the caller.
      if (!indented_text(xmlDocGetRootElement(tree_->doc()), text)) return E_FAIL;
      BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!b) return E_OUTOFMEMORY;
      // The string now belongs to the caller, who frees it with VariantClear.
      value->vt = VT_BSTR;
      value->bstrVal = b;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // is_transparent here and std::equal_to<> in the map are both needed for find to take a view.
  // The stored key is hashed through the same view type, so both forms of a name hash alike.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const noexcept {
      return std::hash<std::u16string_view>{}(s);
    }
  };
  // Element and attribute names this document has created, by their UTF-16 form, as the
  // tree keeps them (in its dictionary): a name met again is neither converted nor checked
  // again.
  std::unordered_map<std::u16string, const xmlChar*, NameHash, std::equal_to<>> createdNames_;

  bool prohibitDtd_ = false;
  std::string selectionLanguage_;
  std::string selectionNsText_;
  // The master copy of the selection namespaces; each tree gets its own from install or
  // setPropertyImpl.
  core::NsMap selectionNs_;
  TreePtr tree_;
  NodeRef ref_;
  core::ParseError perr_;
  bool async_ = true;
  bool preserve_ = false;
  bool validate_ = true;
  bool resolve_ = false;
};

}  // namespace

// Returns the document object that shows the tree, with a reference added for the caller. If there
// is none, a new one is made, and its constructor registers it as presenter, so the next call
// finds the same object while it lives.
IXMLDOMDocument* DocumentOf(const TreePtr& tree) {
  if (tree->presenter) {
    auto* d = static_cast<DocumentObj*>(tree->presenter);
    d->AddRef();
    return d;
  }
  void* pv = nullptr;
  if (FAILED(DocumentObj::Create(nullptr, IXMLDOMDocument::iid, &pv, tree))) throw std::bad_alloc();
  return static_cast<IXMLDOMDocument*>(pv);
}

// A cloned document gets a tree and a document object of its own. Any other clone stays in the
// source's tree, adopted but with no parent. Namespace nodes and document types are answered with
// E_NOTIMPL.
HRESULT Ops::cloneNode(const NodeRef& r, VARIANT_BOOL deep, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (r.ns) return E_NOTIMPL;
  xmlNodePtr n = r.node;
  Tree& tree = *r.tree;
  if (IsDocument(n)) {
    xmlDocPtr copy = xmlCopyDoc(tree.doc(), deep != VARIANT_FALSE ? 1 : 0);
    if (!copy) return E_OUTOFMEMORY;
    TreePtr t = MakeTree(copy);
    void* pv = nullptr;
    HRESULT hr = DocumentObj::Create(nullptr, IXMLDOMNode::iid, &pv, t);
    *out = static_cast<IXMLDOMNode*>(pv);
    return hr;
  }
  xmlNodePtr copy = nullptr;
  if (n->type == XML_ATTRIBUTE_NODE) {
    // An attribute's value is copied whatever deep says. The namespace comes from SpareNs because
    // the clone has no element whose declarations it could use.
    xmlAttrPtr a = core::complete(xmlNewDocProp(tree.doc(), n->name, nullptr));
    if (!a) return E_OUTOFMEMORY;
    copy = reinterpret_cast<xmlNodePtr>(a);
    // Adopted before the namespace and value are filled in, so the tree already owns the copy if
    // one of those steps throws.
    tree.adopt(copy);
    if (n->ns) a->ns = tree.SpareNs(n->ns->href, n->ns->prefix);
    tree.SetChildrenText(copy, core::TextOf(n));
  } else if (n->type == XML_DTD_NODE) {
    return E_NOTIMPL;
  } else {
    // libxml2 takes 1 for a full copy and 2 for the node with its attributes and namespaces but no
    // children, so a shallow clone of an element keeps its attributes.
    copy = xmlDocCopyNode(n, tree.doc(), deep != VARIANT_FALSE ? 1 : 2);
    if (!copy) return E_OUTOFMEMORY;
    tree.adopt(copy);
    if (copy->type == XML_ELEMENT_NODE) tree.LocalizeNs(copy);
  }
  *out = wrap(r.tree, copy);
  return S_OK;
}

namespace {

HRESULT CreateDocument(int version, REFIID riid, void** object) {
  return DocumentObj::Create(nullptr, riid, object, version);
}

}  // namespace

HRESULT DocumentFromBytes(const std::string& bytes, IXMLDOMDocument** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    HRESULT hr = S_OK;
    // Version 3 means XSLPattern selection and no ban on document types, the same as
    // MsxmlCreateDocument.
    win::ComPtr<DocumentObj> doc = DocumentObj::Make(&hr, 3);
    if (!doc) return hr;
    // A parse failure is not an error of this function: the caller gets S_OK with an empty
    // document and can find the reason in its parseError.
    doc->LoadBytes(bytes);
    *out = static_cast<IXMLDOMDocument*>(doc.Detach());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CreateDocumentInstance(IUnknown* outer, REFIID riid, void** ppv, int version) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The object cannot be part of another COM object, so an outer unknown is refused, after the
  // result has been set to null.
  if (outer) return CLASS_E_NOAGGREGATION;
  // The constructor can throw, for instance std::bad_alloc from NewEmptyDoc. Exceptions must not
  // cross a COM boundary, so they become HRESULTs here.
  try {
    return CreateDocument(version, riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace msxml::impl

HRESULT MsxmlCreateDocument(REFIID riid, void** object) {
  return msxml::impl::CreateDocumentInstance(nullptr, riid, object, 3);
}
