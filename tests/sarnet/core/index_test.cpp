// The element index: records, links, ordinals and refresh.
#include "sarnet_fixture.h"

#include <pthread.h>

namespace {

using SarnetIndex = SarnetTest;

// Three records come from a document that also holds text and a comment, because nodes that are
// not elements get no record. The root reports empty text although "text" stands directly inside
// it: an element with element children is no leaf and its text is not collected. The index record
// of the root has an empty parentName and no parent; GetElementContent names the parent
// differently for the same element.
TEST_F(SarnetIndex, RootWithTextCommentAndTwoChildren) {
  Parse("<r>text<!-- c --><x>1</x><y>2</y></r>");
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 3u);
  CSarnetTestAccess::ExpectRebuilt(*s);
  element* r = s->GetNodeByPath("", "");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "r");
  EXPECT_FALSE(r->isLeaf);
  EXPECT_EQ(r->text, "");
  EXPECT_EQ(r->parentName, "");
  EXPECT_EQ(r->parent, nullptr);
  element* x = r->firstChild;
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->name, "x");
  EXPECT_TRUE(x->isLeaf);
  EXPECT_EQ(x->text, "1");
  EXPECT_EQ(x->parentName, "r");
  EXPECT_EQ(x->parent, r);
  EXPECT_EQ(x->previous, nullptr);
  element* y = x->next_sibling();
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->name, "y");
  EXPECT_EQ(y->previous, x);
  EXPECT_EQ(y->next, nullptr);
}

// Between a and b lie a text node, a comment and a processing instruction, and between b and c a
// CDATA section. The links step over them all, so next and previous lead to the neighbouring
// element, not the neighbouring DOM node.
TEST_F(SarnetIndex, SiblingsAcrossTextAndCommentsAreLinked) {
  Parse("<r><a/> t <!--c--><?pi x?><b/><![CDATA[z]]><c/></r>");
  element* a = s->GetFirstElementByName("a");
  element* b = s->GetFirstElementByName("b");
  element* c = s->GetFirstElementByName("c");
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->previous, b);
  EXPECT_EQ(b->previous, a);
}

struct LeafCase {
  const char* xml;
  bool leaf;
  const char* text;
};

class SarnetLeaf : public SarnetTest, public ::testing::WithParamInterface<LeafCase> {};

TEST_P(SarnetLeaf, LeafFlagAndText) {
  Parse(GetParam().xml);
  element* e = s->GetFirstElementByName("e");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->isLeaf, GetParam().leaf);
  EXPECT_EQ(e->text, GetParam().text);
}

// In the third case the text pieces are joined in document order, while the comment and the
// processing instruction add nothing: "a" + "b" + "<c>" gives "ab<c>". In the last one the parser
// has resolved the references before the text is read: &amp; is "&" and &#x41; is "A". One element
// child is enough to clear both the leaf flag and the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SarnetLeaf,
    ::testing::Values(LeafCase{"<e/>", true, ""}, LeafCase{"<e>plain</e>", true, "plain"},
                      LeafCase{"<e>a<!--c-->b<?p q?><![CDATA[<c>]]></e>", true, "ab<c>"},
                      LeafCase{"<e>mixed <i>x</i> text</e>", false, ""},
                      LeafCase{"<e><i/></e>", false, ""},
                      LeafCase{"<e>&amp;&#x41;</e>", true, "&A"}));

// Ordinals start at 1 and run in document order over the whole tree, so the k nested in q is
// number 3 and the last child of r is number 4; z and q do not shift the count.
TEST_F(SarnetIndex, OrdinalsCountOnlyElementsOfTheSameName) {
  Parse("<r><k/><z/><k/><q><k/></q><k/></r>");
  auto* doc = CSarnetTestAccess::Document(*s);
  auto* list = doc->getElementsByTagName(u"k");
  ASSERT_EQ(list->getLength(), 4u);
  for (XMLSize_t i = 0; i < 4; ++i)
    EXPECT_EQ(CSarnetTestAccess::IndexOf(*s, list->item(i)), static_cast<int32_t>(i + 1));
  // An element that was created but never inserted has no ordinal. 0 can stand for that because
  // real ordinals start at 1.
  auto* detached = doc->createElement(u"k");
  EXPECT_EQ(CSarnetTestAccess::IndexOf(*s, detached), 0);
}

// The parse has already filled the index, so after two more refreshes each attribute has been read
// three times. A refresh that appended without clearing would leave six records on r instead of
// two.
TEST_F(SarnetIndex, RefreshKeepsOneAttributeRecordPerAttribute) {
  Parse("<r a=\"1\" b=\"2\"><c d=\"3\"/></r>");
  s->ArrangElementList();
  s->ArrangElementList();
  element* r = s->GetNodeByPath("", "");
  ASSERT_EQ(r->attributes.size(), 2u);
  EXPECT_EQ(r->attributes[0]->name, "a");
  EXPECT_EQ(r->attributes[1]->value, "2");
  EXPECT_EQ(r->firstChild->attributes.size(), 1u);
  CSarnetTestAccess::ExpectRebuilt(*s);
}

