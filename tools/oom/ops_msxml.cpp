// msxml: a document loaded from text, queried with XPath, read back and serialised.
//
// Contract: every method returns an HRESULT: E_OUTOFMEMORY on allocation failure (never
// S_FALSE or a "not found"); a failed loadXML leaves the document empty and the next load works.
#include <msxml/msxml.h>

#include <string>

#include "driver.h"
#include "hresult_log.h"

namespace {

using oomdrive::Outcome;
using Log = oomdrive::HrLog;

using win::Bstr;
using win::ComPtr;

std::string Utf8(const Bstr& b) { return oomdrive::AsciiText(b.Get()); }

// The sample holds attributes, an entity, a comment, a prefixed element, a processing instruction
// and a CDATA section, so that each query in LoadAndSelect has something to match.
const char16_t kText[] =
    u"<?xml version=\"1.0\"?>\n"
    u"<catalog xmlns:m=\"urn:m\">\n"
    u"  <item id=\"1\" name=\"Fish &amp; Chips\"><price>12.50</price><!-- cheap --></item>\n"
    u"  <item id=\"2\" name=\"Salt\"><price>0.80</price><m:note>&lt;fine&gt;</m:note></item>\n"
    u"  <?keep this?><![CDATA[a < b]]>\n"
    u"</catalog>\n";

// Loads kText, logs the serialised document, then logs each query's matches node by node, one
// single-node lookup and the root's text. The log is the result, so the order of the steps is part
// of what is observed.
Outcome LoadAndSelect() {
  oomdrive::Host host;
  Log log;
  ComPtr<IXMLDOMDocument> doc;
  CHECK("create", MsxmlCreateDocument(IID_IXMLDOMDocument, doc.OutVoid()), "");
  Bstr text(kText);
  VARIANT_BOOL ok = VARIANT_FALSE;
  CHECK("loadXML", doc->loadXML(text, &ok), std::to_string(ok));
  Bstr xml;
  CHECK("xml", doc->get_xml(xml.Out()), Utf8(xml));
  // Read as XPath, the third query picks the text 12.50 of the first item, and the fourth the name
  // Salt from the item whose id is 2.
  for (const char16_t* q : {u"//item", u"//@*", u"/*/*[1]/price/text()", u"//*[@id = \"2\"]/@name",
                            u"//comment()", u"//processing-instruction()"}) {
    ComPtr<IXMLDOMNodeList> list;
    Bstr query(q);
    const HRESULT hr = LIB(doc->selectNodes(query, list.Out()));
    if (!log.Check("selectNodes", hr)) return log.Finish();
    // A success code other than S_OK, or a null list, means there is nothing to walk, so the next
    // query is tried.
    if (hr != S_OK || !list) continue;
    LONG n = 0;
    CHECK("length", list->get_length(&n), std::to_string(n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IXMLDOMNode> node;
      CHECK("item", list->get_item(i, node.Out()), "");
      Bstr t, x, name;
      CHECK("text", node->get_text(t.Out()), Utf8(t));
      CHECK("nodexml", node->get_xml(x.Out()), Utf8(x));
      CHECK("name", node->get_nodeName(name.Out()), Utf8(name));
    }
  }
  ComPtr<IXMLDOMNode> single;
  // Only the first item passes the test, as 12.50 is above 1 and 0.80 is not, so the match is its
  // name attribute.
  Bstr query(u"//item[price > 1]/@name");
  CHECK("selectSingleNode", doc->selectSingleNode(query, single.Out()), "");
  // The lookup can succeed without a match and leave the pointer null, so it is tested before use.
  if (single) {
    Bstr t;
    CHECK("single text", single->get_text(t.Out()), Utf8(t));
  }
  ComPtr<IXMLDOMElement> root;
  CHECK("documentElement", doc->get_documentElement(root.Out()), "");
  if (!root) return log.Finish();
  Bstr rootText;
  CHECK("root text", root->get_text(rootText.Out()), Utf8(rootText));
  return log.Finish();
}

const bool registered = oomdrive::Add({"msxml", nullptr, [] { return LoadAndSelect(); }});

}  // namespace
