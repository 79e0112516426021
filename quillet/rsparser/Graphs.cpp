// GRAPH and the parts of a graph: the elements that make parts (GAXISLABEL, GDATA, GAXIS,
// GBODY, GTITLE) and those that set properties of their father's part (GLEGEND, GWALL,
// GDATALABEL, GSCALE, GRID, GMARKER, GSHAPES, GSHAPE).  The father check keeps every part
// element under the element whose object it works on.
#include "common/logging.h"
#include <quillet/kresubparserRS.h>
#include "common/status.h"
#include "rsparser/rstables.h"

namespace {
// Passed to createElement, which makes elements of several kinds; StartGraph then views the result
// as ireGraphSpec to reach the graph's own settings.
constexpr int32_t kGraphKind = 10;

// All five log sites below share this text, so their records name StartElement although it is
// StartGraph that logs through them.
const char* const kGraphSignature =
    "void __cdecl SubParseRSXml::StartElement(const wchar_t *,const struct ZuXmlAttributeValue *)";
const quillet::LogSite kOrientationSite{"kresubparserRS.cpp", 5512, kGraphSignature};
const quillet::LogSite kLook3DSite{"kresubparserRS.cpp", 5517, kGraphSignature};
const quillet::LogSite kLegendSite{"kresubparserRS.cpp", 5522, kGraphSignature};
const quillet::LogSite kTemplateSite{"kresubparserRS.cpp", 5530, kGraphSignature};
const quillet::LogSite kShadowSite{"kresubparserRS.cpp", 5535, kGraphSignature};

// The father entry's object seen through `T` (borrowed), or null.
template <class T>
T* FatherAs(const ElementEntry& father) {
  // This reference ends with the function, so the pointer handed back counts on the one behind
  // father.object. Use it within the handler and don't store it.
  izu_ptr<T> view;
  // No object, a refused query and an empty view all give null. The callers don't tell them apart;
  // each turns null into a failed parse.
  if (!father.object || izu_QueryInto(father.object, izu_IdOf<T>(), view) < 0 || !view)
    return nullptr;
  return view.get();  // the father's owner keeps it alive
}
}  // namespace

// Maps each graph tag to its start handler. Handlers that serve several tags branch on the token,
// and their last branch takes whatever is left: StartGraphSetting treats a token other than
// GSHAPES and GLEGEND as GWALL. A tag added to a shared handler therefore needs its own branch
// there.
const SubParseRSXml::HandlerRow* SubParseRSXml::GraphHandlers(size_t& count) {
  // Static, because the caller receives a pointer to the table and uses it after this function has
  // returned.
  static const HandlerRow rows[] = {
      {RS_GRAPH, &SubParseRSXml::StartGraph},
      {RS_GAXISLABEL, &SubParseRSXml::StartGraphList},
      {RS_GDATA, &SubParseRSXml::StartGraphList},
      {RS_GAXIS, &SubParseRSXml::StartGAxis},
      {RS_GBODY, &SubParseRSXml::StartGBody},
      {RS_GTITLE, &SubParseRSXml::StartGTitle},
      {RS_GLEGEND, &SubParseRSXml::StartGraphSetting},
      {RS_GWALL, &SubParseRSXml::StartGraphSetting},
      {RS_GDATALABEL, &SubParseRSXml::StartGDataLabel},
      {RS_GSCALE, &SubParseRSXml::StartGAxisSetting},
      {RS_GRID, &SubParseRSXml::StartGAxisSetting},
      {RS_GMARKER, &SubParseRSXml::StartGAxisSetting},
      {RS_GSHAPES, &SubParseRSXml::StartGraphSetting},
      {RS_GSHAPE, &SubParseRSXml::StartGShape},
  };
  // Derived from the array, so a row can be added without touching a number; the 14 rows above
  // give 14.
  count = sizeof(rows) / sizeof(rows[0]);
  return rows;
}

