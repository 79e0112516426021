// Edits of attributes and elements, and what each does to the index.
#include "sarnet_fixture.h"

namespace {

// Each test starts from the same four-element document and checks an edit from two sides: the DOM,
// read back through Body() or GetAttribute, and the index records held in a, b and c. Some edits
// change one side and leave the other behind, while others rebuild the index. After a rebuild or
// another Parse the test must look its records up again instead of using these pointers.
class SarnetEdit : public SarnetTest {
 protected:
  void SetUp() override {
    SarnetTest::SetUp();
    Parse("<r><a x=\"1\">t</a><b><c/></b></r>");
    a = s->GetFirstElementByName("a");
    b = s->GetFirstElementByName("b");
    c = s->GetFirstElementByName("c");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the three
    // pointers unchecked.
    ASSERT_TRUE(a && b && c);
  }
  // Cuts the declaration off by length without comparing it. If WriteToStr returned an empty
  // string, substr would throw.
  std::string Body() {
    std::string out = s->WriteToStr();
    return out.substr(std::string(kDecl).size());
  }
  element* a = nullptr;
  element* b = nullptr;
  element* c = nullptr;
};

TEST_F(SarnetEdit, AddAttributeWithARecord) {
  attribute y("y", "2");
  ASSERT_EQ(s->AddAttribute(a, y), 0);
  ASSERT_EQ(a->attributes.size(), 2u);
  EXPECT_EQ(a->attributes[1]->name, "y");
  attribute again("x", "9");
  ASSERT_EQ(s->AddAttribute(a, again), 0);
  ASSERT_EQ(a->attributes.size(), 3u);  // old and new record of x
  EXPECT_EQ(a->attributes[0]->value, "1");
  EXPECT_EQ(a->attributes[2]->value, "9");
  // The DOM holds one x, overwritten with 9, while the index now has two records of that name.
  EXPECT_EQ(s->GetAttribute("a", 1, "x"), "9");
  attribute empty("", "v");
  EXPECT_EQ(s->AddAttribute(a, empty), -1);
  ASSERT_EQ(a->attributes.size(), 4u);  // the record stays although the DOM refused it
  EXPECT_EQ(a->attributes[3]->name, "");
  // A record that was never put in the index is refused as a target.
  element loose;
  EXPECT_EQ(s->AddAttribute(&loose, y), -1);
  EXPECT_EQ(s->AddAttribute(nullptr, y), -1);
  EXPECT_EQ(CSarnetTestAccess::RecordOf(*s, a->domNode), a);
}

// Ordinals count from 1, so the second "a" does not exist. An empty name is turned away here
// before a record is appended, unlike in the overload taking an element.
TEST_F(SarnetEdit, AddAttributeByNameAndOrdinal) {
  attribute empty("", "v");
  EXPECT_EQ(s->AddAttribute("a", 1, empty), -1);
  EXPECT_EQ(a->attributes.size(), 1u);
  attribute z("z", "3");
  EXPECT_EQ(s->AddAttribute("a", 2, z), -1);
  ASSERT_EQ(s->AddAttribute("b", 1, z), 0);
  ASSERT_EQ(b->attributes.size(), 1u);
  EXPECT_EQ(b->attributes[0]->value, "3");
  attribute bad("1bad", "v");
  EXPECT_EQ(s->AddAttribute("c", 1, bad), -1);
  EXPECT_EQ(c->attributes.size(), 1u);  // appended before the DOM refused the name
}

TEST_F(SarnetEdit, RemoveAttribute) {
  attribute dup("x", "2");
  ASSERT_EQ(s->AddAttribute(a, dup), 0);
  ASSERT_EQ(s->RemoveAttribute(a, "x"), 0);
  ASSERT_EQ(a->attributes.size(), 1u);  // only the first record of that name goes
  EXPECT_EQ(a->attributes[0]->value, "2");
  // Adding the duplicate had only overwritten x in the DOM, so one removal leaves no attribute
  // there although a record remains.
  EXPECT_EQ(s->GetAttributeCount("a", 1), 0);
  EXPECT_EQ(s->RemoveAttribute(a, "absent"), 0);
  EXPECT_EQ(s->RemoveAttribute(nullptr, "x"), -1);

  Parse("<r><a x=\"1\"/></r>");
  a = s->GetFirstElementByName("a");
  ASSERT_EQ(s->RemoveAttribute("a", 1, "x"), 0);
  EXPECT_EQ(s->GetAttributeCount("a", 1), 0);
  EXPECT_EQ(a->attributes.size(), 1u);  // index unchanged
  EXPECT_EQ(s->RemoveAttribute("a", 2, "x"), -1);
}

TEST_F(SarnetEdit, ModifyAttributeValue) {
  attribute x("x", "new");
  ASSERT_EQ(s->ModifyAttributeValue(a, x), 0);
  EXPECT_EQ(s->GetAttribute("a", 1, "x"), "new");
  EXPECT_EQ(a->attributes[0]->value, "1");  // record keeps the old value
  attribute created("made", "yes");
  // A missing attribute is created in the DOM, but no record is made for it.
  ASSERT_EQ(s->ModifyAttributeValue("c", 1, created), 0);
  EXPECT_EQ(s->GetAttribute("c", 1, "made"), "yes");
  EXPECT_TRUE(c->attributes.empty());
  attribute empty("", "v");
  EXPECT_EQ(s->ModifyAttributeValue(a, empty), -1);
  EXPECT_EQ(s->ModifyAttributeValue("zz", 1, x), -1);
  EXPECT_EQ(s->ModifyAttributeValue(static_cast<const element*>(nullptr), x), -1);
}

TEST_F(SarnetEdit, AddElementWithAParentRecordHandsTheRecordOver) {
  // Allocated with new because a successful AddElement takes ownership of the record. The test
  // must not delete it afterwards.
  auto* first = new element();
  first->name = "n1";
  first->text = "one";
  first->attributes.push_back(new attribute("k", "v"));
  ASSERT_EQ(s->AddElement(first, b), 0);
  auto* second = new element();
  second->name = "n2";
  ASSERT_EQ(s->AddElement(second, first), 0);  // the handed-over record serves as parent
  EXPECT_EQ(Body(), "<r><a x=\"1\">t</a><b><c/><n1 k=\"v\">one<n2></n2></n1></b></r>");
  // The count already sees the new node, while the lookups by name and path below miss it because
  // its record is not linked in yet.
  EXPECT_EQ(s->GetElementCountByName("n1"), 1);
  EXPECT_EQ(s->GetElementCountByName("n2"), 1);
  EXPECT_EQ(s->GetFirstElementByName("n1"), nullptr);
  EXPECT_EQ(s->GetNodeByPath("r\\b", "n1"), nullptr);
  EXPECT_TRUE(CSarnetTestAccess::InMap(*s, first));
  // The node list still has r, a, b and c, while the map has those four plus the two handed-over
  // records, which makes six.
  EXPECT_EQ(CSarnetTestAccess::NodeListSize(*s), 4u);
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 6u);
  EXPECT_EQ(b->firstChild, c);
  EXPECT_EQ(c->next, nullptr);
  // A refresh links the handed-over records into the index.
  s->ArrangElementList();
  EXPECT_EQ(c->next, first);
  EXPECT_EQ(first->parent, b);
  EXPECT_EQ(first->firstChild, second);
  EXPECT_TRUE(second->isLeaf);
  EXPECT_EQ(s->GetNodeByPath("r\\b\\n1", "n2"), second);
  // The rebuild of the next AddElement with a record destroys them (ASan would see a
  // double free or a leak).
  element plain;
  plain.name = "tail";
  ASSERT_EQ(s->AddElement(plain), 0);
  CSarnetTestAccess::ExpectRebuilt(*s);
  EXPECT_NE(s->GetFirstElementByName("n2"), nullptr);
}

