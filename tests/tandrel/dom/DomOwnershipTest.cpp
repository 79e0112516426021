#include "DomTestSupport.h"

TEST(TandrelDomOwnership, ARootAndItsCopyMayBothBeReleased) {
  RootPtr other = loadData(u"<other><x>1</x></other>");
  TvDomRootElement* r = LoadDOMData(u"<r><a/></r>", nullptr);
  ASSERT_NE(r, nullptr);
  auto* copy = new TvDomRootElement(*r);  // shares the parser
  EXPECT_EQ(copy->NumSubElements(), 1);
  r->Release();
  EXPECT_EQ(copy->NumSubElements(), 1);
  EXPECT_EQ(nameOf(copy), u"r");
  copy->Release();  // no second delete of the parser, no extra Terminate
  // The platform is still up for the other document.
  EXPECT_FALSE(platformTerminated());
  ElemPtr x(other->FindSubElement(u"x"));
  EXPECT_EQ(textOf(x.get()), u"1");
  EXPECT_NE(serialize(other.get()).find(u"<x>1</x>"), std::u16string::npos);
  x.reset();
  other.reset();
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomOwnership, AssignmentSharesAndReleasesCleanly) {
  TvDomRootElement* a = LoadDOMData(u"<a/>", nullptr);
  TvDomRootElement* b = LoadDOMData(u"<b><c/></b>", nullptr);
  *a = *b;  // a lets its own document go and shares b's
  EXPECT_EQ(nameOf(a), u"b");
  EXPECT_EQ(a->NumSubElements(), 1);
  b->Release();
  EXPECT_EQ(nameOf(a), u"b");
  a->Release();
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomOwnership, ResetRootThenReleaseBoth) {
  TvDomRootElement* mine = LoadDOMData(u"<mine><m/></mine>", nullptr);
  TvDomRootElement* theirs = LoadDOMData(u"<theirs><t1/><t2/></theirs>", nullptr);
  EXPECT_EQ(mine->ResetRoot(theirs), 0);
  EXPECT_EQ(nameOf(mine), u"theirs");
  EXPECT_EQ(mine->NumSubElements(), 2);
  theirs->Release();
  EXPECT_NE(serialize(mine).find(u"<theirs>"), std::u16string::npos);
  EXPECT_NE(serialize(mine).find(u"<t2/>"), std::u16string::npos);
  mine->Release();
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomOwnership, ElementsAndListsOutliveTheirRootSafely) {
  TvDomRootElement* r = LoadDOMData(u"<r><a>text</a><a/></r>", nullptr);
  ElemPtr a(r->FindSubElement(u"a"));
  ListPtr list(r->SelectNodes(u"a"));
  r->Release();
  EXPECT_FALSE(platformTerminated());  // the element still holds the document
  EXPECT_EQ(textOf(a.get()), u"text");
  EXPECT_EQ(list->GetCount(), 2);
  a.reset();
  EXPECT_FALSE(platformTerminated());
  list.reset();
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomOwnership, ManyLoadsStayBalanced) {
  for (int i = 0; i < 50; ++i) {
    int err = 0;
    RootPtr good = loadData(u"<r/>", &err);
    EXPECT_EQ(err, 0);
    brindle::ScopedLogCapture quiet;
    RootPtr bad = loadData(u"<r>", &err);
    EXPECT_EQ(err, -1);
  }
  EXPECT_TRUE(platformTerminated());
  RootPtr again = loadData(u"<again/>");
  EXPECT_NE(again, nullptr);
}

// The platform is started once for the process: releasing the last document ends its use but
// does not tear the platform down, so the next load does not start it again.
TEST(TandrelDomOwnership, ThePlatformStaysUpAfterTheLastDocumentGoes) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    RootPtr r = loadData(u"<r><a>1</a></r>");
    ASSERT_NE(r, nullptr);
    xercesc::MemoryManager* manager = xercesc::XMLPlatformUtils::fgMemoryManager;
    ASSERT_NE(manager, nullptr);
    r.reset();
    EXPECT_TRUE(platformTerminated());  // no use left open
    EXPECT_EQ(xercesc::XMLPlatformUtils::fgMemoryManager, manager);
  }
}
