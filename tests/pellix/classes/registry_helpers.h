// Reading and writing the registry in the pellix tests; each test gets a registry file of its own.
#pragma once

#include "helpers.h"

#include <win/registry.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pellix_test {

// Reads and writes values under HKEY_CLASSES_ROOT for tests. The readers open a key, query it and
// close it, turning a failure into false or an empty optional, while the writers go through
// SetValue, which creates the key and reports errors as test failures. A RegistryFile must be
// alive around these calls for them to use its own file, since it sets the environment variable
// naming that file and restores the old value at the end.
inline std::u16string GuidText(const GUID& guid) {
  char16_t buffer[40] = {};
  StringFromGUID2(guid, buffer, 40);
  return buffer;
}

inline bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// A REG_DWORD value, or nothing when the key or value is missing or of another type.
inline std::optional<uint32_t> DwordValue(const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  uint32_t value = 0;
  // The size goes in as the capacity, 4 bytes, so a longer value fails the query and yields
  // nothing.
  DWORD size = sizeof(value);
  const LONG rc =
      RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // Closing before the checks releases the key on both return paths.
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

// A REG_SZ value (empty name: the default value), or nothing.
inline std::optional<std::u16string> TextValue(const std::u16string& path,
                                               const std::u16string& name = u"") {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  char16_t buffer[1024] = {};
  // One unit is held back, leaving 2046 of 2048 bytes, so the zeroed buffer stays terminated.
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  const LONG rc = RegQueryValueEx(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  // The size is in bytes and may count a stored terminator: "ab" comes back as 6 bytes, 3 units,
  // and the loop trims it to 2.
  std::u16string text(buffer, size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

inline void SetValue(const std::u16string& path, const std::u16string& name, DWORD type,
                     const void* data, DWORD size) {
  HKEY key = nullptr;
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void SetText(const std::u16string& path, const std::u16string& name,
                    const std::u16string& text) {
  // The byte count includes the terminator: "ab" takes (2 + 1) * 2 = 6 bytes.
  SetValue(path, name, REG_SZ, text.c_str(),
           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

inline void SetDword(const std::u16string& path, const std::u16string& name, uint32_t value) {
  SetValue(path, name, REG_DWORD, &value, sizeof(value));
}

// Points the registry at a fresh file for the test's lifetime.
class RegistryFile {
 public:
  RegistryFile() {
    const char* old = std::getenv(kVariable);
    // An unset variable leaves previous_ empty, so the destructor can tell it from one set to an
    // empty text.
    if (old) previous_ = old;
    setenv(kVariable, dir_.file("registry.reg").c_str(), 1);
  }
  ~RegistryFile() {
    if (previous_)
      setenv(kVariable, previous_->c_str(), 1);
    else
      unsetenv(kVariable);
  }
  std::string path() const { return dir_.file("registry.reg"); }

 private:
  static constexpr const char* kVariable = "WIN_REGISTRY_FILE";
  TempDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace pellix_test
