// Axes with their break trees, and alerter items.
#include <unordered_map>

#include "layout_objects.h"

namespace reengine {

namespace {
// Builds the break trees of axes, and alerter items with their actions and conditions, on the
// child lists of SpecObject. Each break is owned as a child of the axis or break it was added to,
// and a borrowed pointer list beside the children answers counts and positions. Trees may be built
// from either end: breaks gather sub-breaks before or after they join an axis, and joining makes
// the whole subtree known to the axis's id index. Operations that call enter do so before they
// change anything, and a nonzero result ends most of them there.
class EngAxis;

class EngBreak final : public SpecObject,
                       public ireBreakSpec,
                       public PropertyMapOf<EngBreak>,
                       public izuDumpable {
 public:
  explicit EngBreak(int32_t id) : SpecObject("BREAK", reNode::Unknown), m_id(id) {
    // SpecObject keeps an answer as an offset from the start of the object, so what is registered
    // here is where the ireBreakSpec part lies within it.
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireBreakSpec>(this); });
    fields.set(RE_NAME("brid"), id);
  }
  RE_UNKNOWN_IMPL
  int32_t getBreakId() override { return m_id; }
  int32_t setNewPage(bool on) override {
    return setFlag("ireBreakSpec::setNewPage", "newpage", on);
  }
  int32_t setOnePage(bool on) override {
    return setFlag("ireBreakSpec::setOnePage", "onepage", on);
  }
  int32_t addBreak(ireBreakSpec* child, int32_t position) override;
  uint32_t getBreakCount() override { return static_cast<uint32_t>(m_subs.size()); }
  int32_t getBreakAt(uint32_t index, izu_ptr<ireBreakSpec>& out) override {
    // Let go before the range check, so that a failed call does not leave an earlier break in out.
    out.release();
    if (index >= m_subs.size()) return -1;
    out = izu_ptr<ireBreakSpec>(m_subs[index]);
    return 0;
  }
  int32_t setDataBreak(izuUnknown* data) override {
    // A nonzero result stops the call before any change: -5 is returned as -5, while 3 is returned
    // as 0, success without effect.
    if (int32_t f = enter("ireBreakSpec::setDataBreak")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }

  // Null until EngAxis::Index reaches the break; once set, both addBreak methods refuse the break.
  EngAxis* axis = nullptr;        // the axis whose tree holds this break (weak)
  std::vector<EngBreak*> m_subs;  // borrowed: owned as children

 private:
  int32_t setFlag(const char* op, const char* name, bool on) {
    if (int32_t f = enter(op, [&] { return std::string(on ? "true" : "false"); }))
      return f < 0 ? f : 0;
    fields.set(name, on);
    return 0;
  }
  int32_t m_id;
};

// Null for a null pointer and for any ireBreakSpec that is not an EngBreak; the addBreak methods
// turn both into -1.
EngBreak* BreakOf(ireBreakSpec* b) { return dynamic_cast<EngBreak*>(b); }

class EngAxis final : public SpecObject,
                      public ireAxisSpec,
                      public PropertyMapOf<EngAxis>,
                      public izuDumpable {
 public:
  EngAxis() : SpecObject("AXIS", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireAxisSpec>(this); });
    // Matches the starting value of m_id, so a dump shows an id even if setAxisId was never
    // called.
    fields[RE_NAME("id")] = "-1";
  }
  RE_UNKNOWN_IMPL
  int32_t setAxisId(int32_t id) override {
    if (int32_t f = enter("ireAxisSpec::setAxisId", [&] { return std::to_string(id); }))
      return f < 0 ? f : 0;
    m_id = id;
    fields.set(RE_NAME("id"), id);
    return 0;
  }
  int32_t getAxisId() override {
    // The result is not looked at: the return value is the id itself, -1 until one is set.
    enter("ireAxisSpec::getAxisId");
    return m_id;
  }
  int32_t addBreak(ireBreakSpec* brk, int32_t position) override {
    if (int32_t f = enter("ireAxisSpec::addBreak", [&] { return std::to_string(position); }))
      return f < 0 ? f : 0;
    EngBreak* b = BreakOf(brk);
    // A break already in an axis is refused, as its axis pointer and index entry can serve one
    // tree only.
    if (!b || b->axis) return -1;
    addChild(RE_NAME("break"), brk, position);
    // The same position rule as in addChild, so m_top and the "break" children stay in step. With
    // three breaks, position 1 inserts before the second; 3 or -1 appends.
    if (position < 0 || static_cast<size_t>(position) >= m_top.size())
      m_top.push_back(b);
    else
      m_top.insert(m_top.begin() + position, b);
    Index(b);
    return 0;
  }
  int32_t getBreak(int32_t id, izu_ptr<ireBreakSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireAxisSpec::getBreak", [&] { return std::to_string(id); }))
      return f < 0 ? f : -1;
    // Finds breaks at any depth, not just those in m_top.
    auto it = m_index.find(id);
    if (it == m_index.end()) return -1;
    out = izu_ptr<ireBreakSpec>(it->second);
    return 0;
  }
  uint32_t getBreakCount() override { return static_cast<uint32_t>(m_top.size()); }
  int32_t getBreakAt(uint32_t index, izu_ptr<ireBreakSpec>& out) override {
    out.release();
    if (index >= m_top.size()) return -1;
    out = izu_ptr<ireBreakSpec>(m_top[index]);
    return 0;
  }
  int32_t setDataAxis(izuUnknown* data) override {
    if (int32_t f = enter("ireAxisSpec::setDataAxis")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }
  int32_t addAltStyle(ireAltStyleSpec* alt, int32_t position) override {
    if (int32_t f = enter("ireAxisSpec::addAltStyle", [&] { return std::to_string(position); }))
      return f < 0 ? f : 0;
    if (!alt) return -1;
    addChild(RE_NAME("altstyle"), alt, position);
    return 0;
  }
  int32_t getAltStyleCount() override {
    return static_cast<int32_t>(countChildren(RE_NAME("altstyle")));
  }
  int32_t getAltStyle(int32_t index, izu_ptr<ireAltStyleSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireAxisSpec::getAltStyle", [&] { return std::to_string(index); }))
      return f < 0 ? f : -1;
    // The sign is tested before the cast, which would turn -1 into a huge index.
    izuUnknown* c = index < 0 ? nullptr : childAt(RE_NAME("altstyle"), static_cast<size_t>(index));
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireAltStyleSpec>(), out);
  }

  // Makes a subtree findable by id (the first break of an id keeps it).
  void Index(EngBreak* b) {
    // An explicit stack instead of recursion, so a deep tree costs no machine stack. The last
    // sub-break is taken first: 1 with subs 2 and 3 is visited as 1, 3, 2. emplace leaves an
    // existing entry alone, so the first one visited keeps a repeated id.
    std::vector<EngBreak*> todo{b};
    while (!todo.empty()) {
      EngBreak* x = todo.back();
      todo.pop_back();
      x->axis = this;
      m_index.emplace(x->getBreakId(), x);
      todo.insert(todo.end(), x->m_subs.begin(), x->m_subs.end());
    }
  }

 private:
  int32_t m_id = -1;
  std::vector<EngBreak*> m_top;                    // borrowed: owned as children
  std::unordered_map<int32_t, EngBreak*> m_index;  // every break of the tree by id
};

