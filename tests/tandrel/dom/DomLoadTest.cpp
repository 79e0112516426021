/*
 * Exercises the ways a DOM root comes into being: loaded from a file, parsed from UTF-16 text in
 * memory, created from a name, or cloned from another root. A typical test presets an error value,
 * opens a log capture before the call so that it sees what the call logs, and then compares the
 * returned root, the error value (0 on success, -1 on refusal) and the captured lines. Two builder
 * functions generate the deeply nested inputs for the limit tests. The tests share the
 * process-wide platform state, so several check that it is closed once their documents are gone.
 */
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <vector>

#include "DomTestSupport.h"

#include <qxtest/loopback.h>
#include <qxtest/tempdir.h>

namespace {

// Repeats the platform check after the last test has run, which also covers the tests that make no
// such check themselves.
class PlatformBalance : public testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(platformTerminated()) << "a DOM platform use was left open";
  }
};
// Registration happens during static initialization, before the tests start. googletest takes
// ownership of the object, so it must not be deleted here.
const auto* const kBalance = testing::AddGlobalTestEnvironment(new PlatformBalance);

}  // namespace

TEST(TandrelDomLoad, MissingFileGivesNullAndLogsNothing) {
  brindle::ScopedLogCapture cap;
  // Starting at 0 makes the later check for -1 prove that the call wrote the value. Tests that
  // expect success often start at -5 for the same reason.
  int err = 0;
  RootPtr r(LoadDOM(fixturePath("no-such-file.xml").c_str(), &err));
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(cap->size(), 0u);
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomLoad, MalformedFileLogsTheFatalLineWithPosition) {
  brindle::ScopedLogCapture cap;
  int err = 0;
  RootPtr r(LoadDOM(fixturePath("malformed.xml").c_str(), &err));
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  ASSERT_EQ(cap->size(), 1u);
  const auto rec = cap->records()[0];
  // Parse errors reported with a position carry these flags. The refusals that begin with "got an
  // error during parsing" are expected with 0x80000000 instead, so the two kinds must stay
  // distinct.
  EXPECT_EQ(rec.flags, 0xA0000000u);
  // Calling rfind with position 0 can match only at the start of the string, so a result of 0
  // means "starts with".
  EXPECT_EQ(rec.utf8().rfind("A fatal error occurred while parsing XML data, line: 4, column: ", 0),
            0u)
      << rec.utf8();
  EXPECT_NE(rec.utf8().find(", msg: "), std::string::npos);
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomLoad, MalformedDataGivesNullAndTheFatalLine) {
  // The column is where the parser gave up: "<a>" fills columns 1 to 3, so its missing end tag is
  // noticed at 4, and in "<b></c>" the wrong name starts at column 6. Entries ending in "column: "
  // pin the line and leave the column open, because the text is searched for as a substring.
  struct Case {
    const char16_t* text;
    const char* line;  // "line: L, column: C"
  } cases[] = {
      {u"<a>", "line: 1, column: 4"},
      {u"<a>\n<b></c>\n</a>", "line: 2, column: 6"},
      {u"<a x='1' x='2'/>", "line: 1, column: "},
      {u"", "line: 1, column: 1"},
      {u"just text", "line: 1, column: 1"},
      {u"<a/><b/>", "line: 1, column: "},
      {u"<a>&undefined;</a>", "line: 1, column: "},
      {u"<a>\u0001</a>", "line: 1, column: "},
  };
  for (const auto& c : cases) {
    brindle::ScopedLogCapture cap;
    int err = 0;
    RootPtr r = loadData(c.text, &err);
    EXPECT_EQ(r, nullptr) << String(c.text);
    EXPECT_EQ(err, -1);
    // Only the first record is examined, so further ones are allowed. The check has to be an
    // ASSERT because records()[0] is read next; a failure leaves the whole test, not just this
    // case.
    ASSERT_GE(cap->size(), 1u) << String(c.text);
    const std::string line = cap->records()[0].utf8();
    EXPECT_EQ(line.rfind("A fatal error occurred while parsing XML data, ", 0), 0u) << line;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
  }
  EXPECT_TRUE(platformTerminated());
}

