/*
 * Runs registry scripts that register or unregister keys and values. ScriptParser first turns the
 * whole text into a tree of roots, keys and values, so a syntax error is found before the registry
 * is touched. RegisterKey or UnregisterKey then walks each top-level key recursively. All of this
 * walk happens inside one RegistryTransaction, committed on success and rolled back on failure.
 */
#include "win/registrar.h"

#include <cstring>
#include <memory>
#include <vector>

#include "win/registry.h"
#include "win/utf.h"

namespace win {
namespace {

// None creates the key on registering and deletes its whole tree on unregistering. NoRemove keeps
// the key on unregistering and only works through its listed values and subkeys. ForceRemove
// deletes the old tree before creating the key. Delete removes the key on registering and does
// nothing on unregistering.
enum class Flag { None, NoRemove, ForceRemove, Delete };

struct ScriptValue {
  DWORD type = REG_SZ;
  std::vector<uint8_t> data;  // as RegSetValueExW takes it
};

struct ScriptKey {
  Flag flag = Flag::None;
  std::u16string name;
  bool has_default = false;
  ScriptValue default_value;
  std::vector<std::pair<std::u16string, ScriptValue>> values;
  std::vector<ScriptKey> keys;
};

struct ScriptRoot {
  HKEY root;
  std::vector<ScriptKey> keys;
};

// A recursive descent parser over one cursor, i_. Its methods return false at the first error, and
// the parse is then abandoned. It keeps only a view of the script and a reference to the
// variables, so both must outlive it.
class ScriptParser {
 public:
  ScriptParser(std::u16string_view s, const RegistrarVariables& vars) : s_(s), vars_(vars) {}

  bool parse(std::vector<ScriptRoot>& out) {
    for (;;) {
      skip();
      if (i_ >= s_.size()) return true;
      std::u16string word;
      if (!token(word)) return false;
      ScriptRoot r;
      if (!RootOf(word, r.root)) return false;
      skip();
      if (!eat(u'{') || !keys(r.keys) || !eat(u'}')) return false;
      out.push_back(std::move(r));
    }
  }

