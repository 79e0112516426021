/*
 * Reads XML attributes as strings, numbers or keyword tokens and checks that an element has a
 * permitted parent. The readers find their attribute through Lookup, and the numeric ones hand its
 * text to ParseInt or ParseFloat. Bad input ends in Fail, which stores the message before it
 * throws, so the text can still be read once the exception is caught. The parent checks and the
 * readers without a token parameter name the element by m_currentTag, which is only reset here and
 * must be set before they are called.
 */
#include "plinth/reSubParser.h"

#include <cmath>

#include "ver18e/numreader.h"
#include "ver18e/utf.h"

namespace {
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
// A token without a name still gives a readable message.
std::string Utf8(const char16_t* s) { return s ? ver18e::Utf16ToUtf8(s) : std::string("(null)"); }

// The value of the attribute whose name equals `name` (null when absent); first units are
// compared before the rest, and no length is taken.
inline const char16_t* Lookup(const char16_t* name, const ZuXmlAttributeValue* atts, bool* found) {
  // Cleared before any return, so the flag is valid even when the list is null.
  if (found) *found = false;
  if (!name || !atts) return nullptr;
  const char16_t first = name[0];
  // The list has no count; an entry with a null name ends it.
  for (const ZuXmlAttributeValue* a = atts; a->name; ++a) {
    const char16_t* q = a->name;
    if (*q != first) continue;
    // An empty name matches only an empty attribute name, and skipping this part avoids reading
    // past its terminator.
    if (first) {
      const char16_t* p = name + 1;
      ++q;
      while (*p && *p == *q) ++p, ++q;
      // Both texts must end together: for "id" against "idx" the loop stops at the end of the
      // first and at the x of the second, so they differ.
      if (*p != *q) continue;
    }
    if (found) *found = true;
    // Null means absent to the callers, so an attribute without a value is returned as empty text.
    return a->value ? a->value : u"";
  }
  return nullptr;
}

// Length of a text, for the number readers: they see [text, end).
inline const char16_t* EndOf(const char16_t* text) {
  while (*text) ++text;
  return text;
}
}  // namespace

reSubParser::reSubParser() = default;
reSubParser::~reSubParser() = default;

// Recorded messages survive this; ClearSignalledErrors drops them.
void reSubParser::Clear() { m_currentTag = 0; }

void reSubParser::SignalError(const char* message) {
  m_errors.emplace_back(message ? message : "");
}

void reSubParser::Fail(const std::string& message) {
  SignalError(message);
  throw reParseException(kFail);
}

void reSubParser::FatherMustBe(const int32_t* fathers) {
  int32_t father = GetCurrentTag();
  // A null list or one that starts with 0 permits no parent, so it ends in Fail. An array shorter
  // than kMaxFathers needs its closing 0, or the loop reads beyond it.
  for (int i = 0; fathers && i < kMaxFathers && fathers[i] != 0; ++i)
    if (fathers[i] == father) return;
  const char16_t* self = GetTagName(m_currentTag);
  const char16_t* fatherName = GetTagName(father);
  Fail("Element " + Utf8(self) + " cannot be a child of " + Utf8(fatherName));
}

// The same test over the list in place: its first kMaxFathers tokens up to the first 0.
void reSubParser::FatherMustBe(std::initializer_list<int32_t> fathers) {
  const int32_t father = GetCurrentTag();
  const int32_t* t = fathers.begin();
  // Tokens after the twentieth are ignored: in a list of 25 the last five permit nothing.
  const int32_t* end =
      t + (fathers.size() < static_cast<size_t>(kMaxFathers) ? fathers.size() : kMaxFathers);
  for (; t != end && *t != 0; ++t)
    if (*t == father) return;
  const char16_t* self = GetTagName(m_currentTag);
  const char16_t* fatherName = GetTagName(father);
  Fail("Element " + Utf8(self) + " cannot be a child of " + Utf8(fatherName));
}

const char16_t* reSubParser::FindAttribute(const char16_t* name, const ZuXmlAttributeValue* atts,
                                           bool* found) {
  return Lookup(name, atts, found);
}

std::string reSubParser::Where(const char16_t* name, int32_t token) {
  return Utf8(GetTagName(token)) + "@" + Utf8(name);
}

