// The registry functions (UTF-16 and UTF-8) and the C++ helpers over them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "registry_internal.h"

using namespace win::reg_detail;

namespace {

// Runs f(store, changed) under the lock; saves when f succeeded and changed something.
template <class F>
LONG WithStore(bool write, F&& f) {
  // Inside a transaction (depth above 0) f works straight on the shared in-memory store. Otherwise
  // the call locks the registry file, loads it, runs f and, for a write, saves before the file
  // lock is released, so another process that takes the same lock cannot slip a change in between
  // load and save.
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  if (s.depth > 0) {
    // A transaction that already holds an error makes each later call return that error without
    // running f.
    if (s.txn_status != ERROR_SUCCESS) return s.txn_status;
    bool changed = false;
    LONG r = f(s.store, changed);
    // Nothing is saved here; the change is only recorded. It depends on changed alone, not on r,
    // because f has already altered the shared store even if it then failed.
    if (changed) s.dirty = true;
    return r;
  }
  std::string path = win::RegistryFile();
  if (!write) {
    // Reading a registry that does not exist creates nothing (no folder, no lock file).
    struct stat st;
    // Only ENOENT counts as an empty registry. Other stat failures go on to LockFile and load,
    // which report their own errors.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      Store empty;
      bool changed = false;
      return f(empty, changed);
    }
  }
  int fd;
  LONG r = LockFile(path, write, fd);
  if (r != ERROR_SUCCESS) return r;
  r = load(s, path);
  if (r == ERROR_SUCCESS) {
    if (!write) {
      bool changed = false;
      r = f(s.store, changed);
    } else {
      // A write runs on a copy, so if f or the save fails, s.store still matches what was loaded.
      Store work;
      try {
        work = s.store;
      } catch (const std::bad_alloc&) {
        // Copying the store can run out of memory, and the file lock has to be released on this
        // way out too.
        UnlockFile(fd);
        return ERROR_OUTOFMEMORY;
      }
      bool changed = false;
      r = f(work, changed);
      if (r == ERROR_SUCCESS && changed) {
        // Save comes before the move: memory takes the new content only once the file has it, and
        // a failed save becomes the result of the whole call.
        LONG w = save(s, path, work);
        if (w == ERROR_SUCCESS)
          s.store = std::move(work);
        else
          r = w;
      }
    }
  }
  UnlockFile(fd);
  return r;
}

// Lengths are in UTF-16 units, and the one written back never counts the terminator. The name
// "abc" needs *cch of at least 4 on entry and leaves 3, both on success and with ERROR_MORE_DATA,
// so a caller that allocates from the result must add one.
LONG CopyTextOut(std::u16string_view name, LPWSTR out, DWORD* cch) {
  if (!cch) return ERROR_INVALID_PARAMETER;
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
std::vector<uint8_t> ExternalData(const Value& v) {
  std::vector<uint8_t> d = v.data;
  // Strings are stored without a terminator, so two zero bytes are added on the way out: "ab" is
  // stored as 4 bytes and reported as 6.
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) d.insert(d.end(), {0, 0});
  return d;
}

// A null data pointer with cb given is a size query and succeeds; a buffer that is too small gets
// ERROR_MORE_DATA, the needed size and no partial data. With both pointers null there is nothing
// to report, which lets a caller ask only for the type or for existence.
LONG CopyDataOut(const std::vector<uint8_t>& d, BYTE* data, DWORD* cb) {
  if (data && !cb) return ERROR_INVALID_PARAMETER;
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

// Builds the full path from the root by putting the names in sub after the path held by the
// handle: a handle at {A} with a sub naming B and C gives {A, B, C}. This checks only the handle
// and the syntax; whether the key exists is decided later, inside WithStore.
LONG resolve(HKEY k, const char16_t* sub, int& root, std::vector<std::u16string>& path) {
  if (!ResolveHandle(k, root, path)) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> more;
  if (!SplitPath(sub, more)) return ERROR_INVALID_PARAMETER;
  path.insert(path.end(), std::make_move_iterator(more.begin()),
              std::make_move_iterator(more.end()));
  return ERROR_SUCCESS;
}

// Keeps null apart from the empty string: null succeeds with is_null set, so the UTF-16 function
// can be given null as well. False means that the text could not be converted.
bool to16(const char* s, std::u16string& out, bool& is_null) {
  is_null = s == nullptr;
  if (!s) return true;
  return win::TryUtf8ToUtf16(s, out);
}

}  // namespace

