#include "ver18e/ucs2string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "ver18e/utf.h"
#include "ver18e/zu_utf8string.h"

ucs2string::SentinelRecord ucs2string::m_staticNilBuffer = {{0, 0}, {0, 0, 0, 0}};
ucs2string::SentinelRecord ucs2string::m_staticNullBuffer = {{0, 0}, {0, 0, 0, 0}};

ucs2string::Buffer* ucs2string::allocate(size_t capacity) {
  unsigned char* raw = new unsigned char[sizeof(Buffer) + (capacity + 1) * sizeof(char16_t)];
  Buffer* b = new (raw) Buffer{0, capacity};
  b->units()[0] = 0;
  return b;
}

ucs2string::ucs2string(const zu_utf8string& s) : m_buffer(nil()) { assign(s); }

// The empty text, a heap record to reuse or replace, or a long text.
void ucs2string::AssignSlow(const char16_t* units, size_t count) {
  if (count == 0) {
    FreeOwn();
    m_buffer = nil();
    return;
  }
  if (OnHeap() && m_buffer->capacity >= count) {
    std::memmove(m_buffer->units(), units, count * sizeof(char16_t));
  } else if (count <= kLocalUnits) {
    // A heap record too small for a short text cannot exist; still, keep the order: copy, free.
    std::memmove(m_local.units, units, count * sizeof(char16_t));
    FreeOwn();
    m_local.head.capacity = kLocalUnits;
    m_buffer = local();
  } else {
    Buffer* fresh = allocate(count);
    std::memcpy(fresh->units(), units, count * sizeof(char16_t));
    FreeOwn();  // after the copy: `units` may point into the old record
    m_buffer = fresh;
  }
  m_buffer->length = count;
  m_buffer->units()[count] = 0;
}

void ucs2string::reserve(size_t count) {
  if (count <= capacity()) return;
  size_t n = length();
  Buffer* fresh;
  if (count <= kLocalUnits) {
    m_local.head.capacity = kLocalUnits;
    fresh = local();  // the current record is a sentinel: n is 0
  } else {
    fresh = allocate(count);
    std::memcpy(fresh->units(), data(), n * sizeof(char16_t));
    FreeOwn();
  }
  fresh->length = n;
  fresh->units()[n] = 0;
  m_buffer = fresh;  // a reserved string holds a value of its own
}

void ucs2string::append(const char16_t* units, size_t count) {
  if (count == 0) {
    if (is_null()) m_buffer = nil();
    return;
  }
  size_t n = length();
  if (m_buffer->capacity < n + count) {
    Buffer* fresh;
    if (n + count <= kLocalUnits) {
      // Only a sentinel lacks this room: n is 0.
      m_local.head.capacity = kLocalUnits;
      fresh = local();
      std::memcpy(fresh->units(), units, count * sizeof(char16_t));
    } else {
      size_t cap = std::max<size_t>(n + count, capacity() * 2);
      fresh = allocate(cap);
      std::memcpy(fresh->units(), data(), n * sizeof(char16_t));
      std::memcpy(fresh->units() + n, units, count * sizeof(char16_t));
      FreeOwn();
    }
    m_buffer = fresh;
  } else {
    std::memmove(m_buffer->units() + n, units, count * sizeof(char16_t));
  }
  m_buffer->length = n + count;
  m_buffer->units()[n + count] = 0;
}

void ucs2string::AssignUtf8(const char* bytes, size_t count) {
  std::u16string w;
  ver18e::AppendUtf8AsUtf16(bytes, count, w);
  assign_helper(w.data(), w.size());
}

void ucs2string::assign(const zu_utf8string& s) { AssignUtf8(s.c_str(), s.length()); }

int ucs2string::compare(const ucs2string& other) const {
  // Unit order, as the string view compares; the equal head is skipped four units at a time.
  const std::u16string_view a = view(), b = other.view();
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

size_t ucs2string::find(const char16_t* units, size_t count, size_t pos) const {
  size_t r = view().find(std::u16string_view(units, count), pos);
  return r == std::u16string_view::npos ? npos : r;
}

size_t ucs2string::rfind(const char16_t* units, size_t count, size_t pos) const {
  size_t r = view().rfind(std::u16string_view(units, count), pos);
  return r == std::u16string_view::npos ? npos : r;
}

void ucs2string::replace(size_t pos, size_t count, const char16_t* units, size_t n) {
  std::u16string s = to_u16string();
  if (pos > s.size()) pos = s.size();
  s.replace(pos, count, units ? units : u"", n);
  assign_helper(s.data(), s.size());
}

std::string ucs2string::to_utf8() const { return ver18e::Utf16ToUtf8(view()); }

std::ostream& operator<<(std::ostream& os, const ucs2string& s) { return os << s.to_utf8(); }
