/*
 * Emulates a Windows-style registry as a tree of keys cached in memory and stored in one text file
 * that threads and processes share. The UTF-16 calls turn a handle and a subkey into a root number
 * and a path, then run a lambda through with_store. That function takes the process mutex and a
 * file lock, refreshes the cache with load, and calls save after a successful change. A
 * RegistryTransaction holds both locks across several calls, which then work directly on the
 * cached store. The UTF-8 calls and the reg_ helpers are built on the UTF-16 ones.
 */
#include "win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "filewrite/filewrite.h"
#include "win/guid.h"
#include "win/utf.h"

// An open handle names its key by root number and path and holds no pointer into the tree. It
// therefore survives a reload or replacement of the store, and each use looks the key up again.
// The predefined roots are plain numbers and never objects of this type.
struct HKEY__ {
  int root;
  std::vector<std::u16string> path;
};

namespace {

// ---- the tree ----

struct Value {
  // Empty for the key's default value.
  std::u16string name;
  DWORD type;
  std::vector<uint8_t> data;  // REG_SZ / REG_EXPAND_SZ: UTF-16 units without the final NUL
};

// A registry key that owns its subtree. The map's folded names make lookup ignore case and set the
// order of enumeration, while name keeps the case the key was created with. Values stay in the
// order they were added.
struct Key {
  std::u16string name;
  std::map<std::u16string, std::unique_ptr<Key>> children;  // by folded name
  std::vector<Value> values;

  Key() = default;
  explicit Key(std::u16string n) : name(std::move(n)) {}
  // Copies and destruction walk the tree with a work list: a key path's depth comes from the
  // registry file.
  Key(const Key& o) : name(o.name), values(o.values) {
    // Each pair is a source key and its copy, whose children are still to be made. The raw
    // pointers stay valid because the keys live on the heap, owned by the maps, and do not move
    // when a map grows.
    std::vector<std::pair<const Key*, Key*>> work{{&o, this}};
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      for (auto& [k, c] : from->children) {
        auto copy = std::make_unique<Key>(c->name);
        copy->values = c->values;
        work.emplace_back(c.get(), copy.get());
        to->children.emplace(k, std::move(copy));
      }
    }
  }
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;
  ~Key() {
    // Every key is stripped of its children before it is destroyed, so the nested destructor call
    // finds nothing left to do and the call depth stays constant however deep the tree is.
    std::vector<std::unique_ptr<Key>> doomed;
    for (auto& [k, c] : children) doomed.push_back(std::move(c));
    children.clear();
    while (!doomed.empty()) {
      std::unique_ptr<Key> k = std::move(doomed.back());
      doomed.pop_back();
      for (auto& [f, c] : k->children) doomed.push_back(std::move(c));
      k->children.clear();
    }
  }
  Key& operator=(const Key& o) {
    if (this != &o) {
      // The copy is made first and then swapped in, so a failed allocation leaves this key as it
      // was.
      Key copy(o);
      std::swap(name, copy.name);
      std::swap(children, copy.children);
      std::swap(values, copy.values);
    }
    return *this;
  }

  Key* child(std::u16string_view n) {
    auto it = children.find(win::fold_case(n));
    return it == children.end() ? nullptr : it->second.get();
  }
  Value* value(std::u16string_view n) {
    // Names compare without regard to case, and an empty n finds the default value.
    for (auto& v : values)
      if (win::iequals(v.name, n)) return &v;
    return nullptr;
  }
};

constexpr int kRoots = 4;
// The position in this array is the root number used in Store, in handles and by root_index, so
// both name arrays must keep the same order.
const char16_t* const kRootNames[kRoots] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",
                                            u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};
const char16_t* const kRootShort[kRoots] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};

struct Store {
  Key roots[kRoots];
};

int root_index(HKEY k) {
  auto v = reinterpret_cast<ULONG_PTR>(k);
  // The four predefined handles map to 0 through 3: 0x80000002 gives 2. Anything else, null
  // included, gives -1 and is treated as an ordinary handle.
  if (v >= 0x80000000u && v <= 0x80000003u) return static_cast<int>(v - 0x80000000u);
  return -1;
}

// ---- open handles ----

std::mutex g_handles_mutex;
std::set<HKEY>& handles() {
  // Allocated once and never freed, so registry calls made during static destruction still find
  // the set.
  static auto* s = new std::set<HKEY>;
  return *s;
}

