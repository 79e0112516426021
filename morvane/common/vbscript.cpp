/*
 * Evaluates a string as a VBScript expression when it starts with a single "=", and otherwise
 * hands the string back as a literal.
 */
#include <morvane/vbscript.h>

#include "scriptcontrol/scriptcontrol.h"

namespace morvane {

using namespace automation;

CVBScript::CVBScript() {
  try {
    control_ = std::make_shared<scriptcontrol::ScriptControl>();
    control_->SetLanguage(u"VBScript");
  } catch (...) {
    // A control that cannot be created leaves control_ null instead of failing construction; Eval
    // tests for that.
    control_.reset();
  }
}

CVBScript::~CVBScript() = default;

const ClassInfo& CVBScript::Info() {
  static const ClassInfo info =
      ClassBuilder<CVBScript>(u"CVBScript", u"Morvane.CVBScript",
                              u"{ADC2BA8B-DB16-432F-AE7C-88B5A726E1CE}",
                              u"{08911E70-968D-4EE3-9A8A-D2E0DDB9E9CE}")
          .Get(u"myControl", 0x68030000, [](CVBScript& s) { return Variant(s.get_myControl()); })
          .Method(u"Eval", 0x60030001, 2,
                  [](CVBScript& s, Args& a) {
                    BstrArg text(a[0]);
                    return s.Eval(text, a[1]);
                  })
          .Build();
  return info;
}

Variant CVBScript::Eval(Bstr& strScriptStatement, Variant& varRet) {
  try {
    if (strScriptStatement.empty() || strScriptStatement[0] != u'=' || strScriptStatement == u"=") {
      varRet = Variant(strScriptStatement);
    } else if (strScriptStatement.size() >= 2 && strScriptStatement[1] == u'=') {
      // A doubled sign escapes the first one: "==abc" gives the literal "=abc".
      varRet = Variant(strScriptStatement.substr(1));
    } else {
      // The caller's own string loses its sign, so "=1+2" becomes "1+2", even when no control
      // exists.
      strScriptStatement.erase(0, 1);
      if (!control_) return Variant::Bool(false);
      varRet = control_->Eval(strScriptStatement);
    }
    return varRet;
  } catch (...) {
    // A script error answers False, and varRet keeps its earlier value.
    return Variant::Bool(false);
  }
}

namespace {
AutoRegister<CVBScript> reg;
}

}  // namespace morvane
