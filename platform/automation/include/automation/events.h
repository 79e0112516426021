// Events: an event source calls each connected sink by the event's name.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "automation/object.h"

namespace automation {

class EventSource {
 public:
  // Connects a sink (any object with methods named after the events); returns its cookie.
  uint32_t Advise(ObjRef sink);
  void Unadvise(uint32_t cookie);
  size_t SinkCount() const { return sinks_.size(); }
  // Calls the event on every sink in connection order.  A sink without a handler for the
  // event is skipped; an error raised by a handler passes to the raiser.
  void Raise(std::u16string_view eventName, Args& args);

 private:
  std::vector<std::pair<uint32_t, ObjRef>> sinks_;
  uint32_t next_ = 1;
};

// A sink made of C++ handlers keyed by event name (case-insensitive).
class EventSink : public Object {
 public:
  using Handler = std::function<void(Args&)>;
  static std::shared_ptr<EventSink> New() { return std::make_shared<EventSink>(); }
  EventSink& On(Bstr eventName, Handler handler);
  Variant Invoke(std::u16string_view name, CallKind kind, Args& args) override;
  bool TryInvoke(std::u16string_view name, CallKind kind, Args& args, Variant& result) override {
    result = Invoke(name, kind, args);
    return true;
  }
  const ClassInfo* CallTable() const override { return nullptr; }

 private:
  std::unordered_map<Bstr, Handler, NoCaseHash, NoCaseEqual> handlers_;
};

}  // namespace automation
