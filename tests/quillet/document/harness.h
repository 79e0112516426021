#pragma once
// Test harness of the document road: a registered SubParseRSXml, parses of fixture files and
// texts through the composite parser, event scripts, the engine's seams and the trace log.
#include <gtest/gtest.h>

#include "../include/engine_suite.h"

#include <string>
#include <vector>

#include "qx4m/qx4m.h"
#include "razad/event_script.h"
#include "reengine/engine.h"
#include "rsparser/kresubparserRS.h"
#include "skein/loghistory.h"
#include "skein/skein.h"

namespace doctest {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

// A sub-parser registered with its composite parser; the composite goes first at the end.
struct Harness {
  explicit Harness(reSerial::TokenizedForm form = reSerial::PlainForm,
                   reSerial::VersionNumber version = reSerial::VersionNumber::Of(2, 3))
      : parser(form, version) {
    EXPECT_EQ(composite.Register(&parser, false), 0);
  }
  ~Harness() { composite.ClearAll(); }

  // The engine's dump of the parsed document, or "error: " and the signalled message, or
  // "component error: " and the code.
  std::string Parse(const std::string& xml) {
    izu_ptr<itqXmlElement> out;
    return Outcome([&] { return composite.ParseMemory(xml.data(), xml.size(), out); }, out);
  }
  std::string ParseFixture(const std::string& name) {
    izu_ptr<itqXmlElement> out;
    return Outcome([&] { return composite.ParseFile(std::string(QX_FIXTURES) + "/" + name, out); }, out);
  }
  template <class F>
  std::string Outcome(F&& parse, izu_ptr<itqXmlElement>& out) {
    composite.ClearAll();
    try {
      int32_t rc = parse();
      if (rc < 0) return "xml error: " + composite.ErrorText();
      return reengine::Dump(out.get());
    } catch (const reParseException&) {
      return "error: " + parser.LastError();
    } catch (const ZuException& e) {
      return "component error: " + std::to_string(e.code());
    }
  }

  // Creates an engine object through the parser's factory (one reference in `out`).
  izu_ptr<ireElementSpec> Element(int32_t kind) {
    izu_ptr<ireElementSpec> e;
    EXPECT_EQ(parser.SpecFactory()->createElement(kind, e), 0);
    return e;
  }

  SubParseRSXml parser;
  TessaroTools::tqCompositeQuillet composite;
};

class DocumentRoad : public quilletest::EngineSuite {
 protected:
  // Expects `f` to signal `message` and throw reParseException 0x80004005.
  template <class F>
  static void ExpectParseError(SubParseRSXml& p, F&& f, const std::string& message) {
    size_t before = p.SignalledErrors().size();
    try {
      f();
      ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const reParseException& e) {
      EXPECT_EQ(e.code(), kFail);
      ASSERT_GT(p.SignalledErrors().size(), before);
      EXPECT_EQ(p.LastError(), message);
    }
  }
};

}  // namespace doctest
