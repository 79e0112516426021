// The attribute pre-scan: the tag it stops at, whether the document comes whole, byte by byte
// or in chunks of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libxml2init/libxml2init.h"

namespace {

// A tag may hold this many counted equals signs: 20 pass and the twenty-first makes the tag
// crowded.
constexpr size_t kLimit = 20;

// Builds " a0='v' a1='v'" and so on. Each attribute adds exactly one equals sign outside quotes,
// so n is also the number the scanner counts.
std::string Attributes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='v'";
  return s;
}

// A start tag with `n` attributes whose values are '>'.
std::string QuotedBrackets(int n) {
  std::string s = "<b";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\">\"";
  return s + ">";
}

// Offset of the crowded tag when fed in pieces of `chunk` bytes, or npos.
size_t FedInChunks(const std::string& doc, size_t chunk) {
  // One scanner takes all the pieces of a document, since a tag, quote or comment may begin in one
  // piece and end in a later one.
  libxml2init::TagScanner scanner(kLimit);
  for (size_t at = 0; at < doc.size(); at += chunk) {
    // The last piece may be shorter: ten bytes in chunks of seven are fed as seven and three.
    const size_t n = std::min(chunk, doc.size() - at);
    // The offset counts from the start of the document and not of the piece, so the result is the
    // same for each chunk size.
    if (!scanner.Feed(doc.data() + at, n)) return scanner.CrowdedAt();
  }
  return std::string::npos;
}

struct Case {
  const char* what;
  std::string doc;
  // Offset of the tag's '<', not of the equals sign that went past the limit.
  size_t crowdedAt;  // npos when no tag passes the limit
};

std::vector<Case> Cases() {
  const std::string crowded = "<b" + Attributes(21) + "/>";
  const std::string full = "<b" + Attributes(20) + "/>";
  const std::string text(100, 'x');
  // The expected offsets are the lengths of what stands before the crowded tag. "<a>" and 100
  // bytes of text give 103, and "<a><!-- -> --->" gives 15. In the last case "<!-->" opens a
  // comment without closing it, so the rest of the document, crowded tags included, is comment
  // text and nothing is reported.
  std::vector<Case> cases = {
      {"a tag at the limit", "<a>" + full + "</a>", std::string::npos},
      {"a tag past the limit", "<a>" + text + crowded + "</a>", 103},
      {"equals signs in text", "<a>" + std::string(500, '=') + "</a>", std::string::npos},
      {"equals signs in quotes", "<a x='" + std::string(500, '=') + "' y=\"==>\"/>",
       std::string::npos},
      {"a comment holding a crowded tag", "<a><!--" + crowded + "--></a>", std::string::npos},
      {"a comment ended by two dashes only", "<a><!-- -> --->" + crowded + "</a>", 15},
      {"a CDATA section holding one", "<a><![CDATA[" + crowded + "]]></a>", std::string::npos},
      {"a processing instruction holding one", "<a><?pi " + crowded + "?></a>", std::string::npos},
      {"an internal subset holding one",
       "<!DOCTYPE a [<!-- " + crowded + " --><?p " + crowded + "?><!ENTITY e \"" + crowded +
           "\">]><a/>",
       std::string::npos},
      {"a crowded tag after a document type", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>" + crowded, 33},
      {"an end tag with equals signs", "<a></a" + std::string(30, '=') + ">", std::string::npos},
      {"the first of two crowded tags", "<a>" + crowded + crowded, 3},
      {"a quote right after '<' opens nothing", "<a><'" + Attributes(21) + "/></a>", 3},
      {"an equals sign right after '<' counts for nothing", "<a><=" + Attributes(20) + "/></a>",
       std::string::npos},
      {"an empty tag before a crowded one", "<a><>" + crowded + "</a>", 5},
      {"end tags between", "<a></x" + std::string(30, '=') + "></y>" + crowded, 41},
      {"quotes holding a comment's marks, then an empty comment",
       "<a x='<!--' y=\"-->\"/><!---->" + crowded, 28},
      {"a long tag with few attributes", "<a x='" + std::string(500, 'y') + "' z='w'/>",
       std::string::npos},
      {"a crowded tag whose values hold '>'", "<a>" + QuotedBrackets(21) + "</a>", 3},
      {"each quote inside the other, '>' inside both", "<a x=\"'>\" y='\">'/>" + crowded, 18},
      {"a processing instruction right after a start tag", "<a><?p?>" + crowded, 8},
      {"an empty comment in an internal subset", "<!DOCTYPE a [<!---->]><a>" + crowded, 25},
      {"an empty CDATA section after an end tag", "<a></a><![CDATA[]]>" + crowded, 19},
      {"a comment in an internal subset not closed by its opening dashes",
       "<!DOCTYPE a [<!-->]>" + crowded + "]>" + crowded, std::string::npos},
  };
  return cases;
}

TEST(TagScanner, FindsTheSameTagInEveryChunking) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(libxml2init::CrowdedTag(c.doc.data(), c.doc.size(), kLimit), c.crowdedAt);
    // Chunks of one byte split each mark such as "<!--", "]]>" or "?>" across feeds, and the last
    // size passes the whole document in one feed.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{16}, size_t{17},
                         size_t{64}, c.doc.size()})
      EXPECT_EQ(FedInChunks(c.doc, chunk), c.crowdedAt) << "chunks of " << chunk;
  }
}

