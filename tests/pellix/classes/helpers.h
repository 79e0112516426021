// Helpers of the pellix tests: owning wrappers, object creation through the module's entry
// points, temporary folders and file contents.
#pragma once

#include <pellix/pellix.h>

#include <win/safearray.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace pellix_test {

template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ptr& operator=(Ptr&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ptr() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }
  T** typed() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// An owned BSTR, built from text or filled as an [out] argument.
class Str {
 public:
  Str() = default;
  explicit Str(std::u16string_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Str(const Str&) = delete;
  Str& operator=(const Str&) = delete;
  ~Str() { SysFreeString(b_); }
  BSTR get() const { return b_; }
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string text() const {
    return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string();
  }

 private:
  BSTR b_ = nullptr;
};

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

template <class I>
Ptr<I> Create(const CLSID& clsid, const IID& iid) {
  Ptr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.out()), S_OK);
  Ptr<I> object;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, iid, object.out()), S_OK);
  }
  return object;
}

inline Ptr<pellix::ITopologyParser> NewTopology() {
  return Create<pellix::ITopologyParser>(pellix::CLSID_TopologyParser, pellix::IID_ITopologyParser);
}
inline Ptr<pellix::ISessionParser> NewSession() {
  return Create<pellix::ISessionParser>(pellix::CLSID_SessionParser, pellix::IID_ISessionParser);
}
inline Ptr<pellix::IScriptParamParser> NewParams() {
  return Create<pellix::IScriptParamParser>(pellix::CLSID_ScriptParamParser,
                                            pellix::IID_IScriptParamParser);
}

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using qxtest::TempDir;

}  // namespace pellix_test
