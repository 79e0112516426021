// Writers: bytes and lengths of every output form.
#include "sarnet_fixture.h"

#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qxtest/tempdir.h>

namespace fs = std::filesystem;

namespace {

class SarnetWrite : public SarnetTest {
 protected:
  // temp must be declared before dir, because members are initialised in order and dir is built
  // from it.
  qxtest::TempDir temp{"sarnet-writers"};
  fs::path dir = temp.path();
};

// Written the way the serialiser writes it, so the expected output is the declaration followed by
// this very text.
const std::string kSmall = "<r a=\"1\"><k>v</k></r>";

// A failure must leave the caller's data alone: the file keeps "old", so it cannot have been
// truncated first, the block pointer stays null and the string is unchanged.
TEST_F(SarnetWrite, WithoutADocumentEveryWriterFails) {
  const fs::path file = dir / "keep.xml";
  { std::ofstream(file) << "old"; }
  EXPECT_EQ(s->WriteToFile(file.string()), -1);
  EXPECT_EQ(qxtest::ReadFile(file.string()), "old");
  char* block = nullptr;
  EXPECT_EQ(s->WritetoMem(&block), -1);
  EXPECT_EQ(block, nullptr);
  char buf[16] = "untouched";
  EXPECT_EQ(s->WriteToMem(buf, sizeof buf), -1);
  std::string str = "same";
  EXPECT_EQ(s->WriteToMem(str), -1);
  EXPECT_EQ(str, "same");
  EXPECT_EQ(s->WriteToStr(), "");
  // A failed parse leaves no document either.
  EXPECT_EQ(s->ParseXMLStream("<a>"), -1);
  EXPECT_EQ(s->WriteToStr(), "");
}

// The output is 76 bytes, 55 of declaration and 21 of kSmall. The string overload of WriteToMem
// and the allocating WritetoMem return 77, counting a terminating zero, while the fixed-buffer
// overload returns 76 and writes no terminator. The names differ in the case of one letter, so
// check which one a call uses.
TEST_F(SarnetWrite, LengthsAndBytesAgree) {
  Parse(kSmall);
  const std::string expected = std::string(kDecl) + kSmall;
  EXPECT_EQ(s->WriteToStr(), expected);
  std::string str;
  EXPECT_EQ(s->WriteToMem(str), static_cast<int32_t>(expected.size() + 1));
  EXPECT_EQ(str, expected);

  char* block = nullptr;
  ASSERT_EQ(s->WritetoMem(&block), static_cast<int32_t>(expected.size() + 1));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[expected.size()], '\0');
  EXPECT_EQ(std::string(block), expected);
  // The block was allocated for the caller, who releases it with delete[].
  delete[] block;

  // A buffer of exactly the length is filled completely, with no terminator.
  std::vector<char> exact(expected.size() + 1, '#');
  EXPECT_EQ(s->WriteToMem(exact.data(), static_cast<int>(expected.size())),
            static_cast<int32_t>(expected.size()));
  EXPECT_EQ(std::string(exact.data(), expected.size()), expected);
  EXPECT_EQ(exact.back(), '#');
  // One byte too few fails as a whole: the buffer keeps its fill characters instead of receiving a
  // cut-off document.
  std::vector<char> shorter(expected.size(), '#');
  EXPECT_EQ(s->WriteToMem(shorter.data(), static_cast<int>(expected.size() - 1)), -1);
  EXPECT_EQ(std::string(shorter.begin(), shorter.end()), std::string(expected.size(), '#'));
  EXPECT_EQ(s->WriteToMem(nullptr, 100), -1);
  EXPECT_EQ(s->WriteToMem(exact.data(), -5), -1);
  EXPECT_EQ(s->WritetoMem(nullptr), -1);
}

// The output is 98952 bytes: the declaration, 7 for the root tags, and 16 per item plus the digits
// of its number. That makes the target grow well past a small first allocation, and the comparison
// shows that no bytes are lost or repeated.
TEST_F(SarnetWrite, LargeDocumentGrowsTheTarget) {
  std::string xml = "<r>";
  for (int i = 0; i < 5000; ++i) xml += "<i n=\"" + std::to_string(i) + "\">text</i>";
  xml += "</r>";
  Parse(xml);
  const std::string out = s->WriteToStr();
  EXPECT_EQ(out, std::string(kDecl) + xml);
  char* block = nullptr;
  ASSERT_EQ(s->WritetoMem(&block), static_cast<int32_t>(out.size() + 1));
  EXPECT_EQ(std::memcmp(block, out.data(), out.size()), 0);
  delete[] block;
}

