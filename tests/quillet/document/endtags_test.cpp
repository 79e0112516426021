// End tags: closing checks, the padding pop, and the work of the elements finished by their
// text (legacy cell content, generic properties, block information, cell content, shapes,
// plug-in data), played as event scripts where their start handlers are not read yet.
#include "harness.h"
#include "ver18e/utf.h"

using doctest::DocumentRoad;
using doctest::Harness;
using doctest::NewMap;
using razad::EventScript;

namespace {
// Opens a DOCUMENT root and pushes {tag, object} on top of it.
void Open(SubParseRSXml& p, int32_t tag, izuUnknown* object, uint32_t version = 0x20003) {
  // The high 16 bits of the packed version are the major number and the low 16 bits the minor one,
  // so 0x20003 becomes "2.3". It travels as the RSVERSION attribute, so the parser gets its
  // version from a root start event, as it would from a document.
  EventScript root;
  const std::u16string v =
      ver18e::Utf8ToUtf16(std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF));
  root.startRoot(u"DOCUMENT", {{u"RSVERSION", v}});
  root.run(p);
  // The pushed entry stands in for the start handler of the tag. It sits directly above DOCUMENT,
  // so one accepted end tag leaves a stack of size 1.
  p.PushEntry(tag, object);
}
// Reads a property by name and returns its formatted value, which shows the type as well, such as
// text("a"). A negative result code becomes "(unset)", so absence can be compared like any other
// value.
std::string Named(irePropertyMapSpec* map, const char16_t* name) {
  reAny v;
  if (map->getNamedProperty(ucs2string(name), v) < 0) return "(unset)";
  return reengine::FormatValue(v);
}
// The same reading by numeric id, for properties the parser stores under an id, such as 36 for the
// compound cell content.
std::string Prop(irePropertyMapSpec* map, int32_t id) {
  reAny v;
  if (map->getProperty(id, v) < 0) return "(unset)";
  return reengine::FormatValue(v);
}
}  // namespace

TEST_F(DocumentRoad, ClosingChecks) {
  Harness h;
  // Nothing has been opened yet, so even a known tag name has no entry to match.
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"BAG"); }, "Unmatched closing tag");
  Open(h.parser, RS_BAG, nullptr);
  // With BAG on top, three names are refused alike: another known tag, a name that is no tag, and
  // the right name in lower case, since matching is case-sensitive.
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"WOB"); }, "Bad closing tag");
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"NOT_A_TAG"); }, "Bad closing tag");
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"bag"); }, "Bad closing tag");
  // A band's end pops one child padding; the text of the element is dropped.
  h.parser.CharacterData(u"text", 4);
  // The three refused end tags popped nothing: the single padding is still there for the accepted
  // one to remove.
  EXPECT_EQ(h.parser.PaddingStack(), std::vector<int32_t>{-1});
  h.parser.EndElement(u"BAG");
  EXPECT_TRUE(h.parser.PaddingStack().empty());
  EXPECT_TRUE(h.parser.TextAccumulator().is_null());
  EXPECT_EQ(h.parser.CharacterBuffer().size(), 0u);
  h.parser.PushEntry(RS_WOB, nullptr);
  h.parser.EndElement(u"WOB");  // an empty padding stack stays empty
  EXPECT_TRUE(h.parser.PaddingStack().empty());
  // Both pushed entries are gone and only the DOCUMENT entry from Open is left.
  EXPECT_EQ(h.parser.ElementStack().size(), 1u);
  // A refused end tag leaves the element's text gathered.
  h.parser.PushEntry(RS_CELL, nullptr);
  h.parser.CharacterData(u"ab", 2);
  h.parser.CharacterData(u"c", 1);
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"CELLS"); }, "Bad closing tag");
  // The refusal comes after the buffered characters were moved to the accumulator: the two chunks
  // are joined there as "abc" and the buffer is empty. Text that follows must still be accepted,
  // and the matching end tag then drops all of it.
  EXPECT_EQ(h.parser.TextAccumulator().view(), u"abc");
  EXPECT_EQ(h.parser.CharacterBuffer().size(), 0u);
  h.parser.CharacterData(u"d", 1);
  h.parser.EndElement(u"CELL");
  EXPECT_TRUE(h.parser.TextAccumulator().is_null());
  EXPECT_EQ(h.parser.CharacterBuffer().size(), 0u);
  EXPECT_EQ(h.parser.ElementStack().size(), 1u);
  // Entries of no tag close with any name that is no tag either.
  h.parser.PushEntry(RS_NOTAG, nullptr);
  // RS_NOTAG is not a wildcard: a name that resolves to a real tag is still refused.
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"CELL"); }, "Bad closing tag");
  h.parser.EndElement(u"NOT_A_TAG");
  h.parser.PushEntry(RS_NOTAG, nullptr);
  h.parser.EndElement(nullptr);
  EXPECT_EQ(h.parser.ElementStack().size(), 1u);
  h.parser.Clear();
}

