// Building and editing documents.
#include "test_util.h"

#include <algorithm>
#include <vector>

using namespace msxml_test;

namespace {

ComPtr<IXMLDOMElement> element(IXMLDOMDocument* d, const std::string& name) {
  ComPtr<IXMLDOMElement> e;
  // A function that returns a value cannot use ASSERT, so a failure is only recorded here and the
  // caller goes on with what createElement left in e.
  EXPECT_EQ(d->createElement(B(name), e.Out()), S_OK) << name;
  return e;
}

// An attribute built as text node appended to a new attribute node, then attached.
void attach_attribute(IXMLDOMDocument* d, IXMLDOMElement* e, const std::string& name,
                      const std::string& value) {
  ComPtr<IXMLDOMAttribute> a;
  ASSERT_EQ(d->createAttribute(B(name), a.Out()), S_OK);
  // An empty value gets no text node at all. The attribute then has no children and is still
  // written as name="".
  if (!value.empty()) {
    ComPtr<IXMLDOMText> t;
    ASSERT_EQ(d->createTextNode(B(value), t.Out()), S_OK);
    ComPtr<IXMLDOMNode> added;
    ASSERT_EQ(a->appendChild(t.Get(), added.Out()), S_OK);
  }
  ComPtr<IXMLDOMAttribute> replaced;
  ASSERT_EQ(e->setAttributeNode(a.Get(), replaced.Out()), S_OK);
  // The helper is for names the element does not have yet; attaching a second attribute of the
  // same name fails here.
  EXPECT_FALSE(replaced);
}

// Gives the order of the children as a short string: an element with a Name attribute shows its
// value, anything else its node name in angle brackets. Steps named A and B followed by a comment
// give "AB<#comment>".
std::string child_names(IXMLDOMNode* parent) {
  std::string out;
  ComPtr<IXMLDOMNodeList> kids;
  parent->get_childNodes(kids.Out());
  LONG n = 0;
  kids->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> k;
    kids->get_item(i, k.Out());
    ComPtr<IXMLDOMElement> e;
    if (k.As(e) == S_OK) {
      Variant v;
      // A missing attribute answers S_FALSE, which is also a success code, so the comparison has
      // to be with S_OK. In that case the variant is VT_NULL and holds no string to read.
      if (e->getAttribute(B("Name"), &v) == S_OK) {
        out += s8(v.bstrVal);
        continue;
      }
    }
    Bstr name;
    k->get_nodeName(name.Out());
    out += "<" + name.Utf8() + ">";
  }
  return out;
}

TEST(MsxmlBuild, DocumentElementFromAppendChildAndExactSave) {
  auto d = new_doc();
  auto session = element(d.Get(), "Session");
  attach_attribute(d.Get(), session.Get(), "GlobalScenarioFilePath", "");
  attach_attribute(d.Get(), session.Get(), "TopologyFilePath", "");
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(d->appendChild(session.Get(), added.Out()), S_OK);
  // A line break follows each node at document level, but none is put inside the element.
  EXPECT_EQ(xml_of(d.Get()), "<Session GlobalScenarioFilePath=\"\" TopologyFilePath=\"\"/>\r\n");

  // A second document element is refused; comments and instructions may stand beside it.
  auto other = element(d.Get(), "Other");
  // The refused append leaves the document as it was: the save below has no trace of Other.
  EXPECT_EQ(d->appendChild(other.Get(), added.Out()), E_FAIL);
  ComPtr<IXMLDOMComment> c;
  ASSERT_EQ(d->createComment(B(" made "), c.Out()), S_OK);
  ASSERT_EQ(d->appendChild(c.Get(), added.Out()), S_OK);

  auto step = element(d.Get(), "Step");
  for (auto [n, v] : {std::pair{"Name", "S1"}, {"Enable", "1"}, {"GoalValue", "-5"}})
    attach_attribute(d.Get(), step.Get(), n, v);
  // The session is already in the document, so the step becomes part of what is saved.
  ASSERT_EQ(session->appendChild(step.Get(), added.Out()), S_OK);

  std::string out = temp_dir() + "/s.xml";
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  EXPECT_EQ(
      qxtest::ReadFile(out),
      "<Session GlobalScenarioFilePath=\"\" TopologyFilePath=\"\"><Step Name=\"S1\" Enable=\"1\" "
      "GoalValue=\"-5\"/></Session>\r\n<!-- made -->\r\n");
}

