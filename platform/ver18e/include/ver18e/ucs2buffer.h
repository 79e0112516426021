#pragma once
#include <cstddef>

#include "ver18e/api.h"

// Growable UTF-16 buffer whose text is always followed by a zero code unit.  The owner decides
// when to grow; `regrow` moves the text into a block of the given capacity.
class QX_PLATFORM_API ucs2buffer {
 public:
  explicit ucs2buffer(size_t capacity = 0);
  virtual ~ucs2buffer();
  ucs2buffer(const ucs2buffer&) = delete;
  ucs2buffer& operator=(const ucs2buffer&) = delete;

  size_t size() const { return static_cast<size_t>(m_end - m_start); }
  size_t capacity() const { return m_capacity; }
  // Free code units, counting the unit the terminator needs.
  size_t room() const { return m_capacity - size(); }
  const char16_t* data() const { return m_start ? m_start : u""; }
  char16_t* begin() { return m_start; }
  char16_t* end() { return m_end; }
  void clear() {
    m_end = m_start;
    if (m_end) *m_end = 0;
  }
  // Moves the content into a new block of `capacity` code units (capacity > size()).
  void regrow(size_t capacity);
  // Records that `count` units were written at end(), and terminates the text.
  void commit(size_t count) {
    if (count >= room()) NoRoomForTerminator();
    m_end += count;
    *m_end = 0;
  }

  [[noreturn]] static void NoRoomForTerminator();

  char16_t* m_start = nullptr;       // start of the storage
  char16_t* m_end = nullptr;         // end of the text, where the terminating zero stands
  char16_t* m_storageEnd = nullptr;  // end of the storage
  size_t m_capacity = 0;             // storage size in code units
};