// In UTF-16 "<" is stored here as 3C 00, so the string forms end after one character. Their return
// value still counts the whole output, which is why withZero can size the buffer below. The block
// and the buffer carry all bytes, and the length without the terminator is even because UTF-16
// units are two bytes wide.
TEST_F(SarnetWrite, Utf16DocumentStopsNarrowStringsAtTheFirstZeroByte) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("utf16.xml")), 0);
  EXPECT_EQ(s->WriteToStr(), "<");
  std::string str;
  const int32_t withZero = s->WriteToMem(str);
  EXPECT_EQ(str, "<");
  char* block = nullptr;
  ASSERT_EQ(s->WritetoMem(&block), withZero);
  std::vector<char> buf(static_cast<size_t>(withZero));
  const int32_t len = s->WriteToMem(buf.data(), withZero);
  ASSERT_EQ(len, withZero - 1);
  EXPECT_EQ(len % 2, 0);
  EXPECT_EQ(std::memcmp(block, buf.data(), static_cast<size_t>(len)), 0);
  EXPECT_EQ(buf[0], '<');
  EXPECT_EQ(buf[1], '\0');
  delete[] block;
}

// Output keeps the encoding of the source, so é is the single byte E9 here, although the records
// give the same text in UTF-8.
TEST_F(SarnetWrite, Latin1DocumentKeepsItsEncoding) {
  ASSERT_EQ(s->ParseXMLFile(qxtest::FixturePath("latin1.xml")), 0);
  const std::string out = s->WriteToStr();
  EXPECT_NE(out.find("encoding=\"ISO-8859-1\""), std::string::npos);
  EXPECT_NE(out.find("caf\xE9"), std::string::npos);
}

// The old contents are longer than the new, so a write that did not cut the file would leave a
// tail. Exactly one directory entry means no helper file is left behind. A missing parent folder
// is an error and is not created.
TEST_F(SarnetWrite, FileIsReplacedWholeAndNoTemporaryStays) {
  Parse(kSmall);
  const fs::path file = dir / "out.xml";
  { std::ofstream(file) << "previous contents that are longer than the new ones..............."; }
  ASSERT_EQ(s->WriteToFile(file.string()), 0);
  EXPECT_EQ(qxtest::ReadFile(file.string()), std::string(kDecl) + kSmall);
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(s->WriteToFile((dir / "missing" / "out.xml").string()), -1);
  // Writing reads the document only.
  EXPECT_EQ(s->GetTotalElementsCount(), 2);
}

// What the destination is stays what it was: a link stays a link (its file gets the bytes and
// keeps its mode), a hard-linked file keeps its links, a FIFO is written to its reader.
TEST_F(SarnetWrite, FileWritesKeepWhatTheDestinationIs) {
  Parse(kSmall);
  const std::string expected = std::string(kDecl) + kSmall;
  fs::create_directories(dir / "real");
  { std::ofstream(dir / "real" / "doc.xml") << "old"; }
  fs::permissions(dir / "real" / "doc.xml", fs::perms(0600));
  // The link target is relative and resolves from the folder of the link, not from the working
  // directory of the test.
  fs::create_symlink("real/doc.xml", dir / "link.xml");
  ASSERT_EQ(s->WriteToFile((dir / "link.xml").string()), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
  EXPECT_EQ(qxtest::ReadFile((dir / "real" / "doc.xml").string()), expected);
  EXPECT_EQ(fs::status(dir / "real" / "doc.xml").permissions(), fs::perms(0600));

  // Replacing hard.xml by renaming a new file over it would leave doc.xml with the old bytes and
  // drop the link count to 1. Both names must show the new document.
  fs::create_hard_link(dir / "real" / "doc.xml", dir / "hard.xml");
  Parse("<other/>");
  ASSERT_EQ(s->WriteToFile((dir / "hard.xml").string()), 0);
  EXPECT_EQ(qxtest::ReadFile((dir / "real" / "doc.xml").string()), std::string(kDecl) + "<other/>");
  EXPECT_EQ(fs::hard_link_count(dir / "hard.xml"), 2u);

  // The reader is open before the write (so the writer need not wait for one) and does not
  // wait itself: a writer that replaced the FIFO would leave it empty, not hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(s->WriteToFile((dir / "pipe").string()), 0);
  std::string received;
  char block[4096];
  // The loop stops at 0, when the writer has closed its end, or at -1, when the pipe is empty. The
  // 63 bytes expected fit into the pipe's buffer, so the write finishes before anyone reads.
  for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;) received.append(block, size_t(n));
  ::close(reader);
  EXPECT_EQ(received, std::string(kDecl) + "<other/>");
  EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
}

// ModifyElement changes the DOM and leaves the index record at "v" until a refresh. The writers
// serialise the DOM, so they show "w" at once.
TEST_F(SarnetWrite, WritersShowTheDomNotTheStaleRecords) {
  Parse(kSmall);
  ASSERT_EQ(s->ModifyElement("k", 1, std::string("w")), 0);
  EXPECT_EQ(s->GetFirstElementByName("k")->text, "v");
  EXPECT_EQ(s->WriteToStr(), std::string(kDecl) + "<r a=\"1\"><k>w</k></r>");
}

}  // namespace
