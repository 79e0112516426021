/*
 * Checks an evaluator for VBScript expressions, first directly and then through a script control
 * object. Evaluate takes the text of one expression and either returns a Variant or throws an
 * AutomationError with a kind, so the tests run tables of expressions against an expected type and
 * text or an expected kind. Further tests pin down that evaluation changes nothing and that
 * nesting and string size are bounded. The control needs its language set before Eval, and objects
 * added to it can be used by name in expressions.
 */
#include <gtest/gtest.h>

#include "scriptcontrol/scriptcontrol.h"

using namespace automation;
using scriptcontrol::Evaluate;

namespace {

// One expression with its expected result. The text is not compared for Null or objects, while
// Empty is compared and must convert to an empty string.
struct Row {
  const char16_t* expr;
  const char16_t* type;  // TypeName of the result
  const char16_t* text;  // CStr of the result ("" for Empty / Null / objects)
};

// Evaluates only for the error and discards any value. If nothing is raised, the failure is
// recorded here and Failed is returned just to complete the call; exceptions other than
// AutomationError pass through.
ErrorKind KindOf(std::u16string_view expr) {
  try {
    Evaluate(expr);
  } catch (const AutomationError& e) {
    return e.kind();
  }
  ADD_FAILURE() << ToUtf8(expr) << " raised nothing";
  return ErrorKind::Failed;
}

}  // namespace

