// Node lifetime: a node removed from its document is freed as soon as nothing refers to it,
// not when the document goes.
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstring>

#include "test_util.h"

using namespace msxml_test;

namespace {

// libxml2's allocations, counted: blocks made minus blocks freed.
std::atomic<long> g_blocks{0};
void* counting_malloc(size_t n) {
  void* p = std::malloc(n);
  if (p) ++g_blocks;
  return p;
}
void* counting_realloc(void* p, size_t n) {
  void* q = std::realloc(p, n);
  if (q && !p) ++g_blocks;
  return q;
}
void counting_free(void* p) {
  if (p) --g_blocks;
  std::free(p);
}
char* counting_strdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(counting_malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

// One edit cycle as a long-lived session makes it: a new element with a text and an
// attribute goes in, and the element before it comes out.
void cycle(IXMLDOMDocument* doc, IXMLDOMElement* root, int i) {
  ComPtr<IXMLDOMElement> step;
  ASSERT_EQ(doc->createElement(B("Step"), step.Out()), S_OK);
  ASSERT_EQ(step->setAttribute(B("Name"), Variant(u("step " + std::to_string(i)))), S_OK);
  ASSERT_EQ(step->put_text(B("some text of the step")), S_OK);
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(root->appendChild(step.Get(), added.Out()), S_OK);
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(first.Out()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(first.Get(), removed.Out()), S_OK);
}

}  // namespace

TEST(MsxmlLifetime, RemovedNodesAreFreedWhenNothingRefersToThem) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(MsxmlCreateDocument(IID_IXMLDOMDocument2, doc.OutVoid()), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(B("<Session><Step Name=\"a\"/><Step Name=\"b\"/></Session>"), &ok), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
  for (int i = 0; i < 20; ++i) cycle(doc.Get(), root.Get(), i);
  const long warm = g_blocks.load();
  for (int i = 20; i < 220; ++i) cycle(doc.Get(), root.Get(), i);
  EXPECT_LE(g_blocks.load() - warm, 0) << "blocks kept by 200 cycles";

  // A removed node that is still held stays usable, and is freed when it is let go.
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(first.Out()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(first.Get(), removed.Out()), S_OK);
  first.Reset();
  BSTR xml = nullptr;
  ASSERT_EQ(removed->get_xml(&xml), S_OK);
  EXPECT_EQ(s8(xml).rfind("<Step Name=\"step ", 0), 0u) << s8(xml);
  SysFreeString(xml);
  const long held = g_blocks.load();
  removed.Reset();
  EXPECT_LT(g_blocks.load(), held);
}
