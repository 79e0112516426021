// The Internet functions against the in-process server over real sockets: block reads with a
// slow reader, statuses, redirects and their bound, timeouts, broken transfers, TLS peers.
#include "wininet/wininet.h"

#include "readingserver/ReadingServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using readingserver::ReadingServer;
using readingserver::TransferReply;

// i * 13 alone repeats every 256 bytes; adding i / 509 shifts the values by one after each 509
// bytes. Byte 0 and byte 256 are both 0, but byte 512 is 1. A block that is lost, repeated or
// swapped therefore changes the data, where a plain repeating pattern could hide it.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return s;
}

struct Handles {
  HINTERNET session = nullptr;
  HINTERNET url = nullptr;
  // Closes the URL handle before the session it was opened from. Tests that open several URLs
  // close those themselves and leave url null.
  ~Handles() {
    if (url) InternetCloseHandle(url);
    if (session) InternetCloseHandle(session);
  }
};

HINTERNET Open(HINTERNET session, const std::string& url) {
  // The -1 is the header length and asks for it to be taken from the string, though no headers are
  // passed here. The reload flag makes the request carry the no-cache headers that the first test
  // looks for.
  return InternetOpenUrlA(session, url.c_str(), nullptr, static_cast<DWORD>(-1),
                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
}

// Reads everything in reads of `block` bytes: true when the end came cleanly.
bool ReadAll(HINTERNET url, size_t block, std::string& out) {
  std::string buf(block, '\0');
  for (;;) {
    DWORD got = 0;
    // A failed read ends the loop at once, but what earlier reads delivered stays in out, so a
    // caller can still check how far the transfer got.
    if (!InternetReadFile(url, buf.data(), static_cast<DWORD>(block), &got)) return false;
    // Success with zero bytes is the end of the body. A short read is not, so the loop goes on
    // after one.
    if (got == 0) return true;
    out.append(buf.data(), got);
  }
}

DWORD Status(HINTERNET url) {
  // size goes in as the room available. With HTTP_QUERY_FLAG_NUMBER the status is written as a
  // DWORD instead of text.
  DWORD status = 0, size = sizeof status;
  EXPECT_TRUE(HttpQueryInfoA(url, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                             nullptr));
  return status;
}

class WinInet : public ::testing::Test {
 protected:
  void SetUp() override {
    h.session = InternetOpenA("test-agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(h.session, nullptr);
  }
  // Declared before the handles and so destroyed after them: the handles are closed while the
  // server still exists.
  ReadingServer server;
  Handles h;
};

TEST_F(WinInet, ReadsTheWholeBodyWhateverTheReadSize) {
  std::string data = Pattern(400000);
  TransferReply r;
  r.body = data;
  server.scriptTransfer("/big", r);
  // Reads far smaller than the body, a middle size, and one larger than the whole 400000 bytes.
  // The query string tells the requests apart, while the reply scripted for /big still answers
  // each of them.
  for (size_t block : {size_t{100}, size_t{16384}, size_t{1000000}}) {
    HINTERNET url = Open(h.session, server.baseUrl() + "/big?b=" + std::to_string(block));
    ASSERT_NE(url, nullptr) << block;
    EXPECT_EQ(Status(url), 200u);
    std::string got;
    EXPECT_TRUE(ReadAll(url, block, got)) << block;
    EXPECT_EQ(got, data) << block;
    // Set to a value other than 0, so the check below proves that the call itself wrote the zero.
    DWORD n = 5;
    char c;
    EXPECT_TRUE(InternetReadFile(url, &c, 1, &n));  // still at the end
    EXPECT_EQ(n, 0u);
    InternetCloseHandle(url);
  }
  auto t = server.transfers();
  // One request per opened URL: neither the many reads nor the extra read at the end may cause
  // another.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].method, "GET");
  EXPECT_EQ(t[0].header("User-Agent"), "test-agent");
  EXPECT_EQ(t[0].header("Cache-Control"), "no-cache");
  EXPECT_EQ(t[0].header("Pragma"), "no-cache");
}

// Reads of changing sizes, smaller and larger than what the transfer delivers at a time, get
// the bytes in order, whether they find bytes waiting or wait for them.
TEST_F(WinInet, ReadsOfChangingSizesGetTheBytesInOrder) {
  std::string data = Pattern(3000001);
  TransferReply r;
  r.body = data;
  server.scriptTransfer("/mixed", r);
  HINTERNET url = Open(h.session, server.baseUrl() + "/mixed");
  ASSERT_NE(url, nullptr);
  // Sizes just below, at and just above 16384, mixed with tiny and large ones. buf is as long as
  // the largest entry, 131072, and has to grow if a larger size is added.
  const size_t sizes[] = {1, 5000, 16384, 70000, 333, 16383, 16385, 131072, 2};
  std::string got, buf(131072, '\0');
  for (size_t i = 0;; ++i) {
    const size_t want = sizes[i % (sizeof sizes / sizeof sizes[0])];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(url, buf.data(), static_cast<DWORD>(want), &n)) << i;
    // Fewer bytes than asked for are acceptable, more would overrun the part of the buffer
    // offered; only zero ends the loop.
    ASSERT_LE(n, want);
    if (n == 0) break;
    got.append(buf.data(), n);
  }
  // Compared as a plain condition, so a mismatch doesn't print three million bytes.
  EXPECT_TRUE(got == data);
  InternetCloseHandle(url);
}

TEST_F(WinInet, AnErrorStatusIsAnOpenedUrlWithItsStatus) {
  TransferReply r;
  r.status = 404;
  r.body = "<html>not here</html>";
  server.scriptTransfer("/missing", r);
  h.url = Open(h.session, server.baseUrl() + "/missing");
  ASSERT_NE(h.url, nullptr);
  EXPECT_EQ(Status(h.url), 404u);
  char text[8];
  DWORD size = sizeof text;
  ASSERT_TRUE(HttpQueryInfoA(h.url, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
  EXPECT_STREQ(text, "404");
  EXPECT_EQ(size, 3u);
  // The size is counted in two ways. On success it leaves out the terminating null, so "404" gives
  // 3; when the buffer is too small it returns the room needed with the null, which is 4.
  size = 2;
  EXPECT_FALSE(HttpQueryInfoA(h.url, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
  EXPECT_EQ(InternetGetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 4u);
  char reason[32];
  size = sizeof reason;
  ASSERT_TRUE(HttpQueryInfoA(h.url, HTTP_QUERY_STATUS_TEXT, reason, &size, nullptr));
  EXPECT_STREQ(reason, "Not Found");
  std::string got;
  EXPECT_TRUE(ReadAll(h.url, 4096, got));
  EXPECT_EQ(got, "<html>not here</html>");
}

TEST_F(WinInet, ExtraHeadersGoOut) {
  server.scriptTransfer("/h", TransferReply{});
  // Several headers go in one string, each ended by CR LF. The flags are 0 here, unlike in Open,
  // so no cache header is added.
  h.url = InternetOpenUrlA(h.session, (server.baseUrl() + "/h").c_str(), "X-One: 1\r\nX-Two: 2\r\n",
                           static_cast<DWORD>(-1), 0, 0);
  ASSERT_NE(h.url, nullptr);
  auto t = server.transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].header("X-One"), "1");
  EXPECT_EQ(t[0].header("X-Two"), "2");
  EXPECT_FALSE(t[0].hasHeader("Cache-Control"));  // no reload asked
}

TEST_F(WinInet, RedirectsAreFollowedUpToTheBound) {
  // Builds the chain /r0 to /r1 to /r2 to /r3, which takes exactly three redirects to reach the
  // body.
  for (int i = 0; i < 3; ++i) {
    TransferReply hop;
    hop.status = 302;
    hop.location = "/r" + std::to_string(i + 1);
    server.scriptTransfer("/r" + std::to_string(i), hop);
  }
  TransferReply end;
  end.body = "arrived";
  server.scriptTransfer("/r3", end);

  HINTERNET url = Open(h.session, server.baseUrl() + "/r0");
  ASSERT_NE(url, nullptr);
  std::string got;
  EXPECT_TRUE(ReadAll(url, 100, got));
  EXPECT_EQ(got, "arrived");
  InternetCloseHandle(url);

  DWORD two = 2;
  // The bound is set on the session and applies to URLs opened afterwards. With 2 allowed, the
  // third redirect makes the open fail.
  ASSERT_TRUE(InternetSetOptionA(h.session, INTERNET_OPTION_MAX_REDIRECTS, &two, sizeof two));
  EXPECT_EQ(Open(h.session, server.baseUrl() + "/r0"), nullptr);
  EXPECT_EQ(InternetGetLastError(), ERROR_HTTP_REDIRECT_FAILED);

  DWORD none = 0;
  // A bound of 0 is not an error: redirects are then not followed, and the 302 reply itself is
  // what the caller gets.
  ASSERT_TRUE(InternetSetOptionA(h.session, INTERNET_OPTION_MAX_REDIRECTS, &none, sizeof none));
  h.url = Open(h.session, server.baseUrl() + "/r0");
  ASSERT_NE(h.url, nullptr);
  EXPECT_EQ(Status(h.url), 302u);
}

TEST_F(WinInet, OpenFailures) {
  std::string closed = "http://127.0.0.1:" + std::to_string(ReadingServer::ClosedPort()) + "/x";
  struct Case {
    std::string url;
    DWORD error;
  };
  // InternetGetLastError has to be read directly after the failed call, before another one can
  // replace the value.
  for (const Case& c : {Case{closed, ERROR_INTERNET_CANNOT_CONNECT},
                        Case{"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                        Case{"file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                        Case{"", ERROR_INTERNET_INVALID_URL}}) {
    EXPECT_EQ(Open(h.session, c.url), nullptr) << c.url;
    EXPECT_EQ(InternetGetLastError(), c.error) << c.url;
  }
  EXPECT_EQ(Open(nullptr, "http://127.0.0.1/"), nullptr);
  EXPECT_EQ(InternetGetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD n = 0;
  char c;
  EXPECT_FALSE(InternetReadFile(h.session, &c, 1, &n));  // a session is no URL handle
  EXPECT_EQ(InternetGetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(nullptr));
}

TEST_F(WinInet, AStalledServerTimesOut) {
  TransferReply slow;
  slow.body = "late";
  // The reply is held back for four seconds against a receive timeout of one. The open itself
  // waits for the reply, so that is where the timeout appears, not in a later read.
  slow.delayMs = 4000;
  server.scriptTransfer("/slow", slow);
  DWORD stall = 1000;
  ASSERT_TRUE(InternetSetOptionA(h.session, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall));
  EXPECT_EQ(Open(h.session, server.baseUrl() + "/slow"), nullptr);
  EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_TIMEOUT);
}

TEST_F(WinInet, ABrokenTransferFailsAfterTheBytesReceived) {
  TransferReply cut;
  cut.body = Pattern(200000);
  // The server announces the 200000-byte body but drops the connection after 50000 bytes, so the
  // open succeeds and a later read fails.
  cut.dropAfter = 50000;
  server.scriptTransfer("/cut", cut);
  h.url = Open(h.session, server.baseUrl() + "/cut");
  ASSERT_NE(h.url, nullptr);
  std::string got;
  EXPECT_FALSE(ReadAll(h.url, 8192, got));
  EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
  // The exact count isn't fixed, since bytes still under way may be lost with the connection. What
  // did arrive has to be an unbroken beginning of the body.
  EXPECT_LE(got.size(), 50000u);
  EXPECT_EQ(got, cut.body.substr(0, got.size()));
}

TEST_F(WinInet, AnUntrustedCertificateIsRefused) {
  ReadingServer tls(true);
  tls.scriptTransfer("/f", TransferReply{});
  EXPECT_EQ(Open(h.session, tls.baseUrl() + "/f"), nullptr);
  EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_SEC_INVALID_CERT);
  // The connection is refused before any request is sent, so the server has no transfer to count.
  EXPECT_EQ(tls.transferCount(), 0u);
}

}  // namespace