// Creates the element, fills in the block attributes and the graph settings, places it in its
// father and only then pushes the entry. Creating and placing must succeed, while a refused graph
// setting is merely logged.
void SubParseRSXml::StartGraph(int32_t token, const ElementEntry& father,
                               const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  // These fathers have to agree with the placing code below: each one must be RS_ZONE or satisfy
  // IsBandTag, otherwise the graph is built and then refused with the nesting message.
  FatherMustBe({RS_PAGE_HEADER, RS_PAGE_BODY, RS_PAGE_FOOTER, RS_BAG, RS_HSTRIPE, RS_VSTRIPE,
                RS_WOB, RS_ZONE});
  izu_ptr<ireElementSpec> element;
  // The code after a Fail call uses the pointer without a further test here and in the other
  // handlers, so it relies on Fail not returning.
  if (!m_specFactory || m_specFactory->createElement(kGraphKind, element) < 0 || !element)
    Fail("can't create GRAPH");
  setBlockAttributes(RS_GRAPH, atts, element.get());
  // A second view of the same object: `element` is what gets placed in the father, `graph` takes
  // the settings and goes on the stack.
  izu_qi_ptr<ireGraphSpec> graph(element);

  // Refused settings are logged; the graph is still placed.
  const int16_t orientation =
      FindKeywordType(u"ORIENTATION", atts, GraphOrientationKeywordsRows, GraphOrientationKeywords);
  if (graph->setOrientation(orientation) < 0)
    quillet::LogError(kOrientationSite, "Error in setOrientation()");
  // The keyword's table value becomes a flag: 0 means off and anything else on. LEGEND and SHADOW
  // are read the same way.
  if (graph->setLook3D(FindKeywordType(u"LOOK3D", atts, YesNoKeywordsRows, YesNoKeywords) != 0) < 0)
    quillet::LogError(kLook3DSite, "Error in setLook3D()");
  if (graph->setbLegendVisible(FindKeywordType(u"LEGEND", atts, YesNoKeywordsRows, YesNoKeywords) !=
                               0) < 0)
    quillet::LogError(kLegendSite, "Error in setbLegendVisible()");
  const char16_t* name = FindAttribute(u"TEMPLATE", atts);
  // A missing TEMPLATE still calls the setter, with a default-constructed name, so the name is
  // written in both cases.
  if (graph->setTemplateName(name ? ucs2string(name) : ucs2string()) < 0)
    quillet::LogError(kTemplateSite, "Error in setTemplateName()");
  if (graph->setShadow(FindKeywordType(u"SHADOW", atts, YesNoKeywordsRows, YesNoKeywords) != 0) < 0)
    quillet::LogError(kShadowSite, "Error in setShadow()");

  // A zone's content goes through AddTableZone, which isn't given the father entry; bands take the
  // graph directly as a component.
  if (father.tag == RS_ZONE) {
    if (!AddTableZone(element.get())) throw reParseException(kFail);
  } else if (IsBandTag(father.tag)) {
    ireContainerSpec* container = FatherAs<ireContainerSpec>(father);
    if (!container || container->addComponent(element.get(), -1) < 0) Fail("can't add Component");
  } else {
    Fail("Unable to nest GRAPH in father");
  }
  // Pushed last, so a graph that could not be placed never becomes a father. The parts that follow
  // find the graph through this entry's object.
  PushEntry(RS_GRAPH, graph.get());
}

