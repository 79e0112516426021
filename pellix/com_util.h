// Small COM helpers used inside the module: an owning interface pointer, an owning BSTR and the
// guard that keeps every exception inside an interface method.
#pragma once

#include <win/bstr.h>
#include <win/com.h>
#include <win/unknown.h>
#include <win/variant.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace pellix {

// Holds one reference on a COM interface pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // adopts a reference
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the held pointer and gives the slot to an out-parameter.
  T** Out() {
    Reset();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }

  // Queries `from` for U; S_OK leaves a non-null pointer.
  template <class U>
  static HRESULT Query(U* from, const IID& iid, Ref& out) {
    return from->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
  }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR.  Allocation failure throws std::bad_alloc, which the method guard turns into
// E_OUTOFMEMORY.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : b_(Alloc(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  ~Bstr() { SysFreeString(b_); }

  BSTR Get() const { return b_; }
  BSTR* Out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  BSTR Detach() { return std::exchange(b_, nullptr); }
  std::u16string_view View() const { return View(b_); }

  // A null BSTR reads as the empty string.
  static std::u16string_view View(BSTR b) {
    return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
  }
  static BSTR Alloc(std::u16string_view text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) throw std::bad_alloc();
    return b;
  }

 private:
  BSTR b_ = nullptr;
};

// Runs the body of an interface method: no exception leaves it.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace pellix
