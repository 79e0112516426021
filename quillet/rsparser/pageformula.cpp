#include "rsparser/pageformula.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "mosk/mosk.h"
#include "vplib/izu.h"

namespace {
constexpr int32_t kOutOfRange = static_cast<int32_t>(0x80041128);
constexpr size_t kFirstBlock = 500;

// The units that end a run of literal text: the terminating zero and those escaped.
constexpr std::array<bool, 0x80> kEndsRun = [] {
  std::array<bool, 0x80> ends{};
  for (char16_t c : {u'\0', u'"', u'\\', u'$'}) ends[c] = true;
  return ends;
}();

const MOSK::s_keywordtype kFieldKeywords[3] = {{u"page", 1}, {u"pages", 2}, {nullptr, 0}};
}  // namespace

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
  const char16_t* const s = m_source.data();  // indices below stay under length
  const char16_t c = s[m_position];
  if (c == u'[') {
    // A field: up to the next "]"; a backslash takes the next code unit with it.
    const size_t start = m_position + 1;
    size_t i = start;
    bool escaped = false;
    bool closed = false;
    size_t stop = length;
    while (i < length) {
      const char16_t u = s[i];
      if (u == u'\\') {
        if (i + 1 >= length) {  // a backslash as the last code unit ends the field there
          stop = i;
          break;
        }
        const char16_t next = s[i + 1];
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
    m_position = stop + 1;
    const size_t n = stop - start;
    if (escaped && n >= 2)
      Unescape(s + start, n);
    else
      Substring(start, n);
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
  while (i < length && s[i] != u'[') ++i;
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

// The field's `n` units (at least two) into the current token, backslashes taken out: from the
// second-last code unit towards the start, a backslash is removed and the scan goes on two code
// units before it (a doubled backslash leaves one).  A removal moves only what the scan has
// passed, so the kept units are gathered backwards in one pass.
void PageTextTokenizer::Unescape(const char16_t* units, size_t n) {
  if (m_scratchSize < n) {
    m_scratch.reset(new char16_t[n]);
    m_scratchSize = n;
  }
  char16_t* const out = m_scratch.get();
  size_t w = n;
  out[--w] = units[n - 1];  // the last code unit is never looked at
  for (ptrdiff_t j = static_cast<ptrdiff_t>(n) - 2; j >= 0;) {
    if (units[j] == u'\\') {
      if (j >= 1) out[--w] = units[j - 1];  // passed over, kept
      j -= 2;
    } else {
      out[--w] = units[j];
      --j;
    }
  }
  m_token.assign_helper(out + w, n - w);
}

void AppendEscapedFormulaLiteral(const char16_t* text, ucs2string& formula) {
  if (!text) return;
  const char16_t* run = text;  // units that need no escape go in one piece
  for (const char16_t* p = text;; ++p) {
    const char16_t c = *p;
    if (c >= 0x80 || !kEndsRun[c]) continue;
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
  // Every part is written straight into the formula being built, room for the usual length
  // (about the text's) taken at once.
  ucs2string built;
  built.reserve(std::max(kFirstBlock, text.length() + 16));
  bool first = true;
  for (;;) {
    PageTextTokenizer::Kind kind = PageTextTokenizer::End;
    const char16_t* token = tokens.Next(kind);
    if (kind == PageTextTokenizer::End || kind == PageTextTokenizer::Error || !token) break;
    built.append(std::u16string_view(first ? u"$f301" : u"$f302"));
    first = false;
    if (kind == PageTextTokenizer::Literal) {
      built.append(u"$l", 2);
      AppendEscapedFormulaLiteral(token, built);
      continue;
    }
    switch (MOSK::String2Token(token, kFieldKeywords, 3)) {
      case 1:
        built.append(std::u16string_view(u"$f509$f456$f457"));
        break;
      case 2:
        built.append(std::u16string_view(u"$f510$f456$f457"));
        break;
      default:
        built.append(u"$l[", 3);
        AppendEscapedFormulaLiteral(token, built);
        built.append(u']');
    }
  }
  if (first) return false;
  built.append(u'$');
  formula = std::move(built);
  return true;
}
