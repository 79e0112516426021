/*
 * Runs fixture files through CMorvane and its event sinks and checks the objects, host events and
 * messages that come out. The Binder fixture gives each test its own loader, sink, recorder and
 * message capture; Bind loads a file with Init and walks it with Parser, and the recorder is told
 * of an object when its element ends. Init must succeed before Parser, because Parser walks the
 * root that Init stored. Small classes registered further down let the fixtures reach text,
 * ParentCfg, AppendChild and a bind inside a bind. The last two tests do without the fixture and
 * check a dictionary helper and the attribute view of an XML node.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/mcommon.h"
#include "common/mglobal.h"
#include <morvane/xmlnode.h>
#include <morvane/binder.h>
#include <morvane/cxmodel.h>
#include "keelson/msgservice.h"

#include <msxml/msxml.h>
#include <qxtest/files.h>

using namespace automation;
using namespace morvane;

namespace {

Bstr Fixture(const char* name) { return FromUtf8(qxtest::FixturePath(name)); }

// The host's sink: records each bound object as "tag:name".
class Recorder : public IBindXmlCfgEvent {
 public:
  // Reads the name by late binding, so one recorder serves classes with and without a readable
  // name: a failed lookup becomes "-", as in "key:-". The event is stored before the failOn test,
  // so a refused object is still the last entry in events.
  void BindXmlCfgObj(Bstr& xmlTagName, ObjRef& cfgObj) override {
    Bstr name;
    try {
      name = GetProperty(cfgObj, u"name").ToBstr();
    } catch (const AutomationError&) {
      name = u"-";
    }
    events.push_back(ToUtf8(xmlTagName + u":" + name));
    if (failOn == xmlTagName) throw AutomationError(ErrorKind::InvalidCall, u"host refused");
  }
  std::vector<std::string> events;
  Bstr failOn;
};

class Binder : public ::testing::Test {
 protected:
  // Starts from released thread state and a new capturing message service, so Lines() holds just
  // the messages of the running test.
  void SetUp() override {
    ReleaseThreadState();
    sink = keelson::CaptureMsgService::New();
    StoreMsgService(sink);
    recorder = std::make_shared<Recorder>();
    auto b = std::make_shared<CMorvaneEvent_Node2Object>();
    // putref_bindEvent needs the concrete type. From here on the sink is held as IMorvaneEvent,
    // the interface that Parser takes.
    b->putref_bindEvent(recorder);
    binding = b;
    morvane = std::make_shared<CMorvane>();
  }
  void TearDown() override { ReleaseThreadState(); }

  // Init is checked with EXPECT because a fatal assertion cannot leave a function that returns a
  // value. After a failed Init the walk is therefore still tried, and it raises ObjectNotSet if no
  // earlier load left a root.
  ObjRef Bind(const char* fixture) {
    Bstr path = Fixture(fixture);
    EXPECT_EQ(morvane->Init(path), VTrue) << fixture;
    return morvane->Parser(binding);
  }

  std::shared_ptr<keelson::CaptureMsgService> sink;
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<IMorvaneEvent> binding;
  std::shared_ptr<CMorvane> morvane;
};

// Turns the AutomationError raised by f into its kind, so that a test can compare it. If f returns
// normally a failure is recorded; exceptions of other types pass through.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error raised";
  return ErrorKind::Failed;
}

}  // namespace

// The event tag keeps the element's spelling, so "column:amount" and "Column:id" differ in the
// list although both elements become columns of Orders. The second order_id column, spelled
// ORDER_ID, is still reported even though the table leaves it out.
TEST_F(Binder, BindsTheSampleIntoTheModel) {
  ObjRef result = Bind("dataset.xml");
  auto list = std::dynamic_pointer_cast<CXBizDataSetList>(result);
  ASSERT_TRUE(list);
  // Each object is reported once its whole subtree is bound, in document order of the ends.
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{
                "Column:id", "column:amount", "Column:customer", "bizDataTable:Orders",
                "Column:order_id", "Column:ORDER_ID", "Column:qty", "bizDataTable:Lines", "key:-",
                "key:-", "relationship:OrderLines", "bizDataSet:Sales", "bizDataSetList:-"}));
  // Leaving out the duplicate column must not write to the message service either.
  EXPECT_TRUE(sink->Lines().empty());

  // Lookup by name ignores case: "sales" finds the data set that was reported as "Sales".
  auto ds = list->DataSet(u"sales");
  EXPECT_EQ(ds->get_caption(), u"销售单");
  EXPECT_EQ(ds->get_xmlName(), u"SALES");
  EXPECT_EQ(ds->get_IsHaveRootElement(), VTrue);
  EXPECT_EQ(ds->get_IsSplitMainTblRecord(), VFalse);  // "yes" is not true
  EXPECT_EQ(ds->get_IsShowInKRV(), VTrue);
  // The object holds its source element. The node name there has the prefix, while the tag name
  // given to the recorder does not.
  ASSERT_TRUE(ds->get_XmlElement());
  EXPECT_EQ(ds->get_XmlElement()->get_nodeName(), u"mo:bizDataSet");

  auto orders = ds->Table(u"Orders");
  EXPECT_EQ(orders->get_MainTableFlag(), VTrue);
  EXPECT_EQ(orders->get_getterType(), u"sql");
  ASSERT_EQ(orders->get_ColumnList()->Count(), 3);  // "column" and the one inside <group> too
  EXPECT_EQ(orders->Column(u"id")->get_dbField(), u"ORDER_ID");
  EXPECT_EQ(orders->Column(u"id")->get_dataType(), u"int");
  EXPECT_EQ(orders->Column(u"id")->get_caption(), u"编号");
  EXPECT_EQ(orders->Column(u"amount")->get_xmlName(), u"AMT");
  EXPECT_EQ(orders->Column(u"amount")->get_IsNillable(), VFalse);
  EXPECT_EQ(orders->Column(u"amount")->get_SortIndex(), 1);  // the append overrides the attribute
  // SortIndex counts from 0 in the order of appending: id, amount, customer give 0, 1, 2.
  EXPECT_EQ(orders->Column(u"customer")->get_SortIndex(), 2);
  // With an empty value at the moment "XML", the export setting bound to this column supplies
  // "N/A" in its place.
  Bstr moment = u"XML", empty;
  EXPECT_EQ(orders->Column(u"customer")->GetExportFieldValue(moment, empty), u"N/A");

  auto lines = ds->Table(u"Lines");
  EXPECT_EQ(lines->get_IsRequiredFlag(), VTrue);
  EXPECT_EQ(lines->get_ColumnList()->Count(), 2);  // the duplicate name was left out silently
  EXPECT_EQ(lines->Column(u"order_id")->get_caption(), u"");
  EXPECT_TRUE(std::dynamic_pointer_cast<CXKey>(lines->get_tag()));  // class_tag created an object

  auto rel = ds->get_RelationshipList()->ItemAs<CXRelationShip>(u"orderlines");
  EXPECT_EQ(rel->get_parent(), u"Orders");
  EXPECT_EQ(rel->get_child(), u"Lines");
  EXPECT_EQ(rel->get_linkType(), u"1:n");
  ASSERT_EQ(rel->get_KeyList()->Count(), 2);
  // Positions in a collection count from 1, so this is the first of the two key pairs.
  EXPECT_EQ(rel->get_KeyList()->ItemAs<CXKey>(1)->get_child(), u"order_id");
}

// Loader, sink and list are all let go by the end of the inner block, which leaves ds as the only
// bound object still held. Its element must keep the document alive by itself, or the reads after
// the block would touch freed nodes.
TEST_F(Binder, ObjectsKeepTheirDocumentAlive) {
  std::shared_ptr<CXBizDataSet> ds;
  {
    ObjRef result = Bind("dataset.xml");
    ds = std::static_pointer_cast<CXBizDataSetList>(result)->DataSet(u"Sales");
    morvane.reset();
    binding.reset();
  }
  ASSERT_TRUE(ds->get_XmlElement());
  EXPECT_EQ(ds->get_XmlElement()->getAttribute(u"caption"), u"销售单");
  EXPECT_EQ(ds->get_XmlElement()->childElements().size(), 3u);
}

// Parser has a single return value, so with two bindable subtrees in the file the later one is
// returned. The first data set of the returned list must therefore be the one named "second".
TEST_F(Binder, ParserReturnsTheLaterSubtreeAndSkipsForeignElements) {
  ObjRef result = Bind("two_subtrees.xml");
  auto list = std::dynamic_pointer_cast<CXBizDataSetList>(result);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->get_BizDataSetList()->ItemAs<CXBizDataSet>(1)->get_name(), u"second");
}

TEST_F(Binder, MissingClassStopsTheWalkAndKeepsWhatWasBound) {
  Bstr path = Fixture("missing_class.xml");
  // Init succeeds because the file is well-formed XML. The class that cannot be created only
  // matters once Parser tries to make the object.
  ASSERT_EQ(morvane->Init(path), VTrue);
  EXPECT_EQ(KindOf([&] { morvane->Parser(binding); }), ErrorKind::CannotCreate);
  // "kept" was reported; "broken" was created and attached but never reported.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"bizDataSet:kept"}));
}

// An error thrown by the host's BindXmlCfgObj leaves Parser with its kind unchanged. Orders is the
// first table to end, so it stays the last event: neither Lines nor the enclosing data set is
// reported after it.
TEST_F(Binder, HostErrorEndsTheWalk) {
  recorder->failOn = u"bizDataTable";
  Bstr path = Fixture("dataset.xml");
  ASSERT_EQ(morvane->Init(path), VTrue);
  EXPECT_EQ(KindOf([&] { morvane->Parser(binding); }), ErrorKind::InvalidCall);
  EXPECT_EQ(recorder->events.back(), "bizDataTable:Orders");
}

// A failed load is told to the caller by VFalse and three messages, not by an exception.
TEST_F(Binder, LoadErrorsGiveThreeLines) {
  Bstr path = Fixture("malformed.xml");
  EXPECT_EQ(morvane->Init(path), VFalse);
  auto lines = sink->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"File:[" + path + u"] Error");
  // The wording of the reason belongs to the XML parser and is not compared. A size above 7 shows
  // that something follows the seven characters of "Reason:".
  EXPECT_EQ(lines[1].substr(0, 7), u"Reason:");
  EXPECT_GT(lines[1].size(), 7u);
  // "Line:[4]" is eight characters long, so the cut at 8 separates the position from the quoted
  // source text.
  EXPECT_EQ(lines[2].substr(0, 8), u"Line:[4]");
  EXPECT_EQ(lines[2].substr(8), u" srcText:</mo:bizDataSetList>");
  // Without a successful load there is nothing to walk.
  EXPECT_EQ(KindOf([&] { morvane->Parser(binding); }), ErrorKind::ObjectNotSet);

  // A missing file after a good load: three lines, and the previous root stays.
  sink->Clear();
  Bind("two_subtrees.xml");
  Bstr missing = Fixture("no_such_file.xml");
  EXPECT_EQ(morvane->Init(missing), VFalse);
  lines = sink->Lines();
  // Bind ran after the sink was cleared, so a count of exactly three also shows that the good load
  // wrote no message.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"File:[" + missing + u"] Error");
  // The number is left open, since a file that could not be read has no line to point at.
  EXPECT_EQ(lines[2].substr(0, 6), u"Line:[");
  recorder->events.clear();
  // Parser walks the root of two_subtrees.xml again. Init may therefore replace the stored root
  // only once the new load has succeeded.
  EXPECT_TRUE(std::dynamic_pointer_cast<CXBizDataSetList>(morvane->Parser(binding)));
}

TEST_F(Binder, NeverFetchesExternalDtdsOrEntities) {
  Bstr path = Fixture("external.xml");
  // External content that is not fetched does not make the load fail; the document binds without
  // it.
  ASSERT_EQ(morvane->Init(path), VTrue);
  ObjRef result = morvane->Parser(binding);
  auto ds = std::static_pointer_cast<CXBizDataSetList>(result)->DataSet(u"x");
  EXPECT_EQ(ds->get_caption(), u"");  // no default from the external DTD
  // Both views are searched because they differ: get_text gives the content alone, while get_xml
  // also shows markup and attribute values.
  EXPECT_EQ(ds->get_XmlElement()->get_text().find(u"TOP-SECRET"), Bstr::npos);
  EXPECT_EQ(ds->get_XmlElement()->get_xml().find(u"TOP-SECRET"), Bstr::npos);
  // Messages count too, because a load error quotes source text.
  for (const auto& line : sink->Lines()) EXPECT_EQ(line.find(u"TOP-SECRET"), Bstr::npos);
}

TEST_F(Binder, NeverReachesTheNetwork) {
  // A listener on the loopback interface, named by the configuration as its external DTD and
  // as an external entity: loading must not connect to it.
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initialization, so the system picks a free port and tests
  // running side by side do not collide.
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // From here on the system queues incoming connections by itself. The test never calls accept,
  // yet poll can still see that someone connected.
  ASSERT_EQ(listen(srv, 4), 0);
  socklen_t len = sizeof addr;
  // Reads back the port that was chosen. It is in network byte order, hence the ntohs when the
  // address text is built.
  getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/cfg";
  std::string file = std::string(::testing::TempDir()) + "/morvane_network_config.xml";
  {
    // The inner block closes the stream, so the file is completely written before Init opens it.
    std::ofstream out(file);
    // Covers both ways of naming external content: the document type's SYSTEM identifier and an
    // entity. The entity is also used in the body through &remote;, because a parser has no need
    // to fetch one that is merely declared.
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE mo:bizDataSetList SYSTEM \"" << url << ".dtd\" [\n"
        << "  <!ENTITY remote SYSTEM \"" << url << ".txt\">\n]>\n"
        << "<mo:bizDataSetList xmlns:mo=\"MyObject\"><mo:bizDataSet "
           "name=\"n\"><i>&remote;</i></mo:bizDataSet>"
        << "</mo:bizDataSetList>\n";
  }
  Bstr path = FromUtf8(file);
  // The result is left unchecked, since either outcome of the load is acceptable here. Testing
  // root() keeps Parser from raising ObjectNotSet after a refused load.
  morvane->Init(path);
  if (morvane->root()) morvane->Parser(binding);
  pollfd p{srv, POLLIN, 0};
  // poll returns the number of ready descriptors, so 0 means that 200 milliseconds passed with no
  // connection waiting.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "the loader connected to " << url;
  close(srv);
  std::remove(file.c_str());
}

// This sink creates no object, so Parser returns null and the messages are the whole result. They
// show the order of the walk: p:a ends before b starts, and p:top, which encloses both, ends last.
// Names are logged with their prefix.
TEST_F(Binder, TracingSinkLogsTheWalk) {
  Bstr path = Fixture("trace.xml");
  ASSERT_EQ(morvane->Init(path), VTrue);
  std::shared_ptr<IMorvaneEvent> trace = std::make_shared<CMorvaneEvent_Test>();
  EXPECT_EQ(morvane->Parser(trace), nullptr);
  EXPECT_EQ(sink->Lines(), (std::vector<Bstr>{u"TagNode Start<<<p:top", u"TagNode Start<<<p:a",
                                              u"TagNode End>>>p:a", u"TagNode Start<<<b",
                                              u"TagNode End>>>b", u"TagNode End>>>p:top"}));
}

// Uses ProgIDs and member names in place of the C++ types, to show that registration, argument
// conversion and result conversion lead to the same binding as the typed calls.
TEST_F(Binder, LateBoundAsAHostDrivesIt) {
  ObjRef m = CreateObject(u"Morvane.CMorvane");
  ObjRef sinkObj = CreateObject(u"Morvane.CMorvaneEvent_Node2Object");
  SetProperty(sinkObj, u"bindEvent", recorder);
  EXPECT_TRUE(CallMethod(m, u"Init", Variant(Fixture("two_subtrees.xml"))).ToBool());
  ObjRef result = CallMethod(m, u"Parser", Variant(sinkObj)).ToObject();
  EXPECT_EQ(result->TypeName(), u"CXBizDataSetList");
  EXPECT_EQ(recorder->events.size(), 4u);
  // The collection can be read but holds nothing after this walk, so a host has to take the bound
  // object from Parser's return value.
  EXPECT_EQ(GetProperty(m, u"rootChildrenObjects").ToObjectOf<Collection>()->Count(), 0);
  // A Collection is an object but not an IBindXmlCfgEvent. It is refused when assigned, not later
  // in the middle of a walk.
  EXPECT_EQ(KindOf([&] { SetProperty(sinkObj, u"bindEvent", Collection::New()); }),
            ErrorKind::TypeMismatch);
}

TEST_F(Binder, FindRelationshipsByParentTblComparesTheNameAsAValue) {
  ObjRef result = Bind("relationships.xml");
  auto ds = std::static_pointer_cast<CXBizDataSetList>(result)->DataSet(u"D");
  ASSERT_EQ(ds->get_RelationshipList()->Count(), 4);
  Bstr orders = u"Orders";
  // Of the four relationships, r1 and r3 have Orders as parent. They come back in a collection of
  // their own, numbered from 1, so r3 is item 2 there.
  auto found = ds->FindRelationshipsByParentTbl(orders);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->ItemAs<CXRelationShip>(1)->get_name(), u"r1");
  EXPECT_EQ(found->ItemAs<CXRelationShip>(2)->get_name(), u"r3");
  Bstr none = u"Nobody";
  // No match gives null and not an empty collection, so callers must test the pointer before using
  // Count.
  EXPECT_EQ(ds->FindRelationshipsByParentTbl(none), nullptr);
  // A quote in the name cannot change the query: only the relationship whose parent text is
  // exactly that name is found.
  Bstr crafted = u"O\"] | //x[\"";
  // Read as query text, this name would end a literal after the O and add a second path. Compared
  // as a value it equals the parent of r4 and nothing else.
  found = ds->FindRelationshipsByParentTbl(crafted);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->Count(), 1);
  EXPECT_EQ(found->ItemAs<CXRelationShip>(1)->get_name(), u"r4");
  // The other quote character is covered too: an unmatched name with an apostrophe gives null and
  // not a query error.
  Bstr apostrophe = u"O'Brien";
  EXPECT_EQ(ds->FindRelationshipsByParentTbl(apostrophe), nullptr);
}

TEST_F(Binder, FindRelationshipsByXPath) {
  ObjRef result = Bind("prefixed_relationships.xml");
  auto list = std::static_pointer_cast<CXBizDataSetList>(result);
  auto a = list->DataSet(u"A");
  // A relative path starts at the data set's own element. Selected nodes are then matched to bound
  // relationships through their name attribute, which explains the failures checked below.
  Bstr q = u"mo:relationship[@parent='T2']";
  auto found = a->FindRelationshipsByXPath(q);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->Count(), 1);
  EXPECT_EQ(found->ItemAs<CXRelationShip>(u"ra2")->get_child(), u"T3");
  Bstr nothing = u"mo:relationship[@parent='none']";
  EXPECT_EQ(a->FindRelationshipsByXPath(nothing), nullptr);  // none, not an empty collection
  // A query reaching another data set's relationships fails.
  Bstr everywhere = u"//mo:relationship[@parent='T1']";
  // The leading // starts at the document root, so relationships of other data sets are selected
  // as well. Their names are not in A's relationship list, hence KeyNotFound.
  EXPECT_EQ(KindOf([&] { a->FindRelationshipsByXPath(everywhere); }), ErrorKind::KeyNotFound);
  // A selected node without a name attribute fails.
  Bstr self = u"..";  // the data-set list has no name attribute
  EXPECT_EQ(KindOf([&] { a->FindRelationshipsByXPath(self); }), ErrorKind::ObjectNotSet);
  Bstr invalid = u"mo:relationship[";
  // Malformed query text also surfaces as an AutomationError; the test does not fix its kind.
  EXPECT_THROW(a->FindRelationshipsByXPath(invalid), AutomationError);
}

namespace {

// Test classes standing for configuration classes with a back reference, a statement text and
// an AppendChild method ("Morvane.CXHolderList", "Morvane.CXTextHolder").
class CXTextHolder : public Object {
 public:
  // The static inside the function is built on the first call, so it is ready even if a
  // registration object asks for it before main runs.
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<CXTextHolder>(u"CXTextHolder", u"Morvane.CXTextHolder",
                                   u"{5B0C3D2E-1111-4A2B-9C3D-000000000001}", u"")
            .Get(u"name", 1, [](CXTextHolder& o) { return Variant(o.name); })
            .Let(u"name", 1, [](CXTextHolder& o, Variant& v) { o.name = v.ToBstr(); })
            .Let(u"Text", 2,
                 [](CXTextHolder& o, Variant& v) {
                   o.text = v.ToBstr();
                   // Counting assignments lets a test tell an empty text that was assigned from
                   // one that was never assigned.
                   ++o.textLets;
                 })
            .Set(u"ParentCfg", 3, [](CXTextHolder& o, Variant& v) { o.parent = v.ToObject(); })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  Bstr name, text;
  int textLets = 0;
  // Weak because the list owns its children through shared_ptr. A strong reference back would form
  // a cycle, and neither side would be freed.
  std::weak_ptr<Object> parent;
};

class CXHolderList : public Object {
 public:
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<CXHolderList>(u"CXHolderList", u"Morvane.CXHolderList",
                                   u"{5B0C3D2E-1111-4A2B-9C3D-000000000002}", u"")
            .Method(u"AppendChild", 1, 1,
                    [](CXHolderList& o, Args& a) {
                      o.children.push_back(a[0].ToObjectOf<CXTextHolder>());
                      return Variant();
                    })
            .Method(u"AppendList_textHolder", 2, 1,
                    [](CXHolderList& o, Args&) {
                      // Stores nothing on purpose of counting: had the binder come this way,
                      // children would lack the holder and listCalls would be above zero.
                      ++o.listCalls;
                      return Variant();
                    })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  std::vector<std::shared_ptr<CXTextHolder>> children;
  int listCalls = 0;
};

// Binds the file its "source" names with the sink in sinkForNested while it is being bound
// itself ("Morvane.CXNestedHolder").
std::shared_ptr<IMorvaneEvent> sinkForNested;

class CXNestedHolder : public Object {
 public:
  static const ClassInfo& Info() {
    static const ClassInfo info =
        ClassBuilder<CXNestedHolder>(u"CXNestedHolder", u"Morvane.CXNestedHolder",
                                     u"{5B0C3D2E-1111-4A2B-9C3D-000000000003}", u"")
            .Let(u"name", 1, [](CXNestedHolder& o, Variant& v) { o.name = v.ToBstr(); })
            .Let(u"after", 2, [](CXNestedHolder& o, Variant& v) { o.after = v.ToBstr(); })
            .Let(u"source", 3,
                 [](CXNestedHolder& o, Variant& v) {
                   // The loader is new, but the sink is the one already busy with the outer
                   // object. A complete inner walk must leave the sink's state for the outer walk
                   // intact.
                   auto loader = std::make_shared<CMorvane>();
                   Bstr path = Fixture(ToUtf8(v.ToBstr()).c_str());
                   // After a failed load nested stays null, which the test notices when it casts
                   // it.
                   if (loader->Init(path)) o.nested = loader->Parser(sinkForNested);
                 })
            .Build();
    return info;
  }
  const ClassInfo& GetClassInfo() const override { return Info(); }
  Bstr name, after;
  ObjRef nested;
};

// Constructed before main runs, so the binder can create the three classes by name in any test.
AutoRegister<CXTextHolder> regHolder;
AutoRegister<CXHolderList> regList;
AutoRegister<CXNestedHolder> regNested;

}  // namespace

TEST_F(Binder, TextParentCfgAndAppendChild) {
  ObjRef result = Bind("text_parent.xml");
  auto list = std::dynamic_pointer_cast<CXHolderList>(result);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->children.size(), 2u);
  EXPECT_EQ(list->listCalls, 0);  // AppendChild succeeded, so no AppendList_ call
  auto sql = list->children[0];
  EXPECT_EQ(sql->name, u"sql1");
  // Descendant text: comments and processing instructions do not count, child elements do.
  EXPECT_EQ(sql->text, u"SELECT 1 FROM t");
  // The back reference must be the object whose AppendChild received the holder. lock() gives null
  // if it was never set, so the comparison fails in that case too.
  EXPECT_EQ(sql->parent.lock(), list);
  EXPECT_EQ(list->children[1]->textLets, 0);  // an empty text is not assigned
}

TEST_F(Binder, ABindInsideABindUsesTheSameSink) {
  // The inner bind starts inside the setter for source, which receives only the text, so the sink
  // has to be reachable through a global. It is reset right after the bind so that it does not
  // outlive the test.
  sinkForNested = binding;
  ObjRef result = Bind("nested_bind.xml");
  sinkForNested.reset();
  auto outer = std::dynamic_pointer_cast<CXNestedHolder>(result);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->name, u"outer");
  EXPECT_EQ(outer->after, u"bound after");  // bound after the inner walk ended
  auto inner = std::dynamic_pointer_cast<CXHolderList>(outer->nested);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->children.size(), 2u);
  EXPECT_EQ(inner->children[0]->name, u"sql1");
  EXPECT_EQ(inner->children[0]->text, u"SELECT 1 FROM t");
  EXPECT_EQ(inner->children[1]->name, u"empty");
}

// Loader and sink are both reused. Anything the sink kept from the first walk would show in the
// second as extra columns or shifted SortIndex values.
TEST_F(Binder, OneSinkBindsFileAfterFile) {
  std::vector<std::shared_ptr<CXBizDataSetList>> lists;
  for (int i = 0; i < 2; ++i)
    lists.push_back(std::dynamic_pointer_cast<CXBizDataSetList>(Bind("dataset.xml")));
  ASSERT_TRUE(lists[0] && lists[1]);
  EXPECT_NE(lists[0], lists[1]);
  // Checking starts only after both binds, so it also shows that the second walk left the first
  // list unchanged.
  for (const auto& list : lists) {
    auto orders = list->DataSet(u"Sales")->Table(u"Orders");
    EXPECT_EQ(orders->get_ColumnList()->Count(), 3);
    EXPECT_EQ(orders->Column(u"id")->get_caption(), u"编号");
    EXPECT_EQ(orders->Column(u"amount")->get_IsNillable(), VFalse);
    EXPECT_EQ(orders->Column(u"customer")->get_SortIndex(), 2);
  }
}

TEST(MCommonDictionary, ClearObjectDictionaryEmptiesIt) {
  // The helper works through the automation interface, so a class that offers nothing but
  // RemoveAll is enough to test it.
  class Dict : public Object {
   public:
    const ClassInfo& GetClassInfo() const override {
      static const ClassInfo info = ClassBuilder<Dict>(u"Dictionary", u"", u"", u"")
                                        .Method(u"RemoveAll", 1, 0,
                                                [](Dict& d, Args&) {
                                                  d.items.clear();
                                                  return Variant();
                                                })
                                        .Build();
      return info;
    }
    std::vector<ObjRef> items;
  };
  auto d = std::make_shared<Dict>();
  auto item = Collection::New();
  // Once item is reset, the dictionary has the only strong reference. An expired weak pointer then
  // proves that the entry was released and not just hidden.
  std::weak_ptr<Collection> weak = item;
  d->items.push_back(item);
  item.reset();
  ClearObjectDictionary(d);
  EXPECT_TRUE(d->items.empty());
  EXPECT_TRUE(weak.expired());
  // Null raises an error; it is not treated as a dictionary that is already empty.
  EXPECT_THROW(ClearObjectDictionary(nullptr), AutomationError);
}

TEST(XmlNodeAttributes, NamesLocalNamesAndDeclarations) {
  // Has to come first, because it makes the document class known to CoCreateInstance.
  MsxmlRegisterClasses();
  win::ComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IXMLDOMDocument2, doc.OutVoid()),
            S_OK);
  win::Bstr xml(u"<e xmlns=\"urn:d\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\" xml:lang=\"en\"/>");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(xml, &ok), S_OK);
  win::ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Out()), S_OK);
  XmlNodeRef node = XmlNode::Wrap(root.Get());
  struct Row {
    const char16_t* name;
    const char16_t* baseName;
    const char16_t* value;
    bool declaration;
  };
  // Rows follow the order of the attributes in the markup. For xmlns:p the local name is p, while
  // the default declaration has no prefix to remove and stays xmlns. xml:lang has a prefix that
  // needs no declaration, and it is not one itself.
  const Row rows[] = {
      {u"xmlns", u"xmlns", u"urn:d", true},
      {u"xmlns:p", u"p", u"urn:p", true},
      {u"a", u"a", u"1", false},
      {u"p:b", u"b", u"2", false},
      {u"xml:lang", u"lang", u"en", false},
  };
  auto attrs = node->attributes();
  // A fatal check, because the loop below uses the attribute count to index rows.
  ASSERT_EQ(attrs.size(), std::size(rows));
  for (size_t i = 0; i < attrs.size(); ++i) {
    EXPECT_EQ(attrs[i].name, rows[i].name) << i;
    EXPECT_EQ(attrs[i].baseName, rows[i].baseName) << i;
    EXPECT_EQ(attrs[i].value, rows[i].value) << i;
    EXPECT_EQ(attrs[i].isNamespaceDeclaration, rows[i].declaration) << i;
  }
}
