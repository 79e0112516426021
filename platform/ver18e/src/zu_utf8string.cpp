/*
 * Converts UTF-16 input to UTF-8 before storing or appending it, so m_text takes in no UTF-16
 * here.
 */
#include "ver18e/zu_utf8string.h"

#include "ver18e/ucs2string.h"
#include "ver18e/utf.h"

zu_utf8string::zu_utf8string(const char16_t* text) {
  if (text) m_text = ver18e::Utf16ToUtf8(text);
}
zu_utf8string::zu_utf8string(const ucs2string& s) : m_text(s.to_utf8()) {}
zu_utf8string& zu_utf8string::operator=(const ucs2string& s) {
  m_text = s.to_utf8();
  return *this;
}
zu_utf8string& zu_utf8string::append(const char16_t* text) {
  // Null adds nothing; the text read ends at the first zero unit.
  if (text) m_text += ver18e::Utf16ToUtf8(text);
  return *this;
}
zu_utf8string& zu_utf8string::append(const ucs2string& s) {
  m_text += s.to_utf8();
  return *this;
}
