// The quillet parse harness: a SubParseRSXml registered with its composite parser, parses of
// texts and fixture files with the engine's dump of the result as the outcome, and the base of
// the suites that parse into the in-memory engine (engine, query component and log history
// installed; fault plans, journal and trace log emptied around each test; every engine and
// query object made during a test gone again at its end).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plinth/reSubParser.h"
#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include <quillet/kresubparserRS.h>
#include "skein/loghistory.h"
#include "skein/skein.h"

#include <qxtest/files.h>

namespace qxtest {

constexpr int32_t kParseFail = static_cast<int32_t>(0x80004005);

// Expects `f` to make sub-parser `p` signal `message` once and throw reParseException
// 0x80004005; an empty message means the refusal is silent (nothing signalled).
template <class F>
void ExpectParseError(reSubParser& p, F&& f, const std::string& message) {
  const size_t before = p.SignalledErrors().size();
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const reParseException& e) {
    EXPECT_EQ(e.code(), kParseFail);
    if (message.empty()) {
      EXPECT_EQ(p.SignalledErrors().size(), before) << p.LastError();
    } else {
      ASSERT_EQ(p.SignalledErrors().size(), before + 1);
      EXPECT_EQ(p.LastError(), message);
    }
  }
}

// The part of `dump` from the first `from` up to the next `to` after it; all of it without `from`.
inline std::string DumpSection(const std::string& dump, const std::string& from,
                               const std::string& to) {
  const size_t a = dump.find(from);
  if (a == std::string::npos) return dump;
  return dump.substr(a, dump.find(to, a) - a);
}

// What one parse through the composite parser gave.
struct ParseOutcome {
  int32_t rc = 0;               // the composite parser's result, when it returned
  std::string dump;             // the engine's dump of the result, when rc >= 0
  std::string xmlError;         // the composite parser's error text, when rc < 0
  bool refused = false;         // the sub-parser signalled an error (reParseException)
  int32_t refusedCode = 0;      //   its code
  std::string error;            //   the last signalled message
  bool componentError = false;  // a component failed (ZuException)
  int32_t componentCode = 0;    //   its code

  // The dump, or "xml error: ", "error: " or "component error: " and the reason.
  std::string Text() const {
    if (refused) return "error: " + error;
    if (componentError) return "component error: " + std::to_string(componentCode);
    if (rc < 0) return "xml error: " + xmlError;
    return dump;
  }
};

// A sub-parser registered with its composite parser; the composite goes first at the end.  The
// document of the last parse stays in `last` until the next one.
struct QuilletHarness {
  explicit QuilletHarness(reSerial::TokenizedForm form = reSerial::PlainForm,
                          reSerial::VersionNumber version = reSerial::VersionNumber::Of(2, 3))
      : parser(form, version) {
    EXPECT_EQ(composite.Register(&parser, false), 0);
  }
  ~QuilletHarness() { composite.ClearAll(); }
  QuilletHarness(const QuilletHarness&) = delete;
  QuilletHarness& operator=(const QuilletHarness&) = delete;

  ParseOutcome RunMemory(const std::string& xml) {
    return Run([&] { return composite.ParseMemory(xml.data(), xml.size(), last); });
  }
  ParseOutcome RunFixture(const std::string& name) {
    return Run([&] { return composite.ParseFile(FixturePath(name), last); });
  }
  // The outcomes as text (ParseOutcome::Text).
  std::string Parse(const std::string& xml) { return RunMemory(xml).Text(); }
  std::string ParseFixture(const std::string& name) { return RunFixture(name).Text(); }

  // The parsed document as the engine's document interface.
  izu_ptr<ireDocumentSpec> Document() {
    izu_ptr<ireDocumentSpec> d;
    if (last) izu_QueryInto(last.get(), izuID(ireDocumentSpec::izu_iid), d);
    return d;
  }
  // Creates an engine object through the parser's factory (one reference in the result).
  izu_ptr<ireElementSpec> Element(int32_t kind) {
    izu_ptr<ireElementSpec> e;
    EXPECT_EQ(parser.SpecFactory()->createElement(kind, e), 0);
    return e;
  }

  SubParseRSXml parser;
  TessaroTools::tqCompositeQuillet composite;
  izu_ptr<itqXmlElement> last;

 private:
  template <class F>
  ParseOutcome Run(F&& parse) {
    composite.ClearAll();
    last.release();
    ParseOutcome o;
    try {
      o.rc = parse();
      if (o.rc < 0)
        o.xmlError = composite.ErrorText();
      else
        o.dump = reengine::Dump(last.get());
    } catch (const reParseException& e) {
      o.refused = true;
      o.refusedCode = e.code();
      o.error = parser.LastError();
    } catch (const ZuException& e) {
      o.componentError = true;
      o.componentCode = e.code();
    }
    return o;
  }
};

class EngineSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    qx4m::Install();
    skein::LogHistory::Install();
    Reset();
    engineLive = reengine::LiveObjects();
    queryLive = qx4m::LiveObjects();
  }
  void TearDown() override {
    Reset();
    EXPECT_EQ(reengine::LiveObjects(), engineLive);
    EXPECT_EQ(qx4m::LiveObjects(), queryLive);
  }
  // Texts of the trace records of one kind ("Error", "Warning", "S" for notes).
  static std::vector<std::string> Trace(const std::string& event) {
    std::vector<std::string> t;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.event == event) t.push_back(r.text);
    return t;
  }
  // Trace records whose text contains `text`.
  static int CountLogged(const std::string& text) {
    int n = 0;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.text.find(text) != std::string::npos) ++n;
    return n;
  }
  // Expects `f` to make `p` signal `message` and throw (qxtest::ExpectParseError).
  template <class F>
  static void ExpectParseError(reSubParser& p, F&& f, const std::string& message) {
    qxtest::ExpectParseError(p, std::forward<F>(f), message);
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
  int64_t engineLive = 0, queryLive = 0;

 private:
  static void Reset() {
    reengine::FaultPlan::Reset();
    qx4m::ResetFailures();
    reengine::Journal::Enable(false);
    reengine::Journal::Clear();
    Skein400::TraceLog::Clear();
  }
};

}  // namespace qxtest
