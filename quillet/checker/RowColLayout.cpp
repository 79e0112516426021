// Row and column layout of older documents: sections at odd rows hand their row spacing to the
// row above, and grid layouts before 2.3 get explicit column and row settings.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "checker/krecheckintegratyRS.h"
#include "checker/checklog.h"
#include "common/logging.h"

namespace {

constexpr int32_t kSectionType = 3;
constexpr int32_t kColumnSetting = 111;
constexpr int32_t kRowSetting = 64;
constexpr int32_t kSectionLayoutProperties[] = {59, 105, 58, 104};

const quillet::LogSite kSectionNoteSite{
    "krecheckintegratyRS.cpp", 1561,
    "void __cdecl CheckIntegratyRS::checkColRowInfo(class izu_ptr<struct "
    "VirEzi::ReportSpec::ireLayoutContainerSpec> &)"};

const std::string kSectionNote = "Update Section Layout With RowInfo";

// Lengths from untrusted documents may be anywhere in the 32-bit range: the sum saturates.
int32_t AddLengths(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// Gives every information of an index below `count` without `id` the int 0 under it.  Only
// the indexes the container holds are visited: the others have no information to fetch, and a
// document naming index 2^31-1 must not cost two billion fetches.
template <class Get>
void FillMissing(int32_t count, const std::vector<int32_t>& indexes, int32_t id, Get&& get) {
  for (int32_t i : indexes) {
    if (i < 0) continue;
    if (i >= count) break;
    izu_ptr<ireLayoutInfoSpec> info;
    if (get(i, info) < 0) continue;
    izu_qi_ptr<irePropertyMapSpec> map(info);
    reAny value;
    if (map->getProperty(id, value) < 0) map->setProperty(id, reAny(0), ucs2string());
  }
}

}  // namespace

void CheckIntegratyRS::checkColRowInfo(izu_ptr<ireLayoutContainerSpec>& layout) {
  const int32_t type = layout->getLayoutType();
  if (type == 0) {
    izu_ptr<ireContainerSpec> container;
    if (izu_QueryInto(layout.get(), izu_IdOf<ireContainerSpec>(), container) < 0 || !container)
      return;
    ChildRun run(m_walkStack);
    const uint32_t count = container->getChildCount();
    for (uint32_t i = 0; i < count; ++i) {
      ChildVisit visit;
      if (container->getChild(i, visit.element) < 0 || !visit.element) continue;
      m_walkStack.push_back(std::move(visit));
    }
    updateSectionRows(layout.get(), run.children());
    return;
  }
  fillGridInfo(layout.get(), type);
}

void CheckIntegratyRS::checkLayout(ireLayoutContainerSpec* layout, std::span<ChildVisit> children) {
  const int32_t type = layout->getLayoutType();
  if (type == 0)
    updateSectionRows(layout, children);
  else
    fillGridInfo(layout, type);
}

void CheckIntegratyRS::updateSectionRows(ireLayoutContainerSpec* layout,
                                         std::span<ChildVisit> children) {
  // The sections among the children, then, when there are any, the rows the children occupy.
  std::vector<ireElementSpec*>& sections = m_sections;  // borrowed from `children`
  sections.clear();
  for (ChildVisit& visit : children) {
    ireElementSpec* child = visit.element.get();
    if (!visit.tableAsked) {
      visit.tableAsked = true;
      if (izu_QueryInto(child, izu_IdOf<ireTableSpec>(), visit.table) < 0) visit.table.release();
    }
    if (!visit.table || visit.table->getTableType() != kSectionType) continue;
    sections.push_back(child);
  }
  if (sections.empty()) return;
  std::vector<int32_t>& occupied = m_occupiedRows;
  occupied.clear();
  for (const ChildVisit& visit : children) occupied.push_back(visit.element->getRow());
  std::sort(occupied.begin(), occupied.end());
  for (ireElementSpec* child : sections) {
    checklog::Note(kSectionNoteSite, kSectionNote);
    const RowInfoPair pair = child->getRowInfoPair();
    const int32_t row = child->getRow();
    if (row % 2 == 0) continue;
    const int32_t spacing = pair.second;
    // An odd row is never INT32_MIN, so row - 1 stays in range.
    if (spacing != 0) {
      const int32_t above = row - 1;
      const bool filled = std::binary_search(occupied.begin(), occupied.end(), above);
      izu_ptr<ireLayoutInfoSpec> info;
      if (layout->getRowInfo(above, info) >= 0 && info) {
        if (filled)
          info->setEndPadding(AddLengths(info->getEndPadding(), spacing));
        else
          info->setSize(AddLengths(info->getSize(), spacing));
        child->setRowInfoPair(RowInfoPair{});
      } else if (m_factory && m_factory->createRowInfo(info) >= 0 && info) {
        if (filled)
          info->setEndPadding(spacing);
        else
          info->setSize(spacing);
        if (layout->setRowInfo(above, info.get()) >= 0) child->setRowInfoPair(RowInfoPair{});
      }
    }
    izu_qi_ptr<irePropertyMapSpec> map(child);
    for (int32_t id : kSectionLayoutProperties) map->removeProperty(id);
  }
}

void CheckIntegratyRS::fillGridInfo(ireLayoutContainerSpec* layout, int32_t type) {
  if (type != 3 || m_version >= 0x20003) return;
  izu_qi_ptr<ireRSLayoutContainer> grid(layout);
  const int32_t columns = grid->getColCount();
  const int32_t rows = grid->getRowCount();
  std::vector<int32_t> columnIndexes, rowIndexes;
  grid->getColInfoIndexes(columnIndexes);
  grid->getRowInfoIndexes(rowIndexes);
  FillMissing(columns, columnIndexes, kColumnSetting,
              [&](int32_t i, izu_ptr<ireLayoutInfoSpec>& out) { return grid->getColInfo(i, out); });
  FillMissing(rows, rowIndexes, kRowSetting,
              [&](int32_t i, izu_ptr<ireLayoutInfoSpec>& out) { return grid->getRowInfo(i, out); });
}
