// Session and URL handles over libcurl's multi interface: the transfer runs on the caller's
// thread inside InternetOpenUrlA and InternetReadFile.
#include "wininet/wininet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// Written on failure and left alone on success, so a value stays from an earlier failure until the
// next one. Being per thread, failures on separate threads do not overwrite each other.
thread_local DWORD t_lastError = 0;

BOOL Fail(DWORD error) {
  t_lastError = error;
  return FALSE;
}

// InternetOpenA is the one caller. Opening a URL needs a session, so libcurl's global setup is
// done before an easy or multi handle is made, and call_once keeps threads opening sessions
// together from running it twice.
void CurlInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr uint32_t kSessionMagic = 0x53455353u;
constexpr uint32_t kUrlMagic = 0x55524C48u;
// Checked in OnWrite only when bytes are already held: with 40000 pending a block of 16384 is
// taken (56384), with 60000 pending it is refused (76384). A block that finds nothing pending is
// accepted whatever its size.
constexpr size_t kBufferLimit = 65536;  // bytes held before the transfer pauses

// Each URL handle gets its own copy of the session's settings when it is opened, so changing the
// session later affects only URLs opened afterwards.
struct Settings {
  long connectMs = 30000;
  long stallMs = 60000;
  long maxRedirects = 10;
  std::string caFile;
  std::string agent;
};

// Common base of both handle kinds. The magic tells them apart behind the untyped HINTERNET, and
// the virtual destructor lets InternetCloseHandle delete either one through a Handle pointer.
struct Handle {
  uint32_t magic;
  Settings settings;
  explicit Handle(uint32_t m) : magic(m) {}
  virtual ~Handle() { magic = 0; }
};

struct Session : Handle {
  Session() : Handle(kSessionMagic) {}
};

struct UrlHandle : Handle {
  UrlHandle() : Handle(kUrlMagic) {}
  ~UrlHandle() override {
    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the header list goes last because libcurl uses it without copying it. The null checks let a
    // half-built handle be deleted from the catch block in InternetOpenUrlA.
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // Reading moves offset forward instead of erasing from the front. OnWrite empties the string
  // once offset has reached its end.
  std::string buffer;  // received and not yet read, from offset on
  size_t offset = 0;
  // The reader's buffer while a read waits with nothing pending: bytes go straight into it,
  // and only what does not fit is held in `buffer`.
  char* direct = nullptr;
  size_t directRoom = 0;
  size_t directGot = 0;
  // Set when OnWrite refuses a block. The transfer delivers nothing more until InternetReadFile
  // clears this and calls curl_easy_pause.
  bool paused = false;
  bool started = false;  // body bytes have arrived
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string statusText;  // the reason phrase of the latest status line

  // libcurl passes one header line per call, without a terminating NUL. Status lines of redirects
  // come through here too, so each one replaces the text of the reply before it.
  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<UrlHandle*>(user);
    size_t len = size * n;
    if (len > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
      try {
        std::string line(data, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, which leaves "Not Found". A
        // line with no second space gives an empty phrase.
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        self->statusText = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
      } catch (...) {
        // An exception must not pass through libcurl's C frames. Returning a count other than len
        // makes libcurl end the transfer.
        return 0;
      }
    }
    return len;
  }

  size_t Pending() const { return buffer.size() - offset; }
  // Bytes have arrived for the reader, in its buffer or held.
  bool Ready() const { return Pending() > 0 || directGot > 0; }

  static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<UrlHandle*>(user);
    size_t len = size * n;
    self->started = true;
    // A block is refused whole, before a byte of it is copied, because libcurl delivers the same
    // block again after the pause.
    if (self->Pending() > 0 && self->Pending() + len > kBufferLimit) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // delivered again once the reader catches up
    }
    size_t taken = 0;
    // The reader's buffer is used only while nothing is held; otherwise newer bytes would overtake
    // older ones. With room for 4096 and a block of 16384, 4096 go straight to the reader and
    // 12288 are held.
    if (self->direct && self->Pending() == 0) {
      taken = std::min(len, self->directRoom - self->directGot);
      std::memcpy(self->direct + self->directGot, data, taken);
      self->directGot += taken;
      if (taken == len) return len;
    }
    try {
      if (self->offset == self->buffer.size()) {
        self->buffer.clear();
        self->offset = 0;
      }
      self->buffer.append(data + taken, len - taken);
    } catch (...) {
      return 0;  // ends the transfer with a write error
    }
    return len;
  }

  // Runs the transfer until bytes have arrived for the reader or it has ended.
  void Drive() {
    while (!done && !Ready()) {
      int running = 0;
      // Runs OnHeader and OnWrite on this thread, so the transfer's state needs no lock. It does
      // not block; the waiting is done by curl_multi_poll below.
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        done = true;
        // A failure of the multi handle brings no per-transfer result, so one is set here for
        // MapError to report as ERROR_NOT_ENOUGH_MEMORY.
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || Ready()) break;
      // Wakes on socket activity or after 200 ms at the latest, so libcurl gets to check its
      // connect and stall timeouts even when the network is silent.
      curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
  }

  // Drives only until the final reply has started, or the transfer ended.
  void DriveToStart() {
    // Waits on started, which OnWrite sets with the first body bytes; a reply with an empty body
    // ends the loop through done. No reader's buffer is set yet, so these bytes are held for the
    // first InternetReadFile.
    while (!done && !started) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        done = true;
        result = CURLE_OUT_OF_MEMORY;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || started) break;
      curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
  }
};

