// CZipFile: a value of two 32-bit fields.  Only its assignment is part of the library's
// exports.
#pragma once

#include <tandrel/tandrel_export.h>

#include <cstdint>

class CZipFile {
 public:
  CZipFile() = default;
  CZipFile(int32_t a, int32_t b) : first(a), second(b) {}
  CZipFile(const CZipFile&) = default;
  // Copies the first field, then the second.
  TANDREL_API CZipFile& operator=(const CZipFile& other);

  int32_t first = 0;
  int32_t second = 0;
};
