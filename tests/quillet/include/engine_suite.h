#pragma once
// The base of the quillet suites that parse into the in-memory engine: installs the engine, the
// query component and the log history, empties the fault plan, journal and trace log around each
// test, and checks that every engine object made during the test is gone again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx4m/qx4m.h"
#include "reengine/engine.h"
#include "skein/loghistory.h"
#include "skein/skein.h"

namespace quilletest {

class EngineSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    qx4m::Install();
    skein::LogHistory::Install();
    reengine::FaultPlan::Reset();
    reengine::Journal::Enable(false);
    reengine::Journal::Clear();
    Skein400::TraceLog::Clear();
    live = reengine::LiveObjects();
  }
  void TearDown() override {
    reengine::FaultPlan::Reset();
    reengine::Journal::Enable(false);
    reengine::Journal::Clear();
    Skein400::TraceLog::Clear();
    EXPECT_EQ(reengine::LiveObjects(), live);
  }
  // Texts of the trace records of one kind ("Error", "Warning", "S" for notes).
  static std::vector<std::string> Trace(const std::string& event) {
    std::vector<std::string> t;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.event == event) t.push_back(r.text);
    return t;
  }
  // Journal entries without the object serials, from those whose operation starts with `prefix`.
  static std::vector<std::string> Calls(const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& e : reengine::Journal::Entries()) {
      std::string op = e.substr(e.find('.') + 1);
      if (op.rfind(prefix, 0) == 0) out.push_back(e.substr(0, e.find('#')) + "." + op);
    }
    return out;
  }
  int64_t live = 0;
};

}  // namespace quilletest
