/*
 * Connects event sources to sinks. Advise stores a sink under a new cookie, Raise calls the sinks
 * in the order they connected, and Unadvise removes one by its cookie.
 */
#include "automation/events.h"

namespace automation {

uint32_t EventSource::Advise(ObjRef sink) {
  if (!sink) throw AutomationError(ErrorKind::ObjectNotSet);
  uint32_t c = next_++;
  sinks_.emplace_back(c, std::move(sink));
  return c;
}

void EventSource::Unadvise(uint32_t cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->first == cookie) {
      sinks_.erase(it);
      return;
    }
  throw AutomationError(ErrorKind::InvalidCall);
}

void EventSource::Raise(std::u16string_view eventName, Args& args) {
  auto sinks = sinks_;  // a handler may disconnect while the event runs
  for (auto& [cookie, sink] : sinks) {
    // A sink without such a method is skipped, unless it is an EventSink, whose handlers are in
    // its own map and not in its class info. The sinks share args, so later ones see earlier
    // changes.
    if (!sink->GetClassInfo().Find(eventName, CallKind::Method)) {
      if (dynamic_cast<EventSink*>(sink.get()) == nullptr) continue;
    }
    sink->Invoke(eventName, CallKind::Method, args);
  }
}

EventSink& EventSink::On(Bstr eventName, Handler handler) {
  handlers_[std::move(eventName)] = std::move(handler);
  return *this;
}

Variant EventSink::Invoke(std::u16string_view name, CallKind, Args& args) {
  auto it = handlers_.find(Bstr(name));
  if (it != handlers_.end()) it->second(args);
  return Variant();
}

}  // namespace automation
