// The checker's graph repairs, on documents read through the composite parser: grid styles of
// 1.0 documents, grid borders and shape lists.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

class GraphCheck : public ParserTest {};

// The properties of style `sid` in the dump, one "id=value" per property.
std::string StyleOf(const std::string& dump, int sid) {
  // Walks the dump line by line: a STYLE line ending in the wanted sid opens the collection, and
  // the first line that is neither a STYLE nor a property closes it. A sid that does not occur
  // gives an empty string.
  std::istringstream in(dump);
  std::string line, out;
  bool inside = false;
  // The leading blank and the match at the line's end make the sid exact: " sid=1" matches neither
  // "sid=16" nor "gridsid=1", while "STYLE parent=10 sid=17" is still found as 17.
  const std::string own = " sid=" + std::to_string(sid);
  while (std::getline(in, line)) {
    if (line.find("STYLE ") != std::string::npos) {
      // The length is tested first because the subtraction is unsigned: on a shorter line it would
      // wrap around and compare would throw.
      inside =
          line.size() >= own.size() && line.compare(line.size() - own.size(), own.size(), own) == 0;
      continue;
    }
    if (!inside) continue;
    size_t p = line.find("prop ");
    // Other elements carry property lines as well, so collecting has to stop here or their
    // properties would be added to the style.
    if (p == std::string::npos) {
      inside = false;
      continue;
    }
    // Skips the five characters of "prop " and splits the rest at blanks: "54 font-size = int(7)"
    // becomes "54=int(7)". A value containing a blank would be cut at it.
    std::istringstream words(line.substr(p + 5));
    std::string id, name, eq, value;
    words >> id >> name >> eq >> value;
    out += (out.empty() ? "" : " ") + id + "=" + value;
  }
  return out;
}

// The shape lists of the graphs, in document order.
std::vector<std::string> ShapeLists(const std::string& dump) {
  // Gives one entry for each GRAPH line, "none" for a graph without a list, so that an index into
  // the result is the graph's place in the document.
  std::vector<std::string> lists;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("GRAPH ") == std::string::npos) continue;
    size_t p = line.find("shapes=[");
    // With p on the "s" of "shapes=[2:0]", p + 7 is the opening bracket. The closing one lies at p
    // + 11, and 11 - 6 gives the five characters "[2:0]", both brackets included.
    lists.push_back(p == std::string::npos ? "none"
                                           : line.substr(p + 7, line.find(']', p) - p - 6));
  }
  return lists;
}

// The index must be 0 to 31; it is not checked. Palette colours print with two digits more than
// colours read from RGB attributes: color(#9C9CFF00) for entry 0 against color(#AABBCC). Entries
// 17 and 24 have the same colour, yet each place of a palette list still gets its own style.
std::string Palette(int i) {
  static const char* const colors[32] = {
      "9C9CFF", "9C2163", "FDDC00", "CEFFCE", "630063", "FF8484", "0063CE", "CECEFF",
      "000084", "FF00FF", "FFCCFF", "00FFFF", "840084", "840000", "008484", "0000FF",
      "00CEFF", "CEFFFF", "2163FF", "FFFFCE", "9CCEFF", "FF9CCE", "CE9CFF", "FFCE9C",
      "CEFFFF", "21CECE", "9CCE00", "FFCE00", "FF9C00", "FF6300", "63639C", "949494"};
  return std::string("color(#") + colors[i] + "00)";
}

// Style written from palette entry i.
std::string PaletteStyle(int i) {
  // Only property 5 depends on the entry. The borders follow in threes of colour, style and width:
  // 15 to 17 is the bottom side and 24 to 26 the top one, which the comments below call side 4.
  return "5=" + Palette(i) +
         " 6=bgfill(0) 15=color(#000000) 16=borderstyle(1) 17=int(50) 18=color(#000000) "
         "19=borderstyle(1)"
         " 20=int(50) 21=color(#000000) 22=borderstyle(1) 23=int(50) 24=color(#000000) "
         "25=borderstyle(1)"
         " 26=int(50)";
}