bool resolve_handle(HKEY k, int& root, std::vector<std::u16string>& path) {
  int r = root_index(k);
  if (r >= 0) {
    root = r;
    path.clear();
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  // Membership is tested before the pointer is followed, so a closed or invented handle is refused
  // without being read. The path is copied under the lock, so a concurrent RegCloseKey cannot free
  // it halfway.
  if (!k || !handles().count(k)) return false;
  root = k->root;
  path = k->path;
  return true;
}

LONG new_handle(int root, std::vector<std::u16string> path, PHKEY out) {
  try {
    auto* h = new HKEY__{root, std::move(path)};
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    handles().insert(h);
    *out = h;
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

// ---- names ----

bool valid_key_name(std::u16string_view n) {
  // The limit of 255 units lets RegEnumKeyExA and reg_subkeys work with buffers of 256 units, NUL
  // included.
  if (n.empty() || n.size() > 255) return false;
  // Key names go into the file's bracketed headers without escapes. A line break in a name would
  // split its header, and a lone surrogate could not be written as UTF-8. A backslash is the path
  // separator.
  for (char16_t c : n)
    if (c < 0x20 || c == u'\\') return false;
  return win::is_valid_utf16(n);
}

// Splits "A\B\C" (empty parts skipped); false when a part is no valid key name.
bool split_path(const char16_t* sub, std::vector<std::u16string>& out) {
  out.clear();
  if (!sub) return true;
  std::u16string_view s(sub);
  std::size_t start = 0;
  // For "A\B" the first pass ends at 1 and continues at 2. The second finds no separator, ends at
  // 3 and sets start to 4, which is past the size and stops the loop.
  while (start <= s.size()) {
    std::size_t end = s.find(u'\\', start);
    if (end == std::u16string_view::npos) end = s.size();
    std::u16string_view part = s.substr(start, end - start);
    if (!part.empty()) {
      if (!valid_key_name(part)) return false;
      out.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

// Returns null as soon as a part is missing, and the root itself for an empty path. The pointer is
// good only while the store stays in place and the key is not deleted.
Key* walk(Store& st, int root, const std::vector<std::u16string>& path) {
  Key* k = &st.roots[root];
  for (auto& p : path) {
    k = k->child(p);
    if (!k) return nullptr;
  }
  return k;
}

// ---- file format ----

void append_utf8(std::string& out, std::u16string_view s) { out += win::utf16_to_utf8(s); }

// Writes text so that it stays on one line and Parser::quoted can restore each unit exactly, even
// when the text is not valid UTF-16.
void append_quoted(std::string& out, std::u16string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    char16_t c = s[i];
    bool lone = false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        append_utf8(out, s.substr(i, 2));
        i += 2;
        continue;
      }
      lone = true;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      lone = true;
    }
    if (lone || c < 0x20 || c == 0x7F) {
      switch (c) {
        case u'\n':
          out += "\\n";
          break;
        case u'\r':
          out += "\\r";
          break;
        case u'\t':
          out += "\\t";
          break;
        case 0:
          out += "\\0";
          break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
          out += buf;
        }
      }
    } else if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'"') {
      out += "\\\"";
    } else {
      append_utf8(out, s.substr(i, 1));
    }
    ++i;
  }
  out.push_back('"');
}

std::u16string sz_text(const Value& v) {
  // Whole units only: an odd last byte is dropped. The bytes are copied because a byte vector
  // cannot simply be read as char16_t.
  std::u16string s(v.data.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), v.data.data(), s.size() * 2);
  return s;
}

void write_values(std::string& out, const Key& k, const std::u16string& path, bool is_root) {
  // A root gets a header only when it has values of its own. Any other key gets one even when it
  // is empty, or it would be lost on the next load.
  if (!is_root || !k.values.empty()) {
    out += "\n[";
    append_utf8(out, path);
    out += "]\n";
    for (const Value& v : k.values) {
      // A bare @ marks the default value. It cannot be confused with a value named "@", because
      // names are written in quotes.
      if (v.name.empty())
        out += "@";
      else
        append_quoted(out, v.name);
      out += "=";
      if (v.type == REG_SZ) {
        append_quoted(out, sz_text(v));
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
      } else {
        char buf[24];
        if (v.type == REG_BINARY)
          out += "hex:";
        else
          std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type)), out += buf;
        // Bytes 1 and 255 come out as 01,ff. Types other than REG_BINARY carry their number in
        // parentheses, in hex, so parsing can restore them.
        for (std::size_t i = 0; i < v.data.size(); ++i) {
          std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
          out += buf;
        }
      }
      out += "\n";
    }
  }
}

// The key and its subkeys in pre-order, each under its full path.
void write_key(std::string& out, const Key& top, std::u16string& path, bool is_root) {
  // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. pathLength
  // is the length of the key's own path, to which the shared path string is cut back before the
  // next child's name is added.
  struct Frame {
    const Key* key;
    std::map<std::u16string, std::unique_ptr<Key>>::const_iterator next;
    std::size_t pathLength;
  };
  const std::size_t start = path.size();
  write_values(out, top, path, is_root);
  std::vector<Frame> stack{{&top, top.children.begin(), path.size()}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.key->children.end()) {
      stack.pop_back();
      continue;
    }
    const Key& c = *f.next->second;
    // The frame must be advanced and read before the push below, since push_back may move the
    // stack's storage and leave f dangling.
    ++f.next;
    path.resize(f.pathLength);
    path += u'\\';
    path += c.name;
    write_values(out, c, path, false);
    stack.push_back({&c, c.children.begin(), path.size()});
  }
  path.resize(start);
}

std::string serialize(const Store& st) {
  std::string out = "; Registry of the Windows basics layer, format 1.\n";
  for (int r = 0; r < kRoots; ++r) {
    std::u16string path = kRootNames[r];
    write_key(out, st.roots[r], path, true);
  }
  return out;
}

