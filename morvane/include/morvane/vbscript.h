// CVBScript: evaluates configuration texts that may be formulas.  A text that begins with "="
// is an expression of the script language; any other text stands for itself.
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/morvane_export.h>

namespace scriptcontrol {
class ScriptControl;
}

namespace morvane {

class MORVANE_API CVBScript : public automation::Object {
 public:
  CVBScript();
  ~CVBScript() override;
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  // The evaluator's Script Control (nullptr when no script engine could be set up).
  std::shared_ptr<scriptcontrol::ScriptControl> get_myControl() const { return control_; }
  // Sets varRet to the value of the text and returns a copy of it:
  //  - text not beginning with "=", or exactly "=": the text itself;
  //  - "==..." : the text without its first character;
  //  - "=expr" : the leading "=" is removed from strScriptStatement too, and expr is evaluated.
  // Any failure returns False and leaves varRet as it was; never raises.
  automation::Variant Eval(automation::Bstr& strScriptStatement, automation::Variant& varRet);

 private:
  std::shared_ptr<scriptcontrol::ScriptControl> control_;
};

}  // namespace morvane
