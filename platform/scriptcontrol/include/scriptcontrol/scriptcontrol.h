// The Script Control object: a language setting, host objects by name, and Eval.
#pragma once
#include <memory>
#include <unordered_map>

#include "automation/automation.h"
#include "scriptcontrol/evaluator.h"

namespace scriptcontrol {

class ScriptControl : public automation::Object {
 public:
  static const automation::ClassInfo& Info();  // ProgID "MSScriptControl.ScriptControl"
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  const automation::Bstr& Language() const { return language_; }
  // Only "VBScript" (any letter case) is available; another name raises InvalidCall.
  void SetLanguage(const automation::Bstr& language);
  // Makes obj reachable by name in expressions.  A name already added raises InvalidCall.
  void AddObject(const automation::Bstr& name, automation::ObjRef obj);
  // Forgets the added objects.
  void Reset();
  // Evaluates the expression; raises the evaluation's error.  Without a language set it
  // raises a Failed error.
  automation::Variant Eval(std::u16string_view expression);

 private:
  automation::Bstr language_;
  std::unordered_map<automation::Bstr, automation::ObjRef, automation::NoCaseHash,
                     automation::NoCaseEqual>
      objects_;
};

}  // namespace scriptcontrol