// GAXISLABEL and GDATA: a new part after the graph's last one of its kind.
void SubParseRSXml::StartGraphList(int32_t token, const ElementEntry& father,
                                   const ZuXmlAttributeValue*) {
  m_currentTag = token;
  FatherMustBe({RS_GRAPH});
  // May be null. The test is left to the add calls below, so a missing interface and a refused
  // part end in the same message.
  ireGraphSpec* graph = FatherAs<ireGraphSpec>(father);
  if (token == RS_GAXISLABEL) {
    izu_ptr<ireGAxisLabelSpec> label;
    if (!m_specFactory || m_specFactory->createGAxisLabel(label) < 0 || !label)
      Fail("can't create GRAPH AXIS LABEL");
    // The position -1 stands for the end of the list, which keeps the labels in document order;
    // GDATA below does the same with its own list.
    if (!graph || graph->addGAxisLabel(label.get(), -1) < 0) Fail("can't add GAxis Label Spec");
    PushEntry(token, label.get());
    return;
  }
  izu_ptr<ireGDataSpec> data;
  if (!m_specFactory || m_specFactory->createGData(data) < 0 || !data)
    Fail("can't create GRAPH DATA");
  if (!graph || graph->addGData(data.get(), -1) < 0) Fail("can't add gdata spec");
  PushEntry(token, data.get());
}

// An axis belongs either to an axis label or to a data part. Both offer setGAxis but on different
// interfaces, so the father's tag decides which view is asked for.
void SubParseRSXml::StartGAxis(int32_t token, const ElementEntry& father,
                               const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GAXISLABEL, RS_GDATA});
  izu_ptr<ireGAxisSpec> axis;
  if (!m_specFactory || m_specFactory->createGAxis(axis) < 0 || !axis)
    Fail("can't create GRAPH AXIS");
  bool found = false;
  // This starting value is what reaches setStyleId if the lookup stores nothing, so the style id
  // is set for every axis.
  int32_t sid = 0;
  FindOptionalAttributeInt(u"SID", atts, token, sid, &found);
  if (axis->setStyleId(sid) < 0) Fail("can't set style id");
  if (axis->setDirection(FindKeywordType(u"DIRECTION", atts, AxisDirectionKeywordsRows,
                                         AxisDirectionKeywords)) < 0)
    Fail("can't set direction");
  if (axis->setEnd(FindKeywordType(u"END", atts, AxisEndKeywordsRows, AxisEndKeywords)) < 0)
    Fail("can't set end");

  // Starts as a failure so that a father without the expected interface needs no branch of its
  // own: FatherAs gives null, setGAxis is skipped, st stays -1 and the test below fails the parse.
  int32_t st = -1;
  if (father.tag == RS_GDATA) {
    if (ireGDataSpec* data = FatherAs<ireGDataSpec>(father)) st = data->setGAxis(axis.get());
  } else if (father.tag == RS_GAXISLABEL) {
    if (ireGAxisLabelSpec* label = FatherAs<ireGAxisLabelSpec>(father))
      st = label->setGAxis(axis.get());
  } else {
    Fail("Incorrect nesting of GAxis");
  }
  if (st < 0) Fail("can't set gaxis spec");
  // GTITLE, GSCALE, GRID and GMARKER work on the axis held by this entry.
  PushEntry(RS_GAXIS, axis.get());
}

void SubParseRSXml::StartGBody(int32_t token, const ElementEntry& father,
                               const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GDATA, RS_GAXISLABEL});
  izu_ptr<ireGBodySpec> body;
  if (!m_specFactory || m_specFactory->createGBody(body) < 0 || !body)
    Fail("can't create GRAPH BODY");
  // A body without FREQUENCY passes on -1, and one without SID passes on 0. GMARKER differs: there
  // the frequency is a required attribute.
  int32_t sid = 0, frequency = -1;
  FindOptionalAttributeInt(u"SID", atts, token, sid);
  FindOptionalAttributeInt(u"FREQUENCY", atts, token, frequency);
  if (body->setStyleId(sid) < 0) Fail("can't set style id");
  if (body->setFrequency(frequency) < 0) Fail("can't set frequency");

  // As in StartGAxis, -1 stands until a setter has really run, so a null view of the father counts
  // as a refusal.
  int32_t st = -1;
  if (father.tag == RS_GDATA) {
    if (ireGDataSpec* data = FatherAs<ireGDataSpec>(father)) st = data->setGBody(body.get());
  } else if (father.tag == RS_GAXISLABEL) {
    if (ireGAxisLabelSpec* label = FatherAs<ireGAxisLabelSpec>(father))
      st = label->setGBody(body.get());
  } else {
    Fail("Incorrect nesting of GBody");
  }
  if (st < 0) Fail("can't set gbody spec");
  PushEntry(RS_GBODY, body.get());
}

