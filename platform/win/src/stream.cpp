/*
 * Implements IStream over a byte vector in memory and over a POSIX file descriptor, with
 * factories, a helper that drains a stream into a vector and two Windows entry points built on
 * them. Each stream keeps its own position, while the bytes or the descriptor sit behind a
 * shared_ptr, so clones see one another's writes but seek apart. Reads and writes start at that
 * position and move it on by the bytes transferred. CopyTo in both classes runs through
 * CopyBetween, which uses only Read and Write and so works with other IStream classes as the
 * target.
 */
#include "win/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "win/com.h"
#include "win/utf.h"

namespace win {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// base must not be negative; then only a positive move can overflow. From 10, a move of -10 gives
// 0 and -11 is rejected. A position past the end is allowed.
HRESULT NewPosition(int64_t base, int64_t move, uint64_t& pos) {
  if ((move > 0 && base > INT64_MAX - move) || base + move < 0) return STG_E_INVALIDFUNCTION;
  pos = static_cast<uint64_t>(base + move);
  return S_OK;
}

HRESULT CopyBetween(IStream* from, IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                    ULARGE_INTEGER* pcbWritten) {
  if (!to) return STG_E_INVALIDPOINTER;
  uint64_t left = cb.QuadPart, total_read = 0, total_written = 0;
  std::vector<uint8_t> buf(kChunk);
  HRESULT hr = S_OK;
  // The copy ends early, still with S_OK, when the source returns fewer bytes than asked for, so
  // cb may exceed what is left. In steps of 64 KiB, 100000 bytes take reads of 65536 and 34464.
  while (left > 0) {
    ULONG want = static_cast<ULONG>(std::min<uint64_t>(left, kChunk)), got = 0, put = 0;
    hr = from->Read(buf.data(), want, &got);
    if (FAILED(hr) || got == 0) break;
    total_read += got;
    hr = to->Write(buf.data(), got, &put);
    total_written += put;
    if (FAILED(hr)) break;
    left -= got;
    if (got < want) break;
  }
  // The counts are reported on failure too, and show how far the copy got.
  if (pcbRead) pcbRead->QuadPart = total_read;
  if (pcbWritten) pcbWritten->QuadPart = total_written;
  return FAILED(hr) ? hr : S_OK;
}

// The Unix epoch, second 0, becomes 116444736000000000; one second adds 10000000 and 500 ns add 5.
// The low 32 bits go into the first field.
FILETIME ToFiletime(const timespec& ts) {
  // 100 ns units since 1601-01-01.
  uint64_t t = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + ts.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Allocated with CoTaskMemAlloc because the text passes to the caller of Stat, who frees it with
// CoTaskMemFree.
LPOLESTR TaskText(std::u16string_view s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
  p[s.size()] = 0;
  return p;
}

// The mutex guards bytes, which a MemoryStream and its clones share; the position is not in here,
// as each stream has its own.
struct SharedBytes {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
};

class MemoryStream final : public ComObject<MemoryStream, IStream> {
 public:
  explicit MemoryStream(std::shared_ptr<SharedBytes> data, uint64_t pos = 0)
      : data_(std::move(data)), pos_(pos) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(data_->mutex);
    auto& b = data_->bytes;
    // A position past the end counts as nothing available, which avoids an unsigned wrap; the read
    // then succeeds with 0 bytes.
    uint64_t avail = pos_ < b.size() ? b.size() - pos_ : 0;
    ULONG n = static_cast<ULONG>(std::min<uint64_t>(avail, cb));
    if (n) std::memcpy(pv, b.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(data_->mutex);
    auto& b = data_->bytes;
    try {
      // Writing past the end zero-fills the gap: with 4 bytes stored and the position at 10,
      // writing 2 gives size 12 and zeros at 4 to 9.
      if (pos_ + cb > b.size()) b.resize(pos_ + cb);
    } catch (const std::bad_alloc&) {
      if (pcbWritten) *pcbWritten = 0;
      return STG_E_MEDIUMFULL;
    }
    if (cb) std::memcpy(b.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    int64_t base;
    {
      std::lock_guard<std::mutex> lock(data_->mutex);
      if (origin == STREAM_SEEK_SET)
        base = 0;
      else if (origin == STREAM_SEEK_CUR)
        base = static_cast<int64_t>(pos_);
      else if (origin == STREAM_SEEK_END)
        base = static_cast<int64_t>(data_->bytes.size());
      else
        return STG_E_INVALIDFUNCTION;
    }
    uint64_t p;
    HRESULT hr = NewPosition(base, move.QuadPart, p);
    if (FAILED(hr)) return hr;
    pos_ = p;
    if (newpos) newpos->QuadPart = p;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::mutex> lock(data_->mutex);
    try {
      // Growth is zero-filled, and the position stays put even if it now lies past the end.
      data_->bytes.resize(size.QuadPart);
    } catch (...) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return CopyBetween(this, to, cb, r, w);
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    std::lock_guard<std::mutex> lock(data_->mutex);
    st->cbSize.QuadPart = data_->bytes.size();
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }
  // The clone shares the bytes and starts at the current position; from then on the two move
  // independently.
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    return MemoryStream::Create(nullptr, IID_IStream, reinterpret_cast<void**>(out), data_, pos_);
  }

  std::vector<uint8_t> bytes() {
    std::lock_guard<std::mutex> lock(data_->mutex);
    return data_->bytes;
  }

 private:
  std::shared_ptr<SharedBytes> data_;
  uint64_t pos_;
};

// Closes the descriptor when the last FileStream sharing it goes away.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// pread and pwrite take an explicit offset and leave the descriptor's own alone, so clones sharing
// one descriptor do not disturb each other's position.
class FileStream final : public ComObject<FileStream, IStream> {
 public:
  FileStream(std::shared_ptr<Fd> fd, std::string path, DWORD mode, uint64_t pos = 0)
      : fd_(std::move(fd)), path_(std::move(path)), mode_(mode), pos_(pos) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // The two low bits hold the access mode, so only a write-only stream fails this test.
    if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    // pread may return less than asked, so the loop goes on until cb bytes or the end of the file;
    // an interrupting signal only repeats the call. After an error pcbRead and pos_ still cover
    // the bytes already read.
    while (done < cb) {
      ssize_t n =
          ::pread(fd_->fd, static_cast<char*>(pv) + done, cb - done, static_cast<off_t>(pos_));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (pcbRead) *pcbRead = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
      pos_ += static_cast<uint64_t>(n);
    }
    if (pcbRead) *pcbRead = done;
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::pwrite(fd_->fd, static_cast<const char*>(pv) + done, cb - done,
                           static_cast<off_t>(pos_));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (pcbWritten) *pcbWritten = done;
        // A full disk gets its own code; pcbWritten and pos_ show what was written before the
        // error.
        return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      }
      done += static_cast<ULONG>(n);
      pos_ += static_cast<uint64_t>(n);
    }
    if (pcbWritten) *pcbWritten = done;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    int64_t base;
    if (origin == STREAM_SEEK_SET) {
      base = 0;
    } else if (origin == STREAM_SEEK_CUR) {
      base = static_cast<int64_t>(pos_);
    } else if (origin == STREAM_SEEK_END) {
      struct stat st;
      if (::fstat(fd_->fd, &st) != 0) return STG_E_SEEKERROR;
      base = st.st_size;
    } else {
      return STG_E_INVALIDFUNCTION;
    }
    uint64_t p;
    HRESULT hr = NewPosition(base, move.QuadPart, p);
    if (FAILED(hr)) return hr;
    pos_ = p;
    if (newpos) newpos->QuadPart = p;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    // off_t is signed, so a larger value would turn negative in the cast.
    if (size.QuadPart > static_cast<uint64_t>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    return ::ftruncate(fd_->fd, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return CopyBetween(this, to, cb, r, w);
  }
  HRESULT Commit(DWORD) override {
    // fsync reports EINVAL for files that cannot be synced, such as pipes; that is taken as
    // success.
    if ((mode_ & 3) != STGM_READ && ::fsync(fd_->fd) != 0 && errno != EINVAL)
      return STG_E_WRITEFAULT;
    return S_OK;
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Stat(STATSTG* out, DWORD flag) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::memset(out, 0, sizeof *out);
    struct stat st;
    if (::fstat(fd_->fd, &st) != 0) return STG_E_ACCESSDENIED;
    out->type = STGTY_STREAM;
    out->cbSize.QuadPart = static_cast<uint64_t>(st.st_size);
    out->mtime = ToFiletime(st.st_mtim);
    out->ctime = ToFiletime(st.st_ctim);
    out->atime = ToFiletime(st.st_atim);
    out->grfMode = mode_;
    if (!(flag & STATFLAG_NONAME)) {
      out->pwcsName = TaskText(Utf8ToUtf16Lossy(path_));
      if (!out->pwcsName) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    return FileStream::Create(nullptr, IID_IStream, reinterpret_cast<void**>(out), fd_, path_,
                              mode_, pos_);
  }

 private:
  std::shared_ptr<Fd> fd_;
  std::string path_;
  DWORD mode_;
  uint64_t pos_;
};

}  // namespace

HRESULT CreateMemoryStream(IStream** out) { return CreateMemoryStream(nullptr, 0, out); }

HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<SharedBytes> shared;
  try {
    shared = std::make_shared<SharedBytes>();
    if (size)
      shared->bytes.assign(static_cast<const uint8_t*>(data),
                           static_cast<const uint8_t*>(data) + size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return MemoryStream::Create(nullptr, IID_IStream, reinterpret_cast<void**>(out),
                              std::move(shared));
}

// Copies the whole content, whatever the stream's position; returns false for null and for other
// stream classes.
bool MemoryStreamBytes(IStream* stream, std::vector<uint8_t>& out) {
  auto* m = dynamic_cast<MemoryStream*>(stream);
  if (!m) return false;
  out = m->bytes();
  return true;
}

HRESULT CreateFileStream(const std::string& path, DWORD mode, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    case STGM_READWRITE:
      flags |= O_RDWR;
      break;
    default:
      return STG_E_INVALIDFLAG;
  }
  if (mode & STGM_CREATE) {
    // STGM_CREATE also empties an existing file, so it is refused without write access.
    if ((mode & 3) == STGM_READ) return STG_E_INVALIDFLAG;
    flags |= O_CREAT | O_TRUNC;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        return STG_E_FILENOTFOUND;
      case ENOTDIR:
        return STG_E_PATHNOTFOUND;
      case ENOMEM:
        return E_OUTOFMEMORY;
      default:
        return STG_E_ACCESSDENIED;
    }
  }
  struct stat st;
  // open with O_RDONLY succeeds on a directory, so that case has to be caught here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return STG_E_ACCESSDENIED;
  }
  std::shared_ptr<Fd> holder;
  try {
    // Until holder exists nothing else closes fd, so a failed allocation must close it by hand;
    // afterwards Fd does, even if Create fails.
    holder = std::make_shared<Fd>(fd);
  } catch (...) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  return FileStream::Create(nullptr, IID_IStream, reinterpret_cast<void**>(out), std::move(holder),
                            path, mode);
}

// Reads from the current position without rewinding. The end is a Read that succeeds with 0 bytes,
// so a short read just means another round; on failure out keeps what came before it.
HRESULT ReadAll(IStream* stream, std::vector<uint8_t>& out) {
  if (!stream) return E_POINTER;
  out.clear();
  std::vector<uint8_t> buf(kChunk);
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buf.data(), static_cast<ULONG>(buf.size()), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return S_OK;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
}

}  // namespace win

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, IStream** ppstm) {
  // Only a null handle is supported, which asks for a new, empty stream.
  if (hGlobal) return E_INVALIDARG;
  return win::CreateMemoryStream(ppstm);
}

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD, BOOL fCreate, IStream*,
                               IStream** ppstm) {
  if (!ppstm) return E_POINTER;
  *ppstm = nullptr;
  if (!pszFile) return E_INVALIDARG;
  std::string path;
  // A name that TryUtf16ToUtf8 cannot convert is refused, since open needs the path as bytes.
  if (!win::TryUtf16ToUtf8(pszFile, path)) return E_INVALIDARG;
  return win::CreateFileStream(path, grfMode | (fCreate ? STGM_CREATE : 0), ppstm);
}
