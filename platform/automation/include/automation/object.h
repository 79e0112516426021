// Automation objects: reference-counted classes whose default interface is reached by member
// name (case-insensitive), as late-bound calls and property sets do.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"

namespace automation {

enum class CallKind : uint8_t { Get = 1, Let = 2, Set = 4, Method = 8 };

// One member of a class's default interface.  For Let and Set the assigned value is the last
// argument.  arity is the number of arguments including that value; -1 accepts any number.
// The handler runs the member and stores what it returns in its result argument (Empty for
// Let and Set); a member that raises leaves the result as it was.
struct Member {
  Bstr name;
  int32_t dispid = 0;
  CallKind kind = CallKind::Method;
  int arity = 0;
  std::function<void(Object&, Args&, Variant& result)> handler;
};

// The identity of a class and its default dual interface.
class ClassInfo {
 public:
  ClassInfo() = default;
  ClassInfo(Bstr name, Bstr progId, Bstr clsid, Bstr iid)
      : name_(std::move(name)),
        progId_(std::move(progId)),
        clsid_(std::move(clsid)),
        iid_(std::move(iid)) {}

  const Bstr& name() const { return name_; }
  const Bstr& progId() const { return progId_; }
  const Bstr& clsid() const { return clsid_; }
  const Bstr& iid() const { return iid_; }  // of the default dual interface
  const std::vector<Member>& members() const { return members_; }

  void Add(Member m);
  // The member of that name and kind, without regard to case; a property get and a method
  // answer each other's calls.  Of several members that fit, the one added last wins.
  // nullptr when there is none.
  const Member* Find(std::u16string_view name, CallKind kind) const;
  bool Has(std::u16string_view name) const;
  // Position in members() of the first member added under that name (without regard to
  // case), or -1.
  int32_t FirstIndexOf(std::u16string_view name) const;

 private:
  // The members of one name: the first member added, and the last added of each kind
  // (-1: none).
  struct Name {
    int32_t first = -1;
    int32_t byKind[4] = {-1, -1, -1, -1};
  };
  const Name* Lookup(std::u16string_view name) const;

  Bstr name_, progId_, clsid_, iid_;
  std::vector<Member> members_;
  std::unordered_map<Bstr, Name, NoCaseHash, NoCaseEqual> names_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  // The class and its default interface.  The base answers an anonymous class without members.
  virtual const ClassInfo& GetClassInfo() const;
  // Late-bound call: finds the member and runs it.  MemberNotFound when the default interface
  // has no such member, WrongArgCount when the number of arguments does not fit.
  virtual Variant Invoke(std::u16string_view name, CallKind kind, Args& args);
  // Invoke for a caller that only probes: false instead of MemberNotFound or WrongArgCount, so
  // an absent member costs no exception; anything the member itself raises still propagates.
  // A class that overrides Invoke overrides this too, and CallTable.
  virtual bool TryInvoke(std::u16string_view name, CallKind kind, Args& args, Variant& result);
  // The members that Invoke and TryInvoke find calls in: GetClassInfo(), as the base does;
  // nullptr for a class that answers calls its own way.
  virtual const ClassInfo* CallTable() const { return &GetClassInfo(); }
  Bstr TypeName() const { return GetClassInfo().name(); }

  ObjRef self() { return shared_from_this(); }
  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
};

// A place that makes late-bound calls: it remembers the member its last lookup found, with
// the class, kind and name (as spelt) it was found for, so that calls there on objects of one
// class by one name find it without a lookup.  Class information stays as built while objects
// of the class live.  Not shared between threads.
class CallSite {
 public:
  // As obj.TryInvoke(name, kind, args, result).
  bool TryInvoke(Object& obj, std::u16string_view name, CallKind kind, Args& args, Variant& result);
  // As info.Find(name, kind).
  const Member* Find(const ClassInfo& info, std::u16string_view name, CallKind kind);

