// Resource objects: the font factory with its alias managers and logical fonts, media objects,
// and the skin manager with its skins.
#include "reengine/resources.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "ver18e/utf.h"
#include "vplib/registry.h"

namespace reengine {

namespace {

// Builds the font, media and skin objects whose contents can be dumped as text. A changing call
// normally passes its operation name and argument text to enter first and goes on only when the
// result is zero. It then stores typed state for the lookups and, beside it, string fields or
// child records for the dump. Skins differ in holding their value fields back until settleFields.
// Callers reach the objects through the font factory and the skin manager, which InstallResources
// registers by class id, or through NewMediaSpec.
std::string Quoted(const ucs2string& s) {
  // A null string reads as the bare word null and an empty one as a pair of quotes, so the dump
  // keeps them apart although they compare alike.
  if (s.is_null()) return std::string("null");
  const std::u16string_view text = s.view();
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  ver18e::AppendUtf16AsUtf8(text.data(), text.size(), out);
  out.push_back('"');
  return out;
}

// A plain record object of the dump (an alias, a family, a property).
class RecordObject final : public SpecObject, public izuDumpable {
 public:
  explicit RecordObject(const char* kind) : SpecObject(kind, reNode::Unknown) {
    // The casts matter: with several bases, the pointer handed out for an interface must be that
    // of the matching base, not of the object as a whole.
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<izuDumpable*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL
};

// Hangs a small record under the owner in the given role, one field per pair. If a key is
// repeated, the later value replaces the earlier.
void AddRecord(SpecObject& owner, const std::string& role, const char* kind,
               std::initializer_list<std::pair<const char*, std::string>> values) {
  auto* r = new RecordObject(kind);
  for (const auto& [k, v] : values) r->fields[k] = v;
  // The owner has to take its reference before the creating one is released below; the other way
  // round the record would be destroyed before it was attached.
  owner.addChild(role, static_cast<izuDumpable*>(r));
  r->release();  // the owner holds it now
}

// Joins the three parts with slashes: logical A, no physical name and style 1 give "A"/null/1.
std::string VariantText(const FontVariant& v) {
  return Quoted(v.logical) + "/" + Quoted(v.physical) + "/" + std::to_string(v.style);
}

// ---- fonts ----

class LogicalFont final : public SpecObject, public ireLogicalFont, public izuDumpable {
 public:
  LogicalFont() : SpecObject("LOGICALFONT", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      // izuUnknown and ireLogicalFont lead to the same base pointer, so a caller asking for either
      // sees one address.
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireLogicalFont*>(this));
      t.add(this, izu_iid_of<ireLogicalFont>(), static_cast<ireLogicalFont*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  int32_t SetFamily(const FontFamilyRecord& f) override {
    // Zero from enter means carry on. A negative status goes back to the caller as the failure, a
    // positive one ends the call as a success that stores nothing. The other setters here follow
    // the same pattern.
    if (int32_t st = enter("ireLogicalFont::SetFamily", [&] {
          std::string a = Quoted(f.platform) + "," + Quoted(f.name);
          for (const FontVariant& v : f.variants) a += "," + VariantText(v);
          return a;
        }))
      return st < 0 ? st : 0;
    // An earlier family for the same platform is not removed; FindFamily walks from the back, so
    // the newest one is found while the dump shows them all.
    m_families.push_back(f);
    AddRecord(*this, "family", "FONTFAMILY",
              {{"platform", Quoted(f.platform)},
               {"name", Quoted(f.name)},
               {"0.regular", VariantText(f.variants[0])},
               {"1.bold", VariantText(f.variants[1])},
               {"2.italic", VariantText(f.variants[2])},
               {"3.bolditalic", VariantText(f.variants[3])}});
    return 0;
  }
  int32_t AddAlias(const ucs2string& platform, const ucs2string& name) override {
    if (int32_t st = enter("ireLogicalFont::AddAlias",
                           [&] { return Quoted(platform) + "," + Quoted(name); }))
      return st < 0 ? st : 0;
    // A second alias for a platform is stored too, but FindAlias keeps answering with the first.
    m_aliases.emplace_back(platform, name);
    AddRecord(*this, "alias", "FONTALIAS",
              {{"platform", Quoted(platform)}, {"name", Quoted(name)}});
    return 0;
  }
  int32_t SetName(const ucs2string& name) override {
    if (int32_t st = enter("ireLogicalFont::SetName", [&] { return Quoted(name); }))
      return st < 0 ? st : 0;
    // The member serves GetName and the field serves the dump, so both must change together. A new
    // name replaces the old one in both.
    m_name = name;
    fields[RE_NAME("name")] = Quoted(name);
    return 0;
  }
  ucs2string GetName() override { return m_name; }
  // Walks in the order of adding, so the oldest alias of a platform wins. When none matches, out
  // keeps what it held.
  bool FindAlias(const ucs2string& platform, ucs2string& out) override {
    for (const auto& [p, n] : m_aliases)
      if (p == platform) {
        out = n;
        return true;
      }
    return false;
  }
  // Walks backwards, so the family set last for a platform wins, the reverse of FindAlias. When
  // none matches, out is left as it was.
  bool FindFamily(const ucs2string& platform, FontFamilyRecord& out) override {
    for (auto it = m_families.rbegin(); it != m_families.rend(); ++it)
      if (it->platform == platform) {
        out = *it;
        return true;
      }
    return false;
  }

 private:
  // Stays null until SetName stores a name, which lets an unnamed font show up as null when it is
  // added to a manager.
  ucs2string m_name = ucs2string::null_string();
  std::vector<std::pair<ucs2string, ucs2string>> m_aliases;
  std::vector<FontFamilyRecord> m_families;
};

// Keeps no list of its own: the fonts are the children in the role "font", and counting and
// finding both go through that role. A font added under another role would be invisible to them.
class FontAliasManager final : public SpecObject,
                               public ireFontAliasManager,
                               public itqXmlElement,
                               public izuDumpable {
 public:
  FontAliasManager() : SpecObject("FONTALIASMANAGER", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireFontAliasManager*>(this));
      t.add(this, izu_iid_of<ireFontAliasManager>(), static_cast<ireFontAliasManager*>(this));
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  int32_t AddLogicalFont(const izu_ptr<ireLogicalFont>& font) override {
    if (int32_t st = enter("ireFontAliasManager::AddLogicalFont",
                           [&] { return font ? Quoted(font->GetName()) : std::string("none"); }))
      return st < 0 ? st : 0;
    // Tested after enter, so the attempt has already gone through it with the text none, and a
    // nonzero status from there takes precedence over this error.
    if (!font) return IZU_E_NULLPOINTER;
    addChild(RE_NAME("font"), font.get());
    return 0;
  }
  uint32_t GetLogicalFontCount() override {
    return static_cast<uint32_t>(countChildren(RE_NAME("font")));
  }
  int32_t FindLogicalFont(const ucs2string& name, izu_ptr<ireLogicalFont>& out) override {
    // Cleared first, so a failed search leaves an empty pointer and not the font of an earlier
    // call.
    out.release();
    for (size_t i = 0, n = countChildren(RE_NAME("font")); i < n; ++i) {
      // Declared inside the loop so that each turn starts with an empty pointer and gives back the
      // reference taken in the turn before.
      izu_ptr<ireLogicalFont> f;
      // A child that does not answer for ireLogicalFont is passed over without ending the search.
      // Of two fonts with equal names, the one at the lower index is returned.
      if (izu_QueryInto(childAt(RE_NAME("font"), i), izu_IdOf<ireLogicalFont>(), f) >= 0 && f &&
          f->GetName() == name) {
        out = f;
        return 0;
      }
    }
    return IZU_E_FAIL;
  }
};

// Both creating methods run through make, so they treat the status from enter and the out pointer
// in the same way.
class FontFactory final : public SpecObject, public ireFontFactory, public izuDumpable {
 public:
  FontFactory() : SpecObject("FONTFACTORY", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireFontFactory*>(this));
      t.add(this, izu_iid_of<ireFontFactory>(), static_cast<ireFontFactory*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  template <class I, class Make>
  int32_t make(const char* op, izu_ptr<I>& out, Make&& mk) {
    // Emptied before anything can fail, so the caller never mistakes an old object for a new one.
    out.release();
    int32_t st = enter(op);
    if (st < 0) return st;
    if (st > 0) return 0;  // success without an object
    // The maker runs only once the status is known to be zero, so a refused call builds nothing.
    // attach takes over the reference the new object starts with, hence no release here.
    out.attach(static_cast<I*>(mk()));
    return 0;
  }
  int32_t CreateFontAliasManager(izu_ptr<ireFontAliasManager>& out) override {
    return make("ireFontFactory::CreateFontAliasManager", out, [] { return new FontAliasManager; });
  }
  int32_t CreateLogicalFont(izu_ptr<ireLogicalFont>& out) override {
    return make("ireFontFactory::CreateLogicalFont", out, [] { return new LogicalFont; });
  }
};

// ---- media ----

class MediaSpec final : public SpecObject,
                        public ireMediaSpec,
                        public itqXmlElement,
                        public izuDumpable {
 public:
  MediaSpec() : SpecObject("MEDIA", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireMediaSpec*>(this));
      t.add(this, izu_iid_of<ireMediaSpec>(), static_cast<ireMediaSpec*>(this));
      t.add(this, izu_iid_of<itqXmlElement>(), static_cast<itqXmlElement*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  uint32_t GetPropertyCount() override { return static_cast<uint32_t>(m_properties.size()); }
  // An index past the end gives a null string, so a caller can tell it from a property whose name
  // is empty.
  ucs2string GetPropertyName(uint32_t i) override {
    return i < m_properties.size() ? m_properties[i].first : ucs2string::null_string();
  }
  ucs2string GetPropertyValue(uint32_t i) override {
    return i < m_properties.size() ? m_properties[i].second : ucs2string::null_string();
  }
  int32_t SetProperty(const ucs2string& name, const ucs2string& value) override {
    if (int32_t st =
            enter("ireMediaSpec::SetProperty", [&] { return Quoted(name) + "," + Quoted(value); }))
      return st < 0 ? st : 0;
    // Appends without looking for the name: setting the same name twice gives a count of 2 and two
    // PROPERTY records, in the order of the calls.
    m_properties.emplace_back(name, value);
    AddRecord(*this, "property", "PROPERTY", {{"name", Quoted(name)}, {"value", Quoted(value)}});
    return 0;
  }

 private:
  std::vector<std::pair<ucs2string, ucs2string>> m_properties;
};

// ---- skins ----

using VirEzi::ReportSpec::ireSkin;
using VirEzi::ReportSpec::ireSkinManager;
using VirEzi::ReportSpec::reSkinValues;

// Holds named values in one of two forms: the first map exactly as it was handed over, or a sorted
// run with a side map for newcomers. Text fields are costly to build, so a value mostly carries
// just a setting number until settleFields writes its field.
class Skin final : public SpecObject, public ireSkin, public izuDumpable {
 public:
  explicit Skin(const ucs2string& name) : SpecObject("SKIN", reNode::Unknown), m_name(name) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireSkin*>(this));
      t.add(this, izu_iid_of<ireSkin>(), static_cast<ireSkin*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
  }
  RE_UNKNOWN_IMPL

  ucs2string GetName() override { return m_name; }
  using ireSkin::SetValues;
  // Takes the contents of the caller's map: after a completed call the map is empty. When enter
  // stops the call, the map is left untouched.
  int32_t SetValues(reSkinValues& values) override {
    if (int32_t st = enter("ireSkin::SetValues", [&] {
          std::string a;
          // Gives pairs such as "a"="1","b"="2", in the map's own order.
          for (const auto& [k, v] : values)
            a += (a.empty() ? "" : ",") + Quoted(k) + "=" + Quoted(v);
          return a;
        }))
      return st < 0 ? st : 0;
    if (m_fresh.empty() && m_values.empty() && m_later.empty()) {
      // The first values are kept as they came, set in name order.
      m_fresh.swap(values);
      // Reserves one setting number per value. With m_sets at 0 and three values, m_freshAt
      // becomes 1, the values stand for 1 to 3, and the next value set gets 4.
      m_freshAt = m_sets + 1;
      m_sets += m_fresh.size();
      // Only the first name of a map can be empty (null and empty compare alike).
      if (!m_fresh.empty() && m_fresh.begin()->first.empty())
        fields["value " + Quoted(m_fresh.begin()->first)] = Quoted(m_fresh.begin()->second);
      return 0;
    }
    // From here on a second batch has arrived, so the first one must be in the run; both branches
    // below look for old values there.
    unpack();
    // With 100 values in the run, up to 12 new ones take this branch (96 is less than 100), while
    // 13 (104) go to the merge.
    if (values.size() * 8 < m_values.size()) {
      // A few values into many: each found by halving, a new one kept aside until those
      // aside outnumber the rest.
      for (auto& [k, v] : values) {
        // Looks in the run and among those set aside, so a name never ends up in both.
        Value* slot = find(k);
        if (slot)
          slot->text = std::move(v);
        else
          slot = &m_later.try_emplace(k, k, std::move(v)).first->second;
        setAt(*slot, k);
      }
      values.clear();
      if (m_later.size() > m_values.size()) foldLater();
      return 0;
    }
    // Both runs are in name order: merged in one pass.
    foldLater();
    // The reserved size is the upper bound, reached when no name is shared. Merging b=9, c=7 into
    // a=1, c=3 moves a over, adds b, and gives c the text 7.
    std::vector<Value> merged;
    merged.reserve(m_values.size() + values.size());
    auto old = m_values.begin();
    for (auto& [k, v] : values) {
      for (; old != m_values.end() && old->name.compare(k) < 0; ++old)
        merged.push_back(std::move(*old));
      if (old != m_values.end() && old->name.compare(k) == 0) {
        // The old entry is moved over and only its text replaced, so the name stays spelled as it
        // was first set.
        merged.push_back(std::move(*old++));
        merged.back().text = std::move(v);
      } else {
        merged.emplace_back(k, std::move(v));
      }
      // Passes the name as given, not the stored one, since a null and an empty name share a value
      // but need different fields. Marking in the loop also makes name order the setting order
      // within a batch.
      setAt(merged.back(), k);
    }
    for (; old != m_values.end(); ++old) merged.push_back(std::move(*old));
    m_values.swap(merged);
    values.clear();
    return 0;
  }
  // Brings the fields up to date with the values. Calling it again is cheap: the name is written
  // once, and values already written carry no setting number.
  void settleFields() override {
    if (!m_nameWritten) {
      fields[RE_NAME("name")] = Quoted(m_name);
      m_nameWritten = true;
    }
    writeValues();
  }
  bool GetValue(const ucs2string& name, ucs2string& out) override {
    // While the first map is held, the run and the side map are empty, so a miss here is final. On
    // a miss, out is not changed.
    if (!m_fresh.empty()) {
      auto it = m_fresh.find(name);
      if (it == m_fresh.end()) return false;
      out = it->second;
      return true;
    }
    const Value* value = find(name);
    if (!value) return false;
    out = value->text;
    return true;
  }

 private:
  struct Value {
    Value(const ucs2string& n, ucs2string&& t) : name(n), text(std::move(t)) {}
    ucs2string name;  // as first set
    ucs2string text;
    uint64_t setAt = 0;  // when last set, while its field is unwritten; 0 once written
  };
  // The pointer returned goes stale once the run is rebuilt, so use it before the next merge or
  // fold.
  Value* find(const ucs2string& name) {
    auto it =
        std::lower_bound(m_values.begin(), m_values.end(), name,
                         [](const Value& e, const ucs2string& n) { return e.name.compare(n) < 0; });
    if (it != m_values.end() && it->name.compare(name) == 0) return &*it;
    auto later = m_later.find(name);
    return later != m_later.end() ? &later->second : nullptr;
  }
  // Takes the first values into the run, with their setting order.
  void unpack() {
    if (m_fresh.empty()) return;
    m_values.reserve(m_fresh.size());
    // Follows the numbers reserved when the map was taken, one per entry, whether or not the entry
    // still needs its field.
    uint64_t at = m_freshAt;
    for (auto& [name, text] : m_fresh) {
      Value& value = m_values.emplace_back(name, std::move(text));
      // An empty name had its field written on arrival, and m_freshAt is 0 once the others are
      // written, so both cases get 0. Starting at 1, the names "", a and b receive 0, 2 and 3.
      value.setAt = m_freshAt && !name.empty() ? at : 0;
      ++at;
    }
    m_fresh.clear();
    m_freshAt = 0;
  }
  // Takes the values kept aside into the run.
  void foldLater() {
    if (m_later.empty()) return;
    std::vector<Value> merged;
    merged.reserve(m_values.size() + m_later.size());
    auto old = m_values.begin();
    for (auto& [name, value] : m_later) {
      for (; old != m_values.end() && old->name.compare(name) < 0; ++old)
        merged.push_back(std::move(*old));
      // No test for equal names is needed, because m_later holds none that are in the run. The
      // setting number moves along with the value, so a field still waiting is not lost.
      merged.push_back(std::move(value));
    }
    for (; old != m_values.end(); ++old) merged.push_back(std::move(*old));
    m_values.swap(merged);
    m_later.clear();
  }
  // Marks a value just set (with the name as given) for its field.
  void setAt(Value& value, const ucs2string& given) {
    // Counts up before storing, so a real setting number is at least 1 and 0 can stand for already
    // written.
    if (!given.empty())
      value.setAt = ++m_sets;
    else
      writeNow(value, given);
  }
  // A null and an empty name are one value but two fields: written at once, as given.
  void writeNow(Value& value, const ucs2string& given) {
    // A null name fills the field value null and an empty one value "", both with the text of the
    // one shared value.
    fields["value " + Quoted(given)] = Quoted(value.text);
    value.setAt = 0;
  }
  // The value fields, written in setting order (names that read alike after conversion end
  // with the value set last).
  void writeValues() {
    if (!m_fresh.empty()) {  // the only values: their setting order is their name order
      if (m_freshAt)
        for (const auto& [name, text] : m_fresh)
          if (!name.empty()) fields["value " + Quoted(name)] = Quoted(text);
      m_freshAt = 0;
      return;
    }
    // Pointers are enough here, as nothing is added to or moved within the run or the side map
    // until they have been used.
    std::vector<Value*> unwritten;
    for (Value& e : m_values)
      if (e.setAt) unwritten.push_back(&e);
    for (auto& [name, e] : m_later)
      if (e.setAt) unwritten.push_back(&e);
    // Setting numbers are never shared by two values, so the order is fully determined and the
    // sort need not be stable.
    std::sort(unwritten.begin(), unwritten.end(),
              [](const Value* a, const Value* b) { return a->setAt < b->setAt; });
    for (Value* e : unwritten) {
      fields["value " + Quoted(e->name)] = Quoted(e->text);
      e->setAt = 0;
    }
  }
  ucs2string m_name;
  bool m_nameWritten = false;  // its field, written with the first dump
  // The first values given, while no others came (m_values and m_later are empty then); set at
  // m_freshAt onwards in name order, 0 once written.
  reSkinValues m_fresh;
  uint64_t m_freshAt = 0;
  std::vector<Value> m_values;          // in name order
  std::map<ucs2string, Value> m_later;  // names not in m_values
  // The highest setting number handed out so far; it only grows, so a later setting sorts after
  // all earlier ones.
  uint64_t m_sets = 0;
};

// Skins are owned as children, looked up through m_byName and numbered through m_order. A skin has
// to be entered in all three, which Make does, except that GetSkin fills in the map entry itself.
class SkinManager final : public SpecObject, public ireSkinManager, public izuDumpable {
 public:
  SkinManager() : SpecObject("SKINMANAGER", reNode::Unknown) {
    shareAnswers([this](AnswerTable& t) {
      t.add(this, izu_iid_of<izuUnknown>(), static_cast<ireSkinManager*>(this));
      t.add(this, izu_iid_of<ireSkinManager>(), static_cast<ireSkinManager*>(this));
      t.add(this, izu_iid_of<izuDumpable>(), static_cast<izuDumpable*>(this));
    });
    // Most names looked up are new: with few entries per bucket, such a look-up rarely
    // reads an entry.
    m_byName.max_load_factor(0.25f);
  }
  RE_UNKNOWN_IMPL

