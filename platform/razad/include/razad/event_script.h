#pragma once
// Event-script driver for tests: plays a list of parser events straight into a sub-parser or
// into a composite's routing, including sequences well-formed XML cannot produce (mismatched
// end tags, inner roots, bare text).
#include <string>
#include <utility>
#include <vector>

#include "razad/razad.h"

namespace razad {

class QX_PLATFORM_API EventScript {
 public:
  using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;
  enum class Kind { StartRoot, Start, Text, End, EndRoot, Parsed };
  struct Event {
    Kind kind;
    std::u16string name;  // tag name or text
    Attributes atts;
    izu_ptr<itqXmlElement> element;  // for Parsed
  };

  EventScript& startRoot(std::u16string name, Attributes atts = {});
  EventScript& start(std::u16string name, Attributes atts = {});
  EventScript& text(std::u16string text);
  EventScript& end(std::u16string name);
  EventScript& endRoot(std::u16string name);
  // Hands a finished element to ParsedIzuElement (null is allowed).
  EventScript& parsed(izu_ptr<itqXmlElement> element);

  // Plays every event into the sub-parser; the last root end's element lands in `out`.
  // Exceptions of the handlers pass to the caller; `played` counts the events delivered.
  void run(TessaroTools::tqXmlSubParser& parser, izu_ptr<itqXmlElement>& out);
  void run(TessaroTools::tqXmlSubParser& parser);
  // Plays start, text and end events through the composite's routing (root events are
  // decided by the composite; StartRoot/EndRoot act as Start/End there).
  int32_t run(TessaroTools::tqCompositeQuillet& composite, izu_ptr<itqXmlElement>& out);
  size_t played() const { return m_played; }
  const std::vector<Event>& events() const { return m_events; }

 private:
  static std::vector<ZuXmlAttributeValue> Terminated(const Attributes& atts);
  std::vector<Event> m_events;
  size_t m_played = 0;
};

}  // namespace razad
