/*
 * Assigns one CZipFile to another by copying first, then second.
 */
#include <tandrel/CZipFile.h>

CZipFile& CZipFile::operator=(const CZipFile& other) {
  first = other.first;
  second = other.second;
  return *this;
}