TEST_F(SarnetEdit, AddElementWithAParentRecordFailures) {
  // A refused record stays with the caller, so the unique_ptr can hold it through every failing
  // call and free it at the end.
  auto fresh = std::make_unique<element>();
  fresh->name = "n";
  EXPECT_EQ(s->AddElement(fresh.get(), nullptr), -1);
  element loose;
  EXPECT_EQ(s->AddElement(fresh.get(), &loose), -1);
  EXPECT_EQ(s->AddElement(nullptr, b), -1);
  fresh->name = "bad name";
  EXPECT_EQ(s->AddElement(fresh.get(), b), -1);
  EXPECT_FALSE(CSarnetTestAccess::InMap(*s, fresh.get()));
  EXPECT_EQ(Body(), "<r><a x=\"1\">t</a><b><c/></b></r>");
}

TEST_F(SarnetEdit, AddElementWithARecord) {
  // This overload builds its own node and record from the argument, so a local will do and its
  // address never enters the map.
  element rec;
  rec.name = "d";
  rec.text = "dt";
  rec.attributes.push_back(new attribute("p", "q"));
  ASSERT_EQ(s->AddElement(rec), 0);
  EXPECT_EQ(Body(), "<r><a x=\"1\">t</a><b><c/></b><d p=\"q\">dt</d></r>");
  CSarnetTestAccess::ExpectRebuilt(*s);
  EXPECT_FALSE(CSarnetTestAccess::InMap(*s, &rec));
  element* d = s->GetFirstElementByName("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "dt");
  EXPECT_EQ(d->attributes.size(), 1u);

  // Under a parent record: only the emptiness of parentName matters.
  element* cNow = s->GetFirstElementByName("c");
  element under;
  under.name = "e";
  under.parentName = "anything";
  under.parent = cNow;
  ASSERT_EQ(s->AddElement(under), 0);
  EXPECT_NE(s->GetNodeByPath("b\\c", "e"), nullptr);
  EXPECT_TRUE(s->GetFirstElementByName("e")->isLeaf);  // an empty text node is no element

  // With a parentName but no parent record the call fails, even though an element called b exists:
  // the name is not looked up.
  element orphan;
  orphan.name = "o";
  orphan.parentName = "b";
  EXPECT_EQ(s->AddElement(orphan), -1);
}

TEST_F(SarnetEdit, RemoveElementWithRecordsKeepsTheIndex) {
  ASSERT_EQ(s->RemoveElement(b, c), 0);
  EXPECT_EQ(Body(), "<r><a x=\"1\">t</a><b/></r>");
  EXPECT_EQ(s->GetFirstElementByName("c"), c);  // stale record, detached node
  EXPECT_EQ(s->GetElementCountByName("c"), 1);
  EXPECT_EQ(s->RemoveElement(b, c), -1);  // no longer a child
  EXPECT_EQ(s->RemoveElement(b, nullptr), -1);
  element loose;
  EXPECT_EQ(s->RemoveElement(&loose, c), -1);

  ASSERT_EQ(s->RemoveElement(a), 0);
  EXPECT_EQ(Body(), "<r><b/></r>");
  EXPECT_EQ(s->RemoveElement(&loose), -1);
  EXPECT_EQ(s->RemoveElement(static_cast<const element*>(nullptr)), -1);

  // Empty path and name give the record of the document element.
  element* root = s->GetNodeByPath("", "");
  ASSERT_EQ(s->RemoveElement(root), 0);
  EXPECT_EQ(s->GetTotalElementsCount(), -1);
  // The document is now without elements, yet the records of r, a, b and c all stay in the map.
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 4u);
}

