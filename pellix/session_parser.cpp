// SessionParser: the ordered steps of a session file, Session with its Step children.
#include "classes.h"
#include "dom.h"
#include "object.h"
#include <pellix/pellix.h>
#include "text.h"

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace pellix {

namespace {

constexpr const char16_t* kChildren = u"./*";

// The names of Session's element children folded as the uniqueness test folds them, so that the
// test needs no scan.  It is filled by one scan of the children when first needed and kept exact
// by every edit that succeeds; an edit that fails or ends half-way drops it, and the next test
// scans again.  Its edits never throw: one that cannot be recorded drops the index.
class StepNameIndex {
 public:
  bool Valid() const { return state_ == kValid; }
  void Invalidate() noexcept {
    state_ = kStale;
    entries_.clear();
    slots_.clear();
    unnamed_ = 0;
  }
  // Starts filling a fresh index; `Complete` makes it valid unless an addition failed.
  void Begin() noexcept {
    Invalidate();
    state_ = kFilling;
  }
  void Complete() noexcept {
    if (state_ == kFilling) state_ = kValid;
  }
  void AddUnnamed() noexcept {
    if (state_ != kStale) ++unnamed_;
  }
  void Add(std::u16string_view name) noexcept {
    if (state_ == kStale) return;
    try {
      const uint32_t hash = HashName(name);
      if (const size_t at = Find(name, hash); at != kNone) {
        ++entries_[EntryOf(slots_[at])].count;
        return;
      }
      if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow();
      entries_.push_back(Entry{Key(name), 1});
      Place(hash, entries_.size() - 1);
    } catch (...) {
      Invalidate();
    }
  }
  void Remove(std::u16string_view name) noexcept {
    if (state_ != kValid) return;
    const size_t at = Find(name, HashName(name));
    if (at == kNone) return Invalidate();
    const size_t entry = EntryOf(slots_[at]);
    if (--entries_[entry].count == 0) Erase(at, entry);
  }
  // Valid index only: no child lacks a Name and none carries `name` folded.
  bool Free(std::u16string_view name) const {
    return unnamed_ == 0 && Find(name, HashName(name)) == kNone;
  }

 private:
  enum State { kStale, kFilling, kValid };

  // A name is kept folded in one narrow string, so that the short names most steps carry fit
  // in the string's own storage: as bytes when every unit is below 0x80, else as a 0xFF mark
  // (never an ASCII byte) followed by each unit's two bytes, high byte first.
  static constexpr char kWideMark = '\xFF';
  static std::string Key(std::u16string_view name) {
    std::string key;
    bool ascii = true;
    for (char16_t c : name) ascii = ascii && c < 0x80;
    if (ascii) {
      key.resize(name.size());
      for (size_t i = 0; i < name.size(); ++i) key[i] = static_cast<char>(FoldAscii(name[i]));
      return key;
    }
    key.reserve(1 + 2 * name.size());
    key.push_back(kWideMark);
    for (char16_t c : name) {
      const char16_t folded = FoldAscii(c);
      key.push_back(static_cast<char>(folded >> 8));
      key.push_back(static_cast<char>(folded & 0xFF));
    }
    return key;
  }
  static bool Wide(std::string_view key) { return !key.empty() && key[0] == kWideMark; }
  static char16_t WideUnit(std::string_view key, size_t i) {
    return char16_t(static_cast<unsigned char>(key[1 + 2 * i]) << 8 |
                    static_cast<unsigned char>(key[2 + 2 * i]));
  }

  // The hash of a name (A-Z folded as it goes) and of a kept key: the same for a name and its
  // key, so that a name is looked up as it is written.  The table places a name by the low bits
  // of its hash, which the high bits are folded into (alone, they would depend only on the low
  // bits of each unit).
  static constexpr uint64_t kBasis = 14695981039346656037ull, kPrime = 1099511628211ull;
  static uint32_t Mix(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
  static uint32_t HashName(std::u16string_view name) {
    uint64_t h = kBasis;
    for (char16_t c : name) h = (h ^ FoldAscii(c)) * kPrime;
    return Mix(h);
  }
  static uint32_t HashKey(std::string_view key) {
    uint64_t h = kBasis;
    if (Wide(key)) {
      for (size_t i = 0, n = (key.size() - 1) / 2; i < n; ++i) h = (h ^ WideUnit(key, i)) * kPrime;
    } else {
      for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
    }
    return Mix(h);
  }
  // `key` is the key of `name`.
  static bool Matches(std::string_view key, std::u16string_view name) {
    if (Wide(key)) {
      if (key.size() != 1 + 2 * name.size()) return false;
      for (size_t i = 0; i < name.size(); ++i)
        if (WideUnit(key, i) != FoldAscii(name[i])) return false;
      return true;
    }
    if (key.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (FoldAscii(name[i]) != static_cast<unsigned char>(key[i])) return false;
    return true;
  }

  // The names sit in one array, in no order; an open-addressing table of slots finds them.  A
  // slot holds its name's hash beside the place of its entry (plus one; zero is an empty slot),
  // so that a probe reads the slot array alone until the hash matches, and growing the table
  // places the slots again without reading a name.
  struct Entry {
    std::string key;  // the folded name (see Key)
    LONG count;       // children carrying it
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static uint64_t SlotOf(uint32_t hash, size_t entry) { return uint64_t{hash} << 32 | (entry + 1); }
  static uint32_t HashOf(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
  static size_t EntryOf(uint64_t slot) { return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1; }
  size_t Mask() const { return slots_.size() - 1; }

  // The slot of `name` (whose hash is `hash`), or kNone.
  size_t Find(std::u16string_view name, uint32_t hash) const {
    if (slots_.empty()) return kNone;
    for (size_t at = hash & Mask();; at = (at + 1) & Mask()) {
      const uint64_t slot = slots_[at];
      if (slot == 0) return kNone;
      if (HashOf(slot) == hash && Matches(entries_[EntryOf(slot)].key, name)) return at;
    }
  }
  // Puts `entry` (whose hash is `hash`) in the first empty slot from its own.
  void Place(uint32_t hash, size_t entry) {
    size_t at = hash & Mask();
    while (slots_[at] != 0) at = (at + 1) & Mask();
    slots_[at] = SlotOf(hash, entry);
  }
  // Doubles the slots (16 at first) and places every entry again from the hashes they keep.
  void Grow() {
    std::vector<uint64_t> old(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    old.swap(slots_);
    for (const uint64_t slot : old)
      if (slot != 0) Place(HashOf(slot), EntryOf(slot));
  }
  // Empties the slot `at` of `entry`, and moves the last entry into the place of `entry`.  A
  // later slot of the run whose probe passes the gap moves into it, so that every probe still
  // reaches its slot.
  void Erase(size_t at, size_t entry) noexcept {
    for (size_t next = (at + 1) & Mask(); slots_[next] != 0; next = (next + 1) & Mask()) {
      const size_t home = HashOf(slots_[next]) & Mask();
      // The probe of `next` passes `at` when `at` lies between its own place and `next`.
      if (((next - home) & Mask()) >= ((next - at) & Mask())) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at] = 0;
    const size_t last = entries_.size() - 1;
    if (entry != last) {
      const uint32_t hash = HashKey(entries_[last].key);
      size_t from = hash & Mask();
      while (slots_[from] != SlotOf(hash, last)) from = (from + 1) & Mask();
      slots_[from] = SlotOf(hash, entry);
      entries_[entry] = std::move(entries_[last]);
    }
    entries_.pop_back();
  }

  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;  // a power of two of them, at most three quarters in use
  LONG unnamed_ = 0;             // children without a Name
  State state_ = kStale;
};

class SessionParser final : public ParserObject<SessionParser, ISessionParser> {
 public:
  HRESULT FinalConstruct() {
    CoInitialize(nullptr);
    CreateEngineDocument(m_document);
    if (!m_document) return E_OUTOFMEMORY;  // a session parser always starts with a session
    CreateDefaultSession();
    HoldModule();
    return S_OK;
  }

  static std::span<const win::DispMember> DispatchMembers() {
    using D = win::DispTable<SessionParser>;
    using T = SessionParser;
    static const win::DispMember members[] = {
        D::method<&T::Load>(u"Load", 1, {}, u"method Load"),
        D::method<&T::Save>(u"Save", 2, {}, u"method Save"),
        D::method<&T::GetNumSteps>(u"GetNumSteps", 3, win::retval, {}, u"method GetNumSteps"),
        D::method<&T::GetStepNameByIndex>(u"GetStepNameByIndex", 4, win::retval, {},
                                          u"method GetStepNameByIndex"),
        D::method<&T::GetStepByIndex>(u"GetStepByIndex", 5, {}, u"method GetStepByIndex"),
        D::method<&T::GetStepIndexByName>(u"GetStepIndexByName", 6, win::retval, {},
                                          u"method GetStepIndexByName"),
        D::method<&T::InsertStep>(u"InsertStep", 7, {}, u"method InsertStep"),
        D::method<&T::RemoveStep>(u"RemoveStep", 8, {}, u"method RemoveStep"),
        D::method<&T::ReorderStep>(u"ReorderStep", 9, {}, u"method ReorderStep"),
        D::method<&T::RenameStep>(u"RenameStep", 10, {}, u"method RenameStep"),
        D::method<&T::RemoveAll>(u"RemoveAll", 11, {}, u"method RemoveAll"),
        D::method<&T::IsStepNameUnique>(u"IsStepNameUnique", 12, win::retval, {},
                                        u"method IsStepNameUnique"),
        D::propget<&T::get_StepEnabled>(u"StepEnabled", 13, {}, u"property Enabled"),
        D::propput<&T::put_StepEnabled>(u"StepEnabled", 13, {}, u"property Enabled"),
        D::propget<&T::get_StepScenarioFilePath>(u"StepScenarioFilePath", 14, {},
                                                 u"property StepScenarioFilePath"),
        D::propput<&T::put_StepScenarioFilePath>(u"StepScenarioFilePath", 14, {},
                                                 u"property StepScenarioFilePath"),
        D::propget<&T::get_StepDescription>(u"StepDescription", 15, {},
                                            u"property StepDescription"),
        D::propput<&T::put_StepDescription>(u"StepDescription", 15, {},
                                            u"property StepDescription"),
        D::propget<&T::get_StepWarning>(u"StepWarning", 16, {}, u"property StepWarning"),
        D::propput<&T::put_StepWarning>(u"StepWarning", 16, {}, u"property StepWarning"),
        D::propget<&T::get_GoalType>(u"GoalType", 17, {}, u"property GoalType"),
        D::propput<&T::put_GoalType>(u"GoalType", 17, {}, u"property GoalType"),
        D::propget<&T::get_GoalValue>(u"GoalValue", 18, {}, u"property GoalValue"),
        D::propput<&T::put_GoalValue>(u"GoalValue", 18, {}, u"property GoalValue"),
        D::propget<&T::get_GlobalScenarioFilePath>(u"GlobalScenarioFilePath", 19, {},
                                                   u"property GlobalScenarioFilePath"),
        D::propput<&T::put_GlobalScenarioFilePath>(u"GlobalScenarioFilePath", 19, {},
                                                   u"property GlobalScenarioFilePath"),
        D::propget<&T::get_TopologyFilePath>(u"TopologyFilePath", 20, {},
                                             u"property TopologyFilePath"),
        D::propput<&T::put_TopologyFilePath>(u"TopologyFilePath", 20, {},
                                             u"property TopologyFilePath"),
        D::propget<&T::get_AlertFilePath>(u"AlertFilePath", 21, {}, u"property AlertFilePath"),
        D::propput<&T::put_AlertFilePath>(u"AlertFilePath", 21, {}, u"property AlertFilePath"),
    };
    return members;
  }
  static const char16_t* DispatchTypeName() { return u"ISessionParser"; }

  HRESULT Load(BSTR FileName) override {
    return Guarded([&] {
      m_names.Invalidate();
      return this->LoadDocument(FileName, u"Session");
    });
  }

  HRESULT Save(BSTR FileName) override {
    return Guarded([&]() -> HRESULT {
      if (!m_document) return E_POINTER;
      return SaveDocument(m_document.Get(), FileName);
    });
  }

  HRESULT GetNumSteps(LONG* pNumSteps) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !pNumSteps) return E_POINTER;
      ComPtr<IXMLDOMNodeList> children;
      HRESULT hr = SelectList(m_contextNode.Get(), kChildren, children);
      if (hr != S_OK) return hr;
      LONG count = 0;
      hr = ListLength(children.Get(), count);
      if (hr != S_OK) return hr;
      *pNumSteps = count;
      return S_OK;
    });
  }

  HRESULT GetStepNameByIndex(LONG StepIndex, BSTR* ppStepName) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !ppStepName) return E_POINTER;
      ComPtr<IXMLDOMNode> step;
      HRESULT hr = ChildAt(StepIndex, step);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> name;
      hr = AttributeNode(step.Get(), u"Name", name);
      if (hr != S_OK) return hr;
      return TextTo(name.Get(), ppStepName);
    });
  }

  HRESULT GetStepByIndex(LONG StepIndex, BSTR* ppStepName, LONG* bStepEnabled,
                         BSTR* ppScenarioFilePath) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !ppStepName || !bStepEnabled || !ppScenarioFilePath) return E_POINTER;
      ComPtr<IXMLDOMNode> step;
      HRESULT hr = ChildAt(StepIndex, step);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> attribute;
      hr = AttributeNode(step.Get(), u"Name", attribute);
      if (hr != S_OK) return hr;
      hr = TextTo(attribute.Get(), ppStepName);
      if (hr != S_OK) return hr;
      hr = AttributeNode(step.Get(), u"Enable", attribute);
      if (hr != S_OK) return hr;
      Bstr enable;
      hr = NodeText(attribute.Get(), enable);
      if (hr != S_OK) return hr;
      *bStepEnabled = EnableTextToFlag(enable.View());
      hr = AttributeNode(step.Get(), u"ScenarioFilePath", attribute);
      if (hr != S_OK) return hr;
      return TextTo(attribute.Get(), ppScenarioFilePath);
    });
  }

  HRESULT GetStepIndexByName(BSTR StepName, LONG* StepIndex) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !StepIndex) return E_POINTER;
      const std::u16string_view wanted = win::BstrView(StepName);
      ComPtr<IXMLDOMNodeList> children;
      HRESULT hr = SelectList(m_contextNode.Get(), kChildren, children);
      if (hr != S_OK) return hr;
      LONG count = 0;
      hr = ListLength(children.Get(), count);
      if (hr != S_OK) return hr;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        hr = ListItem(children.Get(), i, child);
        if (hr != S_OK) return hr;
        Bstr name;
        hr = AttributeText(child.Get(), u"Name", name);
        if (hr != S_OK) return hr;
        if (name.View() == wanted) {
          *StepIndex = i;
          return S_OK;
        }
      }
      *StepIndex = -1;
      return S_FALSE;
    });
  }

  HRESULT InsertStep(LONG Index, BSTR StepName, LONG Enable, BSTR ScenarioFilePath,
                     BSTR Description, BSTR Warning, BSTR GoalType, LONG GoalValue) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !m_document) return E_POINTER;
      HRESULT hr = StepNameFree(win::BstrView(StepName));
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> before;  // null: after the last child
      if (!IsAppendPosition(Index)) {
        hr = ChildAt(Index, before);
        if (hr != S_OK) return hr;
      }
      const StepAttributeNames& names = StepAttributeNames::Get();
      ComPtr<IXMLDOMElement> step;
      hr = m_document->createElement(names.step.Get(), step.Out());
      if (hr != S_OK) return hr;
      if (!step) return E_POINTER;
      char16_t digits[kLongestDecimal];
      const Bstr goal(std::u16string_view(digits, FormatDecimal(GoalValue, digits)));
      // The caller's texts go to the engine as they are (a null BSTR reads as empty there too).
      const BSTR values[] = {StepName,         (Enable != 0 ? names.enabled : names.disabled).Get(),
                             ScenarioFilePath, Description,
                             Warning,          GoalType,
                             goal.Get()};
      for (size_t i = 0; i < std::size(values); ++i) {
        hr = AttachAttribute(step.Get(), names.names[i].Get(), values[i]);
        if (hr != S_OK) return hr;
      }
      hr = InsertChild(step.Get(), before.Get());
      if (hr == S_OK)
        m_names.Add(win::BstrView(StepName));
      else
        m_names.Invalidate();
      return hr;
    });
  }

  HRESULT RemoveStep(BSTR StepName) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode) return E_POINTER;
      ComPtr<IXMLDOMNode> step;
      HRESULT hr = FindStepByName(win::BstrView(StepName), step);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> removed;
      if (m_contextNode->removeChild(step.Get(), removed.Out()) == S_OK)
        m_names.Remove(win::BstrView(StepName));
      else
        m_names.Invalidate();
      return S_OK;
    });
  }

  HRESULT ReorderStep(LONG OldStepIndex, LONG NewStepIndex) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode) return E_POINTER;
      ComPtr<IXMLDOMNodeList> children;
      HRESULT hr = SelectList(m_contextNode.Get(), kChildren, children);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> step;
      hr = ListItem(children.Get(), OldStepIndex, step);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> before;
      if (!IsAppendPosition(NewStepIndex)) {
        const int64_t reference =
            NewStepIndex < OldStepIndex ? int64_t(NewStepIndex) : int64_t(NewStepIndex) + 1;
        if (reference > INT32_MAX) return S_FALSE;
        hr = ListItem(children.Get(), static_cast<LONG>(reference), before);
        if (hr != S_OK) return hr;
      }
      ComPtr<IXMLDOMNode> removed;
      const bool taken = m_contextNode->removeChild(step.Get(), removed.Out()) == S_OK;
      hr = InsertChild(step.Get(), before.Get());
      if (!taken || hr != S_OK) m_names.Invalidate();
      return hr;
    });
  }

  HRESULT RenameStep(BSTR StepName, BSTR NewStepName) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode) return E_POINTER;
      HRESULT hr = StepNameFree(win::BstrView(NewStepName));
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> step;
      hr = FindStepByName(win::BstrView(StepName), step);
      if (hr != S_OK) return hr;
      ComPtr<IXMLDOMNode> name;
      hr = AttributeNode(step.Get(), u"Name", name);
      if (hr != S_OK) return hr;
      hr = SetNodeText(name.Get(), win::BstrView(NewStepName));
      if (hr == S_OK) {
        m_names.Remove(win::BstrView(StepName));
        m_names.Add(win::BstrView(NewStepName));
      } else {
        m_names.Invalidate();
      }
      return hr;
    });
  }

  HRESULT RemoveAll() override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode) return E_POINTER;
      m_names.Invalidate();
      for (;;) {
        ComPtr<IXMLDOMNode> child;
        HRESULT hr = m_contextNode->get_firstChild(child.Out());
        if (FAILED(hr)) return hr;
        if (hr != S_OK || !child) break;
        ComPtr<IXMLDOMNode> removed;
        hr = m_contextNode->removeChild(child.Get(), removed.Out());
        if (hr != S_OK) return hr;
      }
      m_names.Begin();
      m_names.Complete();  // no children left
      ComPtr<IXMLDOMElement> session;
      HRESULT hr = m_contextNode.Get()->QueryInterface(IID_IXMLDOMElement, session.OutVoid());
      if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !session)) return E_POINTER;
      if (hr != S_OK) return hr;
      hr = SetElementAttribute(session.Get(), u"GlobalScenarioFilePath", u"");
      if (hr != S_OK) return hr;
      return SetElementAttribute(session.Get(), u"TopologyFilePath", u"");
    });
  }

  HRESULT IsStepNameUnique(BSTR StepName, LONG* bUnique) override {
    return Guarded([&]() -> HRESULT {
      if (!m_contextNode || !bUnique) return E_POINTER;
      const HRESULT hr = StepNameFree(win::BstrView(StepName));
      if (FAILED(hr)) return hr;
      *bUnique = hr == S_OK ? 1 : 0;
      return S_OK;
    });
  }

  HRESULT get_StepEnabled(BSTR StepName, LONG* pVal) override {
    return Guarded([&] { return GetStepNumber(StepName, u"Enable", EnableTextToFlag, pVal); });
  }
  HRESULT put_StepEnabled(BSTR StepName, LONG newVal) override {
    return Guarded([&] { return SetStepAttribute(StepName, u"Enable", EnableFlagToText(newVal)); });
  }

  HRESULT get_GoalValue(BSTR StepName, LONG* pVal) override {
    return Guarded([&] { return GetStepNumber(StepName, u"GoalValue", ParseDecimal, pVal); });
  }
  HRESULT put_GoalValue(BSTR StepName, LONG newVal) override {
    return Guarded([&] { return SetStepAttribute(StepName, u"GoalValue", FormatDecimal(newVal)); });
  }

