// Property maps, elements, reports, documents and the report server's commands.
#include <algorithm>
#include <cstring>

#include "elements.h"
#include "styles.h"
#include "views.h"

namespace reengine {

// Implements the tree of a report specification: property maps, block elements, reports, the
// document above them and the commands that carry such objects. NewElement and the other factories
// pick a concrete class; parts handed to it become children under a role name, and typed maps
// beside the child list hold borrowed pointers for lookup. The setters written out here ask enter
// first, and a nonzero result ends the call before the object's values change. Numbers and flags
// of elements and ids of reports rest in compact members and reach the fields when settleFields
// runs. Other values, such as attachments, go into the fields directly.
class PropertyMapObject final : public SpecObject,
                                public PropertyMapOf<PropertyMapObject>,
                                public izuDumpable {
 public:
  PropertyMapObject() : SpecObject("PROPERTYMAP", reNode::PropertyMap) {
    // This class adds no interface of its own, so its answers are listed one by one. The
    // izuUnknown id and the irePropertyMapSpec id give the same pointer, which keeps the object's
    // identity the same whichever of the two a caller asks for.
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
};

// The names match the kinds that have a class of their own in NewElement: 0 to 4 and 6 to 13. Kind
// 5 and numbers outside that list give null, which ElementCore's constructor passes on to
// SpecObject. The texts are literals, so the pointer stays valid for the whole run and needs no
// owner.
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

// What walks read of an element beside its block-attribute view: a base placed right after
// that view's interface pointer, so that a call through it and the ids it reads share a cache
// line.
struct ElementState {
  // The numbers kept in the element; the others, which few elements set, live in a block of
  // their own made with the first that is not 0.
  static constexpr uint8_t kInlineNumbers = 8;
  explicit ElementState(int32_t kind) : m_elementKind(static_cast<int16_t>(kind)) {}
  int16_t m_elementKind;
  // Bit n stands for field kNumberFields + n, so at most 16 flag fields fit. A clear bit means
  // false or not set; m_typedSet tells the two apart.
  uint16_t m_typedFlags = 0;               // the flags true, from bit 0
  // One bit per field id, numbers and flags alike, which limits field ids to 0 to 31. A bit is set
  // even when the value stored is 0 or false, because that still counts as set.
  uint32_t m_typedSet = 0;                 // the fields set
  int32_t m_typed[kInlineNumbers] = {};    // the first numbers by field, style and block ids first
  // Null stands for a block of zeros, so an element without these numbers pays for the pointer
  // alone.
  std::unique_ptr<int32_t[]> m_moreTyped;  // the numbers from kInlineNumbers on
};
// The check ties the layout to the order of the field enumeration: moving one of these fields to
// id 8 or higher stops the build, where it would otherwise slide silently into the separate block
// and cost an allocation and a further memory access.
static_assert(kStyleIdField < ElementState::kInlineNumbers &&
                  kBlockIdField < ElementState::kInlineNumbers &&
                  kRowField < ElementState::kInlineNumbers &&
                  kMinWidthField < ElementState::kInlineNumbers &&
                  kLeftPadField < ElementState::kInlineNumbers,
              "the numbers walks read and the parser sets most are kept in the element");

// What every block element holds and answers: the block attributes (ireElementSpec), the design
// view, the property map and the dump.  Each family of kinds is a final class below that adds
// the interfaces its kinds answer and expands their RE_*_VIEW_IMPL macros, so that an element
// carries no interface pointer it never answers with.
class ElementCore : public SpecObject,
                    public ireElementSpec,
                    public ElementState,
                    public VirEzi::ReportSpec::ireDesignElementSpec,
                    public PropertyMapOf<ElementCore>,
                    public izuDumpable {
 public:
  // The kind is handed over twice: its name to the SpecObject base and its number to ElementState.
  // The number is what getElementKind, getTableType and getAxisId read later.
  explicit ElementCore(int32_t kind)
      : SpecObject(ElementKindName(kind), reNode::Element), ElementState(kind) {}
  VirEzi::ReportSpec::ireDesignElementSpec* designElementView() override { return this; }

  int32_t getElementKind() override { return m_elementKind; }
  // False covers both a flag set to false and one never set.
  bool getAutofitWidth() override { return typedTrue(kAutofitWidthField); }
  int32_t getStyleId(int32_t& out) override {
    // A positive result from enter becomes -1 here, while the setters turn it into 0: out has not
    // been written, so the caller must not take the call for a success.
    if (int32_t f = enter("ireElementSpec::getStyleId")) return f < 0 ? f : -1;
    out = number(kStyleIdField);
    return 0;
  }
  int32_t setStyleId(int32_t sid) override {
    // The argument text is passed as a lambda, so the string is built only if enter asks for it.
    if (int32_t f = enter("ireElementSpec::setStyleId", [&] { return std::to_string(sid); }))
      return f < 0 ? f : 0;
    // The number goes to the compact store and not to fields; settleFields copies it over later.
    // Code that looks into fields without settling first would miss it or see an older value.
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
  void settleFields() override {
    // Inline numbers and those of the separate block are gathered into one array indexed by field
    // id. Unset ones come out as 0, the same as numbers set to 0, which is why m_typedSet is
    // passed along: it separates the two.
    int32_t values[kNumberFields];
    for (uint8_t f = 0; f < kNumberFields; ++f) values[f] = number(static_cast<ElementField>(f));
    SettleElementFields(fields, values, typedFlags(), m_typedSet);
  }
  // There is no call to enter here, unlike in getStyleId, so the read cannot be stopped; an
  // element without a block id answers 0.
  int32_t getBlockId(int32_t& out) override {
    out = number(kBlockIdField);
    return 0;
  }
  // Each row names the interface, the method, the field written, the argument type and the
  // function that turns the argument into text. A bool row needs a field id from kNumberFields on,
  // since setTyped files lower ids as numbers while typedTrue looks for flags in the other store.
  // An int32_t row needs an id below it, or its value would shrink to one bit.
  RE_FIELD_SETTER(ireElementSpec, setMinimalWidth, kMinWidthField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setMinimalHeight, kMinHeightField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setAutofitWidth, kAutofitWidthField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setAutofitHeight, kAutofitHeightField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setOnePageY, kOnePageYField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setOnePageX, kOnePageXField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setNewPageY, kNewPageYField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setRepeatingY, kRepeatingYField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setHAlign, kHAlignField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setVAlign, kVAlignField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setIndex, kIndexField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setHide, kHideField, bool, BoolText)
  RE_FIELD_SETTER(ireElementSpec, setTopPadding, kTopPadField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setBottomPadding, kBottomPadField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setRightPadding, kRightPadField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setLeftPadding, kLeftPadField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setRowSpan, kRowSpanField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setColSpan, kColSpanField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setRow, kRowField, int32_t, IntText)
  RE_FIELD_SETTER(ireElementSpec, setCol, kColField, int32_t, IntText)
  int32_t setVAttachment(int32_t to, int32_t type) override {
    // The two numbers are joined with a comma, so attaching to 3 with type 1 is stored as "3,1".
    // The text is made before enter because it serves both as the call's argument text and as the
    // field value.
    std::string v = std::to_string(to) + "," + std::to_string(type);
    if (int32_t f = enter("ireElementSpec::setVAttachment", [&] { return v; }))
      return f < 0 ? f : 0;
    // Attachments have no typed field; the text goes straight into fields and needs no settling.
    fields[RE_NAME("vattach")] = v;
    return 0;
  }
  int32_t setHAttachment(int32_t to, int32_t type) override {
    std::string v = std::to_string(to) + "," + std::to_string(type);
    if (int32_t f = enter("ireElementSpec::setHAttachment", [&] { return v; }))
      return f < 0 ? f : 0;
    fields[RE_NAME("hattach")] = v;
    return 0;
  }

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
    // Null is refused before setChild runs, so this call cannot be used to take the data block
    // away again.
    if (!data) return -1;
    setChild(RE_NAME("data"), data);
    return 0;
  }
  int32_t getRow() override { return number(kRowField); }
  // The pair travels as text in a named property, for example "3,7": the comma is at index 1, so
  // the first half is "3" and the second, from index 2, is "7". A missing property, a value that
  // is not a ucs2string or a text without a comma gives the default pair, and no error is
  // reported.
  RowInfoPair getRowInfoPair() override {
    RowInfoPair pair;
    auto it = named().find(std::u16string_view(u"row-info-pair"));
    // peek gives null when the holder is empty or holds another type, so a property of that name
    // set with, say, a number falls through to the default.
    const ucs2string* text = it == named().end() ? nullptr : it->second.value.peek<ucs2string>();
    if (!text) return pair;
    std::string t = text->to_utf8();
    size_t comma = t.find(',');
    if (comma == std::string::npos) return pair;
    // The split is at the first comma, so in "3,7,9" the second half would be "7,9". The halves
    // are converted separately, with 0 handed over as the fallback for each.
    std::string a = t.substr(0, comma), b = t.substr(comma + 1);
    pair.first = DecimalOr(&a, 0);
    pair.second = DecimalOr(&b, 0);
    return pair;
  }
  // getRowInfoPair reads back what is written here, so the two must agree on the property name and
  // the comma form.
  int32_t setRowInfoPair(RowInfoPair pair) override {
    std::string v = std::to_string(pair.first) + "," + std::to_string(pair.second);
    if (int32_t f = enter("ireElementSpec::setRowInfoPair", [&] { return v; }))
      return f < 0 ? f : 0;
    // Digits, minus signs and the comma are ASCII, so copying char by char into a UTF-16 string is
    // exact: the pair -1 and 4 becomes "-1,4". The temporary string is still alive while the
    // ucs2string is built, because temporaries last to the end of the full expression. An existing
    // property of that name is overwritten.
    namedToSet()[u"row-info-pair"] = {reAny(ucs2string(std::u16string(v.begin(), v.end()).c_str())),
                                      ucs2string()};
    return 0;
  }

 protected:
  // The answers every element gives, first in its class's table.
  void answerCommon(AnswerTable& t) {
    // The izuUnknown answer goes through ireElementSpec, so both ids give one address. Comparing
    // objects by their izuUnknown pointer works only while one object gives one such address.
    t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireElementSpec*>(this));
    t.add(this, izu_iid_of<ireElementSpec>(), static_cast<ireElementSpec*>(this));
    t.add(this, izu_iid_of<VirEzi::ReportSpec::ireDesignElementSpec>(),
          static_cast<VirEzi::ReportSpec::ireDesignElementSpec*>(this));
    t.add(this, izu_iid_of<irePropertyMapSpec>(), static_cast<irePropertyMapSpec*>(this));
    t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
  }
  static std::string IntText(int32_t v) { return std::to_string(v); }
  static std::string BoolText(bool v) { return v ? "true" : "false"; }
  // The field id picks one of three stores: below kInlineNumbers the array in the element, below
  // kNumberFields the separate block, and from there on one bit in m_typedFlags. For field
  // kNumberFields + 2, a nonzero v sets bit 2 (mask 4) and 0 clears it, leaving the other bits as
  // they are. The order of the tests matters, because the subtractions in the later branches rely
  // on the earlier ones having caught smaller ids.
  [[gnu::always_inline]] void setTyped(ElementField f, int32_t v) {
    if (f < kInlineNumbers)
      m_typed[f] = v;
    else if (f < kNumberFields)
      setMoreTyped(f, v);
    else if (v)
      m_typedFlags = static_cast<uint16_t>(m_typedFlags | 1u << (f - kNumberFields));
    else
      m_typedFlags = static_cast<uint16_t>(m_typedFlags & ~(1u << (f - kNumberFields)));
    // This runs for a v of 0 too, even when setMoreTyped has stored nothing, so a number
    // explicitly set to 0 still counts as set. The shift needs f below 32.
    m_typedSet |= 1u << f;
  }
  // A number past the inline ones; a 0 needs no block (it reads as 0 without one).
  void setMoreTyped(ElementField f, int32_t v) {
    if (!m_moreTyped) {
      if (v == 0) return;
      // The trailing () zeroes the block, so its other numbers still read 0 after the first one is
      // stored. With 8 inline numbers, field 10 lands in slot 2.
      m_moreTyped.reset(new int32_t[kNumberFields - kInlineNumbers]());
    }
    // Once the block exists a 0 is written like other values, otherwise an earlier nonzero number
    // would survive.
    m_moreTyped[f - kInlineNumbers] = v;
  }
  // The number field `f`, 0 when it was never set.
  int32_t number(ElementField f) const {
    if (f < kInlineNumbers) return m_typed[f];
    return m_moreTyped ? m_moreTyped[f - kInlineNumbers] : 0;
  }
  // Set and true.
  bool typedTrue(ElementField f) const { return m_typedFlags >> (f - kNumberFields) & 1u; }
  // The flags true as bits of the fields' masks.
  uint32_t typedFlags() const { return uint32_t{m_typedFlags} << kNumberFields; }

  // Row and column informations, by signed index; owned as children.
  int32_t addInfo(const char* op, const char* axis, std::map<int32_t, ireLayoutInfoSpec*>& infos,
                  int32_t index, ireLayoutInfoSpec* info) {
    // Shared by the column and the row methods: op names the call for enter, axis is "col" or
    // "row", and infos is the matching map. Negative indexes are accepted.
    if (int32_t f = enter(op, [&] { return std::to_string(index); })) return f < 0 ? f : 0;
    // The null test must come first, since IsEngineInfo is given the pointer. An index already
    // taken is refused, so the first information added for it stays; neither the map nor the
    // information has been changed when -1 is returned.
    if (!info || !IsEngineInfo(info) || infos.count(index)) return -1;
    MarkInfoIndex(info, axis, index);
    // The role is built from the axis, giving "colinfo" or "rowinfo". The child list owns the
    // information, so it is added there before the map keeps its bare pointer.
    addChild(std::string(axis) + "info", info);
    infos[index] = info;
    return 0;
  }
  int32_t findInfo(const char* op, const std::map<int32_t, ireLayoutInfoSpec*>& infos,
                   int32_t index, izu_ptr<ireLayoutInfoSpec>& out) {
    out.release();
    // Not found and stopped by a positive result both return -1 with out empty, so here 0 does
    // mean that an information was found.
    if (int32_t f = enter(op, [&] { return std::to_string(index); })) return f < 0 ? f : -1;
    auto it = infos.find(index);
    if (it == infos.end()) return -1;
    out = izu_ptr<ireLayoutInfoSpec>(it->second);
    return 0;
  }
  static int32_t CountOf(const std::map<int32_t, ireLayoutInfoSpec*>& infos) {
    // The result is one past the highest index, not the number of entries: indexes 0 and 4 give 5,
    // and -1 and 3 give 4. With -2 and -1 the highest is negative and the count is 0. The map is
    // sorted by key, so rbegin is the highest.
    if (infos.empty() || infos.rbegin()->first < 0) return 0;
    // INT32_MAX is returned as it is, because adding 1 would overflow a signed integer.
    return infos.rbegin()->first == INT32_MAX ? INT32_MAX : infos.rbegin()->first + 1;
  }
  static int32_t IndexesOf(const std::map<int32_t, ireLayoutInfoSpec*>& infos,
                           std::vector<int32_t>& out) {
    // Ascending order comes from the map, with negative indexes first: 4, -1 and 0 come out as -1,
    // 0, 4.
    out.clear();
    for (const auto& e : infos) out.push_back(e.first);
    return 0;
  }
  // Made with the first part: most elements have none.
  ElementParts& parts() {
    // The cast rests on the rule that an element's extension is an ElementParts; setting some
    // other Extension on an element would break parts and seen alike.
    if (Extension* e = extension()) return static_cast<ElementParts&>(*e);
    auto* made = new ElementParts;
    setExtension(std::unique_ptr<Extension>(made));
    return *made;
  }
  const ElementParts& seen() const {
    // Readers get a shared, empty ElementParts when the element has none, so looking up an axis, a
    // zone or a row in such an element allocates nothing. It is const because elements share it. A
    // reference taken from it stays empty even after the element gets parts of its own, so it
    // should be fetched again after a write.
    static const ElementParts kNone;
    const Extension* e = extension();
    return e ? static_cast<const ElementParts&>(*e) : kNone;
  }
};

// Axes of a dynamic block.
#define RE_DYNAMIC_BLOCK_VIEW_IMPL                                                             \
  int32_t getElementKind() override { return m_elementKind; }                                  \
  int32_t addAxis(int32_t id, ireAxisSpec* axis) override {                                    \
    if (int32_t f = enter("ireDynamicBlockSpec::addAxis", [&] { return std::to_string(id); })) \
      return f < 0 ? f : 0;                                                                    \
    if (!axis || seen().axes.count(id)) return -1;                                             \
    addChild(RE_NAME("axis"), axis);                                                           \
    parts().axes[id] = axis;                                                                   \
    parts().axisOrder.push_back(id);                                                           \
    return 0;                                                                                  \
  }                                                                                            \
  int32_t getAxis(int32_t id, izu_ptr<ireAxisSpec>& out) override {                            \
    out.release();                                                                             \
    if (int32_t f = enter("ireDynamicBlockSpec::getAxis", [&] { return std::to_string(id); })) \
      return f < 0 ? f : -1;                                                                   \
    const auto& axes = seen().axes;                                                            \
    auto it = axes.find(id);                                                                   \
    if (it == axes.end()) return -1;                                                           \
    out = izu_ptr<ireAxisSpec>(it->second);                                                    \
    return 0;                                                                                  \
  }                                                                                            \
  int32_t newAxisId() override {                                                               \
    enter("ireDynamicBlockSpec::newAxisId");                                                   \
    const auto& axes = seen().axes;                                                            \
    return axes.empty() ? 0 : axes.rbegin()->first + 1;                                        \
  }                                                                                            \
  int32_t getAxisIds(std::vector<int32_t>& out) override {                                     \
    out.clear();                                                                               \
    for (const auto& a : seen().axes) out.push_back(a.first);                                  \
    return 0;                                                                                  \
  }

// Spacing, axis directions and zones of tables, sections and forms.
#define RE_TABLE_VIEW_IMPL                                                                         \
  RE_FIELD_SETTER(ireTableSpec, setHSpacing, kHSpacingField, int32_t, IntText)                     \
  RE_FIELD_SETTER(ireTableSpec, setVSpacing, kVSpacingField, int32_t, IntText)                     \
  int32_t getAxisId(int32_t direction) override {                                                  \
    enter("ireTableSpec::getAxisId", [&] { return std::to_string(direction); });                   \
    size_t slot;                                                                                   \
    if (m_elementKind == 0) {                                                                      \
      if (direction != 1) return -1;                                                               \
      slot = 0;                                                                                    \
    } else if (direction == 0) {                                                                   \
      slot = 0;                                                                                    \
    } else if (direction == 1 && m_elementKind == 2) {                                             \
      slot = 1;                                                                                    \
    } else {                                                                                       \
      return -1;                                                                                   \
    }                                                                                              \
    const auto& order = seen().axisOrder;                                                          \
    return slot < order.size() ? order[slot] : -1;                                                 \
  }                                                                                                \
  int32_t addZone(izu_ptr<ireElementSpec> element, int32_t ht, int32_t hb, int32_t vt, int32_t vb) \
      override {                                                                                   \
    std::string place = "H" + std::to_string(ht) + "/" + std::to_string(hb) + ",V" +               \
                        std::to_string(vt) + "/" + std::to_string(vb);                             \
    if (int32_t f = enter("ireTableSpec::addZone", [&] { return place; })) return f < 0 ? f : 0;   \
    if (!element) return -1;                                                                       \
    if (SpecObject* o = Of(element.get())) o->fields[RE_NAME("zone")] = place;                     \
    addChild(RE_NAME("child"), element.get());                                                     \
    parts().zones.push_back({{ht, hb, vt, vb}, element.get()});                                    \
    return 0;                                                                                      \
  }                                                                                                \
  int32_t getZone(int32_t ht, int32_t hb, int32_t vt, int32_t vb, izu_ptr<ireElementSpec>& out)    \
      override {                                                                                   \
    out.release();                                                                                 \
    const std::array<int32_t, 4> place{ht, hb, vt, vb};                                            \
    for (const auto& z : seen().zones)                                                             \
      if (z.first == place) {                                                                      \
        out = izu_ptr<ireElementSpec>(z.second);                                                   \
        return 0;                                                                                  \
      }                                                                                            \
    return -1;                                                                                     \
  }                                                                                                \
  int32_t getTableType() override { return m_elementKind; }                                        \
  int32_t getZones(int32_t ht, int32_t hb, int32_t vt, int32_t vb,                                 \
                   std::vector<izu_ptr<ireElementSpec>>& out) override {                           \
    out.clear();                                                                                   \
    if (int32_t f = enter("ireTableSpec::getZones")) return f < 0 ? f : 0;                         \
    const std::array<int32_t, 4> place{ht, hb, vt, vb};                                            \
    for (const auto& z : seen().zones)                                                             \
      if (z.first == place) out.emplace_back(z.second);                                            \
    return 0;                                                                                      \
  }

// Spacing, layout type and row and column informations of bands and page sections
// (ireLayoutContainerSpec and ireRSLayoutContainer).
#define RE_LAYOUT_VIEW_IMPL                                                                   \
  int32_t getLayoutType() override { return NamedDecimalOr(this, u"layout-type", 0); }        \
  RE_FIELD_SETTER(ireLayoutContainerSpec, setHSpacing, kHSpacingField, int32_t, IntText)      \
  RE_FIELD_SETTER(ireLayoutContainerSpec, setVSpacing, kVSpacingField, int32_t, IntText)      \
  int32_t addColInfo(int32_t col, ireLayoutInfoSpec* info) override {                         \
    return addInfo("ireLayoutContainerSpec::addColInfo", "col", parts().colInfos, col, info); \
  }                                                                                           \
  int32_t setRowInfo(int32_t row, ireLayoutInfoSpec* info) override {                         \
    return addInfo("ireLayoutContainerSpec::setRowInfo", "row", parts().rowInfos, row, info); \
  }                                                                                           \
  int32_t getRowInfo(int32_t row, izu_ptr<ireLayoutInfoSpec>& out) override {                 \
    return findInfo("ireLayoutContainerSpec::getRowInfo", seen().rowInfos, row, out);         \
  }                                                                                           \
  int32_t getColInfo(int32_t col, izu_ptr<ireLayoutInfoSpec>& out) override {                 \
    return findInfo("ireRSLayoutContainer::getColInfo", seen().colInfos, col, out);           \
  }                                                                                           \
  int32_t getColInfoIndexes(std::vector<int32_t>& out) override {                             \
    return IndexesOf(seen().colInfos, out);                                                   \
  }                                                                                           \
  int32_t getRowInfoIndexes(std::vector<int32_t>& out) override {                             \
    return IndexesOf(seen().rowInfos, out);                                                   \
  }                                                                                           \
  int32_t getColCount() override { return CountOf(seen().colInfos); }                         \
  int32_t getRowCount() override { return CountOf(seen().rowInfos); }

// The kind of a page section.
#define RE_PAGE_ZONE_VIEW_IMPL                                                          \
  int32_t setZoneType(int32_t kind) override {                                          \
    if (int32_t f = enter("ireRSPageZone::setZoneType", [&] { return IntText(kind); })) \
      return f < 0 ? f : 0;                                                             \
    setTyped(kZoneTypeField, kind);                                                     \
    return 0;                                                                           \
  }                                                                                     \
  int32_t getZoneType() override {                                                      \
    return m_typedSet >> kZoneTypeField & 1u ? number(kZoneTypeField) : -1;             \
  }

// Content and formats of cells.
#define RE_CELL_VIEW_IMPL                                                                      \
  int32_t setContent(const ucs2string& text, int32_t kind) override {                          \
    std::string v = IntText(kind) + ",";                                                       \
    AppendContentText(text, v);                                                                \
    if (int32_t f = enter("ireCellSpec::setContent", [&] { return v; })) return f < 0 ? f : 0; \
    fields[RE_NAME("content")] = std::move(v);                                                 \
    return 0;                                                                                  \
  }                                                                                            \
  RE_FIELD_SETTER(ireCellSpec, setWhat, kWhatField, int16_t, IntText)                          \
  int32_t setFormatNumber(const ucs2string& format) override {                                 \
    if (int32_t f = enter("ireCellSpec::setFormatNumber", [&] { return Text(format); }))       \
      return f < 0 ? f : 0;                                                                    \
    fields[RE_NAME("formatnumber")] = Text(format);                                            \
    return 0;                                                                                  \
  }                                                                                            \
  int32_t setFormatCustom(const ucs2string& pattern, bool isNumber) override {                 \
    std::string v = Text(pattern) + (isNumber ? ",number" : ",date");                          \
    if (int32_t f = enter("ireCellSpec::setFormatCustom", [&] { return v; }))                  \
      return f < 0 ? f : 0;                                                                    \
    fields[RE_NAME("formatcustom")] = v;                                                       \
    return 0;                                                                                  \
  }

// Shapes, look and parts of graphs.
#define RE_GRAPH_VIEW_IMPL                                                                        \
  int32_t setShapeList(const std::vector<std::pair<int32_t, int32_t>>& shapes) override {         \
    std::string v = ShapesText(shapes);                                                           \
    if (int32_t f = enter("ireGraphSpec::setShapeList", [&] { return v; })) return f < 0 ? f : 0; \
    fields[RE_NAME("shapes")] = v;                                                                \
    parts().shapeList = shapes;                                                                   \
    return 0;                                                                                     \
  }                                                                                               \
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
  }

