#include <gtest/gtest.h>

#include "reengine/engine.h"
#include "reengine/resources.h"
#include "vplib/registry.h"

using VirEzi::ReportSpec::ireSkin;
using VirEzi::ReportSpec::ireSkinManager;
using VirEzi::ReportSpec::reSkinValues;

namespace {

template <class T>
izu_ptr<T> Create(const char* clsid) {
  izu_ptr<izuUnknown> created;
  EXPECT_EQ(izu_CoCreateInstance(nullptr, izuID(clsid), created), 0) << clsid;
  izu_ptr<T> out;
  if (created) {
    EXPECT_GE(izu_QueryInto(created.get(), izuID(T::izu_iid), out), 0);
  }
  return out;
}

class EngineResources : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    reengine::FaultPlan::Reset();
    live = reengine::LiveObjects();
  }
  void TearDown() override {
    reengine::FaultPlan::Reset();
    EXPECT_EQ(reengine::LiveObjects(), live);
  }
  int64_t live = 0;
};

}  // namespace

TEST_F(EngineResources, FontsKeepCopiesOfWhatTheyAreGiven) {
  auto factory = Create<ireFontFactory>("CLSID_RE_FONTFACTORY");
  izu_ptr<ireFontAliasManager> manager;
  izu_ptr<ireLogicalFont> font;
  ASSERT_EQ(factory->CreateFontAliasManager(manager), 0);
  ASSERT_EQ(factory->CreateLogicalFont(font), 0);
  EXPECT_EQ(font->SetName(ucs2string(u"Sans")), 0);
  EXPECT_EQ(font->AddAlias(ucs2string(u"win"), ucs2string(u"Arial")), 0);
  FontFamilyRecord rec;
  rec.platform = u"win";
  rec.variants[0].logical = u"Arial";
  EXPECT_EQ(font->SetFamily(rec), 0);
  rec.variants[0].logical = u"changed afterwards";
  EXPECT_EQ(manager->AddLogicalFont(font), 0);
  font.release();  // the manager holds its own reference

  izu_ptr<ireLogicalFont> found;
  ASSERT_EQ(manager->FindLogicalFont(ucs2string(u"Sans"), found), 0);
  FontFamilyRecord back;
  ASSERT_TRUE(found->FindFamily(ucs2string(u"win"), back));
  EXPECT_EQ(back.variants[0].logical.view(), u"Arial");
  EXPECT_FALSE(found->FindFamily(ucs2string(u"mac"), back));
  ucs2string alias;
  EXPECT_TRUE(found->FindAlias(ucs2string(u"win"), alias));
  EXPECT_EQ(alias.view(), u"Arial");
  EXPECT_LT(manager->FindLogicalFont(ucs2string(u"Serif"), found), 0);
  EXPECT_FALSE(found);
  izu_ptr<itqXmlElement> element;
  EXPECT_GE(izu_QueryInto(manager.get(), izuID(itqXmlElement::izu_iid), element), 0);
  EXPECT_LT(manager->AddLogicalFont(izu_ptr<ireLogicalFont>()), 0);
}

TEST_F(EngineResources, CreationsFollowTheFaultPlan) {
  auto fonts = Create<ireFontFactory>("CLSID_RE_FONTFACTORY");
  auto specs = Create<ireSpecFactory>("CLSID_RE_SPECFACTORY");
  izu_ptr<ireFontAliasManager> manager;
  izu_ptr<ireMediaSpec> media;
  reengine::FaultPlan::FailOn("ireFontFactory::CreateFontAliasManager", 1, -4);
  EXPECT_EQ(fonts->CreateFontAliasManager(manager), -4);
  reengine::FaultPlan::NullOn("ireSpecFactory::createMedia");
  EXPECT_EQ(specs->createMedia(media), 0);
  EXPECT_FALSE(media);
  ASSERT_EQ(specs->createMedia(media), 0);
  EXPECT_EQ(media->SetProperty(ucs2string(u"a"), ucs2string(u"1")), 0);
  EXPECT_EQ(media->SetProperty(ucs2string(u"a"), ucs2string(u"2")), 0);  // both kept, in order
  ASSERT_EQ(media->GetPropertyCount(), 2u);
  EXPECT_EQ(media->GetPropertyValue(1).view(), u"2");
  EXPECT_TRUE(media->GetPropertyName(2).is_null());
}

TEST_F(EngineResources, SkinsByName) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  EXPECT_TRUE(manager->AddSkin(ucs2string(u"A")));
  EXPECT_FALSE(manager->AddSkin(ucs2string(u"A")));
  manager->SetCreateOnDemand(false);
  EXPECT_EQ(manager->GetSkin(ucs2string(u"B")), nullptr);
  ireSkin* a = manager->GetSkin(ucs2string(u"A"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, manager->GetSkinAt(0));
  manager->SetCreateOnDemand(true);
  ASSERT_NE(manager->GetSkin(ucs2string(u"B")), nullptr);
  EXPECT_EQ(manager->GetSkinCount(), 2u);
  reSkinValues values{{ucs2string(u"x"), ucs2string(u"1")}, {ucs2string(u"y"), ucs2string(u"2")}};
  EXPECT_EQ(a->SetValues(values), 0);
  values.clear();  // the skin kept copies
  EXPECT_EQ(a->SetValues({{ucs2string(u"x"), ucs2string(u"3")}}), 0);
  ucs2string v;
  EXPECT_TRUE(a->GetValue(ucs2string(u"x"), v));
  EXPECT_EQ(v.view(), u"3");
  EXPECT_TRUE(a->GetValue(ucs2string(u"y"), v));
  EXPECT_EQ(v.view(), u"2");
  EXPECT_FALSE(a->GetValue(ucs2string(u"z"), v));
  reengine::FaultPlan::NullOn("ireSkinManager::GetSkin");
  EXPECT_EQ(manager->GetSkin(ucs2string(u"A")), nullptr);
}
