#include "filewrite/filewrite.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace filewrite {

namespace {

std::atomic<unsigned> g_counter{0};
std::atomic<long long> g_fail_after{-1};
std::atomic<int> g_fail_error{0};

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the symbolic links of the last component of `path` (a chain, possibly ending at a
// name that does not exist yet).  Returns 0 or an errno.
int Resolve(const std::string& path, std::string& out) {
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      out = current;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      out = current;
      return 0;
    }
    std::vector<char> buf(st.st_size > 0 ? std::size_t(st.st_size) + 1 : PATH_MAX);
    ssize_t n;
    for (;;) {
      n = ::readlink(current.c_str(), buf.data(), buf.size());
      if (n < 0) return errno;
      if (std::size_t(n) < buf.size()) break;
      buf.resize(buf.size() * 2);
    }
    std::string link(buf.data(), std::size_t(n));
    if (link.empty()) return ENOENT;
    current = link[0] == '/' ? link : DirOf(current) + "/" + link;
  }
  return ELOOP;
}

bool WriteAll(int fd, const char* p, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = EIO;
      return false;
    }
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void SyncDir(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

File::File(const std::string& path) {
  if (path.empty()) {
    Fail(ENOENT);
    return;
  }
  if (int e = Resolve(path, target_)) {
    target_ = path;
    Fail(e);
    return;
  }
  struct stat st;
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    Fail(errno);
    return;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    Fail(EISDIR);
    return;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or device is the destination itself: written in place, never replaced.
    method_ = Method::InPlace;
    regular_target_ = false;
    target_fd_ = OpenRetrying(target_.c_str(), O_WRONLY);
    if (target_fd_ < 0) Fail(errno);
    return;
  }
  if (exists && st.st_nlink > 1) {
    // Renaming would cut this name off the file's other links: stage, then copy in.
    method_ = Method::Copy;
  } else if (MakeTemporary(DirOf(target_))) {
    if (exists) {
      // The replacement keeps what the file was: owner and group where the process may set
      // them (before the mode, since a change of owner clears set-id bits), then the mode.
      if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        if (::fchown(temp_fd_, st.st_uid, st.st_gid) != 0)
          (void)::fchown(temp_fd_, uid_t(-1), st.st_gid);
      }
      ::fchmod(temp_fd_, st.st_mode & 07777);
    }
    return;
  } else if (exists && (error_ == EACCES || error_ == EPERM)) {
    // No temporary can be made beside a file that may still be written: copy into it.
    error_ = 0;
    method_ = Method::Copy;
  } else {
    return;
  }
  // Copy: the target is opened now (so a refusal shows at once) and changed only on commit.
  target_fd_ = OpenRetrying(target_.c_str(), O_WRONLY);
  if (target_fd_ < 0) {
    Fail(errno);
    return;
  }
  if (!MakeTemporary(DirOf(target_))) {
    error_ = 0;
    const char* tmp = std::getenv("TMPDIR");
    MakeTemporary(tmp && *tmp ? tmp : "/tmp");
  }
}

File::~File() {
  if (temp_fd_ >= 0) ::close(temp_fd_);
  if (target_fd_ >= 0) ::close(target_fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool File::Fail(int error) {
  if (error_ == 0) error_ = error ? error : EIO;
  return false;
}

bool File::MakeTemporary(const std::string& dir) {
  std::string base =
      target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
  if (dir != DirOf(target_)) base = "." + base;
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = dir + "/" + base + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(g_counter.fetch_add(1));
    int fd = OpenRetrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      temp_fd_ = fd;
      temp_ = std::move(name);  // no allocation once the file exists: it is always removed
      return true;
    }
    if (errno == ENAMETOOLONG && !base.empty()) {
      base.clear();  // a target name near the limit: the temporary goes without it
      continue;
    }
    if (errno != EEXIST) return Fail(errno);
  }
  return Fail(EEXIST);
}

bool File::Write(const void* data, std::size_t size) {
  if (!Ok() || committed_) return Fail(EBADF);
  int fd = temp_fd_ >= 0 ? temp_fd_ : target_fd_;
  if (fd < 0) return Fail(EBADF);
  const char* p = static_cast<const char*>(data);
  long long limit = g_fail_after.load();
  if (limit >= 0 && written_ + size > std::size_t(limit)) {
    std::size_t part = written_ < std::size_t(limit) ? std::size_t(limit) - written_ : 0;
    int e = 0;
    if (part > 0 && WriteAll(fd, p, part, e)) written_ += part;
    return Fail(g_fail_error.load());
  }
  int e = 0;
  if (!WriteAll(fd, p, size, e)) return Fail(e);
  written_ += size;
  return true;
}

const std::string& File::StagingPath() {
  if (Ok() && temp_.empty() && method_ == Method::InPlace) {
    const char* tmp = std::getenv("TMPDIR");
    MakeTemporary(tmp && *tmp ? tmp : "/tmp");
  }
  static const std::string none;
  return Ok() ? temp_ : none;
}

bool File::CopyStagedIntoTarget() {
  std::vector<char> block(65536);  // before the target is truncated
  if (::lseek(temp_fd_, 0, SEEK_SET) != 0) return Fail(errno);
  if (regular_target_ && ::ftruncate(target_fd_, 0) != 0) return Fail(errno);
  // Bytes a producer wrote by name were not counted by Write(): the seam counts them here.
  const bool counted = written_ > 0;
  std::size_t copied = 0;
  for (;;) {
    ssize_t n = ::read(temp_fd_, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    long long limit = g_fail_after.load();
    if (!counted && limit >= 0 && copied + std::size_t(n) > std::size_t(limit))
      return Fail(g_fail_error.load());
    int e = 0;
    if (!WriteAll(target_fd_, block.data(), std::size_t(n), e)) return Fail(e);
    copied += std::size_t(n);
  }
  return true;
}

bool File::Commit() {
  if (!Ok() || committed_) return Fail(EBADF);
  if (method_ == Method::Replace) {
    if (temp_fd_ < 0) return Fail(EBADF);
    // Made before the rename: once the file is in place, nothing may fail.
    const std::string dir = DirOf(target_);
    int fd = temp_fd_;
    temp_fd_ = -1;
    bool synced = ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0) return Fail(errno);
    if (!synced) return Fail(e);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail(errno);
    committed_ = true;
    SyncDir(dir);
    return true;
  }
  if (temp_fd_ >= 0 && !CopyStagedIntoTarget()) return false;
  int fd = target_fd_;
  target_fd_ = -1;
  bool synced = !regular_target_ || ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && regular_target_) return Fail(errno);
  if (!synced) return Fail(e);
  if (temp_fd_ >= 0) {
    ::close(temp_fd_);
    temp_fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  committed_ = true;
  return true;
}

bool WriteFile(const std::string& path, std::string_view bytes, int* error) {
  File file(path);
  bool ok = file.Write(bytes) && file.Commit();
  if (error) *error = file.Error();
  return ok;
}

FailureInjection::FailureInjection(std::size_t bytes, int error) {
  g_fail_error.store(error);
  g_fail_after.store((long long)bytes);
}

FailureInjection::~FailureInjection() { g_fail_after.store(-1); }

}  // namespace filewrite
