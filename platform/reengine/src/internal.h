#pragma once
// Common machinery of the engine's objects.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "reengine/engine.h"
#include "reengine/node.h"
#include "reengine/resources.h"

namespace reengine {

extern std::atomic<int64_t> g_live;
// Whether the fault plan is consulted and the journal written (mirrors of FaultPlan::SetActive
// and Journal::Enable, read inline by every operation).
extern std::atomic<bool> g_planActive;
extern std::atomic<bool> g_journalOn;

// Identifier under which every engine object answers with its SpecObject (internal).
constexpr const char* kSpecObjectIid = "REENGINE_SPECOBJECT";
// Its registered name.
inline const char* SpecObjectIid() {
  static const char* const registered = izu_RegisterIid(kSpecObjectIid);
  return registered;
}

// The registered copy of a text (field names, child roles): lives as long as the process.
// Equal texts have one copy, NUL-terminated.
std::string_view InternText(std::string_view text);
// A registered text: equal names share one address, so that two names compare by address.
struct Name {
  Name() = default;
  explicit Name(std::string_view registered) : text(registered) {}
  std::string_view text;
  bool operator==(const Name& o) const { return text.data() == o.text.data(); }
};
// The registered name of a literal, registered once per call site.
#define RE_NAME(literal)                                                       \
  ([]() -> ::reengine::Name {                                                  \
    static const ::reengine::Name registered(::reengine::InternText(literal)); \
    return registered;                                                         \
  }())
// Equality of two NUL-terminated identifiers without a library call.
inline bool SameIid(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// A new block of room for n plain values (n fits 32 bits) holding the first `size` of `from`;
// `from` is freed when `owned`.
template <class T>
T* GrowBlock(const T* from, size_t size, size_t n, bool owned) {
  if (n > UINT32_MAX) std::abort();
  T* data = static_cast<T*>(::operator new(n * sizeof(T)));
  if (size) std::memcpy(data, from, size * sizeof(T));
  if (owned) ::operator delete(const_cast<T*>(from));
  return data;
}

// A vector of plain values in two words: sizes are 32-bit, moves are copies.
template <class T>
class SmallArray {
  static_assert(std::is_trivially_copyable_v<T>, "values move by copying their bytes");

 public:
  using iterator = T*;
  using const_iterator = const T*;
  SmallArray() = default;
  SmallArray(const SmallArray&) = delete;
  SmallArray& operator=(const SmallArray&) = delete;
  SmallArray(SmallArray&& o) noexcept : m_data(o.m_data), m_size(o.m_size), m_cap(o.m_cap) {
    o.m_data = nullptr;
    o.m_size = o.m_cap = 0;
  }
  ~SmallArray() { ::operator delete(m_data); }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  size_t capacity() const { return m_cap; }
  T& operator[](size_t i) { return m_data[i]; }
  const T& operator[](size_t i) const { return m_data[i]; }
  T& front() { return m_data[0]; }
  T& back() { return m_data[m_size - 1]; }
  void reserve(size_t n) {
    if (n > m_cap) grow(n);
  }
  void push_back(const T& v) {
    if (m_size == m_cap) grow(m_cap ? size_t{m_cap} * 2 : 1);
    m_data[m_size++] = v;
  }
  T* insert(T* at, const T& v) {
    const size_t i = static_cast<size_t>(at - m_data);
    if (m_size == m_cap) grow(m_cap ? size_t{m_cap} * 2 : 1);
    std::memmove(m_data + i + 1, m_data + i, (m_size - i) * sizeof(T));
    m_data[i] = v;
    ++m_size;
    return m_data + i;
  }
  T* erase(T* at) {
    const size_t i = static_cast<size_t>(at - m_data);
    std::memmove(m_data + i, m_data + i + 1, (m_size - i - 1) * sizeof(T));
    --m_size;
    return m_data + i;
  }
  void assign(size_t n, const T& v) {
    m_size = 0;
    reserve(n);
    for (size_t i = 0; i < n; ++i) m_data[i] = v;
    m_size = static_cast<uint32_t>(n);
  }

 private:
  void grow(size_t n) {
    m_data = GrowBlock(m_data, m_size, n, true);
    m_cap = static_cast<uint32_t>(n);
  }
  T* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_cap = 0;
};

// Equality of short texts (names, roles) without a library call.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Plain fields of an object: a few per object, kept in setting order and put in name order only
// when read (no node per field).  Names are registered texts, so that a field costs no name
// copy.  Numbers and flags are kept as such and written out only by the dump; texts live apart,
// so that an object whose fields are all numbers holds no string.  The first few fields and the
// first text live in the block made with the first field.
class FieldMap {
 public:
  struct Entry {
    enum Kind : uint8_t { kNew, kText, kInt, kBool };
    std::string_view name;
    Kind kind = kNew;
    int32_t num = 0;  // the number or flag; for a text, its index among the texts
  };
  // The text of a field, made a text field (a number or flag set before is kept as its text).
  // The reference holds until the next field is set.
  std::string& operator[](std::string_view name) { return text(entry(name)); }
  std::string& operator[](Name name) { return text(entry(name)); }
  void set(std::string_view name, int32_t v) { store(entry(name), Entry::kInt, v); }
  void set(std::string_view name, bool v) { store(entry(name), Entry::kBool, v ? 1 : 0); }
  void set(Name name, int32_t v) { store(entry(name), Entry::kInt, v); }
  void set(Name name, bool v) { store(entry(name), Entry::kBool, v ? 1 : 0); }
  std::string& text(Entry& e) {
    Data& d = *m_data;
    if (e.kind != Entry::kText) {
      std::string text;
      if (e.kind != Entry::kNew) appendValue(e, text);
      const int32_t index = d.textCount++;
      if (index == 0) {
        d.firstText = std::move(text);
      } else {
        if (d.moreTexts.empty()) d.moreTexts.reserve(2);
        d.moreTexts.push_back(std::move(text));
      }
      e.kind = Entry::kText;
      e.num = index;
    }
    return d.textAt(e.num);
  }
  const Entry* begin() const {
    if (!m_data) return nullptr;
    sort();
    return m_data->entries();
  }
  const Entry* end() const { return m_data ? m_data->entries() + m_data->count : nullptr; }
  // Appends the value of a field as text.
  void appendValue(const Entry& e, std::string& out) const {
    switch (e.kind) {
      case Entry::kText:
        out += m_data->textAt(e.num);
        break;
      case Entry::kInt:
        out += std::to_string(e.num);
        break;
      case Entry::kBool:
        out += e.num ? "true" : "false";
        break;
      case Entry::kNew:
        break;
    }
  }
  // Whether a flag field is set and true (a text field reading "true" counts).
  bool isTrue(std::string_view name) const {
    const Entry* e = find(name);
    if (!e) return false;
    if (e->kind == Entry::kBool) return e->num != 0;
    return e->kind == Entry::kText && m_data->textAt(e->num) == "true";
  }

 private:
  const Entry* find(std::string_view name) const {
    if (!m_data) return nullptr;
    for (const Entry *e = m_data->entries(), *last = e + m_data->count; e != last; ++e)
      if (SameText(e->name, name)) return e;
    return nullptr;
  }
  Entry& entry(std::string_view name) {
    Data& d = made();
    for (Entry *e = d.entries(), *last = e + d.count; e != last; ++e)
      if (SameText(e->name, name)) return *e;
    return added(InternText(name));
  }
  // Field names are registered: a registered name matches by address alone.
  Entry& entry(Name name) {
    Data& d = made();
    for (Entry *e = d.entries(), *last = e + d.count; e != last; ++e)
      if (e->name.data() == name.text.data()) return *e;
    return added(name.text);
  }
  Entry& added(std::string_view registered) {
    Data& d = *m_data;
    d.sorted = d.count == 0;
    if (d.count == Data::kInline) {
      // Past the inline fields: all of them move apart.
      d.spilled.reserve(size_t{Data::kInline} * 2);
      for (const Entry& e : d.inlineEntries) d.spilled.push_back(e);
    }
    Entry e;
    e.name = registered;
    if (d.count < Data::kInline)
      d.inlineEntries[d.count] = e;
    else
      d.spilled.push_back(e);
    ++d.count;
    return d.entries()[d.count - 1];
  }
  // A text replaced by a number keeps its slot among the texts, unused.
  static void store(Entry& e, Entry::Kind kind, int32_t v) {
    e.kind = kind;
    e.num = v;
  }
  void sort() const {
    if (m_data->sorted) return;
    Entry* first = m_data->entries();
    std::sort(first, first + m_data->count,
              [](const Entry& x, const Entry& y) { return x.name < y.name; });
    m_data->sorted = true;
  }
  // Made with the first field: many objects have none until their dump.
  struct Data {
    static constexpr uint32_t kInline = 4;
    Entry inlineEntries[kInline];
    SmallArray<Entry> spilled;  // every entry, once there are more than kInline
    uint32_t count = 0;
    int32_t textCount = 0;
    bool sorted = true;
    std::string firstText;
    std::vector<std::string> moreTexts;
    Entry* entries() { return count > kInline ? spilled.begin() : inlineEntries; }
    std::string& textAt(int32_t i) {
      return i == 0 ? firstText : moreTexts[static_cast<size_t>(i - 1)];
    }
  };
  Data& made() {
    if (!m_data) m_data.reset(new Data);
    return *m_data;
  }
  std::unique_ptr<Data> m_data;
};

// Map of a few entries as an array sorted by key: the entries and their count live in one
// block per object (none until the first entry), the same order and the subset of the
// std::map interface the engine uses.
template <class K, class V>
class FlatMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  FlatMap() = default;
  FlatMap(const FlatMap&) = delete;
  ~FlatMap() { Free(m_block); }
  FlatMap& operator=(const FlatMap& o) {
    if (this == &o) return *this;
    Block* copy = nullptr;
    if (!o.empty()) {
      copy = Allocate(o.size());
      for (const value_type& e : o) {
        new (copy->items() + copy->size) value_type(e);
        ++copy->size;
      }
    }
    Free(m_block);
    m_block = copy;
    return *this;
  }
  V& operator[](const K& key) {
    iterator it = lower(key);
    if (it == end() || it->first != key) it = insertAt(it - begin(), key);
    return it->second;
  }
  // Sets the value of `key` to V(args...), made in place when the key is new.
  template <class... A>
  void set(const K& key, A&&... args) {
    iterator it = lower(key);
    if (it != end() && it->first == key) {
      it->second = V{std::forward<A>(args)...};
      return;
    }
    insertAt(it - begin(), key, std::forward<A>(args)...);
  }
  iterator find(const K& key) {
    iterator it = lower(key);
    return it != end() && it->first == key ? it : end();
  }
  const_iterator find(const K& key) const {
    const_iterator it = lower(key);
    return it != end() && it->first == key ? it : end();
  }
  size_t count(const K& key) const { return find(key) != end() ? 1 : 0; }
  size_t erase(const K& key) {
    iterator it = find(key);
    if (it == end()) return 0;
    std::move(it + 1, end(), it);
    (end() - 1)->~value_type();
    --m_block->size;
    return 1;
  }
  iterator begin() { return m_block ? m_block->items() : nullptr; }
  iterator end() { return m_block ? m_block->items() + m_block->size : nullptr; }
  const_iterator begin() const { return m_block ? m_block->items() : nullptr; }
  const_iterator end() const { return m_block ? m_block->items() + m_block->size : nullptr; }
  size_t size() const { return m_block ? m_block->size : 0; }
  bool empty() const { return !m_block || m_block->size == 0; }
  void clear() {
    Free(m_block);
    m_block = nullptr;
  }

 private:
  // The count and capacity, followed by the entries.
  struct alignas(value_type) Block {
    uint32_t size;
    uint32_t cap;
    value_type* items() { return reinterpret_cast<value_type*>(this + 1); }
  };
  static Block* Allocate(size_t cap) {
    if (cap > UINT32_MAX) std::abort();
    auto* b = static_cast<Block*>(::operator new(sizeof(Block) + cap * sizeof(value_type)));
    b->size = 0;
    b->cap = static_cast<uint32_t>(cap);
    return b;
  }
  static void Free(Block* b) {
    if (!b) return;
    std::destroy_n(b->items(), b->size);
    ::operator delete(b);
  }
  // Makes the entry (key, V(args...)) at index `at`, the entries from there on moved up one.
  template <class... A>
  iterator insertAt(ptrdiff_t at, const K& key, A&&... args) {
    const size_t i = static_cast<size_t>(at);
    const size_t n = size();
    if (!m_block || n == m_block->cap) {
      // Many objects hold one or two entries: the first block has room for two.
      Block* grown = Allocate(n ? n * 2 : 2);
      value_type* to = grown->items();
      value_type* from = begin();
      try {
        new (to + i) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple(std::forward<A>(args)...));
      } catch (...) {
        ::operator delete(grown);
        throw;
      }
      for (size_t k = 0; k < i; ++k) new (to + k) value_type(std::move(from[k]));
      for (size_t k = i; k < n; ++k) new (to + k + 1) value_type(std::move(from[k]));
      grown->size = static_cast<uint32_t>(n + 1);
      Free(m_block);
      m_block = grown;
      return to + i;
    }
    value_type* items = m_block->items();
    value_type made(std::piecewise_construct, std::forward_as_tuple(key),
                    std::forward_as_tuple(std::forward<A>(args)...));
    if (i == n) {
      new (items + n) value_type(std::move(made));
    } else {
      new (items + n) value_type(std::move(items[n - 1]));
      std::move_backward(items + i, items + n - 1, items + n);
      items[i] = std::move(made);
    }
    ++m_block->size;
    return items + i;
  }
  iterator lower(const K& key) {
    return std::lower_bound(begin(), end(), key,
                            [](const value_type& e, const K& k) { return e.first < k; });
  }
  const_iterator lower(const K& key) const {
    return std::lower_bound(begin(), end(), key,
                            [](const value_type& e, const K& k) { return e.first < k; });
  }
  Block* m_block = nullptr;
};

