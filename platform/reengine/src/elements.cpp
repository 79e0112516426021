// Property maps, elements, reports, documents and the report server's commands.
#include <algorithm>
#include <cstring>

#include "elements.h"
#include "styles.h"
#include "views.h"

namespace reengine {

class PropertyMapObject final : public SpecObject, public PropertyMapImpl, public izuDumpable {
 public:
  PropertyMapObject() : SpecObject("PROPERTYMAP", reNode::PropertyMap), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
};

const char* ElementKindName(int32_t kind) {
  switch (kind) {
    case 0:
      return "HTABLE";
    case 1:
      return "VTABLE";
    case 2:
      return "XTABLE";
    case 3:
      return "SECTION";
    case 4:
      return "FORM";
    case 6:
      return "HSTRIPE";
    case 7:
      return "VSTRIPE";
    case 8:
      return "BAG";
    case 9:
      return "CELL";
    case 10:
      return "GRAPH";
    case 11:
      return "PAGEZONE";
    case 12:
      return "WOB";
    case 13:
      return "XELEMENT";
    default:
      return nullptr;
  }
}
constexpr size_t kElementKinds = 14;  // kinds below this, some without a name

class EngElement final : public SpecObject,
                         public ireElementSpec,
                         public ireContainerSpec,
                         public ireDynamicBlockSpec,
                         public VirEzi::ReportSpec::ireDesignElementSpec,
                         public PropertyMapImpl,
                         public izuDumpable,
                         public ElementViews,
                         public ireXElementSpec {
 public:
  explicit EngElement(int32_t kind)
      : SpecObject(ElementKindName(kind), reNode::Element),
        PropertyMapImpl(this),
        m_kind(static_cast<int16_t>(kind)) {
    shareAnswers<kElementKinds>(static_cast<size_t>(kind), [this](AnswerTable& t, size_t key) {
      const int32_t k = static_cast<int32_t>(key);
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireElementSpec*>(this));
      t.add(this, izu_iid_of<ireElementSpec>(), static_cast<ireElementSpec*>(this));
      t.add(this, izu_iid_of<VirEzi::ReportSpec::ireDesignElementSpec>(),
            static_cast<VirEzi::ReportSpec::ireDesignElementSpec*>(this));
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
      bool table = k >= 0 && k <= 4;
      bool band = k == 6 || k == 7 || k == 8 || k == 12 || k == 11;
      if (table || band)
        t.add(this, izu_iid_of<ireContainerSpec>(), static_cast<ireContainerSpec*>(this));
      if (table || k == 10 || k == 13)
        t.add(this, izu_iid_of<ireDynamicBlockSpec>(), static_cast<ireDynamicBlockSpec*>(this));
      answerViews(t, k);
      if (k == 13) t.add(this, izu_iid_of<ireXElementSpec>(), static_cast<ireXElementSpec*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  VirEzi::ReportSpec::ireDesignElementSpec* designElementView() override { return this; }

 private:
  // First of the members, beside the flags: walks read it with the style and block ids.
  int16_t m_kind;

 public:
  int32_t getElementKind() override { return m_kind; }
  bool getAutofitWidth() override { return typedTrue(kAutofitWidthField); }
  int32_t getStyleId(int32_t& out) override {
    if (int32_t f = enter("ireElementSpec::getStyleId")) return f < 0 ? f : -1;
    out = m_typed[kStyleIdField];
    return 0;
  }
  int32_t setStyleId(int32_t sid) override {
    if (int32_t f = enter("ireElementSpec::setStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    setTyped(kStyleIdField, sid);
    return 0;
  }
  int32_t setBlockId(int32_t bid) override {
    if (int32_t f = enter("ireElementSpec::setBlockId", [&] { return std::to_string(bid); }))
      return f < 0 ? f : 0;
    setTyped(kBlockIdField, bid);
    return 0;
  }
  // The numbers and flags of the setters (block and style ids are set again by the integrity
  // checker's walk over a finished document) become fields only when the fields are read.
  void settleFields() override { SettleElementFields(fields, m_typed, typedFlags(), m_typedSet); }
  int32_t getBlockId(int32_t& out) override {
    out = m_typed[kBlockIdField];
    return 0;
  }
  RE_ELEMENT_VIEWS_IMPL
  RE_ELEMENT_PARTS_IMPL

  // Repeat flags and data block.
  int32_t getRepeatingY(bool& out) override {
    if (int32_t f = enter("ireElementSpec::getRepeatingY")) return f < 0 ? f : -1;
    out = typedTrue(kRepeatingYField);
    return 0;
  }
  int32_t getRepeatingX(bool& out) override {
    if (int32_t f = enter("ireElementSpec::getRepeatingX")) return f < 0 ? f : -1;
    out = typedTrue(kRepeatingXField);
    return 0;
  }
  RE_FIELD_SETTER(ireElementSpec, setRepeatingX, kRepeatingXField, bool, BoolText)
  int32_t setDataBlock(izuUnknown* data) override {
    if (int32_t f = enter("ireElementSpec::setDataBlock")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }

  // Axes of a dynamic block.
  int32_t addAxis(int32_t id, ireAxisSpec* axis) override {
    if (int32_t f = enter("ireDynamicBlockSpec::addAxis", [&] { return std::to_string(id); }))
      return f < 0 ? f : 0;
    if (!axis || seen().axes.count(id)) return -1;
    addChild(RE_NAME("axis"), axis);
    parts().axes[id] = axis;
    parts().axisOrder.push_back(id);
    return 0;
  }
  int32_t getAxis(int32_t id, izu_ptr<ireAxisSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireDynamicBlockSpec::getAxis", [&] { return std::to_string(id); }))
      return f < 0 ? f : -1;
    const auto& axes = seen().axes;
    auto it = axes.find(id);
    if (it == axes.end()) return -1;
    out = izu_ptr<ireAxisSpec>(it->second);
    return 0;
  }
  int32_t newAxisId() override {
    enter("ireDynamicBlockSpec::newAxisId");
    const auto& axes = seen().axes;
    return axes.empty() ? 0 : axes.rbegin()->first + 1;
  }
  int32_t getAxisIds(std::vector<int32_t>& out) override {
    out.clear();
    for (const auto& a : seen().axes) out.push_back(a.first);
    return 0;
  }

  // Zones and axis directions of tables.
  int32_t getAxisId(int32_t direction) override {
    enter("ireTableSpec::getAxisId", [&] { return std::to_string(direction); });
    size_t slot;
    if (m_kind == 0) {
      if (direction != 1) return -1;
      slot = 0;
    } else if (direction == 0) {
      slot = 0;
    } else if (direction == 1 && m_kind == 2) {
      slot = 1;
    } else {
      return -1;
    }
    const auto& order = seen().axisOrder;
    return slot < order.size() ? order[slot] : -1;
  }
  int32_t addZone(izu_ptr<ireElementSpec> element, int32_t ht, int32_t hb, int32_t vt,
                  int32_t vb) override {
    std::string place = "H" + std::to_string(ht) + "/" + std::to_string(hb) + ",V" +
                        std::to_string(vt) + "/" + std::to_string(vb);
    if (int32_t f = enter("ireTableSpec::addZone", [&] { return place; })) return f < 0 ? f : 0;
    if (!element) return -1;
    if (SpecObject* o = Of(element.get())) o->fields[RE_NAME("zone")] = place;
    addChild(RE_NAME("child"), element.get());
    parts().zones.push_back({{ht, hb, vt, vb}, element.get()});
    return 0;
  }
  int32_t getZone(int32_t ht, int32_t hb, int32_t vt, int32_t vb,
                  izu_ptr<ireElementSpec>& out) override {
    out.release();
    const std::array<int32_t, 4> place{ht, hb, vt, vb};
    for (const auto& z : seen().zones)
      if (z.first == place) {
        out = izu_ptr<ireElementSpec>(z.second);
        return 0;
      }
    return -1;
  }
  int32_t getZones(int32_t ht, int32_t hb, int32_t vt, int32_t vb,
                   std::vector<izu_ptr<ireElementSpec>>& out) override {
    out.clear();
    if (int32_t f = enter("ireTableSpec::getZones")) return f < 0 ? f : 0;
    const std::array<int32_t, 4> place{ht, hb, vt, vb};
    for (const auto& z : seen().zones)
      if (z.first == place) out.emplace_back(z.second);
    return 0;
  }

  // Cell formats.
  RE_FIELD_SETTER(ireCellSpec, setWhat, kWhatField, int16_t, IntText)
  int32_t setFormatNumber(const ucs2string& format) override {
    if (int32_t f = enter("ireCellSpec::setFormatNumber", [&] { return Text(format); }))
      return f < 0 ? f : 0;
    fields[RE_NAME("formatnumber")] = Text(format);
    return 0;
  }
  int32_t setFormatCustom(const ucs2string& pattern, bool isNumber) override {
    std::string v = Text(pattern) + (isNumber ? ",number" : ",date");
    if (int32_t f = enter("ireCellSpec::setFormatCustom", [&] { return v; })) return f < 0 ? f : 0;
    fields[RE_NAME("formatcustom")] = v;
    return 0;
  }

  // Extended elements.
  int32_t setPlugInfo(irePlugInfoSpec* info) override {
    if (int32_t f = enter("ireXElementSpec::setPlugInfo")) return f < 0 ? f : 0;
    if (!info) return -1;
    setChild(RE_NAME("pluginfo"), info);
    return 0;
  }
  RE_CONTAINER_IMPL
};

class EngReport final : public SpecObject,
                        public ireReportSpec,
                        public PropertyMapImpl,
                        public izuDumpable {
 public:
  EngReport() : SpecObject("REPORT", reNode::Report), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireReportSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t getPageDef(izu_ptr<irePageDefSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireReportSpec::getPageDef")) return f < 0 ? f : 0;
    return FindPageDef(this, m_pid, out);
  }
  int32_t getReportId(int32_t& out) override {
    if (int32_t f = enter("ireReportSpec::getReportId")) return f < 0 ? f : -1;
    out = m_id;
    return 0;
  }
  int32_t setReportId(int32_t id) override {
    return setField("ireReportSpec::setReportId", "id", id, &m_id);
  }
  int32_t setStyleId(int32_t sid) override {
    return setField("ireReportSpec::setStyleId", "sid", sid, nullptr);
  }
  int32_t setPid(int32_t pid) override {
    return setField("ireReportSpec::setPid", "pid", pid, &m_pid);
  }
  int32_t setPageZone(int32_t kind, ireElementSpec* zone) override {
    if (int32_t f = enter("ireReportSpec::setPageZone", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    const char* role = PageZoneRole(kind);
    if (!role || !zone) return -1;
    setChild(role, zone);
    if (izu_ptr<ireRSPageZone> pz; izu_QueryInto(zone, izu_IdOf<ireRSPageZone>(), pz) >= 0 && pz)
      pz->setZoneType(kind);
    return 0;
  }
  int32_t setDataReport(izuUnknown* data) override {
    if (int32_t f = enter("ireReportSpec::setDataReport")) return f < 0 ? f : 0;
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }
  int32_t getPageZone(int32_t kind, izu_ptr<ireElementSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireReportSpec::getPageZone", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    const char* role = PageZoneRole(kind);
    izuUnknown* c = role ? childAt(role, 0) : nullptr;
    if (!c) return 0;  // no section of that kind
    return izu_QueryInto(c, izu_IdOf<ireElementSpec>(), out);
  }

 private:
  int32_t setField(const char* op, const char* name, int32_t v, int32_t* slot) {
    if (int32_t f = enter(op, [&] { return std::to_string(v); })) return f < 0 ? f : 0;
    if (slot) *slot = v;
    fields.set(name, v);
    return 0;
  }
  int32_t m_id = 0;
  int32_t m_pid = 0;
};

class EngDocument final : public SpecObject,
                          public ireDocumentSpec,
                          public itqXmlElement,
                          public PropertyMapImpl,
                          public izuDumpable {
 public:
  EngDocument() : SpecObject("DOCUMENT", reNode::Document), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.addStandard<ireDocumentSpec>(this);
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  uint32_t getReportCount() override {
    return static_cast<uint32_t>(countChildren(RE_NAME("report")));
  }
  int32_t getReport(uint32_t index, izu_ptr<ireReportSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireDocumentSpec::getReport", [&] { return std::to_string(index); }))
      return f < 0 ? f : 0;
    izuUnknown* c = childAt(RE_NAME("report"), index);
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireReportSpec>(), out);
  }
  int32_t addReport(ireReportSpec* report, int32_t position) override {
    if (int32_t f = enter("ireDocumentSpec::addReport", [&] { return std::to_string(position); }))
      return f < 0 ? f : 0;
    if (!report) return -1;
    addChild(RE_NAME("report"), report, position);
    return 0;
  }
  int32_t setUnit(int32_t unit) override {
    if (int32_t f = enter("ireDocumentSpec::setUnit", [&] { return std::to_string(unit); }))
      return f < 0 ? f : 0;
    m_unit = unit;
    fields.set(RE_NAME("unit"), unit);
    return 0;
  }
  int32_t getUnit(int32_t& out) override {
    out = m_unit;
    return 0;
  }
  int32_t getStyleManager(izu_ptr<ireStyleManager>& out) override {
    return getPart("ireDocumentSpec::getStyleManager", "stylemanager", out);
  }
  int32_t setStyleManager(ireStyleManager* manager) override {
    return setPart("ireDocumentSpec::setStyleManager", "stylemanager", manager);
  }
  int32_t getPageDict(izu_ptr<irePageDictSpec>& out) override {
    return getPart("ireDocumentSpec::getPageDict", "pagedict", out);
  }
  int32_t setPageDict(irePageDictSpec* dict) override {
    return setPart("ireDocumentSpec::setPageDict", "pagedict", dict);
  }
  int32_t getAlerterDict(izu_ptr<ireAlerterDictSpec>& out) override {
    return getPart("ireDocumentSpec::getAlerterDict", "alerterdict", out);
  }
  int32_t setAlerterDict(ireAlerterDictSpec* dict) override {
    return setPart("ireDocumentSpec::setAlerterDict", "alerterdict", dict);
  }

 private:
  template <class I>
  int32_t getPart(const char* op, const char* role, izu_ptr<I>& out) {
    out.release();
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    izuUnknown* c = childAt(role, 0);
    return c ? izu_QueryInto(c, izu_IdOf<I>(), out) : 0;
  }
  int32_t setPart(const char* op, const char* role, izuUnknown* part) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    if (!part) return -1;
    setChild(role, part);
    return 0;
  }
  int32_t m_unit = 0;
};

class EngCommand final : public SpecObject,
                         public ireRSCommandSpec,
                         public PropertyMapImpl,
                         public izuDumpable {
 public:
  EngCommand(int32_t action, const ucs2string& cid)
      : SpecObject("RSCOMMAND", reNode::Command),
        PropertyMapImpl(this),
        m_action(action),
        m_cid(cid) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireRSCommandSpec>(this); });
    fields.set(RE_NAME("action"), action);
    fields[RE_NAME("cid")] = Text(cid);
  }
  RE_UNKNOWN_IMPL
  int32_t getAction() override { return m_action; }
  ucs2string getCid() override { return m_cid; }
  int32_t setActive(bool active) override {
    if (int32_t f = enter("ireRSCommandSpec::setActive",
                          [&] { return std::string(active ? "true" : "false"); }))
      return f < 0 ? f : 0;
    fields[RE_NAME("active")] = active ? "true" : "false";
    return 0;
  }
  int32_t setSelector1(const ucs2string& p) override {
    return setText("ireRSCommandSpec::setSelector1", "selector1", p);
  }
  int32_t setSelector2(const ucs2string& p) override {
    return setText("ireRSCommandSpec::setSelector2", "selector2", p);
  }
  int32_t setDocument(ireDocumentSpec* d) override {
    return setOperand("ireRSCommandSpec::setDocument", "document", d);
  }
  int32_t setReport(ireReportSpec* r) override {
    return setOperand("ireRSCommandSpec::setReport", "report", r);
  }
  int32_t setElement(ireElementSpec* e) override {
    return setOperand("ireRSCommandSpec::setElement", "element", e);
  }
  int32_t setPropertyMap(irePropertyMapSpec* m) override {
    return setOperand("ireRSCommandSpec::setPropertyMap", "plist", m);
  }
  int32_t setPlugInfo(irePlugInfoSpec* i) override {
    return setOperand("ireRSCommandSpec::setPlugInfo", "pluginfo", i);
  }
  int32_t setAxis(ireAxisSpec* a) override {
    return setOperand("ireRSCommandSpec::setAxis", "axis", a);
  }
  int32_t setDataElement(izuUnknown* d) override {
    return setOperand("ireRSCommandSpec::setDataElement", "data", d);
  }
  int32_t setPageDict(irePageDictSpec* d) override {
    return setOperand("ireRSCommandSpec::setPageDict", "pagedict", d);
  }
  int32_t setPageDef(irePageDefSpec* d) override {
    return setOperand("ireRSCommandSpec::setPageDef", "pagedef", d);
  }
  int32_t setStyleDict(ireStyleManager* m) override {
    return setOperand("ireRSCommandSpec::setStyleDict", "styledict", m);
  }
  int32_t setStyle(ireStyleSpec* st) override {
    return setOperand("ireRSCommandSpec::setStyle", "style", st);
  }
  int32_t setLayoutInfo(ireLayoutInfoSpec* i) override {
    return setOperand("ireRSCommandSpec::setLayoutInfo", "layoutinfo", i);
  }
  int32_t setDataSpec(ireDataSpec* d) override {
    return setOperand("ireRSCommandSpec::setDataSpec", "dataspec", d);
  }
  int32_t setAlerterDict(ireAlerterDictSpec* d) override {
    return setOperand("ireRSCommandSpec::setAlerterDict", "alerterdict", d);
  }
  int32_t setAlerter(ireAlerterSpec* a) override {
    return setOperand("ireRSCommandSpec::setAlerter", "alerter", a);
  }

 private:
  int32_t setText(const char* op, const char* name, const ucs2string& v) {
    if (int32_t f = enter(op, [&] { return Text(v); })) return f < 0 ? f : 0;
    fields[name] = Text(v);
    return 0;
  }
  int32_t setOperand(const char* op, const char* role, izuUnknown* o) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    if (!o) return -1;
    setChild(role, o);
    return 0;
  }
  int32_t m_action;
  ucs2string m_cid;
};

class EngCommands final : public SpecObject,
                          public ireRSCommandsSpec,
                          public itqXmlElement,
                          public PropertyMapImpl,
                          public izuDumpable {
 public:
  EngCommands() : SpecObject("RSCOMMANDS", reNode::Commands), PropertyMapImpl(this) {
    shareAnswers([this](AnswerTable& t) {
      t.addStandard<ireRSCommandsSpec>(this);
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
    });
  }
  RE_UNKNOWN_IMPL
  int32_t addCommand(ireRSCommandSpec* c) override {
    if (int32_t f = enter("ireRSCommandsSpec::addCommand")) return f < 0 ? f : 0;
    if (!c) return -1;
    addChild(RE_NAME("command"), c);
    return 0;
  }
  uint32_t getCommandCount() override {
    return static_cast<uint32_t>(countChildren(RE_NAME("command")));
  }
  int32_t getCommand(uint32_t index, izu_ptr<ireRSCommandSpec>& out) override {
    out.release();
    izuUnknown* c = childAt(RE_NAME("command"), index);
    if (!c) return -1;
    return izu_QueryInto(c, izu_IdOf<ireRSCommandSpec>(), out);
  }
};

irePropertyMapSpec* NewPropertyMap() { return new PropertyMapObject; }
ireElementSpec* NewElement(int32_t kind) { return new EngElement(kind); }
ireReportSpec* NewReport() { return new EngReport; }
ireDocumentSpec* NewDocument() { return new EngDocument; }
ireRSCommandsSpec* NewCommands() { return new EngCommands; }
ireRSCommandSpec* NewCommand(int32_t action, const ucs2string& cid) {
  return new EngCommand(action, cid);
}

}  // namespace reengine
