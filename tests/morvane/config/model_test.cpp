/*
 * Checks the configuration model classes by themselves, without loading a file: objects are
 * created by ProgID or directly, filled through their setters and read back. Some tests cover
 * registration and the rules of single properties, such as flags given as text and names that fall
 * back. Others cover how the Append methods number, key and refuse children, and how a column
 * works out an export value. The fixture releases thread state before and after each test, so that
 * tests do not share what is held per thread.
 */
#include <gtest/gtest.h>

#include "common/mglobal.h"
#include <morvane/cxmodel.h>
#include "automation/com.h"
#include "keelson/msgservice.h"

using namespace automation;
using namespace morvane;

namespace {

class Model : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseThreadState(); }
  void TearDown() override { ReleaseThreadState(); }
};

// Returns the kind of the AutomationError that f raises. A normal return is recorded as a failure,
// so a missing error is noticed even by a caller that compares with Failed.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error raised";
  return ErrorKind::Failed;
}

// The name is set before the column is handed out, because a table takes its key from the name at
// the moment of appending.
std::shared_ptr<CXColumn> NewColumn(const Bstr& name) {
  auto c = std::make_shared<CXColumn>();
  c->put_name(name);
  return c;
}

}  // namespace

// Class and interface identifiers are part of the COM contract: a client built against them no
// longer finds the class if one changes. The two event interfaces are in the table as well, since
// they too can be created as objects.
TEST_F(Model, EveryClassIsCreatableByProgId) {
  struct {
    const char16_t* progId;
    const char16_t* clsid;
    const char16_t* iid;
  } rows[] = {
      {u"Morvane.CXBizDataSetList", u"{138CF162-D9D4-40C3-811E-1550C48EE2C5}",
       u"{C857153F-F1DC-41D2-9E94-A71552A1D7BD}"},
      {u"Morvane.CXBizDataSet", u"{56AAD155-B71A-4B43-A328-6E84370F21EE}",
       u"{E6821AEB-9F92-48D3-A445-2F3B5A267AA8}"},
      {u"Morvane.CXBizDataTable", u"{F09CD577-6643-4AC9-BFC1-C328C1FD52C2}",
       u"{6C79C8B5-CD74-4F19-B6D7-8E9FEEEC44D2}"},
      {u"Morvane.CXColumn", u"{82ACC2BB-243A-4FF6-A6E5-6942593B9250}",
       u"{E35471EC-1911-4F9E-A95C-AEC325746742}"},
      {u"Morvane.CXRelationShip", u"{5AD52AAA-F1AD-4EE3-A2D7-7D45D752A8E8}",
       u"{D3FCD6AB-3C56-4489-9B19-E5241522D1FB}"},
      {u"Morvane.CXKey", u"{B9BC7DFD-0DAB-4FDB-B1C1-2F25BD117DF2}",
       u"{15C8828E-097F-4441-B8F2-6A83BA6A919B}"},
      {u"Morvane.CExt_ExportField", u"{ACDEAF10-C849-46B2-B3BC-D5A303C13D33}",
       u"{5D98B69A-183B-4DC9-B3E9-F502ED05B6BE}"},
      {u"Morvane.CVBScript", u"{ADC2BA8B-DB16-432F-AE7C-88B5A726E1CE}",
       u"{08911E70-968D-4EE3-9A8A-D2E0DDB9E9CE}"},
      {u"Morvane.CSingletonGlobal", u"{79DD7A78-D105-476F-83A6-81500FD0BBB5}",
       u"{1BCAFD68-EF16-4C7E-B8FE-0E45DAD942BE}"},
      {u"Morvane.CMorvane", u"{209412ED-E22F-46E2-A73C-70640DCDADCA}",
       u"{08938101-C990-45D7-ADFC-7D42CE753CAC}"},
      {u"Morvane.IMorvaneEvent", u"{03BC3BE6-BEEB-44CC-8D68-471E7F1DEA91}",
       u"{04DC31A2-1DF4-4307-BB07-7B9BE8537CF9}"},
      {u"Morvane.CMorvaneEvent_Node2Object", u"{904C4EAE-8AF7-4ECA-95CF-7E8196B86381}",
       u"{27036A8C-7269-4E0C-8494-E05AA05CBA12}"},
      {u"Morvane.CMorvaneEvent_Test", u"{B0843467-8C3C-41C9-8BAD-A9CBF76F2BD7}",
       u"{4BDF57CB-EEE1-42AF-B6D8-0EC62DA106E5}"},
      {u"Morvane.IBindXmlCfgEvent", u"{5D92E0D7-3E42-4C46-97B9-5E952D986ABE}",
       u"{922AAD1D-A094-47D8-BFB8-FBA093D99F05}"},
  };
  for (const auto& r : rows) {
    ObjRef o = CreateObject(r.progId);
    ASSERT_TRUE(o) << ToUtf8(r.progId);
    // Ties the type name to the ProgID: "Morvane." plus "CXKey" must give "Morvane.CXKey".
    EXPECT_EQ(Bstr(u"Morvane.") + o->TypeName(), r.progId);
    EXPECT_EQ(o->GetClassInfo().clsid(), r.clsid);
    EXPECT_EQ(o->GetClassInfo().iid(), r.iid);
    // The COM class table knows the class too.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(r.progId, &clsid), S_OK) << ToUtf8(r.progId);
    EXPECT_EQ(win::ToU16String(clsid), r.clsid);
    win::ComPtr<IDispatch> d;
    // Creates the object a second time, now through COM alone. A class registered in just one of
    // the two places fails in this loop.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, d.OutVoid()),
              S_OK);
    // FromDispatch leads from the COM pointer back to an automation object, whose type name shows
    // that both routes reach the same class.
    EXPECT_EQ(FromDispatch(d.Get())->TypeName(), o->TypeName());
  }
  EXPECT_TRUE(
      CreateObject(u"Morvane.CXRelationship"));  // class names resolve without regard to case
}