// Plug-in information and data specification of extended elements.
#define RE_XELEMENT_VIEW_IMPL                                                    \
  int32_t setPlugInfo(irePlugInfoSpec* info) override {                          \
    if (int32_t f = enter("ireXElementSpec::setPlugInfo")) return f < 0 ? f : 0; \
    if (!info) return -1;                                                        \
    setChild(RE_NAME("pluginfo"), info);                                         \
    return 0;                                                                    \
  }                                                                              \
  int32_t setDataSpec(ireDataSpec* spec) override {                              \
    if (int32_t f = enter("ireXElementSpec::setDataSpec")) return f < 0 ? f : 0; \
    if (!spec) return -1;                                                        \
    setChild(RE_NAME("dataspec"), spec);                                         \
    return 0;                                                                    \
  }

// The answer of one more interface of an element class.
#define RE_ANSWER(iface) t.add(this, izu_iid_of<iface>(), static_cast<iface*>(this))

// Tables, sections and forms (kinds 0 to 4).
class EngTable final : public ElementCore,
                       public ireContainerSpec,
                       public ireDynamicBlockSpec,
                       public ireTableSpec {
 public:
  // Axes are held twice: a map by id for getAxis and a list in the order of adding for getAxisId.
  // Adding an id already present returns -1. newAxisId gives one more than the highest id: after
  // axes 5 and 3 it gives 6, and with no axes 0. It reserves nothing, so asking twice without
  // adding an axis gives the same id.
  explicit EngTable(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireContainerSpec);
      RE_ANSWER(ireDynamicBlockSpec);
      // Zones may share a place: addZone keeps them in order, getZones returns those whose four
      // numbers match and getZone the first of them. The place is also written into the element's
      // own "zone" field, such as "H0/1,V2/2", when Of finds an engine object behind the pointer.
      RE_ANSWER(ireTableSpec);
    });
  }
  // getAxisId maps a direction to a place in the order of adding. Kind 0 answers direction 1 with
  // the first axis and refuses direction 0; kinds 1, 3 and 4 do the opposite; kind 2 uses both.
  // With axes added as 5, then 3, kind 2 gives 5 for direction 0 and 3 for direction 1. A missing
  // axis gives -1.
  RE_UNKNOWN_IMPL
  RE_CONTAINER_IMPL
  RE_DYNAMIC_BLOCK_VIEW_IMPL
  RE_TABLE_VIEW_IMPL
};

