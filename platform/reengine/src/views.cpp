// Helpers of the block-element views, and the plug-in information object.
#include "views.h"

#include "ver18e/utf.h"

namespace reengine {

// The footer comes before the header in this numbering: 1 is the footer, 2 the header.
Name PageZoneRole(int32_t kind) {
  switch (kind) {
    case 0:
      return RE_NAME("body");
    case 1:
      return RE_NAME("footer");
    case 2:
      return RE_NAME("header");
    default:
      return Name();
  }
}

std::string ContentText(const ucs2string& text) {
  std::string out;
  AppendContentText(text, out);
  return out;
}

// Keeps a null string apart from an empty one: null becomes the bare word null, an empty text
// becomes two quotes. A text that reads null is quoted and so stays distinct. Quotes inside the
// text are not escaped.
void AppendContentText(const ucs2string& text, std::string& out) {
  if (text.is_null()) {
    out += "null";
    return;
  }
  // Room for one byte per UTF-16 unit and the two quotes, which is exact for ASCII; other text
  // makes the string grow further.
  out.reserve(out.size() + text.length() + 2);
  out += '"';
  ver18e::AppendUtf16AsUtf8(text.data(), text.length(), out);
  out += '"';
}

// The pairs (1,2) and (3,4) give [1:2,3:4], and an empty list gives [].
std::string ShapesText(const std::vector<std::pair<int32_t, int32_t>>& shapes) {
  std::string v = "[";
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (i) v += ",";
    v += std::to_string(shapes[i].first) + ":" + std::to_string(shapes[i].second);
  }
  return v + "]";
}

// Visits only the fields whose bit is in `set`, lowest first. The field number serves as bit
// position in `set` and `flags` and as index into `values`, so `values` needs entries for the
// number fields only.
void SettleElementFields(FieldMap& fields, const int32_t* values, uint32_t flags, uint32_t set) {
  struct Info {
    const char* name;
    bool flag;
  };
  // Must stay in the order of ElementField, since the rows are found by field number. The bool
  // tells flags from numbers and has to turn true exactly from kNumberFields on.
  static const Info kInfo[kElementFields] = {
      {"sid", false},      {"bid", false},       {"row", false},         {"minwidth", false},
      {"tpad", false},     {"bpad", false},      {"rpad", false},        {"lpad", false},
      {"zonetype", false}, {"minheight", false}, {"halign", false},      {"valign", false},
      {"rowspan", false},  {"colspan", false},   {"col", false},         {"hspacing", false},
      {"vspacing", false}, {"what", false},      {"autofitwidth", true}, {"autofitheight", true},
      {"onepagey", true},  {"onepagex", true},   {"newpagey", true},     {"repeatingy", true},
      {"index", true},     {"hide", true},       {"repeatingx", true}};
  // The names are interned once, on the first call, and then reused by index.
  static const std::array<Name, kElementFields> names = [] {
    std::array<Name, kElementFields> r;
    for (size_t i = 0; i < kElementFields; ++i) r[i] = Name(InternText(kInfo[i].name));
    return r;
  }();
  // `set & (set - 1)` clears the lowest set bit. With bits 2 and 5 set, the first round writes
  // "row" and the second "bpad". __builtin_ctz is undefined for 0, which the loop condition keeps
  // out.
  for (; set; set &= set - 1) {
    const int f = __builtin_ctz(set);
    if (kInfo[f].flag)
      fields.set(names[f], (flags >> f & 1u) != 0);
    else
      fields.set(names[f], values[f]);
  }
}

namespace {
// Has no members of its own: each setter turns its argument into text with ContentText and stores
// it in `fields`.
class EngPlugInfo final : public SpecObject,
                          public irePlugInfoSpec,
                          public PropertyMapOf<EngPlugInfo>,
                          public izuDumpable {
 public:
  EngPlugInfo() : SpecObject("PLUGINFO", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) { t.addStandard<irePlugInfoSpec>(this); });
  }
  RE_UNKNOWN_IMPL
  int32_t setData(const ucs2string& data) override {
    // Built before enter because the same text serves as the reported argument and as the stored
    // value.
    std::string v = ContentText(data);
    if (int32_t f = enter("irePlugInfoSpec::setData", [&] { return v; })) return f < 0 ? f : 0;
    fields[RE_NAME("data")] = v;
    return 0;
  }
  int32_t setName(const ucs2string& v) override {
    return setText("irePlugInfoSpec::setName", "name", v);
  }
  int32_t setClsid(const ucs2string& v) override {
    return setText("irePlugInfoSpec::setClsid", "clsid", v);
  }
  int32_t setVersion(const ucs2string& v) override {
    return setText("irePlugInfoSpec::setVersion", "version", v);
  }

 private:
  // Shared by the setters for name, clsid and version: `op` is the operation reported to enter,
  // `name` the key in `fields`. Nothing is stored when enter returns nonzero.
  int32_t setText(const char* op, const char* name, const ucs2string& text) {
    std::string v = ContentText(text);
    if (int32_t f = enter(op, [&] { return v; })) return f < 0 ? f : 0;
    fields[name] = v;
    return 0;
  }
};
}  // namespace

irePlugInfoSpec* NewPlugInfo() { return new EngPlugInfo; }

}  // namespace reengine

// ---- catalogue entries of block, report, page-definition and style properties ----