 private:
  static bool RootOf(std::u16string_view w, HKEY& k) {
    struct {
      const char16_t* a;
      const char16_t* b;
      HKEY key;
    } roots[] = {{u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                 {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                 {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                 {u"HKU", u"HKEY_USERS", HKEY_USERS}};
    for (auto& r : roots)
      if (IEquals(w, r.a) || IEquals(w, r.b)) return k = r.key, true;
    return false;
  }

  void skip() {
    while (i_ < s_.size() &&
           (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\r' || s_[i_] == u'\n'))
      ++i_;
  }
  static bool space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
  // A brace stands alone when white space, another brace or the end follows it; otherwise it
  // starts a word such as {GUID}.
  bool BraceAt(std::size_t k, char16_t c) const {
    if (k >= s_.size() || s_[k] != c) return false;
    return k + 1 >= s_.size() || space(s_[k + 1]) || s_[k + 1] == u'{' || s_[k + 1] == u'}';
  }
  bool eat(char16_t c) {
    skip();
    if (c == u'{' || c == u'}') {
      if (!BraceAt(i_, c)) return false;
      ++i_;
      return true;
    }
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool peek(char16_t c) {
    skip();
    return c == u'{' || c == u'}' ? BraceAt(i_, c) : i_ < s_.size() && s_[i_] == c;
  }

  // Replaces %NAME% in raw; false for an unknown name or an unclosed %.
  bool expand(std::u16string_view raw, std::u16string& out) {
    out.clear();
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != u'%') {
        out += raw[k];
        continue;
      }
      std::size_t end = raw.find(u'%', k + 1);
      if (end == std::u16string_view::npos) return false;
      std::u16string name(raw.substr(k + 1, end - k - 1));
      // Two percent signs in a row stand for one.
      if (name.empty()) {
        out += u'%';
      } else {
        auto it = vars_.find(name);
        if (it == vars_.end()) return false;
        // The inserted text is not scanned again, so a percent sign inside a variable's value
        // stays as it is.
        out += it->second;
      }
      k = end;
    }
    return true;
  }

  // A bare word or a quoted text, expanded.
  bool token(std::u16string& out) {
    skip();
    if (i_ >= s_.size()) return false;
    std::u16string raw;
    if (s_[i_] == u'\'') {
      ++i_;
      for (;;) {
        if (i_ >= s_.size()) return false;
        if (s_[i_] == u'\'') {
          // A doubled quote inside quoted text is one literal quote: 'it''s' gives it's.
          if (i_ + 1 < s_.size() && s_[i_ + 1] == u'\'') {
            raw += u'\'';
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        raw += s_[i_++];
      }
    } else {
      while (i_ < s_.size()) {
        char16_t c = s_[i_];
        // A brace can end the token only before its first character. So {ABC} stays one word,
        // although its last brace, when a space follows, would count as standing alone.
        if (space(c) || c == u'=' || (raw.empty() && (BraceAt(i_, u'{') || BraceAt(i_, u'}'))))
          break;
        if (c == u'\'') return false;
        raw += c;
        ++i_;
      }
      // An empty bare word is an error, while the quoted '' is a valid empty text.
      if (raw.empty()) return false;
    }
    // Expansion comes after the token's bounds are fixed, so spaces, quotes or braces in a
    // variable's value cannot split it.
    return expand(raw, out);
  }

  bool value(ScriptValue& v) {
    std::u16string kind, text;
    if (!token(kind) || !token(text)) return false;
    v.data.clear();
    if (IEquals(kind, u"s")) {
      v.type = REG_SZ;
      // The terminating NUL is part of the data, so "ab" becomes 6 bytes.
      text.push_back(0);
      v.data.resize(text.size() * 2);
      std::memcpy(v.data.data(), text.data(), v.data.size());
      return true;
    }
    if (IEquals(kind, u"d")) {
      v.type = REG_DWORD;
      uint64_t n = 0;
      std::u16string_view t = text;
      int base = 10;
      // The prefix needs a digit after it: a bare "0x" is read as decimal and fails at the x.
      if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X'))
        base = 16, t.remove_prefix(2);
      if (t.empty()) return false;
      for (char16_t c : t) {
        // Units above 0x7F are refused before the cast to char, which could otherwise turn them
        // into a digit.
        int d = c < 0x80 ? DetailDigit(static_cast<char>(c)) : -1;
        if (d < 0 || d >= base) return false;
        n = n * base + d;
        // Testing after each digit keeps n within 32 bits before the next multiplication, so the
        // 64-bit sum cannot overflow.
        if (n > 0xFFFFFFFFu) return false;
      }
      uint32_t d32 = static_cast<uint32_t>(n);
      v.data.resize(4);
      std::memcpy(v.data.data(), &d32, 4);
      return true;
    }
    if (IEquals(kind, u"b")) {
      v.type = REG_BINARY;
      // Two digits make one byte: "0aFF" gives 0x0A and 0xFF. Empty text gives empty data.
      if (text.size() % 2) return false;
      for (std::size_t k = 0; k < text.size(); k += 2) {
        int h = text[k] < 0x80 ? DetailDigit(static_cast<char>(text[k])) : -1;
        int l = text[k + 1] < 0x80 ? DetailDigit(static_cast<char>(text[k + 1])) : -1;
        if (h < 0 || h > 15 || l < 0 || l > 15) return false;
        v.data.push_back(static_cast<uint8_t>(h * 16 + l));
      }
      return true;
    }
    return false;
  }

  static int DetailDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool keys(std::vector<ScriptKey>& out) {
    // Stops in front of the closing brace and leaves it for the caller to consume. Running out of
    // text first is an error.
    while (!peek(u'}')) {
      if (i_ >= s_.size()) return false;
      if (!ParseKey(out)) return false;
    }
    return true;
  }

  // [NoRemove|ForceRemove|Delete] name [= value] [{ (val name = value | key)* }]
  bool ParseKey(std::vector<ScriptKey>& out) {
    ScriptKey k;
    std::size_t save = i_;
    std::u16string word;
    if (!token(word)) return false;
    // Looks again at the token's first character, because token() drops the quotes. A quoted
    // 'Delete' is thus a key name and not a flag.
    bool quoted = s_[SkipFrom(save)] == u'\'';
    if (!quoted && IEquals(word, u"NoRemove")) {
      k.flag = Flag::NoRemove;
    } else if (!quoted && IEquals(word, u"ForceRemove")) {
      k.flag = Flag::ForceRemove;
    } else if (!quoted && IEquals(word, u"Delete")) {
      k.flag = Flag::Delete;
    } else {
      k.name = std::move(word);
    }
    if (k.flag != Flag::None && !token(k.name)) return false;
    if (k.name.empty()) return false;
    if (eat(u'=')) {
      if (!value(k.default_value)) return false;
      k.has_default = true;
    }
    if (eat(u'{')) {
      while (!peek(u'}')) {
        if (i_ >= s_.size()) return false;
        std::size_t at = i_;
        std::u16string w;
        if (!token(w)) return false;
        // Only an unquoted val starts a named value. For any other word the cursor goes back to
        // its start, so that ParseKey can read it afresh as a flag or a name.
        if (s_[SkipFrom(at)] != u'\'' && IEquals(w, u"val")) {
          std::u16string name;
          ScriptValue v;
          if (!token(name) || !eat(u'=') || !value(v)) return false;
          k.values.emplace_back(std::move(name), std::move(v));
        } else {
          i_ = at;
          if (!ParseKey(k.keys)) return false;
        }
      }
      if (!eat(u'}')) return false;
    }
    out.push_back(std::move(k));
    return true;
  }

  // Finds the next character that is not white space without moving the cursor.
  std::size_t SkipFrom(std::size_t k) const {
    while (k < s_.size() && (s_[k] == u' ' || s_[k] == u'\t' || s_[k] == u'\r' || s_[k] == u'\n'))
      ++k;
    return k;
  }

  std::u16string_view s_;
  const RegistrarVariables& vars_;
  std::size_t i_ = 0;
};

HRESULT FromWin32(LONG r) {
  return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(r));
}

HRESULT RegisterKey(HKEY parent, const ScriptKey& k) {
  if (k.flag == Flag::ForceRemove || k.flag == Flag::Delete) {
    LONG r = RegDeleteTreeW(parent, k.name.c_str());
    // A key that is already missing counts as deleted.
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) return FromWin32(r);
    if (k.flag == Flag::Delete) return S_OK;
  }
  HKEY key;
  LONG r = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr);
  if (r != ERROR_SUCCESS) return FromWin32(r);
  HRESULT hr = S_OK;
  if (k.has_default)
    hr =
        FromWin32(RegSetValueExW(key, nullptr, 0, k.default_value.type, k.default_value.data.data(),
                                 static_cast<DWORD>(k.default_value.data.size())));
  for (auto& [name, v] : k.values) {
    // The loops stop at the first failure but do not return, so the key is still closed below.
    if (FAILED(hr)) break;
    hr = FromWin32(RegSetValueExW(key, name.c_str(), 0, v.type, v.data.data(),
                                  static_cast<DWORD>(v.data.size())));
  }
  for (auto& c : k.keys) {
    if (FAILED(hr)) break;
    hr = RegisterKey(key, c);
  }
  RegCloseKey(key);
  return hr;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey& k) {
  if (k.flag == Flag::Delete) return S_OK;
  // Except under NoRemove, the whole tree goes at once, including content the script does not
  // list.
  if (k.flag != Flag::NoRemove) {
    LONG r = RegDeleteTreeW(parent, k.name.c_str());
    return r == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(r);
  }
  HKEY key;
  LONG r = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (r == ERROR_FILE_NOT_FOUND) return S_OK;
  if (r != ERROR_SUCCESS) return FromWin32(r);
  HRESULT hr = S_OK;
  for (auto& [name, v] : k.values) {
    LONG d = RegDeleteValueW(key, name.c_str());
    if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) hr = FromWin32(d);
  }
  for (auto& c : k.keys) {
    if (FAILED(hr)) break;
    hr = UnregisterKey(key, c);
  }
  RegCloseKey(key);
  return hr;
}

}  // namespace

HRESULT RunRegistryScript(std::u16string_view script, bool DoRegister,
                          const RegistrarVariables& variables) {
  std::vector<ScriptRoot> roots;
  ScriptParser p(script, variables);
  try {
    if (!p.parse(roots)) return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // From here on, the registry calls of this thread join the transaction. Parsing is already done,
  // so no registry lock is held during it.
  RegistryTransaction txn;
  if (txn.status() != ERROR_SUCCESS) return FromWin32(txn.status());
  HRESULT hr = S_OK;
  for (auto& r : roots)
    for (auto& k : r.keys) {
      if (FAILED(hr)) break;
      hr = DoRegister ? RegisterKey(r.root, k) : UnregisterKey(r.root, k);
    }
  if (FAILED(hr)) {
    // Needed before leaving: the transaction's destructor saves pending changes, so without the
    // rollback a half-run script would be written.
    txn.rollback();
    return hr;
  }
  return FromWin32(txn.commit());
}

}  // namespace win
