// GRAPH and its parts read from XML through the composite parser.
#include "../zones/parse_helper.h"

using namespace zones_test;

namespace {

class Graphs : public ParserTest {};

// The dump of the first GRAPH and everything below it.
std::string GraphTree(const std::string& dump) {
  // Cuts one graph out of the dump by indentation: the GRAPH line and the deeper lines after it,
  // up to the first line that is not deeper. Without a graph the result is empty.
  size_t start = dump.find("GRAPH ");
  if (start == std::string::npos) return std::string();
  // Goes back to the start of the line so that its indentation can be measured. If the graph is on
  // the first line, rfind returns npos and adding 1 wraps to 0, which is the right start.
  start = dump.rfind('\n', start) + 1;
  const size_t indent = dump.find_first_not_of(' ', start) - start;
  std::istringstream in(dump.substr(start));
  std::string line, out;
  bool first = true;
  while (std::getline(in, line)) {
    size_t own = line.find_first_not_of(' ');
    // The GRAPH line itself has exactly this indentation, so it must be let through before the
    // test applies.
    if (!first && own <= indent) break;
    // The graph's own indentation is removed from each line, which keeps the expected text
    // independent of how deep the graph is nested.
    out += line.substr(indent) + "\n";
    first = false;
  }
  return out;
}

std::string InGraph(const std::string& inner) { return InBody("<GRAPH>" + inner + "</GRAPH>"); }

}  // namespace

TEST_F(Graphs, PartsInDocumentOrder) {
  Outcome o = ParseFixture("graph.xml");
  ASSERT_TRUE(o.parsed) << o.error;
  // Labels ending in a colon name the slot a part hangs in, so the same GTITLE can be told apart
  // under graph, axis label and axis. Scale limits are kept as texts: "1e3" is not turned into
  // 1000.
  EXPECT_EQ(
      GraphTree(o.dump),
      "GRAPH bid=1 legend=true legendbox=3 legendboxsid=3 legendlabelsid=5 legendtitlesid=4 "
      "look3d=true "
      "orientation=0 shadow=true shapes=[3:8,5:8,4:8] template=\"bars\" wallfloor=7 wallright=6\n"
      "  prop 54 font-size = int(8)\n"
      "  axis:\n"
      "    AXIS id=0\n"
      "  gtitle:\n"
      "    GTITLE sid=0\n"
      "      child:\n"
      "        CELL bid=2 content=1,\"Sales\" formatcustom=\"\",number formatnumber=\"\"\n"
      "  gaxislabel:\n"
      "    GAXISLABEL\n"
      "      gtitle:\n"
      "        GTITLE sid=2\n"
      "      gbody:\n"
      "        GBODY frequency=3 sid=0\n"
      "      gaxis:\n"
      "        GAXIS direction=1 end=0 sid=0\n"
      "  gdata:\n"
      "    GDATA labelsid=0 showfeeler=false showlabel=false showvalue=true valuepercent=false\n"
      "      gaxis:\n"
      "        GAXIS direction=0 end=2 gridsid=5 markerfrequency=2 scalemax=\"100\" scaletype=2 "
      "sid=4\n"
      "          gtitle:\n"
      "            GTITLE sid=1\n"
      "      gbody:\n"
      "        GBODY frequency=-1 sid=3\n"
      "          child:\n"
      "            CELL bid=3\n"
      "  gdata:\n"
      "    GDATA labelsid=2 showfeeler=true showlabel=true showvalue=false valuepercent=true\n"
      "      gaxis:\n"
      "        GAXIS direction=1 end=0 scalemax=\"1e3\" scalemin=\"-5\" scaletype=1 sid=0\n");
  // The header's graph comes after its cell; a bare graph gets every default.
  EXPECT_EQ(
      LinesWith(o.dump, "GRAPH"),
      "GRAPH bid=1 legend=true legendbox=3 legendboxsid=3 legendlabelsid=5 legendtitlesid=4 "
      "look3d=true "
      "orientation=0 shadow=true shapes=[3:8,5:8,4:8] template=\"bars\" wallfloor=7 wallright=6\n"
      "GRAPH bid=4 legend=false look3d=false orientation=1 shadow=false template=\"\"\n");
}

// A graph is accepted beside a cell in each kind of band and inside a table zone. Block ids are
// removed before comparing, since only the place and the defaults matter here.
TEST_F(Graphs, PlacesOfAGraph) {
  for (const char* band : {"BAG", "WOB", "HSTRIPE", "VSTRIPE"}) {
    SCOPED_TRACE(band);
    Outcome o = Parse(InBody(std::string("<") + band + "><CELL/><GRAPH/></" + band + ">"));
    ASSERT_TRUE(o.parsed) << o.error;
    EXPECT_EQ(WithoutIds(LinesWith(o.dump, "GRAPH")),
              "GRAPH legend=false look3d=false orientation=1 shadow=false template=\"\"\n");
  }
  Outcome o = Parse(InBody("<VTABLE><AXIS/><ZONE VTYPE=\"header\"><GRAPH/></ZONE></VTABLE>"));
  ASSERT_TRUE(o.parsed) << o.error;
  // Inside a table the graph also carries the coordinates of its zone, which the graphs in bands
  // do not have.
  EXPECT_EQ(
      WithoutIds(LinesWith(o.dump, "GRAPH")),
      "GRAPH legend=false look3d=false orientation=1 shadow=false template=\"\" zone=H1/0,V2/0\n");
}

