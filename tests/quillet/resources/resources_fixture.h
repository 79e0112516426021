#pragma once
// Shared set-up of the resource parser tests: installed engine classes, a reset fault plan and
// journal, a clean trace log and history, and no engine object left behind.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plinth/reSubParser.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include "skein/loghistory.h"
#include "skein/skein.h"

#include <qxtest/files.h>
#include <qxtest/quillet.h>

namespace restest {

constexpr int32_t kFail = qxtest::kParseFail;

using qxtest::ReadFixture;

class ResourceTest : public ::testing::Test {
 protected:
  ResourceTest() {
    reengine::Install();
    m_live = reengine::LiveObjects();
  }
  void SetUp() override {
    reengine::Install();
    skein::LogHistory::Install();
    reengine::FaultPlan::Reset();
    reengine::Journal::Clear();
    reengine::Journal::Enable(false);
    Skein400::TraceLog::Clear();
    skein::LogHistory::Clear();
  }
  void TearDown() override {
    reengine::FaultPlan::Reset();
    reengine::Journal::Enable(false);
    reengine::Journal::Clear();
    skein::LogHistory::Configure(false, 0, 0);
    skein::LogHistory::Clear();
    Skein400::TraceLog::Clear();
  }
  // After the derived fixture's members (the parsers under test) are gone.
  ~ResourceTest() override {
    EXPECT_EQ(reengine::LiveObjects(), m_live) << "engine objects left behind";
  }

  // Texts of the trace log's error records.
  static std::vector<std::string> ErrorTexts() {
    std::vector<std::string> out;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.event == "Error") out.push_back(r.text);
    return out;
  }

  // Expects `f` to signal `message` and throw (qxtest::ExpectParseError).
  template <class F>
  static void ExpectParseError(reSubParser& p, F&& f, const std::string& message) {
    qxtest::ExpectParseError(p, std::forward<F>(f), message);
  }

 private:
  int64_t m_live = 0;
};

}  // namespace restest
