#pragma once
// The style and checker suites: the shared quillet harness, and one start tag played into the
// parser with an edit command as the open element.
#include <qxtest/quillet.h>

#include "rsparser/rstables.h"

#include <string>
#include <vector>

namespace rstest {

constexpr int32_t kFail = qxtest::kParseFail;

using Harness = qxtest::QuilletHarness;
using Suite = qxtest::EngineSuite;

// Plays one start tag into the parser with an edit command as the open element; the outcome is
// the command's dump or the signalled message.
inline std::string InCommand(Harness& h, const char16_t* tag,
                             std::vector<ZuXmlAttributeValue> atts) {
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

}  // namespace rstest