 private:
  // Longest name remembered; a longer one is looked up on every call.
  static constexpr size_t kMaxName = 40;
  const ClassInfo* info_ = nullptr;
  const Member* member_ = nullptr;
  CallKind kind_ = CallKind::Method;
  uint8_t size_ = 0;
  char16_t name_[kMaxName];
};

// Moves value into result; out of line, so that the many handlers of a class share it.
void StoreResult(Variant& result, Variant&& value);

// Builds the member table of a class T (derived from Object).  Handlers receive T&.
template <class T>
class ClassBuilder {
 public:
  ClassBuilder(Bstr name, Bstr progId, Bstr clsid, Bstr iid)
      : info_(std::move(name), std::move(progId), std::move(clsid), std::move(iid)) {}

  // fn: Variant(T&)
  template <class F>
  ClassBuilder& Get(Bstr name, int32_t dispid, F fn) {
    info_.Add({std::move(name), dispid, CallKind::Get, 0,
               [fn = std::move(fn)](Object& o, Args&, Variant& result) {
                 StoreResult(result, fn(static_cast<T&>(o)));
               }});
    return *this;
  }
  // fn: void(T&, Variant&)
  template <class F>
  ClassBuilder& Let(Bstr name, int32_t dispid, F fn) {
    info_.Add({std::move(name), dispid, CallKind::Let, 1,
               [fn = std::move(fn)](Object& o, Args& a, Variant& result) {
                 fn(static_cast<T&>(o), a.back());
                 ClearResult(result);
               }});
    return *this;
  }
  // fn: void(T&, Variant&)
  template <class F>
  ClassBuilder& Set(Bstr name, int32_t dispid, F fn) {
    info_.Add({std::move(name), dispid, CallKind::Set, 1,
               [fn = std::move(fn)](Object& o, Args& a, Variant& result) {
                 fn(static_cast<T&>(o), a.back());
                 ClearResult(result);
               }});
    return *this;
  }
  // fn: Variant(T&, Args&)
  template <class F>
  ClassBuilder& Method(Bstr name, int32_t dispid, int arity, F fn) {
    info_.Add({std::move(name), dispid, CallKind::Method, arity,
               [fn = std::move(fn)](Object& o, Args& a, Variant& result) {
                 StoreResult(result, fn(static_cast<T&>(o), a));
               }});
    return *this;
  }
  ClassInfo Build() { return std::move(info_); }

 private:
  // Empties the result of a member that returns nothing (an Empty one is left alone).
  static void ClearResult(Variant& result) {
    if (!result.IsEmpty()) StoreResult(result, Variant());
  }
  ClassInfo info_;
};

// Late-bound calls on a reference; a Nothing reference raises ObjectNotSet.
Variant CallByName(const ObjRef& obj, std::u16string_view name, CallKind kind, Args& args);
Variant GetProperty(const ObjRef& obj, std::u16string_view name);
void LetProperty(const ObjRef& obj, std::u16string_view name, Variant value);
void SetProperty(const ObjRef& obj, std::u16string_view name, ObjRef value);
template <class... A>
Variant CallMethod(const ObjRef& obj, std::u16string_view name, A&&... a) {
  Args args{Variant(std::forward<A>(a))...};
  return CallByName(obj, name, CallKind::Method, args);
}

// In-out string argument of a late-bound call: reads the argument as text and, when the
// argument holds a string, writes the callee's changes back to it.
class BstrArg {
 public:
  explicit BstrArg(Variant& v) : v_(v), s_(v.ToBstr()) {}
  ~BstrArg() {
    if (v_.IsString()) v_.str() = std::move(s_);
  }
  BstrArg(const BstrArg&) = delete;
  BstrArg& operator=(const BstrArg&) = delete;
  Bstr& operator*() { return s_; }
  operator Bstr&() { return s_; }

 private:
  Variant& v_;
  Bstr s_;
};

// Argument count check for handlers with optional arguments.
void CheckArgCount(const Args& args, size_t min, size_t max);

}  // namespace automation