// The document is well formed but breaks its own DTD, which declares r as EMPTY while it holds
// text. That gives "An error" rather than "A fatal error", yet the load still returns null.
TEST(TandrelDomLoad, ValidationErrorIsAnErrorLine) {
  brindle::ScopedLogCapture cap;
  int err = 0;
  RootPtr r =
      loadFile(writeTemp("validation.xml", u"<!DOCTYPE r [<!ELEMENT r EMPTY>]><r>text</r>"), &err);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  ASSERT_GE(cap->size(), 1u);
  EXPECT_EQ(cap->records()[0].utf8().rfind(
                "An error occurred while parsing XML data, line: 1, column: ", 0),
            0u)
      << cap->records()[0].utf8();
}

TEST(TandrelDomLoad, GatewayReplyFields) {
  int err = -5;
  RootPtr r(LoadDOM(fixturePath("gateway-reply.xml").c_str(), &err));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(nameOf(r.get()), u"response");
  ElemPtr code(r->FindSubElement(u"code"));
  // The expected status is 0, so a start value of -1 shows that GetIntValue really stored
  // something.
  int status = -1;
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->GetIntValue(status));
  EXPECT_EQ(status, 0);
  ElemPtr method(r->FindSubElement(u"startSession"));
  ASSERT_NE(method, nullptr);
  ElemPtr sid(method->FindSubElement(u"sessionId"));
  EXPECT_EQ(textOf(sid.get()), u"S-1234");
  ElemPtr items(method->FindSubElement(u"settings"));
  ListPtr list(items->SelectNodes(u"item"));
  ASSERT_EQ(list->GetCount(), 3);
  // Items are counted from zero, so index 2 is the last of the three.
  ElemPtr third(list->GetItem(2));
  EXPECT_EQ(textOf(third.get()), u"drei \u2014 \u00FC");
}

TEST(TandrelDomLoad, BackslashPathsWork) {
  int err = -5;
  const String p = String(fixturePath("gateway-reply.xml")).replace(u'/', u'\\');
  RootPtr r(LoadDOM(p.c_str(), &err));
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(err, 0);
}

// Files and in-memory data differ here: a file is decoded by its own declaration, while the next
// test shows that data ignores it.
TEST(TandrelDomLoad, FileDeclarationDecidesItsEncoding) {
  int err = -5;
  RootPtr r(LoadDOM(fixturePath("latin1.xml").c_str(), &err));
  ASSERT_NE(r, nullptr);
  String v;
  EXPECT_TRUE(r->GetTextAttribute(u"name", v));
  EXPECT_EQ(v.str(), u"caf\u00E9");
  EXPECT_EQ(textOf(r.get()), u"\u00E9t\u00E9");
}

