// Recordset filter criteria (UTF-8 input) over a small in-memory recordset: any text either
// filters or raises an ADO error.
#include <cstddef>
#include <cstdint>

#include "ado/ado.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ado::RecordsetRef rs = [] {
    auto r = ado::Recordset::New();
    r->AppendField(u"name", ado::adVarChar, 255);
    r->AppendField(u"qty", ado::adInteger, 4);
    r->AppendField(u"名称", ado::adVarChar, 255);
    r->Open();
    const char16_t* names[] = {u"a", u"O'Brien", u"", u"5", u"中文"};
    for (int i = 0; i < 5; ++i) {
      r->AddNew();
      r->SetValue(u"name", automation::Variant(names[i]));
      r->SetValue(u"qty", automation::Variant::I4(i));
      r->SetValue(u"名称", automation::Variant(names[4 - i]));
    }
    return r;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    rs->put_Filter(automation::FromUtf8(text));
    for (; !rs->get_EOF(); rs->MoveNext()) (void)rs->Value(0);
  } catch (const automation::AutomationError&) {
  }
  return 0;
}