#define PELLIX_STEP_PROPERTY(Property, attribute)                                                 \
  HRESULT get_##Property(BSTR StepName, BSTR* pVal) override {                                    \
    return Guarded([&] { return GetStepAttribute(StepName, attribute, pVal); });                  \
  }                                                                                               \
  HRESULT put_##Property(BSTR StepName, BSTR newVal) override {                                   \
    return Guarded([&] { return SetStepAttribute(StepName, attribute, win::BstrView(newVal)); }); \
  }
  PELLIX_STEP_PROPERTY(StepScenarioFilePath, u"ScenarioFilePath")
  PELLIX_STEP_PROPERTY(StepDescription, u"Description")
  PELLIX_STEP_PROPERTY(StepWarning, u"Warning")
  PELLIX_STEP_PROPERTY(GoalType, u"GoalType")
#undef PELLIX_STEP_PROPERTY

#define PELLIX_SESSION_PROPERTY(Property, attribute)                                       \
  HRESULT get_##Property(BSTR* pVal) override {                                            \
    return Guarded([&] { return GetSessionAttribute(attribute, pVal); });                  \
  }                                                                                        \
  HRESULT put_##Property(BSTR newVal) override {                                           \
    return Guarded([&] { return SetSessionAttribute(attribute, win::BstrView(newVal)); }); \
  }
  PELLIX_SESSION_PROPERTY(GlobalScenarioFilePath, u"GlobalScenarioFilePath")
  PELLIX_SESSION_PROPERTY(TopologyFilePath, u"TopologyFilePath")
  PELLIX_SESSION_PROPERTY(AlertFilePath, u"AlertsFilePath")
