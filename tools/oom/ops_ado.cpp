// The ADO stand-in: a recordset filtered by criteria texts and read through.
//
// Contract: the component runtime's error model: every failure (out of memory included)
// raises AutomationError; a failed filter leaves the recordset as it was.
#include <string>
#include <vector>

#include "ado/ado.h"
#include "automation/automation.h"
#include "driver.h"

using namespace automation;

namespace {

using oomdrive::Outcome;

ado::RecordsetRef Records() {
  auto r = ado::Recordset::New();
  r->AppendField(u"name", ado::adVarChar, 255);
  r->AppendField(u"qty", ado::adInteger, 4);
  r->AppendField(u"名称", ado::adVarChar, 255);
  r->Open();
  const char16_t* names[] = {u"a", u"O'Brien", u"", u"5", u"中文"};
  for (int i = 0; i < 5; ++i) {
    r->AddNew();
    r->SetValue(u"name", Variant(names[i]));
    r->SetValue(u"qty", Variant::I4(i));
    r->SetValue(u"名称", Variant(names[4 - i]));
  }
  return r;
}

Outcome Filters(const std::vector<Bstr>& criteria) {
  oomdrive::Host host;
  std::string o;
  auto rs = Records();
  for (const Bstr& c : criteria) {
    try {
      LIB((rs->put_Filter(c), 0));
      o += "filter " + ToUtf8(c) + "\n";
      for (; !LIB(rs->get_EOF()); LIB((rs->MoveNext(), 0)))
        o += " [" + ToUtf8(LIB(rs->Value(0)).ToBstr()) + "] [" +
             ToUtf8(LIB(rs->Value(2)).ToBstr()) + "]\n";
    } catch (const AutomationError& e) {
      return Outcome::Failed(std::string("AutomationError ") + e.what());
    }
  }
  return Outcome::Ok(o);
}

const bool registered = [] {
  std::vector<Bstr> criteria;
  for (const char* f : {"and.txt", "or_like.txt", "paren.txt"}) {
    std::string t =
        oomdrive::Slurp(oomdrive::Source(std::string("tests/platform/ado/fixtures/filters/") + f));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    criteria.push_back(FromUtf8(t));
  }
  criteria.push_back(Bstr(u""));
  oomdrive::Add({"ado_filter", nullptr, [criteria] { return Filters(criteria); }});
  return true;
}();

}  // namespace
