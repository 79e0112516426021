// CExt_ExportField: the functions a column can name to turn the value read from the source
// into the value written (called by name from CXColumn::GetExportFieldValue).  Each takes the
// value read, the column's exportMethodArg and the column, and returns the text to write.
#pragma once
#include <memory>
#include <vector>

#include "automation/automation.h"
#include <morvane/morvane_export.h>

namespace morvane {

class CXColumn;

class MORVANE_API CExt_ExportField : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // A data check: argInCfg with "$value$" (or "\"$value$\"") replaced, in one left-to-right
  // pass, by fldValue as a string literal, evaluated by the thread's script evaluator.  True
  // gives "True"; any other outcome logs the violation and gives "".  A text result raises
  // TypeMismatch.
  automation::Bstr GetScriptResult(automation::Bstr& fldValue, automation::Bstr& argInCfg,
                                   std::shared_ptr<CXColumn>& columnCfg);
  // fldValue when not empty, else argInCfg.
  automation::Bstr GetFldDefaultValue(automation::Bstr& fldValue, automation::Bstr& argInCfg,
                                      std::shared_ptr<CXColumn>& columnCfg);
  // fldValue when not empty, else the current local time formatted with argInCfg (default
  // "YYYY-MM-DD HH:MI:SS").
  automation::Bstr GetNow(automation::Bstr& fldValue, automation::Bstr& argInCfg,
                          std::shared_ptr<CXColumn>& columnCfg);
  // Maps a code to its caption through argInCfg "values|captions".
  automation::Bstr ConvertValue2Caption(automation::Bstr& fldValue, automation::Bstr& argInCfg,
                                        std::shared_ptr<CXColumn>& columnCfg);

  // The tokens of text split at separator, escape making the next character literal.
  static std::vector<automation::Bstr> SplitEscaped(const automation::Bstr& text,
                                                    char16_t separator, char16_t escape);
  // The script built from argInCfg for fldValue (one pass, see GetScriptResult).
  static automation::Bstr SubstituteValue(const automation::Bstr& argInCfg,
                                          const automation::Bstr& fldValue);
};

}  // namespace morvane