TEST(Evaluator, ExpressionsGiveTheLanguagesResultsAndTypes) {
  // The less obvious rows: halves round to the even neighbour, so CInt("2.5") is 2, CLng(3.5) is 4
  // and Round(2.5) is 2. True counts as -1, so True+True is -2. And works on bits for numbers: 5
  // And 3 is 101 and 011, giving 001. Int rounds down, -2.5 to -3, while Fix cuts towards zero, to
  // -2. InStr with a start of 4 still counts positions from the beginning of the string, hence 6.
  const Row rows[] = {
      {u"1+1", u"Integer", u"2"},
      {u"32767+1", u"Long", u"32768"},  // Integer overflow widens
      {u"2147483647+1", u"Double", u"2147483648"},
      {u"7/2", u"Double", u"3.5"},
      {u"7\\2", u"Integer", u"3"},
      {u"7 Mod 3", u"Integer", u"1"},
      {u"2^10", u"Double", u"1024"},
      {u"-2^2", u"Double", u"-4"},  // ^ binds tighter than negation
      {u"2+3*4", u"Integer", u"14"},
      {u"(2+3)*4", u"Integer", u"20"},
      {u"1.5*2", u"Double", u"3"},
      {u"1>0", u"Boolean", u"True"},
      {u"1=1 And 2<1", u"Boolean", u"False"},
      {u"Not 1>2", u"Boolean", u"True"},
      {u"True+True", u"Integer", u"-2"},
      {u"5 And 3", u"Integer", u"1"},
      {u"\"a\" & 1", u"String", u"a1"},
      {u"\"a\" + \"b\"", u"String", u"ab"},
      {u"1 + \"2\"", u"Double", u"3"},
      {u"\"He said \"\"hi\"\"\"", u"String", u"He said \"hi\""},
      {u"1 & 2 + 3", u"String", u"15"},  // + before &
      {u"CStr(5)", u"String", u"5"},
      {u"CInt(\"2.5\")", u"Integer", u"2"},
      {u"CLng(3.5)", u"Long", u"4"},
      {u"CDbl(\"1.25\")", u"Double", u"1.25"},
      {u"CBool(\"true\")", u"Boolean", u"True"},
      {u"Len(\"abc\")", u"Long", u"3"},
      {u"Len(\"\")>0", u"Boolean", u"False"},
      {u"Left(\"abcdef\", 2) & Right(\"abcdef\", 2)", u"String", u"abef"},
      {u"Mid(\"abcdef\", 2, 3)", u"String", u"bcd"},
      {u"UCase(\"abc\") & LCase(\"DEF\")", u"String", u"ABCdef"},
      {u"Trim(\"  x  \")", u"String", u"x"},
      {u"InStr(\"abcabc\", \"c\")", u"Long", u"3"},
      {u"InStr(4, \"abcabc\", \"c\")", u"Long", u"6"},
      {u"InStrRev(\"abcabc\", \"b\")", u"Long", u"5"},
      {u"Replace(\"a-b-c\", \"-\", \"+\")", u"String", u"a+b+c"},
      {u"StrComp(\"a\", \"A\", 1)", u"Integer", u"0"},
      {u"Asc(\"A\") + 1", u"Integer", u"66"},
      {u"Chr(66)", u"String", u"B"},
      {u"Space(2) & \"x\"", u"String", u"  x"},
      {u"IsNumeric(\"12.5\")", u"Boolean", u"True"},
      {u"IsNumeric(\"abc\")", u"Boolean", u"False"},
      {u"Int(-2.5)", u"Double", u"-3"},
      {u"Fix(-2.5)", u"Double", u"-2"},
      {u"Abs(-3)", u"Integer", u"3"},
      {u"Round(2.5)", u"Double", u"2"},
      {u"Round(3.14159, 2)", u"Double", u"3.14"},
      {u"&HFF", u"Integer", u"255"},
      {u"Hex(255)", u"String", u"FF"},
      {u"TypeName(1.5)", u"String", u"Double"},
      {u"VarType(\"x\")", u"Integer", u"8"},
      {u"Year(#2005-08-10#)", u"Integer", u"2005"},
      {u"Month(DateSerial(2005, 8, 10))", u"Integer", u"8"},
      {u"#2005-08-10 09:05:03#", u"Date", u"2005-08-10 09:05:03"},
      {u"Empty", u"Empty", u""},
      {u"Empty + 1", u"Integer", u"1"},
      {u"IsEmpty(undefinedName)", u"Boolean", u"True"},  // unknown names are Empty
      {u"Null", u"Null", u""},
      {u"IsNull(Null + 1)", u"Boolean", u"True"},  // Null propagates
      {u"Null & \"x\"", u"String", u"x"},
      {u"Nothing Is Nothing", u"Boolean", u"True"},
      {u"vbCrLf = Chr(13) & Chr(10)", u"Boolean", u"True"},
      {u"\"50\" > 100", u"Boolean", u"False"},  // a string against a numeric literal: as numbers
      {u"\"150\" > 100", u"Boolean", u"True"},
      {u"\"1.0\" = 1", u"Boolean", u"True"},
      {u"-1 = \"-1\"", u"Boolean", u"True"},
      {u"Len(\"ab\") = \"2\"", u"Boolean", u"True"},  // a number against a string literal: as text
      {u"CStr(50) > CInt(100)", u"Boolean",
       u"True"},  // neither a literal: a number is less than a string
      {u"UBound(Split(\"a,b,c\", \",\"))", u"Long", u"2"},
      {u"Join(Split(\"a b\"), \"+\")", u"String", u"a+b"},
      {u"TypeName(Split(\"x\"))", u"String", u"String()"},
      {u"IsArray(Split(\"\"))", u"Boolean", u"True"},
  };
  for (const auto& r : rows) {
    Variant v;
    // Caught per row, so one expression that raises does not hide the results of the rows after
    // it.
    try {
      v = Evaluate(r.expr);
    } catch (const AutomationError& e) {
      ADD_FAILURE() << ToUtf8(r.expr) << " raised " << e.what();
      continue;
    }
    // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(ToUtf8(v.TypeName()), ToUtf8(r.type)) << ToUtf8(r.expr);
    // Null and objects are left out before ToBstr; for them the type name is the whole check.
    if (!v.IsNull() && !v.IsObject()) {
      EXPECT_EQ(ToUtf8(v.ToBstr()), ToUtf8(r.text)) << ToUtf8(r.expr);
    }
  }
}

