// The registry file: its location, the lock beside it and the cached store read from it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "filewrite/filewrite.h"
#include "registry_internal.h"

namespace win::reg_detail {

namespace {

// Locates the registry file, serialises access to it through a lock file and keeps a parsed copy
// in the single State. A caller takes the lock with LockFile, has load refresh the cached store,
// may hand a changed store to save, and finishes with UnlockFile. Both load and save record the
// file's Stamp, so a later load of the same path skips reading while the stamp is unchanged.
Stamp StampOf(const struct stat& st) {
  Stamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// Recurses to the nearest existing ancestor and creates directories on the way back: for "/a/b/c"
// it needs "/a/b", which may first need "/a". EEXIST counts as success because another process can
// create the directory between stat and mkdir.
bool MakeParents(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return true;
  std::string dir = path.substr(0, cut);
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeParents(dir)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// Allocated once and not destroyed, so it stays usable while static objects are torn down at exit.
State& state() {
  static auto* s = new State;
  return *s;
}

LONG LockFile(const std::string& path, bool exclusive, int& fd) {
  fd = -1;
  if (!MakeParents(path)) return ERROR_PATH_NOT_FOUND;
  // A separate lock file can be locked even before the registry file exists.
  std::string lock_path = path + ".lock";
  fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    fd = -1;
    return ERROR_LOCK_VIOLATION;
  }
  return ERROR_SUCCESS;
}

void UnlockFile(int fd) {
  // Accepts the -1 that LockFile leaves in fd on failure.
  if (fd >= 0) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

// Brings the cache up to date with the file (the caller holds the file lock).
LONG load(State& s, const std::string& path) {
  struct stat st;
  Stamp now;
  // A missing file is no error: now.exists stays false and an empty store gets cached.
  if (::stat(path.c_str(), &st) == 0) {
    now = StampOf(st);
  } else if (errno != ENOENT) {
    return ERROR_CANTREAD;
  }
  if (s.cached && s.cached_path == path && s.stamp == now) return ERROR_SUCCESS;
  // Parsing goes into a local store, so a failed read or parse leaves the cached one intact.
  Store fresh;
  if (now.exists) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_CANTREAD;
    std::string text;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return ERROR_CANTREAD;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ParseStore(text, fresh)) return ERROR_BADDB;
  }
  s.store = std::move(fresh);
  s.cached = true;
  s.cached_path = path;
  s.stamp = now;
  return ERROR_SUCCESS;
}

// Writes the store through the whole-file writer: a failure leaves the file as it was.
LONG save(State& s, const std::string& path, const Store& st) {
  std::string text = serialize(st);
  if (!MakeParents(path)) return ERROR_CANTWRITE;
  if (!filewrite::WriteFile(path, text)) {
    s.cached = false;
    return ERROR_CANTWRITE;
  }
  struct stat stt;
  // Marks the cache current without copying st into s.store, so s.store must hold the same
  // content.
  if (::stat(path.c_str(), &stt) == 0) {
    s.stamp = StampOf(stt);
    s.cached_path = path;
    s.cached = true;
  } else {
    s.cached = false;
  }
  return ERROR_SUCCESS;
}

}  // namespace win::reg_detail

namespace win {

std::string RegistryFile() {
  if (const char* e = std::getenv("WIN_REGISTRY_FILE"); e && *e) return e;
  // A relative XDG_DATA_HOME is ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
    return std::string(x) + "/xmlfamily/registry.reg";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = ".";
  }
  return home + "/.local/share/xmlfamily/registry.reg";
}

}  // namespace win
