#pragma once
// Text helpers over ver18e's strings.
#include <cstdint>
#include <string>
#include <string_view>

#include "ver18e/formatter.h"
#include "ver18e/ucs2buffer.h"
#include "ver18e/ucs2string.h"
#include "ver18e/utf.h"
#include "ver18e/zu_utf8string.h"

namespace quillet {

// Difference (first minus second) of the first differing code units of two zero-terminated
// texts; 0 when both end together.
int32_t CompareWide(const char16_t* a, const char16_t* b);

// UTF-8 of a zero-terminated UTF-16 text ("" for null).
std::string ToUtf8(const char16_t* text);
inline std::string ToUtf8(const ucs2string& s) { return s.to_utf8(); }

// Appends `length` code units to the buffer, doubling its capacity (first block 4096) until the
// chunk and the terminating zero fit.  A length of 0 or less appends nothing.
void AppendToBuffer(ucs2buffer& buffer, const char16_t* text, int32_t length);
// Moves the buffer's text to the end of `target` and empties the buffer.
void MoveBufferTo(ucs2buffer& buffer, ucs2string& target);

}  // namespace quillet