// Edits go to the DOM, and the records catch up at ArrangElementList. The pointers a and b are
// held across both refreshes, so a refresh must refill the existing record of a node rather than
// replace it.
TEST_F(SarnetIndex, RefreshPicksUpDomChanges) {
  Parse("<r><a>old</a><b/></r>");
  element* a = s->GetFirstElementByName("a");
  element* b = s->GetFirstElementByName("b");
  ASSERT_EQ(s->ModifyElement(a, "new"), 0);
  // b has no attributes before this call, so setting an unknown name adds it. The attribute object
  // dies at the end of the statement; the value checked later has to come from the DOM.
  ASSERT_EQ(s->ModifyAttributeValue("b", 1, *std::make_unique<attribute>("k", "v")), 0);
  EXPECT_EQ(a->text, "old");
  EXPECT_TRUE(b->attributes.empty());
  s->ArrangElementList();
  EXPECT_EQ(a->text, "new");
  ASSERT_EQ(b->attributes.size(), 1u);
  EXPECT_EQ(b->attributes[0]->value, "v");
  // A removed element's record stays but is no longer linked from its old siblings.
  ASSERT_EQ(s->RemoveElement(a), 0);
  s->ArrangElementList();
  EXPECT_EQ(s->GetNodeByPath("", "")->firstChild, b);
  EXPECT_EQ(b->previous, nullptr);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(a->parentName, "");
}

// Runs a function on a thread with a small stack, so a walk that recursed per level of a deep
// document would overflow it.
void OnSmallStack(void (*fn)(void*), void* arg) {
  // pthread_create hands over a single pointer, so function and argument travel together. The
  // struct lives in this stack frame, which the join below keeps alive until the thread has
  // finished.
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call{fn, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 512 KiB spread over 20000 levels is about 26 bytes per level, less than a call frame needs, so
  // one recursion per level cannot fit.
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->fn(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(SarnetIndex, DeepDocumentIsWalkedWithoutRecursion) {
  // Namespace processing makes the parse itself quadratic in depth; the depth stays moderate.
  static const int depth = 20000;
  std::string xml;
  // Each level takes 7 bytes, 3 for the start tag and 4 for the end tag, so 8 per level also
  // covers "leaf".
  xml.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) xml += "<d>";
  xml += "leaf";
  for (int i = 0; i < depth; ++i) xml += "</d>";
  Parse(xml);
  OnSmallStack(
      [](void* p) {
        // The lambda must convert to a plain function pointer and so captures nothing: the object
        // arrives through p, and depth can be used because it is static.
        CSarnet& s = *static_cast<CSarnet*>(p);
        s.ArrangElementList();
        EXPECT_EQ(s.GetTotalElementsCount(), depth);
        element* leaf = s.GetFirstElementByName("d");
        while (leaf != nullptr && leaf->firstChild != nullptr) leaf = leaf->firstChild;
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->text, "leaf");
        // The rebuild after an edit walks the whole depth again.
        element extra;
        extra.name = "x";
        ASSERT_EQ(s.AddElement(extra), 0);
        // The serialiser recurses per level; deep documents are written on a helper thread.
        const std::string written = s.WriteToStr();
        // The sum is the declaration, 7 bytes per level, 4 for "leaf" and 7 for "<x></x>". The new
        // element is written with a start and an end tag, and it lands as the last child of the
        // root.
        EXPECT_EQ(written.size(), std::string(kDecl).size() + depth * 7u + 4u + 7u);
        EXPECT_EQ(written.substr(written.size() - 11), "<x></x></d>");
        EXPECT_EQ(s.GetElementCountByName("d"), depth);
        elementList kids;
        // Ordinal depth is the innermost d, which holds just text and so has no child elements.
        // Ordinal 1 is the root.
        EXPECT_EQ(s.GetAllChildNodeOfElement("d", depth, kids), 0);
        EXPECT_EQ(s.GetAllChildNodeOfElement("d", 1, kids), 2);  // the next level and x
        if (kids.size() == 2) {
          EXPECT_EQ(kids[0]->name, "d");
          EXPECT_EQ(kids[1]->name, "x");
        }
        FreeAll(kids);
      },
      s.get());
  EXPECT_EQ(CSarnetTestAccess::NodeListSize(*s), static_cast<size_t>(depth + 1));
  CSarnetTestAccess::ExpectRebuilt(*s);
}

}  // namespace
