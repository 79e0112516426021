/*
 * Finds members by name and call kind and runs their handlers. ClassInfo keeps the members in the
 * order they were added, beside a name table that leads to their indexes. Object::Invoke throws
 * when no member fits, while TryInvoke returns false, and CallSite puts a cache of one entry in
 * front of the lookup.
 */
#include "automation/object.h"

#include <cstring>

namespace automation {

namespace {

// Calls the member found, `m`, on `obj`; false when there is none or it takes another number of
// arguments.
bool CallFound(const Member* m, Object& obj, Args& args, Variant& result) {
  // A negative arity accepts any number of arguments, so it is tested before the cast to size_t.
  if (!m || (m->arity >= 0 && size_t(m->arity) != args.size())) return false;
  m->handler(obj, args, result);
  return true;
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
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : &it->second;
}

// The first member with a name sets the index that FirstIndexOf reports, and later ones leave it
// alone. A later member with the same name and kind takes over the slot for that kind.
void ClassInfo::Add(Member m) {
  const int32_t index = int32_t(members_.size());
  members_.push_back(std::move(m));
  try {
    Name& n = names_.try_emplace(members_.back().name).first->second;
    if (n.first < 0) n.first = index;
    n.byKind[KindSlot(members_.back().kind)] = index;
  } catch (...) {
    // Takes the member out again when the name table cannot grow, so that the list and the table
    // stay in step.
    members_.pop_back();
    throw;
  }
}

const Member* ClassInfo::Find(std::u16string_view name, CallKind kind) const {
  const Name* n = Lookup(name);
  if (!n) return nullptr;
  int32_t at = n->byKind[KindSlot(kind)];
  // Get and Method stand in for each other when only one of them exists. Let and Set have no such
  // fallback.
  if (at < 0 && kind == CallKind::Get) at = n->byKind[KindSlot(CallKind::Method)];
  if (at < 0 && kind == CallKind::Method) at = n->byKind[KindSlot(CallKind::Get)];
  return at < 0 ? nullptr : &members_[size_t(at)];
}

bool ClassInfo::Has(std::u16string_view name) const { return Lookup(name) != nullptr; }

int32_t ClassInfo::FirstIndexOf(std::u16string_view name) const {
  const Name* n = Lookup(name);
  return n ? n->first : -1;
}

void StoreResult(Variant& result, Variant&& value) { result = std::move(value); }

const ClassInfo& Object::GetClassInfo() const {
  // Shared by the objects that do not override this method. It has no members, so every lookup in
  // it fails.
  static const ClassInfo anonymous(u"Object", u"", u"", u"");
  return anonymous;
}

Variant Object::Invoke(std::u16string_view name, CallKind kind, Args& args) {
  const Member* m = GetClassInfo().Find(name, kind);
  if (!m) throw AutomationError(ErrorKind::MemberNotFound, {}, GetClassInfo().name());
  if (m->arity >= 0 && size_t(m->arity) != args.size())
    throw AutomationError(ErrorKind::WrongArgCount, {}, GetClassInfo().name());
  Variant result;
  m->handler(*this, args, result);
  return result;
}

bool Object::TryInvoke(std::u16string_view name, CallKind kind, Args& args, Variant& result) {
  return CallFound(GetClassInfo().Find(name, kind), *this, args, result);
}

// The cache matches on the address of the class info, the kind and the exact spelling, so a name
// in other case takes the full lookup. A failed lookup is remembered too, so members should be
// added before calls are made. Names longer than kMaxName are not cached and leave the old entry
// in place.
const Member* CallSite::Find(const ClassInfo& info, std::u16string_view name, CallKind kind) {
  if (&info == info_ && kind == kind_ && name.size() == size_ &&
      (name.empty() || std::memcmp(name.data(), name_, name.size() * sizeof(char16_t)) == 0))
    return member_;
  const Member* m = info.Find(name, kind);
  if (name.size() <= kMaxName) {
    if (!name.empty()) std::memcpy(name_, name.data(), name.size() * sizeof(char16_t));
    size_ = uint8_t(name.size());
    info_ = &info;
    kind_ = kind;
    member_ = m;
  }
  return m;
}

bool CallSite::TryInvoke(Object& obj, std::u16string_view name, CallKind kind, Args& args,
                         Variant& result) {
  const ClassInfo* info = obj.CallTable();
  if (!info) return obj.TryInvoke(name, kind, args, result);
  return CallFound(Find(*info, name, kind), obj, args, result);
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

// Both bounds are inclusive: with min 1 and max 2, one or two arguments pass.
void CheckArgCount(const Args& args, size_t min, size_t max) {
  if (args.size() < min || args.size() > max) throw AutomationError(ErrorKind::WrongArgCount);
}

}  // namespace automation
