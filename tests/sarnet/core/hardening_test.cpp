// Untrusted input and the object's own safety: malformed text, external resources, entity
// expansion, a repeated Initial, and records handed over twice.
#include "sarnet_fixture.h"

#include <qxtest/loopback.h>

namespace {

using SarnetHardening = SarnetTest;

TEST_F(SarnetHardening, MalformedTextFailsAndLeavesNoDocument) {
  const char* cases[] = {"<a><b></a>",
                         "not xml",
                         "<a>",
                         "<a></b>",
                         "<a x=1/>",
                         "<a/><b/>",
                         "<?xml version=\"1.0\"?>",
                         "<a>&undeclared;</a>",
                         "\xEF\xBB\xBF<a>\xFF</a>"};
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    ASSERT_EQ(s->ParseXMLStream("<ok><x/></ok>"), 0);
    EXPECT_EQ(s->ParseXMLStream(xml), -1);
    EXPECT_EQ(CSarnetTestAccess::Document(*s), nullptr);
    EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 0u);
    EXPECT_EQ(CSarnetTestAccess::NodeListSize(*s), 0u);
    EXPECT_EQ(s->GetTotalElementsCount(), -1);
    EXPECT_EQ(s->WriteToStr(), "");
  }
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("malformed.xml")), -1);
  // The builder is still usable.
  EXPECT_EQ(s->ParseXMLStream("<ok/>"), 0);
}

// A reference to an external entity is a fatal error: the parser never resolves it.
TEST_F(SarnetHardening, ExternalEntityIsNotRead) {
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("external_entity.xml")), -1);
  const std::string absolute = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY s SYSTEM \"file://" +
                               qxtest::FixturePath("secret.txt") + "\">]><r><v>&s;</v></r>";
  EXPECT_EQ(s->ParseXMLStream(absolute), -1);
  const std::string parameter =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" +
      qxtest::FixturePath("external.dtd") + "\"> %p;]><r>&fromdtd;</r>";
  EXPECT_EQ(s->ParseXMLStream(parameter), -1);
  EXPECT_EQ(s->WriteToStr(), "");
}

// The external subset is skipped: the document parses without what it declares.
TEST_F(SarnetHardening, ExternalDtdIsNotLoaded) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("external_dtd.xml")), 0);
  EXPECT_EQ(s->WriteToStr().find("LOADED-FROM-DTD"), std::string::npos);
  EXPECT_EQ(s->GetFirstElementByName("v")->text, "");
  // A DTD on the network is never fetched: the loopback listener it names sees no connection.
  qxtest::LoopbackListener listener;
  EXPECT_EQ(s->ParseXMLStream("<!DOCTYPE r SYSTEM \"" + listener.Url("/x.dtd") + "\"><r/>"), 0);
  EXPECT_EQ(listener.Connections(), 0);
}

// Nested internal entities, `levels` deep, each referring ten times to the one below.
std::string NestedEntities(int levels) {
  std::string d = "<!DOCTYPE r [<!ENTITY e0 \"x\">";
  for (int i = 1; i <= levels; ++i) {
    d += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) d += "&e" + std::to_string(i - 1) + ";";
    d += "\">";
  }
  return d + "]><r>&e" + std::to_string(levels) + ";</r>";
}

TEST_F(SarnetHardening, EntityExpansionIsBounded) {
  // 1,110 expansions are fine; 11,110 pass the limit.
  EXPECT_EQ(s->ParseXMLStream(NestedEntities(3)), 0);
  EXPECT_EQ(s->GetFirstElementByName("r")->text, std::string(1000, 'x'));
  EXPECT_EQ(s->ParseXMLStream(NestedEntities(4)), -1);
}

