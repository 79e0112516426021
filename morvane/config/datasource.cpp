/*
 * Exposes a tree of data-source configuration objects to late-bound callers and implements their
 * list handling. A CXDataSetGetterList holds CXDataSetGetters, which hold CXDataTableGetters, then
 * CXTblCursorCfgs, and these hold the CXSql and CXSqlParam leaves. Calls arrive through the member
 * tables built in the Info() functions, whose lambdas unpack Variants and forward to the typed
 * methods. The AppendList_ methods check the class of the object and file it under the name it has
 * at that moment, so a name must be set before its object is appended. GetTblCursorCfg then walks
 * those keys back down from table to cursor configuration.
 */
#include <morvane/datasource.h>

#include "common/mcommon.h"
#include <morvane/xmlnode.h>

namespace morvane {

using namespace automation;

namespace {

// Takes the member by reference, so the collection made on the first call is stored in the owner
// and later calls return that same one. Getters built on this never hand out a null list.
CollectionRef& Lazy(CollectionRef& c) {
  if (!c) c = Collection::New();
  return c;
}

// For members where an object is mandatory. A null obj also casts to null, so both failures meet
// in one throw: null gives ObjectNotSet, an object of another class gives TypeMismatch.
template <class T>
std::shared_ptr<T> Typed(const ObjRef& obj) {
  auto typed = std::dynamic_pointer_cast<T>(obj);
  if (!typed) throw AutomationError(obj ? ErrorKind::TypeMismatch : ErrorKind::ObjectNotSet);
  return typed;
}

template <class T>
void AppendNamed(CollectionRef& list, const ObjRef& obj) {
  // The check comes before Lazy, so a rejected object leaves the list untouched and not even
  // created.
  auto typed = Typed<T>(obj);
  Lazy(list)->Add(Variant(obj), typed->get_name());
}

// A reference that may be Nothing, of class T otherwise.
template <class T>
std::shared_ptr<T> TypedOrNothing(const ObjRef& obj) {
  if (!obj) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(obj);
  if (!typed) throw AutomationError(ErrorKind::TypeMismatch);
  return typed;
}

// An Empty variant counts as Nothing; any other value must pass ToObject. Setters built on
// TypedOrNothing therefore accept Empty as a way to clear the reference, while appends turn it
// into ObjectNotSet through Typed.
ObjRef Ref(const Variant& v) { return v.IsEmpty() ? nullptr : v.ToObject(); }

}  // namespace

// Expands to a .Get and a .Let sharing one id, so it must stand inside a ClassBuilder chain,
// without a dot before it or a semicolon after it.
#define NAME_MEMBER(Cls, id)      \
  .Get(u"name", id, [](Cls& o) {  \
    return Variant(o.get_name()); \
  }).Let(u"name", id, [](Cls& o, Variant& v) { o.put_name(TextArg(v)); })
// Declares a one-argument method that returns an empty Variant. Joining u"" to the stringized name
// makes a UTF-16 literal: AppendList_Sql becomes u"AppendList_Sql" and also the C++ method called,
// so the two names cannot drift apart.
#define APPEND(Cls, nm, id)                     \
  .Method(u"" #nm, id, 1, [](Cls& o, Args& a) { \
    o.nm(Ref(a[0]));                            \
    return Variant();                           \
  })

// ---- CXDataSetGetterList ----------------------------------------------------------------

const ClassInfo& CXDataSetGetterList::Info() {
  // A function-local static is built on the first call and then shared, which lets Info() be
  // called during static initialization, whatever the order of the other statics.
  static const ClassInfo info =
      ClassBuilder<CXDataSetGetterList>(u"CXDataSetGetterList", u"Morvane.CXDataSetGetterList",
                                        u"{E315AD46-759D-43EC-9EDA-67128A72CF93}",
                                        u"{71C2D1D9-D029-4CF4-9049-38D3EBF438B9}")
          .Get(u"DataSetGetterList", 0x68030000,
               [](CXDataSetGetterList& o) { return Variant(o.get_DataSetGetterList()); })
              APPEND(CXDataSetGetterList, AppendList_DataSetGetter, 0x60030001)
          .Build();
  return info;
}
CollectionRef CXDataSetGetterList::get_DataSetGetterList() { return Lazy(list_); }
void CXDataSetGetterList::AppendList_DataSetGetter(const ObjRef& o) {
  AppendNamed<CXDataSetGetter>(list_, o);
}

// ---- CXDataSetGetter --------------------------------------------------------------------

const ClassInfo& CXDataSetGetter::Info() {
  static const ClassInfo info =
      ClassBuilder<CXDataSetGetter>(
          u"CXDataSetGetter", u"Morvane.CXDataSetGetter", u"{BF4F6C9B-15DB-4AE9-BAEB-06E59F480FA1}",
          u"{9F020DF3-8A1A-41A2-9F11-29D35B7F7359}") NAME_MEMBER(CXDataSetGetter, 0x68030001)
          .Get(u"DataTableGetterList", 0x68030000,
               [](CXDataSetGetter& o) { return Variant(o.get_DataTableGetterList()); })
          .Method(u"GetTblCursorCfg", 0x60030002, 2,
                  [](CXDataSetGetter& o, Args& a) {
                    auto cfg = o.GetTblCursorCfg(a[0].ToBstr(), a[1].ToBstr());
                    // When the table is unknown, the caller gets a Variant made from nullptr
                    // instead of an error.
                    return cfg ? Variant(cfg) : Variant(nullptr);
                  }) APPEND(CXDataSetGetter, AppendList_DataTableGetter, 0x60030003)
          .Build();
  return info;
}

