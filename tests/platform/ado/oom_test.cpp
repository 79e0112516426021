// Every operator new of a recordset filter failed in turn: put_Filter either shows the matching
// rows or raises the runtime's Out of memory error; a filter applied next works.
#include <qxtest/failing_new.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ado/ado.h"

namespace {

using automation::AutomationError;
using automation::Bstr;
using automation::ErrorKind;

// Builds five rows in memory, with name and qty: a 0, O'Brien 1, an empty name 2, 5 with 3, and b
// 4.
ado::RecordsetRef Records() {
  auto r = ado::Recordset::New();
  r->AppendField(u"name", ado::adVarChar, 255);
  r->AppendField(u"qty", ado::adInteger, 4);
  r->Open();
  const char16_t* names[] = {u"a", u"O'Brien", u"", u"5", u"b"};
  for (int i = 0; i < 5; ++i) {
    r->AddNew();
    r->SetValue(u"name", automation::Variant(names[i]));
    r->SetValue(u"qty", automation::Variant::I4(i));
  }
  return r;
}

std::vector<std::u16string> Names(const ado::RecordsetRef& rs) {
  std::vector<std::u16string> out;
  for (; !rs->get_EOF(); rs->MoveNext()) out.push_back(rs->Value(0).ToBstr());
  return out;
}

TEST(AdoOutOfMemory, AFilterShowsItsRowsOrRaisesOutOfMemory) {
  struct Case {
    const char16_t* criteria;
    std::vector<std::u16string> rows;
  };
  // In the second case qty > 2 keeps 5 (3) and b (4), and the LIKE adds a.
  const Case cases[] = {
      {u"name = 'O''Brien' AND qty = '1'", {u"O'Brien"}},
      {u"qty > 2 OR name LIKE 'a*'", {u"a", u"5", u"b"}},
      {u"(name = 'a' OR name = '5') AND qty <> Null", {u"a", u"5"}},
  };
  for (const Case& c : cases) {
    auto rs = Records();
    // Built before arming, so that only allocations made during put_Filter are counted and failed.
    const Bstr criteria = c.criteria;
    // A first run counts the allocations; the loop then repeats the filter once per allocation and
    // fails the k-th one.
    failing_new::Arm(0);
    rs->put_Filter(criteria);
    const long calls = failing_new::Disarm();
    for (long k = 1; k <= calls; ++k) {
      // Clears the filter, so a failed put_Filter must leave all five rows showing.
      rs->put_Filter(Bstr());
      failing_new::Arm(k);
      try {
        rs->put_Filter(criteria);
        // Disarmed before Names runs, because Names allocates too.
        failing_new::Disarm();
        EXPECT_EQ(Names(rs), c.rows) << k;
      } catch (const AutomationError& e) {
        failing_new::Disarm();
        EXPECT_EQ(e.kind(), ErrorKind::OutOfMemory) << k;
        EXPECT_EQ(Names(rs).size(), 5u) << k;  // the filter in force stays
      } catch (const std::bad_alloc&) {
        failing_new::Disarm();
        ADD_FAILURE() << "std::bad_alloc out of put_Filter at " << k;
      }
      // The same filter without a failure must work, whichever way the armed try ended.
      rs->put_Filter(criteria);
      EXPECT_EQ(Names(rs), c.rows) << k;
    }
  }
}

}  // namespace
