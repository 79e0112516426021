/*
 * Sends a local file as the body of an HTTP request, and fetches a URL into a local file, each as
 * one blocking call. The upload opens the file behind a reference-counted IStream, hands that
 * stream to an IXMLHTTPRequest as the body and then judges the reply status. The download checks
 * the status first, then copies the WinINet reply block by block into a filewrite::File and
 * commits it after the last block. Exceptions inside the transfers are turned into a failure
 * result, -1 for the upload and E_FAIL for the download.
 */
#include "http/HttpTransfer.h"

#include "brindle/AppLog.h"
#include "brindle/FileUtil.h"
#include "brindle/String.h"
#include "filewrite/filewrite.h"
#include "msxml/msxml.h"
#include "win/bstr.h"
#include "win/com.h"
#include "win/variant.h"
#include "wininet/wininet.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFailure = brindle::LOG_FAILURE_FLAG;
constexpr ULONG kCopyBlock = 32768;
constexpr DWORD kReadBlock = 16384;
constexpr LONG kUploadReplyBytes = 65536;

// A null path becomes an empty string, which both callers treat as a failure.
std::string NativePath(const char16_t* path) {
  return path ? brindle::FileUtil::nativePath(brindle::String(path)) : std::string();
}

}  // namespace

// ---- StreamOnFile ------------------------------------------------------------------------

StreamOnFile::~StreamOnFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// May be called again: the earlier file is closed first, and fd_ stays -1 when the new path cannot
// be opened. Read, Write and Seek rely on a successful Init.
HRESULT StreamOnFile::Init(const char16_t* path, bool write) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string native;
  try {
    native = NativePath(path);
  } catch (...) {
    return E_FAIL;
  }
  if (native.empty()) return E_FAIL;
  // Writing also creates a missing file, with 0666 narrowed by the process's umask. O_CLOEXEC
  // keeps the descriptor from passing to programs started by exec.
  int flags = write ? (O_RDWR | O_CREAT) : O_RDONLY;
  do {
    fd_ = ::open(native.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0 ? S_OK : E_FAIL;
}

HRESULT StreamOnFile::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStream) {
    // The reference is counted before the pointer is handed out; the receiver gives it back with
    // Release.
    AddRef();
    *ppv = static_cast<IStream*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG StreamOnFile::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }

ULONG StreamOnFile::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  int32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// The end of the file is a success with 0 bytes, and fewer bytes than asked for are a success too,
// so callers must look at pcbRead.
HRESULT StreamOnFile::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  ssize_t n;
  do {
    n = ::read(fd_, pv, cb);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return E_FAIL;
  if (pcbRead) *pcbRead = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT StreamOnFile::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  const char* p = static_cast<const char*>(pv);
  ULONG done = 0;
  // The system may take only part of a block: if 6 of 10 bytes go out, the next round writes the
  // other 4 from offset 6. On an error pcbWritten still tells how much got through.
  while (done < cb) {
    ssize_t n = ::write(fd_, p + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (pcbWritten) *pcbWritten = done;
      return E_FAIL;
    }
    done += static_cast<ULONG>(n);
  }
  if (pcbWritten) *pcbWritten = done;
  return S_OK;
}

// The resulting position is not reported back; the caller learns only whether the move worked.
HRESULT StreamOnFile::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER*) {
  int whence;
  switch (dwOrigin) {
    case STREAM_SEEK_SET:
      whence = SEEK_SET;
      break;
    case STREAM_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case STREAM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      whence = static_cast<int>(dwOrigin);  // passed on; the system refuses it
  }
  off_t r = ::lseek(fd_, static_cast<off_t>(dlibMove.QuadPart), whence);
  return r == static_cast<off_t>(-1) ? E_FAIL : S_OK;
}

HRESULT StreamOnFile::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBlock]);
  if (!buffer) return E_FAIL;
  uint32_t remaining = cb.u.LowPart;
  HRESULT hr = S_OK;
  // Copies in blocks: 70000 bytes go as 32768, 32768 and 4464. A source that ends early stops the
  // loop with the success of its last read.
  while (remaining > 0) {
    ULONG want = remaining < kCopyBlock ? remaining : kCopyBlock;
    ULONG got = 0;
    hr = Read(buffer.get(), want, &got);
    if (FAILED(hr) || got == 0) break;
    remaining -= got;
    if (!pstm) {
      hr = E_POINTER;
      break;
    }
    ULONG written = 0;
    hr = pstm->Write(buffer.get(), got, &written);
    if (FAILED(hr)) break;
  }
  return hr;
}

// ---- upload --------------------------------------------------------------------------------

