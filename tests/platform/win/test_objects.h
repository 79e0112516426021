// Small COM objects shared by the tests.
#pragma once

#include "win/windows.h"

namespace wintest {

// A plain object that counts the live instances.
class Probe final : public win::ComObject<Probe, IUnknown> {
 public:
  static inline int live = 0;
  Probe() { ++live; }
  ~Probe() override { --live; }
};

inline IUnknown* new_probe() {
  void* p = nullptr;
  Probe::Create(nullptr, IID_IUnknown, &p);
  return static_cast<IUnknown*>(p);
}

}  // namespace wintest

#include <cstdlib>
#include <filesystem>
#include <string>

#include <qxtest/tempdir.h>

namespace wintest {

// A fresh registry file in a temporary folder, named by WIN_REGISTRY_FILE while it lives.
class TempRegistry {
 public:
  TempRegistry() : dir_(temp_.path()), file_(temp_.file("registry.reg")) {
    if (const char* old = std::getenv("WIN_REGISTRY_FILE")) old_ = old, had_old_ = true;
    ::setenv("WIN_REGISTRY_FILE", file_.c_str(), 1);
  }
  ~TempRegistry() {
    if (had_old_)
      ::setenv("WIN_REGISTRY_FILE", old_.c_str(), 1);
    else
      ::unsetenv("WIN_REGISTRY_FILE");
  }
  const std::string& file() const { return file_; }
  const std::string& dir() const { return dir_; }

 private:
  qxtest::TempDir temp_{"winreg"};
  std::string dir_, file_, old_;
  bool had_old_ = false;
};

}  // namespace wintest
