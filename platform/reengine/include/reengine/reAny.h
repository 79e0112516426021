#pragma once
// Type-erased value holder of property values.
#include <typeinfo>
#include <type_traits>

#include "ver18e/api.h"

// The wrong-type read of a holder.
class QX_PLATFORM_API reBadCast : public std::bad_cast {
 public:
  const char* what() const noexcept override;
};

class reAny {
 public:
  class QX_PLATFORM_API ImplBase {
   public:
    virtual ~ImplBase();
    virtual const std::type_info& type() const = 0;
    virtual ImplBase* clone() const = 0;
  };
  template <class T>
  class Impl : public ImplBase {
   public:
    explicit Impl(const T& v) : value(v) {}
    const std::type_info& type() const override { return typeid(T); }
    ImplBase* clone() const override { return new Impl<T>(value); }
    T value;
  };

  reAny() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, reAny>>>
  reAny(const T& v) : m_impl(new Impl<T>(v)) {}  // NOLINT: values convert like the original
  reAny(const reAny& o) : m_impl(o.m_impl ? o.m_impl->clone() : nullptr) {}
  reAny(reAny&& o) noexcept : m_impl(o.m_impl) { o.m_impl = nullptr; }
  ~reAny() { delete m_impl; }

  // Clone first, then replace, then destroy the old object.
  reAny& operator=(const reAny& o) {
    if (this == &o) return *this;
    ImplBase* fresh = o.m_impl ? o.m_impl->clone() : nullptr;
    ImplBase* old = m_impl;
    m_impl = fresh;
    delete old;
    return *this;
  }
  reAny& operator=(reAny&& o) noexcept {
    if (this != &o) {
      ImplBase* old = m_impl;
      m_impl = o.m_impl;
      o.m_impl = nullptr;
      delete old;
    }
    return *this;
  }
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, reAny>>>
  reAny& operator=(const T& v) {
    ImplBase* fresh = new Impl<T>(v);
    ImplBase* old = m_impl;
    m_impl = fresh;
    delete old;
    return *this;
  }

  bool empty() const { return m_impl == nullptr; }
  const std::type_info& type() const { return m_impl ? m_impl->type() : typeid(void); }
  void reset() {
    ImplBase* old = m_impl;
    m_impl = nullptr;
    delete old;
  }
  const ImplBase* impl() const { return m_impl; }

  template <class T>
  const T* peek() const {
    if (!m_impl || m_impl->type() != typeid(T)) return nullptr;
    return &static_cast<const Impl<T>*>(m_impl)->value;
  }

 private:
  ImplBase* m_impl = nullptr;
};

// Reads a copy of the held value; reBadCast ("bad cast") when the type differs or it is empty.
template <class T>
T any_cast(const reAny& a) {
  const T* p = a.template peek<T>();
  if (!p) throw reBadCast();
  return *p;
}
