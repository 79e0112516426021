#pragma once
// Common machinery of the engine's objects.
#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reengine/engine.h"
#include "reengine/node.h"
#include "reengine/resources.h"

namespace reengine {

extern std::atomic<int64_t> g_live;

// Identifier under which every engine object answers with its SpecObject (internal).
constexpr const char* kSpecObjectIid = "REENGINE_SPECOBJECT";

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
  size_t countChildren(const std::string& role) const;
  izuUnknown* childAt(const std::string& role, size_t index) const;

  void dumpTo(std::string& out, int indent);
  std::map<std::string, std::string> fields;  // plain fields, printed by the dump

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
};

#define RE_UNKNOWN_IMPL                                                                       \
  int32_t QueryInterface(const izuID& id, void** out) override { return qi(id, out); }      \
  uint32_t AddRef() override { return addRef(); }                                             \
  uint32_t Release() override { return release(); }                                           \
  void dump(std::string& out, int indent) override { dumpTo(out, indent); }

// Property map over a SpecObject's store.
class PropertyMapImpl : public irePropertyMapSpec {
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

// Resource objects (resources.cpp): a new media object with one reference, and the
// installation of the font factory and the skin manager classes.
ireMediaSpec* NewMediaSpec();
void InstallResources();

}  // namespace reengine
