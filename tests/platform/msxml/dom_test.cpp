// Loading, queries, saving and parse errors of the DOM document.
#include "test_util.h"

using namespace msxml_test;

namespace {

// A failed load is only reported here: gtest's fatal ASSERT macros need a void function, so the
// document is returned either way and the caller's own asserts stop the test.
ComPtr<IXMLDOMDocument2> load_topology() {
  auto d = new_doc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  Variant path = path_variant(qxtest::FixturePath("topology.xml"));
  EXPECT_EQ(d->load(path, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return d;
}

TEST(MsxmlLoad, FileGivesDocumentElementAndQueries) {
  auto d = load_topology();
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(d->get_documentElement(root.Out()), S_OK);
  Bstr name;
  root->get_nodeName(name.Out());
  EXPECT_EQ(name.Utf8(), "TopologyObjects");

  auto servers = select1(d.Get(), "TopologyObjects/Servers");
  ASSERT_TRUE(servers);
  EXPECT_EQ(count(servers.Get(), "./server"), 3);
  // The wildcard takes elements only: three server elements and "other" make 4, and the comment
  // between them is not counted.
  EXPECT_EQ(count(servers.Get(), "./*"), 4);
  // A comparison with a missing attribute is false, even for "!=". Server 1 ("Web") matches,
  // server 2 is the excluded type, and the third server has no type at all, so the count is 1 and
  // not 2.
  EXPECT_EQ(count(servers.Get(), "./server[@type != \"Load Generator\"]"), 1);

  auto attr = select1(servers.Get(), "./server[@id = \"2\"]/@name");
  ASSERT_TRUE(attr);
  EXPECT_EQ(TextOf(attr.Get()), "beta");
  DOMNodeType t{};
  attr->get_nodeType(&t);
  EXPECT_EQ(t, NODE_ATTRIBUTE);
  Variant v;
  EXPECT_EQ(attr->get_nodeValue(&v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(s8(v.bstrVal), "beta");
}

TEST(MsxmlLoad, ResultCodesOfEmptySelections) {
  auto d = load_topology();
  auto servers = select1(d.Get(), "TopologyObjects/Servers");
  ASSERT_TRUE(servers);

  ComPtr<IXMLDOMNode> none;
  // No match is S_FALSE with a null node, not an error. Since S_FALSE also passes a SUCCEEDED
  // test, a caller has to look at the pointer or compare with S_OK.
  EXPECT_EQ(servers->selectSingleNode(B("./server[@id = \"99\"]/@name"), none.Out()), S_FALSE);
  EXPECT_FALSE(none);
  // Server 2 exists but has no IPAddress, so a miss in the last step gives the same code as a miss
  // in the predicate.
  EXPECT_EQ(servers->selectSingleNode(B("./server[@id = \"2\"]/@IPAddress"), none.Out()), S_FALSE);

  ComPtr<IXMLDOMNodeList> empty;
  // Unlike selectSingleNode, selectNodes answers S_OK for no match and hands out a real list of
  // length 0.
  ASSERT_EQ(servers->selectNodes(B("./nothing"), empty.Out()), S_OK);
  // Starting from -1 shows that the 0 checked below was written by the call.
  LONG n = -1;
  empty->get_length(&n);
  EXPECT_EQ(n, 0);

  ComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(servers->selectNodes(B("./server"), list.Out()), S_OK);
  ComPtr<IXMLDOMNode> item;
  // Valid indexes are 0 to 2 for the three servers: 3 is the first one past the end, and -1 must
  // not wrap round to a large index.
  for (LONG bad : {3, -1, 1000}) {
    EXPECT_EQ(list->get_item(bad, item.Out()), S_FALSE) << bad;
    EXPECT_FALSE(item);
  }
  ASSERT_EQ(list->get_item(2, item.Out()), S_OK);

  ComPtr<IXMLDOMNamedNodeMap> attrs;
  ASSERT_EQ(item->get_attributes(attrs.Out()), S_OK);
  ComPtr<IXMLDOMNode> idAttr;
  ASSERT_EQ(attrs->getNamedItem(B("id"), idAttr.Out()), S_OK);
  // The leading blank of the id is part of the value and must survive loading.
  EXPECT_EQ(TextOf(idAttr.Get()), " 12ab");
  // idAttr still holds the id node from the call above, so the null check that follows shows that
  // a miss does not leave the old node behind.
  EXPECT_EQ(attrs->getNamedItem(B("type"), idAttr.Out()), S_FALSE);
  EXPECT_FALSE(idAttr);

  ComPtr<IXMLDOMNode> bad;
  // Two kinds of bad query share E_FAIL: text that does not parse, and a valid expression whose
  // result is a number and not nodes. Both stay distinct from the S_FALSE of a query that found
  // nothing.
  EXPECT_EQ(servers->selectSingleNode(B("./server[@id ="), bad.Out()), E_FAIL);
  EXPECT_EQ(servers->selectSingleNode(B("count(./server)"), bad.Out()), E_FAIL);
}

TEST(MsxmlLoad, SaveRewritesTheSameBytesAndKeepsEdits) {
  auto d = load_topology();
  std::string dir = temp_dir();
  std::string out = dir + "/t.xml";
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  // The comparison is byte for byte: attributes stay in document order, an element without
  // children is written in the short form, and CR LF follows both the declaration and the document
  // element, with no other line breaks added.
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<TopologyObjects><Servers><server id=\"1\" name=\"alpha\" type=\"Web\" OS=\"Linux\" "
      "IPAddress=\"127.0.0.1\"/>"
      "<server id=\"2\" name=\"beta\" type=\"Load Generator\" OS=\"Windows\"/><!-- no type -->"
      "<server id=\" 12ab\" name=\"gamma\"/><other/></Servers></TopologyObjects>\r\n";
  EXPECT_EQ(qxtest::ReadFile(out), expected);

  auto os = select1(d.Get(), "TopologyObjects/Servers/server[@id = \"1\"]/@OS");
  ASSERT_TRUE(os);
  // put_text takes plain text, not markup. The "&" and "<" go in raw and are escaped only when the
  // document is saved.
  ASSERT_EQ(os->put_text(B("BSD & <more>")), S_OK);
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  EXPECT_NE(qxtest::ReadFile(out).find("OS=\"BSD &amp; &lt;more&gt;\""), std::string::npos);

  // Backslashes are path separators too.
  std::string back = dir + "\\u.xml";
  ASSERT_EQ(d->save(path_variant(back)), S_OK);
  // Reading through the forward-slash name proves the point: had the backslash been kept as an
  // ordinary character, the file would lie beside the directory under another name.
  EXPECT_EQ(qxtest::ReadFile(dir + "/u.xml"), qxtest::ReadFile(out));

  // A directory that is missing fails and leaves nothing behind.
  EXPECT_LT(d->save(path_variant(dir + "/missing/x.xml")), 0);
}

TEST(MsxmlLoad, MissingFileIsNotLoaded) {
  auto d = new_doc();
  // The flag starts as true so that the false expected below must have been stored by load itself.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(d->load(path_variant(qxtest::FixturePath("does-not-exist.xml")), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  // A file that cannot be opened is reported like a parse failure: S_FALSE from load, with the
  // cause in the parse error object.
  ComPtr<IXMLDOMParseError> err;
  ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
  LONG code = 0;
  err->get_errorCode(&code);
  EXPECT_NE(code, 0);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(d->get_documentElement(root.Out()), S_FALSE);
  EXPECT_FALSE(root);
  // Not a path: the network is never reached.
  EXPECT_EQ(d->load(path_variant("http://127.0.0.1:1/x.xml"), &ok), S_FALSE);
  // A source of the wrong type is a caller's mistake, so it gets a failing HRESULT, whereas a path
  // that cannot be loaded gets S_FALSE.
  Variant notAPath(int32_t(5));
  EXPECT_EQ(d->load(notAPath, &ok), E_INVALIDARG);
}

TEST(MsxmlLoad, FirstParseErrorWithLineAndSource) {
  auto d = new_doc();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(d->load(path_variant(qxtest::FixturePath("mismatch.xml")), &ok), S_FALSE);
  ComPtr<IXMLDOMParseError> err;
  ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
  LONG code = 0, line = 0, pos = 0;
  Bstr reason, src, url;
  err->get_errorCode(&code);
  err->get_line(&line);
  err->get_linepos(&pos);
  err->get_reason(reason.Out());
  err->get_srcText(src.Out());
  err->get_url(url.Out());
  EXPECT_LT(code, 0);
  EXPECT_EQ(line, 3);  // the mismatch, not the premature end that follows
  EXPECT_GT(pos, 0);
  EXPECT_NE(reason.Utf8().find("mismatch"), std::string::npos) << reason.Utf8();
  // The reason must come without a closing line break, so that callers can put it inside their own
  // messages.
  EXPECT_NE(reason.Utf8().back(), '\n');
  // The source text is the whole line on which the error was found, without its line end and not
  // cut off at the error position.
  EXPECT_EQ(src.Utf8(), "<b></a>");
  EXPECT_EQ(url.Utf8(), qxtest::FixturePath("mismatch.xml"));

  // A later good load clears the error.
  EXPECT_EQ(d->loadXML(B("<ok/>"), &ok), S_OK);
  // The error object is fetched anew after the second load; the test does not rely on the one
  // obtained earlier being updated.
  ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
  err->get_errorCode(&code);
  EXPECT_EQ(code, 0);
}

// Gives n attributes with distinct names and empty values, each led by a blank so that the result
// can directly follow an element name: n = 2 gives ' a0="" a1=""'. Distinct names matter, since a
// repeated one would fail as a duplicate before the limit is tested.
std::string attributes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out;
}

// One element may carry up to 10,000 attributes (the parser checks them for duplicates pair by
// pair); '=' in text, values, comments, sections, instructions and declarations is no attribute.
TEST(MsxmlLoad, AttributesOfAnElementAreBounded) {
  // Twice the limit, so a check that merely counted "=" signs would refuse the cases below that
  // have to load.
  const std::string many(20000, '=');
  // The first two cases sit on either side of the limit, 10000 and 10001. The 200000 case is about
  // two megabytes of attributes. The remaining ones put the long run of "=" into each place where
  // it must not count.
  struct Case {
    std::string text;
    bool loads;
  } cases[] = {
      {"<r" + attributes(10000) + "/>", true},
      {"<r>\n<e" + attributes(10001) + "/></r>", false},
      {"<r" + attributes(200000) + "/>", false},
      {"<r a=\"" + many + "\" b='" + many + "'/>", true},
      {"<r><!-- " + many + " --></r>", true},
      {"<r><![CDATA[" + many + "]]></r>", true},
      {"<?pi " + many + "?><r/>", true},
      {"<!DOCTYPE r [<!ENTITY e \"" + many + "\"><!-- " + many + " -->]><r/>", true},
      {"<r>" + many + "</r>", true},
  };
  for (const Case& c : cases) {
    // Only the first 40 characters go into the trace, as the longest text would swamp a failure
    // message.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto d = new_doc();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(d->loadXML(B(c.text), &ok), c.loads ? S_OK : S_FALSE);
    EXPECT_EQ(ok, c.loads ? VARIANT_TRUE : VARIANT_FALSE);
    if (c.loads) continue;
    ComPtr<IXMLDOMParseError> err;
    ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
    LONG code = 0, line = 0;
    Bstr reason;
    err->get_errorCode(&code);
    err->get_line(&line);
    err->get_reason(reason.Out());
    EXPECT_EQ(code, static_cast<LONG>(0xC00CE5FEu));
    EXPECT_EQ(reason.Utf8(), "An element has more than 10000 attributes");
    EXPECT_EQ(line, c.text.compare(0, 4, "<r>\n") == 0 ? 2 : 1);
  }
}

TEST(MsxmlLoad, ParseErrorSourceLineInTheFilesEncoding) {
  std::string dir = temp_dir();
  // GB2312 bytes: the source line comes back as text.
  std::string gb = dir + "/gb.xml";
  qxtest::WriteFile(gb,
                    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<r>\n<\xD6\xD0 a=1/>\n</r>\n");
  // UTF-16 with byte-order mark: loads, and errors point at the right line too.
  std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r>中</r>\n";
  // The code units are copied as they lie in memory, two bytes each, so the file has the machine's
  // own byte order and the byte-order mark at its start tells the reader which one that is.
  std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::string good16 = dir + "/u16.xml";
  qxtest::WriteFile(good16, utf16);

  auto d = new_doc();
  VARIANT_BOOL ok;
  EXPECT_EQ(d->load(path_variant(gb), &ok), S_FALSE);
  ComPtr<IXMLDOMParseError> err;
  ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
  LONG line = 0;
  Bstr src;
  err->get_line(&line);
  err->get_srcText(src.Out());
  EXPECT_EQ(line, 3);
  EXPECT_EQ(src.Utf8(), "<中 a=1/>");

  // The same document object is used again, so this also shows that a failed load does not spoil
  // the next one.
  ASSERT_EQ(d->load(path_variant(good16), &ok), S_OK);
  EXPECT_EQ(TextOf(d.Get()), "中");
}

// loadXML reads its text as UTF-8 whatever a declaration says; a leading byte-order mark is
// skipped; errors point at their line.
TEST(MsxmlLoad, TextLoadsAsUtf8WhateverItDeclares) {
  struct Case {
    const char* text;
    bool loads;
    const char* content;  // text of the document when it loads
    LONG line;            // line of the error when it does not
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><r>\xE4\xB8\xAD</r>", true, "\xE4\xB8\xAD", 0},
      {"\xEF\xBB\xBF<r a=\"1\">x</r>", true, "x", 0},
      {"<r>\n<a>\n</r>", false, "", 3},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xC3\xA9</r>\n", true, "\xC3\xA9", 0},
      {"", false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = new_doc();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(d->loadXML(B(c.text), &ok), c.loads ? S_OK : S_FALSE);
    EXPECT_EQ(ok, c.loads ? VARIANT_TRUE : VARIANT_FALSE);
    if (c.loads) {
      EXPECT_EQ(TextOf(d.Get()), c.content);
      continue;
    }
    ComPtr<IXMLDOMParseError> err;
    ASSERT_EQ(d->get_parseError(err.Out()), S_OK);
    LONG code = 0, line = -1;
    err->get_errorCode(&code);
    err->get_line(&line);
    EXPECT_NE(code, 0);
    EXPECT_EQ(line, c.line);
  }
}

TEST(MsxmlLoad, FailedLoadEmptiesTheDocumentButHeldNodesStayValid) {
  auto d = parse("<a><b>x</b></a>");
  // This node is taken before the failed load and used after it. The document drops its tree, yet
  // the node must go on answering from the old one, so a load may not free nodes that are still
  // held.
  auto b = select1(d.Get(), "a/b");
  ASSERT_TRUE(b);
  VARIANT_BOOL ok;
  EXPECT_EQ(d->loadXML(B("<a><b></a>"), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(d->get_documentElement(root.Out()), S_FALSE);
  EXPECT_EQ(TextOf(b.Get()), "x");
  EXPECT_EQ(xml_of(b.Get()), "<b>x</b>");
}

TEST(MsxmlLoad, UntrustedInputReachesNoFileAndCannotExplode) {
  auto d = new_doc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // A reference to an external entity does not fail the load; it merely contributes no text.
  ASSERT_EQ(d->load(path_variant(qxtest::FixturePath("external_entity.xml")), &ok), S_OK);
  auto a = select1(d.Get(), "r/a");
  auto b = select1(d.Get(), "r/b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(TextOf(a.Get()), "");  // the external entity is never read
  EXPECT_EQ(TextOf(b.Get()), "inner");
  auto c = select1(d.Get(), "r/b/@c");
  ASSERT_TRUE(c);
  // An entity inside an attribute value is expanded in place, between the literal "1" and "2". The
  // markup checked next shows the expanded text as well, not the reference.
  EXPECT_EQ(TextOf(c.Get()), "1inner2");
  EXPECT_EQ(xml_of(b.Get()), "<b c=\"1inner2\">inner</b>");

  HRESULT hr = d->load(path_variant(qxtest::FixturePath("laughs.xml")), &ok);
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);

  // The DOM of the newest version refuses document types altogether.
  ComPtr<IXMLDOMDocument2> d6;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, d6.OutVoid()),
            S_OK);
  // This is the file that loaded with S_OK above, so the refusal comes from the document class and
  // not from the content.
  EXPECT_EQ(d6->load(path_variant(qxtest::FixturePath("external_entity.xml")), &ok), S_FALSE);
}

// The white-space rule at every depth, with xml:space switched on and off again, with and
// without a document type (whose entities may expand to blanks, and whose defaults may set
// xml:space).
TEST(MsxmlLoad, WhiteSpaceRuleHoldsAtEveryDepth) {
  // In the first case " x " keeps its blanks because the text is not blank as a whole, while the
  // blank content of b goes. In the second, the inner "default" ends "preserve" for its own
  // content only, and the root's last blank stays. The third shows "preserve" ending with its
  // element. A blank CDATA section is kept. Blanks around an entity that expands to blanks count
  // as blank text and are dropped.
  const struct {
    const char* text;
    const char* root;  // markup of the document element after the load
  } cases[] = {
      {"<r> <a> <b> </b> x </a> </r>", "<r><a><b/> x </a></r>"},
      {"<r xml:space=\"preserve\"> <a xml:space=\"default\"> <b/> </a> </r>",
       "<r xml:space=\"preserve\"> <a xml:space=\"default\"><b/></a> </r>"},
      {"<r><a xml:space=\"preserve\"><b> </b></a><c> </c></r>",
       "<r><a xml:space=\"preserve\"><b> </b></a><c/></r>"},
      {"<r>  <!-- c -->  <?p d?>  <![CDATA[ ]]>  </r>", "<r><!-- c --><?p d?><![CDATA[ ]]></r>"},
      {"<!DOCTYPE r [<!ENTITY e \"  \">]><r> &e; <a xml:space=\"preserve\"> </a></r>",
       "<r><a xml:space=\"preserve\"> </a></r>"},
      {"<!DOCTYPE r [<!ATTLIST a xml:space (default|preserve) 'preserve'>]><r> <a> <b/> </a> </r>",
       "<r><a> <b/> </a></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parse(c.text);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(d->get_documentElement(root.Out()), S_OK);
    // In the last case xml:space comes from the document type's default. It takes effect on the
    // content of a, but the markup does not show it as an attribute.
    EXPECT_EQ(xml_of(root.Get()), c.root);
  }
}

TEST(MsxmlLoad, WhiteSpaceOnlyTextIsDroppedUnlessPreserved) {
  const std::string text =
      "<r>\n\t<a> x </a>\n\t<b>  </b>\n\t<c xml:space=\"preserve\"> <d/> </c>\n</r>";
  auto d = parse(text);
  ComPtr<IXMLDOMElement> root;
  d->get_documentElement(root.Out());
  ComPtr<IXMLDOMNode> first;
  // With the blanks dropped, the first child is an element. Code that walks children by position
  // depends on this.
  ASSERT_EQ(root->get_firstChild(first.Out()), S_OK);
  Bstr name;
  first->get_nodeName(name.Out());
  EXPECT_EQ(name.Utf8(), "a");
  EXPECT_EQ(xml_of(root.Get()), "<r><a> x </a><b/><c xml:space=\"preserve\"> <d/> </c></r>");

  auto keep = new_doc();
  // The property is set before loading because the blanks are dropped during the load and could
  // not be brought back afterwards.
  keep->put_preserveWhiteSpace(VARIANT_TRUE);
  VARIANT_BOOL ok;
  ASSERT_EQ(keep->loadXML(B(text), &ok), S_OK);
  // The four blank runs directly under r are those before a, b and c and the one after c. Text
  // inside the children is not counted, as the path takes only r's own text nodes.
  EXPECT_EQ(count(keep.Get(), "r/text()"), 4);
}

TEST(MsxmlLoad, LoadXmlIsUtf16WhateverTheDeclarationSays) {
  auto d = parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><r a=\"数据\">中文</r>");
  auto r = select1(d.Get(), "r");
  ASSERT_TRUE(r);
  EXPECT_EQ(TextOf(r.Get()), "中文");
  // xml gives the declaration without its encoding; save writes the encoding it names.
  EXPECT_EQ(xml_of(d.Get()), "<?xml version=\"1.0\"?>\r\n<r a=\"数据\">中文</r>\r\n");
  std::string out = temp_dir() + "/gb.xml";
  ASSERT_EQ(d->save(path_variant(out)), S_OK);
  std::string bytes = qxtest::ReadFile(out);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n", 0), 0u);
  EXPECT_NE(bytes.find("\xD6\xD0\xCE\xC4"), std::string::npos);  // 中文 in GB2312
  // ... and a file in GB2312 loads back as the same text.
  auto back = new_doc();
  VARIANT_BOOL ok;
  ASSERT_EQ(back->load(path_variant(out), &ok), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "中文");

  // Characters GB2312 lacks: references in text and attribute values, a failed save in names.
  auto mixed = parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><r a=\"ب\">中ب</r>");
  // The save succeeds although one character has no GB2312 form: it is written as a decimal
  // reference, here 1576 for U+0628, while the character beside it stays as two plain bytes.
  // Loading the file again gives the same text.
  ASSERT_EQ(mixed->save(path_variant(out)), S_OK);
  bytes = qxtest::ReadFile(out);
  EXPECT_NE(bytes.find("a=\"&#1576;\""), std::string::npos) << bytes;
  EXPECT_NE(bytes.find(">\xD6\xD0&#1576;</r>"), std::string::npos) << bytes;
  ASSERT_EQ(back->load(path_variant(out), &ok), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "中ب");
  auto badName = parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><rب/>");
  // A reference is not allowed inside a name, so there is no way to write this element in GB2312
  // and the save has to fail.
  EXPECT_EQ(badName->save(path_variant(out)), E_FAIL);
  // The output path already holds the earlier save. That its bytes are unchanged means a failing
  // save must not truncate or partly overwrite its target.
  EXPECT_EQ(qxtest::ReadFile(out), bytes);  // the earlier file is untouched
}

TEST(MsxmlLoad, EncodedFileWithNamespacesAndSelectionNamespaces) {
  auto d = new_doc();
  VARIANT_BOOL ok;
  ASSERT_EQ(d->load(path_variant(qxtest::FixturePath("config_ns.xml")), &ok), S_OK);
  // In-scope prefixes of the context node are known.
  EXPECT_EQ(count(d.Get(), "root/m:bizDataSetList/m:bizDataSet"), 1);
  auto ds = select1(d.Get(), "//m:bizDataSet");
  ASSERT_TRUE(ds);
  ComPtr<IXMLDOMElement> el;
  // getAttribute belongs to the element interface, so the node is first asked for that one.
  ASSERT_EQ(ds.As(el), S_OK);
  Variant cap;
  ASSERT_EQ(el->getAttribute(B("caption"), &cap), S_OK);
  EXPECT_EQ(s8(cap.bstrVal), "数据");
  Bstr uri, base, prefix, name;
  ds->get_namespaceURI(uri.Out());
  ds->get_baseName(base.Out());
  ds->get_prefix(prefix.Out());
  ds->get_nodeName(name.Out());
  EXPECT_EQ(uri.Utf8(), "MyObject");
  EXPECT_EQ(base.Utf8(), "bizDataSet");
  EXPECT_EQ(prefix.Utf8(), "m");
  EXPECT_EQ(name.Utf8(), "m:bizDataSet");

  // Other prefixes come from SelectionNamespaces.
  EXPECT_EQ(d->setProperty(B("SelectionLanguage"), Variant(u"XPath")), S_OK);
  // The prefix x differs from the document's own m but stands for the same URI. Names are matched
  // by URI, so the queries below find elements that are written with m.
  EXPECT_EQ(d->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:x='MyObject'")), S_OK);
  EXPECT_EQ(count(d.Get(), "//x:bizDataTable"), 1);
  EXPECT_EQ(count(ds.Get(), "x:bizDataTable/@name"), 1);
  Variant got;
  // The property reads back exactly as it was set, including the kind of quotes.
  ASSERT_EQ(d->getProperty(B("SelectionNamespaces"), &got), S_OK);
  EXPECT_EQ(s8(got.bstrVal), "xmlns:x='MyObject'");
  // A known property with a malformed value gives E_FAIL, and an unknown property name gives
  // E_INVALIDARG.
  EXPECT_EQ(d->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:='broken")), E_FAIL);
  EXPECT_EQ(d->setProperty(B("NoSuchProperty"), Variant(u"1")), E_INVALIDARG);

  // The markup of a node declares the namespaces it uses from above.
  EXPECT_EQ(xml_of(ds.Get()),
            "<m:bizDataSet xmlns:m=\"MyObject\" name=\"D\" caption=\"数据\"><m:bizDataTable "
            "name=\"T\"/></m:bizDataSet>");

  // xml:space="preserve" keeps the blanks, in a file too.
  auto plain = select1(d.Get(), "root/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(xml_of(plain.Get()), "<plain xml:space=\"preserve\">  <keep/>  </plain>");

  // Namespace declarations are attributes of their element.
  auto root = select1(d.Get(), "root");
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  ASSERT_EQ(root->get_attributes(attrs.Out()), S_OK);
  LONG n = 0;
  attrs->get_length(&n);
  // The root's single attribute is its namespace declaration, so callers who go through the
  // attributes will meet xmlns entries too.
  EXPECT_EQ(n, 1);
  ComPtr<IXMLDOMNode> decl;
  ASSERT_EQ(attrs->get_item(0, decl.Out()), S_OK);
  EXPECT_EQ(xml_of(decl.Get()), "xmlns:m=\"MyObject\"");
  EXPECT_EQ(TextOf(decl.Get()), "MyObject");
}

TEST(MsxmlLoad, NodesKeepTheirDocumentAlive) {
  ComPtr<IXMLDOMNode> b;
  {
    // The document pointer is released at the end of this block, which leaves the node as the only
    // reference held by the test.
    auto d = parse("<a><b>kept</b></a>");
    b = select1(d.Get(), "a/b");
  }
  ASSERT_TRUE(b);
  EXPECT_EQ(TextOf(b.Get()), "kept");
  ComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(b->get_ownerDocument(owner.Out()), S_OK);
  // The markup of a document ends with CR LF, while that of an element, checked below for the same
  // tree, does not.
  EXPECT_EQ(xml_of(owner.Get()), "<a><b>kept</b></a>\r\n");
  ComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(b->get_parentNode(parent.Out()), S_OK);
  EXPECT_EQ(xml_of(parent.Get()), "<a><b>kept</b></a>");
}

TEST(MsxmlClasses, CreatedByProgIdAndClsid) {
  MsxmlRegisterClasses();
  for (const char16_t* progid :
       {u"Msxml2.DOMDocument", u"MSXML2.DOMDocument.3.0", u"Msxml2.DOMDocument.6.0",
        u"Microsoft.XMLDOM", u"Msxml2.DOMDocument.4.0"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK) << s8(Bstr(progid));
    ComPtr<IUnknown> unk;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, 0x17, IID_IUnknown, unk.OutVoid()), S_OK);
    ComPtr<IXMLDOMDocument> doc;
    EXPECT_EQ(unk.As(doc), S_OK);
    ComPtr<IXMLDOMElement> notThat;
    // The object is a document, so asking it for the element interface must be refused and not
    // answered with an unrelated pointer.
    EXPECT_EQ(unk.As(notThat), E_NOINTERFACE);
  }
  ComPtr<IUnknown> agg;
  ComPtr<IXMLDOMDocument> outer = new_doc();
  // COM allows aggregation only when IUnknown is requested. Asking for it here makes the non-null
  // outer object the one reason for the refusal.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             agg.OutVoid()),
            CLASS_E_NOAGGREGATION);
}

}  // namespace

#include <msxml/helpers.h>

namespace {

TEST(MsxmlHelpers, LoadSelectAndReadWithoutOutParameters) {
  auto doc = msxml::CreateDocument();
  ASSERT_TRUE(doc);
  EXPECT_EQ(msxml::LoadFile(doc.Get(), u(qxtest::FixturePath("topology.xml"))), S_OK);
  auto server = msxml::SelectSingle(doc.Get(), u"//server[@id = \"1\"]");
  ASSERT_TRUE(server);
  EXPECT_EQ(msxml::attribute(server.Get(), u"name"), std::optional<std::u16string>(u"alpha"));
  // A missing attribute is nullopt, which keeps it apart from one that is present but empty.
  EXPECT_EQ(msxml::attribute(server.Get(), u"none"), std::nullopt);
  auto list = msxml::SelectNodes(doc.Get(), u"//server");
  LONG n = 0;
  list->get_length(&n);
  EXPECT_EQ(n, 3);

  EXPECT_EQ(msxml::LoadText(doc.Get(), u"<a>\n<b>"), S_FALSE);
  msxml::ParseErrorInfo e = msxml::ParseError(doc.Get());
  EXPECT_NE(e.errorCode, 0);
  EXPECT_EQ(e.line, 2);
  EXPECT_FALSE(e.reason.empty());
  EXPECT_EQ(msxml::LoadText(doc.Get(), u"<a>x</a>"), S_OK);
  EXPECT_EQ(msxml::text(doc.Get()), u"x");
  EXPECT_EQ(msxml::xml(doc.Get()), u"<a>x</a>\r\n");
}

}  // namespace

namespace {

TEST(MsxmlSelection, NamesAsWrittenUnlessXPathIsAsked) {
  const std::string text =
      "<bizDataSetList xmlns=\"MyObject\"><bizDataSet "
      "name=\"D\"><relationship><parent>T</parent></relationship>"
      "</bizDataSet><x:other xmlns:x=\"urn:x\"><x:leaf/></x:other></bizDataSetList>";
  // The version-independent document matches names as they are written in the document.
  ComPtr<IXMLDOMDocument2> d;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, d.OutVoid()),
            S_OK);
  VARIANT_BOOL ok;
  ASSERT_EQ(d->loadXML(B(text), &ok), S_OK);
  Variant lang;
  ASSERT_EQ(d->getProperty(B("SelectionLanguage"), &lang), S_OK);
  EXPECT_EQ(s8(lang.bstrVal), "XSLPattern");
  // The unprefixed name matches although the element is in the default namespace MyObject, because
  // this selection language compares names as written.
  EXPECT_EQ(count(d.Get(), "//relationship[parent=\"T\"]"), 1);
  EXPECT_EQ(count(d.Get(), "//x:leaf"), 1);  // declared below the context node
  auto rel = select1(d.Get(), "//relationship");
  ASSERT_TRUE(rel);
  Bstr uri;
  rel->get_namespaceURI(uri.Out());
  // Matching names as written must not be done by stripping namespaces from the tree, since the
  // nodes handed out would then have lost their URI.
  EXPECT_EQ(uri.Utf8(), "MyObject");  // unchanged by the query

  // XPath proper: unprefixed names are of no namespace; prefixes come from the property.
  ASSERT_EQ(d->setProperty(B("SelectionLanguage"), Variant(u"XPath")), S_OK);
  EXPECT_EQ(count(d.Get(), "//relationship"), 0);
  ASSERT_EQ(d->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:m=\"MyObject\"")), S_OK);
  // The name inside the predicate needs the prefix as well; a bare "parent" there would mean an
  // element of no namespace.
  EXPECT_EQ(count(d.Get(), "//m:relationship[m:parent=\"T\"]"), 1);

