// Style properties from attribute texts: the none/noinherit rules, deserialisation by the
// property's definition, colours from components or one text, and the tolerant form.
#include <set>

#include "harness.h"

using doctest::DocumentRoad;
using doctest::Harness;
using doctest::NewMap;

namespace {
// A negative result from getProperty becomes "(unset)", which keeps a property that was not
// written apart from one holding the no-inherit marker, printed as "noinherit".
std::string Value(irePropertyMapSpec* map, int32_t id) {
  reAny v;
  if (map->getProperty(id, v) < 0) return "(unset)";
  return reengine::FormatValue(v);
}
}  // namespace

// Tells the two paths of SetStyleProperty apart by counting definition lookups: a property that
// reads "none" itself goes through its definition, any other gets the no-inherit marker without
// one.
TEST_F(DocumentRoad, NoneAndNoinheritMatrix) {
  Harness h;
  auto map = NewMap(h);
  // The ids for which "none" is handed to the definition; every other id in the loop must store
  // the marker instead.
  const std::set<int32_t> takesNone = {6, 16, 19, 22, 25, 47, 53, 57, 59, 103, 105};
  for (int32_t id = -1; id <= 120; ++id) {
    // Reset for each id, so that the count below belongs to this id alone.
    reengine::FaultPlan::Reset();
    // The exception is dropped on purpose: the question is whether the definition was asked for,
    // and that lookup is counted even when the text is refused afterwards.
    try {
      h.parser.SetStyleProperty(map.get(), RS_BORDER, id, u"none");
    } catch (const reParseException&) {
      // a definition that does not read "none", or no definition at all
    }
    const bool asked = reengine::FaultPlan::Calls("irePropertyMapSpec::getPropertyDefinition") == 1;
    EXPECT_EQ(asked, takesNone.count(id) == 1) << id;
    if (!asked) {
      EXPECT_EQ(Value(map.get(), id), "noinherit") << id;
    }
  }
  // The definitions of these read "none" as a value of their own.
  EXPECT_EQ(Value(map.get(), 16), "borderstyle(0)");
  EXPECT_EQ(Value(map.get(), 53), "int(0)");
  EXPECT_EQ(Value(map.get(), 47), "duplicate(0)");

  // A null text and "noinherit" never ask for a definition, whatever the property.
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"noinherit"}) {
    reengine::FaultPlan::Reset();
    // Mixes ids that take "none" (16 and 53) with ids that do not (5, 52 and 110), since both
    // texts must bypass the definition for either kind.
    for (int32_t id : {5, 16, 52, 53, 110}) {
      // Several of these ids already hold a value from the loop above or from the previous text.
      // Without the removal an old marker could satisfy the check.
      map->removeProperty(id);
      h.parser.SetStyleProperty(map.get(), RS_FONT, id, text);
      EXPECT_EQ(Value(map.get(), id), "noinherit") << id;
    }
    // The reset stands before the inner loop, so this zero covers the five ids together.
    EXPECT_EQ(reengine::FaultPlan::Calls("irePropertyMapSpec::getPropertyDefinition"), 0);
  }
}

TEST_F(DocumentRoad, StylePropertyTexts) {
  Harness h;
  auto map = NewMap(h);
  // The same call yields a border style for id 16 and an int for id 54: the type comes from the
  // property's definition, not from the caller.
  h.parser.SetStyleProperty(map.get(), RS_BORDER, 16, u"solid");
  EXPECT_EQ(Value(map.get(), 16), "borderstyle(1)");
  h.parser.SetStyleProperty(map.get(), RS_FONT, 54, u"12");
  EXPECT_EQ(Value(map.get(), 54), "int(12)");
  // Comparison is case-sensitive: "None" is an ordinary text, which the definition refuses.
  ExpectParseError(
      h.parser, [&] { h.parser.SetStyleProperty(map.get(), RS_FONT, 54, u"None"); },
      "Could not deserialize property value");
  // The exception text does not say which value was refused; the log line does, so both are
  // compared.
  EXPECT_EQ(Trace("Error").back(),
            "**ERROR:virezi:Failed to deserialize property value=None [kresubparserRS.cpp;1735]");
  EXPECT_EQ(Value(map.get(), 54), "int(12)");  // earlier values stay
  ExpectParseError(
      h.parser, [&] { h.parser.SetStyleProperty(map.get(), RS_FONT, 999, u"x"); },
      "Failed to get prperty definition");
  EXPECT_EQ(
      Trace("Error").back(),
      "**ERROR:virezi:Failed to get property definition for propid=999 [kresubparserRS.cpp;1735]");
  // Id and text are ordinary here, which leaves the null map as the only cause of the refusal.
  ExpectParseError(
      h.parser, [&] { h.parser.SetStyleProperty(nullptr, RS_FONT, 52, u"1"); },
      "Unexpected NULL pointer on property map.");
}

