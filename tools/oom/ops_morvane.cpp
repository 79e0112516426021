// morvane: bind a data configuration, then write a data set with the XML writer.
//
// Contract: the component runtime's error model: methods return success flags (Init false) or
// raise AutomationError; progress and problems go to the host's message service.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include "driver.h"
#include "ops_morvane.h"
#include "keelson/msgservice.h"
#include <morvane/xmlwriter.h>

using namespace automation;
using namespace morvane;

namespace {

using oomdrive::Outcome;

using oomdrive::DropMsgService;
using oomdrive::U8;

// Appends what it reads to `o` and returns null when Init reports failure or Parser yields no data
// set list. The caller must hold a Host: only the calls inside LIB are counted, while the path
// conversion and the walk through the getters stay outside. An AutomationError passes through to
// the caller.
std::shared_ptr<CXBizDataSetList> Bind(const std::string& path, std::string& o) {
  auto loader = std::make_shared<CMorvane>();
  Bstr p = FromUtf8(path);
  if (!LIB(loader->Init(p))) return nullptr;
  std::shared_ptr<IMorvaneEvent> sink = std::make_shared<CMorvaneEvent_Node2Object>();
  auto list = std::dynamic_pointer_cast<CXBizDataSetList>(LIB(loader->Parser(sink)));
  if (!list) {
    o += "bound nothing\n";
    return nullptr;
  }
  for (const auto& e : *list->get_BizDataSetList()) {
    auto ds = e.item.ToObjectOf<CXBizDataSet>();
    o += "set " + U8(ds->get_name()) + " " + U8(ds->get_caption()) + " " + U8(ds->get_xmlName()) +
         "\n";
    for (const auto& te : *ds->get_BizDataTableList()) {
      auto t = te.item.ToObjectOf<CXBizDataTable>();
      o += " table " + U8(t->get_name()) + " " + U8(t->get_xmlName()) +
           (t->get_MainTableFlag() ? " main" : "") + "\n";
      for (const auto& ce : *t->get_ColumnList()) {
        auto c = ce.item.ToObjectOf<CXColumn>();
        o += "  column " + U8(c->get_name()) + " " + U8(c->get_xmlName()) + " " +
             U8(c->get_exportMethodName()) + "\n";
      }
    }
    for (const auto& re : *ds->get_RelationshipList()) {
      auto r = re.item.ToObjectOf<CXRelationShip>();
      o += " relationship " + U8(r->get_name()) + " " + U8(r->get_parent()) + " " +
           U8(r->get_child()) + "\n";
    }
  }
  return list;
}

// readdir gives no fixed order, so the names are sorted to keep the observed text equal from run
// to run. Names starting with a dot are left out, and a directory that can't be opened gives an
// empty list.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Expects a flat directory without dot files: Files skips those, and rmdir removes only an empty
// directory.
void RemoveTree(const std::string& dir) {
  for (const std::string& f : Files(dir)) unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

// Only AutomationError is turned into a documented failure; another exception type travels on to
// RunOnce and is reported as escaped.
Outcome BindOnly(const std::string& path) {
  oomdrive::Host host;
  std::string o;
  try {
    if (!Bind(path, o)) return Outcome::Failed("bind");
  } catch (const AutomationError& e) {
    return Outcome::Failed(std::string("AutomationError ") + e.what());
  }
  return Outcome::Ok(o);
}

Outcome BindAndWrite(const std::string& path) {
  oomdrive::Host host;
  std::string o;
  // Scratch puts the process id in the name, so children running side by side don't share a
  // directory. Runs within one process do, and a file left from one would appear in the text of
  // the next.
  const std::string dir = oomdrive::Scratch("morvane");
  mkdir(dir.c_str(), 0700);
  // Declared after `host`, so it is destroyed first and its own allocations are still uncounted.
  // It runs on each return, after the returned text has been built.
  struct Cleanup {
    std::string dir;
    ~Cleanup() { RemoveTree(dir); }
  } cleanup{dir};
  try {
    auto data = Bind(path, o);
    if (!data) return Outcome::Failed("bind");
    auto writers = std::make_shared<CWriterFactory_XML>();
    Bstr outDir = FromUtf8(dir);
    LIB(writers->Init(outDir, data));
    Bstr set = u"SalesOrder";
    auto writer = LIB(writers->CreateDataSetWriter(set));
    LIB(writer->StartWriter());
    // Covers XML's special characters and an empty amount.
    const char16_t* rows[][4] = {{u"SO-1", u"2002-02-01", u"Fish & Chips <Ltd>", u"12.50"},
                                 {u"SO-2", u"2002-02-03", u"\"Quoted\" 'n' more", u""}};
    const char16_t* cols[] = {u"order_no", u"order_date", u"customer", u"amount"};
    Bstr head = u"Head";
    auto table = LIB(writer->GetTableWriter(head));
    for (auto& row : rows) {
      for (int i = 0; i < 4; ++i) {
        Bstr n = cols[i], v = row[i];
        LIB(table->SetFieldValue(n, v));
      }
      LIB(table->MoveNext());
    }
    Bstr line = u"Line";
    auto lines = LIB(writer->GetTableWriter(line));
    const char16_t* lineCols[] = {u"order_no", u"line_no", u"item", u"qty"};
    const char16_t* lineRow[] = {u"SO-1", u"1", u"Salt & vinegar", u"3"};
    for (int i = 0; i < 4; ++i) {
      Bstr n = lineCols[i], v = lineRow[i];
      LIB(lines->SetFieldValue(n, v));
    }
    LIB(lines->MoveNext());
    LIB(writer->EndWriter());
  } catch (const AutomationError& e) {
    // A failed export may leave no document behind.
    if (!Files(dir).empty()) return Outcome::Ok(o + "a failed export left a file\n");
    // Reached only with the directory empty. The branch before it returns a success whose extra
    // line differs from the reference, which Child reports as wrong.
    return Outcome::Failed(std::string("AutomationError ") + e.what());
  }
  // File contents join the text, so a success that wrote other bytes than the reference run also
  // counts as wrong.
  for (const std::string& f : Files(dir)) o += "== " + f + "\n" + oomdrive::Slurp(dir + "/" + f);
  return Outcome::Ok(o);
}

const bool registered = [] {
  auto setup = [] {
    // Both operations share this setup, but the static is built on the first call only. It keeps
    // the global object alive until the process exits, and forked children inherit it.
    static auto global = [] {
      auto g = std::make_shared<CSingletonGlobal>();
      g->SetProcessMsgService(std::make_shared<DropMsgService>());
      return g;
    }();
  };
  // The paths are made here: inside the run they would be counted as the library's allocations.
  oomdrive::Add(
      {"morvane_bind", setup,
       [file = oomdrive::Source("examples/samples/morvane/sales.xml")] { return BindOnly(file); }});
  oomdrive::Add({"morvane_bind_write", setup,
                 [file = oomdrive::Source("examples/samples/morvane-export/data.xml")] {
                   return BindAndWrite(file);
                 }});
  return true;
}();

}  // namespace