// At the end of PLIST, versions below 0x20002 fold the named properties cell-content and cell-type
// into the compound property 36 and remove the named ones. From 0x20002 on both stay as they are.
// The first two cases hold the two sides of that limit.
TEST_F(DocumentRoad, LegacyCellContent) {
  struct Case {
    uint32_t version;
    reSerial::TokenizedForm form;
    const char16_t* content;  // null: absent
    // The type selects the first number of the compound: const gives 1, formula gives 2, and an
    // absent or other type such as url gives 0. Only formulas are converted in client form, so "=x
    // + 1" becomes "cf:=x+1" while the const "x + 1" keeps its spaces.
    const char16_t* type;
    const char* property36;
    // In the last case there is no content, so property 36 stays unset, yet the lone cell-type is
    // removed all the same.
    const char* namedContent;
    const char* namedType;
  } cases[] = {
      {0x20002, reSerial::PlainForm, u"a", u"const", "(unset)", "text(\"a\")", "text(\"const\")"},
      {0x20001, reSerial::PlainForm, u"a", u"const", "content(1,\"a\")", "(unset)", "(unset)"},
      {0x20000, reSerial::PlainForm, u"=x + 1", u"formula", "content(2,\"=x + 1\")", "(unset)",
       "(unset)"},
      {0x20001, reSerial::ClientForm, u"=x + 1", u"formula", "content(2,\"cf:=x+1\")", "(unset)",
       "(unset)"},
      {0x20001, reSerial::ClientForm, u"x + 1", u"const", "content(1,\"x + 1\")", "(unset)",
       "(unset)"},
      {0x20001, reSerial::PlainForm, u"a", nullptr, "content(0,\"a\")", "(unset)", "(unset)"},
      {0x20001, reSerial::PlainForm, u"a", u"url", "content(0,\"a\")", "(unset)", "(unset)"},
      {0x20001, reSerial::PlainForm, nullptr, u"formula", "(unset)", "(unset)", "(unset)"},
  };
  for (const Case& c : cases) {
    Harness h(c.form);
    auto map = NewMap(h);
    if (c.content)
      map->setNamedProperty(ucs2string(u"cell-content"), ucs2string(c.content), ucs2string());
    if (c.type) map->setNamedProperty(ucs2string(u"cell-type"), ucs2string(c.type), ucs2string());
    Open(h.parser, RS_PLIST, map.get(), c.version);
    h.parser.EndElement(u"PLIST");
    EXPECT_EQ(Prop(map.get(), 36), c.property36)
        << c.version << " " << (c.content ? "content" : "-");
    EXPECT_EQ(Named(map.get(), u"cell-content"), c.namedContent);
    EXPECT_EQ(Named(map.get(), u"cell-type"), c.namedType);
    // Locals are destroyed in reverse order, so the map reference would go before the parser.
    // Clearing here drops the open entries while the object is still held.
    h.parser.Clear();
  }
}