// If a declared ISO-8859-1 were obeyed, the two UTF-8 bytes of U+00E9 (C3 A9) would come back as
// the two characters U+00C3 U+00A9. The sample also holds a three-byte character and U+1F600,
// which is a surrogate pair in UTF-16 and four bytes in UTF-8.
TEST(TandrelDomLoad, DataIsReadAsUtf8WhateverTheDeclarationSays) {
  for (const char16_t* decl :
       {u"", u"<?xml version=\"1.0\"?>", u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
        u"<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
        u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"}) {
    int err = -5;
    RootPtr r =
        loadData(std::u16string(decl) + u"<r a=\"\u00E9\u4E2D\">Zo\u00EB \U0001F600</r>", &err);
    ASSERT_NE(r, nullptr) << String(decl);
    EXPECT_EQ(err, 0);
    String a;
    EXPECT_TRUE(r->GetTextAttribute(u"a", a));
    EXPECT_EQ(a.str(), u"\u00E9\u4E2D") << String(decl);
    EXPECT_EQ(textOf(r.get()), u"Zo\u00EB \U0001F600") << String(decl);
  }
}

TEST(TandrelDomLoad, UnpairedSurrogateIsRefused) {
  brindle::ScopedLogCapture cap;
  const char16_t text[] = {u'<', u'r', u'>', 0xD800, u'<', u'/', u'r', u'>', 0};
  int err = 0;
  RootPtr r = loadData(text, &err);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  EXPECT_TRUE(cap->contains(u"LoadDOMData got an error during parsing: "));
}

// A file may carry an internal DTD and use its entities; the next test shows that in-memory data
// may not.
TEST(TandrelDomLoad, InternalEntitiesAreReplaced) {
  int err = -5;
  RootPtr r(LoadDOM(fixturePath("internal-dtd.xml").c_str(), &err));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(textOf(r.get()), u"hello world");
}

TEST(TandrelDomLoad, DocumentTypeInDataIsRefused) {
  const std::u16string secret = u"file://" + fixturePath("secret.txt");
  // The cases are an external entity, a declaration that follows a byte order mark, XML
  // declaration, comment and processing instruction, and a harmless internal entity. The second
  // requires the check to look past everything that may precede a DOCTYPE; the third shows that
  // the refusal does not depend on what the DTD contains.
  for (const std::u16string& text : std::vector<std::u16string>{
           u"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY x SYSTEM \"" + secret +
               u"\">]><r>a&x;b</r>",
           u"\uFEFF<?xml version=\"1.0\"?>\n<!-- c --><?pi x?>\n<!DOCTYPE r SYSTEM \"r.dtd\"><r/>",
           u"<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>",
       }) {
    brindle::ScopedLogCapture cap;
    int err = 0;
    RootPtr r = loadData(text, &err);
    EXPECT_EQ(r, nullptr) << String(text);
    EXPECT_EQ(err, -1);
    EXPECT_TRUE(cap->hasExact(
        u"LoadDOMData got an error during parsing: a document type declaration is not "
        u"accepted in XML data",
        0x80000000u));
  }
  // The words alone, in a comment or in content, are no declaration.
  RootPtr comment = loadData(u"<!-- <!DOCTYPE x> --><r>&lt;!DOCTYPE</r>");
  ASSERT_NE(comment, nullptr);
  // The parser turns &lt; into '<' only after markup has been recognised, so the content may read
  // like a declaration without being one.
  EXPECT_EQ(textOf(comment.get()), u"<!DOCTYPE");
}

// The document goes through a file because data with a DOCTYPE is refused earlier, before an
// entity could matter. The reference must end the load with an error, and no log line may carry
// the file's text.
TEST(TandrelDomLoad, ExternalEntityOfAFileIsNotExpanded) {
  const std::u16string secret = u"file://" + fixturePath("secret.txt");
  brindle::ScopedLogCapture cap;
  int err = -5;
  RootPtr r = loadFile(
      writeTemp("external-entity.xml", u"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY x SYSTEM \"" +
                                           secret + u"\">]><r>a&x;b</r>"),
      &err);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  ASSERT_EQ(cap->size(), 1u);
  EXPECT_NE(
      cap->lines()[0].find("A fatal error occurred while parsing XML data, line: 1, column: "),
      std::string::npos);
  EXPECT_NE(cap->lines()[0].find("unable to open external entity"), std::string::npos)
      << cap->lines()[0];
  for (const auto& line : cap->lines())
    EXPECT_EQ(line.find("TOP-SECRET"), std::string::npos) << line;
}

TEST(TandrelDomLoad, ExternalDtdOfAFileIsNotLoaded) {
  const std::u16string dtd = fixturePath("external.dtd");
  brindle::ScopedLogCapture cap;
  int err = 0;
  // The entity is declared only in the external DTD.
  RootPtr r = loadFile(
      writeTemp("external-dtd.xml", u"<!DOCTYPE r SYSTEM \"" + dtd + u"\"><r>&secret;</r>"), &err);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  ASSERT_GE(cap->size(), 1u);
  EXPECT_NE(cap->lines()[0].find("unable to open DTD document"), std::string::npos)
      << cap->lines()[0];
  for (const auto& line : cap->lines())
    EXPECT_EQ(line.find("FROM-EXTERNAL-DTD"), std::string::npos) << line;
  // Nor a DTD on the network: the loopback listener it names sees no connection.
  qxtest::LoopbackListener listener;
  // The root is a bare <r/> that needs nothing from the DTD, so the null result shows that an
  // unopened DTD alone is enough to refuse the document. The URL is widened character by
  // character, which suits plain ASCII.
  const std::string url = listener.Url("/r.dtd");
  RootPtr n = loadFile(
      writeTemp("network-dtd.xml",
                u"<!DOCTYPE r SYSTEM \"" + std::u16string(url.begin(), url.end()) + u"\"><r/>"),
      &err);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(listener.Connections(), 0);
}

// A document whose root holds entity a<levels>: a0 is ten characters, each further level ten
// references to the one below, so the text is 10^(levels+1) characters.
std::u16string nestedEntities(int levels) {
  std::u16string doc = u"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY a0 \"xxxxxxxxxx\">";
  // Each entity refers only to the one declared before it. References inside an entity value stay
  // unexpanded until the entity is used in content, so the document itself stays short. With
  // levels = 1, a1 is ten times &a0; and the root's text is 100 characters; with 0 the loop is
  // skipped and the root uses a0 directly.
  for (int i = 1; i <= levels; ++i) {
    doc += u"<!ENTITY a" + String(i).str() + u" \"";
    for (int k = 0; k < 10; ++k) doc += u"&a" + String(i - 1).str() + u";";
    doc += u"\">";
  }
  return doc + u"]><r>&a" + String(levels).str() + u";</r>";
}

TEST(TandrelDomLoad, EntityExpansionIsBounded) {
  // 1,110 expansions are expanded in full.
  {
    int err = 0;
    RootPtr r = loadFile(writeTemp("laughs-few.xml", nestedEntities(3)), &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(err, 0);
    // Three levels give 10^4 characters. Comparing the full text shows that nothing was cut off
    // below the limit.
    EXPECT_EQ(textOf(r.get()), std::u16string(10000, u'x'));
  }
  // 10^9 references (10 GB of text) stop at the expansion limit, not at the end of memory.
  brindle::ScopedLogCapture cap;
  int err = 0;
  RootPtr r = loadFile(writeTemp("laughs.xml", nestedEntities(9)), &err);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(err, -1);
  ASSERT_GE(cap->size(), 1u);
  EXPECT_NE(cap->lines()[0].find("A fatal error occurred while parsing XML data"),
            std::string::npos)
      << cap->lines()[0];
  // The message must name the expansions, so that a failure for some other reason does not pass
  // for the limit.
  EXPECT_NE(cap->lines()[0].find("entity expansions"), std::string::npos) << cap->lines()[0];
}

// `depth` nested elements; the innermost is empty when `emptyLeaf`.
std::u16string nestedElements(std::size_t depth, bool emptyLeaf) {
  std::u16string x;
  // Each level takes seven characters, "<d>" plus "</d>". This is only a size hint: with the text
  // leaf the result is one character longer.
  x.reserve(depth * 7);
  // The loops start at 1 because the leaf counts as a level: depth 2 with an empty leaf gives
  // <d><e/></d>. A depth of 0 gives the same text as 1.
  for (std::size_t i = 1; i < depth; ++i) x += u"<d>";
  x += emptyLeaf ? u"<e/>" : u"<e>t</e>";
  for (std::size_t i = 1; i < depth; ++i) x += u"</d>";
  return x;
}

TEST(TandrelDomLoad, NestingIsBoundedForDataAndFiles) {
  // The cases sit on both sides of the limit: 10000 levels load and 10001 do not. The empty leaf
  // is tried separately because <e/> must count as a level just like <e>t</e>, while the text
  // inside a leaf adds none. Depth 200000 goes far beyond the limit.
  struct Case {
    std::size_t depth;
    bool emptyLeaf;
    bool fromFile;
    bool loads;
  } cases[] = {
      {10000, false, false, true}, {10000, true, false, true},   {10001, false, false, false},
      {10001, true, false, false}, {200000, true, false, false}, {10000, true, true, true},
      {10001, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.depth << (c.emptyLeaf ? " empty leaf" : "") << (c.fromFile ? " file" : ""));
    brindle::ScopedLogCapture cap;
    int err = 0;
    const std::u16string text = nestedElements(c.depth, c.emptyLeaf);
    RootPtr r = c.fromFile ? loadFile(writeTemp("nested.xml", text), &err) : loadData(text, &err);
    EXPECT_EQ(r != nullptr, c.loads);
    EXPECT_EQ(err, c.loads ? 0 : -1);
    if (c.loads) {
      // The leaf lies 9999 levels below the root, so this relies on FindSubElement searching all
      // descendants, not just direct children.
      ElemPtr leaf(r->FindSubElement(u"e"));
      EXPECT_NE(leaf, nullptr);
    } else {
      // Exactly one record is allowed: the refusal must not be followed by a second line for the
      // same failure.
      ASSERT_EQ(cap->size(), 1u);
      EXPECT_EQ(cap->records()[0].flags, 0x80000000u);
      EXPECT_EQ(cap->records()[0].utf8(),
                std::string(c.fromFile ? "LoadDOM" : "LoadDOMData") +
                    " got an error during parsing: elements nest deeper than 10000 levels");
    }
  }
  // The parser of a refused document is left usable and balanced.
  EXPECT_NE(loadData(u"<r><a/></r>"), nullptr);
  EXPECT_TRUE(platformTerminated());
}

// Only regular files are loaded: a device, a pipe or a folder gives null without a word (and
// without waiting for a writer); a large file parses as it is read.
TEST(TandrelDomLoad, OnlyRegularFilesAreRead) {
  brindle::ScopedLogCapture cap;
  const qxtest::TempDir dir("tandrel-dom-fifo");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each path exists but is no regular file. /dev/zero never reaches an end, and opening a FIFO
  // for reading normally blocks until a writer appears, so a loader that simply opened and read
  // these would hang the test.
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), fifo, dir.path()}) {
    int err = 0;
    EXPECT_EQ(loadFile(String(path.c_str()).str(), &err), nullptr) << path;
    EXPECT_EQ(err, -1);
  }
  EXPECT_EQ(cap->size(), 0u);
  std::u16string large = u"<r>";
  // At roughly 21 characters per element this makes about two million characters.
  for (int i = 0; i < 100000; ++i) large += u"<a n=\"" + String(i).str() + u"\">caf\u00E9</a>";
  large += u"</r>";
  int err = 0;
  RootPtr r = loadFile(writeTemp("large.xml", large), &err);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(r->NumSubElements(), 100000);
  // The root would otherwise live until the end of the test, so it is released before the platform
  // check.
  r.reset();
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomLoad, AttributesOfAnElementAreBounded) {
  // 10000 attributes are still accepted, 10001 are one too many, and 300000 is far beyond the
  // limit.
  for (std::size_t count : {std::size_t{10000}, std::size_t{10001}, std::size_t{300000}}) {
    SCOPED_TRACE(count);
    std::u16string text = u"<r><e";
    // The numbered names a0, a1 and so on keep the attributes distinct; a repeated name would be a
    // fatal XML error and hide the limit being tested.
    for (std::size_t i = 0; i < count; ++i)
      text += u" a" + String(static_cast<int>(i)).str() + u"=\"\"";
    text += u"/></r>";
    brindle::ScopedLogCapture cap;
    int err = 0;
    RootPtr r = loadData(text, &err);
    EXPECT_EQ(r != nullptr, count <= 10000);
    if (!r) {
      ASSERT_EQ(cap->size(), 1u);
      EXPECT_EQ(
          cap->records()[0].utf8(),
          "LoadDOMData got an error during parsing: an element has more than 10000 attributes");
    }
  }
  EXPECT_TRUE(platformTerminated());
}

