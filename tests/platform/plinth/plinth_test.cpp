/*
 * Checks the helpers that reSubParser gives to element parsers: the test of an element's allowed
 * parents and the readers for string, number and keyword attributes. Probe fills in the abstract
 * methods and lets a test set the current tag and its father directly, so no XML is parsed. The
 * helpers are then called with attribute arrays that end in a null name. The tests look both at
 * what is returned or thrown and at the error text the parser keeps, so a new Probe or a clearing
 * of the errors separates one check from the next.
 */
#include <gtest/gtest.h>

#include "plinth/reSubParser.h"

namespace {
// A sub-parser whose open element is set by the test.
class Probe : public reSubParser {
 public:
  int32_t GetRootTags(std::vector<const char16_t*>& l) override {
    l = {u"R"};
    return 0;
  }
  int32_t Initialize(TessaroTools::tqCompositeQuillet&) override { return 0; }
  void StartElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndElement(const char16_t*) override {}
  void CharacterData(const char16_t*, int32_t) override {}
  void StartRootElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndRootElement(const char16_t*, izu_ptr<itqXmlElement>&) override {}
  void ParsedIzuElement(const izu_ptr<itqXmlElement>&) override {}
  // Only tags 1 and 2 have names. Any other tag gives an empty string, which shows in the error
  // texts checked below.
  const char16_t* GetTagName(int32_t t) override { return t == 1 ? u"ONE" : t == 2 ? u"TWO" : u""; }
  int32_t GetCurrentTag() override { return father; }
  void SetCurrent(int32_t t) { m_currentTag = t; }
  int32_t Current() const { return m_currentTag; }
  int32_t father = 0;
};

// The entry with the null name ends the table, and its value, 7, is the result when no keyword
// fits.
const MOSK::s_keywordtype kYesNo[3] = {{u"no", 0}, {u"yes", 1}, {nullptr, 7}};
// Each value serves one case: " 42" has a leading space, "x1" has no number at its start,
// 99999999999 does not fit in 32 bits, "2.5mm" has text after the number, and "maybe" is not in
// the keyword table.
const ZuXmlAttributeValue kAtts[] = {{u"S", u"text"},          {u"I", u" 42"},    {u"BAD", u"x1"},
                                     {u"BIG", u"99999999999"}, {u"F", u"2.5mm"},  {u"K", u"yes"},
                                     {u"U", u"maybe"},         {nullptr, nullptr}};
}  // namespace

TEST(ReSubParser, FatherMustBeSignalsAndThrows) {
  Probe p;
  p.SetCurrent(1);
  p.father = 2;
  EXPECT_NO_THROW(p.FatherMustBe({3, 2}));
  p.father = 5;
  try {
    // The father is 5, which stands after the 0 and so is never reached.
    p.FatherMustBe({2, 0, 5});  // the list ends at the first 0
    FAIL();
  } catch (const reParseException& e) {
    EXPECT_EQ(e.code(), static_cast<int32_t>(0x80004005));
  }
  // The text ends after "of " because Probe has no name for tag 5.
  EXPECT_EQ(p.LastError(), "Element ONE cannot be a child of ");
  // Just one error is kept: the accepted call before it signalled none.
  EXPECT_EQ(p.SignalledErrors().size(), 1u);
  p.Clear();
  EXPECT_EQ(p.Current(), 0);
}

TEST(ReSubParser, AttributeReaders) {
  Probe p;
  p.SetCurrent(2);
  bool found = false;
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"S", kAtts, &found)), u"text");
  EXPECT_TRUE(found);
  EXPECT_EQ(reSubParser::FindAttribute(u"s", kAtts, &found), nullptr);  // names are case-sensitive
  EXPECT_FALSE(found);
  EXPECT_EQ(p.FindAttributeInt(u"I", kAtts, -1, found), 42);
  EXPECT_EQ(p.FindAttributeInt(u"none", kAtts, -1, found), -1);
  EXPECT_FALSE(found);
  // The reading stops at the first character that is not part of the number, so the unit is
  // ignored.
  EXPECT_DOUBLE_EQ(p.FindAttributeFloat(u"F", kAtts, 0, found), 2.5);
  EXPECT_THROW(p.FindAttributeInt(u"BAD", kAtts, 0, found), reParseException);
  EXPECT_THROW(p.FindAttributeInt(u"BIG", kAtts, 0, found), reParseException);
  ucs2string s(u"preset");
  // A missing optional attribute leaves the variable alone, so the caller sets its default
  // beforehand. The integer form below does the same with 5.
  p.FindOptionalAttributeStr(u"none", kAtts, 2, s);
  EXPECT_EQ(s.view(), u"preset");
  p.FindOptionalAttributeStr(u"S", kAtts, 2, s);
  EXPECT_EQ(s.view(), u"text");
  int32_t i = 5;
  p.FindOptionalAttributeInt(u"none", kAtts, 2, i);
  EXPECT_EQ(i, 5);
  p.ClearSignalledErrors();
  EXPECT_THROW(p.FindRequiredAttributeStr(u"MISSING", kAtts, 2, s), reParseException);
  EXPECT_EQ(p.LastError(), "Missing mandatory attribute: TWO@MISSING");
  p.FindRequiredAttributeInt(u"I", kAtts, 2, i);
  EXPECT_EQ(i, 42);
}