TEST(MsxmlBuild, InsertBeforeRemoveAndReorder) {
  auto d = parse("<Session><Step Name=\"A\"/><Step Name=\"B\"/><Step Name=\"C\"/></Session>");
  ComPtr<IXMLDOMElement> s;
  d->get_documentElement(s.Out());
  ComPtr<IXMLDOMNodeList> kids;
  ASSERT_EQ(s->selectNodes(B("./*"), kids.Out()), S_OK);
  ComPtr<IXMLDOMNode> a, b, c;
  kids->get_item(0, a.Out());
  kids->get_item(1, b.Out());
  kids->get_item(2, c.Out());

  // Move A before C: remove, then insert with a VARIANT reference.
  ComPtr<IXMLDOMNode> removed, inserted;
  // The node that is handed back is the same A, now without a parent, and can go straight into the
  // insert.
  ASSERT_EQ(s->removeChild(a.Get(), removed.Out()), S_OK);
  EXPECT_EQ(child_names(s.Get()), "BC");
  ASSERT_EQ(
      s->insertBefore(removed.Get(), Variant(static_cast<IUnknown*>(c.Get())), inserted.Out()),
      S_OK);
  EXPECT_EQ(child_names(s.Get()), "BAC");
  // An empty reference appends; a node appended again moves.
  ASSERT_EQ(s->insertBefore(b.Get(), Variant(), inserted.Out()), S_OK);
  // B was still a child when it was inserted. It is taken from its old place first, so BAC becomes
  // ACB and not ACBB.
  EXPECT_EQ(child_names(s.Get()), "ACB");
  ASSERT_EQ(s->appendChild(a.Get(), inserted.Out()), S_OK);
  EXPECT_EQ(child_names(s.Get()), "CBA");

  // Bad references and cycles.
  auto loose = element(d.Get(), "Step");
  // The reference must be a child of the parent that receives the node, and loose has no parent.
  EXPECT_EQ(
      s->insertBefore(loose.Get(), Variant(static_cast<IUnknown*>(loose.Get())), inserted.Out()),
      E_INVALIDARG);
  EXPECT_EQ(s->removeChild(loose.Get(), removed.Out()), E_INVALIDARG);
  ComPtr<IXMLDOMNode> sNode;
  s.As(sNode);
  // The element holds A, so putting it inside A would close a cycle.
  EXPECT_EQ(a->appendChild(sNode.Get(), inserted.Out()), E_FAIL);
  auto other = new_doc();
  auto foreign = element(other.Get(), "X");
  // A node made by another document is refused, not adopted.
  EXPECT_EQ(s->appendChild(foreign.Get(), inserted.Out()), E_INVALIDARG);

  // The live child list follows the edits.
  ComPtr<IXMLDOMNodeList> live;
  s->get_childNodes(live.Out());
  LONG n = 0;
  live->get_length(&n);
  EXPECT_EQ(n, 3);
  // The children are C, B, A at this point. Without B they are C and A, which makes A item 1 and
  // leaves nothing at item 2.
  ASSERT_EQ(s->removeChild(b.Get(), removed.Out()), S_OK);
  live->get_length(&n);
  EXPECT_EQ(n, 2);
  ComPtr<IXMLDOMNode> item;
  ASSERT_EQ(live->get_item(1, item.Out()), S_OK);
  EXPECT_EQ(xml_of(item.Get()), "<Step Name=\"A\"/>");
  // An index past the end is S_FALSE and not an error code.
  EXPECT_EQ(live->get_item(2, item.Out()), S_FALSE);

  // Removing every child, whatever its kind.
  ComPtr<IXMLDOMNode> first;
  // The first child is asked for again on each pass, as the one before has left the tree. The loop
  // ends when get_firstChild answers something other than S_OK, as it does for an element without
  // children.
  while (s->get_firstChild(first.Out()) == S_OK)
    ASSERT_EQ(s->removeChild(first.Get(), removed.Out()), S_OK);
  EXPECT_EQ(xml_of(s.Get()), "<Session/>");
  // The removed nodes are still usable.
  EXPECT_EQ(xml_of(removed.Get()), "<Step Name=\"A\"/>");
}

TEST(MsxmlBuild, NamesAreValidatedOnCreation) {
  auto d = new_doc();
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"a", true},     {"m:bizDataSet", true}, {"_x-1.2", true},
               {"数据", true},  {"1a", false},          {"", false},
               {"a b", false},  {"a:b:c", false},       {"<x>", false},
               {"a:", false},   {":a", false},          {"-a", false},
               {"a:1", false},  {"A_b.c:D-e", true},    {"p:数据", true},
               {"a\tb", false}, {"é:a", true},          {"a:_", true}};
  // A name may hold one colon at most, and the parts on both sides must each begin as a name does:
  // "a:_" passes, while "a:1", ":a" and "a:" do not. Elements and attributes follow the same
  // rules.
  for (const auto& c : cases) {
    ComPtr<IXMLDOMElement> e;
    EXPECT_EQ(d->createElement(B(c.name), e.Out()), c.ok ? S_OK : E_FAIL) << c.name;
    // A refused name leaves the out pointer empty.
    EXPECT_EQ(bool(e), c.ok);
    ComPtr<IXMLDOMAttribute> a;
    EXPECT_EQ(d->createAttribute(B(c.name), a.Out()), c.ok ? S_OK : E_FAIL) << c.name;
  }
  auto e = element(d.Get(), "e");
  // Setting an attribute by name goes through the same check, so no bad name gets in that way.
  EXPECT_EQ(e->setAttribute(B("bad name"), Variant(u"v")), E_FAIL);
}

// setAttributeNode replaces the attribute of the same qualified name only: a prefixed name
// and the same local name without the prefix are different attributes.
TEST(MsxmlBuild, AttributeNodeReplacesTheSameQualifiedName) {
  auto d = parse("<e xmlns:p=\"urn:p\" p:x=\"1\" x=\"2\" xy=\"3\"/>");
  ComPtr<IXMLDOMElement> e;
  d->get_documentElement(e.Out());

  ComPtr<IXMLDOMNode> node;
  ASSERT_EQ(d->createNode(Variant(int32_t(NODE_ATTRIBUTE)), B("p:x"), B("urn:p"), node.Out()),
            S_OK);
  ComPtr<IXMLDOMAttribute> prefixed, old;
  ASSERT_EQ(node.As(prefixed), S_OK);
  prefixed->put_value(Variant(u"4"));
  ASSERT_EQ(e->setAttributeNode(prefixed.Get(), old.Out()), S_OK);
  ASSERT_TRUE(old);
  // The value 1 shows that p:x was replaced. Had only the local name been compared, the plain x
  // with value 2 could have come back.
  EXPECT_EQ(TextOf(old.Get()), "1");

  ComPtr<IXMLDOMAttribute> plain, old2;
  ASSERT_EQ(d->createAttribute(B("x"), plain.Out()), S_OK);
  plain->put_value(Variant(u"5"));
  ASSERT_EQ(e->setAttributeNode(plain.Get(), old2.Out()), S_OK);
  ASSERT_TRUE(old2);
  EXPECT_EQ(TextOf(old2.Get()), "2");

  ComPtr<IXMLDOMAttribute> fresh, none;
  ASSERT_EQ(d->createAttribute(B("y"), fresh.Out()), S_OK);
  ASSERT_EQ(e->setAttributeNode(fresh.Get(), none.Out()), S_OK);
  EXPECT_FALSE(none);
  // An attribute set as a node goes to the end instead of taking the place of the old one: xy,
  // which nothing touched, now stands before p:x and x. The new y was never given a value and is
  // written as empty.
  EXPECT_EQ(xml_of(e.Get()), "<e xmlns:p=\"urn:p\" xy=\"3\" p:x=\"4\" x=\"5\" y=\"\"/>");
}