TEST_F(DocumentRoad, LegacyCellContentKeptWhenTheSetIsRefused) {
  Harness h;
  auto map = NewMap(h);
  map->setNamedProperty(ucs2string(u"cell-content"), ucs2string(u"total"), ucs2string());
  map->setNamedProperty(ucs2string(u"cell-type"), ucs2string(u"const"), ucs2string());
  Open(h.parser, RS_PLIST, map.get(), 0x20001);
  // The fault names setProperty only, so the two setNamedProperty calls above are not affected.
  // The parser must set property 36 before it removes the named pair; in the opposite order a
  // failed set would lose the cell's content.
  reengine::FaultPlan::FailOn("irePropertyMapSpec::setProperty");
  h.parser.EndElement(u"PLIST");  // logged, not thrown
  EXPECT_EQ(Trace("Error"),
            std::vector<std::string>{
                "**ERROR:virezi:Failed to set compound cell content [kresubparserRS.cpp;2385]"});
  EXPECT_EQ(Prop(map.get(), 36), "(unset)");
  EXPECT_EQ(Named(map.get(), u"cell-content"), "text(\"total\")");
  EXPECT_EQ(Named(map.get(), u"cell-type"), "text(\"const\")");
  // The failure does not keep the element open: PLIST was popped and DOCUMENT remains.
  EXPECT_EQ(h.parser.ElementStack().size(), 1u);
  h.parser.Clear();
}

TEST_F(DocumentRoad, LegacyCellContentFailures) {
  Harness client(reSerial::ClientForm);
  auto map = NewMap(client);
  map->setNamedProperty(ucs2string(u"cell-content"), ucs2string(u"=a"), ucs2string());
  map->setNamedProperty(ucs2string(u"cell-type"), ucs2string(u"formula"), ucs2string());
  Open(client.parser, RS_PLIST, map.get(), 0x20001);
  // The converter's failure switch is set through a free function, not through the harness, so it
  // is reset below before other work goes on. Unlike a refused setProperty, a failed conversion
  // stops the parse.
  qx4m::SetFailing("convertFormula", true);
  ExpectParseError(
      client.parser, [&] { client.parser.EndElement(u"PLIST"); },
      "Wrong Client Form Expression in plist");
  qx4m::ResetFailures();
  client.parser.Clear();
  // A value that is not a text is a bad cast.
  Harness h;
  auto other = NewMap(h);
  // An integer is stored where the legacy step expects a text. The exception that comes out is
  // reBadCast itself, not a parse error with a message.
  other->setNamedProperty(ucs2string(u"cell-content"), 12, ucs2string());
  Open(h.parser, RS_PLIST, other.get(), 0x20001);
  EXPECT_THROW(h.parser.EndElement(u"PLIST"), reBadCast);
  h.parser.Clear();
}