TEST(TandrelDomLoad, NewDomMakesAnEmptyRoot) {
  int err = -5;
  RootPtr r(NewDOM(u"Session", &err));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(nameOf(r.get()), u"Session");
  EXPECT_EQ(r->NumSubElements(), 0);
  const std::u16string text = serialize(r.get());
  // Only the element is searched for, so the serializer may write other text around it, such as an
  // XML declaration.
  EXPECT_NE(text.find(u"<Session/>"), std::u16string::npos) << String(text);
}

TEST(TandrelDomLoad, NewDomRefusesWhatIsNoName) {
  // "a x='1'" and "a/><b" would become valid-looking markup if the name were pasted into a tag
  // unchecked, and "1abc" fails because an XML name cannot start with a digit.
  for (const char16_t* bad : {u"", u"a b", u"a x='1'", u"a/><b", u"1abc"}) {
    int err = 0;
    RootPtr r(NewDOM(bad, &err));
    EXPECT_EQ(r, nullptr) << String(bad);
    EXPECT_EQ(err, -1);
  }
  int err = 0;
  // Null input gives a null result from all four entry points, so there is no root to hold or
  // release here.
  EXPECT_EQ(NewDOM(nullptr, &err), nullptr);
  EXPECT_EQ(LoadDOMData(nullptr, &err), nullptr);
  EXPECT_EQ(LoadDOM(nullptr, &err), nullptr);
  EXPECT_EQ(NewDOMClone(nullptr, true, &err), nullptr);
  EXPECT_EQ(err, -1);
  RootPtr ok(NewDOM(u"x", nullptr));  // the error argument may be null
  EXPECT_NE(ok, nullptr);
}

