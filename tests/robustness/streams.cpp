// The cases that are not byte strings: sarnet's file parse given a device, an endless pipe
// and a huge file of one open tag; tandrel's upload given a reply far larger than it keeps.
// The COM headers come before httplib's <fcntl.h>, whose LOCK_WRITE macro would clash.
#include "http/HttpTransfer.h"
#include "robustness.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <xercesc/util/PlatformUtils.hpp>

#include "brindle/AppLog.h"
#include <sarnet/sarnet.h>

namespace robustness {

namespace {

// A file of this child's own in the scratch folder.
std::string TempPath(const std::string& name) {
  return g_scratch + "/" + std::to_string(::getpid()) + "-" + name;
}

// Parses `path` with a fresh CSarnet; the result code.
int32_t SarnetParseFile(const std::string& path) {
  CSarnet s;
  if (s.Initial() != 0) return -99;
  return s.ParseXMLFile(path);
}

bool Expect(int32_t got, int32_t want, std::string& detail) {
  detail = "returned " + std::to_string(got);
  return got == want;
}

bool SarnetDevZero(bool, std::string& detail) {
  return Expect(SarnetParseFile("/dev/zero"), -1, detail);
}

// A pipe whose writer sends the start of a document and then zero bytes without end.
bool SarnetEndlessPipe(bool, std::string& detail) {
  ::signal(SIGPIPE, SIG_IGN);
  const std::string path = TempPath("fifo");
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0) {
    detail = "no pipe";
    return false;
  }
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::string start = "<?xml version=\"1.0\"?><r><a>";
    if (::write(fd, start.data(), start.size()) < 0) stop = true;
    const std::string zeros(65536, '\0');
    while (!stop && ::write(fd, zeros.data(), zeros.size()) > 0) {
    }
    ::close(fd);
  });
  const int32_t rc = SarnetParseFile(path);
  stop = true;
  // The reader is gone: the writer's next write fails and it ends.
  writer.join();
  ::unlink(path.c_str());
  return Expect(rc, -1, detail);
}

size_t OpenTagBytes(bool reduced) { return reduced ? size_t{2} << 20 : size_t{100} << 20; }

bool SarnetOpenTagFile(bool reduced, std::string& detail) {
  const std::string path = TempPath("open-tag.xml");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      detail = "cannot write the file";
      return false;
    }
    std::fputc('<', f);
    const std::string block(1 << 20, 'a');
    for (size_t left = OpenTagBytes(reduced); left > 0;) {
      const size_t n = std::min(left, block.size());
      std::fwrite(block.data(), 1, n, f);
      left -= n;
    }
    std::fclose(f);
  }
  const int32_t rc = SarnetParseFile(path);
  ::unlink(path.c_str());
  return Expect(rc, -1, detail);
}

size_t UploadReplyBytes(bool reduced) { return reduced ? size_t{30} << 20 : size_t{300} << 20; }

struct DropSink : brindle::LogSink {
  void write(const brindle::LogRecord&) override {}
};

// An upload whose server answers with a reply much larger than anything the client keeps; the
// server makes the reply as it sends it, so only the client's memory grows.
bool UploadHugeReply(bool reduced, std::string& detail) {
  brindle::theAppLog().setSink(std::make_shared<DropSink>());
  httplib::Server server;
  const size_t replyBytes = UploadReplyBytes(reduced);
  std::atomic<size_t> sent{0};
  server.Post("/upload", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(replyBytes, "text/plain",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               static const std::string block(65536, 'r');
                               const size_t n = std::min(length, block.size());
                               sent = offset + n;
                               return sink.write(block.data(), n);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  for (int i = 0; i < 500 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const std::string file = TempPath("upload.bin");
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f) {
      std::fputs("payload", f);
      std::fclose(f);
    }
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/upload";
  const std::u16string wfile(file.begin(), file.end()), wurl(url.begin(), url.end());
  const int rc = SendFileViaHTTP(wfile.c_str(), wurl.c_str(), u"POST");
  server.stop();
  thread.join();
  ::unlink(file.c_str());
  detail =
      "returned " + std::to_string(rc) + ", server sent " + std::to_string(sent / 1024) + " KiB";
  return rc == 0;
}

size_t Limit256(bool) { return size_t{256} << 20; }
size_t Limit64(bool) { return size_t{64} << 20; }
size_t LimitOpenTag(bool reduced) { return (size_t{64} << 20) + 4 * OpenTagBytes(reduced); }

}  // namespace

const std::vector<StreamCase>& StreamCases() {
  static const std::vector<StreamCase> cases = {
      {"sarnet_file", "/dev/zero", SarnetDevZero, Limit256},
      {"sarnet_file", "endless pipe", SarnetEndlessPipe, Limit256},
      {"sarnet_file", "endless open tag file", SarnetOpenTagFile, LimitOpenTag},
      {"tandrel_upload", "huge reply", UploadHugeReply, Limit64},
  };
  return cases;
}

}  // namespace robustness
