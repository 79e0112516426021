#pragma once
// What the operations over COM-style interfaces observe: one "name hr value" line per call,
// the first failing HRESULT ending the operation.
#include <string>

#include "driver.h"
#include "win/types.h"

namespace oomdrive {

// A text's ASCII units as they are, every other unit as '?' (the observed values are compared
// between runs, never shown).
inline std::string AsciiText(const char16_t* p) {
  std::string s;
  if (p)
    for (; *p; ++p) s.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  return s;
}

struct HrLog {
  std::string text;
  HRESULT failed = S_OK;
  bool Check(const char* what, HRESULT hr, const std::string& value = "") {
    text += std::string(what) + " " + std::to_string(hr) + " " + value + "\n";
    if (hr < 0 && failed == S_OK) failed = hr;
    return hr >= 0;
  }
  Outcome Finish() const {
    if (failed != S_OK) return Outcome::Failed("hr " + std::to_string(failed));
    return Outcome::Ok(text);
  }
};

}  // namespace oomdrive

// One counted call of an operation run as host code; a failing HRESULT ends the operation.
#define CHECK(what, call, value)                           \
  do {                                                     \
    const HRESULT hr_ = LIB(call);                         \
    if (!log.Check(what, hr_, value)) return log.Finish(); \
  } while (0)