TEST(MsxmlBuild, AttributesByNameAndByNode) {
  auto d = parse("<e a=\"1\"/>");
  ComPtr<IXMLDOMElement> e;
  d->get_documentElement(e.Out());
  Variant v;
  EXPECT_EQ(e->getAttribute(B("missing"), &v), S_FALSE);
  // A missing attribute is told apart from an empty one by both the result and the type of the
  // variant.
  EXPECT_EQ(v.vt, VT_NULL);
  ASSERT_EQ(e->setAttribute(B("b"), Variant(u"two")), S_OK);
  // The number is stored as text. Setting by name changes the value where it stands, so a stays in
  // front of b, unlike a replacement by node.
  ASSERT_EQ(e->setAttribute(B("a"), Variant(int32_t(7))), S_OK);
  ASSERT_EQ(e->setAttribute(B("c"), Variant(u"")), S_OK);
  EXPECT_EQ(xml_of(e.Get()), "<e a=\"7\" b=\"two\" c=\"\"/>");

  ComPtr<IXMLDOMAttribute> a;
  ASSERT_EQ(e->getAttributeNode(B("a"), a.Out()), S_OK);
  Variant av;
  a->get_value(&av);
  EXPECT_EQ(s8(av.bstrVal), "7");
  // The text is set through the attribute node, which is part of the element. The quote is escaped
  // when the attribute is written but is read back plain.
  ASSERT_EQ(a->put_text(B("x\"y")), S_OK);
  Bstr ax;
  EXPECT_EQ(xml_of(a.Get()), "a=\"x&quot;y\"");

  // Replacing by node gives back the old attribute.
  ComPtr<IXMLDOMAttribute> fresh, old;
  ASSERT_EQ(d->createAttribute(B("b"), fresh.Out()), S_OK);
  fresh->put_value(Variant(u"new"));
  ASSERT_EQ(e->setAttributeNode(fresh.Get(), old.Out()), S_OK);
  ASSERT_TRUE(old);
  EXPECT_EQ(TextOf(old.Get()), "two");
  // An attribute in use elsewhere is refused.
  auto other = element(d.Get(), "o");
  ComPtr<IXMLDOMAttribute> none;
  // The attribute still belongs to e. It has to be removed there before another element can take
  // it.
  EXPECT_EQ(other->setAttributeNode(fresh.Get(), none.Out()), E_FAIL);

  ComPtr<IXMLDOMAttribute> gone;
  ASSERT_EQ(e->removeAttributeNode(a.Get(), gone.Out()), S_OK);
  EXPECT_EQ(e->removeAttribute(B("c")), S_OK);
  EXPECT_EQ(xml_of(e.Get()), "<e b=\"new\"/>");
  // The removed attribute keeps the value it had last, with the quote unescaped.
  EXPECT_EQ(TextOf(gone.Get()), "x\"y");

  ComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(e->get_attributes(map.Out()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  EXPECT_EQ(map->removeNamedItem(B("b"), removed.Out()), S_OK);
  // Removing a name that is no longer there is S_FALSE, not an error.
  EXPECT_EQ(map->removeNamedItem(B("b"), removed.Out()), S_FALSE);
  // Starting from -1 makes sure that the zero below comes from the call.
  LONG n = -1;
  map->get_length(&n);
  EXPECT_EQ(n, 0);
}

TEST(MsxmlBuild, TextReplacesChildrenAndSkipsComments) {
  auto d = parse("<r><f>a<!--c--><g>b</g><![CDATA[<c>]]></f></r>");
  auto f = select1(d.Get(), "r/f");
  auto g = select1(d.Get(), "r/f/g");
  // The text joins that of all descendants, so g adds its b and the CDATA section its content,
  // while the comment is left out.
  EXPECT_EQ(TextOf(f.Get()), "ab<c>");
  ASSERT_EQ(f->put_text(B("new & <text>")), S_OK);
  // The new text takes the place of all children, the comment and the element g included, and its
  // markup characters are escaped instead of parsed.
  EXPECT_EQ(xml_of(f.Get()), "<f>new &amp; &lt;text&gt;</f>");
  ASSERT_EQ(f->put_text(B("")), S_OK);
  // Empty text leaves no child behind, so the element is written in its short form.
  EXPECT_EQ(xml_of(f.Get()), "<f/>");
  // A node held across the replacement stays usable.
  EXPECT_EQ(xml_of(g.Get()), "<g>b</g>");
  ComPtr<IXMLDOMNode> p;
  // The replacement took g out of the tree: it has no parent now but keeps its own content.
  EXPECT_EQ(g->get_parentNode(p.Out()), S_FALSE);
}

TEST(MsxmlBuild, LineBreaksInTextStayInXmlAndSurviveASave) {
  auto d = parse("<r><t/></r>");
  auto t = select1(d.Get(), "r/t");
  ASSERT_EQ(t->put_text(B("a\r\nb\t> \"q\"")), S_OK);
  // In text, '>' is escaped while quotes, tabs and the carriage return are written as they are.
  EXPECT_EQ(xml_of(t.Get()), "<t>a\r\nb\t&gt; \"q\"</t>");
  std::string out = temp_dir() + "/crlf.xml";
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  auto back = new_doc();
  VARIANT_BOOL ok;
  ASSERT_EQ(back->load(path_variant(out), &ok), S_OK);
  // XML parsers turn a literal CR LF into a single LF when they read. A plain save followed by
  // such a load would give "a\nb", so the carriage return needs its own handling on the way.
  EXPECT_EQ(TextOf(back.Get()), "a\r\nb\t> \"q\"");
}

TEST(MsxmlBuild, DeclarationAsProcessingInstructionAndOtherNodes) {
  auto d = new_doc();
  ComPtr<IXMLDOMProcessingInstruction> pi;
  // An instruction named xml serves as the declaration of the document, and its encoding decides
  // the bytes that save writes.
  ASSERT_EQ(
      d->createProcessingInstruction(B("xml"), B("version=\"1.0\" encoding=\"gb2312\""), pi.Out()),
      S_OK);
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(d->appendChild(pi.Get(), added.Out()), S_OK);
  auto root = element(d.Get(), "zninterface");
  root->setAttribute(B("version"), Variant(u"2.0"));
  ASSERT_EQ(d->appendChild(root.Get(), added.Out()), S_OK);
  auto rec = element(d.Get(), "rec");
  rec->put_text(B("中"));
  root->appendChild(rec.Get(), added.Out());
  ComPtr<IXMLDOMProcessingInstruction> style;
  ASSERT_EQ(d->createProcessingInstruction(B("style"), B("a=1"), style.Out()), S_OK);
  root->appendChild(style.Get(), added.Out());
  ComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(d->createCDATASection(B("x<y"), cdata.Out()), S_OK);
  rec->appendChild(cdata.Get(), added.Out());

  // The xml property gives a string, not encoded bytes, and leaves the encoding out of the
  // declaration. The saved file below keeps it.
  EXPECT_EQ(xml_of(d.Get()),
            "<?xml version=\"1.0\"?>\r\n<zninterface "
            "version=\"2.0\"><rec>中<![CDATA[x<y]]></rec><?style a=1?>"
            "</zninterface>\r\n");
  std::string out = temp_dir() + "/z.xml";
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  // The two bytes D6 D0 are the GB2312 form of the character, which shows that the file was really
  // converted.
  EXPECT_EQ(qxtest::ReadFile(out),
            "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<zninterface "
            "version=\"2.0\"><rec>\xD6\xD0<![CDATA[x<y]]>"
            "</rec><?style a=1?></zninterface>\r\n");

  // Node types and names.
  struct Case {
    IXMLDOMNode* node;
    DOMNodeType type;
    const char* name;
    const char* typeString;
  } cases[] = {{pi.Get(), NODE_PROCESSING_INSTRUCTION, "xml", "processinginstruction"},
               {root.Get(), NODE_ELEMENT, "zninterface", "element"},
               {cdata.Get(), NODE_CDATA_SECTION, "#cdata-section", "cdatasection"},
               {d.Get(), NODE_DOCUMENT, "#document", "document"}};
  for (const auto& c : cases) {
    DOMNodeType t{};
    Bstr name, ts;
    c.node->get_nodeType(&t);
    c.node->get_nodeName(name.Out());
    c.node->get_nodeTypeString(ts.Out());
    EXPECT_EQ(t, c.type) << c.name;
    EXPECT_EQ(name.Utf8(), c.name);
    EXPECT_EQ(ts.Utf8(), c.typeString);
  }
  ComPtr<IXMLDOMText> asText;
  // A CDATA section is also a text node, but it is not an element.
  EXPECT_EQ(cdata.As(asText), S_OK);
  ComPtr<IXMLDOMElement> notElement;
  EXPECT_EQ(cdata.As(notElement), E_NOINTERFACE);
}

TEST(MsxmlBuild, CharacterDataCloneAndFragments) {
  auto d = parse("<r><t>héllo</t></r>");
  auto t = select1(d.Get(), "r/t/text()");
  ComPtr<IXMLDOMText> text;
  ASSERT_EQ(t.As(text), S_OK);
  LONG len = 0;
  text->get_length(&len);
  // Lengths and offsets count UTF-16 units, not UTF-8 bytes: the word is five units long though
  // its é takes two bytes in UTF-8.
  EXPECT_EQ(len, 5);
  Bstr sub;
  ASSERT_EQ(text->substringData(1, 3, sub.Out()), S_OK);
  EXPECT_EQ(sub.Utf8(), "éll");
  ASSERT_EQ(text->replaceData(0, 1, B("J")), S_OK);
  ASSERT_EQ(text->appendData(B("!")), S_OK);
  EXPECT_EQ(TextOf(t.Get()), "Jéllo!");
  ComPtr<IXMLDOMText> right;
  ASSERT_EQ(text->splitText(2, right.Out()), S_OK);
  EXPECT_EQ(TextOf(right.Get()), "llo!");
  // The split keeps "Jé" in the old node and puts "llo!" in a new one beside it under the same
  // parent.
  EXPECT_EQ(count(d.Get(), "r/t/text()"), 2);
  // After the split this node holds two characters, so offset 9 lies past its end.
  EXPECT_EQ(text->substringData(9, 1, sub.Out()), E_INVALIDARG);

  auto r = select1(d.Get(), "r");
  ComPtr<IXMLDOMNode> deep, shallow;
  ASSERT_EQ(r->cloneNode(VARIANT_TRUE, deep.Out()), S_OK);
  ASSERT_EQ(r->cloneNode(VARIANT_FALSE, shallow.Out()), S_OK);
  // The two text nodes are copied as well, and side by side they are written as one run of text.
  EXPECT_EQ(xml_of(deep.Get()), "<r><t>Jéllo!</t></r>");
  EXPECT_EQ(xml_of(shallow.Get()), "<r/>");
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(deep->get_parentNode(parent.Out()), S_FALSE);

  ComPtr<IXMLDOMDocumentFragment> frag;
  ASSERT_EQ(d->createDocumentFragment(frag.Out()), S_OK);
  ComPtr<IXMLDOMNode> added;
  frag->appendChild(deep.Get(), added.Out());
  frag->appendChild(shallow.Get(), added.Out());
  // Appending a fragment moves its children and not the fragment itself. Both copies end up under
  // r and the fragment is left empty.
  ASSERT_EQ(r->appendChild(frag.Get(), added.Out()), S_OK);
  EXPECT_EQ(count(r.Get(), "./r"), 2);
  VARIANT_BOOL has;
  EXPECT_EQ(frag->hasChildNodes(&has), S_FALSE);

  ComPtr<IXMLDOMNodeList> byTag;
  ASSERT_EQ(d->getElementsByTagName(B("t"), byTag.Out()), S_OK);
  LONG n = 0;
  byTag->get_length(&n);
  // One t is the original and one came with the deep copy; the shallow copy has none.
  EXPECT_EQ(n, 2);
}

// Every node object answers the interfaces of its node's kind and no other, and gives the same
// IUnknown each time; IXMLDOMNode is that same pointer.
TEST(MsxmlBuild, EachNodeAnswersTheInterfacesOfItsKind) {
  auto d = parse("<r xmlns:p=\"urn:p\" a=\"1\"/>");
  auto r = select1(d.Get(), "r");
  ComPtr<IXMLDOMElement> element;
  ASSERT_EQ(r.As(element), S_OK);
  ComPtr<IXMLDOMAttribute> attribute, declaration, created;
  ASSERT_EQ(element->getAttributeNode(B("a"), attribute.Out()), S_OK);
  ASSERT_EQ(element->getAttributeNode(B("xmlns:p"), declaration.Out()), S_OK);
  ASSERT_EQ(d->createAttribute(B("n"), created.Out()), S_OK);
  ComPtr<IXMLDOMText> text;
  ASSERT_EQ(d->createTextNode(B("t"), text.Out()), S_OK);
  ComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_EQ(d->createCDATASection(B("c"), cdata.Out()), S_OK);
  ComPtr<IXMLDOMComment> comment;
  ASSERT_EQ(d->createComment(B("c"), comment.Out()), S_OK);
  ComPtr<IXMLDOMProcessingInstruction> pi;
  ASSERT_EQ(d->createProcessingInstruction(B("pi"), B("x"), pi.Out()), S_OK);
  ComPtr<IXMLDOMDocumentFragment> fragment;
  ASSERT_EQ(d->createDocumentFragment(fragment.Out()), S_OK);

  // The order matters: the answered lists below hold positions in this array, and the loop over it
  // runs to a fixed 8. A new interface goes at the end, with the loop bound raised to match.
  const IID kinds[] = {IID_IXMLDOMElement,
                       IID_IXMLDOMAttribute,
                       IID_IXMLDOMCharacterData,
                       IID_IXMLDOMText,
                       IID_IXMLDOMCDATASection,
                       IID_IXMLDOMComment,
                       IID_IXMLDOMProcessingInstruction,
                       IID_IXMLDOMDocumentFragment};
  struct Case {
    IUnknown* node;
    const char* name;
    std::vector<int> answered;  // indexes into kinds
  } cases[] = {{element.Get(), "element", {0}},
               {attribute.Get(), "attribute", {1}},
               {declaration.Get(), "declaration", {1}},
               {created.Get(), "new attribute", {1}},
               {text.Get(), "text", {2, 3}},
               {cdata.Get(), "cdata", {2, 3, 4}},
               {comment.Get(), "comment", {2, 5}},
               {pi.Get(), "pi", {6}},
               {fragment.Get(), "fragment", {7}}};
  for (const auto& c : cases) {
    for (int k = 0; k < 8; ++k) {
      void* p = nullptr;
      const bool expected = std::find(c.answered.begin(), c.answered.end(), k) != c.answered.end();
      // Text answers as character data too, and a CDATA section answers as text and as character
      // data, so those rows have more than one position.
      EXPECT_EQ(c.node->QueryInterface(kinds[k], &p), expected ? S_OK : E_NOINTERFACE)
          << c.name << " " << k;
      EXPECT_EQ(p != nullptr, expected) << c.name << " " << k;
      // A successful query adds a reference, which is given back here. A refused one must leave
      // the pointer null.
      if (p) static_cast<IUnknown*>(p)->Release();
    }
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    IUnknown* node = nullptr;
    ASSERT_EQ(c.node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(c.node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
    ASSERT_EQ(c.node->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node)), S_OK);
    // COM tells objects apart by comparing their IUnknown pointers, so the same object must give
    // the same one each time.
    EXPECT_EQ(first, second) << c.name;
    EXPECT_EQ(first, node) << c.name;
    first->Release();
    second->Release();
    node->Release();
  }
}

namespace {

// Appends to root an element <e v="value">value</e> per value, its text made by
// createTextNode and kept in texts.
void append_text_elements(IXMLDOMDocument* d, IXMLDOMElement* root,
                          const std::vector<std::string>& values,
                          std::vector<ComPtr<IXMLDOMText>>& texts) {
  ComPtr<IXMLDOMNode> added;
  for (const std::string& v : values) {
    auto e = element(d, "e");
    attach_attribute(d, e.Get(), "v", v);
    ComPtr<IXMLDOMText> t;
    ASSERT_EQ(d->createTextNode(B(v), t.Out()), S_OK);
    ASSERT_EQ(e->appendChild(t.Get(), added.Out()), S_OK);
    ASSERT_EQ(root->appendChild(e.Get(), added.Out()), S_OK);
    // One handle is kept per value, in order, so texts[i] is the text inside the element that
    // XPath calls e[i + 1].
    texts.push_back(t);
  }
}

}  // namespace

// New text nodes, short and long, are edited, merged, split, copied, moved and let go like
// any other text.
TEST(MsxmlBuild, NewTextsOfEveryLengthEditLikeAnyOther) {
  auto d = new_doc();
  auto root = element(d.Get(), "r");
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(d->appendChild(root.Get(), added.Out()), S_OK);
  std::vector<ComPtr<IXMLDOMText>> texts;
  ASSERT_NO_FATAL_FAILURE(append_text_elements(
      d.Get(), root.Get(), {"t", "ab", "abc", "é", "abcd", "a longer text"}, texts));
  EXPECT_EQ(xml_of(root.Get()),
            "<r><e v=\"t\">t</e><e v=\"ab\">ab</e><e v=\"abc\">abc</e><e v=\"é\">é</e>"
            "<e v=\"abcd\">abcd</e><e v=\"a longer text\">a longer text</e></r>");

  // These edits reach the text nodes and leave the attributes alone, so v goes on showing what
  // each element began with.
  ASSERT_EQ(texts[1]->appendData(B("c")), S_OK);             // ab -> abc
  ASSERT_EQ(texts[2]->put_nodeValue(Variant(u"xy")), S_OK);  // abc -> xy
  ComPtr<IXMLDOMText> right;
  // Both halves stay next to each other in the element, so the output still reads abcd.
  ASSERT_EQ(texts[4]->splitText(1, right.Out()), S_OK);  // abcd -> a, bcd
  ComPtr<IXMLDOMText> more;
  ASSERT_EQ(d->createTextNode(B("u"), more.Out()), S_OK);
  auto first = select1(root.Get(), "e[1]");
  ASSERT_EQ(first->appendChild(more.Get(), added.Out()), S_OK);  // t, u
  ComPtr<IXMLDOMElement> firstElement;
  ASSERT_EQ(first.As(firstElement), S_OK);
  // The merge joins "t" and "u" while handles to both are still held.
  ASSERT_EQ(firstElement->normalize(), S_OK);  // tu
  auto value = select1(root.Get(), "e[4]/@v");
  ASSERT_EQ(value->put_text(B("ü")), S_OK);
  EXPECT_EQ(xml_of(root.Get()),
            "<r><e v=\"t\">tu</e><e v=\"ab\">abc</e><e v=\"abc\">xy</e><e v=\"ü\">é</e>"
            "<e v=\"abcd\">abcd</e><e v=\"a longer text\">a longer text</e></r>");

  ComPtr<IXMLDOMNode> copy;
  // The copy is taken after the edit, so it carries the text "abc" beside the attribute "ab".
  ASSERT_EQ(select1(root.Get(), "e[2]")->cloneNode(VARIANT_TRUE, copy.Out()), S_OK);
  ASSERT_EQ(root->appendChild(copy.Get(), added.Out()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(select1(root.Get(), "e[1]").Get(), removed.Out()), S_OK);
  // The handles are let go one group after another while the tree lives on. The check that follows
  // shows that the elements still in the tree keep their texts.
  removed.Reset();
  texts.clear();
  right.Reset();
  more.Reset();
  EXPECT_EQ(xml_of(root.Get()),
            "<r><e v=\"ab\">abc</e><e v=\"abc\">xy</e><e v=\"ü\">é</e><e v=\"abcd\">abcd</e>"
            "<e v=\"a longer text\">a longer text</e><e v=\"ab\">abc</e></r>");
}

// Texts around the length that a text node keeps inside itself (fifteen bytes and the end
// mark), made by createTextNode and by text properties, grow past it, shrink below it, split,
// merge, copy, select and serialise like any other text, and are let go with their nodes.
TEST(MsxmlBuild, TextsAroundTheInNodeLengthEditLikeAnyOther) {
  // In UTF-8 these are 0, 14, 15, 16, 17, 15 and 16 bytes long. An é takes two bytes, so seven of
  // them and an x make 15 and eight make 16.
  const std::vector<std::string> values = {
      "",         "fourteen bytes", "fifteen bytes.!", "sixteen bytes..!", "seventeen bytes.!",
      "éééééééx", "éééééééé"};
  auto d = new_doc();
  auto root = element(d.Get(), "r");
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(d->appendChild(root.Get(), added.Out()), S_OK);
  std::vector<ComPtr<IXMLDOMText>> texts;
  ASSERT_NO_FATAL_FAILURE(append_text_elements(d.Get(), root.Get(), values, texts));
  std::string expected = "<r>";
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    const ComPtr<IXMLDOMText>& t = texts[i];
    // An element holding an empty text node is written with both tags, as <e v=""></e>. It has a
    // child, so it is not shortened to <e/>.
    expected += "<e v=\"" + v + "\">" + v + "</e>";
    Bstr back;
    ASSERT_EQ(t->get_data(back.Out()), S_OK);
    EXPECT_EQ(s8(back.Get()), v);
    LONG length = -1;
    ASSERT_EQ(t->get_length(&length), S_OK);
    // The length is in UTF-16 units: seven é and an x are 15 bytes but a length of 8.
    EXPECT_EQ(length, static_cast<LONG>(u(v).size())) << v;
  }
  EXPECT_EQ(xml_of(root.Get()), expected + "</r>");
  EXPECT_EQ(TextOf(select1(root.Get(), "e[3]/text()").Get()), "fifteen bytes.!");
  EXPECT_EQ(count(root.Get(), "e[text()='sixteen bytes..!']"), 1);

  ASSERT_EQ(texts[1]->appendData(B("+")), S_OK);                   // 14 -> 15 bytes
  ASSERT_EQ(texts[2]->appendData(B("+")), S_OK);                   // 15 -> 16
  ASSERT_EQ(texts[3]->deleteData(0, 1), S_OK);                     // 16 -> 15
  ASSERT_EQ(texts[4]->put_nodeValue(Variant(u"short")), S_OK);     // 17 -> 5
  ASSERT_EQ(texts[0]->insertData(0, B("now fifteen b.!")), S_OK);  // 0 -> 15
  ComPtr<IXMLDOMText> right;
  // The split leaves "ééé" in the old node and "ééééx" in the new one, so the long text is now in
  // two short pieces.
  ASSERT_EQ(texts[5]->splitText(3, right.Out()), S_OK);
  ComPtr<IXMLDOMText> more;
  ASSERT_EQ(d->createTextNode(B("0123456789abcde"), more.Out()), S_OK);
  auto sixth = select1(root.Get(), "e[6]");
  ASSERT_EQ(sixth->appendChild(more.Get(), added.Out()), S_OK);
  ComPtr<IXMLDOMElement> sixthElement;
  ASSERT_EQ(sixth.As(sixthElement), S_OK);
  ASSERT_EQ(sixthElement->normalize(), S_OK);  // three texts -> one of 30 bytes
  // Attribute values cross the length in both directions: this one goes from 16 bytes to 15 and
  // the next from 14 to 16.
  ASSERT_EQ(select1(root.Get(), "e[7]/@v")->put_text(B("fifteen bytes.!")), S_OK);
  ASSERT_EQ(select1(root.Get(), "e[2]/@v")->put_text(B("sixteen bytes..!")), S_OK);
  const std::string edited =
      "<r><e v=\"\">now fifteen b.!</e>"
      "<e v=\"sixteen bytes..!\">fourteen bytes+</e>"
      "<e v=\"fifteen bytes.!\">fifteen bytes.!+</e>"
      "<e v=\"sixteen bytes..!\">ixteen bytes..!</e>"
      "<e v=\"seventeen bytes.!\">short</e>"
      "<e v=\"éééééééx\">"
      "éééééééx0123456789abcde</e>"
      "<e v=\"fifteen bytes.!\">éééééééé</e></r>";
  EXPECT_EQ(xml_of(root.Get()), edited);

  ComPtr<IXMLDOMNode> copy;
  ASSERT_EQ(root->cloneNode(VARIANT_TRUE, copy.Out()), S_OK);
  // The copy must hold texts of its own, as the original goes on being edited.
  EXPECT_EQ(xml_of(copy.Get()), edited);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(select1(root.Get(), "e[1]").Get(), removed.Out()), S_OK);
  EXPECT_EQ(TextOf(removed.Get()), "now fifteen b.!");
  // The removed element is let go while texts[0] still holds the text inside it, and that handle
  // goes only with the next line.
  removed.Reset();
  texts.clear();
  right.Reset();
  more.Reset();
  copy.Reset();
  // Seven elements were made and one was removed.
  EXPECT_EQ(count(root.Get(), "e"), 6);
}

// Names created again and again, in one document and after the document has been replaced
// by a load, give the same nodes as the first time; a refused name stays refused.
TEST(MsxmlBuild, NamesCreatedAgainAndAfterALoad) {
  auto d = new_doc();
  for (int round = 0; round < 3; ++round) {
    auto root = element(d.Get(), "Step");
    attach_attribute(d.Get(), root.Get(), "Name", "n" + std::to_string(round));
    attach_attribute(d.Get(), root.Get(), "m:x", "1");
    attach_attribute(d.Get(), root.Get(), "数据", "2");
    ComPtr<IXMLDOMAttribute> bad;
    // The refusal is repeated in each round, after good names have been created, so having seen a
    // name before must not make it acceptable.
    EXPECT_EQ(d->createAttribute(B("a b"), bad.Out()), E_FAIL);
    // A prefixed name made by createAttribute has no namespace, so m:x is written without a
    // declaration. The root is not appended to the document, and each round starts with a new one.
    EXPECT_EQ(xml_of(root.Get()),
              "<Step Name=\"n" + std::to_string(round) + "\" m:x=\"1\" 数据=\"2\"/>");
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The load swaps the tree under the same document object. Names created before it must not tie
  // new nodes to the old tree.
  ASSERT_EQ(d->loadXML(B("<Step Other=\"1\"/>"), &ok), S_OK);
  ASSERT_EQ(ok, VARIANT_TRUE);
  auto root = select1(d.Get(), "Step");
  ComPtr<IXMLDOMElement> step;
  ASSERT_EQ(root.As(step), S_OK);
  attach_attribute(d.Get(), step.Get(), "Name", "after");
  auto again = element(d.Get(), "Step");
  attach_attribute(d.Get(), again.Get(), "m:x", "3");
  ComPtr<IXMLDOMNode> added;
  ASSERT_EQ(step->appendChild(again.Get(), added.Out()), S_OK);
  EXPECT_EQ(xml_of(d.Get()), "<Step Other=\"1\" Name=\"after\"><Step m:x=\"3\"/></Step>\r\n");
}

TEST(MsxmlBuild, NodesMovedOutOfTheirNamespaceScopeKeepTheirNamespace) {
  auto d = parse("<root xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:a p:x=\"1\"><b/></p:a></root>");
  // The path uses stars because an unprefixed name in XPath means no namespace, which would not
  // match elements in urn:d or urn:p.
  auto a = select1(d.Get(), "/*/*");
  ASSERT_TRUE(a);
  ComPtr<IXMLDOMElement> root;
  d->get_documentElement(root.Out());
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(a.Get(), removed.Out()), S_OK);
  // Drop the old root entirely: the subtree must not depend on its declarations.
  auto fresh = element(d.Get(), "fresh");
  ASSERT_EQ(d->putref_documentElement(fresh.Get()), S_OK);
  root = nullptr;
  // The subtree now declares both namespaces itself: p for its own name and attribute, and the
  // default one, which b inherits without a prefix.
  EXPECT_EQ(xml_of(a.Get()), "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\"><b/></p:a>");
  Bstr uri;
  auto b = select1(a.Get(), "*");
  ASSERT_TRUE(b);
  b->get_namespaceURI(uri.Out());
  EXPECT_EQ(uri.Utf8(), "urn:d");

  // An attribute taken off one element and set on another keeps its namespace, declared
  // where it lands when that element has no declaration of its own.
  ComPtr<IXMLDOMElement> ae;
  ASSERT_EQ(a.As(ae), S_OK);
  ComPtr<IXMLDOMAttribute> px, gone, none;
  ASSERT_EQ(ae->getAttributeNode(B("p:x"), px.Out()), S_OK);
  // The attribute has to leave its element first, as one still in use would be refused.
  ASSERT_EQ(ae->removeAttributeNode(px.Get(), gone.Out()), S_OK);
  ASSERT_EQ(fresh->setAttributeNode(gone.Get(), none.Out()), S_OK);
  EXPECT_EQ(xml_of(fresh.Get()), "<fresh xmlns:p=\"urn:p\" p:x=\"1\"/>");
  a = nullptr;
  ae = nullptr;
  px = nullptr;
  // The declaration belongs to the new element, so it stays when the handles to the old subtree
  // are gone.
  EXPECT_EQ(xml_of(d.Get()), "<fresh xmlns:p=\"urn:p\" p:x=\"1\"/>\r\n");
}

}  // namespace

