// Modal forms.  A form is described by its caption, client size and controls, laid out in
// twips as the form designer placed them (1440 twips to the inch); a dialog host shows it
// modally and reports how it was closed and what was selected.
//
// The default host draws the form as a GTK 3 window: fixed border, no minimise or maximise
// button, not in the task bar, centred on the screen.  Without a display it raises an error at
// once (it never waits).  SetDialogHost installs another host (a test or a batch host that
// answers without a window).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "automation/automation.h"

namespace forms {

using automation::Bstr;

struct Font {
  Bstr face;
  double points = 9;
  bool bold = false;
  int32_t charset = 0;  // 134: GB2312
};

enum class ControlKind { Label, DropDownList, CommandButton };

struct Control {
  ControlKind kind = ControlKind::Label;
  Bstr name;
  int32_t left = 0, top = 0, width = 0, height = 0;  // twips
  Bstr caption;                                      // labels and buttons
  Font font;
  std::vector<Bstr> items;  // drop-down lists: pick only
  int32_t listIndex = -1;   // selected item, -1 none
};

struct FormSpec {
  Bstr name;
  Bstr caption;
  int32_t clientWidth = 0, clientHeight = 0;  // twips
  std::vector<Control> controls;

  Control* Find(std::u16string_view controlName);
  const Control* Find(std::u16string_view controlName) const;
};

struct FormResult {
  // The command button that closed the form; empty when the window was closed otherwise.
  Bstr clickedButton;
  // The list index of every control, in the order of FormSpec::controls, when the form closed.
  std::vector<int32_t> listIndexes;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows the form modally and returns when it is closed.  Raises when it cannot be shown.
  virtual FormResult ShowModal(const FormSpec& form) = 0;
};

// Pixels for twips at 96 dots per inch.
inline int32_t TwipsToPixels(int32_t twips) { return (twips * 96 + 720) / 1440; }

// The host that forms are shown through (the GTK host unless another is installed).
DialogHost& CurrentDialogHost();
// Installs host for the calling process; nullptr restores the GTK host.  Returns the previous
// installed host (nullptr for the GTK host).
std::shared_ptr<DialogHost> SetDialogHost(std::shared_ptr<DialogHost> host);

// A host that answers each form with a function, for tests and batch runs.
class ScriptedDialogHost : public DialogHost {
 public:
  using Answer = std::function<FormResult(const FormSpec&)>;
  explicit ScriptedDialogHost(Answer answer) : answer_(std::move(answer)) {}
  FormResult ShowModal(const FormSpec& form) override;
  // Every form shown so far, as it was shown.
  const std::vector<FormSpec>& shown() const { return shown_; }

 private:
  Answer answer_;
  std::vector<FormSpec> shown_;
};

// The GTK host.
class GtkDialogHost : public DialogHost {
 public:
  FormResult ShowModal(const FormSpec& form) override;
  // True when a display can be opened.
  static bool DisplayAvailable();
};

// The screen's mouse pointer (kept for the forms that save and restore it; nothing is drawn).
int32_t ScreenMousePointer();
void SetScreenMousePointer(int32_t pointer);

}  // namespace forms
