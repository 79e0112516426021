/*
 * Wraps a std::string of UTF-8 bytes and offers conversions from UTF-16 text. Lengths and
 * comparisons work on bytes, not characters.
 */
#pragma once
#include <string>
#include <string_view>

#include "ver18e/api.h"

// A forward declaration is enough because the class is used here only by reference; the ucs2string
// header declares this class the same way.
class ucs2string;

// UTF-8 string of session properties, version texts and property-set names.  Never null.
class QX_PLATFORM_API zu_utf8string {
 public:
  zu_utf8string() = default;
  // A null pointer becomes the empty string, since std::string must not be built from null.
  zu_utf8string(const char* bytes) : m_text(bytes ? bytes : "") {}  // NOLINT
  // Takes exactly n bytes, so embedded zeros are kept; there is no null check here.
  zu_utf8string(const char* bytes, size_t n) : m_text(bytes, n) {}
  explicit zu_utf8string(std::string s) : m_text(std::move(s)) {}
  explicit zu_utf8string(const char16_t* text);
  explicit zu_utf8string(const ucs2string& s);
  zu_utf8string(const zu_utf8string&) = default;
  zu_utf8string(zu_utf8string&&) noexcept = default;
  zu_utf8string& operator=(const zu_utf8string&) = default;
  zu_utf8string& operator=(zu_utf8string&&) noexcept = default;
  zu_utf8string& operator=(const ucs2string& s);
  ~zu_utf8string() = default;

  zu_utf8string& append(const char16_t* text);
  zu_utf8string& append(const zu_utf8string& s) {
    m_text += s.m_text;
    return *this;
  }
  zu_utf8string& append(const ucs2string& s);

  const char* c_str() const { return m_text.c_str(); }
  size_t length() const { return m_text.size(); }
  bool empty() const { return m_text.empty(); }
  const std::string& str() const { return m_text; }
  // Byte order of UTF-8 follows code points, so it can differ from ucs2string's code unit order
  // where surrogate pairs occur.
  int compare(const zu_utf8string& o) const { return m_text.compare(o.m_text); }

  friend bool operator==(const zu_utf8string& a, const zu_utf8string& b) {
    return a.m_text == b.m_text;
  }
  friend bool operator<(const zu_utf8string& a, const zu_utf8string& b) { return a.compare(b) < 0; }

 private:
  std::string m_text;
};
