// The stream over a file, the file upload and the URL download against the in-process server over
// real sockets: bytes on the wire, status handling, missing files, atomic local writes.
#include "brindle/AppLog.h"
#include "brindle/String.h"
#include "http/HttpTransfer.h"
#include "readingserver/ReadingServer.h"
#include "msxml/msxml.h"
#include "win/com.h"
#include "win/stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace {

namespace fs = std::filesystem;
using readingserver::ReadingServer;
using readingserver::TransferReply;

constexpr uint32_t kFailure = brindle::LOG_FAILURE_FLAG;
constexpr HRESULT kFail = E_FAIL;

// The text passes through c_str(), so it would end at an embedded NUL. Callers take c_str() of the
// returned temporary, which lives only until the end of the full expression.
std::u16string W(const std::string& utf8) { return brindle::String(utf8.c_str()).str(); }

// i * 7 alone repeats every 256 bytes, which would make equal blocks. The i / 251 term shifts it:
// byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A dropped, repeated or swapped block
// therefore changes the contents. NUL bytes occur as well, so the data is unfit for C string
// handling.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class InTempDir : public ::testing::Test {
 protected:
  // Names in the folder other than the given ones (temporaries left behind).
  std::vector<std::string> Others(std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    for (const std::string& n : temp.Names())
      if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    return out;
  }
  // Must stay declared before dir, which is initialised from it.
  qxtest::TempDir temp{"tandrel-http"};
  fs::path dir = temp.path();
};

// ---- StreamOnFile ----------------------------------------------------------------------------

class StreamOnFileTest : public InTempDir {};

