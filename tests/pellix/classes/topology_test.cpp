// TopologyParser: counting, identifiers by index, the server properties, GetDevices, saving,
// and what a failed or foreign load leaves behind.
#include "helpers.h"

#include <filesystem>
#include <string>

#include <qxtest/loopback.h>

using namespace pellix_test;
using pellix::ITopologyParser;

namespace {

// Each test gets a new parser and its own temporary directory. The calls answer with HRESULTs that
// the tests tell apart: S_OK for done, S_FALSE for a missing server, index or attribute or a
// document of another kind, E_POINTER for no topology loaded or a null output pointer.
class TopologyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    topology = NewTopology();
    ASSERT_TRUE(topology);
  }
  HRESULT Load(const std::string& file) {
    Str name(Wide(file));
    return topology->Load(name.Get());
  }
  // Saves to one fixed name in the test's directory, so a second call in a test replaces the first
  // result. EXPECT is needed here because ASSERT can't be used in a function that returns a value;
  // after a failed save the read still runs.
  std::string SaveToText() {
    Str file(Wide(dir.file("saved.xml")));
    EXPECT_EQ(topology->Save(file.Get()), S_OK);
    return qxtest::ReadFile(dir.file("saved.xml"));
  }

  TempDir dir;
  Ptr<ITopologyParser> topology;
};

TEST_F(TopologyTest, CountsServersAndNonInjectors) {
  const struct {
    const char* file;
    LONG servers, nonInjectors;
  } cases[] = {{"topology.xml", 3, 1}, {"topology_odd.xml", 3, 2}, {"topology_devices.xml", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The same parser loads the three files in turn, so the counts must come from the latest
    // document and not add up over loads.
    ASSERT_EQ(Load(qxtest::FixturePath(c.file)), S_OK);
    LONG n = -1;
    EXPECT_EQ(topology->GetNumServers(&n), S_OK);
    EXPECT_EQ(n, c.servers);
    EXPECT_EQ(topology->GetNumServersWithoutInjectors(&n), S_OK);
    EXPECT_EQ(n, c.nonInjectors);
  }
}

TEST_F(TopologyTest, ServerIdsByIndexSkipOtherChildren) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  LONG id = -1;
  for (LONG i = 0; i < 3; ++i) {
    EXPECT_EQ(topology->GetServerIdByIndex(i, &id), S_OK);
    EXPECT_EQ(id, i + 1);
  }
  // 55 is a marker: indexes 3 (one past the last) and -1 must answer S_FALSE and leave the output
  // as it was.
  id = 55;
  EXPECT_EQ(topology->GetServerIdByIndex(3, &id), S_FALSE);
  EXPECT_EQ(topology->GetServerIdByIndex(-1, &id), S_FALSE);
  EXPECT_EQ(id, 55);
}

TEST_F(TopologyTest, IdTextIsReadLikeTheRuntimeButMatchedExactly) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology_odd.xml")), S_OK);
  // Lookup by index turns the leading part of the id text into a number, so " 12abc" gives 12;
  // lookup by id compares the text itself. The server listed as 12 is therefore not found under
  // 12, while -4 is found both ways.
  const LONG expected[] = {12, -4, 2147483647};
  for (LONG i = 0; i < 3; ++i) {
    LONG id = 0;
    EXPECT_EQ(topology->GetServerIdByIndex(i, &id), S_OK);
    EXPECT_EQ(id, expected[i]);
  }
  Str name;
  EXPECT_EQ(topology->get_ServerName(12, name.Out()), S_FALSE) << "\" 12abc\" is not the text 12";
  EXPECT_EQ(topology->get_ServerName(-4, name.Out()), S_OK);
  EXPECT_EQ(name.Str(), u"neg");
  EXPECT_EQ(topology->get_ServerName(2147483647, name.Out()), S_FALSE);
}