class SpecObject : public reNode {
 public:
  // `kind` is a text that outlives the object (a literal or a registered text).
  SpecObject(const char* kind, reNode::Type type);
  ~SpecObject() override;
  SpecObject(const SpecObject&) = delete;
  SpecObject& operator=(const SpecObject&) = delete;

  [[gnu::always_inline]] int32_t qi(const izuID& id, void** out) {
    // A canonical query outside fault plans compares addresses with the class's answers; one
    // that none of them matches is refused here unless the full path answers it apart.
    if (out && id.canonical && !g_planActive.load(std::memory_order_relaxed)) {
      const AnswerTable& t = *m_answers;
      if (const int i = t.find(id.name); i >= 0) {
        *out = reinterpret_cast<char*>(this) + t.offsets[i];
        addRef();
        return 0;
      }
      return missed(id, out);
    }
    return query(id, out);
  }
  int32_t query(const izuID& id, void** out);
  // A canonical query none of the answers matched, outside fault plans.
  int32_t missed(const izuID& id, void** out);
  uint32_t addRef() { return ++m_refs; }
  uint32_t release() {
    const uint32_t r = --m_refs;
    if (r == 0) destroy();
    return r;
  }

  // reNode
  reNode* parentNode() const override { return m_parent; }
  reNode* parentOfType(Type type) const override { return ancestorOfType(type); }
  // The nearest parent of the given type, or null.
  SpecObject* ancestorOfType(Type type) const {
    for (SpecObject* p = m_parent; p; p = p->m_parent)
      if (p->m_type == type) return p;
    return nullptr;
  }
  Type nodeType() const override { return static_cast<Type>(m_type); }
  VirEzi::ReportSpec::ireDesignElementSpec* designElementView() override { return nullptr; }

