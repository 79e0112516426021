/*
 * Checks the engine's objects through the interfaces they answer, mostly by setting fields or
 * children and reading them back through getters and reengine::Dump. The Engine fixture creates
 * the factory that the object tests start from, and its TearDown compares the number of live
 * objects, so a reference leaked by a test fails that test. Fault plan, journal and property
 * catalogue are shared by the whole process and have to be put back after use. The EngineValues
 * tests need no factory: they check how reAny copies, moves, shares and destroys the values it
 * holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reengine/engine.h"
#include "reengine/node.h"
#include "vplib/registry.h"

namespace {
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    reengine::FaultPlan::Reset();
    // Counted before the factory is made, which is why TearDown releases the factory before it
    // compares.
    live = reengine::LiveObjects();
    izu_ptr<izuUnknown> o;
    ASSERT_EQ(izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SPECFACTORY"), o), 0);
    ASSERT_EQ(izu_QueryInto(o.get(), izuID("IRE_SPECFACTORY"), factory), 0);
  }
  void TearDown() override {
    factory.release();
    reengine::FaultPlan::Reset();
    // The journal is switched off and emptied even for tests that never used it, so one that
    // stopped at a failed ASSERT leaves no entries for the next.
    reengine::Journal::Enable(false);
    reengine::Journal::Clear();
    EXPECT_EQ(reengine::LiveObjects(), live);
  }
  izu_ptr<ireSpecFactory> factory;
  int64_t live = 0;
};
}  // namespace

TEST_F(Engine, ObjectsAnswerTheirInterfacesByName) {
  izu_ptr<ireDocumentSpec> doc;
  ASSERT_EQ(factory->createDocument(doc), 0);
  izu_ptr<itqXmlElement> el;
  EXPECT_EQ(izu_QueryInto(doc.get(), izuID("IRA_ZAD_ELEMENT"), el), 0);
  izu_ptr<izuUnknown> u1, u2;
  izu_QueryInto(doc.get(), izuID("IZU_UNKNOWN"), u1);
  // The element view may have another address than the document view, so identity is compared
  // through IZU_UNKNOWN, which must give one pointer whichever view is asked.
  izu_QueryInto(el.get(), izuID("IZU_UNKNOWN"), u2);
  EXPECT_EQ(u1.get(), u2.get());  // one canonical unknown
  izu_ptr<ireElementSpec> none;
  EXPECT_LT(izu_QueryInto(doc.get(), izuID("IRE_ELEMENTSPEC"), none), 0);

  // The two flags are independent: kind 0 is both a container and dynamic, 6 only a container, 13
  // only dynamic and 9 neither. Kind 5 does not exist, so creating it fails.
  struct Kind {
    int32_t kind;
    bool container, dynamic;
  } kinds[] = {{0, true, true},   {3, true, true},   {6, true, false}, {9, false, false},
               {10, false, true}, {11, true, false}, {13, false, true}};
  for (const Kind& k : kinds) {
    izu_ptr<ireElementSpec> e;
    ASSERT_EQ(factory->createElement(k.kind, e), 0);
    izu_ptr<ireContainerSpec> c;
    izu_ptr<ireDynamicBlockSpec> d;
    EXPECT_EQ(izu_QueryInto(e.get(), izuID("IRE_CONTAINERSPEC"), c) >= 0, k.container) << k.kind;
    EXPECT_EQ(izu_QueryInto(e.get(), izuID("IRE_DYNAMICBLOCKSPEC"), d) >= 0, k.dynamic) << k.kind;
  }
  izu_ptr<ireElementSpec> bad;
  EXPECT_LT(factory->createElement(5, bad), 0);
}

TEST_F(Engine, PropertyMapsByIdAndName) {
  izu_ptr<irePropertyMapSpec> m;
  ASSERT_EQ(factory->createPropertyMap(m), 0);
  EXPECT_EQ(m->getPropertyId(ucs2string(u"background-color")), 5);
  EXPECT_EQ(m->getPropertyId(ucs2string(u"cell-content")), -1);
  izu_ptr<irePropertyDefinition> def;
  ASSERT_EQ(m->getPropertyDefinition(5, def), 0);
  reAny v;
  ASSERT_EQ(def->deserialize(ucs2string(u"#102030"), v), 0);
  EXPECT_LT(def->deserialize(ucs2string(u"nope"), v), 0);
  EXPECT_LT(m->getPropertyDefinition(99999, def), 0);
  EXPECT_EQ(m->setProperty(5, reAny(reColor{0x102030}), ucs2string(u"expr")), 0);
  EXPECT_TRUE(m->hasProperty(5));
  EXPECT_TRUE(m->isPropertySet(5));
  // A marker that stops inheritance counts as present but not as set, so hasProperty and
  // isPropertySet differ for id 6.
  m->setProperty(6, reAny(VirEzi::ReportSpec::PropertyNoInheritType()), ucs2string());
  EXPECT_TRUE(m->hasProperty(6));
  EXPECT_FALSE(m->isPropertySet(6));
  reAny out;
  // A property that was never given is a failed read rather than an empty value.
  EXPECT_LT(m->readProperty(7, out), 0);
  EXPECT_EQ(m->setNamedProperty(ucs2string(u"custom"), reAny(ucs2string(u"x")), ucs2string()), 0);
  EXPECT_EQ(m->getNamedProperty(ucs2string(u"custom"), out), 0);
  EXPECT_EQ(any_cast<ucs2string>(out).view(), u"x");
  izu_ptr<irePropertyMapSpec> copy;
  factory->createPropertyMap(copy);
  EXPECT_EQ(copy->copyProperties(m.get(), false), 0);
  // The dump writes numbered properties before named ones, and an expression appears only where
  // one was given. The no-inherit marker is copied along with the ordinary values.
  EXPECT_EQ(reengine::Dump(copy.get()),
            "PROPERTYMAP\n"
            "  prop 5 background-color = color(#102030) expr=\"expr\"\n"
            "  prop 6 background-fill = noinherit\n"
            "  named custom = text(\"x\")\n");
  EXPECT_EQ(m->removeNamedProperty(ucs2string(u"custom")), 0);
  EXPECT_LT(m->removeNamedProperty(ucs2string(u"custom")), 0);
}

TEST_F(Engine, CatalogueCanBeExtended) {
  // The catalogue belongs to the process, not to a map, so the entry is removed at the end of the
  // test. Its id 900 would otherwise be found by later tests.
  reengine::PropertyCatalogue::Add(
      {900, u"test-flag", "bool", &reengine::PropertyCatalogue::DeserializeBool});
  izu_ptr<irePropertyMapSpec> m;
  factory->createPropertyMap(m);
  EXPECT_EQ(m->getPropertyId(ucs2string(u"test-flag")), 900);
  izu_ptr<irePropertyDefinition> def;
  ASSERT_EQ(m->getPropertyDefinition(900, def), 0);
  reAny v;
  ASSERT_EQ(def->deserialize(ucs2string(u"yes"), v), 0);
  EXPECT_TRUE(any_cast<bool>(v));
  EXPECT_TRUE(reengine::PropertyCatalogue::Remove(900));
}

TEST_F(Engine, FaultPlanJournalAndDump) {
  reengine::Journal::Enable(true);
  // The plan lets the first call through and fails the second with -7. NullOn differs from that:
  // the call reports success but delivers no object, the case callers forget when they check the
  // status alone.
  reengine::FaultPlan::FailOn("ireSpecFactory::createDocument", 2, -7);
  reengine::FaultPlan::NullOn("ireSpecFactory::createReport");
  izu_ptr<ireDocumentSpec> doc, doc2;
  EXPECT_EQ(factory->createDocument(doc), 0);
  EXPECT_EQ(factory->createDocument(doc2), -7);
  EXPECT_FALSE(doc2);
  izu_ptr<ireReportSpec> none;
  EXPECT_EQ(factory->createReport(none), 0);
  EXPECT_FALSE(none);
  // The refused call is counted as well as the successful one.
  EXPECT_EQ(reengine::FaultPlan::Calls("ireSpecFactory::createDocument"), 2);
  reengine::FaultPlan::Refuse("DOCUMENT", "IRA_ZAD_ELEMENT");
  izu_ptr<itqXmlElement> el;
  EXPECT_LT(izu_QueryInto(doc.get(), izuID("IRA_ZAD_ELEMENT"), el), 0);
  // Needed before the next createReport, which would otherwise still succeed with a null pointer
  // that the following line uses.
  reengine::FaultPlan::Reset();

  izu_ptr<ireReportSpec> rep;
  ASSERT_EQ(factory->createReport(rep), 0);
  rep->setReportId(3);
  doc->setUnit(4);
  doc->addReport(rep.get(), -1);
  izu_ptr<ireElementSpec> zone, table;
  factory->createElement(11, zone);
  factory->createElement(0, table);
  izu_ptr<ireContainerSpec> c;
  izu_QueryInto(zone.get(), izuID("IRE_CONTAINERSPEC"), c);
  c->addComponent(table.get(), -1);
  EXPECT_EQ(c->getChildCount(), 1u);
  izu_ptr<ireRSCommandsSpec> cmds;
  izu_ptr<ireRSCommandSpec> cmd;
  factory->createCommands(cmds);
  EXPECT_LT(factory->createCommand(-1, ucs2string(u"x"), cmd), 0);
  ASSERT_EQ(factory->createCommand(2, ucs2string(u"c1"), cmd), 0);
  cmd->setDocument(doc.get());
  cmds->addCommand(cmd.get());
  // A child is written under the name of its role, and each role and each object moves the text
  // two blanks to the right. The report therefore stands at twelve blanks, three objects below
  // RSCOMMANDS.
  EXPECT_EQ(reengine::Dump(cmds.get()),
            "RSCOMMANDS\n"
            "  command:\n"
            "    RSCOMMAND action=2 cid=\"c1\"\n"
            "      document:\n"
            "        DOCUMENT unit=4\n"
            "          report:\n"
            "            REPORT id=3\n");
  auto j = reengine::Journal::Entries();
  // Checked before front() is called, which needs at least one entry. The first entry is the
  // createDocument call, the first factory call after the journal was enabled.
  ASSERT_FALSE(j.empty());
  EXPECT_NE(j.front().find("ireSpecFactory::createDocument"), std::string::npos);
}

// Numbers and flags set on an object are kept as such: the dump writes them out as text in
// name order, the last value of a field wins, and the getters read them back.
TEST_F(Engine, NumberAndFlagFieldsReadBackAndDumpAsText) {
  izu_ptr<ireElementSpec> cell;
  ASSERT_EQ(factory->createElement(9, cell), 0);
  EXPECT_EQ(cell->getRow(), 0);
  EXPECT_FALSE(cell->getAutofitWidth());
  cell->setRow(7);
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest value cannot
  // be written as one literal with a minus sign.
  cell->setRow(-2147483647 - 1);
  cell->setCol(3);
  cell->setAutofitWidth(true);
  cell->setAutofitWidth(false);
  cell->setAutofitWidth(true);
  cell->setHide(false);
  cell->setMinimalWidth(-15);
  EXPECT_EQ(cell->getRow(), -2147483647 - 1);
  EXPECT_TRUE(cell->getAutofitWidth());
  // Starts as true so that the getter has to write false for a flag that was never set.
  bool repeating = true;
  ASSERT_EQ(cell->getRepeatingY(repeating), 0);
  EXPECT_FALSE(repeating);
  cell->setRepeatingY(true);
  ASSERT_EQ(cell->getRepeatingY(repeating), 0);
  EXPECT_TRUE(repeating);
  const std::string dump = reengine::Dump(cell.get());
  // Only the first line, with the fields, is compared. A field appears once it has been set, even
  // to its default: hide=false is written although nothing was hidden, and row shows the second
  // value only.
  EXPECT_EQ(dump.substr(0, dump.find('\n')),
            "CELL autofitwidth=true col=3 hide=false minwidth=-15 repeatingy=true row=-2147483648");
  // A second dump reads the same texts.
  EXPECT_EQ(reengine::Dump(cell.get()), dump);
  cell->setRow(12);
  const std::string again = reengine::Dump(cell.get());
  EXPECT_NE(again.find(" row=12"), std::string::npos);
  // The old text must be gone too, as the dump before this one has already turned the number into
  // text.
  EXPECT_EQ(again.find("-2147483648"), std::string::npos);
}

// The ids of a report dump as fields in name order, each with the value set last; a setter
// refused by the fault plan leaves its field out.
TEST_F(Engine, ReportIdsDumpTheLastValueSetInNameOrder) {
  izu_ptr<ireReportSpec> report;
  ASSERT_EQ(factory->createReport(report), 0);
  EXPECT_EQ(reengine::Dump(report.get()), "REPORT\n");
  // Zero counts as a value once it is set, so sid=0 is dumped, while the untouched report above
  // shows no fields at all.
  ASSERT_EQ(report->setStyleId(0), 0);
  ASSERT_EQ(report->setPid(4), 0);
  ASSERT_EQ(report->setReportId(9), 0);
  EXPECT_EQ(reengine::Dump(report.get()), "REPORT id=9 pid=4 sid=0\n");
  ASSERT_EQ(report->setReportId(-3), 0);
  ASSERT_EQ(report->setStyleId(12), 0);
  EXPECT_EQ(reengine::Dump(report.get()), "REPORT id=-3 pid=4 sid=12\n");
  int32_t id = 0;
  ASSERT_EQ(report->getReportId(id), 0);
  EXPECT_EQ(id, -3);

  izu_ptr<ireReportSpec> refused;
  ASSERT_EQ(factory->createReport(refused), 0);
  // Without a call number the very next setPid fails, and the dump proves that the refused value
  // was not stored.
  reengine::FaultPlan::FailOn("ireReportSpec::setPid");
  EXPECT_LT(refused->setPid(5), 0);
  ASSERT_EQ(refused->setReportId(2), 0);
  reengine::FaultPlan::Reset();
  EXPECT_EQ(reengine::Dump(refused.get()), "REPORT id=2\n");
}

TEST_F(Engine, RegisteredAndPlainIdentifiersGiveTheSameAnswers) {
  // Every element kind (the richest answer more names than fit inline) and the document.
  std::vector<izu_ptr<izuUnknown>> objects;
  // Kind 5 is left out since the factory refuses it.
  for (int32_t kind : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}) {
    izu_ptr<ireElementSpec> e;
    if (factory->createElement(kind, e) >= 0) objects.emplace_back(e);
  }
  izu_ptr<ireDocumentSpec> doc;
  ASSERT_EQ(factory->createDocument(doc), 0);
  objects.emplace_back(doc);
  ASSERT_GT(objects.size(), 5u);
  const char* names[] = {
      "IZU_UNKNOWN",           "IZU_DUMPABLE",           "IRA_ZAD_ELEMENT",
      "NO_SUCH_IID",           "IRE_PROPERTYDEFINITION", "IRE_PROPERTYMAPSPEC",
      "IRERS_PROPERTYMAP",     "IRE_STYLESPEC",          "IRE_STYLEMANAGER",
      "IRERS_STYLEMANAGER",    "IRE_PAGEDEFSPEC",        "IRE_PAGEDICTSPEC",
      "IRE_ALERTERDICTSPEC",   "IRE_ALERTERSPEC",        "IRE_ALTSTYLESPEC",
      "IRE_ELEMENTSPEC",       "IRE_LAYOUTINFOSPEC",     "IRE_LAYOUTCONTAINERSPEC",
      "IRERS_LAYOUTCONTAINER", "IRE_TABLESPEC",          "IRERS_PAGEZONE",
      "IRE_CELLSPEC",          "IRE_GRAPHSPEC",          "IRE_GAXISLABELSPEC",
      "IRE_GDATASPEC",         "IRE_GAXISSPEC",          "IRE_GBODYSPEC",
      "IRE_GTITLESPEC",        "IRE_PLUGINFOSPEC",       "IRE_CONTAINERSPEC",
      "IRE_DYNAMICBLOCKSPEC",  "IRE_REPORTSPEC",         "IRE_DOCUMENTSPEC",
      "IRERS_COMMANDSPEC",     "IRERS_COMMANDSSPEC",     "IRE_BREAKSPEC",
      "IRE_AXISSPEC",          "IRE_XELEMENTSPEC",       "IRE_DATASPEC",
      "IRE_DATAEXPRSPEC",      "IRE_ALERTERITEMSPEC",    "IRE_DATACONTEXTSPEC",
      "IRE_DESIGNELEMENTSPEC"};
  int answered = 0;
  for (const izu_ptr<izuUnknown>& o : objects) {
    for (const char* name : names) {
      std::string copy = name;  // a text at another address than any literal
      void* byText = nullptr;
      void* byAddress = nullptr;
      int32_t st1 = o->QueryInterface(izuID(copy.c_str()), &byText);
      // The same question is put once with a private copy of the text and once with the registered
      // identifier. Status and pointer must agree, so a lookup by address cannot give another
      // answer than a comparison of the text.
      int32_t st2 = o->QueryInterface(izuID::Canonical(izu_RegisterIid(name)), &byAddress);
      EXPECT_EQ(st1 >= 0, st2 >= 0) << name;
      EXPECT_EQ(byText, byAddress) << name;
      if (byText) {
        ++answered;
        // Each successful query added a reference, so both are given back; otherwise TearDown
        // would count the object as leaked.
        static_cast<izuUnknown*>(byText)->Release();
        static_cast<izuUnknown*>(byAddress)->Release();
      }
    }
  }
  // Guards the loop against passing for nothing: if both ways refused each name, the comparisons
  // above would still agree.
  EXPECT_GT(answered, 40);
}

TEST(EngineValues, SmallAndLargeValuesCopyMoveAndReplaceAlike) {
  reAny small(7);
  reAny large(std::string("seven"));
  reAny copy = small;
  EXPECT_EQ(any_cast<int>(copy), 7);
  // A small value is held separately by each holder, in contrast to the large values tested below,
  // whose copies share one impl.
  EXPECT_NE(copy.impl(), small.impl());
  copy = large;  // small replaced by large
  EXPECT_EQ(any_cast<std::string>(copy), "seven");
  copy = small;  // and back
  EXPECT_EQ(any_cast<int>(copy), 7);
  copy = 2.5;
  EXPECT_EQ(copy.type(), typeid(double));
  EXPECT_EQ(any_cast<double>(copy), 2.5);
  copy = any_cast<double>(copy) * 2;  // a value read from the one it replaces
  EXPECT_EQ(any_cast<double>(copy), 5.0);
  reAny moved(std::move(copy));
  EXPECT_TRUE(copy.empty());  // NOLINT: moved-from holders are empty
  EXPECT_EQ(any_cast<double>(moved), 5.0);
  reAny target(std::string("old"));
  target = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT
  EXPECT_EQ(any_cast<double>(target), 5.0);
  // any_cast wants the exact stored type. The 9 is held as unsigned short, so asking for int
  // throws even though the value would fit.
  target = static_cast<unsigned short>(9);
  EXPECT_EQ(any_cast<unsigned short>(target), 9);
  EXPECT_THROW(any_cast<int>(target), reBadCast);
  try {
    any_cast<int>(target);
  } catch (const reBadCast& e) {
    EXPECT_STREQ(e.what(), "bad cast");
  }
  target.reset();
  EXPECT_TRUE(target.empty());
  // An empty holder reports void as its type, and casting it throws like any other mismatch.
  EXPECT_EQ(target.type(), typeid(void));
  EXPECT_THROW(any_cast<unsigned short>(target), reBadCast);
  std::vector<reAny> many;
  // Odd positions hold small integers and even ones strings. The vector grows several times on the
  // way to 40, so both forms have to survive being moved to new storage.
  for (int i = 0; i < 40; ++i) many.push_back(i % 2 ? reAny(i) : reAny(std::to_string(i)));
  for (int i = 0; i < 40; ++i) {
    if (i % 2)
      EXPECT_EQ(any_cast<int>(many[static_cast<size_t>(i)]), i);
    else
      EXPECT_EQ(any_cast<std::string>(many[static_cast<size_t>(i)]), std::to_string(i));
  }
}

namespace {
// Counts copies and moves in static members, which the test resets first because they outlive a
// single test.
struct Counted {
  static inline int copies = 0;
  static inline int moves = 0;
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) {}
  Counted(const Counted& o) : text(o.text) { ++copies; }
  Counted(Counted&& o) noexcept : text(std::move(o.text)) { ++moves; }
};
}  // namespace

TEST(EngineValues, ATemporaryMovesIntoItsHolderAndAnLvalueIsCopied) {
  Counted::copies = Counted::moves = 0;
  reAny moved(Counted("a value too large to be held inline"));
  EXPECT_EQ(Counted::copies, 0);
  // Exactly one move: the value is built in the holder straight from the temporary, with no stop
  // in between.
  EXPECT_EQ(Counted::moves, 1);
  // peek gives a pointer to the held value, so looking at it does not disturb the copy count.
  EXPECT_EQ(moved.peek<Counted>()->text, "a value too large to be held inline");
  const Counted kept("kept");
  reAny copied(kept);
  EXPECT_EQ(Counted::copies, 1);
  EXPECT_EQ(kept.text, "kept");
  EXPECT_EQ(copied.peek<Counted>()->text, "kept");
  Counted source("source");
  // A non-const lvalue is the case a forwarding constructor could mistake for a temporary; the
  // source must keep its text.
  reAny fromLvalue = source;
  EXPECT_EQ(Counted::copies, 2);
  EXPECT_EQ(source.text, "source");
  // Copies of a moved-in value share it like those of a copied one.
  reAny second(moved);
  // Both holders point at the same impl, and the copy count stays at 2.
  EXPECT_EQ(second.impl(), moved.impl());
  EXPECT_EQ(Counted::copies, 2);
  EXPECT_EQ(fromLvalue.type(), typeid(Counted));
}

namespace {
int g_heldDestroyed = 0;
// Declaring the copy constructor suppresses the implicit move constructor, so handing in a
// temporary copies it and the temporary's own destruction is counted.
struct Held {
  std::string text;
  explicit Held(std::string t) : text(std::move(t)) {}
  Held(const Held&) = default;
  ~Held() { ++g_heldDestroyed; }
};
}  // namespace

TEST(EngineValues, CopiesOfALargeValueShareItUntilTheLastHolderGoes) {
  g_heldDestroyed = 0;
  {
    reAny first(Held("a value too large to be held inline"));
    // Used as the base for the later checks, so they count only the destruction of the held value
    // and not that of temporaries.
    const int afterMaking = g_heldDestroyed;  // the argument's temporary
    reAny second(first);
    reAny third;
    third = second;
    EXPECT_EQ(second.impl(), first.impl());
    EXPECT_EQ(third.impl(), first.impl());
    EXPECT_EQ(third.peek<Held>()->text, "a value too large to be held inline");
    first.reset();
    // Two of the three holders have now let go, and the count must not move until the third does.
    // Then it rises by one, since the three shared a single value.
    second = 4;  // replaced: the value stays with the third holder
    EXPECT_EQ(g_heldDestroyed, afterMaking);
    EXPECT_EQ(any_cast<int>(second), 4);
    EXPECT_EQ(third.peek<Held>()->text, "a value too large to be held inline");
    third.reset();
    EXPECT_EQ(g_heldDestroyed, afterMaking + 1);
  }
  // A value replaced by a copy of itself stays.
  reAny self(std::string("kept"));
  reAny alias(self);
  self = alias;
  EXPECT_EQ(any_cast<std::string>(self), "kept");
  EXPECT_EQ(any_cast<std::string>(alias), "kept");
}

TEST_F(Engine, ChildrenOfSeveralRolesKeepTheirAddingOrder) {
  izu_ptr<ireElementSpec> table;
  ASSERT_EQ(factory->createElement(0, table), 0);
  izu_ptr<ireContainerSpec> container;
  izu_ptr<ireDynamicBlockSpec> block;
  ASSERT_EQ(izu_QueryInto(table.get(), izu_IdOf<ireContainerSpec>(), container), 0);
  ASSERT_EQ(izu_QueryInto(table.get(), izu_IdOf<ireDynamicBlockSpec>(), block), 0);
  izu_ptr<ireElementSpec> cells[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(factory->createElement(9, cells[i]), 0);
    cells[i]->setRow(i + 1);
  }
  izu_ptr<ireAxisSpec> axis;
  ASSERT_EQ(factory->createAxis(axis), 0);
  izu_ptr<irePropertyMapSpec> first, second;
  ASSERT_EQ(factory->createPropertyMap(first), 0);
  ASSERT_EQ(factory->createPropertyMap(second), 0);
  second->setNamedProperty(ucs2string(u"mark"), reAny(1), ucs2string());

  // Components, an axis and data blocks are mixed here to show that each role is indexed on its
  // own while the object keeps one overall order. The cell inserted at 0 goes before the first
  // cell, which gives the rows 3, 1, 2. The second data block replaces the first and takes its
  // place at the end, after the last cell.
  ASSERT_EQ(container->addComponent(cells[0].get(), -1), 0);
  ASSERT_EQ(table->setDataBlock(first.get()), 0);
  ASSERT_EQ(block->addAxis(4, axis.get()), 0);
  ASSERT_EQ(container->addComponent(cells[1].get(), -1), 0);
  ASSERT_EQ(container->addComponent(cells[2].get(), 0), 0);  // before the first cell
  ASSERT_EQ(table->setDataBlock(second.get()), 0);           // the first data block goes

  ASSERT_EQ(container->getChildCount(), 3u);
  const int rows[] = {3, 1, 2};
  for (uint32_t i = 0; i < 3; ++i) {
    izu_ptr<ireElementSpec> c;
    ASSERT_EQ(container->getChild(i, c), 0);
    EXPECT_EQ(c->getRow(), rows[i]);
  }
  izu_ptr<ireElementSpec> none;
  // One past the last component is refused, so the axis and the data block are not counted as
  // children of the container.
  EXPECT_EQ(container->getChild(3, none), -1);

  const std::string dump = reengine::Dump(table.get());
  std::vector<size_t> at;
  for (const char* text : {"row=3", "row=1", "  axis:\n", "row=2", "  data:\n", "named mark"})
    at.push_back(dump.find(text));
  // Each text must be found after the one before it, which checks the order without fixing the
  // whole dump.
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << i << "\n" << dump;
    if (i) {
      EXPECT_LT(at[i - 1], at[i]) << i << "\n" << dump;
    }
  }
  // The first and the last match coincide only if there is a single data section.
  EXPECT_EQ(dump.find("  data:\n"), dump.rfind("  data:\n"));
  // A child kept elsewhere outlives its parent and loses the link.
  auto* node = dynamic_cast<reNode*>(cells[0].get());
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->parentNode(), nullptr);
  // Three pointers hold the same table through different views, so the parent is destroyed only
  // when the last of them is released. The node stays valid because cells[0] still holds its own
  // reference.
  table.release();
  container.release();
  block.release();
  EXPECT_EQ(node->parentNode(), nullptr);
}

TEST_F(Engine, IdentifiersFirstQueriedAfterTheTablesAnswerAlike) {
  izu_ptr<ireElementSpec> cell;
  ASSERT_EQ(factory->createElement(9, cell), 0);
  // Registered after the fixture and the cell have already answered queries, so it is an
  // identifier that no earlier lookup can have met.
  const char* late = izu_RegisterIid("RE_TEST_LATE_IID");
  for (int round = 0; round < 2; ++round) {  // the second query takes the short path
    // Starts as a non-null pointer value so that the check below proves the refused query cleared
    // it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_LT(cell->QueryInterface(izuID::Canonical(late), &out), 0);
    EXPECT_EQ(out, nullptr);
    izu_ptr<ireElementSpec> again;
    ASSERT_EQ(izu_QueryInto(cell.get(), izu_IdOf<ireElementSpec>(), again), 0);
    EXPECT_EQ(again.get(), cell.get());
  }
}

TEST_F(Engine, EveryNumberFieldReadsBackWhateverOrderAndCountTheyAreSetIn) {
  izu_ptr<ireElementSpec> band;
  ASSERT_EQ(factory->createElement(7, band), 0);
  izu_ptr<ireLayoutContainerSpec> layout;
  ASSERT_EQ(izu_QueryInto(band.get(), izu_IdOf<ireLayoutContainerSpec>(), layout), 0);
  // Set from the last field to the first, each one before the ones already set.
  layout->setVSpacing(17);
  layout->setHSpacing(16);
  band->setCol(15);
  band->setColSpan(14);
  band->setRowSpan(13);
  band->setLeftPadding(12);
  band->setRightPadding(11);
  band->setBottomPadding(10);
  int32_t id = -1;
  // A field that was never set reads as 0 with a successful status, and the getter overwrites the
  // -1. It is asked while other fields are already stored, so a neighbouring value must not be
  // returned in its place.
  ASSERT_EQ(band->getStyleId(id), 0);
  EXPECT_EQ(id, 0);
  band->setTopPadding(9);
  band->setVAlign(8);
  band->setHAlign(7);
  band->setMinimalHeight(6);
  band->setMinimalWidth(5);
  band->setRow(3);
  band->setBlockId(2);
  band->setStyleId(1);
  band->setHide(true);
  EXPECT_EQ(band->getRow(), 3);
  ASSERT_EQ(band->getBlockId(id), 0);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(band->getStyleId(id), 0);
  EXPECT_EQ(id, 1);
  // Changing a stored field replaces it where it is; the dump below lists each name once, in name
  // order, whatever the setting order was.
  band->setRow(-4);
  band->setStyleId(100);
  EXPECT_EQ(band->getRow(), -4);
  ASSERT_EQ(band->getStyleId(id), 0);
  EXPECT_EQ(id, 100);
  const std::string dump = reengine::Dump(band.get());
  EXPECT_EQ(dump.substr(0, dump.find('\n')),
            "VSTRIPE bid=2 bpad=10 col=15 colspan=14 halign=7 hide=true hspacing=16 lpad=12 "
            "minheight=6 minwidth=5 row=-4 rowspan=13 rpad=11 sid=100 tpad=9 valign=8 "
            "vspacing=17");

  // A few fields, set out of order, and set again.
  izu_ptr<ireElementSpec> cell;
  ASSERT_EQ(factory->createElement(9, cell), 0);
  cell->setColSpan(4);
  cell->setBlockId(9);
  cell->setRow(2);
  cell->setStyleId(5);
  // The second block id replaces 9 between the other calls, so the dump shows bid=10 and no second
  // bid.
  cell->setBlockId(10);
  EXPECT_EQ(cell->getRow(), 2);
  ASSERT_EQ(cell->getBlockId(id), 0);
  EXPECT_EQ(id, 10);
  const std::string cellDump = reengine::Dump(cell.get());
  EXPECT_EQ(cellDump.substr(0, cellDump.find('\n')), "CELL bid=10 colspan=4 row=2 sid=5");
}

TEST_F(Engine, EachElementKindAnswersTheViewsOfItsFamily) {
  struct Expected {
    int32_t kind;
    std::vector<const char*> views;  // beside the ones every element answers
  };
  const std::vector<Expected> kinds = {
      {0, {"IRE_CONTAINERSPEC", "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC"}},
      {1, {"IRE_CONTAINERSPEC", "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC"}},
      {2, {"IRE_CONTAINERSPEC", "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC"}},
      {3, {"IRE_CONTAINERSPEC", "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC"}},
      {4, {"IRE_CONTAINERSPEC", "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC"}},
      {6, {"IRE_CONTAINERSPEC", "IRE_LAYOUTCONTAINERSPEC", "IRERS_LAYOUTCONTAINER"}},
      {7, {"IRE_CONTAINERSPEC", "IRE_LAYOUTCONTAINERSPEC", "IRERS_LAYOUTCONTAINER"}},
      {8, {"IRE_CONTAINERSPEC", "IRE_LAYOUTCONTAINERSPEC", "IRERS_LAYOUTCONTAINER"}},
      {9, {"IRE_CELLSPEC"}},
      {10, {"IRE_DYNAMICBLOCKSPEC", "IRE_GRAPHSPEC"}},
      {11,
       {"IRE_CONTAINERSPEC", "IRE_LAYOUTCONTAINERSPEC", "IRERS_LAYOUTCONTAINER", "IRERS_PAGEZONE"}},
      {12, {"IRE_CONTAINERSPEC", "IRE_LAYOUTCONTAINERSPEC", "IRERS_LAYOUTCONTAINER"}},
      {13, {"IRE_DYNAMICBLOCKSPEC", "IRE_XELEMENTSPEC"}},
  };
  const std::vector<const char*> common = {"IZU_UNKNOWN",           "IRE_ELEMENTSPEC",
                                           "IRE_DESIGNELEMENTSPEC", "IRE_PROPERTYMAPSPEC",
                                           "IRERS_PROPERTYMAP",     "IZU_DUMPABLE"};
  const std::vector<const char*> views = {
      "IRE_CONTAINERSPEC",     "IRE_DYNAMICBLOCKSPEC", "IRE_TABLESPEC", "IRE_LAYOUTCONTAINERSPEC",
      "IRERS_LAYOUTCONTAINER", "IRERS_PAGEZONE",       "IRE_CELLSPEC",  "IRE_GRAPHSPEC",
      "IRE_XELEMENTSPEC"};
  for (const Expected& e : kinds) {
    izu_ptr<ireElementSpec> element;
    ASSERT_EQ(factory->createElement(e.kind, element), 0) << e.kind;
    EXPECT_EQ(element->getElementKind(), e.kind);
    for (const char* name : common) {
      izu_ptr<izuUnknown> view;
      EXPECT_EQ(izu_QueryInto(element.get(), izuID(name), view), 0) << e.kind << " " << name;
    }
    // Tests both directions: a view listed for the kind must be answered, and each of the others
    // must be refused. An addition to one family that reached another kind by mistake would fail
    // here.
    for (const char* name : views) {
      // Compares the characters, since two equal literals need not share an address.
      const bool expected = std::find_if(e.views.begin(), e.views.end(), [&](const char* v) {
                              return std::string(v) == name;
                            }) != e.views.end();
      izu_ptr<izuUnknown> view;
      const int32_t st = izu_QueryInto(element.get(), izuID(name), view);
      EXPECT_EQ(st >= 0 && view, expected) << e.kind << " " << name;
    }
    izu_ptr<VirEzi::ReportSpec::ireDesignElementSpec> design;
    ASSERT_EQ(izu_QueryInto(element.get(), izuID("IRE_DESIGNELEMENTSPEC"), design), 0);
    EXPECT_EQ(design->getElementKind(), e.kind);
    izu_ptr<ireDynamicBlockSpec> block;
    // The kind must be the same through each view, so the dynamic block view is asked too where
    // the element has one.
    if (izu_QueryInto(element.get(), izuID("IRE_DYNAMICBLOCKSPEC"), block) >= 0 && block)
      EXPECT_EQ(block->getElementKind(), e.kind);
  }
}

TEST_F(Engine, ChildrenInsertedAtPositionsKeepTheirOrderAsTheListGrows) {
  izu_ptr<ireElementSpec> band;
  ASSERT_EQ(factory->createElement(7, band), 0);
  izu_ptr<ireContainerSpec> container;
  ASSERT_EQ(izu_QueryInto(band.get(), izu_IdOf<ireContainerSpec>(), container), 0);
  std::vector<int> expected;
  for (int i = 0; i < 11; ++i) {
    izu_ptr<ireElementSpec> cell;
    ASSERT_EQ(factory->createElement(9, cell), 0);
    cell->setRow(i + 1);
    // At the front, at the end, then in the middle.
    const int32_t position = i % 3 == 0 ? 0 : i % 3 == 1 ? -1 : static_cast<int32_t>(i / 2);
    ASSERT_EQ(container->addComponent(cell.get(), position), 0);
    if (position < 0)
      expected.push_back(i + 1);
    else
      expected.insert(expected.begin() + position, i + 1);
    ASSERT_EQ(container->getChildCount(), expected.size());
    // The whole list is read again after each insertion, so an error made when the storage grows
    // shows at the size where it happens.
    for (uint32_t k = 0; k < expected.size(); ++k) {
      izu_ptr<ireElementSpec> c;
      ASSERT_EQ(container->getChild(k, c), 0);
      EXPECT_EQ(c->getRow(), expected[k]) << i << " " << k;
      auto* node = dynamic_cast<reNode*>(c.get());
      ASSERT_NE(node, nullptr);
      // Both sides are cast to reNode, because interface pointers to one object can differ in
      // address.
      EXPECT_EQ(node->parentNode(), dynamic_cast<reNode*>(band.get()));
    }
  }
  // A data block replaced twice: the one held alone in its role goes each time.
  izu_ptr<irePropertyMapSpec> data[3];
  for (auto& d : data) ASSERT_EQ(factory->createPropertyMap(d), 0);
  data[2]->setNamedProperty(ucs2string(u"last"), reAny(1), ucs2string());
  // The property maps are set one after another, and only the last, with its mark "last", may
  // appear in the dump.
  for (auto& d : data) ASSERT_EQ(band->setDataBlock(d.get()), 0);
  const std::string dump = reengine::Dump(band.get());
  EXPECT_EQ(dump.find("  data:\n"), dump.rfind("  data:\n"));
  EXPECT_NE(dump.find("named last"), std::string::npos);
}
