// The XMLHTTP request object over libcurl: one synchronous transfer per send.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "dom_impl.h"

namespace msxml::impl {
namespace {

// These three hold until a caller changes them; setTimeouts also goes back to the first two when
// it is passed 0.
constexpr long kDefaultConnectMs = 30000;
constexpr long kDefaultStallMs = 60000;
constexpr long kDefaultRedirects = 5;
// 512 MiB, counted on the body after libcurl has decoded it, because on_write sees decoded bytes.
constexpr size_t kMaxResponseBytes = size_t{512} << 20;
constexpr size_t kBlock = 32768;

// Failure codes of a transfer, as the platform's URL layer reports them.
constexpr HRESULT kResourceNotFound =
    static_cast<HRESULT>(0x800C0005u);  // cannot connect / resolve
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x800C000Bu);
constexpr HRESULT kUnknownProtocol = static_cast<HRESULT>(0x800C000Du);
constexpr HRESULT kRedirectFailed = static_cast<HRESULT>(0x800C0014u);
constexpr HRESULT kInvalidCertificate = static_cast<HRESULT>(0x800C0019u);
// Shares its value with a failed allocation, so a caller cannot tell an oversized response from
// lack of memory.
constexpr HRESULT kTooLarge = E_OUTOFMEMORY;

// libcurl's global setup has to come before the first easy handle; the XmlHttp constructor calls
// this, and call_once covers objects created on several threads.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds only ASCII letters, so the result does not depend on the locale: "Content-Type" equals
// "content-type", while bytes above 127 must match exactly.
bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks has no first character to keep; without this return the substr
  // below would start at npos and throw.
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts what may stand as a method or header name. Blanks, colons and line breaks are refused,
// so a name cannot spill into another part of the request. The c <= 32 test also catches a zero
// byte before strchr, which would find it as the terminator.
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= 32 || c >= 127 || strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  return true;
}

// Reached only for real failures: perform has already taken out the write error that a deliberate
// cut causes. The remaining write errors come from a callback that ran out of room or memory,
// hence kTooLarge.
HRESULT MapCurlError(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return kResourceNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return kTimeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kUnknownProtocol;
    case CURLE_TOO_MANY_REDIRECTS:
      return kRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return kInvalidCertificate;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WRITE_ERROR:
      return kTooLarge;
    default:
      return E_FAIL;
  }
}

// The request body: bytes in memory, a seekable stream read as the request goes out, or a
// temporary file that a stream that cannot seek was copied into.
struct Body {
  std::string bytes;
  FILE* file = nullptr;
  IStream* stream = nullptr;  // held; pos counts from where the stream stood at the send
  // libcurl reports only that the callback aborted, so the stream's own code is kept here for
  // perform to return.
  HRESULT streamError = S_OK;
  // Announced to libcurl as the body length, and the upper limit for seek and for reads from the
  // stream.
  curl_off_t size = 0;
  // Tracks the bytes and stream forms; a file keeps its own position.
  curl_off_t pos = 0;
  bool present = false;

  // Closing the file also deletes it, since it comes from tmpfile; the Release pairs with the
  // AddRef in MeasureStream.
  ~Body() {
    if (file) fclose(file);
    if (stream) stream->Release();
  }

