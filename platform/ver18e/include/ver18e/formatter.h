/*
 * Gathers UTF-16 text in one std::u16string through chainable appends. The finished text is either
 * copied out as a ucs2string or read through a reference, which shows later appends too.
 */
#pragma once
#include <cstddef>
#include <string>

#include "ver18e/api.h"
#include "ver18e/ucs2string.h"

// UTF-16 string builder with amortised growth.
class QX_PLATFORM_API ucs2string_formatter {
 public:
  void reserve(size_t n) { m_text.reserve(n); }
  ucs2string_formatter& append(const char16_t* units, size_t n) {
    m_text.append(units, n);
    return *this;
  }
  ucs2string_formatter& append_utf8(const char* bytes, size_t n);
  size_t length() const { return m_text.size(); }
  ucs2string str() const { return ucs2string(m_text.data(), m_text.size()); }
  const std::u16string& text() const { return m_text; }

 private:
  std::u16string m_text;
};
