// Xerces-C's start-up and shutdown under several threads and two libraries at once: sarnet
// and tandrel's DOM wrapper share the one process-wide guard.
#include "threads_support.h"

#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/String.h"
#include <tandrel/TvDom.h>
#include <sarnet/sarnet.h>
#include "xercesinit/xercesinit.h"

namespace {

using brindle::String;
using threadtest::ExpectSameOnThreads;
using threadtest::ExpectSameTogether;
using threadtest::Rounds;

// A document loaded, read and released, as the tandrel reproducer does it.
std::string TandrelLoadRelease() {
  int error = 12345;
  TvDomRootElement* root = LoadDOMData(u"<r><c>5</c></r>", &error);
  if (!root) return "load failed " + std::to_string(error);
  std::string out = "error " + std::to_string(error);
  TvDomElement* c = root->FindSubElement(u"c");
  String text;
  if (c && c->GetTextValue(text)) out += " c=" + text.toUtf8();
  if (c) c->Release();
  root->Release();
  return out;
}

// A document loaded, edited and written.
std::string TandrelEditSerialize(int thread) {
  int error = -7;
  TvDomRootElement* root = LoadDOMData(u"<r a=\"1\"><c>5</c></r>", &error);
  if (!root) return "load failed";
  root->SetIntAttribute(u"t", thread);
  root->RemoveAttribute(u"t");
  TvDomElement* added = root->AppendNewElement(root, u"d");
  if (added) {
    added->SetTextValue(u"x&y", root);
    added->SetTextAttribute(u"k", u"v");
    added->Release();
  }
  String out;
  const bool ok = root->Serialize(out);
  root->Release();
  return ok ? out.toUtf8() : "serialize failed";
}

const char kSarnetXml[] = "<lib><book id=\"1\"><t>A</t></book><book id=\"2\"><t>B</t></book></lib>";

// The sarnet reproducer: an object per round, the platform released after it.
std::string SarnetRound() {
  std::string out;
  {
    CSarnet s;
    out = std::to_string(s.Initial());
    out += " " + std::to_string(s.ParseXMLStream(kSarnetXml));
    out += " " + std::to_string(s.GetTotalElementsCount());
    out += " " + s.GetAttribute("book", 2, "id");
  }
  out += " " + std::to_string(CSarnet().Finitial());
  return out;
}

TEST(XercesGuard, UsesAreCountedAndThePlatformTandrelKeepsStaysUp) {
  const long before = xercesinit::Uses();
  {
    xercesinit::Use outer;
    EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
    {
      xercesinit::Use inner;
      EXPECT_EQ(xercesinit::Uses(), before + 2);
    }
    EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);  // one use still open
  }
  EXPECT_EQ(xercesinit::Uses(), before);
  // Started once, when tandrel was loaded, and kept: the last use ends without a tear-down.
  EXPECT_TRUE(xercesinit::Keep());
  EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
}

TEST(XercesGuard, AnEndWithoutItsBeginLeavesTheKeptPlatformUp) {
  ASSERT_EQ(xercesinit::Uses(), 0);
  xercesinit::End();
  xercesinit::End();
  EXPECT_EQ(xercesinit::Uses(), 0);
  EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
  EXPECT_EQ(TandrelLoadRelease(), "error 0 c=5");
}

TEST(XercesGuard, APanicReachesTheCallerAsAnExceptionInsteadOfEndingTheProcess) {
  xercesinit::Use use;
  for (auto reason :
       {xercesc::PanicHandler::Panic_NoTransService, xercesc::PanicHandler::Panic_MutexErr,
        xercesc::PanicHandler::Panic_CantLoadMsgDomain}) {
    SCOPED_TRACE(reason);
    EXPECT_THROW(xercesc::XMLPlatformUtils::panic(reason), xercesinit::Panic);
  }
  // The platform is still there for the next use.
  EXPECT_EQ(TandrelLoadRelease(), "error 0 c=5");
}

