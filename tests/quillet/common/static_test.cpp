#include <gtest/gtest.h>

#include "mosk/properties.h"
#include "reengine/engine.h"
#include "reengine/node.h"
#include "skein/skein.h"
#include "ver18e/fmtlib.h"
#include "vplib/registry.h"

TEST(StaticData, LibraryUsesAreTakenAtLoad) {
  EXPECT_GT(Tempo400::TempoInitExit::UseCount(), 0);
  EXPECT_GT(Skein400::SkeinInitExit::UseCount(), 0);
  EXPECT_GT(FmtLib::FmtLibInitExit::UseCount(), 0);
  EXPECT_GT(TimeLib::PhysicalTimeInitExit::Counter(), 0);
  EXPECT_EQ(TimeLib::PhysicalTimeInitExit::InitCalls(), 1);  // once, however many files use it
  EXPECT_GT(TimeLib::CalendarTimeInitExit::Counter(), 0);
  EXPECT_EQ(TimeLib::CalendarTimeInitExit::InitCalls(), 1);
}

TEST(Accessors, PropertyContainers) {
  moskPropertyList list;
  EXPECT_EQ(list.GetItemsCount(), 0u);
  list.AddItem(zu_utf8string("a"));
  list.AddItem(zu_utf8string("b"));
  EXPECT_EQ(list.GetItemsCount(), 2u);
  list.SetName(zu_utf8string("names"));
  zu_utf8string n;
  list.GetName(n);
  EXPECT_STREQ(n.c_str(), "names");

  moskPropertySet set;
  EXPECT_EQ(set.GetPListCount(), 0u);
  EXPECT_EQ(set.GetPSetChildrenCount(), 0u);
  set.SetValue(zu_utf8string("k"), zu_utf8string("1"));
  set.SetValue(zu_utf8string("k"), zu_utf8string("2"));
  EXPECT_TRUE(set.IsValueDefined(zu_utf8string("k")));
  EXPECT_FALSE(set.IsValueDefined(zu_utf8string("other")));
  EXPECT_EQ(set.m_values.size(), 1u);
  EXPECT_STREQ(set.m_values.begin()->second.c_str(), "2");
  set.SetName(zu_utf8string("set"));
  set.GetName(n);
  EXPECT_STREQ(n.c_str(), "set");
}

TEST(Accessors, SpecificationNodes) {
  reengine::Install();
  int64_t live = reengine::LiveObjects();
  {
    izu_ptr<izuUnknown> o;
    ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
    izu_ptr<ireSpecFactory> f;
    ASSERT_EQ(izu_QueryInto(o.get(), izuID("IRE_SPECFACTORY"), f), 0);
    izu_ptr<ireElementSpec> zone, table, cell;
    f->createElement(11, zone);
    f->createElement(0, table);
    f->createElement(9, cell);
    izu_ptr<ireContainerSpec> zc, tc;
    izu_QueryInto(zone.get(), izuID("IRE_CONTAINERSPEC"), zc);
    izu_QueryInto(table.get(), izuID("IRE_CONTAINERSPEC"), tc);
    zc->addComponent(table.get(), -1);
    tc->addComponent(cell.get(), -1);
    void* raw = nullptr;
    ASSERT_EQ(cell->QueryInterface(izuID("REENGINE_SPECOBJECT"), &raw), 0);
    const reNode* node = static_cast<const reNode*>(static_cast<reNode*>(static_cast<void*>(raw)));
    VirEzi::ReportSpec::reRSNode rs(node);
    izu_ptr<VirEzi::ReportSpec::ireDesignElementSpec> tableView;
    izu_QueryInto(table.get(), izuID("IRE_DESIGNELEMENTSPEC"), tableView);
    izu_ptr<VirEzi::ReportSpec::ireDesignElementSpec> zoneView;
    izu_QueryInto(zone.get(), izuID("IRE_DESIGNELEMENTSPEC"), zoneView);
    EXPECT_EQ(rs.getParentElement(), tableView.get());
    EXPECT_EQ(rs.getParentOfType(reNode::Element), tableView.get());
    EXPECT_EQ(rs.getParentOfType(reNode::Document), nullptr);
    EXPECT_FALSE(rs.isLocked());
    VirEzi::ReportSpec::reRSNode orphan(nullptr);
    EXPECT_EQ(orphan.getParentElement(), nullptr);
    cell->Release();
  }
  VirEzi::ReportSpec::reRSPropertyMap m;
  EXPECT_EQ(m.getType(), 20);
  EXPECT_EQ(reengine::LiveObjects(), live);
}
