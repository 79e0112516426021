// brindle::String - the UTF-16 text type of the base library.
//
// A String holds UTF-16 code units (char16_t) and may have no character buffer at all
// ("null"); a String without buffer reads as the empty text everywhere (c_str() gives u"",
// length() 0, isNullOrEmpty() true) but buffer() gives nullptr and hasBuffer() false.
//  - String()                      no buffer
//  - String(const char16_t*)       wide text; nullptr gives no buffer
//  - String(const char*)           narrow text in the local code page, which is UTF-8 here;
//                                  nullptr gives no buffer; malformed bytes become U+FFFD
//  - explicit String(int)          its decimal text
// Every operation that changes the text gives the String a buffer.  toLowerCase, substring,
// replace and URLEncode return a new String and leave this one unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace brindle {

class String {
 public:
  static constexpr int npos = -1;

  String() = default;
  String(const char16_t* text);
  String(const char16_t* text, std::size_t length);
  String(std::u16string_view text);
  String(const std::u16string& text);
  String(std::u16string&& text) noexcept;
  String(const char* narrow);
  String(const char* narrow, std::size_t length);
  explicit String(int value);

  String(const String&) = default;
  String(String&&) noexcept = default;
  String& operator=(const String&) = default;
  String& operator=(String&&) noexcept = default;
  String& operator=(const char16_t* text);

  // Text access.
  bool hasBuffer() const { return has_; }
  const char16_t* buffer() const { return has_ ? s_.c_str() : nullptr; }
  const char16_t* c_str() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string_view view() const { return s_; }
  int length() const { return static_cast<int>(s_.size()); }
  std::size_t size() const { return s_.size(); }
  bool isEmpty() const { return s_.empty(); }
  bool isNullOrEmpty() const { return s_.empty(); }
  char16_t charAt(int index) const;  // 0 outside the text

  // The text as UTF-8 (unpaired surrogates become U+FFFD).
  std::string toUtf8() const;
  // Strict UTF-8 decoding: false (and out unchanged) on malformed input.
  static bool fromUtf8(std::string_view bytes, String& out);

  // Editing (in place).
  String& append(const String& other);
  String& append(const char16_t* text);
  String& append(char16_t ch);
  String& operator+=(const String& other) { return append(other); }
  String& operator+=(const char16_t* text) { return append(text); }
  String& operator+=(char16_t ch) { return append(ch); }
  void clear();    // empty text, with buffer
  void setNull();  // no buffer

  // Queries; positions are code-unit indexes, npos (-1) when not found.
  int indexOf(char16_t ch, int from = 0) const;
  int indexOf(const String& text, int from = 0) const;
  int lastIndexOf(char16_t ch) const;
  int lastIndexOf(const String& text) const;
  bool startsWith(const String& prefix) const;
  bool endsWith(const String& suffix) const;
  bool equalsIgnoreCase(const String& other) const;  // ASCII letters only

  // New Strings.
  String toLowerCase() const;                  // ASCII letters only
  String toUpperCase() const;                  // ASCII letters only
  String substring(int begin) const;           // from begin to the end; clamped
  String substring(int begin, int end) const;  // [begin, end); clamped
  String replace(char16_t from, char16_t to) const;
  String trim() const;  // without leading and trailing blanks (space, tab, CR, LF)
  // Percent-encodes, as UTF-8, every character except A-Z a-z 0-9 - . _ ~, the URL
  // delimiters : / ? # [ ] @ ! $ & ' ( ) * + , ; = and '%', so a whole URL stays usable.
  String URLEncode() const;

  // Number conversions.  Each gives true and sets out when the text (without leading and
  // trailing blanks) is wholly such a number, false and leaves out unchanged otherwise.
  //  getInteger:    [+-]?[0-9]+ within the 32-bit signed range ("1.5", "12,3", "" fail)
  //  getIntFromHex: optional 0x/0X, then 1-8 hex digits; the 32 bits as int32_t
  //  getDouble:     decimal or exponent form, C locale; no inf/nan
  bool getInteger(int& out) const;
  bool getIntFromHex(int& out) const;
  bool getDouble(double& out) const;
  // true/yes/1 set true, false/no/0 set false, in any letter case, blanks trimmed; any
  // other text leaves out unchanged and gives false.
  bool getBoolean(bool& out) const;

  friend bool operator==(const String& a, const String& b) { return a.s_ == b.s_; }
  friend bool operator!=(const String& a, const String& b) { return a.s_ != b.s_; }
  friend bool operator<(const String& a, const String& b) { return a.s_ < b.s_; }
  friend bool operator==(const String& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
  friend bool operator!=(const String& a, const char16_t* b) { return !(a == b); }

 private:
  std::u16string s_;
  bool has_ = false;
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char16_t* b);
String operator+(const char16_t* a, const String& b);

// The shared empty value (with buffer).
extern const String STR_Empty;

// Prints the text as UTF-8 (GoogleTest and streams).
std::ostream& operator<<(std::ostream& os, const String& s);
void PrintTo(const String& s, std::ostream* os);

}  // namespace brindle

template <>
struct std::hash<brindle::String> {
  std::size_t operator()(const brindle::String& s) const noexcept {
    return std::hash<std::u16string>()(s.str());
  }
};