TEST(XercesGuard, ManyThreadsBeginAndEndUsesAtOnce) {
  ExpectSameOnThreads(8, Rounds(300), "up", [](int, int) {
    xercesinit::Use use;
    return xercesc::XMLPlatformUtils::fgMemoryManager ? std::string("up") : std::string("down");
  });
  EXPECT_EQ(xercesinit::Uses(), 0);
}

TEST(XercesTandrel, TwoThreadsLoadAndReleaseDocuments) {
  const std::string expected = TandrelLoadRelease();
  ASSERT_EQ(expected, "error 0 c=5");
  ExpectSameOnThreads(2, Rounds(500), expected, [](int, int) { return TandrelLoadRelease(); });
  EXPECT_EQ(xercesinit::Uses(), 0);  // every use ended
}

TEST(XercesTandrel, EightThreadsEditAndSerialize) {
  const std::string expected = TandrelEditSerialize(0);
  ASSERT_NE(expected.find("<d k=\"v\">x&amp;y</d>"), std::string::npos) << expected;
  ExpectSameOnThreads(8, Rounds(200), expected, [](int t, int) { return TandrelEditSerialize(t); });
}

TEST(XercesSarnet, TwoThreadsInitialParseFinitial) {
  const std::string expected = SarnetRound();
  ASSERT_EQ(expected, "0 0 5 2 0");
  ExpectSameOnThreads(2, Rounds(500), expected, [](int, int) { return SarnetRound(); });
  EXPECT_EQ(xercesinit::Uses(), 0);
}

// An object keeps the platform up for itself: its builder and document outlive the Finitial
// that matches its Initial, while other threads start and stop the platform around it.
TEST(XercesSarnet, AnObjectOutlivesTheFinitialOfItsInitial) {
  {
    CSarnet held;
    ASSERT_EQ(held.Initial(), 0);
    EXPECT_EQ(CSarnet().Finitial(), 0);
    ExpectSameOnThreads(4, Rounds(100), "0 0 5 2 0", [](int, int) { return SarnetRound(); });
    ASSERT_EQ(held.ParseXMLStream(kSarnetXml), 0);
    EXPECT_EQ(held.GetTotalElementsCount(), 5);
    EXPECT_NE(held.WriteToStr().find("<t>B</t>"), std::string::npos);
    EXPECT_NE(xercesc::XMLPlatformUtils::fgMemoryManager, nullptr);
  }
  EXPECT_EQ(xercesinit::Uses(), 0);  // the object's use ended with it
}

TEST(XercesSarnet, AFinitialWithoutInitialEndsNoOtherUse) {
  int error = -1;
  TvDomRootElement* root = LoadDOMData(u"<r><c>5</c></r>", &error);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CSarnet().Finitial(), 0);
  EXPECT_EQ(CSarnet().Finitial(), 0);
  String out;
  EXPECT_TRUE(root->Serialize(out));
  EXPECT_NE(out.toUtf8().find("<c>5</c>"), std::string::npos);
  root->Release();
  EXPECT_EQ(xercesinit::Uses(), 0);
}

TEST(XercesBoth, SarnetAndTandrelOneThreadEach) {
  const std::string sarnet = SarnetRound();
  const std::string tandrel = TandrelLoadRelease();
  const std::string edited = TandrelEditSerialize(0);
  const int rounds = Rounds(500);
  ExpectSameTogether(rounds, {{"sarnet", sarnet, [](int) { return SarnetRound(); }},
                              {"tandrel", tandrel, [](int) { return TandrelLoadRelease(); }}});
  ExpectSameTogether(rounds / 2,
                     {{"sarnet 1", sarnet, [](int) { return SarnetRound(); }},
                      {"sarnet 2", sarnet, [](int) { return SarnetRound(); }},
                      {"tandrel 1", tandrel, [](int) { return TandrelLoadRelease(); }},
                      {"tandrel 2", edited, [](int) { return TandrelEditSerialize(0); }}});
  EXPECT_EQ(xercesinit::Uses(), 0);
}

}  // namespace
