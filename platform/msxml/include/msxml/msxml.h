// DOM documents with XPath, and the XMLHTTP request object, as COM interfaces.
//
// Objects are reference counted and created through the COM class table (CoCreateInstance
// with one of the CLSIDs below, or CLSIDFromProgID with one of the ProgIDs listed with
// them); MsxmlCreateDocument / MsxmlCreateXMLHTTP create them directly.
//
// Result conventions:
//   - S_OK on success; S_FALSE where nothing was found or loaded: selectSingleNode that
//     matches nothing, item() out of range (negative included), getNamedItem of an absent
//     name, firstChild & co. when there is none, load/loadXML that fail (with *isSuccessful
//     VARIANT_FALSE and the first error in parseError), getAttribute of an absent attribute
//     (VT_NULL).  The out pointer is null then.
//   - selectNodes always gives a list (empty when nothing matches).
//   - E_POINTER for a null out pointer, E_INVALIDARG for a bad argument (foreign node,
//     reference node that is no child), E_FAIL for an operation the node does not allow
//     (invalid name, a second document element, a cycle, an invalid XPath expression).
//
// Behaviour worth knowing:
//   - Input is untrusted: the parser never reaches the network and never loads external
//     DTDs or entities; internal entity references are expanded under a size budget.
//   - load() is synchronous whatever async says; it takes a path (or file: URL) in a
//     VARIANT (VT_BSTR).  loadXML() decodes its string as UTF-16 whatever encoding the
//     declaration names.  A failed load leaves the document empty.
//   - preserveWhiteSpace is false by default: text nodes made only of white space are
//     dropped at load (xml:space="preserve" keeps them).
//   - The XML declaration is kept as a leading "xml" processing instruction; save() writes
//     the document in the encoding it names (UTF-8 when there is none), through a temporary
//     file renamed over the target; characters the encoding lacks become character
//     references in text and attribute values, and a name it cannot hold fails the save
//     (E_FAIL, the target untouched).  The xml property gives the declaration without its
//     encoding and ends every top-level node with CR LF.  In the xml property text escapes
//     only &, < and >; a saved file also writes carriage returns in text as &#13; so it
//     reads back to the same text.  Empty elements are written <a/>.
//   - Queries are XPath 1.0.  "SelectionLanguage" "XPath" (the default of the 4.0 and 6.0
//     documents): prefixes known are those in scope at the context node, then those of the
//     "SelectionNamespaces" property ("xmlns:a='urn:a' xmlns:b='urn:b'"); an unprefixed name
//     matches elements of no namespace.  "XSLPattern" (the default of the others): names
//     match as written in the document, so an unprefixed name also matches elements of a
//     default namespace and every prefix the document declares is known.
//   - A node holds its document's tree: nodes stay valid after the document object is
//     released or reloaded.  Nodes removed from the tree stay valid while held.
//   - text: concatenated text and CDATA of all descendants (no comments or processing
//     instructions), untrimmed.  put_text on an element replaces its children; an empty
//     text leaves it without children.
//   - childNodes and attributes are live; selectNodes and getElementsByTagName are
//     snapshots taken when called.
//   - Paths: backslashes are taken as '/'.
#pragma once

#include <win/windows.h>

#include <cstdint>

