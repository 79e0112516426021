/*
 * Checks the sub-parser that turns a MEDIA document into an engine media object holding an ordered
 * list of names and values. Tests reach it in two ways: a composite feeds it XML from memory or a
 * file, or the test calls its start and end handlers itself, which needs Initialize first for the
 * root object to be created. The element stack and the media object under construction live in the
 * parser, so they outlast a refused call or parse and can be inspected until Clear or the
 * composite's ClearAll. Engine faults are planted by name just before the step meant to meet them.
 */
#include <stdexcept>

#include "razad/event_script.h"
#include <quillet/kresubparserMedia.h>
#include "resources_fixture.h"
#include "vplib/registry.h"

using restest::kFail;
using TessaroTools::tqCompositeQuillet;

namespace {

// The null pair ends the list, since the handlers get no length; an array with attributes needs
// the same last entry.
const ZuXmlAttributeValue kNoAtts[] = {{nullptr, nullptr}};

class MediaParser : public restest::ResourceTest {
 protected:
  // When ParseMemory throws, ClearAll is skipped, so the parser keeps its stack and unfinished
  // media object. The failure tests count properties on that object and then call Clear
  // themselves.
  int32_t Parse(const std::string& xml, izu_ptr<itqXmlElement>& out, size_t chunk = 65536) {
    tqCompositeQuillet c;
    EXPECT_EQ(c.Register(&parser, false), 0);
    int32_t st = c.ParseMemory(xml.data(), xml.size(), out, chunk);
    c.ClearAll();
    return st;
  }
  // "name=value" of every property of a media object, in order.
  static std::vector<std::string> Properties(const izu_ptr<itqXmlElement>& element) {
    std::vector<std::string> out;
    // The element must answer the media interface, as the pointer is used unchecked; pass only the
    // result of a successful parse.
    izu_qi_ptr<ireMediaSpec> media(element);
    for (uint32_t i = 0; i < media->GetPropertyCount(); ++i)
      out.push_back(media->GetPropertyName(i).to_utf8() + "=" +
                    media->GetPropertyValue(i).to_utf8());
    return out;
  }
  // A failed assertion here returns from this helper only; the calling test runs on.
  void Start() {
    tqCompositeQuillet c;
    ASSERT_EQ(parser.Initialize(c), 0);
    parser.StartRootElement(u"MEDIA", kNoAtts);
  }

  // As a member of the derived fixture it is destroyed before the base destructor counts live
  // engine objects, so a media object it still holds is not reported as left behind.
  SubParseMediaXml parser;
};

}  // namespace

TEST_F(MediaParser, RootTagsTagNamesAndFreshState) {
  // Two entries go in and one comes out: the call replaces the list and does not append to it.
  std::vector<const char16_t*> list = {u"A", u"B"};
  EXPECT_EQ(parser.GetRootTags(list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::u16string(list[0]), u"MEDIA");
  EXPECT_EQ(std::u16string(parser.GetTagName(2)), u"PROPERTY");
  EXPECT_EQ(std::u16string(parser.GetTagName(1)), u"MEDIA");
  for (int32_t t : {0, 3, 5, -1}) EXPECT_EQ(std::u16string(parser.GetTagName(t)), u"") << t;
  // The cast gives the braced list a single element type; a bare nullptr would not compile here.
  // Lower case "media" finds no token, so the lookup is case sensitive.
  for (const char16_t* n : {u"media", u"PROPERTIES", u"", static_cast<const char16_t*>(nullptr)})
    EXPECT_EQ(FindMediaTagToken(n), MEDIA_NOTAG);
  EXPECT_THROW(parser.GetCurrentTag(), std::out_of_range);
  EXPECT_EQ(parser.SpecFactory(), nullptr);
  EXPECT_EQ(parser.Media(), nullptr);
  EXPECT_TRUE(parser.ElementText().empty());
}

TEST_F(MediaParser, InitializeFailures) {
  tqCompositeQuillet c;
  {
    vplib::ScopedClassRemoval gone("CLSID_RE_SPECFACTORY");
    EXPECT_EQ(parser.Initialize(c), kFail);
  }
  ASSERT_EQ(parser.Initialize(c), 0);
  // The parser already holds a factory from the call above. A failing second Initialize must drop
  // it, which is why the root start below cannot create its object.
  reengine::FaultPlan::Refuse("SPECFACTORY", "IRE_SPECFACTORY");
  EXPECT_EQ(parser.Initialize(c), kFail);
  EXPECT_EQ(parser.SpecFactory(), nullptr);
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"MEDIA", kNoAtts); }, "Can't create MEDIA");
}

