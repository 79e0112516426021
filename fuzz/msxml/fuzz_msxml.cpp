// Arbitrary bytes as the text of loadXML, or as the bytes of a file (encoding found in the
// bytes, as load reads them), then queries, serialisation and a few edits on whatever parsed.
#include <msxml/msxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace msxml::impl {
// The parse behind load: bytes as a file holds them.
HRESULT DocumentFromBytes(const std::string& bytes, IXMLDOMDocument** out);
}  // namespace msxml::impl

namespace {

using win::Bstr;
using win::ComPtr;

void walk_list(IXMLDOMNodeList* list) {
  LONG n = 0;
  if (!list || list->get_length(&n) != S_OK) return;
  for (LONG i = 0; i < n && i < 64; ++i) {
    ComPtr<IXMLDOMNode> node;
    if (list->get_item(i, node.Out()) != S_OK) continue;
    Bstr text, xml, name;
    node->get_text(text.Out());
    node->get_xml(xml.Out());
    node->get_nodeName(name.Out());
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    if (node->get_attributes(attrs.Out()) == S_OK) {
      ComPtr<IXMLDOMNode> a;
      attrs->get_item(0, a.Out());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: how the rest becomes UTF-16 (UTF-8 text, or raw code units).
  std::u16string text;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2)
      text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  } else {
    text = win::Utf8ToUtf16Lossy(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  ComPtr<IXMLDOMDocument> doc;
  HRESULT loaded;
  if (data[0] & 4) {
    if (msxml::impl::DocumentFromBytes(
            std::string(reinterpret_cast<const char*>(data) + 1, size - 1), doc.Out()) != S_OK)
      return 0;
    ComPtr<IXMLDOMElement> root;
    loaded = doc->get_documentElement(root.Out());
  } else {
    if (MsxmlCreateDocument(IID_IXMLDOMDocument, doc.OutVoid()) != S_OK) return 0;
    if (data[0] & 2) doc->put_preserveWhiteSpace(VARIANT_TRUE);
    VARIANT_BOOL ok = VARIANT_FALSE;
    Bstr b(text);
    loaded = doc->loadXML(b, &ok);
  }
  if (loaded != S_OK) {
    ComPtr<IXMLDOMParseError> err;
    if (doc->get_parseError(err.Out()) == S_OK) {
      Bstr reason, src;
      err->get_reason(reason.Out());
      err->get_srcText(src.Out());
    }
    return 0;
  }
  Bstr xml;
  doc->get_xml(xml.Out());
  for (const char16_t* q :
       {u"//*", u"//@*", u"/*/*[1]/text()", u"//*[@id = \"1\"]/@name", u"//comment()", u"/node()",
        u"//node()", u"//processing-instruction()"}) {
    ComPtr<IXMLDOMNodeList> list;
    if (doc->selectNodes(Bstr(q), list.Out()) == S_OK) walk_list(list.Get());
  }
  ComPtr<IXMLDOMElement> root;
  if (doc->get_documentElement(root.Out()) == S_OK) {
    ComPtr<IXMLDOMNode> clone, first, removed, added;
    root->cloneNode(VARIANT_TRUE, clone.Out());
    if (root->get_firstChild(first.Out()) == S_OK) {
      root->removeChild(first.Get(), removed.Out());
      if (clone) clone->appendChild(first.Get(), added.Out());
    }
    root->put_text(Bstr(u"x"));
    if (clone) clone->get_xml(xml.Out());
    if (first) first->get_xml(xml.Out());
  }
  return 0;
}
