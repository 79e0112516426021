#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "ver18e/api.h"

class zu_utf8string;

// UTF-16 string with two process-wide sentinel records: the empty string and the null string.
// A null string is "no value"; an empty string is a present value of length 0.
class QX_PLATFORM_API ucs2string {
 public:
  struct Buffer {
    uint64_t length;    // code units, without the terminating zero
    uint64_t capacity;  // code units the record can hold, without the terminating zero
    char16_t* units() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(this + 1); }
  };
  struct SentinelRecord {
    Buffer head;
    char16_t terminator[4];
  };
  static SentinelRecord m_staticNilBuffer;
  static SentinelRecord m_staticNullBuffer;

  using const_iterator = const char16_t*;

  ucs2string() : m_buffer(nil()) {}
  ucs2string(const char16_t* text) : m_buffer(nil()) {  // NOLINT: implicit like the original
    if (!text) {
      m_buffer = NullRecord();
      return;
    }
    init(text, std::char_traits<char16_t>::length(text));
  }
  ucs2string(const char16_t* units, size_t count) : m_buffer(nil()) { init(units, count); }
  explicit ucs2string(std::u16string_view v) : m_buffer(nil()) { init(v.data(), v.size()); }
  explicit ucs2string(const zu_utf8string& s);

  ucs2string(const ucs2string& other) : m_buffer(nil()) {
    if (other.m_buffer == NullRecord()) {
      m_buffer = NullRecord();
      return;
    }
    init(other.data(), other.length());
  }
  ucs2string(ucs2string&& other) noexcept : m_buffer(nil()) { take(other); }
  ~ucs2string() { FreeOwn(); }

  ucs2string& operator=(const ucs2string& other) {
    if (m_buffer == other.m_buffer) return *this;
    if (other.m_buffer == NullRecord()) {
      FreeOwn();
      m_buffer = NullRecord();
    } else if (other.m_buffer == nil()) {
      FreeOwn();
      m_buffer = nil();
    } else {
      assign_helper(other.data(), other.length());
    }
    return *this;
  }
  ucs2string& operator=(ucs2string&& other) noexcept {
    if (this != &other) {
      FreeOwn();
      take(other);
    }
    return *this;
  }
  ucs2string& operator=(const char16_t* text) {
    if (!text) {
      FreeOwn();
      m_buffer = NullRecord();
      return *this;
    }
    assign_helper(text, std::char_traits<char16_t>::length(text));
    return *this;
  }

  static ucs2string null_string() {
    ucs2string s;
    s.m_buffer = NullRecord();
    return s;
  }
  void set_null() {
    FreeOwn();
    m_buffer = NullRecord();
  }

  bool is_null() const { return m_buffer == NullRecord(); }
  bool empty() const { return m_buffer->length == 0; }
  size_t length() const { return static_cast<size_t>(m_buffer->length); }
  size_t size() const { return length(); }
  size_t capacity() const { return static_cast<size_t>(m_buffer->capacity); }
  // Always terminated by a zero code unit; the null string reads as an empty text.
  const char16_t* c_str() const { return m_buffer->units(); }
  const char16_t* data() const { return m_buffer->units(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + length(); }
  std::u16string_view view() const { return {data(), length()}; }
  std::u16string to_u16string() const { return std::u16string(view()); }
  char16_t operator[](size_t i) const { return data()[i]; }
  const Buffer* BufferRecord() const { return m_buffer; }

  // Leaves the string equal to exactly these code units (an empty, non-null string for 0).
  void assign_helper(const char16_t* units, size_t count) {
    if (count - 1 < kLocalUnits && !OnHeap()) {  // 1..kLocalUnits units into the local record
      std::char_traits<char16_t>::move(m_local.units, units, count);  // may be our own text
      m_local.units[count] = 0;
      m_local.head.length = count;
      m_local.head.capacity = kLocalUnits;
      m_buffer = local();
      return;
    }
    AssignSlow(units, count);
  }
  void append(char16_t unit) { append(&unit, 1); }
  void append(const char16_t* units, size_t count);
  void append(const ucs2string& s) { append(s.data(), s.length()); }
  void append(std::u16string_view v) { append(v.data(), v.size()); }
  void AssignUtf8(const char* bytes, size_t count);
  void assign(const zu_utf8string& s);
  void clear() { assign_helper(nullptr, 0); }
  void reserve(size_t count);

  // Three-way comparison by code units (a null string compares as empty).
  int compare(const ucs2string& other) const;
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find(const char16_t* units, size_t count, size_t pos = 0) const;
  size_t find(std::u16string_view v, size_t pos = 0) const { return find(v.data(), v.size(), pos); }
  size_t rfind(const char16_t* units, size_t count, size_t pos = npos) const;
  size_t rfind(std::u16string_view v, size_t pos = npos) const {
    return rfind(v.data(), v.size(), pos);
  }
  void replace(size_t pos, size_t count, const char16_t* units, size_t n);
  void erase(size_t pos, size_t count) { replace(pos, count, nullptr, 0); }

  std::string to_utf8() const;

  friend bool operator==(const ucs2string& a, const ucs2string& b) {
    return a.is_null() == b.is_null() && a.view() == b.view();
  }
  friend bool operator!=(const ucs2string& a, const ucs2string& b) { return !(a == b); }
  friend bool operator<(const ucs2string& a, const ucs2string& b) { return a.compare(b) < 0; }

 private:
  // Texts of up to this many code units live in the string itself; longer ones on the heap.
  static constexpr size_t kLocalUnits = 11;
  struct LocalRecord {
    Buffer head;
    char16_t units[kLocalUnits + 1];
  };

  static Buffer* nil() { return &m_staticNilBuffer.head; }
  static Buffer* NullRecord() { return &m_staticNullBuffer.head; }
  // Heap records always hold more than kLocalUnits.
  bool OnHeap() const {
    return m_buffer != nil() && m_buffer != NullRecord() && m_buffer != &m_local.head;
  }
  void FreeOwn() {
    if (OnHeap()) delete[] reinterpret_cast<unsigned char*>(m_buffer);
  }
  Buffer* local() { return &m_local.head; }
  // Sets the value of a string that holds nothing of its own yet.
  void init(const char16_t* units, size_t count) {
    if (count == 0) return;
    if (count <= kLocalUnits) {
      m_local.head.length = count;
      m_local.head.capacity = kLocalUnits;
      std::char_traits<char16_t>::copy(m_local.units, units, count);
      m_local.units[count] = 0;
      m_buffer = local();
      return;
    }
    AssignSlow(units, count);
  }
  // Moves the value of `other` here (this holds nothing of its own); `other` is left empty.
  void take(ucs2string& other) noexcept {
    if (other.m_buffer == &other.m_local.head) {
      const size_t n = static_cast<size_t>(other.m_local.head.length);
      m_local.head.length = n;
      m_local.head.capacity = kLocalUnits;
      std::char_traits<char16_t>::copy(m_local.units, other.m_local.units, n + 1);
      m_buffer = local();
    } else {
      m_buffer = other.m_buffer;
    }
    other.m_buffer = nil();
  }
  void AssignSlow(const char16_t* units, size_t count);
  static Buffer* allocate(size_t capacity);

  Buffer* m_buffer;
  LocalRecord m_local;  // written only while m_buffer points at it
};

// Writes the string as UTF-8.
QX_PLATFORM_API std::ostream& operator<<(std::ostream& os, const ucs2string& s);
