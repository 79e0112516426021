// Whole-file writes on real files: plain files, symbolic links (chains, dangling), hard links,
// FIFOs and devices, kept modes and owners, a folder the process may not write, failures part
// way through.
#include "filewrite/filewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using qxtest::ReadFile;
using qxtest::WriteFile;

// What a FIFO receives while `write` runs on a thread of its own.  The reader is open before the
// writer starts and never waits for one, so a writer that replaced the FIFO instead of writing it
// leaves the result empty rather than hanging the test.
std::string ThroughFifo(const std::string& path, const std::function<void()>& write) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "(cannot open the FIFO)";
  std::atomic<bool> done{false};
  std::thread writer([&] {
    write();
    done = true;
  });
  std::string got;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      got.append(block, size_t(n));
      continue;
    }
    if (done) {
      while ((n = ::read(fd, block, sizeof block)) > 0) got.append(block, size_t(n));
      break;
    }
    ::usleep(1000);
  }
  writer.join();
  ::close(fd);
  return got;
}

struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class FileWrite : public ::testing::Test {
 protected:
  // A test may leave the folder unwritable; the folder goes after this.
  void TearDown() override { ::chmod(dir.c_str(), 0755); }
  std::string At(const std::string& name) const { return dir + "/" + name; }
  // Names in the folder, sorted: no temporary may stay behind.
  std::string Listing(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sub.empty() ? dir : At(sub)))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
  }
  qxtest::TempDir temp{"filewrite"};
  std::string dir = temp.path();
};

TEST_F(FileWrite, NewFileGetsTheUsualModeAndNoTemporaryStays) {
  mode_t mask = ::umask(022);
  int error = -1;
  EXPECT_TRUE(filewrite::WriteFile(At("new.xml"), "<a/>", &error));
  ::umask(mask);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadFile(At("new.xml")), "<a/>");
  EXPECT_EQ(Lstat(At("new.xml")).st_mode & 07777, 0644u);
  EXPECT_EQ(Listing(), "new.xml ");
}

TEST_F(FileWrite, ReplacedFileKeepsItsModeAndItsOwner) {
  WriteFile(At("f"), "old");
  ASSERT_EQ(::chmod(At("f").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(At("f").c_str(), 65534, 65534), 0);
  }
  struct stat before = Lstat(At("f"));
  ASSERT_TRUE(filewrite::WriteFile(At("f"), "new"));
  struct stat after = Lstat(At("f"));
  EXPECT_EQ(ReadFile(At("f")), "new");
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Listing(), "f ");
}

