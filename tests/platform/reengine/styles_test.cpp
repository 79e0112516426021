// Style managers, styles, page dictionaries and page definitions of the engine.
#include <gtest/gtest.h>

#include "reengine/engine.h"
#include "vplib/registry.h"

namespace {
// Installs the engine, creates the factory by class ID and asks the result for its ireSpecFactory
// interface. The check is EXPECT rather than ASSERT because ASSERT needs a void function, so a
// failed creation is recorded but the caller still carries on with whatever is returned.
izu_ptr<ireSpecFactory> Factory() {
  reengine::Install();
  izu_ptr<izuUnknown> o;
  EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
  izu_ptr<ireSpecFactory> f;
  izu_QueryInto(o.get(), izuID(ireSpecFactory::izu_iid), f);
  return f;
}
}  // namespace

TEST(EngineStyles, IdsAreRefusedWhenInUseAndHandedOutAboveTheLargest) {
  // Taken before anything is created; the inner scope drops every pointer of the test so that the
  // count can be compared again after it.
  const int64_t live = reengine::LiveObjects();
  {
    izu_ptr<ireSpecFactory> f = Factory();
    izu_ptr<ireStyleManager> m;
    ASSERT_EQ(f->createStyleManager(m), 0);
    EXPECT_EQ(m->newStyleId(), 1);
    izu_ptr<ireStyleSpec> s;
    // Created out of order on purpose: the list read back below must be ascending, not in order of
    // creation.
    for (int32_t sid : {9, 5, 30}) {
      ASSERT_EQ(m->createStyle(sid, s), 0);
      EXPECT_EQ(s->getStyleId(), sid);
    }
    // A sid in use, zero or negative is refused and the first style stays.
    ASSERT_EQ(m->getStyle(5, s), 0);
    // The parent sid serves as a marker: if a refused createStyle(5) replaced the style, the 9
    // would be gone.
    s->setParentStyleId(9);
    for (int32_t sid : {5, 0, -2}) EXPECT_LT(m->createStyle(sid, s), 0) << sid;
    // s still held style 5 before the loop, so a refused call must also clear the output pointer.
    EXPECT_FALSE(s);
    ASSERT_EQ(m->getStyle(5, s), 0);
    EXPECT_EQ(s->getParentStyleId(), 9);
    EXPECT_TRUE(m->hasStyle(30));
    EXPECT_FALSE(m->hasStyle(31));
    EXPECT_LT(m->getStyle(31, s), 0);
    // The 77 shows that getStyleIds replaces the vector's contents instead of appending to them.
    std::vector<int32_t> ids{77};
    ASSERT_EQ(m->getStyleIds(ids), 0);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 9, 30}));
    // One above the largest sid, 30 + 1, although 1 to 4 and other gaps are free.
    EXPECT_EQ(m->newStyleId(), 31);

    // addStyle takes a style made elsewhere under its own sid.
    izu_ptr<ireStyleSpec> loose;
    ASSERT_EQ(f->createStyle(loose), 0);
    EXPECT_LT(m->addStyle(loose.get()), 0);  // sid 0
    loose->setStyleId(9);
    EXPECT_LT(m->addStyle(loose.get()), 0);  // in use
    loose->setStyleId(40);
    EXPECT_EQ(m->addStyle(loose.get()), 0);
    EXPECT_EQ(m->newStyleId(), 41);
  }
  EXPECT_EQ(reengine::LiveObjects(), live);
}