  const char* kind() const { return m_kind; }
  std::string label() const { return std::string(m_kind) + "#" + std::to_string(m_serial); }
  // Journal entry and fault check of one operation.
  // Without journal and fault plan it costs two loads, inline.
  template <class F>
  int32_t enter(const char* op, F&& args) {
    if (__builtin_expect(!g_journalOn.load(std::memory_order_relaxed) &&
                             !g_planActive.load(std::memory_order_relaxed),
                         1))
      return 0;
    return entered(op, args);
  }
  int32_t enter(const char* op) {
    return enter(op, [] { return std::string(); });
  }
  template <class F>
  [[gnu::noinline]] int32_t entered(const char* op, F& args) {
    if (g_journalOn.load(std::memory_order_relaxed) && Journal::Enabled())
      Journal::Record(label() + "." + op + "(" + args() + ")");
    if (!g_planActive.load(std::memory_order_relaxed)) return 0;
    return FaultPlan::Check(op);
  }

  // Children are owned; the child's parent link is weak.
  // Roles by registered name (RE_NAME) compare by address; by text they are looked up.
  void addChild(std::string_view role, izuUnknown* child, int32_t position = -1) {
    addChild(roleEntry(role), child, position);
  }
  void addChild(Name role, izuUnknown* child, int32_t position = -1) {
    addChild(roleEntry(role), child, position);
  }
  void setChild(std::string_view role, izuUnknown* child) {  // replaces the child of that role
    setChild(roleEntry(role), child);
  }
  void setChild(Name role, izuUnknown* child) { setChild(roleEntry(role), child); }
  size_t countChildren(std::string_view role) const { return Counted(findRole(role)); }
  size_t countChildren(Name role) const { return Counted(findRole(role)); }
  izuUnknown* childAt(std::string_view role, size_t index) const {
    return Indexed(findRole(role), index);
  }
  izuUnknown* childAt(Name role, size_t index) const { return Indexed(findRole(role), index); }

