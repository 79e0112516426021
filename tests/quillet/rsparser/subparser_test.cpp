/*
 * These tests drive SubParseRSXml both alone, by calling its event methods directly, and through a
 * tqCompositeQuillet that registers it and parses text. Registration runs the set-up that creates
 * the specification factory and two nested sub-parsers, and several tests check how that set-up
 * repeats or fails. The direct tests push father entries by hand and then play start tags, end
 * tags and character data, watching the element stack, the text buffer and the signalled message.
 * A composite is declared after the parser it holds, so it is destroyed first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

#include "qx4m/qx4m.h"
#include "razad/event_script.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "rsparser/rstables.h"
#include "ver18e/utf.h"
#include "vplib/registry.h"

#include <qxtest/quillet.h>

using TessaroTools::tqCompositeQuillet;

namespace {
// The unsigned literal is too large for a signed 32-bit value, so the cast gives the negative
// number -2147467259 that Initialize's result is compared with.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

using RSParser = qxtest::EngineSuite;

// An attribute array ends with a pair of null pointers, so this one holds the terminator alone and
// means "no attributes".
const ZuXmlAttributeValue kNoAtts[] = {{nullptr, nullptr}};
}  // namespace

TEST_F(RSParser, ConstructionState) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  // The major number sits above the low 16 bits and the minor number in them: 2 * 65536 + 3 is
  // 0x20003.
  EXPECT_EQ(p.DocumentVersion(), 0x20003u);
  EXPECT_EQ(p.CharacterBuffer().capacity(), 4096u);
  EXPECT_EQ(p.CharacterBuffer().size(), 0u);
  EXPECT_TRUE(p.TextAccumulator().is_null());
  ASSERT_NE(p.UnitManager(), nullptr);
  EXPECT_EQ(p.UnitManager()->GetUnitType(), 0);
  // The factory does not come from the constructor; it stays null until a set-up has succeeded.
  EXPECT_EQ(p.SpecFactory(), nullptr);
  EXPECT_TRUE(p.ElementStack().empty());
  EXPECT_TRUE(p.PaddingStack().empty());
}

TEST_F(RSParser, RootTagsAndTagNames) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  std::vector<const char16_t*> list = {u"OLD", u"NAMES", u"HERE"};
  // The call replaces what the list held, so three old names become exactly two root tags.
  EXPECT_EQ(p.GetRootTags(list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::u16string(list[0]), u"DOCUMENT");
  EXPECT_EQ(std::u16string(list[1]), u"RSCOMMANDS");
  EXPECT_EQ(std::u16string(p.GetTagName(79)), u"ZONE");
  EXPECT_EQ(std::u16string(p.GetTagName(1)), u"ALERTER");
  // The valid tokens end at 79. Row 0, the first number past the end, a negative and a far larger
  // one give an empty name instead of an error.
  for (int32_t t : {0, 80, -1, 1000}) EXPECT_EQ(std::u16string(p.GetTagName(t)), u"") << t;
  // With nothing on the stack there is no current tag, and the checked access throws.
  EXPECT_THROW(p.GetCurrentTag(), std::out_of_range);
}

TEST_F(RSParser, InitializeRegistersTheNestedSubParsersAndTheFactory) {
  SubParseRSXml p(reSerial::ClientForm, reSerial::VersionNumber::Of(2, 3));
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&p, false), 0);
  // The three are p itself and the two nested sub-parsers that its set-up registers in the same
  // composite.
  EXPECT_EQ(c.RegisteredCount(), 3u);
  EXPECT_NE(p.SpecFactory(), nullptr);
  EXPECT_NE(p.FormulaConverter(), nullptr);
  ASSERT_NE(p.NestedSubParser(0), nullptr);
  ASSERT_NE(p.NestedSubParser(1), nullptr);
  EXPECT_EQ(c.FindRootOwner(u"DATA_BLOCK"), p.NestedSubParser(0));
  EXPECT_EQ(c.FindRootOwner(u"DATA_AXIS"), p.NestedSubParser(1));
  EXPECT_EQ(c.FindRootOwner(u"DOCUMENT"), &p);
  // client form: the nested sub-parsers are asked for with the flag false, second one first
  auto forms = qx4m::CreatedSubParserForms();
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_FALSE(forms[0]);
  // The nested sub-parsers are taken out one by one while p, which hands out their pointers, still
  // exists.
  c.Unregister(p.NestedSubParser(0));
  c.Unregister(p.NestedSubParser(1));
}

TEST_F(RSParser, RegisteringAgainKeepsTheNestedSubParsers) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&p, false), 0);
  TessaroTools::tqXmlSubParser* first = p.NestedSubParser(0);
  // Taking p out leaves its nested sub-parsers to be dealt with separately, which is why the tests
  // unregister those by themselves at the end.
  ASSERT_EQ(c.Unregister(&p), 0);
  ASSERT_EQ(c.Register(&p, false), 0);  // set-up runs again
  EXPECT_EQ(p.NestedSubParser(0), first);
  EXPECT_EQ(c.FindRootOwner(u"DATA_BLOCK"), first);
  // Still three after the second set-up: the existing pair was kept and no second pair was added.
  EXPECT_EQ(c.RegisteredCount(), 3u);
  // DATA_BLOCK is a root name owned by nested sub-parser 0, so this text goes to that object and
  // not to p.
  const std::string xml = "<DATA_BLOCK><Q/></DATA_BLOCK>";
  izu_ptr<itqXmlElement> out;
  EXPECT_EQ(c.ParseMemory(xml.data(), xml.size(), out), 0);  // the registered one is alive
  EXPECT_TRUE(out);
  c.Unregister(p.NestedSubParser(0));
  c.Unregister(p.NestedSubParser(1));
}

TEST_F(RSParser, InitializeFailsForEachMissingComponent) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no query component", [] { vplib::UnregisterClass("QX4M_FACTORY"); }},
      {"converter refused", [] { qx4m::SetFailing("createFormulaConverter", true); }},
      {"second sub-parser refused", [] { qx4m::SetFailing("createSecondSubParser", true); }},
      {"first sub-parser refused", [] { qx4m::SetFailing("createFirstSubParser", true); }},
      {"no specification factory", [] { vplib::UnregisterClass("CLSID_RE_SPECFACTORY"); }},
      {"factory interface refused",
       [] { reengine::FaultPlan::Refuse("SPECFACTORY", "IRE_SPECFACTORY"); }},
  };
  // The parser and composite of each case live in an inner block, so they are gone before the
  // faults are lifted. Resetting clears the refusals, and installing again brings back the classes
  // that a case unregistered; without both steps a fault would leak into the next case.
  for (const Case& cs : cases) {
    cs.arrange();
    {
      SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
      tqCompositeQuillet c;
      // Initialize is called directly here, so its own result is checked and not what Register
      // makes of it.
      EXPECT_EQ(p.Initialize(c), kFail) << cs.what;
      c.ClearAll();
      // How many nested sub-parsers exist depends on the step at which the set-up stopped, so
      // either pointer may be null.
      for (int i = 0; i < 2; ++i)
        if (p.NestedSubParser(i)) c.Unregister(p.NestedSubParser(i));
    }
    qx4m::ResetFailures();
    reengine::FaultPlan::Reset();
    reengine::Install();
    qx4m::Install();
  }
  // A registration refused by the composite: the data-part roots are taken already.
  SubParseRSXml first(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  SubParseRSXml second(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&first, false), 0);
  EXPECT_EQ(second.Initialize(c), kFail);
  // A set-up that fails at the registration step leaves the parser without a factory.
  EXPECT_EQ(second.SpecFactory(), nullptr);
}

TEST_F(RSParser, StartTagsWithoutHandlersAreRefused) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  // The stack is still empty, yet the message is about the name: the tag lookup comes before the
  // check for a root.
  ExpectParseError(
      p, [&] { p.StartElement(u"NOT_A_TAG", kNoAtts); }, "Unknown tag: NOT_A_TAG");
  // Tag names are matched with their case, so the lower-case spelling is unknown.
  ExpectParseError(
      p, [&] { p.StartElement(u"page_body", kNoAtts); }, "Unknown tag: page_body");
  ExpectParseError(
      p, [&] { p.StartElement(u"REPORT", kNoAtts); }, "Root tag is missing");
  // A root name with an empty stack has no father entry to read.
  EXPECT_THROW(p.StartElement(u"DOCUMENT", kNoAtts), std::out_of_range);
  // The entry acts as an already open DOCUMENT; the null pointer means it carries no specification
  // object.
  p.PushEntry(RS_DOCUMENT, nullptr);
  // The message is UTF-8: the single unit U+00C9 becomes the two bytes C3 89.
  ExpectParseError(
      p, [&] { p.StartElement(u"\u00C9T\u00C9", kNoAtts); }, "Unknown tag: \xC3\x89T\xC3\x89");
  // A known tag reaches its handler, whose father check refuses it here.
  ExpectParseError(
      p, [&] { p.StartElement(u"ALERTER", kNoAtts); },
      "Element ALERTER cannot be a child of DOCUMENT");
  // Elements that only carry their father's settings push an entry without object.
  for (const char16_t* t : {u"BLOCK", u"DATA", u"PAGE", u"DATA_BLOCK", u"RSCOMMANDS"}) {
    // Each tag is closed before the next one opens, so DOCUMENT is the father every time.
    p.StartElement(t, kNoAtts);
    EXPECT_EQ(p.TopEntry().tag, FindTagToken(t));
    EXPECT_EQ(p.TopEntry().object, nullptr);
    p.EndElement(t);
  }
  ASSERT_EQ(p.ElementStack().size(), 1u);
  ExpectParseError(
      p, [&] { p.EndElement(u"REPORT"); }, "Bad closing tag");
  ExpectParseError(
      p, [&] { p.EndElement(u"NOPE"); }, "Bad closing tag");
  // This succeeds after two refused closing tags, which shows that a refusal pops nothing. With
  // the stack now empty, the same tag gives a different message.
  p.EndElement(u"DOCUMENT");
  ExpectParseError(
      p, [&] { p.EndElement(u"DOCUMENT"); }, "Unmatched closing tag");
  ExpectParseError(
      p, [&] { p.ParsedIzuElement(izu_ptr<itqXmlElement>()); },
      "Error in SubParseRSXml::ParsedIzuElement null element");
}

TEST_F(RSParser, RawUidataContentInOrder) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  p.PushEntry(RS_PLUGINFO, nullptr);
  razad::EventScript s;
  // Between the outer UIDATA tags markup is written back as text, with attribute values copied
  // unescaped and empty ones kept. The inner UIDATA start is plain text and is not counted, so the
  // single UIDATA end tag closes the raw content.
  s.start(u"UIDATA")
      .text(u"lead ")
      .start(u"panel", {{u"id", u"p<1>"}, {u"k", u""}})
      .text(u"caption")
      .start(u"UIDATA")  // text inside raw content
      .end(u"panel")
      .text(u" tail")
      .end(u"UIDATA");
  s.run(p);
  EXPECT_EQ(p.TextAccumulator().view(),
            u"lead <panel id=\"p<1>\" k=\"\">caption<UIDATA></panel> tail");
  ASSERT_EQ(p.ElementStack().size(), 1u);  // as before UIDATA
  EXPECT_EQ(p.TopEntry().tag, RS_PLUGINFO);
  EXPECT_EQ(p.CharacterBuffer().size(), 0u);
  // The next start tag clears it.
  p.StartElement(u"BLOCK", kNoAtts);
  EXPECT_TRUE(p.TextAccumulator().is_null());
}

TEST_F(RSParser, CharacterDataGrowsTheBuffer) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  p.PushEntry(RS_DOCUMENT, nullptr);
  p.StartElement(u"BLOCK", kNoAtts);
  std::u16string big(10000, u'x');
  p.CharacterData(big.data(), static_cast<int32_t>(big.size()));
  // 4096 doubled once is 8192, still too small for 10000 characters; doubled twice it is 16384.
  EXPECT_EQ(p.CharacterBuffer().capacity(), 16384u);
  EXPECT_EQ(p.CharacterBuffer().size(), 10000u);
  // Zero and negative lengths add nothing, whatever the pointer.
  p.CharacterData(big.data(), 0);
  p.CharacterData(big.data(), -3);
  EXPECT_EQ(p.CharacterBuffer().size(), 10000u);
  p.EndElement(u"BLOCK");
  EXPECT_EQ(p.CharacterBuffer().capacity(), 16384u);  // never shrinks

  SubParseRSXml exact(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  std::u16string room(4096, u'y');
  exact.CharacterData(room.data(), 4096);
  EXPECT_EQ(exact.CharacterBuffer().size(), 4096u);
  // A full buffer still has its terminating zero, at the index just after the last of the 4096
  // characters.
  EXPECT_EQ(exact.CharacterBuffer().data()[4096], 0);
  // Many small chunks keep their order.
  SubParseRSXml many(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  std::u16string expected;
  // The pieces alternate between one and two characters, 4500 in total, so the buffer has to grow
  // past 4096 midway and must carry the earlier text over.
  for (int i = 0; i < 3000; ++i) {
    std::u16string piece = i % 2 ? u"ab" : u"c";
    many.CharacterData(piece.data(), static_cast<int32_t>(piece.size()));
    expected += piece;
  }
  EXPECT_EQ(std::u16string(many.CharacterBuffer().data(), many.CharacterBuffer().size()), expected);
}

TEST_F(RSParser, ClearEmptiesTheStackAndKeepsTheVersion) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 1));
  p.PushEntry(RS_DOCUMENT, nullptr);
  p.StartElement(u"BLOCK", kNoAtts);
  p.StartElement(u"PAGE", kNoAtts);
  p.Clear();
  EXPECT_TRUE(p.ElementStack().empty());
  EXPECT_TRUE(p.ShapeList().empty());
  EXPECT_TRUE(p.UsedIds().empty());
  EXPECT_TRUE(p.IdlessElements().empty());
  EXPECT_EQ(p.DocumentVersion(), 0x20001u);
}

TEST_F(RSParser, TypedViewsOfStackEntries) {
  SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&p, false), 0);
  // The factory is fetched after Register because it is null before the set-up.
  ireSpecFactory* f = p.SpecFactory();
  izu_ptr<ireElementSpec> table, cell;
  izu_ptr<ireDocumentSpec> doc;
  f->createElement(0, table);
  f->createElement(9, cell);
  f->createDocument(doc);
  // An entry pairs a tag with an object, and both count: the tag decides whether a view is given
  // at all, then the object must support it. The same table object therefore passes under one tag
  // and yields null under another.
  ElementEntry tableEntry{RS_HTABLE, table.get()};
  EXPECT_NE(p.GetDynamicBlockSpec(tableEntry), nullptr);
  EXPECT_NE(p.GetContainerSpec(ElementEntry{RS_PAGE_BODY, table.get()}), nullptr);
  EXPECT_NE(p.GetElementSpec(tableEntry), nullptr);
  EXPECT_EQ(p.GetElementSpec(ElementEntry{RS_CONTENT, cell.get()}), nullptr);
  EXPECT_EQ(p.GetElementSpec(ElementEntry{RS_REPORT, table.get()}), nullptr);
  EXPECT_EQ(p.GetContainerSpec(ElementEntry{RS_CELL, cell.get()}), nullptr);
  EXPECT_NE(p.GetElementSpec(ElementEntry{RS_CELL, cell.get()}), nullptr);
  EXPECT_EQ(p.GetElementSpec(ElementEntry{RS_HTABLE, nullptr}), nullptr);
  size_t before = p.SignalledErrors().size();
  // The tag allows the view but the object is of another kind. That throws, whereas an unsuitable
  // tag or a null object just gives null.
  EXPECT_THROW(p.GetElementSpec(ElementEntry{RS_HTABLE, doc.get()}), reParseException);
  EXPECT_THROW(p.GetContainerSpec(ElementEntry{RS_BAG, cell.get()}), reParseException);
  EXPECT_EQ(p.SignalledErrors().size(), before);  // no message of their own
  c.Unregister(p.NestedSubParser(0));
  c.Unregister(p.NestedSubParser(1));
}

TEST_F(RSParser, ThroughTheCompositeParserFailuresArriveWithTheirLine) {
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"unknown-tag.xml", "Unknown tag: NOT_A_TAG"},
  };
  for (const Case& cs : cases) {
    SubParseRSXml p(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
    {
      tqCompositeQuillet c;
      ASSERT_EQ(c.Register(&p, false), 0);
      izu_ptr<itqXmlElement> out;
      EXPECT_THROW(c.ParseFile(qxtest::FixturePath(cs.file), out), reParseException);
      // The exception is only caught by type; the text is read from the sub-parser, which keeps
      // its last message.
      EXPECT_EQ(p.LastError(), cs.message);
      EXPECT_GT(c.CurrentLine(), 0);
    }
  }
}

TEST_F(RSParser, BlockAttributesFindTheFirstOfEachName) {
  using A = SubParseRSXml::BlockAttributes;
  // Slots are numbered in strictly ascending name order, and SlotOf must undo Name for each of
  // them. Count doubles as the answer for "no such slot".
  for (int s = 0; s < A::Count; ++s) {
    const A::Slot slot = static_cast<A::Slot>(s);
    EXPECT_EQ(A::SlotOf(A::Name(slot)), slot);
    if (s > 0) {
      EXPECT_LT(std::u16string_view(A::Name(static_cast<A::Slot>(s - 1))),
                std::u16string_view(A::Name(slot)));
    }
  }
  // Near misses: prefixes, longer names, other case and a trailing blank must all find no slot.
  for (const char16_t* other : {u"", u"B", u"BI", u"BIDS", u"bid", u"Bid", u"ROWSPA", u"ROWSPANS",
                                u"XX", u"Z", u"_X", u"\u00C9", u"TYPE", u"NAME "})
    EXPECT_EQ(A::SlotOf(other), A::Count) << ver18e::Utf16ToUtf8(other);

  // NAME appears twice and the first one wins. X has a null value but still counts as present,
  // because the slot points at the pair and not at its value.
  const ZuXmlAttributeValue atts[] = {{u"NAME", u"first"},  {u"X", nullptr}, {u"OTHER", u"1"},
                                      {u"NAME", u"second"}, {u"ROW", u"2"},  {nullptr, nullptr}};
  const A found(atts);
  EXPECT_EQ(found[A::NAME], &atts[0]);
  EXPECT_EQ(found[A::X], &atts[1]);
  EXPECT_EQ(found[A::ROW], &atts[4]);
  int present = 0;
  for (int s = 0; s < A::Count; ++s) present += found[static_cast<A::Slot>(s)] != nullptr;
  // NAME, X and ROW; OTHER has no slot and the second NAME adds nothing.
  EXPECT_EQ(present, 3);
  // A null array is accepted and leaves every slot empty.
  const A none(nullptr);
  for (int s = 0; s < A::Count; ++s) EXPECT_EQ(none[static_cast<A::Slot>(s)], nullptr);
}
