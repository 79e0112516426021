#include "rsparser/pageformula.h"

#include <cstddef>

#include "mosk/mosk.h"
#include "vplib/izu.h"

namespace {
constexpr int32_t kOutOfRange = static_cast<int32_t>(0x80041128);
constexpr size_t kFirstBlock = 500;

const MOSK::s_keywordtype kFieldKeywords[3] = {{u"page", 1}, {u"pages", 2}, {nullptr, 0}};
}  // namespace

char16_t PageTextTokenizer::At(size_t i) const {
  if (i >= m_source.length()) throw ZuException(kOutOfRange);
  return m_source[i];
}

void PageTextTokenizer::Substring(size_t position, size_t count) {
  const size_t length = m_source.length();
  if (position > length) throw ZuException(kOutOfRange);
  if (count > length - position) count = length - position;
  m_token.assign_helper(m_source.data() + position, count);
}

const char16_t* PageTextTokenizer::Next(Kind& kind) {
  const size_t length = m_source.length();
  if (m_position >= length) {
    kind = End;
    return nullptr;
  }
  const char16_t c = At(m_position);
  if (c == u'[') {
    // A field: up to the next "]"; a backslash takes the next code unit with it.
    const size_t start = m_position + 1;
    size_t i = start;
    bool escaped = false;
    bool closed = false;
    size_t stop = length;
    while (i < length) {
      const char16_t u = At(i);
      if (u == u'\\') {
        if (i + 1 >= length) {  // a backslash as the last code unit ends the field there
          stop = i;
          break;
        }
        const char16_t next = At(i + 1);
        if (next == u'[' || next == u']') escaped = true;
        i += 2;
        continue;
      }
      if (u == u']') {
        closed = true;
        stop = i;
        break;
      }
      ++i;
    }
    ++m_count;
    if (!closed) {
      // No closing bracket: the whole rest, its "[" included, is literal text.
      Substring(m_position, stop - m_position);
      m_position = length;
      kind = Literal;
      return m_token.c_str();
    }
    Substring(start, stop - start);
    m_position = stop + 1;
    if (escaped && m_token.length() >= 2) {
      // From the second-last code unit towards the start: a backslash is removed and the scan
      // goes on two code units before it (a doubled backslash leaves one).  A removal moves
      // only what the scan has passed, so the kept units are gathered backwards in one pass.
      const char16_t* units = m_token.data();
      const size_t n = m_token.length();
      m_unescaped.resize(n);
      size_t w = n;
      m_unescaped[--w] = units[n - 1];  // the last code unit is never looked at
      for (ptrdiff_t j = static_cast<ptrdiff_t>(n) - 2; j >= 0;) {
        if (units[j] == u'\\') {
          if (j >= 1) m_unescaped[--w] = units[j - 1];  // passed over, kept
          j -= 2;
        } else {
          m_unescaped[--w] = units[j];
          --j;
        }
      }
      m_token.assign_helper(m_unescaped.data() + w, n - w);
    }
    kind = Field;
    return m_token.c_str();
  }

  size_t start = m_position;
  if (c == u'\\') {
    if (m_position + 1 >= length) {  // a lone backslash at the end: nothing more is read
      m_position = length + 1;
      kind = Error;
      return nullptr;
    }
    start = m_position + 1;  // the code unit behind the backslash is text, whatever it is
  }
  size_t i = start + 1;
  while (i < length && At(i) != u'[') ++i;
  ++m_count;
  m_position = i;
  if (i - start == 0) {
    kind = Error;
    return nullptr;
  }
  kind = Literal;
  Substring(start, i - start);
  return m_token.c_str();
}

void AppendEscapedFormulaLiteral(const char16_t* text, ucs2string& formula) {
  if (!text) return;
  const char16_t* run = text;  // units that need no escape go in one piece
  for (const char16_t* p = text;; ++p) {
    const char16_t c = *p;
    if (c != 0 && c != u'"' && c != u'\\' && c != u'$') continue;
    if (p > run) formula.append(run, static_cast<size_t>(p - run));
    run = p + 1;
    switch (c) {
      case 0:
        return;
      case u'"':
        formula.append(u"\\\"", 2);
        break;
      case u'\\':
        formula.append(u"\\\\", 2);
        break;
      default:
        formula.append(u"$$", 2);
        break;
    }
  }
}

bool ConvertPageTextToFormula(const ucs2string& text, ucs2string& formula) {
  PageTextTokenizer tokens(text);
  ucs2string built;
  built.reserve(kFirstBlock);
  ucs2string part;
  part.reserve(kFirstBlock);
  bool first = true;
  for (;;) {
    PageTextTokenizer::Kind kind = PageTextTokenizer::End;
    const char16_t* token = tokens.Next(kind);
    if (kind == PageTextTokenizer::End || kind == PageTextTokenizer::Error || !token) break;
    part.clear();
    if (kind == PageTextTokenizer::Literal) {
      part.append(u"$l", 2);
      AppendEscapedFormulaLiteral(token, part);
    } else {
      switch (MOSK::String2Token(token, kFieldKeywords, 3)) {
        case 1:
          part.append(std::u16string_view(u"$f509$f456$f457"));
          break;
        case 2:
          part.append(std::u16string_view(u"$f510$f456$f457"));
          break;
        default:
          part.append(u"$l[", 3);
          AppendEscapedFormulaLiteral(token, part);
          part.append(u']');
      }
    }
    if (part.empty()) continue;
    built.append(std::u16string_view(first ? u"$f301" : u"$f302"));
    built.append(part);
    first = false;
  }
  if (built.empty()) return false;
  built.append(u'$');
  formula = built;
  return true;
}
