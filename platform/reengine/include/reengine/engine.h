#pragma once
// The in-memory report engine: installation of its classes and the seams tests use.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reengine/interfaces.h"

namespace reengine {

// Installs "CLSID_RE_SPECFACTORY" (idempotent; also done when the library loads).
QX_PLATFORM_API void Install();

// Number of engine objects alive (factories, specification objects, definitions).
QX_PLATFORM_API int64_t LiveObjects();

// Deterministic text form of a specification tree (children in order, properties by id,
// named properties by name).  Objects that are not the engine's print their own dump when
// they answer "IZU_DUMPABLE".
QX_PLATFORM_API std::string Dump(izuUnknown* root);
// The same, ended after the first engine object that takes it past `limit` bytes, with the line
// "(dump cut after N bytes)": the text of a deep tree grows with the square of its depth.
QX_PLATFORM_API std::string Dump(izuUnknown* root, size_t limit);
QX_PLATFORM_API std::string FormatValue(const reAny& value);

// A free-standing alerter item, for hosts and tests that build alerters by hand.
QX_PLATFORM_API void CreateAlerterItem(izu_ptr<ireAlerterItemSpec>& out);
// Text forms of value types the engine does not know (a library's own holders): the first
// formatter that returns true supplies the text.
QX_PLATFORM_API void AddValueFormatter(
    std::function<bool(const reAny& value, std::string& text)> formatter);

// Fault plan: make a named operation ("ireSpecFactory::createDocument") return a negative
// status, or succeed without an object, on its n-th call counted from the moment the rule is
// set; or make objects of a kind refuse an interface.
class QX_PLATFORM_API FaultPlan {
 public:
  static void FailOn(const std::string& op, int nth = 1, int32_t status = -1);
  static void NullOn(const std::string& op, int nth = 1);
  static void Refuse(const std::string& kind, const std::string& iid);
  static void Reset();
  // For operations: 0 go on, 1 succeed with a null object, negative: return that status.
  static int32_t Check(std::string_view op);
  static bool Refuses(const std::string& kind, const char* iid);
  // Calls of `op` since the last Reset.
  static int Calls(const std::string& op);
  // Off: operations neither count nor fail (for hosts and benchmarks); on by default.
  static void SetActive(bool active);
};

// Resets the fault plan for its lifetime.
struct QX_PLATFORM_API FaultScope {
  FaultScope();
  ~FaultScope();
};

// Optional journal of operations, "kind#serial.op(args)", off by default.
class QX_PLATFORM_API Journal {
 public:
  static void Enable(bool on);
  static bool Enabled();
  static void Clear();
  static std::vector<std::string> Entries();
  static void Record(const std::string& entry);
};

// Standard properties: id, name, value kind and the deserialiser of their texts.
struct PropertyInfo {
  int32_t id;
  std::u16string name;
  std::string valueKind;
  std::function<int32_t(const ucs2string& text, reAny& out)> deserialize;
};

class QX_PLATFORM_API PropertyCatalogue {
 public:
  // Adds or replaces a property.
  static void Add(PropertyInfo info);
  static bool Remove(int32_t id);
  static const PropertyInfo* Find(int32_t id);
  static const PropertyInfo* Find(std::u16string_view name);
  // Deserialisers for the common value kinds.
  static int32_t DeserializeText(const ucs2string& text, reAny& out);
  static int32_t DeserializeInt(const ucs2string& text, reAny& out);
  static int32_t DeserializeBool(const ucs2string& text, reAny& out);
  static int32_t DeserializeColor(const ucs2string& text, reAny& out);
};

}  // namespace reengine
