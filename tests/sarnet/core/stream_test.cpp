// ParseXMLFile reads its file as a stream: pipes and devices work, a fatal error ends the read
// at once, and nesting beyond the bound fails the parse.
#include "sarnet_fixture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using SarnetStream = SarnetTest;

// A named pipe in the test's temporary folder, removed at the end.
struct Fifo {
  Fifo() {
    std::signal(SIGPIPE, SIG_IGN);
    path = ::testing::TempDir() + "sarnet-fifo-" + std::to_string(::getpid());
    ::unlink(path.c_str());
    made = ::mkfifo(path.c_str(), 0600) == 0;
  }
  ~Fifo() { ::unlink(path.c_str()); }
  std::string path;
  bool made = false;
};

// Writes `text` into the pipe, then keeps it open (no end of file) until `done` is set or
// `patience` has passed; records whether it had to give up waiting.
struct Writer {
  Writer(const std::string& path, std::string text, std::chrono::seconds patience)
      : thread([this, path, text = std::move(text), patience] {
          const int fd = ::open(path.c_str(), O_WRONLY);
          if (fd < 0) return;
          for (size_t off = 0; off < text.size();) {
            const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
          }
          const auto until = std::chrono::steady_clock::now() + patience;
          while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          gaveUp = !done;
          ::close(fd);
        }) {}
  ~Writer() {
    done = true;
    thread.join();
  }
  std::atomic<bool> done{false};
  std::atomic<bool> gaveUp{false};
  std::thread thread;
};

TEST_F(SarnetStream, PipeIsReadAsAStream) {
  Fifo fifo;
  ASSERT_TRUE(fifo.made);
  {
    Writer w(fifo.path, "<r><a x=\"1\">t</a><b/></r>", std::chrono::seconds(0));
    EXPECT_EQ(s->ParseXMLFile(fifo.path), 0);
  }
  EXPECT_EQ(s->GetTotalElementsCount(), 3);
  EXPECT_EQ(s->GetAttribute("a", 1, "x"), "1");
}

// The parse ends at the first fatal error instead of waiting for the end of the input.
TEST_F(SarnetStream, FatalErrorEndsTheReadOfAnEndlessInput) {
  Fifo fifo;
  ASSERT_TRUE(fifo.made);
  Parse("<kept/>");
  std::string bad = "<r><a>text</a>";
  bad.push_back('\x01');  // not an XML character
  bad += std::string(100000, 'x');
  {
    Writer endless(fifo.path, bad, std::chrono::seconds(20));
    EXPECT_EQ(s->ParseXMLFile(fifo.path), -1);
    EXPECT_FALSE(endless.gaveUp);
  }
  EXPECT_EQ(s->GetTotalElementsCount(), -1);
}

TEST_F(SarnetStream, DeviceWithoutXmlFails) {
  EXPECT_EQ(s->ParseXMLFile("/dev/zero"), -1);
  EXPECT_EQ(s->ParseXMLFile("/dev/null"), -1);
  EXPECT_EQ(CSarnetTestAccess::Document(*s), nullptr);
  EXPECT_EQ(s->ParseXMLStream("<ok/>"), 0);
}

TEST_F(SarnetStream, LargeFileParsesFromTheStream) {
  const std::string path = ::testing::TempDir() + "sarnet-large.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>";
    for (int i = 0; i < 50000; ++i) out << "<i n=\"" << i << "\">caf\xE9</i>";
    out << "</r>";
  }
  ASSERT_EQ(s->ParseXMLFile(path), 0);
  EXPECT_EQ(s->GetElementCountByName("i"), 50000);
  EXPECT_EQ(s->GetAttribute("i", 50000, "n"), "49999");
  EXPECT_EQ(s->GetFirstElementByName("i")->text, "caf\xC3\xA9");
  std::remove(path.c_str());
}

std::string Nested(size_t depth) {
  std::string xml;
  xml.reserve(depth * 7);
  for (size_t i = 0; i < depth; ++i) xml += "<d>";
  for (size_t i = 0; i < depth; ++i) xml += "</d>";
  return xml;
}

// Namespace processing makes the parse time quadratic in the depth, and the DOM library files
// attributes at a cost quadratic in their number: nesting and attributes past their bounds
// are refused, from a string and from a file.
TEST_F(SarnetStream, NestingPastTheBoundFails) {
  Parse(Nested(sarnet_detail::kMaxElementDepth));
  EXPECT_EQ(s->GetTotalElementsCount(), static_cast<int32_t>(sarnet_detail::kMaxElementDepth));
  EXPECT_EQ(s->ParseXMLStream(Nested(sarnet_detail::kMaxElementDepth + 1)), -1);
  EXPECT_EQ(CSarnetTestAccess::Document(*s), nullptr);
  const std::string path = ::testing::TempDir() + "sarnet-deep.xml";
  { std::ofstream(path, std::ios::binary) << Nested(sarnet_detail::kMaxElementDepth + 1); }
  EXPECT_EQ(s->ParseXMLFile(path), -1);
  std::remove(path.c_str());
  // The builder stays usable, and wide documents have no bound.
  std::string wide = "<r>";
  for (int i = 0; i < 100000; ++i) wide += "<a/>";
  Parse(wide + "</r>");
  EXPECT_EQ(s->GetElementCountByName("a"), 100000);
  for (size_t count :
       {sarnet_detail::kMaxAttributes, sarnet_detail::kMaxAttributes + 1, size_t{300000}}) {
    std::string xml = "<r><e";
    for (size_t i = 0; i < count; ++i) xml += " a" + std::to_string(i) + "=\"\"";
    EXPECT_EQ(s->ParseXMLStream(xml + "/></r>"), count <= sarnet_detail::kMaxAttributes ? 0 : -1)
        << count;
  }
  EXPECT_EQ(s->GetAttributeCount("e", 1), -1);
  Parse("<r><e a=\"1\"/></r>");
  EXPECT_EQ(s->GetAttributeCount("e", 1), 1);
}

}  // namespace
