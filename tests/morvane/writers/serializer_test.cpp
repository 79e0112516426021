/*
 * Checks how a DOM tree is turned into indented text and saved as a GB2312 file. Trees come from
 * parsed strings or are built node by node where a parser would alter or refuse the content. The
 * layout is first compared with literal text, then with the DOM library's own indented output. The
 * saving tests then use NodeToIndentedText and EncodeGb2312 to work out the expected bytes. Failed
 * saves must leave no file behind.
 */
#include <gtest/gtest.h>
#include <msxml/msxml.h>

#include <qxtest/databases.h>
#include "bindhelper.h"
#include "common/mxmlfunc.h"

using namespace automation;
using namespace morvane;
using win::ComPtr;

namespace {

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// parse error the document is still returned and the test goes on, already marked as failed.
ComPtr<IXMLDOMDocument2> Load(const char16_t* text) {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(MsxmlCreateDocument(IID_IXMLDOMDocument2, doc.OutVoid()), S_OK);
  win::Bstr b(text);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(b, &ok);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

// Takes a reference of its own for the result, since e releases its reference on return.
ComPtr<IXMLDOMNode> Root(const ComPtr<IXMLDOMDocument2>& doc) {
  ComPtr<IXMLDOMElement> e;
  doc->get_documentElement(e.Out());
  return ComPtr<IXMLDOMNode>::Retain(e.Get());
}

// Sets the text through the DOM, not the parser, so carriage returns and characters that XML
// forbids reach the tree unchanged.
void AppendText(const ComPtr<IXMLDOMDocument2>& doc, IXMLDOMNode* parent, const char16_t* name,
                const char16_t* text) {
  ComPtr<IXMLDOMElement> e;
  win::Bstr n(name), t(text);
  doc->createElement(n, e.Out());
  e->put_text(t);
  ComPtr<IXMLDOMNode> out;
  parent->appendChild(e.Get(), out.Out());
}

TEST(Serializer, Layouts) {
  // An element holding only text stays on one line; other children get a line each, one tab
  // deeper. Attributes use double quotes, single ones if the value has a double quote, and double
  // ones with &quot; if it has both. Text beside elements is trimmed and its tab becomes a space,
  // so "  two\t three  " gives "two  three".
  struct Case {
    const char16_t* xml;
    const char16_t* expected;
  } cases[] = {
      {u"<r><a/><b/><c>text</c></r>", u"<r>\r\n\t<a/>\r\n\t<b/>\r\n\t<c>text</c>\r\n</r>\r\n"},
      {u"<r a='say \"hi\"' b=\"it's\" c='&amp;&lt;&gt;'/>",
       u"<r a='say \"hi\"' b=\"it's\" c=\"&amp;&lt;>\"/>\r\n"},
      {u"<r a=\"&quot;'\"/>", u"<r a=\"&quot;'\"/>\r\n"},
      {u"<r>one<b/>  two\t three  </r>", u"<r>\r\n\tone\r\n\t<b/>\r\n\ttwo  three\r\n</r>\r\n"},
      {u"<r><!--note--><![CDATA[x<y]]></r>",
       u"<r>\r\n\t<!--note-->\r\n\t<![CDATA[x<y]]>\r\n</r>\r\n"},
      {u"<r><x>a &amp; b &lt; c</x></r>", u"<r>\r\n\t<x>a &amp; b &lt; c</x>\r\n</r>\r\n"},
  };
  for (auto& c : cases) {
    auto doc = Load(c.xml);
    EXPECT_EQ(NodeToIndentedText(Root(doc).Get(), 0), c.expected) << ToUtf8(c.xml);
  }
  // A comment holding a carriage return is written without indentation.
  auto doc = Load(u"<r/>");
  // Created through the DOM because a parser would turn the CR LF inside the comment into a plain
  // LF.
  ComPtr<IXMLDOMComment> comment;
  win::Bstr text(u"a\r\nb");
  doc->createComment(text, comment.Out());
  ComPtr<IXMLDOMNode> out;
  Root(doc)->appendChild(comment.Get(), out.Out());
  EXPECT_EQ(NodeToIndentedText(Root(doc).Get(), 1), u"\t<r>\r\n<!--a\r\nb-->\r\n\t</r>\r\n");
}

// The DOM library's own indented layout of a document element is the one NodeToIndentedText
// gives; the library declines trees with other kinds of node.
TEST(Serializer, TheLibrarysIndentedTextIsTheSameLayout) {
  const char16_t* same[] = {
      u"<r><a/><b/><c>text</c></r>",
      u"<r a='say \"hi\"' b=\"it's\" c='&amp;&lt;&gt;'/>",
      u"<r a=\"&quot;'\"/>",
      u"<r>one<b/>  two\t three  </r>",
      u"<r><x>a &amp; b &lt; c</x><y>\u540d\u79f0</y></r>",
      u"<r><s><t><u v='1'>deep</u></t></s></r>",
  };
  for (const char16_t* xml : same) {
    auto doc = Load(xml);
    win::Variant v;
    ASSERT_EQ(doc->getProperty(win::Bstr(u"IndentedText"), &v), S_OK) << ToUtf8(xml);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Bstr(win::BstrView(v.bstrVal)), NodeToIndentedText(Root(doc).Get(), 0))
        << ToUtf8(xml);
  }
  auto built = Load(u"<r/>");
  // Covers a value with outer spaces and a CR LF, which parsing would have changed to LF.
  AppendText(built, Root(built).Get(), u"f", u" a\r\nb ");
  win::Variant v;
  ASSERT_EQ(built->getProperty(win::Bstr(u"IndentedText"), &v), S_OK);
  EXPECT_EQ(Bstr(win::BstrView(v.bstrVal)), NodeToIndentedText(Root(built).Get(), 0));
  auto other = Load(u"<r><!--note--></r>");
  win::Variant none;
  EXPECT_EQ(other->getProperty(win::Bstr(u"IndentedText"), &none), E_FAIL);
}

TEST(Serializer, LineBreaksInValues) {
  auto doc = Load(u"<r/>");
  AppendText(doc, Root(doc).Get(), u"crlf", u"one\r\ntwo");
  AppendText(doc, Root(doc).Get(), u"lf", u"one\ntwo");
  // A CR LF inside a value becomes one space, while a lone LF is kept as it is.
  EXPECT_EQ(NodeToIndentedText(Root(doc).Get(), 0),
            u"<r>\r\n\t<crlf>one two</crlf>\r\n\t<lf>one\ntwo</lf>\r\n</r>\r\n");
}

TEST(Serializer, SavesGb2312WithReferencesAndRefusesTooManyChildren) {
  qxtest::TempDir dir;
  auto doc = Load(u"<r/>");
  // The euro sign and the emoji have no GB2312 code and become decimal references. The emoji is
  // two UTF-16 units but must give the single reference 128512, not one for each half.
  AppendText(doc, Root(doc).Get(), u"v", u"中文€😀·");
  std::string path = dir / "out.xml";
  SaveIndentedXml(doc.Get(), FromUtf8(path));
  std::string bytes = qxtest::ReadFile(path);
  // The middle dot is written as Windows' GB2312 has it (A1A4), which glibc reads as U+30FB.
  EXPECT_EQ(qxtest::FromGb2312(bytes),
            "<?xml version=\"1.0\" "
            "encoding=\"gb2312\"?>\r\n<r>\r\n\t<v>中文&#8364;&#128512;・</v>\r\n</r>\r\n");

  // A character without a code in a name cannot become a reference: the save fails.
  auto named = Load(u"<r><n\u20AC>1</n\u20AC></r>");
  EXPECT_THROW(SaveIndentedXml(named.Get(), FromUtf8(dir / "named.xml")), AutomationError);
  EXPECT_FALSE(std::filesystem::exists(dir / "named.xml"));
  // The encoder itself writes references in attribute values as well as in element text.
  EXPECT_EQ(EncodeGb2312(u"<a b='\u20AC'>\u20AC</a>"), "<a b='&#8364;'>&#8364;</a>");

  auto wide = Load(u"<r/>");
  // 32768 children are one more than a signed 16-bit number can count, and the save answers with
  // Overflow.
  for (int i = 0; i < 32768; ++i) {
    ComPtr<IXMLDOMElement> e;
    win::Bstr n(u"c");
    wide->createElement(n, e.Out());
    ComPtr<IXMLDOMNode> out;
    Root(wide)->appendChild(e.Get(), out.Out());
  }
  try {
    SaveIndentedXml(wide.Get(), FromUtf8(dir / "wide.xml"));
    FAIL() << "saved";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Overflow);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "wide.xml"));
  // The same document was saved above, so the missing folder is the sole cause of this error.
  EXPECT_THROW(SaveIndentedXml(doc.Get(), FromUtf8(dir / "no/such/dir.xml")), AutomationError);
}