#undef PELLIX_SESSION_PROPERTY

 private:
  static LONG EnableTextToFlag(std::u16string_view text) { return text == u"0" ? 0 : 1; }
  static std::u16string_view EnableFlagToText(LONG flag) { return flag != 0 ? u"1" : u"0"; }

  // The default document: one element Session with two empty attributes.
  HRESULT CreateDefaultSession() {
    return Guarded([&]() -> HRESULT {
      m_names.Invalidate();
      m_contextNode.Reset();
      ComPtr<IXMLDOMElement> session;
      HRESULT hr = CreateElement(u"Session", session);
      if (hr != S_OK) return hr;
      hr = session.Get()->QueryInterface(IID_IXMLDOMNode, m_contextNode.OutVoid());
      if (hr != S_OK) return hr;
      for (const char16_t* name : {u"GlobalScenarioFilePath", u"TopologyFilePath"}) {
        ComPtr<IXMLDOMAttribute> attribute;
        Bstr n{std::u16string_view(name)};
        hr = m_document->createAttribute(n.Get(), attribute.Out());
        if (hr != S_OK) return hr;
        if (!attribute) return E_POINTER;
        ComPtr<IXMLDOMAttribute> replaced;
        hr = session->setAttributeNode(attribute.Get(), replaced.Out());
        if (hr != S_OK) return hr;
      }
      ComPtr<IXMLDOMNode> appended;
      hr = m_document->appendChild(session.Get(), appended.Out());
      if (hr == S_OK) {
        m_names.Begin();
        m_names.Complete();  // a new session has no children
      }
      return hr;
    });
  }

  HRESULT CreateElement(std::u16string_view name, ComPtr<IXMLDOMElement>& out) {
    Bstr n(name);
    HRESULT hr = m_document->createElement(n.Get(), out.Out());
    if (hr != S_OK) return hr;
    return out ? S_OK : E_POINTER;
  }

  // The element name and attributes of a step, in the order InsertStep writes them, and the
  // two texts of Enable, made once.
  struct StepAttributeNames {
    Bstr step{std::u16string_view(u"Step")};
    Bstr names[7] = {Bstr(u"Name"),        Bstr(u"Enable"),  Bstr(u"ScenarioFilePath"),
                     Bstr(u"Description"), Bstr(u"Warning"), Bstr(u"GoalType"),
                     Bstr(u"GoalValue")};
    Bstr enabled{EnableFlagToText(1)}, disabled{EnableFlagToText(0)};
    static const StepAttributeNames& Get() {
      static const StepAttributeNames names;
      return names;
    }
  };

  // Creates attribute `name` holding a text node with `value` and attaches it to `element`.
  HRESULT AttachAttribute(IXMLDOMElement* element, BSTR name, BSTR value) {
    ComPtr<IXMLDOMAttribute> attribute;
    HRESULT hr = m_document->createAttribute(name, attribute.Out());
    if (hr != S_OK) return hr;
    if (!attribute) return E_POINTER;
    ComPtr<IXMLDOMText> text;
    hr = m_document->createTextNode(value, text.Out());
    if (hr != S_OK) return hr;
    if (!text) return E_POINTER;
    // Neither the appended text nor a replaced attribute is wanted back.
    hr = attribute->appendChild(text.Get(), nullptr);
    if (hr != S_OK) return hr;
    return element->setAttributeNode(attribute.Get(), nullptr);
  }

  HRESULT SetElementAttribute(IXMLDOMElement* element, const char16_t* name,
                              std::u16string_view value) {
    Bstr n{std::u16string_view(name)};
    VARIANT v;
    VariantInit(&v);
    v.bstrVal = Bstr(value).Detach();
    v.vt = VT_BSTR;
    HRESULT hr = element->setAttribute(n.Get(), v);
    VariantClear(&v);
    return hr;
  }

  // Inserts `node` into Session before `before`, or after the last child when it is null.
  HRESULT InsertChild(IXMLDOMNode* node, IXMLDOMNode* before) {
    if (!before) return m_contextNode->appendChild(node, nullptr);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_UNKNOWN;
    reference.punkVal = before;
    return m_contextNode->insertBefore(node, reference, nullptr);
  }

  HRESULT ChildAt(LONG index, ComPtr<IXMLDOMNode>& out) {
    ComPtr<IXMLDOMNodeList> children;
    HRESULT hr = SelectList(m_contextNode.Get(), kChildren, children);
    if (hr != S_OK) return hr;
    return ListItem(children.Get(), index, out);
  }

  // The first Step child whose Name equals `name` code unit for code unit.  The children are
  // scanned and compared here; the name never becomes part of a query.
  HRESULT FindStepByName(std::u16string_view name, ComPtr<IXMLDOMNode>& out) {
    ComPtr<IXMLDOMNodeList> steps;
    HRESULT hr = SelectList(m_contextNode.Get(), u"./Step", steps);
    if (hr != S_OK) return hr;
    LONG count = 0;
    hr = ListLength(steps.Get(), count);
    if (hr != S_OK) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> step;
      hr = ListItem(steps.Get(), i, step);
      if (hr != S_OK) return hr;
      Bstr text;
      hr = AttributeText(step.Get(), u"Name", text);
      if (FAILED(hr)) return hr;
      if (hr == S_OK && text.View() == name) {
        out = std::move(step);
        return S_OK;
      }
    }
    return S_FALSE;
  }

  HRESULT FindStepAttribute(BSTR stepName, const char16_t* attribute, ComPtr<IXMLDOMNode>& out) {
    ComPtr<IXMLDOMNode> step;
    HRESULT hr = FindStepByName(win::BstrView(stepName), step);
    if (hr != S_OK) return hr;
    return AttributeNode(step.Get(), attribute, out);
  }

  HRESULT GetStepAttribute(BSTR stepName, const char16_t* attribute, BSTR* value) {
    if (!m_contextNode || !value) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindStepAttribute(stepName, attribute, node);
    if (hr != S_OK) return hr;
    return TextTo(node.Get(), value);
  }

  // A step attribute's text turned into a number by parse.
  HRESULT GetStepNumber(BSTR stepName, const char16_t* attribute,
                        LONG (*parse)(std::u16string_view), LONG* value) {
    if (!m_contextNode || !value) return E_POINTER;
    Bstr text;
    HRESULT hr = GetStepAttribute(stepName, attribute, text.Out());
    if (hr != S_OK) return hr;
    *value = parse(text.View());
    return S_OK;
  }

  HRESULT SetStepAttribute(BSTR stepName, const char16_t* attribute, std::u16string_view value) {
    if (!m_contextNode) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = FindStepAttribute(stepName, attribute, node);
    if (hr != S_OK) return hr;
    return SetNodeText(node.Get(), value);
  }

  HRESULT GetSessionAttribute(const char16_t* attribute, BSTR* value) {
    if (!m_contextNode || !value) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = SelectSingle(m_contextNode.Get(), std::u16string(u"./@") + attribute, node);
    if (hr != S_OK) return hr;
    return TextTo(node.Get(), value);
  }

  HRESULT SetSessionAttribute(const char16_t* attribute, std::u16string_view value) {
    if (!m_contextNode) return E_POINTER;
    ComPtr<IXMLDOMNode> node;
    HRESULT hr = SelectSingle(m_contextNode.Get(), std::u16string(u"./@") + attribute, node);
    if (hr != S_OK) return hr;
    return SetNodeText(node.Get(), value);
  }

  // S_OK when every child has a Name and none equals `name` ignoring A-Z case; S_FALSE when
  // one does (or lacks a Name), or the failure of the engine.
  HRESULT StepNameFree(std::u16string_view name) {
    if (!m_names.Valid()) {
      const HRESULT hr = IndexStepNames();
      if (hr != S_OK) return hr;
      if (!m_names.Valid()) return E_OUTOFMEMORY;  // an addition to the index failed
    }
    return m_names.Free(name) ? S_OK : S_FALSE;
  }

  // Fills the name index from one scan of the children: S_OK, or S_FALSE or the engine's
  // failure when the children cannot be read (the index then stays invalid).
  HRESULT IndexStepNames() {
    m_names.Begin();
    ComPtr<IXMLDOMNodeList> children;
    HRESULT hr = SelectList(m_contextNode.Get(), kChildren, children);
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    LONG count = 0;
    hr = ListLength(children.Get(), count);
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> child;
      hr = ListItem(children.Get(), i, child);
      if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
      Bstr text;
      hr = AttributeText(child.Get(), u"Name", text);
      if (hr == S_FALSE) {
        m_names.AddUnnamed();
        continue;
      }
      if (hr != S_OK) return hr;
      m_names.Add(text.View());
    }
    m_names.Complete();
    return S_OK;
  }

  // True for -1 and for the index of the last child.
  bool IsAppendPosition(LONG index) {
    if (index == -1) return true;
    ComPtr<IXMLDOMNodeList> children;
    if (SelectList(m_contextNode.Get(), kChildren, children) != S_OK) return false;
    LONG count = 0;
    if (ListLength(children.Get(), count) != S_OK) return false;
    return int64_t(count) == int64_t(index) + 1;
  }

  StepNameIndex m_names;
};

}  // namespace

HRESULT CreateSessionParser(IUnknown* outer, const IID& iid, void** ppv) {
  return SessionParser::Create(outer, iid, ppv);
}

}  // namespace pellix
