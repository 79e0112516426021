// Binds a small data configuration into morvane's model and checks the data set, table and
// columns it bound.
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include <morvane/singleton_global.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "automation/automation.h"
#include "keelson/msgservice.h"

using namespace automation;
using namespace morvane;

namespace {

// Prints the lines it is handed to stdout as UTF-8 with a "log| " prefix, which sets them apart
// from the test's own messages. It returns 0 as the success code of the call.
class PrefixedLog : public keelson::IProcessMsgService {
 public:
  int32_t ShowMsg(Bstr& line) override {
    std::printf("log| %s\n", ToUtf8(line).c_str());
    return 0;
  }
};

// Returns 0 when the bound model matches the XML that main writes, and 1 after printing which step
// did not match. An AutomationError is not caught here, so main reports it.
int Bind(const std::string& path) {
  auto loader = std::make_shared<CMorvane>();
  Bstr file = FromUtf8(path);
  if (!loader->Init(file)) {
    std::puts("morvane consumer: the configuration was not loaded");
    return 1;
  }
  // The parser is handed the binder through its event interface and gives back a general object,
  // so the cast below checks that the root really became a data set list; another type gives null.
  std::shared_ptr<IMorvaneEvent> binder = std::make_shared<CMorvaneEvent_Node2Object>();
  auto list = std::dynamic_pointer_cast<CXBizDataSetList>(loader->Parser(binder));
  if (!list || list->get_BizDataSetList()->Count() != 1) {
    std::puts("morvane consumer: no data set list bound");
    return 1;
  }
  // The count was checked above, so begin() refers to an existing item here; the table lookup
  // below relies on the same order of checks.
  auto ds = list->get_BizDataSetList()->begin()->item.ToObjectOf<CXBizDataSet>();
  if (ToUtf8(ds->get_name()) != "Stock" || ds->get_BizDataTableList()->Count() != 1) {
    std::puts("morvane consumer: unexpected data set");
    return 1;
  }
  auto table = ds->get_BizDataTableList()->begin()->item.ToObjectOf<CXBizDataTable>();
  if (ToUtf8(table->get_name()) != "Items" || table->get_ColumnList()->Count() != 2) {
    std::puts("morvane consumer: unexpected table");
    return 1;
  }
  std::puts("morvane consumer: configuration bound");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = std::string(argc > 1 ? argv[1] : ".") + "/stock.xml";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before Bind opens it.
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<bizDataSetList xmlns=\"MyObject\"><bizDataSet name=\"Stock\">"
                         "<bizDataTable name=\"Items\"><Column name=\"sku\"/><Column name=\"qty\"/>"
                         "</bizDataTable></bizDataSet></bizDataSetList>\n";
  int status = 1;
  {
    // The inner block ends the life of this object before ReleaseThreadState runs. If an error is
    // caught, status keeps its initial 1 and the program exits as failed.
    auto global = std::make_shared<CSingletonGlobal>();
    global->SetProcessMsgService(std::make_shared<PrefixedLog>());
    try {
      status = Bind(path);
    } catch (const AutomationError& e) {
      std::printf("morvane consumer: error %d: %s\n", static_cast<int>(e.number()), e.what());
    }
  }
  ReleaseThreadState();
  return status;
}
