/*
 * Shows one sample form through a dialog host in three ways: with a scripted host that answers
 * from a lambda, with no display at all, and as a real GTK window on a virtual X server. The three
 * tests share SampleForm, so its names, positions and list index are what the assertions and the
 * click point rest on. The scripted host is installed with SetDialogHost and taken out again,
 * while the GTK host is called directly.
 */
#include "forms/forms.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <gdk/gdk.h>

#include <qxtest/xvfb.h>

using namespace forms;
using automation::AutomationError;

namespace {

FormSpec SampleForm() {
  FormSpec f;
  f.name = u"Sample";
  f.caption = u"选择";
  f.clientWidth = 3000;
  f.clientHeight = 1500;
  Control list;
  list.kind = ControlKind::DropDownList;
  list.name = u"cboPick";
  list.left = 300, list.top = 300, list.width = 1500, list.height = 300;
  list.items = {u"one", u"two", u"three"};
  list.listIndex = 2;
  Control ok;
  ok.kind = ControlKind::CommandButton;
  ok.name = u"cmdOK";
  ok.caption = u"确 定";
  ok.left = 1500, ok.top = 900, ok.width = 1200, ok.height = 375;
  f.controls = {list, ok};
  return f;
}

TEST(Forms, ScriptedHostAnswersAndRecordsTheForm) {
  auto host = std::make_shared<ScriptedDialogHost>([](const FormSpec& f) {
    FormResult r;
    r.clickedButton = u"cmdOK";
    // One entry per control, the button included, so entry 0 of the result belongs to the list.
    for (auto& c : f.controls) r.listIndexes.push_back(c.listIndex);
    return r;
  });
  SetDialogHost(host);
  FormResult r = CurrentDialogHost().ShowModal(SampleForm());
  // The host is taken out before the assertions, so a failing ASSERT cannot leave it in place for
  // a later test.
  SetDialogHost(nullptr);
  EXPECT_EQ(r.clickedButton, u"cmdOK");
  EXPECT_EQ(r.listIndexes[0], 2);
  ASSERT_EQ(host->shown().size(), 1u);
  EXPECT_EQ(host->shown()[0].caption, u"选择");
  // Fifteen twips make a pixel: 4440 / 15 = 296 and 2205 / 15 = 147.
  EXPECT_EQ(TwipsToPixels(4440), 296);
  EXPECT_EQ(TwipsToPixels(2205), 147);
}

TEST(Forms, NoDisplayIsAClearErrorAtOnce) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Each time the same error, and no display is opened or even tried: nothing waits on one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(GtkDialogHost::DisplayAvailable());
    try {
      GtkDialogHost().ShowModal(SampleForm());
      FAIL() << "shown without a display";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.description(), u"The form \"Sample\" cannot be shown: no display is available.");
      EXPECT_EQ(e.hresult(), int32_t(0x800A03E9));
      EXPECT_EQ(e.source(), u"forms");
    }
    EXPECT_EQ(gdk_display_get_default(), nullptr);
  }
}

TEST(Forms, RealWindowUnderXvfb) {
  qxtest::Xvfb x;
  QX_REQUIRE_ENVIRONMENT(x.Start(), "Xvfb is not available: " + x.why());
  // Clicks the button in the middle once the window is mapped.
  qxtest::Clicker clicker(x, "选择", TwipsToPixels(1500 + 600), TwipsToPixels(900 + 187));
  // The clicker is set up before this call because the call returns only once the form has been
  // answered. It aims at 1500 + 600 = 2100 twips across, which is pixel 140.
  FormResult r = GtkDialogHost().ShowModal(SampleForm());
  EXPECT_TRUE(clicker.Finish()) << "xdotool did not reach the window";
  EXPECT_EQ(r.clickedButton, u"cmdOK");
  EXPECT_EQ(r.listIndexes[0], 2);
}

}  // namespace
