#pragma once
// Per-source-file uses of the time, trace-log and formatting libraries, taken at load and given
// back at unload in reverse order.  Include once in each source file that uses them.
#include "skein/skein.h"
#include "ver18e/fmtlib.h"

namespace quillet {

// Counted use of a ver18e time library: init when the counter leaves 0, exit when it returns.
template <class Lib>
class CountedLibraryUse {
 public:
  CountedLibraryUse() {
    if (Lib::Counter()++ == 0) Lib::Init();
  }
  ~CountedLibraryUse() {
    if (--Lib::Counter() == 0) Lib::Exit();
  }
  CountedLibraryUse(const CountedLibraryUse&) = delete;
  CountedLibraryUse& operator=(const CountedLibraryUse&) = delete;
};

}  // namespace quillet

namespace {
const Tempo400::TempoInitExit s_tempoUse;
const Skein400::SkeinInitExit s_skeinUse;
const quillet::CountedLibraryUse<TimeLib::PhysicalTimeInitExit> s_physicalTimeUse;
const quillet::CountedLibraryUse<TimeLib::CalendarTimeInitExit> s_calendarTimeUse;
const FmtLib::FmtLibInitExit s_fmtLibUse;
}  // namespace