  // Read callback for libcurl; returning 0 ends the body. Stream reads stop at the measured size
  // even if the stream has grown: with size 100 and pos 90, a request for 32768 bytes asks for 10,
  // and the next call returns 0 without touching the stream.
  static size_t read(char* buf, size_t size, size_t n, void* user) {
    auto* b = static_cast<Body*>(user);
    size_t want = size * n;
    if (b->stream) {
      const size_t left = static_cast<size_t>(b->size - b->pos);
      if (want > left) want = left;
      ULONG got = 0;
      HRESULT hr = want ? b->stream->Read(buf, static_cast<ULONG>(want), &got) : S_OK;
      if (FAILED(hr)) {
        b->streamError = hr;
        return CURL_READFUNC_ABORT;
      }
      // A count larger than the request would carry pos past size, and the subtraction for `left`
      // would then wrap to a huge number.
      if (got > want) got = static_cast<ULONG>(want);
      b->pos += got;
      return got;
    }
    if (b->file) return fread(buf, 1, want, b->file);
    size_t left = b->bytes.size() - static_cast<size_t>(b->pos);
    size_t take = want < left ? want : left;
    memcpy(buf, b->bytes.data() + b->pos, take);
    b->pos += static_cast<curl_off_t>(take);
    return take;
  }
  // libcurl calls this to rewind when the body must go out again, for example after a redirect or
  // an authentication challenge.
  static int seek(void* user, curl_off_t offset, int origin) {
    auto* b = static_cast<Body*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > b->size) return CURL_SEEKFUNC_FAIL;
    if (b->stream) {
      LARGE_INTEGER move;
      // Moves relative to pos because the stream's absolute start may be unknown: from pos 500
      // back to offset 0 is a move of -500.
      move.QuadPart = static_cast<LONGLONG>(offset - b->pos);
      if (FAILED(b->stream->Seek(move, STREAM_SEEK_CUR, nullptr))) return CURL_SEEKFUNC_FAIL;
      b->pos = offset;
      return CURL_SEEKFUNC_OK;
    }
    if (b->file)
      return fseeko(b->file, static_cast<off_t>(offset), SEEK_SET) == 0 ? CURL_SEEKFUNC_OK
                                                                        : CURL_SEEKFUNC_FAIL;
    b->pos = offset;
    return CURL_SEEKFUNC_OK;
  }
};

// Copies what is left of a stream into an unnamed temporary file in blocks, so the length
// is known before the request goes out and the body can be sent again on a redirect.
HRESULT SpoolStream(ISequentialStream* s, Body& body) {
  // The body owns the file from here on, so every error return below still closes it through the
  // destructor.
  body.file = tmpfile();
  if (!body.file) return E_FAIL;
  std::vector<char> buf(kBlock);
  for (;;) {
    ULONG got = 0;
    HRESULT hr = s->Read(buf.data(), static_cast<ULONG>(buf.size()), &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    if (fwrite(buf.data(), 1, got, body.file) != got) return E_FAIL;
    body.size += got;
    // S_FALSE means the stream had fewer bytes than asked for; those that came with it are already
    // written above.
    if (hr == S_FALSE) break;
  }
  // Back to the first byte, because Body::read continues from wherever the file stands.
  if (fflush(body.file) != 0 || fseeko(body.file, 0, SEEK_SET) != 0) return E_FAIL;
  return S_OK;
}

// Reads and drops what is left of a stream from where it stands to its end, counting the
// bytes in `length`, then moves back to where it stood.
HRESULT LengthByReading(IStream* s, curl_off_t& length) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  length = 0;
  for (;;) {
    ULONG got = 0;
    HRESULT hr = s->Read(buf.get(), static_cast<ULONG>(kBlock), &got);
    if (FAILED(hr)) return hr;
    if (got > kBlock) got = static_cast<ULONG>(kBlock);
    if (got == 0) break;
    length += got;
    if (hr == S_FALSE) break;
  }
  LARGE_INTEGER back;
  // The move is relative, so no position is needed: after 70000 bytes read it goes back by 70000.
  back.QuadPart = -static_cast<LONGLONG>(length);
  return FAILED(s->Seek(back, STREAM_SEEK_CUR, nullptr)) ? E_FAIL : S_OK;
}