// These five setters differ from those in Refusals below: a failure is logged and reading goes on,
// whereas a refused legend, wall or axis setter ends the parse.
TEST_F(Graphs, RefusedSettersAreLoggedAndTheGraphStays) {
  for (const char* op : {"ireGraphSpec::setOrientation", "ireGraphSpec::setLook3D",
                         "ireGraphSpec::setbLegendVisible", "ireGraphSpec::setTemplateName",
                         "ireGraphSpec::setShadow"})
    reengine::FaultPlan::FailOn(op);
  Outcome o = Parse(InBody("<BAG><GRAPH LOOK3D=\"yes\"><GDATA/></GRAPH></BAG>"));
  ASSERT_TRUE(o.parsed) << o.error;
  // Nothing but the element name and a blank remains, because none of the five values was stored.
  // The GDATA line shows that the children are still read afterwards.
  EXPECT_EQ(WithoutIds(LinesWith(o.dump, "GRAPH") + LinesWith(o.dump, "GDATA")), "GRAPH \nGDATA\n");
  std::vector<std::string> errors;
  for (const auto& r : Skein400::TraceLog::Records())
    if (r.text.find("Error in set") != std::string::npos) errors.push_back(r.text);
  // Stops the test here if the number differs, since the loop below indexes five entries.
  ASSERT_EQ(errors.size(), 5u);
  // The messages are compared in order, so this array also fixes the order in which the parser
  // calls the setters.
  const char* expected[] = {"Error in setOrientation()", "Error in setLook3D()",
                            "Error in setbLegendVisible()", "Error in setTemplateName()",
                            "Error in setShadow()"};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_NE(errors[i].find(expected[i]), std::string::npos) << errors[i];
}

