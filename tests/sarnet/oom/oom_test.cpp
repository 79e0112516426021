// Every operator new of a parse and its queries, failed in turn: a parse either fails (-1, no
// document) or gives the whole index; a query either fails or answers in full; the next parse
// after a failure works.
#include <qxtest/failing_new.h>

#include <sarnet/sarnet.h>

#include <gtest/gtest.h>

#include <string>

// Xerces-C's scanner does not free what it had allocated when an allocation fails inside it;
// those blocks are its own and are not reported.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libxerces-c\n";
}

namespace {

const std::string kXml =
    "<inventory site=\"north\"><warehouse code=\"W1\">"
    "<item sku=\"A-100\" qty=\"12\"><name>Bolt</name></item>"
    "<item sku=\"A-200\" qty=\"3\"><name>Nut</name></item></warehouse>"
    "<warehouse code=\"W2\"><item sku=\"B-900\" qty=\"40\"><name>Washer</name></item></warehouse>"
    "</inventory>";

class SarnetOutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.Initial(), 0); }
  CSarnet s;
};

TEST_F(SarnetOutOfMemory, AParseFailsWholeOrIndexesEverything) {
  failing_new::Arm(0);
  ASSERT_EQ(s.ParseXMLStream(kXml), 0);
  const long calls = failing_new::Disarm();
  ASSERT_GT(calls, 10);
  for (long k = 1; k <= calls; ++k) {
    failing_new::Arm(k);
    const int32_t rc = s.ParseXMLStream(kXml);
    failing_new::Disarm();
    if (rc == 0) {
      EXPECT_EQ(s.GetTotalElementsCount(), 9) << k;
      EXPECT_EQ(s.GetElementCountByName("item"), 3) << k;
      EXPECT_EQ(s.GetElementCountByName("name"), 3) << k;
    } else {
      EXPECT_EQ(rc, -1) << k;
      EXPECT_EQ(s.GetTotalElementsCount(), -1) << k;  // the document is dropped
    }
    ASSERT_EQ(s.ParseXMLStream(kXml), 0) << k;
    EXPECT_EQ(s.GetElementCountByName("item"), 3) << k;
  }
}

TEST_F(SarnetOutOfMemory, ChildRecordsAreCompleteOrNotGiven) {
  ASSERT_EQ(s.ParseXMLStream(kXml), 0);
  failing_new::Arm(0);
  {
    elementList children;
    ASSERT_EQ(s.GetAllChildNodeOfElement("warehouse", 1, children), 2);
    for (element* c : children) delete c;
  }
  const long calls = failing_new::Disarm();
  for (long k = 1; k <= calls + 1; ++k) {
    ASSERT_EQ(s.ParseXMLStream(kXml), 0);  // a fresh index: its lookup table is made on first use
    elementList children;
    failing_new::Arm(k);
    const int32_t n = s.GetAllChildNodeOfElement("warehouse", 1, children);
    failing_new::Disarm();
    if (n >= 0) {
      ASSERT_EQ(n, 2) << k;
      ASSERT_EQ(children.size(), 2u) << k;
      for (element* c : children) {
        EXPECT_EQ(c->name, "item") << k;
        EXPECT_EQ(c->attributes.size(), 2u) << k;
      }
    } else {
      EXPECT_TRUE(children.empty()) << k;
    }
    for (element* c : children) delete c;
  }
}

}  // namespace
