// Queries by name and ordinal, by path, children, attributes and counts.
#include "sarnet_fixture.h"

namespace {

// The base SetUp has to come first, since parsing fails without Initial. Tests that need another
// document parse over this one.
class SarnetQuery : public SarnetTest {
 protected:
  void SetUp() override {
    SarnetTest::SetUp();
    ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("library.xml")), 0);
  }
};

// Ordinals start at 1, so 0 and negative values fail like those past the last book. The caller's
// lists must stay empty after a failure.
TEST_F(SarnetQuery, OrdinalsOutOfRangeFindNothing) {
  for (int32_t ordinal : {0, -1, 5, 100}) {
    SCOPED_TRACE(ordinal);
    element out;
    elementList kids;
    attributeList attrs;
    EXPECT_EQ(s->GetElementContent("book", ordinal, out), -1);
    EXPECT_EQ(s->GetAllChildNodeOfElement("book", ordinal, kids), -1);
    EXPECT_EQ(s->GetAttributeByName("book", ordinal, attrs), -1);
    EXPECT_EQ(s->GetAttributeCount("book", ordinal), -1);
    EXPECT_EQ(s->GetAttribute("book", ordinal, "id"), "");
    EXPECT_TRUE(kids.empty());
    EXPECT_TRUE(attrs.empty());
  }
  // GetAttribute returns an empty string both for a missing element and for a missing attribute,
  // so a caller cannot tell them apart: book 2 exists but has no lang. Names are case-sensitive,
  // so "Book" finds nothing.
  EXPECT_EQ(s->GetAttribute("book", 3, "id"), "b3");
  EXPECT_EQ(s->GetAttribute("book", 1, "lang"), "en");
  EXPECT_EQ(s->GetAttribute("book", 2, "lang"), "");
  EXPECT_EQ(s->GetAttribute("Book", 1, "id"), "");
}

struct PathCase {
  const char* path;
  const char* name;
  const char* expectName;  // nullptr: no record
  const char* expectAttr;  // value of the record's first attribute, when it has one
};

// Deriving from SarnetQuery makes each path case run against library.xml.
class SarnetPath : public SarnetQuery, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SarnetPath, Lookup) {
  const PathCase& c = GetParam();
  element* rec = s->GetNodeByPath(c.path, c.name);
  if (c.expectName == nullptr) {
    EXPECT_EQ(rec, nullptr);
    return;
  }
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->name, c.expectName);
  // A null expectAttr means the attributes are not checked, not that there are none.
  if (c.expectAttr != nullptr) {
    ASSERT_FALSE(rec->attributes.empty());
    EXPECT_EQ(rec->attributes[0]->value, c.expectAttr);
  }
}

// The C++ literal "\\" is one backslash, the separator. With an empty name the lookup returns the
// element the path ends at, otherwise a child of it. A path may start below the root, as
// "shelf\\book" does, and an empty path finds the name anywhere. A leading, trailing or doubled
// separator finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SarnetPath,
    ::testing::Values(PathCase{"", "", "library", "city"},
                      PathCase{"", "magazine", "magazine", "m1"},
                      PathCase{"library\\shelf", "", "shelf", "S1"},
                      PathCase{"library\\shelf\\book", "title", "title", nullptr},
                      PathCase{"library\\shelf\\book", "", "book", "b1"},
                      PathCase{"shelf\\book", "year", "year", nullptr},
                      PathCase{"book", "title", "title", nullptr},
                      // Only the first shelf is tried: the magazine is under the second.
                      PathCase{"library\\shelf\\magazine", "", nullptr, nullptr},
                      PathCase{"library\\shelf", "magazine", nullptr, nullptr},
                      PathCase{"\\library", "", nullptr, nullptr},
                      PathCase{"library\\", "", nullptr, nullptr},
                      PathCase{"library\\\\shelf", "", nullptr, nullptr},
                      PathCase{"nowhere", "", nullptr, nullptr},
                      PathCase{"library/shelf", "", nullptr, nullptr}));

// An empty name passed to FindChildElementByName does not have to match: it yields the child C of
// B.
TEST_F(SarnetQuery, PathOfTheNestedThreeLevels) {
  Parse("<A><B><C/></B></A>");
  element* b = s->GetNodeByPath("A\\B", "");
  element* c = s->GetNodeByPath("A\\B", "C");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b->name, "B");
  EXPECT_EQ(c->name, "C");
  EXPECT_EQ(s->GetNodeByPath("B", "C"), c);
  EXPECT_EQ(b->FindChildElementByName("C"), c);
  EXPECT_EQ(b->FindChildElementByName(""), c);
  EXPECT_EQ(b->FindChildElementByName("X"), nullptr);
}

// Path lookups follow the records' names and links as they stand, also after a caller refilled
// an index record.
TEST_F(SarnetQuery, PathFollowsRecordsAsTheyStand) {
  Parse("<r><a/><b/></r>");
  element* b = s->GetNodeByPath("r", "b");
  ASSERT_NE(b, nullptr);
  // The target here is b's own index record, so its name becomes "a" while its DOM node stays
  // <b/>. The path r\a then gives the real a, which comes first among the children, and r\b finds
  // nothing. The refresh refills the record from its own node, and the same pointer answers to "b"
  // again.
  ASSERT_EQ(s->GetElementContent("a", 1, *b), 0);
  EXPECT_EQ(b->name, "a");
  EXPECT_EQ(s->GetNodeByPath("r", "b"), nullptr);
  EXPECT_EQ(s->GetNodeByPath("r", "a"), b->previous);
  s->ArrangElementList();
  EXPECT_EQ(s->GetNodeByPath("r", "b"), b);
}

