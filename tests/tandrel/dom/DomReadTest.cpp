/*
 * Checks what the DOM wrappers read back from parsed XML: text, typed attributes, sub-elements,
 * live node lists and clones. Most tests parse a small literal with loadData, call a getter and
 * compare both its result and its output argument. Outputs are often preset to a marker such as 99
 * or "stale", which tells an output the getter left alone from one it reset. The smart pointers
 * from the support header release the wrappers when a test ends.
 */
#include "DomTestSupport.h"

// The text comes from the first text or CDATA child directly under the element: "<r><e/>abc</r>"
// gives "abc", while text inside <e> is not taken. A lone newline counts as no text, but two
// newlines or a single space are delivered unchanged.
TEST(TandrelDomRead, TextValues) {
  struct Case {
    const char16_t* xml;
    bool ok;
    const char16_t* text;
  } cases[] = {
      {u"<r>\n</r>", false, u""},
      {u"<r><e/>abc</r>", true, u"abc"},
      {u"<r>first<!--c-->second</r>", true, u"first"},
      {u"<r><![CDATA[<raw>]]></r>", true, u"<raw>"},
      {u"<r/>", false, u""},
      {u"<r><e>inner</e></r>", false, u""},
      {u"<r>\n\n</r>", true, u"\n\n"},
      {u"<r> </r>", true, u" "},
      {u"<r>a&amp;b</r>", true, u"a&b"},
  };
  for (const auto& c : cases) {
    RootPtr r = loadData(c.xml);
    ASSERT_NE(r, nullptr) << String(c.xml);
    String out(u"stale");
    EXPECT_EQ(r->GetTextValue(out), c.ok) << String(c.xml);
    // Even a failed read replaces "stale" with an empty string that has a buffer.
    EXPECT_TRUE(out.hasBuffer());
    EXPECT_EQ(out.str(), c.text) << String(c.xml);
  }
  // A text node answers with its own value.
  RootPtr r = loadData(u"<r>own</r>");
  ElemPtr text = NodeWrapper::wrap(r->GetNode()->getFirstChild());
  EXPECT_EQ(textOf(text.get()), u"own");
}