// A cursor over one value line. The eat functions move it only on a match, so alternatives can be
// tried in turn. After any other failure the position is of no use and the caller gives up.
struct Parser {
  std::string_view s;
  std::size_t i = 0;
  bool eat(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool eat(std::string_view w) {
    if (s.substr(i, w.size()) == w) return i += w.size(), true;
    return false;
  }
  // Reads up to max digits and succeeds with at least min. The callers pass a max of 8 or less, so
  // v fits in 32 bits.
  bool hex(unsigned& v, int min, int max) {
    int n = 0;
    v = 0;
    while (i < s.size() && n < max) {
      int d = win::detail::hex_value(s[i]);
      if (d < 0) break;
      v = v * 16 + unsigned(d);
      ++i, ++n;
    }
    return n >= min;
  }
  bool quoted(std::u16string& out) {
    out.clear();
    if (!eat('"')) return false;
    std::size_t run = i;
    // Converts the plain bytes since the last escape in one piece, so a multi-byte UTF-8 character
    // is never cut. Quotes and backslashes cannot occur inside such a character, whose bytes are
    // all 0x80 or above.
    auto flush = [&](std::size_t end) {
      std::u16string part;
      if (!win::try_utf8_to_utf16(s.substr(run, end - run), part)) return false;
      out += part;
      return true;
    };
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        if (!flush(i)) return false;
        ++i;
        return true;
      }
      if (c != '\\') {
        ++i;
        continue;
      }
      if (!flush(i)) return false;
      ++i;
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '\\':
          out += u'\\';
          break;
        case '"':
          out += u'"';
          break;
        case 'n':
          out += u'\n';
          break;
        case 'r':
          out += u'\r';
          break;
        case 't':
          out += u'\t';
          break;
        case '0':
          out += u'\0';
          break;
        case 'u': {
          unsigned v;
          if (!hex(v, 4, 4)) return false;
          // The unit is appended as it is, without pairing checks, which is how lone surrogates
          // come back from the file.
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          return false;
      }
      // The next plain run starts right after the escape.
      run = i;
    }
    return false;
  }
};

}  // namespace

namespace {

bool parse_store(std::string_view text, Store& st) {
  // One bad line rejects the whole text and leaves st partly filled, so load parses into a fresh
  // Store and not into the cache.
  st = Store{};
  Key* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Searching from the right lets a key name contain a closing bracket itself.
      std::size_t close = line.rfind(']');
      if (close == std::string_view::npos || close == 0) return false;
      std::u16string full;
      if (!win::try_utf8_to_utf16(line.substr(1, close - 1), full)) return false;
      std::size_t cut = full.find(u'\\');
      // Without a backslash, cut is npos and the whole header is the root name. For HKCU\Soft\App
      // the root number is 1 and the parts are Soft and App.
      std::u16string_view root_name = std::u16string_view(full).substr(0, cut);
      int root = -1;
      for (int r = 0; r < kRoots; ++r)
        if (win::iequals(root_name, kRootNames[r]) || win::iequals(root_name, kRootShort[r]))
          root = r;
      if (root < 0) return false;
      current = &st.roots[root];
      if (cut != std::u16string::npos) {
        std::vector<std::u16string> parts;
        if (!split_path(full.c_str() + cut + 1, parts)) return false;
        for (auto& p : parts) {
          // Missing keys are created on the way down, so a child's header may come before its
          // parent's. A repeated header goes on filling the same key.
          Key* c = current->child(p);
          if (!c) {
            auto k = std::make_unique<Key>(p);
            c = k.get();
            current->children.emplace(win::fold_case(p), std::move(k));
          }
          current = c;
        }
      }
      continue;
    }
    // A value line needs a header before it.
    if (!current) return false;
    Parser p{line};
    Value v;
    if (!p.eat('@') && !p.quoted(v.name)) return false;
    if (!p.eat('=')) return false;
    if (p.i < line.size() && line[p.i] == '"') {
      std::u16string text16;
      if (!p.quoted(text16)) return false;
      v.type = REG_SZ;
      v.data.resize(text16.size() * 2);
      if (!text16.empty()) std::memcpy(v.data.data(), text16.data(), v.data.size());
    } else if (p.eat("dword:")) {
      unsigned d;
      if (!p.hex(d, 8, 8)) return false;
      v.type = REG_DWORD;
      uint32_t d32 = d;
      v.data.resize(4);
      std::memcpy(v.data.data(), &d32, 4);
    } else if (p.eat("hex")) {
      v.type = REG_BINARY;
      if (p.eat('(')) {
        unsigned t;
        if (!p.hex(t, 1, 8) || !p.eat(')')) return false;
        v.type = t;
      }
      if (!p.eat(':')) return false;
      while (p.i < line.size()) {
        unsigned b;
        if (!p.hex(b, 2, 2)) return false;
        v.data.push_back(static_cast<uint8_t>(b));
        if (p.i < line.size() && !p.eat(',')) return false;
      }
    } else {
      return false;
    }
    // Anything left over after the value makes the line invalid.
    if (p.i != line.size()) return false;
    // For a repeated name the later line wins but keeps the earlier one's place in the order.
    if (Value* old = current->value(v.name))
      *old = std::move(v);
    else
      current->values.push_back(std::move(v));
  }
  return true;
}

// ---- the file ----