TEST(TandrelDomLoad, CloneWithoutChildrenKeepsAttributes) {
  // The source has attributes, a child element and text, so a shallow clone has to keep the first
  // and drop the other two.
  RootPtr src = loadData(u"<cfg a=\"1\" b=\"two\"><child/>text</cfg>");
  ASSERT_NE(src, nullptr);
  int err = -5;
  RootPtr shallow(NewDOMClone(src.get(), false, &err));
  ASSERT_NE(shallow, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(nameOf(shallow.get()), u"cfg");
  EXPECT_EQ(shallow->NumSubElements(), 0);
  // NumSubElements says nothing about the text, so the underlying node is checked for having no
  // children of any kind.
  EXPECT_EQ(shallow->GetNode()->getFirstChild(), nullptr);
  String b;
  EXPECT_TRUE(shallow->GetTextAttribute(u"b", b));
  EXPECT_EQ(b.str(), u"two");

  RootPtr deep(NewDOMClone(src.get(), true, &err));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->NumSubElements(), 1);
  EXPECT_EQ(textOf(deep.get()), u"text");
  // The source contains "temp" nowhere, so a match could only have been added while cloning or
  // serializing.
  EXPECT_EQ(serialize(deep.get()).find(u"temp"), std::u16string::npos);
  // The clone is a document of its own.
  ElemPtr added(deep->AppendNewElement(deep.get(), u"more"));
  // If the two trees shared nodes, the element appended to the clone would raise this count to 2.
  EXPECT_EQ(src->NumSubElements(), 1);
}
