// Every operator new of making, filling and saving a template document failed in turn: the
// document is saved whole, or the runtime's Out of memory error is raised and no file is left.
#include <qxtest/failing_new.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

#include "stencilo/stencilo.h"

namespace {

using automation::AutomationError;
using automation::Bstr;
using automation::ErrorKind;
using automation::FromUtf8;

// What the library is given, made before allocations fail.
struct Inputs {
  Bstr dir = FromUtf8(QX_FIXTURES), out, name = u"out", caption = FromUtf8("订单");
  Bstr tables[2][2] = {{u"A", FromUtf8("甲")}, {u"B", FromUtf8("乙")}};
  Bstr text = u"<&> x";
};

// Makes the document, fills and saves it: library calls only.
void FillAndSave(stencilo::StenciloOuter& outer, Inputs& in) {
  outer.SetTemplateDir(in.dir);
  auto doc = outer.CreateDocument(in.name, in.caption);
  doc->SetOutDir(in.out);
  for (auto& t : in.tables) {
    auto sheet = doc->SheetOf(t[0], t[1]);
    for (int16_t r = 1; r <= 4; ++r)
      for (int16_t col = 1; col <= 3; ++col) sheet->SetCellText(r, col, in.text);
  }
  doc->Save();
  doc->Close();
}

TEST(StenciloOutOfMemory, ADocumentIsSavedWholeOrRaisesOutOfMemory) {
  const auto outer = stencilo::StenciloOuter::New();  // made by the host
  std::string want;
  long calls = 0;
  {
    qxtest::TempDir dir;
    Inputs in;
    in.out = FromUtf8(dir.path());
    failing_new::Arm(0);
    FillAndSave(*outer, in);
    calls = failing_new::Disarm();
    want = qxtest::ReadFile(dir / "out.xls");
  }
  ASSERT_GT(calls, 10);
  for (long k = 1; k <= calls; ++k) {
    qxtest::TempDir dir;
    Inputs in;
    in.out = FromUtf8(dir.path());
    failing_new::Arm(k);
    try {
      FillAndSave(*outer, in);
      failing_new::Disarm();
      EXPECT_EQ(qxtest::ReadFile(dir / "out.xls"), want) << k;
    } catch (const AutomationError& e) {
      failing_new::Disarm();
      EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory)
          << k << " " << automation::ToUtf8(e.description());
      EXPECT_TRUE(dir.Names().empty()) << k;
    } catch (const std::bad_alloc&) {
      failing_new::Disarm();
      ADD_FAILURE() << "std::bad_alloc out of the document at " << k;
    }
  }
}

}  // namespace
