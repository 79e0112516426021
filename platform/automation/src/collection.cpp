/*
 * Keeps items in a vector in insertion order, beside a map from key to zero-based index. Keyed
 * lookups go through the map and then into the vector, so the two must agree after every change:
 * Add records the size before appending, and Remove shifts later indexes down. Late-bound calls
 * reach the same methods through the member table.
 */
#include "automation/collection.h"

namespace automation {

const ClassInfo& Collection::GetClassInfo() const {
  static const ClassInfo info =
      ClassBuilder<Collection>(u"Collection", u"", u"", u"")
          .Method(u"Add", 1, -1,
                  [](Collection& c, Args& a) {
                    CheckArgCount(a, 1, 2);
                    std::optional<Bstr> key;
                    // An Empty second argument counts as no key, leaving the item reachable by
                    // position only.
                    if (a.size() == 2 && !a[1].IsEmpty()) key = a[1].ToBstr();
                    c.Add(a[0], key);
                    return Variant();
                  })
          .Get(u"Count", 2, [](Collection& c) { return Variant::I4(c.Count()); })
          .Method(u"Item", 0, 1, [](Collection& c, Args& a) { return c.Item(a[0]); })
          .Method(u"Remove", 3, 1,
                  [](Collection& c, Args& a) {
                    c.Remove(a[0]);
                    return Variant();
                  })
          .Build();
  return info;
}

void Collection::Add(Variant item, std::optional<Bstr> key) {
  if (!key) {
    items_.push_back({std::move(item), std::nullopt});
    return;
  }
  // One lookup finds a duplicate and places the key; a failure to add the item takes the key
  // out again.
  const auto [at, placed] = keys_.try_emplace(*key, items_.size());
  if (!placed) throw AutomationError(ErrorKind::DuplicateKey);
  try {
    items_.push_back({std::move(item), std::move(key)});
  } catch (...) {
    keys_.erase(at);
    throw;
  }
}

size_t Collection::PositionOf(const Variant& index) const {
  // A string is always taken as a key, even one that looks like a number: "2" does not mean
  // position 2.
  if (index.IsString()) {
    auto it = keys_.find(index.str());
    if (it == keys_.end()) throw AutomationError(ErrorKind::KeyNotFound);
    return it->second;
  }
  if (!index.IsNumeric()) throw AutomationError(ErrorKind::TypeMismatch);
  int32_t pos = index.ToLong();
  if (pos < 1 || pos > Count()) throw AutomationError(ErrorKind::Subscript);
  return size_t(pos - 1);
}

const Variant& Collection::Item(const Variant& index) const {
  return items_[PositionOf(index)].item;
}

const Variant& Collection::Item(int32_t position) const {
  if (position < 1 || position > Count()) throw AutomationError(ErrorKind::Subscript);
  return items_[size_t(position - 1)].item;
}

const Variant& Collection::Item(std::u16string_view key) const {
  auto it = keys_.find(key);
  if (it == keys_.end()) throw AutomationError(ErrorKind::KeyNotFound);
  return items_[it->second].item;
}

bool Collection::Contains(std::u16string_view key) const { return keys_.find(key) != keys_.end(); }

void Collection::Remove(const Variant& index) {
  size_t pos = PositionOf(index);
  // The key goes first, while the entry holding its text still exists.
  if (items_[pos].key) keys_.erase(*items_[pos].key);
  items_.erase(items_.begin() + long(pos));
  // Keys of later items follow them down: with three items, removing index 0 turns a stored 2 into
  // 1.
  for (auto& kv : keys_)
    if (kv.second > pos) --kv.second;
}

}  // namespace automation