// Bands (horizontal and vertical stripes, bags, WOBs).
class EngBand final : public ElementCore,
                      public ireContainerSpec,
                      public ireLayoutContainerSpec,
                      public ireRSLayoutContainer {
 public:
  // Kinds 6, 7, 8 and 12 come here from NewElement. Row and column informations sit in separate
  // maps, so row 2 and column 2 can both exist.
  explicit EngBand(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireContainerSpec);
      RE_ANSWER(ireLayoutContainerSpec);
      RE_ANSWER(ireRSLayoutContainer);
    });
  }
  // getLayoutType works from the named property "layout-type" and not from a typed field, with 0
  // as the fallback, so the type follows the property map and has no setter here.
  RE_UNKNOWN_IMPL
  RE_CONTAINER_IMPL
  RE_LAYOUT_VIEW_IMPL
};

// Page sections of a report: bands with a kind.
class EngPageZone final : public ElementCore,
                          public ireContainerSpec,
                          public ireLayoutContainerSpec,
                          public ireRSLayoutContainer,
                          public ireRSPageZone {
 public:
  explicit EngPageZone(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireContainerSpec);
      RE_ANSWER(ireLayoutContainerSpec);
      RE_ANSWER(ireRSLayoutContainer);
      RE_ANSWER(ireRSPageZone);
    });
  }
  // getZoneType tests the field's bit in m_typedSet and returns -1 until setZoneType has run.
  // Returning the stored number alone would give 0 for a section whose kind is not set, the same
  // as for kind 0. EngReport::setPageZone sets the kind when it takes a section in.
  RE_UNKNOWN_IMPL
  RE_CONTAINER_IMPL
  RE_LAYOUT_VIEW_IMPL
  RE_PAGE_ZONE_VIEW_IMPL
};