// Node types as the nodeType property gives them.
enum DOMNodeType : int32_t {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMText;
struct IXMLDOMComment;
struct IXMLDOMCDATASection;
struct IXMLDOMProcessingInstruction;
struct IXMLDOMDocumentFragment;
struct IXMLDOMParseError;

// Interface identifiers.
inline constexpr IID IID_IXMLDOMNode = {
    0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {
    0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {
    0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {
    0x2933BF83, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMCharacterData = {
    0x2933BF84, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {
    0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {
    0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMText = {
    0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMComment = {
    0x2933BF88, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMProcessingInstruction = {
    0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMCDATASection = {
    0x2933BF8A, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocumentFragment = {
    0x3EFAA413, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
inline constexpr IID IID_IXMLDOMParseError = {
    0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
inline constexpr IID IID_IXMLHTTPRequest = {
    0xED8C108D, 0x4349, 0x11D2, {0x91, 0xA6, 0x00, 0xC0, 0x4F, 0x79, 0x69, 0xE8}};
// Our own: transfer limits of an XMLHTTP request.
inline constexpr IID IID_IXMLHTTPRequestOptions = {
    0x17CAF6AD, 0x0FE1, 0x4E17, {0x8B, 0x3B, 0xC6, 0xB8, 0x10, 0xEC, 0xA1, 0xFC}};

// Class identifiers, with the ProgIDs registered for them (ProgIDs match without regard to
// letter case).
// "Microsoft.XMLDOM", "MSXML.DOMDocument"
inline constexpr CLSID CLSID_DOMDocument = {
    0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// "Msxml2.DOMDocument" (version-independent)
inline constexpr CLSID CLSID_DOMDocument2 = {
    0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// "Msxml2.DOMDocument.3.0"
inline constexpr CLSID CLSID_DOMDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// "Msxml2.DOMDocument.4.0"
inline constexpr CLSID CLSID_DOMDocument40 = {
    0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
// "Msxml2.DOMDocument.6.0": "ProhibitDTD" defaults to true.  (The 4.0 and 6.0 documents
// select in XPath by default, the others match names as written.)
inline constexpr CLSID CLSID_DOMDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
// "Msxml2.XMLHTTP" (version-independent), "Microsoft.XMLHTTP"
inline constexpr CLSID CLSID_XMLHTTP = {
    0xF6D90F16, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
// "Msxml2.XMLHTTP.3.0"
inline constexpr CLSID CLSID_XMLHTTP30 = {
    0xF5078F35, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// "Msxml2.XMLHTTP.6.0"
inline constexpr CLSID CLSID_XMLHTTP60 = {
    0x88D96A0A, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

struct IXMLDOMNode : public IUnknown {
  static constexpr IID iid = IID_IXMLDOMNode;
  using interface_base = IUnknown;
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // VT_BSTR for attributes, text, CDATA, comments and processing instructions; VT_NULL
  // for the others.
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  // Elements only; S_FALSE and null for other nodes.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // refChild: VT_EMPTY, VT_NULL or a null object appends; else VT_UNKNOWN / VT_DISPATCH
  // holding a child of this node.  A document fragment inserts its children.
  virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild,
                               IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                               IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
  virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
  virtual HRESULT get_nodeTypeString(BSTR* type) = 0;
  virtual HRESULT get_text(BSTR* text) = 0;
  virtual HRESULT put_text(BSTR text) = 0;
  virtual HRESULT get_xml(BSTR* xml) = 0;
  virtual HRESULT selectNodes(BSTR query, IXMLDOMNodeList** result) = 0;
  virtual HRESULT selectSingleNode(BSTR query, IXMLDOMNode** result) = 0;
  virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
  virtual HRESULT get_prefix(BSTR* prefix) = 0;
  virtual HRESULT get_baseName(BSTR* localName) = 0;
};

struct IXMLDOMNodeList : public IUnknown {
  static constexpr IID iid = IID_IXMLDOMNodeList;
  using interface_base = IUnknown;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  // Iteration: the next node, S_FALSE and null after the last.
  virtual HRESULT nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT reset() = 0;
};

struct IXMLDOMNamedNodeMap : public IUnknown {
  static constexpr IID iid = IID_IXMLDOMNamedNodeMap;
  using interface_base = IUnknown;
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  virtual HRESULT setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** outItem) = 0;
  virtual HRESULT removeNamedItem(BSTR name, IXMLDOMNode** removed) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT nextNode(IXMLDOMNode** next) = 0;
  virtual HRESULT reset() = 0;
};

struct IXMLDOMParseError : public IUnknown {
  static constexpr IID iid = IID_IXMLDOMParseError;
  using interface_base = IUnknown;
  virtual HRESULT get_errorCode(LONG* code) = 0;
  virtual HRESULT get_url(BSTR* url) = 0;
  virtual HRESULT get_reason(BSTR* reason) = 0;
  virtual HRESULT get_srcText(BSTR* text) = 0;
  virtual HRESULT get_line(LONG* line) = 0;
  virtual HRESULT get_linepos(LONG* pos) = 0;
  virtual HRESULT get_filepos(LONG* pos) = 0;
};

struct IXMLDOMDocument : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMDocument;
  using interface_base = IXMLDOMNode;
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  // Replaces the document element (or makes one when there is none).
  virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
  // Names are checked: an invalid (qualified) name fails with E_FAIL.
  virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT createDocumentFragment(IXMLDOMDocumentFragment** fragment) = 0;
  virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT createComment(BSTR data, IXMLDOMComment** comment) = 0;
  virtual HRESULT createCDATASection(BSTR data, IXMLDOMCDATASection** cdata) = 0;
  virtual HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                              IXMLDOMProcessingInstruction** pi) = 0;
  virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) = 0;
  // type: a node type number (VT_I4 & co.) or its name ("element", "attribute", ...).
  virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT loadXML(BSTR text, VARIANT_BOOL* isSuccessful) = 0;
  // destination: a path (VT_BSTR).
  virtual HRESULT save(VARIANT destination) = 0;
  virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
  virtual HRESULT get_validateOnParse(VARIANT_BOOL* validate) = 0;
  virtual HRESULT put_validateOnParse(VARIANT_BOOL validate) = 0;  // accepted, no DTD validation
  virtual HRESULT get_resolveExternals(VARIANT_BOOL* resolve) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL resolve) = 0;  // accepted, never resolves
};

struct IXMLDOMDocument2 : public IXMLDOMDocument {
  static constexpr IID iid = IID_IXMLDOMDocument2;
  using interface_base = IXMLDOMDocument;

  // "SelectionLanguage" ("XPath", "XSLPattern"), "SelectionNamespaces", "ProhibitDTD"
  // (VT_BOOL), and accepted without effect: "NewParser", "AllowDocumentFunction",
  // "AllowXsltScript", "ResolveExternals", "ServerHTTPRequest", "MultipleErrorMessages".
  // Other names: E_INVALIDARG.  getProperty also answers "IndentedText" (read-only, VT_BSTR):
  // the document element in an indented layout (one element a line, a tab per level, CR LF
  // line ends, an element holding only text on one line, its text with CR LF pairs and tabs as
  // blanks and without leading and trailing blanks; attribute values in apostrophes when they
  // hold a double quote and no apostrophe), well-formed by construction.  E_FAIL when there is
  // no document element or the tree holds anything but elements, attributes and text without
  // namespaces, an element with more than 32,767 children or attributes, or a character XML
  // cannot hold.
  virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;
};

struct IXMLDOMElement : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMElement;
  using interface_base = IXMLDOMNode;
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // By qualified name; VT_NULL and S_FALSE when absent.
  virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
  // Creates the attribute when absent; value converted to text.
  virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
  // S_FALSE when there is no such attribute.
  virtual HRESULT removeAttribute(BSTR name) = 0;
  virtual HRESULT getAttributeNode(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // Attaches attribute (one not attached elsewhere); one of the same name is replaced and
  // returned in outReplaced (null when none).
  virtual HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** outReplaced) = 0;
  virtual HRESULT removeAttributeNode(IXMLDOMAttribute* attribute,
                                      IXMLDOMAttribute** outRemoved) = 0;
  virtual HRESULT getElementsByTagName(BSTR tagName, IXMLDOMNodeList** result) = 0;
  virtual HRESULT normalize() = 0;
};

struct IXMLDOMAttribute : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMAttribute;
  using interface_base = IXMLDOMNode;
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT get_value(VARIANT* value) = 0;
  virtual HRESULT put_value(VARIANT value) = 0;
};

// Offsets and counts are in UTF-16 code units.
struct IXMLDOMCharacterData : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMCharacterData;
  using interface_base = IXMLDOMNode;
  virtual HRESULT get_data(BSTR* data) = 0;
  virtual HRESULT put_data(BSTR data) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT substringData(LONG offset, LONG count, BSTR* data) = 0;
  virtual HRESULT appendData(BSTR data) = 0;
  virtual HRESULT insertData(LONG offset, BSTR data) = 0;
  virtual HRESULT deleteData(LONG offset, LONG count) = 0;
  virtual HRESULT replaceData(LONG offset, LONG count, BSTR data) = 0;
};

struct IXMLDOMText : public IXMLDOMCharacterData {
  static constexpr IID iid = IID_IXMLDOMText;
  using interface_base = IXMLDOMCharacterData;
  virtual HRESULT splitText(LONG offset, IXMLDOMText** rightHandTextNode) = 0;
};

struct IXMLDOMComment : public IXMLDOMCharacterData {
  static constexpr IID iid = IID_IXMLDOMComment;
  using interface_base = IXMLDOMCharacterData;
};
struct IXMLDOMCDATASection : public IXMLDOMText {
  static constexpr IID iid = IID_IXMLDOMCDATASection;
  using interface_base = IXMLDOMText;
};
struct IXMLDOMDocumentFragment : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMDocumentFragment;
  using interface_base = IXMLDOMNode;
};

struct IXMLDOMProcessingInstruction : public IXMLDOMNode {
  static constexpr IID iid = IID_IXMLDOMProcessingInstruction;
  using interface_base = IXMLDOMNode;
  virtual HRESULT get_target(BSTR* target) = 0;
  virtual HRESULT get_data(BSTR* data) = 0;
  virtual HRESULT put_data(BSTR data) = 0;
};

// Synchronous HTTP over libcurl: TLS peers verified, redirects followed up to a bound (5 by
// default), connect timeout (30 s) and stall timeout (60 s without a byte), no proxy from
// the environment, http and https only.
struct IXMLHTTPRequest : public IUnknown {
  static constexpr IID iid = IID_IXMLHTTPRequest;
  using interface_base = IUnknown;

  // The transfer always runs within send, whatever async says (readyState is 4 when send
  // returns).  user and password: VT_BSTR (empty or missing: none) for basic or digest
  // authentication.  A 301/302/303 redirect of a POST continues as GET; 307/308 resend the
  // body.
  virtual HRESULT open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) = 0;
  virtual HRESULT setRequestHeader(BSTR header, BSTR value) = 0;
  virtual HRESULT getResponseHeader(BSTR header, BSTR* value) = 0;
  virtual HRESULT getAllResponseHeaders(BSTR* headers) = 0;
  // body: VT_EMPTY / VT_NULL (none), VT_BSTR (sent as UTF-8), VT_ARRAY|VT_UI1 (bytes),
  // VT_UNKNOWN holding a stream (copied to a temporary file in blocks, never whole into
  // memory, so the request has a Content-Length) or a document (its xml).  Only the headers
  // set by setRequestHeader go out (no default Content-Type or Expect).  Transport failures
  // return a failure code (0x800C0005 cannot connect, 0x800C000B timeout, 0x800C0014 too
  // many redirects, 0x800C0019 certificate, 0x800C000D bad URL or scheme, E_FAIL other);
  // status is then not available.
  virtual HRESULT send(VARIANT body) = 0;
  virtual HRESULT abort() = 0;
  virtual HRESULT get_status(LONG* status) = 0;
  virtual HRESULT get_statusText(BSTR* text) = 0;
  // The reply parsed as a document (an empty document when it does not parse).
  virtual HRESULT get_responseXML(IXMLDOMDocument** document) = 0;
  // The reply decoded as UTF-8 (the charset of Content-Type when it names another one).
  virtual HRESULT get_responseText(BSTR* text) = 0;
  // VT_ARRAY|VT_UI1 of the reply bytes.
  virtual HRESULT get_responseBody(VARIANT* body) = 0;
  // 0 unsent, 1 opened, 4 done.  status, statusText, the response headers and bodies are
  // available (S_OK) only in state 4; before that they return E_FAIL and leave their out
  // values untouched.
  virtual HRESULT get_readyState(LONG* state) = 0;
};

struct IXMLHTTPRequestOptions : public IUnknown {
  static constexpr IID iid = IID_IXMLHTTPRequestOptions;
  using interface_base = IUnknown;

  // Milliseconds; 0 keeps the default.  stallMs: the longest wait without any byte.
  virtual HRESULT setTimeouts(LONG connectMs, LONG stallMs) = 0;
  // 0 follows no redirect: the 3xx reply is the result.
  virtual HRESULT put_maxRedirects(LONG count) = 0;
  // CA bundle file used to verify peers (default: the system's).
  virtual HRESULT put_caFile(BSTR path) = 0;
  // Keeps at most `bytes` of the reply body: the rest is not read, the connection is closed
  // and send still succeeds with the status received.  0 restores the default: a reply of up
  // to 512 MiB is kept whole, a longer one fails send with E_OUTOFMEMORY.
  virtual HRESULT put_maxResponseBytes(LONG bytes) = 0;
};

// Direct creation (the class table's factories use these).  riid: any interface the
// object serves.
HRESULT MsxmlCreateDocument(REFIID riid, void** object);
HRESULT MsxmlCreateXMLHTTP(REFIID riid, void** object);

// Registers the classes above in the COM class table.  Loading the library registers them
// already; a host that links the library only for CoCreateInstance calls this once, so the
// link cannot be dropped.  Idempotent.
void MsxmlRegisterClasses();