// Saving writes the declaration and the indented text the node walk gives, in GB2312, for
// every kind of tree: plain ones written straight from the tree and the others alike.
TEST(Serializer, SavedFileIsTheIndentedTextEncoded) {
  qxtest::TempDir dir;
  // The literal CR LF in one document reaches the tree as LF, while &#xD; in another keeps a real
  // carriage return. Both must come out the same by either route.
  const char16_t* docs[] = {
      u"<r/>",
      u"<r a='say \"hi\"' b=\"it's\" c='&amp;&lt;&gt;' d='\u4e2d\u20ac\U0001F600'><e></e><f>  "
      u"</f></r>",
      u"<r>one<b/>  two\t three  <c>\u4e2d\u6587 \u20ac &amp; &lt; &gt; \U0001F600</c></r>",
      u"<\u4e2d\u6587 \u540d='\u503c'><x>\r\n  a\r\n\r\n b  \r\n</x><y>a\rb\nc</y></\u4e2d\u6587>",
      u"<r><a><b><c>deep</c></b></a><a/></r>",
      u"<r><!--note--><![CDATA[x<y]]><?pi data?></r>",
      u"<r xmlns='urn:a' xmlns:p='urn:p'><p:c p:a='1'>t</p:c></r>",
      u"<r>&#x9;tab&#xD;&#xA;</r>",
  };
  int i = 0;
  for (const char16_t* xml : docs) {
    auto doc = Load(xml);
    std::string path = dir / ("d" + std::to_string(i++) + ".xml");
    SaveIndentedXml(doc.Get(), FromUtf8(path));
    // The expected bytes use the project's own encoder, so this compares the saving path with the
    // node walk. The encoding itself is checked against glibc's table in the GB2312 test above.
    Bstr text = kGb2312Declaration;
    text += u"\r\n";
    text += NodeToIndentedText(Root(doc).Get(), 0);
    EXPECT_EQ(qxtest::ReadFile(path), EncodeGb2312(text)) << ToUtf8(xml);
  }
  // Records built element by element, as the writer builds them.
  auto doc = Load(u"<r/>");
  // Names alternate and every third value is empty: k = 0 gives an empty v, k = 1 a value with a
  // euro sign under the other name. Empty elements and references thus mix in one file.
  for (int k = 0; k < 50; ++k)
    AppendText(doc, Root(doc).Get(), k % 2 ? u"\u540d" : u"v", k % 3 ? u"a\u20acb" : u"");
  std::string path = dir / "records.xml";
  SaveIndentedXml(doc.Get(), FromUtf8(path));
  Bstr text = Bstr(kGb2312Declaration) + u"\r\n" + NodeToIndentedText(Root(doc).Get(), 0);
  EXPECT_EQ(qxtest::ReadFile(path), EncodeGb2312(text));
}

// A value with a character XML cannot hold makes the text unparsable: nothing is written.
TEST(Serializer, UnparsableTextWritesNoFile) {
  qxtest::TempDir dir;
  // The characters are U+001B, U+FFFE and U+001F; the first escape takes in all three digits,
  // "01b". They are put in through the DOM because loadXML would refuse them.
  for (const char16_t* value : {u"a\x01b", u"\uFFFE", u"x\x1Fy"}) {
    auto doc = Load(u"<r/>");
    AppendText(doc, Root(doc).Get(), u"v", value);
    std::string path = dir / "bad.xml";
    EXPECT_THROW(SaveIndentedXml(doc.Get(), FromUtf8(path)), AutomationError);
    EXPECT_FALSE(std::filesystem::exists(path));
    // An empty folder shows that neither the target nor an intermediate file survives the failed
    // save.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a temporary file was left behind";
  }
}

}  // namespace
