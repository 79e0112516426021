// FileWrite: writes a file through a temporary beside it, renamed over the target on commit,
// so a failed write never leaves a half-written target.  Every write is checked.
#pragma once

#include <cstddef>
#include <string>

namespace tandrel {

class FileWrite {
 public:
  explicit FileWrite(const std::string& target);
  ~FileWrite();  // removes the temporary unless committed
  FileWrite(const FileWrite&) = delete;
  FileWrite& operator=(const FileWrite&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  bool write(const void* data, std::size_t size);
  // Closes and renames over the target: true when all of it succeeded.
  bool commit();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace tandrel