// A title can belong to four kinds of father, each with its own setGTitle. The style id is set
// first, and the switch then attaches the finished title.
void SubParseRSXml::StartGTitle(int32_t token, const ElementEntry& father,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GRAPH, RS_GDATA, RS_GAXISLABEL, RS_GAXIS});
  izu_ptr<ireGTitleSpec> title;
  if (!m_specFactory || m_specFactory->createGTitle(title) < 0 || !title)
    Fail("can't create GRAPH TITLE");
  int32_t sid = 0;
  FindOptionalAttributeInt(u"SID", atts, token, sid);
  if (title->setStyleId(sid) < 0) Fail("can't set style id");

  int32_t st = -1;
  // Each tag in the father list above needs a case here with the matching interface; a tag that is
  // only added to the list would end in the default branch.
  switch (father.tag) {
    case RS_GRAPH:
      if (ireGraphSpec* graph = FatherAs<ireGraphSpec>(father)) st = graph->setGTitle(title.get());
      break;
    case RS_GDATA:
      if (ireGDataSpec* data = FatherAs<ireGDataSpec>(father)) st = data->setGTitle(title.get());
      break;
    case RS_GAXISLABEL:
      if (ireGAxisLabelSpec* label = FatherAs<ireGAxisLabelSpec>(father))
        st = label->setGTitle(title.get());
      break;
    case RS_GAXIS:
      if (ireGAxisSpec* axis = FatherAs<ireGAxisSpec>(father)) st = axis->setGTitle(title.get());
      break;
    default:
      Fail("Incorrect nesting of GTitle");
  }
  if (st < 0) Fail("can't set gtitle spec");
  PushEntry(RS_GTITLE, title.get());
}

// GLEGEND, GWALL and GSHAPES: settings of the graph itself.
void SubParseRSXml::StartGraphSetting(int32_t token, const ElementEntry& father,
                                      const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GRAPH});
  if (token == RS_GSHAPES) {
    // StartGShape appends to this list, so clearing it here keeps the shapes of an earlier GSHAPES
    // out of the new one. Nothing is set on the graph at this point.
    m_shapes.clear();
    PushEntry(token, nullptr);
    return;
  }
  ireGraphSpec* graph = FatherAs<ireGraphSpec>(father);
  if (token == RS_GLEGEND) {
    int32_t box = 0, title = 0, label = 0;
    FindOptionalAttributeInt(u"SID_BOX", atts, token, box);
    FindOptionalAttributeInt(u"SID_TITLE", atts, token, title);
    FindOptionalAttributeInt(u"SID_LABEL", atts, token, label);
    const int16_t position =
        FindKeywordType(u"BOX", atts, LegendBoxKeywordsRows, LegendBoxKeywords);
    // Only the first setter tests for a null graph; the three after it are reached only when that
    // test has passed.
    if (!graph || graph->setLegendBox(position) < 0) Fail("can't set Legend Box");
    if (graph->setLegendBoxStyleId(box) < 0) Fail("can't set Legend SID Box");
    if (graph->setLegendTitleStyleId(title) < 0) Fail("can't set Legend SID Title");
    if (graph->setLegendLabelStyleId(label) < 0) Fail("can't set Legend SID Label");
  } else {
    // What remains is GWALL. Each one styles the single wall chosen by TYPE, so several GWALL
    // elements can style different walls of one graph.
    const int16_t wall = FindKeywordType(u"TYPE", atts, WallTypeKeywordsRows, WallTypeKeywords);
    int32_t sid = 0;
    FindOptionalAttributeInt(u"SID", atts, token, sid);
    if (!graph || graph->setWallStyleId(wall, sid) < 0) Fail("can't set gwall sid");
  }
  // These tags make no object of their own, so the entry carries only the tag, which the end tag
  // has to match.
  PushEntry(token, nullptr);
}

