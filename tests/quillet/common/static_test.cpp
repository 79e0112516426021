/*
 * Checks state set up when libraries load, the property containers' exported methods, and parent
 * lookup on specification nodes. The container test forks: the child opens libquillet.so, resolves
 * the methods by mangled name, runs them on objects of its own and reports through its exit
 * status, with the reason on stderr. The node test builds a small tree through the factory and
 * compares the engine's live object count before and after.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "mosk/properties.h"
#include "reengine/engine.h"
#include "reengine/node.h"
#include "skein/skein.h"
#include "ver18e/fmtlib.h"
#include "vplib/registry.h"

TEST(StaticData, LibraryUsesAreTakenAtLoad) {
  // The use counts are only required to be above zero, because they depend on how many files take
  // part. The set-up calls counted below must stay at exactly one.
  EXPECT_GT(Tempo400::TempoInitExit::UseCount(), 0);
  EXPECT_GT(Skein400::SkeinInitExit::UseCount(), 0);
  EXPECT_GT(FmtLib::FmtLibInitExit::UseCount(), 0);
  EXPECT_GT(TimeLib::PhysicalTimeInitExit::Counter(), 0);
  EXPECT_EQ(TimeLib::PhysicalTimeInitExit::InitCalls(), 1);  // once, however many files use it
  EXPECT_GT(TimeLib::CalendarTimeInitExit::Counter(), 0);
  EXPECT_EQ(TimeLib::CalendarTimeInitExit::InitCalls(), 1);
}

namespace {

// A function exported by libquillet.so, by its mangled name (members take the object first).
template <class F>
F Export(void* library, const char* name) {
  // dlsym knows nothing of types, so F has to match the exported signature exactly, with the
  // object as a plain first pointer. A missing name is reported but not fatal here, so the caller
  // lists all missing names before it gives up.
  F f = reinterpret_cast<F>(dlsym(library, name));
  if (!f) std::fprintf(stderr, "not exported: %s\n", name);
  return f;
}

// Fills and reads property containers as a host does, through the library's exports; returns
// 0, or 1 with the reason on stderr.
int UsePropertyContainersThroughTheExports() {
  // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here rather than
  // in a later call. RTLD_LOCAL keeps its symbols out of the global lookup, which leaves dlsym on
  // this handle as the way to them. The handle is not closed, because the process ends right
  // after.
  void* so = dlopen(QX_QUILLET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!so) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Name = void (*)(const void*, zu_utf8string&);
  using SetText = void (*)(void*, const zu_utf8string&);
  using Count = unsigned int (*)(const void*);
  // In these names each number is the length of the identifier after it, K marks a const method,
  // and the S2_ that ends SetValue's name repeats the type of its first parameter. Changing a
  // signature changes the name and makes the lookup fail.
  auto listGetName = Export<Name>(so, "_ZNK16moskPropertyList7GetNameER13zu_utf8string");
  auto listSetName = Export<SetText>(so, "_ZN16moskPropertyList7SetNameERK13zu_utf8string");
  auto itemsCount = Export<Count>(so, "_ZNK16moskPropertyList13GetItemsCountEv");
  auto addItem = Export<SetText>(so, "_ZN16moskPropertyList7AddItemERK13zu_utf8string");
  auto setGetName = Export<Name>(so, "_ZNK15moskPropertySet7GetNameER13zu_utf8string");
  auto setSetName = Export<SetText>(so, "_ZN15moskPropertySet7SetNameERK13zu_utf8string");
  auto listCount = Export<Count>(so, "_ZNK15moskPropertySet13GetPListCountEv");
  auto childCount = Export<Count>(so, "_ZNK15moskPropertySet20GetPSetChildrenCountEv");
  auto defined = Export<bool (*)(const void*, const zu_utf8string&)>(
      so, "_ZNK15moskPropertySet14IsValueDefinedERK13zu_utf8string");
  auto setValue = Export<void (*)(void*, const zu_utf8string&, const zu_utf8string&)>(
      so, "_ZN15moskPropertySet8SetValueERK13zu_utf8stringS2_");
  if (!listGetName || !listSetName || !itemsCount || !addItem || !setGetName || !setSetName ||
      !listCount || !childCount || !defined || !setValue)
    return 1;

  // The objects are built with this program's class definitions and changed by the library's code
  // through plain pointers, so both sides must agree on their layout.
  moskPropertyList list;
  const unsigned int emptyItems = itemsCount(&list);  // no storage yet
  addItem(&list, zu_utf8string("a"));
  addItem(&list, zu_utf8string("a"));  // items are appended as they come, repeats too
  // Filled beforehand so that the check can tell an assigned empty name from an untouched
  // argument.
  zu_utf8string listName("left over");
  listGetName(&list, listName);  // an unnamed list gives the empty name
  const std::string unnamed = listName.c_str();
  listSetName(&list, zu_utf8string("names"));
  listGetName(&list, listName);

  moskPropertySet set;
  // Read before the first SetValue, so that they describe a freshly built set.
  const unsigned int lists = listCount(&set), children = childCount(&set);
  setValue(&set, zu_utf8string("k"), zu_utf8string("1"));
  setValue(&set, zu_utf8string("k"), zu_utf8string("2"));  // the entry is replaced
  setSetName(&set, zu_utf8string("set"));
  zu_utf8string setName;
  setGetName(&set, setName);

  // The conditions are evaluated while the table is initialised, after all the changes above.
  // Items() is tested before it is dereferenced, since a list without storage may have none to
  // give.
  const struct {
    const char* what;
    bool ok;
  } checks[] = {
      {"an empty list counts 0 items", emptyItems == 0},
      {"two items are counted",
       itemsCount(&list) == 2 && list.Items() && list.Items()->size() == 2},
      {"items keep their order and repeats", list.Items() &&
                                                 (*list.Items())[0] == zu_utf8string("a") &&
                                                 (*list.Items())[1] == zu_utf8string("a")},
      {"GetName assigns the empty name of an unnamed list", unnamed.empty()},
      {"the list's name", std::string(listName.c_str()) == "names"},
      {"a new set holds no lists and no children", lists == 0 && children == 0},
      {"the key is defined", defined(&set, zu_utf8string("k"))},
      {"keys are compared exactly",
       !defined(&set, zu_utf8string("K")) && !defined(&set, zu_utf8string("other"))},
      {"one entry holding the last value",
       set.m_values.size() == 1 && std::string(set.m_values.begin()->second.c_str()) == "2"},
      {"the set's name", std::string(setName.c_str()) == "set"},
  };
  for (const auto& c : checks)
    if (!c.ok) {
      std::fprintf(stderr, "failed: %s\n", c.what);
      return 1;
    }
  return 0;
}

}  // namespace

// The containers' accessors belong to the host; the library only exports them, so they are
// used the host's way: resolved by name from libquillet.so.  That happens in a child process,
// so the library's load-time set-up stays out of this program.
TEST(Accessors, PropertyContainersThroughTheLibrarysExports) {
  // Writes out pending stdio data first; the child would otherwise inherit a copy of the buffers
  // and could print it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running exit handlers or static destructors, which belong to the
  // parent's copy of the test program, and keeps it from going on with the remaining tests.
  if (child == 0) _exit(UsePropertyContainersThroughTheExports());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally, so a crash is reported here
  // with its signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's message above";
}

TEST(Accessors, SpecificationNodes) {
  reengine::Install();
  // Taken after Install, so that objects made by the installation are not counted as left over at
  // the end.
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
    // Builds the chain zone, table, cell, in which the cell's nearest element is the table and no
    // document stands above.
    zc->addComponent(table.get(), -1);
    tc->addComponent(cell.get(), -1);
    void* raw = nullptr;
    // The query adds a reference to the cell that no smart pointer holds. The Release at the end
    // of the block gives it back; without it the final count would be too high.
    ASSERT_EQ(cell->QueryInterface(izuID("REENGINE_SPECOBJECT"), &raw), 0);
    const reNode* node = static_cast<const reNode*>(static_cast<reNode*>(static_cast<void*>(raw)));
    VirEzi::ReportSpec::reRSNode rs(node);
    // The expected parents are fetched through the same interface that getParentElement returns,
    // because pointers to different interfaces of one object need not be equal.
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
  // Compared after the block has closed, when its smart pointers have released the whole tree.
  EXPECT_EQ(reengine::LiveObjects(), live);
}