// Finds how much is left of a stream that can seek but does not report positions, reading
// little of it: one block from where it stands; when that is full, single bytes at doubling
// distances until one is past the end, then by halving until the end lies within a block,
// which is read.  Every move is relative, and the stream ends where it stood.  S_FALSE when a
// move or a read failed on the way (the stream moved back to where it stood: reading it through
// may still measure it); E_FAIL when it cannot move back.
HRESULT LengthByProbing(IStream* s, curl_off_t& length) {
  std::unique_ptr<char[]> buf(new char[kBlock]);
  curl_off_t at = 0;  // where the stream stands, counted from where it stood
  // Reads up to `want` bytes from offset `from`; fewer only at the end.
  auto readAt = [&](curl_off_t from, ULONG want, ULONG& got) -> HRESULT {
    got = 0;
    if (from != at) {
      LARGE_INTEGER move;
      move.QuadPart = static_cast<LONGLONG>(from - at);
      if (FAILED(s->Seek(move, STREAM_SEEK_CUR, nullptr))) return E_FAIL;
      at = from;
    }
    // A stream may return less than asked before its end, so reading goes on until the request is
    // filled, nothing arrives or S_FALSE is returned. A short result then really means the end.
    while (got < want) {
      ULONG n = 0;
      HRESULT hr = s->Read(buf.get() + got, want - got, &n);
      if (FAILED(hr)) return hr;
      if (n > want - got) n = want - got;
      got += n;
      at += n;
      if (n == 0 || hr == S_FALSE) break;
    }
    return S_OK;
  };
  // An offset counts as present when one byte can be read there; a move past the end is no error
  // by itself.
  auto byteAt = [&](curl_off_t offset, bool& present) -> HRESULT {
    ULONG got = 0;
    HRESULT hr = readAt(offset, 1, got);
    present = got == 1;
    return hr;
  };

  auto probe = [&]() -> HRESULT {
    ULONG got = 0;
    HRESULT hr = readAt(0, static_cast<ULONG>(kBlock), got);
    if (FAILED(hr)) return hr;
    length = got;
    if (got < kBlock) return S_OK;
    // At least `low` bytes are left, fewer than `high`.
    curl_off_t low = static_cast<curl_off_t>(kBlock), high = 0;
    // With 100000 bytes left, the first block is full and low is 32768. Byte 65535 is there, so
    // low becomes 65536; byte 131071 is not, so high becomes 131072.
    while (high == 0) {
      // Keeps the doubling from overflowing when a stream delivers a byte at every offset. The
      // failure leaves as S_FALSE, so the caller falls back to reading.
      if (low > (std::numeric_limits<curl_off_t>::max() >> 2)) return E_FAIL;
      bool present = false;
      if (FAILED(hr = byteAt(2 * low - 1, present))) return hr;
      if (present)
        low *= 2;
      else
        high = 2 * low;
    }
    // Continuing the example, mid is 98304 and byte 98303 is there, so low becomes 98304. The gap
    // is now one block and the loop ends.
    while (high - low > static_cast<curl_off_t>(kBlock)) {
      const curl_off_t mid = low + (high - low) / 2;
      bool present = false;
      if (FAILED(hr = byteAt(mid - 1, present))) return hr;
      (present ? low : high) = mid;
    }
    // Byte high - 1 is known to be missing, so at most high - 1 - low bytes remain, which fits the
    // buffer. In the example 1696 bytes arrive, and 98304 + 1696 gives 100000.
    if (FAILED(hr = readAt(low, static_cast<ULONG>(high - 1 - low), got))) return hr;
    length = low + got;
    return S_OK;
  };
  // The probe runs as a separate step so that the move back below happens on its failures too.
  const HRESULT hr = probe();
  LARGE_INTEGER back;
  back.QuadPart = -static_cast<LONGLONG>(at);
  if (at != 0 && FAILED(s->Seek(back, STREAM_SEEK_CUR, nullptr))) return E_FAIL;
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

// Measures what is left of a stream that can seek, leaving it where it stood, so the request
// can read it as it goes out: no copy of the bytes is made.  A stream that reports positions
// gives the length from its position and its end; one that does not is probed.  S_FALSE when
// the stream cannot seek (nothing is read then).
HRESULT MeasureStream(IStream* s, Body& body) {
  // Put into both results before the calls: a Seek that succeeds without filling in the position
  // leaves this value, which is how such a stream is recognised.
  constexpr ULONGLONG kUnreported = ~ULONGLONG{0};
  LARGE_INTEGER none;
  none.QuadPart = 0;
  ULARGE_INTEGER here, end;
  here.QuadPart = end.QuadPart = kUnreported;
  // A move by zero changes nothing and serves as the test of whether the stream can seek.
  if (FAILED(s->Seek(none, STREAM_SEEK_CUR, &here))) return S_FALSE;
  curl_off_t length = -1;
  if (here.QuadPart != kUnreported && SUCCEEDED(s->Seek(none, STREAM_SEEK_END, &end))) {
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    // Undoes the move to the end at once; if that fails, the stream would be sent from the wrong
    // place, so the send is given up.
    if (FAILED(s->Seek(back, STREAM_SEEK_SET, nullptr))) return E_FAIL;
    if (end.QuadPart != kUnreported)
      length =
          end.QuadPart > here.QuadPart ? static_cast<curl_off_t>(end.QuadPart - here.QuadPart) : 0;
  }
  // The methods go from cheap to costly: positions, then probing, then reading everything. Reading
  // also serves a stream that reports where it stands but not its end.
  if (length < 0 && here.QuadPart == kUnreported) {
    HRESULT hr = LengthByProbing(s, length);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) length = -1;
  }
  if (length < 0) {
    HRESULT hr = LengthByReading(s, length);
    if (FAILED(hr)) return hr;
  }
  // BodyFromVariant drops its own pointer when it returns, while the transfer reads the stream
  // later, so the body needs a reference of its own.
  s->AddRef();
  body.stream = s;
  body.size = length;
  return S_OK;
}

