// Row and column informations, data specifications and the parts of graphs.
#include "graph_objects.h"

#include "views.h"

namespace reengine {

// Builds the small specification objects for row and column layout, data access and graph parts,
// next to two helpers that read decimal property values. The classes share EngPart, whose setters
// pass a call through enter and then write a field or hang another object under a role. A few
// values are also kept in members, from which the getters answer. The concrete classes stay in an
// unnamed namespace: the New functions give out interface pointers, while MarkInfoIndex and
// IsEngineInfo find the way back from such a pointer to the object. Loading the code also adds
// catalogue entries for layout properties.
int32_t DecimalOr(const std::string* text, int32_t fallback) {
  if (!text || text->empty()) return fallback;
  int32_t v = 0;
  const char* end = text->data() + text->size();
  // Unlike strtol, from_chars skips no leading blanks and takes no plus sign, and it ignores the
  // locale.
  auto [p, ec] = std::from_chars(text->data(), end, v);
  // The whole text must be a number that fits. "-12" gives -12, while "12px" stops before the end
  // and "3000000000" is out of range for 32 bits, so both give the fallback.
  return ec == std::errc() && p == end ? v : fallback;
}

int32_t NamedDecimalOr(SpecObject* owner, const char16_t* name, int32_t fallback) {
  if (owner->named().empty()) return fallback;  // most objects have no named property
  auto it = owner->named().find(std::u16string_view(name));
  if (it == owner->named().end()) return fallback;
  // A named property may hold a number or a text. A number is taken as it is, a text must pass
  // DecimalOr, and a value of another type counts as absent.
  if (const int* i = it->second.value.peek<int>()) return *i;
  const ucs2string* text = it->second.value.peek<ucs2string>();
  if (!text) return fallback;
  std::string t = text->to_utf8();
  return DecimalOr(&t, fallback);
}

namespace {

std::string Bool(bool v) { return v ? "true" : "false"; }

// Common ground of the small parts: a property map, the dump, journaled field setters and
// parts held as single children by role.
class EngPart : public SpecObject, public PropertyMapOf<EngPart>, public izuDumpable {
 public:
  explicit EngPart(const char* kind) : SpecObject(kind, reNode::Unknown) {}

 protected:
  // Called from the constructors of the derived classes, since EngPart itself does not know which
  // interface they implement. The pointer self also answers for izuUnknown, which gives the object
  // one fixed identity among its several interface bases.
  template <class I>
  void answerAll(I* self) {
    // One table per interface: each class below answers its own.
    shareAnswers([this, self](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), self);
      t.add(this, izu_iid_of<I>(), self);
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  int32_t setField(const char* op, const char* name, const std::string& v) {
    // enter has three outcomes here: 0 lets the setter go on, a negative value goes back to the
    // caller as the error, and a positive one ends the call with 0 while the field keeps its old
    // value. A result of 0 therefore does not prove that the value was stored. The other setters
    // follow the same pattern.
    if (int32_t f = enter(op, [&] { return v; })) return f < 0 ? f : 0;
    // Values are stored as text: setBlockId(7) leaves "7" under "bid". Setting a field again
    // replaces the earlier text.
    fields[name] = v;
    return 0;
  }
  int32_t setPart(const char* op, const char* role, izuUnknown* part) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    // Checked after enter, so a call with a null part still passes through it before it is refused
    // with -1. The part held so far stays in place.
    if (!part) return -1;
    setChild(role, part);
    return 0;
  }
};

class EngLayoutInfo final : public EngPart, public ireLayoutInfoSpec {
 public:
  explicit EngLayoutInfo(const char* kind) : EngPart(kind) {
    answerAll(static_cast<ireLayoutInfoSpec*>(this));
  }
  RE_UNKNOWN_IMPL
  int32_t getSize() override { return m_size; }
  // The lengths go through setLength because they have getters; the switches further down have
  // none and need only setField.
  int32_t setSize(int32_t v) override {
    return setLength("ireLayoutInfoSpec::setSize", "size", v, m_size);
  }
  int32_t getStartPadding() override { return m_start; }
  int32_t setStartPadding(int32_t v) override {
    return setLength("ireLayoutInfoSpec::setStartPadding", "startpad", v, m_start);
  }
  int32_t getEndPadding() override { return m_end; }
  int32_t setEndPadding(int32_t v) override {
    return setLength("ireLayoutInfoSpec::setEndPadding", "endpad", v, m_end);
  }
  // The switches are kept as the words "true" and "false", so turning one off writes "false" and
  // does not remove the field.
  int32_t setAutofit(bool on) override {
    return setField("ireLayoutInfoSpec::setAutofit", "autofit", Bool(on));
  }
  int32_t setOnePage(bool on) override {
    return setField("ireLayoutInfoSpec::setOnePage", "onepage", Bool(on));
  }
  int32_t setNewPage(bool on) override {
    return setField("ireLayoutInfoSpec::setNewPage", "newpage", Bool(on));
  }