TEST_F(TopologyTest, ReadsEveryProperty) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  using Getter = HRESULT (ITopologyParser::*)(LONG, BSTR*);
  // Pointers to member let one loop check the getters against server 1 and against the absent id
  // 4.
  const struct {
    Getter get;
    const char16_t* value;
  } properties[] = {
      {&ITopologyParser::get_ServerName, u"web01"},
      {&ITopologyParser::get_ServerType, u"Web Server"},
      {&ITopologyParser::get_ServerProduct, u"Apache"},
      {&ITopologyParser::get_ProductVersion, u"2.4"},
      {&ITopologyParser::get_ServerOS, u"Linux"},
      {&ITopologyParser::get_ServerIpAddress, u"127.0.0.1"},
  };
  for (const auto& p : properties) {
    Str value;
    EXPECT_EQ((topology.Get()->*p.get)(1, value.Out()), S_OK);
    EXPECT_EQ(value.Str(), p.value);
    EXPECT_EQ((topology.Get()->*p.get)(4, value.Out()), S_FALSE);
  }
  Str type;
  // An existing server without the attribute answers as an absent server does, with S_FALSE, and
  // the string stays null.
  EXPECT_EQ(topology->get_ServerType(3, type.Out()), S_FALSE) << "server 3 has no type";
  EXPECT_EQ(type.Get(), nullptr);
}

TEST_F(TopologyTest, DuplicateIdsReadAndChangeTheFirstServerOnly) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology_duplicate_id.xml")), S_OK);
  Str name, os, renamed(u"renamed"), solaris(u"Illumos");
  EXPECT_EQ(topology->get_ServerName(7, name.Out()), S_OK);
  EXPECT_EQ(name.Str(), u"first");
  // The lookup stops at the first server with id 7; it doesn't go on to the second, which has an
  // OS, to find the missing attribute.
  EXPECT_EQ(topology->get_ServerOS(7, os.Out()), S_FALSE) << "the first server has no OS";
  EXPECT_EQ(topology->put_ServerOS(7, solaris.Get()), S_FALSE);
  EXPECT_EQ(topology->put_ServerName(7, renamed.Get()), S_OK);
  const std::string saved = SaveToText();
  EXPECT_NE(saved.find("name=\"renamed\""), std::string::npos);
  // The second server must keep both values. The refused put carried Illumos, so a write that went
  // to this server would have replaced Solaris here.
  EXPECT_NE(saved.find("name=\"second\" OS=\"Solaris\""), std::string::npos);
}

TEST_F(TopologyTest, PutOnAbsentAttributeCreatesNothing) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology_missing_os.xml")), S_OK);
  Str os(u"Plan9");
  // A put changes an attribute that is already there and adds none. Comparing the whole saved text
  // shows that no OS attribute was created.
  EXPECT_EQ(topology->put_ServerOS(2, os.Get()), S_FALSE);
  EXPECT_EQ(topology->put_ServerOS(3, os.Get()), S_FALSE);
  EXPECT_EQ(SaveToText(), qxtest::ReadFile(qxtest::FixturePath("expected_topology_missing_os.xml")))
      << "server 2 still has no OS";
}

TEST_F(TopologyTest, EditsAndSavesExactBytes) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  // version holds quotes, an ampersand and angle brackets, which need escaping to come through in
  // an attribute value; empty is left as a null string.
  Str name(u"web99"), ip(u"127.0.0.30"), version(u"16 \"beta\" <&>"), empty;
  EXPECT_EQ(topology->put_ServerName(1, name.Get()), S_OK);
  EXPECT_EQ(topology->put_ServerIpAddress(3, ip.Get()), S_OK);
  EXPECT_EQ(topology->put_ProductVersion(3, version.Get()), S_OK);
  EXPECT_EQ(topology->put_ServerProduct(2, empty.Get()), S_OK)
      << "a null value writes an empty text";
  EXPECT_EQ(SaveToText(), qxtest::ReadFile(qxtest::FixturePath("expected_topology_edited.xml")));
}

