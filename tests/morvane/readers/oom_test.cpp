// Every operator new of reading a comma-separated table file failed in turn: the reader gives
// every row and field, or raises the runtime's Out of memory error; never an empty table, an
// empty field or another exception.
#include <qxtest/failing_new.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

#include <morvane/singleton_global.h>
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"
#include <morvane/txtreader.h>

using namespace automation;
using namespace morvane;

namespace {

class Quiet : public keelson::IProcessMsgService {
 public:
  int32_t ShowMsg(Bstr&) override { return 0; }
};

std::shared_ptr<CXBizDataSet> DataSet() {
  auto table = std::make_shared<CXBizDataTable>();
  table->put_name(u"T");
  for (const char16_t* name : {u"a", u"b"}) {
    auto column = std::make_shared<CXColumn>();
    column->put_name(name);
    table->AppendList_Column(column);
  }
  auto ds = std::make_shared<CXBizDataSet>();
  ds->put_name(u"D");
  ds->AppendList_bizDataTable(table);
  return ds;
}

// What the host makes before the reader runs.
struct Host {
  std::shared_ptr<CXBizDataSet> ds = DataSet();
  std::shared_ptr<CXDataSetGetter> getter;
  std::shared_ptr<CDataSetCursor_Txt> cursor = std::make_shared<CDataSetCursor_Txt>();
  Bstr name = u"T", a = u"a", b = u"b";
};

// Opens the table and reads it through: library calls only.
void Read(Host& h, Bstr& path, std::vector<Bstr>& out) {
  h.cursor->Init(h.ds, h.getter);
  auto table = std::dynamic_pointer_cast<CTblCursor_Txt>(h.cursor->CreateDataTableCursor(h.name));
  table->SetImportFilePath(path);
  table->OpenData();
  for (VBool ok = table->MoveFirst(); ok; ok = table->MoveNext()) {
    out.push_back(table->GetFieldValue(h.a));
    out.push_back(table->GetFieldValue(h.b));
  }
  table->CloseData();
}

TEST(TextReaderOutOfMemory, ATableIsReadWholeOrRaisesOutOfMemory) {
  auto global = std::make_shared<CSingletonGlobal>();
  global->SetProcessMsgService(std::make_shared<Quiet>());
  qxtest::TempDir dir;
  qxtest::WriteFile(dir / "t.csv", "a,b\n1,\"Fish, & Chips\"\n2,\"say \"\"hi\"\"\"\n");
  Bstr path = FromUtf8(dir / "t.csv");
  std::vector<Bstr> want;
  want.reserve(16);
  {
    Host h;
    failing_new::Arm(0);
    Read(h, path, want);
  }
  const long calls = failing_new::Disarm();
  ASSERT_EQ(want, (std::vector<Bstr>{u"1", u"Fish, & Chips", u"2", u"say \"hi\""}));
  for (long k = 1; k <= calls; ++k) {
    std::vector<Bstr> got;
    got.reserve(16);
    Host h;
    failing_new::Arm(k);
    try {
      Read(h, path, got);
      failing_new::Disarm();
      EXPECT_EQ(got, want) << k;
    } catch (const AutomationError& e) {
      failing_new::Disarm();
      EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory) << k << " " << ToUtf8(e.description());
    } catch (const std::bad_alloc&) {
      failing_new::Disarm();
      ADD_FAILURE() << "std::bad_alloc out of the text reader at " << k;
    }
  }
}

}  // namespace
