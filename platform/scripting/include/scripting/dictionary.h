// Scripting.Dictionary: items under unique keys, kept in insertion order.  Keys are texts
// compared with letter case significant (binary compare) or without it (text compare).
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "automation/automation.h"

namespace scripting {

using automation::Bstr;
using automation::Variant;

class Dictionary : public automation::Object {
 public:
  enum CompareMode : int32_t { BinaryCompare = 0, TextCompare = 1 };
  static std::shared_ptr<Dictionary> New() { return std::make_shared<Dictionary>(); }
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // Only while empty (InvalidCall otherwise).
  void put_CompareMode(int32_t mode);
  int32_t get_CompareMode() const { return mode_; }

  // DuplicateKey when the key is present.
  void Add(const Bstr& key, Variant item);
  bool Exists(const Bstr& key) const;
  // The item under key; KeyNotFound when absent.
  const Variant& Item(const Bstr& key) const;
  // Replaces the item, or adds it under a new key.
  void SetItem(const Bstr& key, Variant item);
  void Remove(const Bstr& key);  // KeyNotFound when absent
  void RemoveAll();
  int32_t Count() const { return int32_t(live_); }
  std::vector<Bstr> Keys() const;
  std::vector<Variant> Items() const;

  template <class T>
  std::shared_ptr<T> ItemAs(const Bstr& key) const {
    return Item(key).ToObjectOf<T>();
  }

 private:
  Bstr Fold(const Bstr& key) const {
    return mode_ == TextCompare ? automation::FoldCase(key) : key;
  }
  struct Entry {
    Bstr key;
    Variant item;
    bool live = true;
  };
  std::vector<Entry> entries_;
  std::unordered_map<Bstr, size_t> index_;
  size_t live_ = 0;
  int32_t mode_ = BinaryCompare;
};

using DictionaryRef = std::shared_ptr<Dictionary>;

}  // namespace scripting
