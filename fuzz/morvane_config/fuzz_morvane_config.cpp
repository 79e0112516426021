// Binds arbitrary bytes as a configuration file: load, walk with the binding sink, report
// every bound object to a host sink, and read the bound model back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <morvane/singleton_global.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"

using namespace automation;
using namespace morvane;

namespace {

// Each input overwrites one scratch file, which the loader parses twice: first with a binder that
// reports bound objects to the counting sink, then with a second event handler. Walk reads tables,
// columns and relationships from the first parse's result. The message service is replaced before
// each load, and an input that Init refuses ends the run before either parse.
class CountingSink : public IBindXmlCfgEvent {
 public:
  void BindXmlCfgObj(Bstr&, ObjRef& obj) override {
    if (obj) ++count;
  }
  size_t count = 0;
};

// One scratch file per process, removed at exit.
char g_path[] = "/tmp/fuzz_morvane_config_XXXXXX";

// The static initialiser runs mkstemp once, because it rewrites the X characters of g_path in
// place and a second call would reject the changed template. A failure is remembered too, so later
// calls also return null.
const char* TempPath() {
  static bool made = [] {
    int fd = mkstemp(g_path);
    if (fd < 0) return false;
    close(fd);
    std::atexit([] { unlink(g_path); });
    return true;
  }();
  return made ? g_path : nullptr;
}

void Walk(const ObjRef& result) {
  auto list = std::dynamic_pointer_cast<CXBizDataSetList>(result);
  // A null result and a root of another type both cast to null, so neither is walked.
  if (!list) return;
  for (const auto& e : *list->get_BizDataSetList()) {
    auto ds = e.item.ToObjectOf<CXBizDataSet>();
    for (const auto& t : *ds->get_BizDataTableList()) {
      auto table = t.item.ToObjectOf<CXBizDataTable>();
      for (const auto& c : *table->get_ColumnList()) {
        auto col = c.item.ToObjectOf<CXColumn>();
        Bstr when = u"XML", value = u"1";
        // Caught per column, so one that throws does not stop the rest from being read.
        try {
          col->GetExportFieldValue(when, value);
        } catch (const AutomationError&) {
        }
      }
    }
    Bstr name = ds->get_name();
    try {
      ds->FindRelationshipsByParentTbl(name);
    } catch (const AutomationError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto global = [] {
    auto g = std::make_shared<CSingletonGlobal>();
    g->SetProcessMsgService(keelson::CaptureMsgService::New());
    return g;
  }();
  const char* path = TempPath();
  if (!path) return 0;
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  // Lines of a previous input are not kept.
  global->SetProcessMsgService(keelson::CaptureMsgService::New());
  auto loader = std::make_shared<CMorvane>();
  Bstr file = FromUtf8(path);
  if (!loader->Init(file)) return 0;
  auto binder = std::make_shared<CMorvaneEvent_Node2Object>();
  auto sink = std::make_shared<CountingSink>();
  binder->putref_bindEvent(sink);
  std::shared_ptr<IMorvaneEvent> events = binder;
  try {
    Walk(loader->Parser(events));
  } catch (const AutomationError&) {
  }
  std::shared_ptr<IMorvaneEvent> tracer = std::make_shared<CMorvaneEvent_Test>();
  // This parse has its own try, so it still runs when the first one throws.
  try {
    loader->Parser(tracer);
  } catch (const AutomationError&) {
  }
  return 0;
}
