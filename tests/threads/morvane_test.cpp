// morvane on several threads: configurations bound, the SQL reader over SQLite, the text and
// Excel readers, and the XML, Excel and template writers; each thread runs whole export runs
// with objects, message service and output folder of its own.
#include "threads_support.h"

#include "morvane_rounds.h"

namespace {

using morvane_rounds::MorvaneRig;
using threadtest::ExpectSameOnThreads;
using threadtest::Rounds;

class MorvaneThreads : public ::testing::Test, protected MorvaneRig {
 protected:
  static void SetUpTestSuite() { Start(); }
  static void TearDownTestSuite() { Stop(); }
};

TEST_F(MorvaneThreads, BindOnEightThreads) {
  const std::string expected = BindRound();
  ASSERT_NE(expected.find("broken refused"), std::string::npos) << expected;
  ExpectSameOnThreads(8, Rounds(40), expected, [](int, int) { return BindRound(); });
}

TEST_F(MorvaneThreads, SqlReaderIntoXmlWriterOnFourThreads) {
  const std::string orders = SqlToXml("SalesOrder", "ref-a");
  const std::string split = SqlToXml("SalesOrderSplit", "ref-b");
  ASSERT_NE(orders.find(".xml\n"), std::string::npos) << orders;
  ExpectSameOnThreads(4, Rounds(20), orders + split, [](int t, int i) {
    const std::string tag = std::to_string(t) + "-" + std::to_string(i);
    return SqlToXml("SalesOrder", "a" + tag) + SqlToXml("SalesOrderSplit", "b" + tag);
  });
}

TEST_F(MorvaneThreads, TextAndExcelReadersIntoExcelAndTemplateWritersOnFourThreads) {
  const std::string expected = Sheets("ref");
  ASSERT_NE(expected.find("workbook:\n"), std::string::npos) << expected;
  ExpectSameOnThreads(4, Rounds(20), expected, [](int t, int i) {
    return Sheets(std::to_string(t) + "-" + std::to_string(i));
  });
}

}  // namespace