// Drops the style ids from a list as ShapeLists returns it: "[5:3,4:4]" becomes "5,4". Tests use
// it where only the sequence of shapes matters. Every entry must contain a colon.
std::string Types(const std::string& list) {
  std::string out;
  for (size_t p = 0; p < list.size();) {
    size_t colon = list.find(':', p);
    // Only the first entry has the opening bracket in front of it, hence the shift by one when p
    // is 0.
    out += list.substr(p == 0 ? 1 : p, colon - (p == 0 ? 1 : p));
    p = list.find(',', colon);
    if (p == std::string::npos) break;
    ++p;
    out += ",";
  }
  return out;
}

// Joins the copies with commas but adds no brackets, so that pieces can be put together into a
// longer list: Repeat("2:1", 3) gives "2:1,2:1,2:1".
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? "," : "") + piece;
  return out;
}

// The version decides whether the grid repair of 1.0 documents runs. The style dictionary is
// written even when it has few styles, because the repairs need styles to look up and copy.
std::string Document(const std::string& version, const std::string& styles,
                     const std::string& body) {
  return "<DOCUMENT RSVERSION=\"" + version + "\"><STYLEDICT>" + styles +
         "</STYLEDICT><REPORT><PAGE_BODY>" + body + "</PAGE_BODY></REPORT></DOCUMENT>";
}

}  // namespace