// Saving through a symbolic link: the link stays, the file it names gets the document and
// keeps its mode.
TEST_F(TopologyTest, SavesThroughASymbolicLink) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  const fs::path root(dir.path());
  fs::create_directories(root / "real");
  qxtest::WriteFile(root / "real/topology.xml", "old");
  fs::permissions(root / "real/topology.xml", fs::perms(0640));
  // The target is relative, so it resolves from the directory of the link and not from the working
  // directory.
  fs::create_symlink("real/topology.xml", root / "link.xml");
  Str file(Wide(dir.file("link.xml")));
  EXPECT_EQ(topology->Save(file.Get()), S_OK);
  EXPECT_TRUE(fs::is_symlink(root / "link.xml"));
  EXPECT_EQ(qxtest::ReadFile(root / "real/topology.xml"), SaveToText());
  EXPECT_EQ(fs::status(root / "real/topology.xml").permissions(), fs::perms(0640));
}

TEST_F(TopologyTest, GetDevicesFillsAServersByColumnsArray) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology_devices.xml")), S_OK);
  VARIANT devices;
  VariantInit(&devices);
  ASSERT_EQ(topology->GetDevices(&devices), S_OK);
  ASSERT_EQ(devices.vt, VT_ARRAY | VT_VARIANT);
  // Borrowed from devices: it is valid until the VariantClear at the end, which destroys the array
  // and its cells.
  SAFEARRAY* array = devices.parray;
  ASSERT_EQ(SafeArrayGetDim(array), 2u);
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  // Dimensions count from 1 and upper bounds are inclusive: 1 in the first means two servers, 2 in
  // the second means three columns (name, type, OS).
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  const char16_t* expected[2][3] = {{u"app", u"Application Server", u"Linux"},
                                    {u"gen", u"Load Generator", u"Windows"}};
  for (LONG i = 0; i < 2; ++i) {
    for (LONG c = 0; c < 3; ++c) {
      LONG index[2] = {i, c};
      VARIANT cell;
      VariantInit(&cell);
      // SafeArrayGetElement copies the string into cell, so each cell needs its own VariantClear.
      ASSERT_EQ(SafeArrayGetElement(array, index, &cell), S_OK);
      ASSERT_EQ(cell.vt, VT_BSTR);
      EXPECT_EQ(std::u16string(cell.bstrVal, SysStringLen(cell.bstrVal)), expected[i][c]);
      VariantClear(&cell);
    }
  }
  VariantClear(&devices);
}

TEST_F(TopologyTest, GetDevicesWithAMissingColumnLeavesTheOutputEmpty) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology_missing_os.xml")), S_OK);
  VARIANT devices;
  VariantInit(&devices);
  // Starts as a number so that the check below can tell a cleared output from one never touched.
  devices.vt = VT_I4;
  devices.lVal = 5;
  EXPECT_EQ(topology->GetDevices(&devices), S_FALSE);
  EXPECT_EQ(devices.vt, VT_EMPTY);
}

TEST_F(TopologyTest, GetDevicesOfNoServersIsAnEmptyArray) {
  qxtest::WriteFile(dir.file("empty.xml"), "<TopologyObjects><Servers/></TopologyObjects>");
  ASSERT_EQ(Load(dir.file("empty.xml")), S_OK);
  VARIANT devices;
  VariantInit(&devices);
  ASSERT_EQ(topology->GetDevices(&devices), S_OK);
  ASSERT_EQ(devices.vt, VT_ARRAY | VT_VARIANT);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(devices.parray, 1, &upper), S_OK);
  // With a lower bound of 0, an upper bound of -1 means no elements, so a loop from 0 up to the
  // bound doesn't run.
  EXPECT_EQ(upper, -1);
  VariantClear(&devices);
}

TEST_F(TopologyTest, BeforeLoadOnlySaveWorks) {
  LONG n = 0;
  Str value;
  VARIANT devices;
  VariantInit(&devices);
  EXPECT_EQ(topology->GetNumServers(&n), E_POINTER);
  EXPECT_EQ(topology->GetNumServersWithoutInjectors(&n), E_POINTER);
  EXPECT_EQ(topology->GetServerIdByIndex(0, &n), E_POINTER);
  EXPECT_EQ(topology->get_ServerName(1, value.Out()), E_POINTER);
  EXPECT_EQ(topology->put_ServerName(1, value.Get()), E_POINTER);
  EXPECT_EQ(topology->GetDevices(&devices), E_POINTER);
}

