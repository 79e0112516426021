// Alerter dictionaries (alerters by id), alerters (items in order) and alternate styles.
#include "alerters.h"

#include <map>

#include "layout_objects.h"

namespace reengine {

namespace {

// Holds the alerters of a specification and the dictionary that finds them by id, plus alternate
// styles, which carry nothing beyond their properties. An alerter creates its items itself and
// keeps them as children, while the dictionary takes finished alerters as children and indexes
// them in a sorted map. Calls that add or fetch objects first pass through enter, where a nonzero
// result ends them: with null where a pointer is returned, otherwise with the negative code itself
// or 0 for a positive one. Lookups that fill a smart pointer empty it before they search.
class EngAlerter final : public SpecObject,
                         public ireAlerterSpec,
                         public PropertyMapOf<EngAlerter>,
                         public izuDumpable {
 public:
  explicit EngAlerter(int32_t id) : SpecObject("ALERTER", reNode::Unknown), m_id(id) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireAlerterSpec>(this); });
    fields.set(RE_NAME("id"), id);
  }
  RE_UNKNOWN_IMPL
  int32_t getAlerterId() override { return m_id; }
  ireAlerterItemSpec* addItem() override {
    if (enter("ireAlerterSpec::addItem") != 0) return nullptr;  // test seam: no item
    ireAlerterItemSpec* item = NewAlerterItem();
    addChild(RE_NAME("item"), item);
    item->Release();  // the child list holds it now
    return item;
  }
  uint32_t getItemCount() override { return static_cast<uint32_t>(countChildren(RE_NAME("item"))); }
  int32_t getItem(uint32_t index, izu_ptr<ireAlerterItemSpec>& out) override {
    out.release();
    // A positive result from enter reports 0 while out stays empty, so a caller has to test out as
    // well as the code.
    if (int32_t f = enter("ireAlerterSpec::getItem", [&] { return std::to_string(index); }))
      return f < 0 ? f : 0;
    izuUnknown* c = childAt(RE_NAME("item"), index);
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireAlerterItemSpec>(), out);
  }
  ireAlerterItemSpec* getItemPointer(uint32_t index) override {
    if (enter("ireAlerterSpec::getItemPointer", [&] { return std::to_string(index); }) != 0)
      return nullptr;
    // The cast undoes the conversion made when addItem stored the item; the pointer is borrowed
    // and stays owned by the child list.
    return static_cast<ireAlerterItemSpec*>(childAt(RE_NAME("item"), index));
  }

 private:
  int32_t m_id;
};

class EngAlerterDict final : public SpecObject,
                             public ireAlerterDictSpec,
                             public PropertyMapOf<EngAlerterDict>,
                             public izuDumpable {
 public:
  EngAlerterDict() : SpecObject("ALERTER_DICT", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireAlerterDictSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t addAlerter(ireAlerterSpec* alerter) override {
    if (int32_t f = enter("ireAlerterDictSpec::addAlerter")) return f < 0 ? f : 0;
    if (!alerter) return -1;
    const int32_t id = alerter->getAlerterId();
    if (m_byId.count(id)) return -1;  // ids name alerters: one alerter per id
    addChild(RE_NAME("alerter"), alerter);
    // The map stores a bare pointer, so the alerter becomes a child first; that child reference
    // keeps the entry valid.
    m_byId.emplace(id, alerter);
    return 0;
  }
  int32_t getAlerterIds(std::vector<int32_t>& out) override {
    out.clear();
    if (int32_t f = enter("ireAlerterDictSpec::getAlerterIds")) return f < 0 ? f : 0;
    out.reserve(m_byId.size());
    // Map order makes the ids ascend whatever the order of adding: alerters 7, 2 and 5 come out as
    // 2, 5, 7.
    for (const auto& a : m_byId) out.push_back(a.first);
    return 0;
  }
  int32_t getAlerter(int32_t id, izu_ptr<ireAlerterSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireAlerterDictSpec::getAlerter", [&] { return std::to_string(id); }))
      return f < 0 ? f : 0;
    auto it = m_byId.find(id);
    if (it == m_byId.end()) return -1;
    out = izu_ptr<ireAlerterSpec>(it->second);
    return 0;
  }

 private:
  std::map<int32_t, ireAlerterSpec*> m_byId;  // borrowed: owned as children
};

class EngAltStyle final : public SpecObject,
                          public ireAltStyleSpec,
                          public PropertyMapOf<EngAltStyle>,
                          public izuDumpable {
 public:
  EngAltStyle() : SpecObject("ALTSTYLE", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireAltStyleSpec>(this); });
  }
  RE_UNKNOWN_IMPL
};

}  // namespace

ireAlerterDictSpec* NewAlerterDict() { return new EngAlerterDict; }
ireAlerterSpec* NewAlerter(int32_t id) { return new EngAlerter(id); }
ireAltStyleSpec* NewAltStyle() { return new EngAltStyle; }

}  // namespace reengine
