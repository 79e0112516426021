// Alerter dictionaries, alerters and their items, alternate styles of axes, zones by place and
// the report view of property maps.
#include <gtest/gtest.h>

#include "reengine/engine.h"
#include "vplib/registry.h"

namespace {
// Gives each test a new factory and an empty fault plan, then checks that the test released what
// it created.
class EngineAlerters : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    reengine::FaultPlan::Reset();
    // Taken after Install and before the factory exists, so objects that installing keeps are not
    // counted as leaks.
    live = reengine::LiveObjects();
    izu_ptr<izuUnknown> o;
    ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
    ASSERT_EQ(izu_QueryInto(o.get(), izuID("IRE_SPECFACTORY"), factory), 0);
  }
  void TearDown() override {
    // Locals of the test body are gone by now, but this member would still hold the factory and
    // spoil the count.
    factory.release();
    reengine::FaultPlan::Reset();
    EXPECT_EQ(reengine::LiveObjects(), live);
  }
  izu_ptr<ireSpecFactory> factory;
  int64_t live = 0;
};
}  // namespace

TEST_F(EngineAlerters, DictionaryHoldsOneAlerterPerIdInAscendingOrder) {
  izu_ptr<ireAlerterDictSpec> dict;
  ASSERT_EQ(factory->createAlerterDict(dict), 0);
  // The second 9 is refused and the first stays, while 2 was added later yet is listed first: the
  // ids read 2, 9.
  struct Case {
    int32_t id;
    bool accepted;
  } cases[] = {{9, true}, {2, true}, {9, false}};
  for (const Case& c : cases) {
    izu_ptr<ireAlerterSpec> a;
    ASSERT_EQ(factory->createAlerter(c.id, a), 0);
    EXPECT_EQ(dict->addAlerter(a.get()) >= 0, c.accepted) << c.id;
  }
  std::vector<int32_t> ids;
  ASSERT_EQ(dict->getAlerterIds(ids), 0);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 9}));
  izu_ptr<ireAlerterSpec> missing;
  EXPECT_LT(dict->getAlerter(5, missing), 0);
  EXPECT_FALSE(missing);
  EXPECT_LT(dict->addAlerter(nullptr), 0);
}

TEST_F(EngineAlerters, ItemsAndActionsInOrder) {
  izu_ptr<ireAlerterSpec> alerter;
  ASSERT_EQ(factory->createAlerter(1, alerter), 0);
  // The items come back as plain pointers owned by the alerter, so the test does not release them.
  ireAlerterItemSpec* first = alerter->addItem();
  ireAlerterItemSpec* second = alerter->addItem();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(alerter->getItemCount(), 2u);
  EXPECT_EQ(alerter->getItemPointer(1), second);
  // One past the end is null here, while getItem reports the same index as a negative status.
  EXPECT_EQ(alerter->getItemPointer(2), nullptr);
  izu_ptr<ireAlerterItemSpec> got;
  EXPECT_LT(alerter->getItem(2, got), 0);

  izu_ptr<ireStyleSpec> style;
  izu_ptr<ireElementSpec> cell;
  ASSERT_EQ(factory->createStyle(style), 0);
  ASSERT_EQ(factory->createElement(9, cell), 0);
  // The test adds an element as kind 1 and a style as kind 2; kind 3 is refused and adds nothing,
  // so index 2 stays out of range below.
  ASSERT_EQ(first->addAction(1, cell.get()), 0);
  ASSERT_EQ(first->addAction(2, style.get()), 0);
  EXPECT_LT(first->addAction(3, style.get()), 0);
  int32_t kind = 0;
  izu_ptr<izuUnknown> action;
  ASSERT_EQ(first->getAction(1, kind, action), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_LT(first->getAction(2, kind, action), 0);

  izu_ptr<izuUnknown> conditions;
  // Conditions that were never set are no error: the call succeeds and gives null.
  ASSERT_EQ(first->getConditions(conditions), 0);
  EXPECT_FALSE(conditions);
  ASSERT_EQ(first->setConditions(style.get()), 0);
  ASSERT_EQ(first->getConditions(conditions), 0);
  EXPECT_TRUE(conditions);
}

TEST_F(EngineAlerters, AxisKeepsAlternateStylesInOrder) {
  izu_ptr<ireAxisSpec> axis;
  ASSERT_EQ(factory->createAxis(axis), 0);
  izu_ptr<ireAltStyleSpec> a, b;
  ASSERT_EQ(factory->createAltStyle(a), 0);
  ASSERT_EQ(factory->createAltStyle(b), 0);
  // Position -1 appends and 0 inserts in front, so b ends up before a.
  ASSERT_EQ(axis->addAltStyle(a.get(), -1), 0);
  ASSERT_EQ(axis->addAltStyle(b.get(), 0), 0);
  EXPECT_EQ(axis->getAltStyleCount(), 2);
  izu_ptr<ireAltStyleSpec> got;
  ASSERT_EQ(axis->getAltStyle(0, got), 0);
  EXPECT_EQ(got.get(), b.get());
  EXPECT_LT(axis->getAltStyle(-1, got), 0);
  EXPECT_LT(axis->getAltStyle(2, got), 0);
  // The pointer held b from the successful call, so the failed calls must have cleared it.
  EXPECT_FALSE(got);
}

TEST_F(EngineAlerters, ZonesByPlaceAndTheReportViewOfPropertyMaps) {
  izu_ptr<ireElementSpec> table, one, two, header;
  ASSERT_EQ(factory->createElement(1, table), 0);
  for (auto* e : {&one, &two, &header}) ASSERT_EQ(factory->createElement(9, *e), 0);
  izu_qi_ptr<ireTableSpec> zones(table);
  // The header zone at another place is added between the two body zones; getZones must skip it
  // and keep the adding order of the others.
  ASSERT_EQ(zones->addZone(one, 1, 0, 1, 0), 0);
  ASSERT_EQ(zones->addZone(header, 2, 0, 2, 0), 0);
  ASSERT_EQ(zones->addZone(two, 1, 0, 1, 0), 0);
  std::vector<izu_ptr<ireElementSpec>> body;
  ASSERT_EQ(zones->getZones(1, 0, 1, 0, body), 0);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].get(), one.get());
  EXPECT_EQ(body[1].get(), two.get());

  izu_ptr<ireRSPropertyMap> view;
  ASSERT_EQ(izu_QueryInto(one.get(), izuID("IRERS_PROPERTYMAP"), view), 0);
  izu_qi_ptr<irePropertyMapSpec> map(one);
  // Both views must lead to the same property map object, so the derived view is cast to its base
  // before the addresses are compared.
  EXPECT_EQ(static_cast<irePropertyMapSpec*>(view.get()), map.get());
}