// Only the whole word "true", in any case, counts as true. "1", "yes", the empty text and " true"
// with its leading space are false, and a Boolean true is accepted as well.
TEST_F(Model, FlagsAreTextReadAsBooleans) {
  ObjRef ds = CreateObject(u"Morvane.CXBizDataSet");
  EXPECT_TRUE(GetProperty(ds, u"IsHaveRootElement").ToBool());  // defaults
  EXPECT_FALSE(GetProperty(ds, u"IsSplitMainTblRecord").ToBool());
  EXPECT_FALSE(GetProperty(ds, u"IsShowInKRV").ToBool());
  struct {
    Variant text;
    bool expected;
  } rows[] = {{Variant(u"True"), true},  {Variant(u"TRUE"), true}, {Variant(u"yes"), false},
              {Variant(u"1"), false},    {Variant(u""), false},    {Variant::Bool(true), true},
              {Variant(u" true"), false}};
  for (const auto& r : rows) {
    // Writer and reader have different names: haveRootElement takes the text, IsHaveRootElement
    // answers with a Boolean.
    LetProperty(ds, u"haveRootElement", r.text);
    EXPECT_EQ(GetProperty(ds, u"IsHaveRootElement").ToBool(), r.expected)
        << ToUtf8(r.text.ToBstr());
    LetProperty(ds, u"splitMainTblRecord", r.text);
    // The two flags have opposite defaults, so a text that wrongly left the default in place would
    // show in one of them.
    EXPECT_EQ(GetProperty(ds, u"IsSplitMainTblRecord").ToBool(), r.expected);
  }
  auto col = std::make_shared<CXColumn>();
  // A new column is nillable until a text other than "true" is assigned.
  EXPECT_EQ(col->get_IsNillable(), VTrue);
  col->put_nillable(u"false");
  EXPECT_EQ(col->get_IsNillable(), VFalse);
  col->put_autoEntityNo(u"tRUE");
  EXPECT_EQ(col->get_IsAutoEntityNo(), VTrue);
  col->put_xmlRequired(u"x");
  EXPECT_EQ(col->get_isXmlRequired(), VFalse);
  // A flag has no reading accessor of its own name.
  EXPECT_EQ(KindOf([&] { GetProperty(ds, u"haveRootElement"); }), ErrorKind::MemberNotFound);
}

