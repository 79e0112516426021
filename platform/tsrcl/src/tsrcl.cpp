/*
 * Keeps one current-context pointer per thread and guards each context's property map with that
 * context's own mutex, so threads may share a context. The pointer is only borrowed: a context has
 * to outlive the time it is current on a thread.
 */
#include "tsrcl/tsrcl.h"

namespace {
thread_local tsrContext* t_current = nullptr;
}

void tsrContext::SetProperty(const zu_utf8string& name, const zu_utf8string& value) {
  std::lock_guard<std::mutex> g(m_lock);
  m_properties[name.str()] = value.str();
}

void tsrContext::RemoveProperty(const zu_utf8string& name) {
  std::lock_guard<std::mutex> g(m_lock);
  m_properties.erase(name.str());
}

bool tsrContext::GetProperty(const zu_utf8string& name, zu_utf8string& out) const {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_properties.find(name.str());
  if (it == m_properties.end()) return false;
  // The value is copied while the lock is held, so a later change or removal cannot affect the
  // caller's string.
  out = zu_utf8string(it->second);
  return true;
}

tsrContext* g_CurrentSessionContext() { return t_current; }

bool g_GetSessionProperty(const zu_utf8string& name, zu_utf8string& out) {
  tsrContext* c = t_current;
  return c ? c->GetProperty(name, out) : false;
}

namespace tsrcl {
tsrContext* SetCurrentSessionContext(tsrContext* context) {
  tsrContext* previous = t_current;
  t_current = context;
  return previous;
}
}  // namespace tsrcl
