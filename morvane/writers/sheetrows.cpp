/*
 * Does the row, column and file-name arithmetic behind the sheet writers and raises their
 * AfterOutSave event. The counters are 16-bit, and each step tests for 32767 first and raises
 * Overflow instead of wrapping.
 */
#include "writers/sheetrows.h"

namespace morvane {
namespace sheetrows {

using namespace automation;

int16_t ColumnOf(const std::shared_ptr<CXColumn>& column) {
  int16_t s = column->get_SortIndex();
  // Sort index 0 gives column 1; 32766 gives 32767, the last that fits.
  if (s == 32767) throw AutomationError(ErrorKind::Overflow);
  return int16_t(s + 1);
}

VBool NextRow(int16_t& row) {
  if (row == 32767) throw AutomationError(ErrorKind::Overflow);
  ++row;
  return VFalse;
}

Bstr OutputPrefix(const std::shared_ptr<CXBizDataSet>& dataSet, const Bstr& value) {
  if (!dataSet) throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no data set");
  return value + dataSet->get_caption();
}

Bstr SplitSuffix(int16_t split) {
  // Zero marks the first file, which keeps its plain name.
  if (split == 0) return Bstr();
  Bstr suffix = u"_";
  suffix += Decimal(split);
  return suffix;
}

void NextSplit(int16_t& split) {
  if (split == 32767) throw AutomationError(ErrorKind::Overflow);
  ++split;
}

void RaiseAfterOutSave(EventSource& events, const std::shared_ptr<CXBizDataSet>& dataSet,
                       const Bstr& path) {
  Args args{Variant(dataSet->get_name()), Variant(path)};
  events.Raise(u"AfterOutSave", args);
}

}  // namespace sheetrows
}  // namespace morvane