  void dumpTo(std::string& out, int indent);
  // Stops after the first object that takes `out` past `limit` bytes (iterative either way).
  void dumpTo(std::string& out, int indent, size_t limit);
  // Writes the fields kept as members until the fields are read (the dump).
  virtual void settleFields() {}
  FieldMap fields;  // plain fields, printed by the dump

  static SpecObject* Of(izuUnknown* p);  // borrowed; null for foreign objects

  // Property store (every object has a property map).
  // A value and its expression; most properties have none, so an expression takes a block of
  // its own only when it is not empty (an empty one reads back as empty).
  struct Value {
    reAny value;
    Value() = default;
    Value(const reAny& v, const ucs2string& e)
        : value(v), m_expr(e.empty() ? nullptr : new ucs2string(e)) {}
    Value(const Value& o)
        : value(o.value), m_expr(o.m_expr ? new ucs2string(*o.m_expr) : nullptr) {}
    Value(Value&&) noexcept = default;
    Value& operator=(const Value& o) {
      if (this != &o) *this = Value(o);
      return *this;
    }
    Value& operator=(Value&&) noexcept = default;
    // The expression, or null when it is empty.
    const ucs2string* expression() const { return m_expr.get(); }

   private:
    std::unique_ptr<ucs2string> m_expr;
  };
  FlatMap<int32_t, Value> props;
  // Named properties, found by a name literal without making a text of it: few objects have
  // any, so the map is made with the first.
  class NamedMap {
   public:
    using Map = std::map<std::u16string, Value, std::less<>>;
    NamedMap() = default;
    NamedMap(const NamedMap&) = delete;
    NamedMap& operator=(const NamedMap& o) {
      if (this == &o) return *this;
      if (!o.m_map)
        m_map.reset();
      else if (m_map)
        *m_map = *o.m_map;
      else
        m_map = std::make_unique<Map>(*o.m_map);
      return *this;
    }
    template <class K>
    Map::const_iterator find(const K& key) const {
      return m_map ? m_map->find(key) : NoMap().end();
    }
    bool empty() const { return !m_map || m_map->empty(); }
    Map::const_iterator begin() const { return m_map ? m_map->begin() : NoMap().begin(); }
    Map::const_iterator end() const { return m_map ? m_map->end() : NoMap().end(); }
    Value& operator[](const std::u16string& key) { return map()[key]; }
    size_t erase(const std::u16string& key) { return m_map ? m_map->erase(key) : 0; }

