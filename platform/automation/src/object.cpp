#include "automation/object.h"

#include <algorithm>

namespace automation {

namespace {

inline char16_t Fold(char16_t c) {
  if (c < 0x80) return char16_t(c - u'A') < 26 ? char16_t(c + 32) : c;
  return FoldChar(c);
}

// A hash of the length and three letters (first, middle, last) folded to lower case: names
// equal without regard to case hash alike, and the names of one class seldom share all four.
inline size_t FoldedHash(std::u16string_view s) {
  size_t h = s.size();
  if (!s.empty()) {
    h = h << 16 | Fold(s.front());
    h = h << 16 | Fold(s[s.size() / 2]);
    h = h << 16 | Fold(s.back());
  }
  return h * 0x9E3779B97F4A7C15ull;
}

inline size_t KindSlot(CallKind kind) {
  switch (kind) {
    case CallKind::Get:
      return 0;
    case CallKind::Let:
      return 1;
    case CallKind::Set:
      return 2;
    case CallKind::Method:
      break;
  }
  return 3;
}

}  // namespace

const ClassInfo::Name* ClassInfo::Lookup(std::u16string_view name) const {
  if (slots_.empty()) return nullptr;
  const size_t hash = FoldedHash(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash >> 40 & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return nullptr;
    const Name& n = names_[slot - 1];
    if (n.hash != hash || n.folded.size() != name.size()) continue;
    if (SameUnits(name, n.spelling)) return &n;
    size_t k = 0;
    while (k < name.size() && Fold(name[k]) == n.folded[k]) ++k;
    if (k == name.size()) return &n;
  }
}

void ClassInfo::Place(size_t name) {
  const size_t mask = slots_.size() - 1;
  size_t i = names_[name].hash >> 40 & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = uint32_t(name + 1);
}

void ClassInfo::Add(Member m) {
  const int32_t index = int32_t(members_.size());
  const Name* known = Lookup(m.name);
  Name* n = known ? &names_[size_t(known - names_.data())] : nullptr;
  if (!n) {
    Name fresh;
    fresh.spelling = m.name;
    fresh.folded = FoldCase(m.name);
    fresh.hash = FoldedHash(m.name);
    fresh.first = index;
    names_.push_back(std::move(fresh));
    if (names_.size() * 2 > slots_.size()) {
      slots_.assign(std::max<size_t>(16, slots_.size() * 2), 0);
      for (size_t k = 0; k < names_.size(); ++k) Place(k);
    } else {
      Place(names_.size() - 1);
    }
    n = &names_.back();
  }
  n->byKind[KindSlot(m.kind)] = index;
  members_.push_back(std::move(m));
}

const Member* ClassInfo::Find(std::u16string_view name, CallKind kind) const {
  const Name* n = Lookup(name);
  if (!n) return nullptr;
  int32_t at = n->byKind[KindSlot(kind)];
  if (at < 0 && kind == CallKind::Get) at = n->byKind[KindSlot(CallKind::Method)];
  if (at < 0 && kind == CallKind::Method) at = n->byKind[KindSlot(CallKind::Get)];
  return at < 0 ? nullptr : &members_[size_t(at)];
}

bool ClassInfo::Has(std::u16string_view name) const { return Lookup(name) != nullptr; }

int32_t ClassInfo::FirstIndexOf(std::u16string_view name) const {
  const Name* n = Lookup(name);
  return n ? n->first : -1;
}

const ClassInfo& Object::GetClassInfo() const {
  static const ClassInfo anonymous(u"Object", u"", u"", u"");
  return anonymous;
}

Variant Object::Invoke(std::u16string_view name, CallKind kind, Args& args) {
  const Member* m = GetClassInfo().Find(name, kind);
  if (!m) throw AutomationError(ErrorKind::MemberNotFound, {}, GetClassInfo().name());
  if (m->arity >= 0 && size_t(m->arity) != args.size())
    throw AutomationError(ErrorKind::WrongArgCount, {}, GetClassInfo().name());
  return m->handler(*this, args);
}

bool Object::TryInvoke(std::u16string_view name, CallKind kind, Args& args, Variant& result) {
  const Member* m = GetClassInfo().Find(name, kind);
  if (!m || (m->arity >= 0 && size_t(m->arity) != args.size())) return false;
  result = m->handler(*this, args);
  return true;
}

Variant CallByName(const ObjRef& obj, std::u16string_view name, CallKind kind, Args& args) {
  if (!obj) throw AutomationError(ErrorKind::ObjectNotSet);
  return obj->Invoke(name, kind, args);
}

Variant GetProperty(const ObjRef& obj, std::u16string_view name) {
  Args a;
  return CallByName(obj, name, CallKind::Get, a);
}

void LetProperty(const ObjRef& obj, std::u16string_view name, Variant value) {
  Args a{std::move(value)};
  CallByName(obj, name, CallKind::Let, a);
}

void SetProperty(const ObjRef& obj, std::u16string_view name, ObjRef value) {
  Args a{Variant(std::move(value))};
  CallByName(obj, name, CallKind::Set, a);
}

void CheckArgCount(const Args& args, size_t min, size_t max) {
  if (args.size() < min || args.size() > max) throw AutomationError(ErrorKind::WrongArgCount);
}

}  // namespace automation
