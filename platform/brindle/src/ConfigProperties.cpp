/*
 * Answers configuration reads from an in-memory map first and from a key=value file second,
 * falling back to the caller's default. The typed getters all go through lookup, which takes what
 * it needs from the shared store under its mutex and then reads the file without the lock. Nothing
 * read from the file is cached in the store, so a value given with set hides the file's entry
 * until it is removed or cleared.
 */
#include "brindle/ConfigProperties.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "brindle/Convert.h"

namespace brindle {
namespace {

struct Store {
  std::mutex m;
  std::map<std::u16string, std::u16string> values;
  std::optional<std::string> file;  // unset: the environment decides
};

// Allocated once and never destroyed, so static destructors can still read configuration.
Store& store() {
  static Store* s = new Store();
  return *s;
}

std::string_view trimBlanks(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// Looks the key up in the file; the file is read afresh on every call.
bool lookupInFile(const std::string& path, const std::u16string& key, std::u16string& out) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string content;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  std::fclose(f);
  // A leading UTF-8 byte order mark would otherwise become part of the first line's key, which
  // would then never match.
  if (content.size() >= 3 && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);

  const std::string wanted = toUtf8Lenient(key);
  bool found = false;
  std::string_view all(content);
  while (!all.empty()) {
    std::size_t eol = all.find('\n');
    // Without a final newline eol is npos, and substr then takes the whole rest, so the last line
    // still counts.
    std::string_view line = all.substr(0, eol);
    all = eol == std::string_view::npos ? std::string_view() : all.substr(eol + 1);
    line = trimBlanks(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trimBlanks(line.substr(0, eq)) != wanted) continue;
    // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c". "a =" counts as
    // found, with an empty value.
    out = fromUtf8Lenient(trimBlanks(line.substr(eq + 1)));
    found = true;  // the last occurrence wins
  }
  return found;
}

}  // namespace

bool ConfigProperties::lookup(const String& key, String& out) {
  std::string path;
  {
    // The path is copied out within this block so that the lock is released before the file is
    // read, and slow file access does not hold up other callers.
    Store& s = store();
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.values.find(key.str());
    if (it != s.values.end()) {
      out = String(it->second);
      return true;
    }
    // A file set to the empty path still counts as set: the environment is skipped and
    // lookupInFile returns false at once.
    if (s.file) {
      path = *s.file;
    } else if (const char* env = std::getenv("BRINDLE_CONFIG_FILE")) {
      path = env;
    }
  }
  std::u16string v;
  if (!lookupInFile(path, key.str(), v)) return false;
  out = String(std::move(v));
  return true;
}

String ConfigProperties::get(const String& key, const String& defaultValue, bool, int) {
  String v;
  // A key configured with an empty value gives that empty text, not the default.
  return lookup(key, v) ? v : defaultValue;
}

int ConfigProperties::getInteger(const String& key, int defaultValue, bool, int) {
  String v;
  int r = defaultValue;
  if (lookup(key, v) && v.getInteger(r)) return r;
  return defaultValue;
}

bool ConfigProperties::getBoolean(const String& key, bool defaultValue, bool, int) {
  String v;
  bool r = defaultValue;
  if (lookup(key, v) && v.getBoolean(r)) return r;
  return defaultValue;
}

void ConfigProperties::set(const String& key, const String& value) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.m);
  s.values[key.str()] = value.str();
}

void ConfigProperties::remove(const String& key) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.m);
  s.values.erase(key.str());
}

void ConfigProperties::clear() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.m);
  s.values.clear();
  // Back to unset rather than empty, so the environment variable decides again.
  s.file.reset();
}

void ConfigProperties::setFile(const std::string& path) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.m);
  s.file = path;
}

std::string ConfigProperties::file() {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.m);
  if (s.file) return *s.file;
  const char* env = std::getenv("BRINDLE_CONFIG_FILE");
  return env ? env : "";
}

}  // namespace brindle