// Tables sit in a dictionary, not a Collection as in the other classes, because GetTblCursorCfg
// needs Exists to test a name without raising.
scripting::DictionaryRef CXDataSetGetter::get_DataTableGetterList() {
  if (!tables_) tables_ = scripting::Dictionary::New();
  return tables_;
}

// Looks up in two steps: tblName among the tables, then cursorCfgType among that table's cursor
// configurations, where the key is the configuration's name. Only the first step is tested for a
// missing key; an unknown cursorCfgType is left to the collection's ItemAs.
std::shared_ptr<CXTblCursorCfg> CXDataSetGetter::GetTblCursorCfg(const Bstr& tblName,
                                                                 const Bstr& cursorCfgType) {
  auto tables = get_DataTableGetterList();
  if (!tables->Exists(tblName)) return nullptr;
  auto getter = tables->ItemAs<CXDataTableGetter>(tblName);
  return getter->get_TblCursorCfgList()->ItemAs<CXTblCursorCfg>(cursorCfgType);
}

void CXDataSetGetter::AppendList_DataTableGetter(const ObjRef& o) {
  // Typed runs first because the key is read from the typed object; AppendNamed does not fit here,
  // as it fills a Collection.
  auto typed = Typed<CXDataTableGetter>(o);
  get_DataTableGetterList()->Add(typed->get_name(), Variant(o));
}

// ---- CXDataTableGetter ------------------------------------------------------------------

const ClassInfo& CXDataTableGetter::Info() {
  static const ClassInfo info =
      ClassBuilder<CXDataTableGetter>(u"CXDataTableGetter", u"Morvane.CXDataTableGetter",
                                      u"{F8490882-BFC4-432B-AFF9-FFC1B9AB5CE4}",
                                      u"{DD835BC9-BCE9-4EA3-B9E0-F1E8D6D47778}")
          NAME_MEMBER(CXDataTableGetter, 0x68030002)
              .Get(u"ParentCfg", 0x68030001,
                   [](CXDataTableGetter& o) {
                     auto p = o.get_ParentCfg();
                     return p ? Variant(p) : Variant(nullptr);
                   })
              .Set(u"ParentCfg", 0x68030001,
                   [](CXDataTableGetter& o, Variant& v) { o.putref_ParentCfg(Ref(v)); })
                  APPEND(CXDataTableGetter, AppendList_TblCursorCfg, 0x60030003)
              .Get(u"TblCursorCfgList", 0x68030000,
                   [](CXDataTableGetter& o) { return Variant(o.get_TblCursorCfgList()); })
              .Build();
  return info;
}

// Nothing clears the parent. A wrong class throws before the assignment, so the earlier parent
// stays in place.
void CXDataTableGetter::putref_ParentCfg(const ObjRef& parent) {
  parent_ = TypedOrNothing<CXDataSetGetter>(parent);
}
// Only files the object in the list; its ParentCfg is not touched and has to be set separately.
void CXDataTableGetter::AppendList_TblCursorCfg(const ObjRef& o) {
  AppendNamed<CXTblCursorCfg>(list_, o);
}
CollectionRef CXDataTableGetter::get_TblCursorCfgList() { return Lazy(list_); }

// ---- CXTblCursorCfg ---------------------------------------------------------------------

const ClassInfo& CXTblCursorCfg::Info() {
  // XmlElement is offered here for setting only, while SqlList, SqlParamList and IsHaveSqlParam
  // can only be read.
  static const ClassInfo info =
      ClassBuilder<CXTblCursorCfg>(u"CXTblCursorCfg", u"Morvane.CXTblCursorCfg",
                                   u"{5E8D4C30-27DC-466E-813F-1F152D71DE5C}",
                                   u"{EDD89663-EE8A-443F-B9FC-0B69A9C556F3}")
          .Set(u"XmlElement", 0x68030006,
               [](CXTblCursorCfg& o, Variant& v) { o.putref_XmlElement(Ref(v)); })
              NAME_MEMBER(CXTblCursorCfg, 0x68030005)
          .Get(u"ParentCfg", 0x68030004,
               [](CXTblCursorCfg& o) {
                 auto p = o.get_ParentCfg();
                 return p ? Variant(p) : Variant(nullptr);
               })
          .Set(u"ParentCfg", 0x68030004,
               [](CXTblCursorCfg& o, Variant& v) { o.putref_ParentCfg(Ref(v)); })
              APPEND(CXTblCursorCfg, AppendList_Sql, 0x60030007)
          .Get(u"SqlList", 0x68030003, [](CXTblCursorCfg& o) { return Variant(o.get_SqlList()); })
          .Get(u"SqlParamList", 0x68030002,
               [](CXTblCursorCfg& o) { return Variant(o.get_SqlParamList()); })
          .Get(u"IsHaveSqlParam", 0x68030001,
               [](CXTblCursorCfg& o) { return BoolVariant(o.get_IsHaveSqlParam()); })
          .Get(u"guiInputSqlParam", 0x68030000,
               [](CXTblCursorCfg& o) {
                 auto p = o.get_guiInputSqlParam();
                 return p ? Variant(p) : Variant(nullptr);
               })
          .Set(u"guiInputSqlParam", 0x68030000,
               [](CXTblCursorCfg& o, Variant& v) { o.putref_guiInputSqlParam(Ref(v)); })
              APPEND(CXTblCursorCfg, AppendList_SqlParam, 0x60030008)
          .Build();
  return info;
}

