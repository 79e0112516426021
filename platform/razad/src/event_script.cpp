/*
 * Records a sequence of XML parse events and replays it in order against a sub-parser or a
 * composite, so no XML text is needed. The builder calls append to m_events and return the script
 * itself, so they can be chained. The run overloads walk that list without changing it, so one
 * script can be played more than once. Each run starts m_played at zero and counts an event after
 * its call has returned, so if a call throws, m_played is the index of the event that threw.
 */
#include "razad/event_script.h"

namespace razad {

EventScript& EventScript::startRoot(std::u16string name, Attributes atts) {
  m_events.push_back({Kind::StartRoot, std::move(name), std::move(atts), {}});
  return *this;
}
EventScript& EventScript::start(std::u16string name, Attributes atts) {
  m_events.push_back({Kind::Start, std::move(name), std::move(atts), {}});
  return *this;
}
EventScript& EventScript::text(std::u16string text) {
  m_events.push_back({Kind::Text, std::move(text), {}, {}});
  return *this;
}
EventScript& EventScript::end(std::u16string name) {
  m_events.push_back({Kind::End, std::move(name), {}, {}});
  return *this;
}
EventScript& EventScript::endRoot(std::u16string name) {
  m_events.push_back({Kind::EndRoot, std::move(name), {}, {}});
  return *this;
}
EventScript& EventScript::parsed(izu_ptr<itqXmlElement> element) {
  m_events.push_back({Kind::Parsed, {}, {}, std::move(element)});
  return *this;
}

// The entries point into the strings of atts, so they are usable only while atts lives unchanged.
// The closing null pair marks the end for a callee that gets just a pointer; an empty atts still
// yields that one entry.
std::vector<ZuXmlAttributeValue> EventScript::Terminated(const Attributes& atts) {
  std::vector<ZuXmlAttributeValue> v;
  v.reserve(atts.size() + 1);
  for (const auto& a : atts) v.push_back({a.first.c_str(), a.second.c_str()});
  v.push_back({nullptr, nullptr});
  return v;
}

void EventScript::run(TessaroTools::tqXmlSubParser& parser) {
  izu_ptr<itqXmlElement> ignored;
  run(parser, ignored);
}

// Only an EndRoot event hands out to the parser; a script without one leaves it as the caller
// passed it.
void EventScript::run(TessaroTools::tqXmlSubParser& parser, izu_ptr<itqXmlElement>& out) {
  m_played = 0;
  for (const Event& e : m_events) {
    switch (e.kind) {
      case Kind::StartRoot: {
        auto atts = Terminated(e.atts);
        parser.StartRootElement(e.name.c_str(), atts.data());
        break;
      }
      case Kind::Start: {
        auto atts = Terminated(e.atts);
        parser.StartElement(e.name.c_str(), atts.data());
        break;
      }
      case Kind::Text:
        // The length is in UTF-16 units and comes from the string, so a null character inside the
        // text is passed on too.
        parser.CharacterData(e.name.data(), static_cast<int32_t>(e.name.size()));
        break;
      case Kind::End:
        parser.EndElement(e.name.c_str());
        break;
      case Kind::EndRoot:
        parser.EndRootElement(e.name.c_str(), out);
        break;
      case Kind::Parsed:
        parser.ParsedIzuElement(e.element);
        break;
    }
    ++m_played;
  }
}

int32_t EventScript::run(TessaroTools::tqCompositeQuillet& composite, izu_ptr<itqXmlElement>& out) {
  m_played = 0;
  composite.BeginDocument();
  for (const Event& e : m_events) {
    switch (e.kind) {
      case Kind::StartRoot:
      case Kind::Start: {
        auto atts = Terminated(e.atts);
        composite.DispatchStart(e.name.c_str(), atts.data());
        break;
      }
      case Kind::Text:
        composite.DispatchText(e.name.data(), static_cast<int32_t>(e.name.size()));
        break;
      case Kind::End:
      case Kind::EndRoot:
        composite.DispatchEnd(e.name.c_str());
        break;
      case Kind::Parsed:
        break;
    }
    ++m_played;
  }
  // The result comes from EndDocument here, not from the EndRoot event as with a sub-parser.
  return composite.EndDocument(out);
}

}  // namespace razad
