/*
 * Checks IStream over memory and over files: positions, end of data, sizes, access modes and error
 * codes. Streams are made by the win helpers or by the matching system functions, then read back
 * by a second route, such as a clone, a byte dump or std::ifstream, so that a write is not judged
 * only by the stream that made it. The position moves with each read and write, which is why the
 * tests seek before reading back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_objects.h"
#include "win/windows.h"

namespace {

LARGE_INTEGER li(int64_t v) {
  LARGE_INTEGER x;
  x.QuadPart = v;
  return x;
}

TEST(MemoryStream, ReadWriteSeekClone) {
  win::ComPtr<IStream> s;
  ASSERT_EQ(win::CreateMemoryStream(s.Out()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  ULARGE_INTEGER pos;
  // Five bytes back from the end of 11 is position 6, where "world" begins. The following read
  // asks for 16 bytes and succeeds with the 5 that remain.
  ASSERT_EQ(s->Seek(li(-5), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  char buf[16] = {};
  ASSERT_EQ(s->Read(buf, 16, &n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, n), "world");
  // At the end of the data a read still returns S_OK, so callers must look at the count to detect
  // the end.
  EXPECT_EQ(s->Read(buf, 16, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->Seek(li(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  // The valid origins are 0 to 2 (set, current and end), so 7 is refused.
  EXPECT_EQ(s->Seek(li(0), 7, nullptr), STG_E_INVALIDFUNCTION);

  win::ComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(clone.Out()), S_OK);
  s->Seek(li(0), STREAM_SEEK_SET, nullptr);
  s->Write("J", 1, nullptr);  // the clone shares the bytes, not the position
  clone->Seek(li(0), STREAM_SEEK_SET, nullptr);
  clone->Read(buf, 5, &n);
  EXPECT_EQ(std::string(buf, n), "Jello");

  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize.QuadPart, 11u);
  ULARGE_INTEGER size;
  size.QuadPart = 4;
  ASSERT_EQ(s->SetSize(size), S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(win::MemoryStreamBytes(s.Get(), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Jell");

  win::ComPtr<ISequentialStream> seq;
  EXPECT_EQ(s.As(seq), S_OK);
}

TEST(MemoryStream, CopyToAnotherStream) {
  // The distinct last byte makes the comparison fail if a copy made in pieces loses or misplaces
  // its tail.
  std::string data(200000, 'x');
  data[199999] = 'y';
  win::ComPtr<IStream> from, to;
  ASSERT_EQ(win::CreateMemoryStream(data.data(), data.size(), from.Out()), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, to.Out()), S_OK);
  ULARGE_INTEGER all, r, w;
  // The largest possible count exceeds the source, so the copy stops at the end of the data and
  // both totals report 200000.
  all.QuadPart = ~0ull;
  ASSERT_EQ(from->CopyTo(to.Get(), all, &r, &w), S_OK);
  EXPECT_EQ(r.QuadPart, data.size());
  EXPECT_EQ(w.QuadPart, data.size());
  // The copy leaves the target positioned after the bytes it wrote, hence the rewind.
  to->Seek(li(0), STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> back;
  ASSERT_EQ(win::ReadAll(to.Get(), back), S_OK);
  EXPECT_EQ(std::string(back.begin(), back.end()), data);
}

TEST(FileStream, CreatesReadsAndReportsMissingFiles) {
  wintest::TempRegistry tmp;  // for its folder
  std::string path = tmp.dir() + "/data.bin";
  win::ComPtr<IStream> w;
  ASSERT_EQ(win::CreateFileStream(path, STGM_WRITE | STGM_CREATE, w.Out()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(w->Write("abcdef", 6, &n), S_OK);
  // Even a read of zero bytes is refused on a write-only stream, so the access mode matters before
  // the length does.
  EXPECT_EQ(w->Read(nullptr, 0, &n), STG_E_ACCESSDENIED);
  // Releasing the stream closes the file before it is opened again below.
  w.Reset();

  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");

  win::ComPtr<IStream> r;
  std::u16string wide = win::Utf8ToUtf16(path);
  ASSERT_EQ(SHCreateStreamOnFileEx(wide.c_str(), STGM_READ, 0, FALSE, nullptr, r.Out()), S_OK);
  char buf[8];
  r->Seek(li(2), STREAM_SEEK_SET, nullptr);
  // Only 6 - 2 = 4 bytes remain, and the buffer is not terminated, so the string is built with the
  // count.
  ASSERT_EQ(r->Read(buf, 8, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "cdef");
  EXPECT_EQ(r->Write("x", 1, &n), STG_E_ACCESSDENIED);
  STATSTG st;
  ASSERT_EQ(r->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 6u);
  EXPECT_EQ(std::u16string(st.pwcsName), wide);
  // STATFLAG_DEFAULT returns an allocated name that the caller must free; STATFLAG_NONAME, used
  // for the memory stream, avoids that.
  CoTaskMemFree(st.pwcsName);

  win::ComPtr<IStream> missing;
  EXPECT_EQ(win::CreateFileStream(tmp.dir() + "/none", STGM_READ, missing.Out()),
            STG_E_FILENOTFOUND);
  // STGM_CREATE makes the file but not its missing parent folders.
  EXPECT_EQ(
      win::CreateFileStream(tmp.dir() + "/no/such/dir", STGM_WRITE | STGM_CREATE, missing.Out()),
      STG_E_FILENOTFOUND);
  EXPECT_EQ(win::CreateFileStream(tmp.dir(), STGM_READ, missing.Out()), STG_E_ACCESSDENIED);
  EXPECT_FALSE(missing);
}

}  // namespace
