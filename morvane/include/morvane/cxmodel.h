// The data-set configuration model: a list of business data sets, each with its tables, their
// columns, and the relationships between tables with their key pairs.  Every class is
// creatable by ProgID "Morvane." + class name.
//
// Conventions: a text property has get_X / put_X and starts as ""; a flag is written as text
// (put_X stores IsTrueText(text)) and read as a Boolean through another name; lists are keyed
// collections created on first use; AppendList_ methods accept any object and raise
// TypeMismatch for the wrong class, DuplicateKey for a name already present; xmlName falls back
// to name when empty.
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>

namespace morvane {

class XmlNode;
using XmlNodeRef = std::shared_ptr<XmlNode>;

#define MORVANE_TEXT_PROPERTY(nm)                \
 public:                                         \
  const Bstr& get_##nm() const { return nm##_; } \
  void put_##nm(const Bstr& v) { nm##_ = v; }    \
                                                 \
 private:                                        \
  Bstr nm##_;

class CXBizDataSet;
class CXBizDataTable;
class CXColumn;
class CXRelationShip;
class CXKey;

class MORVANE_API CXBizDataSetList : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  CollectionRef get_BizDataSetList();
  void AppendList_bizDataSet(const ObjRef& bizDataSet);
  const ObjRef& get_tag() const { return tag_; }
  void putref_tag(const ObjRef& v) { tag_ = v; }
  // The data set of that name (KeyNotFound when missing).
  std::shared_ptr<CXBizDataSet> DataSet(const Bstr& name);

 private:
  CollectionRef list_;
  ObjRef tag_;
};

class MORVANE_API CXBizDataSet : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  void put_showInKRV(const Bstr& text);
  VBool get_IsShowInKRV() const { return showInKRV_; }
  void put_haveRootElement(const Bstr& text);
  VBool get_IsHaveRootElement() const { return haveRootElement_; }
  void put_splitMainTblRecord(const Bstr& text);
  VBool get_IsSplitMainTblRecord() const { return splitMainTblRecord_; }
  Bstr get_xmlName() const { return xmlName_.empty() ? name_ : xmlName_; }
  void put_xmlName(const Bstr& v) { xmlName_ = v; }
  const XmlNodeRef& get_XmlElement() const { return xmlElement_; }
  void putref_XmlElement(XmlNodeRef v) { xmlElement_ = std::move(v); }
  const ObjRef& get_tag() const { return tag_; }
  void putref_tag(const ObjRef& v) { tag_ = v; }

  CollectionRef get_BizDataTableList();
  CollectionRef get_RelationshipList();
  // The table of that name (KeyNotFound when missing).
  std::shared_ptr<CXBizDataTable> Table(const Bstr& name);

  // The relationships whose parent table is tblName: relationship elements anywhere in the
  // loaded document with a child element parent whose text equals tblName (compared as a
  // value).  nullptr when there are none.
  CollectionRef FindRelationshipsByParentTbl(Bstr& tblName);
  // The relationships named by the name attributes of the nodes the query selects with
  // XmlElement as context; nullptr when it selects nothing.
  CollectionRef FindRelationshipsByXPath(Bstr& xpath);
  void AppendList_bizDataTable(const ObjRef& bizDataTable);
  void AppendList_relationship(const ObjRef& relationship);

  MORVANE_TEXT_PROPERTY(xmlCreateTblNodeMethod)
  MORVANE_TEXT_PROPERTY(XmlCustomString)
  MORVANE_TEXT_PROPERTY(name)
  MORVANE_TEXT_PROPERTY(caption)

 private:
  CollectionRef RelationshipsOf(const std::vector<XmlNodeRef>& nodes);
  VBool showInKRV_ = automation::VFalse;
  VBool haveRootElement_ = automation::VTrue;
  VBool splitMainTblRecord_ = automation::VFalse;
  Bstr xmlName_;
  XmlNodeRef xmlElement_;
  ObjRef tag_;
  CollectionRef tables_;
  CollectionRef relationships_;
};

