/*
 * Exposes a class that evaluates expression text against objects added under names. Info maps
 * member names and ids to lambdas that convert the arguments and call the C++ methods. Eval works
 * only after SetLanguage has accepted a language, and it resolves names through objects_, which
 * AddObject fills and Reset empties.
 */
#include "scriptcontrol/scriptcontrol.h"

namespace scriptcontrol {

using namespace automation;

const ClassInfo& ScriptControl::Info() {
  static const ClassInfo info =
      ClassBuilder<ScriptControl>(u"ScriptControl", u"MSScriptControl.ScriptControl",
                                  u"{0E59F1D5-1FBE-11D0-8FF2-00A0D10038BC}", u"")
          .Get(u"Language", 1500, [](ScriptControl& c) { return Variant(c.Language()); })
          .Let(u"Language", 1500, [](ScriptControl& c, Variant& v) { c.SetLanguage(v.ToBstr()); })
          .Method(u"AddObject", 2500, -1,
                  [](ScriptControl& c, Args& a) {
                    CheckArgCount(a, 2, 3);
                    c.AddObject(a[0].ToBstr(), a[1].ToObject());
                    return Variant();
                  })
          .Method(u"Reset", 2501, 0,
                  [](ScriptControl& c, Args&) {
                    c.Reset();
                    return Variant();
                  })
          .Method(u"Eval", 2002, 1, [](ScriptControl& c, Args& a) { return c.Eval(a[0].ToBstr()); })
          .Build();
  return info;
}

namespace {
AutoRegister<ScriptControl> reg;
}

void ScriptControl::SetLanguage(const Bstr& language) {
  if (!EqualsNoCase(language, u"VBScript"))
    throw AutomationError(ErrorKind::InvalidCall, u"Language not available: " + language);
  // Letter case is ignored on input but one spelling is stored, so setting vbscript reads back as
  // VBScript; a refused name leaves language_ unchanged.
  language_ = u"VBScript";
}

void ScriptControl::AddObject(const Bstr& name, ObjRef obj) {
  if (name.empty() || objects_.count(name))
    throw AutomationError(ErrorKind::InvalidCall, u"Object name already added: " + name);
  objects_.emplace(name, std::move(obj));
}

// The language stays set, so Eval still works after a Reset, but with no names.
void ScriptControl::Reset() { objects_.clear(); }

Variant ScriptControl::Eval(std::u16string_view expression) {
  if (language_.empty())
    throw AutomationError(ErrorKind::Failed, u"The script engine has not been initialized");
  // The callback returns false when no object was added under the name it is asked for.
  return Evaluate(expression, [this](std::u16string_view name, Variant& out) {
    auto it = objects_.find(Bstr(name));
    if (it == objects_.end()) return false;
    out = Variant(it->second);
    return true;
  });
}

}  // namespace scriptcontrol
