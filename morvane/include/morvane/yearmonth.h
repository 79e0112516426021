// The parameter provider CInputSqlParam_YearMonthDlg: asks for a year and a month in the
// modal form FrmInputYearMonth and appends them to an ADO command as the integer input
// parameters "Year" and "Month".
#pragma once
#include <cstdint>
#include <memory>

#include "automation/automation.h"
#include "forms/forms.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>

namespace morvane {

// The year/month form (private to the component).
class FrmInputYearMonth {
 public:
  // The form as it is laid out before ShowMe sets its caption and selections.
  static forms::FormSpec Design();
  // Shows the form modally with title as its caption; returns True once it is closed.  A
  // defaultYear above 0 preselects that year and a defaultMonth above 0 that month; without a
  // default year the previous calendar year is written into defaultYear (the list stays on its
  // first item).
  VBool ShowMe(const Bstr& title, int16_t& defaultYear, int16_t& defaultMonth);
  int16_t get_Year() const { return year_; }
  int16_t get_Month() const { return month_; }
  // The button's click: takes the selected items and closes the form.
  void cmdOK_Click(const forms::FormSpec& shown, const forms::FormResult& result);

 private:
  int16_t year_ = 0;
  int16_t month_ = 0;
};

class MORVANE_API CInputSqlParam_YearMonthDlg : public IInputSqlParam {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void GetADOParamterList(Bstr& title, ObjRef& adoCmd, CollectionRef& clnSqlParamCfg) override;
};

}  // namespace morvane
