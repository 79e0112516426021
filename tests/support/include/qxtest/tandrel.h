// Text for tandrel's tests: brindle strings from UTF-8 text and from paths.
#pragma once
#include <filesystem>
#include <string>

#include "brindle/String.h"

namespace qxtest {

inline brindle::String U(const std::string& utf8) { return brindle::String(utf8.c_str()); }
inline brindle::String P(const std::filesystem::path& p) {
  return brindle::String(p.string().c_str());
}

}  // namespace qxtest
