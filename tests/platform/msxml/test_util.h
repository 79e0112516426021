// Helpers shared by the msxml suites.
#pragma once

#include <gtest/gtest.h>
#include <msxml/msxml.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <sstream>
#include <string>
#include <list>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace msxml_test {

using win::Bstr;
using win::ComPtr;
using win::Variant;

inline std::u16string u(const std::string& s) { return win::Utf8ToUtf16(s); }
inline Bstr B(const std::string& s) { return Bstr(u(s)); }
inline std::string s8(BSTR b) { return win::BstrToUtf8(b); }

// A fresh directory, removed when the test program ends.
inline std::string temp_dir() {
  // The list is static, so each directory outlives the test that asked for it. A list never moves
  // its elements, so adding another leaves the earlier ones in place.
  static std::list<qxtest::TempDir> dirs;
  return dirs.emplace_back("msxml").path();
}

inline ComPtr<IXMLDOMDocument2> new_doc() {
  ComPtr<IXMLDOMDocument2> d;
  // Only EXPECT works here: the ASSERT macros return without a value, which a function with a
  // result cannot do. After a failure the caller still gets the pointer.
  EXPECT_EQ(MsxmlCreateDocument(IID_IXMLDOMDocument2, d.OutVoid()), S_OK);
  return d;
}

inline ComPtr<IXMLDOMDocument2> parse(const std::string& text) {
  auto d = new_doc();
  // Starts out false, so a loadXML that leaves the flag alone fails the check below.
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(d->loadXML(B(text), &ok), S_OK) << text;
  EXPECT_EQ(ok, VARIANT_TRUE);
  return d;
}

template <class I>
std::string xml_of(I* node) {
  Bstr x;
  EXPECT_EQ(node->get_xml(x.Out()), S_OK);
  return x.Utf8();
}

template <class I>
std::string TextOf(I* node) {
  Bstr x;
  EXPECT_EQ(node->get_text(x.Out()), S_OK);
  return x.Utf8();
}

template <class I>
ComPtr<IXMLDOMNode> select1(I* node, const std::string& q) {
  ComPtr<IXMLDOMNode> n;
  // The HRESULT is not checked, so callers must test the returned pointer before using it.
  node->selectSingleNode(B(q), n.Out());
  return n;
}

// Nodes the query selects; -1 when it is refused.
template <class I>
LONG count(I* node, const std::string& q) {
  ComPtr<IXMLDOMNodeList> list;
  if (node->selectNodes(B(q), list.Out()) != S_OK) return -1;  // invalid query
  // Stays -1 as well if the call succeeds without giving a list.
  LONG n = -1;
  if (list) list->get_length(&n);
  return n;
}

inline Variant path_variant(const std::string& p) { return Variant(u(p)); }

}  // namespace msxml_test