// The element below PVAL decides the route. PLIST stores the text as a named property; STYLE,
// PAGEDEF and ALTSTYLE look the name up and store a typed value under its id, so "12" for
// font-size becomes int(12) under 54; REPORT is refused.
TEST_F(DocumentRoad, GenericPropertyValues) {
  struct Case {
    int32_t father;
    uint32_t version;
    reSerial::TokenizedForm form;
    const char16_t* name;
    // Null means no expression. In client form the expression is converted as a formula is, so "a
    // + b" is stored as "cf:a+b", while the value beside it is left alone.
    const char16_t* expression;
    const char16_t* text;
    const char* result;  // "prop <id> <value> [expr]", "named <value> [expr]" or "error: <message>"
  } cases[] = {
      {RS_PLIST, 0x20003, reSerial::PlainForm, u"mine", nullptr, u"v1", "named text(\"v1\")"},
      {RS_STYLE, 0x20003, reSerial::PlainForm, u"font-size", nullptr, u"12", "prop 54 int(12)"},
      {RS_PAGEDEF, 0x20003, reSerial::PlainForm, u"font-size", u"a + b", u"12",
       "prop 54 int(12) a + b"},
      {RS_ALTSTYLE, 0x20003, reSerial::ClientForm, u"font-size", u"a + b", u"12",
       "prop 54 int(12) cf:a+b"},
      {RS_STYLE, 0x20003, reSerial::PlainForm, u"font-size", nullptr, u"noinherit",
       "prop 54 noinherit"},
      {RS_STYLE, 0x20001, reSerial::PlainForm, u"name", nullptr, u"Title",
       "prop 70 label(\"Title\",null)"},
      {RS_STYLE, 0x20002, reSerial::PlainForm, u"name", nullptr, u"Title",
       "prop 70 label(\"Title\",null)"},
      {RS_STYLE, 0x20003, reSerial::PlainForm, u"font-size", nullptr, u"big",
       "error: Failed to deserialize generic property"},
      {RS_PLIST, 0x20003, reSerial::PlainForm, u"", u"e", u"v",
       "error: Cannot set CUSTOM property [=v EXPRESSION=e]"},
      {RS_REPORT, 0x20003, reSerial::PlainForm, u"x", nullptr, u"1",
       "error: Bad father for generic property (PVAL element)"},
  };
  for (const Case& c : cases) {
    Harness h(c.form);
    auto map = NewMap(h);
    Open(h.parser, c.father, map.get(), c.version);
    // PVAL carries no object of its own; the end handler takes the property map from the entry
    // beneath it.
    h.parser.PushEntry(RS_PVAL, nullptr);
    // The pending name and expression take the place of what the start handler of PVAL would have
    // left for the end tag.
    h.parser.SetPendingName(c.name);
    h.parser.SetPendingExpression(c.expression);
    h.parser.CharacterData(c.text,
                           static_cast<int32_t>(std::char_traits<char16_t>::length(c.text)));
    std::string got;
    try {
      h.parser.EndElement(u"PVAL");
      // An id of -1 means the map has no predefined property of that name, so the value has to be
      // read back by name.
      if (map->getPropertyId(ucs2string(c.name)) == -1) {
        got = "named " + Named(map.get(), c.name);
      } else {
        const int32_t id = map->getPropertyId(ucs2string(c.name));
        got = "prop " + std::to_string(id) + " " + Prop(map.get(), id);
      }
      const std::string dump = reengine::Dump(map.get());
      // The expression is read out of the dump. The 6 skips the characters expr=" and the length
      // runs to the next quote: for expr="a + b" that is 5 characters. Cases without an expression
      // add nothing.
      if (size_t e = dump.find("expr=\""); e != std::string::npos)
        got += " " + dump.substr(e + 6, dump.find('"', e + 6) - e - 6);
      EXPECT_EQ(h.parser.TopEntry().tag, c.father);  // PVAL was popped, once
    } catch (const reParseException&) {
      got = "error: " + h.parser.LastError();
    }
    EXPECT_EQ(got, c.result) << ucs2string(c.name) << " " << c.version;
    h.parser.Clear();
  }
  // Read once after the loop: the whole table leaves one traced error, from the font-size=big
  // case, which is both logged and thrown.
  EXPECT_EQ(Trace("Error"),
            std::vector<std::string>{"**ERROR:virezi:Failed to deserialize property: propid=54 "
                                     "font-size=big [kresubparserRS.cpp;2385]"});
}

TEST_F(DocumentRoad, GenericPropertyRefusals) {
  struct Case {
    int32_t father;
    // The word "refuse" makes the query for the property map interface fail; any other value is
    // the name of the method that is to fail.
    const char* arrange;  // the fault
    const char* message;
  } cases[] = {
      {RS_STYLE, "refuse", "Cannot get property map iface on style"},
      {RS_PAGEDEF, "refuse", "Cannot get property map iface on pagedef"},
      {RS_ALTSTYLE, "refuse", "Cannot get property map iface on altstyle"},
      {RS_STYLE, "irePropertyMapSpec::getPropertyDefinition",
       "Failed to get definition of generic property"},
      {RS_STYLE, "irePropertyMapSpec::setProperty",
       "Cannot set generic property [font-size=3 EXPRESSION=]"},
      {RS_PLIST, "irePropertyMapSpec::setNamedProperty",
       "Cannot set CUSTOM property [custom=3 EXPRESSION=]"},
  };
  for (const Case& c : cases) {
    // Faults are global to the test, so one left from the previous case could hit the setup of
    // this one.
    reengine::FaultPlan::Reset();
    Harness h;
    auto map = NewMap(h);
    Open(h.parser, c.father, map.get());
    h.parser.PushEntry(RS_PVAL, nullptr);
    h.parser.SetPendingName(c.father == RS_PLIST ? u"custom" : u"font-size");
    h.parser.CharacterData(u"3", 1);
    // The fault is armed only after the map, the entries and the text are in place, so that the
    // end tag is the first call to meet it.
    if (std::string(c.arrange) == "refuse")
      reengine::FaultPlan::Refuse("PROPERTYMAP", "IRE_PROPERTYMAPSPEC");
    else
      reengine::FaultPlan::FailOn(c.arrange);
    ExpectParseError(
        h.parser, [&] { h.parser.EndElement(u"PVAL"); }, c.message);
    reengine::FaultPlan::Reset();
    h.parser.Clear();
  }
}