// Links of every shape: the link stays a link and the file it names gets the bytes.
TEST_F(FileWrite, SymbolicLinksAreFollowedAndKept) {
  struct Case {
    const char* what;
    std::string link_text;  // what "link" points at
    bool target_exists;
    std::string target;  // the file that must receive the bytes
  };
  ASSERT_EQ(::mkdir(At("sub").c_str(), 0755), 0);
  const Case cases[] = {
      {"absolute", At("sub/data.xml"), true, At("sub/data.xml")},
      {"relative", "sub/data.xml", true, At("sub/data.xml")},
      {"dangling", "sub/missing.xml", false, At("sub/missing.xml")},
      {"chain", "hop", true, At("sub/data.xml")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(At("link"));
    fs::remove(At("hop"));
    fs::remove(At("sub/missing.xml"));
    WriteFile(At("sub/data.xml"), "old");
    ::chmod(At("sub/data.xml").c_str(), 0640);
    ASSERT_EQ(::symlink(c.link_text.c_str(), At("link").c_str()), 0);
    if (c.link_text == "hop") {
      ASSERT_EQ(::symlink("sub/data.xml", At("hop").c_str()), 0);
    }
    filewrite::File file(At("link"));
    ASSERT_TRUE(file.Ok()) << file.Error();
    EXPECT_EQ(fs::weakly_canonical(file.Target()), fs::weakly_canonical(c.target));
    ASSERT_TRUE(file.Write("fresh", 5));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(S_ISLNK(Lstat(At("link")).st_mode));
    EXPECT_EQ(ReadFile(c.target), "fresh");
    if (c.target_exists) {
      EXPECT_EQ(Lstat(c.target).st_mode & 07777, 0640u);
    }
    EXPECT_EQ(Listing("sub"), c.target_exists ? "data.xml " : "data.xml missing.xml ");
  }
}

TEST_F(FileWrite, NameAtTheLengthLimit) {
  const std::string name(255, 'n');
  WriteFile(At(name), "old");
  EXPECT_TRUE(filewrite::WriteFile(At(name), "new"));
  EXPECT_EQ(ReadFile(At(name)), "new");
  EXPECT_EQ(Listing(), name + " ");
}

TEST_F(FileWrite, LinkLoopIsRefused) {
  ASSERT_EQ(::symlink("b", At("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", At("b").c_str()), 0);
  int error = 0;
  EXPECT_FALSE(filewrite::WriteFile(At("a"), "x", &error));
  EXPECT_EQ(error, ELOOP);
}

TEST_F(FileWrite, FolderIsRefusedAndLeftAlone) {
  ASSERT_EQ(::mkdir(At("d").c_str(), 0755), 0);
  int error = 0;
  EXPECT_FALSE(filewrite::WriteFile(At("d"), "x", &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(Listing(), "d ");
}

TEST_F(FileWrite, HardLinkedFileIsWrittenThroughEveryLink) {
  WriteFile(At("one"), "old");
  ASSERT_EQ(::link(At("one").c_str(), At("two").c_str()), 0);
  ASSERT_TRUE(filewrite::WriteFile(At("one"), "shared"));
  EXPECT_EQ(ReadFile(At("two")), "shared");
  EXPECT_EQ(Lstat(At("one")).st_ino, Lstat(At("two")).st_ino);
  EXPECT_EQ(Lstat(At("one")).st_nlink, 2u);
  EXPECT_EQ(Listing(), "one two ");
}

TEST_F(FileWrite, FifoIsWrittenInPlaceToItsReader) {
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  std::string big(200000, 'x');  // more than a pipe holds at once
  int error = -1;
  bool ok = false;
  std::string received =
      ThroughFifo(At("pipe"), [&] { ok = filewrite::WriteFile(At("pipe"), big, &error); });
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(S_ISFIFO(Lstat(At("pipe")).st_mode));
  EXPECT_EQ(Listing(), "pipe ");
}

TEST_F(FileWrite, DeviceIsWrittenInPlace) {
  ASSERT_EQ(::symlink("/dev/null", At("sink").c_str()), 0);
  EXPECT_TRUE(filewrite::WriteFile(At("sink"), "gone"));
  EXPECT_TRUE(S_ISCHR(Lstat("/dev/null").st_mode));
  EXPECT_TRUE(S_ISLNK(Lstat(At("sink")).st_mode));
}

// A producer that writes a file by name writes the staging file.
TEST_F(FileWrite, StagingPathServesEveryKindOfTarget) {
  ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
  WriteFile(At("plain"), "old");
  WriteFile(At("linked"), "old");
  ASSERT_EQ(::link(At("linked").c_str(), At("linked2").c_str()), 0);
  for (const std::string name : {"plain", "linked", "pipe", "fresh"}) {
    SCOPED_TRACE(name);
    auto produce = [&] {
      filewrite::File file(At(name));
      ASSERT_TRUE(file.Ok());
      std::string staged = file.StagingPath();
      ASSERT_FALSE(staged.empty());
      WriteFile(staged, "by name");
      EXPECT_TRUE(file.Commit()) << file.Error();
    };
    if (name == "pipe") {
      EXPECT_EQ(ThroughFifo(At(name), produce), "by name");
    } else {
      produce();
      EXPECT_EQ(ReadFile(At(name)), "by name");
    }
  }
  EXPECT_EQ(ReadFile(At("linked2")), "by name");
  EXPECT_EQ(Listing(), "fresh linked linked2 pipe plain ");
}

// A write that fails part way (as on a full disk) leaves a plain or hard-linked target as it
// was and no temporary behind.
TEST_F(FileWrite, FailurePartWayLeavesTargetUnchanged) {
  WriteFile(At("plain"), "old plain");
  WriteFile(At("linked"), "old linked");
  ASSERT_EQ(::link(At("linked").c_str(), At("linked2").c_str()), 0);
  for (const char* name : {"plain", "linked", "absent"}) {
    SCOPED_TRACE(name);
    std::string before = fs::exists(At(name)) ? ReadFile(At(name)) : "";
    filewrite::FailureInjection full(4, ENOSPC);
    filewrite::File file(At(name));
    ASSERT_TRUE(file.Ok());
    EXPECT_TRUE(file.Write("abc", 3));
    EXPECT_FALSE(file.Write("defgh", 5));
    EXPECT_EQ(file.Error(), ENOSPC);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(fs::exists(At(name)) ? ReadFile(At(name)) : "", before);
  }
  {
    // Bytes staged by name are counted as they are copied into a hard-linked file.
    filewrite::FailureInjection full(4, ENOSPC);
    filewrite::File file(At("linked"));
    WriteFile(file.StagingPath(), "written by name");
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), ENOSPC);
  }
  EXPECT_EQ(Listing(), "linked linked2 plain ");
}

// A folder the process may not write, holding a file it may: the file is written in place.
TEST_F(FileWrite, WritableFileInReadOnlyFolder) {
  ASSERT_EQ(::mkdir(At("ro").c_str(), 0755), 0);
  WriteFile(At("ro/f"), "old");
  ASSERT_EQ(::chmod(At("ro/f").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(At("ro").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root may write any folder: the child takes an ordinary user's rights first.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    int probe = ::open((At("ro") + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (probe >= 0) ::_exit(11);
    int error = 0;
    bool ok = filewrite::WriteFile(At("ro/f"), "new", &error);
    bool refused = !filewrite::WriteFile(At("ro/g"), "new", &error) && error == EACCES;
    ::_exit(ok && refused ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(At("ro/f")), "new");
  EXPECT_EQ(Listing("ro"), "f ");
}

}  // namespace
