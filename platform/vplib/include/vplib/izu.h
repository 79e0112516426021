#pragma once
// Component basics: identifiers, the root interface, reference-holding pointers, by-name
// conversions and the component exception.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "ver18e/api.h"

// The process-wide copy of an identifier text: every call with the same text gives the same
// pointer, so that identifiers got from here compare by address.  Null stays null.
QX_PLATFORM_API const char* izu_RegisterIid(const char* text);

// Interface or class identifier: the identifier's name.  A canonical identifier's name is the
// registered copy of its text (izu_RegisterIid), so that it equals another canonical name
// exactly when the addresses are the same.
struct izuID {
  const char* name;
  bool canonical = false;
  explicit constexpr izuID(const char* n) : name(n) {}
  // The identifier of a name already got from izu_RegisterIid.
  static izuID Canonical(const char* registered) {
    izuID id(registered);
    id.canonical = registered != nullptr;
    return id;
  }
  bool operator==(const izuID& o) const {
    if (canonical && o.canonical) return name == o.name;
    return std::strcmp(name, o.name) == 0;
  }
  bool is(const char* n) const { return std::strcmp(name, n) == 0; }
};

// The registered name of an interface's identifier, looked up once per interface.
template <class T>
const char* izu_iid_of() {
  static const char* const registered = izu_RegisterIid(T::izu_iid);
  return registered;
}
// The canonical identifier of an interface.
template <class T>
izuID izu_IdOf() {
  return izuID::Canonical(izu_iid_of<T>());
}

// Root interface.  QueryInterface gives a new reference on success and a negative status on
// failure.  Every interface names its identifier in `izu_iid`.
class QX_PLATFORM_API izuUnknown {
 public:
  static constexpr const char* izu_iid = "IZU_UNKNOWN";
  virtual int32_t QueryInterface(const izuID& id, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~izuUnknown() = default;
};

// Exception of the component layer, carrying a status code.
class QX_PLATFORM_API ZuException : public std::exception {
 public:
  explicit ZuException(int32_t code);
  int32_t code() const { return m_code; }
  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  int32_t m_code;
  std::string m_text;
};

constexpr int32_t IZU_E_FAIL = static_cast<int32_t>(0x80004005);
constexpr int32_t IZU_E_NOINTERFACE = static_cast<int32_t>(0x80004002);
constexpr int32_t IZU_E_NULLPOINTER = static_cast<int32_t>(0x8004102E);
constexpr int32_t IZU_E_NOCLASS = static_cast<int32_t>(0x80040154);

// Smart pointer holding one reference.  Out parameters (`out()`) take over the reference the
// callee wrote; copies add one; assignment adds the new reference before releasing the old;
// release clears the field before calling Release.
template <class T>
class izu_ptr {
 public:
  izu_ptr() = default;
  // Holds its own new reference on `p`.
  explicit izu_ptr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  izu_ptr(const izu_ptr& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  template <class U>
  izu_ptr(const izu_ptr<U>& o) : m_p(o.get()) {  // NOLINT: upcast along the interface tree
    if (m_p) m_p->AddRef();
  }
  izu_ptr(izu_ptr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~izu_ptr() { release(); }

  izu_ptr& operator=(const izu_ptr& o) {
    if (m_p == o.m_p) return *this;
    T* old = m_p;
    m_p = o.m_p;
    if (m_p) m_p->AddRef();
    if (old) old->Release();
    return *this;
  }
  izu_ptr& operator=(izu_ptr&& o) noexcept {
    if (this != &o) {
      T* old = m_p;
      m_p = o.m_p;
      o.m_p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  // Drops the held reference (Release) and leaves the pointer empty: unlike
  // std::unique_ptr::release(), it hands nothing back to the caller.
  void release() {
    if (m_p) {
      T* p = m_p;
      m_p = nullptr;
      p->Release();
    }
  }
  void reset() { release(); }
  // Takes over a reference the caller already owns.
  void attach(T* p) {
    T* old = m_p;
    m_p = p;
    if (old) old->Release();
  }
  T* detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Receiving slot for creation and query operations; whatever was held is released first.
  T** out() {
    release();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(out()); }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  bool operator==(const izu_ptr& o) const { return m_p == o.m_p; }
  bool operator==(std::nullptr_t) const { return m_p == nullptr; }

 protected:
  T* m_p = nullptr;
};

// Result of a throwing conversion by interface name.
template <class T>
class izu_qi_ptr : public izu_ptr<T> {
 public:
  template <class U>
  explicit izu_qi_ptr(const izu_ptr<U>& source) {
    convert(source.get());
  }
  template <class U>
  explicit izu_qi_ptr(U* source) {
    convert(source);
  }

 private:
  template <class U>
  void convert(U* source) {
    if (!source) throw ZuException(IZU_E_NULLPOINTER);
    int32_t st = source->QueryInterface(izu_IdOf<T>(), reinterpret_cast<void**>(&this->m_p));
    if (st < 0) {
      this->m_p = nullptr;
      throw ZuException(st);
    }
  }
};

// Non-throwing query into a pointer; on failure the target keeps what it held.
template <class U, class T>
int32_t izu_QueryInto(U* object, const izuID& id, izu_ptr<T>& target) {
  T* received = nullptr;
  int32_t st = object->QueryInterface(id, reinterpret_cast<void**>(&received));
  if (st < 0) return st;
  target.attach(received);
  return st;
}

// Test hook of every engine-like object: a deterministic text form of the object.
class QX_PLATFORM_API izuDumpable : public izuUnknown {
 public:
  static constexpr const char* izu_iid = "IZU_DUMPABLE";
  virtual void dump(std::string& out, int indent) = 0;

 protected:
  ~izuDumpable() = default;
};
