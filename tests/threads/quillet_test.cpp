// quillet on several threads: the document, command batch, font, media and skin parsers and the
// checker, each thread with parsers and composites of its own.
#include "threads_support.h"

#include "quillet_rounds.h"

namespace {

using namespace quillet_rounds;
using threadtest::ExpectSameOnThreads;
using threadtest::Rounds;

class QuilletThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    quillet_rounds::Install();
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
      {"refused document",
       [] { return ParseSpec("<DOCUMENT RSVERSION=\"2.3\"><NOSUCH/></DOCUMENT>"); }},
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