TEST_F(DocumentRoad, BlockInformationText) {
  struct Case {
    // Known entities and valid character references are decoded, and whatever cannot be decoded
    // stays as typed: unknown names, bare ampersands, malformed numbers. &#0; is no valid
    // character, and 1114112 is 0x110000, one past the last code point, so both stay. Percent
    // signs have no special meaning.
    const char16_t* text;
    const char16_t* stored;
  } cases[] = {
      {u"a &amp; b", u"a & b"},
      {u"&lt;td width=&quot;50%&quot;&gt;", u"<td width=\"50%\">"},
      {u"100% & more", u"100% & more"},
      {u"%pe; stays", u"%pe; stays"},
      {u"&#233;t&#xE9;", u"\u00E9t\u00E9"},
      {u"&unknown; &amp;", u"&unknown; &"},
      {u"&#0; &#1114112; &#xZZ; & ;", u"&#0; &#1114112; &#xZZ; & ;"},
      {u"&;&&amp;", u"&;&&"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    Harness h;
    izu_ptr<ireElementSpec> body = h.Element(11);
    // Element kind 11 with zone type 0 is the body section, the one block whose text is decoded.
    izu_qi_ptr<ireRSPageZone>(body)->setZoneType(0);
    Open(h.parser, RS_BLOCKINFOS, body.get());
    h.parser.PushEntry(RS_BLOCKINFO, nullptr);
    h.parser.SetPendingName(u"info");
    h.parser.CharacterData(c.text,
                           static_cast<int32_t>(std::char_traits<char16_t>::length(c.text)));
    // The capture spans the end tag alone, since that is where decoding happens and malformed
    // input could make the library print messages.
    testing::internal::CaptureStderr();
    h.parser.EndElement(u"BLOCKINFO");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // libxml2 says nothing on stderr
    izu_qi_ptr<irePropertyMapSpec> map(body);
    EXPECT_EQ(Named(map.get(), u"info"), reengine::FormatValue(ucs2string(c.stored)))
        << ucs2string(c.text);
    EXPECT_EQ(h.parser.TopEntry().tag, RS_BLOCKINFOS);
    h.parser.Clear();
  }
  // Only the body section decodes; other blocks keep the text as it came.
  for (int32_t kind : {8, 11}) {
    // Kind 8 is not a page zone at all, and kind 11 gets zone type 2, so both the element kind and
    // the zone type are shown to matter.
    Harness h;
    izu_ptr<ireElementSpec> block = h.Element(kind);
    if (kind == 11) izu_qi_ptr<ireRSPageZone>(block)->setZoneType(2);
    Open(h.parser, RS_BLOCKINFOS, block.get());
    h.parser.PushEntry(RS_BLOCKINFO, nullptr);
    h.parser.SetPendingName(u"info");
    h.parser.CharacterData(u"&amp;", 5);
    h.parser.EndElement(u"BLOCKINFO");
    izu_qi_ptr<irePropertyMapSpec> map(block);
    EXPECT_EQ(Named(map.get(), u"info"), "text(\"&amp;\")");
    h.parser.Clear();
  }
  Harness h;
  // The father has the right tag but no object, so there is no property map to write to.
  Open(h.parser, RS_BLOCKINFOS, nullptr);
  h.parser.PushEntry(RS_BLOCKINFO, nullptr);
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"BLOCKINFO"); },
      "Bad father for generic property (BLOCKINFO element)");
  izu_ptr<ireElementSpec> bag = h.Element(8);
  // A fresh pair goes on top of the stack, so the father found by the next end tag is the bag and
  // not the empty entry.
  h.parser.PushEntry(RS_BLOCKINFOS, bag.get());
  h.parser.PushEntry(RS_BLOCKINFO, nullptr);
  h.parser.SetPendingName(u"info");
  h.parser.CharacterData(u"x", 1);
  reengine::FaultPlan::FailOn("irePropertyMapSpec::setNamedProperty");
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"BLOCKINFO"); }, "Cannot set CUSTOM property [info=x]");
  h.parser.Clear();
}

