#pragma once
// A registered SubParseRSXml fed through the composite parser, with the engine's seams and the
// trace log; shared by the style and checker suites.
#include <gtest/gtest.h>

#include "../include/engine_suite.h"

#include <string>
#include <vector>

#include "qx4m/qx4m.h"
#include "reengine/engine.h"
#include "rsparser/kresubparserRS.h"
#include "skein/loghistory.h"
#include "skein/skein.h"

namespace rstest {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);

struct Harness {
  explicit Harness(reSerial::TokenizedForm form = reSerial::PlainForm,
                   reSerial::VersionNumber version = reSerial::VersionNumber::Of(2, 3))
      : parser(form, version) {
    EXPECT_EQ(composite.Register(&parser, false), 0);
  }
  ~Harness() { composite.ClearAll(); }

  // The dump of the parsed document, "error: " and the signalled message, or
  // "component error: " and the code.  The document stays in `last`.
  std::string Parse(const std::string& xml) {
    return Outcome([&] { return composite.ParseMemory(xml.data(), xml.size(), last); });
  }
  std::string ParseFixture(const std::string& name) {
    return Outcome([&] { return composite.ParseFile(std::string(QX_FIXTURES) + "/" + name, last); });
  }
  template <class F>
  std::string Outcome(F&& parse) {
    composite.ClearAll();
    last.release();
    try {
      int32_t rc = parse();
      if (rc < 0) return "xml error: " + composite.ErrorText();
      return reengine::Dump(last.get());
    } catch (const reParseException&) {
      return "error: " + parser.LastError();
    } catch (const ZuException& e) {
      return "component error: " + std::to_string(e.code());
    }
  }
  // The parsed document as the engine's document interface.
  izu_ptr<ireDocumentSpec> Document() {
    izu_ptr<ireDocumentSpec> d;
    if (last) izu_QueryInto(last.get(), izuID(ireDocumentSpec::izu_iid), d);
    return d;
  }

  SubParseRSXml parser;
  TessaroTools::tqCompositeQuillet composite;
  izu_ptr<itqXmlElement> last;
};

// Plays one start tag into the parser with an edit command as the open element; the outcome is
// the command's dump or the signalled message.
inline std::string InCommand(Harness& h, const char16_t* tag, std::vector<ZuXmlAttributeValue> atts) {
  izu_ptr<ireRSCommandSpec> command;
  EXPECT_EQ(h.parser.SpecFactory()->createCommand(1, ucs2string(u"c"), command), 0);
  h.parser.Clear();
  h.parser.PushEntry(RS_RSCOMMAND, command.get());
  atts.push_back({nullptr, nullptr});
  std::string outcome;
  try {
    h.parser.StartElement(tag, atts.data());
    outcome = reengine::Dump(command.get());
  } catch (const reParseException&) {
    outcome = "error: " + h.parser.LastError();
  }
  h.parser.Clear();
  return outcome;
}

class Suite : public quilletest::EngineSuite {};

}  // namespace rstest
