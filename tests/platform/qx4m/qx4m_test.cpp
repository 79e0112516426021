/*
 * Creates the qx4m factory through izu_CoCreateInstance, registers the sub-parsers it makes with a
 * tqCompositeQuillet beside a Holder that claims DOCUMENT, and parses XML held in memory. The
 * finished element of each nested frame arrives at Holder::ParsedIzuElement, and the tests then
 * dump the collected parts or walk them as IQX4MA_ELEMENT. The tree tests take LiveObjects before
 * creating anything and compare it at the end, so whatever they create must be released in
 * between.
 */
#include <gtest/gtest.h>

#include <memory>

#include "qx4m/qx4m.h"
#include "reengine/engine.h"
#include "vplib/registry.h"

namespace {
// Uses EXPECT because the ASSERT macros need a function that returns void. A failed lookup is
// therefore reported, but the caller still gets the pointer and goes on with it.
izu_ptr<iqx4mFactory> Factory() {
  izu_ptr<izuUnknown> o;
  EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID("QX4M_FACTORY"), o), 0);
  izu_ptr<iqx4mFactory> f;
  EXPECT_EQ(izu_QueryInto(o.get(), izuID("IQX4M_FACTORY"), f), 0);
  return f;
}

// Hands nested data parts to a list.
class Holder : public TessaroTools::tqXmlSubParser {
 public:
  int32_t GetRootTags(std::vector<const char16_t*>& l) override {
    l = {u"DOCUMENT"};
    return 0;
  }
  int32_t Initialize(TessaroTools::tqCompositeQuillet&) override { return 0; }
  void Clear() override {}
  void StartElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndElement(const char16_t*) override {}
  void CharacterData(const char16_t*, int32_t) override {}
  void StartRootElement(const char16_t*, const ZuXmlAttributeValue*) override {}
  void EndRootElement(const char16_t*, izu_ptr<itqXmlElement>&) override {}
  // Keeps a reference to each part, so parts must be emptied or destroyed before a live object
  // count is compared.
  void ParsedIzuElement(const izu_ptr<itqXmlElement>& e) override { parts.push_back(e); }
  const char16_t* GetTagName(int32_t) override { return u""; }
  int32_t GetCurrentTag() override { return 0; }
  std::vector<izu_ptr<itqXmlElement>> parts;
};
}  // namespace

TEST(Qx4m, NestedSubParsersBuildDataTrees) {
  int64_t live = qx4m::LiveObjects();
  {
    izu_ptr<iqx4mFactory> f = Factory();
    TessaroTools::tqXmlSubParser* first = nullptr;
    TessaroTools::tqXmlSubParser* second = nullptr;
    ASSERT_EQ(f->createFirstSubParser(true, first), 0);
    ASSERT_EQ(f->createSecondSubParser(false, second), 0);
    // Registration with false leaves ownership here. The composite is declared after these, so it
    // is destroyed before the sub-parsers it refers to.
    std::unique_ptr<TessaroTools::tqXmlSubParser> a(first), b(second);
    Holder holder;
    TessaroTools::tqCompositeQuillet c;
    ASSERT_EQ(c.Register(&holder, false), 0);
    ASSERT_EQ(c.Register(first, false), 0);
    ASSERT_EQ(c.Register(second, false), 0);
    std::string xml =
        "<DOCUMENT><DATA_BLOCK id=\"1\"><Q a=\"b\">text</Q><DATA_AXIS/></DATA_BLOCK>"
        "<DATA_BREAK/></DOCUMENT>";
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(c.ParseMemory(xml.data(), xml.size(), out), 0) << c.ErrorText();
    // DATA_BLOCK and DATA_BREAK each become a part of their own, while Q and DATA_AXIS stay inside
    // the block as its children.
    ASSERT_EQ(holder.parts.size(), 2u);
    EXPECT_EQ(reengine::Dump(holder.parts[0].get()),
              "DATA_BLOCK id=\"1\"\n  Q a=\"b\" text=\"text\"\n  DATA_AXIS\n");
    izu_ptr<iqx4maElement> e;
    ASSERT_EQ(izu_QueryInto(holder.parts[1].get(), izuID("IQX4MA_ELEMENT"), e), 0);
    EXPECT_EQ(e->getTagName().view(), u"DATA_BREAK");
    EXPECT_EQ(qx4m::CreatedSubParserForms().size() >= 2, true);
  }
  EXPECT_EQ(qx4m::LiveObjects(), live);
}