// Codes not listed become the internal error, among them the write error that follows when a
// callback returns 0. CURLE_PARTIAL_FILE means the connection closed before the announced length
// arrived, hence the aborted connection.
DWORD MapError(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SEC_INVALID_CERT;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Relies on Handle being the first base of both types, since the void* was made from a Session or
// UrlHandle pointer. A new handle type needs its own magic and must be added to this test.
Handle* AsHandle(HINTERNET h) {
  auto* p = static_cast<Handle*>(h);
  if (!p || (p->magic != kSessionMagic && p->magic != kUrlMagic)) return nullptr;
  return p;
}

UrlHandle* AsUrl(HINTERNET h) {
  Handle* p = AsHandle(h);
  return p && p->magic == kUrlMagic ? static_cast<UrlHandle*>(p) : nullptr;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD, LPCSTR, LPCSTR, DWORD) {
  CurlInitOnce();
  auto* s = new (std::nothrow) Session();
  if (!s) {
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  try {
    s->settings.agent = agent ? agent : "";
  } catch (...) {
    delete s;
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  return s;
}

HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR) {
  Handle* s = AsHandle(session);
  if (!s || s->magic != kSessionMagic) {
    t_lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (!url || !*url) {
    t_lastError = ERROR_INTERNET_INVALID_URL;
    return nullptr;
  }
  auto* u = new (std::nothrow) UrlHandle();
  if (!u) {
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  try {
    // The copy also makes the URL handle independent of its session, which may be closed first.
    u->settings = s->settings;
    u->multi = curl_multi_init();
    u->easy = curl_easy_init();
    // Every failure inside this block is turned into an exception, so the one catch below frees
    // the partly built handle and reports ERROR_NOT_ENOUGH_MEMORY.
    if (!u->multi || !u->easy) throw std::bad_alloc();
    CURL* c = u->easy;
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Holds redirects to the same two schemes, so a reply cannot lead the transfer to a local file
    // or another protocol.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would not work in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host in the URL, in addition to the chain
    // check above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!u->settings.caFile.empty())
      curl_easy_setopt(c, CURLOPT_CAINFO, u->settings.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, u->settings.connectMs);
    // Together with the next option this is the stall timeout: the transfer ends when it stays
    // under 1 byte per second for that long. libcurl takes whole seconds, so 1500 ms becomes 1 and
    // 500 ms is raised to 1, because 0 would turn the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     u->settings.stallMs < 1000 ? 1L : u->settings.stallMs / 1000);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, u->settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, u->settings.maxRedirects);
    if (!u->settings.agent.empty())
      curl_easy_setopt(c, CURLOPT_USERAGENT, u->settings.agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &UrlHandle::OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, u);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &UrlHandle::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, u);

    if (flags & INTERNET_FLAG_RELOAD) {
      u->headers = curl_slist_append(u->headers, "Cache-Control: no-cache");
      if (!u->headers) throw std::bad_alloc();
      // On failure curl_slist_append returns null and leaves the old list intact. The result goes
      // into next first, so u->headers still owns the list for the destructor to free.
      curl_slist* next = curl_slist_append(u->headers, "Pragma: no-cache");
      if (!next) throw std::bad_alloc();
      u->headers = next;
    }
    if (headers) {
      std::string extra = headersLength == static_cast<DWORD>(-1)
                              ? std::string(headers)
                              : std::string(headers, headersLength);
      size_t pos = 0;
      while (pos < extra.size()) {
        // Splits at either CR or LF and skips empty pieces. "A: 1\r\nB: 2" gives "A: 1" (end at
        // 4), an empty piece at 5, then "B: 2" from 6.
        size_t end = extra.find_first_of("\r\n", pos);
        std::string line =
            extra.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty()) {
          curl_slist* next = curl_slist_append(u->headers, line.c_str());
          if (!next) throw std::bad_alloc();
          u->headers = next;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
      }
    }
    if (u->headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, u->headers);
    if (curl_multi_add_handle(u->multi, c) != CURLM_OK) throw std::bad_alloc();
  } catch (...) {
    delete u;
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  u->DriveToStart();
  // Only a transfer that failed before any body byte fails the open. One that broke off later
  // still gives a handle, and InternetReadFile reports the error after the held bytes. An HTTP
  // status such as 404 is not a failure here; HttpQueryInfoA tells it.
  if (u->done && u->result != CURLE_OK && !u->started) {
    t_lastError = MapError(u->result);
    delete u;
    return nullptr;
  }
  return u;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read) {
  UrlHandle* u = AsUrl(file);
  if (!u) return Fail(ERROR_INVALID_HANDLE);
  if (!read || (!buffer && toRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  if (toRead == 0) return TRUE;
  // Held bytes are served first without touching the network. The transfer is driven only when
  // none are left, and the call returns as soon as some bytes arrive, so a read may give fewer
  // than toRead.
  if (u->Pending() == 0) {
    u->direct = static_cast<char*>(buffer);
    u->directRoom = toRead;
    u->directGot = 0;
    if (u->paused) {
      u->paused = false;
      curl_easy_pause(u->easy, CURLPAUSE_CONT);  // may deliver the held block at once
    }
    u->Drive();
    const size_t got = u->directGot;
    // The buffer belongs to the caller and may be gone after the return, so OnWrite must not find
    // it in a later call.
    u->direct = nullptr;
    u->directRoom = u->directGot = 0;
    if (got > 0) {
      *read = static_cast<DWORD>(got);
      return TRUE;
    }
  }
  size_t n = u->Pending() < toRead ? u->Pending() : toRead;
  if (n > 0) {
    std::memcpy(buffer, u->buffer.data() + u->offset, n);
    u->offset += n;
    *read = static_cast<DWORD>(n);
    // The flag is cleared before the call because curl_easy_pause may run OnWrite at once, which
    // may set it again. The copy to the caller is already done, so OnWrite is free to reuse the
    // string.
    if (u->paused && u->Pending() == 0) {
      u->paused = false;
      curl_easy_pause(u->easy, CURLPAUSE_CONT);
    }
    return TRUE;
  }
  // Reached only with nothing left to hand out, so the bytes received before a break come first.
  // TRUE with *read still 0 marks the end of a complete body.
  if (u->done && u->result != CURLE_OK) return Fail(MapError(u->result));
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD*) {
  UrlHandle* u = AsUrl(request);
  if (!u) return Fail(ERROR_INVALID_HANDLE);
  if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER);
  // Drops the flag bits, such as HTTP_QUERY_FLAG_NUMBER, and keeps the attribute number.
  DWORD level = infoLevel & 0xFFFFu;
  long code = 0;
  curl_easy_getinfo(u->easy, CURLINFO_RESPONSE_CODE, &code);
  if (level == HTTP_QUERY_STATUS_CODE && (infoLevel & HTTP_QUERY_FLAG_NUMBER)) {
    if (!buffer || *bufferLength < sizeof(DWORD)) {
      *bufferLength = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD v = static_cast<DWORD>(code);
    std::memcpy(buffer, &v, sizeof v);
    *bufferLength = sizeof v;
    return TRUE;
  }
  if (level != HTTP_QUERY_STATUS_CODE && level != HTTP_QUERY_STATUS_TEXT)
    return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  std::string text;
  try {
    text = level == HTTP_QUERY_STATUS_TEXT ? u->statusText : std::to_string(code);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  // The needed size counts the NUL, while the length given on success does not: "404" needs 4
  // bytes and reports 3.
  if (!buffer || *bufferLength < text.size() + 1) {
    *bufferLength = static_cast<DWORD>(text.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
  Handle* h = AsHandle(handle);
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
  // Handled before the size check below, since a path may be shorter than a DWORD.
  if (option == INTERNET_OPTION_CA_FILE) {
    try {
      h->settings.caFile.assign(static_cast<const char*>(buffer), bufferLength);
      // bufferLength may or may not include the terminating NUL; the text is cut at the first one
      // so that both forms store the same path.
      size_t nul = h->settings.caFile.find('\0');
      if (nul != std::string::npos) h->settings.caFile.resize(nul);
    } catch (...) {
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return TRUE;
  }
  if (bufferLength < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD v = 0;
  std::memcpy(&v, buffer, sizeof v);
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      // Zero restores the default instead of meaning no wait or no limit; the receive timeout does
      // the same.
      h->settings.connectMs = v ? static_cast<long>(v) : 30000;
      return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      h->settings.stallMs = v ? static_cast<long>(v) : 60000;
      return TRUE;
    case INTERNET_OPTION_MAX_REDIRECTS:
      // 50 is accepted and 51 refused. Zero is a real value here: InternetOpenUrlA then turns
      // following off.
      if (v > 50) return Fail(ERROR_INVALID_PARAMETER);
      h->settings.maxRedirects = static_cast<long>(v);
      return TRUE;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL InternetCloseHandle(HINTERNET handle) {
  Handle* h = AsHandle(handle);
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  // For a URL handle the destructor also drops a transfer still under way. Closing a session
  // leaves its URL handles working, as they hold no pointer to it.
  delete h;
  return TRUE;
}

DWORD InternetGetLastError() { return t_lastError; }