TEST(EngineStyles, CloneAndDefaultProperties) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireStyleManager> m;
  ASSERT_EQ(f->createStyleManager(m), 0);
  izu_ptr<ireStyleSpec> s;
  ASSERT_EQ(m->createStyle(3, s), 0);
  // The property is set through another interface of the same style; the clone has to carry it
  // along.
  izu_qi_ptr<irePropertyMapSpec>(s)->setProperty(56, reAny(true), ucs2string());
  izu_ptr<ireStyleSpec> copy;
  ASSERT_EQ(m->cloneStyle(3, 7, copy), 0);
  // The clone takes the next free sid, 3 + 1 = 4. The second argument becomes its parent, here 7,
  // although the manager holds no style 7.
  EXPECT_EQ(copy->getStyleId(), 4);
  EXPECT_EQ(copy->getParentStyleId(), 7);
  reAny v;
  ASSERT_EQ(izu_qi_ptr<irePropertyMapSpec>(copy)->getProperty(56, v), 0);
  EXPECT_TRUE(any_cast<bool>(v));
  EXPECT_LT(m->cloneStyle(99, 0, copy), 0);

  izu_qi_ptr<ireRSStyleManager> rs(m);
  izu_ptr<irePropertyMapSpec> d;
  ASSERT_EQ(rs->getDefaultProperties(d), 0);
  for (int32_t id : {85, 86, 52, 102}) EXPECT_TRUE(d->hasProperty(id)) << id;
  for (int32_t id : {5, 6, 8}) EXPECT_FALSE(d->hasProperty(id)) << id;
  // The defaults are a style too, with sid 0, which createStyle refuses for managed styles.
  EXPECT_EQ(izu_qi_ptr<ireStyleSpec>(d)->getStyleId(), 0);
  std::vector<int32_t> ids;
  m->getStyleIds(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 4}));  // the defaults stay outside the manager
}

TEST(EnginePages, ReportsFindTheirDefinitionByPid) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireDocumentSpec> doc;
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(f->createDocument(doc), 0);
  ASSERT_EQ(f->createReport(report), 0);
  // The report finds page definitions through its document, so it has to be added before the
  // lookups below.
  ASSERT_EQ(doc->addReport(report.get(), -1), 0);
  izu_ptr<irePageDefSpec> found;
  // PID 0 without a definition 0: success without one; any other PID: failure.
  EXPECT_EQ(report->getPageDef(found), 0);
  EXPECT_FALSE(found);
  report->setPid(2);
  EXPECT_LT(report->getPageDef(found), 0);

  izu_ptr<irePageDictSpec> dict;
  ASSERT_EQ(f->createPageDict(dict), 0);
  ASSERT_EQ(doc->setPageDict(dict.get()), 0);
  for (int32_t pid : {0, 2}) {
    izu_ptr<irePageDefSpec> def;
    ASSERT_EQ(f->createPageDef(def), 0);
    def->setPid(pid);
    ASSERT_EQ(dict->insertPageDef(def.get()), 0);
  }
  EXPECT_EQ(dict->getPageDefCount(), 2u);
  ASSERT_EQ(report->getPageDef(found), 0);
  EXPECT_EQ(found->getPid(), 2);
  // PID 0 gave an empty success earlier; now that the dictionary has a definition 0, the same
  // lookup must return it.
  report->setPid(0);
  ASSERT_EQ(report->getPageDef(found), 0);
  EXPECT_EQ(found->getPid(), 0);
  izu_ptr<irePageDictSpec> back;
  ASSERT_EQ(doc->getPageDict(back), 0);
  EXPECT_EQ(back.get(), dict.get());
  // A report outside any document has only the default.
  izu_ptr<ireReportSpec> loose;
  ASSERT_EQ(f->createReport(loose), 0);
  loose->setPid(2);
  EXPECT_LT(loose->getPageDef(found), 0);
}

TEST(EngineStyles, DocumentsStartWithoutStyleManagerOrAlerters) {
  izu_ptr<ireSpecFactory> f = Factory();
  izu_ptr<ireDocumentSpec> doc;
  ASSERT_EQ(f->createDocument(doc), 0);
  izu_ptr<ireStyleManager> m;
  // Success does not promise an object here: callers have to test the pointer as well as the
  // result code.
  EXPECT_EQ(doc->getStyleManager(m), 0);
  EXPECT_FALSE(m);
  izu_ptr<ireAlerterDictSpec> a;
  EXPECT_EQ(doc->getAlerterDict(a), 0);
  EXPECT_FALSE(a);
  ASSERT_EQ(f->createStyleManager(m), 0);
  ASSERT_EQ(doc->setStyleManager(m.get()), 0);
  izu_ptr<ireStyleManager> back;
  ASSERT_EQ(doc->getStyleManager(back), 0);
  // The document hands back the very object it was given, not a copy.
  EXPECT_EQ(back.get(), m.get());
}