TEST(Qx4m, ConverterAndElementFactoryWithFailureSeams) {
  izu_ptr<iqx4mFactory> f = Factory();
  izu_ptr<iqx4mFormulaConverter> conv;
  izu_ptr<iqx4mFactoryOutput> out;
  ASSERT_EQ(f->createFormulaConverter(conv, out), 0);
  // The conversion works in place: the blanks go and the prefix is put in front, so "a + b"
  // becomes "cf:a+b".
  ucs2string formula(u"a + b");
  ASSERT_EQ(conv->convertFormula(formula), 0);
  EXPECT_EQ(formula.view(), u"cf:a+b");
  // The switch is looked up by method name at call time, as a converter made earlier fails too. It
  // outlasts the objects, hence ResetFailures below.
  qx4m::SetFailing("convertFormula", true);
  EXPECT_LT(conv->convertFormula(formula), 0);
  qx4m::SetFailing("createFirstSubParser", true);
  TessaroTools::tqXmlSubParser* p = nullptr;
  EXPECT_LT(f->createFirstSubParser(true, p), 0);
  EXPECT_EQ(p, nullptr);
  qx4m::ResetFailures();

  izu_ptr<izuUnknown> o;
  ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("QX4MA_ELEM_FACTORY"), o), 0);
  izu_ptr<iqx4maElemFactory> ef;
  ASSERT_EQ(izu_QueryInto(o.get(), izuID("IQX4MA_ELEM_FACTORY"), ef), 0);
  izu_ptr<iqx4maElement> el;
  ASSERT_EQ(ef->createElement(el), 0);
  el->setTagName(u"DATA_ALERTER_CONDS");
  EXPECT_EQ(el->getTagName().view(), u"DATA_ALERTER_CONDS");
  izu_ptr<izuUnknown> u;
  EXPECT_EQ(izu_QueryInto(el.get(), izuID("IZU_UNKNOWN"), u), 0);
}

// Data trees hold the depth of their document on stacks of their own: 100,000 nested elements
// are read, walked and released, and the dump of a deep tree indents each level by two.
TEST(Qx4m, DeepDataTrees) {
  const int64_t live = qx4m::LiveObjects();
  // Only the smaller depth is dumped, since indentation makes the text grow with the square of the
  // depth: 3,000 levels give about 9 MB, 100,000 would give about 10 GB.
  for (size_t depth : {size_t{100000}, size_t{3000}}) {
    SCOPED_TRACE(depth);
    izu_ptr<iqx4mFactory> f = Factory();
    TessaroTools::tqXmlSubParser* first = nullptr;
    ASSERT_EQ(f->createFirstSubParser(true, first), 0);
    std::unique_ptr<TessaroTools::tqXmlSubParser> a(first);
    Holder holder;
    TessaroTools::tqCompositeQuillet c;
    ASSERT_EQ(c.Register(&holder, false), 0);
    ASSERT_EQ(c.Register(first, false), 0);
    std::string xml = "<DOCUMENT><DATA_BLOCK>";
    for (size_t i = 0; i < depth; ++i) xml += "<Q>";
    for (size_t i = 0; i < depth; ++i) xml += "</Q>";
    xml += "</DATA_BLOCK></DOCUMENT>";
    izu_ptr<itqXmlElement> out;
    ASSERT_EQ(c.ParseMemory(xml.data(), xml.size(), out), 0) << c.ErrorText();
    ASSERT_EQ(holder.parts.size(), 1u);
    izu_ptr<iqx4maElement> e;
    ASSERT_EQ(izu_QueryInto(holder.parts[0].get(), izuID("IQX4MA_ELEMENT"), e), 0);
    size_t levels = 0;
    // Each step drops the reference to the level above; the tree stays alive through
    // holder.parts[0].
    while (e->getChildCount() > 0) {
      izu_ptr<iqx4maElement> child;
      ASSERT_EQ(e->getChild(0, child), 0);
      e = std::move(child);
      ++levels;
    }
    EXPECT_EQ(levels, depth);
    e.release();
    if (depth <= 3000) {
      const std::string dump = reengine::Dump(holder.parts[0].get());
      std::string expected = "DATA_BLOCK\n";
      for (size_t i = 1; i <= depth; ++i) expected += std::string(2 * i, ' ') + "Q\n";
      // A plain comparison keeps gtest from printing two texts of 9 MB on a mismatch.
      EXPECT_TRUE(dump == expected);
    }
    holder.parts.clear();
    c.ClearAll();
  }
  EXPECT_EQ(qx4m::LiveObjects(), live);
}