  uint32_t GetSkinCount() override { return static_cast<uint32_t>(m_order.size()); }
  // Returns a borrowed pointer without adding a reference; an index past the end gives null.
  ireSkin* GetSkinAt(uint32_t index) override {
    return index < m_order.size() ? m_order[index] : nullptr;
  }
  bool AddSkin(const ucs2string& name) override {
    // False means the name is taken. A null and an empty name count as the same one.
    if (m_byName.count(name)) return false;
    Make(name);
    return true;
  }
  ireSkin* GetSkin(const ucs2string& name) override {
    int32_t st = enter("ireSkinManager::GetSkin", [&] { return Quoted(name); });
    // There is no status to return, so a failure and a success without an object both come out as
    // null.
    if (st != 0) return nullptr;
    if (!m_createOnDemand) {
      auto it = m_byName.find(name);
      return it != m_byName.end() ? it->second : nullptr;
    }
    // One look-up finds the skin or the place of a new one.
    auto [it, added] = m_byName.try_emplace(name, nullptr);
    if (added) {
      try {
        // The entry already exists with a null pointer, so Make is told not to enter the skin
        // again.
        it->second = Make(name, false);
      } catch (...) {
        // Without this the null entry would stay, and later calls would take the name as known and
        // return null. The iterator is still good because Make left the map alone.
        m_byName.erase(it);
        throw;
      }
    }
    return it->second;
  }
  void SetCreateOnDemand(bool on) override { m_createOnDemand = on; }

