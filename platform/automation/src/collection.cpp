#include "automation/collection.h"

#include <algorithm>

namespace automation {

const ClassInfo& Collection::GetClassInfo() const {
  static const ClassInfo info =
      ClassBuilder<Collection>(u"Collection", u"", u"", u"")
          .Method(u"Add", 1, -1,
                  [](Collection& c, Args& a) {
                    CheckArgCount(a, 1, 2);
                    std::optional<Bstr> key;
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
  if (key) {
    const size_t hash = NoCaseHash()(*key);
    if (Find(*key, hash) != kNone) throw AutomationError(ErrorKind::DuplicateKey);
    if ((keyed_ + 1) * 2 > slots_.size()) Reindex(std::max<size_t>(8, slots_.size() * 2));
    items_.emplace_back(std::move(item), std::move(key));
    Place(items_.size() - 1, uint32_t(hash));
    ++keyed_;
    return;
  }
  items_.emplace_back(std::move(item), std::move(key));
}

size_t Collection::Find(std::u16string_view key, size_t hash) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = uint32_t(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.position == 0) return kNone;
    if (slot.hash == uint32_t(hash) && EqualsNoCase(*items_[slot.position - 1].key, key))
      return slot.position - 1;
  }
}

void Collection::Place(size_t position, uint32_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].position != 0) i = (i + 1) & mask;
  slots_[i] = {uint32_t(position + 1), hash};
}

void Collection::Reindex(size_t slotCount) {
  std::vector<Slot> fresh(slotCount);
  slots_.swap(fresh);
  keyed_ = 0;
  for (size_t p = 0; p < items_.size(); ++p)
    if (items_[p].key) {
      Place(p, uint32_t(NoCaseHash()(*items_[p].key)));
      ++keyed_;
    }
}

size_t Collection::PositionOf(const Variant& index) const {
  if (index.IsString()) {
    const size_t at = Find(index.str(), NoCaseHash()(index.str()));
    if (at == kNone) throw AutomationError(ErrorKind::KeyNotFound);
    return at;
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
  const size_t at = Find(key, NoCaseHash()(key));
  if (at == kNone) throw AutomationError(ErrorKind::KeyNotFound);
  return items_[at].item;
}

bool Collection::Contains(std::u16string_view key) const {
  return Find(key, NoCaseHash()(key)) != kNone;
}

void Collection::Remove(const Variant& index) {
  size_t pos = PositionOf(index);
  const bool keyed = items_[pos].key.has_value();
  items_.erase(items_.begin() + long(pos));
  if (keyed || pos < items_.size()) Reindex(slots_.size());
}

}  // namespace automation
