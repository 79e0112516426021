// Construction, Initial/Finitial, parsing and CreateNewDOM.
#include "sarnet_fixture.h"

#include <xercesc/util/PlatformUtils.hpp>

namespace {

// Each call reports failure in its own form: -1 for status codes and counts, nullptr for records,
// an empty string for WriteToStr. The out pointer of WritetoMem stays null.
TEST(SarnetFresh, NothingWorksBeforeInitial) {
  CSarnet s;
  EXPECT_EQ(s.ParseXMLFile(qxtest::FixturePath("basic.xml")), -1);
  EXPECT_EQ(s.ParseXMLStream("<a/>"), -1);
  EXPECT_EQ(s.CreateNewDOM("a"), nullptr);
  EXPECT_EQ(s.GetTotalElementsCount(), -1);
  EXPECT_EQ(s.GetFirstElementByName("a"), nullptr);
  EXPECT_EQ(s.GetNodeByPath("", ""), nullptr);
  EXPECT_EQ(s.WriteToStr(), "");
  char* block = nullptr;
  EXPECT_EQ(s.WritetoMem(&block), -1);
  EXPECT_EQ(block, nullptr);
}

TEST(SarnetFresh, InitialAndFinitialReturnZero) {
  {
    // The inner scope destroys the object before the library is shut down, the same order the
    // fixture keeps in TearDown. Finitial is then called on a fresh object that never ran Initial,
    // so it balances an Initial made through another object.
    CSarnet s;
    EXPECT_EQ(s.Initial(), 0);
    EXPECT_EQ(s.ParseXMLStream("<a/>"), 0);
  }
  EXPECT_EQ(CSarnet().Finitial(), 0);
}

using SarnetParse = SarnetTest;

TEST_F(SarnetParse, FileAndStreamGiveTheSameDocument) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("library.xml")), 0);
  const std::string fromFile = s->WriteToStr();
  CSarnetTestAccess::ExpectRebuilt(*s);
  ASSERT_EQ(s->ParseXMLStream(qxtest::ReadFile(qxtest::FixturePath("library.xml"))), 0);
  EXPECT_EQ(s->WriteToStr(), fromFile);
  EXPECT_EQ(s->GetTotalElementsCount(), 16);
}

// Comparing the pointer, not just the name, shows that the index was not rebuilt: a file that
// cannot be opened fails before the old document is given up. Malformed input is different and
// leaves no document at all.
TEST_F(SarnetParse, MissingFileKeepsTheEarlierDocument) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("basic.xml")), 0);
  element* b = s->GetFirstElementByName("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("no-such-file.xml")), -1);
  EXPECT_EQ(s->GetFirstElementByName("B"), b);
  EXPECT_EQ(b->attributes.size(), 2u);
  EXPECT_EQ(s->GetTotalElementsCount(), 6);
}

// The first URL points to a file that exists, yet it fails, because the argument is taken as a
// plain path and not resolved as a URL.
TEST_F(SarnetParse, UrlIsNotAFile) {
  const std::string url = "file://" + qxtest::FixturePath("basic.xml");
  EXPECT_EQ(s->ParseXMLFile(url), -1);
  EXPECT_EQ(s->ParseXMLFile("http://127.0.0.1:1/x.xml"), -1);
}

// The path mixes a two-byte UTF-8 character, a space and brackets, so any URL escaping or decoding
// on the way would miss the file. The element name uses the same two bytes and must be found by
// them.
TEST_F(SarnetParse, FileNamesAreTakenByteForByte) {
  const std::string path = ::testing::TempDir() + "sarnet-caf\xC3\xA9 [1].xml";
  { std::ofstream(path) << "<n\xC3\xA9/>"; }
  EXPECT_EQ(s->ParseXMLFile(path), 0);
  EXPECT_EQ(s->GetTotalElementsCount(), 1);
  EXPECT_NE(s->GetFirstElementByName("n\xC3\xA9"), nullptr);
  std::remove(path.c_str());
  EXPECT_EQ(s->ParseXMLFile(::testing::TempDir()), -1);  // a directory is no file
  EXPECT_EQ(s->GetTotalElementsCount(), 1);
}

TEST_F(SarnetParse, EmptyTextIsRefusedAndChangesNothing) {
  Parse("<a><b/></a>");
  EXPECT_EQ(s->ParseXMLStream(""), -1);
  EXPECT_EQ(s->GetTotalElementsCount(), 2);
}

TEST_F(SarnetParse, SecondParseReplacesTheFirst) {
  Parse("<a><b/></a>");
  Parse("<x><y/><y/></x>");
  EXPECT_EQ(s->GetFirstElementByName("a"), nullptr);
  EXPECT_EQ(s->GetElementCountByName("y"), 2);
  CSarnetTestAccess::ExpectRebuilt(*s);
}

// The bytes after the zero are malformed XML, so the parse could not succeed if it read past the
// first 11 characters.
TEST_F(SarnetParse, StreamStopsAtTheFirstZeroByte) {
  std::string xml = "<a><b/></a>";
  xml.push_back('\0');
  xml += "<garbage";
  Parse(xml);
  EXPECT_EQ(s->GetTotalElementsCount(), 2);
}

