#pragma once
// Type-erased value holder of property values.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <type_traits>
#include <utility>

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
    // A copy in `buffer` for values held inline, on the heap otherwise.
    virtual ImplBase* cloneInto(void* buffer) const {
      (void)buffer;
      return clone();
    }
    // Gives up one holder's use of a value on the heap.
    virtual void release() const { delete this; }
  };
  template <class T>
  class Impl : public ImplBase {
   public:
    explicit Impl(const T& v) : value(v) {}
    explicit Impl(T&& v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    ImplBase* clone() const override { return new Impl<T>(value); }
    ImplBase* cloneInto(void* buffer) const override {
      if constexpr (kInline<T>)
        return new (buffer) Impl<T>(value);
      else
        return clone();
    }
    T value;
  };
  // A value on the heap: held values never change, so the holders of copies share one, counted.
  template <class T>
  class Shared final : public Impl<T> {
   public:
    explicit Shared(const T& v) : Impl<T>(v) {}
    explicit Shared(T&& v) : Impl<T>(std::move(v)) {}
    ImplBase* clone() const override {
      m_holders.fetch_add(1, std::memory_order_relaxed);
      return const_cast<Shared*>(this);
    }
    ImplBase* cloneInto(void*) const override { return clone(); }
    void release() const override {
      if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

   private:
    mutable std::atomic<uint32_t> m_holders{1};
  };

  reAny() = default;
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, reAny>>>
  reAny(const T& v) : m_impl(make<T>(v, m_buffer)) {}  // NOLINT: values convert like the original
  // A temporary value moves into its holder.
  template <class T, class = std::enable_if_t<
                         !std::is_reference_v<T> && std::is_same_v<T, std::remove_cv_t<T>> &&
                         !std::is_same_v<T, reAny> && !std::is_trivially_copyable_v<T>>>
  reAny(T&& v) : m_impl(new Shared<T>(std::move(v))) {}  // NOLINT: values convert like the original
  reAny(const reAny& o) : m_impl(o.m_impl ? o.m_impl->cloneInto(m_buffer) : nullptr) {}
  reAny(reAny&& o) noexcept { take(o); }
  ~reAny() { destroy(m_impl); }

  // Copy first, then replace, then destroy the old object.
  reAny& operator=(const reAny& o) {
    if (this == &o) return *this;
    if (o.isInline()) {
      alignas(kAlign) unsigned char copy[kBufferSize];
      ImplBase* fresh = o.m_impl->cloneInto(copy);  // inline values copy without throwing
      reset();
      m_impl = fresh->cloneInto(m_buffer);
      fresh->~ImplBase();
      return *this;
    }
    ImplBase* fresh = o.m_impl ? o.m_impl->clone() : nullptr;
    ImplBase* old = m_impl;
    m_impl = fresh;
    destroy(old);
    return *this;
  }
  reAny& operator=(reAny&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, reAny>>>
  reAny& operator=(const T& v) {
    if constexpr (kInline<T>) {
      const T copy = v;  // `v` may live in the value replaced
      reset();
      m_impl = new (m_buffer) Impl<T>(copy);
    } else {
      ImplBase* fresh = new Shared<T>(v);
      ImplBase* old = m_impl;
      m_impl = fresh;
      destroy(old);
    }
    return *this;
  }

  bool empty() const { return m_impl == nullptr; }
  const std::type_info& type() const { return m_impl ? m_impl->type() : typeid(void); }
  void reset() {
    ImplBase* old = m_impl;
    m_impl = nullptr;
    destroy(old);
  }
  const ImplBase* impl() const { return m_impl; }

  template <class T>
  const T* peek() const {
    if (!m_impl || m_impl->type() != typeid(T)) return nullptr;
    return &static_cast<const Impl<T>*>(m_impl)->value;
  }

 private:
  // Small trivially copyable values (numbers, flags, enumerations) live in the holder itself:
  // setting one allocates nothing.
  static constexpr size_t kBufferSize = 16;
  static constexpr size_t kAlign = alignof(void*);
  template <class T>
  static constexpr bool kInline = std::is_trivially_copyable_v<T> && sizeof(Impl<T>) <= kBufferSize
                                  && alignof(Impl<T>) <= kAlign;
  template <class T>
  static ImplBase* make(const T& v, unsigned char* buffer) {
    if constexpr (kInline<T>)
      return new (buffer) Impl<T>(v);
    else
      return new Shared<T>(v);
  }
  bool isInline() const { return m_impl == reinterpret_cast<const ImplBase*>(m_buffer); }
  void destroy(ImplBase* p) {
    if (!p) return;
    if (p == reinterpret_cast<ImplBase*>(m_buffer))
      p->~ImplBase();
    else
      p->release();
  }
  // Moves the value of `o` here (this holds none); `o` is left empty.
  void take(reAny& o) noexcept {
    if (!o.m_impl) return;
    if (o.isInline()) {
      m_impl = o.m_impl->cloneInto(m_buffer);  // inline values copy without throwing
      o.m_impl->~ImplBase();
    } else {
      m_impl = o.m_impl;
    }
    o.m_impl = nullptr;
  }
  // The buffer comes first: it is cleared before a constructor places a value in it.
  alignas(kAlign) unsigned char m_buffer[kBufferSize] = {};
  ImplBase* m_impl = nullptr;
};

// Reads a copy of the held value; reBadCast ("bad cast") when the type differs or it is empty.
template <class T>
T any_cast(const reAny& a) {
  const T* p = a.template peek<T>();
  if (!p) throw reBadCast();
  return *p;
}