 private:
  // A new skin, entered by name unless the caller enters it.
  ireSkin* Make(const ucs2string& name, bool enter = true) {
    auto* s = new Skin(name);
    // As with the records, the child reference is taken before the creating one is released; the
    // pointer kept afterwards lives as long as the child does.
    addChild(RE_NAME("skin"), static_cast<ireSkin*>(s));  // the manager's reference
    s->release();
    if (enter) m_byName[name] = s;
    m_order.push_back(s);
    return s;
  }
  bool m_createOnDemand = true;
  // Names as the strings compare them: a null name is the empty one.
  struct NameHash {
    size_t operator()(const ucs2string& s) const {
      // Hashes the same view that NameEqual compares, so names that are equal land in the same
      // bucket. Change the two together.
      return std::hash<std::u16string_view>()(s.view());
    }
  };
  struct NameEqual {
    bool operator()(const ucs2string& a, const ucs2string& b) const { return a.view() == b.view(); }
  };
  std::unordered_map<ucs2string, ireSkin*, NameHash, NameEqual>
      m_byName;  // borrowed from the children
  // In order of creation and only ever appended to, so a skin keeps its index.
  std::vector<ireSkin*> m_order;
};

}  // namespace

// The caller receives the object with its creating reference and has to release it or hand it to a
// pointer that does.
ireMediaSpec* NewMediaSpec() { return new MediaSpec; }

// Ties the two class ids to makers. Each maker builds a new object per call, so two requests for a
// skin manager share no skins.
void InstallResources() {
  vplib::RegisterClass("CLSID_RE_FONTFACTORY", [](izu_ptr<izuUnknown>& out) -> int32_t {
    out.attach(static_cast<ireFontFactory*>(new FontFactory));
    return 0;
  });
  vplib::RegisterClass("CLSID_RE_SKINMANAGER", [](izu_ptr<izuUnknown>& out) -> int32_t {
    out.attach(static_cast<ireSkinManager*>(new SkinManager));
    return 0;
  });
}

}  // namespace reengine
