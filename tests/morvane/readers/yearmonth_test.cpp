/*
 * Checks the form that asks for a year and a month, and the provider that turns the answer into
 * two ADO command parameters. Most tests install a scripted dialog host that answers in place of a
 * user, then look at both the form it was shown and the values that came back. The last two run
 * without a host: one has no display and must fail at once, the other clicks the real dialog under
 * Xvfb.
 */
#include <morvane/yearmonth.h>

#include <gtest/gtest.h>

#include <ctime>

#include "ado/ado.h"

using namespace automation;
using namespace morvane;

namespace {

// Answers the form with the button (or the window's close) and the selection it was shown
// with, optionally changed.
std::shared_ptr<forms::ScriptedDialogHost> Answer(bool button, int year = -1, int month = -1) {
  // Captures by value because the host calls this after Answer has returned. A year or month of -1
  // keeps the index the form was shown with.
  return std::make_shared<forms::ScriptedDialogHost>([=](const forms::FormSpec& f) {
    forms::FormResult r;
    if (button) r.clickedButton = u"cmdOK";
    for (auto& c : f.controls) {
      int32_t idx = c.listIndex;
      if (c.name == u"cboYear" && year >= 0) idx = year;
      if (c.name == u"cboMonth" && month >= 0) idx = month;
      r.listIndexes.push_back(idx);
    }
    return r;
  });
}

// The host is global to the process, so the destructor clears it even when a failed ASSERT leaves
// the test early.
struct HostScope {
  explicit HostScope(std::shared_ptr<forms::DialogHost> h) { forms::SetDialogHost(std::move(h)); }
  ~HostScope() { forms::SetDialogHost(nullptr); }
};

TEST(YearMonth, LayoutOfTheForm) {
  forms::FormSpec f = FrmInputYearMonth::Design();
  EXPECT_EQ(f.caption, u"输入框");
  EXPECT_EQ(f.clientWidth, 4440);
  EXPECT_EQ(f.clientHeight, 2205);
  ASSERT_EQ(f.controls.size(), 5u);
  const forms::Control* year = f.Find(u"cboYear");
  // The index of a year is the year minus 2002; that of a month is the month minus 1, so item 8 is
  // "09".
  EXPECT_EQ(year->items.front(), u"2002");
  EXPECT_EQ(year->items.back(), u"2008");
  EXPECT_EQ(f.Find(u"cboMonth")->items.size(), 12u);
  EXPECT_EQ(f.Find(u"cboMonth")->items[8], u"09");
  EXPECT_EQ(f.Find(u"cmdOK")->caption, u"确 定");
  EXPECT_EQ(f.Find(u"Label1")->caption, u"年份:");
  EXPECT_EQ(f.Find(u"Label2")->font.face, u"宋体");
  EXPECT_TRUE(f.Find(u"Label2")->font.bold);
  EXPECT_EQ(f.Find(u"cmdOK")->left, 2745);
}

TEST(YearMonth, ShowMeSelectsTheDefaults) {
  // For example, 2005 and 7 select 2005 - 2002 = 3 and 7 - 1 = 6. A month of zero or less selects
  // index 1, February, and a year of -1 selects index 0, 2002.
  struct Case {
    int16_t year, month;
    int32_t yearIndex, monthIndex;
  } cases[] = {{2005, 7, 3, 6}, {2005, 0, 3, 1}, {-1, -1, 0, 1}, {2008, 11, 6, 10}};
  for (auto& c : cases) {
    auto host = Answer(true);
    HostScope scope(host);
    FrmInputYearMonth form;
    int16_t y = c.year, m = c.month;
    EXPECT_EQ(form.ShowMe(u"title", y, m), VTrue);
    ASSERT_EQ(host->shown().size(), 1u);
    EXPECT_EQ(host->shown()[0].caption, u"title");
    EXPECT_EQ(host->shown()[0].Find(u"cboYear")->listIndex, c.yearIndex) << c.year;
    EXPECT_EQ(host->shown()[0].Find(u"cboMonth")->listIndex, c.monthIndex) << c.month;
    EXPECT_EQ(form.get_Year(), 2002 + c.yearIndex);
    EXPECT_EQ(form.get_Month(), 1 + c.monthIndex);
    // ShowMe writes last calendar year into the caller's y when given none, while the form's own
    // year is the selected 2002.
    if (c.year <= 0) {
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      EXPECT_EQ(y, local.tm_year + 1900 - 1);
    }
  }
}

TEST(YearMonth, ProviderAppendsYearThenMonth) {
  // A closed window still appends both parameters, each with the value 0.
  struct Case {
    bool button;
    int year, month;
    int16_t expectYear, expectMonth;
  } cases[] = {{true, -1, -1, 2002, 2}, {true, 6, 11, 2008, 12}, {false, 6, 11, 0, 0}};
  for (auto& c : cases) {
    HostScope scope(Answer(c.button, c.year, c.month));
    auto cmd = ado::Command::New();
    ObjRef cmdRef = cmd;
    Bstr title = u"t";
    CollectionRef params = Collection::New();
    CInputSqlParam_YearMonthDlg().GetADOParamterList(title, cmdRef, params);
    auto& p = cmd->get_Parameters()->items();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->Name, u"Year");
    EXPECT_EQ(p[1]->Name, u"Month");
    for (auto& x : p) {
      EXPECT_EQ(x->Type, ado::adInteger);
      EXPECT_EQ(x->Direction, ado::adParamInput);
    }
    EXPECT_EQ(p[0]->Value.ToInteger(), c.expectYear);
    EXPECT_EQ(p[1]->Value.ToInteger(), c.expectMonth);
  }
  // An object that is not an ADO command must raise, not be skipped silently.
  ObjRef notACommand = Collection::New();
  Bstr title = u"t";
  CollectionRef params;
  EXPECT_THROW(CInputSqlParam_YearMonthDlg().GetADOParamterList(title, notACommand, params),
               AutomationError);
}

TEST(YearMonth, NoDisplayFailsAtOnceWithoutAHost) {
  // This changes the environment of the whole process, not just of this test.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  FrmInputYearMonth form;
  int16_t y = -1, m = -1;
  EXPECT_THROW(form.ShowMe(u"t", y, m), AutomationError);
  // The mouse pointer has to be back at its default even though ShowMe left by an exception.
  EXPECT_EQ(forms::ScreenMousePointer(), 0);
}

}  // namespace

#include <qxtest/xvfb.h>

namespace {

TEST(YearMonth, RealDialogUnderXvfb) {
  qxtest::Xvfb x;
  QX_REQUIRE_ENVIRONMENT(x.Start(), "Xvfb is not available: " + x.why());
  // The button "确 定" of the form: its centre in pixels.
  qxtest::Clicker clicker(x, "参数录入", forms::TwipsToPixels(2745 + 1305 / 2),
                          forms::TwipsToPixels(1620 + 375 / 2));
  auto cmd = ado::Command::New();
  ObjRef cmdRef = cmd;
  Bstr title = u"参数录入";
  CollectionRef params = Collection::New();
  CInputSqlParam_YearMonthDlg().GetADOParamterList(title, cmdRef, params);
  EXPECT_TRUE(clicker.Finish()) << "xdotool did not reach the dialog";
  auto& p = cmd->get_Parameters()->items();
  ASSERT_EQ(p.size(), 2u);
  // Only the button is clicked, so the values are the form's default selection.
  EXPECT_EQ(p[0]->Value.ToInteger(), 2002);
  EXPECT_EQ(p[1]->Value.ToInteger(), 2);
}

}  // namespace
