/*
 * Feeds XML documents to ZuQuillet in chunks of chosen sizes and compares the handler calls,
 * written out as text, with the expected sequence. Recorder joins neighbouring text pieces so that
 * the way text is split does not matter, while TextWatcher keeps them apart to check how text is
 * handed out. ParseWhole feeds a document and then makes the final empty call; tests that care
 * about one particular call use Parse directly. Other tests cover refusals and their codes,
 * exceptions thrown by handlers, entities and external references, deep nesting, and the limit on
 * attributes in one tag, which is compared with a separate libxml2init::TagScanner.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "libxml2init/libxml2init.h"
#include "ver18e/utf.h"
#include "vpxml/ZuQuillet.h"

namespace {

std::string U8(const char16_t* s, size_t n) {
  return ver18e::Utf16ToUtf8(std::u16string_view(s, n));
}
// A null string is logged as "(null)", so a handler given no text shows up in the comparison
// instead of crashing the test.
std::string U8(const char16_t* s) { return s ? ver18e::Utf16ToUtf8(s) : "(null)"; }

// Records every handler call as text; text pieces are joined so that splitting does not show.
class Recorder : public ZuQuillet {
 public:
  std::string log;
  std::string throwAt;  // element name whose start tag throws

  void StartElementHandler(const char16_t* name, const ZuXmlAttributeValue* atts) override {
    // Text gathered so far has to be logged before the tag, or it would appear after an element
    // that it precedes in the document.
    Flush();
    // Thrown before the tag is logged, so the refused element leaves no trace in `log`.
    if (U8(name) == throwAt) throw std::runtime_error("handler refused " + throwAt);
    log += "<" + U8(name);
    // The attribute array has no count; an entry with a null name ends it.
    for (const ZuXmlAttributeValue* a = atts; a->name; ++a)
      log += " " + U8(a->name) + "=[" + U8(a->value) + "]";
    log += ">";
  }
  void EndElementHandler(const char16_t* name) override {
    Flush();
    log += "</" + U8(name) + ">";
  }
  void CharacterDataHandler(const char16_t* text, int32_t length) override {
    // An empty piece is reported as a failure, and the assertion returns before anything is added.
    ASSERT_GT(length, 0);
    m_text += U8(text, static_cast<size_t>(length));
  }
  void ProcessingInstructionHandler(const char16_t* target, const char16_t* data) override {
    Flush();
    log += "<?" + U8(target) + " " + U8(data) + "?>";
  }
  void DefaultHandler(const char16_t* text, int32_t length) override {
    Flush();
    log += "{" + U8(text, static_cast<size_t>(length)) + "}";
  }
  // Moves the joined text into the log, in quotes, and does nothing when there is none. Tests call
  // it after a parse too, for text that no later event pushed out.
  void Flush() {
    if (!m_text.empty()) log += "'" + m_text + "'";
    m_text.clear();
  }

 private:
  std::string m_text;
};

// Stops at the first refused chunk without making the final call. Ten bytes in chunks of 3 go in
// as 3, 3, 3 and 1. An empty document skips the loop and gets only the final call, where a missing
// root element or an unclosed tag can be noticed. `chunk` must not be 0, or the loop would not
// advance.
bool ParseWhole(ZuQuillet& p, const std::string& doc, size_t chunk) {
  for (size_t pos = 0; pos < doc.size(); pos += chunk) {
    size_t n = std::min(chunk, doc.size() - pos);
    if (!p.Parse(doc.data() + pos, static_cast<int32_t>(n), false)) return false;
  }
  return p.Parse(nullptr, 0, true);
}

// Holds things that a chunk border can cut in two: the byte order mark, characters of two and
// three bytes, entity and character references, a CDATA section and a processing instruction.
const char kDocument[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- lead -->\n"
    "<r:SKINS xmlns:r=\"urn:x\" a=\"x &amp; y &#38; &lt;z&gt; &quot;q&quot; \xC3\xA9\">"
    "t\xE2\x82\xAC&#x1F600;<![CDATA[<c>]]><?pi data?><r:e r:b=\"1\"/>tail</r:SKINS>";
// The declaration and the line breaks outside the root element give no event, and the comment
// arrives through DefaultHandler, hence the braces. Prefixes stay in the names, xmlns:r is an
// ordinary attribute, and the empty element yields both a start and an end. The reference
// &#x1F600; becomes the four bytes F0 9F 98 80.
const char kEvents[] =
    "{<!-- lead -->}<r:SKINS xmlns:r=[urn:x] a=[x & y & <z> \"q\" "
    "\xC3\xA9]>'t\xE2\x82\xAC\xF0\x9F\x98\x80<c>'"
    "<?pi data?><r:e r:b=[1]></r:e>'tail'</r:SKINS>";

}  // namespace

TEST(ZuQuillet, HandlersSeeTheSameDocumentWhateverTheChunks) {
  // Size 1 cuts through every multi-byte character and reference, while 4096 is larger than the
  // document and passes it in one call.
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
    Recorder p;
    ASSERT_TRUE(ParseWhole(p, kDocument, chunk)) << chunk << ": " << p.GetErrorDetail();
    p.Flush();
    EXPECT_EQ(p.log, kEvents) << chunk;
    EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_NONE);
    EXPECT_TRUE(p.IsFinished());
  }
}

TEST(ZuQuillet, EncodingsAreToldFromTheFirstBytes) {
  // UTF-16 little endian with its mark, and a declared single-byte encoding, fed byte by byte.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : std::u16string(u"<a v=\"\u00E9\">\u20AC</a>")) {
    // Low byte first: U+20AC goes in as AC 20, matching the FF FE mark at the front.
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xE9\">\xA4</a>";
  // Byte E9 of the second document becomes U+00E9 and byte A4 becomes U+00A4, which are C3 A9 and
  // C2 A4 in UTF-8. Reading either byte as UTF-8 would fail.
  const std::string events[] = {"<a v=[\xC3\xA9]>'\xE2\x82\xAC'</a>",
                                "<a v=[\xC3\xA9]>'\xC2\xA4'</a>"};
  const std::string docs[] = {utf16, latin1};
  for (int i = 0; i < 2; ++i) {
    Recorder p;
    ASSERT_TRUE(ParseWhole(p, docs[i], 1)) << i << ": " << p.GetErrorDetail();
    p.Flush();
    EXPECT_EQ(p.log, events[i]);
  }
  Recorder bogus;
  EXPECT_FALSE(ParseWhole(bogus, "<?xml version=\"1.0\" encoding=\"bogus\"?><a/>", 64));
  EXPECT_EQ(bogus.GetErrorCode(), ZuQuillet::ZU_ERROR_UNKNOWN_ENCODING);
}

TEST(ZuQuillet, RefusedDocuments) {
  // One start tag with more attributes than a parse takes (10,000): libxml2 compares a tag's
  // attributes pair by pair.
  std::string crowded = "<a";
  // The loop includes 10000, so the tag has 10,001 attributes, one past the limit. Their names all
  // differ, so the refusal cannot come from a duplicate.
  for (int i = 0; i <= 10000; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += "/>";
  struct Case {
    std::string doc;
    int32_t code;
  } cases[] = {
      {"", ZuQuillet::ZU_ERROR_NO_ELEMENTS},
      {"  \n<!-- only a comment -->", ZuQuillet::ZU_ERROR_NO_ELEMENTS},
      {"<a><b>", ZuQuillet::ZU_ERROR_UNCLOSED_TOKEN},
      {"<a></b>", ZuQuillet::ZU_ERROR_TAG_MISMATCH},
      {"<a/><b/>", ZuQuillet::ZU_ERROR_JUNK_AFTER_DOC_ELEMENT},
      {"<a x='1' x='2'/>", ZuQuillet::ZU_ERROR_DUPLICATE_ATTRIBUTE},
      {"<a>&nope;</a>", ZuQuillet::ZU_ERROR_UNDEFINED_ENTITY},
      {"<a>\xFF\xFE</a>", -1},  // bytes that are not UTF-8: libxml2's reason depends on the chunks
      {crowded, ZuQuillet::ZU_ERROR_LIMIT_EXCEEDED},
  };
  for (const Case& cs : cases) {
    Recorder p;
    EXPECT_FALSE(ParseWhole(p, cs.doc, 3)) << cs.doc;
    const int32_t code = p.GetErrorCode();
    // A negative code in the table means that any error will do.
    if (cs.code >= 0) {
      EXPECT_EQ(code, cs.code) << cs.doc << ": " << p.GetErrorDetail();
    } else {
      EXPECT_NE(code, ZuQuillet::ZU_ERROR_NONE);
    }
    // Refusals are sticky.
    EXPECT_FALSE(p.Parse("<x/>", 4, true));
    EXPECT_EQ(p.GetErrorCode(), code);
  }
}

TEST(ZuQuillet, ErrorTexts) {
  EXPECT_EQ(std::u16string(ZuQuillet::ErrorString(ZuQuillet::ZU_ERROR_NO_ELEMENTS)),
            u"Document is empty");
  EXPECT_EQ(std::u16string(ZuQuillet::ErrorString(ZuQuillet::ZU_ERROR_TAG_MISMATCH)),
            u"mismatched tag");
  for (int32_t c = 0; c < ZuQuillet::ZU_ERROR_COUNT; ++c)
    EXPECT_NE(std::u16string(ZuQuillet::ErrorString(c)), u"") << c;
  // The two values just outside the table, -1 below and ZU_ERROR_COUNT above, must give the
  // fallback text and not read past the end.
  EXPECT_EQ(std::u16string(ZuQuillet::ErrorString(-1)), u"unknown error");
  EXPECT_EQ(std::u16string(ZuQuillet::ErrorString(ZuQuillet::ZU_ERROR_COUNT)), u"unknown error");
}

TEST(ZuQuillet, FeedingAfterTheFinalCallAndClear) {
  Recorder p;
  ASSERT_TRUE(ParseWhole(p, "<a/>", 10));
  // ParseWhole has already made the final call, so more input is refused even though this call is
  // not marked final.
  EXPECT_FALSE(p.Parse("<b/>", 4, false));
  EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_FINISHED);
  // Clear readies the parser for another document, but `log` belongs to the Recorder and has to be
  // emptied separately.
  p.Clear();
  EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_NONE);
  EXPECT_FALSE(p.IsFinished());
  p.log.clear();
  ASSERT_TRUE(ParseWhole(p, "<b/>", 10));
  EXPECT_EQ(p.log, "<b></b>");
}

TEST(ZuQuillet, AHandlerExceptionStopsTheParserAndIsRethrown) {
  Recorder p;
  p.throwAt = "stop";
  const std::string doc = "<a><b/><stop/><after/></a>";
  // The whole document goes in with one call, so <after/> is already in the parser's hands when
  // the handler for <stop> throws. The log shows that it is never delivered.
  EXPECT_THROW(p.Parse(doc.data(), static_cast<int32_t>(doc.size()), true), std::runtime_error);
  EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_ABORTED);
  EXPECT_EQ(p.log, "<a><b></b>");  // nothing after the failing handler
  EXPECT_FALSE(p.Parse("<c/>", 4, true));
}

TEST(ZuQuillet, NoEntityExpansionNoExternalReads) {
  // A listener that a DTD or entity fetch would connect to.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  // The port stays 0, which lets the system pick a free one; getsockname reads it back for the
  // URL.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(s, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  char path[] = "/tmp/vpxml-entity-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A marker that would turn up in the log if the parser read the file into the document.
  const std::string secret = "SECRET-CONTENT";
  ASSERT_EQ(write(fd, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  close(fd);

  std::string lol = "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  std::string prev = "a";
  // Each level refers eight times to the one before. After eight levels `prev` is a7, which would
  // expand to 8^8, or 16,777,216, copies of the text of `a`.
  for (int i = 0; i < 8; ++i) {
    std::string name = "a" + std::to_string(i);
    lol += "<!ENTITY " + name + " \"&" + prev + ";&" + prev + ";&" + prev + ";&" + prev + ";&" +
           prev + ";&" + prev + ";&" + prev + ";&" + prev + ";\">";
    prev = name;
  }
  // In order: an external DTD, an external entity over HTTP, one from a local file, an external
  // parameter entity, and the nested internal entities.
  const std::string docs[] = {
      "<!DOCTYPE r SYSTEM \"" + url + "/dtd\"><r>&ext;</r>",
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + url + "/ent\">]><r>&ext;</r>",
      "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + std::string(path) + "\">]><r>&ext;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "/pe\"> %p;]><r/>",
      "<!DOCTYPE r [" + lol + "]><r>&" + prev + ";</r>",
  };
  for (const std::string& doc : docs) {
    Recorder p;
    // The result is ignored on purpose: a document may be refused or its reference skipped, and
    // only what reaches the handlers counts here.
    ParseWhole(p, doc, 5);
    p.Flush();
    EXPECT_EQ(p.log.find(secret), std::string::npos) << doc;
    EXPECT_LT(p.log.size(), 1000u) << doc;  // nothing was expanded
  }
  // A listening socket becomes readable when a connection is waiting, so 0 after 100 ms means that
  // nobody connected.
  pollfd pfd{s, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 100), 0) << "the parser connected to the listener";
  close(s);
  std::remove(path);
}

TEST(ZuQuillet, DeepNestingIsRefusedNotFollowed) {
  std::string doc;
  // The tags are never closed, and any error code is accepted. What matters is that the parse ends
  // with a refusal and does not exhaust the stack.
  for (int i = 0; i < 100000; ++i) doc += "<d>";
  Recorder p;
  EXPECT_FALSE(ParseWhole(p, doc, 4096));
  EXPECT_NE(p.GetErrorCode(), ZuQuillet::ZU_ERROR_NONE);
}

namespace {

// Records the text pieces as they come and what the parser confirms of them.
class TextWatcher : public ZuQuillet {
 public:
  std::vector<std::string> pieces;
  std::string log;
  // Stays true only if the parser confirms the pointers in every handler call, while the two flags
  // below turn true if a single wrong one is confirmed. Checking the three after a parse therefore
  // covers all its calls.
  bool allConfirmed = true;
  bool shorterConfirmed = false;
  bool copyConfirmed = false;
  std::string throwAtText;  // text whose piece throws

  void StartElementHandler(const char16_t* name, const ZuXmlAttributeValue* atts) override {
    log += "<" + U8(name) + ">";
    allConfirmed = allConfirmed && IsParserAttributes(atts);
    // An array of the test's own, ended by a null name like the parser's, which must not pass for
    // the parser's array.
    ZuXmlAttributeValue copy[] = {{u"x", u"1"}, {nullptr, nullptr}};
    copyConfirmed = copyConfirmed || IsParserAttributes(copy);
  }
  void EndElementHandler(const char16_t* name) override { log += "</" + U8(name) + ">"; }
  void CharacterDataHandler(const char16_t* text, int32_t length) override {
    const std::string piece = U8(text, static_cast<size_t>(length));
    pieces.push_back(piece);
    log += "'" + piece + "'";
    allConfirmed = allConfirmed && IsParserText(text, length);
    shorterConfirmed = shorterConfirmed || (length > 1 && IsParserText(text, length - 1));
    // Same content and length at another address, so a comparison by content would wrongly confirm
    // it.
    const std::u16string copy(text, static_cast<size_t>(length));
    copyConfirmed = copyConfirmed || IsParserText(copy.data(), length);
    // Thrown after the piece is logged, so here the failing text is the last entry in the log,
    // unlike the refused element in Recorder.
    if (piece == throwAtText) throw std::runtime_error("text refused");
  }
  // Lets a test put the question outside a handler call.
  bool Confirms(const char16_t* text, int32_t length) const { return IsParserText(text, length); }
};

}  // namespace

TEST(ZuQuillet, TextBetweenTwoEventsComesInOnePiece) {
  TextWatcher p;
  // An entity, a CDATA section, a two-byte character and a character reference all fall between
  // <a> and <b/>, so they must arrive joined as one piece.
  const std::string doc = "<a>one &amp; two<![CDATA[ three ]]>\xC3\xA9&#x1F600;<b/>tail</a>";
  ASSERT_TRUE(ParseWhole(p, doc, 4096)) << p.GetErrorDetail();
  EXPECT_EQ(p.log, "<a>'one & two three \xC3\xA9\xF0\x9F\x98\x80'<b></b>'tail'</a>");
  EXPECT_TRUE(p.allConfirmed);
  EXPECT_FALSE(p.shorterConfirmed);
  EXPECT_FALSE(p.copyConfirmed);
  EXPECT_FALSE(p.Confirms(nullptr, 0));
}

TEST(ZuQuillet, TextOfAChunkIsHandedOutBeforeParseReturns) {
  TextWatcher p;
  // The text before the start of a tag that the chunk does not complete.
  ASSERT_TRUE(p.Parse("<a>abc<", 7, false));
  EXPECT_EQ(p.log, "<a>'abc'");
  // These ten bytes carry the final flag themselves, so no empty call follows.
  ASSERT_TRUE(p.Parse("b/>def</a>", 10, true));
  EXPECT_EQ(p.log, "<a>'abc'<b></b>'def'</a>");
}

TEST(ZuQuillet, ATextHandlerExceptionStopsTheParserAndIsRethrown) {
  TextWatcher p;
  p.throwAtText = "stop";
  const std::string doc = "<a>go<b/>stop<after/>more</a>";
  EXPECT_THROW(p.Parse(doc.data(), static_cast<int32_t>(doc.size()), true), std::runtime_error);
  EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_ABORTED);
  EXPECT_EQ(p.log, "<a>'go'<b></b>'stop'");  // nothing after the failing handler
}

TEST(ZuQuillet, LongTextComesWholeInItsPieces) {
  // Text gathered past a bound is handed out before more is added.
  std::string text;
  // Each round is 22 bytes of markup and five characters of text. The document comes to about
  // 660,000 bytes and fits in one chunk of 1,048,576, so a split into several pieces cannot be
  // caused by a chunk border.
  for (int i = 0; i < 30000; ++i) text += "ab&amp;\xC3\xA9<![CDATA[c]]>";
  TextWatcher p;
  ASSERT_TRUE(ParseWhole(p, "<a>" + text + "</a>", 1 << 20));
  std::string joined, expected;
  for (const std::string& piece : p.pieces) joined += piece;
  for (int i = 0; i < 30000; ++i)
    expected +=
        "ab&\xC3\xA9"
        "c";
  EXPECT_GT(p.pieces.size(), 1u);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 180,000 bytes.
  EXPECT_TRUE(joined == expected);
  EXPECT_TRUE(p.allConfirmed);
}

// Short and long values and texts, ASCII and not, split anywhere by the chunks: each comes
// out in UTF-16 as it was written.
TEST(ZuQuillet, ShortAndLongPiecesDecodeAlike) {
  // The lengths lie around 32 bytes: exactly 32, then 33, then a two-byte character in bytes 31
  // and 32 counted from 0, then a four-byte one in bytes 30 to 33. A decoder working in blocks of
  // 16 or 32 bytes has to cope with characters that cross its border.
  const std::string pieces[] = {"a",
                                std::string(32, 'b'),
                                std::string(33, 'c'),
                                "ab\xC3\xA9",
                                "\xE2\x82\xAC"
                                "x",
                                std::string(31, 'd') + "\xC3\xA9",
                                std::string(30, 'e') + "\xF0\x9F\x98\x80" + std::string(30, 'f')};
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    Recorder r;
    // The same piece serves as an attribute value, as text before a child and as text inside it.
    const std::string doc = "<s v=\"" + piece + "\">" + piece + "<t>" + piece + "</t></s>";
    ASSERT_TRUE(ParseWhole(r, doc, 7)) << r.GetErrorDetail();
    const std::string text = "'" + piece + "'";
    EXPECT_EQ(r.log, "<s v=[" + piece + "]>" + text + "<t>" + text + "</t></s>");
  }
}

namespace {

// Plain elements with one attribute each: many equals signs in all, few in any tag.
std::string PlainElements(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<v n=\"" + std::to_string(i) + "\">x</v>";
  return s;
}

// A start tag with `n` attributes, as `name`.
std::string ManyAttributes(const std::string& name, int n) {
  std::string s = "<" + name;
  // The names all differ and the values are empty, so the count of attributes is the only thing
  // that can make the tag fail.
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=''";
  return s + "/>";
}

// The index of the chunk a scanner reading every byte refuses, or -1.
int RefusedChunkOfAFullScan(const std::string& doc, size_t chunk) {
  libxml2init::TagScanner scanner(10000);
  int index = 0;
  for (size_t pos = 0; pos < doc.size(); pos += chunk, ++index)
    if (!scanner.Feed(doc.data() + pos, std::min(chunk, doc.size() - pos))) return index;
  return -1;
}

}  // namespace

TEST(ZuQuillet, ACrowdedTagIsRefusedAtTheChunkWhereItPassesTheLimit) {
  const std::string crowded = ManyAttributes("c", 10001);
  // Four of these tags in a row hold 12,000 attributes, more than the limit in total but only
  // 3,000 in each, so a count that is not reset between tags would refuse the document.
  const std::string many = ManyAttributes("m", 3000);
  const std::string plain = PlainElements(4000);
  struct Case {
    std::string doc;
    bool refused;
  } cases[] = {
      // After a long stretch of plain markup, at the end of a chunk or across several.
      {"<r>" + plain + crowded + "</r>", true},
      {"<r>" + plain + "<!-- c -->" + plain + crowded + "</r>", true},
      {"<?xml version=\"1.0\"?><r>" + plain + "<?p d?>" + crowded + plain + "</r>", true},
      // Many equals signs where no tag counts them: comments, CDATA sections, processing
      // instructions, declarations, text, and many tags with few attributes each.
      {"<r>" + plain + "<!--" + crowded + "-->" + plain + "</r>", false},
      {"<r>" + plain + "<![CDATA[" + crowded + "]]>" + plain + "</r>", false},
      {"<r>" + plain + "<?p " + crowded + "?>" + plain + "</r>", false},
      {"<!DOCTYPE r [<!ENTITY e \"" + std::string(20000, '=') + "\">]><r>" + plain + "</r>", false},
      {"<r>" + std::string(30000, '=') + plain + std::string(30000, '=') + "</r>", false},
      {"<r>" + plain + many + many + many + many + plain + "</r>", false},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const std::string& doc = cases[c].doc;
    // The chunk that holds the 10,001st attribute changes with the size, so the expected index is
    // worked out anew for each one.
    for (size_t chunk : {size_t{1} << 13, size_t{10240}, size_t{3001}, size_t{65536}}) {
      const int expected = RefusedChunkOfAFullScan(doc, chunk);
      // Checks the scanner against the table first, so a wrong reference answer stops the test
      // before the parser is judged by it.
      ASSERT_EQ(expected >= 0, cases[c].refused) << c << " in chunks of " << chunk;
      Recorder p;
      int index = 0, refusedAt = -1;
      for (size_t pos = 0; pos < doc.size(); pos += chunk, ++index) {
        const size_t n = std::min(chunk, doc.size() - pos);
        if (!p.Parse(doc.data() + pos, static_cast<int32_t>(n), false)) {
          refusedAt = index;
          break;
        }
      }
      // Both are -1 for an accepted document, so this one comparison also catches a refusal where
      // none is due.
      EXPECT_EQ(refusedAt, expected) << c << " in chunks of " << chunk;
      if (expected >= 0) {
        EXPECT_EQ(p.GetErrorCode(), ZuQuillet::ZU_ERROR_LIMIT_EXCEEDED) << c;
      } else {
        // The final call shows that the document was accepted to its end and not merely left
        // unrefused so far.
        EXPECT_TRUE(p.Parse(nullptr, 0, true)) << c << ": " << p.GetErrorDetail();
      }
    }
  }
}

TEST(ZuQuillet, ALongStartTagGrowingOverManyChunksIsCountedOnce) {
  // One start tag of many quoted values, none of them an attribute too many, fed in small
  // chunks: it stays in libxml2's buffer until its end comes.
  std::string doc = "<r><t";
  // The tag is about 117,000 bytes long and spans some 228 chunks of 512. Its 2,000 attributes are
  // well under 10,000, but counting them again from the start of the tag with each chunk would
  // soon pass the limit.
  for (int i = 0; i < 2000; ++i)
    doc += " a" + std::to_string(i) + "='" + std::string(50, 'v') + "'";
  doc += "/>" + PlainElements(100) + "</r>";
  Recorder p;
  ASSERT_TRUE(ParseWhole(p, doc, 512)) << p.GetErrorDetail();
  p.Flush();
  EXPECT_NE(p.log.find("<t a0=["), std::string::npos);
}
