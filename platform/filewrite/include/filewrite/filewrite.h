// Writes a whole file so that a failure leaves the target as it was (see README.md): a temporary
// beside the final target of any symbolic links, renamed over it with its mode (and owner where
// the process may) kept; a target that is not a regular file is written in place, and a file with
// several hard links is copied into so that the links stay.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace filewrite {

class File {
 public:
  // Resolves the links of `path` and opens what the bytes are written to; check Ok().
  explicit File(const std::string& path);
  ~File();  // discards everything unless Commit() succeeded
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Ok() const { return error_ == 0; }
  // errno of the first failure; 0 while all went well.
  int Error() const { return error_; }
  // The file the bytes end up in: `path` with its symbolic links followed.
  const std::string& Target() const { return target_; }

  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }

  // For a producer that can only write a file by name: an empty file whose content becomes the
  // target's on Commit().  Empty when it cannot be made (Error() tells why).
  const std::string& StagingPath();

  // Puts the written bytes in place: true when all of it succeeded.
  bool Commit();

 private:
  enum class Method { Replace, Copy, InPlace };
  bool Fail(int error);
  bool MakeTemporary(const std::string& dir_hint);
  bool CopyStagedIntoTarget();

  std::string target_;
  std::string temp_;
  Method method_ = Method::Replace;
  int temp_fd_ = -1;
  int target_fd_ = -1;
  bool regular_target_ = true;
  int error_ = 0;
  bool committed_ = false;
  std::size_t written_ = 0;
};

// The whole of `bytes` written to `path` through a File; false with *error set on failure.
bool WriteFile(const std::string& path, std::string_view bytes, int* error = nullptr);

// Test seam: while one lives, every File fails its writes with `error` once it has written
// `bytes` bytes.
class FailureInjection {
 public:
  explicit FailureInjection(std::size_t bytes, int error = 28 /* ENOSPC */);
  ~FailureInjection();
  FailureInjection(const FailureInjection&) = delete;
  FailureInjection& operator=(const FailureInjection&) = delete;
};

}  // namespace filewrite