TEST(TagScanner, RefusesEveryLaterFeedOnceCrowded) {
  const std::string doc = "<a" + Attributes(21) + "/>";
  libxml2init::TagScanner scanner(kLimit);
  EXPECT_FALSE(scanner.Feed(doc.data(), doc.size()));
  // This tag would pass on a new scanner. It is refused because the crowded state stays, and the
  // offset found first stays with it.
  EXPECT_FALSE(scanner.Feed("<b/>", 4));
  EXPECT_EQ(scanner.CrowdedAt(), 0u);
}

TEST(TagScanner, ARestartedScannerReadsAsANewOne) {
  // Left inside a tag, a comment and a quoted value: after a restart each reads from text.
  for (const std::string& left :
       {std::string("<a") + Attributes(15), std::string("<!-- <b"), std::string("<a x='")}) {
    libxml2init::TagScanner scanner(kLimit);
    // The leftovers must be accepted themselves: fifteen attributes are under the limit, so the
    // scanner is stopped in the middle of something and not already crowded.
    ASSERT_TRUE(scanner.Feed(left.data(), left.size()));
    scanner.Restart();
    const std::string crowded = "<c" + Attributes(21) + "/>";
    EXPECT_FALSE(scanner.Feed(crowded.data(), crowded.size())) << left;
    // Offsets start again too: the crowded tag is the first thing fed after the restart, so it is
    // found at 0 and not at left.size().
    EXPECT_EQ(scanner.CrowdedAt(), 0u) << left;
  }
  libxml2init::TagScanner crowded(kLimit);
  const std::string doc = "<a" + Attributes(21) + "/>";
  ASSERT_FALSE(crowded.Feed(doc.data(), doc.size()));
  // A restart clears the crowded state as well, but keeps the limit.
  crowded.Restart();
  EXPECT_TRUE(crowded.Feed("<b/>", 4));
  EXPECT_EQ(crowded.Limit(), kLimit);
}

TEST(TagScanner, ManyEqualsSignsAcrossTagsPassTheLimit) {
  // More equals signs in the whole document than the limit, none of the tags past it.
  std::string doc = "<r>";
  // Ten tags of fifteen make 150 equals signs, yet the count starts again with each tag and none
  // gets past 15.
  for (int i = 0; i < 10; ++i) doc += "<b" + Attributes(15) + "/>";
  doc += "</r>";
  EXPECT_EQ(libxml2init::CrowdedTag(doc.data(), doc.size(), kLimit), std::string::npos);
  doc += "<c" + Attributes(21) + ">";
  EXPECT_EQ(libxml2init::CrowdedTag(doc.data(), doc.size(), kLimit), doc.rfind("<c"));
}

}  // namespace