class MORVANE_API CXBizDataTable : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  VBool get_IsRequiredFlag() const {
    return (isMainTable_ || isRequired_) ? automation::VTrue : automation::VFalse;
  }
  void put_isRequired(const Bstr& text);
  VBool get_isRequired() const { return isRequired_; }
  void put_isMainTable(const Bstr& text);
  VBool get_MainTableFlag() const { return isMainTable_; }
  const ObjRef& get_tag() const { return tag_; }
  void putref_tag(const ObjRef& v) { tag_ = v; }
  Bstr get_xmlName() const { return xmlName_.empty() ? name_ : xmlName_; }
  void put_xmlName(const Bstr& v) { xmlName_ = v; }
  // Sets the column's SortIndex to the number of columns present, then adds it by name.
  void AppendList_Column(const ObjRef& column);
  CollectionRef get_ColumnList();
  // The column of that name (KeyNotFound when missing).
  std::shared_ptr<CXColumn> Column(const Bstr& name);

  MORVANE_TEXT_PROPERTY(xmlCustomParentXPath)
  MORVANE_TEXT_PROPERTY(name)
  MORVANE_TEXT_PROPERTY(caption)
  MORVANE_TEXT_PROPERTY(getterType)

 private:
  VBool isRequired_ = automation::VFalse;
  VBool isMainTable_ = automation::VFalse;
  Bstr xmlName_;
  ObjRef tag_;
  CollectionRef columns_;
};

class MORVANE_API CXColumn : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  void put_xmlRequired(const Bstr& text);
  VBool get_isXmlRequired() const { return xmlRequired_; }
  void put_autoEntityNo(const Bstr& text);
  VBool get_IsAutoEntityNo() const { return autoEntityNo_; }
  void put_nillable(const Bstr& text);
  VBool get_IsNillable() const { return nillable_; }
  Bstr get_xmlName() const { return xmlName_.empty() ? name_ : xmlName_; }
  void put_xmlName(const Bstr& v) { xmlName_ = v; }
  // Stored lower-cased.
  void put_dataType(const Bstr& v);
  const Bstr& get_dataType() const { return dataType_; }
  int16_t get_SortIndex() const { return sortIndex_; }
  void put_SortIndex(int16_t v) { sortIndex_ = v; }
  const XmlNodeRef& get_XmlElement() const { return xmlElement_; }
  void putref_XmlElement(XmlNodeRef v) { xmlElement_ = std::move(v); }
  // A data configuration owned by the column, created empty on first read.
  std::shared_ptr<CXBizDataSetList> get_CXBizDataSetList();
  void putref_CXBizDataSetList(const std::shared_ptr<CXBizDataSetList>& v) { dataSetList_ = v; }

  // The value to export at the moment exportWhen: fldValue unless exportMethodName names a
  // function of CExt_ExportField that applies (exportMethodWhenList empty or containing
  // exportWhen as a substring); then that function's result.  Errors of the call are raised.
  Bstr GetExportFieldValue(Bstr& exportWhen, Bstr& fldValue);

  MORVANE_TEXT_PROPERTY(exportMethodName)
  MORVANE_TEXT_PROPERTY(exportMethodWhenList)
  MORVANE_TEXT_PROPERTY(exportMethodArg)
  MORVANE_TEXT_PROPERTY(dbField)
  MORVANE_TEXT_PROPERTY(name)
  MORVANE_TEXT_PROPERTY(caption)
  MORVANE_TEXT_PROPERTY(relationship)
  MORVANE_TEXT_PROPERTY(side)
  MORVANE_TEXT_PROPERTY(dataCheckScript)
  MORVANE_TEXT_PROPERTY(dataCheckScriptDesp)

 private:
  VBool xmlRequired_ = automation::VFalse;
  VBool autoEntityNo_ = automation::VFalse;
  VBool nillable_ = automation::VTrue;
  Bstr xmlName_;
  Bstr dataType_;
  int16_t sortIndex_ = 0;
  XmlNodeRef xmlElement_;
  std::shared_ptr<CXBizDataSetList> dataSetList_;
};

class MORVANE_API CXRelationShip : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  // Appends without a key: every key pair stays, in configuration order.
  void AppendList_key(const ObjRef& key);
  CollectionRef get_KeyList();

  MORVANE_TEXT_PROPERTY(name)
  MORVANE_TEXT_PROPERTY(linkType)
  MORVANE_TEXT_PROPERTY(parent)
  MORVANE_TEXT_PROPERTY(child)

 private:
  CollectionRef keys_;
};

class MORVANE_API CXKey : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  MORVANE_TEXT_PROPERTY(parent)
  MORVANE_TEXT_PROPERTY(child)
};

}  // namespace morvane