void CXTblCursorCfg::putref_XmlElement(const ObjRef& element) {
  element_ = TypedOrNothing<XmlNode>(element);
}
// The parent is one level up, a CXDataTableGetter; passing the CXDataSetGetter above it raises
// TypeMismatch.
void CXTblCursorCfg::putref_ParentCfg(const ObjRef& parent) {
  parent_ = TypedOrNothing<CXDataTableGetter>(parent);
}
void CXTblCursorCfg::AppendList_Sql(const ObjRef& o) { AppendNamed<CXSql>(sql_, o); }
CollectionRef CXTblCursorCfg::get_SqlList() { return Lazy(sql_); }
CollectionRef CXTblCursorCfg::get_SqlParamList() { return Lazy(params_); }
// Computed from the list on each read, so it needs no upkeep: with no parameters Count() is 0 and
// the result is False, after one append it is True. Reading it creates the list if there was none.
VBool CXTblCursorCfg::get_IsHaveSqlParam() { return ToVBool(get_SqlParamList()->Count() > 0); }
// Accepts any object that implements IInputSqlParam, since the cast tests for the interface and
// not for one concrete class.
void CXTblCursorCfg::putref_guiInputSqlParam(const ObjRef& provider) {
  provider_ = TypedOrNothing<IInputSqlParam>(provider);
}
void CXTblCursorCfg::AppendList_SqlParam(const ObjRef& o) { AppendNamed<CXSqlParam>(params_, o); }

// ---- CXSql, CXSqlParam --------------------------------------------------------------------

const ClassInfo& CXSql::Info() {
  // Text can only be written and SqlCmd only read through this table, whereas runtime and name go
  // both ways.
  static const ClassInfo info =
      ClassBuilder<CXSql>(u"CXSql", u"Morvane.CXSql", u"{17313ED6-218E-49A4-B38F-BFB6ECB87C69}",
                          u"{34782943-A6F9-433C-94CA-7AB08293C55A}")
          .Get(u"runtime", 0x68030003, [](CXSql& o) { return Variant(o.get_runtime()); })
          .Let(u"runtime", 0x68030003, [](CXSql& o, Variant& v) { o.put_runtime(TextArg(v)); })
              NAME_MEMBER(CXSql, 0x68030002)
          .Let(u"Text", 0x68030001, [](CXSql& o, Variant& v) { o.put_Text(TextArg(v)); })
          .Get(u"SqlCmd", 0x68030000, [](CXSql& o) { return Variant(o.get_SqlCmd()); })
          .Build();
  return info;
}

// Builds a read-write text property from one token: PARAM_MEMBER(caption, id) yields the member
// u"caption" served by get_caption and put_caption. The class must therefore have both accessors
// under exactly that spelling.
#define PARAM_MEMBER(nm, id)            \
  .Get(u"" #nm, id, [](CXSqlParam& o) { \
    return Variant(o.get_##nm());       \
  }).Let(u"" #nm, id, [](CXSqlParam& o, Variant& v) { o.put_##nm(TextArg(v)); })

const ClassInfo& CXSqlParam::Info() {
  static const ClassInfo info =
      ClassBuilder<CXSqlParam>(u"CXSqlParam", u"Morvane.CXSqlParam",
                               u"{D5BA4E26-0238-4A85-BA01-90A544F0E6D2}",
                               u"{B2AEA398-02FE-46D7-8676-782C776DFBB1}")
          PARAM_MEMBER(name, 0x68030003) PARAM_MEMBER(valueType, 0x68030002)
              PARAM_MEMBER(defaultValue, 0x68030001) PARAM_MEMBER(caption, 0x68030000)
                  .Build();
  return info;
}

namespace {
// Nothing refers to these objects by name; they exist for what their construction does when the
// module's statics are initialized. A new configuration class needs its own entry here.
AutoRegister<CXDataSetGetterList> r1;
AutoRegister<CXDataSetGetter> r2;
AutoRegister<CXDataTableGetter> r3;
AutoRegister<CXTblCursorCfg> r4;
AutoRegister<CXSql> r5;
AutoRegister<CXSqlParam> r6;
}  // namespace

}  // namespace morvane
