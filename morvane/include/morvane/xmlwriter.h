// The writer family "XML": records the host writes become an interface document, root
// "zninterface", saved in GB2312 through the indented serializer, one file per output (split
// mode starts a numbered file per main record group).
#pragma once
#include <memory>
#include <unordered_map>
#include <vector>

#include <win/windows.h>

#include "automation/automation.h"
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>
#include "scripting/dictionary.h"

struct IXMLDOMNode;
struct IXMLDOMDocument2;

namespace morvane {

class CXBizDataSet;
class CXBizDataSetList;
class CXBizDataTable;
class CTblWriter_XML;
class XmlNode;

class MORVANE_API CWriterFactory_XML : public IWriterFactory {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(Bstr& outDir, std::shared_ptr<CXBizDataSetList>& dataCfg);
  const Bstr& get_outDir() const { return outDir_; }
  void put_outDir(const Bstr& v) { outDir_ = v; }

  Bstr get_name() override;
  std::shared_ptr<IDataSetWriter> CreateDataSetWriter(Bstr& dataSetName) override;

 private:
  Bstr outDir_;
  std::shared_ptr<CXBizDataSetList> dataCfg_;
};

class MORVANE_API CDataSetWriter_XML : public IDataSetWriter {
 public:
  CDataSetWriter_XML();
  ~CDataSetWriter_XML() override;
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  void Init(std::shared_ptr<CXBizDataSet>& config, Bstr& filePath);
  const Bstr& get_OutFilePath() const { return basePath_; }
  void put_OutFilePath(const Bstr& v) { basePath_ = v; }
  // An element named after the table's xmlName; with a parent it is appended there, followed
  // by an empty "body" element.
  std::shared_ptr<XmlNode> CreateXNode_WithBodyNode(std::shared_ptr<CXBizDataTable>& tblConfig,
                                                    std::shared_ptr<XmlNode>& parentNode);

  // Events BeforeOutSave(writer, dataSetName, path) and AfterOutSave(dataSetName, path).
  automation::EventSource& events() { return events_; }

  void StartWriter() override;
  void EndWriter() override;
  std::shared_ptr<ITableWriter> GetTableWriter(Bstr& tblName) override;
  void AddNewOutWhenSplit() override;
  void CancelOutput() override;

  int16_t splitCounter() const { return splitCounter_; }
  // Used by the table writers.
  win::ComPtr<IXMLDOMNode> NewRecordNode(const std::shared_ptr<CXBizDataTable>& table);
  IXMLDOMDocument2* document();

 private:
  void BeginOutput();
  void FinishOutput();
  Bstr OutputPath() const;
  win::ComPtr<IXMLDOMNode> CreateTableNode(const std::shared_ptr<CXBizDataTable>& table,
                                           IXMLDOMNode* parent);

  std::shared_ptr<CXBizDataSet> config_;
  Bstr basePath_;
  IXMLDOMDocument2* document_ = nullptr;
  scripting::DictionaryRef tableWriters_;
  std::unordered_map<Bstr, std::vector<win::ComPtr<IXMLDOMNode>>> records_;
  win::ComPtr<IXMLDOMNode> currentDataSetElement_;
  bool cancelled_ = false;
  int16_t splitCounter_ = 0;
  automation::EventSource events_;
};

class MORVANE_API CTblWriter_XML : public ITableWriter {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void Init(const std::shared_ptr<CDataSetWriter_XML>& dataSetWriter,
            const std::shared_ptr<CXBizDataTable>& tblCfg, IXMLDOMDocument2* xdc);

  VBool MoveNext() override;
  void SetFieldValue(Bstr& fieldName, Bstr& value) override;
  void EndWriter() override;
  void StartWriter() override;

 private:
  std::shared_ptr<CDataSetWriter_XML> Writer() const;
  // Per field name as the host passes it: the column's caption and its element name.
  struct FieldInfo {
    Bstr caption;
    win::Bstr elementName;
    HRESULT nameCheck = S_OK;  // what creating an element of that name gives
  };
  const FieldInfo& Field(const Bstr& fieldName);
  std::unordered_map<Bstr, FieldInfo> fields_;
  std::weak_ptr<CDataSetWriter_XML> writer_;  // the data-set writer owns its table writers
  std::shared_ptr<CXBizDataTable> table_;
  win::ComPtr<IXMLDOMDocument2> document_;
  win::ComPtr<IXMLDOMNode> record_;
};

}  // namespace morvane