    static const NamedMap& None() {
      static const NamedMap none;
      return none;
    }

   private:
    static const Map& NoMap() {
      static const Map none;
      return none;
    }
    Map& map() {
      if (!m_map) m_map = std::make_unique<Map>();
      return *m_map;
    }
    std::unique_ptr<Map> m_map;
  };
  // Data a derived class keeps apart for the few of its objects that need it.
  struct Extension {
    virtual ~Extension() = default;
  };

  // Interfaces answered, by identifier, as offsets from the object; the first entry is the
  // canonical unknown.  They are the same for every object of a class (and element kind), so
  // a class keeps one immutable table, built once, and its objects point to it.
  struct AnswerTable {
    static constexpr uint8_t kMax = 16;
    AnswerTable() = default;
    template <class Fill>
    explicit AnswerTable(Fill&& fill) {
      fill(*this);
      addInternal();
    }
    // `iid` is a registered name (izu_iid_of), so that canonical queries compare addresses only.
    void add(const SpecObject* self, const char* iid, const void* p) {
      assert(izu_RegisterIid(iid) == iid && "answers are kept under registered names");
      keep(iid,
           static_cast<int32_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(self)));
    }
    // The internal identifier, answered by the object itself (SpecObject::Of, addChild): last,
    // after the interfaces the class fills in.
    void addInternal() { keep(SpecObjectIid(), 0); }
    // Keeps the answer `offset` under `iid`; the first answer of an identifier is the one found.
    void keep(const char* iid, int32_t offset) {
      if (count >= kMax) std::abort();  // a class with more interfaces needs a larger table
      if (find(iid) < 0) {
        size_t h = SlotOf(iid);
        while (slots[h]) h = (h + 1) % kSlots;
        slots[h] = static_cast<uint8_t>(count + 1);
      }
      iids[count] = iid;
      offsets[count++] = offset;
    }
    // The index of the first answer kept under the registered name `iid`, or -1.
    int find(const char* iid) const {
      for (size_t h = SlotOf(iid);; h = (h + 1) % kSlots) {
        const uint8_t s = slots[h];
        if (!s) return -1;
        if (iids[s - 1] == iid) return s - 1;
      }
    }
    // The answers of an object with a property map and a dump: the unknown and `Main` as
    // `Main`, then the property map and the dump.
    template <class Main, class Self>
    void addStandard(const Self* self) {
      const Main* main = static_cast<const Main*>(self);
      add(self, izu_iid_of<izuUnknown>(), main);
      add(self, izu_iid_of<Main>(), main);
      add(self, izu_iid_of<irePropertyMapSpec>(), static_cast<const irePropertyMapSpec*>(self));
      add(self, izu_iid_of<izuDumpable>(), static_cast<const izuDumpable*>(self));
    }
    bool operator==(const AnswerTable& o) const {
      if (count != o.count) return false;
      for (uint8_t i = 0; i < count; ++i)
        if (iids[i] != o.iids[i] || offsets[i] != o.offsets[i]) return false;
      return true;
    }
    // The answers by the address of their identifier: 1 + the index of the answer, 0 for none.
    // More slots than answers, so that every search meets an empty slot soon.
    static constexpr size_t kSlots = 64;
    static size_t SlotOf(const char* iid) {
      return static_cast<size_t>((reinterpret_cast<uintptr_t>(iid) * 0x9E3779B97F4A7C15ull) >> 58);
    }
    uint8_t count = 0;
    uint8_t slots[kSlots] = {};
    const char* iids[kMax] = {};
    int32_t offsets[kMax] = {};
  };

 protected:
  // Points the object to its class's table, which `fill(t)` (t.add(this, iid, pointer) for
  // each interface) builds once per call site: each lambda is its own type.
  template <class Fill>
  void shareAnswers(Fill&& fill) {
    static const AnswerTable shared(fill);
    m_answers = &shared;
    assert(AnswerTable(fill) == shared && "the objects of a class answer alike");
  }
  // The same with a table per key below N (an element kind): `fill(t, key)`.
  template <size_t N, class Fill>
  void shareAnswers(size_t key, Fill&& fill) {
    static const std::array<AnswerTable, N> shared = [&] {
      std::array<AnswerTable, N> tables;
      for (size_t k = 0; k < N; ++k) {
        fill(tables[k], k);
        tables[k].addInternal();
      }
      return tables;
    }();
    assert(key < N);
    m_answers = &shared[key];
#ifndef NDEBUG
    AnswerTable fresh;
    fill(fresh, key);
    fresh.addInternal();
    assert(fresh == shared[key] && "the objects of a class answer alike");
#endif
  }

 private:
  // Cold members first; what queries and child walks read sits at the end, next to the
  // interface pointers of the derived classes, so that a walk touches few cache lines.
  const char* m_kind;
  // Deletes the object once its last reference is gone.
  void destroy();
  // Whether `p` is the object itself or one of the interface pointers it answers with.
  bool answersWith(const void* p) const;
  // The interface pointer answered for `iid`, or null.
  void* findAnswer(const char* iid) const;
  void* findCanonical(const char* iid) const;
  // Children under their registered roles, each role's in order; `ref` holds one reference,
  // spec() is the child's own engine object (null for a foreign one).  Counting and indexing by
  // role cost O(1) however many children an object has.  Most objects have children of one
  // role at most: it lives inline, further ones apart, with the role of each child in adding
  // order (for the dump).  Role names are registered texts (NUL-terminated).
  struct Child {
    izuUnknown* ref;
    SpecObject* spec() const { return Of(ref); }
  };
  // The children of one role in adding order: a lone child in place, more in an array of
  // their own (the first one made with room for four).
  class ChildList {
   public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ChildList(ChildList&& o) noexcept : m_store(o.m_store), m_size(o.m_size), m_cap(o.m_cap) {
      o.m_size = o.m_cap = 0;
    }
    ~ChildList() {
      if (m_cap > 1) ::operator delete(m_store.many);
    }
    const Child* begin() const { return m_cap > 1 ? m_store.many : &m_store.one; }
    const Child* end() const { return begin() + m_size; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Child& operator[](size_t i) const { return begin()[i]; }
    const Child& front() const { return *begin(); }
    // Inserts `c` before index `at` (at most the size).
    void insert(size_t at, Child c) {
      if (m_cap <= 1 && m_size == 0) {
        m_store.one = c;
        m_size = m_cap = 1;
        return;
      }
      if (m_size == m_cap) grow(m_cap > 1 ? size_t{m_cap} * 2 : 4);
      Child* items = m_store.many;
      std::memmove(items + at + 1, items + at, (m_size - at) * sizeof(Child));
      items[at] = c;
      ++m_size;
    }
    void eraseFront() {
      if (m_cap > 1) std::memmove(m_store.many, m_store.many + 1, (m_size - 1) * sizeof(Child));
      --m_size;
    }

   private:
    void grow(size_t n) {
      m_store.many = GrowBlock(begin(), m_size, n, m_cap > 1);
      m_cap = static_cast<uint32_t>(n);
    }
    union Store {
      Child one;
      Child* many;
    } m_store{Child{nullptr}};
    uint32_t m_size = 0;
    uint32_t m_cap = 0;  // 1: the lone child in place; more: the array's room
  };
  struct RoleList {
    const char* role = nullptr;
    ChildList items;
  };
  static constexpr uint8_t kInlineRoles = 1;
  // What few objects have, made with the first of it: children of further roles, named
  // properties, a derived class's extension.
  struct Rare {
    std::vector<RoleList> roles;  // past the inline ones
    SmallArray<uint8_t> order;    // role numbers in adding order, once there are two roles
    NamedMap named;
    std::unique_ptr<Extension> extension;
  };
  std::unique_ptr<Rare> m_more;
  Rare& more() {
    if (!m_more) m_more = std::make_unique<Rare>();
    return *m_more;
  }

 public:
  // The named properties, to read (none made for it) and to change.
  const NamedMap& named() const { return m_more ? m_more->named : NamedMap::None(); }
  NamedMap& namedToSet() { return more().named; }

 protected:
  // What a derived class keeps beside its members when an object needs it (null until set).
  Extension* extension() const { return m_more ? m_more->extension.get() : nullptr; }
  void setExtension(std::unique_ptr<Extension> e) { more().extension = std::move(e); }

 private:
  SpecObject* m_parent = nullptr;
  RoleList m_roles[kInlineRoles];
  uint32_t m_serial;        // the number of the object in making order (labels)
  uint8_t m_roleCount = 0;  // all roles, inline and apart
  uint8_t m_type;           // the reNode::Type
  std::atomic<uint32_t> m_refs{1};
  static const AnswerTable kNoAnswers;
  const AnswerTable* m_answers = &kNoAnswers;  // shared by the objects of the class
  RoleList* roleEntry(std::string_view role);
  RoleList* roleEntry(Name role);
  RoleList* addRole(std::string_view registered);
  RoleList& roleAt(uint8_t number) {
    return number < kInlineRoles ? m_roles[number] : m_more->roles[number - kInlineRoles];
  }
  uint8_t roleNumber(const RoleList* entry) const {
    if (entry >= m_roles && entry < m_roles + kInlineRoles)
      return static_cast<uint8_t>(entry - m_roles);
    return static_cast<uint8_t>(kInlineRoles + (entry - m_more->roles.data()));
  }
  // Calls f(role, child) for every child in adding order.
  template <class F>
  void forEachChild(F&& f);
  void addChild(RoleList* entry, izuUnknown* child, int32_t position);
  void setChild(RoleList* entry, izuUnknown* child);
  const ChildList* findRole(std::string_view role) const {
    for (uint8_t i = 0; i < m_roleCount && i < kInlineRoles; ++i)
      if (SameRole(m_roles[i].role, role)) return &m_roles[i].items;
    return m_more ? findMoreRole(role) : nullptr;
  }
  const ChildList* findRole(Name role) const {
    for (uint8_t i = 0; i < m_roleCount && i < kInlineRoles; ++i)
      if (m_roles[i].role == role.text.data()) return &m_roles[i].items;
    return m_more ? findMoreRole(role) : nullptr;
  }
  const ChildList* findMoreRole(std::string_view role) const;
  const ChildList* findMoreRole(Name role) const;
  // Whether a registered role reads `text`.
  static bool SameRole(const char* registered, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
      if (!registered[i] || registered[i] != text[i]) return false;
    return registered[text.size()] == 0;
  }
  // Starts loading the lines of a child that walks read: roles, reference count and answers
  // lie just below the interface pointer of a derived object, its own members just above.
  static void PrefetchChild(const izuUnknown* child) {
    const char* p = reinterpret_cast<const char*>(child);
    for (int line = -3; line <= 4; ++line) __builtin_prefetch(p - 64 * line);
  }
  static size_t Counted(const ChildList* same) {
    if (!same) return 0;
    // A walk counts the children before it takes the first: load the first ahead.
    if (!same->empty()) PrefetchChild((*same)[0].ref);
    return same->size();
  }
  static izuUnknown* Indexed(const ChildList* same, size_t index) {
    if (!same || index >= same->size()) return nullptr;
    // Walks go through the children in order: load the next ahead.
    if (index + 1 < same->size()) PrefetchChild((*same)[index + 1].ref);
    return (*same)[index].ref;
  }
};