TEST_F(StreamOnFileTest, AnswersOnlyIUnknownAndIStream) {
  qxtest::WriteFile(dir / "a.bin", "abc");
  auto* s = new StreamOnFile();
  ASSERT_EQ(s->Init(W((dir / "a.bin").string()).c_str(), false), S_OK);
  // A non-null start proves that a refused interface sets the pointer to null rather than leaving
  // it alone.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The object starts with one reference and this adds a second, so the Release below reports 1.
  ASSERT_EQ(s->QueryInterface(IID_IStream, &p), S_OK);
  EXPECT_EQ(p, static_cast<IStream*>(s));
  EXPECT_EQ(s->Release(), 1u);  // the reference QueryInterface added
  // Count from here: 2 after this call, 3 after AddRef, then 2, 1 and 0. The object must not be
  // touched after the last Release.
  ASSERT_EQ(s->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(s->AddRef(), 3u);
  EXPECT_EQ(s->Release(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);  // frees and closes
}

TEST_F(StreamOnFileTest, UnsupportedMembersAndOpenFailures) {
  auto* s = new StreamOnFile();
  // A null path, a missing file and an empty path each fail on the same object, which stays usable
  // for the calls that follow.
  EXPECT_EQ(s->Init(nullptr, false), kFail);
  EXPECT_EQ(s->Init(W((dir / "missing.bin").string()).c_str(), false), kFail);
  EXPECT_EQ(s->Init(u"", false), kFail);
  ULARGE_INTEGER zero{};
  STATSTG st{};
  IStream* clone = nullptr;
  EXPECT_EQ(s->SetSize(zero), E_NOTIMPL);
  EXPECT_EQ(s->Commit(0), E_NOTIMPL);
  EXPECT_EQ(s->Revert(), E_NOTIMPL);
  EXPECT_EQ(s->LockRegion(zero, zero, 0), E_NOTIMPL);
  EXPECT_EQ(s->UnlockRegion(zero, zero, 0), E_NOTIMPL);
  EXPECT_EQ(s->Stat(&st, 0), E_NOTIMPL);
  EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
  ULONG got = 7;
  char buf[4];
  EXPECT_EQ(s->Read(buf, 4, &got), kFail);  // nothing open
  // Releasing a stream that never opened a file must work too.
  s->Release();
}

TEST_F(StreamOnFileTest, ReadWriteSeekAndWriteAccessCreates) {
  fs::path p = dir / "sub" / "w.bin";
  // Only the folder is made beforehand; the file itself has to come from Init with write access.
  fs::create_directories(p.parent_path());
  auto* s = new StreamOnFile();
  // Backslashes separate folders as slashes do.
  std::string withBackslash = dir.string() + "\\sub\\w.bin";
  ASSERT_EQ(s->Init(W(withBackslash).c_str(), true), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  LARGE_INTEGER d{};
  ULARGE_INTEGER pos{};
  // An arbitrary value that a reported position would replace.
  pos.QuadPart = 99;
  // Offset 6 of the 11 bytes leaves "world", so the read below asks for 16 bytes, gets 5 and still
  // answers S_OK.
  d.QuadPart = 6;
  ASSERT_EQ(s->Seek(d, 0, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 99u);  // the new position is not reported
  char buf[16] = {};
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  // From the end, distance 0: at the end, nothing left to read.
  d.QuadPart = 0;
  ASSERT_EQ(s->Seek(d, 2, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 99u);
  // Reading at the end is a success with a count of 0, not an error.
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);
  // Origin 1 is the current position: 11 - 5 = 6, the "w" of "world".
  d.QuadPart = -5;
  ASSERT_EQ(s->Seek(d, 1, nullptr), S_OK);
  ASSERT_EQ(s->Read(buf, 2, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "wo");
  d.QuadPart = -100;
  EXPECT_EQ(s->Seek(d, 0, nullptr), kFail);  // before the start
  EXPECT_EQ(s->Seek(d, 7, nullptr), kFail);  // an origin the system does not know
  // Drops the only reference, closing the file before it is read back through another handle.
  s->Release();
  EXPECT_EQ(qxtest::ReadFile(p), "hello world");
}

TEST_F(StreamOnFileTest, CopyToUsesTheLowThirtyTwoBitsOfTheCount) {
  std::string data = Pattern(100000);
  qxtest::WriteFile(dir / "src.bin", data);
  auto* s = new StreamOnFile();
  ASSERT_EQ(s->Init(W((dir / "src.bin").string()).c_str(), false), S_OK);
  IStream* target = nullptr;
  ASSERT_EQ(win::CreateMemoryStream(&target), S_OK);

  ULARGE_INTEGER count{}, readOut{}, writtenOut{};
  readOut.QuadPart = 5;
  writtenOut.QuadPart = 6;
  // The count is now 2^32. Its low half is 0, so a copy that honoured the high part would move the
  // whole file.
  count.u.HighPart = 1;  // low part 0: nothing is copied
  EXPECT_EQ(s->CopyTo(target, count, &readOut, &writtenOut), S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(win::MemoryStreamBytes(target, bytes));
  EXPECT_TRUE(bytes.empty());

  // The high part stays 1 and is ignored. With blocks of 32768, 70000 bytes are two full ones and
  // 4464 more.
  count.u.LowPart = 70000;  // more than two blocks
  EXPECT_EQ(s->CopyTo(target, count, &readOut, &writtenOut), S_OK);
  ASSERT_TRUE(win::MemoryStreamBytes(target, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data.substr(0, 70000));
  EXPECT_EQ(readOut.QuadPart, 5u);  // out counts untouched
  EXPECT_EQ(writtenOut.QuadPart, 6u);

  // The source stands at 70000, so 30000 bytes remain for a far larger count. The target keeps
  // what it already holds, which is why its bytes now equal the whole of data.
  count.u.LowPart = 0xFFFFFFFFu;  // the rest, stopping at the end
  // Both out counts may be null.
  EXPECT_EQ(s->CopyTo(target, count, nullptr, nullptr), S_OK);
  ASSERT_TRUE(win::MemoryStreamBytes(target, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
  target->Release();
  s->Release();
}

// ---- SendFileViaHTTP ---------------------------------------------------------------------------

class UploadTest : public InTempDir {
 protected:
  // Turns a path on this test's own server into the wide URL the transfer functions take; the
  // query is passed on as written.
  std::u16string Url(const std::string& pathAndQuery) { return W(server.baseUrl() + pathAndQuery); }
  // GoogleTest builds a new fixture for each test, so scripted replies, recorded transfers and log
  // lines do not carry over between tests.
  ReadingServer server;
  brindle::ScopedLogCapture log;
};

TEST_F(UploadTest, SendsTheFileAsTheWholeBodyWithoutHeadersOfItsOwn) {
  // The explicit length 7 keeps the NUL and the "tail" after it; built from the literal alone, the
  // string would end at the NUL. Line ends and NULs must cross the wire unchanged.
  std::string data = Pattern(200000) + std::string("\r\n\0tail", 7);
  qxtest::WriteFile(dir / "audio.zip", data);
  server.scriptTransfer("/upload.do", TransferReply{});
  EXPECT_EQ(SendFileViaHTTP(W((dir / "audio.zip").string()).c_str(),
                            Url("/upload.do?a=1&b=x%20y").c_str(), u"POST"),
            0);
  ASSERT_EQ(server.transferCount(), 1u);
  auto t = server.transfers()[0];
  EXPECT_EQ(t.method, "POST");
  // The escaped space has to arrive as %20, neither decoded nor escaped again.
  EXPECT_EQ(t.target, "/upload.do?a=1&b=x%20y");
  EXPECT_EQ(t.body, data);
  EXPECT_EQ(t.header("Content-Length"), std::to_string(data.size()));
  EXPECT_FALSE(t.hasHeader("Content-Type"));
  EXPECT_FALSE(t.hasHeader("Expect"));
  EXPECT_FALSE(t.hasHeader("Authorization"));
  EXPECT_FALSE(t.hasHeader("Transfer-Encoding"));
  // A successful upload writes nothing to the log.
  EXPECT_EQ(log->size(), 0u);
}

// The file stream reports no position, so the request finds the file's length by itself:
// every size arrives whole with its length, around the block sizes too.
TEST_F(UploadTest, FilesOfEverySizeArriveWhole) {
  server.scriptTransfer("/upload.do", TransferReply{});
  // The sizes include an empty file, one byte either side of 32768, two blocks exactly, three
  // blocks and one byte (98305), and some megabytes.
  for (size_t size : {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{32769},
                      size_t{65536}, size_t{98305}, (size_t{1} << 20) + 3, size_t{5} << 20}) {
    SCOPED_TRACE(size);
    server.clearTransfers();
    const std::string data = Pattern(size);
    qxtest::WriteFile(dir / "f.zip", data);
    EXPECT_EQ(
        SendFileViaHTTP(W((dir / "f.zip").string()).c_str(), Url("/upload.do").c_str(), u"POST"),
        0);
    ASSERT_EQ(server.transferCount(), 1u);
    auto t = server.transfers()[0];
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of binary
    // data.
    EXPECT_TRUE(t.body == data);
    EXPECT_EQ(t.header("Content-Length"), std::to_string(size));
    EXPECT_FALSE(t.hasHeader("Transfer-Encoding"));
  }
  // The log is not cleared between sizes, so this covers all the uploads.
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(UploadTest, StatusesBelowThreeHundredSucceedTheOthersFailWithTheirText) {
  qxtest::WriteFile(dir / "f.bin", "x");
  struct Case {
    int status;
    std::string reason;  // the server's standard phrase
    int result;
  };
  // 299 and 300 mark the border between success and failure. The reason stays empty for successes
  // because it is compared only when a failure line is expected.
  for (const Case& c : std::vector<Case>{{200, "", 0},
                                         {201, "", 0},
                                         {204, "", 0},
                                         {299, "", 0},
                                         {300, "Multiple Choice", -1},
                                         {302, "Found", -1},
                                         {404, "Not Found", -1},
                                         {500, "Internal Server Error", -1}}) {
    server.clearTransfers();
    log->clear();
    TransferReply reply;
    reply.status = c.status;
    // The target is on the same server, so following the redirect would show up as a second
    // transfer.
    if (c.status == 302) reply.location = server.baseUrl() + "/elsewhere";
    server.scriptTransfer("/s" + std::to_string(c.status), reply);
    EXPECT_EQ(SendFileViaHTTP(W((dir / "f.bin").string()).c_str(),
                              Url("/s" + std::to_string(c.status)).c_str(), u"POST"),
              c.result)
        << c.status;
    EXPECT_EQ(server.transferCount(), 1u) << c.status;  // a redirect is not followed
    if (c.result == 0) {
      EXPECT_EQ(log->size(), 0u) << c.status;
    } else {
      // For 404 this gives "SendFileViaHTTP lHttpStatus=404(Not Found)", which must match in full
      // and carry the failure flag.
      std::string line =
          "SendFileViaHTTP lHttpStatus=" + std::to_string(c.status) + "(" + c.reason + ")";
      EXPECT_TRUE(log->hasExact(W(line), kFailure)) << line;
      EXPECT_EQ(log->size(), 1u) << c.status;
    }
  }
}

// Nothing reads an upload's reply: only its first 64 KiB are taken in, so neither its length
// nor what happens after them decides the result.
TEST_F(UploadTest, OnlyTheStartOfTheReplyIsRead) {
  qxtest::WriteFile(dir / "f.bin", Pattern(1000));
  struct Case {
    int status;
    size_t size;
    // Both drops, at 70000 and 100000 bytes, come after the first 65536, so the status alone
    // decides. The 201 reply is exactly 65536 bytes long and covers the limit itself.
    long dropAfter;
    int result;
  } cases[] = {
      {200, 20u << 20, -1, 0},
      {200, 1u << 20, 100000, 0},
      {201, 65536, -1, 0},
      {500, 4u << 20, 70000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.size << " " << c.dropAfter);
    log->clear();
    TransferReply reply;
    reply.status = c.status;
    reply.body = Pattern(c.size);
    reply.dropAfter = c.dropAfter;
    server.scriptTransfer("/big", reply);
    EXPECT_EQ(SendFileViaHTTP(W((dir / "f.bin").string()).c_str(), Url("/big").c_str(), u"POST"),
              c.result);
    // A 500 logs its one status line; the broken connection adds nothing of its own.
    EXPECT_EQ(log->size(), c.result == 0 ? 0u : 1u);
  }
}

TEST_F(UploadTest, AMissingFileFailsBeforeAnyTraffic) {
  EXPECT_EQ(SendFileViaHTTP(W((dir / "none.zip").string()).c_str(), Url("/u").c_str(), u"POST"),
            -1);
  EXPECT_EQ(SendFileViaHTTP(nullptr, Url("/u").c_str(), u"POST"), -1);
  // The null path and the missing file end in the same line, once each.
  EXPECT_EQ(log->count(u"SendFileViaHTTP StreamOnFile::Init fails"), 2u);
  EXPECT_TRUE(log->hasExact(u"SendFileViaHTTP StreamOnFile::Init fails", kFailure));
  EXPECT_EQ(log->size(), 2u);
  EXPECT_EQ(server.transferCount(), 0u);
  // No request of another kind may have reached the server either: the file is opened before the
  // connection is made.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UploadTest, UnreachableServerAndBadUrlsLogTheRequestFailure) {
  qxtest::WriteFile(dir / "f.bin", "x");
  // Nothing listens on this port, so the connection itself fails; the other URLs below fail
  // without a usable http address.
  std::string closed = "http://127.0.0.1:" + std::to_string(ReadingServer::ClosedPort()) + "/u";
  for (const std::string& url :
       {closed, std::string("not a url"), std::string("ftp://127.0.0.1/x"), std::string()}) {
    log->clear();
    EXPECT_EQ(SendFileViaHTTP(W((dir / "f.bin").string()).c_str(), W(url).c_str(), u"POST"), -1)
        << url;
    EXPECT_TRUE(log->hasExact(u"SendFileViaHTTP exception error", kFailure)) << url;
    EXPECT_EQ(log->size(), 1u) << url;  // the status read fails quietly
  }
}

TEST_F(UploadTest, TheRequestClassMissingLogsBothBlocks) {
  qxtest::WriteFile(dir / "f.bin", "x");
  {
    // The class is gone only inside this block. With no request object at all, reading the status
    // fails as well and logs its own line, unlike the previous test, where that read fails
    // quietly.
    win::ClassSuspension gone(CLSID_XMLHTTP);
    EXPECT_EQ(SendFileViaHTTP(W((dir / "f.bin").string()).c_str(), Url("/u").c_str(), u"POST"), -1);
  }
  EXPECT_TRUE(log->hasExact(u"SendFileViaHTTP exception error", kFailure));
  EXPECT_TRUE(log->hasExact(u"SendFileViaHTTP exception from get_status", kFailure));
  EXPECT_EQ(server.transferCount(), 0u);
}

TEST_F(UploadTest, AnUntrustedCertificateIsRefused) {
  // A second server beside the fixture's, speaking TLS. Its reply would mean success, so the -1
  // below comes from the refused certificate.
  ReadingServer tls(true);
  tls.scriptTransfer("/u", TransferReply{});
  qxtest::WriteFile(dir / "f.bin", "x");
  EXPECT_EQ(SendFileViaHTTP(W((dir / "f.bin").string()).c_str(), W(tls.baseUrl() + "/u").c_str(),
                            u"POST"),
            -1);
  EXPECT_TRUE(log->hasExact(u"SendFileViaHTTP exception error", kFailure));
  // The refusal has to come before the file is sent.
  EXPECT_EQ(tls.transferCount(), 0u);
}

// ---- DownloadURLToFile ---------------------------------------------------------------------------

class DownloadTest : public UploadTest {};

TEST_F(DownloadTest, WritesTheBodyInBlocksWithoutLeavingTemporaries) {
  std::string data = Pattern(300000);  // many read blocks, and more than the stand-in buffers
  TransferReply reply;
  reply.body = data;
  server.scriptTransfer("/lib/a.xml", reply);
  fs::path local = dir / "a.xml";
  // The download must replace an existing file, not merely create one.
  qxtest::WriteFile(local, "old contents");
  EXPECT_EQ(DownloadURLToFile(Url("/lib/a.xml?x=1").c_str(), W(local.string()).c_str()), S_OK);
  EXPECT_EQ(qxtest::ReadFile(local), data);
  // Any name besides the target would be a leftover temporary.
  EXPECT_TRUE(Others({"a.xml"}).empty());
  ASSERT_EQ(server.transferCount(), 1u);
  auto t = server.transfers()[0];
  EXPECT_EQ(t.method, "GET");
  // The reply is scripted for the bare path, while the request still carries the query.
  EXPECT_EQ(t.target, "/lib/a.xml?x=1");
  EXPECT_EQ(t.header("User-Agent"), "useragent");
  EXPECT_EQ(t.header("Cache-Control"), "no-cache");
  EXPECT_EQ(log->size(), 0u);
}

// A download to a symbolic link fills the file it names (mode kept) and leaves the link; one
// to a hard-linked file is seen through every link.
TEST_F(DownloadTest, KeepsLinksAndModes) {
  TransferReply reply;
  reply.body = Pattern(50000);
  server.scriptTransfer("/lib/b.zip", reply);
  fs::create_directories(dir / "real");
  qxtest::WriteFile(dir / "real" / "b.zip", "old");
  fs::permissions(dir / "real" / "b.zip", fs::perms(0600));
  // The link text is relative, so it resolves against the folder holding the link, not the working
  // directory.
  fs::create_symlink("real/b.zip", dir / "b.zip");
  EXPECT_EQ(DownloadURLToFile(Url("/lib/b.zip").c_str(), W((dir / "b.zip").string()).c_str()),
            S_OK);
  EXPECT_TRUE(fs::is_symlink(dir / "b.zip"));
  EXPECT_EQ(qxtest::ReadFile(dir / "real" / "b.zip"), reply.body);
  EXPECT_EQ(fs::status(dir / "real" / "b.zip").permissions(), fs::perms(0600));
  // Both names now refer to one inode. Renaming a new file over hard.zip would split them: the
  // other name would keep the old contents and the link count would fall to 1.
  fs::create_hard_link(dir / "real" / "b.zip", dir / "hard.zip");
  reply.body = "second";
  // Scripting the same path again replaces the earlier reply.
  server.scriptTransfer("/lib/b.zip", reply);
  EXPECT_EQ(DownloadURLToFile(Url("/lib/b.zip").c_str(), W((dir / "hard.zip").string()).c_str()),
            S_OK);
  EXPECT_EQ(qxtest::ReadFile(dir / "real" / "b.zip"), "second");
  EXPECT_EQ(fs::hard_link_count(dir / "hard.zip"), 2u);
}

TEST_F(DownloadTest, AnEmptyBodyGivesAnEmptyFile) {
  server.scriptTransfer("/empty", TransferReply{});
  fs::path local = dir / "e.bin";
  // Old contents make sure that an empty body really empties the file instead of leaving it
  // untouched.
  qxtest::WriteFile(local, "previous");
  EXPECT_EQ(DownloadURLToFile(Url("/empty").c_str(), W(local.string()).c_str()), S_OK);
  EXPECT_TRUE(fs::exists(local));
  EXPECT_EQ(qxtest::ReadFile(local), "");
}

TEST_F(DownloadTest, FailuresLeaveAnExistingFileAsItWas) {
  struct Case {
    const char* what;
    // Called inside the loop; the lambdas refer to the server and to closed, which both outlive
    // the cases.
    std::function<std::string()> url;
  };
  TransferReply notFound;
  notFound.status = 404;
  notFound.body = "<html>not here</html>";
  server.scriptTransfer("/missing", notFound);
  TransferReply failing;
  failing.status = 500;
  failing.body = "trouble";
  server.scriptTransfer("/failing", failing);
  TransferReply cut;
  cut.body = Pattern(100000);
  // The connection drops after 40000 of 100000 bytes, when part of the body has already arrived;
  // that part must not reach the target.
  cut.dropAfter = 40000;
  server.scriptTransfer("/cut", cut);
  TransferReply loop;
  loop.status = 302;
  // Redirects to itself, so the download has to give up rather than follow for ever.
  loop.location = "/loop";
  server.scriptTransfer("/loop", loop);
  std::string closed = "http://127.0.0.1:" + std::to_string(ReadingServer::ClosedPort()) + "/x";
  std::vector<Case> cases = {
      {"an error page (404)", [&] { return server.baseUrl() + "/missing"; }},
      {"an error page (500)", [&] { return server.baseUrl() + "/failing"; }},
      {"a body cut off by a dropped connection", [&] { return server.baseUrl() + "/cut"; }},
      {"a redirect loop", [&] { return server.baseUrl() + "/loop"; }},
      {"a server that cannot be reached", [&] { return closed; }},
      {"a scheme other than http", [&] { return std::string("file:///etc/hostname"); }},
      {"no URL", [&] { return std::string(); }},
  };
  fs::path local = dir / "keep.bin";
  for (const Case& c : cases) {
    // Rewritten for each case, so that one failure cannot spoil the cases after it.
    qxtest::WriteFile(local, "precious");
    EXPECT_EQ(DownloadURLToFile(W(c.url()).c_str(), W(local.string()).c_str()), kFail) << c.what;
    EXPECT_EQ(qxtest::ReadFile(local), "precious") << c.what;
    EXPECT_TRUE(Others({"keep.bin"}).empty()) << c.what;
  }
  // Nothing is created either.
  EXPECT_EQ(DownloadURLToFile(W(server.baseUrl() + "/missing").c_str(),
                              W((dir / "new.bin").string()).c_str()),
            kFail);
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
  // Unlike uploads, failed downloads report only through their result; none of the calls above may
  // log.
  EXPECT_EQ(log->size(), 0u);
}

TEST_F(DownloadTest, FollowsARedirect) {
  TransferReply moved;
  moved.status = 302;
  // A path without a host, to be resolved against the URL that was asked for.
  moved.location = "/real";
  server.scriptTransfer("/moved", moved);
  TransferReply real;
  real.body = "the real file";
  server.scriptTransfer("/real", real);
  fs::path local = dir / "r.txt";
  EXPECT_EQ(DownloadURLToFile(Url("/moved").c_str(), W(local.string()).c_str()), S_OK);
  EXPECT_EQ(qxtest::ReadFile(local), "the real file");
  // One transfer for the redirect and one for the file.
  EXPECT_EQ(server.transferCount(), 2u);
}

TEST_F(DownloadTest, AnUnwritableTargetFails) {
  TransferReply reply;
  reply.body = "data";
  server.scriptTransfer("/f", reply);
  // The missing folder is not created for the caller. An empty and a null path fail in the same
  // way.
  EXPECT_EQ(DownloadURLToFile(Url("/f").c_str(), W((dir / "no-such-dir" / "f").string()).c_str()),
            kFail);
  EXPECT_EQ(DownloadURLToFile(Url("/f").c_str(), u""), kFail);
  EXPECT_EQ(DownloadURLToFile(Url("/f").c_str(), nullptr), kFail);
}

TEST_F(DownloadTest, AnUntrustedCertificateIsRefused) {
  ReadingServer tls(true);
  TransferReply reply;
  reply.body = "data";
  tls.scriptTransfer("/f", reply);
  fs::path local = dir / "t.bin";
  EXPECT_EQ(DownloadURLToFile(W(tls.baseUrl() + "/f").c_str(), W(local.string()).c_str()), kFail);
  // The refused download must not leave even an empty file.
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(tls.transferCount(), 0u);
}

// ---- several threads at once -----------------------------------------------------------------

TEST_F(DownloadTest, SeveralThreadsTransferAtOnce) {
  constexpr int kThreads = 4;
  // All replies and upload files are in place before any thread starts. Each has its own length
  // (downloads of 50000, 51000 and so on, uploads of 30000, 30001 and so on), so data mixed up
  // between threads cannot pass.
  for (int i = 0; i < kThreads; ++i) {
    TransferReply reply;
    reply.body = Pattern(50000 + i * 1000);
    server.scriptTransfer("/d" + std::to_string(i), reply);
    server.scriptTransfer("/u" + std::to_string(i), TransferReply{});
    qxtest::WriteFile(dir / ("up" + std::to_string(i)), Pattern(30000 + i));
  }
  // Each thread writes only its own slot, so the arrays need no lock.
  int down[kThreads] = {}, up[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // i is captured by value because the loop variable moves on; the rest is captured by
      // reference and must live until the joins.
      std::string n = std::to_string(i);
      down[i] = DownloadURLToFile(Url("/d" + n).c_str(), W((dir / ("down" + n)).string()).c_str());
      up[i] =
          SendFileViaHTTP(W((dir / ("up" + n)).string()).c_str(), Url("/u" + n).c_str(), u"POST");
    });
  // Results and files are read only after every thread has ended.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(down[i], S_OK) << i;
    EXPECT_EQ(up[i], 0) << i;
    EXPECT_EQ(qxtest::ReadFile(dir / ("down" + std::to_string(i))), Pattern(50000 + i * 1000)) << i;
  }
  size_t uploads = 0;
  // Transfers arrive in no fixed order, so each upload is matched by its path.
  for (const auto& t : server.transfers())
    if (t.method == "POST") {
      ++uploads;
      // The last character of "/u2" gives 2; this works only while thread numbers have a single
      // digit.
      int i = t.path.back() - '0';
      EXPECT_EQ(t.body, Pattern(30000 + i)) << t.path;
    }
  // The loop checks just the uploads that arrived, so the count is needed to notice a lost one.
  EXPECT_EQ(uploads, static_cast<size_t>(kThreads));
}

}  // namespace