 private:
  // Keeps two copies in step, the field and the member behind the getter. After setSize(1200) the
  // field "size" is set to 1200 and getSize returns 1200. When enter ends the call, neither
  // changes. Code that writes one of these fields directly would leave the getter with the old
  // number.
  int32_t setLength(const char* op, const char* name, int32_t v, int32_t& slot) {
    if (int32_t f = enter(op, [&] { return std::to_string(v); })) return f < 0 ? f : 0;
    fields.set(name, v);
    slot = v;
    return 0;
  }
  // The getters answer 0 until a length is set, so a caller cannot tell an unset length from one
  // set to 0.
  int32_t m_size = 0, m_start = 0, m_end = 0;
};

class EngDataExpr final : public EngPart, public ireDataExprSpec {
 public:
  EngDataExpr() : EngPart("DATA_EXPR") { answerAll(static_cast<ireDataExprSpec*>(this)); }
  RE_UNKNOWN_IMPL
  int32_t setBlockId(int32_t bid) override {
    return setField("ireDataExprSpec::setBlockId", "bid", std::to_string(bid));
  }
};

class EngDataContext final : public EngPart, public ireDataContextSpec {
 public:
  EngDataContext() : EngPart("DATA_CTXT") { answerAll(static_cast<ireDataContextSpec*>(this)); }
  RE_UNKNOWN_IMPL
  int32_t setAxisAttachment(int32_t axisId, int32_t breakId) override {
    std::string v = std::to_string(axisId) + "/" + std::to_string(breakId);
    if (int32_t f = enter("ireDataContextSpec::setAxisAttachment", [&] { return v; }))
      return f < 0 ? f : 0;
    // A reference into fields, so that the append below changes the stored text itself.
    std::string& list = fields[RE_NAME("attach")];
    // Attachments add up instead of replacing each other. Calls with (2, 5) and then (3, 7) leave
    // "2/5,3/7": axis id before the slash, break id after it, in call order. Repeated pairs are
    // not filtered out.
    list += list.empty() ? v : "," + v;
    return 0;
  }
  int32_t setBlockId(int32_t bid) override {
    return setField("ireDataContextSpec::setBlockId", "bid", std::to_string(bid));
  }
  int32_t setName(const ucs2string& name) override {
    return setField("ireDataContextSpec::setName", "name", ContentText(name));
  }
  // A context can take several expressions, each added as a child under the same role with the
  // caller's position passed on. Compare setDataContext below, which uses setPart for a single
  // child.
  int32_t addDataExpr(ireDataExprSpec* expr, int32_t position) override {
    if (int32_t f =
            enter("ireDataContextSpec::addDataExpr", [&] { return std::to_string(position); }))
      return f < 0 ? f : 0;
    // A null expression is refused only after enter, as in setPart, so the attempted position is
    // still available to the journal.
    if (!expr) return -1;
    addChild(RE_NAME("expr"), expr, position);
    return 0;
  }
};

class EngDataSpec final : public EngPart, public ireDataSpec {
 public:
  EngDataSpec() : EngPart("DATA_SPEC") { answerAll(static_cast<ireDataSpec*>(this)); }
  RE_UNKNOWN_IMPL
  int32_t setDataContext(ireDataContextSpec* context) override {
    return setPart("ireDataSpec::setDataContext", "context", context);
  }
};

// Titles and bodies hold cells.
class EngPartContainer : public EngPart, public ireContainerSpec {
 public:
  explicit EngPartContainer(const char* kind) : EngPart(kind) {}
  RE_CONTAINER_IMPL
};

class EngGTitle final : public EngPartContainer, public ireGTitleSpec {
 public:
  EngGTitle() : EngPartContainer("GTITLE") {
    answerAll(static_cast<ireGTitleSpec*>(this));
    // answerAll knows nothing of containers, so this second call adds ireContainerSpec. Without it
    // a host could not get from the title's own interface to the one that holds its cells.
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<ireContainerSpec>(), static_cast<ireContainerSpec*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  int32_t setStyleId(int32_t sid) override {
    return setField("ireGTitleSpec::setStyleId", "sid", std::to_string(sid));
  }
};

class EngGBody final : public EngPartContainer, public ireGBodySpec {
 public:
  EngGBody() : EngPartContainer("GBODY") {
    answerAll(static_cast<ireGBodySpec*>(this));
    // As in EngGTitle, the container interface has to be added separately, because
    // EngPartContainer registers no answers of its own.
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<ireContainerSpec>(), static_cast<ireContainerSpec*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  int32_t setStyleId(int32_t sid) override {
    return setField("ireGBodySpec::setStyleId", "sid", std::to_string(sid));
  }
  int32_t setFrequency(int32_t v) override {
    return setField("ireGBodySpec::setFrequency", "frequency", std::to_string(v));
  }
};

class EngGAxis final : public EngPart, public ireGAxisSpec {
 public:
  EngGAxis() : EngPart("GAXIS") { answerAll(static_cast<ireGAxisSpec*>(this)); }
  RE_UNKNOWN_IMPL
  int32_t setStyleId(int32_t sid) override {
    return setField("ireGAxisSpec::setStyleId", "sid", std::to_string(sid));
  }
  // The int16_t is promoted to int by to_string, so the field receives decimal digits and not a
  // character code.
  int32_t setDirection(int16_t v) override {
    return setField("ireGAxisSpec::setDirection", "direction", std::to_string(v));
  }
  int32_t setEnd(int16_t v) override {
    return setField("ireGAxisSpec::setEnd", "end", std::to_string(v));
  }
  int32_t setScaleType(int16_t v) override {
    return setField("ireGAxisSpec::setScaleType", "scaletype", std::to_string(v));
  }
  // The bounds of the scale stay text: nothing here parses them or checks that the minimum lies
  // below the maximum.
  int32_t setScaleMin(const ucs2string& v) override {
    return setField("ireGAxisSpec::setScaleMin", "scalemin", ContentText(v));
  }
  int32_t setScaleMax(const ucs2string& v) override {
    return setField("ireGAxisSpec::setScaleMax", "scalemax", ContentText(v));
  }
  int32_t getGridStyleId() override { return m_grid; }
  // The one axis setter whose value can be read back through a getter, hence not a plain setField:
  // the field and m_grid must change together, and only after enter returned 0.
  int32_t setGridStyleId(int32_t sid) override {
    if (int32_t f = enter("ireGAxisSpec::setGridStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    fields.set(RE_NAME("gridsid"), sid);
    m_grid = sid;
    return 0;
  }
  int32_t setMarkerFrequency(int32_t v) override {
    return setField("ireGAxisSpec::setMarkerFrequency", "markerfrequency", std::to_string(v));
  }
  int32_t setGTitle(ireGTitleSpec* title) override {
    return setPart("ireGAxisSpec::setGTitle", "gtitle", title);
  }

 private:
  int32_t m_grid = 0;
};

// Axis labels and data parts: an axis, a body and a title each.
template <class I>
class EngAxisHolder : public EngPart, public I {
 public:
  EngAxisHolder(const char* kind, const char* prefix) : EngPart(kind), m_prefix(prefix) {}
  // Does not go through setPart, because setPart also returns 0 when enter ends the call early.
  // From that result alone it would be unclear whether the child was replaced, and m_axis must
  // change only together with the child.
  int32_t setGAxis(ireGAxisSpec* axis) override {
    if (int32_t f = enter(op("setGAxis").c_str())) return f < 0 ? f : 0;
    if (!axis) return -1;
    setChild(RE_NAME("gaxis"), axis);
    // Set after setChild, so that the borrowed pointer refers to the axis now held as the child.
    // Replacing the "gaxis" child by another route would leave this pointer behind.
    m_axis = axis;
    return 0;
  }
  int32_t setGBody(ireGBodySpec* body) override {
    return setPart(op("setGBody").c_str(), "gbody", body);
  }
  int32_t setGTitle(ireGTitleSpec* title) override {
    return setPart(op("setGTitle").c_str(), "gtitle", title);
  }
  // Null until setGAxis succeeds. The pointer is returned as it is, with no reference taken here
  // for the caller.
  ireGAxisSpec* getGAxis() override { return m_axis; }

 protected:
  // Joins prefix and method, for example "ireGDataSpec::setGAxis", so that one template can report
  // under two interface names. The callers pass c_str() of the temporary, which lives only until
  // the end of that full expression.
  std::string op(const char* name) const { return std::string(m_prefix) + "::" + name; }

 private:
  // Only the pointer is kept, so the prefix must outlive the object; the two classes below pass
  // string literals.
  const char* m_prefix;
  ireGAxisSpec* m_axis = nullptr;  // borrowed: owned as a child
};

class EngGAxisLabel final : public EngAxisHolder<ireGAxisLabelSpec> {
 public:
  EngGAxisLabel() : EngAxisHolder("GAXISLABEL", "ireGAxisLabelSpec") {
    answerAll(static_cast<ireGAxisLabelSpec*>(this));
  }
  RE_UNKNOWN_IMPL
};

class EngGData final : public EngAxisHolder<ireGDataSpec> {
 public:
  EngGData() : EngAxisHolder("GDATA", "ireGDataSpec") {
    answerAll(static_cast<ireGDataSpec*>(this));
  }
  RE_UNKNOWN_IMPL
  int32_t setLabelStyleId(int32_t sid) override {
    return setField("ireGDataSpec::setLabelStyleId", "labelsid", std::to_string(sid));
  }
  int32_t setShowValue(bool on) override {
    return setField("ireGDataSpec::setShowValue", "showvalue", Bool(on));
  }
  int32_t setShowLabel(bool on) override {
    return setField("ireGDataSpec::setShowLabel", "showlabel", Bool(on));
  }
  int32_t setShowFeeler(bool on) override {
    return setField("ireGDataSpec::setShowFeeler", "showfeeler", Bool(on));
  }
  int32_t setValuePercent(bool on) override {
    return setField("ireGDataSpec::setValuePercent", "valuepercent", Bool(on));
  }
};

}  // namespace

void MarkInfoIndex(ireLayoutInfoSpec* info, const char* axis, int32_t index) {
  // Writes the field directly, without enter, so this mark is not handled as a host's call. If Of
  // finds no engine object behind the interface, nothing happens.
  if (SpecObject* o = SpecObject::Of(info)) o->fields.set(axis, index);
}

// Tells the engine's own informations from other implementations of the interface; null gives
// false. It has to stand in this source file, since EngLayoutInfo is not visible elsewhere.
bool IsEngineInfo(ireLayoutInfoSpec* p) { return dynamic_cast<EngLayoutInfo*>(p) != nullptr; }

// Columns and rows use one class and differ only in the kind text given to the constructor.
ireLayoutInfoSpec* NewColInfo() { return new EngLayoutInfo("COLINFO"); }
ireLayoutInfoSpec* NewRowInfo() { return new EngLayoutInfo("ROWINFO"); }
ireDataSpec* NewDataSpec() { return new EngDataSpec; }
ireDataContextSpec* NewDataContext() { return new EngDataContext; }
ireDataExprSpec* NewDataExpr() { return new EngDataExpr; }
ireGAxisLabelSpec* NewGAxisLabel() { return new EngGAxisLabel; }
ireGDataSpec* NewGData() { return new EngGData; }
ireGAxisSpec* NewGAxis() { return new EngGAxis; }
ireGBodySpec* NewGBody() { return new EngGBody; }
ireGTitleSpec* NewGTitle() { return new EngGTitle; }

}  // namespace reengine

// ---- catalogue entries of the layout and fold properties ----

namespace reengine {
namespace {
// The lambda is called on the spot during static initialization, so the entries are there without
// an explicit call. The constant itself carries no information.
const bool g_layoutProperties = [] {
  auto add = [](int32_t id, const char16_t* name, const char* kind,
                std::function<int32_t(const ucs2string&, reAny&)> d) {
    // An id that is already in the catalogue keeps its name, kind and deserializer. The order in
    // which source files initialize their statics is not fixed, so another file may have added the
    // same id first.
    if (!PropertyCatalogue::Find(id)) PropertyCatalogue::Add({id, name, kind, std::move(d)});
  };
  add(50, u"updated-content", "bool", &PropertyCatalogue::DeserializeBool);
  add(58, u"section-row-height", "int", &PropertyCatalogue::DeserializeInt);
  add(59, u"section-row-spacing", "int", &PropertyCatalogue::DeserializeInt);
  add(64, u"row-setting", "int", &PropertyCatalogue::DeserializeInt);
  add(104, u"section-row-top", "int", &PropertyCatalogue::DeserializeInt);
  add(105, u"section-row-bottom", "int", &PropertyCatalogue::DeserializeInt);
  add(111, u"column-setting", "int", &PropertyCatalogue::DeserializeInt);
  return true;
}();
}  // namespace
}  // namespace reengine