namespace {

// Owns one BSTR for a scope. Null text becomes an empty string, so a null b can only mean that the
// allocation failed.
struct Bstr {
  BSTR b = nullptr;
  explicit Bstr(const char16_t* text) : b(SysAllocString(text ? text : u"")) {}
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

void RegisterRequestClass() {
  static std::once_flag once;
  // Registration runs once per process, also with several threads uploading; if it throws, the
  // next call tries again.
  std::call_once(once, [] { MsxmlRegisterClasses(); });
}

}  // namespace

int SendFileViaHTTP(const char16_t* path, const char16_t* url, const char16_t* verb) {
  auto& log = brindle::theAppLog();
  StreamOnFile* stream = new (std::nothrow) StreamOnFile();
  if (!stream || FAILED(stream->Init(path, false))) {
    // Release rather than delete, as the stream counts its own references.
    if (stream) stream->Release();
    log.logFormat(kFailure, u"SendFileViaHTTP StreamOnFile::Init fails");
    return -1;
  }
  int result = 0;
  IXMLHTTPRequest* request = nullptr;

  // Request: created, opened synchronously with empty credentials, sent with the stream.
  bool sent = false;
  try {
    RegisterRequestClass();
    HRESULT hr = CoCreateInstance(CLSID_XMLHTTP, nullptr, CLSCTX_ALL, IID_IXMLHTTPRequest,
                                  reinterpret_cast<void**>(&request));
    if (SUCCEEDED(hr) && request) {
      // A redirect is the server's answer, not a step to follow.
      IXMLHTTPRequestOptions* options = nullptr;
      if (SUCCEEDED(request->QueryInterface(IID_IXMLHTTPRequestOptions,
                                            reinterpret_cast<void**>(&options))) &&
          options) {
        options->put_maxRedirects(0);
        // Nothing reads the reply of an upload: only its first bytes are taken in.
        options->put_maxResponseBytes(kUploadReplyBytes);
        options->Release();
      }
      Bstr method(verb), target(url);
      VARIANT async, user, password;
      VariantInit(&async);
      async.vt = VT_BOOL;
      // With a synchronous open, send returns after the exchange is done, so the status can be
      // read straight away.
      async.boolVal = VARIANT_FALSE;
      VariantInit(&user);
      user.vt = VT_BSTR;
      user.bstrVal = SysAllocString(u"");
      VariantInit(&password);
      password.vt = VT_BSTR;
      password.bstrVal = SysAllocString(u"");
      // All four strings are checked together, because a failed SysAllocString gives null. The
      // clears below free user and password on either path.
      if (method.b && target.b && user.bstrVal && password.bstrVal)
        hr = request->open(method.b, target.b, async, user, password);
      else
        hr = E_OUTOFMEMORY;
      VariantClear(&user);
      VariantClear(&password);
      if (SUCCEEDED(hr)) {
        VARIANT body;
        VariantInit(&body);
        body.vt = VT_UNKNOWN;
        body.punkVal = stream;
        stream->AddRef();  // the request's reference, given back by the clear
        hr = request->send(body);
        VariantClear(&body);
        sent = SUCCEEDED(hr);
      }
    }
  } catch (...) {
    sent = false;
  }
  if (!sent) {
    log.logFormat(kFailure, u"SendFileViaHTTP exception error");
    // The status check below can set only -1, so a failed send stays a failure whatever status is
    // read afterwards.
    result = -1;
  }

  // Reply status.
  if (!request) {
    log.logFormat(kFailure, u"SendFileViaHTTP exception from get_status");
  } else {
    LONG status = 0;
    request->get_status(&status);  // a failed read leaves 0
    // With redirects switched off, a 302 arrives here and counts as a failure like a 404, while a
    // 204 leaves the result alone.
    if (status >= 300) {
      result = -1;
      BSTR text = nullptr;
      request->get_statusText(&text);
      log.logFormat(kFailure, u"SendFileViaHTTP lHttpStatus=%d(%ls)", static_cast<int>(status),
                    text ? static_cast<const char16_t*>(text) : u"");
      SysFreeString(text);
    }
    request->Release();
  }
  stream->Release();  // closes the file
  return result;
}

// ---- download ------------------------------------------------------------------------------

namespace {

// Closes the handle on every way out. The file handle is declared after the session and is
// therefore closed before it.
struct InternetHandle {
  HINTERNET h = nullptr;
  ~InternetHandle() {
    if (h) InternetCloseHandle(h);
  }
};

}  // namespace

HRESULT DownloadURLToFile(const char16_t* url, const char16_t* path) {
  try {
    std::vector<char> buffer;
    buffer.resize(kReadBlock);
    InternetHandle session;
    session.h = InternetOpenA("useragent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!session.h) return E_FAIL;
    std::string target = brindle::String(url ? url : u"").toUtf8();
    InternetHandle file;
    // The flags fetch the data from the server instead of the cache and keep the reply out of the
    // cache.
    file.h = InternetOpenUrlA(session.h, target.c_str(), nullptr, static_cast<DWORD>(-1),
                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (!file.h) return E_FAIL;
    // An error page is not the file asked for.
    DWORD status = 0, size = sizeof status;
    // The number flag makes the library store the code as a DWORD instead of text. A reply without
    // a status code is refused as well.
    if (!HttpQueryInfoA(file.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr) ||
        status < 200 || status > 299)
      return E_FAIL;
    // The output is opened only now, after the reply has proved good, so a refused request never
    // gets as far as the target file.
    std::string native = NativePath(path);
    if (native.empty()) return E_FAIL;
    filewrite::File out(native);
    if (!out.Ok()) return E_FAIL;
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(file.h, buffer.data(), kReadBlock, &got)) return E_FAIL;  // broken off
      // A successful read of 0 bytes marks the end of the reply.
      if (got == 0) break;
      if (!out.Write(buffer.data(), got)) return E_FAIL;
    }
    // Reached only with the whole reply written; every earlier return leaves out uncommitted.
    return out.Commit() ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