namespace {

TEST(MsxmlLifetime, HeldNodesListsAndMapsOutliveEveryEdit) {
  auto d = parse("<r><a x=\"1\"><b y=\"2\">t</b></a><c/></r>");
  ComPtr<IXMLDOMNodeList> snapshot, live;
  // The query gives a fixed list of r, a, b and c, while get_childNodes below gives one that
  // follows the tree.
  ASSERT_EQ(d->selectNodes(B("//*"), snapshot.Out()), S_OK);
  auto a = select1(d.Get(), "r/a");
  ASSERT_EQ(a->get_childNodes(live.Out()), S_OK);
  auto y = select1(d.Get(), "r/a/b/@y");
  ComPtr<IXMLDOMNamedNodeMap> bAttrs;
  auto b = select1(d.Get(), "r/a/b");
  ASSERT_EQ(b->get_attributes(bAttrs.Out()), S_OK);
  // From here on b is reached only through the lists and the map that were taken from it or its
  // ancestors.
  b = nullptr;

  // Replace everything below the root: a, b, their attributes and text leave the tree.
  auto r = select1(d.Get(), "r");
  ASSERT_EQ(r->put_text(B("gone")), S_OK);
  LONG n = 0;
  snapshot->get_length(&n);
  // The fixed list still has its four nodes, although a, b and c are no longer in the document.
  EXPECT_EQ(n, 4);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IXMLDOMNode> node;
    ASSERT_EQ(snapshot->get_item(i, node.Out()), S_OK);
    // The result is not compared. The call is there to read each node in full after the edit.
    xml_of(node.Get());
  }
  EXPECT_EQ(TextOf(y.Get()), "2");
  live->get_length(&n);
  // The live list belongs to a, which left the tree together with its own child, so it still
  // counts one.
  EXPECT_EQ(n, 1);
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(live->get_item(0, first.Out()), S_OK);
  EXPECT_EQ(xml_of(first.Get()), "<b y=\"2\">t</b>");
  bAttrs->get_length(&n);
  EXPECT_EQ(n, 1);
  ComPtr<IXMLDOMNode> yAgain;
  EXPECT_EQ(bAttrs->getNamedItem(B("y"), yAgain.Out()), S_OK);

