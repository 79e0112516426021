// Filter criteria of a recordset: parsing and evaluation over in-memory rows.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ado/ado.h"

namespace ado {

struct FilterNode {
  enum Kind { And, Or, Compare } kind = Compare;
  std::vector<std::unique_ptr<FilterNode>> children;
  // Compare
  int32_t field = -1;
  enum Op { Eq, Ne, Lt, Le, Gt, Ge, Like } op = Eq;
  bool literalNull = false;
  bool literalIsNumber = false;
  double number = 0;
  Bstr text;
  // A literal that is a plain decimal number, in canonical form ("-0012.50" -> "-12.5"): it
  // meets integers and exact decimals exactly, never through a double.
  bool literalExact = false;
  std::u16string exact;
  int32_t columnType = 0;  // the field's type in the row set
};

// Parses criteria against the field names (case-insensitive); raises kErrArgument on a text
// that does not parse or names an unknown field.
std::unique_ptr<FilterNode> ParseFilter(
    const Bstr& criteria, const RowSet& data,
    const std::unordered_map<Bstr, int32_t, automation::NoCaseHash, automation::NoCaseEqual>&
        fields);
bool MatchRow(const FilterNode& node, const std::vector<Variant>& row);

// Hash indexes of the rows by the values of a set of fields, for criteria made only of
// equalities joined by AND.  Built on first use per field set, dropped when rows change.
class FilterIndex {
 public:
  // Rows matching the equalities in node (which must be Indexable), in row order.
  const std::vector<size_t>& Lookup(const FilterNode& node, const RowSet& data);
  static bool Indexable(const FilterNode& node);

 private:
  std::map<std::vector<int32_t>, std::unordered_map<std::u16string, std::vector<size_t>>> maps_;
  std::vector<size_t> none_;
};

}  // namespace ado
