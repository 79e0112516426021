/*
 * Finds controls by name and keeps the process-wide choice of dialog host, which a mutex guards
 * while it is read or swapped; with none installed, forms go to one static GTK host.
 */
#include "forms/forms.h"

#include <mutex>

namespace forms {

using namespace automation;

// Case is ignored, and of several controls with the same name the first wins.
Control* FormSpec::Find(std::u16string_view n) {
  for (auto& c : controls)
    if (EqualsNoCase(c.name, n)) return &c;
  return nullptr;
}
const Control* FormSpec::Find(std::u16string_view n) const {
  return const_cast<FormSpec*>(this)->Find(n);
}

namespace {
std::mutex g_mutex;
std::shared_ptr<DialogHost> g_host;
int32_t g_pointer = 0;
}  // namespace

DialogHost& CurrentDialogHost() {
  static GtkDialogHost gtk;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_host) return *g_host;
  return gtk;
}

std::shared_ptr<DialogHost> SetDialogHost(std::shared_ptr<DialogHost> host) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // After the swap the parameter holds the previous host, so returning it hands that ownership to
  // the caller.
  std::swap(g_host, host);
  return host;
}

FormResult ScriptedDialogHost::ShowModal(const FormSpec& form) {
  shown_.push_back(form);
  return answer_(form);
}

int32_t ScreenMousePointer() { return g_pointer; }
void SetScreenMousePointer(int32_t pointer) { g_pointer = pointer; }

}  // namespace forms
