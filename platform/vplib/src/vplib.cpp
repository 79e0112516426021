/*
 * Implements the process-wide tables behind component identifiers and creation by class name. Each
 * table has its own mutex and is never freed. Creation looks a creator up under the lock and runs
 * it after the lock is gone; the scoped guards swap entries through the same register and
 * unregister calls.
 */
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "vplib/izu.h"
#include "vplib/registry.h"

namespace {
std::string CodeText(int32_t code) {
  char buf[48];
  // The cast prints a negative status as its bit pattern: IZU_E_FAIL gives "ZuException
  // 0x80004005".
  std::snprintf(buf, sizeof buf, "ZuException 0x%08X", static_cast<unsigned>(code));
  return buf;
}

struct Table {
  std::mutex lock;
  std::map<std::string, izuCreator> classes;
};
Table& table() {
  static Table* t = new Table;  // outlives every static destructor that may create objects
  return *t;
}
}  // namespace

const char* izu_RegisterIid(const char* text) {
  if (!text) return nullptr;
  struct Registry {
    std::mutex lock;
    std::deque<std::string> texts;  // stable storage: the registered copies never move
    std::unordered_map<std::string_view, const char*> byText;
  };
  static Registry* r = new Registry;  // outlives every static destructor that may query
  std::lock_guard<std::mutex> hold(r->lock);
  auto it = r->byText.find(std::string_view(text));
  if (it != r->byText.end()) return it->second;
  const std::string& copy = r->texts.emplace_back(text);
  // The key must view the stored copy, not `text`, whose storage may end after the call.
  r->byText.emplace(std::string_view(copy), copy.c_str());
  return copy.c_str();
}

ZuException::ZuException(int32_t code) : m_code(code), m_text(CodeText(code)) {}

int32_t izu_CoCreateInstance(izuUnknown* outer, const izuID& clsid, izu_ptr<izuUnknown>& out) {
  out.release();
  if (outer) return IZU_E_FAIL;  // aggregation is not supported
  // This is a copy, called without the table lock, so a creator may itself create or register
  // classes, and replacing the class meanwhile does not disturb it.
  izuCreator creator = vplib::FindClass(clsid.name ? clsid.name : "");
  if (!creator) return IZU_E_NOCLASS;
  int32_t st = creator(out);
  if (st < 0) out.release();
  // A creator that reports success but leaves no object counts as failed, so a non-negative status
  // means `out` is set.
  if (st >= 0 && !out) return IZU_E_FAIL;
  return st;
}

namespace vplib {

bool RegisterClass(const std::string& clsid, izuCreator creator) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  bool fresh = t.classes.find(clsid) == t.classes.end();
  t.classes[clsid] = std::move(creator);
  return fresh;
}
bool UnregisterClass(const std::string& clsid) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.classes.erase(clsid) > 0;
}
bool IsClassRegistered(const std::string& clsid) { return static_cast<bool>(FindClass(clsid)); }
izuCreator FindClass(const std::string& clsid) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.classes.find(clsid);
  return it == t.classes.end() ? izuCreator() : it->second;
}

ScopedClassRemoval::ScopedClassRemoval(std::string clsid) : m_clsid(std::move(clsid)) {
  // Must come before the removal, which would leave nothing to save.
  m_saved = FindClass(m_clsid);
  UnregisterClass(m_clsid);
}
ScopedClassRemoval::~ScopedClassRemoval() {
  if (m_saved) RegisterClass(m_clsid, m_saved);
}
ScopedClassOverride::ScopedClassOverride(std::string clsid, izuCreator creator)
    : m_clsid(std::move(clsid)) {
  m_saved = FindClass(m_clsid);
  RegisterClass(m_clsid, std::move(creator));
}
// An empty m_saved means the name was free before, so it is uninstalled. Nested guards on one name
// must end in reverse order, or an older creator is put back too early.
ScopedClassOverride::~ScopedClassOverride() {
  if (m_saved)
    RegisterClass(m_clsid, m_saved);
  else
    UnregisterClass(m_clsid);
}

}  // namespace vplib
