// Every operator new of an .xlsx read failed in turn: the read either gives the whole workbook
// or returns false with a reason; it never throws, and the next read works.
#include <qxtest/failing_new.h>

#include <gtest/gtest.h>

#include <string>

#include <qxtest/files.h>
#include "tabulo/tabulo.h"

namespace {

std::string Cells(const tabulo::WorkbookData& wb) {
  std::string out;
  for (const auto& s : wb.sheets) {
    out += automation::ToUtf8(s->name) + ":";
    for (size_t r = 0; r < s->rows.size(); ++r)
      for (const auto& c : s->rows[r])
        out += " " + std::to_string(r + 1) + "," + std::to_string(c.col) + "=" + c.text;
    out += "\n";
  }
  return out;
}

TEST(TabuloOutOfMemory, AReadGivesTheWholeWorkbookOrFails) {
  const std::string bytes = qxtest::ReadFixture("handmade.xlsx");
  std::string reason;
  tabulo::WorkbookData reference;
  failing_new::Arm(0);
  ASSERT_TRUE(tabulo::ReadXlsxBytes(bytes.data(), bytes.size(), reference, reason));
  const long calls = failing_new::Disarm();
  ASSERT_GT(calls, 10);
  const std::string want = Cells(reference);
  for (long k = 1; k <= calls; ++k) {
    tabulo::WorkbookData wb;
    failing_new::Arm(k);
    bool ok = false;
    try {
      ok = tabulo::ReadXlsxBytes(bytes.data(), bytes.size(), wb, reason);
      failing_new::Disarm();
    } catch (const std::bad_alloc&) {
      failing_new::Disarm();
      ADD_FAILURE() << "std::bad_alloc out of ReadXlsxBytes at " << k;
      continue;
    }
    if (ok)
      EXPECT_EQ(Cells(wb), want) << k;
    else
      EXPECT_TRUE(wb.sheets.empty()) << k;
    tabulo::WorkbookData again;
    ASSERT_TRUE(tabulo::ReadXlsxBytes(bytes.data(), bytes.size(), again, reason)) << k;
    EXPECT_EQ(Cells(again), want) << k;
  }
}

}  // namespace
