#include "automation/object.h"

namespace automation {

void ClassInfo::Add(Member m) {
  index_.emplace(m.name, members_.size());
  members_.push_back(std::move(m));
}

const Member* ClassInfo::Find(std::u16string_view name, CallKind kind) const {
  auto range = index_.equal_range(name);
  const Member* alt = nullptr;
  for (auto it = range.first; it != range.second; ++it) {
    const Member& m = members_[it->second];
    if (m.kind == kind) return &m;
    bool readish = (kind == CallKind::Get || kind == CallKind::Method) &&
                   (m.kind == CallKind::Get || m.kind == CallKind::Method);
    if (readish && !alt) alt = &m;
  }
  return alt;
}

bool ClassInfo::Has(std::u16string_view name) const { return index_.find(name) != index_.end(); }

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
