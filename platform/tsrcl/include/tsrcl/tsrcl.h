#pragma once
// Session context of the host: a set of named text properties ("reporterversion", ...).  The
// host makes a context current on its thread; libraries read the current one.
#include <map>
#include <mutex>
#include <string>

#include "ver18e/api.h"
#include "ver18e/zu_utf8string.h"

class QX_PLATFORM_API tsrContext {
 public:
  tsrContext() = default;
  tsrContext(const tsrContext&) = delete;
  tsrContext& operator=(const tsrContext&) = delete;

  void SetProperty(const zu_utf8string& name, const zu_utf8string& value);
  void RemoveProperty(const zu_utf8string& name);
  // False when the property is missing (`out` is then left alone).
  bool GetProperty(const zu_utf8string& name, zu_utf8string& out) const;

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_properties;
};

// The context current on the calling thread, or null.
QX_PLATFORM_API tsrContext* g_CurrentSessionContext();
// Reads a property of the current context into `out`; false (and `out` untouched) when there is
// no current context or no such property.
QX_PLATFORM_API bool g_GetSessionProperty(const zu_utf8string& name, zu_utf8string& out);

namespace tsrcl {
// Makes `context` (borrowed; null for none) current on the calling thread; returns the previous.
QX_PLATFORM_API tsrContext* SetCurrentSessionContext(tsrContext* context);

// Makes a context current for its lifetime and restores the previous one after.
class QX_PLATFORM_API ScopedSession {
 public:
  explicit ScopedSession(tsrContext* context) : m_previous(SetCurrentSessionContext(context)) {}
  ~ScopedSession() { SetCurrentSessionContext(m_previous); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

 private:
  tsrContext* m_previous;
};
}  // namespace tsrcl
