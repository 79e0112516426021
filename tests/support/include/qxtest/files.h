// Files for tests: the suite's fixtures (QX_FIXTURES, set for every test program) and whole-file
// reads and writes.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qxtest {

#ifdef QX_FIXTURES  // a test program's; the other users of these helpers have no fixtures
// The path of `name` in the suite's fixtures folder.
inline std::string FixturePath(const std::string& name) {
  return std::string(QX_FIXTURES) + "/" + name;
}
#endif

// Every byte of the file at `path`; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef QX_FIXTURES
// Every byte of fixture `name`.
inline std::string ReadFixture(const std::string& name) { return ReadFile(FixturePath(name)); }
#endif

// Replaces the file at `path` with `bytes`.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace qxtest
