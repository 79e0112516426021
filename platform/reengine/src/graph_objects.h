#pragma once
// Row and column informations, data specifications and graph parts (internal constructors),
// and the views of EngElement that hold them: RE_ELEMENT_PARTS_IMPL is expanded in the element
// class body beside RE_ELEMENT_VIEWS_IMPL.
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
struct ElementParts {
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

#define RE_ELEMENT_PARTS_IMPL                                                                     \
  /* row and column informations, by signed index; owned as children */                           \
  int32_t addInfo(const char* op, const char* axis, std::map<int32_t, ireLayoutInfoSpec*>& infos, \
                  int32_t index, ireLayoutInfoSpec* info) {                                       \
    if (int32_t f = enter(op, [&] { return std::to_string(index); })) return f < 0 ? f : 0;       \
    if (!info || !IsEngineInfo(info) || infos.count(index)) return -1;                            \
    MarkInfoIndex(info, axis, index);                                                             \
    addChild(std::string(axis) + "info", info);                                                   \
    infos[index] = info;                                                                          \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t findInfo(const char* op, const std::map<int32_t, ireLayoutInfoSpec*>& infos,            \
                   int32_t index, izu_ptr<ireLayoutInfoSpec>& out) {                              \
    out.release();                                                                                \
    if (int32_t f = enter(op, [&] { return std::to_string(index); })) return f < 0 ? f : -1;      \
    auto it = infos.find(index);                                                                  \
    if (it == infos.end()) return -1;                                                             \
    out = izu_ptr<ireLayoutInfoSpec>(it->second);                                                 \
    return 0;                                                                                     \
  }                                                                                               \
  static int32_t CountOf(const std::map<int32_t, ireLayoutInfoSpec*>& infos) {                    \
    if (infos.empty() || infos.rbegin()->first < 0) return 0;                                     \
    return infos.rbegin()->first == INT32_MAX ? INT32_MAX : infos.rbegin()->first + 1;            \
  }                                                                                               \
  int32_t addColInfo(int32_t col, ireLayoutInfoSpec* info) override {                             \
    return addInfo("ireLayoutContainerSpec::addColInfo", "col", parts().colInfos, col, info);     \
  }                                                                                               \
  int32_t setRowInfo(int32_t row, ireLayoutInfoSpec* info) override {                             \
    return addInfo("ireLayoutContainerSpec::setRowInfo", "row", parts().rowInfos, row, info);     \
  }                                                                                               \
  int32_t getRowInfo(int32_t row, izu_ptr<ireLayoutInfoSpec>& out) override {                     \
    return findInfo("ireLayoutContainerSpec::getRowInfo", seen().rowInfos, row, out);             \
  }                                                                                               \
  int32_t getColInfo(int32_t col, izu_ptr<ireLayoutInfoSpec>& out) override {                     \
    return findInfo("ireRSLayoutContainer::getColInfo", seen().colInfos, col, out);               \
  }                                                                                               \
  static int32_t IndexesOf(const std::map<int32_t, ireLayoutInfoSpec*>& infos,                    \
                           std::vector<int32_t>& out) {                                           \
    out.clear();                                                                                  \
    for (const auto& e : infos) out.push_back(e.first);                                           \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t getColInfoIndexes(std::vector<int32_t>& out) override {                                 \
    return IndexesOf(seen().colInfos, out);                                                       \
  }                                                                                               \
  int32_t getRowInfoIndexes(std::vector<int32_t>& out) override {                                 \
    return IndexesOf(seen().rowInfos, out);                                                       \
  }                                                                                               \
  int32_t getColCount() override { return CountOf(seen().colInfos); }                             \
  int32_t getRowCount() override { return CountOf(seen().rowInfos); }                             \
  int32_t getTableType() override { return m_kind; }                                              \
  int32_t getRow() override { return m_typed[kRowField]; }                                        \
  RowInfoPair getRowInfoPair() override {                                                         \
    RowInfoPair pair;                                                                             \
    auto it = named.find(std::u16string_view(u"row-info-pair"));                                  \
    const ucs2string* text = it == named.end() ? nullptr : it->second.value.peek<ucs2string>();   \
    if (!text) return pair;                                                                       \
    std::string t = text->to_utf8();                                                              \
    size_t comma = t.find(',');                                                                   \
    if (comma == std::string::npos) return pair;                                                  \
    std::string a = t.substr(0, comma), b = t.substr(comma + 1);                                  \
    pair.first = DecimalOr(&a, 0);                                                                \
    pair.second = DecimalOr(&b, 0);                                                               \
    return pair;                                                                                  \
  }                                                                                               \
  int32_t setRowInfoPair(RowInfoPair pair) override {                                             \
    std::string v = std::to_string(pair.first) + "," + std::to_string(pair.second);               \
    if (int32_t f = enter("ireElementSpec::setRowInfoPair", [&] { return v; }))                   \
      return f < 0 ? f : 0;                                                                       \
    named[u"row-info-pair"] = {reAny(ucs2string(std::u16string(v.begin(), v.end()).c_str())),     \
                               ucs2string()};                                                     \
    return 0;                                                                                     \
  }                                                                                               \
  /* graphs */                                                                                    \
  const std::vector<std::pair<int32_t, int32_t>>& getShapeList() override {                       \
    return seen().shapeList;                                                                      \
  }                                                                                               \
  int32_t setOrientation(int16_t v) override {                                                    \
    return graphField("setOrientation", "orientation", std::to_string(v));                        \
  }                                                                                               \
  int32_t setLook3D(bool v) override { return graphField("setLook3D", "look3d", BoolText(v)); }   \
  int32_t setbLegendVisible(bool v) override {                                                    \
    return graphField("setbLegendVisible", "legend", BoolText(v));                                \
  }                                                                                               \
  int32_t setTemplateName(const ucs2string& v) override {                                         \
    return graphField("setTemplateName", "template", ContentText(v));                             \
  }                                                                                               \
  int32_t setShadow(bool v) override { return graphField("setShadow", "shadow", BoolText(v)); }   \
  int32_t setLegendBox(int16_t v) override {                                                      \
    return graphField("setLegendBox", "legendbox", std::to_string(v));                            \
  }                                                                                               \
  int32_t setLegendBoxStyleId(int32_t v) override {                                               \
    return graphField("setLegendBoxStyleId", "legendboxsid", IntText(v));                         \
  }                                                                                               \
  int32_t setLegendTitleStyleId(int32_t v) override {                                             \
    return graphField("setLegendTitleStyleId", "legendtitlesid", IntText(v));                     \
  }                                                                                               \
  int32_t setLegendLabelStyleId(int32_t v) override {                                             \
    return graphField("setLegendLabelStyleId", "legendlabelsid", IntText(v));                     \
  }                                                                                               \
  int32_t setWallStyleId(int16_t wall, int32_t sid) override {                                    \
    if (wall < 0 || wall > 2) {                                                                   \
      enter("ireGraphSpec::setWallStyleId", [&] { return std::to_string(wall); });                \
      return -1;                                                                                  \
    }                                                                                             \
    static const char* const kWalls[] = {"wallright", "wallleft", "wallfloor"};                   \
    return graphField("setWallStyleId", kWalls[wall], IntText(sid));                              \
  }                                                                                               \
  int32_t graphField(const char* op, const char* name, const std::string& v) {                    \
    std::string full = std::string("ireGraphSpec::") + op;                                        \
    if (int32_t f = enter(full.c_str(), [&] { return v; })) return f < 0 ? f : 0;                 \
    fields[name] = v;                                                                             \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t setGTitle(ireGTitleSpec* title) override {                                              \
    if (int32_t f = enter("ireGraphSpec::setGTitle")) return f < 0 ? f : 0;                       \
    if (!title) return -1;                                                                        \
    setChild(RE_NAME("gtitle"), title);                                                           \
    return 0;                                                                                     \
  }                                                                                               \
  template <class P>                                                                              \
  int32_t addPart(const char* op, const char* role, std::vector<P*>& list, P* part,               \
                  int32_t position) {                                                             \
    if (int32_t f = enter(op, [&] { return std::to_string(position); })) return f < 0 ? f : 0;    \
    if (!part) return -1;                                                                         \
    addChild(role, part, position);                                                               \
    if (position < 0 || static_cast<size_t>(position) >= list.size())                             \
      list.push_back(part);                                                                       \
    else                                                                                          \
      list.insert(list.begin() + position, part);                                                 \
    return 0;                                                                                     \
  }                                                                                               \
  int32_t addGAxisLabel(ireGAxisLabelSpec* label, int32_t position) override {                    \
    return addPart("ireGraphSpec::addGAxisLabel", "gaxislabel", parts().gaxisLabels, label,       \
                   position);                                                                     \
  }                                                                                               \
  int32_t addGData(ireGDataSpec* data, int32_t position) override {                               \
    return addPart("ireGraphSpec::addGData", "gdata", parts().gdatas, data, position);            \
  }                                                                                               \
  uint32_t getGAxisLabelCount() override {                                                        \
    return static_cast<uint32_t>(seen().gaxisLabels.size());                                      \
  }                                                                                               \
  ireGAxisLabelSpec* getGAxisLabel(uint32_t i) override {                                         \
    return i < seen().gaxisLabels.size() ? seen().gaxisLabels[i] : nullptr;                       \
  }                                                                                               \
  uint32_t getGDataCount() override { return static_cast<uint32_t>(seen().gdatas.size()); }       \
  ireGDataSpec* getGData(uint32_t i) override {                                                   \
    return i < seen().gdatas.size() ? seen().gdatas[i] : nullptr;                                 \
  }                                                                                               \
  /* extended elements */                                                                         \
  int32_t setDataSpec(ireDataSpec* spec) override {                                               \
    if (int32_t f = enter("ireXElementSpec::setDataSpec")) return f < 0 ? f : 0;                  \
    if (!spec) return -1;                                                                         \
    setChild(RE_NAME("dataspec"), spec);                                                          \
    return 0;                                                                                     \
  }                                                                                               \
  ElementParts& parts() {                                                                         \
    if (!m_parts) m_parts.reset(new ElementParts);                                                \
    return *m_parts;                                                                              \
  }                                                                                               \
  const ElementParts& seen() const {                                                              \
    static const ElementParts kNone;                                                              \
    return m_parts ? *m_parts : kNone;                                                            \
  }                                                                                               \
  std::unique_ptr<ElementParts> m_parts;
