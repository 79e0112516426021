// Expression evaluator of the VBScript language: literals, operators in the language's
// precedence, the common conversion, string, math and date functions, Empty / Null / Nothing
// and the language's coercions.  It evaluates expressions only: there are no statements,
// assignments, object creation, files or shell.
#pragma once
#include <functional>
#include <string_view>

#include "automation/automation.h"

namespace scriptcontrol {

// Resolves a name that is not a built-in constant or function (objects a host added).
// Returns false when the name is unknown; unknown names evaluate to Empty.
using NameResolver = std::function<bool(std::u16string_view name, automation::Variant& value)>;

// Parses and evaluates expr.  Syntax errors raise ErrorKind::Syntax; run-time errors raise the
// runtime's kinds (DivisionByZero, TypeMismatch for an unknown function, Overflow, ...).
automation::Variant Evaluate(std::u16string_view expr, const NameResolver& resolver = {});

}  // namespace scriptcontrol