TEST_F(DocumentRoad, TolerantFormGoesOnWhereOthersThrow) {
  for (auto form : {reSerial::PlainForm, reSerial::ClientForm, reSerial::TolerantForm}) {
    // The plan outlives the harness, so calls and failures of the previous form are cleared before
    // the next one starts.
    reengine::FaultPlan::Reset();
    Harness h(form);
    auto map = NewMap(h);
    // Only the first setProperty call fails; the second one further down has to succeed.
    reengine::FaultPlan::FailOn("irePropertyMapSpec::setProperty", 1);
    // Errors are compared as a difference, so the check does not depend on the list being empty at
    // this point.
    const size_t before = h.parser.SignalledErrors().size();
    bool threw = false;
    try {
      h.parser.SetStyleProperty(map.get(), RS_FONT, 52, u"9");
    } catch (const reParseException& e) {
      threw = true;
      EXPECT_EQ(e.code(), doctest::kFail);
    }
    // The plain and client forms throw, the tolerant one returns. The error is signalled in all
    // three.
    EXPECT_EQ(threw, form != reSerial::TolerantForm) << form;
    ASSERT_EQ(h.parser.SignalledErrors().size(), before + 1);
    EXPECT_EQ(h.parser.LastError(), "Unable to set standard property");
    EXPECT_TRUE(Trace("Error").empty());  // signalled, not logged
    // The next attribute is processed.
    h.parser.SetStyleProperty(map.get(), RS_FONT, 16, u"solid");
    EXPECT_EQ(Value(map.get(), 16), "borderstyle(1)");
    EXPECT_EQ(Value(map.get(), 52), "(unset)");
  }
}

// Components win over RGB as soon as one is present, and missing ones count as 0: G=16 alone gives
// #001000, and B=0 beside RGB="none" gives black. Components must lie in 0 to 255, so 256 and -1
// are refused.
TEST_F(DocumentRoad, ColourRules) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> atts;
    int32_t id;
    const char* value;    // the value set, "(unset)" when nothing was set
    const char* message;  // null: no failure
  } cases[] = {
      {{{u"G", u"16"}}, 5, "color(#001000)", nullptr},
      {{{u"R", u"255"}, {u"G", u"128"}, {u"B", u"0"}}, 5, "color(#FF8000)", nullptr},
      {{{u"R", u"1"}, {u"G", u"2"}, {u"B", u"3"}, {u"RGB", u"#ffffff"}},
       5,
       "color(#010203)",
       nullptr},
      {{{u"B", u"0"}, {u"RGB", u"none"}}, 5, "color(#000000)", nullptr},
      {{{u"RGB", u"#AbCdEf"}}, 15, "color(#ABCDEF)", nullptr},
      {{{u"RGB", u"none"}}, 6, "noinherit", nullptr},  // also for a property that takes none
      {{{u"RGB", u"noinherit"}}, 16, "noinherit", nullptr},
      {{{u"rgb", u"#000000"}}, 5, "(unset)", nullptr},
      {{}, 5, "(unset)", nullptr},
      {{{u"R", u"256"}}, 5, "(unset)", "Invalid R, G a,d/or B values"},
      {{{u"R", u"0"}, {u"B", u"-1"}}, 5, "(unset)", "Invalid R, G a,d/or B values"},
      {{{u"RGB", u""}}, 5, "(unset)", "Unable to deserialize color"},
      {{{u"RGB", u"red"}}, 5, "(unset)", "Unable to deserialize color"},
  };
  for (const Case& c : cases) {
    Harness h;
    auto map = NewMap(h);
    std::vector<ZuXmlAttributeValue> atts;
    // Only pointers are stored, and they point into the strings of the case table. The loop
    // variable must stay a reference: a copy would die with each turn and leave the pointers
    // dangling.
    for (const auto& a : c.atts) atts.push_back({a.first.c_str(), a.second.c_str()});
    // The list carries no length; the pair of nulls ends it. For the case without attributes it is
    // the only entry.
    atts.push_back({nullptr, nullptr});
    reengine::FaultPlan::Reset();
    if (c.message)
      ExpectParseError(
          h.parser, [&] { h.parser.SetColorProperty(map.get(), RS_BACKGROUND, atts.data(), c.id); },
          c.message);
    else
      h.parser.SetColorProperty(map.get(), RS_BACKGROUND, atts.data(), c.id);
    EXPECT_EQ(Value(map.get(), c.id), c.value) << c.atts.size();
    // An unset value alone could also come from a failed write. The zero count shows that the
    // colour is turned down, or found absent, before the map is touched.
    if (std::string(c.value) == "(unset)") {
      EXPECT_EQ(reengine::FaultPlan::Calls("irePropertyMapSpec::setProperty"), 0);
    }
  }
  // A refused colour throws in every form; a null map is refused.
  Harness h(reSerial::TolerantForm);
  auto map = NewMap(h);
  const ZuXmlAttributeValue rgb[] = {{u"RGB", u"#123456"}, {nullptr, nullptr}};
  reengine::FaultPlan::FailOn("irePropertyMapSpec::setProperty");
  // Unlike SetStyleProperty, which only signals a refused setProperty in the tolerant form,
  // SetColorProperty throws here too.
  ExpectParseError(
      h.parser, [&] { h.parser.SetColorProperty(map.get(), RS_FONT, rgb, 7); },
      "Unable to set color");
  ExpectParseError(
      h.parser, [&] { h.parser.SetColorProperty(nullptr, RS_FONT, rgb, 7); },
      "Unexpected NULL pointer on property map.");
}
