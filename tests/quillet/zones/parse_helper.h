#pragma once
// Parses report-specification XML through the shared quillet harness and gives the engine's
// dump of the result or the signalled error, with helpers to read dumps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <qxtest/files.h>
#include <qxtest/quillet.h>

#include "rsparser/rstables.h"

#include "vplib/registry.h"

namespace zones_test {

struct Outcome {
  bool parsed = false;
  std::string dump;   // when parsed
  std::string error;  // the last signalled message when refused
};

using qxtest::ReadFixture;

// A parse that must either succeed or be refused with 0x80004005.
inline Outcome Parse(const std::string& xml, reSerial::TokenizedForm form = reSerial::PlainForm) {
  qxtest::QuilletHarness h(form);
  const qxtest::ParseOutcome r = h.RunMemory(xml);
  Outcome o;
  if (r.componentError) {
    ADD_FAILURE() << "component error " << r.componentCode;
  } else if (r.refused) {
    EXPECT_EQ(r.refusedCode, qxtest::kParseFail);
    o.error = r.error;
  } else {
    EXPECT_GE(r.rc, 0) << r.xmlError;
    o.parsed = r.rc >= 0;
    o.dump = r.dump;
  }
  return o;
}

inline Outcome ParseFixture(const std::string& name) { return Parse(ReadFixture(name)); }

// Report body around `inner` in a document of `version`.
inline std::string InBody(const std::string& inner, const std::string& version = "2.3") {
  return "<DOCUMENT RSVERSION=\"" + version + "\"><REPORT><PAGE_BODY>" + inner +
         "</PAGE_BODY></REPORT></DOCUMENT>";
}

// `text` without the block ids the checker gives id-less blocks ("bid=N ").
inline std::string WithoutIds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "bid=") == 0 && (i == 0 || text[i - 1] == ' ')) {
      size_t j = i + 4;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j < text.size() && text[j] == ' ') ++j;
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The lines of `dump` that contain `needle`.
inline std::string LinesWith(const std::string& dump, const std::string& needle) {
  std::istringstream in(dump);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) {
      size_t b = line.find_first_not_of(' ');
      out += line.substr(b == std::string::npos ? 0 : b) + "\n";
    }
  return out;
}

using ParserTest = qxtest::EngineSuite;

}  // namespace zones_test
