/*
 * Turns a raw field value into exported text through four late-bound functions that share one
 * signature: value, configured argument, optional column. Info binds them for Automation callers.
 * GetScriptResult goes through SubstituteValue, the thread's script evaluator and PassesCheck,
 * while ConvertValue2Caption looks a value up in a list that SplitEscaped takes apart. The class
 * code here keeps no state between calls, so the functions can run in any order.
 */
#include <morvane/export_field.h>

#include "common/mcommon.h"
#include "common/mglobal.h"
#include <morvane/vbscript.h>
#include <morvane/cxmodel.h>

namespace morvane {

using namespace automation;

namespace {

// Whether an evaluation result passes a data check: only True (numerically -1) does.  Texts
// are read as truth values or numbers; any other text raises TypeMismatch.
bool PassesCheck(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
      return false;
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
      return v.integer() == -1;
    case VarType::LongLong:
      return v.longlong() == -1;
    case VarType::Double:
    case VarType::Date:
      return v.real() == -1.0;
    case VarType::String: {
      // The two words are tested before the number parse, so "TRUE" passes and "false" fails
      // quietly instead of raising TypeMismatch.
      if (EqualsNoCase(v.str(), u"True")) return true;
      if (EqualsNoCase(v.str(), u"False")) return false;
      double d;
      if (ParseNumber(v.str(), d)) return d == -1.0;
      throw AutomationError(ErrorKind::TypeMismatch);
    }
    case VarType::Object:
    case VarType::StringArray:
      break;
  }
  throw AutomationError(ErrorKind::TypeMismatch);
}

// An empty variant means no column and gives nullptr, so a method that reads the column has to
// test it first, as GetScriptResult does.
std::shared_ptr<CXColumn> ColumnArg(Variant& v) {
  if (v.IsEmpty()) return nullptr;
  return v.ToObjectOf<CXColumn>();
}

}  // namespace

const ClassInfo& CExt_ExportField::Info() {
  using Fn = Bstr (CExt_ExportField::*)(Bstr&, Bstr&, std::shared_ptr<CXColumn>&);
  auto bind = [](Fn fn) {
    return [fn](CExt_ExportField& e, Args& a) {
      // The bound methods take non-const references, which cannot bind to temporaries, so each
      // argument needs a named object that lives until the call returns.
      BstrArg value(a[0]);
      BstrArg arg(a[1]);
      auto column = ColumnArg(a[2]);
      return Variant((e.*fn)(value, arg, column));
    };
  };
  static const ClassInfo info =
      ClassBuilder<CExt_ExportField>(u"CExt_ExportField", u"Morvane.CExt_ExportField",
                                     u"{ACDEAF10-C849-46B2-B3BC-D5A303C13D33}",
                                     u"{5D98B69A-183B-4DC9-B3E9-F502ED05B6BE}")
          .Method(u"GetScriptResult", 0x60030000, 3, bind(&CExt_ExportField::GetScriptResult))
          .Method(u"GetFldDefaultValue", 0x60030001, 3, bind(&CExt_ExportField::GetFldDefaultValue))
          .Method(u"GetNow", 0x60030002, 3, bind(&CExt_ExportField::GetNow))
          .Method(u"ConvertValue2Caption", 0x60030003, 3,
                  bind(&CExt_ExportField::ConvertValue2Caption))
          .Build();
  return info;
}

// Puts the value into the script as a string literal, doubling its quotes so that they do not end
// the literal. With the value a"b, the text Len($value$)>0 becomes Len("a""b")>0.
Bstr CExt_ExportField::SubstituteValue(const Bstr& argInCfg, const Bstr& fldValue) {
  Bstr literal;
  literal.reserve(fldValue.size() + 2);
  literal.push_back(u'"');
  for (char16_t c : fldValue) {
    literal.push_back(c);
    if (c == u'"') literal.push_back(u'"');
  }
  literal.push_back(u'"');

  static constexpr std::u16string_view kQuoted = u"\"$value$\"";
  static constexpr std::u16string_view kPlain = u"$value$";
  Bstr out;
  out.reserve(argInCfg.size() + literal.size());
  std::u16string_view src(argInCfg);
  size_t i = 0;
  while (i < src.size()) {
    // The quoted form has to be tested first: otherwise its inner $value$ would match as the plain
    // form and the literal would end up inside a second pair of quotes. Inserted text is not
    // scanned again, so a value that itself holds $value$ stays as it is.
    if (src.compare(i, kQuoted.size(), kQuoted) == 0) {
      out += literal;
      i += kQuoted.size();
    } else if (src.compare(i, kPlain.size(), kPlain) == 0) {
      out += literal;
      i += kPlain.size();
    } else {
      out.push_back(src[i++]);
    }
  }
  return out;
}