  // The 6.0 document starts in XPath.
  ComPtr<IXMLDOMDocument2> d6;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, d6.OutVoid()),
            S_OK);
  ASSERT_EQ(d6->loadXML(B(text), &ok), S_OK);
  EXPECT_EQ(count(d6.Get(), "//relationship"), 0);

  // Edits are seen by the next query.
  ComPtr<IXMLDOMDocument2> d3;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, d3.OutVoid()),
            S_OK);
  ASSERT_EQ(d3->loadXML(B("<r><a/></r>"), &ok), S_OK);
  // The count helper gives -1 for a query that fails, unlike the 0 of a valid query without
  // matches.
  EXPECT_EQ(count(d3.Get(), "//y:b"), -1);  // unknown prefix: invalid query
  ComPtr<IXMLDOMNode> b, added;
  ASSERT_EQ(d3->createNode(Variant(int32_t(NODE_ELEMENT)), B("y:b"), B("urn:y"), b.Out()), S_OK);
  auto a = select1(d3.Get(), "r/a");
  ASSERT_EQ(a->appendChild(b.Get(), added.Out()), S_OK);
  // The same query failed before the element was added. Known prefixes therefore have to follow
  // edits to the tree and cannot be gathered once at load time.
  EXPECT_EQ(count(d3.Get(), "//y:b"), 1);
}

}  // namespace

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(MsxmlErrors, NothingReachesStderrAndThreadsKeepTheirOwnErrors) {
  std::string path = temp_dir() + "/stderr.txt";
  // The real stderr is kept as a duplicate and descriptor 2 is pointed at a file. Working on the
  // descriptor also catches output that bypasses the C stream.
  int saved = dup(2);
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  {
    auto d = new_doc();
    VARIANT_BOOL ok;
    d->loadXML(B("<a><b></a>"), &ok);
    d->loadXML(B("<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM "
                 "\"http://127.0.0.1:1/x.dtd\"><a>&undefined;</a>"),
               &ok);
    d->load(path_variant(qxtest::FixturePath("external_entity.xml")), &ok);
    ComPtr<IXMLDOMNode> n;
    d->selectSingleNode(B("//*[bad("), n.Out());
    d->selectSingleNode(B("undeclared:x"), n.Out());
  }
  // Flushing has to come before the descriptor is restored, or buffered text would go to the real
  // stderr and the file would look empty.
  fflush(stderr);
  dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(qxtest::ReadFile(path), "");

  // Each thread sees the first error of its own parse.
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector is not resized while they run, so no lock
  // is needed. The counts are read only after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 100; ++i) {
        ComPtr<IXMLDOMDocument> d;
        MsxmlCreateDocument(IID_IXMLDOMDocument, d.OutVoid());
        std::string text(static_cast<size_t>(t + 1), '\n');
        text += "<a><b></a>";
        VARIANT_BOOL ok;
        d->loadXML(Bstr(win::Utf8ToUtf16(text)), &ok);
        ComPtr<IXMLDOMParseError> err;
        d->get_parseError(err.Out());
        LONG line = 0;
        err->get_line(&line);
        if (line != t + 2) ++wrong[static_cast<size_t>(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace

namespace {

TEST(MsxmlSelection, PrefixDeclaredTwiceResolvesTheSameWayEveryTime) {
  // Names as written: the prefixes the document declares anywhere are known to queries.  A
  // prefix declared twice with two URIs resolves to one of them, always the same.
  const std::string text =
      "<r><a xmlns:p=\"u1\"><c><p:x/></c></a><b><d xmlns:p=\"u2\"><p:y/></d><e/></b>"
      "<f xmlns:q=\"u3\"><q:z/></f></r>";
  ComPtr<IXMLDOMDocument2> d;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, d.OutVoid()),
            S_OK);
  VARIANT_BOOL ok;
  ASSERT_EQ(d->loadXML(B(text), &ok), S_OK);
  // The second round repeats the same queries to show that the first left nothing behind that
  // changes how p is resolved.
  for (int round = 0; round < 2; ++round) {
    // Seen from the document, p stands for u2, the later of the two declarations, so p:y is found
    // and p:x is not.
    EXPECT_EQ(count(d.Get(), "//p:x"), 0);
    EXPECT_EQ(count(d.Get(), "//p:y"), 1);
    EXPECT_EQ(count(d.Get(), "//q:z"), 1);
    auto c = select1(d.Get(), "//c");
    ASSERT_TRUE(c);
    // At c the declaration on its parent a is in scope and wins over the document-wide choice, so
    // here p stands for u1.
    EXPECT_EQ(count(c.Get(), "p:x"), 1);  // in scope at the context node
  }
}

}  // namespace