namespace reengine {
namespace {

using VirEzi::ReportSpec::LocalizedLabel;
using VirEzi::ReportSpec::TypedContent;

// Accepts any text, so it does not fail; the second part of the label starts as a null string.
int32_t DeserializeLabel(const ucs2string& text, reAny& out) {
  out = LocalizedLabel{text, ucs2string::null_string()};
  return 0;
}
int32_t DeserializeContent(const ucs2string& text, reAny& out) {
  out = TypedContent{text, 1};
  return 0;
}
// Only the exact lower-case words match. Another text returns -1 and leaves `out` as it was.
int32_t DeserializeBorderStyle(const ucs2string& text, reAny& out) {
  if (text.view() == u"none") {
    out = ireStyle::border_none;
    return 0;
  }
  if (text.view() == u"solid") {
    out = ireStyle::border_solid;
    return 0;
  }
  return -1;
}
// The word none is stored as the int 0, the same type that DeserializeInt produces, so readers
// need to handle only one type.
int32_t DeserializeOrientation(const ucs2string& text, reAny& out) {
  if (text.view() == u"none") {
    out = 0;
    return 0;
  }
  return PropertyCatalogue::DeserializeInt(text, out);
}
int32_t DeserializeDuplicate(const ucs2string& text, reAny& out) {
  static const std::pair<const char16_t*, reBlock::DuplicateType> words[] = {
      {u"none", reBlock::none},
      {u"center", reBlock::center},
      {u"remove", reBlock::remove},
      {u"repeat", reBlock::repeat}};
  for (const auto& w : words)
    if (text.view() == w.first) {
      out = w.second;
      return 0;
    }
  return -1;
}
// Parses into a local value first, so `out` is untouched on failure. 65535 is accepted, 65536 and
// -1 are refused. The cast matters because the stored type is what a later any_cast has to name.
int32_t DeserializeUShort(const ucs2string& text, reAny& out) {
  reAny v;
  if (PropertyCatalogue::DeserializeInt(text, v) < 0) return -1;
  int i = any_cast<int>(v);
  if (i < 0 || i > 0xFFFF) return -1;
  out = static_cast<unsigned short>(i);
  return 0;
}
// The number passes through int, so the accepted range is 0 to 2147483647 and not the full
// unsigned range.
int32_t DeserializeUInt(const ucs2string& text, reAny& out) {
  reAny v;
  if (PropertyCatalogue::DeserializeInt(text, v) < 0) return -1;
  int i = any_cast<int>(v);
  if (i < 0) return -1;
  out = static_cast<unsigned int>(i);
  return 0;
}
int32_t DeserializeTargetMode(const ucs2string& text, reAny& out) {
  if (text.view() == u"QUICK")
    out = reDataIteration::QUICK;
  else if (text.view() == u"ALL")
    out = reDataIteration::ALL;
  else
    return -1;
  return 0;
}

// Fills the catalogue during static initialization. An id that is already there is kept, so if the
// style table ran first, the entry for 52 below is skipped.
const bool g_blockProperties = [] {
  using D = std::function<int32_t(const ucs2string&, reAny&)>;
  auto add = [](int32_t id, const char16_t* name, const char* kind, D d) {
    if (!PropertyCatalogue::Find(id)) PropertyCatalogue::Add({id, name, kind, std::move(d)});
  };
  // There is no deserializer for this one: the stored function is empty and has to be tested
  // before it is called.
  add(1, u"alerters", "alerters", nullptr);
  add(15, u"border-bottom-color", "color", &PropertyCatalogue::DeserializeColor);
  add(16, u"border-bottom-style", "borderstyle", &DeserializeBorderStyle);
  add(17, u"border-bottom-width", "int", &PropertyCatalogue::DeserializeInt);
  add(18, u"border-left-color", "color", &PropertyCatalogue::DeserializeColor);
  add(19, u"border-left-style", "borderstyle", &DeserializeBorderStyle);
  add(20, u"border-left-width", "int", &PropertyCatalogue::DeserializeInt);
  add(21, u"border-right-color", "color", &PropertyCatalogue::DeserializeColor);
  add(22, u"border-right-style", "borderstyle", &DeserializeBorderStyle);
  add(23, u"border-right-width", "int", &PropertyCatalogue::DeserializeInt);
  add(24, u"border-top-color", "color", &PropertyCatalogue::DeserializeColor);
  add(25, u"border-top-style", "borderstyle", &DeserializeBorderStyle);
  add(26, u"border-top-width", "int", &PropertyCatalogue::DeserializeInt);
  add(36, u"content", "content", &DeserializeContent);
  add(46, u"dup-h-break", "ushort", &DeserializeUShort);
  add(47, u"dup-type", "duplicate", &DeserializeDuplicate);
  add(48, u"dup-v-break", "ushort", &DeserializeUShort);
  add(52, u"font-size", "int", &PropertyCatalogue::DeserializeInt);
  add(53, u"font-orientation", "int", &DeserializeOrientation);
  add(70, u"name", "label", &DeserializeLabel);
  add(85, u"records-horizontal", "uint", &DeserializeUInt);
  add(86, u"records-vertical", "uint", &DeserializeUInt);
  add(90, u"page-target-mode", "targetmode", &DeserializeTargetMode);
  add(112, u"x", "int", &PropertyCatalogue::DeserializeInt);
  add(113, u"y", "int", &PropertyCatalogue::DeserializeInt);
  return true;
}();

}  // namespace
}  // namespace reengine