TEST_F(DocumentRoad, CellContent) {
  struct Case {
    reSerial::TokenizedForm form;
    // const, urlpic and text give kind 1, formula gives 2, and a missing or unknown type gives 0.
    // A pagemacro is translated and stored as kind 2; when its text cannot be translated, as with
    // a lone backslash, the text is kept unchanged as kind 1.
    const char16_t* type;
    const char16_t* text;
    const char* content;
  } cases[] = {
      {reSerial::PlainForm, nullptr, u"plain", "0,\"plain\""},
      {reSerial::PlainForm, u"const", u"c", "1,\"c\""},
      {reSerial::PlainForm, u"urlpic", u"u", "1,\"u\""},
      {reSerial::PlainForm, u"whatever", u"w", "0,\"w\""},
      {reSerial::PlainForm, u"formula", u"a + b", "2,\"a + b\""},
      {reSerial::ClientForm, u"formula", u"a + b", "2,\"cf:a+b\""},
      {reSerial::ClientForm, u"text", u"a + b", "1,\"a + b\""},
      {reSerial::PlainForm, u"pagemacro", u"Page [page]",
       "2,\"$f301$lPage $f302$f509$f456$f457$\""},
      {reSerial::PlainForm, u"pagemacro", u"\\", "1,\"\\\""},
      {reSerial::PlainForm, u"none", u"", "0,\"\""},
  };
  for (const Case& c : cases) {
    Harness h(c.form);
    izu_ptr<ireElementSpec> cell = h.Element(9);
    Open(h.parser, RS_CONTENT, cell.get());
    h.parser.SetPendingName(c.type);
    h.parser.CharacterData(c.text,
                           static_cast<int32_t>(std::char_traits<char16_t>::length(c.text)));
    h.parser.EndElement(u"CONTENT");
    // The whole dump is compared, so anything else set on the cell would show as well.
    EXPECT_EQ(reengine::Dump(cell.get()), std::string("CELL content=") + c.content + "\n");
    h.parser.Clear();
  }
  // Without a converter a client-form formula is set as it stands.
  Harness h;
  izu_ptr<ireElementSpec> cell = h.Element(9);
  // This parser is built without the harness, and no root is played: its form and version come
  // from the constructor, and CONTENT is the only entry.
  SubParseRSXml bare(reSerial::ClientForm, reSerial::VersionNumber::Of(2, 3));
  bare.PushEntry(RS_CONTENT, cell.get());
  bare.SetPendingName(u"formula");
  bare.CharacterData(u"a + b", 5);
  bare.EndElement(u"CONTENT");
  EXPECT_EQ(reengine::Dump(cell.get()), "CELL content=2,\"a + b\"\n");
  // Refusals; an entry without a cell does nothing.
  Harness client(reSerial::ClientForm);
  Open(client.parser, RS_CONTENT, cell.get());
  client.parser.SetPendingName(u"formula");
  qx4m::SetFailing("convertFormula", true);
  ExpectParseError(
      client.parser, [&] { client.parser.EndElement(u"CONTENT"); },
      "Wrong Client Form Expression in cell");
  // The converter has to work again, or the next end tag would stop at the conversion and not
  // reach setContent. That second attempt also shows that the first refusal left CONTENT open.
  qx4m::ResetFailures();
  reengine::FaultPlan::FailOn("ireCellSpec::setContent");
  ExpectParseError(
      client.parser, [&] { client.parser.EndElement(u"CONTENT"); }, "Can't set content on cell");
  // The refused end tags did not pop the entry, so it is removed by hand before the one without a
  // cell is pushed.
  client.parser.PopEntry();
  client.parser.PushEntry(RS_CONTENT, nullptr);
  client.parser.EndElement(u"CONTENT");
  client.parser.Clear();
}