// ---- UTF-16 API ----

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR sub, DWORD, LPWSTR, DWORD, REGSAM, void*, PHKEY out,
                     DWORD* disp) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  // With a handle path of two names and a sub of two more, fixed is 2: a missing name at index 0
  // or 1 means the handle's key was deleted, while one at index 2 or 3 is created.
  std::size_t fixed = path.size();  // the handle's own key must still exist
  std::vector<std::u16string> more;
  if (!SplitPath(sub, more)) return ERROR_INVALID_PARAMETER;
  path.insert(path.end(), more.begin(), more.end());
  bool created = false;
  LONG r = WithStore(true, [&](Store& st, bool& changed) {
    Key* k = &st.roots[root];
    for (std::size_t i = 0; i < path.size(); ++i) {
      Key* c = k->child(path[i]);
      if (!c) {
        if (i < fixed) return ERROR_KEY_DELETED;
        auto nk = std::make_unique<Key>(path[i]);
        // The raw pointer is taken before nk is moved into the map; it stays valid because the
        // move transfers ownership without moving the Key itself.
        c = nk.get();
        k->children.emplace(win::FoldCase(path[i]), std::move(nk));
        created = changed = true;
      }
      // The handle takes the spelling already stored, which may differ in case from what the
      // caller passed.
      path[i] = c->name;
      k = c;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  // One new key anywhere along the path is enough to report REG_CREATED_NEW_KEY.
  if (disp) *disp = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  // A handle records a root and a path, not a Key pointer, so it survives the store being reloaded
  // or replaced. That is why the other functions walk the path again on each call.
  return NewHandle(root, std::move(path), out);
}

LONG RegCreateKeyW(HKEY hKey, LPCWSTR sub, PHKEY out) {
  return RegCreateKeyExW(hKey, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR sub, DWORD, REGSAM, PHKEY out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  int root;
  std::vector<std::u16string> path;
  LONG r = resolve(hKey, sub, root, path);
  if (r != ERROR_SUCCESS) return r;
  r = WithStore(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    // A missing key gives ERROR_FILE_NOT_FOUND here, whether the lost part belongs to sub or to
    // the handle's own path.
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Keep the stored case of each name in the handle.
    Key* cur = &st.roots[root];
    // The walk above has proved that each name exists, so child() is not tested for null in this
    // loop.
    for (auto& p : path) {
      cur = cur->child(p);
      p = cur->name;
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  return NewHandle(root, std::move(path), out);
}

LONG RegOpenKeyW(HKEY hKey, LPCWSTR sub, PHKEY out) {
  return RegOpenKeyExW(hKey, sub, 0, KEY_ALL_ACCESS, out);
}

LONG RegCloseKey(HKEY hKey) {
  // Predefined roots are not allocated, so closing one succeeds and does nothing.
  if (RootIndex(hKey) >= 0) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    // The erase decides who owns the handle: if two threads close the same one, only the thread
    // whose erase removed it goes on to delete it, and the other gets ERROR_INVALID_HANDLE.
    if (!hKey || !handles().erase(hKey)) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cb) {
  // Null data is accepted only with a zero size, which stores an empty value.
  if (!data && cb) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && cb != 4) return ERROR_INVALID_PARAMETER;
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  Value v;
  v.name = name ? std::u16string(name) : std::u16string();
  v.type = type;
  if (cb) v.data.assign(data, data + cb);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Strings are brought to whole UTF-16 units without their terminator: an odd last byte is
    // dropped, then one trailing zero unit if there is one. "ab" passed as 6 bytes with its
    // terminator, or as 4 without, is stored as the same 4 bytes. ExternalData adds the terminator
    // back.
    v.data.resize(v.data.size() & ~std::size_t(1));
    if (v.data.size() >= 2 && v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0)
      v.data.resize(v.data.size() - 2);
  }
  return WithStore(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    // An existing value keeps its place in the list and its stored name; only type and data are
    // replaced. A new one goes to the end, so the indexes used by RegEnumValueW stay as they were.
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

// Sets the unnamed value of the subkey, creating the key if needed. The last argument is ignored
// and the size is taken from the string itself: "ab" gives (2 + 1) * 2 = 6 bytes.
LONG RegSetValueW(HKEY hKey, LPCWSTR sub, DWORD type, LPCWSTR data, DWORD) {
  if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
  HKEY k;
  LONG r = RegCreateKeyW(hKey, sub, &k);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                     static_cast<DWORD>((win::U16Len(data) + 1) * 2));
  RegCloseKey(k);
  return r;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* cb) {
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  // A null name and an empty one both mean the key's unnamed value.
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  return WithStore(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    Value* v = k->value(n);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // The type is written before the data is copied, so the caller has it even when the buffer
    // turns out too small.
    if (type) *type = v->type;
    return CopyDataOut(ExternalData(*v), data, cb);
  });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR name) {
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
  return WithStore(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    for (auto it = k->values.begin(); it != k->values.end(); ++it)
      if (win::IEquals(it->name, n)) {
        // Erasing invalidates the iterator, so the function has to return here and not go on with
        // the loop.
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace {
// Shared by RegDeleteKeyW and RegDeleteTreeW. Handles open on a deleted key stay valid as handles,
// but since they hold only a path, calls that walk it find nothing until a key is created there
// again.
LONG DeleteKey(HKEY hKey, LPCWSTR sub, bool tree) {
  int root;
  std::vector<std::u16string> path;
  LONG r = resolve(hKey, sub, root, path);
  if (r != ERROR_SUCCESS) return r;
  bool self = !sub || !*sub;
  // Without tree, sub must name a key; a handle's own key cannot be deleted this way.
  if (!tree && self) return ERROR_INVALID_PARAMETER;
  return WithStore(true, [&](Store& st, bool& changed) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    if (tree && self) {
      // A tree delete without sub empties the key but keeps the key itself. changed is worked out
      // before the clearing, so emptying a key that is already empty does not cause a save.
      changed = !k->children.empty() || !k->values.empty();
      k->children.clear();
      k->values.clear();
      return ERROR_SUCCESS;
    }
    // A root has no parent to be erased from, and the code below needs at least one name in path.
    if (path.empty()) return ERROR_ACCESS_DENIED;  // a root
    // Only subkeys block a plain delete; values go away with their key.
    if (!tree && !k->children.empty()) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> parent_path(path.begin(), path.end() - 1);
    Key* parent = walk(st, root, parent_path);
    // children is indexed by case-folded name, so the last name is folded before the erase.
    // Dropping the entry frees the Key and, with it, the whole subtree. The parent must exist, as
    // the walk to k went through it.
    parent->children.erase(win::FoldCase(path.back()));
    changed = true;
    return ERROR_SUCCESS;
  });
}
}  // namespace

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR sub) { return DeleteKey(hKey, sub, false); }
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR sub) { return DeleteKey(hKey, sub, true); }

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cch, DWORD*, LPWSTR cls,
                   DWORD* cchClass, FILETIME* ft) {
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  if (!cch) return ERROR_INVALID_PARAMETER;
  return WithStore(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    // The index is a position in the current children, not a stable id, so a key created or
    // deleted between calls can shift the ones that follow.
    if (index >= k->children.size()) return ERROR_NO_MORE_ITEMS;
    auto it = k->children.begin();
    std::advance(it, index);
    // The class is reported as an empty string and the time as zero, even when the name then fails
    // to fit.
    if (cls && cchClass && *cchClass) cls[0] = 0;
    if (cchClass) *cchClass = 0;
    if (ft) *ft = FILETIME{0, 0};
    return CopyTextOut(it->second->name, name, cch);
  });
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, DWORD* cchName, DWORD*, DWORD* type,
                   BYTE* data, DWORD* cb) {
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  if (!cchName) return ERROR_INVALID_PARAMETER;
  return WithStore(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name is copied first: if it does not fit, type, data and cb stay untouched. If only the
    // data does not fit, the name and type have already been delivered along with ERROR_MORE_DATA.
    LONG r = CopyTextOut(v.name, name, cchName);
    if (r != ERROR_SUCCESS) return r;
    if (type) *type = v.type;
    return CopyDataOut(ExternalData(v), data, cb);
  });
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, DWORD* cchClass, DWORD*, DWORD* subkeys,
                      DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* security, FILETIME* ft) {
  int root;
  std::vector<std::u16string> path;
  if (!ResolveHandle(hKey, root, path)) return ERROR_INVALID_HANDLE;
  return WithStore(false, [&](Store& st, bool&) {
    Key* k = walk(st, root, path);
    if (!k) return ERROR_KEY_DELETED;
    if (cls && cchClass && *cchClass) cls[0] = 0;
    if (cchClass) *cchClass = 0;
    // The longest names are counted in UTF-16 units without a terminator, the longest value in
    // bytes with it. A longest subkey name of 3 therefore needs a buffer of 4 units, while a
    // string value "ab" counts as 6 bytes.
    DWORD msk = 0, mvn = 0, mvl = 0;
    for (auto& [f, c] : k->children) msk = std::max<DWORD>(msk, static_cast<DWORD>(c->name.size()));
    for (auto& v : k->values) {
      mvn = std::max<DWORD>(mvn, static_cast<DWORD>(v.name.size()));
      mvl = std::max<DWORD>(mvl, static_cast<DWORD>(ExternalData(v).size()));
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
  // The macro declares s and the local string s points into, so s is valid until this function
  // returns. It also returns ERROR_NO_UNICODE_TRANSLATION by itself when the text cannot be
  // converted.
  QX_TO16(s, sub);
  return RegCreateKeyExW(hKey, s, r, nullptr, o, sam, sa, out, disp);
}
LONG RegOpenKeyExA(HKEY hKey, LPCSTR sub, DWORD o, REGSAM sam, PHKEY out) {
  QX_TO16(s, sub);
  return RegOpenKeyExW(hKey, s, o, sam, out);
}
LONG RegSetValueExA(HKEY hKey, LPCSTR name, DWORD r, DWORD type, const BYTE* data, DWORD cb) {
  QX_TO16(n, name);
  // Only the two string types are converted; other data passes through byte for byte. Null data
  // also falls through, so RegSetValueExW decides whether its size is acceptable.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data) {
    std::string_view text(reinterpret_cast<const char*>(data), cb);
    // One terminator is removed if present and one added after the conversion, so both forms give
    // the same result. "é" with its terminator is 3 bytes of UTF-8 and becomes 2 units, or 4
    // bytes.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::u16string wide;
    if (!win::TryUtf8ToUtf16(text, wide)) return ERROR_NO_UNICODE_TRANSLATION;
    wide.push_back(0);
    return RegSetValueExW(hKey, n, r, type, reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * 2));
  }
  return RegSetValueExW(hKey, n, r, type, data, cb);
}
LONG RegQueryValueExA(HKEY hKey, LPCSTR name, DWORD* r, DWORD* type, BYTE* data, DWORD* cb) {
  QX_TO16(n, name);
  // The caller's buffer cannot be passed on, because the UTF-8 size is known only after the whole
  // value has been read and converted. So the size is asked for first, then the data is read into
  // raw.
  DWORD t = 0, size = 0;
  LONG rc = RegQueryValueExW(hKey, n, r, &t, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = t;
  std::vector<uint8_t> raw(size);
  rc = RegQueryValueExW(hKey, n, r, &t, raw.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  // The second read may return fewer bytes than the first one announced if the value changed in
  // between.
  raw.resize(size);
  if (t == REG_SZ || t == REG_EXPAND_SZ) {
    std::u16string wide(raw.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), raw.data(), wide.size() * 2);
    // The terminator is taken off before the conversion and added back as a single byte. "é" is 4
    // bytes from RegQueryValueExW and 3 bytes here, and that is the size the caller sees in cb.
    if (!wide.empty() && wide.back() == 0) wide.pop_back();
    std::string narrow;
    if (!win::TryUtf16ToUtf8(wide, narrow)) return ERROR_NO_UNICODE_TRANSLATION;
    raw.assign(narrow.begin(), narrow.end());
    raw.push_back(0);
  }
  return CopyDataOut(raw, data, cb);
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
  // Room for a name of 255 units and its terminator.
  char16_t buf[256];
  DWORD n = 256;
  LONG rc = RegEnumKeyExW(hKey, index, buf, &n, r, nullptr, nullptr, ft);
  if (rc != ERROR_SUCCESS) return rc;
  if (cls && cchClass && *cchClass) cls[0] = 0;
  if (cchClass) *cchClass = 0;
  std::string narrow = win::Utf16ToUtf8(std::u16string_view(buf, n));
  // Here *cch counts UTF-8 bytes, which can be more than the UTF-16 units in n: "é" is 1 unit but
  // 2 bytes, so it needs *cch of at least 3.
  if (!name || *cch < narrow.size() + 1) {
    *cch = static_cast<DWORD>(narrow.size());
    return ERROR_MORE_DATA;
  }
  // The extra byte copies the terminator that c_str() guarantees.
  std::memcpy(name, narrow.c_str(), narrow.size() + 1);
  *cch = static_cast<DWORD>(narrow.size());
  return ERROR_SUCCESS;
}
#undef QX_TO16

// ---- helpers ----

namespace win {

namespace {
LONG OpenPath(HKEY root, std::u16string_view path, bool create, HKEY& k) {
  // A string_view need not end in a zero, which the API functions require, hence the copy.
  std::u16string p(path);
  k = nullptr;
  return create
             ? RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)
             : RegOpenKeyExW(root, p.c_str(), 0, KEY_READ, &k);
}
// For callers that need no reason for a failure: any error becomes null. On success the caller
// owns the handle and must close it.
HKEY OpenPath(HKEY root, std::u16string_view path, bool create) {
  HKEY k;
  return OpenPath(root, path, create, k) == ERROR_SUCCESS ? k : nullptr;
}
}  // namespace

std::optional<std::u16string> RegGetString(HKEY root, std::u16string_view path,
                                           std::u16string_view name) {
  HKEY k = OpenPath(root, path, false);
  if (!k) return std::nullopt;
  std::u16string n(name);
  DWORD type = 0, size = 0;
  std::optional<std::u16string> out;
  // A missing value, another type or a failed read all leave out empty, while a stored empty
  // string gives a value: size is 2, buf holds one zero unit, and removing it leaves "".
  if (RegQueryValueExW(k, n.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::u16string buf(size / 2, u'\0');
    if (RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &size) == ERROR_SUCCESS) {
      buf.resize(size / 2);
      if (!buf.empty() && buf.back() == 0) buf.pop_back();
      out = std::move(buf);
    }
  }
  RegCloseKey(k);
  return out;
}

std::optional<DWORD> RegGetDword(HKEY root, std::u16string_view path, std::u16string_view name) {
  HKEY k = OpenPath(root, path, false);
  if (!k) return std::nullopt;
  std::u16string n(name);
  DWORD type = 0, value = 0, size = 4;
  std::optional<DWORD> out;
  // size starts at 4, so a longer value fails with ERROR_MORE_DATA and cannot write past value.
  // The type and size tests then reject other data that happens to fit in four bytes.
  if (RegQueryValueExW(k, n.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && size == 4)
    out = value;
  RegCloseKey(k);
  return out;
}

LONG RegSetString(HKEY root, std::u16string_view path, std::u16string_view name,
                  std::u16string_view value) {
  HKEY k;
  // Uses the overload that returns the error code, so the caller learns why the key could not be
  // opened or created.
  LONG opened = OpenPath(root, path, true, k);
  if (opened != ERROR_SUCCESS) return opened;
  std::u16string n(name), v(value);
  LONG r = RegSetValueExW(k, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * 2));
  RegCloseKey(k);
  return r;
}

LONG RegSetDword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value) {
  HKEY k;
  LONG opened = OpenPath(root, path, true, k);
  if (opened != ERROR_SUCCESS) return opened;
  std::u16string n(name);
  LONG r = RegSetValueExW(k, n.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(k);
  return r;
}

// False means that the key could not be opened, whatever the reason.
bool RegKeyExists(HKEY root, std::u16string_view path) {
  HKEY k = OpenPath(root, path, false);
  if (!k) return false;
  RegCloseKey(k);
  return true;
}

std::vector<std::u16string> RegSubkeys(HKEY root, std::u16string_view path) {
  std::vector<std::u16string> out;
  HKEY k = OpenPath(root, path, false);
  if (!k) return out;
  for (DWORD i = 0;; ++i) {
    char16_t buf[256];
    // n is both input and output, so it has to be set back to the full buffer size for each key.
    DWORD n = 256;
    // The loop has no count to go by; it ends at the first result other than success, normally
    // ERROR_NO_MORE_ITEMS once i reaches the number of subkeys.
    if (RegEnumKeyExW(k, i, buf, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(buf, n);
  }
  RegCloseKey(k);
  return out;
}

}  // namespace win