// Any refusal listed here ends the parse with its message. Several operations share one text, such
// as "can't set style id" for axis, body and title, so the armed operation is what distinguishes
// those cases.
TEST_F(Graphs, Refusals) {
  struct Case {
    const char* name;
    std::string xml;
    // Also takes a call number: "null:ireSpecFactory::createElement#2" makes the second
    // createElement call succeed without an object. An empty text arms nothing and leaves the
    // refusal to the XML.
    std::string op;  // operation made to fail; "null:": succeed without an object instead
    std::string message;
  };
  // Most parts stand here without attributes, yet their setters are expected to fail. Defaults are
  // thus written through the same calls: setFrequency is reached although GBODY has no FREQUENCY.
  const std::string full = InGraph(
      "<GTITLE/><GLEGEND/><GWALL/><GAXISLABEL><GAXIS/><GBODY/><GTITLE/></GAXISLABEL>"
      "<GDATA><GDATALABEL/><GAXIS><GSCALE MIN=\"1\" MAX=\"2\"/><GRID/><GMARKER "
      "FREQUENCY=\"1\"/><GTITLE/></GAXIS>"
      "<GBODY/></GDATA>");
  // The graph is the second element created, after one for the surrounding document, hence "#2". A
  // failed creation and a missing object give the same message. The last case refuses the parser's
  // own setShapeList call, which ends the parse; when the checker's later call is refused, the
  // same text is only logged.
  const std::vector<Case> cases = {
      {"graph creation", InGraph(""), "ireSpecFactory::createElement#2", "can't create GRAPH"},
      {"null graph", InGraph(""), "null:ireSpecFactory::createElement#2", "can't create GRAPH"},
      {"band refuses", InBody("<BAG><GRAPH/></BAG>"), "ireContainerSpec::addComponent",
       "can't add Component"},
      {"graph in a cell", InBody("<CELL><GRAPH/></CELL>"), "",
       "Element GRAPH cannot be a child of CELL"},
      {"graph in a command",
       "<RSCOMMANDS><RSCOMMAND action=\"add\" cid=\"a\" "
       "path=\"/r\"><GRAPH/></RSCOMMAND></RSCOMMANDS>",
       "", "Element GRAPH cannot be a child of RSCOMMAND"},
      {"axis label creation", full, "ireSpecFactory::createGAxisLabel",
       "can't create GRAPH AXIS LABEL"},
      {"axis label add", full, "ireGraphSpec::addGAxisLabel", "can't add GAxis Label Spec"},
      {"data creation", full, "null:ireSpecFactory::createGData", "can't create GRAPH DATA"},
      {"data add", full, "ireGraphSpec::addGData", "can't add gdata spec"},
      {"axis creation", full, "ireSpecFactory::createGAxis", "can't create GRAPH AXIS"},
      {"axis style", full, "ireGAxisSpec::setStyleId", "can't set style id"},
      {"axis direction", full, "ireGAxisSpec::setDirection", "can't set direction"},
      {"axis end", full, "ireGAxisSpec::setEnd", "can't set end"},
      {"axis into label", full, "ireGAxisLabelSpec::setGAxis", "can't set gaxis spec"},
      {"axis into data", full, "ireGDataSpec::setGAxis", "can't set gaxis spec"},
      {"body creation", full, "ireSpecFactory::createGBody", "can't create GRAPH BODY"},
      {"body style", full, "ireGBodySpec::setStyleId", "can't set style id"},
      {"body frequency", full, "ireGBodySpec::setFrequency", "can't set frequency"},
      {"body into data", full, "ireGDataSpec::setGBody", "can't set gbody spec"},
      {"title creation", full, "ireSpecFactory::createGTitle", "can't create GRAPH TITLE"},
      {"title style", full, "ireGTitleSpec::setStyleId", "can't set style id"},
      {"graph title", full, "ireGraphSpec::setGTitle", "can't set gtitle spec"},
      {"axis title", full, "ireGAxisSpec::setGTitle", "can't set gtitle spec"},
      {"label title", full, "ireGAxisLabelSpec::setGTitle", "can't set gtitle spec"},
      {"legend box", full, "ireGraphSpec::setLegendBox", "can't set Legend Box"},
      {"legend box sid", full, "ireGraphSpec::setLegendBoxStyleId", "can't set Legend SID Box"},
      {"legend title sid", full, "ireGraphSpec::setLegendTitleStyleId",
       "can't set Legend SID Title"},
      {"legend label sid", full, "ireGraphSpec::setLegendLabelStyleId",
       "can't set Legend SID Label"},
      {"wall", full, "ireGraphSpec::setWallStyleId", "can't set gwall sid"},
      {"data label sid", full, "ireGDataSpec::setLabelStyleId", "can't set gdata label sid"},
      {"show value", full, "ireGDataSpec::setShowValue", "can't set show value"},
      {"show label", full, "ireGDataSpec::setShowLabel", "can't set show label"},
      {"show feeler", full, "ireGDataSpec::setShowFeeler", "can't set show feeler"},
      {"value percent", full, "ireGDataSpec::setValuePercent", "can't set value percent"},
      {"scale type", full, "ireGAxisSpec::setScaleType", "can't set scale type"},
      {"scale min", full, "ireGAxisSpec::setScaleMin", "can't set scale min"},
      {"scale max", full, "ireGAxisSpec::setScaleMax", "can't set scale max"},
      {"grid", full, "ireGAxisSpec::setGridStyleId", "can't set grid"},
      {"marker", full, "ireGAxisSpec::setMarkerFrequency", "can't set marker frequency"},
      {"marker without frequency", InGraph("<GDATA><GAXIS><GMARKER/></GAXIS></GDATA>"), "",
       "Missing mandatory attribute: GMARKER@FREQUENCY"},
      {"data label in the graph", InGraph("<GDATALABEL SHOWVALUE=\"yes\"/>"), "",
       "Element GDATALABEL cannot be a child of GRAPH"},
      {"shape outside shapes", InGraph("<GSHAPE/>"), "",
       "Element GSHAPE cannot be a child of GRAPH"},
      {"axis in the graph", InGraph("<GAXIS/>"), "", "Element GAXIS cannot be a child of GRAPH"},
      {"shapes refused", InGraph("<GSHAPES><GSHAPE/></GSHAPES>"), "ireGraphSpec::setShapeList",
       "Cannot set list shape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Failures are armed by call number, so the counts must start from zero for each case.
    reengine::FaultPlan::Reset();
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    const bool null = c.op.rfind("null:", 0) == 0;
    std::string op = null ? c.op.substr(5) : c.op;
    int nth = 1;  // "#n": the n-th call
    if (size_t hash = op.find('#'); hash != std::string::npos) {
      // The number has to be read before the name is shortened, because resize cuts off the "#"
      // and the digits.
      nth = std::stoi(op.substr(hash + 1));
      op.resize(hash);
    }
    // The null form is tested first because its op is not empty either and would otherwise be
    // armed as a plain failure.
    if (null)
      reengine::FaultPlan::NullOn(op, nth);
    else if (!op.empty())
      reengine::FaultPlan::FailOn(op, nth);
    Outcome o = Parse(c.xml);
    EXPECT_FALSE(o.parsed);
    EXPECT_EQ(o.error, c.message);
  }
}