TEST_F(GraphCheck, ThinGridStylesOf10DocumentsAreDuplicated) {
  Outcome o = ParseFixture("grid-1.0.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Axis by axis: 10 (thin) -> 16, 11 (wide but borderless) -> 17, 12 (50 and solid) kept,
  // 13 (no colour) kept, 14 (width unreadable) -> 18, 0 kept; the second graph's axis shares
  // the duplicate of 10.
  EXPECT_EQ(LinesWith(o.dump, "gridsid="),
            "GAXIS direction=1 end=0 gridsid=16 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=17 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=12 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=13 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=18 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=0 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=16 sid=0\n");
  // The width of 30 is raised to 50 and written for all four sides, while colour and border style
  // stay on side 4 only, where the source had them.
  EXPECT_EQ(StyleOf(o.dump, 16),
            "17=int(50) 20=int(50) 23=int(50) 24=color(#000000) 25=borderstyle(1) 26=int(50)");
  // The copy of 11 has 80, not 50: the repair treats 50 as a minimum and does not shrink a wider
  // line.
  EXPECT_EQ(StyleOf(o.dump, 17),
            "15=color(#808080) 16=borderstyle(1) 17=int(80) 18=color(#808080) 19=borderstyle(1) "
            "20=int(80) "
            "21=color(#808080) 22=borderstyle(1) 23=int(80) 24=color(#808080) 25=borderstyle(1) "
            "26=int(80)");
  EXPECT_EQ(StyleOf(o.dump, 18),
            "17=int(50) 20=int(50) 23=int(50) 24=color(#000000) 25=borderstyle(1) 26=int(50)");
  // The sources are not changed; 17 keeps its source's parent.
  EXPECT_EQ(StyleOf(o.dump, 10), "24=color(#000000) 25=borderstyle(1) 26=int(30)");
  // Style 10 is at once the parent of 17 and a style that gets replaced by 16. The copy still
  // names 10, so parents are not redirected to duplicates.
  EXPECT_NE(o.dump.find("STYLE parent=10 sid=17"), std::string::npos);
  EXPECT_EQ(CountLogged("Check RS v1.0"), 2);
  // Four axes change their style but only three duplicates are logged, since the second axis using
  // style 10 takes over 16 without a new copy.
  EXPECT_EQ(CountLogged("to get grid correct display"), 3);
  EXPECT_EQ(CountLogged("Duplicate Style sid=10 in sid=16 to get grid correct display"), 1);
  EXPECT_EQ(CountLogged("Duplicate Style sid=14 in sid=18 to get grid correct display"), 1);
}

// Outside 1.0 no duplicates are made: the axes keep their style ids, and missing parts are
// completed in the styles themselves.
TEST_F(GraphCheck, GridBordersAreCompletedInEveryVersion) {
  // Style 1 has a top width and border style but no colour, style 2 has a complete top side, and
  // style 3 has nothing but a bottom width.
  const std::string styles =
      "<STYLE SID=\"1\"><BORDER SIDE=\"top\" THICK=\"30\" STYLE=\"solid\"/>"
      "<BORDER SIDE=\"left\" STYLE=\"solid\"/></STYLE>"
      "<STYLE SID=\"2\"><BORDER SIDE=\"top\" RGB=\"#000000\" THICK=\"10\" STYLE=\"solid\"/></STYLE>"
      "<STYLE SID=\"3\"><BORDER SIDE=\"bottom\" THICK=\"5\"/></STYLE>";
  const std::string graph =
      "<GRAPH><GSHAPES><GSHAPE TYPE=\"star\" SID=\"9\"/></GSHAPES>"
      "<GAXISLABEL><GAXIS><GRID SID=\"1\"/></GAXIS></GAXISLABEL><GDATA><GAXIS><GRID "
      "SID=\"2\"/></GAXIS></GDATA>"
      "<GDATA><GAXIS><GRID SID=\"3\"/></GAXIS></GDATA></GRAPH>";
  for (const char* version : {"1.1", "2.0", "2.3"}) {
    SCOPED_TRACE(version);
    // The log is shared by the three versions, so it is emptied before each parse whose messages
    // are counted.
    Skein400::TraceLog::Clear();
    Outcome o = Parse(Document(version, styles, graph));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(CountLogged("Check RS v1.0"), 0);
    EXPECT_EQ(LinesWith(o.dump, "gridsid="),
              "GAXIS direction=1 end=0 gridsid=1 sid=0\n"
              "GAXIS direction=1 end=0 gridsid=2 sid=0\n"
              "GAXIS direction=1 end=0 gridsid=3 sid=0\n");
    // Without a colour on side 4 all four border styles become none; widths stay.
    EXPECT_EQ(StyleOf(o.dump, 1),
              "16=borderstyle(0) 19=borderstyle(0) 22=borderstyle(0) 25=borderstyle(0) 26=int(30)");
    // A width of 10 would be raised in a 1.0 document; here the style is complete and stays
    // exactly as written.
    EXPECT_EQ(StyleOf(o.dump, 2), "24=color(#000000) 25=borderstyle(1) 26=int(10)");
    // Having no colour on side 4 is enough for the four border styles to be written as none. The
    // bottom width of 5 stays, and no side-4 width is added.
    EXPECT_EQ(StyleOf(o.dump, 3),
              "16=borderstyle(0) 17=int(5) 19=borderstyle(0) 22=borderstyle(0) 25=borderstyle(0)");
  }
}

TEST_F(GraphCheck, GridRepairFailures) {
  // Only the width of 10 is wrong in this style, and both axes use it, so without a failure the
  // repair would replace it on both.
  const std::string styles =
      "<STYLE SID=\"1\"><BORDER SIDE=\"top\" RGB=\"#000000\" THICK=\"10\" "
      "STYLE=\"solid\"/></STYLE>";
  const std::string graph =
      "<GRAPH><GSHAPES><GSHAPE TYPE=\"star\" SID=\"9\"/></GSHAPES>"
      "<GAXISLABEL><GAXIS><GRID SID=\"1\"/></GAXIS></GAXISLABEL><GDATA><GAXIS><GRID "
      "SID=\"1\"/></GAXIS></GDATA></GRAPH>";
  // The duplicate cannot be set on the first axis: the repair ends, the second axis is left.
  reengine::FaultPlan::FailOn("ireGAxisSpec::setGridStyleId", 3);
  Outcome o = Parse(Document("1.0", styles, graph));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(CountLogged("can't set grid"), 1);
  EXPECT_EQ(LinesWith(o.dump, "gridsid="),
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n");
  // A refused clone: no duplicate, no message.
  reengine::FaultPlan::Reset();
  Skein400::TraceLog::Clear();
  // Two refusals are armed because a failed first clone leaves nothing for the second axis to
  // share, and a second attempt could otherwise succeed.
  reengine::FaultPlan::FailOn("ireStyleManager::cloneStyle", 1);
  reengine::FaultPlan::FailOn("ireStyleManager::cloneStyle", 2);
  o = Parse(Document("1.0", styles, graph));
  ASSERT_TRUE(o.parsed) << o.error;
  EXPECT_EQ(CountLogged("to get grid correct display"), 0);
  EXPECT_EQ(LinesWith(o.dump, "gridsid="),
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n");
  // A side-4 width that is not an int (here the no-inherit marker) counts as no width: the
  // style is duplicated as one without a width is, and the document is handed out.
  reengine::FaultPlan::Reset();
  Skein400::TraceLog::Clear();
  o = Parse(Document("1.0",
                     "<STYLE SID=\"1\"><BORDER SIDE=\"top\" RGB=\"#000000\" THICK=\"noinherit\" "
                     "STYLE=\"solid\"/></STYLE>",
                     graph));
  ASSERT_TRUE(o.parsed) << o.error;
  // The reference result is produced by a second parse without THICK, so the test does not depend
  // on the id the duplicate receives.
  Outcome unset = Parse(Document(
      "1.0", "<STYLE SID=\"1\"><BORDER SIDE=\"top\" RGB=\"#000000\" STYLE=\"solid\"/></STYLE>",
      graph));
  ASSERT_TRUE(unset.parsed) << unset.error;
  EXPECT_EQ(LinesWith(o.dump, "gridsid="), LinesWith(unset.dump, "gridsid="));
  // Equality alone would also hold if neither document had been repaired. This shows that the grid
  // ids really changed.
  EXPECT_NE(LinesWith(o.dump, "gridsid="),
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n"
            "GAXIS direction=1 end=0 gridsid=1 sid=0\n");
}

// The three graphs share one style manager, so the ids of made styles run on from graph to graph:
// 3 to 34 for the first, 35 to 50 for the second, and from 51 for the third.
TEST_F(GraphCheck, ShapeLists) {
  Outcome o = ParseFixture("shapes.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  const std::vector<std::string> lists = ShapeLists(o.dump);
  ASSERT_EQ(lists.size(), 3u);
  // An empty list: 32 palette entries, each with a style of its own (sids 3 to 34).
  std::string expected = "[";
  // The palette's types repeat as 5, 4, 2, 3 and the style ids count up from 3, so place 5 reads
  // "4:8".
  for (int i = 0; i < 32; ++i)
    expected += (i ? "," : "") +
                std::string(i % 4 == 0   ? "5"
                            : i % 4 == 1 ? "4"
                            : i % 4 == 2 ? "2"
                                         : "3") +
                ":" + std::to_string(3 + i);
  EXPECT_EQ(lists[0], expected + "]");
  EXPECT_EQ(StyleOf(o.dump, 3), PaletteStyle(0));
  EXPECT_EQ(StyleOf(o.dump, 34), PaletteStyle(31));
  // {circle, 1 complete} and {square, none}: the first keeps style 1 at even places, the
  // second gets a new palette style at every odd place.
  expected = "[";
  // Even places repeat "3:1"; odd places count up by i / 2: place 1 gets 35, place 3 gets 36 and
  // place 31 gets 50.
  for (int i = 0; i < 32; ++i)
    expected += (i ? "," : "") + (i % 2 ? "5:" + std::to_string(35 + i / 2) : "3:1");
  EXPECT_EQ(lists[1], expected + "]");
  EXPECT_EQ(StyleOf(o.dump, 35), PaletteStyle(1));
  // The colour follows the place in the list, not the number of styles made: the second new style
  // stands at place 3 and therefore has palette entry 3.
  EXPECT_EQ(StyleOf(o.dump, 36), PaletteStyle(3));
  // Style 2 lacks a side-4 colour but passes the survey (border style none); the untyped last
  // entry makes the list rebuilt, and every pass over style 2 then makes a copy with its
  // background and widths (those it lacks at their default 50), colour 0 and no border styles.
  const std::vector<std::string> third = [&] {
    // Strips the brackets and splits at the commas. For the last piece q is set to the end, which
    // moves p past the end and stops the loop.
    std::vector<std::string> v;
    std::string l = lists[2].substr(1, lists[2].size() - 2);
    for (size_t p = 0; p <= l.size();) {
      size_t q = l.find(',', p);
      if (q == std::string::npos) q = l.size();
      v.push_back(l.substr(p, q - p));
      p = q + 1;
    }
    return v;
  }();
  ASSERT_EQ(third.size(), 32u);
  // The list repeats every four places, so place 31 equals place 3. Place 1 and place 5 come from
  // the same entry but have styles 51 and 52: copies are made for each place and not shared.
  EXPECT_EQ(third[0], "2:1");
  EXPECT_EQ(third[1], "1:51");
  EXPECT_EQ(third[2], "4:1");
  EXPECT_EQ(third[3], "3:1");
  EXPECT_EQ(third[5], "1:52");
  EXPECT_EQ(third[31], "3:1");
  EXPECT_EQ(
      StyleOf(o.dump, 51),
      "5=color(#AABBCC) 6=bgfill(0) 15=color(#000000) 17=int(50) 18=color(#000000) 20=int(50) "
      "21=color(#000000) 23=int(50) 24=color(#000000) 26=int(70)");
  // The source keeps its border style of none and gains no widths or colours; the completion
  // happens in the copies only.
  EXPECT_EQ(StyleOf(o.dump, 2), "5=color(#AABBCC) 25=borderstyle(0) 26=int(70)");
}

// A rebuilt shape style takes the border sides its source has and the defaults for the others:
// no property of the new style is left without a value.
TEST_F(GraphCheck, RebuiltShapeStyleWritesDefaultsForWhatItsSourceLacks) {
  // Style 4 has a colour and a width on the top side but no background, so it cannot be kept as it
  // is. The entry's type, circle, is still good and is kept.
  Outcome o = Parse(
      "<DOCUMENT RSVERSION=\"2.3\"><STYLEDICT><STYLE SID=\"4\"><BORDER SIDE=\"top\" "
      "RGB=\"#445566\" THICK=\"20\"/>"
      "</STYLE></STYLEDICT><REPORT RID=\"1\"><PAGE_BODY><GRAPH BID=\"1\"><GSHAPES><GSHAPE "
      "TYPE=\"circle\" SID=\"4\"/>"
      "</GSHAPES></GRAPH></PAGE_BODY></REPORT></DOCUMENT>");
  ASSERT_TRUE(o.parsed) << o.error;
  // The single entry is repeated over all 32 places, each with its own style. Style 4 is the only
  // one in the dictionary, so the new ids run from 5 to 36.
  std::string expected = "[";
  for (int i = 0; i < 32; ++i)
    expected += (i ? "," : "") + std::string("3:") + std::to_string(5 + i);
  EXPECT_EQ(ShapeLists(o.dump)[0], expected + "]");
  for (int i : {0, 31}) {
    SCOPED_TRACE(i);
    // Only 24 and 26 come from the source. The background is the palette colour of the place, the
    // other sides get colour 0 and width 50, and no border style is written because the source has
    // none.
    EXPECT_EQ(StyleOf(o.dump, 5 + i), "5=" + Palette(i) +
                                          " 6=bgfill(0) 15=color(#000000) 17=int(50) "
                                          "18=color(#000000) 20=int(50) 21=color(#000000) "
                                          "23=int(50) 24=color(#445566) 26=int(20)");
  }
  // A property that was set without a value would show up in the dump as "(empty)".
  EXPECT_EQ(o.dump.find("(empty)"), std::string::npos) << o.dump;
}

TEST_F(GraphCheck, ShapeListsKeptOrCut) {
  // Style 1 has a background and a colour and width on every side, which is enough for a shape;
  // border styles are not required. Style 2 lacks the borders.
  const std::string styles =
      "<STYLE SID=\"1\"><BACKGROUND RGB=\"#102030\"/><BORDER SIDE=\"all\" RGB=\"#405060\" "
      "THICK=\"20\"/></STYLE>"
      "<STYLE SID=\"2\"><BACKGROUND RGB=\"#102030\"/></STYLE>";
  auto graph = [](const std::string& shapes) {
    return "<GRAPH><GSHAPES>" + shapes + "</GSHAPES></GRAPH>";
  };
  const std::string good = "<GSHAPE TYPE=\"star\" SID=\"1\"/>";
  {
    SCOPED_TRACE("complete list kept");
    reengine::FaultPlan::Reset();
    Outcome o = Parse(Document("2.3", styles, graph(good + good + good)));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(ShapeLists(o.dump)[0], "[2:1,2:1,2:1]");
    // A second call would come from the checker. Its absence shows that a complete list is left
    // alone and not written again with the same content.
    EXPECT_EQ(reengine::FaultPlan::Calls("ireGraphSpec::setShapeList"), 1);  // the parser's
  }
  {
    SCOPED_TRACE("untyped entries take the palette's type");
    // The style is usable and only the type is missing, so the list is filled up to 32 places that
    // take their types from the palette.
    Outcome o = Parse(Document("2.3", styles, graph("<GSHAPE SID=\"1\"/>")));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(Types(ShapeLists(o.dump)[0]),
              "5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3");
    // Styles 1 and 2 come from the document, so the first style made by the repair would have been
    // 3.
    EXPECT_EQ(o.dump.find("sid=3"), std::string::npos);  // no style made
  }
  {
    SCOPED_TRACE("40 entries are cut to 32");
    std::string shapes;
    // Place 5 holds the one entry whose style is incomplete. It lies within the first 32, so
    // cutting and completing are tested in the same list.
    for (int i = 0; i < 40; ++i) shapes += i == 5 ? "<GSHAPE TYPE=\"circle\" SID=\"2\"/>" : good;
    Outcome o = Parse(Document("2.3", styles, graph(shapes)));
    ASSERT_TRUE(o.parsed) << o.error;
    // 5 + 1 + 26 makes 32 places. The circle keeps its type and its place and only its style
    // changes, from 2 to the new 3.
    EXPECT_EQ(ShapeLists(o.dump)[0], "[" + Repeat("2:1", 5) + ",3:3," + Repeat("2:1", 26) + "]");
    // Its copy: the old background, widths 50 and colours 0 (style 2 has neither), no styles.
    EXPECT_EQ(StyleOf(o.dump, 3),
              "5=color(#102030) 6=bgfill(0) 15=color(#000000) 17=int(50) 18=color(#000000) "
              "20=int(50) 21=color(#000000) 23=int(50) 24=color(#000000) 26=int(50)");
  }
  {
    SCOPED_TRACE("a first entry without type and style replaces the list");
    // The complete star in second place does not survive: place 1 shows the palette's type 4, not
    // 2.
    Outcome o = Parse(Document("2.3", styles, graph("<GSHAPE/>" + good)));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(Types(ShapeLists(o.dump)[0]),
              "5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3,5,4,2,3");
    EXPECT_EQ(StyleOf(o.dump, 3), PaletteStyle(0));
  }
  {
    SCOPED_TRACE("refused list");
    reengine::FaultPlan::Reset();
    Skein400::TraceLog::Clear();
    // The first call stores the list as parsed, the second is the checker's. Refusing the second
    // leaves the parsed list in the graph.
    reengine::FaultPlan::FailOn("ireGraphSpec::setShapeList", 2);
    Outcome o = Parse(Document("2.3", styles, graph("<GSHAPE TYPE=\"star\"/>")));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(ShapeLists(o.dump)[0], "[2:0]");
    EXPECT_EQ(CountLogged("Cannot set list shape"), 1);
  }
  {
    SCOPED_TRACE("styles that cannot be made leave their places out");
    reengine::FaultPlan::Reset();
    // The first two createStyle calls make styles 1 and 2 of the dictionary, so palette place n,
    // counted from 0, is call n + 3. Failing calls 3, 5 and so on up to 33 hits places 0, 2 to 30,
    // which removes types 5 and 2 and leaves 16 entries.
    for (int nth = 1; nth <= 32; nth += 2)
      reengine::FaultPlan::FailOn("ireStyleManager::createStyle", nth + 2);
    Outcome o = Parse(Document("2.3", styles, "<GRAPH/>"));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(Types(ShapeLists(o.dump)[0]), "4,3,4,3,4,3,4,3,4,3,4,3,4,3,4,3");
  }
  {
    SCOPED_TRACE("no style manager");
    reengine::FaultPlan::Reset();
    // InBody is used instead of Document because it brings no style dictionary. Without one the
    // checker neither completes the first list nor gives the second graph a palette.
    Outcome o = Parse(InBody("<GRAPH><GSHAPES><GSHAPE TYPE=\"star\"/></GSHAPES></GRAPH><GRAPH/>"));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(ShapeLists(o.dump), (std::vector<std::string>{"[2:0]", "none"}));
  }
}