// Blanks around the number are accepted, so " -7 " gives -7, but the rest must be a whole integer:
// "1.5" fails instead of giving 1.
TEST(TandrelDomRead, IntValue) {
  struct Case {
    const char16_t* xml;
    bool ok;
    int value;
  } cases[] = {{u"<r>42</r>", true, 42},
               {u"<r> -7 </r>", true, -7},
               {u"<r>1.5</r>", false, 0},
               {u"<r></r>", false, 0},
               {u"<r>x</r>", false, 0}};
  for (const auto& c : cases) {
    RootPtr r = loadData(c.xml);
    int v = 0;
    EXPECT_EQ(r->GetIntValue(v), c.ok) << String(c.xml);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// The accepted words match in either case, as "TrUe" shows. Nothing is trimmed, so " yes" fails
// although "YES" is accepted.
TEST(TandrelDomRead, BoolAttribute) {
  struct Case {
    const char16_t* value;  // nullptr: attribute absent
    bool ok;
    bool result;
  } cases[] = {{u"YES", true, true},    {u"true", true, true},  {u"1", true, true},
               {u"TrUe", true, true},   {u"0", true, false},    {u"no", true, false},
               {u"FALSE", true, false}, {u"on", false, false},  {u"", false, false},
               {nullptr, false, false}, {u" yes", false, false}};
  for (const auto& c : cases) {
    std::u16string xml = u"<r";
    // A null value builds "<r/>" and an empty one builds <r f=""/>, so a missing and an empty
    // attribute are both tried.
    if (c.value) xml += u" f=\"" + std::u16string(c.value) + u"\"";
    xml += u"/>";
    RootPtr r = loadData(xml);
    ASSERT_NE(r, nullptr);
    // Both starting values are needed: a getter that wrote false on failure would go unnoticed if
    // out only ever started as false.
    for (bool start : {false, true}) {
      bool out = start;
      EXPECT_EQ(r->GetBoolAttribute(u"f", out), c.ok) << String(xml);
      EXPECT_EQ(out, c.ok ? c.result : start) << String(xml);
    }
  }
}

TEST(TandrelDomRead, NumberAttributes) {
  RootPtr r = loadData(
      u"<r i=\"-12\" bad=\"1.5\" empty=\"\" hex=\"0x1F\" hexbad=\"zz\" d=\"2.5e1\" dbad=\"2,5\" "
      u"two=\"640,480\""
      u" one=\"7\" tail=\"a,5\" three=\"1,2,3\" dangling=\"4,\"/>");
  ASSERT_NE(r, nullptr);
  int i = 99;
  EXPECT_TRUE(r->GetIntAttribute(u"i", i));
  EXPECT_EQ(i, -12);
  // Sets the marker again, so that the 0 checked below must have been written by the failing call.
  i = 99;
  EXPECT_FALSE(r->GetIntAttribute(u"bad", i));
  EXPECT_EQ(i, 0);  // reset first
  EXPECT_FALSE(r->GetIntAttribute(u"empty", i));
  EXPECT_FALSE(r->GetIntAttribute(u"absent", i));
  EXPECT_TRUE(r->GetHexIntAttribute(u"hex", i));
  EXPECT_EQ(i, 31);
  EXPECT_FALSE(r->GetHexIntAttribute(u"hexbad", i));
  EXPECT_EQ(i, 0);
  double d = 9;
  EXPECT_TRUE(r->GetDoubleAttribute(u"d", d));
  EXPECT_DOUBLE_EQ(d, 25.0);
  EXPECT_FALSE(r->GetDoubleAttribute(u"dbad", d));
  EXPECT_DOUBLE_EQ(d, 0.0);

  struct Two {
    const char16_t* name;
    bool ok;
    int first, second;
  } two[] = {{u"two", true, 640, 480}, {u"one", true, 7, 0},      {u"tail", false, 0, 5},
             {u"three", true, 1, 3},   {u"dangling", true, 4, 0}, {u"absent", false, 0, 0}};
  // The first number is read from the front and the second from behind the last comma, so "1,2,3"
  // gives 1 and 3. In these cases the result follows the first number alone: "4," succeeds with 4
  // and 0, while "a,5" fails but still delivers the 5.
  for (const auto& c : two) {
    int a = 99, b = 99;
    EXPECT_EQ(r->GetTwoIntAttribute(c.name, a, b), c.ok) << String(c.name);
    EXPECT_EQ(a, c.first) << String(c.name);
    EXPECT_EQ(b, c.second) << String(c.name);
  }
}

TEST(TandrelDomRead, TextAndTimeAttributes) {
  RootPtr r = loadData(
      u"<r p=\"C:\\dir\\f.txt\" e=\"\" slash=\"2024/02/29 13:45\" ansi=\"86400\""
      u" badslash=\"2024/02/30\" word=\"soon\"/>");
  String v(u"x");
  EXPECT_TRUE(r->GetPathAttribute(u"p", v));
  EXPECT_EQ(v.str(), u"C:\\dir\\f.txt");
  EXPECT_TRUE(r->GetTextAttribute(u"e", v));  // an empty value is delivered
  EXPECT_EQ(v.str(), u"");
  v = String(u"keep");
  EXPECT_FALSE(r->GetTextAttribute(u"absent", v));
  EXPECT_EQ(v.str(), u"keep");

  brindle::Timestamp t;
  // A time without seconds gets 00 for them.
  EXPECT_TRUE(r->GetTimeAttribute(u"slash", t));
  EXPECT_EQ(t.toString().str(), u"2024/02/29 13:45:00");
  // A bare number is taken as ANSI time.
  EXPECT_TRUE(r->GetTimeAttribute(u"ansi", t));
  EXPECT_EQ(t.getANSITime(), 86400);
  // 30 February is refused, not rolled over into March.
  EXPECT_FALSE(r->GetTimeAttribute(u"badslash", t));
  EXPECT_FALSE(r->GetTimeAttribute(u"word", t));
  EXPECT_FALSE(r->GetTimeAttribute(u"e", t));
  EXPECT_EQ(t.getANSITime(), 86400);  // not reset by failures

  // A text node has no attributes.
  RootPtr withText = loadData(u"<r>t</r>");
  ElemPtr text = NodeWrapper::wrap(withText->GetNode()->getFirstChild());
  EXPECT_FALSE(text->GetTextAttribute(u"x", v));
}

TEST(TandrelDomRead, SubElements) {
  RootPtr r = loadData(u"<r>text<a/><!--c--><b><deep/></b>tail<c/></r>");
  ASSERT_EQ(r->NumSubElements(), 3);
  String name(u"stale");
  ElemPtr b(r->GetSubElement(1, name));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(name.str(), u"b");
  EXPECT_EQ(b->NumSubElements(), 1);
  // 3 is the first index past the end. A bad index also empties the name.
  for (int bad : {-1, 3, 1000}) {
    name = String(u"stale");
    EXPECT_EQ(r->GetSubElement(bad, name), nullptr) << bad;
    EXPECT_EQ(name.str(), u"");
  }
  ElemPtr deep(r->FindSubElement(u"deep"));  // a grandchild
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(nameOf(deep.get()), u"deep");
  EXPECT_EQ(r->FindSubElement(u"none"), nullptr);
  ElemPtr text = NodeWrapper::wrap(r->GetNode()->getFirstChild());
  EXPECT_EQ(text->FindSubElement(u"a"), nullptr);
  EXPECT_EQ(text->SelectNodes(u"a"), nullptr);
}

TEST(TandrelDomRead, SelectNodesIsLive) {
  RootPtr r = loadData(u"<r><item/><g><item/></g><other/></r>");
  ListPtr items(r->SelectNodes(u"item"));
  // "*" matches the elements at every depth but not r itself: item, g, the nested item and other
  // make 4.
  ListPtr all(r->SelectNodes(u"*"));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->GetCount(), 2);
  EXPECT_EQ(all->GetCount(), 4);
  EXPECT_EQ(items->GetItem(2), nullptr);
  EXPECT_EQ(items->GetItem(-1), nullptr);
  ElemPtr added(r->AppendNewElement(r.get(), u"item"));
  EXPECT_EQ(items->GetCount(), 3);
  ElemPtr last(items->GetItem(2));
  EXPECT_EQ(last->GetNode(), added->GetNode());

  TvDomElementList copy(*items);
  // Release only empties the list object. ListPtr still owns it, so it can be asked again below.
  items->Release();
  EXPECT_EQ(items->GetCount(), 0);
  EXPECT_EQ(items->GetItem(0), nullptr);
  EXPECT_EQ(copy.GetCount(), 3);  // a copy keeps its own reference
  TvDomElementList empty;
  EXPECT_EQ(empty.GetCount(), 0);
  empty = copy;
  EXPECT_EQ(empty.GetCount(), 3);
}

TEST(TandrelDomRead, CloneElement) {
  RootPtr r = loadData(u"<r><a x=\"1\"><b/></a></r>");
  ElemPtr a(r->FindSubElement(u"a"));
  ElemPtr shallow(a->CloneElement(false));
  ElemPtr deep(a->CloneElement(true));
  EXPECT_EQ(shallow->NumSubElements(), 0);
  EXPECT_EQ(deep->NumSubElements(), 1);
  // A clone belongs to the same document but has no parent until it is attached.
  EXPECT_EQ(shallow->GetNode()->getParentNode(), nullptr);
  EXPECT_EQ(shallow->GetNode()->getOwnerDocument(), r->GetNode()->getOwnerDocument());
  String x;
  EXPECT_TRUE(shallow->GetTextAttribute(u"x", x));
  // A clone can be attached elsewhere.
  ElemPtr root(r->AppendChildElement(deep.release()));
  EXPECT_EQ(r->NumSubElements(), 2);
}