TEST_F(MediaParser, ReadsAMediaDocument) {
  izu_ptr<itqXmlElement> out;
  tqCompositeQuillet c;
  ASSERT_EQ(c.Register(&parser, false), 0);
  ASSERT_EQ(c.ParseFile(qxtest::FixturePath("media.xml"), out), 0);
  // Values keep their outer spaces, an empty one is still set, and the repeated Margin gives two
  // entries.
  EXPECT_EQ(Properties(out), (std::vector<std::string>{
                                 "PaperSize=A4",
                                 "Margin=  1.5 cm  ",
                                 "Empty=",
                                 "Margin=2 cm",
                                 "Title=Q&A <raw> \xE2\x98\xBA",
                                 "Nested=y",
                             }));
  EXPECT_EQ(parser.Media(), nullptr);
  EXPECT_EQ(parser.ElementStack().size(), 1u);  // the root entry stays until Clear
  c.ClearAll();
  EXPECT_TRUE(parser.ElementStack().empty());
}

TEST_F(MediaParser, ValuesSplitIntoManyPiecesArriveWhole) {
  std::string value;
  // One round is 9 bytes of XML: 2 for the letter and digit, 5 for the entity, 2 for the accented
  // letter. With pieces of 7 bytes the cuts drift through every position of a round, so they also
  // fall inside the entity and between the two bytes of the letter.
  for (int i = 0; i < 5000; ++i) value += "v" + std::to_string(i % 10) + "&amp;\xC3\xA9";
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "v" + std::to_string(i % 10) + "&\xC3\xA9";
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse("<MEDIA><PROPERTY NAME=\"long\">" + value + "</PROPERTY></MEDIA>", out, 7), 0);
  EXPECT_EQ(Properties(out), std::vector<std::string>{"long=" + expected});
}

TEST_F(MediaParser, EmptyMediaAndSecondDocument) {
  izu_ptr<itqXmlElement> out;
  ASSERT_EQ(Parse(restest::ReadFixture("media-empty.xml"), out), 0);
  EXPECT_TRUE(Properties(out).empty());
  EXPECT_EQ(reengine::Dump(out.get()), "MEDIA\n");
  izu_ptr<itqXmlElement> second;
  ASSERT_EQ(Parse("<MEDIA><PROPERTY NAME=\"a\">1</PROPERTY></MEDIA>", second), 0);
  // The first object is still held by out, so its address cannot have been reused and the
  // comparison is meaningful.
  EXPECT_NE(out.get(), second.get());
  EXPECT_EQ(reengine::Dump(second.get()),
            "MEDIA\n"
            "  property:\n"
            "    PROPERTY name=\"a\" value=\"1\"\n");
}

TEST_F(MediaParser, RefusalsOfStartAndEndTags) {
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"MEDIAS", kNoAtts); }, "Unknown tag: MEDIAS");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"PROPERTY", kNoAtts); }, "First tag must be MEDIA");
  // The tag is right, but Initialize has not run, so there is no factory to ask.
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"MEDIA", kNoAtts); }, "Can't create MEDIA");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"PROPERTY", kNoAtts); }, "First tag must be MEDIA");
  EXPECT_THROW(parser.StartElement(u"MEDIA", kNoAtts), std::out_of_range);
  ExpectParseError(
      parser, [&] { parser.EndElement(u"MEDIA"); }, "Unmatched closing tag");

  Start();
  ExpectParseError(
      parser, [&] { parser.StartElement(u"PROPERTY", kNoAtts); },
      "Missing mandatory attribute: PROPERTY@NAME");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"VALUE", kNoAtts); }, "Unknown tag: VALUE");
  // The script has no end tag on purpose: PROPERTY stays open above MEDIA for the refusals that
  // follow. None of them alters the stack, so the proper end tags still work afterwards.
  razad::EventScript s;
  s.start(u"PROPERTY", {{u"NAME", u"p"}}).text(u"a");
  s.run(parser);
  ExpectParseError(
      parser, [&] { parser.EndElement(u"MEDIA"); }, "Bad closing tag");
  ExpectParseError(
      parser, [&] { parser.EndElement(u"X"); }, "Bad closing tag");
  ExpectParseError(
      parser, [&] { parser.StartElement(u"PROPERTY", kNoAtts); },
      "Element PROPERTY cannot be a child of PROPERTY");
  izu_ptr<itqXmlElement> out;
  ExpectParseError(
      parser, [&] { parser.EndRootElement(u"MEDIA", out); }, "Bad closing MEDIA");
  parser.EndElement(u"PROPERTY");
  parser.EndRootElement(u"MEDIA", out);
  ASSERT_TRUE(out);
  ExpectParseError(
      parser, [&] { parser.EndRootElement(u"MEDIA", out); }, "Bad closing MEDIA");
  parser.Clear();
  izu_ptr<itqXmlElement> kept(out);
  parser.EndRootElement(u"MEDIA", out);  // empty stack: nothing changes
  EXPECT_EQ(out.get(), kept.get());
}