struct Stamp {
  // A default stamp stands for a missing file, so a cached empty store remains valid for as long
  // as the file does not exist.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  // Device and inode reveal a replaced file; size and times reveal one changed in place. Both
  // times are compared down to the nanosecond.
  bool operator==(const Stamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

Stamp stamp_of(const struct stat& st) {
  Stamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

bool make_parents(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  // A path without a folder, or directly below the root folder, has nothing to create.
  if (cut == std::string::npos || cut == 0) return true;
  std::string dir = path.substr(0, cut);
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Works upwards first: for /a/b/c.reg with neither folder present, /a is made before /a/b.
  // EEXIST counts as success, since another process may create the folder between the test and
  // mkdir.
  if (!make_parents(dir)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The process-wide state, all of it used under the mutex. The mutex is recursive because registry
// calls made inside a transaction lock it again on the same thread.
struct State {
  std::recursive_mutex mutex;
  std::string cached_path;
  bool cached = false;
  Stamp stamp;
  // A copy of the file's content while cached is true and no transaction has changed it. During a
  // transaction it can run ahead of the file, which dirty records.
  Store store;
  // The transaction of the thread that holds `mutex`, if any.
  int depth = 0;
  int lock_fd = -1;
  std::string txn_path;
  LONG txn_status = ERROR_SUCCESS;
  bool dirty = false;
  // The content that rollback returns to: the store as it was when the outermost transaction
  // began, or at its last successful commit that saved.
  Store snapshot;
};

State& state() {
  static auto* s = new State;
  return *s;
}

LONG lock_file(const std::string& path, bool exclusive, int& fd) {
  fd = -1;
  if (!make_parents(path)) return ERROR_PATH_NOT_FOUND;
  // The lock sits on a file of its own, which save does not touch, so processes go on meeting at
  // the same lock while the registry file is rewritten. On success the caller owns fd and must
  // hand it to unlock_file.
  std::string lock_path = path + ".lock";
  fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    // A signal can interrupt the wait, which then starts again.
    if (errno == EINTR) continue;
    ::close(fd);
    fd = -1;
    return ERROR_LOCK_VIOLATION;
  }
  return ERROR_SUCCESS;
}

void unlock_file(int fd) {
  if (fd >= 0) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

// Brings the cache up to date with the file (the caller holds the file lock).
LONG load(State& s, const std::string& path) {
  struct stat st;
  Stamp now;
  if (::stat(path.c_str(), &st) == 0) {
    now = stamp_of(st);
  } else if (errno != ENOENT) {
    return ERROR_CANTREAD;
  }
  // An unchanged stamp for the same path spares reading and parsing. The path matters because
  // registry_file can give another answer when the environment changes.
  if (s.cached && s.cached_path == path && s.stamp == now) return ERROR_SUCCESS;
  // Filled apart from the cache, so a read or parse error leaves the cached store and its stamp
  // untouched. If the file does not exist, fresh stays empty and becomes the cache.
  Store fresh;
  if (now.exists) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ERROR_CANTREAD;
    std::string text;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return ERROR_CANTREAD;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!parse_store(text, fresh)) return ERROR_BADDB;
  }
  s.store = std::move(fresh);
  s.cached = true;
  s.cached_path = path;
  s.stamp = now;
  return ERROR_SUCCESS;
}

// Writes the store through the whole-file writer: a failure leaves the file as it was.
LONG save(State& s, const std::string& path, const Store& st) {
  std::string text = serialize(st);
  if (!make_parents(path)) return ERROR_CANTWRITE;
  if (!filewrite::write_file(path, text)) {
    // After a failed write the cache is no longer relied on, and the next load reads the file
    // again.
    s.cached = false;
    return ERROR_CANTWRITE;
  }
  struct stat stt;
  // Taking the stamp of the file just written keeps the next load from treating this process's own
  // change as a foreign one. The caller must see to it that s.store matches what was written.
  if (::stat(path.c_str(), &stt) == 0) {
    s.stamp = stamp_of(stt);
    s.cached_path = path;
    s.cached = true;
  } else {
    s.cached = false;
  }
  return ERROR_SUCCESS;
}

// Runs f(store, changed) under the lock; saves when f succeeded and changed something.
template <class F>
LONG with_store(bool write, F&& f) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  // A depth above zero means this very thread runs a transaction, as other threads wait at the
  // guard above. The file is already locked and loaded, so f works on the cached store, and the
  // change is only marked dirty for a later save.
  if (s.depth > 0) {
    if (s.txn_status != ERROR_SUCCESS) return s.txn_status;
    bool changed = false;
    LONG r = f(s.store, changed);
    if (changed) s.dirty = true;
    return r;
  }
  std::string path = win::registry_file();
  if (!write) {
    // Reading a registry that does not exist creates nothing (no folder, no lock file).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      Store empty;
      bool changed = false;
      // The lookup runs on an empty tree, so a root can still be opened while any subkey is
      // reported as missing.
      return f(empty, changed);
    }
  }
  int fd;
  // Readers share the file lock between processes; a writer has it alone.
  LONG r = lock_file(path, write, fd);
  if (r != ERROR_SUCCESS) return r;
  r = load(s, path);
  if (r == ERROR_SUCCESS) {
    if (!write) {
      bool changed = false;
      r = f(s.store, changed);
    } else {
      // The change is made on a copy, so a failing f or a failed save leaves the cached store as
      // it was.
      Store work;
      try {
        work = s.store;
      } catch (const std::bad_alloc&) {
        unlock_file(fd);
        return ERROR_OUTOFMEMORY;
      }
      bool changed = false;
      r = f(work, changed);
      if (r == ERROR_SUCCESS && changed) {
        LONG w = save(s, path, work);
        // save has already stamped the cache as current, so the new tree has to replace the old
        // one here, before the locks are released.
        if (w == ERROR_SUCCESS)
          s.store = std::move(work);
        else
          r = w;
      }
    }
  }
  unlock_file(fd);
  return r;
}

LONG copy_text_out(std::u16string_view name, LPWSTR out, DWORD* cch) {
  if (!cch) return ERROR_INVALID_PARAMETER;
  // The buffer must also hold the NUL, yet the reported length leaves it out. For "AB" a count of
  // 2 is too small: the call returns ERROR_MORE_DATA with 2, and the caller needs room for 3.
  if (!out || *cch < name.size() + 1) {
    *cch = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  if (!name.empty()) std::memcpy(out, name.data(), name.size() * 2);
  out[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Size and bytes of a value as RegQueryValueExW gives it.
std::vector<uint8_t> external_data(const Value& v) {
  std::vector<uint8_t> d = v.data;
  // Gives strings back the NUL that RegSetValueExW removed: "Hi" is stored as 4 bytes and reported
  // as 6.
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) d.insert(d.end(), {0, 0});
  return d;
}

LONG copy_data_out(const std::vector<uint8_t>& d, BYTE* data, DWORD* cb) {
  if (data && !cb) return ERROR_INVALID_PARAMETER;
  // With neither pointer given, the call only tests that the value exists. With cb alone it
  // reports the size, and a buffer that is too small gets the needed size and ERROR_MORE_DATA.
  if (!cb) return ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(d.size());
  if (!data) {
    *cb = need;
    return ERROR_SUCCESS;
  }
  if (*cb < need) {
    *cb = need;
    return ERROR_MORE_DATA;
  }
  if (need) std::memcpy(data, d.data(), need);
  *cb = need;
  return ERROR_SUCCESS;
}

LONG resolve(HKEY k, const char16_t* sub, int& root, std::vector<std::u16string>& path) {
  if (!resolve_handle(k, root, path)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> more;
  if (!split_path(sub, more)) return ERROR_INVALID_PARAMETER;
  // The subkey extends the handle's own path: a handle on A with "B\C" leads to A, B, C.
  path.insert(path.end(), std::make_move_iterator(more.begin()),
              std::make_move_iterator(more.end()));
  return ERROR_SUCCESS;
}

bool to16(const char* s, std::u16string& out, bool& is_null) {
  // Null is reported apart from an empty string, so the UTF-8 calls can pass null on as null.
  is_null = s == nullptr;
  if (!s) return true;
  return win::try_utf8_to_utf16(s, out);
}

}  // namespace

// ---- UTF-16 API ----

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR sub, DWORD, LPWSTR, DWORD, REGSAM, void*, PHKEY out,
                     DWORD* disp) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  std::size_t fixed = path.size();  // the handle's own key must still exist
  std::vector<std::u16string> more;
  if (!split_path(sub, more)) return ERROR_INVALID_PARAMETER;
  path.insert(path.end(), more.begin(), more.end());
  bool created = false;
  LONG r = with_store(true, [&](Store& st, bool& changed) {
    Key* k = &st.roots[root];
    for (std::size_t i = 0; i < path.size(); ++i) {
      Key* c = k->child(path[i]);
      if (!c) {
        // Parts that come from the handle are never created anew. With a handle path of two parts
        // and "X\Y", parts 0 and 1 must exist and only 2 and 3 may be added.
        if (i < fixed) return ERROR_KEY_DELETED;
        auto nk = std::make_unique<Key>(path[i]);
        c = nk.get();
        k->children.emplace(win::fold_case(path[i]), std::move(nk));
        created = changed = true;
      }
      // The new handle takes over the stored spelling, whatever case the caller used.
      path[i] = c->name;
      k = c;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (disp) *disp = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return new_handle(root, std::move(path), out);
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR sub, PHKEY out) {
  return RegCreateKeyExW(hKey, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
}

// Opens a key only if it exists. The options and the access mask are accepted but have no effect.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR sub, DWORD, REGSAM, PHKEY out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  int root;
  std::vector<std::u16string> path;
  LONG r = resolve(hKey, sub, root, path);
  if (r != ERROR_SUCCESS) return r;
  r = with_store(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Keep the stored case of each name in the handle.
    Key* cur = &st.roots[root];
    for (auto& p : path) {
      cur = cur->child(p);
      p = cur->name;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  return new_handle(root, std::move(path), out);
}

LONG RegOpenKeyW(HKEY hKey, LPCWSTR sub, PHKEY out) {
  return RegOpenKeyExW(hKey, sub, 0, KEY_ALL_ACCESS, out);
}

LONG RegCloseKey(HKEY hKey) {
  // The predefined roots are not objects, so closing one does nothing and succeeds.
  if (root_index(hKey) >= 0) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    // Erasing under the lock decides who owns the handle: of two threads closing it, one gets here
    // first and deletes it, and the other receives an error.
    if (!hKey || !handles().erase(hKey)) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cb) {
  if (!data && cb) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && cb != 4) return ERROR_INVALID_PARAMETER;
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  Value v;
  v.name = name ? std::u16string(name) : std::u16string();
  v.type = type;
  if (cb) v.data.assign(data, data + cb);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Strings are stored in whole units without one final NUL: the bytes 41 00 00 00 become 41 00.
    // Text passed without a NUL is stored the same way.
    v.data.resize(v.data.size() & ~std::size_t(1));
    if (v.data.size() >= 2 && v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0)
      v.data.resize(v.data.size() - 2);
  }
  return with_store(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    // Overwriting keeps the value's place in the order and the case of its first name.
    if (Value* old = k->value(v.name)) {
      old->type = v.type;
      old->data = std::move(v.data);
    } else {
      k->values.push_back(std::move(v));
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueW(HKEY hKey, LPCWSTR sub, DWORD type, LPCWSTR data, DWORD) {
  // The length argument is ignored; the text is measured up to its NUL below.
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY k;
  LONG r = RegCreateKeyW(hKey, sub, &k);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                     static_cast<DWORD>((win::u16len(data) + 1) * 2));
  RegCloseKey(k);
  return r;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* cb) {
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  // A null name means the default value, just like an empty one.
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  return with_store(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    Value* v = k->value(n);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The type is set even when the buffer below turns out to be too small.
    if (type) *type = v->type;
    return copy_data_out(external_data(*v), data, cb);
  });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR name) {
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  return with_store(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    for (auto it = k->values.begin(); it != k->values.end(); ++it)
      if (win::iequals(it->name, n)) {
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace {
LONG delete_key(HKEY hKey, LPCWSTR sub, bool tree) {
  int root;
  std::vector<std::u16string> path;
  LONG r = resolve(hKey, sub, root, path);
  if (r != ERROR_SUCCESS) return r;
  bool self = !sub || !*sub;
  if (!tree && self) return ERROR_INVALID_PARAMETER;
  return with_store(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    if (tree && self) {
      // Without a subkey name, the tree deletion empties the key but keeps it. Emptying a key that
      // is already empty is no change, which avoids rewriting the file.
      changed = !k->children.empty() || !k->values.empty();
      k->children.clear();
      k->values.clear();
      return ERROR_SUCCESS;
    }
    // Reached when sub holds nothing but backslashes under a root handle: it is not empty, yet
    // split_path adds no part.
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root
    if (!tree && !k->children.empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> parent_path(path.begin(), path.end() - 1);
    // The parent must exist, because the walk down the full path has just succeeded.
    Key* parent = walk(st, root, parent_path);
    parent->children.erase(win::fold_case(path.back()));
    changed = true;
    return ERROR_SUCCESS;
  });
}
}  // namespace

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR sub) { return delete_key(hKey, sub, false); }
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR sub) { return delete_key(hKey, sub, true); }

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cch, DWORD*, LPWSTR cls,
                   DWORD* cchClass, FILETIME* ft) {
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  if (!cch) return ERROR_INVALID_PARAMETER;
  return with_store(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    // The index counts in order of the folded names at this moment. Adding or deleting a key
    // between calls shifts the positions after it.
    if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->children.begin();
    std::advance(it, index);
    // Keys store neither a class nor a write time, so the class is reported as empty and the time
    // as zero.
    if (cls && cchClass && *cchClass) cls[0] = 0;
    if (cchClass) *cchClass = 0;
    if (ft) *ft = FILETIME{0, 0};
    return copy_text_out(it->second->name, name, cch);
  });
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, DWORD* type,
                   BYTE* data, DWORD* cb) {
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  if (!cchName) return ERROR_INVALID_PARAMETER;
  return with_store(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    LONG r = copy_text_out(v.name, name, cchName);
    // If the name does not fit, type, data and data size are left untouched.
    if (r != ERROR_SUCCESS) return r;
    if (type) *type = v.type;
    return copy_data_out(external_data(v), data, cb);
  });
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, DWORD* cchClass, DWORD*, DWORD* subkeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* security, FILETIME* ft) {
  int root;
  std::vector<std::u16string> path;
  if (!resolve_handle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  return with_store(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    if (cls && cchClass && *cchClass) cls[0] = 0;
    if (cchClass) *cchClass = 0;
    DWORD msk = 0, mvn = 0, mvl = 0;
    for (auto& [f, c] : k->children) msk = std::max<DWORD>(msk, static_cast<DWORD>(c->name.size()));
    for (auto& v : k->values) {
      mvn = std::max<DWORD>(mvn, static_cast<DWORD>(v.name.size()));
      // Measured on the external form, so string sizes include the NUL, whereas the name lengths
      // above do not.
      mvl = std::max<DWORD>(mvl, static_cast<DWORD>(external_data(v).size()));
    }
    if (subkeys) *subkeys = static_cast<DWORD>(k->children.size());
    if (maxSubKeyLen) *maxSubKeyLen = msk;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(k->values.size());
    if (maxValueNameLen) *maxValueNameLen = mvn;
    if (maxValueLen) *maxValueLen = mvl;
    if (security) *security = 0;
    if (ft) *ft = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

// ---- UTF-8 API ----

#define QX_TO16(var, src)                                                   \
  std::u16string var##_s;                                                   \
  bool var##_null;                                                          \
  if (!to16(src, var##_s, var##_null)) return ERROR_NO_UNICODE_TRANSLATION; \
  const char16_t* var = var##_null ? nullptr : var##_s.c_str()

LONG RegCreateKeyExA(HKEY hKey, LPCSTR sub, DWORD r, LPSTR, DWORD o, REGSAM sam, void* sa,
                     PHKEY out, DWORD* disp) {
  // The macro declares s, which is null when sub is null, and returns ERROR_NO_UNICODE_TRANSLATION
  // from this function for invalid UTF-8. s points into a local string and is valid until the
  // function returns.
  QX_TO16(s, sub);
  return RegCreateKeyExW(hKey, s, r, nullptr, o, sam, sa, out, disp);
}
LONG RegOpenKeyExA(HKEY hKey, LPCSTR sub, DWORD o, REGSAM sam, PHKEY out) {
  QX_TO16(s, sub);
  return RegOpenKeyExW(hKey, s, o, sam, out);
}
LONG RegSetValueExA(HKEY hKey, LPCSTR name, DWORD r, DWORD type, const BYTE* data, DWORD cb) {
  QX_TO16(n, name);
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data) {
    std::string_view text(reinterpret_cast<const char*>(data), cb);
    // One NUL is taken off and one put back, so the caller may count it or not: "abc" with cb 3 or
    // 4 is passed on as 8 bytes.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::u16string wide;
    if (!win::try_utf8_to_utf16(text, wide)) return ERROR_NO_UNICODE_TRANSLATION;
    wide.push_back(0);
    return RegSetValueExW(hKey, n, r, type, reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * 2));
  }
  return RegSetValueExW(hKey, n, r, type, data, cb);
}
LONG RegQueryValueExA(HKEY hKey, LPCSTR name, DWORD* r, DWORD* type, BYTE* data, DWORD* cb) {
  QX_TO16(n, name);
  DWORD t = 0, size = 0;
  // The first call gets the size and the second the data. The caller's buffer is not used yet,
  // since its size counts UTF-8 bytes.
  LONG rc = RegQueryValueExW(hKey, n, r, &t, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = t;
  std::vector<uint8_t> raw(size);
  rc = RegQueryValueExW(hKey, n, r, &t, raw.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  raw.resize(size);
  if (t == REG_SZ || t == REG_EXPAND_SZ) {
    std::u16string wide(raw.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), raw.data(), wide.size() * 2);
    // The NUL is removed before conversion and added again afterwards, so the reported size
    // includes it: "Hi" takes 6 bytes in UTF-16 and 3 here.
    if (!wide.empty() && wide.back() == 0) wide.pop_back();
    std::string narrow;
    if (!win::try_utf16_to_utf8(wide, narrow)) return ERROR_NO_UNICODE_TRANSLATION;
    raw.assign(narrow.begin(), narrow.end());
    raw.push_back(0);
  }
  return copy_data_out(raw, data, cb);
}
LONG RegDeleteValueA(HKEY hKey, LPCSTR name) {
  QX_TO16(n, name);
  return RegDeleteValueW(hKey, n);
}
LONG RegDeleteKeyA(HKEY hKey, LPCSTR sub) {
  QX_TO16(s, sub);
  return RegDeleteKeyW(hKey, s);
}
LONG RegDeleteTreeA(HKEY hKey, LPCSTR sub) {
  QX_TO16(s, sub);
  return RegDeleteTreeW(hKey, s);
}
LONG RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, DWORD* cch, DWORD* r, LPSTR cls,
                   DWORD* cchClass, FILETIME* ft) {
  if (!cch) return ERROR_INVALID_PARAMETER;
  // Large enough for any valid key name, which has at most 255 units.
  char16_t buf[256];
  DWORD n = 256;
  LONG rc = RegEnumKeyExW(hKey, index, buf, &n, r, nullptr, nullptr, ft);
  if (rc != ERROR_SUCCESS) return rc;
  if (cls && cchClass && *cchClass) cls[0] = 0;
  if (cchClass) *cchClass = 0;
  std::string narrow = win::utf16_to_utf8(std::u16string_view(buf, n));
  // Counted in UTF-8 bytes, which can be more than the UTF-16 units of the same name.
  if (!name || *cch < narrow.size() + 1) {
    *cch = static_cast<DWORD>(narrow.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, narrow.c_str(), narrow.size() + 1);
  *cch = static_cast<DWORD>(narrow.size());
  return ERROR_SUCCESS;
}
#undef QX_TO16

// ---- helpers ----

namespace win {

std::string registry_file() {
  // The first non-empty setting wins: the explicit file, then the data folder if it is an absolute
  // path, then the home folder from the environment or the user database, and at last the current
  // folder.
  if (const char* e = std::getenv("WIN_REGISTRY_FILE"); e && *e) return e;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
    return std::string(x) + "/xmlfamily/registry.reg";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = ".";
  }
  return home + "/.local/share/xmlfamily/registry.reg";
}

RegistryTransaction::RegistryTransaction() : status_(ERROR_SUCCESS) {
  State& s = state();
  s.mutex.lock();  // held until the destructor
  // A nested transaction takes over the outer one's status and does no locking or loading of its
  // own.
  if (s.depth++ > 0) {
    status_ = s.txn_status;
    return;
  }
  s.txn_path = registry_file();
  s.dirty = false;
  int fd;
  // The lock is exclusive from the start, so no other process can change the file between this
  // load and the final save.
  LONG r = lock_file(s.txn_path, true, fd);
  s.lock_fd = fd;
  if (r == ERROR_SUCCESS) r = load(s, s.txn_path);
  if (r == ERROR_SUCCESS) {
    try {
      s.snapshot = s.store;
    } catch (const std::bad_alloc&) {
      r = ERROR_OUTOFMEMORY;
    }
  }
  s.txn_status = r;
  status_ = r;
}

LONG RegistryTransaction::commit() {
  State& s = state();
  // A transaction that failed to start reports the same error here, and with_store returns it for
  // every call made meanwhile.
  if (s.txn_status != ERROR_SUCCESS) return s.txn_status;
  if (!s.dirty) return ERROR_SUCCESS;
  LONG r = save(s, s.txn_path, s.store);
  if (r == ERROR_SUCCESS) {
    s.dirty = false;
    // Moves the rollback point forward, so a later rollback keeps what was committed. The whole
    // store is written at any depth, including changes made by an outer transaction.
    s.snapshot = s.store;
  }
  return r;
}

void RegistryTransaction::rollback() {
  State& s = state();
  if (s.txn_status != ERROR_SUCCESS) return;
  // The snapshot belongs to the outermost transaction, so a rollback in a nested one also drops
  // the outer one's unsaved changes.
  s.store = s.snapshot;
  s.dirty = false;
}

RegistryTransaction::~RegistryTransaction() {
  State& s = state();
  if (--s.depth == 0) {
    // Changes still pending are saved when the outermost transaction ends. A caller that wants to
    // discard them has to call rollback first.
    if (s.txn_status == ERROR_SUCCESS && s.dirty) {
      if (save(s, s.txn_path, s.store) != ERROR_SUCCESS) s.cached = false;  // reread next time
    }
    s.dirty = false;
    s.snapshot = Store{};
    unlock_file(s.lock_fd);
    s.lock_fd = -1;
    s.txn_status = ERROR_SUCCESS;
  }
  // Pairs with the lock in the constructor, so the object must be destroyed on the thread that
  // created it.
  s.mutex.unlock();
}

namespace {
LONG open_path(HKEY root, std::u16string_view path, bool create, HKEY& k) {
  // The view need not end in a NUL, which the calls below require.
  std::u16string p(path);
  k = nullptr;
  return create
             ? RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)
             : RegOpenKeyExW(root, p.c_str(), 0, KEY_READ, &k);
}
HKEY open_path(HKEY root, std::u16string_view path, bool create) {
  HKEY k;
  return open_path(root, path, create, k) == ERROR_SUCCESS ? k : nullptr;
}
}  // namespace

std::optional<std::u16string> reg_get_string(HKEY root, std::u16string_view path,
                                             std::u16string_view name) {
  HKEY k = open_path(root, path, false);
  if (!k) return std::nullopt;
  std::u16string n(name);
  DWORD type = 0, size = 0;
  std::optional<std::u16string> out;
  if (RegQueryValueExW(k, n.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::u16string buf(size / 2, u'\0');
    if (RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &size) == ERROR_SUCCESS) {
      buf.resize(size / 2);
      // The size includes the NUL: "Hi" reports 6 bytes, fills 3 units, and loses the last one
      // here.
      if (!buf.empty() && buf.back() == 0) buf.pop_back();
      out = std::move(buf);
    }
  }
  RegCloseKey(k);
  return out;
}

std::optional<DWORD> reg_get_dword(HKEY root, std::u16string_view path, std::u16string_view name) {
  HKEY k = open_path(root, path, false);
  if (!k) return std::nullopt;
  std::u16string n(name);
  DWORD type = 0, value = 0, size = 4;
  std::optional<DWORD> out;
  // Data longer than 4 bytes fails with ERROR_MORE_DATA; shorter data or another type is caught by
  // the checks that follow.
  if (RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == 4)
    out = value;
  RegCloseKey(k);
  return out;
}

LONG reg_set_string(HKEY root, std::u16string_view path, std::u16string_view name,
                    std::u16string_view value) {
  HKEY k;
  // Creates the key and any missing parents.
  LONG opened = open_path(root, path, true, k);
  if (opened != ERROR_SUCCESS) return opened;
  std::u16string n(name), v(value);
  LONG r = RegSetValueExW(k, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return r;
}

LONG reg_set_dword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value) {
  HKEY k;
  LONG opened = open_path(root, path, true, k);
  if (opened != ERROR_SUCCESS) return opened;
  std::u16string n(name);
  LONG r = RegSetValueExW(k, n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
  return r;
}

bool reg_key_exists(HKEY root, std::u16string_view path) {
  HKEY k = open_path(root, path, false);
  if (!k) return false;
  RegCloseKey(k);
  return true;
}

std::vector<std::u16string> reg_subkeys(HKEY root, std::u16string_view path) {
  std::vector<std::u16string> out;
  HKEY k = open_path(root, path, false);
  if (!k) return out;
  for (DWORD i = 0;; ++i) {
    char16_t buf[256];
    // Has to be reset for each call, which overwrites it with the length of the name returned.
    DWORD n = 256;
    // Any error ends the list, not just the one for running out of keys, so the result may be only
    // part of it.
    if (RegEnumKeyExW(k, i, buf, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(buf, n);
  }
  RegCloseKey(k);
  return out;
}

}  // namespace win
