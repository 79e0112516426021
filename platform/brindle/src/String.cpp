/*
 * Implements a UTF-16 string that tells null from empty: has_ records whether there is a buffer,
 * and s_ holds the text. Construction from a null pointer leaves it null; appending, clearing and
 * copying operations such as trim give a string with a buffer. Searching and comparing look at the
 * text alone, so null behaves as empty there. Narrow input is taken as UTF-8, leniently in
 * constructors and strictly in fromUtf8. The numeric and boolean parsers ignore surrounding
 * blanks, require the whole remaining text to match, and write their result just on success.
 */
#include "brindle/String.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "brindle/Convert.h"

namespace brindle {

const String STR_Empty{u""};

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The result points into the caller's text, so that text must outlive it.
std::u16string_view trimmed(std::u16string_view v) {
  while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
  return v;
}

// Just A to Z change, so É and é stay different in equalsIgnoreCase.
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The ASCII text of v, or false when v holds anything else.
bool asciiOf(std::u16string_view v, std::string& out) {
  out.clear();
  out.reserve(v.size());
  for (char16_t c : v) {
    if (c == 0 || c > 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

int clampIndex(int i, int n) { return i < 0 ? 0 : (i > n ? n : i); }

}  // namespace

String::String(const char16_t* text) {
  if (text) {
    s_ = text;
    has_ = true;
  }
}

String::String(const char16_t* text, std::size_t length) {
  if (text) {
    s_.assign(text, length);
    has_ = true;
  }
}

String::String(std::u16string_view text) : s_(text), has_(true) {}
String::String(const std::u16string& text) : s_(text), has_(true) {}
String::String(std::u16string&& text) noexcept : s_(std::move(text)), has_(true) {}

String::String(const char* narrow) {
  if (narrow) {
    s_ = fromUtf8Lenient(narrow);
    has_ = true;
  }
}

String::String(const char* narrow, std::size_t length) {
  if (narrow) {
    s_ = fromUtf8Lenient(std::string_view(narrow, length));
    has_ = true;
  }
}

String::String(int value) : has_(true) {
  // The longest value, -2147483648, takes 11 characters.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  s_.assign(buf, r.ptr);
}

// Going through a temporary makes a null pointer give a null string and lets text point into this
// string's own buffer.
String& String::operator=(const char16_t* text) {
  *this = String(text);
  return *this;
}

char16_t String::charAt(int index) const {
  // An index outside the text gives 0 instead of failing.
  if (index < 0 || index >= length()) return 0;
  return s_[static_cast<std::size_t>(index)];
}

std::string String::toUtf8() const { return toUtf8Lenient(s_); }

bool String::fromUtf8(std::string_view bytes, String& out) {
  std::u16string s;
  // When the conversion fails, out keeps its old value.
  if (!utf8ToUtf16(bytes, s)) return false;
  out = String(std::move(s));
  return true;
}

String& String::append(const String& other) {
  s_.append(other.s_);
  has_ = true;
  return *this;
}

String& String::append(const char16_t* text) {
  if (text) s_.append(text);
  // Even a null text turns a null string into an empty one.
  has_ = true;
  return *this;
}

String& String::append(char16_t ch) {
  s_.push_back(ch);
  has_ = true;
  return *this;
}

void String::clear() {
  s_.clear();
  has_ = true;
}

void String::setNull() {
  // Unlike clear, this resets has_ too, so the string is null again.
  s_.clear();
  has_ = false;
}

int String::indexOf(char16_t ch, int from) const {
  if (from < 0) from = 0;
  if (from >= length()) return npos;
  auto p = s_.find(ch, static_cast<std::size_t>(from));
  return p == std::u16string::npos ? npos : static_cast<int>(p);
}

int String::indexOf(const String& text, int from) const {
  if (from < 0) from = 0;
  // from may equal the length here, so an empty text is found at the end: index 3 in "abc".
  if (from > length()) return npos;
  auto p = s_.find(text.s_, static_cast<std::size_t>(from));
  return p == std::u16string::npos ? npos : static_cast<int>(p);
}

int String::lastIndexOf(char16_t ch) const {
  auto p = s_.rfind(ch);
  return p == std::u16string::npos ? npos : static_cast<int>(p);
}

int String::lastIndexOf(const String& text) const {
  auto p = s_.rfind(text.s_);
  return p == std::u16string::npos ? npos : static_cast<int>(p);
}

bool String::startsWith(const String& prefix) const {
  return s_.size() >= prefix.s_.size() && s_.compare(0, prefix.s_.size(), prefix.s_) == 0;
}

bool String::endsWith(const String& suffix) const {
  // The size test comes first because the subtraction would wrap for a longer suffix.
  return s_.size() >= suffix.s_.size() &&
         s_.compare(s_.size() - suffix.s_.size(), suffix.s_.size(), suffix.s_) == 0;
}

bool String::equalsIgnoreCase(const String& other) const {
  if (s_.size() != other.s_.size()) return false;
  for (std::size_t i = 0; i < s_.size(); ++i)
    if (lower(s_[i]) != lower(other.s_[i])) return false;
  return true;
}

String String::toLowerCase() const {
  std::u16string r(s_);
  for (auto& c : r) c = lower(c);
  return String(std::move(r));
}

String String::toUpperCase() const {
  std::u16string r(s_);
  for (auto& c : r) c = upper(c);
  return String(std::move(r));
}

String String::substring(int begin) const { return substring(begin, length()); }

String String::substring(int begin, int end) const {
  const int n = length();
  // Bounds are clamped: substring(-3, 99) of "abc" is the whole text, and substring(2, 1) is
  // empty.
  begin = clampIndex(begin, n);
  end = clampIndex(end, n);
  if (end < begin) end = begin;
  return String(s_.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

String String::replace(char16_t from, char16_t to) const {
  std::u16string r(s_);
  for (auto& c : r)
    if (c == from) c = to;
  return String(std::move(r));
}

String String::trim() const { return String(trimmed(s_)); }

String String::URLEncode() const {
  static const char* const kHex = "0123456789ABCDEF";
  // Escaping works on UTF-8 bytes: é becomes %C3%A9 and a space %20.
  const std::string bytes = toUtf8Lenient(s_);
  std::u16string r;
  r.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Reserved URL characters and % stay, so a whole URL keeps its structure and its existing
    // escapes. The test for 0 is needed because strchr also finds the terminator.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr);
    if (keep) {
      r.push_back(c);
    } else {
      r.push_back(u'%');
      r.push_back(static_cast<char16_t>(kHex[c >> 4]));
      r.push_back(static_cast<char16_t>(kHex[c & 0xF]));
    }
  }
  return String(std::move(r));
}

bool String::getInteger(int& out) const {
  std::string a;
  if (!asciiOf(trimmed(s_), a) || a.empty()) return false;
  const char* b = a.data();
  const char* e = b + a.size();
  if (*b == '+') {  // from_chars takes '-' but not '+'
    ++b;
    // A digit must follow, or "+-5" would pass as -5.
    if (b == e || *b < '0' || *b > '9') return false;
  }
  int v = 0;
  auto r = std::from_chars(b, e, v, 10);
  // An out-of-range value sets ec, and leftover text leaves ptr short of e.
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = v;
  return true;
}

bool String::getIntFromHex(int& out) const {
  std::string a;
  if (!asciiOf(trimmed(s_), a)) return false;
  std::string_view v(a);
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
  // At most 8 digits, leading zeros included, so the value fits 32 bits; a bare 0x is refused.
  if (v.empty() || v.size() > 8) return false;
  uint32_t u = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), u, 16);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return false;
  // Values above 0x7FFFFFFF come out negative: FFFFFFFF gives -1.
  out = static_cast<int>(u);
  return true;
}

bool String::getDouble(double& out) const {
  std::string a;
  if (!asciiOf(trimmed(s_), a) || a.empty()) return false;
  const char* b = a.data();
  const char* e = b + a.size();
  // from_chars takes no '+', so it is skipped here, and a second sign after it is refused.
  if (*b == '+') {
    ++b;
    if (b == e || *b == '+' || *b == '-') return false;
  }
  // Only digits, sign, point and exponent: no inf, nan or hex forms.
  for (const char* p = b; p != e; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '-' ||
          *p == '+'))
      return false;
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool String::getBoolean(bool& out) const {
  // Case is folded first so that True and YES match the lower-case literals.
  const String t = String(trimmed(s_)).toLowerCase();
  if (t.s_ == u"true" || t.s_ == u"yes" || t.s_ == u"1") {
    out = true;
    return true;
  }
  if (t.s_ == u"false" || t.s_ == u"no" || t.s_ == u"0") {
    out = false;
    return true;
  }
  return false;
}

String operator+(const String& a, const String& b) {
  String r(a);
  r.append(b);
  return r;
}

String operator+(const String& a, const char16_t* b) {
  String r(a);
  r.append(b);
  return r;
}

String operator+(const char16_t* a, const String& b) {
  // A null pointer counts as empty, and the result has a buffer even when both sides are null.
  String r(a ? a : u"");
  r.append(b);
  return r;
}

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.toUtf8(); }

void PrintTo(const String& s, std::ostream* os) {
  // Keeps a null string apart from an empty one, which prints as a pair of quotes.
  if (!s.hasBuffer())
    *os << "(no buffer)";
  else
    *os << '"' << s.toUtf8() << '"';
}

}  // namespace brindle
