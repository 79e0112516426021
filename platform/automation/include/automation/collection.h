// The keyed collection of the Automation runtime: insertion order, positions from 1, optional
// unique string keys compared without regard to case.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "automation/object.h"

namespace automation {

class Collection : public Object {
 public:
  Collection() = default;
  static std::shared_ptr<Collection> New() { return std::make_shared<Collection>(); }

  const ClassInfo& GetClassInfo() const override;

  // Appends item; a key already present raises DuplicateKey and leaves the collection as it was.
  void Add(Variant item, std::optional<Bstr> key = std::nullopt);
  // By key (a string index) or by position from 1 (a numeric index).  A missing key raises
  // KeyNotFound, a position out of range Subscript.
  const Variant& Item(const Variant& index) const;
  const Variant& Item(int32_t position) const;
  const Variant& Item(std::u16string_view key) const;
  const Variant& Item(const Bstr& key) const { return Item(std::u16string_view(key)); }
  const Variant& Item(const char16_t* key) const { return Item(std::u16string_view(key)); }
  bool Contains(std::u16string_view key) const;
  void Remove(const Variant& index);
  int32_t Count() const { return int32_t(items_.size()); }

  // Object item of class T by key or position (TypeMismatch when of another class).
  template <class T>
  std::shared_ptr<T> ItemAs(std::u16string_view key) const {
    return Item(key).ToObjectOf<T>();
  }
  template <class T>
  std::shared_ptr<T> ItemAs(int32_t position) const {
    return Item(position).ToObjectOf<T>();
  }

  struct Entry {
    Variant item;
    std::optional<Bstr> key;
  };
  // Items in order (position = index + 1).
  const std::vector<Entry>& entries() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  size_t PositionOf(const Variant& index) const;
  std::vector<Entry> items_;
  std::unordered_map<Bstr, size_t, NoCaseHash, NoCaseEqual> keys_;
};

using CollectionRef = std::shared_ptr<Collection>;

}  // namespace automation
