// Shared helpers of the sarnet test suite.
#pragma once

#include "detail.h"
#include <sarnet/sarnet.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <qxtest/files.h>

// Reads CSarnet's index for the invariant checks (a friend of the class).
struct CSarnetTestAccess {
  static size_t NodeListSize(const CSarnet& s) { return s.nodeList.size(); }
  static size_t MapSize(const CSarnet& s) { return s.state->Map(s.nodeList).size(); }
  static xercesc::DOMDocument* Document(const CSarnet& s) { return s.document; }
  static xercesc::DOMLSParser* Builder(const CSarnet& s) { return s.builder; }
  static int32_t IndexOf(CSarnet& s, const xercesc::DOMNode* n) { return s.GetIndexByDOMNode(n); }
  static element* RecordOf(CSarnet& s, xercesc::DOMNode* n) { return s.LocateElementByDomNode(n); }
  static bool InMap(const CSarnet& s, const element* r) {
    bool found = false;
    s.state->Map(s.nodeList).forEach([&](sarnet_detail::IndexSlot& e) {
      found = found || e.record == r;
    });
    return found;
  }

  // After a rebuild: nodeList holds the document's elements in pre-order, elementMap one
  // record per node and nothing else, each record keyed by its own node, links inside.
  static void ExpectRebuilt(const CSarnet& s) {
    std::vector<xercesc::DOMNode*> expected;
    if (s.document != nullptr && s.document->getDocumentElement() != nullptr) {
      std::vector<xercesc::DOMNode*> stack{s.document->getDocumentElement()};
      while (!stack.empty()) {
        xercesc::DOMNode* n = stack.back();
        stack.pop_back();
        if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) expected.push_back(n);
        std::vector<xercesc::DOMNode*> kids;
        for (auto* c = n->getFirstChild(); c; c = c->getNextSibling()) kids.push_back(c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
      }
    }
    ASSERT_EQ(s.nodeList, expected);
    auto& map = s.state->Map(s.nodeList);
    ASSERT_EQ(s.state->records.size(), s.nodeList.size());
    ASSERT_EQ(s.state->ordinals.size(), s.nodeList.size());
    ASSERT_EQ(map.size(), expected.size());
    std::set<const element*> records;
    map.forEach([&](sarnet_detail::IndexSlot& e) {
      EXPECT_EQ(e.record->domNode, e.node);
      records.insert(e.record);
    });
    for (auto* n : expected) EXPECT_NE(map.find(n), nullptr);
    map.forEach([&](sarnet_detail::IndexSlot& e) {
      const element* r = e.record;
      for (const element* link : {r->parent, r->next, r->previous, r->firstChild})
        EXPECT_TRUE(link == nullptr || records.count(link)) << r->name;
    });
  }
};

// A CSarnet after Initial; the DOM library is terminated after the object is gone.
class SarnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<CSarnet>();
    ASSERT_EQ(s->Initial(), 0);
  }
  void TearDown() override {
    s.reset();
    CSarnet().Finitial();
  }
  void Parse(const std::string& xml) { ASSERT_EQ(s->ParseXMLStream(xml), 0) << xml; }

  std::unique_ptr<CSarnet> s;
};

// Frees a caller-owned list of records.
template <typename T>
void FreeAll(std::vector<T*>& list) {
  for (T* p : list) delete p;
  list.clear();
}

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
