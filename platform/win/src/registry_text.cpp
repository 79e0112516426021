// The registry file's text format: writing a store and reading one back.
#include <cstdio>
#include <cstring>

#include "registry_internal.h"
#include "win/guid.h"

namespace win::reg_detail {

namespace {

// Converts a Store to line-based text and back. serialize sends each root through WriteKey, which
// writes a bracketed path line and then the values for one key after another. ParseStore goes line
// by line, remembers the key named by the latest bracket line and stores the values that follow in
// it, with Parser reading names and data. AppendQuoted and Parser::quoted share one set of
// escapes, so a change to either needs its counterpart in the other.
const char16_t* const kRootNames[kRoots] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",
                                            u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};
// Accepted when reading; serialize writes the long names. Both tables follow the RootIndex order,
// so entry 2 belongs to 0x80000002.
const char16_t* const kRootShort[kRoots] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};

void append_utf8(std::string& out, std::u16string_view s) { out += win::Utf16ToUtf8(s); }

void AppendQuoted(std::string& out, std::u16string_view s) {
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
    // Line feeds in particular must be escaped, since ParseStore cuts the text at each one before
    // it looks at quotes.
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

std::u16string SzText(const Value& v) {
  std::u16string s(v.data.size() / 2, u'\0');
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!s.empty()) std::memcpy(s.data(), v.data.data(), s.size() * 2);
  return s;
}

void WriteValues(std::string& out, const Key& k, const std::u16string& path, bool is_root) {
  // A root without values needs no section, but any other key gets one even when empty, or it
  // would vanish on the next read.
  if (!is_root || !k.values.empty()) {
    out += "\n[";
    append_utf8(out, path);
    out += "]\n";
    for (const Value& v : k.values) {
      if (v.name.empty())
        out += "@";
      else
        AppendQuoted(out, v.name);
      out += "=";
      if (v.type == REG_SZ) {
        AppendQuoted(out, SzText(v));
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
        for (std::size_t i = 0; i < v.data.size(); ++i) {
          // The comma goes before each byte but the first: 1 and 255 become "01,ff".
          std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
          out += buf;
        }
      }
      out += "\n";
    }
  }
}

// The key and its subkeys in pre-order, each under its full path.
void WriteKey(std::string& out, const Key& top, std::u16string& path, bool is_root) {
  struct Frame {
    const Key* key;
    std::map<std::u16string, std::unique_ptr<Key>>::const_iterator next;
    std::size_t pathLength;
  };
  const std::size_t start = path.size();
  WriteValues(out, top, path, is_root);
  std::vector<Frame> stack{{&top, top.children.begin(), path.size()}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.key->children.end()) {
      stack.pop_back();
      continue;
    }
    const Key& c = *f.next->second;
    // Must advance before the push_back below, which can reallocate the stack and leave f
    // dangling.
    ++f.next;
    path.resize(f.pathLength);
    path += u'\\';
    path += c.name;
    WriteValues(out, c, path, false);
    stack.push_back({&c, c.children.begin(), path.size()});
  }
  path.resize(start);
}

struct Parser {
  std::string_view s;
  std::size_t i = 0;
  bool eat(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool eat(std::string_view w) {
    // The position moves only on a match, so ParseStore can try one prefix after another.
    if (s.substr(i, w.size()) == w) return i += w.size(), true;
    return false;
  }
  // Takes at most max digits and succeeds with at least min. "2a" gives 2 * 16 + 10 = 42; eight
  // digits, the largest max used, still fit in 32 bits.
  bool hex(unsigned& v, int min, int max) {
    int n = 0;
    v = 0;
    while (i < s.size() && n < max) {
      int d = win::detail::HexValue(s[i]);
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
    // Converts the plain text since the last escape in one piece, so multi-byte characters stay
    // whole; invalid UTF-8 fails the parse. Scanning by byte works because no byte of a multi-byte
    // sequence equals a quote or backslash.
    auto flush = [&](std::size_t end) {
      std::u16string part;
      if (!win::TryUtf8ToUtf16(s.substr(run, end - run), part)) return false;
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
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          return false;
      }
      run = i;
    }
    // The line ended before the closing quote.
    return false;
  }
};

}  // namespace

std::string serialize(const Store& st) {
  std::string out = "; Registry of the Windows basics layer, format 1.\n";
  for (int r = 0; r < kRoots; ++r) {
    std::u16string path = kRootNames[r];
    WriteKey(out, st.roots[r], path, true);
  }
  return out;
}

// On failure st is left partly filled, so callers should parse into a store they can discard, as
// load does.
bool ParseStore(std::string_view text, Store& st) {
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
      // Searches from the right because a key name may itself contain "]": "[HKCU\a]b]" names the
      // key "a]b".
      std::size_t close = line.rfind(']');
      if (close == std::string_view::npos || close == 0) return false;
      std::u16string full;
      if (!win::TryUtf8ToUtf16(line.substr(1, close - 1), full)) return false;
      std::size_t cut = full.find(u'\\');
      std::u16string_view root_name = std::u16string_view(full).substr(0, cut);
      int root = -1;
      for (int r = 0; r < kRoots; ++r)
        if (win::IEquals(root_name, kRootNames[r]) || win::IEquals(root_name, kRootShort[r]))
          root = r;
      if (root < 0) return false;
      current = &st.roots[root];
      // Without a backslash the section is the root itself.
      if (cut != std::u16string::npos) {
        std::vector<std::u16string> parts;
        if (!SplitPath(full.c_str() + cut + 1, parts)) return false;
        for (auto& p : parts) {
          Key* c = current->child(p);
          // Missing keys are created along the way, so a subkey's section may come without one for
          // its parent, and a repeated section adds to the existing key.
          if (!c) {
            auto k = std::make_unique<Key>(p);
            c = k.get();
            current->children.emplace(win::FoldCase(p), std::move(k));
          }
          current = c;
        }
      }
      continue;
    }
    // A value line before the first section has no key to belong to.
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
      // Same host byte order as the memcpy in WriteValues, so the stored bytes come back
      // unchanged.
      std::memcpy(v.data.data(), &d32, 4);
    } else if (p.eat("hex")) {
      // Plain "hex:" means binary; a type in parentheses replaces it, so "hex(7):" gives type 7.
      // Nothing after the colon leaves the data empty.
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
    // Leftover text fails the whole parse, which load reports as ERROR_BADDB.
    if (p.i != line.size()) return false;
    // For a repeated name, compared without case, the last line wins and keeps the earlier one's
    // position.
    if (Value* old = current->value(v.name))
      *old = std::move(v);
    else
      current->values.push_back(std::move(v));
  }
  return true;
}

}  // namespace win::reg_detail