// The components of a container, under the role "child": they only arrive through
// addComponent, as the base of an ireElementSpec.
#define RE_CONTAINER_IMPL                                                                      \
  uint32_t getChildCount() override {                                                          \
    return static_cast<uint32_t>(countChildren(RE_NAME("child")));                             \
  }                                                                                            \
  int32_t getChild(uint32_t index, izu_ptr<ireElementSpec>& out) override {                    \
    out.release();                                                                             \
    izuUnknown* c = childAt(RE_NAME("child"), index);                                          \
    if (!c) return -1;                                                                         \
    out = izu_ptr<ireElementSpec>(static_cast<ireElementSpec*>(c));                            \
    return 0;                                                                                  \
  }                                                                                            \
  int32_t addComponent(ireElementSpec* child, int32_t position) override {                     \
    if (int32_t f =                                                                            \
            enter("ireContainerSpec::addComponent", [&] { return std::to_string(position); })) \
      return f < 0 ? f : 0;                                                                    \
    if (!child) return -1;                                                                     \
    addChild(RE_NAME("child"), child, position);                                               \
    return 0;                                                                                  \
  }

#define RE_UNKNOWN_IMPL                                                                \
  int32_t QueryInterface(const izuID& id, void** out) override { return qi(id, out); } \
  uint32_t AddRef() override { return addRef(); }                                      \
  uint32_t Release() override { return release(); }                                    \
  void dump(std::string& out, int indent) override { dumpTo(out, indent); }

