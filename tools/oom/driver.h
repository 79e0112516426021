#pragma once
// Operations the allocation-failure driver runs.  An operation does what a host does with one
// public entry point and reports either a success with everything it observed (return codes,
// values read back, bytes written) or the documented failure of that entry point.  Anything
// else it lets out (an exception outside the contract) is caught and classified by the driver.
#include <functional>
#include <string>
#include <vector>

#include <qxtest/files.h>

#include "failalloc.h"

namespace oomdrive {

// Host-side work inside an operation (building inputs, recording what was observed): its
// allocations are neither counted nor failed.  An operation that is mostly host code runs under
// a Host and makes its library calls through LIB.
using Host = failalloc::Pause;
using Lib = failalloc::Resume;
#define LIB(expr)         \
  [&]() -> auto{          \
    ::oomdrive::Lib lib_; \
    return expr;          \
  }                       \
  ()

struct Outcome {
  bool success = false;
  std::string text;  // what was observed; on failure, which documented failure it was

  static Outcome Ok(std::string observed) { return {true, std::move(observed)}; }
  static Outcome Failed(std::string what) { return {false, std::move(what)}; }
};

struct Operation {
  std::string name;
  // Runs once in the driver before anything else of the operation (servers, files, warm-up).
  std::function<void()> setup;
  std::function<Outcome()> run;
};

// Registers an operation; used by the static registrars of the operation files.
bool Add(Operation op);
// Every registered operation, in registration order.
std::vector<Operation>& Registry();

// Path of a scratch file private to this process (the driver forks one child per point).
std::string Scratch(const std::string& suffix);
// The source tree (samples and fixtures).
std::string Source(const std::string& relative);
// The non-empty items of a comma-separated list (the programs' --only and --points).
inline std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) out.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// Every byte of a file ("" when it cannot be read).
inline constexpr auto& Slurp = qxtest::ReadFile;

}  // namespace oomdrive
