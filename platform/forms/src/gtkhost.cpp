// The GTK 3 dialog host.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "forms/forms.h"

namespace forms {

using namespace automation;

namespace {

bool EnsureGtk() {
  // Without a display name nothing is tried (and nothing is remembered, so a display set later
  // still serves); once GTK has opened a display it stays initialised.
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!w || !*w)) return false;
  // Runs only on the first call that gets past the check above; its result, a failure included, is
  // kept for the rest of the process.
  static bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
  return ok;
}

// Lives on ShowModal's stack while the signal handlers hold a plain pointer to it, so it has to
// outlast the main loop.
struct RunState {
  GMainLoop* loop = nullptr;
  std::string clicked;
  bool done = false;
};

void Quit(RunState* st) {
  if (st->done) return;
  st->done = true;
  g_main_loop_quit(st->loop);
}

void OnClicked(GtkButton* button, gpointer data) {
  auto* st = static_cast<RunState*>(data);
  const char* name = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "qx-name"));
  // Stored before the loop is told to quit, because ShowModal reads it as soon as the loop
  // returns.
  st->clicked = name ? name : "";
  Quit(st);
}

// Closing the window records no button name. Returning TRUE stops GTK's default handler from
// destroying the window, so the drop-down lists can still be read after the loop.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Quit(static_cast<RunState*>(data));
  return TRUE;  // the window is destroyed by ShowModal
}

PangoAttrList* FontAttrs(const Font& f) {
  PangoAttrList* list = pango_attr_list_new();
  if (!f.face.empty()) {
    // Pango reads this as a list of families in order of preference, so the later names supply
    // Chinese glyphs when the form's own face is not installed.
    std::string family =
        ToUtf8(f.face) + ",SimSun,Noto Serif CJK SC,Noto Sans CJK SC,WenQuanYi Zen Hei,serif";
    pango_attr_list_insert(list, pango_attr_family_new(family.c_str()));
  }
  // Pango counts sizes in 1/1024 point: 10.5 points becomes 10752. The list takes ownership of
  // each attribute inserted, so none is freed here.
  pango_attr_list_insert(list, pango_attr_size_new(int(f.points * PANGO_SCALE)));
  if (f.bold) pango_attr_list_insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  return list;
}

}  // namespace

bool GtkDialogHost::DisplayAvailable() { return EnsureGtk(); }

FormResult GtkDialogHost::ShowModal(const FormSpec& form) {
  if (!EnsureGtk())
    throw AutomationError::FromHResult(
        int32_t(0x800A0000 | 1001),
        u"The form \"" + form.name + u"\" cannot be shown: no display is available.", u"forms");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::string title = ToUtf8(form.caption);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Twips are rounded to the nearest pixel: 1000 twips give (96000 + 720) / 1440 = 67.
  gtk_widget_set_size_request(window, TwipsToPixels(form.clientWidth),
                              TwipsToPixels(form.clientHeight));

  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  RunState st;
  st.loop = g_main_loop_new(nullptr, FALSE);
  // Gets one entry per control, in the order of form.controls, so the result loop can use the same
  // index for both.
  std::vector<GtkWidget*> widgets;
  for (const Control& c : form.controls) {
    GtkWidget* w = nullptr;
    std::string caption = ToUtf8(c.caption);
    switch (c.kind) {
      case ControlKind::Label: {
        w = gtk_label_new(caption.c_str());
        PangoAttrList* attrs = FontAttrs(c.font);
        gtk_label_set_attributes(GTK_LABEL(w), attrs);
        // The label holds its own reference to the list, so the one made by FontAttrs is dropped
        // here.
        pango_attr_list_unref(attrs);
        gtk_label_set_xalign(GTK_LABEL(w), 0);
        break;
      }
      case ControlKind::DropDownList: {
        w = gtk_combo_box_text_new();
        for (const Bstr& item : c.items)
          gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), ToUtf8(item).c_str());
        // Set after the items are appended, since an index needs an existing row; -1 leaves
        // nothing selected.
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.listIndex);
        break;
      }
      case ControlKind::CommandButton: {
        w = gtk_button_new_with_label(caption.c_str());
        std::string name = ToUtf8(c.name);
        // The button owns this copy and releases it with g_free, as the local string is gone
        // before any click arrives.
        g_object_set_data_full(G_OBJECT(w), "qx-name", g_strdup(name.c_str()), g_free);
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), &st);
        break;
      }
    }
    std::string wname = ToUtf8(c.name);
    gtk_widget_set_name(w, wname.c_str());
    gtk_widget_set_size_request(w, TwipsToPixels(c.width), TwipsToPixels(c.height));
    gtk_fixed_put(GTK_FIXED(fixed), w, TwipsToPixels(c.left), TwipsToPixels(c.top));
    widgets.push_back(w);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), &st);
  gtk_widget_show_all(window);
  // Blocks here, handling events, until OnClicked or OnDelete calls Quit.
  g_main_loop_run(st.loop);

  FormResult result;
  result.clickedButton = FromUtf8(st.clicked);
  for (size_t i = 0; i < form.controls.size(); ++i) {
    // Labels and buttons report the index they came with, which keeps one entry per control.
    int32_t idx = form.controls[i].listIndex;
    if (form.controls[i].kind == ControlKind::DropDownList)
      idx = gtk_combo_box_get_active(GTK_COMBO_BOX(widgets[i]));
    result.listIndexes.push_back(idx);
  }
  // Destroying the window takes its child widgets with it, so the selections are read first. The
  // pending events are then handled so that the window leaves the screen before the caller goes
  // on.
  gtk_widget_destroy(window);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  g_main_loop_unref(st.loop);
  return result;
}

}  // namespace forms
