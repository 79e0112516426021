// XMLHTTP against a loopback server.
// The COM headers come first: glibc's <fcntl.h> (pulled in by httplib) defines LOCK_WRITE
// as a macro, which would clash with the stream constant of the same name.
#include "test_util.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace msxml_test;

namespace {

// An HTTP server on a port of its own, run on a second thread for the life of the object. The
// constructor registers the handlers, binds, and starts the thread, so a test can use url() as
// soon as the object exists. Handlers run on the server's side and share nothing with the test;
// what a test learns about its request comes back in the reply.
class Loopback {
 public:
  Loopback() {
    // Reports the request as one line of key=value parts, which the tests compare whole. A header
    // the client added by itself therefore shows up as a mismatch, as long as it is one of those
    // listed here.
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out = "method=" + req.method;
      out += ";length=" +
             (req.has_header("Content-Length") ? req.get_header_value("Content-Length") : "none");
      out += ";chunked=" + std::string(req.has_header("Transfer-Encoding") ? "yes" : "no");
      out += ";type=" +
             (req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none");
      out += ";expect=" + (req.has_header("Expect") ? req.get_header_value("Expect") : "none");
      out += ";x=" + (req.has_header("X-Token") ? req.get_header_value("X-Token") : "none");
      out += ";size=" + std::to_string(req.body.size());
      // Bodies over 64 bytes are cut to their first 16, so a large upload is checked by its size
      // and its beginning only. The /whole handler below returns every byte.
      out += ";body=" + (req.body.size() <= 64 ? req.body : req.body.substr(0, 16));
      res.set_content(out, "text/plain");
    });
    server_.Post("/whole", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("length=" + req.get_header_value("Content-Length") +
                          ";chunked=" + (req.has_header("Transfer-Encoding") ? "yes" : "no") +
                          ";body=" + req.body,
                      "text/plain");
    });
    server_.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("method=" + req.method + ";body=" + req.body, "text/plain");
    });
    // The digits in the path become the status: /status/404 answers 404 with "page for 404". The
    // POST form below sets the status and no body.
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("page for " + std::string(req.matches[1]), "text/html");
    });
    server_.Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
    });
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Multi", "a");
      res.set_content("hello", "text/plain");
    });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    // Redirects to itself, so only a limit on the client's side ends the chain.
    server_.Get("/loop",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server_.Get("/gb", [](const httplib::Request&, httplib::Response& res) {
      // Four bytes for two characters. The charset in the content type is what tells the client
      // how to decode them.
      res.set_content("\xD6\xD0\xCE\xC4", "text/plain; charset=gb2312");
    });
    server_.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<reply><code>0</code></reply>", "text/xml");
    });
    // A reply of `n` bytes (query n), made as it is sent; status from the query too.
    server_.Post("/big", [](const httplib::Request& req, httplib::Response& res) {
      const size_t n = std::stoul(req.get_param_value("n"));
      res.status = req.has_param("status") ? std::stoi(req.get_param_value("status")) : 200;
      // The provider is called again with a growing offset until n bytes are out, so a reply of
      // 20000000 bytes is never held in memory as a whole here. Each call writes at most 65536
      // bytes.
      res.set_content_provider(n, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string block(std::min<size_t>(length, 65536), '\0');
                                 // The letter depends on the absolute offset, not on the place in
                                 // the block, so the pattern runs on across blocks and matches
                                 // letters(). The second full block starts at offset 65536, and
                                 // 65536 % 26 is 16, which gives 'q'.
                                 for (size_t i = 0; i < block.size(); ++i)
                                   block[i] = static_cast<char>('a' + (offset + i) % 26);
                                 return sink.write(block.data(), block.size());
                               });
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Longer than the limits set in StalledPeerTimesOut, which relies on this reply coming too
      // late.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      res.set_content("late", "text/plain");
    });
    // Binding happens before the thread starts, so port_ is set before url() can be called and is
    // not written again.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the accept loop runs, for about a second at most (500 rounds of 2 ms), and then
    // goes on either way.
    for (int i = 0; i < 500 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Loopback() { stop(); }
  void stop() {
    // joinable() is false after the first stop, so a second call, such as the one from the
    // destructor, does nothing. The server has to be stopped before the join, because the thread
    // stays in listen_after_bind() until then.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

ComPtr<IXMLHTTPRequest> request() {
  ComPtr<IXMLHTTPRequest> r;
  EXPECT_EQ(MsxmlCreateXMLHTTP(IID_IXMLHTTPRequest, r.OutVoid()), S_OK);
  return r;
}

// Opens a synchronous request: with the async argument false, send() returns only when the reply
// is there or the request has failed. That is why the tests can read status and body right after
// it.
HRESULT open(IXMLHTTPRequest* r, const std::string& method, const std::string& url) {
  return r->open(B(method), B(url), Variant(false), Variant(u""), Variant(u""));
}

std::string response_text(IXMLHTTPRequest* r) {
  Bstr t;
  EXPECT_EQ(r->get_responseText(t.Out()), S_OK);
  return t.Utf8();
}

LONG status_of(IXMLHTTPRequest* r) {
  LONG s = 0;
  EXPECT_EQ(r->get_status(&s), S_OK);
  return s;
}

TEST(MsxmlHttp, PostsBytesWithOnlyTheCallersHeaders) {
  Loopback server;
  auto r = request();
  ASSERT_EQ(open(r.Get(), "POST", server.url("/echo")), S_OK);
  // Five bytes with a NUL and a line break among them: a body handled as a C string would stop
  // after the first byte, and one handled as text might have its line end changed.
  SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 5);
  void* data = nullptr;
  SafeArrayAccessData(sa, &data);
  memcpy(data, "a\0b\r\n", 5);
  SafeArrayUnaccessData(sa);
  Variant body = Variant::AdoptArray(sa, VT_UI1);
  ASSERT_EQ(r->send(body), S_OK);
  EXPECT_EQ(status_of(r.Get()), 200);
  Bstr st;
  ASSERT_EQ(r->get_statusText(st.Out()), S_OK);
  EXPECT_EQ(st.Utf8(), "OK");
  // The expected text holds a NUL too, so it is kept as an array and its length taken with sizeof,
  // less one for the terminator. A std::string built from the pointer alone would end at "body=a".
  static const char kEcho[] =
      "method=POST;length=5;chunked=no;type=none;expect=none;x=none;size=5;body=a\0b\r\n";
  EXPECT_EQ(response_text(r.Get()), std::string(kEcho, sizeof kEcho - 1));
  LONG state = 0;
  r->get_readyState(&state);
  // State 4 means the request is complete.
  EXPECT_EQ(state, 4);

  // A string body goes as UTF-8; headers set by the caller go along.
  ASSERT_EQ(open(r.Get(), "POST", server.url("/echo")), S_OK);
  ASSERT_EQ(r->setRequestHeader(B("X-Token"), B("t1")), S_OK);
  ASSERT_EQ(r->setRequestHeader(B("Content-Type"), B("text/xml")), S_OK);
  // A line break in a value would let it start a header of its own, and a space is not allowed in
  // a header name. Both are refused when they are set, and the echo below shows that the request
  // still goes out with the good headers.
  EXPECT_EQ(r->setRequestHeader(B("X-Bad"), B("a\r\nInjected: 1")), E_INVALIDARG);
  EXPECT_EQ(r->setRequestHeader(B("Bad Name"), B("v")), E_INVALIDARG);
  // One character but two bytes in UTF-8, hence length=2 in the reply.
  ASSERT_EQ(r->send(Variant(u"é")), S_OK);
  EXPECT_EQ(response_text(r.Get()),
            "method=POST;length=2;chunked=no;type=text/xml;expect=none;x=t1;size=2;body=é");

  // Other verbs keep their name and body.
  ASSERT_EQ(open(r.Get(), "put", server.url("/echo")), S_OK);
  ASSERT_EQ(r->send(Variant(u"data")), S_OK);
  EXPECT_EQ(response_text(r.Get()), "method=PUT;body=data");
}

TEST(MsxmlHttp, StreamBodyHasALengthAndIsSentWhole) {
  Loopback server;
  std::string path = temp_dir() + "/upload.bin";
  std::string bytes(200000, 'x');
  // Every seventh byte is changed, so the first 16 bytes that the echo returns are not all alike:
  // positions 0, 7 and 14 hold 'a', 'h' and 'o'.
  for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>('a' + i % 26);
  qxtest::WriteFile(path, bytes);
  ComPtr<IStream> stream;
  ASSERT_EQ(win::CreateFileStream(path, STGM_READ, stream.Out()), S_OK);

  auto r = request();
  ASSERT_EQ(open(r.Get(), "POST", server.url("/echo")), S_OK);
  ASSERT_EQ(r->send(Variant(static_cast<IUnknown*>(stream.Get()))), S_OK);
  EXPECT_EQ(status_of(r.Get()), 200);
  EXPECT_EQ(response_text(r.Get()),
            "method=POST;length=200000;chunked=no;type=none;expect=none;x=none;size=200000;body=" +
                bytes.substr(0, 16));
}

// A stream is sent from where it stands: what was read of it before the send is not sent.
TEST(MsxmlHttp, StreamBodyIsWhatIsLeftOfTheStream) {
  Loopback server;
  std::string path = temp_dir() + "/rest.bin";
  std::string bytes(100000, 'y');
  for (size_t i = 0; i < bytes.size(); i += 5) bytes[i] = static_cast<char>('a' + i % 26);
  qxtest::WriteFile(path, bytes);
  // Covers an untouched stream, one byte read, 32768 bytes read, a single byte left and nothing
  // left. The last case still has to send a request, with length=0.
  for (ULONG skip : {0ul, 1ul, 32768ul, 99999ul, 100000ul}) {
    SCOPED_TRACE(skip);
    ComPtr<IStream> stream;
    ASSERT_EQ(win::CreateFileStream(path, STGM_READ, stream.Out()), S_OK);
    std::string head(skip, '\0');
    ULONG got = 0;
    // With nothing to skip there is no read at all, so the stream is sent exactly as it was
    // opened.
    if (skip) {
      ASSERT_EQ(stream->Read(head.data(), skip, &got), S_OK);
    }
    ASSERT_EQ(got, skip);
    auto r = request();
    ASSERT_EQ(open(r.Get(), "POST", server.url("/echo")), S_OK);
    ASSERT_EQ(r->send(Variant(static_cast<IUnknown*>(stream.Get()))), S_OK);
    // substr accepts a start equal to the size and gives an empty string, so the skip of 100000
    // needs no case of its own.
    const std::string rest = bytes.substr(skip);
    const std::string n = std::to_string(rest.size());
    EXPECT_EQ(response_text(r.Get()), "method=POST;length=" + n +
                                          ";chunked=no;type=none;expect=none;x=none;size=" + n +
                                          ";body=" + rest.substr(0, 16));
  }
}

// A stream over a memory block that can seek but reports no position (its Seek leaves the
// out argument alone, its Stat is not implemented); it counts the bytes it hands out.  With
// `bounded`, a move past the end fails.
class PositionlessStream : public IStream {
 public:
  PositionlessStream(std::string data, size_t at, bool bounded = false)
      : data_(std::move(data)), pos_(at), bounded_(bounded) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // Gives out the pointer without counting a reference, since the object's life does not depend
    // on one.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
      *out = static_cast<IStream*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and Release never deletes: the tests keep the object on the stack. It has
  // to outlive the request that reads it, so they declare it before the request.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* got) override {
    // An unbounded Seek may leave pos_ beyond the data. The comparison comes first because
    // data_.size() - pos_ is unsigned and would wrap to a huge number there; such a read gives 0
    // bytes.
    const size_t n = pos_ < data_.size() ? std::min<size_t>(cb, data_.size() - pos_) : 0;
    if (n) memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    // Counts across all reads, including bytes read again after a Seek back, so the test can see
    // how often the data was gone through.
    handedOut += n;
    if (got) *got = static_cast<ULONG>(n);
    // A short or empty read is still S_OK, so the reader can tell the end only from the count.
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // The new position goes unreported, since the third parameter is ignored. All a caller can learn
  // from a move is whether it succeeded.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER*) override {
    const int64_t base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                                                     : static_cast<int64_t>(data_.size());
    // A move before the start or from an unknown origin fails and leaves pos_ as it was.
    if (origin > STREAM_SEEK_END || base + move.QuadPart < 0) return E_FAIL;
    // The end itself is still allowed. With 10 bytes of data, a move to 10 succeeds and one to 11
    // fails.
    if (bounded_ && base + move.QuadPart > static_cast<int64_t>(data_.size())) return E_FAIL;
    pos_ = static_cast<size_t>(base + move.QuadPart);
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  size_t handedOut = 0;

 private:
  std::string data_;
  size_t pos_;
  bool bounded_;
};

// A stream that reports no position is measured without being read through: the body is
// what is left of it, sent whole with its length, and the stream is read little more than
// once.
TEST(MsxmlHttp, StreamBodyOfAStreamThatReportsNoPosition) {
  Loopback server;
  // The sizes lie on and next to 32768 and 65536 and on or just past larger powers of two, where
  // an error of one in measuring or in splitting into blocks would show. The skips add streams
  // that start part way in, and two cases, {1, 1} and {70000, 70000}, where nothing is left.
  struct Case {
    size_t size, skip;
  } cases[] = {{0, 0},         {1, 0},         {1, 1},          {32767, 0},      {32768, 0},
               {32769, 0},     {65535, 0},     {65536, 0},      {65537, 0},      {100000, 3},
               {100000, 1000}, {262144, 0},    {262145, 32768}, {1 << 20, 0},    {(1 << 20) + 7, 5},
               {70000, 70000}, {70000, 69999}, {3000000, 0},    {3000000, 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " skip " << c.skip);
    std::string bytes(c.size, '\0');
    // The i / 26 term shifts each row of 26 letters by one, so the pattern repeats only after 676
    // bytes: byte 0 is 'a', byte 1 'h' and byte 26 'b'. As neither 32768 nor 65536 is a multiple
    // of 676, a block that is lost, doubled or out of order changes the text.
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    PositionlessStream stream(bytes, c.skip);
    auto r = request();
    ASSERT_EQ(open(r.Get(), "POST", server.url("/whole")), S_OK);
    ASSERT_EQ(r->send(Variant(static_cast<IUnknown*>(&stream))), S_OK);
    const std::string rest = bytes.substr(c.skip);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings on failure, and they
    // can be 3 MB each.
    EXPECT_TRUE(response_text(r.Get()) ==
                "length=" + std::to_string(rest.size()) + ";chunked=no;body=" + rest);
    // Allows the body itself, at most 65536 bytes more for measuring, and 64 to spare. For 3000000
    // bytes the limit is 3065600, where reading it all twice would take 6000000. A body of 65536
    // bytes or less may be read twice.
    EXPECT_LE(stream.handedOut, rest.size() + std::min<size_t>(rest.size(), 65536) + 64);
  }
}

// A stream that cannot move past its end is measured by reading it through instead.
TEST(MsxmlHttp, StreamBodyOfAStreamThatCannotMovePastItsEnd) {
  Loopback server;
  for (size_t size : {size_t{10}, size_t{32768}, size_t{100000}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, 'q');
    for (size_t i = 0; i < bytes.size(); i += 3) bytes[i] = static_cast<char>('a' + i % 26);
    // Starts at position 1 and is bounded, so size - 1 bytes are expected. handedOut is not
    // checked here, since measuring by reading goes through the data an extra time.
    PositionlessStream stream(bytes, 1, true);
    auto r = request();
    ASSERT_EQ(open(r.Get(), "POST", server.url("/whole")), S_OK);
    ASSERT_EQ(r->send(Variant(static_cast<IUnknown*>(&stream))), S_OK);
    EXPECT_TRUE(response_text(r.Get()) ==
                "length=" + std::to_string(size - 1) + ";chunked=no;body=" + bytes.substr(1));
  }
}

TEST(MsxmlHttp, StatusCodesAndTexts) {
  Loopback server;
  struct Case {
    int code;
    const char* text;
  } cases[] = {// the texts are the server's own
               {204, "No Content"},
               {299, nullptr},
               {300, "Multiple Choice"},
               {404, "Not Found"},
               {500, "Internal Server Error"}};
  auto r = request();
  for (const auto& c : cases) {
    ASSERT_EQ(open(r.Get(), "POST", server.url("/status/" + std::to_string(c.code))), S_OK);
    ASSERT_EQ(r->send(Variant(u"x")), S_OK) << c.code;
    EXPECT_EQ(status_of(r.Get()), c.code);
    Bstr st;
    ASSERT_EQ(r->get_statusText(st.Out()), S_OK);
    // 299 has no text in the table, so only its code is checked; get_statusText must still succeed
    // for it.
    if (c.text) {
      EXPECT_EQ(st.Utf8(), c.text);
    }
  }
  // An error page is still the response.
  ASSERT_EQ(open(r.Get(), "GET", server.url("/status/404")), S_OK);
  ASSERT_EQ(r->send(Variant()), S_OK);
  EXPECT_EQ(response_text(r.Get()), "page for 404");
}

TEST(MsxmlHttp, RedirectsAreFollowedUpToABound) {
  Loopback server;
  auto r = request();
  ASSERT_EQ(open(r.Get(), "GET", server.url("/redirect")), S_OK);
  ASSERT_EQ(r->send(Variant()), S_OK);
  EXPECT_EQ(status_of(r.Get()), 200);
  EXPECT_EQ(response_text(r.Get()), "hello");
  Bstr h;
  // The name is found whatever its case, and it comes from the /hello reply at the end of the
  // redirect, the one handler that sets it.
  EXPECT_EQ(r->getResponseHeader(B("x-multi"), h.Out()), S_OK);
  EXPECT_EQ(h.Utf8(), "a");
  // A header that is not there is S_FALSE, which is not an error code: a check for failure alone
  // would not notice it.
  EXPECT_EQ(r->getResponseHeader(B("X-None"), h.Out()), S_FALSE);

  ASSERT_EQ(open(r.Get(), "GET", server.url("/loop")), S_OK);
  HRESULT hr = r->send(Variant());
  EXPECT_EQ(hr, static_cast<HRESULT>(0x800C0014u));
  // A value no reply would give, to show that a failing get_status leaves the caller's variable
  // alone.
  LONG s = 12345;
  EXPECT_EQ(r->get_status(&s), E_FAIL);
  EXPECT_EQ(s, 12345);

  ComPtr<IXMLHTTPRequestOptions> opts;
  ASSERT_EQ(r.As(opts), S_OK);
  // With no redirects allowed, the redirect reply is itself the result: send() succeeds and the
  // status is 302, unlike the endless loop above, which makes send() fail.
  ASSERT_EQ(opts->put_maxRedirects(0), S_OK);
  ASSERT_EQ(open(r.Get(), "GET", server.url("/redirect")), S_OK);
  ASSERT_EQ(r->send(Variant()), S_OK);
  EXPECT_EQ(status_of(r.Get()), 302);
}

TEST(MsxmlHttp, ResponseAsTextInItsCharsetAndAsDocument) {
  Loopback server;
  auto r = request();
  ASSERT_EQ(open(r.Get(), "GET", server.url("/gb")), S_OK);
  ASSERT_EQ(r->send(Variant()), S_OK);
  // The text is decoded by the charset of the reply, while the body read below stays as the raw
  // bytes.
  EXPECT_EQ(response_text(r.Get()), "中文");
  Variant body;
  ASSERT_EQ(r->get_responseBody(&body), S_OK);
  ASSERT_EQ(body.vt, VT_ARRAY | VT_UI1);
  LONG hi = -1;
  SafeArrayGetUBound(body.parray, 1, &hi);
  // The array starts at 0, so an upper bound of 3 means the four bytes that the server sent.
  EXPECT_EQ(hi, 3);

  ASSERT_EQ(open(r.Get(), "GET", server.url("/doc")), S_OK);
  ASSERT_EQ(r->send(Variant()), S_OK);
  ComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(r->get_responseXML(doc.Out()), S_OK);
  auto code = select1(doc.Get(), "reply/code");
  ASSERT_TRUE(code);
  EXPECT_EQ(TextOf(code.Get()), "0");
}

TEST(MsxmlHttp, FailuresAreReportedNotHidden) {
  std::string deadUrl;
  {
    Loopback server;
    // Only the address is kept. The server stops at the closing brace, so the port no longer has
    // this listener when the request below is sent to it.
    deadUrl = server.url("/echo");
  }
  auto r = request();
  LONG s = 0;
  // Before any open(), reading the status, sending and setting a header all fail in the same way.
  EXPECT_EQ(r->get_status(&s), E_FAIL);  // nothing sent yet
  EXPECT_EQ(r->send(Variant()), E_FAIL);
  EXPECT_EQ(r->setRequestHeader(B("A"), B("b")), E_FAIL);
  EXPECT_EQ(open(r.Get(), "GET", ""), E_INVALIDARG);

  ASSERT_EQ(open(r.Get(), "POST", deadUrl), S_OK);
  // The connection failure is the result of send() itself, and no status can be read after it.
  EXPECT_EQ(r->send(Variant(u"x")), static_cast<HRESULT>(0x800C0005u));
  EXPECT_EQ(r->get_status(&s), E_FAIL);

  // open() takes the other schemes and send() refuses them, both with the same code, so a URL that
  // opens is not yet one that can be sent.
  ASSERT_EQ(open(r.Get(), "GET", "ftp://127.0.0.1/x"), S_OK);
  EXPECT_EQ(r->send(Variant()), static_cast<HRESULT>(0x800C000Du));
  ASSERT_EQ(open(r.Get(), "GET", "file:///etc/hostname"), S_OK);
  EXPECT_EQ(r->send(Variant()), static_cast<HRESULT>(0x800C000Du));

  // TLS is required where https is asked for: a plain server does not pass.
  Loopback server;
  std::string https = server.url("/hello");
  // Replaces the four letters "http" and keeps the port, so the TLS handshake goes to a server
  // that speaks only plain HTTP.
  https.replace(0, 4, "https");
  ASSERT_EQ(open(r.Get(), "GET", https), S_OK);
  // Only the sign is checked: failure HRESULTs are negative, and the exact code is left open.
  EXPECT_LT(r->send(Variant()), 0);
}

// A self-signed certificate for 127.0.0.1, made fresh for the test.
struct TestCertificate {
  // Both objects belong to this struct and are freed in its destructor. The HTTPS test declares it
  // before the server that uses them, so it goes away after the server.
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pemPath;

  TestCertificate() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The validity starts a minute in the past, so a small difference between clocks does not
    // matter, and ends after an hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the certificate's own subject. With the signature by its own key below, that
    // makes it self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext stores a copy, so the extension made here must still be freed. The -1 appends
      // it.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    X509_sign(cert, key, EVP_sha256());
    pemPath = temp_dir() + "/ca.pem";
    FILE* f = fopen(pemPath.c_str(), "wb");
    // Only the certificate goes into the file; the key stays in memory.
    PEM_write_X509(f, cert);
    fclose(f);
  }
  ~TestCertificate() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TEST(MsxmlHttp, PeersAreVerified) {
  TestCertificate tc;
  httplib::SSLServer server(tc.cert, tc.key);
  // A read timeout of 200000 microseconds and a keep-alive of one second limit how long an idle
  // connection can hold up the shutdown at the end.
  server.set_read_timeout(0, 200000);
  server.set_keep_alive_timeout(1);
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  for (int i = 0; i < 500 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/hello";

  // Unknown issuer: refused.
  auto r = request();
  ASSERT_EQ(open(r.Get(), "GET", url), S_OK);
  EXPECT_EQ(r->send(Variant()), static_cast<HRESULT>(0x800C0019u));

  // Trusted through the options: accepted.
  ComPtr<IXMLHTTPRequestOptions> opts;
  ASSERT_EQ(r.As(opts), S_OK);
  // Set on the same request object that was just refused, so the only difference for the next
  // open() is the trusted file.
  ASSERT_EQ(opts->put_caFile(B(tc.pemPath)), S_OK);
  ASSERT_EQ(open(r.Get(), "GET", url), S_OK);
  EXPECT_EQ(r->send(Variant()), S_OK);
  EXPECT_EQ(status_of(r.Get()), 200);
  EXPECT_EQ(response_text(r.Get()), "secure");

  // Trusted issuer but another name: refused.
  ASSERT_EQ(open(r.Get(), "GET", "https://localhost:" + std::to_string(port) + "/hello"), S_OK);
  EXPECT_EQ(r->send(Variant()), static_cast<HRESULT>(0x800C0019u));

  // The server is stopped first, since the thread returns from listening only then and the join
  // would otherwise wait forever.
  server.stop();
  t.join();
}

TEST(MsxmlHttp, StalledPeerTimesOut) {
  Loopback server;
  auto r = request();
  ComPtr<IXMLHTTPRequestOptions> opts;
  ASSERT_EQ(r.As(opts), S_OK);
  // Taken as milliseconds, both values are below the 2500 that the /slow handler sleeps.
  ASSERT_EQ(opts->setTimeouts(2000, 1000), S_OK);
  ASSERT_EQ(open(r.Get(), "GET", server.url("/slow")), S_OK);
  EXPECT_EQ(r->send(Variant()), static_cast<HRESULT>(0x800C000Bu));
}

std::string body_of(IXMLHTTPRequest* r) {
  Variant body;
  EXPECT_EQ(r->get_responseBody(&body), S_OK);
  // Anything but a byte array reads as an empty string, so a missing body and an empty one look
  // the same to the caller.
  if (body.vt != (VT_ARRAY | VT_UI1) || !body.parray) return std::string();
  LONG hi = -1;
  SafeArrayGetUBound(body.parray, 1, &hi);
  void* data = nullptr;
  SafeArrayAccessData(body.parray, &data);
  // The length is the upper bound plus one: 3 gives four bytes, and -1, the bound of an empty
  // array, gives none. The copy is made before the data is released below.
  std::string out(static_cast<const char*>(data), static_cast<size_t>(hi + 1));
  SafeArrayUnaccessData(body.parray);
  return out;
}

// The same pattern that /big sends from offset 0, so letters(k) is exactly the first k bytes of
// any of its replies that is at least that long.
std::string letters(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(MsxmlHttp, ReplyCutAtItsBoundKeepsThePrefixAndTheStatus) {
  Loopback server;
  struct Case {
    // A bound of 0 means no limit, so the reply of 1000000 bytes is kept whole. Otherwise the
    // smaller of bound and size is kept: 65536 of 65536 and 100 of 100 lose nothing, and a bound
    // of 1 keeps one byte of 10.
    LONG bound;
    size_t size;
    int status;
    size_t kept;
  } cases[] = {
      {0, 1000000, 200, 1000000},
      {65536, 1000000, 200, 65536},
      {65536, 20000000, 201, 65536},
      {65536, 65536, 200, 65536},
      {65536, 100, 200, 100},
      {65536, 3000000, 500, 65536},
      {1, 10, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bound << " " << c.size << " " << c.status);
    // A new object for each case, so that no bound carries over from the case before.
    auto r = request();
    ComPtr<IXMLHTTPRequestOptions> opts;
    ASSERT_EQ(r.As(opts), S_OK);
    ASSERT_EQ(opts->put_maxResponseBytes(c.bound), S_OK);
    ASSERT_EQ(open(r.Get(), "POST",
                   server.url("/big?n=" + std::to_string(c.size) +
                              "&status=" + std::to_string(c.status))),
              S_OK);
    // A cut reply is still a success and has its own status, 201 and 500 included. A caller who
    // must know about the cut has to compare the body's size with the bound.
    ASSERT_EQ(r->send(Variant(u"x")), S_OK);
    EXPECT_EQ(status_of(r.Get()), c.status);
    EXPECT_EQ(body_of(r.Get()), letters(c.kept));
  }
  auto r = request();
  ComPtr<IXMLHTTPRequestOptions> opts;
  ASSERT_EQ(r.As(opts), S_OK);
  EXPECT_EQ(opts->put_maxResponseBytes(-1), E_INVALIDARG);
}

TEST(MsxmlHttp, CreatedThroughTheClassTable) {
  // Has to come before the lookups, which find the ProgIDs and the class through what is
  // registered here.
  MsxmlRegisterClasses();
  // The names differ in case, in version and in prefix, and each must lead to a class that can be
  // created as an XMLHTTP request.
  for (const char16_t* progid : {u"MSXML2.XMLHTTP", u"Msxml2.XMLHTTP.6.0", u"Microsoft.XMLHTTP"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progid, &clsid), S_OK) << s8(Bstr(progid));
    ComPtr<IXMLHTTPRequest> req;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLHTTPRequest, req.OutVoid()),
              S_OK);
  }
  ComPtr<IUnknown> unk;
  ASSERT_EQ(CoCreateInstance(CLSID_XMLHTTP, nullptr, CLSCTX_ALL, IID_IUnknown, unk.OutVoid()),
            S_OK);
  ComPtr<IStream> notAStream;
  // A request object must refuse an interface it does not have, and not give out a pointer of the
  // wrong type.
  EXPECT_EQ(unk.As(notAStream), E_NOINTERFACE);
}

}  // namespace
