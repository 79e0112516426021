// Style managers and styles, page dictionaries and page definitions.
#include "styles.h"

#include <map>

namespace reengine {

namespace {

// Keeps the style id and the parent id twice: as integers that the getters return, and as the
// "sid" and "parent" entries of `fields`. The two setters keep both copies equal, so a change to
// one copy has to go with the other.
class EngStyle final : public SpecObject,
                       public ireStyleSpec,
                       public PropertyMapOf<EngStyle>,
                       public izuDumpable {
 public:
  EngStyle() : SpecObject("STYLE", reNode::PropertyMap) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireStyleSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t getStyleId() override { return m_sid; }
  int32_t setStyleId(int32_t sid) override {
    // A nonzero result of enter ends the call before anything is stored. A negative one is
    // returned as the failure, a positive one becomes 0, so the caller can see success with the id
    // unchanged.
    if (int32_t f = enter("ireStyleSpec::setStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    m_sid = sid;
    fields.set(RE_NAME("sid"), sid);
    return 0;
  }
  int32_t getParentStyleId() override { return m_parent; }
  // The parent is stored as a number and not looked up, so it may name a style that has not been
  // created yet.
  int32_t setParentStyleId(int32_t sid) override {
    if (int32_t f = enter("ireStyleSpec::setParentStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    m_parent = sid;
    fields.set(RE_NAME("parent"), sid);
    return 0;
  }

 private:
  int32_t m_sid = 0;
  int32_t m_parent = 0;
};

// Holds its styles in the child list and finds them through m_styles, a map from id to pointer.
// Both are filled together in insert, which createStyle, addStyle and cloneStyle reach once they
// have checked or chosen an id.
class EngStyleManager final : public SpecObject,
                              public ireStyleManager,
                              public ireRSStyleManager,
                              public izuDumpable {
 public:
  EngStyleManager() : SpecObject("STYLEMANAGER", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      // The object has several interface bases, so each id is paired with a cast to the base it
      // belongs to. izuUnknown is answered through the ireStyleManager base.
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireStyleManager*>(this));
      t.add(this, izu_iid_of<ireStyleManager>(), static_cast<ireStyleManager*>(this));
      t.add(this, izu_iid_of<ireRSStyleManager>(), static_cast<ireRSStyleManager*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  bool hasStyle(int32_t sid) override {
    // The result of enter is dropped because a bool cannot report a failure; the lookup runs
    // either way.
    enter("ireStyleManager::hasStyle", [&] { return std::to_string(sid); });
    return m_styles.count(sid) > 0;
  }
  int32_t createStyle(int32_t sid, izu_ptr<ireStyleSpec>& out) override {
    // Emptied first, so that no early return leaves the caller's old pointer in place.
    out.release();
    if (int32_t f = enter("ireStyleManager::createStyle", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    // A sid in use is refused: two styles under one id would let parent links form cycles.
    if (sid <= 0 || m_styles.count(sid)) return -1;
    izu_ptr<ireStyleSpec> style;
    // attach takes over the one reference that NewStyle hands out.
    style.attach(NewStyle());
    // The id is set before the insertion so that the style and its key in the map agree.
    style->setStyleId(sid);
    insert(sid, style.get());
    out = std::move(style);
    return 0;
  }
  int32_t getStyle(int32_t sid, izu_ptr<ireStyleSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireStyleManager::getStyle", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    auto it = m_styles.find(sid);
    if (it == m_styles.end()) return -1;
    // The map's pointer is borrowed, so it is not attached: that would take over a reference
    // belonging to the child list.
    out = izu_ptr<ireStyleSpec>(it->second);
    return 0;
  }
  int32_t getStyleIds(std::vector<int32_t>& out) override {
    out.clear();
    if (int32_t f = enter("ireStyleManager::getStyleIds")) return f < 0 ? f : 0;
    out.reserve(m_styles.size());
    // The map is ordered by id, so the ids come out ascending.
    for (const auto& s : m_styles) out.push_back(s.first);
    return 0;
  }
  // Gives one more than the highest id in use: with 3 and 7 present the answer is 8, and gaps are
  // not filled. Nothing is reserved, so two calls with no insertion between them return the same
  // id.
  int32_t newStyleId() override {
    enter("ireStyleManager::newStyleId");
    if (m_styles.empty()) return 1;
    return m_styles.rbegin()->first + 1;
  }
  // Takes in a style made elsewhere under the id it already carries. The id must be set before the
  // call, since a new style has id 0 and is refused.
  int32_t addStyle(ireStyleSpec* style) override {
    if (int32_t f = enter("ireStyleManager::addStyle")) return f < 0 ? f : 0;
    if (!style) return -1;
    int32_t sid = style->getStyleId();
    if (sid <= 0 || m_styles.count(sid)) return -1;
    insert(sid, style);
    return 0;
  }
  // Copies the properties and named entries of style `sid` into a new style and gives that one a
  // fresh id and the parent passed in. The source is not changed.
  int32_t cloneStyle(int32_t sid, int32_t parent, izu_ptr<ireStyleSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireStyleManager::cloneStyle",
                          [&] { return std::to_string(sid) + "," + std::to_string(parent); }))
      return f < 0 ? f : 0;
    auto it = m_styles.find(sid);
    if (it == m_styles.end()) return -1;
    SpecObject* source = SpecObject::Of(it->second);
    // The lookup above succeeded, so the map is not empty and rbegin is valid. With ids 1, 2 and 9
    // the copy becomes 10.
    int32_t fresh = m_styles.rbegin()->first + 1;
    izu_ptr<ireStyleSpec> style;
    style.attach(NewStyle());
    SpecObject* copy = SpecObject::Of(style.get());
    copy->props = source->props;
    // namedToSet is called only when there is something to copy, so a style without named entries
    // leaves that part of the copy alone.
    if (!source->named().empty()) copy->namedToSet() = source->named();
    // `fields` was not copied from the source, so these two setters are what give the copy its own
    // "sid" and "parent" entries.
    style->setStyleId(fresh);
    style->setParentStyleId(parent);
    insert(fresh, style.get());
    out = std::move(style);
    return 0;
  }

  // Builds a new style for each call and does not insert it, so it has no id in the manager and a
  // caller's changes to it do not reach later calls.
  int32_t getDefaultProperties(izu_ptr<irePropertyMapSpec>& out) override {
    out.release();
    int32_t f = enter("ireRSStyleManager::getDefaultProperties");
    if (f < 0) return f;
    // Success with `out` empty is possible here, so callers have to test the pointer as well as
    // the result.
    if (f > 0) return 0;
    izu_ptr<ireStyleSpec> style;
    style.attach(NewStyle());
    SpecObject* o = SpecObject::Of(style.get());
    const ucs2string none;
    // The keys are property catalogue ids, such as 52 for font-face and 54 for font-size. The
    // value types follow the catalogue too: 85 and 86 are registered as "uint", hence 1u and not
    // 1.
    o->props[34] = {reColor{0}, none};
    o->props[52] = {ucs2string(u"Arial"), none};
    o->props[54] = {10, none};
    o->props[55] = {false, none};
    o->props[56] = {false, none};
    o->props[85] = {1u, none};
    o->props[86] = {1u, none};
    o->props[98] = {ucs2string(u"left"), none};
    o->props[101] = {ucs2string(u"top"), none};
    o->props[102] = {false, none};
    return izu_QueryInto(style.get(), izu_IdOf<irePropertyMapSpec>(), out);
  }

 private:
  // Expects a non-null style and an id not yet in the map. The child list takes its reference
  // first, so the raw pointer stored next already has an owner.
  void insert(int32_t sid, ireStyleSpec* style) {
    addChild(RE_NAME("style"), style);
    m_styles[sid] = style;  // borrowed: the child list holds the reference
  }
  std::map<int32_t, ireStyleSpec*> m_styles;
};

// Keeps its PID as a member and as the "pid" field, both written by setPid. Before the first
// setPid the getter answers 0 and this class has written no such field.
class EngPageDef final : public SpecObject,
                         public irePageDefSpec,
                         public PropertyMapOf<EngPageDef>,
                         public izuDumpable {
 public:
  EngPageDef() : SpecObject("PAGEDEF", reNode::PropertyMap) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<irePageDefSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t getPid() override { return m_pid; }
  int32_t setPid(int32_t pid) override {
    if (int32_t f = enter("irePageDefSpec::setPid", [&] { return std::to_string(pid); }))
      return f < 0 ? f : 0;
    m_pid = pid;
    fields.set(RE_NAME("pid"), pid);
    return 0;
  }

 private:
  int32_t m_pid = 0;
};

// Accepts several definitions with the same PID, unlike the style manager with its ids. They all
// stay in the child list, while m_byPid points to one definition for each PID.
class EngPageDict final : public SpecObject, public irePageDictSpec, public izuDumpable {
 public:
  EngPageDict() : SpecObject("PAGEDICT", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<irePageDictSpec*>(this));
      t.add(this, izu_iid_of<irePageDictSpec>(), static_cast<irePageDictSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  int32_t insertPageDef(irePageDefSpec* def) override {
    if (int32_t f = enter("irePageDictSpec::insertPageDef")) return f < 0 ? f : 0;
    if (!def) return -1;
    addChild(RE_NAME("pagedef"), def);
    // The PID is read at this moment, so it should be set before the definition is inserted.
    m_byPid[def->getPid()] = def;  // the last one inserted under a PID is the one found
    return 0;
  }
  int32_t getPageDef(int32_t pid, izu_ptr<irePageDefSpec>& out) override {
    out.release();
    if (int32_t f = enter("irePageDictSpec::getPageDef", [&] { return std::to_string(pid); }))
      return f < 0 ? f : 0;
    auto it = m_byPid.find(pid);
    // A definition can get another PID after its insertion, which leaves its key outdated. Such an
    // entry counts as missing: inserted under 3 and then set to 5, it is no longer returned for 3.
    if (it == m_byPid.end() || it->second->getPid() != pid) return -1;
    out = izu_ptr<irePageDefSpec>(it->second);
    return 0;
  }
  uint32_t getPageDefCount() override {
    // Counts the children and not the map entries, so two definitions inserted under PID 4 count
    // as 2.
    return static_cast<uint32_t>(countChildren(RE_NAME("pagedef")));
  }

 private:
  std::map<int32_t, irePageDefSpec*> m_byPid;  // borrowed: the child list holds the references
};

}  // namespace

ireStyleManager* NewStyleManager() { return new EngStyleManager; }
ireStyleSpec* NewStyle() { return new EngStyle; }
irePageDictSpec* NewPageDict() { return new EngPageDict; }
irePageDefSpec* NewPageDef() { return new EngPageDef; }

// Climbs from `object` to its document and searches the first "pagedict" child. A null object, a
// missing document and a missing dictionary all end like a PID that is not found.
int32_t FindPageDef(const SpecObject* object, int32_t pid, izu_ptr<irePageDefSpec>& out) {
  out.release();
  const SpecObject* document = object ? object->ancestorOfType(reNode::Document) : nullptr;
  izuUnknown* dict = document ? document->childAt(RE_NAME("pagedict"), 0) : nullptr;
  izu_ptr<irePageDictSpec> d;
  if (dict) izu_QueryInto(dict, izu_IdOf<irePageDictSpec>(), d);
  if (d && d->getPageDef(pid, out) >= 0) return 0;
  out.release();
  // PID 0 stands for no page definition, so not finding it is a success with `out` empty; another
  // PID gives -1.
  return pid == 0 ? 0 : -1;
}

void InstallStyleProperties() {
  using D = std::function<int32_t(const ucs2string&, reAny&)>;
  const D color = &PropertyCatalogue::DeserializeColor;
  const D text = &PropertyCatalogue::DeserializeText;
  const D integer = &PropertyCatalogue::DeserializeInt;
  const D boolean = &PropertyCatalogue::DeserializeBool;
  const PropertyInfo rows[] = {
      {0, u"hyperlink-active-color", "color", color},
      {7, u"background-halign", "text", text},
      {8, u"background-url", "text", text},
      {9, u"background-inner-height", "int", integer},
      {10, u"background-inner-width", "int", integer},
      {11, u"background-name", "text", text},
      {12, u"background-type", "text", text},
      {13, u"background-valign", "text", text},
      {34, u"font-color", "color", color},
      {52, u"font-face", "text", text},
      {54, u"font-size", "int", integer},
      {55, u"font-italic", "bool", boolean},
      {56, u"font-bold", "bool", boolean},
      {66, u"hyperlink-hover-color", "color", color},
      {67, u"hyperlink-color", "color", color},
      {77, u"page-height", "int", integer},
      {78, u"page-width", "int", integer},
      {79, u"page-margin-bottom", "int", integer},
      {80, u"page-margin-left", "int", integer},
      {81, u"page-margin-right", "int", integer},
      {82, u"page-margin-top", "int", integer},
      {83, u"page-format-name", "text", text},
      {84, u"page-orientation", "int", integer},
      {87, u"page-scaling-factor", "int", integer},
      {88, u"page-scaling-tall", "int", integer},
      {89, u"page-scaling-wide", "int", integer},
      {98, u"text-halign", "text", text},
      {99, u"font-strike", "bool", boolean},
      {100, u"font-underline", "bool", boolean},
      {101, u"text-valign", "text", text},
      {102, u"text-wrap", "bool", boolean},
      {110, u"hyperlink-visited-color", "color", color},
  };
  // Ids already in the catalogue are skipped, so a row does not replace an earlier entry. 52 is
  // passed to Add regardless, because views.cpp registers the same id as "font-size" and the order
  // in which the two files initialize is not fixed.
  for (const PropertyInfo& r : rows)
    if (r.id == 52 || !PropertyCatalogue::Find(r.id)) PropertyCatalogue::Add(r);  // 52 is the face
}

namespace {
// Runs the installation during static initialization; the comma expression only supplies a value
// for the constant.
const bool g_stylePropertiesInstalled = (InstallStyleProperties(), true);
}

}  // namespace reengine
