// Whole-file HTTP transfers beside the SOAP calls: a stream over an open file, an upload that
// sends a file as the request body, and a download that stores a URL's body in a local file.
// None keeps state between calls; each runs on the caller's thread until the transfer is over.
#pragma once

#include "win/types.h"
#include "win/unknown.h"

#include <atomic>

// IStream over an open file (a POSIX descriptor; -1 while none is open).  The reference count
// starts at 1; the last Release closes the file and frees the object.
class StreamOnFile final : public IStream {
 public:
  StreamOnFile() = default;
  StreamOnFile(const StreamOnFile&) = delete;
  StreamOnFile& operator=(const StreamOnFile&) = delete;

  // Opens the file: read-only and existing, or (write) read-write, created when missing.
  // Either separator is accepted in the path.  S_OK, or E_FAIL (a null path included).
  HRESULT Init(const char16_t* path, bool write);

  // IUnknown and IStream only: ISequentialStream and others give E_NOINTERFACE and null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // Origins 0, 1, 2 from the start, the current position, the end; the new position is not
  // reported.
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  // Copies up to the low 32 bits of cb through a 32768-byte buffer; the out counts are left
  // untouched.  The code of the last read or write (S_OK when nothing was to copy).
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  int descriptor() const { return fd_; }

 private:
  ~StreamOnFile();
  int fd_ = -1;
  std::atomic<int32_t> refs_{1};
};

// Sends the file as the whole request body to url with the verb (the callers pass "POST"), no
// header set, no redirect followed.  0 when the server answered with a status below 300; -1
// when the file cannot be opened, the request fails, or the status is 300 or more (each logged).
int SendFileViaHTTP(const char16_t* path, const char16_t* url, const char16_t* verb);

// Fetches url (GET, no cache, no proxy, redirects bounded) and stores its body in the local
// file through a temporary beside it, renamed over the file only once the whole body has
// arrived.  S_OK; E_FAIL when the URL cannot be opened, the server answers with a status
// outside 200-299, the transfer breaks off, or the file cannot be written; on failure an
// existing file of that name is left as it was.  Nothing is logged.
HRESULT DownloadURLToFile(const char16_t* url, const char16_t* path);
