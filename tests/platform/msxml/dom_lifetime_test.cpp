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

namespace {

// The node the path of child indexes leads to from n (attributes counted before children).
ComPtr<IXMLDOMNode> node_at(IXMLDOMNode* n, std::initializer_list<int> path) {
  auto cur = ComPtr<IXMLDOMNode>::Retain(n);
  for (int i : path) {
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    LONG nattrs = 0;
    if (cur->get_attributes(attrs.Out()) == S_OK && attrs) attrs->get_length(&nattrs);
    ComPtr<IXMLDOMNode> next;
    if (i < nattrs) {
      EXPECT_EQ(attrs->get_item(i, next.Out()), S_OK);
    } else {
      ComPtr<IXMLDOMNodeList> children;
      EXPECT_EQ(cur->get_childNodes(children.Out()), S_OK);
      EXPECT_EQ(children->get_item(i - nattrs, next.Out()), S_OK);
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
    ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
    ComPtr<IXMLDOMNode> step;
    ASSERT_EQ(root->get_firstChild(step.Out()), S_OK);
    ComPtr<IXMLDOMNode> held;
    switch (path.size()) {
      case 1:
        held = node_at(step.Get(), {path[0]});
        break;
      case 2:
        held = node_at(step.Get(), {path[0], path[1]});
        break;
      case 3:
        held = node_at(step.Get(), {path[0], path[1], path[2]});
        break;
      default:
        held = node_at(step.Get(), {path[0], path[1], path[2], path[3]});
        break;
    }
    ASSERT_TRUE(held) << path.size();
    const std::string before = TextOf(held.Get());
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(step.Get(), removed.Out()), S_OK);
    removed.Reset();
    step.Reset();
    // Other edits that let go of nodes leave the held subtree alone.
    ComPtr<IXMLDOMNode> other;
    ASSERT_EQ(root->get_firstChild(other.Out()), S_OK);
    ComPtr<IXMLDOMNode> gone;
    ASSERT_EQ(root->removeChild(other.Get(), gone.Out()), S_OK);
    other.Reset();
    gone.Reset();
    EXPECT_EQ(TextOf(held.Get()), before);
    const long kept = g_blocks.load();
    held.Reset();
    EXPECT_LT(g_blocks.load(), kept) << "the subtree is freed with its last reference";
  }
}

namespace {

// Makes 200 unlinked nodes of each kind, links some of them into root, lets go of them all in
// an order unlike the order of making, then removes root's children again.
void make_link_and_let_go(IXMLDOMDocument* doc, IXMLDOMElement* root) {
  std::vector<ComPtr<IXMLDOMNode>> held;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    ComPtr<IXMLDOMElement> e;
    ASSERT_EQ(doc->createElement(B("e" + n), e.Out()), S_OK);
    ComPtr<IXMLDOMAttribute> a;
    ASSERT_EQ(doc->createAttribute(B("a" + n), a.Out()), S_OK);
    ComPtr<IXMLDOMText> t;
    ASSERT_EQ(doc->createTextNode(B("t" + n), t.Out()), S_OK);
    ComPtr<IXMLDOMComment> c;
    ASSERT_EQ(doc->createComment(B("c" + n), c.Out()), S_OK);
    ComPtr<IXMLDOMCDATASection> d;
    ASSERT_EQ(doc->createCDATASection(B("d" + n), d.Out()), S_OK);
    ComPtr<IXMLDOMProcessingInstruction> p;
    ASSERT_EQ(doc->createProcessingInstruction(B("p" + n), B("v"), p.Out()), S_OK);
    ComPtr<IXMLDOMDocumentFragment> f;
    ASSERT_EQ(doc->createDocumentFragment(f.Out()), S_OK);
    for (IUnknown* node : {static_cast<IUnknown*>(e.Get()), static_cast<IUnknown*>(a.Get()),
                           static_cast<IUnknown*>(t.Get()), static_cast<IUnknown*>(c.Get()),
                           static_cast<IUnknown*>(d.Get()), static_cast<IUnknown*>(p.Get()),
                           static_cast<IUnknown*>(f.Get())}) {
      ComPtr<IXMLDOMNode> as_node;
      ASSERT_EQ(node->QueryInterface(IID_IXMLDOMNode, as_node.OutVoid()), S_OK);
      held.push_back(std::move(as_node));
    }
  }
  // Every fifth element goes into the tree and every fourth text into it; then the held nodes
  // go from both ends towards the middle.
  std::string expected = "<r>";
  for (int i = 0; i < 200; ++i) {
    ComPtr<IXMLDOMNode> added;
    if (i % 5 == 0) {
      ASSERT_EQ(root->appendChild(held[size_t(i) * 7].Get(), added.Out()), S_OK);
      expected += "<e" + std::to_string(i) + "/>";
    }
    if (i % 4 == 0) {
      ASSERT_EQ(root->appendChild(held[size_t(i) * 7 + 2].Get(), added.Out()), S_OK);
      expected += "t" + std::to_string(i);
    }
  }
  expected += "</r>";
  for (size_t lo = 0, hi = held.size(); lo < hi;) {
    held[lo++].Reset();
    if (lo < hi) held[--hi].Reset();
  }
  EXPECT_EQ(xml_of(root), expected);
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.Out()), S_OK);
  LONG length = 0;
  ASSERT_EQ(children->get_length(&length), S_OK);
  while (length-- > 0) {
    ComPtr<IXMLDOMNode> first, removed;
    ASSERT_EQ(root->get_firstChild(first.Out()), S_OK);
    ASSERT_EQ(root->removeChild(first.Get(), removed.Out()), S_OK);
  }
  children.Reset();
  EXPECT_EQ(xml_of(root), "<r/>");
}

}  // namespace

