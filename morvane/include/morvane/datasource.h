// The data-source configuration model: per data set the getters of its tables, per table the
// cursor configurations of the reader kinds, per SQL cursor configuration its statements, its
// stored-procedure parameters and the provider that asks the user for their values.  Every
// class is creatable by ProgID "Morvane." + class name; the binder builds the tree.
#pragma once
#include <memory>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include "scripting/dictionary.h"

namespace morvane {

class XmlNode;
class CXDataSetGetter;
class CXDataTableGetter;
class CXTblCursorCfg;
class CXSql;
class CXSqlParam;

class MORVANE_API CXDataSetGetterList : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  CollectionRef get_DataSetGetterList();
  void AppendList_DataSetGetter(const ObjRef& dataSetGetter);

 private:
  CollectionRef list_;
};

class MORVANE_API CXDataSetGetter : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  const Bstr& get_name() const { return name_; }
  void put_name(const Bstr& v) { name_ = v; }
  // Table name (letter case significant) -> CXDataTableGetter.
  scripting::DictionaryRef get_DataTableGetterList();
  // Nothing when no getter has the table name; KeyNotFound when the getter has no
  // configuration of that kind (kinds compared without regard to case).
  std::shared_ptr<CXTblCursorCfg> GetTblCursorCfg(const Bstr& tblName, const Bstr& cursorCfgType);
  void AppendList_DataTableGetter(const ObjRef& obj);

 private:
  Bstr name_;
  scripting::DictionaryRef tables_;
};

class MORVANE_API CXDataTableGetter : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  const Bstr& get_name() const { return name_; }
  void put_name(const Bstr& v) { name_ = v; }
  std::shared_ptr<CXDataSetGetter> get_ParentCfg() const { return parent_.lock(); }
  void putref_ParentCfg(const ObjRef& parent);
  void AppendList_TblCursorCfg(const ObjRef& obj);
  CollectionRef get_TblCursorCfgList();

 private:
  Bstr name_;
  std::weak_ptr<CXDataSetGetter> parent_;
  CollectionRef list_;
};

class MORVANE_API CXTblCursorCfg : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void putref_XmlElement(const ObjRef& element);
  const Bstr& get_name() const { return name_; }
  void put_name(const Bstr& v) { name_ = v; }
  std::shared_ptr<CXDataTableGetter> get_ParentCfg() const { return parent_.lock(); }
  void putref_ParentCfg(const ObjRef& parent);
  void AppendList_Sql(const ObjRef& obj);
  CollectionRef get_SqlList();
  CollectionRef get_SqlParamList();
  VBool get_IsHaveSqlParam();
  const std::shared_ptr<IInputSqlParam>& get_guiInputSqlParam() const { return provider_; }
  void putref_guiInputSqlParam(const ObjRef& provider);
  void AppendList_SqlParam(const ObjRef& obj);

 private:
  Bstr name_;
  std::shared_ptr<XmlNode> element_;
  std::weak_ptr<CXDataTableGetter> parent_;
  CollectionRef sql_;
  CollectionRef params_;
  std::shared_ptr<IInputSqlParam> provider_;
};

class MORVANE_API CXSql : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  const Bstr& get_runtime() const { return runtime_; }
  void put_runtime(const Bstr& v) { runtime_ = v; }
  const Bstr& get_name() const { return name_; }
  void put_name(const Bstr& v) { name_ = v; }
  void put_Text(const Bstr& v) { text_ = v; }
  const Bstr& get_SqlCmd() const { return text_; }

 private:
  Bstr runtime_ = u"read";
  Bstr name_;
  Bstr text_;
};

class MORVANE_API CXSqlParam : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
#define MORVANE_PARAM_TEXT(nm)                   \
  const Bstr& get_##nm() const { return nm##_; } \
  void put_##nm(const Bstr& v) { nm##_ = v; }
  MORVANE_PARAM_TEXT(name)
  MORVANE_PARAM_TEXT(valueType)
  MORVANE_PARAM_TEXT(defaultValue)
  MORVANE_PARAM_TEXT(caption)
#undef MORVANE_PARAM_TEXT

 private:
  Bstr name_, valueType_, defaultValue_, caption_;
};

}  // namespace morvane
