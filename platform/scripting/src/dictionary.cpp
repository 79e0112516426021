/*
 * Keeps items under unique keys by pairing the vector entries_, which holds insertion order, with
 * the hash index_, which maps a folded key to its slot in that vector. Lookups go through Fold and
 * index_, while Keys and Items walk entries_ and skip dead slots. Remove only marks a slot dead,
 * so the positions in index_ stay valid until a compaction rebuilds both.
 */
#include "scripting/dictionary.h"

namespace scripting {

using namespace automation;

const ClassInfo& Dictionary::Info() {
  static const ClassInfo info =
      ClassBuilder<Dictionary>(u"Dictionary", u"Scripting.Dictionary",
                               u"{EE09B103-97E0-11CF-978F-00A02463E06F}",
                               u"{42C642C1-97E1-11CF-978F-00A02463E06F}")
          .Method(u"Add", 1, 2,
                  [](Dictionary& d, Args& a) {
                    d.Add(a[0].ToBstr(), a[1]);
                    return Variant();
                  })
          .Method(u"Exists", 2, 1,
                  [](Dictionary& d, Args& a) { return Variant::Bool(d.Exists(a[0].ToBstr())); })
          .Method(u"Item", 0, 1, [](Dictionary& d, Args& a) { return d.Item(a[0].ToBstr()); })
          .Method(u"Remove", 8, 1,
                  [](Dictionary& d, Args& a) {
                    d.Remove(a[0].ToBstr());
                    return Variant();
                  })
          .Method(u"RemoveAll", 9, 0,
                  [](Dictionary& d, Args&) {
                    d.RemoveAll();
                    return Variant();
                  })
          .Get(u"Count", 3, [](Dictionary& d) { return Variant::I4(d.Count()); })
          .Get(u"CompareMode", 10, [](Dictionary& d) { return Variant::I4(d.get_CompareMode()); })
          .Let(u"CompareMode", 10, [](Dictionary& d, Variant& v) { d.put_CompareMode(v.ToLong()); })
          .Build();
  return info;
}

// Keys sit in index_ as folded for the current mode, so a change with live entries could leave
// them unfindable. Dead entries do no harm, because index_ no longer lists them. An unknown mode
// raises the same error.
void Dictionary::put_CompareMode(int32_t mode) {
  if (live_ != 0 || (mode != BinaryCompare && mode != TextCompare))
    throw AutomationError(ErrorKind::InvalidCall);
  mode_ = mode;
}

void Dictionary::Add(const Bstr& key, Variant item) {
  // The slot number is the current size, which is where push_back puts the entry. The entry keeps
  // the key as given; only index_ holds the folded form.
  auto [it, inserted] = index_.emplace(Fold(key), entries_.size());
  if (!inserted) throw AutomationError(ErrorKind::DuplicateKey);
  entries_.push_back({key, std::move(item), true});
  ++live_;
}

bool Dictionary::Exists(const Bstr& key) const { return index_.count(Fold(key)) != 0; }

// The reference points into entries_, so a later Add, Remove or RemoveAll can invalidate it.
const Variant& Dictionary::Item(const Bstr& key) const {
  auto it = index_.find(Fold(key));
  if (it == index_.end()) throw AutomationError(ErrorKind::KeyNotFound);
  return entries_[it->second].item;
}

void Dictionary::SetItem(const Bstr& key, Variant item) {
  auto it = index_.find(Fold(key));
  if (it == index_.end())
    Add(key, std::move(item));
  else
    entries_[it->second].item = std::move(item);
}

void Dictionary::Remove(const Bstr& key) {
  auto it = index_.find(Fold(key));
  if (it == index_.end()) throw AutomationError(ErrorKind::KeyNotFound);
  Entry& e = entries_[it->second];
  // The slot stays so that later positions do not shift; its item is let go at once.
  e.live = false;
  e.item = Variant();
  index_.erase(it);
  --live_;
  // Compact when most entries are dead, so iteration stays linear.
  if (entries_.size() > 16 && live_ * 2 < entries_.size()) {
    // With 17 slots this starts when 8 are live, since 16 < 17. Order survives but slots move, so
    // index_ is rebuilt from the kept keys.
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (auto& x : entries_)
      if (x.live) kept.push_back(std::move(x));
    entries_ = std::move(kept);
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(Fold(entries_[i].key), i);
  }
}

void Dictionary::RemoveAll() {
  // Items are released after the dictionary is consistent again (a destructor may call back).
  std::vector<Entry> old = std::move(entries_);
  entries_.clear();
  index_.clear();
  live_ = 0;
}

std::vector<Bstr> Dictionary::Keys() const {
  std::vector<Bstr> r;
  for (auto& e : entries_)
    if (e.live) r.push_back(e.key);
  return r;
}

std::vector<Variant> Dictionary::Items() const {
  std::vector<Variant> r;
  for (auto& e : entries_)
    if (e.live) r.push_back(e.item);
  return r;
}

namespace {
AutoRegister<Dictionary> reg;
}

}  // namespace scripting
