/*
 * Exercises the registry functions on top of a text file: key and value access, enumeration,
 * deletion, the file format, its location, and transactions shared by threads and processes. The
 * fixture's TempRegistry gives each test its own file, named by WIN_REGISTRY_FILE. Tests change
 * data through the Reg calls or the win:: helpers, then read it back or inspect the file itself.
 * Tests that point the variable elsewhere set it back before they end.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "test_objects.h"
#include "win/windows.h"

#include <qxtest/files.h>

namespace {

// Copies the view because it may not end in a NUL, and the stored data must. The size is in bytes
// and counts that NUL: "1" is stored as (1 + 1) * 2 = 4 bytes.
LONG set_sz(HKEY k, const char16_t* name, std::u16string_view text) {
  std::u16string t(text);
  return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()),
                        static_cast<DWORD>((t.size() + 1) * 2));
}
// A REG_DWORD has to be exactly 4 bytes; StringAndDwordValues shows that other sizes are refused.
LONG set_dword(HKEY k, const char16_t* name, DWORD v) {
  return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
}

class Registry : public ::testing::Test {
 protected:
  wintest::TempRegistry reg_;
};

TEST_F(Registry, KeysAndValueNamesIgnoreCase) {
  HKEY k = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT,
                            u"TypeLib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\1.0\\0\\win32", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // A null name sets the key's default value.
  ASSERT_EQ(set_sz(k, nullptr, u"pellix.dll"), ERROR_SUCCESS);
  ASSERT_EQ(set_dword(k, u"RefCount", 1), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY w = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT,
                          u"typelib\\{c1c5c8c1-ff57-11d5-8ec2-0050da608a02}\\1.0\\0\\Win32", 0,
                          KEY_ALL_ACCESS, &w),
            ERROR_SUCCESS);
  // cb goes in as the size of the buffer and comes back as the size of the data.
  DWORD type = 0, value = 0, cb = 4;
  ASSERT_EQ(RegQueryValueExW(w, u"REFCOUNT", nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  // Setting through another case keeps one value.
  ASSERT_EQ(set_dword(w, u"refcount", 2), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The default value and RefCount. A third would mean that the other spelling had made a new
  // value.
  EXPECT_EQ(values, 2u);
  RegCloseKey(w);

  // Creating the same key in another case opens it and keeps the first spelling.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"TYPELIB", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);
  // The root lists the spelling used at creation, although the key was last opened as TYPELIB.
  EXPECT_EQ(win::RegSubkeys(HKEY_CLASSES_ROOT, u""), std::vector<std::u16string>{u"TypeLib"});
  EXPECT_EQ(win::RegSubkeys(HKEY_CLASSES_ROOT,
                            u"typelib\\{C1C5C8C1-FF57-11D5-8EC2-0050DA608A02}\\1.0\\0"),
            std::vector<std::u16string>{u"win32"});
}

TEST_F(Registry, StringAndDwordValues) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Test", &k), ERROR_SUCCESS);
  ASSERT_EQ(set_sz(k, u"Text", u"h\u00E9llo \"quoted\" back\\slash\nline"), ERROR_SUCCESS);
  DWORD type = 0, cb = 0;
  // Without a buffer the call reports just the type and the size needed.
  ASSERT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(cb, (30u + 1) * 2);  // with the NUL
  std::u16string buf(4, u'\0');
  // Eight bytes hold 4 units, while the text needs 62. The call fails but still reports the full
  // size, so a caller can grow the buffer and try again.
  DWORD small = 8;
  EXPECT_EQ(
      RegQueryValueExW(k, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &small),
      ERROR_MORE_DATA);
  EXPECT_EQ(small, cb);
  buf.resize(cb / 2);
  ASSERT_EQ(RegQueryValueExW(k, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb),
            ERROR_SUCCESS);
  // The stored NUL is part of the data, so it is removed before comparing.
  EXPECT_EQ(buf.back(), u'\0');
  buf.pop_back();
  EXPECT_EQ(buf, u"h\u00E9llo \"quoted\" back\\slash\nline");

  // A DWORD over a string changes the type.
  ASSERT_EQ(set_dword(k, u"Text", 7), ERROR_SUCCESS);
  EXPECT_EQ(win::RegGetDword(HKEY_CURRENT_USER, u"software\\test", u"text"), 7u);
  // The typed helpers do not convert: asking for a string where a DWORD is stored gives no value.
  EXPECT_FALSE(win::RegGetString(HKEY_CURRENT_USER, u"software\\test", u"text"));
  DWORD three = 3;
  EXPECT_EQ(RegSetValueExW(k, u"Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 2),
            ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegQueryValueExW(k, u"Missing", nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(k, u"TEXT"), ERROR_SUCCESS);
  // The delete above already removed it through another case, so nothing is left under this
  // spelling.
  EXPECT_EQ(RegDeleteValueW(k, u"Text"), ERROR_FILE_NOT_FOUND);

  // Narrow names and texts are UTF-8.
  const char narrow[] = "caf\xC3\xA9";
  // sizeof counts the NUL: five bytes of text plus one. The two bytes of the accented letter
  // become a single UTF-16 unit when read back below.
  ASSERT_EQ(
      RegSetValueExA(k, "Narrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), sizeof narrow),
      ERROR_SUCCESS);
  EXPECT_EQ(win::RegGetString(HKEY_CURRENT_USER, u"Software\\Test", u"narrow"), u"caf\u00E9");
  char back[16];
  DWORD bcb = sizeof back;
  ASSERT_EQ(RegQueryValueExA(k, "NARROW", nullptr, &type, reinterpret_cast<BYTE*>(back), &bcb),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(back), narrow);
  // The byte 0xFF never occurs in UTF-8, so the name cannot be converted and nothing is stored.
  EXPECT_EQ(
      RegSetValueExA(k, "x\xFF", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), sizeof narrow),
      ERROR_NO_UNICODE_TRANSLATION);
  RegCloseKey(k);
  // A handle that was already closed is recognised and refused.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, DeletingKeys) {
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", u"", u"lib.so"),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\ProgID", u"", u"A.B.1"),
            ERROR_SUCCESS);
  // RegDeleteKeyW removes just a key without subkeys; RegDeleteTreeW below takes the whole branch,
  // including the named key.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_ACCESS_DENIED);  // has subkeys
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{x}\\progid"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\ProgID"), ERROR_FILE_NOT_FOUND);

  // Held open across the tree delete, to see what a handle does once its key is gone.
  HKEY open;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32", 0, KEY_READ, &open),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_SUCCESS);
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}"));
  EXPECT_TRUE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  DWORD cb = 0;
  // The handle itself is still known, so the error says that the key was deleted and not that the
  // handle is invalid. It still has to be closed.
  EXPECT_EQ(RegQueryValueExW(open, nullptr, nullptr, nullptr, nullptr, &cb), ERROR_KEY_DELETED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyW(open, u"Again", &sub), ERROR_KEY_DELETED);  // the handle's key is gone
  RegCloseKey(open);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
  // Control characters are not allowed in key names, so the name is refused before any search for
  // the key.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\bad\x01name"), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, EnumeratesKeysAndValues) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Root", &k), ERROR_SUCCESS);
  // Created out of order on purpose: enumeration sorts the names without regard to case, so Alpha
  // comes before beta.
  for (const char16_t* n : {u"beta", u"Alpha", u"gamma"}) {
    HKEY c;
    ASSERT_EQ(RegCreateKeyW(k, n, &c), ERROR_SUCCESS);
    RegCloseKey(c);
  }
  set_sz(k, u"one", u"1");
  set_dword(k, u"two", 2);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    char16_t buf[64];
    // Set again on each round, because the call replaces the buffer size with the length of the
    // name, without its NUL.
    DWORD n = 64;
    LONG r = RegEnumKeyExW(k, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    names.emplace_back(buf, n);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  // "Alpha" needs 5 units and a NUL, so 3 are too few.
  char16_t tiny[3];
  DWORD n = 3;
  EXPECT_EQ(RegEnumKeyExW(k, 0, tiny, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char16_t vname[16];
  DWORD vn = 16, type = 0;
  ASSERT_EQ(RegEnumValueW(k, 1, vname, &vn, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(vname, vn), u"two");
  EXPECT_EQ(type, REG_DWORD);
  // The last call left the length of "two" here, so the size is restored before the next one.
  vn = 16;
  EXPECT_EQ(RegEnumValueW(k, 2, vname, &vn, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  char narrow[16];
  DWORD nn = 16;
  ASSERT_EQ(RegEnumKeyExA(k, 2, narrow, &nn, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(narrow), "gamma");
  RegCloseKey(k);
}

TEST_F(Registry, PersistsInTheDocumentedFormat) {
  ASSERT_EQ(
      win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\InprocServer32", u"", u"libpellix.so"),
      ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\InprocServer32", u"ThreadingModel",
                              u"Apartment"),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\InprocServer32", u"RefCount", 2),
            ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\Programmable", u"Odd \"name\"",
                              u"a\tb\\c"),
            ERROR_SUCCESS);
  HKEY k;
  // A key without values still has to get a section in the file, or it would be lost when the file
  // is next read.
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\Empty", &k), ERROR_SUCCESS);
  const BYTE blob[] = {1, 2, 0xFF};
  ASSERT_EQ(RegSetValueExW(k, u"Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
  // The value was there only to be removed again, so Empty must be written without any lines below
  // its heading.
  RegDeleteValueW(k, u"Blob");
  RegCloseKey(k);

  std::string text = qxtest::ReadFile(reg_.file());
  // Each key is one section named by its full path. The default value is written as @, and a DWORD
  // as eight hexadecimal digits.
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{C1}\\InprocServer32]\n"
                      "@=\"libpellix.so\"\n"
                      "\"ThreadingModel\"=\"Apartment\"\n"
                      "\"RefCount\"=dword:00000002\n"),
            std::string::npos)
      << text;
  // Quotes and backslashes are escaped in names as well as in texts, and a tab is written as \t.
  EXPECT_NE(text.find("\"Odd \\\"name\\\"\"=\"a\\tb\\\\c\""), std::string::npos) << text;
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\CLSID\\{C1}\\Empty]\n"), std::string::npos) << text;

  // Another process sees the same content.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok =
        win::RegGetDword(HKEY_CLASSES_ROOT, u"clsid\\{c1}\\inprocserver32", u"refcount") == 2u &&
        win::RegGetString(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\Programmable", u"odd \"NAME\"") ==
            u"a\tb\\c" &&
        win::RegKeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{C1}\\Empty");
    // _exit ends the child at once, without running the exit handlers and destructors it copied
    // from the parent. The answer travels in the exit code.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A file written by hand is read.
  {
    // Replaces the file behind the library's back, so the reads below must notice the change and
    // not answer from what was loaded before.
    std::ofstream out(reg_.file(), std::ios::binary | std::ios::trunc);
    out << "; hand-written\r\n\n  "
           "[HKCR\\Thing]\r\n\t@=\"x\\u00e9\"\r\n\"Bin\"=hex:0a,0B\r\n\"Multi\"=hex(7):41,00,00,"
           "00\r\n";
  }
  EXPECT_EQ(win::RegGetString(HKEY_CLASSES_ROOT, u"Thing", u""), u"x\u00E9");
  DWORD type = 0, cb = 8;
  BYTE bytes[8];
  HKEY t;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Thing", 0, KEY_READ, &t), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExW(t, u"Bin", nullptr, &type, bytes, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(cb, 2u);
  EXPECT_EQ(bytes[1], 0x0B);
  // The previous query lowered cb to 2, so the full buffer size is restored.
  cb = 8;
  ASSERT_EQ(RegQueryValueExW(t, u"Multi", nullptr, &type, bytes, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  RegCloseKey(t);
}

TEST_F(Registry, ACorruptFileIsReportedAndLeftAlone) {
  // The value name has no closing quote, so the file cannot be parsed.
  const std::string bad = "[HKEY_CLASSES_ROOT\\A]\n\"broken=\n";
  {
    std::ofstream out(reg_.file(), std::ios::binary);
    out << bad;
  }
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A", 0, KEY_READ, &k), ERROR_BADDB);
  // Writing has to fail as well: saving over a file that could not be read would destroy whatever
  // it still holds.
  EXPECT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"B", u"", u"x"), ERROR_BADDB);
  EXPECT_EQ(qxtest::ReadFile(reg_.file()), bad);
  // One fault each: a value before any section, an unknown root, a DWORD with too few digits, an
  // unknown escape, and hex bytes of a single digit.
  for (const char* text :
       {"\"v\"=\"no section\"\n", "[HKEY_NOWHERE\\A]\n", "[HKCR\\A]\n\"v\"=dword:12\n",
        "[HKCR\\A]\n\"v\"=\"bad \\q escape\"\n", "[HKCR\\A]\n\"v\"=hex:1,2\n"}) {
    std::ofstream(reg_.file(), std::ios::binary | std::ios::trunc) << text;
    // The yes-or-no helper cannot report the damage and just answers that the key is missing.
    EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"A")) << text;
    EXPECT_EQ(win::RegSetString(HKEY_CLASSES_ROOT, u"B", u"", u"x"), ERROR_BADDB) << text;
  }
}

// A deep key path is read, copied, written back and deleted on a thread whose small stack a
// walk recursing per level would overflow.  (The file names every key by its full path, so its
// size grows with the square of the depth: the depth stays moderate.)
TEST_F(Registry, DeepKeyPathsAreHandledWithoutRecursion) {
  constexpr int kDepth = 3000;
  std::string deep = "HKEY_CURRENT_USER";
  std::u16string sub;
  for (int i = 0; i < kDepth; ++i) {
    deep += "\\k";
    // The path handed to the functions starts below the root, so its first part has no leading
    // backslash.
    sub += i ? u"\\k" : u"k";
  }
  std::ofstream(reg_.file(), std::ios::binary | std::ios::trunc)
      << "[" << deep << "]\n\"v\"=dword:00000007\n[HKEY_CURRENT_USER\\k\\side]\n@=\"s\"\n";
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the data goes in through its void pointer. The strings stay valid because the thread is joined
  // before they go out of scope.
  struct Args {
    const std::string* file;
    const std::string* deep;
    const std::u16string* sub;
  } args{&reg_.file(), &deep, &sub};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB over 3000 levels leaves about 87 bytes for each level, too little for a call frame per
  // level.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t t;
  ASSERT_EQ(
      pthread_create(
          &t, &attr,
          [](void* p) -> void* {
            const Args& a = *static_cast<Args*>(p);
            EXPECT_EQ(win::RegGetDword(HKEY_CURRENT_USER, *a.sub, u"v"), std::optional<DWORD>(7));
            // An unrelated write makes the whole file be written again, the deep chain included.
            EXPECT_EQ(win::RegSetDword(HKEY_CURRENT_USER, u"Other", u"n", 1), ERROR_SUCCESS);
            const std::string text = qxtest::ReadFile(*a.file);
            EXPECT_NE(text.find("\n[" + *a.deep + "]\n\"v\"=dword:00000007\n"), std::string::npos);
            // Pre-order, subkeys by name: the deep chain, then the "side" key, then "Other".
            EXPECT_LT(text.find("\n[" + *a.deep + "]"),
                      text.find("\n[HKEY_CURRENT_USER\\k\\side]"));
            EXPECT_LT(text.find("\n[HKEY_CURRENT_USER\\k\\side]"),
                      text.find("\n[HKEY_CURRENT_USER\\Other]"));
            // Deletes the chain together with its side branch, which takes the deep walk a third
            // way after reading and writing.
            EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"k"), ERROR_SUCCESS);
            EXPECT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, u"k"));
            return nullptr;
          },
          &args),
      0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(Registry, ReadingAMissingRegistryCreatesNothing) {
  // Neither sub nor dir exists yet, which lets the test tell a read from a write by whether the
  // folders appear.
  std::string file = reg_.dir() + "/sub/dir/registry.reg";
  ::setenv("WIN_REGISTRY_FILE", file.c_str(), 1);
  EXPECT_FALSE(win::RegKeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  HKEY k;
  // A missing file counts as an empty registry, so the error is the ordinary one for a missing
  // key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(reg_.dir() + "/sub"));
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, u"CLSID", u"n", 1),
            ERROR_SUCCESS);  // writing creates the folders
  EXPECT_TRUE(std::filesystem::exists(file));
  ::setenv("WIN_REGISTRY_FILE", reg_.file().c_str(), 1);
}

// A registry file named through a symbolic link (dangling at first): the link stays, the file
// it names holds the keys and keeps its mode.
TEST_F(Registry, FileNamedThroughASymbolicLinkStaysALink) {
  namespace fs = std::filesystem;
  fs::create_directories(reg_.dir() + "/real");
  std::string link = reg_.dir() + "/link.reg", real = reg_.dir() + "/real/registry.reg";
  // The target is relative to the folder of the link, not to the current directory. Its folder
  // exists but the file does not yet.
  fs::create_symlink("real/registry.reg", link);
  ::setenv("WIN_REGISTRY_FILE", link.c_str(), 1);
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, u"Linked", u"n", 1), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(link));
  // symlink_status does not follow links, so this proves that a real file was created at the
  // target.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
  // Set between two writes, so that a second write which swapped in a new file with default
  // permissions would be caught.
  fs::permissions(real, fs::perms(0600));
  ASSERT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, u"Linked", u"n", 2), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
  EXPECT_NE(qxtest::ReadFile(real).find("Linked"), std::string::npos);
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"Linked", u"n"), std::optional<DWORD>(2));
  ::setenv("WIN_REGISTRY_FILE", reg_.file().c_str(), 1);
}

TEST_F(Registry, LocationFollowsTheEnvironment) {
  EXPECT_EQ(win::RegistryFile(), reg_.file());
  ASSERT_EQ(win::RegSetDword(HKEY_CURRENT_USER, u"Here", u"v", 1), ERROR_SUCCESS);
  {
    // Takes over the environment variable for this block; once it is destroyed the first registry
    // is in effect again, as the check after the block shows.
    wintest::TempRegistry other;
    EXPECT_FALSE(win::RegKeyExists(HKEY_CURRENT_USER, u"Here"));
  }
  EXPECT_TRUE(win::RegKeyExists(HKEY_CURRENT_USER, u"Here"));

  // Kept because the variable is unset below to reach the fallback locations.
  std::string saved = reg_.file();
  ::unsetenv("WIN_REGISTRY_FILE");
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  // Without the explicit variable, XDG_DATA_HOME decides. Once that is unset too, the path falls
  // back to .local/share under HOME.
  EXPECT_EQ(win::RegistryFile(), "/data/home/xmlfamily/registry.reg");
  ::unsetenv("XDG_DATA_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  if (!home.empty()) {
    EXPECT_EQ(win::RegistryFile(), home + "/.local/share/xmlfamily/registry.reg");
  }
  ::setenv("WIN_REGISTRY_FILE", saved.c_str(), 1);
}

TEST_F(Registry, TransactionsCommitOnceOrRollBack) {
  {
    // Nothing commits this transaction by hand: leaving the block does it, as the checks after it
    // show.
    win::RegistryTransaction txn;
    ASSERT_EQ(txn.status(), ERROR_SUCCESS);
    win::RegSetDword(HKEY_CLASSES_ROOT, u"Counted", u"RefCount", 1);
    EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"Counted", u"RefCount"),
              1u);                                 // visible inside
    EXPECT_EQ(qxtest::ReadFile(reg_.file()), "");  // nothing written yet
  }
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"Counted", u"RefCount"), 1u);
  EXPECT_NE(qxtest::ReadFile(reg_.file()).find("RefCount"), std::string::npos);
  {
    win::RegistryTransaction txn;
    win::RegSetDword(HKEY_CLASSES_ROOT, u"Counted", u"RefCount", 5);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Counted");
    // Drops both the new count and the deletion, so the count is the committed 1 afterwards,
    // neither 5 nor missing.
    txn.rollback();
  }
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"Counted", u"RefCount"), 1u);
}

TEST_F(Registry, TransactionsNestAndReportAnUnreadableFile) {
  {
    win::RegistryTransaction outer;
    win::RegSetDword(HKEY_CLASSES_ROOT, u"Nest", u"a", 1);
    {
      // Leaving this block ends just the inner transaction; its change waits in the outer one.
      win::RegistryTransaction inner;
      EXPECT_EQ(inner.status(), ERROR_SUCCESS);
      win::RegSetDword(HKEY_CLASSES_ROOT, u"Nest", u"b", 2);
    }
    EXPECT_EQ(qxtest::ReadFile(reg_.file()), "");  // only the outermost end writes
    // An explicit commit gives access to its status, which a commit in the destructor could not
    // return.
    EXPECT_EQ(outer.commit(), ERROR_SUCCESS);
    EXPECT_NE(qxtest::ReadFile(reg_.file()).find("\"b\"=dword:00000002"), std::string::npos);
  }
  std::ofstream(reg_.file(), std::ios::binary | std::ios::trunc) << "garbage\n";
  {
    win::RegistryTransaction txn;
    // The constructor cannot return an error, so a file that does not parse is reported here, and
    // again by each write tried inside.
    EXPECT_EQ(txn.status(), ERROR_BADDB);
    EXPECT_EQ(win::RegSetDword(HKEY_CLASSES_ROOT, u"Nest", u"c", 3), ERROR_BADDB);
  }
  EXPECT_EQ(qxtest::ReadFile(reg_.file()), "garbage\n");
  // The script runner passes the registry error on as an HRESULT, distinct from the E_FAIL it
  // gives for a malformed script.
  EXPECT_EQ(win::RunRegistryScript(u"HKCR { A }", true, {}), HRESULT_FROM_WIN32(ERROR_BADDB));
}

// Read-modify-write of a counter, as a registration does.
void increment(const char16_t* path) {
  // Held from before the read until after the write. Without it two writers could both read 5 and
  // both store 6, losing one count. The commit comes when the function returns.
  win::RegistryTransaction txn;
  HKEY k;
  // Leaves with its own code for each failing step, so the parent can print which one went wrong
  // in a child.
  if (RegCreateKeyW(HKEY_CLASSES_ROOT, path, &k) != ERROR_SUCCESS) _exit(3);
  DWORD type = 0, count = 0, cb = 4;
  // A missing value, or one of another type, starts the count at 0.
  if (RegQueryValueExW(k, u"RefCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &cb) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    count = 0;
  ++count;
  if (RegSetValueExW(k, u"RefCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4) !=
      ERROR_SUCCESS)
    _exit(4);
  RegCloseKey(k);
}

TEST_F(Registry, ConcurrentIncrementsFromTwoProcessesLoseNothing) {
  constexpr int kPerProcess = 150;
  const char16_t* path = u"TypeLib\\{L}\\1.0\\0\\win32";
  pid_t kids[2];
  for (int child = 0; child < 2; ++child) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kPerProcess; ++i) {
        increment(path);
        // Single changes between the counts, each its own locked write, must survive too.
        std::u16string name = win::Utf8ToUtf16(std::to_string(child) + "-" + std::to_string(i));
        // True for i = 0, 10, up to 140, so each child adds 15 values. The child number in the
        // name keeps the two sets apart.
        if (i % 10 == 0 && win::RegSetDword(HKEY_CURRENT_USER, u"Side", name, i) != ERROR_SUCCESS)
          _exit(5);
      }
      // The child must not return into the test runner, or it would carry on with the remaining
      // tests as a second copy.
      _exit(0);
    }
    // Both children are started before either is waited for, so that they really compete.
    kids[child] = pid;
  }
  for (pid_t pid : kids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Two children with 150 increments each give 300; a lower number would mean lost updates.
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"typelib\\{l}\\1.0\\0\\Win32", u"RefCount"),
            static_cast<DWORD>(2 * kPerProcess));
  DWORD values = 0;
  HKEY side;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Side", 0, KEY_READ, &side), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryInfoKeyW(side, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(side);
  // 15 values from each child give 30. Fewer would mean that a transaction had written back an
  // older copy of the file over a single change.
  EXPECT_EQ(values, 2u * (kPerProcess / 10));
  // No temporary files are left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(reg_.dir())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);  // the file and its lock
}

// The same check inside one process: the lock has to keep threads apart too, not just processes.
// Three threads with 100 increments each must give 300.
TEST_F(Registry, ThreadsShareTheTransactionLock) {
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kPerThread; ++i) increment(u"Threads");
    });
  // The count is read only after each thread has finished.
  for (auto& th : threads) th.join();
  EXPECT_EQ(win::RegGetDword(HKEY_CLASSES_ROOT, u"Threads", u"RefCount"), 3u * kPerThread);
}

}  // namespace
