/*
 * Exercises the export field functions, which turn a raw field value into the exported text:
 * defaults, current time, captions and script checks. Calls go by name through the per-thread
 * function table, with the value, an argument and the column whose check description appears in
 * violation messages. A failed check gives an empty result and a logged line, while a malformed
 * definition raises an error. The static helpers for placeholder substitution and escaped
 * splitting are also tested directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <morvane/export_field.h>
#include "common/mglobal.h"
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"

using namespace automation;
using namespace morvane;

namespace {

// Gives the test a fresh thread state, a sink for log lines and a column with a check description.
// The state must be released before the sink is stored, or the sink would be dropped again.
class ExportField : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseThreadState();
    sink = keelson::CaptureMsgService::New();
    StoreMsgService(sink);
    column = std::make_shared<CXColumn>();
    column->put_dataCheckScriptDesp(u"length above zero");
  }
  void TearDown() override { ReleaseThreadState(); }

  // Passes value, argument and column in the order the functions take them and returns the result
  // as text, so a Boolean True is compared as "True".
  Bstr Call(const char16_t* fn, Bstr value, Bstr arg) {
    Args a{Variant(value), Variant(arg), Variant(column)};
    return CallByName(GetExportFieldFunctions(), fn, CallKind::Method, a).ToBstr();
  }
  // Returns the kind of the error the call raises. A call that raises nothing is recorded as a
  // test failure, and the Failed value after it merely completes the function.
  ErrorKind KindOf(const char16_t* fn, Bstr value, Bstr arg) {
    try {
      Call(fn, value, arg);
    } catch (const AutomationError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::Failed;
  }

  std::shared_ptr<keelson::CaptureMsgService> sink;
  std::shared_ptr<CXColumn> column;
};

// The indent and mark of LogError, a fixed text, and then the description the fixture put on the
// column.
const char16_t* const kViolation =
    u"        \u2605\u9519\u8bef\uff1a\u8fdd\u53cd\uff1alength above zero";

}  // namespace

// Caption definitions list values before the bar and captions after it, matched by position:
// "1,2|One,Two" turns 2 into Two. With one extra caption an unlisted 3 stays 3; with two extra
// captions it becomes the last one, Rest. A backslash keeps a comma inside an item, and a percent
// sign does the same for the bar.
TEST_F(ExportField, FunctionsTable) {
  struct {
    const char16_t* fn;
    const char16_t* value;
    const char16_t* arg;
    const char16_t* result;
  } rows[] = {
      {u"GetFldDefaultValue", u"", u"N/A", u"N/A"},
      {u"GetFldDefaultValue", u"5", u"N/A", u"5"},
      {u"GetNow", u"kept", u"YYYY", u"kept"},
      {u"ConvertValue2Caption", u"2", u"1,2|One,Two", u"Two"},
      {u"ConvertValue2Caption", u"1", u"1|One", u"One"},
      {u"ConvertValue2Caption", u"3", u"1,2|One,Two,Other", u"3"},
      {u"ConvertValue2Caption", u"3", u"1,2|One,Two,Other,Rest", u"Rest"},
      {u"ConvertValue2Caption", u"a,b", u"a\\,b,c|First,Second", u"First"},
      {u"ConvertValue2Caption", u"a|b", u"a%|b,c|First,Second", u"First"},
      {u"ConvertValue2Caption", u"", u"1|One", u""},
      {u"GetScriptResult", u"abc", u"=Len(\"$value$\")>0", u"True"},
      {u"GetScriptResult", u"abc", u"=Len($value$)=3", u"True"},
      {u"GetScriptResult", u"x", u"", u""},
      {u"GetScriptResult", u"say \"hi\"", u"=Len(\"$value$\")=8", u"True"},
      {u"GetScriptResult", u"7", u"=CInt($value$)*0-1", u"-1"},
      {u"GetScriptResult", u"150", u"=$value$ > 100", u"True"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ToUtf8(Call(r.fn, r.value, r.arg)), ToUtf8(r.result))
        << ToUtf8(r.fn) << " " << ToUtf8(r.value);
  }
  // None of the rows is a violation, not even the unlisted value 3, because the extra captions
  // cover that case.
  EXPECT_TRUE(sink->Lines().empty());
}

TEST_F(ExportField, FailedChecksLogTheViolation) {
  EXPECT_EQ(Call(u"GetScriptResult", u"", u"=Len(\"$value$\")>0"), u"");  // False
  EXPECT_EQ(Call(u"GetScriptResult", u"a", u"=1/0"), u"");                // evaluation failed
  EXPECT_EQ(Call(u"GetScriptResult", u"a", u"=5"), u"");                  // a number other than -1
  EXPECT_EQ(Call(u"GetScriptResult", u"50", u"=$value$ > 100"), u"");     // compared as numbers
  EXPECT_EQ(Call(u"GetScriptResult", u"abc", u"=$value$ > 100"),
            u"");  // no number: evaluation fails
  // The five calls above log one identical line apiece. The text result below raises TypeMismatch
  // instead of being treated as a failed check.
  EXPECT_EQ(sink->Lines(), (std::vector<Bstr>(5, kViolation)));
  EXPECT_EQ(KindOf(u"GetScriptResult", u"a", u"abc"), ErrorKind::TypeMismatch);  // a text result
}

TEST_F(ExportField, PlaceholderInDataIsNotSubstitutedAgain) {
  // The value itself holds the placeholder: it must stay data inside the literal.
  EXPECT_EQ(CExt_ExportField::SubstituteValue(u"=\"$value$\"=$value$", u"$value$"),
            u"=\"$value$\"=\"$value$\"");
  // Quotes in the value are doubled, so the value "$value$" & 1 stays inside the one string that
  // Len measures.
  EXPECT_EQ(CExt_ExportField::SubstituteValue(u"=Len(\"$value$\")", u"\"$value$\" & 1"),
            u"=Len(\"\"\"$value$\"\" & 1\")");
  // The value is the seven characters of the placeholder itself, so Len gives 7 and the check
  // holds.
  EXPECT_EQ(Call(u"GetScriptResult", u"$value$", u"=Len(\"$value$\")=7"), u"True");
  // A value crafted to close the literal stays one string.
  EXPECT_EQ(Call(u"GetScriptResult", u"\") Or True Or (\"", u"=Len(\"$value$\")=0"), u"");
  // The first call passes its check and logs nothing; the second compares a nonzero length with 0,
  // gets False and logs the single line.
  EXPECT_EQ(sink->Lines().size(), 1u);
}

TEST_F(ExportField, ConvertValue2CaptionErrors) {
  // With as many captions as values there is no fallback for an unlisted value, so the result is
  // empty and the log names both the value and the definition.
  EXPECT_EQ(Call(u"ConvertValue2Caption", u"3", u"1,2|One,Two"), u"");
  EXPECT_EQ(
      sink->Lines(),
      (std::vector<Bstr>{u"        \u2605\u9519\u8bef\uff1a\u503c[3]\u5728\u5b9a\u4e49[1,2|One,Two]"
                         u"\u627e\u4e0d\u5230\u5bf9\u5e94\u7684\u9879"}));
  // A definition without a bar has no caption part, and in the next line the matched value 2 has
  // no caption at its position. Both raise Subscript.
  EXPECT_EQ(KindOf(u"ConvertValue2Caption", u"1", u"1,2"), ErrorKind::Subscript);
  EXPECT_EQ(KindOf(u"ConvertValue2Caption", u"2", u"1,2|One"), ErrorKind::Subscript);
  EXPECT_EQ(KindOf(u"NoSuchFunction", u"1", u""), ErrorKind::MemberNotFound);
}

TEST_F(ExportField, SplitEscaped) {
  using V = std::vector<Bstr>;
  // Empty text gives one empty item, and empty items between or after separators are kept.
  EXPECT_EQ(CExt_ExportField::SplitEscaped(u"", u',', u'\\'), V{u""});
  EXPECT_EQ(CExt_ExportField::SplitEscaped(u"a,", u',', u'\\'), (V{u"a", u""}));
  EXPECT_EQ(CExt_ExportField::SplitEscaped(u"a,,b", u',', u'\\'), (V{u"a", u"", u"b"}));
  // The escape character makes the next character literal, so the escaped comma does not split and
  // the double backslash becomes one. A single escape at the end of the text is dropped.
  EXPECT_EQ(CExt_ExportField::SplitEscaped(u"a\\,b\\\\", u',', u'\\'), (V{u"a,b\\"}));
  EXPECT_EQ(CExt_ExportField::SplitEscaped(u"ab\\", u',', u'\\'), (V{u"ab"}));
  EXPECT_THROW(CExt_ExportField::SplitEscaped(Bstr(40000, u'a'), u',', u'\\'), AutomationError);
}

TEST_F(ExportField, GetNowFormatsTheCurrentTime) {
  Bstr now = Call(u"GetNow", u"", u"");
  // An empty format falls back to date and time with 19 characters, as in "2005-08-10 09:05:03".
  ASSERT_EQ(now.size(), 19u);
  for (size_t i : {4u, 7u}) EXPECT_EQ(now[i], u'-');
  EXPECT_EQ(now[10], u' ');
  EXPECT_EQ(now[13], u':');
  Bstr date = Call(u"GetNow", u"", u"YYYYMMDD");
  EXPECT_EQ(date.size(), 8u);
  EXPECT_EQ(date, now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2));
  Bstr a = Call(u"GetNow", u"", u"SS");
  // Waits longer than one second, so the two-digit seconds must have changed by the next call.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_NE(Call(u"GetNow", u"", u"SS"), a);
}
