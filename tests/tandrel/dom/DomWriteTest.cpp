/*
 * Checks the writing side of the DOM wrappers: setting attributes and text, adding and removing
 * elements, and turning the tree into a string or a file. Tests change a parsed or new document,
 * then read it back through the getters, the raw Xerces nodes or the written bytes. Failures come
 * in two forms, an exception from the DOM or a false or -1 result, usually with a log line. Where
 * log lines are checked, a ScopedLogCapture is in place before the failing call.
 */
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "DomTestSupport.h"

#include <qxtest/files.h>

namespace {

std::string tempPath(const char* name) { return testing::TempDir() + name; }

}  // namespace

TEST(TandrelDomWrite, AttributeWriters) {
  RootPtr r = loadData(u"<r/>");
  EXPECT_TRUE(r->SetTextAttribute(u"t", u"v"));
  EXPECT_TRUE(r->SetIntAttribute(u"i", -42));
  EXPECT_TRUE(r->SetTwoIntAttribute(u"two", 3, -4));
  EXPECT_TRUE(r->SetBoolAttribute(u"yes", true));
  EXPECT_TRUE(r->SetBoolAttribute(u"no", false));
  String v;
  r->GetTextAttribute(u"i", v);
  EXPECT_EQ(v.str(), u"-42");
  r->GetTextAttribute(u"two", v);
  EXPECT_EQ(v.str(), u"3,-4");
  int a, b;
  EXPECT_TRUE(r->GetTwoIntAttribute(u"two", a, b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, -4);
  bool f = false;
  EXPECT_TRUE(r->GetBoolAttribute(u"yes", f));
  EXPECT_TRUE(f);
  EXPECT_TRUE(r->GetBoolAttribute(u"no", f));
  EXPECT_FALSE(f);
  EXPECT_TRUE(r->RemoveAttribute(u"t"));
  EXPECT_FALSE(r->GetTextAttribute(u"t", v));
  // Removing an attribute that is not there counts as success, while the same call on a text node
  // gives false.
  EXPECT_TRUE(r->RemoveAttribute(u"never-there"));

  // On a text node the writers do nothing.
  RootPtr t = loadData(u"<r>text</r>");
  ElemPtr text = NodeWrapper::wrap(t->GetNode()->getFirstChild());
  // The result is true although nothing is written, so callers cannot learn from it that the node
  // takes no attributes. The serialized text below shows that no attribute appeared.
  EXPECT_TRUE(text->SetTextAttribute(u"x", u"y"));
  EXPECT_FALSE(text->RemoveAttribute(u"x"));
  EXPECT_EQ(serialize(t.get()).find(u"x="), std::u16string::npos);
}

// A bad or null name raises the DOM exception where something would be created or set. Removing,
// reading or finding with a null name only gives false or null.
TEST(TandrelDomWrite, InvalidNamesRaiseTheDomException) {
  RootPtr r = loadData(u"<r><a/></r>");
  EXPECT_THROW(r->SetTextAttribute(u"1bad", u"v"), xercesc::DOMException);
  EXPECT_THROW(r->AppendNewElement(r.get(), u"bad name"), xercesc::DOMException);
  EXPECT_THROW(r->AppendNewElement(r.get(), nullptr), xercesc::DOMException);
  EXPECT_THROW(r->SetTextAttribute(nullptr, u"v"), xercesc::DOMException);
  EXPECT_FALSE(r->RemoveAttribute(nullptr));
  String v;
  EXPECT_FALSE(r->GetTextAttribute(nullptr, v));
  EXPECT_EQ(r->FindSubElement(nullptr), nullptr);
  RootPtr other = loadData(u"<o><x/></o>");
  // The reference node is no child of r, so there is no place to insert before it and the DOM
  // answers NOT_FOUND_ERR.
  ElemPtr foreign(other->FindSubElement(u"x"));
  try {
    ElemPtr e(r->InsertNewElement(r.get(), u"n", foreign.get()));
    ADD_FAILURE() << "no exception";
  } catch (const xercesc::DOMException& e) {
    EXPECT_EQ(e.code, xercesc::DOMException::NOT_FOUND_ERR);
  }
  // Only <a/> is left, so none of the failed calls attached a half-made element.
  EXPECT_EQ(r->NumSubElements(), 1);
}

TEST(TandrelDomWrite, AppendInsertRemove) {
  RootPtr r = loadData(u"<r><a/><b/></r>");
  ASSERT_EQ(r->NumSubElements(), 2);
  ElemPtr c(r->AppendNewElement(r.get(), u"c"));
  EXPECT_EQ(r->NumSubElements(), 3);
  String name;
  ElemPtr last(r->GetSubElement(2, name));
  EXPECT_EQ(name.str(), u"c");

  ElemPtr b(r->FindSubElement(u"b"));
  // A reference element puts the new one just before it, and a null reference puts it at the
  // front. From a;b;c this gives a;x;b;c and then first;a;x;b;c.
  ElemPtr beforeB(r->InsertNewElement(r.get(), u"x", b.get()));
  ElemPtr front(r->InsertNewElement(r.get(), u"first", nullptr));
  EXPECT_EQ(r->NumSubElements(), 5);
  std::u16string order;
  for (int i = 0; i < r->NumSubElements(); ++i) {
    ElemPtr e(r->GetSubElement(i, name));
    order += name.str() + u";";
  }
  EXPECT_EQ(order, u"first;a;x;b;c;");

  // Insert into an element without children puts it at the end.
  ElemPtr inC(c->InsertNewElement(r.get(), u"only", nullptr));
  // The new element goes under c, the object the method was called on, and not under r, which is
  // passed as the first argument.
  EXPECT_EQ(c->NumSubElements(), 1);

  // Remove frees the given wrapper (ASan would see a leak or a double free otherwise).
  EXPECT_TRUE(r->RemoveChildElement(b.release()));
  EXPECT_EQ(r->NumSubElements(), 4);
  EXPECT_EQ(r->FindSubElement(u"b"), nullptr);

  // A node that is not a child: false, logged, wrapper still freed.
  brindle::ScopedLogCapture cap;
  // FindSubElement searches all depths and finds "only" under c. It is a grandchild of r, so
  // removing it from r must fail.
  ElemPtr only(r->FindSubElement(u"only"));
  EXPECT_FALSE(r->RemoveChildElement(only.release()));
  EXPECT_TRUE(cap->hasExact(u"Exception caught in TvDomElement::RemoveChildElement", 0));
  EXPECT_EQ(r->NumSubElements(), 4);
}

TEST(TandrelDomWrite, AppendChildFromAnotherDocumentImportsIt) {
  RootPtr target = loadData(u"<t/>");
  RootPtr source = loadData(u"<s><piece k=\"v\"><sub>z</sub></piece></s>");
  ElemPtr piece(source->FindSubElement(u"piece"));
  // The call returns the very wrapper it was given, which piece still owns. Putting the result
  // into a second ElemPtr would release it twice.
  TvDomElement* given = piece.get();
  EXPECT_EQ(target->AppendChildElement(given), given);
  EXPECT_EQ(target->NumSubElements(), 1);
  EXPECT_EQ(source->NumSubElements(), 1);  // the source keeps its node
  EXPECT_EQ(piece->GetNode()->getOwnerDocument(), source->GetNode()->getOwnerDocument());
  ElemPtr sub(target->FindSubElement(u"sub"));
  EXPECT_EQ(textOf(sub.get()), u"z");

  // Appending an ancestor is refused by the DOM, logged, and the call goes on.
  brindle::ScopedLogCapture cap;
  ElemPtr copyOfRoot(target->CloneElement(false));
  // piece still wraps the node in the source document, so the imported copy has to be looked up in
  // the target.
  ElemPtr tpiece(target->FindSubElement(u"piece"));
  // The root would become a child of its own descendant. The DOM refuses with code 3, its
  // hierarchy error, yet the wrapper is returned as usual.
  EXPECT_EQ(tpiece->AppendChildElement(target.get()), target.get());
  ASSERT_EQ(cap->size(), 1u);
  EXPECT_EQ(cap->records()[0].flags, 0x80000000u);
  // rfind with start 0 compares only the beginning of the line, so the text after the prefix is
  // left open.
  EXPECT_EQ(cap->lines()[0].rfind("AppendChildElement got an error: 3, ", 0), 0u)
      << cap->lines()[0];
}

TEST(TandrelDomWrite, SetTextValueReplacesTheTextChildren) {
  RootPtr r = loadData(u"<r>one<e/>two</r>");
  // Text children go wherever they stand, elements stay, and the new text is added at the end:
  // one<e/>two becomes <e/>new.
  EXPECT_TRUE(r->SetTextValue(u"new", r.get()));
  const xercesc::DOMNode* n = r->GetNode();
  ASSERT_NE(n->getFirstChild(), nullptr);
  EXPECT_EQ(n->getFirstChild()->getNodeType(), xercesc::DOMNode::ELEMENT_NODE);
  ASSERT_NE(n->getFirstChild()->getNextSibling(), nullptr);
  EXPECT_EQ(std::u16string(n->getFirstChild()->getNextSibling()->getNodeValue()), u"new");
  EXPECT_EQ(n->getFirstChild()->getNextSibling()->getNextSibling(), nullptr);
  EXPECT_EQ(r->NumSubElements(), 1);
  EXPECT_EQ(textOf(r.get()), u"new");
  EXPECT_FALSE(r->SetTextValue(u"x", nullptr));

  // A root of another document: the DOM refuses, the line is logged, false.
  brindle::ScopedLogCapture cap;
  RootPtr other = loadData(u"<o/>");
  EXPECT_FALSE(r->SetTextValue(u"y", other.get()));
  EXPECT_TRUE(cap->hasExact(u"Exception caught in TvDomElement::SetTextValue", 0));
}

TEST(TandrelDomWrite, NonAsciiTextSurvivesSetAndSerialize) {
  // The value mixes accented and Chinese letters, a character that needs two UTF-16 units, and
  // markup characters that have to be escaped.
  const std::u16string value = u"Zo\u00EB \u4E2D\u6587 \U0001F600 \u00E9t\u00E9 <&>\"";
  RootPtr r(NewDOM(u"Session", nullptr));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->SetTextAttribute(u"name", value.c_str()));
  ElemPtr child(r->AppendNewElement(r.get(), u"\u00FCbung"));
  ASSERT_TRUE(child->SetTextValue(value.c_str(), r.get()));

  String text;
  ASSERT_TRUE(r->Serialize(text));
  EXPECT_NE(text.str().find(u"encoding=\"UTF-8\""), std::u16string::npos) << text;
  // Only the part before the markup characters is searched for, because those are written in
  // escaped form. The full value is compared after parsing the text again.
  EXPECT_NE(text.str().find(u"Zo\u00EB \u4E2D\u6587 \U0001F600"), std::u16string::npos) << text;
  EXPECT_NE(text.str().find(u"<\u00FCbung>"), std::u16string::npos) << text;

  RootPtr back = loadData(text.str());
  ASSERT_NE(back, nullptr);
  String v;
  EXPECT_TRUE(back->GetTextAttribute(u"name", v));
  EXPECT_EQ(v.str(), value);
  ElemPtr b(back->FindSubElement(u"\u00FCbung"));
  EXPECT_EQ(textOf(b.get()), value);
}