TEST_F(SarnetEdit, RemoveDocumentElementWithoutAParentRecord) {
  element* root = s->GetNodeByPath("", "");
  // A null parent is accepted for the document element, which has no parent record to pass.
  ASSERT_EQ(s->RemoveElement(nullptr, root), 0);
  EXPECT_EQ(s->GetTotalElementsCount(), -1);
}

// Unlike the overloads taking records, removal by name refreshes the index, so b becomes a leaf
// and removing r empties both map and node list.
TEST_F(SarnetEdit, RemoveElementByNameAndOrdinalRebuilds) {
  ASSERT_EQ(s->RemoveElement("c", 1), 0);
  CSarnetTestAccess::ExpectRebuilt(*s);
  EXPECT_EQ(s->GetFirstElementByName("c"), nullptr);
  EXPECT_TRUE(s->GetFirstElementByName("b")->isLeaf);
  EXPECT_EQ(s->RemoveElement("c", 1), -1);
  ASSERT_EQ(s->RemoveElement("r", 1), 0);
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 0u);
  EXPECT_EQ(CSarnetTestAccess::NodeListSize(*s), 0u);
  EXPECT_EQ(s->GetTotalElementsCount(), -1);
}

TEST_F(SarnetEdit, ModifyElementReplacesEveryChild) {
  ASSERT_EQ(s->ModifyElement(b, "plain"), 0);
  EXPECT_EQ(Body(), "<r><a x=\"1\">t</a><b>plain</b></r>");
  EXPECT_EQ(s->GetFirstElementByName("c"), c);  // until the next rebuild
  // The record still describes b as it was before c was replaced by text.
  EXPECT_FALSE(b->isLeaf);
  // The string is stored as text, not parsed as markup, so it comes out escaped.
  ASSERT_EQ(s->ModifyElement("a", 1, std::string("<&>")), 0);
  EXPECT_EQ(Body(), "<r><a x=\"1\">&lt;&amp;&gt;</a><b>plain</b></r>");
  ASSERT_EQ(s->ModifyElement("a", 1, u"\u00e9t\u00e9"), 0);
  EXPECT_EQ(s->GetAllChildNodeOfElement("zz", 1, *std::make_unique<elementList>()), -1);
  element out;
  ASSERT_EQ(s->GetElementContent("a", 1, out), 0);
  // The UTF-16 text is read back as UTF-8, where each é takes the two bytes C3 A9.
  EXPECT_EQ(out.text, "\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(s->ModifyElement("a", 1, std::string()), 0);
  // Empty text still leaves a start and end tag, not the short form <a/>.
  EXPECT_EQ(Body(), "<r><a x=\"1\"></a><b>plain</b></r>");
  EXPECT_EQ(s->ModifyElement("a", 2, std::string("x")), -1);
  EXPECT_EQ(s->ModifyElement(static_cast<const element*>(nullptr), "x"), -1);
}

}  // namespace
