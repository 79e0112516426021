/*
 * Checks the engine's font, media spec and skin objects by creating them through their class ids
 * and then reading them back or dumping them as text. A shared fixture installs the engine, clears
 * planned faults around each test and compares the number of live objects at the end with the
 * number at the start. Most of the code is about skins: how values merge over several sets, in
 * which order a dump lists them, and when names count as the same. The larger loops keep their own
 * record of what was stored and compare the engine against it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "reengine/engine.h"
#include "reengine/resources.h"
#include "ver18e/utf.h"
#include "vplib/registry.h"

using VirEzi::ReportSpec::ireSkin;
using VirEzi::ReportSpec::ireSkinManager;
using VirEzi::ReportSpec::reSkinValues;

namespace {

// Creates an object by class id, then asks it for the interface T names in izu_iid. EXPECT is used
// because ASSERT returns without a value, which a function returning a pointer can't do. The query
// is skipped when nothing was created, so a failed creation reports its clsid and gives back a
// null pointer.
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

// Compares live object counts around a test body. The body's local pointers are released when it
// returns, before TearDown runs, so a higher count there means a reference was left behind.
class EngineResources : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    reengine::FaultPlan::Reset();
    // Taken after Install, so objects alive before the body runs belong to the baseline and don't
    // count as leaks.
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
  // Changes the caller's record after the call; the family read back below must still say Arial.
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
  // The pointer still holds the Sans font when this call starts, so the null check after it shows
  // that a miss also empties the out pointer.
  EXPECT_LT(manager->FindLogicalFont(ucs2string(u"Serif"), found), 0);
  EXPECT_FALSE(found);
  izu_ptr<itqXmlElement> element;
  // The manager also answers to the element interface, which is how the font parser hands it out
  // as a document's result.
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
  // The planned call reports success but gives no object, so callers have to check the pointer as
  // well as the status. The plan covers one call: the next createMedia delivers an object.
  reengine::FaultPlan::NullOn("ireSpecFactory::createMedia");
  EXPECT_EQ(specs->createMedia(media), 0);
  EXPECT_FALSE(media);
  ASSERT_EQ(specs->createMedia(media), 0);
  EXPECT_EQ(media->SetProperty(ucs2string(u"a"), ucs2string(u"1")), 0);
  EXPECT_EQ(media->SetProperty(ucs2string(u"a"), ucs2string(u"2")), 0);  // both kept, in order
  ASSERT_EQ(media->GetPropertyCount(), 2u);
  EXPECT_EQ(media->GetPropertyValue(1).view(), u"2");
  // Two properties occupy indexes 0 and 1; an index past them gives a null string instead of
  // failing.
  EXPECT_TRUE(media->GetPropertyName(2).is_null());
}

TEST_F(EngineResources, SkinsByName) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  EXPECT_TRUE(manager->AddSkin(ucs2string(u"A")));
  EXPECT_FALSE(manager->AddSkin(ucs2string(u"A")));
  // With creation on demand off, an unknown name gives null. With it on, the same lookup of B adds
  // the skin, which brings the count to 2.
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
  // A second set merges into the first: x goes from 1 to 3, while y, which isn't named here, keeps
  // 2.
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

// The value fields of a skin's dump after a run of value sets: the last text of each name, a
// null and an empty name apart, names that read alike once in UTF-8 holding the text set last.
TEST_F(EngineResources, SkinDumpListsTheValuesLastSet) {
  const ucs2string lone(u"\xD800");  // reads as U+FFFD in UTF-8
  const ucs2string fffd(u"\xFFFD");
  struct Case {
    const char* what;
    std::vector<reSkinValues> sets;
    std::string fields;
  };
  // Fields come out sorted by name, not in setting order: b then a is dumped as a then b, and a
  // null name follows the others whichever came first. Where lone and fffd share one map, the map
  // visits 0xD800 before 0xFFFD, so the text of fffd is set last and wins.
  const Case cases[] = {
      {"one set",
       {{{ucs2string(u"b"), ucs2string(u"2")}, {ucs2string(u"a"), ucs2string(u"1")}}},
       " value \"a\"=\"1\" value \"b\"=\"2\""},
      {"set again",
       {{{ucs2string(u"a"), ucs2string(u"1")}, {ucs2string(u"b"), ucs2string(u"2")}},
        {{ucs2string(u"b"), ucs2string(u"3")}},
        {{ucs2string(u"c"), ucs2string(u"4")}, {ucs2string(u"a"), ucs2string(u"5")}}},
       " value \"a\"=\"5\" value \"b\"=\"3\" value \"c\"=\"4\""},
      {"null then empty name",
       {{{ucs2string::null_string(), ucs2string(u"n")}}, {{ucs2string(u""), ucs2string(u"e")}}},
       " value \"\"=\"e\" value null=\"n\""},
      {"empty then null name",
       {{{ucs2string(u""), ucs2string(u"e")}, {ucs2string(u"x"), ucs2string(u"1")}},
        {{ucs2string::null_string(), ucs2string(u"n")}}},
       " value \"\"=\"e\" value \"x\"=\"1\" value null=\"n\""},
      {"alike names, lone surrogate last",
       {{{fffd, ucs2string(u"f")}}, {{lone, ucs2string(u"l")}}},
       " value \"\xEF\xBF\xBD\"=\"l\""},
      {"alike names, lone surrogate first",
       {{{lone, ucs2string(u"l")}},
        {{fffd, ucs2string(u"f")}},
        {{ucs2string(u"z"), ucs2string(u"9")}}},
       " value \"z\"=\"9\" value \"\xEF\xBF\xBD\"=\"f\""},
      {"alike names in one set (map order)",
       {{{lone, ucs2string(u"l")}, {fffd, ucs2string(u"f")}}},
       " value \"\xEF\xBF\xBD\"=\"f\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
    // No SetCreateOnDemand call is needed first: a new manager creates skins on lookup.
    ireSkin* skin = manager->GetSkin(ucs2string(u"S"));
    ASSERT_NE(skin, nullptr);
    // The sets are const here, so SetValues copies from them and the table stays intact.
    for (const reSkinValues& set : c.sets) ASSERT_EQ(skin->SetValues(set), 0);
    EXPECT_EQ(reengine::Dump(skin), "SKIN name=\"S\"" + c.fields + "\n");
    // A dump between sets leaves the later ones to the next dump.
    ASSERT_EQ(skin->SetValues({{ucs2string(u"zz"), ucs2string(u"last")}}), 0);
    std::string later = c.fields;
    // Names in byte order: after ASCII text, before UTF-8 sequences and the null name.
    later.insert(std::min({later.find(" value \"\xEF"), later.find(" value null"), later.size()}),
                 " value \"zz\"=\"last\"");
    EXPECT_EQ(reengine::Dump(skin), "SKIN name=\"S\"" + later + "\n");
  }
}

// Many single values into one skin, old and new names mixed, read back and dumped.
TEST_F(EngineResources, SkinTakesValuesOneByOne) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  ireSkin* skin = manager->GetSkin(ucs2string(u"S"));
  ASSERT_NE(skin, nullptr);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // 7919 and 1000 share no factor, so 1000 steps in a row produce each name from v0 to v999
    // once, and 3000 steps set each three times. v0, for example, is set at steps 0, 1000 and 2000
    // and ends up with the text 2000.
    const std::string name = "v" + std::to_string(i * 7919 % 1000);  // names come back
    const std::string text = std::to_string(i);
    ASSERT_EQ(skin->SetValues(
                  {{ucs2string(ver18e::Utf8ToUtf16(name)), ucs2string(ver18e::Utf8ToUtf16(text))}}),
              0);
    expected[name] = text;
    // The names a and w sort before and after the v names, so these sets touch both ends of the
    // order. The last one is at step 2992.
    if (i % 16 == 0) {  // now and then several at once
      ASSERT_EQ(skin->SetValues({{ucs2string(u"a"), ucs2string(ver18e::Utf8ToUtf16(text))},
                                 {ucs2string(u"w"), ucs2string(ver18e::Utf8ToUtf16(text))}}),
                0);
      expected["a"] = expected["w"] = text;
    }
  }
  std::string fields;
  // std::map iterates in byte order, the order the dump uses, so v10 comes before v2 in both.
  for (const auto& [name, text] : expected) {
    fields += " value \"" + name + "\"=\"" + text + "\"";
    ucs2string got;
    ASSERT_TRUE(skin->GetValue(ucs2string(ver18e::Utf8ToUtf16(name)), got)) << name;
    EXPECT_EQ(got.to_utf8(), text) << name;
  }
  ucs2string none;
  // The remainder never exceeds 999, so this name was never set.
  EXPECT_FALSE(skin->GetValue(ucs2string(u"v1000"), none));
  EXPECT_EQ(reengine::Dump(skin), "SKIN name=\"S\"" + fields + "\n");
}

// A skin takes the values out of the map it is given; one that refuses them leaves the map as
// it was.  Values read back and dump alike before and after a second set.
TEST_F(EngineResources, SkinTakesTheValuesOfTheMap) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  ireSkin* skin = manager->GetSkin(ucs2string(u"S"));
  ASSERT_NE(skin, nullptr);
  const std::u16string longText(100, u'x');
  reSkinValues values{{ucs2string(u"b"), ucs2string(longText)},
                      {ucs2string::null_string(), ucs2string(u"n")},
                      {ucs2string(u"a"), ucs2string(u"1")}};
  // The refused call has to change neither side: the map keeps its three entries and the skin
  // still has no a.
  reengine::FaultPlan::FailOn("ireSkin::SetValues", 1, -3);
  EXPECT_EQ(skin->SetValues(values), -3);
  reengine::FaultPlan::Reset();
  EXPECT_EQ(values.size(), 3u);
  ucs2string got;
  EXPECT_FALSE(skin->GetValue(ucs2string(u"a"), got));

  // The same map passed again, now accepted. It isn't const, so its entries move into the skin and
  // it ends up empty.
  EXPECT_EQ(skin->SetValues(values), 0);
  EXPECT_TRUE(values.empty());
  ASSERT_TRUE(skin->GetValue(ucs2string(u"b"), got));
  EXPECT_EQ(got.view(), longText);
  // The value was stored under the null name, yet a lookup by the empty name finds it, although
  // the dump below still writes that name as null.
  ASSERT_TRUE(skin->GetValue(ucs2string(u""), got));
  EXPECT_EQ(got.view(), u"n");
  EXPECT_FALSE(skin->GetValue(ucs2string(u"c"), got));
  const std::string first = " value \"a\"=\"1\" value \"b\"=\"" + std::string(100, 'x') + "\"";
  EXPECT_EQ(reengine::Dump(skin), "SKIN name=\"S\"" + first + " value null=\"n\"\n");

  // A map given as a constant is copied.
  const reSkinValues more{{ucs2string(u"a"), ucs2string(u"2")},
                          {ucs2string(u"c"), ucs2string(u"3")}};
  EXPECT_EQ(skin->SetValues(more), 0);
  EXPECT_EQ(more.size(), 2u);
  ASSERT_TRUE(skin->GetValue(ucs2string(u"a"), got));
  EXPECT_EQ(got.view(), u"2");
  ASSERT_TRUE(skin->GetValue(ucs2string(u"b"), got));
  EXPECT_EQ(got.view(), longText);
  EXPECT_EQ(reengine::Dump(skin), "SKIN name=\"S\" value \"a\"=\"2\" value \"b\"=\"" +
                                      std::string(100, 'x') +
                                      "\" value \"c\"=\"3\" value null=\"n\"\n");
}

// Values set before any dump keep their setting order across a later set: the one set last of
// names that read alike wins.
TEST_F(EngineResources, SkinFirstValuesKeepTheirOrderWhenMoreCome) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  ireSkin* skin = manager->GetSkin(ucs2string(u"S"));
  ASSERT_NE(skin, nullptr);
  const ucs2string lone(u"\xD800");
  const ucs2string fffd(u"\xFFFD");
  ASSERT_EQ(
      skin->SetValues(reSkinValues{{lone, ucs2string(u"l")}, {ucs2string(u"x"), ucs2string(u"1")}}),
      0);
  // No dump comes between the two sets. Both names read as U+FFFD, so f, set later, replaces l,
  // and x is unaffected.
  ASSERT_EQ(skin->SetValues(reSkinValues{{fffd, ucs2string(u"f")}}), 0);
  EXPECT_EQ(reengine::Dump(skin),
            "SKIN name=\"S\" value \"x\"=\"1\" value \"\xEF\xBF\xBD\"=\"f\"\n");
}

// Many skins: each found again by its name, in creation order; a null and an empty name are
// one skin.
TEST_F(EngineResources, ManySkinsAreFoundByName) {
  auto manager = Create<ireSkinManager>("CLSID_RE_SKINMANAGER");
  // Raw pointers kept while the manager grows; the second pass compares them, so a skin must stay
  // at its address as others are added.
  std::vector<ireSkin*> made;
  for (int i = 0; i < 2000; ++i) {
    const ucs2string name(ver18e::Utf8ToUtf16("s" + std::to_string(i)));
    // Odd steps add the skin explicitly, even ones create it by lookup. Either way i skins exist
    // before step i, so the new one has index i.
    if (i % 2) {
      EXPECT_TRUE(manager->AddSkin(name));
      made.push_back(manager->GetSkinAt(static_cast<uint32_t>(i)));
    } else {
      made.push_back(manager->GetSkin(name));
    }
    ASSERT_NE(made.back(), nullptr);
  }
  EXPECT_EQ(manager->GetSkinCount(), 2000u);
  // Turned off so that the lookups below can't create a skin that wasn't found and so hide the
  // miss.
  manager->SetCreateOnDemand(false);
  for (int i = 0; i < 2000; ++i) {
    const ucs2string name(ver18e::Utf8ToUtf16("s" + std::to_string(i)));
    EXPECT_EQ(manager->GetSkin(name), made[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(manager->GetSkinAt(static_cast<uint32_t>(i)), made[static_cast<size_t>(i)]);
    EXPECT_FALSE(manager->AddSkin(name));
    EXPECT_EQ(made[static_cast<size_t>(i)]->GetName(), name);
  }
  EXPECT_EQ(manager->GetSkin(ucs2string(u"s2000")), nullptr);
  EXPECT_EQ(manager->GetSkin(ucs2string(u"")), nullptr);
  // Added as the 2001st skin, at index 2000. The empty name is then refused as a duplicate and
  // finds this same skin.
  EXPECT_TRUE(manager->AddSkin(ucs2string::null_string()));
  EXPECT_FALSE(manager->AddSkin(ucs2string(u"")));
  EXPECT_EQ(manager->GetSkin(ucs2string(u"")), manager->GetSkinAt(2000));
  EXPECT_EQ(manager->GetSkinCount(), 2001u);
}