TEST(TandrelDomWrite, SerializeOfALatin1DeclaredReplyIsUtf8) {
  // ISO-8859-1 has neither of these two characters, so they survive only if the declared encoding
  // is used neither for reading nor for writing.
  RootPtr r = loadData(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u20AC \u4E2D</r>");
  ASSERT_NE(r, nullptr);
  const std::u16string text = serialize(r.get());
  EXPECT_NE(text.find(u"<r>\u20AC \u4E2D</r>"), std::u16string::npos) << String(text);
  EXPECT_EQ(text.find(u"ISO-8859-1"), std::u16string::npos);
}

TEST(TandrelDomWrite, SaveWritesUtf8AndReplacesTheFileWhole) {
  const std::string path = tempPath("tandrel_dom_save.xml");
  {
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before Save runs.
    std::ofstream(path)
        << "old content that is longer than the new document, by quite a lot of bytes ...........";
  }
  RootPtr r = loadData(u"<r a=\"\u00E9\">\u4E2D</r>");
  ASSERT_EQ(r->Save(String(path.c_str()).c_str()), 0);
  const std::string bytes = qxtest::ReadFile(path);
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << bytes;
  // In UTF-8 the attribute's letter takes the two bytes C3 A9 and the text's character the three
  // bytes E4 B8 AD.
  EXPECT_NE(bytes.find("<r a=\"\xC3\xA9\">\xE4\xB8\xAD</r>"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("old content"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
  // may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  int err = -5;
  RootPtr back(LoadDOM(String(path.c_str()).c_str(), &err));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(textOf(back.get()), u"\u4E2D");
  std::remove(path.c_str());
}

TEST(TandrelDomWrite, SaveToAnUnwritablePlaceFails) {
  brindle::ScopedLogCapture cap;
  RootPtr r = loadData(u"<r/>");
  // The folder does not exist, so the output file cannot be created there.
  const std::string path = tempPath("no-such-dir/sub/out.xml");
  EXPECT_EQ(r->Save(String(path.c_str()).c_str()), -1);
  ASSERT_EQ(cap->size(), 1u);
  EXPECT_EQ(cap->lines()[0].rfind(
                "TvDomRootElement::Save got an error during creation of output transcoder: ", 0),
            0u)
      << cap->lines()[0];
  EXPECT_EQ(r->Save(u""), -1);
}

TEST(TandrelDomWrite, CharactersXmlCannotHoldFailTheWriteAndLeaveTheFile) {
  const char16_t surrogate[] = {u'x', 0xD800, 0};
  for (const char16_t* bad :
       {static_cast<const char16_t*>(u"x\u0001y"), static_cast<const char16_t*>(surrogate)}) {
    brindle::ScopedLogCapture cap;
    RootPtr r = loadData(u"<r/>");
    // Setting the value is accepted. The characters are rejected only when the document is
    // written, first by Serialize and then by Save.
    r->SetTextAttribute(u"a", bad);
    String out(u"stale");
    EXPECT_FALSE(r->Serialize(out));
    EXPECT_TRUE(out.isEmpty());
    // The first line reports the fatal problem met while writing, the second is Serialize's own.
    // The size is asserted first because both are indexed below.
    ASSERT_GE(cap->size(), 2u);
    EXPECT_EQ(cap->records()[0].flags, 0xA0000000u);
    EXPECT_EQ(cap->lines()[0].rfind("A problem occurred while saving XML data, fatal message: ", 0),
              0u)
        << cap->lines()[0];
    EXPECT_EQ(
        cap->lines()[1].rfind(
            "TvDomRootElement::Serialize got an error during creation of output transcoder: ", 0),
        0u)
        << cap->lines()[1];

    const std::string path = tempPath("tandrel_dom_keep.xml");
    { std::ofstream(path) << "<previous/>"; }
    EXPECT_EQ(r->Save(String(path.c_str()).c_str()), -1);
    EXPECT_EQ(qxtest::ReadFile(path), "<previous/>");  // the old file stays whole
    std::remove(path.c_str());
  }
}