// The single byte E9 in the Latin-1 file comes back as the two bytes C3 A9: records hold UTF-8
// whatever the encoding of the source. The attribute value holds a three-byte character and a
// four-byte one. The latter takes a surrogate pair in the DOM's UTF-16 strings, and the pair must
// be joined again on the way out.
TEST_F(SarnetParse, NarrowTextIsUtf8) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("latin1.xml")), 0);
  EXPECT_EQ(s->GetFirstElementByName("n")->text, "caf\xC3\xA9");
  Parse("<r \xC3\xA9t\xC3\xA9=\"\xE2\x82\xAC\xF0\x9F\x98\x80\"/>");
  EXPECT_EQ(s->GetAttribute("r", 1, "\xC3\xA9t\xC3\xA9"), "\xE2\x82\xAC\xF0\x9F\x98\x80");
}

using SarnetCreate = SarnetTest;

// An empty name is turned down before anything is released, so both the document and the builder
// survive.
TEST_F(SarnetCreate, EmptyNameChangesNothing) {
  Parse("<a/>");
  EXPECT_EQ(s->CreateNewDOM(""), nullptr);
  EXPECT_NE(s->GetFirstElementByName("a"), nullptr);
  EXPECT_EQ(s->ParseXMLStream("<b/>"), 0);  // builder kept
}

// Creating over a parsed document releases the builder, so both parse calls fail until Initial has
// run again. The returned record is already part of the rebuilt index and has no text, links or
// attributes.
TEST_F(SarnetCreate, AfterAParseGivesTheNewRootAndReleasesTheBuilder) {
  Parse("<a><b/></a>");
  element* root = s->CreateNewDOM("fresh");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "fresh");
  EXPECT_EQ(root->text, "");
  EXPECT_EQ(root->parentName, "");
  EXPECT_TRUE(root->isLeaf);
  EXPECT_EQ(root->parent, nullptr);
  EXPECT_EQ(root->next, nullptr);
  EXPECT_EQ(root->previous, nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
  EXPECT_TRUE(root->attributes.empty());
  EXPECT_EQ(s->GetFirstElementByName("a"), nullptr);
  CSarnetTestAccess::ExpectRebuilt(*s);
  EXPECT_EQ(CSarnetTestAccess::Builder(*s), nullptr);
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("basic.xml")), -1);
  EXPECT_EQ(s->ParseXMLStream("<a/>"), -1);
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<fresh/>");
  // This is the second Initial in the test, the first being in SetUp. The library therefore needs
  // two matching Finitial calls, one at the end of this test and one in TearDown.
  ASSERT_EQ(s->Initial(), 0);
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("basic.xml")), 0);
  CSarnet().Finitial();  // matches the second Initial
}

TEST_F(SarnetCreate, SecondCreateReleasesTheFirst) {
  ASSERT_NE(s->CreateNewDOM("one"), nullptr);
  ASSERT_NE(s->CreateNewDOM("two"), nullptr);
  EXPECT_EQ(s->GetFirstElementByName("one"), nullptr);
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<two/>");
  // The builder survives a create over a created document.
  EXPECT_EQ(s->ParseXMLStream("<p/>"), -1);
}

// The name starts with a digit and holds a space, so the DOM refuses it. Unlike an empty name,
// this fails after the old document is gone: the count is -1, the index is empty and nothing can
// be written.
TEST_F(SarnetCreate, IllegalNameLeavesNoDocument) {
  Parse("<a/>");
  EXPECT_EQ(s->CreateNewDOM("1bad name"), nullptr);
  EXPECT_EQ(s->GetTotalElementsCount(), -1);
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 0u);
  EXPECT_EQ(s->WriteToStr(), "");
}

// The object is destroyed cleanly in every state (leaks show under the sanitizer).
TEST(SarnetStates, DestroyedInEveryState) {
  { CSarnet constructed; }
  // Xerces counts its initialisations. This extra one keeps the library up while the objects in
  // the blocks below are destroyed.
  xercesc::XMLPlatformUtils::Initialize();
  {
    CSarnet ready;
    ASSERT_EQ(ready.Initial(), 0);
  }
  {
    CSarnet parsed;
    ASSERT_EQ(parsed.Initial(), 0);
    ASSERT_EQ(parsed.ParseXMLStream("<a><b/></a>"), 0);
  }
  {
    CSarnet created;
    ASSERT_EQ(created.Initial(), 0);
    ASSERT_NE(created.CreateNewDOM("r"), nullptr);
  }
  {
    CSarnet createdThenReady;
    ASSERT_EQ(createdThenReady.Initial(), 0);
    ASSERT_NE(createdThenReady.CreateNewDOM("r"), nullptr);
    ASSERT_EQ(createdThenReady.Initial(), 0);
  }
  {
    CSarnet empty;
    ASSERT_EQ(empty.Initial(), 0);
    ASSERT_EQ(empty.ParseXMLStream("<a>"), -1);
  }
  // Initial ran six times above: once each for ready, parsed, created and empty, and twice for
  // createdThenReady. The loop undoes those, and the last call matches the Initialize at the top.
  // A new block that calls Initial must raise the bound.
  for (int i = 0; i < 6; ++i) xercesc::XMLPlatformUtils::Terminate();
  xercesc::XMLPlatformUtils::Terminate();
}

}  // namespace