TEST_F(SarnetHardening, EntityBombFails) {
  EXPECT_EQ(s->ParseXMLFile(qxtest::FixturePath("entity_bomb.xml")), -1);
  EXPECT_EQ(CSarnetTestAccess::Document(*s), nullptr);
  // Ordinary documents with many predefined and character references still parse.
  std::string many = "<r>";
  for (int i = 0; i < 30000; ++i) many += "&amp;&lt;&#65;";
  many += "</r>";
  EXPECT_EQ(s->ParseXMLStream(many), 0);
  // A few internal entities stay fine.
  Parse("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;&e;</r>");
  EXPECT_EQ(s->GetFirstElementByName("r")->text, "xx");
}

TEST_F(SarnetHardening, InitialAgainKeepsTheParsedDocumentAlive) {
  Parse("<r><a>keep</a></r>");
  element* a = s->GetFirstElementByName("a");
  ASSERT_EQ(s->Initial(), 0);
  // The old builder still owns the document: it must stay usable.
  EXPECT_EQ(a->text, "keep");
  EXPECT_EQ(s->GetTotalElementsCount(), 2);
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<r><a>keep</a></r>");
  ASSERT_EQ(s->ModifyElement(a, "changed"), 0);
  ASSERT_EQ(s->Initial(), 0);  // a third builder; the document still lives
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<r><a>changed</a></r>");
  // The next parse drops the document and with it the retired builder.
  Parse("<n/>");
  EXPECT_EQ(s->GetTotalElementsCount(), 1);
  CSarnet().Finitial();
  CSarnet().Finitial();
}

TEST_F(SarnetHardening, InitialAgainOverACreatedDocument) {
  ASSERT_NE(s->CreateNewDOM("c"), nullptr);
  ASSERT_EQ(s->Initial(), 0);
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<c/>");
  Parse("<p/>");
  CSarnet().Finitial();
}

TEST_F(SarnetHardening, RecordAlreadyInTheIndexIsRefused) {
  Parse("<r><a/><b/></r>");
  element* a = s->GetFirstElementByName("a");
  element* b = s->GetFirstElementByName("b");
  EXPECT_EQ(s->AddElement(a, b), -1);
  EXPECT_EQ(s->AddElement(b, b), -1);
  auto* handed = new element();
  handed->name = "h";
  ASSERT_EQ(s->AddElement(handed, b), 0);
  EXPECT_EQ(s->AddElement(handed, a), -1);  // already handed over
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<r><a/><b><h></h></b></r>");
  EXPECT_EQ(CSarnetTestAccess::MapSize(*s), 4u);
}

// A serialiser failure is reported, never handed out as a truncated document.
TEST_F(SarnetHardening, SerialiserFailureIsNotSuccess) {
  Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>");
  element wide;
  wide.name = "\xE6\x97\xA5";  // no ISO-8859-1 form for this name
  ASSERT_EQ(s->AddElement(wide), 0);
  EXPECT_EQ(s->WriteToStr(), "");
  std::string out = "unchanged";
  EXPECT_EQ(s->WriteToMem(out), -1);
  EXPECT_EQ(out, "unchanged");
  char* block = nullptr;
  EXPECT_EQ(s->WritetoMem(&block), -1);
  EXPECT_EQ(block, nullptr);
  char buf[256];
  EXPECT_EQ(s->WriteToMem(buf, sizeof buf), -1);
  const std::string file = std::string(::testing::TempDir()) + "sarnet-serialiser-failure.xml";
  { std::ofstream(file) << "kept"; }
  EXPECT_EQ(s->WriteToFile(file), -1);
  EXPECT_EQ(qxtest::ReadFile(file), "kept");
  std::remove(file.c_str());
  // Text is written as character references and succeeds.
  ASSERT_EQ(s->RemoveElement("\xE6\x97\xA5", 1), 0);
  ASSERT_EQ(s->ModifyElement("r", 1, std::string("\xE6\x97\xA5")), 0);
  EXPECT_NE(s->WriteToStr().find("<r>&#x65E5;</r>"), std::string::npos);
}

}  // namespace
