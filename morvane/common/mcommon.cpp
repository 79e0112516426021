/*
 * Provides the helpers other code uses for paths, late-bound calls, row filters, log lines and
 * date texts. The property setters go through the TryCallByName overloads, which turn failures
 * into false but let exhausted memory propagate. The log functions add a prefix and pass the line
 * to ShowProcessMsg, so it reaches the calling thread's message service. FormatNow feeds the
 * current time to FormatDateTime, which replaces one token after another.
 */
#include "common/mcommon.h"

#include <cstdio>
#include <string>

#include "common/mglobal.h"

namespace morvane {

using namespace automation;

// The note prefix has three full-width blanks where the error and warning prefixes have a mark and
// a two-character word, so the texts of all three line up.
const char16_t* const kErrorPrefix = u"        ★错误：";
const char16_t* const kWarningPrefix = u"        ○警告：";
const char16_t* const kNotePrefix = u"        　　　：";
const char16_t* const kInfoPrefix = u"        ";

Variant BoolVariant(VBool b) { return Variant::Bool(b != 0); }

Bstr Decimal(int32_t n) {
  std::string s = std::to_string(n);
  return Bstr(s.begin(), s.end());
}

Bstr JoinPath(const Bstr& dir, const Bstr& name) {
  if (!dir.empty() && (dir.back() == u'/' || dir.back() == u'\\')) return dir + name;
  return dir + u"/" + name;
}

void CheckOutputName(const Bstr& name) {
  if (name.find_first_of(u"/\\") != Bstr::npos || name == u"..")
    throw automation::AutomationError(
        automation::ErrorKind::InvalidCall,
        u"The output name \"" + name + u"\" must be a plain file name");
}

Bstr OutputPath(const Bstr& dir, const Bstr& name, const Bstr& extension) {
  CheckOutputName(name);
  return JoinPath(dir, name + extension);
}

bool IsTrueText(const Bstr& text) { return EqualsNoCase(text, u"true"); }

// The reference points into v or into holder. With the default holder, a reference kept beyond the
// full expression dangles when v held no string, so copy the text or pass a holder that lives
// longer.
const Bstr& TextArg(const automation::Variant& v, Bstr&& holder) {
  if (v.IsString()) return v.str();
  holder = v.ToBstr();
  return holder;
}

bool TryCallByName(const ObjRef& obj, std::u16string_view name, CallKind kind, Args& args) {
  Variant result;
  return TryCallByName(obj, name, kind, args, result);
}

bool TryCallByName(const ObjRef& obj, std::u16string_view name, CallKind kind, Args& args,
                   Variant& result) {
  if (!obj) return false;
  try {
    return obj->TryInvoke(name, kind, args, result);
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;  // not a member the object lacks
    return false;
  }
}

bool TryCallByName(CallSite& site, const ObjRef& obj, std::u16string_view name, CallKind kind,
                   Args& args, Variant& result) {
  if (!obj) return false;
  try {
    return site.TryInvoke(*obj, name, kind, args, result);
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;  // not a member the object lacks
    return false;
  }
}

bool SetObjectProperty(const ObjRef& obj, std::u16string_view propertyName, const ObjRef& value) {
  // Building the argument happens outside TryCallByName's own try block, so this outer one is
  // needed to turn a failure there into false as well.
  try {
    Args a{Variant(value)};
    return TryCallByName(obj, propertyName, CallKind::Set, a);
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;  // not a property the object lacks
    return false;
  }
}

bool LetStringProperty(const ObjRef& obj, std::u16string_view propertyName, const Bstr& text) {
  try {
    // The explicit copy is an rvalue and therefore selects the overload below; passing text itself
    // would call this function again without end.
    return LetStringProperty(obj, propertyName, Bstr(text));
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;
    return false;
  }
}

bool LetStringProperty(const ObjRef& obj, std::u16string_view propertyName, Bstr&& text) {
  try {
    Args a;
    // The argument is constructed in place because an initializer list would copy its elements,
    // and with them the text. The caller's text counts as given away even when the call answers
    // false.
    a.reserve(1);
    a.emplace_back(std::move(text));
    return TryCallByName(obj, propertyName, CallKind::Let, a);
  } catch (...) {
    if (automation::CaughtOutOfMemory()) throw;
    return false;
  }
}

// Uses CallByName instead of TryCallByName, so a failure is not turned into a silent false here.
void ClearObjectDictionary(const ObjRef& dictionary) {
  Args none;
  CallByName(dictionary, u"RemoveAll", CallKind::Method, none);
}

// For names A, B and values x, it's the loop builds " AND A= 'x' AND B= 'it''s'"; erasing four
// characters at the end removes the first " AND" and keeps the blank after it. Surplus values are
// ignored.
Bstr BuildFilterClause(const std::vector<Bstr>& fldNames, const std::vector<Bstr>& fldValues) {
  Bstr clause;
  // The counter is 16-bit: the loop cannot step past index 32,767.
  if (fldNames.size() > 32767) throw AutomationError(ErrorKind::Overflow);
  for (size_t i = 0; i < fldNames.size(); ++i) {
    if (i >= fldValues.size()) throw AutomationError(ErrorKind::Subscript);
    Bstr value;
    value.reserve(fldValues[i].size());
    for (char16_t c : fldValues[i]) {
      value.push_back(c);
      if (c == u'\'') value.push_back(u'\'');
    }
    clause += u" AND ";
    clause += fldNames[i];
    clause += u"= '";
    clause += value;
    clause += u"'";
  }
  if (!clause.empty()) clause.erase(0, 4);
  return clause;
}

void LogError(const Bstr& text) { ShowProcessMsg(kErrorPrefix + text); }
void LogWarning(const Bstr& text) { ShowProcessMsg(kWarningPrefix + text); }
void LogNote(const Bstr& text) { ShowProcessMsg(kNotePrefix + text); }
void LogInfo(const Bstr& text) { ShowProcessMsg(kInfoPrefix + text); }

namespace {

// Copies the stretches between matches into out, so inserted text is not searched again. The token
// must not be empty, or pos would never advance.
void ReplaceAll(Bstr& s, std::u16string_view token, const Bstr& by) {
  Bstr out;
  size_t pos = 0;
  for (;;) {
    size_t p = s.find(token, pos);
    if (p == Bstr::npos) break;
    out.append(s, pos, p - pos);
    out += by;
    pos = p + token.size();
  }
  // A match moves pos forward by at least the token's length, so zero means nothing was found and
  // s stays untouched.
  if (pos == 0) return;
  out.append(s, pos, Bstr::npos);
  s = std::move(out);
}

// Pads with zeros on the left; width is a minimum, so 5 at width 2 gives "05" while a longer
// number keeps all its digits.
Bstr Digits(int v, int width) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*d", width, v);
  Bstr r;
  for (const char* p = buf; *p; ++p) r.push_back(char16_t(*p));
  return r;
}

}  // namespace

Bstr FormatDateTime(double date, const Bstr& format) {
  int y, mo, d, h, mi, s;
  DateToParts(date, y, mo, d, h, mi, s);
  Bstr text = format;
  // The replacements are digits, so a later pass cannot match text that an earlier one inserted.
  // Month is MM and minute is MI, which keeps the two apart.
  if (text.find(u"YYYY") != Bstr::npos) ReplaceAll(text, u"YYYY", Digits(y, 4));
  ReplaceAll(text, u"MM", Digits(mo, 2));
  ReplaceAll(text, u"DD", Digits(d, 2));
  ReplaceAll(text, u"HH", Digits(h, 2));
  ReplaceAll(text, u"MI", Digits(mi, 2));
  ReplaceAll(text, u"SS", Digits(s, 2));
  return text;
}

Bstr FormatNow(const Bstr& format) { return FormatDateTime(NowDate(), format); }

}  // namespace morvane
