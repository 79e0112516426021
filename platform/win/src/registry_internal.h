// The registry's tree, open handles, text format and file, shared by its source files.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"
#include "win/utf.h"

// Internal to the library: nothing here is exported.
#pragma GCC visibility push(hidden)

struct HKEY__ {
  // Index into Store::roots. Together with the key names in path it identifies a key without
  // pointing into the tree, so the handle does not dangle when load replaces the store.
  int root;
  std::vector<std::u16string> path;
};

namespace win::reg_detail {

// ---- the tree ----

struct Value {
  std::u16string name;
  DWORD type;
  std::vector<uint8_t> data;  // REG_SZ / REG_EXPAND_SZ: UTF-16 units without the final NUL
};

struct Key {
  std::u16string name;
  std::map<std::u16string, std::unique_ptr<Key>> children;  // by folded name
  std::vector<Value> values;

  Key() = default;
  explicit Key(std::u16string n) : name(std::move(n)) {}
  // Copies and destruction walk the tree with a work list: a key path's depth comes from the
  // registry file.
  Key(const Key& o) : name(o.name), values(o.values) {
    // Each entry pairs a source key with a copy whose name and values are already filled in; only
    // its children are still to be made.
    std::vector<std::pair<const Key*, Key*>> work{{&o, this}};
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      for (auto& [k, c] : from->children) {
        auto copy = std::make_unique<Key>(c->name);
        copy->values = c->values;
        // The raw pointer stays valid after the next line, since moving the unique_ptr into the
        // map does not move the Key.
        work.emplace_back(c.get(), copy.get());
        to->children.emplace(k, std::move(copy));
      }
    }
  }
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;
  // Every key popped from the list gives up its children before it is destroyed, so its own
  // destructor finds nothing to walk and a deep chain cannot exhaust the stack.
  ~Key() {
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
      // Copying before swapping leaves this key unchanged if the copy throws; the old contents die
      // with the local.
      Key copy(o);
      std::swap(name, copy.name);
      std::swap(children, copy.children);
      std::swap(values, copy.values);
    }
    return *this;
  }

  // Folds the name the same way as the map keys, so lookup ignores case. Returns null when there
  // is no such child.
  Key* child(std::u16string_view n) {
    auto it = children.find(win::FoldCase(n));
    return it == children.end() ? nullptr : it->second.get();
  }
  // The returned pointer is good only until values next grows or shrinks. An empty name finds the
  // default value, which the text format writes as "@".
  Value* value(std::u16string_view n) {
    for (auto& v : values)
      if (win::IEquals(v.name, n)) return &v;
    return nullptr;
  }
};

constexpr int kRoots = 4;

struct Store {
  Key roots[kRoots];
};

// Maps the predefined handles 0x80000000 to 0x80000003 to 0 to 3, so 0x80000002 gives 2. Anything
// else gives -1 and has to be looked up as an opened handle.
inline int RootIndex(HKEY k) {
  auto v = reinterpret_cast<ULONG_PTR>(k);
  if (v >= 0x80000000u && v <= 0x80000003u) return static_cast<int>(v - 0x80000000u);
  return -1;
}

// ---- open handles ----

extern std::mutex g_handles_mutex;
std::set<HKEY>& handles();
bool ResolveHandle(HKEY k, int& root, std::vector<std::u16string>& path);
LONG NewHandle(int root, std::vector<std::u16string> path, PHKEY out);

// ---- names ----

bool SplitPath(const char16_t* sub, std::vector<std::u16string>& out);
Key* walk(Store& st, int root, const std::vector<std::u16string>& path);

// ---- text format ----

std::string serialize(const Store& st);
bool ParseStore(std::string_view text, Store& st);

// ---- the file ----

struct Stamp {
  // A default Stamp, with exists false, stands for a missing file and equals another such stamp.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  // The change time also catches a rewrite that keeps the size and sets the old modification time
  // back.
  timespec mtime{}, ctime{};
  bool operator==(const Stamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct State {
  // Recursive, so the thread holding it can lock it again without deadlocking.
  std::recursive_mutex mutex;
  std::string cached_path;
  bool cached = false;
  // Describes the file at cached_path that store was read from; it means something only while
  // cached is true.
  Stamp stamp;
  Store store;
  // The transaction of the thread that holds `mutex`, if any.
  int depth = 0;
  // -1 means no descriptor, the value LockFile sets on failure and UnlockFile ignores.
  int lock_fd = -1;
  std::string txn_path;
  LONG txn_status = ERROR_SUCCESS;
  bool dirty = false;
  Store snapshot;
};

State& state();
LONG LockFile(const std::string& path, bool exclusive, int& fd);
void UnlockFile(int fd);
LONG load(State& s, const std::string& path);
LONG save(State& s, const std::string& path, const Store& st);

}  // namespace win::reg_detail

#pragma GCC visibility pop