// Property map over a SpecObject's store; the object is found through owner(), so that the
// map holds no pointer of its own.  Classes derive from PropertyMapOf<Self>.
class PropertyMapImpl : public ireRSPropertyMap {
 public:
  int32_t getPropertyId(const ucs2string& name) override;
  int32_t getPropertyDefinition(int32_t id, izu_ptr<irePropertyDefinition>& out) override;
  int32_t setProperty(int32_t id, const reAny& value, const ucs2string& expression) override;
  int32_t getProperty(int32_t id, reAny& out) override;
  int32_t readProperty(int32_t id, reAny& out) override;
  bool hasProperty(int32_t id) override;
  bool isPropertySet(int32_t id) override;
  int32_t removeProperty(int32_t id) override;
  int32_t setNamedProperty(const ucs2string& name, const reAny& value,
                           const ucs2string& expression) override;
  int32_t getNamedProperty(const ucs2string& name, reAny& out) override;
  int32_t removeNamedProperty(const ucs2string& name) override;
  int32_t copyProperties(irePropertyMapSpec* source, bool flag) override;

 protected:
  virtual SpecObject* owner() = 0;
};
template <class Self>
class PropertyMapOf : public PropertyMapImpl {
 protected:
  SpecObject* owner() final { return static_cast<Self*>(this); }
};

// The journal's text of a string argument: null, or the text in quotes.
inline std::string Text(const ucs2string& s) {
  return s.is_null() ? std::string("null") : std::string("\"") + s.to_utf8() + "\"";
}

// Status from a fault check for operations that hand out an object.
inline bool Failed(int32_t f, int32_t& st) {
  st = f < 0 ? f : 0;
  return f != 0;
}

// Resource objects (resources.cpp): a new media object with one reference, and the
// installation of the font factory and the skin manager classes.
ireMediaSpec* NewMediaSpec();
void InstallResources();

}  // namespace reengine