// Removing the root leaves a document without elements, and even the empty path, which normally
// gives the root, has nothing to return.
TEST_F(SarnetQuery, EmptyIndexHasNoPath) {
  ASSERT_NE(s->CreateNewDOM("r"), nullptr);
  ASSERT_EQ(s->RemoveElement("r", 1), 0);
  EXPECT_EQ(s->GetNodeByPath("", ""), nullptr);
  EXPECT_EQ(s->GetNodeByPath("", "r"), nullptr);
}

// title exists but has no attributes, and the calls disagree on that: GetAttributeByName returns
// -1 as for a missing element, while GetAttributeByNode returns 0 and GetAttributeCount gives 0.
// Use the count to tell the cases apart.
TEST_F(SarnetQuery, AttributesByNameByNodeAndCount) {
  attributeList attrs;
  EXPECT_EQ(s->GetAttributeByName("title", 1, attrs), -1);
  EXPECT_EQ(s->GetAttributeByNode(s->GetFirstElementByName("title")->domNode, attrs), 0);
  EXPECT_TRUE(attrs.empty());
  EXPECT_EQ(s->GetAttributeCount("title", 1), 0);
  EXPECT_EQ(s->GetAttributeByNode(nullptr, attrs), -1);

  EXPECT_EQ(s->GetAttributeCount("book", 1), 2);
  ASSERT_EQ(s->GetAttributeByName("book", 1, attrs), 0);
  // Book 1 gives id and lang, book 2 adds its id, which makes three entries with "b2" at index 2.
  // The records belong to the caller, who frees them.
  ASSERT_EQ(s->GetAttributeByName("book", 2, attrs), 0);  // appended, not replaced
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0]->name, "id");
  EXPECT_EQ(attrs[0]->value, "b1");
  EXPECT_EQ(attrs[1]->name, "lang");
  EXPECT_EQ(attrs[2]->value, "b2");
  FreeAll(attrs);
}

// Unlike the list queries, which append, this call replaces what the record held: the stale
// attribute is gone and two real ones remain. The copy gets no DOM node and no parent link, so it
// cannot be used to walk the index.
TEST_F(SarnetQuery, ElementContentFillsACallerRecord) {
  element out;
  out.attributes.push_back(new attribute("stale", "x"));
  ASSERT_EQ(s->GetElementContent("book", 1, out), 0);
  EXPECT_EQ(out.name, "book");
  EXPECT_FALSE(out.isLeaf);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.parentName, "shelf");
  ASSERT_EQ(out.attributes.size(), 2u);
  EXPECT_EQ(out.attributes[0]->name, "id");
  EXPECT_EQ(out.domNode, nullptr);
  EXPECT_EQ(out.parent, nullptr);

  ASSERT_EQ(s->GetElementContent("library", 1, out), 0);
  // For the root the parent name is the DOM name of the document node, while the index record of
  // the root has an empty one.
  EXPECT_EQ(out.parentName, "#document");
  ASSERT_EQ(s->GetElementContent("title", 4, out), 0);
  EXPECT_TRUE(out.isLeaf);
  EXPECT_EQ(out.text, "Weekly");
  EXPECT_TRUE(out.attributes.empty());
}

// The return value counts the children found, here 2, not the length of the list, which is 3 with
// the entry it started with. The records are separate from the index and have no links, so the
// caller must free them. An element without child elements gives 0, not -1.
TEST_F(SarnetQuery, ChildrenAreNewCallerRecords) {
  elementList kids;
  kids.push_back(new element());  // lists are appended to
  EXPECT_EQ(s->GetAllChildNodeOfElement("shelf", 2, kids), 2);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[1]->name, "book");
  EXPECT_EQ(kids[1]->attributes.size(), 1u);
  EXPECT_EQ(kids[2]->name, "magazine");
  EXPECT_EQ(kids[2]->parentName, "shelf");
  EXPECT_EQ(kids[2]->domNode, nullptr);
  EXPECT_EQ(kids[2]->next, nullptr);
  EXPECT_FALSE(CSarnetTestAccess::InMap(*s, kids[1]));
  EXPECT_EQ(s->GetAllChildNodeOfElement("title", 1, kids), 0);
  EXPECT_EQ(kids.size(), 3u);
  FreeAll(kids);
}

// This form of AddElement changes the DOM but does not rebuild the index. The children are walked
// in the DOM, so the new book is counted as the third, but no index record exists to copy from and
// it comes back with an empty name.
TEST_F(SarnetQuery, ChildAddedSinceTheRebuildGivesAnEmptyRecord) {
  element* shelf = s->GetFirstElementByName("shelf");
  auto* added = new element();
  added->name = "book";
  ASSERT_EQ(s->AddElement(added, shelf), 0);
  elementList kids;
  EXPECT_EQ(s->GetAllChildNodeOfElement("shelf", 1, kids), 3);
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[2]->name, "");
  EXPECT_EQ(kids[1]->name, "book");
  FreeAll(kids);
}

// A name that matches nothing counts as 0; -1 is what the total gives when there is no document.
TEST_F(SarnetQuery, Counts) {
  EXPECT_EQ(s->GetElementCountByName("title"), 4);
  EXPECT_EQ(s->GetElementCountByName("nothing"), 0);
  EXPECT_EQ(s->GetElementCountByName(""), 0);
  EXPECT_EQ(s->GetTotalElementsCount(), 16);
  Parse("<r><a/><b/></r>");
  EXPECT_EQ(s->GetTotalElementsCount(), 3);
}

}  // namespace