class EngCell final : public ElementCore, public ireCellSpec {
 public:
  explicit EngCell(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireCellSpec);
    });
  }
  // setContent puts the kind in front, so the first comma ends it whatever the text contains: kind
  // 2 gives a value that begins "2,". setFormatCustom puts its mark at the end, so there the last
  // comma counts: pattern "#,##0" for a number is stored as "#,##0,number", and a date pattern
  // ends in ",date".
  RE_UNKNOWN_IMPL
  RE_CELL_VIEW_IMPL
};

class EngGraph final : public ElementCore, public ireDynamicBlockSpec, public ireGraphSpec {
 public:
  // A graph takes axes by id as tables do, but does not answer ireTableSpec, so there is no lookup
  // by direction.
  explicit EngGraph(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireDynamicBlockSpec);
      // setShapeList stores the shapes twice, as text for the fields and as a vector for
      // getShapeList, which returns a reference and not a copy. setWallStyleId accepts walls 0, 1
      // and 2 (right, left, floor) and returns -1 for others, after enter has still been told of
      // the call.
      RE_ANSWER(ireGraphSpec);
    });
  }
  // addGData and addGAxisLabel insert into their lists at the position given; a negative position
  // or one at or past the end appends. With two data entries, position 1 puts the new one between
  // them and position 5 puts it last. The lists hold bare pointers to objects the child list owns,
  // and addChild is passed the same position.
  RE_UNKNOWN_IMPL
  RE_DYNAMIC_BLOCK_VIEW_IMPL
  RE_GRAPH_VIEW_IMPL
};

