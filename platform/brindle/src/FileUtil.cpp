/*
 * Answers questions about regular files and deletes files by path, turning backslashes into
 * slashes and the text into UTF-8 before each POSIX call. A null or empty path fails early.
 */
#include "brindle/FileUtil.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

std::string FileUtil::nativePath(const String& path) { return path.replace(u'\\', u'/').toUtf8(); }

bool FileUtil::fileExists(const String& path) {
  if (path.isNullOrEmpty()) return false;
  struct stat st {};
  return ::stat(nativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t FileUtil::fileSize(const String& path) {
  if (path.isNullOrEmpty()) return 0;
  struct stat st {};
  if (::stat(nativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto size = static_cast<unsigned long long>(st.st_size);
  // Saturates: a 5 GiB file reports 0xFFFFFFFF instead of wrapping to 1 GiB.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

bool FileUtil::deleteFile(const String& path) {
  if (path.isNullOrEmpty()) return false;
  return ::unlink(nativePath(path).c_str()) == 0;
}

}  // namespace brindle