// A main table is required whatever isRequired says: t has "false" there and still answers true.
// The reverse does not hold, as u is required without being a main table.
TEST_F(Model, RequiredAndMainTableFlags) {
  auto t = std::make_shared<CXBizDataTable>();
  EXPECT_EQ(t->get_IsRequiredFlag(), VFalse);
  t->put_isMainTable(u"true");
  t->put_isRequired(u"false");
  EXPECT_EQ(t->get_IsRequiredFlag(), VTrue);
  EXPECT_EQ(t->get_MainTableFlag(), VTrue);
  auto u = std::make_shared<CXBizDataTable>();
  u->put_isRequired(u"TRUE");
  EXPECT_EQ(u->get_IsRequiredFlag(), VTrue);
  EXPECT_EQ(u->get_MainTableFlag(), VFalse);
}

TEST_F(Model, XmlNameFallsBackToName) {
  ObjRef col = CreateObject(u"Morvane.CXColumn");
  LetProperty(col, u"name", Variant(u"amount"));
  EXPECT_EQ(GetProperty(col, u"xmlName").str(), u"amount");
  LetProperty(col, u"xmlName", Variant(u"AMT_X"));
  EXPECT_EQ(GetProperty(col, u"xmlName").str(), u"AMT_X");
  // An empty xmlName counts as not set, so the name shows through again.
  LetProperty(col, u"xmlName", Variant(u""));
  EXPECT_EQ(GetProperty(col, u"xmlName").str(), u"amount");
  // Data sets and tables follow the same rule as columns.
  auto ds = std::make_shared<CXBizDataSet>();
  ds->put_name(u"D");
  EXPECT_EQ(ds->get_xmlName(), u"D");
  auto t = std::make_shared<CXBizDataTable>();
  t->put_name(u"T");
  t->put_xmlName(u"row");
  EXPECT_EQ(t->get_xmlName(), u"row");
}

TEST_F(Model, TextPropertiesAndDataType) {
  ObjRef col = CreateObject(u"Morvane.CXColumn");
  LetProperty(col, u"dataType", Variant(u"VARCHAR"));
  // dataType is stored or returned in lower case. The texts in the loop below keep their case and
  // their outer spaces.
  EXPECT_EQ(GetProperty(col, u"dataType").str(), u"varchar");
  for (const char16_t* p : {u"dbField", u"caption", u"relationship", u"side", u"dataCheckScript",
                            u"dataCheckScriptDesp"}) {
    // A text that was never set reads as empty and raises no error.
    EXPECT_EQ(GetProperty(col, p).str(), u"") << ToUtf8(p);
    LetProperty(col, p, Variant(u" Mixed Case "));
    EXPECT_EQ(GetProperty(col, p).str(), u" Mixed Case ") << ToUtf8(p);
  }
  ObjRef rel = CreateObject(u"Morvane.CXRelationShip");
  LetProperty(rel, u"linkType", Variant(u"OneToMany"));
  EXPECT_EQ(GetProperty(rel, u"linkType").str(), u"OneToMany");
  // exportMethod* are write-only by name.
  LetProperty(col, u"exportMethodName", Variant(u"GetNow"));
  EXPECT_EQ(KindOf([&] { GetProperty(col, u"exportMethodName"); }), ErrorKind::MemberNotFound);
  // SortIndex is a 16-bit integer.
  LetProperty(col, u"SortIndex", Variant(u"7"));
  // The text "7" is converted, so the value reads back as an Integer and not as a string.
  EXPECT_EQ(GetProperty(col, u"SortIndex").type(), VarType::Integer);
  // 40000 is a valid number but lies above 32767, the largest signed 16-bit value, so the
  // assignment fails instead of wrapping around.
  EXPECT_EQ(KindOf([&] { LetProperty(col, u"SortIndex", Variant(u"40000")); }),
            ErrorKind::Overflow);
}

