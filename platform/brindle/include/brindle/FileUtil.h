// FileUtil - file queries.  Paths are Strings; both '\\' and '/' separate folders, and the
// path reaches the file system as UTF-8 with '/' separators (nativePath).
#pragma once

#include <cstdint>
#include <string>

#include "brindle/String.h"

namespace brindle {

class FileUtil {
 public:
  // True when the path names an existing regular file (directories give false).
  static bool fileExists(const String& path);
  // The file's size; 0 when it is missing; sizes above 4 GiB - 1 give 0xFFFFFFFF.
  static uint32_t fileSize(const String& path);
  // Deletes a file; true when it was removed.
  static bool deleteFile(const String& path);
  // The path as the file system sees it.
  static std::string nativePath(const String& path);
};

}  // namespace brindle
