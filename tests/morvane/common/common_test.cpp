/*
 * Exercises the helpers shared by the model: path joining, filter text, date formatting, log
 * lines, late-bound assignment, the per-thread global state and the script evaluator. Log tests
 * install a capturing service with StoreMsgService and then compare the lines it collected. The
 * cursor factory registry, message service and evaluator belong to the thread, so the fixture
 * calls ReleaseThreadState around each test to stop one test's state from reaching the next.
 * Failures are checked by the kind or code of the AutomationError, or by a False result where the
 * helper does not raise.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/mcommon.h"
#include "common/mglobal.h"
#include <morvane/singleton_global.h>
#include <morvane/vbscript.h>
#include <morvane/exchange.h>
#include "keelson/msgservice.h"
#include "scriptcontrol/scriptcontrol.h"
#include "win/types.h"

using namespace automation;
using namespace morvane;

namespace {

// Each test starts and ends with fresh per-thread state.
class Fresh : public ::testing::Test {
 protected:
  // Clears the state before the test as well as after it, so a test does not depend on how the
  // thread was used earlier.
  void SetUp() override { ReleaseThreadState(); }
  void TearDown() override { ReleaseThreadState(); }
};

// Smallest cursor factory the registry can hold: it overrides the name, which is what the registry
// compares for duplicates.
class NamedFactory : public ICursorFactory {
 public:
  explicit NamedFactory(Bstr n) : n_(std::move(n)) {}
  Bstr get_name() override { return n_; }

 private:
  Bstr n_;
};

}  // namespace

using MCommon = Fresh;
using MGlobal = Fresh;
using VBScript = Fresh;

// A separator is added unless the folder already ends in a slash or backslash. Existing separators
// are left as they are, so "C:\out" gives a mixed path, and an empty folder gives "/a.xml".
TEST_F(MCommon, JoinPathJoinsWithSlashAndAcceptsEitherSeparator) {
  EXPECT_EQ(JoinPath(u"/out", u"a.xml"), u"/out/a.xml");
  EXPECT_EQ(JoinPath(u"/out/", u"a.xml"), u"/out/a.xml");
  EXPECT_EQ(JoinPath(u"C:\\out\\", u"a.xml"), u"C:\\out\\a.xml");
  EXPECT_EQ(JoinPath(u"C:\\out", u"a.xml"), u"C:\\out/a.xml");
  EXPECT_EQ(JoinPath(u"", u"a.xml"), u"/a.xml");
}

// The comparison ignores case but not spaces, and other usual spellings of true, such as "1", "-1"
// and "yes", are refused.
TEST_F(MCommon, IsTrueTextAcceptsOnlyTrueInAnyCase) {
  for (const char16_t* t : {u"true", u"TRUE", u"True", u"tRuE"})
    EXPECT_TRUE(IsTrueText(t)) << ToUtf8(t);
  for (const char16_t* t : {u" true", u"true ", u"1", u"yes", u"", u"-1", u"truth"})
    EXPECT_FALSE(IsTrueText(t)) << ToUtf8(t);
}

TEST_F(MCommon, BuildFilterClause) {
  // Pairs are joined with AND behind one leading space, and a quote inside a value is doubled: x'y
  // becomes 'x''y'.
  EXPECT_EQ(BuildFilterClause({u"A", u"B"}, {u"1", u"x'y"}), u" A= '1' AND B= 'x''y'");
  EXPECT_EQ(BuildFilterClause({u"A"}, {u"1"}), u" A= '1'");
  EXPECT_EQ(BuildFilterClause({}, {}), u"");
  // The names decide the number of terms. A surplus value is ignored, while a name without a value
  // raises a Subscript error.
  EXPECT_EQ(BuildFilterClause({}, {u"unused"}), u"");
  try {
    BuildFilterClause({u"A", u"B"}, {u"1"});
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Subscript);
  }
  // 32768 is one more than the largest signed 16-bit number, 32767, and a list of that length must
  // raise.
  std::vector<Bstr> many(32768, u"n"), values(32768, u"v");
  EXPECT_THROW(BuildFilterClause(many, values), AutomationError);
}

TEST_F(MCommon, FormatDateTimeReplacesTokensInOrder) {
  double d = DateFromParts(2005, 8, 10, 9, 5, 3);
  // MM stands for the month and MI for the minutes, so the two do not collide. Numbers are padded
  // to two digits: 8 becomes "08" and 3 becomes "03".
  EXPECT_EQ(FormatDateTime(d, u"YYYY-MM-DD HH:MI:SS"), u"2005-08-10 09:05:03");
  EXPECT_EQ(FormatDateTime(d, u"DDMMYYYY"), u"10082005");
  // Tokens are matched in upper case, so a lower-case pattern comes back unchanged.
  EXPECT_EQ(FormatDateTime(d, u"yyyy-mm-dd"), u"yyyy-mm-dd");
  EXPECT_EQ(FormatDateTime(d, u"YYYYMMDD"), u"20050810");
  Bstr format = u"YYYY/MM";
  EXPECT_EQ(FormatDateTime(d, format), u"2005/08");
  // The second call with the same variable would give a different result if the first had replaced
  // tokens in the caller's string.
  EXPECT_EQ(FormatDateTime(d, format), u"2005/08");
  EXPECT_EQ(format, u"YYYY/MM");
  EXPECT_EQ(FormatDateTime(DateFromParts(1999, 12, 31, 23, 59, 58), u"HH-MI-SS MM DD"),
            u"23-59-58 12 31");
}

TEST_F(MCommon, LogLinesCarryTheirFixedPrefixes) {
  auto sink = keelson::CaptureMsgService::New();
  StoreMsgService(sink);
  LogError(u"x");
  LogWarning(u"x");
  LogNote(u"x");
  LogInfo(u"x");
  ShowProcessMsg(u"plain");
  auto lines = sink->Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], u"        \u2605\u9519\u8bef\uff1ax");
  EXPECT_EQ(lines[1], u"        \u25cb\u8b66\u544a\uff1ax");
  EXPECT_EQ(lines[2], u"        \u3000\u3000\u3000\uff1ax");
  // LogInfo adds the eight-space indent without a mark, and ShowProcessMsg passes its text through
  // untouched.
  EXPECT_EQ(lines[3], u"        x");
  EXPECT_EQ(lines[4], u"plain");
}

// Lines logged with no service installed are not queued: "lost" does not show up once a sink is
// stored, and "dropped" does not reach the sink after it was removed.
TEST_F(MCommon, LinesWithoutServiceAreDroppedAndNotDeliveredLater) {
  LogInfo(u"lost");
  auto sink = keelson::CaptureMsgService::New();
  StoreMsgService(sink);
  LogInfo(u"kept");
  EXPECT_EQ(sink->Lines(), (std::vector<Bstr>{u"        kept"}));
  StoreMsgService(nullptr);
  LogInfo(u"dropped");
  EXPECT_EQ(sink->Lines().size(), 1u);
}

// A failure code from the message service is not swallowed; it comes out of the log call as an
// AutomationError with the same HRESULT.
TEST_F(MCommon, ServiceFailureReachesTheLogger) {
  auto sink = keelson::CaptureMsgService::New();
  sink->FailWith(E_FAIL);
  StoreMsgService(sink);
  try {
    LogError(u"x");
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.hresult(), E_FAIL);
  }
}

// The helpers report a read-only property, a missing member and a null object by returning false,
// so callers need no error handler.
TEST_F(MCommon, LateBoundAssignmentsNeverRaise) {
  ObjRef obj = Collection::New();  // has Count (get) only
  EXPECT_FALSE(LetStringProperty(obj, u"Count", u"3"));
  EXPECT_FALSE(LetStringProperty(obj, u"Missing", u"3"));
  EXPECT_FALSE(SetObjectProperty(obj, u"Count", obj));
  EXPECT_FALSE(LetStringProperty(nullptr, u"Count", u"3"));
  auto vb = std::make_shared<CVBScript>();
  // myControl can be read through get_myControl, yet assigning it by name is refused like the
  // read-only Count.
  EXPECT_FALSE(SetObjectProperty(vb, u"myControl", obj));
}

TEST_F(MGlobal, RegistryRejectsDuplicateNamesAndKeepsFactories) {
  auto g = std::make_shared<CSingletonGlobal>();
  auto a = std::make_shared<NamedFactory>(u"SqlList");
  g->AppendCursorFactory(a);
  try {
    // Differs from the first name in case alone, so the duplicate check must ignore case. The
    // count of 1 below shows that the rejected factory was not added.
    g->AppendCursorFactory(std::make_shared<NamedFactory>(u"sqllist"));
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::DuplicateKey);
  }
  ASSERT_TRUE(CursorFactoryRegistry());
  EXPECT_EQ(CursorFactoryRegistry()->Count(), 1);
  std::weak_ptr<NamedFactory> weak = a;
  a.reset();
  EXPECT_FALSE(weak.expired());  // the registry keeps it alive
  // Drops the registry and with it the last reference to the factory, so the weak pointer expires.
  ReleaseThreadState();
  EXPECT_TRUE(weak.expired());
}

TEST_F(MGlobal, StateIsPerThread) {
  auto sink = keelson::CaptureMsgService::New();
  ObjRef g = CreateObject(u"Morvane.CSingletonGlobal");
  // Installs the service late-bound, by method name, on the object made from its ProgID; the last
  // LogInfo then has to reach it.
  CallMethod(g, u"SetProcessMsgService", Variant(sink));
  // The new thread starts without a service although the main thread has one, so its first line is
  // lost and its own sink holds one line. The main sink must not receive either line.
  std::thread t([] {
    LogInfo(u"other thread");  // no service installed here
    auto other = keelson::CaptureMsgService::New();
    StoreMsgService(other);
    LogInfo(u"mine");
    EXPECT_EQ(other->Lines().size(), 1u);
    EXPECT_NE(GetScriptEvaluator(), nullptr);
  });
  t.join();
  LogInfo(u"main");
  EXPECT_EQ(sink->Lines(), (std::vector<Bstr>{u"        main"}));
  // Repeated calls on one thread return the same object, so the evaluator and the function table
  // are created once and kept.
  EXPECT_EQ(GetScriptEvaluator(), GetScriptEvaluator());
  EXPECT_EQ(GetExportFieldFunctions(), GetExportFieldFunctions());
}

// Text that starts with "=" followed by something is evaluated and other text is returned as it
// is. A lone "=" stays text, and "==1" gives the string "=1".
TEST_F(VBScript, EvalRules) {
  auto vb = std::make_shared<CVBScript>();
  ASSERT_TRUE(vb->get_myControl());
  struct {
    const char16_t* in;
    const char16_t* type;
    const char16_t* text;
  } rows[] = {
      {u"abc", u"String", u"abc"},    {u"=", u"String", u"="},     {u"==1", u"String", u"=1"},
      {u"", u"String", u""},          {u"=1+1", u"Integer", u"2"}, {u"=1>0", u"Boolean", u"True"},
      {u"=CStr(5)", u"String", u"5"},
  };
  for (const auto& r : rows) {
    // Eval changes the text it is given, so a copy is made for the row.
    Bstr text = r.in;
    Variant ret;
    Variant result = vb->Eval(text, ret);
    EXPECT_EQ(ToUtf8(ret.TypeName()), ToUtf8(r.type)) << ToUtf8(r.in);
    EXPECT_EQ(ToUtf8(ret.ToBstr()), ToUtf8(r.text)) << ToUtf8(r.in);
    EXPECT_EQ(ToUtf8(result.ToBstr()), ToUtf8(r.text)) << ToUtf8(r.in);
  }
  Bstr text = u"=1+1";
  Variant ret;
  vb->Eval(text, ret);
  EXPECT_EQ(text, u"1+1");  // the caller's text loses its "="
}

// Covers a runtime error, a syntax error, an unknown function and CreateObject, which the
// evaluator refuses. Eval returns a Boolean False and does not raise.
TEST_F(VBScript, FailuresGiveFalseAndLeaveTheResultUnchanged) {
  auto vb = std::make_shared<CVBScript>();
  for (const char16_t* e : {u"=1/0", u"=1+", u"=nosuch(1)", u"=CreateObject(\"WScript.Shell\")"}) {
    Bstr text = e;
    Variant ret(u"before");
    Variant result = vb->Eval(text, ret);
    EXPECT_EQ(result.type(), VarType::Boolean) << ToUtf8(e);
    EXPECT_FALSE(result.ToBool());
    // The out argument keeps its old value, so a caller has to look at the return value to notice
    // the failure.
    EXPECT_EQ(ret.str(), u"before");
  }
}

TEST_F(VBScript, ObjectResultIsTheObject) {
  auto vb = std::make_shared<CVBScript>();
  auto obj = Collection::New();
  // Objects added to the control become names in expressions, and the test expects the same object
  // back, not a converted value.
  vb->get_myControl()->AddObject(u"cfg", obj);
  Bstr text = u"=cfg";
  Variant ret;
  Variant result = vb->Eval(text, ret);
  ASSERT_TRUE(ret.IsObject());
  EXPECT_EQ(ret.obj(), obj);
  EXPECT_EQ(result.obj(), obj);
  // Late-bound through the class's default interface.
  ObjRef o = CreateObject(u"Morvane.CVBScript");
  // Both arguments are passed by reference, so after the call args[0] has lost its "=" and args[1]
  // holds the result 6.
  Args args{Variant(u"=2*3"), Variant()};
  Variant r = CallByName(o, u"eval", CallKind::Method, args);
  EXPECT_EQ(r.ToLong(), 6);
  EXPECT_EQ(args[0].str(), u"2*3");
  EXPECT_EQ(args[1].ToLong(), 6);
}
