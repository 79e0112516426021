#pragma once
// Parses report-specification XML through the composite parser with SubParseRSXml registered,
// and gives the engine's dump of the result or the signalled error.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "rsparser/kresubparserRS.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace zones_test {

struct Outcome {
  bool parsed = false;
  std::string dump;   // when parsed
  std::string error;  // the last signalled message when refused
};

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(QX_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline Outcome Parse(const std::string& xml, reSerial::TokenizedForm form = reSerial::PlainForm) {
  Outcome o;
  SubParseRSXml parser(form, reSerial::VersionNumber::Of(2, 3));
  {
    TessaroTools::tqCompositeQuillet composite;
    EXPECT_EQ(composite.Register(&parser, false), 0);
    izu_ptr<itqXmlElement> result;
    try {
      int32_t rc = composite.ParseMemory(xml.data(), xml.size(), result);
      EXPECT_GE(rc, 0) << composite.ErrorText();
      o.parsed = rc >= 0;
      o.dump = reengine::Dump(result.get());
    } catch (const reParseException& e) {
      EXPECT_EQ(e.code(), static_cast<int32_t>(0x80004005));
      o.error = parser.LastError();
    }
    composite.ClearAll();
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

class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    qx4m::Install();
    reengine::FaultPlan::Reset();
    Skein400::TraceLog::Clear();
    engineLive = reengine::LiveObjects();
    queryLive = qx4m::LiveObjects();
  }
  void TearDown() override {
    reengine::FaultPlan::Reset();
    EXPECT_EQ(reengine::LiveObjects(), engineLive);
    EXPECT_EQ(qx4m::LiveObjects(), queryLive);
  }
  static int CountLogged(const std::string& text) {
    int n = 0;
    for (const auto& r : Skein400::TraceLog::Records())
      if (r.text.find(text) != std::string::npos) ++n;
    return n;
  }
  int64_t engineLive = 0, queryLive = 0;
};

}  // namespace zones_test
