/*
 * Holds a table's records in an in-memory recordset with one text field per configured column.
 * Create must come first: filling, moving and filtering work on its recordset, and after Close
 * they raise until the next Create.
 */
#include <morvane/bufferset.h>

#include "common/mcommon.h"
#include <morvane/cxmodel.h>

namespace morvane {

using namespace automation;

void BufferSet::Create(const std::shared_ptr<CXBizDataTable>& table) {
  if (!table)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The table cursor has no table configuration");
  auto rs = ado::Recordset::New();
  names_.clear();
  for (auto& e : *table->get_ColumnList()) {
    auto column = e.item.ToObjectOf<CXColumn>();
    rs->AppendField(column->get_name(), ado::adVarChar, 255);
    names_.push_back(column->get_name());
  }
  // Fields are appended before Open because ADO does not let them be added to an open recordset.
  rs->CursorType = ado::adOpenStatic;
  rs->LockType = ado::adLockOptimistic;
  rs->Open();
  rs_ = rs;
}

const ado::RecordsetRef& BufferSet::Require() const {
  if (!rs_) throw AutomationError(ErrorKind::ObjectNotSet, u"The table is not open");
  return rs_;
}

void BufferSet::Close() {
  Require()->Close();
  rs_.reset();
}

VBool BufferSet::Eof() const { return ToVBool(Require()->get_EOF()); }

VBool BufferSet::MoveFirst() {
  auto& rs = Require();
  // A filter that matches nothing leaves no record to move to, so the answer is False.
  if (rs->get_RecordCount() < 1) return VFalse;
  rs->MoveFirst();
  return ToVBool(!rs->get_EOF());
}

VBool BufferSet::MoveNext() {
  auto& rs = Require();
  if (rs->get_EOF()) return VFalse;
  rs->MoveNext();
  return ToVBool(!rs->get_EOF());
}

Bstr BufferSet::Value(const Bstr& fieldName) const {
  try {
    // Reading is lenient, unlike moving: without a recordset the value is empty instead of an
    // error.
    if (!rs_) return Bstr();
    const Variant& v = rs_->Value(fieldName);
    if (v.IsNull() || v.IsEmpty()) return Bstr();
    return v.ToBstr();
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;
    return Bstr();
  }
}

void BufferSet::SetFilter(const std::vector<Bstr>& names, const std::vector<Bstr>& values) {
  auto& rs = Require();
  rs->put_Filter(BuildFilterClause(names, values));
  MoveFirst();
}

}  // namespace morvane
