#pragma once
// Page-number texts ("Page [page] of [pages]") turned into the engine's formula notation: a
// sequence of literal parts and field codes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ver18e/ucs2string.h"

// Splits a page text into literal runs and bracketed fields.
class PageTextTokenizer {
 public:
  enum Kind : int32_t { Field = 0, Literal = 1, End = 2, Error = 3 };
  explicit PageTextTokenizer(const ucs2string& source) : m_source(source) {}
  // The next token's text (zero-terminated), or null at the end (kind End) or on an error.
  const char16_t* Next(Kind& kind);
  // Copies [position, position + count) of the source, the count cut at the end, into the
  // current token; a position past the end throws ZuException 0x80041128.
  void Substring(size_t position, size_t count);

 private:
  void Unescape(const char16_t* units, size_t n);
  uint32_t m_count = 0;  // tokens handed out
  const ucs2string& m_source;
  size_t m_position = 0;
  ucs2string m_token;
  std::unique_ptr<char16_t[]> m_scratch;  // the field un-escaping writes here first
  size_t m_scratchSize = 0;
};

// Appends `text` with literal escaping: \" for ", \\ for \, $$ for $.
void AppendEscapedFormulaLiteral(const char16_t* text, ucs2string& formula);

// True when a formula was built into `formula`; false leaves `formula` as it was.
bool ConvertPageTextToFormula(const ucs2string& text, ucs2string& formula);
