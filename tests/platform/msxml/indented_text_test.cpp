// The document property "IndentedText": the document element in the indented layout.
#include <pthread.h>

#include "test_util.h"

using namespace msxml_test;

namespace {

// The output is emptied when the call fails or gives no string, so text from an earlier call
// cannot be mistaken for a result.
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
  // A value containing double quotes is put in single quotes. In values ">" stays plain, but in
  // text it is escaped. An element with only text stays on one line, its blanks trimmed and runs
  // reduced to one; mixed content gets a line for each piece.
  EXPECT_EQ(text,
            "<r a='say \"hi\"' b=\"it's\" c=\"&amp;&lt;>\">\r\n"
            "\t<x/>\r\n"
            "\t<y>one  two three</y>\r\n"
            "\t<z>\r\n\t\tmixed\r\n\t\t<w/>\r\n\t\ttext\r\n\t</z>\r\n"
            "\t<q>名称 &amp; &lt; &gt;</q>\r\n"
            "</r>\r\n");
}

TEST(IndentedText, BothQuotesInAValueAndCharactersBeyondTheBasicPlane) {
  // With both quotes in the value, double quotes enclose it and the inner one is escaped. The text
  // is one character that takes two UTF-16 units, which must stay together.
  auto d = parse("<r a=\"&quot;'\">\xF0\x9F\x98\x80</r>");
  std::string text;
  ASSERT_EQ(indented(d.Get(), text), S_OK);
  EXPECT_EQ(text, "<r a=\"&quot;'\">\xF0\x9F\x98\x80</r>\r\n");
}

TEST(IndentedText, TreesOutsideTheLayoutFail) {
  std::string text;
  EXPECT_EQ(indented(new_doc().Get(), text), E_FAIL);  // no document element
  // Each sample has just one thing the layout cannot hold, so each is refused on its own account.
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

// A tree built deeper than any parse allows is written without a machine-stack frame per level:
// the text comes out whole on a thread with a small stack.
TEST(IndentedText, DeepTreeNeedsNoStackPerLevel) {
  constexpr int kDepth = 5000;
  auto d = parse("<e/>");
  ComPtr<IXMLDOMElement> leaf;
  ASSERT_EQ(d->get_documentElement(leaf.Out()), S_OK);
  // Counting starts at 1 because the parsed root is the first level, which makes 5000 levels in
  // total.
  for (int i = 1; i < kDepth; ++i) {
    ComPtr<IXMLDOMElement> e;
    ASSERT_EQ(d->createElement(B("e"), e.Out()), S_OK);
    ComPtr<IXMLDOMNode> added;
    ASSERT_EQ(leaf->appendChild(e.Get(), added.Out()), S_OK);
    leaf = std::move(e);
  }
  struct Job {
    IXMLDOMDocument2* doc;
    // The start value is a failure, so a thread that never did its work cannot pass as S_OK.
    HRESULT hr = E_UNEXPECTED;
    std::string text;
  } job{d.Get(), E_UNEXPECTED, {}};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KB over 5000 levels leaves about 52 bytes a level, too little for a recursive call at
  // each.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* j = static_cast<Job*>(p);
                  j->hr = indented(j->doc, j->text);
                  return nullptr;
                },
                &job),
            0);
  // The job lives on this function's stack, so the thread must finish before its results are read
  // or the function returns.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(job.hr, S_OK);
  // Line k (from 0) of the opening half holds k tabs and "<e>"; the innermost is "<e/>".
  size_t expected = 0;
  // Level k has k tabs and 5 characters to open, k tabs and 6 to close: 11 for k = 0, 13 for k =
  // 1.
  for (size_t k = 0; k + 1 < kDepth; ++k) expected += 2 * k + 11;  // "<e>\r\n", "</e>\r\n"
  expected += (kDepth - 1) + 6;                                    // tabs + "<e/>\r\n"
  EXPECT_EQ(job.text.size(), expected);
  const std::string head = "<e>\r\n\t<e>\r\n", tail = "\t</e>\r\n</e>\r\n";
  EXPECT_EQ(job.text.substr(0, head.size()), head);
  EXPECT_EQ(job.text.substr(job.text.size() - tail.size()), tail);
}

}  // namespace
