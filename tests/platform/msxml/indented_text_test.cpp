// The document property "IndentedText": the document element in the indented layout.
#include "test_util.h"

using namespace msxml_test;

namespace {

HRESULT indented(IXMLDOMDocument2* d, std::string& out) {
  Variant v;
  HRESULT hr = d->getProperty(B("IndentedText"), &v);
  out = hr == S_OK && v.vt == VT_BSTR ? s8(v.bstrVal) : std::string();
  return hr;
}

TEST(IndentedText, OneElementALineATabPerLevel) {
  auto d = parse(
      "<r a='say \"hi\"' b=\"it's\" c='&amp;&lt;&gt;'><x/><y>one  two\tthree </y>"
      "<z>mixed<w/>  text </z><q>名称 &amp; &lt; &gt;</q></r>");
  std::string text;
  ASSERT_EQ(indented(d.Get(), text), S_OK);
  EXPECT_EQ(text,
            "<r a='say \"hi\"' b=\"it's\" c=\"&amp;&lt;>\">\r\n"
            "\t<x/>\r\n"
            "\t<y>one  two three</y>\r\n"
            "\t<z>\r\n\t\tmixed\r\n\t\t<w/>\r\n\t\ttext\r\n\t</z>\r\n"
            "\t<q>名称 &amp; &lt; &gt;</q>\r\n"
            "</r>\r\n");
}

TEST(IndentedText, BothQuotesInAValueAndCharactersBeyondTheBasicPlane) {
  auto d = parse("<r a=\"&quot;'\">\xF0\x9F\x98\x80</r>");
  std::string text;
  ASSERT_EQ(indented(d.Get(), text), S_OK);
  EXPECT_EQ(text, "<r a=\"&quot;'\">\xF0\x9F\x98\x80</r>\r\n");
}

TEST(IndentedText, TreesOutsideTheLayoutFail) {
  std::string text;
  EXPECT_EQ(indented(new_doc().Get(), text), E_FAIL);  // no document element
  for (const char* xml : {"<r><!--note--></r>", "<r><![CDATA[x]]></r>", "<r><?pi x?></r>",
                          "<p:r xmlns:p='urn:p'/>", "<r xmlns='urn:d'/>"}) {
    auto d = parse(xml);
    EXPECT_EQ(indented(d.Get(), text), E_FAIL) << xml;
  }
}

TEST(IndentedText, FollowsChangesToTheTree) {
  auto d = parse("<r/>");
  ComPtr<IXMLDOMElement> root, e;
  ASSERT_EQ(d->get_documentElement(root.Out()), S_OK);
  ASSERT_EQ(d->createElement(B("c"), e.Out()), S_OK);
  ASSERT_EQ(e->put_text(B("v")), S_OK);
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(root->appendChild(e.Get(), added.Out()), S_OK);
  std::string text;
  ASSERT_EQ(indented(d.Get(), text), S_OK);
  EXPECT_EQ(text, "<r>\r\n\t<c>v</c>\r\n</r>\r\n");
  EXPECT_EQ(d->setProperty(B("IndentedText"), Variant(u"x")), E_INVALIDARG);  // read-only
}

}  // namespace
