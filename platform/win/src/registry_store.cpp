// The registry tree's open handles and key names.
#include "registry_internal.h"

namespace win::reg_detail {

// ---- open handles ----

std::mutex g_handles_mutex;
// Guarded by g_handles_mutex, which the caller must hold while using the set.
std::set<HKEY>& handles() {
  static auto* s = new std::set<HKEY>;
  return *s;
}

bool ResolveHandle(HKEY k, int& root, std::vector<std::u16string>& path) {
  int r = RootIndex(k);
  if (r >= 0) {
    root = r;
    path.clear();
    return true;
  }
  std::lock_guard<std::mutex> lock(g_handles_mutex);
  // Membership is checked before k is dereferenced, so a closed or made-up handle is rejected
  // without touching its memory. The lock is kept until the path has been copied.
  if (!k || !handles().count(k)) return false;
  root = k->root;
  path = k->path;
  return true;
}

LONG NewHandle(int root, std::vector<std::u16string> path, PHKEY out) {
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

namespace {

// The length limit counts UTF-16 units. Refusing control characters also keeps line breaks out of
// the section lines of the text format.
bool ValidKeyName(std::u16string_view n) {
  if (n.empty() || n.size() > 255) return false;
  for (char16_t c : n)
    if (c < 0x20 || c == u'\\') return false;
  return win::IsValidUtf16(n);
}

}  // namespace

// Splits "A\B\C" (empty parts skipped); false when a part is no valid key name.
bool SplitPath(const char16_t* sub, std::vector<std::u16string>& out) {
  out.clear();
  if (!sub) return true;
  std::u16string_view s(sub);
  std::size_t start = 0;
  // start may equal the size, which yields one last empty part: "A\" gives "A" and then an empty
  // part that is skipped.
  while (start <= s.size()) {
    std::size_t end = s.find(u'\\', start);
    if (end == std::u16string_view::npos) end = s.size();
    std::u16string_view part = s.substr(start, end - start);
    if (!part.empty()) {
      if (!ValidKeyName(part)) return false;
      out.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

// An empty path returns the root itself. root is not checked here and must be 0 to 3; the result
// points into st.
Key* walk(Store& st, int root, const std::vector<std::u16string>& path) {
  Key* k = &st.roots[root];
  for (auto& p : path) {
    k = k->child(p);
    if (!k) return nullptr;
  }
  return k;
}

}  // namespace win::reg_detail
