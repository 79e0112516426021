/*
 * Keeps a growable array of UTF-16 units with a terminating zero after its content; a capacity of
 * zero allocates nothing.
 */
#include "ver18e/ucs2buffer.h"

#include <cstring>
#include <stdexcept>

ucs2buffer::ucs2buffer(size_t capacity) {
  if (capacity) {
    m_start = new char16_t[capacity];
    m_capacity = capacity;
    m_storageEnd = m_start + capacity;
    m_end = m_start;
    *m_end = 0;
  }
}

ucs2buffer::~ucs2buffer() { delete[] m_start; }

void ucs2buffer::regrow(size_t capacity) {
  size_t n = size();
  // The terminator needs a unit of its own: with 5 units of content, capacity 5 throws and 6 is
  // accepted.
  if (capacity <= n) throw std::length_error("ucs2buffer: capacity below content");
  char16_t* fresh = new char16_t[capacity];
  if (n) std::memcpy(fresh, m_start, n * sizeof(char16_t));
  fresh[n] = 0;
  delete[] m_start;
  m_start = fresh;
  m_end = fresh + n;
  m_capacity = capacity;
  m_storageEnd = fresh + capacity;
}

void ucs2buffer::NoRoomForTerminator() {
  throw std::length_error("ucs2buffer: no room for the terminator");
}
