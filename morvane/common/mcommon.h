// MCommon: stateless routines shared by every family of the component (paths, flag texts,
// late-bound property assignment, the row-filter clause, log-line prefixes, date formatting).
#pragma once
#include <string_view>
#include <vector>

#include "automation/automation.h"

namespace morvane {

using automation::Bstr;
using automation::ObjRef;

// dir + name when dir already ends in "/" or "\", otherwise dir + "/" + name (also for an
// empty dir).
Bstr JoinPath(const Bstr& dir, const Bstr& name);
// An output file's name built from the configuration: one that holds "/" or "\" or is ".."
// would leave the output folder, and raises InvalidCall ("The output name \"...\" must be a
// plain file name") before anything is written.
void CheckOutputName(const Bstr& name);
// dir + name + extension (joined as JoinPath does) once CheckOutputName accepted name.
Bstr OutputPath(const Bstr& dir, const Bstr& name, const Bstr& extension);
// True exactly when text, lower-cased, is "true" (no trimming).
bool IsTrueText(const Bstr& text);
// The text of a late-bound argument (CStr): the argument's own string when it holds one,
// else its conversion, kept in holder (by default a temporary that lasts to the end of the
// caller's full expression).
const Bstr& TextArg(const automation::Variant& v, Bstr&& holder = Bstr());
// Late-bound call that answers false on any failure (an absent member included) and never
// raises; an absent member costs no exception.
bool TryCallByName(const ObjRef& obj, std::u16string_view name, automation::CallKind kind,
                   automation::Args& args);
// The same, with the member's result in result.
bool TryCallByName(const ObjRef& obj, std::u16string_view name, automation::CallKind kind,
                   automation::Args& args, automation::Variant& result);
// The same through a call site, which remembers the member it found last.
bool TryCallByName(automation::CallSite& site, const ObjRef& obj, std::u16string_view name,
                   automation::CallKind kind, automation::Args& args, automation::Variant& result);
// Late-bound property set of an object reference; false on any failure, never raises.
bool SetObjectProperty(const ObjRef& obj, std::u16string_view propertyName, const ObjRef& value);
// Late-bound property let of a text; false on any failure, never raises.
bool LetStringProperty(const ObjRef& obj, std::u16string_view propertyName, const Bstr& text);
// The same, handing the text over instead of copying it.
bool LetStringProperty(const ObjRef& obj, std::u16string_view propertyName, Bstr&& text);
// Releases every item of a dictionary and empties it (its RemoveAll).
void ClearObjectDictionary(const ObjRef& dictionary);
// " n1= 'v1' AND n2= 'v2'" (leading blank, quotes in values doubled); "" for no names.  A value
// index the names have but the values lack raises Subscript; 32,768 names and more overflow
// the 16-bit counter.
Bstr BuildFilterClause(const std::vector<Bstr>& fldNames, const std::vector<Bstr>& fldValues);

// Log lines to the thread's message service, with their fixed prefixes.
void LogError(const Bstr& text);
void LogWarning(const Bstr& text);
void LogNote(const Bstr& text);
void LogInfo(const Bstr& text);

extern const char16_t* const kErrorPrefix;
extern const char16_t* const kWarningPrefix;
extern const char16_t* const kNotePrefix;
extern const char16_t* const kInfoPrefix;

// The Automation Boolean of a VBool (any non-zero value is true).
automation::Variant BoolVariant(automation::VBool b);
// The decimal digits of n ("-" before a negative one), independent of the locale.
Bstr Decimal(int32_t n);

// format with "YYYY", then "MM", "DD", "HH", "MI", "SS" replaced (case-sensitive) by the parts
// of date (a date of the Automation runtime); the caller's format is left unchanged.
Bstr FormatDateTime(double date, const Bstr& format);
// FormatDateTime of the current local date and time.
Bstr FormatNow(const Bstr& format);

}  // namespace morvane