// Defined after EngAxis because it calls Index, which needs the complete class.
int32_t EngBreak::addBreak(ireBreakSpec* child, int32_t position) {
  if (int32_t f = enter("ireBreakSpec::addBreak", [&] { return std::to_string(position); }))
    return f < 0 ? f : 0;
  EngBreak* b = BreakOf(child);
  if (!b || b == this || b->axis) return -1;
  addChild(RE_NAME("break"), child, position);
  if (position < 0 || static_cast<size_t>(position) >= m_subs.size())
    m_subs.push_back(b);
  else
    m_subs.insert(m_subs.begin() + position, b);
  // Without an axis nothing is indexed yet: the child is reached through m_subs when the top of
  // this subtree joins an axis.
  if (axis) axis->Index(b);
  return 0;
}

class EngAlerterItem final : public SpecObject,
                             public ireAlerterItemSpec,
                             public PropertyMapOf<EngAlerterItem>,
                             public izuDumpable {
 public:
  EngAlerterItem() : SpecObject("ALERTER_ITEM", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireAlerterItemSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t addAction(int32_t kind, izuUnknown* action) override {
    if (int32_t f = enter("ireAlerterItemSpec::addAction", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    // Kinds other than 1 and 2 have no role to be stored under.
    if (!action || (kind != 1 && kind != 2)) return -1;
    addChild(kind == 1 ? "content-action" : "style-action", action);
    // The children are split over two roles, so this list alone gives kind and common order: after
    // adding kind 2 and then kind 1, index 0 is the kind 2 action.
    m_actions.emplace_back(kind, action);
    return 0;
  }
  uint32_t getActionCount() override { return static_cast<uint32_t>(m_actions.size()); }
  int32_t getAction(uint32_t index, int32_t& kind, izu_ptr<izuUnknown>& out) override {
    out.release();
    if (int32_t f = enter("ireAlerterItemSpec::getAction", [&] { return std::to_string(index); }))
      return f < 0 ? f : 0;
    if (index >= m_actions.size()) return -1;
    kind = m_actions[index].first;
    out = izu_ptr<izuUnknown>(m_actions[index].second);
    return 0;
  }
  int32_t getConditions(izu_ptr<izuUnknown>& out) override {
    out.release();
    if (int32_t f = enter("ireAlerterItemSpec::getConditions")) return f < 0 ? f : 0;
    // Having no conditions is no error: the call returns 0 and out stays empty, so callers must
    // test out.
    if (izuUnknown* c = childAt(RE_NAME("conditions"), 0)) out = izu_ptr<izuUnknown>(c);
    return 0;
  }
  int32_t setConditions(izuUnknown* conditions) override {
    if (int32_t f = enter("ireAlerterItemSpec::setConditions")) return f < 0 ? f : 0;
    // Null is refused, so conditions can be replaced here but not removed.
    if (!conditions) return -1;
    setChild(RE_NAME("conditions"), conditions);
    return 0;
  }

 private:
  // Actions of both kinds in the order added (borrowed: owned as children).
  std::vector<std::pair<int32_t, izuUnknown*>> m_actions;
};
}  // namespace

ireAxisSpec* NewAxis() { return new EngAxis; }
ireBreakSpec* NewBreak(int32_t id) { return new EngBreak(id); }
ireAlerterItemSpec* NewAlerterItem() { return new EngAlerterItem; }

// attach takes over the reference the new item starts with, so none is added.
void CreateAlerterItem(izu_ptr<ireAlerterItemSpec>& out) { out.attach(NewAlerterItem()); }

}  // namespace reengine