TEST(ReSubParser, FatherListsOfAnyLength) {
  Probe p;
  p.SetCurrent(1);
  // 21 is used because it can stand in the twentieth place or the twenty-first, on either side of
  // the limit.
  p.father = 21;
  // the first 20 tokens count
  EXPECT_NO_THROW(
      p.FatherMustBe({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21}));
  // The father is in the list, but as its twenty-first token, so it is not looked at and the call
  // throws.
  EXPECT_THROW(
      p.FatherMustBe({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}),
      reParseException);
  EXPECT_THROW(p.FatherMustBe({}), reParseException);
  const int32_t list[] = {4, 21, 0};
  EXPECT_NO_THROW(p.FatherMustBe(list));
  // A null list allows no father, just like an empty one.
  EXPECT_THROW(p.FatherMustBe(static_cast<const int32_t*>(nullptr)), reParseException);
  p.father = 2;
  // The leading 0 ends the list at once, though the father, 2, follows it.
  EXPECT_THROW(p.FatherMustBe({0, 2}), reParseException);
  EXPECT_EQ(p.LastError(), "Element ONE cannot be a child of TWO");
}

TEST(ReSubParser, AttributeNamesMatchWhole) {
  // Holds a name given twice, a name that is the beginning of another, an empty name, a null value
  // and a name outside ASCII.
  const ZuXmlAttributeValue atts[] = {{u"WIDTH", u"1"},     {u"W", u"2"},       {u"", u"3"},
                                      {u"HEIGHT", nullptr}, {u"w\u00e9", u"4"}, {u"WIDTH", u"5"},
                                      {nullptr, nullptr}};
  bool found = false;
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"WIDTH", atts, &found)),
            u"1");  // the first one
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"W", atts)), u"2");
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"", atts)), u"3");
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"w\u00e9", atts)), u"4");
  EXPECT_EQ(std::u16string(reSubParser::FindAttribute(u"HEIGHT", atts, &found)),
            u"");  // no value reads as empty
  EXPECT_TRUE(found);
  // Neither a shorter nor a longer name matches WIDTH. found is set back to false after the
  // earlier hit, so it can be reused from call to call.
  EXPECT_EQ(reSubParser::FindAttribute(u"WID", atts, &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(reSubParser::FindAttribute(u"WIDTHS", atts, &found), nullptr);
  EXPECT_EQ(reSubParser::FindAttribute(u"w", atts, &found), nullptr);
  // A null name or a null array is simply not found, although the array does hold an attribute
  // with an empty name.
  EXPECT_EQ(reSubParser::FindAttribute(nullptr, atts, &found), nullptr);
  EXPECT_EQ(reSubParser::FindAttribute(u"W", nullptr, &found), nullptr);
  EXPECT_FALSE(found);
  Probe p;
  p.SetCurrent(2);
  // The leading blanks and the tab are skipped. "2.5.1" is read up to its second point, while
  // 1e999 is too large for a double and the empty value has no number at all.
  const ZuXmlAttributeValue numbers[] = {{u"A", u"  -12"},  {u"B", u"\t3.75"}, {u"C", u"1e2"},
                                         {u"D", u"1e999"},  {u"E", u""},       {u"F", u"2.5.1"},
                                         {nullptr, nullptr}};
  EXPECT_EQ(p.FindAttributeInt(u"A", numbers, 0, found), -12);
  EXPECT_DOUBLE_EQ(p.FindAttributeFloat(u"B", numbers, 0, found), 3.75);
  EXPECT_DOUBLE_EQ(p.FindAttributeFloat(u"C", numbers, 0, found), 100.0);
  EXPECT_DOUBLE_EQ(p.FindAttributeFloat(u"F", numbers, 0, found), 2.5);
  p.ClearSignalledErrors();
  EXPECT_THROW(p.FindAttributeFloat(u"D", numbers, 0, found), reParseException);
  EXPECT_EQ(p.LastError(), "Invalid number value for attribute TWO@D: 1e999");
  EXPECT_THROW(p.FindAttributeFloat(u"E", numbers, 0, found), reParseException);
  EXPECT_EQ(p.LastError(), "Invalid number value for attribute TWO@E: ");
  EXPECT_EQ(p.FindAttributeInt(u"B", numbers, 0, found), 3);  // a number at the start is read
  EXPECT_THROW(p.FindAttributeInt(u"E", numbers, 0, found), reParseException);
  EXPECT_EQ(p.LastError(), "Invalid integer value for attribute TWO@E: ");
}

TEST(ReSubParser, KeywordReaders) {
  Probe p;
  EXPECT_EQ(p.FindKeywordType(u"K", kAtts, 3, kYesNo), 1);
  EXPECT_EQ(p.FindKeywordType(u"none", kAtts, 3, kYesNo), 7);
  // An unknown keyword gives 7, the same as a missing attribute, so this reader does not tell the
  // two apart.
  EXPECT_EQ(p.FindKeywordType(u"U", kAtts, 3, kYesNo), 7);
  int16_t t = -5;
  // The optional form does tell them apart: false with t untouched when the attribute is missing,
  // true with the fallback 7 when its value is unknown.
  EXPECT_FALSE(p.FindOptionalKeywordType(u"none", kAtts, 3, kYesNo, t));
  EXPECT_EQ(t, -5);
  EXPECT_TRUE(p.FindOptionalKeywordType(u"U", kAtts, 3, kYesNo, t));
  EXPECT_EQ(t, 7);
}