TEST_F(Model, AppendColumnSetsSortIndexAndKeysByName) {
  auto t = std::make_shared<CXBizDataTable>();
  for (const char16_t* n : {u"a", u"b", u"c"}) t->AppendList_Column(NewColumn(n));
  // The index is the number of columns already present: a gets 0, b gets 1 and c gets 2.
  EXPECT_EQ(t->Column(u"c")->get_SortIndex(), 2);
  EXPECT_EQ(t->Column(u"A")->get_SortIndex(), 0);
  // Collection positions count from 1 while SortIndex counts from 0, so b is item 2 with index 1.
  EXPECT_EQ(t->get_ColumnList()->ItemAs<CXColumn>(2)->get_name(), u"b");
  // "B" clashes with "b" because keys ignore case. A direct call raises the error, and the refused
  // column must leave the count at 3.
  EXPECT_EQ(KindOf([&] { t->AppendList_Column(NewColumn(u"B")); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(t->get_ColumnList()->Count(), 3);
  // An object of the wrong class is refused here, and a plain text in the late-bound call below;
  // both give TypeMismatch.
  EXPECT_EQ(KindOf([&] { t->AppendList_Column(std::make_shared<CXKey>()); }),
            ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { t->Column(u"zz"); }), ErrorKind::KeyNotFound);
  ObjRef late = t;
  EXPECT_EQ(KindOf([&] { CallMethod(late, u"AppendList_Column", Variant(u"text")); }),
            ErrorKind::TypeMismatch);
}

// The 32768th column gets index 32767, the last that fits in 16 bits. One more would need 32768,
// and the error must come before the column is added, or the count would no longer be 32768.
TEST_F(Model, SortIndexOverflowsPast32767) {
  auto t = std::make_shared<CXBizDataTable>();
  // The names c0 to c32767 must all differ, or DuplicateKey would end the loop early.
  for (int i = 0; i < 32768; ++i)
    t->AppendList_Column(NewColumn(FromUtf8("c" + std::to_string(i))));
  EXPECT_EQ(t->get_ColumnList()->ItemAs<CXColumn>(32768)->get_SortIndex(), 32767);
  EXPECT_EQ(KindOf([&] { t->AppendList_Column(NewColumn(u"one more")); }), ErrorKind::Overflow);
  EXPECT_EQ(t->get_ColumnList()->Count(), 32768);
}

TEST_F(Model, DataSetListsAndLookups) {
  ObjRef list = CreateObject(u"Morvane.CXBizDataSetList");
  auto ds = std::make_shared<CXBizDataSet>();
  ds->put_name(u"Sales");
  CallMethod(list, u"AppendList_bizDataSet", Variant(ds));
  auto typed = std::static_pointer_cast<CXBizDataSetList>(list);
  // The lookup returns the appended object itself and not a copy, so later changes through either
  // pointer are seen by both.
  EXPECT_EQ(typed->DataSet(u"SALES"), ds);
  auto orders = std::make_shared<CXBizDataTable>();
  orders->put_name(u"Orders");
  ds->AppendList_bizDataTable(orders);
  EXPECT_EQ(ds->Table(u"orders"), orders);
  auto dup = std::make_shared<CXBizDataTable>();
  dup->put_name(u"ORDERS");
  EXPECT_EQ(KindOf([&] { ds->AppendList_bizDataTable(dup); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(KindOf([&] { ds->AppendList_bizDataTable(std::make_shared<CXColumn>()); }),
            ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { typed->DataSet(u"none"); }), ErrorKind::KeyNotFound);
  // Relationships keep every key pair, unkeyed, in order.
  auto rel = std::make_shared<CXRelationShip>();
  rel->put_name(u"r1");
  // The same pair is added twice on purpose: if a key were formed from parent or child, the second
  // append would raise DuplicateKey.
  for (const char16_t* p : {u"id", u"id"}) {
    auto k = std::make_shared<CXKey>();
    k->put_parent(p);
    k->put_child(u"order_id");
    rel->AppendList_key(k);
  }
  EXPECT_EQ(rel->get_KeyList()->Count(), 2);
  EXPECT_EQ(KindOf([&] { rel->AppendList_key(rel); }), ErrorKind::TypeMismatch);
  ds->AppendList_relationship(rel);
  EXPECT_EQ(ds->get_RelationshipList()->ItemAs<CXRelationShip>(u"R1"), rel);
  // Without a bound element the relationship queries fail.
  Bstr q = u"//relationship";
  // ds was built by hand and has no source element to run the query on. Having r1 in its
  // relationship list does not help.
  EXPECT_EQ(KindOf([&] { ds->FindRelationshipsByXPath(q); }), ErrorKind::ObjectNotSet);
  // The tag slot and the column's own data configuration.
  ObjRef tag = Collection::New();
  // The tag slot takes an object of an unrelated class and returns that same object. The column's
  // CXBizDataSetList refuses the same Collection further down.
  SetProperty(list, u"tag", tag);
  EXPECT_EQ(GetProperty(list, u"tag").obj(), tag);
  auto col = std::make_shared<CXColumn>();
  // The list is there without being assigned. A second read must give the same object, or entries
  // added through the first would be lost.
  auto nested = col->get_CXBizDataSetList();
  EXPECT_TRUE(nested);
  EXPECT_EQ(col->get_CXBizDataSetList(), nested);
  EXPECT_EQ(KindOf([&] { SetProperty(col, u"CXBizDataSetList", tag); }), ErrorKind::TypeMismatch);
}

TEST_F(Model, GetExportFieldValueAppliesAtListedMoments) {
  auto col = std::make_shared<CXColumn>();
  col->put_name(u"c");
  Bstr xml = u"XML", excel = u"Excel", ml = u"ML";
  Bstr empty = u"", five = u"5";
  EXPECT_EQ(col->GetExportFieldValue(xml, empty), u"");  // no function: the value itself
  col->put_exportMethodName(u"GetFldDefaultValue");
  col->put_exportMethodArg(u"N/A");
  col->put_exportMethodWhenList(u"XML,Excel");
  // GetFldDefaultValue returns its argument for an empty value and lets "5" through unchanged.
  EXPECT_EQ(col->GetExportFieldValue(xml, empty), u"N/A");
  EXPECT_EQ(col->GetExportFieldValue(xml, five), u"5");
  col->put_exportMethodWhenList(u"Excel");
  // "XML" is not in the list, so the function is skipped and the value comes back as it was.
  EXPECT_EQ(col->GetExportFieldValue(xml, empty), u"");
  EXPECT_EQ(col->GetExportFieldValue(excel, empty), u"N/A");
  col->put_exportMethodWhenList(u"XML");
  // The moment is searched for inside the list text, and "ML" is found in "XML". A new moment
  // whose name is part of another one would match in the same way.
  EXPECT_EQ(col->GetExportFieldValue(ml, empty), u"N/A");  // substring test
  col->put_exportMethodWhenList(u"");
  // An empty list sets no limit, so the function applies at this moment too.
  EXPECT_EQ(col->GetExportFieldValue(ml, empty), u"N/A");
  EXPECT_EQ(col->get_exportMethodArg(), u"N/A");
  col->put_exportMethodName(u"NoSuchFunction");
  // The setter accepts an unknown function name; the error comes only when the value is computed.
  EXPECT_EQ(KindOf([&] { col->GetExportFieldValue(xml, empty); }), ErrorKind::MemberNotFound);
  col->put_exportMethodName(u"ConvertValue2Caption");
  col->put_exportMethodArg(u"1,2");
  // An argument that the function cannot use is likewise accepted by the setter and fails at the
  // call.
  EXPECT_EQ(KindOf([&] { col->GetExportFieldValue(xml, five); }), ErrorKind::Subscript);
  // The script check sees the column's description.
  auto sink = keelson::CaptureMsgService::New();
  StoreMsgService(sink);
  col->put_exportMethodName(u"GetScriptResult");
  // $value$ is replaced by the value before the check runs. An empty value gives Len("")>0, which
  // is false, so the check reports a message and raises no error.
  col->put_exportMethodArg(u"=Len(\"$value$\")>0");
  col->put_dataCheckScriptDesp(u"non-empty");
  EXPECT_EQ(col->GetExportFieldValue(xml, empty), u"");
  // The message ends with the column's own dataCheckScriptDesp, so a user reads the description
  // and not the script text.
  EXPECT_EQ(sink->Lines(),
            (std::vector<Bstr>{u"        \u2605\u9519\u8bef\uff1a\u8fdd\u53cd\uff1anon-empty"}));
}
