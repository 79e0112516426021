#pragma once
// Row and column informations, data specifications and graph parts (internal constructors),
// and the parts of the elements that hold them.
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "internal.h"

namespace reengine {

ireLayoutInfoSpec* NewColInfo();
ireLayoutInfoSpec* NewRowInfo();
ireDataSpec* NewDataSpec();
ireDataContextSpec* NewDataContext();
ireDataExprSpec* NewDataExpr();
ireGAxisLabelSpec* NewGAxisLabel();
ireGDataSpec* NewGData();
ireGAxisSpec* NewGAxis();
ireGBodySpec* NewGBody();
ireGTitleSpec* NewGTitle();

// Decimal text of a plain field or named property; `fallback` when absent or unreadable.
int32_t DecimalOr(const std::string* text, int32_t fallback);
int32_t NamedDecimalOr(SpecObject* owner, const char16_t* name, int32_t fallback);
// Marks an information with the index it was attached at (for the dump).
void MarkInfoIndex(ireLayoutInfoSpec* info, const char* axis, int32_t index);
// Whether `p` was made by this engine as that kind of part.
bool IsEngineInfo(ireLayoutInfoSpec* p);

// The parts only some elements have (axes, zones, row and column informations, graph parts),
// made with the first: most elements are cells and bands that have none.  Borrowed pointers:
// the parts are owned as children.
struct ElementParts : SpecObject::Extension {
  std::map<int32_t, ireAxisSpec*> axes;
  std::vector<int32_t> axisOrder;  // axis ids in the order the axes were added
  std::vector<std::pair<std::array<int32_t, 4>, ireElementSpec*>> zones;
  std::vector<std::pair<int32_t, int32_t>> shapeList;
  std::map<int32_t, ireLayoutInfoSpec*> colInfos;
  std::map<int32_t, ireLayoutInfoSpec*> rowInfos;
  std::vector<ireGAxisLabelSpec*> gaxisLabels;
  std::vector<ireGDataSpec*> gdatas;
};

}  // namespace reengine