class EngXElement final : public ElementCore, public ireDynamicBlockSpec, public ireXElementSpec {
 public:
  explicit EngXElement(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) {
      answerCommon(t);
      RE_ANSWER(ireDynamicBlockSpec);
      RE_ANSWER(ireXElementSpec);
    });
  }
  // The plug-in information and the data specification sit under separate child roles, so setting
  // one leaves the other in place. Null is refused with -1.
  RE_UNKNOWN_IMPL
  RE_DYNAMIC_BLOCK_VIEW_IMPL
  RE_XELEMENT_VIEW_IMPL
};

// Kinds without a class of their own answer the common interfaces only.
class EngPlainElement final : public ElementCore {
 public:
  // Kind 5 and numbers outside 0 to 13 arrive here. They have no kind name, but the block
  // attributes and the property map are answered as for other elements.
  explicit EngPlainElement(int32_t kind) : ElementCore(kind) {
    shareAnswers([this](AnswerTable& t) { answerCommon(t); });
  }
  RE_UNKNOWN_IMPL
};

// A report knows its page definition by id and not by pointer: the definition is looked up when it
// is asked for. Page sections and the data are children under their own roles.
class EngReport final : public SpecObject,
                        public ireReportSpec,
                        public PropertyMapOf<EngReport>,
                        public izuDumpable {
 public:
  EngReport() : SpecObject("REPORT", reNode::Report) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<ireReportSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t getPageDef(izu_ptr<irePageDefSpec>& out) override {
    out.release();
    if (int32_t f = enter("ireReportSpec::getPageDef")) return f < 0 ? f : 0;
    // The definition is searched for afresh with the present page id, so a later setPid takes
    // effect at the next call. Without setPid the id searched for is 0.
    return FindPageDef(this, m_pid, out);
  }
  int32_t getReportId(int32_t& out) override {
    if (int32_t f = enter("ireReportSpec::getReportId")) return f < 0 ? f : -1;
    out = m_id;
    return 0;
  }
  int32_t setReportId(int32_t id) override {
    return setField("ireReportSpec::setReportId", kIdSet, id, m_id);
  }
  int32_t setStyleId(int32_t sid) override {
    return setField("ireReportSpec::setStyleId", kStyleIdSet, sid, m_sid);
  }
  int32_t setPid(int32_t pid) override {
    return setField("ireReportSpec::setPid", kPidSet, pid, m_pid);
  }
  // The ids of the setters become fields only when the fields are read.
  void settleFields() override {
    // The bits decide, not the values: an id set to 0 is written, an id never set is left out.
    // After setReportId and setPid the mask is 1 | 2 = 3, so "id" and "pid" are written and "sid"
    // is not.
    if (m_set & kIdSet) fields.set(RE_NAME("id"), m_id);
    if (m_set & kPidSet) fields.set(RE_NAME("pid"), m_pid);
    if (m_set & kStyleIdSet) fields.set(RE_NAME("sid"), m_sid);
  }
  int32_t setPageZone(int32_t kind, ireElementSpec* zone) override {
    if (int32_t f = enter("ireReportSpec::setPageZone", [&] { return std::to_string(kind); }))
      return f < 0 ? f : 0;
    const Name role = PageZoneRole(kind);
    // An empty role means that the kind names no page section; it is refused, as is a null zone,
    // before the report changes.
    if (role.text.empty() || !zone) return -1;
    // The zone becomes a child first and then learns its kind. One that does not answer
    // ireRSPageZone, a plain band for example, is kept all the same but gets no kind.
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
    const Name role = PageZoneRole(kind);
    // An unknown kind and a missing section are treated alike: the call returns 0 and out stays
    // empty, so callers have to test out.
    izuUnknown* c = role.text.empty() ? nullptr : childAt(role, 0);
    if (!c) return 0;  // no section of that kind
    return izu_QueryInto(c, izu_IdOf<ireElementSpec>(), out);
  }

 private:
  enum : uint8_t { kIdSet = 1, kPidSet = 2, kStyleIdSet = 4 };
  int32_t setField(const char* op, uint8_t field, int32_t v, int32_t& slot) {
    if (int32_t f = enter(op, [&] { return std::to_string(v); })) return f < 0 ? f : 0;
    // Reached only when enter returned 0, so a call that was stopped leaves both the slot and its
    // bit as they were.
    slot = v;
    m_set |= field;
    return 0;
  }
  int32_t m_id = 0;
  int32_t m_pid = 0;
  int32_t m_sid = 0;
  uint8_t m_set = 0;  // the fields set
};

