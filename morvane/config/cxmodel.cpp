/*
 * Holds the configuration model: data sets made of tables and relationships, tables made of
 * columns, and relationships made of keys. The objects are filled through late-bound members, with
 * attribute values arriving as text and child objects through the AppendList_ methods. Most
 * children are filed under their names, so a child's name must be set before it is appended. A
 * data set also remembers its XML element and uses it to pick out relationships, answering the
 * objects already bound and not new ones.
 */
#include <morvane/cxmodel.h>

#include <morvane/export_field.h>
#include "common/mcommon.h"
#include "common/mglobal.h"
#include <morvane/xmlnode.h>

namespace morvane {

using namespace automation;

namespace {

VBool Flag(const Bstr& text) { return ToVBool(IsTrueText(text)); }

// Creates the collection on first use and answers the member itself, so callers get a collection
// that later appends also fill.
CollectionRef& Lazy(CollectionRef& c) {
  if (!c) c = Collection::New();
  return c;
}

// Adds obj under its name after checking its class.
template <class T>
void AppendNamed(CollectionRef& list, const ObjRef& obj) {
  // A null object raises ObjectNotSet and one of another class raises TypeMismatch, both before
  // the list is touched. The key is the name at this moment; a later change of name does not move
  // the entry.
  auto typed = ObjectAs<T>(obj);
  if (!typed) throw AutomationError(obj ? ErrorKind::TypeMismatch : ErrorKind::ObjectNotSet);
  Lazy(list)->Add(Variant(obj), typed->get_name());
}

}  // namespace

// Declares a text property that can be read and written. The name is used twice, quoted as the
// late-bound name and pasted into the C++ accessor: TEXT_MEMBER(CXKey, parent, ...) binds "parent"
// to get_parent and put_parent.
#define TEXT_MEMBER(Cls, nm, id)  \
  .Get(u"" #nm, id, [](Cls& o) {  \
    return Variant(o.get_##nm()); \
  }).Let(u"" #nm, id, [](Cls& o, Variant& v) { o.put_##nm(TextArg(v)); })
// Declares a flag under two names: text is written through the first and a Boolean is read through
// the second. For showInKRV, a caller assigns showInKRV and reads IsShowInKRV.
#define FLAG_MEMBER(Cls, letName, letId, getName, getId) \
  .Let(u"" #letName, letId, [](Cls& o, Variant& v) {     \
    o.put_##letName(TextArg(v));                         \
  }).Get(u"" #getName, getId, [](Cls& o) { return BoolVariant(o.get_##getName()); })
// Object properties are assigned with Set, not Let, so the CallKind of a late-bound assignment has
// to match.
#define OBJECT_MEMBER(Cls, nm, id) \
  .Get(u"" #nm, id, [](Cls& o) {   \
    return Variant(o.get_##nm());  \
  }).Set(u"" #nm, id, [](Cls& o, Variant& v) { o.putref_##nm(v.ToObject()); })
// The value is converted to XmlNode before it is stored, unlike OBJECT_MEMBER, which takes an
// object of whatever class.
#define XML_ELEMENT_MEMBER(Cls, id)                  \
  .Get(u"XmlElement", id, [](Cls& o) {               \
    return Variant(o.get_XmlElement());              \
  }).Set(u"XmlElement", id, [](Cls& o, Variant& v) { \
    o.putref_XmlElement(v.ToObjectOf<XmlNode>());    \
  })
// Declares a method of one argument that passes the object on and answers an empty Variant. The
// class check is left to the method called, so direct C++ callers get it too.
#define APPEND_MEMBER(Cls, nm, id)              \
  .Method(u"" #nm, id, 1, [](Cls& o, Args& a) { \
    o.nm(a[0].ToObject());                      \
    return Variant();                           \
  })

// ---- CXBizDataSetList -------------------------------------------------------------------

const ClassInfo& CXBizDataSetList::Info() {
  static const ClassInfo info =
      ClassBuilder<CXBizDataSetList>(u"CXBizDataSetList", u"Morvane.CXBizDataSetList",
                                     u"{138CF162-D9D4-40C3-811E-1550C48EE2C5}",
                                     u"{C857153F-F1DC-41D2-9E94-A71552A1D7BD}")
          .Get(u"BizDataSetList", 0x68030001,
               [](CXBizDataSetList& o) { return Variant(o.get_BizDataSetList()); })
              APPEND_MEMBER(CXBizDataSetList, AppendList_bizDataSet, 0x60030002)
                  OBJECT_MEMBER(CXBizDataSetList, tag, 0x68030000)
          .Build();
  return info;
}

// Answers the list the object itself keeps, so what a caller adds to it becomes part of the model.
CollectionRef CXBizDataSetList::get_BizDataSetList() { return Lazy(list_); }
void CXBizDataSetList::AppendList_bizDataSet(const ObjRef& o) {
  AppendNamed<CXBizDataSet>(list_, o);
}
std::shared_ptr<CXBizDataSet> CXBizDataSetList::DataSet(const Bstr& name) {
  // Going through Lazy lets the lookup run even when nothing has been appended yet.
  return Lazy(list_)->ItemAs<CXBizDataSet>(name);
}

// ---- CXBizDataSet -----------------------------------------------------------------------

const ClassInfo& CXBizDataSet::Info() {
  static const ClassInfo info =
      ClassBuilder<CXBizDataSet>(u"CXBizDataSet", u"Morvane.CXBizDataSet",
                                 u"{56AAD155-B71A-4B43-A328-6E84370F21EE}",
                                 u"{E6821AEB-9F92-48D3-A445-2F3B5A267AA8}")
          FLAG_MEMBER(CXBizDataSet, showInKRV, 0x6803000E, IsShowInKRV, 0x6803000D) TEXT_MEMBER(
              CXBizDataSet, xmlCreateTblNodeMethod, 0x6803000C)
              TEXT_MEMBER(CXBizDataSet, XmlCustomString, 0x6803000B) FLAG_MEMBER(
                  CXBizDataSet, haveRootElement, 0x6803000A, IsHaveRootElement,
                  0x68030009) FLAG_MEMBER(CXBizDataSet, splitMainTblRecord, 0x68030008,
                                          IsSplitMainTblRecord,
                                          0x68030007) TEXT_MEMBER(CXBizDataSet, name, 0x68030006)
                  TEXT_MEMBER(CXBizDataSet, xmlName, 0x68030005)
                      TEXT_MEMBER(CXBizDataSet, caption, 0x68030004) XML_ELEMENT_MEMBER(
                          CXBizDataSet, 0x68030003) OBJECT_MEMBER(CXBizDataSet, tag, 0x68030002)
                          .Get(u"BizDataTableList", 0x68030001,
                               [](CXBizDataSet& o) { return Variant(o.get_BizDataTableList()); })
                          .Get(u"RelationshipList", 0x68030000,
                               [](CXBizDataSet& o) { return Variant(o.get_RelationshipList()); })
                          .Method(u"FindRelationshipsByParentTbl", 0x6003000F, 1,
                                  [](CXBizDataSet& o, Args& a) {
                                    // BstrArg lets the Variant argument be passed on as the Bstr
                                    // reference that the finder's signature asks for.
                                    BstrArg t(a[0]);
                                    return Variant(o.FindRelationshipsByParentTbl(t));
                                  })
                          .Method(u"FindRelationshipsByXPath", 0x60030010, 1,
                                  [](CXBizDataSet& o, Args& a) {
                                    BstrArg x(a[0]);
                                    return Variant(o.FindRelationshipsByXPath(x));
                                  })
                              APPEND_MEMBER(CXBizDataSet, AppendList_bizDataTable, 0x60030011)
                                  APPEND_MEMBER(CXBizDataSet, AppendList_relationship, 0x60030012)
                          .Build();
  return info;
}

// The text is judged once, when it is assigned; only the resulting flag is stored.
void CXBizDataSet::put_showInKRV(const Bstr& text) { showInKRV_ = Flag(text); }
void CXBizDataSet::put_haveRootElement(const Bstr& text) { haveRootElement_ = Flag(text); }
void CXBizDataSet::put_splitMainTblRecord(const Bstr& text) { splitMainTblRecord_ = Flag(text); }
CollectionRef CXBizDataSet::get_BizDataTableList() { return Lazy(tables_); }
CollectionRef CXBizDataSet::get_RelationshipList() { return Lazy(relationships_); }
std::shared_ptr<CXBizDataTable> CXBizDataSet::Table(const Bstr& name) {
  return Lazy(tables_)->ItemAs<CXBizDataTable>(name);
}
void CXBizDataSet::AppendList_bizDataTable(const ObjRef& o) {
  AppendNamed<CXBizDataTable>(tables_, o);
}
// Relationships are filed by name, which RelationshipsOf depends on to get from an XML node back
// to its object.
void CXBizDataSet::AppendList_relationship(const ObjRef& o) {
  AppendNamed<CXRelationShip>(relationships_, o);
}

// Turns selected XML nodes into the relationship objects already bound under the same names, in
// the order of the nodes. No nodes gives null, not an empty collection, so callers have to test
// for it.
CollectionRef CXBizDataSet::RelationshipsOf(const std::vector<XmlNodeRef>& nodes) {
  if (nodes.empty()) return nullptr;
  auto result = Collection::New();
  // The reference outlives the temporary pointer because relationships_ still holds the
  // collection.
  auto& all = *get_RelationshipList();
  for (const auto& node : nodes) {
    // Tested apart from the value, since getAttribute answers the same empty string for a missing
    // name and for an empty one.
    if (!node->hasAttribute(u"name"))
      throw AutomationError(ErrorKind::ObjectNotSet, u"The selected node has no name attribute");
    Bstr name = node->getAttribute(u"name");
    // The result shares the object with the full list and uses the same key, so it can be searched
    // by name in the same way.
    result->Add(all.Item(name), name);
  }
  return result;
}

// The query is evaluated from this data set's element, while a path that starts with "//" searches
// from the document root. The nodes it selects must carry a name attribute.
CollectionRef CXBizDataSet::FindRelationshipsByXPath(Bstr& xpath) {
  if (!xmlElement_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The data set was not bound from a document");
  return RelationshipsOf(xmlElement_->selectNodes(xpath));
}

CollectionRef CXBizDataSet::FindRelationshipsByParentTbl(Bstr& tblName) {
  // //relationship[parent="tblName"], with the name compared as a value rather than pasted
  // into the query text.
  if (!xmlElement_)
    throw AutomationError(ErrorKind::ObjectNotSet, u"The data set was not bound from a document");
  std::vector<XmlNodeRef> matches;
  // Candidates come from the whole document, as "//" would give them, and are then looked up among
  // this data set's own relationships.
  for (const auto& rel : xmlElement_->descendantsOfDocumentNamed(u"relationship")) {
    for (const auto& child : rel->childElements()) {
      if (child->get_nodeName() == u"parent" && child->get_text() == tblName) {
        matches.push_back(rel);
        // One matching parent is enough. Without the break, a relationship with two equal parent
        // elements would be listed twice and added under the same key twice.
        break;
      }
    }
  }
  return RelationshipsOf(matches);
}

// ---- CXBizDataTable ---------------------------------------------------------------------

namespace {

// Built out of line: Info() is on the path of every late-bound call.
[[gnu::noinline]] ClassInfo MakeBizDataTableInfo() {
  // Both flags have separate names for writing and reading: isRequired takes text and
  // IsRequiredFlag answers a Boolean, and isMainTable pairs with MainTableFlag in the same way.
  return ClassBuilder<CXBizDataTable>(u"CXBizDataTable", u"Morvane.CXBizDataTable",
                                      u"{F09CD577-6643-4AC9-BFC1-C328C1FD52C2}",
                                      u"{6C79C8B5-CD74-4F19-B6D7-8E9FEEEC44D2}")
      TEXT_MEMBER(CXBizDataTable, xmlCustomParentXPath, 0x6803000A)
          .Get(u"IsRequiredFlag", 0x68030009,
               [](CXBizDataTable& o) { return BoolVariant(o.get_IsRequiredFlag()); })
          .Let(u"isRequired", 0x68030008,
               [](CXBizDataTable& o, Variant& v) { o.put_isRequired(TextArg(v)); })
              OBJECT_MEMBER(CXBizDataTable, tag, 0x68030007)
                  TEXT_MEMBER(CXBizDataTable, name, 0x68030006)
                      TEXT_MEMBER(CXBizDataTable, caption, 0x68030005)
                          TEXT_MEMBER(CXBizDataTable, getterType, 0x68030004)
                              TEXT_MEMBER(CXBizDataTable, xmlName, 0x68030003)
                                  APPEND_MEMBER(CXBizDataTable, AppendList_Column, 0x6003000B)
          .Get(u"ColumnList", 0x68030002,
               [](CXBizDataTable& o) { return Variant(o.get_ColumnList()); })
          .Let(u"isMainTable", 0x68030001,
               [](CXBizDataTable& o, Variant& v) { o.put_isMainTable(TextArg(v)); })
          .Get(u"MainTableFlag", 0x68030000,
               [](CXBizDataTable& o) { return BoolVariant(o.get_MainTableFlag()); })
          .Build();
}

}  // namespace

const ClassInfo& CXBizDataTable::Info() {
  // The builder runs on the first call only; later calls answer the same object, so a reference to
  // it stays good.
  static const ClassInfo info = MakeBizDataTableInfo();
  return info;
}

void CXBizDataTable::put_isRequired(const Bstr& text) { isRequired_ = Flag(text); }
void CXBizDataTable::put_isMainTable(const Bstr& text) { isMainTable_ = Flag(text); }
CollectionRef CXBizDataTable::get_ColumnList() { return Lazy(columns_); }
std::shared_ptr<CXColumn> CXBizDataTable::Column(const Bstr& name) {
  return Lazy(columns_)->ItemAs<CXColumn>(name);
}

// Does what AppendNamed does and also numbers the column by its place in the table, counting from
// 0: the third column appended gets 2.
void CXBizDataTable::AppendList_Column(const ObjRef& o) {
  auto column = ObjectAs<CXColumn>(o);
  if (!column) throw AutomationError(o ? ErrorKind::TypeMismatch : ErrorKind::ObjectNotSet);
  int32_t count = Lazy(columns_)->Count();
  // The index is stored in 16 bits, so 32767 is the last one that fits. A count of 32767 still
  // passes; 32768 raises before the column is changed or added.
  if (count > 32767) throw AutomationError(ErrorKind::Overflow);
  // Replaces whatever SortIndex the column had, including one bound from an attribute, because
  // attributes are bound before the column is appended.
  column->put_SortIndex(int16_t(count));
  // columns_ can be used directly here, since the Lazy call above has created it.
  columns_->Add(Variant(o), column->get_name());
}

// ---- CXColumn ---------------------------------------------------------------------------

namespace {

// Built out of line: Info() is on the path of every late-bound call.
[[gnu::noinline]] ClassInfo MakeColumnInfo() {
  // The three exportMethod properties are write-only for late-bound callers; their values take
  // effect through GetExportFieldValue.
  return ClassBuilder<CXColumn>(u"CXColumn", u"Morvane.CXColumn",
                                u"{82ACC2BB-243A-4FF6-A6E5-6942593B9250}",
                                u"{E35471EC-1911-4F9E-A95C-AEC325746742}")
      FLAG_MEMBER(CXColumn, xmlRequired, 0x68030014, isXmlRequired, 0x68030013)
          .Let(u"exportMethodName", 0x68030012,
               [](CXColumn& o, Variant& v) { o.put_exportMethodName(TextArg(v)); })
          .Let(u"exportMethodWhenList", 0x68030011,
               [](CXColumn& o, Variant& v) { o.put_exportMethodWhenList(TextArg(v)); })
          .Let(u"exportMethodArg", 0x68030010,
               [](CXColumn& o, Variant& v) { o.put_exportMethodArg(TextArg(v)); })
              FLAG_MEMBER(CXColumn, autoEntityNo, 0x6803000F, IsAutoEntityNo, 0x6803000E)
                  TEXT_MEMBER(CXColumn, dbField, 0x6803000D)
                      TEXT_MEMBER(CXColumn, xmlName, 0x6803000C)
          .Get(u"CXBizDataSetList", 0x6803000B,
               [](CXColumn& o) { return Variant(o.get_CXBizDataSetList()); })
          .Set(u"CXBizDataSetList", 0x6803000B,
               [](CXColumn& o, Variant& v) {
                 // The property is typed, so the value is converted to CXBizDataSetList before it
                 // is stored.
                 o.putref_CXBizDataSetList(v.ToObjectOf<CXBizDataSetList>());
               }) TEXT_MEMBER(CXColumn, name, 0x6803000A) TEXT_MEMBER(CXColumn, caption, 0x68030009)
              TEXT_MEMBER(CXColumn, relationship, 0x68030008)
                  TEXT_MEMBER(CXColumn, side, 0x68030007)
          .Get(u"SortIndex", 0x68030006, [](CXColumn& o) { return Variant::I2(o.get_SortIndex()); })
          .Let(u"SortIndex", 0x68030006,
               [](CXColumn& o, Variant& v) { o.put_SortIndex(v.ToInteger()); })
              XML_ELEMENT_MEMBER(CXColumn, 0x68030005)
          .Method(u"GetExportFieldValue", 0x60030017, 2,
                  [](CXColumn& o, Args& a) {
                    BstrArg when(a[0]);
                    BstrArg value(a[1]);
                    return Variant(o.GetExportFieldValue(when, value));
                  }) TEXT_MEMBER(CXColumn, dataType, 0x68030004)
              FLAG_MEMBER(CXColumn, nillable, 0x68030003, IsNillable, 0x68030002)
                  TEXT_MEMBER(CXColumn, dataCheckScript, 0x68030001)
                      TEXT_MEMBER(CXColumn, dataCheckScriptDesp, 0x68030000)
          .Build();
}

}  // namespace

const ClassInfo& CXColumn::Info() {
  static const ClassInfo info = MakeColumnInfo();
  return info;
}

void CXColumn::put_xmlRequired(const Bstr& text) { xmlRequired_ = Flag(text); }
void CXColumn::put_autoEntityNo(const Bstr& text) { autoEntityNo_ = Flag(text); }
void CXColumn::put_nillable(const Bstr& text) { nillable_ = Flag(text); }
// The type name is stored with its case folded, so code that compares it must use the folded form
// too.
void CXColumn::put_dataType(const Bstr& v) { dataType_ = FoldCase(v); }

// A column that was given no list creates an empty one on first request and keeps it, so callers
// get an object either way.
std::shared_ptr<CXBizDataSetList> CXColumn::get_CXBizDataSetList() {
  if (!dataSetList_) dataSetList_ = std::make_shared<CXBizDataSetList>();
  return dataSetList_;
}

// Passes a field value through the export method named in the configuration, or answers it
// unchanged when no method is named or the method does not apply to exportWhen.
Bstr CXColumn::GetExportFieldValue(Bstr& exportWhen, Bstr& fldValue) {
  if (exportMethodName_.empty()) return fldValue;
  // An empty list means the method applies in all cases. Otherwise this is a plain substring
  // search: with the list "add,edit", an exportWhen of "edit" matches, "delete" does not, and an
  // empty one matches as well.
  if (!exportMethodWhenList_.empty() && exportMethodWhenList_.find(exportWhen) == Bstr::npos)
    return fldValue;
  // The export method receives the value, the configured argument and this column, in that order,
  // so its signature has to take all three.
  Args args{Variant(fldValue), Variant(exportMethodArg_), Variant(self())};
  // The method is found by name at run time and nothing here catches a failure, so a wrong name in
  // the configuration surfaces when a value is exported, not when the file is loaded.
  Variant r = CallByName(GetExportFieldFunctions(), exportMethodName_, CallKind::Method, args);
  return r.ToBstr();
}

// ---- CXRelationShip / CXKey -------------------------------------------------------------

const ClassInfo& CXRelationShip::Info() {
  static const ClassInfo info =
      ClassBuilder<CXRelationShip>(
          u"CXRelationShip", u"Morvane.CXRelationShip", u"{5AD52AAA-F1AD-4EE3-A2D7-7D45D752A8E8}",
          u"{D3FCD6AB-3C56-4489-9B19-E5241522D1FB}") TEXT_MEMBER(CXRelationShip, name, 0x68030004)
          TEXT_MEMBER(CXRelationShip, linkType, 0x68030003)
              TEXT_MEMBER(CXRelationShip, parent, 0x68030002)
                  TEXT_MEMBER(CXRelationShip, child, 0x68030001)
                      APPEND_MEMBER(CXRelationShip, AppendList_key, 0x60030005)
                          .Get(u"KeyList", 0x68030000,
                               [](CXRelationShip& o) { return Variant(o.get_KeyList()); })
                          .Build();
  return info;
}

// Keys have no name to be filed under, so they are added without one and stay in the order they
// arrive. Null and wrong classes raise the same errors as in AppendNamed.
void CXRelationShip::AppendList_key(const ObjRef& o) {
  if (!std::dynamic_pointer_cast<CXKey>(o))
    throw AutomationError(o ? ErrorKind::TypeMismatch : ErrorKind::ObjectNotSet);
  Lazy(keys_)->Add(Variant(o));
}
CollectionRef CXRelationShip::get_KeyList() { return Lazy(keys_); }

const ClassInfo& CXKey::Info() {
  // Just these two text members are declared, so the ParentCfg and XmlElement assignments that the
  // binder tries on each new object fail here and are ignored.
  static const ClassInfo info =
      ClassBuilder<CXKey>(u"CXKey", u"Morvane.CXKey", u"{B9BC7DFD-0DAB-4FDB-B1C1-2F25BD117DF2}",
                          u"{15C8828E-097F-4441-B8F2-6A83BA6A919B}")
          TEXT_MEMBER(CXKey, parent, 0x68030001) TEXT_MEMBER(CXKey, child, 0x68030000)
              .Build();
  return info;
}

namespace {
AutoRegister<CXBizDataSetList> r1;
AutoRegister<CXBizDataSet> r2;
AutoRegister<CXBizDataTable> r3;
AutoRegister<CXColumn> r4;
AutoRegister<CXRelationShip> r5;
AutoRegister<CXKey> r6;
}  // namespace

}  // namespace morvane