void SubParseRSXml::StartGDataLabel(int32_t token, const ElementEntry& father,
                                    const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GDATA});
  int32_t sid = 0;
  FindOptionalAttributeInt(u"SID", atts, token, sid);
  // Turns a yes/no attribute into a flag, with table value 0 as false.
  auto yes = [&](const char16_t* name) {
    return FindKeywordType(name, atts, YesNoKeywordsRows, YesNoKeywords) != 0;
  };
  const bool value = yes(u"SHOWVALUE"), label = yes(u"SHOWLABEL"), feeler = yes(u"SHOWFEELER"),
             percent = yes(u"VALUEPERCENT");
  // A wrong father and a father without the data interface both give null here, so one message
  // covers both.
  ireGDataSpec* data = father.tag == RS_GDATA ? FatherAs<ireGDataSpec>(father) : nullptr;
  if (!data) Fail("Incorrect nesting of GDATALABEL (must be in GDATA)");
  if (data->setLabelStyleId(sid) < 0) Fail("can't set gdata label sid");
  if (data->setShowValue(value) < 0) Fail("can't set show value");
  if (data->setShowLabel(label) < 0) Fail("can't set show label");
  if (data->setShowFeeler(feeler) < 0) Fail("can't set show feeler");
  if (data->setValuePercent(percent) < 0) Fail("can't set value percent");
  PushEntry(token, nullptr);
}

// GSCALE, GRID and GMARKER: settings of a graph axis.
void SubParseRSXml::StartGAxisSetting(int32_t token, const ElementEntry& father,
                                      const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GAXIS});
  ireGAxisSpec* axis = FatherAs<ireGAxisSpec>(father);
  if (token == RS_GSCALE) {
    const int16_t type = FindKeywordType(u"TYPE", atts, ScaleTypeKeywordsRows, ScaleTypeKeywords);
    // The limits are handed on as text, without conversion to a number. If one is absent its
    // setter isn't called, and the axis keeps what it had.
    const char16_t* max = FindAttribute(u"MAX", atts);
    const char16_t* min = FindAttribute(u"MIN", atts);
    if (!axis || axis->setScaleType(type) < 0) Fail("can't set scale type");
    if (min && axis->setScaleMin(ucs2string(min)) < 0) Fail("can't set scale min");
    if (max && axis->setScaleMax(ucs2string(max)) < 0) Fail("can't set scale max");
  } else if (token == RS_GRID) {
    int32_t sid = 0;
    FindOptionalAttributeInt(u"SID", atts, token, sid);
    if (!axis || axis->setGridStyleId(sid) < 0) Fail("can't set grid");
  } else {
    int32_t frequency = 0;
    FindRequiredAttributeInt(u"FREQUENCY", atts, token, frequency);
    if (!axis || axis->setMarkerFrequency(frequency) < 0) Fail("can't set marker frequency");
  }
  PushEntry(token, nullptr);
}

// Only collects: the father entry is unused because GSHAPES has no object. Two shapes, the first
// with SID 4 and the second without SID, leave two pairs in m_shapes, in document order, with
// style ids 4 and 0.
void SubParseRSXml::StartGShape(int32_t token, const ElementEntry&,
                                const ZuXmlAttributeValue* atts) {
  m_currentTag = token;
  FatherMustBe({RS_GSHAPES});
  const int32_t type = FindKeywordType(u"TYPE", atts, ShapeTypeKeywordsRows, ShapeTypeKeywords);
  int32_t sid = 0;
  FindOptionalAttributeInt(u"SID", atts, token, sid);
  m_shapes.emplace_back(type, sid);
  PushEntry(token, nullptr);
}
