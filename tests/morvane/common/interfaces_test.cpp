/*
 * Checks the exchange interfaces as the host and scripts see them. They are ordinary classes that
 * can be created by ProgID or CLSID, and their default members return empty values. Readers and
 * writers derive from them and override what they need, and late-bound calls reach the overrides.
 * The last test covers array arguments, which are shared with the caller when SetFilter is called
 * by name.
 */
#include <gtest/gtest.h>

#include <morvane/exchange.h>

using namespace automation;
using namespace morvane;

TEST(ExchangeInterfaces, AreCreatableClassesWhoseMembersDoNothing) {
  struct {
    const char16_t* progId;
    const char16_t* clsid;
    const char16_t* iid;
  } rows[] = {
      {u"Morvane.ICursorFactory", u"{B071B2B8-3A0B-4C29-BFE5-17379FDF7D80}",
       u"{E1F5E79A-4827-473E-AE75-60721E7E6FE8}"},
      {u"Morvane.IDataSetCursor", u"{1D7C7F07-C39B-4B73-A3E9-F67D3A28A02E}",
       u"{1AE2931D-8B09-4752-B2C1-D6458B4DCBE0}"},
      {u"Morvane.ITableCursor", u"{7FB484AA-A754-4BF0-AD26-E4467E488ED0}",
       u"{810D72FC-1556-4116-A709-528F572503D2}"},
      {u"Morvane.IWriterFactory", u"{F68389AF-CB6F-4687-9D85-2BDBE59560BE}",
       u"{4786B7A1-3BE0-4285-99D1-49B4CD801D94}"},
      {u"Morvane.IDataSetWriter", u"{F84BBB67-4334-424A-87E2-2A143359C2AF}",
       u"{D8FA0765-1DF4-441A-8EC0-18AAA4295A50}"},
      {u"Morvane.ITableWriter", u"{954A86D0-128A-4569-9A61-9AB263E69EA8}",
       u"{C43A08E5-4CAF-4A58-B631-1293569BAB37}"},
      {u"Morvane.IInputSqlParam", u"{9F44F6AD-3488-48A6-ACBF-786D7D85EDB5}",
       u"{9A4812A6-11AC-4E5F-99A3-E4F99BBC79F5}"},
  };
  // Compares the registered class and interface identifiers with the fixed ones in the table, then
  // creates the object a second time from the CLSID string.
  for (const auto& r : rows) {
    ObjRef o = CreateObject(r.progId);
    ASSERT_TRUE(o) << ToUtf8(r.progId);
    EXPECT_EQ(o->GetClassInfo().clsid(), r.clsid);
    EXPECT_EQ(o->GetClassInfo().iid(), r.iid);
    EXPECT_TRUE(CreateObject(r.clsid));
  }
  // The ProgID is written in lower case here, so the lookup must ignore case.
  ObjRef f = CreateObject(u"morvane.icursorfactory");
  // The defaults are neutral values: empty text for strings, False for Booleans and null for
  // objects.
  EXPECT_EQ(GetProperty(f, u"name").str(), u"");
  EXPECT_FALSE(CallMethod(f, u"CreateDataSetCursor", Variant(u"x")).obj());
  ObjRef c = CreateObject(u"Morvane.ITableCursor");
  // EOF is False by default, so a loop that runs until EOF needs a cursor that overrides it.
  EXPECT_FALSE(GetProperty(c, u"EOF").ToBool());
  EXPECT_EQ(CallMethod(c, u"GetFieldValue", Variant(u"a")).str(), u"");
  EXPECT_FALSE(GetProperty(c, u"TblConfig").obj());
  ObjRef w = CreateObject(u"Morvane.ITableWriter");
  CallMethod(w, u"SetFieldValue", Variant(u"a"), Variant(u"b"));
  EXPECT_FALSE(CallMethod(w, u"MoveNext").ToBool());
  // Called directly because SetFilter takes both vectors by reference; the default body has to
  // accept them without raising.
  auto t = std::make_shared<ITableCursor>();
  std::vector<Bstr> names{u"a"}, values;
  t->SetFilter(names, values);
}

// A reader family overrides the interface; the host only talks to the interface.
TEST(ExchangeInterfaces, FamiliesOverrideThem) {
  class Factory : public ICursorFactory {
   public:
    Bstr get_name() override { return u"Txt"; }
  };
  std::shared_ptr<ICursorFactory> f = std::make_shared<Factory>();
  EXPECT_EQ(f->get_name(), u"Txt");
  // The late-bound read of name goes through the virtual getter, so it returns the override and
  // not the empty default.
  EXPECT_EQ(GetProperty(f, u"name").str(), u"Txt");
}

// SetFilter by name: the arrays are the caller's, so names mapped in place reach the caller.
TEST(ExchangeInterfaces, SetFilterByNameSharesTheArrays) {
  // Renames the filter names in place, which the caller should see, and keeps a copy of the values
  // for the check after the call.
  class Cursor : public ITableCursor {
   public:
    void SetFilter(std::vector<Bstr>& names, std::vector<Bstr>& values) override {
      for (auto& n : names) n = u"DB_" + n;
      seen = values;
    }
    std::vector<Bstr> seen;
  };
  auto c = std::make_shared<Cursor>();
  Variant names = Variant::StringArray({u"amount"}), values = Variant::StringArray({u"5"});
  // Args holds copies of the two variants, but they refer to the same arrays, so "amount" becomes
  // "DB_amount" in the caller's names too.
  Args args{names, values};
  CallByName(c, u"SetFilter", CallKind::Method, args);
  EXPECT_EQ(names.strings(), (std::vector<Bstr>{u"DB_amount"}));
  EXPECT_EQ(c->seen, (std::vector<Bstr>{u"5"}));
  // Plain strings are not string arrays, and the call raises instead of wrapping them in arrays of
  // one item.
  Args wrong{Variant(u"amount"), Variant(u"5")};
  EXPECT_THROW(CallByName(c, u"SetFilter", CallKind::Method, wrong), AutomationError);
}
