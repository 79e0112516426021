#pragma once
// Log lines the checker writes once per element or per report: the message is the same text
// LogNote / LogWarning would compose, built without a string stream.
#include <string>

#include "common/logging.h"

namespace checklog {

inline void Note(const quillet::LogSite& site, const char* text) {
  quillet::detail::Write(quillet::detail::Kind::Note, site, std::string(text));
}
// A note written once per element or report: the caller keeps the text.
inline void Note(const quillet::LogSite& site, const std::string& text) {
  quillet::detail::Write(quillet::detail::Kind::Note, site, text);
}
inline void Warning(const quillet::LogSite& site, const std::string& text) {
  quillet::detail::Write(quillet::detail::Kind::Warning, site, text);
}

}  // namespace checklog
