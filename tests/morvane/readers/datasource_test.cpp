/*
 * Tests the configuration objects that describe where the tables of a data set come from: getters
 * hold table getters, these hold cursor configurations, and those hold SQL texts and parameters.
 * The objects are first built by hand to check defaults, duplicate names, type checks and lookup,
 * and then bound from an XML file to check that the same links are filled in.
 */
#include <morvane/datasource.h>

#include <gtest/gtest.h>

#include "../writers/bindhelper.h"
#include <morvane/yearmonth.h>

using namespace automation;
using namespace morvane;

namespace {

// Returns Failed when nothing is raised, so a test that expects another kind fails in that case
// too.
ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.kind();
  }
  return ErrorKind::Failed;
}

TEST(DataSource, DefaultsListsAndKeys) {
  auto sql = std::make_shared<CXSql>();
  // A statement counts as a read unless its configuration says otherwise.
  EXPECT_EQ(sql->get_runtime(), u"read");
  EXPECT_EQ(sql->get_SqlCmd(), u"");
  auto cfg = std::make_shared<CXTblCursorCfg>();
  EXPECT_EQ(cfg->get_SqlList()->Count(), 0);
  EXPECT_EQ(cfg->get_IsHaveSqlParam(), VFalse);
  cfg->AppendList_SqlParam(std::make_shared<CXSqlParam>());
  EXPECT_EQ(cfg->get_IsHaveSqlParam(), VTrue);
  auto s1 = std::make_shared<CXSql>();
  s1->put_name(u"s1");
  auto S1 = std::make_shared<CXSql>();
  S1->put_name(u"S1");
  cfg->AppendList_Sql(s1);
  // Statement names are compared without regard to case, so S1 clashes with s1. The refused entry
  // is not added and the count stays at 1.
  EXPECT_EQ(KindOf([&] { cfg->AppendList_Sql(S1); }), ErrorKind::DuplicateKey);
  EXPECT_EQ(cfg->get_SqlList()->Count(), 1);
  // These calls accept objects of other classes at compile time and check the class at run time.
  // The same check applies to a property set by name.
  EXPECT_EQ(KindOf([&] { cfg->AppendList_Sql(std::make_shared<CXSqlParam>()); }),
            ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { cfg->putref_guiInputSqlParam(std::make_shared<CXSql>()); }),
            ErrorKind::TypeMismatch);
  EXPECT_EQ(KindOf([&] { SetProperty(cfg, u"ParentCfg", std::make_shared<CXSql>()); }),
            ErrorKind::TypeMismatch);
  // Setting Text by name fills the statement that SqlCmd returns, with the surrounding spaces
  // kept.
  LetProperty(sql, u"Text", Variant(u" SELECT 1 "));
  EXPECT_EQ(GetProperty(sql, u"SqlCmd").ToBstr(), u" SELECT 1 ");
}

TEST(DataSource, CursorConfigurationByTableAndKind) {
  auto getter = std::make_shared<CXDataSetGetter>();
  auto table = std::make_shared<CXDataTableGetter>();
  table->put_name(u"orders");
  auto cfg = std::make_shared<CXTblCursorCfg>();
  cfg->put_name(u"SqlList");
  table->AppendList_TblCursorCfg(cfg);
  getter->AppendList_DataTableGetter(table);
  // An unknown table gives null while an unknown kind on a known table raises, so callers have to
  // handle both outcomes.
  EXPECT_EQ(getter->GetTblCursorCfg(u"Orders", u"SqlList"), nullptr);  // table names with case
  EXPECT_EQ(getter->GetTblCursorCfg(u"orders", u"SQLLIST"), cfg);      // kinds without
  EXPECT_EQ(KindOf([&] { getter->GetTblCursorCfg(u"orders", u"Excel"); }), ErrorKind::KeyNotFound);
  auto twin = std::make_shared<CXDataTableGetter>();
  twin->put_name(u"orders");
  EXPECT_EQ(KindOf([&] { getter->AppendList_DataTableGetter(twin); }), ErrorKind::DuplicateKey);
  // ParentCfg does not keep the parent alive.
  cfg->putref_ParentCfg(table);
  EXPECT_EQ(cfg->get_ParentCfg(), table);
  auto lone = std::make_shared<CXTblCursorCfg>();
  {
    auto parent = std::make_shared<CXDataTableGetter>();
    lone->putref_ParentCfg(parent);
  }
  // The only owner of the parent went out of scope with the block, so the link now reads as null
  // and does not dangle.
  EXPECT_EQ(lone->get_ParentCfg(), nullptr);
}

TEST(DataSource, BindsFromAConfigurationFile) {
  mvtest::LogCapture log;
  auto root = mvtest::Bind<CXDataSetGetterList>(mvtest::Fixture("getters.xml"));
  auto sales = root->get_DataSetGetterList()->ItemAs<CXDataSetGetter>(u"sales");
  auto cfg = sales->GetTblCursorCfg(u"Orders", u"SqlList");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->get_SqlList()->Count(), 5);
  auto s3 = cfg->get_SqlList()->ItemAs<CXSql>(u"s3");
  // The value is kept as spelled in the file, so code that compares it with the default "read"
  // must allow for case.
  EXPECT_EQ(s3->get_runtime(), u"READ");
  EXPECT_EQ(s3->get_SqlCmd(), u"SELECT id, AMT, name, note FROM orders WHERE id > 100");
  EXPECT_EQ(cfg->get_guiInputSqlParam(), nullptr);
  // Binding sets the parent links as well, which allows walking up from a cursor configuration to
  // its table and data set.
  EXPECT_EQ(cfg->get_ParentCfg()->get_name(), u"Orders");
  EXPECT_EQ(cfg->get_ParentCfg()->get_ParentCfg(), sales);
  auto proc = sales->GetTblCursorCfg(u"Proc", u"SqlList");
  EXPECT_TRUE(std::dynamic_pointer_cast<CInputSqlParam_YearMonthDlg>(proc->get_guiInputSqlParam()));
  // Fetched by position here, where the statements above were fetched by name.
  auto param = proc->get_SqlParamList()->ItemAs<CXSqlParam>(1);
  EXPECT_EQ(param->get_valueType(), u"int");
  EXPECT_EQ(param->get_caption(), u"unused");
  // A cursor configuration without statements has an empty list, not a null one, so Count can be
  // called directly.
  EXPECT_EQ(sales->GetTblCursorCfg(u"Orders", u"Excel")->get_SqlList()->Count(), 0);
}

}  // namespace