int32_t reSubParser::ParseInt(const char16_t* name, const char16_t* text, int32_t token) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  // Without a number reader this throws the base exception and records no message, unlike bad
  // text.
  if (!r) throw ZuException(static_cast<int32_t>(0x8004112B));
  const char16_t* p = text;
  const char16_t* end = EndOf(text);
  while (p < end && (*p == u' ' || *p == u'\t')) ++p;
  int32_t v = 0;
  // Starts as true, so the text is accepted only if the reader clears it.
  bool failed = true;
  r->get(p, end, v, failed);
  if (failed) Fail("Invalid integer value for attribute " + Where(name, token) + ": " + Utf8(text));
  return v;
}

double reSubParser::ParseFloat(const char16_t* name, const char16_t* text, int32_t token) {
  const ver18e::ClassicNumReader* r = ver18e::ClassicLocale::numReader();
  if (!r) throw ZuException(static_cast<int32_t>(0x8004112B));
  const char16_t* p = text;
  const char16_t* end = EndOf(text);
  while (p < end && (*p == u' ' || *p == u'\t')) ++p;
  double v = 0;
  bool failed = true;
  r->get(p, end, v, failed);
  // Infinity and NaN are refused even when the reader accepts the text.
  if (failed || !std::isfinite(v))
    Fail("Invalid number value for attribute " + Where(name, token) + ": " + Utf8(text));
  return v;
}

int32_t reSubParser::FindAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts,
                                      int32_t def, bool& found) {
  const char16_t* v = Lookup(name, atts, &found);
  // The default stands in only for a missing attribute; text that is present but invalid throws.
  return v ? ParseInt(name, v, m_currentTag) : def;
}

double reSubParser::FindAttributeFloat(const char16_t* name, const ZuXmlAttributeValue* atts,
                                       double def, bool& found) {
  const char16_t* v = Lookup(name, atts, &found);
  return v ? ParseFloat(name, v, m_currentTag) : def;
}

void reSubParser::FindOptionalAttributeStr(const char16_t* name, const ZuXmlAttributeValue* atts,
                                           int32_t, ucs2string& out, bool* found) {
  const char16_t* v = Lookup(name, atts, found);
  // When the attribute is absent `out` keeps its value, so a caller can put its default there
  // first.
  if (v) out = v;
}

void reSubParser::FindOptionalAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts,
                                           int32_t token, int32_t& out, bool* found) {
  const char16_t* v = Lookup(name, atts, found);
  if (v) out = ParseInt(name, v, token);
}

void reSubParser::FindOptionalAttributeFloat(const char16_t* name, const ZuXmlAttributeValue* atts,
                                             int32_t token, double& out, bool* found) {
  const char16_t* v = Lookup(name, atts, found);
  if (v) out = ParseFloat(name, v, token);
}

void reSubParser::FindRequiredAttributeStr(const char16_t* name, const ZuXmlAttributeValue* atts,
                                           int32_t token, ucs2string& out) {
  const char16_t* v = Lookup(name, atts, nullptr);
  // Fail does not return, so v is not null in the assignment below.
  if (!v) Fail("Missing mandatory attribute: " + Where(name, token));
  out = v;
}

void reSubParser::FindRequiredAttributeInt(const char16_t* name, const ZuXmlAttributeValue* atts,
                                           int32_t token, int32_t& out) {
  const char16_t* v = Lookup(name, atts, nullptr);
  if (!v) Fail("Missing mandatory attribute: " + Where(name, token));
  out = ParseInt(name, v, token);
}

int16_t reSubParser::FindKeywordType(const char16_t* name, const ZuXmlAttributeValue* atts,
                                     int32_t rows, const MOSK::s_keywordtype* table) {
  // An absent attribute reaches String2Token as null, so the caller cannot tell it from an unknown
  // word; FindOptionalKeywordType can.
  return MOSK::String2Token(Lookup(name, atts, nullptr), table, rows);
}

bool reSubParser::FindOptionalKeywordType(const char16_t* name, const ZuXmlAttributeValue* atts,
                                          int32_t rows, const MOSK::s_keywordtype* table,
                                          int16_t& out) {
  const char16_t* v = Lookup(name, atts, nullptr);
  // Leaves `out` untouched when the attribute is absent.
  if (!v) return false;
  out = MOSK::String2Token(v, table, rows);
  return true;
}
