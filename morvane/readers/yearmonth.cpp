/*
 * Asks the user for a year and a month in a modal dialog and adds the answer to an ADO command as
 * two input parameters. GetADOParamterList drives it: it checks the command, shows the form
 * through ShowMe, then reads the year and month back from the form. The chosen values are worked
 * out from item positions, not from the item texts, which ties Design to cmdOK_Click.
 */
#include <morvane/yearmonth.h>

#include <ctime>
#include <string>

#include "ado/ado.h"
#include "common/mcommon.h"

namespace morvane {

using namespace automation;

namespace {

forms::Font LabelFont() { return forms::Font{u"宋体", 10.5, true, 134}; }

forms::Control Make(forms::ControlKind kind, Bstr name, int32_t l, int32_t t, int32_t w,
                    int32_t h) {
  forms::Control c;
  c.kind = kind;
  c.name = std::move(name);
  c.left = l, c.top = t, c.width = w, c.height = h;
  return c;
}

// Setting the text of a pick-only list selects the item of that text (nothing changes when no
// item has it).
void SetListText(forms::Control& list, const Bstr& text) {
  for (size_t i = 0; i < list.items.size(); ++i)
    if (list.items[i] == text) {
      list.listIndex = int32_t(i);
      return;
    }
}

}  // namespace

forms::FormSpec FrmInputYearMonth::Design() {
  forms::FormSpec f;
  f.name = u"FrmInputYearMonth";
  f.caption = u"输入框";
  f.clientWidth = 4440;
  f.clientHeight = 2205;
  auto label1 = Make(forms::ControlKind::Label, u"Label1", 675, 510, 1020, 285);
  label1.caption = u"年份:";
  label1.font = LabelFont();
  auto year = Make(forms::ControlKind::DropDownList, u"cboYear", 1905, 480, 1605, 300);
  // cmdOK_Click turns the index back into a year by adding 2002, so the first year here and that
  // constant have to change together.
  for (int y = 2002; y <= 2008; ++y) year.items.push_back(Decimal(y));
  auto label2 = Make(forms::ControlKind::Label, u"Label2", 660, 960, 1035, 285);
  label2.caption = u"月份:";
  label2.font = LabelFont();
  auto month = Make(forms::ControlKind::DropDownList, u"cboMonth", 1920, 960, 1605, 300);
  for (int m = 1; m <= 12; ++m) month.items.push_back((m < 10 ? u"0" : u"") + Decimal(m));
  auto ok = Make(forms::ControlKind::CommandButton, u"cmdOK", 2745, 1620, 1305, 375);
  ok.caption = u"确 定";
  f.controls = {label1, year, label2, month, ok};
  return f;
}

VBool FrmInputYearMonth::ShowMe(const Bstr& title, int16_t& defaultYear, int16_t& defaultMonth) {
  int32_t pointer = forms::ScreenMousePointer();
  forms::SetScreenMousePointer(0);
  forms::FormSpec f = Design();
  f.caption = title;
  forms::Control* year = f.Find(u"cboYear");
  forms::Control* month = f.Find(u"cboMonth");
  year->listIndex = 0;
  month->listIndex = 0;
  if (defaultYear > 0) {
    SetListText(*year, Decimal(defaultYear));
  } else {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so in 2007 this gives 107 + 1900 - 1 = 2006, handed back through
    // the reference.
    defaultYear = int16_t(local.tm_year + 1900 - 1);
  }
  month->listIndex = 1;
  if (defaultMonth > 0) {
    // Keeping the last two characters pads one digit and leaves two alone: 7 gives 07, and 12
    // gives 012, then 12.
    Bstr text = u"0" + Decimal(defaultMonth);
    SetListText(*month, text.substr(text.size() - 2));
  }
  try {
    forms::FormResult r = forms::CurrentDialogHost().ShowModal(f);
    // Only this click writes year_ and month_; a dialog closed in another way leaves them as they
    // were.
    if (EqualsNoCase(r.clickedButton, u"cmdOK")) cmdOK_Click(f, r);
  } catch (...) {
    // The pointer is put back on the failing path too, before the exception goes on.
    forms::SetScreenMousePointer(pointer);
    throw;
  }
  forms::SetScreenMousePointer(pointer);
  return VTrue;
}

void FrmInputYearMonth::cmdOK_Click(const forms::FormSpec& shown, const forms::FormResult& result) {
  // listIndexes runs parallel to the controls; where it is shorter, the index set before showing
  // is used. A missing name gives -1.
  auto indexOf = [&](std::u16string_view name) {
    for (size_t i = 0; i < shown.controls.size(); ++i)
      if (EqualsNoCase(shown.controls[i].name, name))
        return i < result.listIndexes.size() ? result.listIndexes[i] : shown.controls[i].listIndex;
    return -1;
  };
  // Index 5 gives 2007, and month index 0 gives 1.
  year_ = int16_t(indexOf(u"cboYear") + 2002);
  month_ = int16_t(indexOf(u"cboMonth") + 1);
}

const ClassInfo& CInputSqlParam_YearMonthDlg::Info() {
  static const ClassInfo info =
      ClassBuilder<CInputSqlParam_YearMonthDlg>(
          u"CInputSqlParam_YearMonthDlg", u"Morvane.CInputSqlParam_YearMonthDlg",
          u"{B52DBB10-97CE-4EB4-803D-50CCF4BE8DCE}", u"{39844751-F4FE-4A02-AD9B-8B917F7A18B8}")
          .Build();
  return info;
}

void CInputSqlParam_YearMonthDlg::GetADOParamterList(Bstr& title, ObjRef& adoCmd, CollectionRef&) {
  if (!adoCmd) throw AutomationError(ErrorKind::ObjectNotSet);
  auto cmd = std::dynamic_pointer_cast<ado::Command>(adoCmd);
  if (!cmd) throw AutomationError(ErrorKind::TypeMismatch);
  FrmInputYearMonth form;
  int16_t y = -1, m = -1;
  form.ShowMe(title, y, m);
  // Year goes in before month because ADO by default matches parameters to placeholders by
  // position.
  auto year = cmd->CreateParameter(u"Year", ado::adInteger, ado::adParamInput, 0);
  year->Value = Variant::I2(form.get_Year());
  cmd->get_Parameters()->Append(year);
  auto month = cmd->CreateParameter(u"Month", ado::adInteger, ado::adParamInput, 0);
  month->Value = Variant::I2(form.get_Month());
  cmd->get_Parameters()->Append(month);
}

namespace {
AutoRegister<CInputSqlParam_YearMonthDlg> reg;
}

}  // namespace morvane
