#pragma once
// Common machinery of the engine's objects.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reengine/engine.h"
#include "reengine/node.h"

namespace reengine {

extern std::atomic<int64_t> g_live;

// Identifier under which every engine object answers with its SpecObject (internal).
constexpr const char* kSpecObjectIid = "REENGINE_SPECOBJECT";

// Plain fields of an object: a few per object, kept in a vector in setting order and put in
// name order only when read (no node per field, no key string per lookup).
class FieldMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  std::string& operator[](std::string_view name) {
    for (Entry& e : m_entries)
      if (e.first == name) return e.second;
    if (m_entries.empty()) m_entries.reserve(8);
    m_sorted = m_entries.empty();
    m_entries.emplace_back(std::string(name), std::string());
    return m_entries.back().second;
  }
  std::vector<Entry>::const_iterator begin() const {
    sort();
    return m_entries.begin();
  }
  std::vector<Entry>::const_iterator end() const { return m_entries.end(); }
  size_t size() const { return m_entries.size(); }
  size_t count(std::string_view name) const {
    for (const Entry& e : m_entries)
      if (e.first == name) return 1;
    return 0;
  }
  // The value of a field, or null when it is not set.
  const std::string* get(std::string_view name) const {
    for (const Entry& e : m_entries)
      if (e.first == name) return &e.second;
    return nullptr;
  }

 private:
  void sort() const {
    if (m_sorted) return;
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& x, const Entry& y) { return x.first < y.first; });
    m_sorted = true;
  }
  mutable std::vector<Entry> m_entries;
  mutable bool m_sorted = true;
};

class SpecObject : public reNode {
 public:
  SpecObject(std::string kind, reNode::Type type);
  ~SpecObject() override;
  SpecObject(const SpecObject&) = delete;
  SpecObject& operator=(const SpecObject&) = delete;

  int32_t qi(const izuID& id, void** out);
  uint32_t addRef() { return ++m_refs; }
  uint32_t release();

  // reNode
  reNode* parentNode() const override { return m_parent; }
  reNode* parentOfType(Type type) const override;
  Type nodeType() const override { return m_type; }
  VirEzi::ReportSpec::ireDesignElementSpec* designElementView() override { return nullptr; }

  const std::string& kind() const { return m_kind; }
  std::string label() const { return m_kind + "#" + std::to_string(m_serial); }
  // Journal entry and fault check of one operation.
  template <class F>
  int32_t enter(const char* op, F&& args) {
    if (Journal::Enabled()) Journal::Record(label() + "." + op + "(" + args() + ")");
    return FaultPlan::Check(op);
  }
  int32_t enter(const char* op) {
    return enter(op, [] { return std::string(); });
  }

  // Children are owned; the child's parent link is weak.
  void addChild(const std::string& role, izuUnknown* child, int32_t position = -1);
  void setChild(const std::string& role, izuUnknown* child);  // replaces the child of that role
  size_t countChildren(std::string_view role) const;
  izuUnknown* childAt(std::string_view role, size_t index) const;

  void dumpTo(std::string& out, int indent);
  FieldMap fields;  // plain fields, printed by the dump

  static SpecObject* Of(izuUnknown* p);  // borrowed; null for foreign objects

  // Property store (every object has a property map).
  struct Value {
    reAny value;
    ucs2string expression;
  };
  std::map<int32_t, Value> props;
  std::map<std::u16string, Value> named;

 protected:
  void answer(const char* iid, void* p) { m_answers.push_back({iid, p}); }

 private:
  std::string m_kind;
  reNode::Type m_type;
  uint64_t m_serial;
  std::atomic<uint32_t> m_refs{1};
  std::vector<std::pair<const char*, void*>> m_answers;  // first entry: the canonical unknown
  SpecObject* m_parent = nullptr;
  std::vector<std::pair<std::string, izu_ptr<izuUnknown>>> m_children;
  // The children of each role in order (borrowed from m_children), so that counting and
  // indexing by role cost O(1) however many children an object has.
  std::vector<std::pair<std::string, std::vector<izuUnknown*>>> m_byRole;  // few roles per object
  std::vector<izuUnknown*>* roleList(std::string_view role);
  const std::vector<izuUnknown*>* findRole(std::string_view role) const;
};

#define RE_UNKNOWN_IMPL                                                                       \
  int32_t QueryInterface(const izuID& id, void** out) override { return qi(id, out); }      \
  uint32_t AddRef() override { return addRef(); }                                             \
  uint32_t Release() override { return release(); }                                           \
  void dump(std::string& out, int indent) override { dumpTo(out, indent); }

// Property map over a SpecObject's store.
class PropertyMapImpl : public ireRSPropertyMap {
 public:
  explicit PropertyMapImpl(SpecObject* owner) : m_owner(owner) {}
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

 private:
  SpecObject* m_owner;
};

}  // namespace reengine