TEST_F(MediaParser, CreationAndEngineFailures) {
  tqCompositeQuillet c;
  ASSERT_EQ(parser.Initialize(c), 0);
  reengine::FaultPlan::FailOn("ireSpecFactory::createMedia");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"MEDIA", kNoAtts); }, "Can't create MEDIA");
  reengine::FaultPlan::NullOn("ireSpecFactory::createMedia");
  ExpectParseError(
      parser, [&] { parser.StartRootElement(u"MEDIA", kNoAtts); }, "Can't create MEDIA");
  // Neither a failed creation nor a null result may leave a root entry behind.
  EXPECT_TRUE(parser.ElementStack().empty());

  // A property the media object refuses is not passed over as set.
  reengine::FaultPlan::FailOn("ireMediaSpec::SetProperty", 2, -5);
  izu_ptr<itqXmlElement> out;
  try {
    Parse(restest::ReadFixture("media.xml"), out);
    ADD_FAILURE() << "no exception";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), -5);
  }
  // Nothing is rolled back: the first property stays set on the media object.
  ASSERT_NE(parser.Media(), nullptr);
  EXPECT_EQ(parser.Media()->GetPropertyCount(), 1u);
  parser.Clear();

  reengine::FaultPlan::Reset();
  Start();
  // Planted after Start, so creation succeeds and only the interface query at the root end fails.
  reengine::FaultPlan::Refuse("MEDIA", "IRA_ZAD_ELEMENT");
  try {
    parser.EndRootElement(u"MEDIA", out);
    ADD_FAILURE() << "no exception";
  } catch (const ZuException& e) {
    EXPECT_EQ(e.code(), IZU_E_NOINTERFACE);
  }
}

TEST_F(MediaParser, PropertyAfterTheRootEndIsRefused) {
  Start();
  izu_ptr<itqXmlElement> out;
  parser.EndRootElement(u"MEDIA", out);
  const ZuXmlAttributeValue named[] = {{u"NAME", u"late"}, {nullptr, nullptr}};
  parser.StartElement(u"PROPERTY", named);  // the root entry stays: the father check passes
  ExpectParseError(
      parser, [&] { parser.EndElement(u"PROPERTY"); }, "");
  // The property would be set at its end tag, so the object already handed out stays empty.
  EXPECT_TRUE(Properties(out).empty());
}

TEST_F(MediaParser, RefusedDocumentsThroughTheComposite) {
  izu_ptr<itqXmlElement> out;
  EXPECT_THROW(Parse(restest::ReadFixture("media-unknown-tag.xml"), out), reParseException);
  EXPECT_EQ(parser.LastError(), "Unknown tag: VALUE");
  ASSERT_NE(parser.Media(), nullptr);
  EXPECT_EQ(parser.Media()->GetPropertyCount(), 1u);
  parser.Clear();
  // PROPERTY is no root of this sub-parser: the composite refuses the document itself.
  EXPECT_EQ(Parse(restest::ReadFixture("media-wrong-root.xml"), out), kFail);
}

// A PROPERTY that opens inside another one (through a nested MEDIA) does not take the outer
// one's name: each is set under the NAME of its own start tag, inner first.
TEST_F(MediaParser, NestedPropertiesKeepTheirOwnNames) {
  // In the first case b closes while a is still open, giving b=in and then a=out. The second goes
  // three deep and adds d afterwards, to show that no name or text lingers from the closed ones.
  struct Case {
    std::string xml;
    std::vector<std::string> properties;
  } cases[] = {
      {"<MEDIA><PROPERTY NAME='a'><MEDIA><PROPERTY "
       "NAME='b'>in</PROPERTY></MEDIA>out</PROPERTY></MEDIA>",
       {"b=in", "a=out"}},
      {"<MEDIA><PROPERTY NAME='a'><MEDIA><PROPERTY NAME='b'><MEDIA><PROPERTY "
       "NAME='c'>3</PROPERTY></MEDIA>2"
       "</PROPERTY></MEDIA>1</PROPERTY><PROPERTY NAME='d'>4</PROPERTY></MEDIA>",
       {"c=3", "b=2", "a=1", "d=4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(Parse(c.xml, out), 0);
    EXPECT_EQ(Properties(out), c.properties);
  }
}
