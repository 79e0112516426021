// The buffer recordset that the Excel and text readers fill: an in-memory ADO recordset with
// one text field per column of the table configuration, and the cursor operations both
// readers share over it.
#pragma once
#include <memory>
#include <vector>

#include "ado/ado.h"
#include "automation/automation.h"

namespace morvane {

class CXBizDataTable;

class BufferSet {
 public:
  // A fresh open buffer with the table's fields (adVarChar 255, static, optimistic).
  void Create(const std::shared_ptr<CXBizDataTable>& table);
  // Close and drop; ObjectNotSet when there is no buffer.
  void Close();
  bool exists() const { return rs_ != nullptr; }
  const ado::RecordsetRef& recordset() const { return rs_; }
  // The column names in list order (the field names).
  const std::vector<automation::Bstr>& names() const { return names_; }

  // The cursor operations (ObjectNotSet without a buffer, except Value).
  automation::VBool Eof() const;
  automation::VBool MoveFirst();
  automation::VBool MoveNext();
  // The table cursors' MoveNext: ObjectNotSet without a buffer, VFalse when atEnd() (the
  // cursor's own end test, asked only once the buffer exists), otherwise MoveNext.
  template <class AtEnd>
  automation::VBool MoveNextUnless(AtEnd atEnd) {
    Require();
    if (atEnd()) return automation::VFalse;
    return MoveNext();
  }
  // "" on every failure.
  automation::Bstr Value(const automation::Bstr& fieldName) const;
  void SetFilter(const std::vector<automation::Bstr>& names,
                 const std::vector<automation::Bstr>& values);

 private:
  const ado::RecordsetRef& Require() const;
  ado::RecordsetRef rs_;
  std::vector<automation::Bstr> names_;
};

}  // namespace morvane