// Turns the argument of send into one of the three body forms. Text and byte arrays are copied
// into memory, streams are measured or spooled, and other plain values are converted to text.
// Empty kinds succeed and leave a body of size 0.
HRESULT BodyFromVariant(const VARIANT& v, Body& body) {
  const VARIANT* p = &v;
  // Follows one level of reference, so a variant passed by reference is treated like its content.
  if (p->vt == (VT_VARIANT | VT_BYREF)) {
    if (!p->pvarVal) return E_INVALIDARG;
    p = p->pvarVal;
  }
  switch (p->vt) {
    case VT_EMPTY:
    case VT_NULL:
    // Automation passes an omitted optional argument as VT_ERROR, so this counts as no body.
    case VT_ERROR:
      return S_OK;
    case VT_BSTR:
      body.bytes = BstrUtf8(p->bstrVal);
      break;
    case VT_BSTR | VT_BYREF:
      body.bytes = p->pbstrVal ? BstrUtf8(*p->pbstrVal) : std::string();
      break;
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1: {
      SAFEARRAY* sa = p->parray;
      if (!sa) break;
      if (SafeArrayGetDim(sa) != 1) return E_INVALIDARG;
      // These starting values describe an empty array, so nothing is copied unless real bounds are
      // read. Bounds are inclusive and need not start at 0: 1 to 10 gives 10 bytes.
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(sa, 1, &lo);
      SafeArrayGetUBound(sa, 1, &hi);
      void* data = nullptr;
      if (hi >= lo) {
        if (FAILED(SafeArrayAccessData(sa, &data))) return E_INVALIDARG;
        body.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(hi - lo + 1));
        SafeArrayUnaccessData(sa);
      }
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* unk = p->vt == VT_UNKNOWN ? p->punkVal : reinterpret_cast<IUnknown*>(p->pdispVal);
      if (!unk) return S_OK;
      // The order of the queries matters: IStream may avoid a copy, a sequential stream needs
      // spooling, and only an object that offers neither is asked for document text.
      win::ComPtr<IStream> seekable;
      if (SUCCEEDED(unk->QueryInterface(IID_IStream, seekable.OutVoid())) && seekable) {
        HRESULT hr = MeasureStream(seekable.Get(), body);
        if (FAILED(hr)) return hr;
        // S_FALSE leaves the body untouched and falls through to the spooling below.
        if (hr == S_OK) {
          body.present = true;
          return S_OK;
        }
      }
      win::ComPtr<ISequentialStream> stream;
      // When the object gave an IStream that cannot seek, the second query is skipped and that
      // same pointer is spooled.
      if (seekable || SUCCEEDED(unk->QueryInterface(IID_ISequentialStream, stream.OutVoid()))) {
        HRESULT hr = SpoolStream(
            seekable ? static_cast<ISequentialStream*>(seekable.Get()) : stream.Get(), body);
        if (FAILED(hr)) return hr;
        body.present = true;
        return S_OK;
      }
      win::ComPtr<IXMLDOMDocument> doc;
      if (SUCCEEDED(unk->QueryInterface(IID_IXMLDOMDocument, doc.OutVoid()))) {
        BSTR x = nullptr;
        HRESULT hr = doc->get_xml(&x);
        if (FAILED(hr)) return hr;
        body.bytes = BstrUtf8(x);
        SysFreeString(x);
        break;
      }
      return E_INVALIDARG;
    }
    // Numbers and similar values are sent as their text, so an integer 42 becomes the two bytes
    // "42"; what has no text form is refused.
    default: {
      VARIANT t;
      VariantInit(&t);
      if (FAILED(VariantChangeType(&t, p, 0, VT_BSTR))) return E_INVALIDARG;
      body.bytes = BstrUtf8(t.bstrVal);
      VariantClear(&t);
    }
  }
  // Only the in-memory kinds get here; the stream branches have returned with their own size set.
  body.size = static_cast<curl_off_t>(body.bytes.size());
  body.present = true;
  return S_OK;
}