// Returns the text of the evaluation result, not fldValue. An empty configuration skips the
// evaluation; a failed check is logged and gives "", and a result that PassesCheck cannot read
// raises TypeMismatch.
Bstr CExt_ExportField::GetScriptResult(Bstr& fldValue, Bstr& argInCfg,
                                       std::shared_ptr<CXColumn>& columnCfg) {
  if (argInCfg.empty()) return {};
  Bstr script = SubstituteValue(argInCfg, fldValue);
  Variant result;
  GetScriptEvaluator()->Eval(script, result);
  if (PassesCheck(result)) return result.ToBstr();
  LogError(u"违反：" + (columnCfg ? columnCfg->get_dataCheckScriptDesp() : Bstr()));
  return {};
}

Bstr CExt_ExportField::GetFldDefaultValue(Bstr& fldValue, Bstr& argInCfg,
                                          std::shared_ptr<CXColumn>&) {
  return fldValue.empty() ? argInCfg : fldValue;
}

Bstr CExt_ExportField::GetNow(Bstr& fldValue, Bstr& argInCfg, std::shared_ptr<CXColumn>&) {
  if (!fldValue.empty()) return fldValue;
  return FormatNow(argInCfg.empty() ? Bstr(u"YYYY-MM-DD HH:MI:SS") : argInCfg);
}

// Returns at least one token: empty text gives one empty token, and a trailing separator adds an
// empty one. With separator | and escape %, a%|b|c gives "a|b" and "c".
std::vector<Bstr> CExt_ExportField::SplitEscaped(const Bstr& text, char16_t separator,
                                                 char16_t escape) {
  // Positions are 16-bit: reading must be able to step one past the last character.
  if (text.size() >= 32767) throw AutomationError(ErrorKind::Overflow);
  std::vector<Bstr> tokens;
  Bstr token;
  size_t i = 0;
  for (;;) {
    if (i >= text.size()) {
      tokens.push_back(std::move(token));
      return tokens;
    }
    char16_t c = text[i];
    if (c == escape) {
      // An escape at the very end is dropped; i then lands one past the size, which is why the end
      // test uses >=.
      if (i + 1 < text.size()) token.push_back(text[i + 1]);
      i += 2;
    } else if (c == separator) {
      tokens.push_back(std::move(token));
      token.clear();
      ++i;
    } else {
      token.push_back(c);
      ++i;
    }
  }
}

// The configuration is values|captions: with 1,2|Yes,No the value 2 matches at j = 1 and gives No.
// The outer split uses % as its escape and leaves backslashes for the inner splits. Parts after
// the second are ignored.
Bstr CExt_ExportField::ConvertValue2Caption(Bstr& fldValue, Bstr& argInCfg,
                                            std::shared_ptr<CXColumn>&) {
  if (fldValue.empty()) return {};
  std::vector<Bstr> outer = SplitEscaped(argInCfg, u'|', u'%');
  if (outer.size() < 2) throw AutomationError(ErrorKind::Subscript);
  std::vector<Bstr> values = SplitEscaped(outer[0], u',', u'\\');
  std::vector<Bstr> captions = SplitEscaped(outer[1], u',', u'\\');
  size_t k = values.size(), m = captions.size();
  for (size_t j = 0; j < k; ++j) {
    if (values[j] == fldValue) {
      // A matched value without a caption raises: in 1,2,3|A,B the value 3 has j = 2 while m is 2.
      if (j >= m) throw AutomationError(ErrorKind::Subscript);
      return captions[j];
    }
  }
  // Without a match, the number of surplus captions decides. For k = 2 values, up to two captions
  // log an error and give "", three return the value itself, and four or more return captions[3].
  // captions[k] only marks the case and is not returned.
  if (m <= k) {
    LogError(u"值[" + fldValue + u"]在定义[" + argInCfg + u"]找不到对应的项");
    return {};
  }
  if (m == k + 1) return fldValue;
  return captions[k + 1];
}

namespace {
AutoRegister<CExt_ExportField> reg;
}

}  // namespace morvane
