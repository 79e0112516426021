#pragma once
// Shared set-up of the resource parser tests: installed engine classes, a reset fault plan and
// journal, a clean trace log and history, and no engine object left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plinth/reSubParser.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include "skein/loghistory.h"
#include "skein/skein.h"

namespace restest {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

inline std::string Fixture(const std::string& name) { return std::string(QX_FIXTURES) + "/" + name; }

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

class ResourceTest : public ::testing::Test {
 protected:
  ResourceTest() { reengine::Install(); m_live = reengine::LiveObjects(); }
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
  ~ResourceTest() override { EXPECT_EQ(reengine::LiveObjects(), m_live) << "engine objects left behind"; }

  // Texts of the trace log's error records.
  static std::vector<std::string> ErrorTexts() {
    std::vector<std::string> out;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.event == "Error") out.push_back(r.text);
    return out;
  }

  // Expects `f` to signal `message` and throw reParseException 0x80004005; an empty message
  // means the refusal is silent.
  template <class F>
  static void ExpectParseError(reSubParser& p, F&& f, const std::string& message) {
    const size_t before = p.SignalledErrors().size();
    try {
      f();
      ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const reParseException& e) {
      EXPECT_EQ(e.code(), kFail);
      if (message.empty()) {
        EXPECT_EQ(p.SignalledErrors().size(), before) << p.LastError();
      } else {
        ASSERT_EQ(p.SignalledErrors().size(), before + 1);
        EXPECT_EQ(p.LastError(), message);
      }
    }
  }

 private:
  int64_t m_live = 0;
};

}  // namespace restest