  // Reload and release the document: everything held still reads.
  VARIANT_BOOL ok;
  ASSERT_EQ(d->loadXML(B("<other/>"), &ok), S_OK);
  d = nullptr;
  EXPECT_EQ(xml_of(a.Get()), "<a x=\"1\"><b y=\"2\">t</b></a>");
  EXPECT_EQ(xml_of(r.Get()), "<r>gone</r>");
  // The old tree still answers queries and edits, through a document object of its own.
  EXPECT_EQ(count(a.Get(), "b/@y"), 1);
  ComPtr<IXMLDOMDocument> oldDoc;
  // The node a was detached before the load, yet its owner is the old tree with "gone" in it and
  // not the document that was loaded later.
  ASSERT_EQ(a->get_ownerDocument(oldDoc.Out()), S_OK);
  EXPECT_EQ(xml_of(oldDoc.Get()), "<r>gone</r>\r\n");
}

TEST(MsxmlLifetime, ReplaceNormalizeAndNamespacedNodes) {
  auto d = parse("<r><a/><b/></r>");
  auto r = select1(d.Get(), "r");
  auto a = select1(d.Get(), "r/a");
  ComPtr<IXMLDOMElement> n1;
  ASSERT_EQ(d->createElement(B("n"), n1.Out()), S_OK);
  ComPtr<IXMLDOMNode> old;
  // The new child comes first and the one to be replaced second; the old one is handed back and
  // can still be read.
  ASSERT_EQ(r->replaceChild(n1.Get(), a.Get(), old.Out()), S_OK);
  EXPECT_EQ(xml_of(r.Get()), "<r><n/><b/></r>");
  EXPECT_EQ(xml_of(old.Get()), "<a/>");

  // A new document element in place of the old one.
  ComPtr<IXMLDOMElement> top;
  ASSERT_EQ(d->createElement(B("top"), top.Out()), S_OK);
  // Unlike appendChild, which refuses a second document element, this takes the old one out and
  // puts the new one in its place.
  ASSERT_EQ(d->putref_documentElement(top.Get()), S_OK);
  EXPECT_EQ(xml_of(d.Get()), "<top/>\r\n");

  // Adjacent text nodes merge; empty ones go.
  ComPtr<IXMLDOMText> t1, t2, t3;
  d->createTextNode(B("ab"), t1.Out());
  d->createTextNode(B(""), t2.Out());
  d->createTextNode(B("cd"), t3.Out());
  ComPtr<IXMLDOMNode> added;
  for (IXMLDOMNode* t : {static_cast<IXMLDOMNode*>(t1.Get()), static_cast<IXMLDOMNode*>(t2.Get()),
                         static_cast<IXMLDOMNode*>(t3.Get())})
    ASSERT_EQ(top->appendChild(t, added.Out()), S_OK);
  ASSERT_EQ(top->normalize(), S_OK);
  // The empty text is dropped and the other two become one node holding "abcd".
  EXPECT_EQ(count(top.Get(), "text()"), 1);
  EXPECT_EQ(TextOf(top.Get()), "abcd");

  // Nodes made in a namespace.
  ComPtr<IXMLDOMNode> e, at;
  ASSERT_EQ(d->createNode(Variant(int32_t(NODE_ELEMENT)), B("m:item"), B("MyObject"), e.Out()),
            S_OK);
  // The node type may be given by name as well as by number.
  ASSERT_EQ(d->createNode(Variant(u"attribute"), B("m:key"), B("MyObject"), at.Out()), S_OK);
  ComPtr<IXMLDOMElement> ee;
  ASSERT_EQ(e.As(ee), S_OK);
  ComPtr<IXMLDOMAttribute> aa, none;
  ASSERT_EQ(at.As(aa), S_OK);
  aa->put_value(Variant(u"k"));
  ASSERT_EQ(ee->setAttributeNode(aa.Get(), none.Out()), S_OK);
  ASSERT_EQ(top->appendChild(e.Get(), added.Out()), S_OK);
  // The element and its attribute share the namespace, so one declaration on the element serves
  // both.
  EXPECT_EQ(xml_of(e.Get()), "<m:item xmlns:m=\"MyObject\" m:key=\"k\"/>");
  d->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:q='MyObject'"));
  // The query uses the prefix q where the document has m. Both stand for the same URI, and that is
  // what is compared.
  EXPECT_EQ(count(d.Get(), "top/q:item[@q:key = 'k']"), 1);
  // A document is not a kind of node that createNode makes.
  EXPECT_EQ(d->createNode(Variant(int32_t(NODE_DOCUMENT)), B("x"), B(""), e.Out()), E_INVALIDARG);
}

}  // namespace