// The request object. state_ is 0 before open and after abort, 1 once opened and 4 after a
// completed send; 2 and 3 do not occur because send blocks. Headers can be set only in state 1 and
// results read only in state 4. One libcurl handle is kept for the object's life and set up anew
// for each send.
class XmlHttp final : public win::ComObject<XmlHttp, IXMLHTTPRequest, IXMLHTTPRequestOptions> {
 public:
  XmlHttp() { curl_init_once(); }
  ~XmlHttp() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  // Allowed in any state. The arguments are checked in locals first, so a rejected one leaves the
  // previous request and response as they were.
  HRESULT open(BSTR method, BSTR url, VARIANT async, VARIANT user, VARIANT password) override {
    try {
      std::string m = BstrUtf8(method), u = BstrUtf8(url);
      if (!IsToken(m) || u.empty()) return E_INVALIDARG;
      // perform compares the method with upper-case names, so "get" has to become "GET" here.
      for (char& c : m)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      (void)async;  // every transfer runs to its end within send
      std::string usr, pwd;
      if (!OptionalText(user, usr) || !OptionalText(password, pwd)) return E_INVALIDARG;
      ResetResponse();
      method_ = m;
      url_ = u;
      user_ = usr;
      password_ = pwd;
      // Headers belong to one open, whereas timeouts, limits and the CA file stay set for later
      // requests.
      headers_.clear();
      state_ = 1;
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT setRequestHeader(BSTR header, BSTR value) override {
    if (state_ != 1) return E_FAIL;
    try {
      std::string h = BstrUtf8(header), v = BstrUtf8(value);
      // A line break in the value would start another header line in the request.
      if (!IsToken(h) || v.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
      // A repeated name adds a second line rather than replacing the first.
      headers_.emplace_back(h, v);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  // Joins the values of all headers with this name: "a" and "b" give "a, b". A missing header
  // yields S_FALSE with an empty string, not null.
  HRESULT getResponseHeader(BSTR header, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (state_ != 4) return E_FAIL;
    try {
      std::string name = BstrUtf8(header), joined;
      bool found = false;
      for (const auto& [k, v] : responseHeaders_)
        if (iequal(k, name)) {
          if (found) joined += ", ";
          joined += v;
          found = true;
        }
      *value = AllocBstr(joined);
      if (!*value) return E_OUTOFMEMORY;
      return found ? S_OK : S_FALSE;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT getAllResponseHeaders(BSTR* headers) override {
    if (!headers) return E_POINTER;
    *headers = nullptr;
    if (state_ != 4) return E_FAIL;
    try {
      std::string all;
      // Rebuilt from the parsed pairs, so blanks around names and values are gone and folded lines
      // are joined.
      for (const auto& [k, v] : responseHeaders_) all += k + ": " + v + "\r\n";
      *headers = AllocBstr(all);
      return *headers ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  // Exceptions stop here because they must not cross a COM interface. A successful send leaves
  // state 4, so another one needs a new open; a failed one leaves state 1.
  HRESULT send(VARIANT body) override {
    if (state_ != 1) return E_FAIL;
    try {
      return perform(body);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // The URL and headers remain stored, but state 0 blocks send until open is called again.
  HRESULT abort() override {
    ResetResponse();
    state_ = 0;
    return S_OK;
  }

  HRESULT get_status(LONG* status) override {
    if (!status) return E_POINTER;
    if (state_ != 4) return E_FAIL;
    *status = status_;
    return S_OK;
  }

  HRESULT get_statusText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (state_ != 4) return E_FAIL;
    *text = AllocBstr(statusText_);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT get_responseXML(IXMLDOMDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (state_ != 4) return E_FAIL;
    // Works from the raw bytes on each call; no document is cached here, and the charset of the
    // header is not passed on.
    return DocumentFromBytes(response_, document);
  }

  HRESULT get_responseText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (state_ != 4) return E_FAIL;
    try {
      *text = AllocBstr(core::DecodeText(response_, charset()));
      return *text ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  // Copies the response into a new byte array that the caller must clear. An empty response gives
  // an array of zero elements, not an empty variant.
  HRESULT get_responseBody(VARIANT* body) override {
    if (!body) return E_POINTER;
    VariantInit(body);
    if (state_ != 4) return E_FAIL;
    if (response_.size() > 0x7FFFFFFFu) return E_OUTOFMEMORY;
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(response_.size()));
    if (!sa) return E_OUTOFMEMORY;
    if (!response_.empty()) {
      void* data = nullptr;
      if (FAILED(SafeArrayAccessData(sa, &data))) {
        SafeArrayDestroy(sa);
        return E_FAIL;
      }
      memcpy(data, response_.data(), response_.size());
      SafeArrayUnaccessData(sa);
    }
    // The type is set only once the array is filled, so on the failures above the caller holds an
    // empty variant.
    body->vt = VT_ARRAY | VT_UI1;
    body->parray = sa;
    return S_OK;
  }

  HRESULT get_readyState(LONG* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }

  HRESULT setTimeouts(LONG connectMs, LONG stallMs) override {
    // Both values are checked before either is stored, so a refused call changes nothing.
    if (connectMs < 0 || stallMs < 0) return E_INVALIDARG;
    connectMs_ = connectMs ? connectMs : kDefaultConnectMs;
    stallMs_ = stallMs ? stallMs : kDefaultStallMs;
    return S_OK;
  }
  // With 0, redirects are not followed and the 3xx response itself is the result.
  HRESULT put_maxRedirects(LONG count) override {
    if (count < 0 || count > 50) return E_INVALIDARG;
    maxRedirects_ = count;
    return S_OK;
  }
  // Keeps only the first `bytes` bytes of later responses; 0 removes the cut.
  HRESULT put_maxResponseBytes(LONG bytes) override {
    if (bytes < 0) return E_INVALIDARG;
    keptBytes_ = static_cast<size_t>(bytes);
    return S_OK;
  }
  HRESULT put_caFile(BSTR path) override {
    try {
      caFile_ = BstrUtf8(path);
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  // Returns false for a type that is neither empty nor a plain string, which includes strings
  // passed by reference; open then refuses the call.
  static bool OptionalText(const VARIANT& v, std::string& out) {
    out.clear();
    if (v.vt == VT_EMPTY || v.vt == VT_NULL || v.vt == VT_ERROR) return true;
    if (v.vt == VT_BSTR) {
      out = BstrUtf8(v.bstrVal);
      return true;
    }
    return false;
  }

  // Leaves state_ alone, so each caller sets the state that fits. The two flags must be cleared
  // before a transfer because perform judges its result by them.
  void ResetResponse() {
    status_ = 0;
    statusText_.clear();
    responseHeaders_.clear();
    response_.clear();
    tooLarge_ = false;
    cut_ = false;
  }

  // Searches the parameters after the first semicolon: text/html; Charset="utf-8" gives utf-8
  // without the quotes. A "charset=" with nothing after it is passed over.
  std::string charset() const {
    for (const auto& [k, v] : responseHeaders_) {
      if (!iequal(k, "Content-Type")) continue;
      size_t p = 0;
      while ((p = v.find(';', p)) != std::string::npos) {
        ++p;
        // When no further semicolon follows, find returns npos and substr simply takes the rest.
        std::string param = trim(v.substr(p, v.find(';', p) - p));
        if (param.size() > 8 && iequal(param.substr(0, 8), "charset=")) {
          std::string cs = trim(param.substr(8));
          if (cs.size() >= 2 && cs.front() == '"' && cs.back() == '"')
            cs = cs.substr(1, cs.size() - 2);
          return cs;
        }
      }
    }
    return std::string();
  }

  // Body callback. Returning anything but len makes libcurl stop with CURLE_WRITE_ERROR, and cut_
  // and tooLarge_ tell perform which reason applied.
  static size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<XmlHttp*>(user);
    size_t len = size * n;
    if (self->keptBytes_ > 0 && self->response_.size() + len >= self->keptBytes_) {
      // The prefix is complete: keep it and end the transfer here.
      try {
        // With keptBytes_ 1000, 900 bytes stored and 300 arriving, 100 are added. The difference
        // cannot go below zero, since any block that reaches the limit ends the transfer.
        self->response_.append(data, self->keptBytes_ - self->response_.size());
      } catch (...) {
        return 0;
      }
      self->cut_ = true;
      return 0;
    }
    // Tested before the append, so the stored body never exceeds the bound; a body of exactly that
    // size is accepted.
    if (self->response_.size() + len > kMaxResponseBytes) {
      self->tooLarge_ = true;
      return 0;
    }
    try {
      self->response_.append(data, len);
    } catch (...) {
      return 0;
    }
    return len;
  }

  // Called by libcurl once for each header line, including status lines and the blank line at the
  // end, which matches no branch.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* self = static_cast<XmlHttp*>(user);
    size_t len = size * n;
    // An exception must not unwind through libcurl's C code, so it becomes a short count that ends
    // the transfer.
    try {
      std::string line(data, len);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.compare(0, 5, "HTTP/") == 0) {
        // A new response (after a redirect or an interim reply): start over.
        self->responseHeaders_.clear();
        // The reason text follows the second space: "HTTP/1.1 200 OK" gives "OK", and "HTTP/2 200"
        // gives an empty text.
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
        self->statusText_ = sp2 == std::string::npos ? std::string() : trim(line.substr(sp2 + 1));
      } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') &&
                 !self->responseHeaders_.empty()) {
        // A line that begins with a blank continues the previous header, so it is added to that
        // value after one space.
        std::string& value = self->responseHeaders_.back().second;
        value += ' ';
        value += trim(line);
      } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        // Only the first colon separates, so a value may itself contain colons.
        self->responseHeaders_.emplace_back(trim(line.substr(0, colon)),
                                            trim(line.substr(colon + 1)));
      }
    } catch (...) {
      return 0;
    }
    return len;
  }

  // Runs one transfer: prepare the body, configure the handle, build the header list, perform,
  // then turn the outcome into state. The body is a local here because libcurl reads it through a
  // pointer until the transfer ends.
  HRESULT perform(const VARIANT& bodyArg) {
    Body body;
    HRESULT hr = BodyFromVariant(bodyArg, body);
    if (FAILED(hr)) return hr;
    ResetResponse();

    // A reset drops all options, such as credentials of an earlier open, but keeps the handle's
    // live connections for reuse.
    if (!curl_)
      curl_ = curl_easy_init();
    else
      curl_easy_reset(curl_);
    if (!curl_) return E_OUTOFMEMORY;
    CURL* c = curl_;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    // Both the first URL and redirect targets are limited to these two; another scheme ends as
    // kUnknownProtocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An empty string turns proxies off, including those named in environment variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs_);
    // A transfer fails when it stays below 1 byte per second for the time set next; there is no
    // limit on its total duration.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts whole seconds: 2500 becomes 2, and 400 becomes 1, because 0 would switch the
    // check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallMs_ < 1000 ? 1L : stallMs_ / 1000);
    // With a limit of 0 following is turned off altogether; otherwise a redirect would be reported
    // as an error.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, maxRedirects_ > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, maxRedirects_);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &XmlHttp::on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &XmlHttp::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    // An empty string offers every encoding libcurl was built with and decodes the reply, so
    // response_ holds plain content.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (!user_.empty() || !password_.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
      // Offering both schemes lets libcurl choose after the server's challenge, so a body may have
      // to be sent twice.
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }

    // A body passed with GET or HEAD is still converted, and its errors reported, but it is not
    // sent.
    bool sendsBody = method_ != "GET" && method_ != "HEAD";
    if (method_ == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      // POST sets up the upload through the read callback; for other methods, such as PUT, only
      // the verb is replaced.
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, &Body::read);
      curl_easy_setopt(c, CURLOPT_READDATA, &body);
      curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Body::seek);
      curl_easy_setopt(c, CURLOPT_SEEKDATA, &body);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, body.size);
      if (method_ != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }

    curl_slist* list = nullptr;
    bool haveType = false;
    for (const auto& [k, v] : headers_) {
      haveType |= iequal(k, "Content-Type");
      // libcurl drops a "Name:" line without a value; the form with a semicolon sends the header
      // empty.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) {
        // A failed append leaves the old list intact, so it still has to be freed.
        curl_slist_free_all(list);
        return E_OUTOFMEMORY;
      }
      list = next;
    }
    // Only the headers the caller set: none of libcurl's own defaults for a body.
    for (const char* suppress : {"Expect:", "Content-Type:"}) {
      // A bare "Content-Type:" would remove the type the caller set, and without a body there is
      // no default to remove.
      if (std::strcmp(suppress, "Content-Type:") == 0 && (haveType || !sendsBody)) continue;
      if (curl_slist* next = curl_slist_append(list, suppress)) list = next;
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(list);
    // The handle lives on after this call, but the list, errbuf and the body do not, so it must
    // not keep pointers to them.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, nullptr);

    // A write error with cut_ set means that the wanted prefix is complete, so it counts as
    // success.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && cut_)) {
      // The more exact reasons go first: rc alone says only that a callback stopped the transfer.
      HRESULT err = tooLarge_                  ? kTooLarge
                    : FAILED(body.streamError) ? body.streamError
                                               : MapCurlError(rc);
      ResetResponse();
      state_ = 1;  // may be sent again
      return err;
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Any HTTP status, 404 included, is a completed request; the caller has to check it.
    status_ = static_cast<LONG>(code);
    state_ = 4;
    return S_OK;
  }

  CURL* curl_ = nullptr;
  LONG state_ = 0;
  std::string method_, url_, user_, password_, caFile_;
  std::vector<std::pair<std::string, std::string>> headers_;
  long connectMs_ = kDefaultConnectMs;
  long stallMs_ = kDefaultStallMs;
  long maxRedirects_ = kDefaultRedirects;

  LONG status_ = 0;
  std::string statusText_;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  std::string response_;
  bool tooLarge_ = false;
  // The body was cut at keptBytes_ (0: no cut, the default bound applies).
  size_t keptBytes_ = 0;
  bool cut_ = false;
};

}  // namespace

// Both the class table and MsxmlCreateXMLHTTP come through here. The result is set to null before
// the refusal of an outer object, so a failed call leaves no stale pointer.
HRESULT CreateXmlhttpInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return XmlHttp::Create(nullptr, riid, ppv);
}

}  // namespace msxml::impl

HRESULT MsxmlCreateXMLHTTP(REFIID riid, void** object) {
  return msxml::impl::CreateXmlhttpInstance(nullptr, riid, object);
}
