/*
 * Compares and converts zero-terminated UTF-16 text, and gathers chunks in a buffer that is
 * emptied into a string once complete.
 */
#include "common/strings.h"

#include <cstring>
#include <limits>
#include <new>

namespace quillet {

int32_t CompareWide(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // Units are widened before subtracting, so the result keeps its sign: 'a' against 'c' gives
    // -2.
    if (*a != *b) return static_cast<int32_t>(*a) - static_cast<int32_t>(*b);
    if (*a == 0) return 0;
  }
}

std::string ToUtf8(const char16_t* text) {
  return text ? ver18e::Utf16ToUtf8(text) : std::string();
}

void AppendToBuffer(ucs2buffer& buffer, const char16_t* text, int32_t length) {
  if (length <= 0 || !text) return;
  size_t n = static_cast<size_t>(length);
  // The chunk and its terminator must both fit: grow when the room is below n + 1.
  if (buffer.room() < n + 1) {
    size_t cap = buffer.capacity() ? buffer.capacity() : 4096;
    // From an empty buffer, 5000 units need 5001 places, so 4096 doubles once to 8192.
    while (cap - buffer.size() < n + 1) {
      // Checked before doubling, which could otherwise wrap around.
      if (cap > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
      cap *= 2;
    }
    buffer.regrow(cap);
  }
  std::memcpy(buffer.end(), text, n * sizeof(char16_t));
  buffer.commit(n);
}

void MoveBufferTo(ucs2buffer& buffer, ucs2string& target) {
  if (buffer.size()) target.append(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace quillet