TEST_F(TopologyTest, ForeignDocumentLeavesNoContextButIsSaved) {
  // S_FALSE here means that the document was parsed but has no topology in it. Queries then answer
  // as they do before a load, while Save still writes the document.
  ASSERT_EQ(Load(qxtest::FixturePath("not_topology.xml")), S_FALSE);
  LONG n = 0;
  EXPECT_EQ(topology->GetNumServers(&n), E_POINTER);
  EXPECT_EQ(SaveToText(), qxtest::ReadFile(qxtest::FixturePath("expected_not_topology.xml")));
}

TEST_F(TopologyTest, FailedLoadChangesNothing) {
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  // Three ways to fail: text that doesn't parse, a file that isn't there and a null name. After
  // them the first document must still be the one that is counted, edited and saved.
  EXPECT_NE(Load(qxtest::FixturePath("malformed.xml")), S_OK);
  EXPECT_NE(Load(dir.file("missing.xml")), S_OK);
  EXPECT_NE(topology->Load(nullptr), S_OK);
  LONG n = 0;
  EXPECT_EQ(topology->GetNumServers(&n), S_OK);
  EXPECT_EQ(n, 3);
  Str name(u"edited");
  EXPECT_EQ(topology->put_ServerName(2, name.Get()), S_OK);
  const std::string saved = SaveToText();
  EXPECT_NE(saved.find("name=\"edited\""), std::string::npos);
  EXPECT_NE(saved.find("name=\"db01\""), std::string::npos);
}

TEST_F(TopologyTest, LoadResolvesNoExternalEntityAndReachesNoNetwork) {
  // A listener that the parser would connect to if it fetched the external subset.
  qxtest::LoopbackListener listener;

  qxtest::WriteFile(dir.file("secret.txt"), "TOPSECRET");
  qxtest::WriteFile(dir.file("external.xml"),
                    "<?xml version=\"1.0\"?>\n"
                    "<!DOCTYPE TopologyObjects SYSTEM \"" +
                        listener.Url("/topology.dtd") +
                        "\" [\n"
                        "  <!ENTITY secret SYSTEM \"file://" +
                        dir.file("secret.txt") +
                        "\">\n"
                        "  <!ENTITY remote SYSTEM \"" +
                        listener.Url("/remote.txt") +
                        "\">\n"
                        "]>\n"
                        "<TopologyObjects><Servers><server id=\"1\" "
                        "name=\"a\"/></Servers><Leak>&secret;&remote;</Leak>"
                        "</TopologyObjects>\n");
  const HRESULT hr = Load(dir.file("external.xml"));
  // Refusing the document and loading it with the entities left unresolved are both accepted. The
  // saved text is searched only when there is a loaded document.
  if (hr == S_OK) {
    EXPECT_EQ(SaveToText().find("TOPSECRET"), std::string::npos);
  }
  EXPECT_EQ(listener.Connections(), 0) << "the parser connected to the network";
}

TEST_F(TopologyTest, NullOutPointersAreRefused) {
  // A document is loaded first, so E_POINTER comes from the null argument and not from a missing
  // topology.
  ASSERT_EQ(Load(qxtest::FixturePath("topology.xml")), S_OK);
  EXPECT_EQ(topology->GetNumServers(nullptr), E_POINTER);
  EXPECT_EQ(topology->GetNumServersWithoutInjectors(nullptr), E_POINTER);
  EXPECT_EQ(topology->GetServerIdByIndex(0, nullptr), E_POINTER);
  EXPECT_EQ(topology->get_ServerName(1, nullptr), E_POINTER);
  EXPECT_EQ(topology->GetDevices(nullptr), E_POINTER);
}

}  // namespace
