// Reads arbitrary bytes as a table's comma-separated text file: the text reader decodes them
// (GB18030 as the ANSI code page), splits the lines into a three-column buffer, and the
// cursor then moves over, filters and reads it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <morvane/singleton_global.h>
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"
#include <morvane/txtreader.h>
#include "scripting/textfile.h"

using namespace automation;
using namespace morvane;

namespace {

// Each input overwrites one scratch file, which a text cursor reads against a model built in code.
// The order matters: the data set goes to the cursor, the table cursor is created by name, given
// the path and opened, and only then moved, filtered and closed.
char g_path[] = "/tmp/fuzz_morvane_text_XXXXXX";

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

// The entry point later asks for T, a, b and c by these same names, so a rename has to be made in
// both places.
std::shared_ptr<CXBizDataSet> DataSet() {
  auto table = std::make_shared<CXBizDataTable>();
  table->put_name(u"T");
  for (const char16_t* name : {u"a", u"b", u"c"}) {
    auto column = std::make_shared<CXColumn>();
    column->put_name(name);
    table->AppendList_Column(column);
  }
  auto ds = std::make_shared<CXBizDataSet>();
  ds->put_name(u"D");
  ds->AppendList_bizDataTable(table);
  return ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = TempPath();
  if (!path) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  scripting::SetAnsiCodePage("GB18030");
  std::make_shared<CSingletonGlobal>()->SetProcessMsgService(keelson::CaptureMsgService::New());
  try {
    auto ds = DataSet();
    std::shared_ptr<CXDataSetGetter> getter;
    auto cursor = std::make_shared<CDataSetCursor_Txt>();
    cursor->Init(ds, getter);
    Bstr name = u"T";
    auto table = std::dynamic_pointer_cast<CTblCursor_Txt>(cursor->CreateDataTableCursor(name));
    Bstr p = FromUtf8(path);
    table->SetImportFilePath(p);
    table->OpenData();
    Bstr first;
    Bstr a = u"a", b = u"b", c = u"c";
    for (VBool ok = table->MoveFirst(); ok; ok = table->MoveNext()) {
      Bstr v = table->GetFieldValue(a);
      // Keeps the first value of column a that is not empty: values "", "x", "y" leave "x" for the
      // filter. If there is none, the filter gets an empty string.
      if (first.empty()) first = v;
      table->GetFieldValue(b);
      table->GetFieldValue(c);
    }
    std::vector<Bstr> names{a}, values{first};
    table->SetFilter(names, values);
    if (!table->get_EOF()) table->GetFieldValue(b);
    table->CloseData();
  } catch (const AutomationError&) {
  }
  // Placed after the catch, so it runs whether the reading finished or threw.
  ReleaseThreadState();
  return 0;
}