TEST(Evaluator, ErrorsHaveTheirKinds) {
  // Neighbouring cases differ on purpose: 1/0 is a division by zero but 0/0 an overflow.
  // CInt(40000) overflows because an explicit conversion keeps its type, whereas 32767+1 widens to
  // Long. Mid with start 0 is an invalid call since positions begin at 1.
  struct {
    const char16_t* expr;
    ErrorKind kind;
  } rows[] = {
      {u"1/0", ErrorKind::DivisionByZero},
      {u"5 \\ 0", ErrorKind::DivisionByZero},
      {u"5 Mod 0", ErrorKind::DivisionByZero},
      {u"0/0", ErrorKind::Overflow},
      {u"CInt(40000)", ErrorKind::Overflow},
      {u"unknownFunction(1)", ErrorKind::TypeMismatch},
      {u"\"abc\" + 1", ErrorKind::TypeMismatch},
      {u"CInt(\"x\")", ErrorKind::TypeMismatch},
      {u"\"abc\" > 100", ErrorKind::TypeMismatch},
      {u"Len()", ErrorKind::WrongArgCount},
      {u"Mid(\"a\", 0)", ErrorKind::InvalidCall},
      {u"1 +", ErrorKind::Syntax},
      {u"(1", ErrorKind::Syntax},
      {u"\"open", ErrorKind::Syntax},
      {u"1 2", ErrorKind::Syntax},
      {u"a = 1 : b = 2", ErrorKind::Syntax},  // statements are not expressions
      {u"", ErrorKind::Syntax},
  };
  for (const auto& r : rows) EXPECT_EQ(KindOf(r.expr), r.kind) << ToUtf8(r.expr);
}

TEST(Evaluator, HasNoSideEffects) {
  // Object creation, files and the shell are not reachable: these are unknown functions.
  for (const char16_t* e : {u"CreateObject(\"Scripting.FileSystemObject\")", u"GetObject(\"x\")",
                            u"Execute(\"x=1\")", u"Eval(\"1\")"})
    EXPECT_EQ(KindOf(e), ErrorKind::TypeMismatch) << ToUtf8(e);
  // "x = 1" compares; it assigns nothing.
  EXPECT_FALSE(Evaluate(u"x = 1").ToBool());
  // After the comparison above, x must still be Empty, as any unknown name is.
  EXPECT_TRUE(Evaluate(u"IsEmpty(x)").ToBool());
}

TEST(Evaluator, BoundsNestingAndTextSize) {
  // The parentheses balance, so the text is well formed; it must be refused for its depth, as
  // InvalidCall and not as Syntax.
  std::u16string deep(5000, u'(');
  deep += u"1";
  deep += std::u16string(5000, u')');
  EXPECT_EQ(KindOf(deep), ErrorKind::InvalidCall);
  std::u16string chain = u"1";
  // A chain of 5000 additions has no parentheses at all, yet it must meet a limit as well.
  for (int i = 0; i < 5000; ++i) chain += u"+1";
  EXPECT_EQ(KindOf(chain), ErrorKind::InvalidCall);
  // The expression is tiny but its result would have 100 million characters, so the limit has to
  // apply to the size of the result.
  EXPECT_EQ(KindOf(u"Space(100000000)"), ErrorKind::InvalidCall);
}

TEST(ScriptControl, EvaluatesWithAddedObjects) {
  auto sc = std::make_shared<scriptcontrol::ScriptControl>();
  EXPECT_THROW(sc->Eval(u"1"), AutomationError);  // no language yet
  // The name is accepted in any case and reads back in its standard spelling, VBScript.
  sc->SetLanguage(u"vbscript");
  EXPECT_EQ(sc->Language(), u"VBScript");
  EXPECT_THROW(sc->SetLanguage(u"JScript"), AutomationError);
  // A second control serves as the object to add, because its Language property gives the script
  // something known to read.
  auto obj = std::make_shared<scriptcontrol::ScriptControl>();
  obj->SetLanguage(u"VBScript");
  sc->AddObject(u"ctl", obj);
  Variant v = sc->Eval(u"ctl");
  ASSERT_TRUE(v.IsObject());
  // Eval must return the same object that was added, not a copy or a wrapper.
  EXPECT_EQ(v.obj(), obj);
  // Reads a property of the added object inside an expression and joins text to it.
  EXPECT_EQ(sc->Eval(u"ctl.Language & \"!\"").str(), u"VBScript!");
  EXPECT_TRUE(sc->Eval(u"ctl Is ctl").ToBool());
  // By name through the runtime, as hosts reach it.
  ObjRef o = CreateObject(u"MSScriptControl.ScriptControl");
  // The same order holds here: Language first, then Eval, both now looked up by name at run time.
  LetProperty(o, u"Language", Variant(u"VBScript"));
  // The product is small enough to be an Integer, so ToLong converts it for the comparison.
  EXPECT_EQ(CallMethod(o, u"Eval", Variant(u"2*21")).ToLong(), 42);
}