TEST_F(DocumentRoad, ShapesAndPlugInData) {
  Harness h;
  izu_ptr<ireElementSpec> graph = h.Element(10);
  Open(h.parser, RS_GRAPH, graph.get());
  // The shapes entry has no object; the graph is found in the entry below. With no shapes
  // gathered, the end tag still sets an empty list.
  h.parser.PushEntry(RS_GSHAPES, nullptr);
  h.parser.EndElement(u"GSHAPES");
  EXPECT_EQ(reengine::Dump(graph.get()), "GRAPH shapes=[]\n");
  EXPECT_EQ(h.parser.TopEntry().tag, RS_GRAPH);  // popped once
  h.parser.PushEntry(RS_GSHAPES, nullptr);
  reengine::FaultPlan::FailOn("ireGraphSpec::setShapeList");
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"GSHAPES"); }, "Cannot set list shape");
  // The fault must be gone before the next check, so that its refusal can come only from the
  // father being a bag, which is no graph. Both causes give the same message.
  reengine::FaultPlan::Reset();
  izu_ptr<ireElementSpec> bag = h.Element(8);
  h.parser.PushEntry(RS_BAG, bag.get());
  h.parser.PushEntry(RS_GSHAPES, nullptr);
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"GSHAPES"); }, "Cannot set list shape");
  h.parser.Clear();

  // Plug-in data: the raw content of UIDATA, handed over at the end tag.
  izu_ptr<irePlugInfoSpec> info;
  ASSERT_EQ(h.parser.SpecFactory()->createPlugInfo(info), 0);
  Open(h.parser, RS_PLUGINFO, info.get());
  EventScript s;
  // The tags and attributes inside UIDATA are kept as markup, but the UIDATA tags themselves are
  // not part of the data. The closing PLUGINFO also pops the entry pushed by Open, so the failure
  // check below needs a new one.
  s.start(u"UIDATA")
      .start(u"p", {{u"k", u"v"}})
      .text(u"x")
      .end(u"p")
      .end(u"UIDATA")
      .end(u"PLUGINFO");
  s.run(h.parser);
  EXPECT_EQ(reengine::Dump(info.get()), "PLUGINFO data=\"<p k=\"v\">x</p>\"\n");
  h.parser.PushEntry(RS_PLUGINFO, info.get());
  reengine::FaultPlan::FailOn("irePlugInfoSpec::setData");
  ExpectParseError(
      h.parser, [&] { h.parser.EndElement(u"PLUGINFO"); }, "Cannot set plugin data");
  reengine::FaultPlan::Reset();
  h.parser.PopEntry();
  // An entry without a plug-in object closes quietly: there is nothing to hand the data to.
  h.parser.PushEntry(RS_PLUGINFO, nullptr);
  h.parser.EndElement(u"PLUGINFO");
  h.parser.Clear();
}

TEST_F(DocumentRoad, ReportEndReleasesTheReport) {
  Harness h;
  EventScript s;
  s.startRoot(u"DOCUMENT").start(u"REPORT");
  s.run(h.parser);
  EXPECT_NE(h.parser.Report(), nullptr);
  // Only REPORT is closed, with DOCUMENT still open, so the release is tied to this end tag and
  // not to the end of the document or to Clear.
  h.parser.EndElement(u"REPORT");
  EXPECT_EQ(h.parser.Report(), nullptr);
  h.parser.Clear();
}
