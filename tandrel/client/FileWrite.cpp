/*
 * Keeps one descriptor open from the constructor to commit; fd_ and failed_ together decide
 * whether write and commit still act, so after a failed step or a finished commit they just give
 * false.
 */
#include "client/FileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace tandrel {

namespace {
std::atomic<unsigned> g_counter{0};
}

FileWrite::FileWrite(const std::string& target) : target_(target) {
  // O_EXCL refuses a name already in use, and each retry takes a new counter value; other errors
  // end the loop.
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    temp_ = target_ + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(g_counter++);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) temp_.clear();
}

FileWrite::~FileWrite() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool FileWrite::write(const void* data, std::size_t size) {
  if (!ok()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FileWrite::commit() {
  if (!ok()) return false;
  // fd_ is cleared before close, so the destructor cannot close it again.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    failed_ = true;
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    failed_ = true;
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace tandrel
