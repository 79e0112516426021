// Node lifetime: a node removed from its document is freed as soon as nothing refers to it,
// not when the document goes.
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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
  ASSERT_EQ(doc->createElement(B("Step"), step.put()), S_OK);
  ASSERT_EQ(step->setAttribute(B("Name"), Variant(u("step " + std::to_string(i)))), S_OK);
  ASSERT_EQ(step->put_text(B("some text of the step")), S_OK);
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(root->appendChild(step.get(), added.put()), S_OK);
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(first.put()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(first.get(), removed.put()), S_OK);
}

}  // namespace

TEST(MsxmlLifetime, RemovedNodesAreFreedWhenNothingRefersToThem) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(MsxmlCreateDocument(IID_IXMLDOMDocument2, doc.put_void()), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(B("<Session><Step Name=\"a\"/><Step Name=\"b\"/></Session>"), &ok), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.put()), S_OK);
  for (int i = 0; i < 20; ++i) cycle(doc.get(), root.get(), i);
  const long warm = g_blocks.load();
  for (int i = 20; i < 220; ++i) cycle(doc.get(), root.get(), i);
  EXPECT_LE(g_blocks.load() - warm, 0) << "blocks kept by 200 cycles";

  // A removed node that is still held stays usable, and is freed when it is let go.
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(first.put()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(first.get(), removed.put()), S_OK);
  first.reset();
  BSTR xml = nullptr;
  ASSERT_EQ(removed->get_xml(&xml), S_OK);
  EXPECT_EQ(s8(xml).rfind("<Step Name=\"step ", 0), 0u) << s8(xml);
  SysFreeString(xml);
  const long held = g_blocks.load();
  removed.reset();
  EXPECT_LT(g_blocks.load(), held);
}

namespace {

// The node the path of child indexes leads to from n (attributes counted before children).
ComPtr<IXMLDOMNode> node_at(IXMLDOMNode* n, std::initializer_list<int> path) {
  ComPtr<IXMLDOMNode> cur(n);
  for (int i : path) {
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    LONG nattrs = 0;
    if (cur->get_attributes(attrs.put()) == S_OK && attrs) attrs->get_length(&nattrs);
    ComPtr<IXMLDOMNode> next;
    if (i < nattrs) {
      EXPECT_EQ(attrs->get_item(i, next.put()), S_OK);
    } else {
      ComPtr<IXMLDOMNodeList> children;
      EXPECT_EQ(cur->get_childNodes(children.put()), S_OK);
      EXPECT_EQ(children->get_item(i - nattrs, next.put()), S_OK);
    }
    if (!next) return nullptr;
    cur = std::move(next);
  }
  return cur;
}

}  // namespace

TEST(MsxmlLifetime, RemovedSubtreeLivesWhileAnyNodeInItIsHeld) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  const std::string text =
      "<Session><Step A=\"1\" B=\"2\"><Child C=\"3\">t<Leaf D=\"4\"/></Child>"
      "<Child E=\"5\"><Leaf F=\"6\">u</Leaf></Child></Step><Step/></Session>";
  // Paths from the Step element: into an attribute's text, a child's attribute, a grandchild's
  // attribute text, a text child, and the last leaf's own text.
  const std::vector<std::vector<int>> paths = {{0, 0},       {1},       {2, 0},    {2, 1},
                                               {2, 2, 0, 0}, {3, 0, 0}, {3, 1, 1}, {3}};
  for (const auto& path : paths) {
    auto doc = parse(text);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.put()), S_OK);
    ComPtr<IXMLDOMNode> step;
    ASSERT_EQ(root->get_firstChild(step.put()), S_OK);
    ComPtr<IXMLDOMNode> held;
    switch (path.size()) {
      case 1:
        held = node_at(step.get(), {path[0]});
        break;
      case 2:
        held = node_at(step.get(), {path[0], path[1]});
        break;
      case 3:
        held = node_at(step.get(), {path[0], path[1], path[2]});
        break;
      default:
        held = node_at(step.get(), {path[0], path[1], path[2], path[3]});
        break;
    }
    ASSERT_TRUE(held) << path.size();
    const std::string before = text_of(held.get());
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(step.get(), removed.put()), S_OK);
    removed.reset();
    step.reset();
    // Other edits that let go of nodes leave the held subtree alone.
    ComPtr<IXMLDOMNode> other;
    ASSERT_EQ(root->get_firstChild(other.put()), S_OK);
    ComPtr<IXMLDOMNode> gone;
    ASSERT_EQ(root->removeChild(other.get(), gone.put()), S_OK);
    other.reset();
    gone.reset();
    EXPECT_EQ(text_of(held.get()), before);
    const long kept = g_blocks.load();
    held.reset();
    EXPECT_LT(g_blocks.load(), kept) << "the subtree is freed with its last reference";
  }
}