// Reports are kept under one shared role and reached by index, while the style manager, the page
// dictionary and the alerter dictionary are single parts, each under a role of its own.
class EngDocument final : public SpecObject,
                          public ireDocumentSpec,
                          public itqXmlElement,
                          public PropertyMapOf<EngDocument>,
                          public izuDumpable {
 public:
  EngDocument() : SpecObject("DOCUMENT", reNode::Document) {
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
    // An index past the last report is an error here, while a missing part such as the style
    // manager gives 0 with out empty.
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
    // The unit is kept twice: the member answers getUnit without reading fields, and the field is
    // written straight away, since the document has no settleFields of its own.
    m_unit = unit;
    fields.set(RE_NAME("unit"), unit);
    return 0;
  }
  int32_t getUnit(int32_t& out) override {
    out = m_unit;
    return 0;
  }
  int32_t getStyleManager(izu_ptr<ireStyleManager>& out) override {
    // The role text must be the same in each getter and its setter, or the part set could not be
    // found again.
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
    // Parts come back as izuUnknown children, so the wanted interface is asked for and not cast; a
    // part of a different class can serve too if it answers I. A part not set gives 0 with out
    // empty.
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

// A command is an action with a cid and a set of operands, each under its own child role, so one
// command can carry a document, a report and an element together. Which operands an action needs
// is not checked here.
class EngCommand final : public SpecObject,
                         public ireRSCommandSpec,
                         public PropertyMapOf<EngCommand>,
                         public izuDumpable {
 public:
  EngCommand(int32_t action, const ucs2string& cid)
      : SpecObject("RSCOMMAND", reNode::Command), m_action(action), m_cid(cid) {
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
    // This call is what first writes the "active" field, so a command that was never told differs
    // from one set to false.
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
    // The text is converted again because the first conversion happens inside the lambda, whose
    // call is up to enter.
    fields[name] = Text(v);
    return 0;
  }
  int32_t setOperand(const char* op, const char* role, izuUnknown* o) {
    if (int32_t f = enter(op)) return f < 0 ? f : 0;
    // The operand setters share this check, so a null operand gives -1 and leaves the command as
    // it was.
    if (!o) return -1;
    setChild(role, o);
    return 0;
  }
  int32_t m_action;
  ucs2string m_cid;
};

// Unlike EngDocument::addReport, addCommand takes no position, so a caller has to add commands in
// the order wanted.
class EngCommands final : public SpecObject,
                          public ireRSCommandsSpec,
                          public itqXmlElement,
                          public PropertyMapOf<EngCommands>,
                          public izuDumpable {
 public:
  EngCommands() : SpecObject("RSCOMMANDS", reNode::Commands) {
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
// The kind chooses the class and with it the interfaces an element can answer, so a new kind with
// a class of its own needs entries here and in ElementKindName. Kind 12 is grouped with the bands
// 6 to 8, and kind 11 has its own class because it adds ireRSPageZone.
ireElementSpec* NewElement(int32_t kind) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return new EngTable(kind);
    case 6:
    case 7:
    case 8:
    case 12:
      return new EngBand(kind);
    case 11:
      return new EngPageZone(kind);
    case 9:
      return new EngCell(kind);
    case 10:
      return new EngGraph(kind);
    case 13:
      return new EngXElement(kind);
    // Unlisted kinds still give an element and not null; it answers the common interfaces.
    default:
      return new EngPlainElement(kind);
  }
}
ireReportSpec* NewReport() { return new EngReport; }
ireDocumentSpec* NewDocument() { return new EngDocument; }
ireRSCommandsSpec* NewCommands() { return new EngCommands; }
ireRSCommandSpec* NewCommand(int32_t action, const ucs2string& cid) {
  return new EngCommand(action, cid);
}

}  // namespace reengine