TEST(MsxmlLifetime, ManyHeldNodesOfEveryKindAreFreedInAnyOrder) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  auto doc = parse("<r/>");
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
  make_link_and_let_go(doc.Get(), root.Get());
  const long warm = g_blocks.load();
  make_link_and_let_go(doc.Get(), root.Get());
  EXPECT_LE(g_blocks.load() - warm, 0) << "blocks kept after every node was let go";
}

TEST(MsxmlLifetime, TextParsedBeyondLine65535IsFreedOnceRemovedAndLetGo) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  auto doc = parse("<r>" + std::string(70000, '\n') + "<a>x</a><b>y</b></r>");
  ComPtr<IXMLDOMNode> a = select1(doc.Get(), "/r/a");
  ComPtr<IXMLDOMNode> b = select1(doc.Get(), "/r/b");
  ASSERT_TRUE(a && b);
  ComPtr<IXMLDOMNode> x, y;
  ASSERT_EQ(a->get_firstChild(x.Out()), S_OK);
  ASSERT_EQ(b->get_firstChild(y.Out()), S_OK);
  ComPtr<IXMLDOMNode> removedX, removedY;
  ASSERT_EQ(a->removeChild(x.Get(), removedX.Out()), S_OK);
  ASSERT_EQ(b->removeChild(y.Get(), removedY.Out()), S_OK);
  removedX.Reset();
  removedY.Reset();
  // y goes back into the tree, x stays out until let go.
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(a->appendChild(y.Get(), added.Out()), S_OK);
  added.Reset();
  y.Reset();
  EXPECT_EQ(xml_of(a.Get()), "<a>y</a>");
  EXPECT_EQ(TextOf(x.Get()), "x");
  const long kept = g_blocks.load();
  x.Reset();
  EXPECT_LT(g_blocks.load(), kept) << "the removed text is freed with its last reference";
}

TEST(MsxmlLifetime, RemovedDoctypeStaysWhileHeldBesideOtherRemovedNodes) {
  ASSERT_EQ(xmlMemSetup(counting_free, counting_malloc, counting_realloc, counting_strdup), 0);
  auto doc = parse("<!DOCTYPE r [<!ENTITY e 'v'>]><r><a/><b/></r>");
  ComPtr<IXMLDOMNode> doctype;
  ASSERT_EQ(doc->get_firstChild(doctype.Out()), S_OK);
  DOMNodeType type = NODE_INVALID;
  ASSERT_EQ(doctype->get_nodeType(&type), S_OK);
  ASSERT_EQ(type, NODE_DOCUMENT_TYPE);
  const std::string markup = xml_of(doctype.Get());
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(doc->removeChild(doctype.Get(), removed.Out()), S_OK);
  removed.Reset();
  ComPtr<IXMLDOMNode> a = select1(doc.Get(), "/r/a");
  ComPtr<IXMLDOMNode> b = select1(doc.Get(), "/r/b");
  ASSERT_TRUE(a && b);
  ComPtr<IXMLDOMNode> r = select1(doc.Get(), "/r");
  ComPtr<IXMLDOMNode> gone;
  ASSERT_EQ(r->removeChild(a.Get(), gone.Out()), S_OK);
  gone.Reset();
  ASSERT_EQ(r->removeChild(b.Get(), gone.Out()), S_OK);
  gone.Reset();
  a.Reset();  // freed: the doctype and b stay
  EXPECT_EQ(xml_of(doctype.Get()), markup);
  EXPECT_EQ(xml_of(b.Get()), "<b/>");
  const long kept = g_blocks.load();
  doctype.Reset();
  EXPECT_LT(g_blocks.load(), kept) << "the doctype is freed with its last reference";
  EXPECT_EQ(xml_of(b.Get()), "<b/>");
}
