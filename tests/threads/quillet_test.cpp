// quillet on several threads: the document, command batch, font, media and skin parsers and the
// checker, each thread with parsers and composites of its own.
#include "threads_support.h"

#include <fstream>
#include <sstream>
#include <string>

#include "qx4m/qx4m.h"
#include "razad/razad.h"
#include "reengine/engine.h"
#include "reengine/resources.h"
#include "resources/kreskinparser.h"
#include "resources/kresubparserFont.h"
#include "resources/kresubparserMedia.h"
#include "rsparser/kresubparserRS.h"
#include "skein/loghistory.h"
#include "skein/skein.h"
#include "vplib/registry.h"

namespace {

using threadtest::ExpectSameOnThreads;
using threadtest::Rounds;
using TessaroTools::tqCompositeQuillet;
using VirEzi::ReportSpec::ireSkinManager;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TestFile(const std::string& relative) {
  return ReadFile(std::string(QX_SOURCE_ROOT) + "/tests/quillet/" + relative);
}

// The engine's dump of a document or batch, or the signalled error.
std::string ParseSpec(const std::string& xml) {
  SubParseRSXml parser(reSerial::PlainForm, reSerial::VersionNumber::Of(2, 3));
  tqCompositeQuillet composite;
  if (composite.Register(&parser, false) != 0) return "register failed";
  std::string out;
  try {
    izu_ptr<itqXmlElement> result;
    const int32_t rc = composite.ParseMemory(xml.data(), xml.size(), result);
    out = rc < 0 ? "xml error: " + composite.ErrorText() : reengine::Dump(result.get());
  } catch (const reParseException& e) {
    out = "error: " + parser.LastError();
  }
  composite.ClearAll();
  return out;
}

template <class SubParser>
std::string ParseResource(const std::string& xml) {
  SubParser parser;
  tqCompositeQuillet composite;
  if (composite.Register(&parser, false) != 0) return "register failed";
  std::string out;
  try {
    izu_ptr<itqXmlElement> result;
    const int32_t rc = composite.ParseMemory(xml.data(), xml.size(), result);
    out = rc < 0 ? "xml error: " + composite.ErrorText() : reengine::Dump(result.get());
  } catch (const reParseException& e) {
    out = "error: " + parser.LastError();
  }
  composite.ClearAll();
  return out;
}

// A skin document read into a manager of its own, with the calling thread's scope error text.
std::string ParseSkins(const std::string& text) {
  izu_ptr<izuUnknown> created;
  if (izu_CoCreateInstance(nullptr, izuID("CLSID_RE_SKINMANAGER"), created) != 0) return "no manager";
  izu_ptr<ireSkinManager> manager;
  if (izu_QueryInto(created.get(), izuID(ireSkinManager::izu_iid), manager) < 0) return "no manager";
  Skein400::Scope::ResetRootError();
  reSkinParser parser;
  std::istringstream in(text);
  const int32_t rc = parser.Parse(in, manager);
  return std::to_string(rc) + " [" + Skein400::Scope::CurrentErrorText() + "] " + reengine::Dump(manager.get());
}

class QuilletThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    reengine::Install();
    qx4m::Install();
    skein::LogHistory::Install();
    Skein400::TraceLog::Clear();
  }
  void TearDown() override { Skein400::TraceLog::Clear(); }

  // The reference of `parse` on this thread, checked to be the same on a second run.
  static std::string Reference(const std::function<std::string()>& parse) {
    const std::string first = parse();
    EXPECT_EQ(parse(), first) << "not repeatable on one thread";
    return first;
  }
};

// Errors logged with no scope open become the error text of the thread's own root scope: each
// thread reads back its own error, never another thread's.
TEST_F(QuilletThreads, ErrorsWithNoScopeOpenStayOnTheirThread) {
  const std::string malformed = TestFile("resources/fixtures/skins-malformed.xml");
  const std::string empty = Reference([] { return ParseSkins(""); });
  const std::string broken = Reference([&] { return ParseSkins(malformed); });
  ASSERT_NE(empty.find("[Error  Document is empty]"), std::string::npos) << empty;
  ASSERT_NE(empty, broken);
  ExpectSameOnThreads(4, Rounds(300), "ok", [&](int t, int) {
    const std::string got = t % 2 ? ParseSkins("") : ParseSkins(malformed);
    return got == (t % 2 ? empty : broken) ? std::string("ok") : got;
  });
}

struct Case {
  const char* name;
  std::function<std::string()> parse;
};

TEST_F(QuilletThreads, EveryParserOnEightThreads) {
  const std::string skins = TestFile("resources/fixtures/skins.xml");
  const std::string fonts = TestFile("resources/fixtures/fonts.xml");
  const std::string media = TestFile("resources/fixtures/media.xml");
  const std::string batch = TestFile("zones/fixtures/commands.xml");
  const std::string nested = TestFile("zones/fixtures/nested-zones.xml");
  const std::string pages = TestFile("checker/fixtures/pages.xml");
  const std::string sections = TestFile("checker/fixtures/sections.xml");
  const std::string legacy = TestFile("checker/fixtures/legacy-2.0.xml");
  const std::string layout = TestFile("document/fixtures/report-layout.xml");
  const std::vector<Case> cases = {
      {"document", [&] { return ParseSpec(layout); }},
      {"document with zones", [&] { return ParseSpec(nested); }},
      {"checker pages", [&] { return ParseSpec(pages); }},
      {"checker sections", [&] { return ParseSpec(sections); }},
      {"checker legacy", [&] { return ParseSpec(legacy); }},
      {"command batch", [&] { return ParseSpec(batch); }},
      {"refused document", [] { return ParseSpec("<DOCUMENT RSVERSION=\"2.3\"><NOSUCH/></DOCUMENT>"); }},
      {"fonts", [&] { return ParseResource<SubParseFontXml>(fonts); }},
      {"media", [&] { return ParseResource<SubParseMediaXml>(media); }},
      {"skins", [&] { return ParseSkins(skins); }},
  };
  std::vector<std::string> expected;
  std::string all;
  for (const Case& c : cases) {
    expected.push_back(Reference(c.parse));
    all += std::string(c.name) + ": ok\n";
    EXPECT_EQ(expected.back().find("register failed"), std::string::npos) << c.name;
  }
  ExpectSameOnThreads(8, Rounds(40), all, [&](int t, int i) {
    // Each thread starts at another case, so different parsers run at the same time.
    std::vector<std::string> got(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t j = (k + static_cast<size_t>(t + i)) % cases.size();
      got[j] = cases[j].parse();
    }
    std::string out;
    for (size_t k = 0; k < cases.size(); ++k)
      out += std::string(cases[k].name) + ": " + (got[k] == expected[k] ? "ok" : got[k]) + "\n";
    return out;
  });
}

}  // namespace
