#pragma once
// Component creation by class name over a process-wide table of creators.
#include <functional>
#include <string>
#include <vector>

#include "vplib/izu.h"

// A creator writes a new object with one reference into `out`; negative status on failure.
using izuCreator = std::function<int32_t(izu_ptr<izuUnknown>& out)>;

// Creates the class named by `clsid`; `outer` must be null.  Negative status when the class is
// not installed or its creator fails; `out` then stays empty.
QX_PLATFORM_API int32_t izu_CoCreateInstance(izuUnknown* outer, const izuID& clsid,
                                             izu_ptr<izuUnknown>& out);

namespace vplib {

// Installs or replaces a class; returns false when the name was already installed.
QX_PLATFORM_API bool RegisterClass(const std::string& clsid, izuCreator creator);
QX_PLATFORM_API bool UnregisterClass(const std::string& clsid);
QX_PLATFORM_API bool IsClassRegistered(const std::string& clsid);
QX_PLATFORM_API izuCreator FindClass(const std::string& clsid);

// Test seam: removes a class for the guard's lifetime, then puts the previous creator back.
class QX_PLATFORM_API ScopedClassRemoval {
 public:
  explicit ScopedClassRemoval(std::string clsid);
  ~ScopedClassRemoval();
  ScopedClassRemoval(const ScopedClassRemoval&) = delete;
  ScopedClassRemoval& operator=(const ScopedClassRemoval&) = delete;

 private:
  std::string m_clsid;
  izuCreator m_saved;
};

// Test seam: replaces a class for the guard's lifetime.
class QX_PLATFORM_API ScopedClassOverride {
 public:
  ScopedClassOverride(std::string clsid, izuCreator creator);
  ~ScopedClassOverride();
  ScopedClassOverride(const ScopedClassOverride&) = delete;
  ScopedClassOverride& operator=(const ScopedClassOverride&) = delete;

 private:
  std::string m_clsid;
  izuCreator m_saved;
};

}  // namespace vplib
