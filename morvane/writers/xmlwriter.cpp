/*
 * Collects records as XML elements and saves them as one file per output. BeginOutput loads a
 * skeleton document, table writers ask NewRecordNode for an element per record and append a child
 * element per field, and FinishOutput moves the records worth keeping into the document and saves
 * it. Until then the record elements wait in records_, outside the document tree, grouped by table
 * name. StartWriter has to run before records are added, and AddNewOutWhenSplit finishes one
 * output and begins the next with the same document object.
 */
#include <morvane/xmlwriter.h>

#include <msxml/msxml.h>

#include <string>

#include "common/mcommon.h"
#include "common/mxmlfunc.h"
#include <morvane/xmlnode.h>
#include <morvane/cxmodel.h>

namespace morvane {

using namespace automation;
using win::ComPtr;

namespace {

// Stricter than FAILED: S_FALSE, which MSXML uses for "nothing done or found", raises too. It is a
// success code and cannot serve as an error, so it is raised as E_FAIL, while a code such as
// E_OUTOFMEMORY is passed on unchanged.
void Check(HRESULT hr, const char16_t* what) {
  if (hr != S_OK)
    throw AutomationError::FromHResult(FAILED(hr) ? hr : E_FAIL, Bstr(what) + u" failed",
                                       u"CDataSetWriter_XML");
}

// Creates an element that belongs to doc but has no parent yet; it reaches the file only if it is
// appended somewhere. MSXML refuses a malformed name, and the error raised quotes that name.
ComPtr<IXMLDOMNode> CreateElement(IXMLDOMDocument* doc, const Bstr& name) {
  ComPtr<IXMLDOMElement> e;
  win::Bstr n(name);
  HRESULT hr = doc->createElement(n, e.Out());
  if (hr != S_OK || !e)
    throw AutomationError::FromHResult(FAILED(hr) ? hr : E_FAIL,
                                       u"\"" + name + u"\" is not a valid element name",
                                       u"CDataSetWriter_XML");
  // Takes a reference of its own, since e releases its reference on return.
  return ComPtr<IXMLDOMNode>::Retain(e.Get());
}

void Append(IXMLDOMNode* parent, IXMLDOMNode* child) {
  ComPtr<IXMLDOMNode> out;
  Check(parent->appendChild(child, out.Out()), u"appendChild");
}

// A step to a first child or next sibling: false at the end; a failure of the DOM library
// (running out of memory) raises, so that no record is taken for empty and dropped.
bool Moved(HRESULT hr, const ComPtr<IXMLDOMNode>& to, const char16_t* what) {
  if (FAILED(hr)) Check(hr, what);
  return hr == S_OK && to;
}

// A read that the walk cannot go on without: a failure raises.
void Read(HRESULT hr, const char16_t* what) {
  if (FAILED(hr)) Check(hr, what);
}

// Stops at two because FinishOutput only asks whether there are at least two children. A record
// with 40 fields costs one firstChild and one nextSibling call.
int32_t ChildCount(IXMLDOMNode* n) {
  int32_t count = 0;
  ComPtr<IXMLDOMNode> c;
  if (!Moved(n->get_firstChild(c.Out()), c, u"firstChild")) return 0;
  while (c && count < 2) {
    ++count;
    if (count == 2) break;
    ComPtr<IXMLDOMNode> next;
    if (!Moved(c->get_nextSibling(next.Out()), next, u"nextSibling")) break;
    c = next;
  }
  return count;  // 0, 1 or 2 (two or more)
}

// The first child element of n named name.
ComPtr<IXMLDOMNode> FirstChildElementNamed(IXMLDOMNode* n, const Bstr& name) {
  ComPtr<IXMLDOMNode> c;
  if (!Moved(n->get_firstChild(c.Out()), c, u"firstChild")) return nullptr;
  while (c) {
    DOMNodeType t = NODE_INVALID;
    Read(c->get_nodeType(&t), u"nodeType");
    // Text and comment nodes are passed over; only elements are compared by name.
    if (t == NODE_ELEMENT) {
      win::Bstr nm;
      Read(c->get_nodeName(nm.Out()), u"nodeName");
      if (nm.View() == name) return c;
    }
    ComPtr<IXMLDOMNode> next;
    if (!Moved(c->get_nextSibling(next.Out()), next, u"nextSibling")) break;
    c = next;
  }
  return nullptr;
}

// Prepares text for an attribute value in double quotes, which is why the apostrophe and the
// greater-than sign may stay. Each character is looked at once, so the ampersand of a replacement
// is not escaped again.
Bstr EscapeAttribute(const Bstr& s) {
  Bstr out;
  for (char16_t c : s) {
    if (c == u'&')
      out += u"&amp;";
    else if (c == u'<')
      out += u"&lt;";
    else if (c == u'"')
      out += u"&quot;";
    else
      out.push_back(c);
  }
  return out;
}

// Unpacks the table list into typed pointers in configuration order, so that FinishOutput can run
// nested loops over it.
std::vector<std::shared_ptr<CXBizDataTable>> Tables(const std::shared_ptr<CXBizDataSet>& ds) {
  std::vector<std::shared_ptr<CXBizDataTable>> out;
  for (auto& e : *ds->get_BizDataTableList()) out.push_back(e.item.ToObjectOf<CXBizDataTable>());
  return out;
}

}  // namespace

// ---- CWriterFactory_XML -------------------------------------------------------------------

const ClassInfo& CWriterFactory_XML::Info() {
  static const ClassInfo info =
      ClassBuilder<CWriterFactory_XML>(u"CWriterFactory_XML", u"Morvane.CWriterFactory_XML",
                                       u"{3AAEF9B6-24A4-429E-BAF2-2CBB9B087079}",
                                       u"{DD37E7EC-4240-4874-969D-EE680B5858D3}")
          .Method(u"Init", 0x60030002, 2,
                  [](CWriterFactory_XML& f, Args& a) {
                    BstrArg dir(a[0]);
                    auto cfg = a[1].ToObjectOf<CXBizDataSetList>();
                    f.Init(dir, cfg);
                    return Variant();
                  })
          .Get(u"outDir", 0x68030001, [](CWriterFactory_XML& f) { return Variant(f.get_outDir()); })
          .Let(u"outDir", 0x68030001,
               [](CWriterFactory_XML& f, Variant& v) { f.put_outDir(v.ToBstr()); })
          .Build();
  return info;
}

void CWriterFactory_XML::Init(Bstr& outDir, std::shared_ptr<CXBizDataSetList>& dataCfg) {
  automation::RaiseOutOfMemory([&] { outDir_ = outDir; });
  dataCfg_ = dataCfg;
}

Bstr CWriterFactory_XML::get_name() { return u"XML"; }

std::shared_ptr<IDataSetWriter> CWriterFactory_XML::CreateDataSetWriter(Bstr& dataSetName) {
  return automation::RaiseOutOfMemory([&]() -> std::shared_ptr<IDataSetWriter> {
    if (!dataCfg_)
      throw AutomationError(ErrorKind::ObjectNotSet,
                            u"The writer factory has no data configuration");
    auto ds = dataCfg_->DataSet(dataSetName);
    auto w = std::make_shared<CDataSetWriter_XML>();
    // This is the base path: the first output uses it as it stands, and later split outputs derive
    // numbered names from it.
    Bstr path = OutputPath(outDir_, dataSetName, u".xml");
    w->Init(ds, path);
    return w;
  });
}

// ---- CDataSetWriter_XML -------------------------------------------------------------------

const ClassInfo& CDataSetWriter_XML::Info() {
  static const ClassInfo info =
      ClassBuilder<CDataSetWriter_XML>(u"CDataSetWriter_XML", u"Morvane.CDataSetWriter_XML",
                                       u"{5281645D-5E2C-42CA-8AC7-6005A998BA8F}",
                                       u"{84B3A2CF-B853-4377-8D63-43B47E19E75D}")
          .Method(u"Init", 0x60030002, 2,
                  [](CDataSetWriter_XML& w, Args& a) {
                    auto cfg = a[0].ToObjectOf<CXBizDataSet>();
                    BstrArg path(a[1]);
                    w.Init(cfg, path);
                    return Variant();
                  })
          .Get(u"OutFilePath", 0x68030000,
               [](CDataSetWriter_XML& w) { return Variant(w.get_OutFilePath()); })
          .Let(u"OutFilePath", 0x68030000,
               [](CDataSetWriter_XML& w, Variant& v) { w.put_OutFilePath(v.ToBstr()); })
          .Method(u"CreateXNode_WithBodyNode", 0x6003000B, 2,
                  [](CDataSetWriter_XML& w, Args& a) {
                    auto tbl = a[0].ToObjectOf<CXBizDataTable>();
                    // An Empty argument means that there is no parent node.
                    std::shared_ptr<XmlNode> parent =
                        a[1].IsEmpty() ? nullptr : a[1].ToObjectOf<XmlNode>();
                    auto r = w.CreateXNode_WithBodyNode(tbl, parent);
                    return Variant(r);
                  })
          .Build();
  return info;
}

CDataSetWriter_XML::CDataSetWriter_XML() : tableWriters_(scripting::Dictionary::New()) {}

CDataSetWriter_XML::~CDataSetWriter_XML() {
  // The nodes are released before the document they belong to. document_ is a raw pointer, so its
  // reference has to be given back by hand.
  currentDataSetElement_ = nullptr;
  records_.clear();
  if (document_) document_->Release();
}

void CDataSetWriter_XML::Init(std::shared_ptr<CXBizDataSet>& config, Bstr& filePath) {
  config_ = config;
  basePath_ = filePath;
  splitCounter_ = 0;
}

// Creates the document on first use and returns the same one afterwards; a new output replaces its
// content, not the object. The pointer returned is borrowed, so a caller that keeps it must take
// its own reference, as CTblWriter_XML::Init does.
IXMLDOMDocument2* CDataSetWriter_XML::document() {
  if (!document_) {
    MsxmlRegisterClasses();
    Check(MsxmlCreateDocument(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document_)),
          u"Creating the document");
  }
  return document_;
}

// With a parent, the table's element and then an element named body are appended to it as
// siblings; without one, the table's element stays unattached and no body is made. Either way the
// table's element is returned. The parameters match what CreateTableNode passes, so the
// configuration can select this method by name.
std::shared_ptr<XmlNode> CDataSetWriter_XML::CreateXNode_WithBodyNode(
    std::shared_ptr<CXBizDataTable>& tblConfig, std::shared_ptr<XmlNode>& parentNode) {
  if (!tblConfig) throw AutomationError(ErrorKind::ObjectNotSet);
  auto el = CreateElement(document(), tblConfig->get_xmlName());
  if (parentNode) {
    Append(parentNode->get(), el.Get());
    auto body = CreateElement(document(), u"body");
    Append(parentNode->get(), body.Get());
  }
  return XmlNode::Wrap(el.Get());
}

void CDataSetWriter_XML::StartWriter() {
  automation::RaiseOutOfMemory([&] { BeginOutput(); });
}
void CDataSetWriter_XML::EndWriter() {
  automation::RaiseOutOfMemory([&] { FinishOutput(); });
}
void CDataSetWriter_XML::AddNewOutWhenSplit() {
  // FinishOutput advances the split counter after a successful save, which gives the output begun
  // next a path of its own.
  FinishOutput();
  BeginOutput();
}
void CDataSetWriter_XML::CancelOutput() { cancelled_ = true; }

std::shared_ptr<ITableWriter> CDataSetWriter_XML::GetTableWriter(Bstr& tblName) {
  return automation::RaiseOutOfMemory([&]() -> std::shared_ptr<ITableWriter> {
    // A table writer is made on first request and reused until BeginOutput empties the dictionary.
    // After a split, callers have to fetch it again.
    if (tableWriters_->Exists(tblName)) return tableWriters_->ItemAs<CTblWriter_XML>(tblName);
    if (!config_)
      throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no configuration");
    auto table = config_->Table(tblName);
    auto w = std::make_shared<CTblWriter_XML>();
    w->Init(selfAs<CDataSetWriter_XML>(), table, document());
    tableWriters_->Add(tblName, Variant(w));
    w->StartWriter();
    return w;
  });
}

void CDataSetWriter_XML::BeginOutput() {
  if (!config_) throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no configuration");
  tableWriters_->RemoveAll();
  // Each output starts without a data-set element: the one of the previous output belongs to
  // the document content that is replaced now.
  currentDataSetElement_ = nullptr;
  Bstr text = kGb2312Declaration;
  text += u"<zninterface roottag=\"" + EscapeAttribute(config_->get_xmlName()) +
          u"\" billtype=\"\" docid=\"\" receiver=\"q4\" sender=\"\" proc=\"\" codeexchanged=\"\" "
          u"exportneedexch=\"\" version=\"2.0\">";
  // Inserted as markup, without escaping, so it has to be well-formed content; otherwise loadXML
  // rejects the whole text and the document has no root.
  text += config_->get_XmlCustomString();
  text += u"</zninterface>";
  win::Bstr b(text);
  VARIANT_BOOL ok = VARIANT_FALSE;
  document()->loadXML(b, &ok);
  if (ok != VARIANT_TRUE) return;  // no root: finishing this output fails
  // The data-set element is made here only when there is no custom text. With custom text, that
  // text has to supply it: FinishOutput takes the root's first child as the parent, whatever its
  // name.
  if (config_->get_XmlCustomString().empty() && config_->get_IsHaveRootElement()) {
    ComPtr<IXMLDOMElement> root;
    Check(document_->get_documentElement(root.Out()), u"documentElement");
    auto el = CreateElement(document_, config_->get_xmlName());
    Append(root.Get(), el.Get());
  }
}

ComPtr<IXMLDOMNode> CDataSetWriter_XML::CreateTableNode(
    const std::shared_ptr<CXBizDataTable>& table, IXMLDOMNode* parent) {
  const Bstr& method = config_->get_xmlCreateTblNodeMethod();
  if (!method.empty()) {
    // The configured method is called by name on this writer with the table and the parent.
    // Attaching the node to the parent is left to that method, since nothing is appended on this
    // path.
    Args args{Variant(table), parent ? Variant(XmlNode::Wrap(parent)) : Variant(nullptr)};
    Variant r = Invoke(method, CallKind::Method, args);
    auto node = r.ToObjectOf<XmlNode>();
    if (!node) throw AutomationError(ErrorKind::ObjectNotSet, method + u" returned no node");
    // The wrapper in node goes out of scope on return, so the DOM node needs its own reference.
    return ComPtr<IXMLDOMNode>::Retain(node->get());
  }
  auto el = CreateElement(document(), table->get_xmlName());
  if (parent) Append(parent, el.Get());
  return el;
}

// Gives the element that receives the fields of a new record. Without splitting, each record is
// queued separately under its table. With splitting, a main-table record opens a new data-set
// element, which is queued, and detail records are placed inside the current one: main, detail,
// detail, main gives two queued elements, the first holding three records.
ComPtr<IXMLDOMNode> CDataSetWriter_XML::NewRecordNode(
    const std::shared_ptr<CXBizDataTable>& tableArg) {
  if (!config_) throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no configuration");
  auto table = config_->Table(tableArg->get_name());
  if (config_->get_IsSplitMainTblRecord()) {
    if (table->get_MainTableFlag()) {
      auto el = CreateElement(document(), config_->get_xmlName());
      records_[table->get_name()].push_back(el);
      // Detail records that follow go into this element, so a main record has to come first in
      // each output. Before that the pointer is null, and a detail element gets neither a parent
      // nor a place in the queue.
      currentDataSetElement_ = el;
    }
    return CreateTableNode(table, currentDataSetElement_.Get());
  }
  auto node = CreateTableNode(table, nullptr);
  records_[table->get_name()].push_back(node);
  return node;
}

// The first output keeps the base path. Later ones replace its last four characters, which are
// expected to be the extension: orders.xml with counter 2 becomes orders_2.xml. A base path of
// fewer than four characters is therefore refused, but only once a number is needed.
Bstr CDataSetWriter_XML::OutputPath() const {
  if (splitCounter_ == 0) return basePath_;
  if (basePath_.size() < 4)
    throw AutomationError(ErrorKind::InvalidCall, u"The output path \"" + basePath_ +
                                                      u"\" is too short to number a split output");
  return basePath_.substr(0, basePath_.size() - 4) + u"_" + Decimal(splitCounter_) + u".xml";
}

void CDataSetWriter_XML::FinishOutput() {
  if (!config_) throw AutomationError(ErrorKind::ObjectNotSet, u"The writer has no configuration");
  Bstr path = OutputPath();
  {
    Args args{Variant(self()), Variant(config_->get_name()), Variant(path)};
    events_.Raise(u"BeforeOutSave", args);
  }
  // Tested after the event, so a BeforeOutSave handler can still call CancelOutput. The queued
  // records are dropped, nothing is saved and the split counter stays where it is.
  if (cancelled_) {
    records_.clear();
    return;
  }
  ComPtr<IXMLDOMElement> root;
  if (!document_ || document_->get_documentElement(root.Out()) != S_OK || !root) {
    records_.clear();
    throw AutomationError::FromHResult(E_FAIL, u"The interface document has no root element",
                                       u"CDataSetWriter_XML");
  }
  auto parent = ComPtr<IXMLDOMNode>::Retain(root.Get());
  // Records go under the root's first child when a data-set element is configured, otherwise
  // directly under the root.
  if (config_->get_IsHaveRootElement()) {
    ComPtr<IXMLDOMNode> first;
    if (root->get_firstChild(first.Out()) != S_OK || !first) {
      records_.clear();
      throw AutomationError(ErrorKind::ObjectNotSet,
                            u"The interface document has no data-set element");
    }
    parent = first;
  }
  auto tables = Tables(config_);
  bool split = config_->get_IsSplitMainTblRecord() != 0;
  try {
    // Records are written table by table in configuration order, not in the order in which they
    // arrived.
    for (auto& table : tables) {
      auto it = records_.find(table->get_name());
      if (it == records_.end()) continue;
      ComPtr<IXMLDOMNode> target = parent;
      const Bstr& xpath = table->get_xmlCustomParentXPath();
      for (auto& node : it->second) {
        bool keep = false;
        // A record counts as filled only with at least two children, so one holding a single field
        // is left out. With splitting, the queued node is a whole data-set element and is kept if,
        // for some table, its first record passes that test: a main record with one field survives
        // next to a first detail record with three.
        if (!split) {
          keep = ChildCount(node.Get()) >= 2;
        } else {
          for (auto& t : tables) {
            auto first = FirstChildElementNamed(node.Get(), t->get_xmlName());
            if (first && ChildCount(first.Get()) >= 2) {
              keep = true;
              break;
            }
          }
        }
        if (!keep) continue;
        // The query runs for each kept record, after earlier ones have been attached, so a table
        // can be placed inside an element written by a table before it. If several nodes match,
        // the first one is used; if none does, the export fails.
        if (!xpath.empty()) {
          ComPtr<IXMLDOMNode> sel;
          win::Bstr q(xpath);
          HRESULT hr = parent->selectSingleNode(q, sel.Out());
          if (hr != S_OK || !sel)
            throw AutomationError::FromHResult(FAILED(hr) ? hr : E_FAIL,
                                               u"\"" + xpath + u"\" selects no node",
                                               u"CDataSetWriter_XML");
          target = sel;
        }
        Append(target.Get(), node.Get());
      }
    }
  } catch (...) {
    // Without this, records left in the queue by a failed export would turn up in the next output.
    records_.clear();
    throw;
  }
  records_.clear();
  // Worked out again because a BeforeOutSave handler receives the writer itself and may have
  // changed OutFilePath.
  path = OutputPath();
  // Made before the file is written: an export that fails leaves no file behind.
  Args after{Variant(config_->get_name()), Variant(path)};
  SaveIndentedXml(document_, path);
  events_.Raise(u"AfterOutSave", after);
  // 32767 is the largest signed 16-bit value. The test follows the save, so the output with that
  // number is still written and announced before the overflow is raised.
  if (splitCounter_ == 32767) throw AutomationError(ErrorKind::Overflow);
  ++splitCounter_;
}

// ---- CTblWriter_XML -----------------------------------------------------------------------

const ClassInfo& CTblWriter_XML::Info() {
  static const ClassInfo info =
      ClassBuilder<CTblWriter_XML>(u"CTblWriter_XML", u"Morvane.CTblWriter_XML",
                                   u"{0CA3B394-FFD9-4E8F-BC4D-182E8E92E2DE}",
                                   u"{9D3110AF-4F44-4F0F-85FF-B75F20BBE696}")
          .Build();
  return info;
}

void CTblWriter_XML::Init(const std::shared_ptr<CDataSetWriter_XML>& dataSetWriter,
                          const std::shared_ptr<CXBizDataTable>& tblCfg, IXMLDOMDocument2* xdc) {
  writer_ = dataSetWriter;
  table_ = tblCfg;
  document_ = ComPtr<IXMLDOMDocument2>::Retain(xdc);
}

std::shared_ptr<CDataSetWriter_XML> CTblWriter_XML::Writer() const {
  // The back reference is weak because the data-set writer's dictionary owns the table writers; a
  // strong one would form a cycle that keeps both alive.
  auto w = writer_.lock();
  if (!w) throw AutomationError(ErrorKind::ObjectNotSet, u"The data-set writer is gone");
  return w;
}

void CTblWriter_XML::StartWriter() {}
void CTblWriter_XML::EndWriter() {}

VBool CTblWriter_XML::MoveNext() {
  return automation::RaiseOutOfMemory([&]() -> VBool {
    if (!table_) throw AutomationError(ErrorKind::ObjectNotSet);
    // Later fields go into this new element. The result is VFalse on success as well, so callers
    // cannot use it to detect a problem: failures are raised.
    record_ = Writer()->NewRecordNode(table_);
    return VFalse;
  });
}

// Looks a field up once and keeps its caption, element name and the outcome of a trial
// createElement. A bad name is stored rather than raised here, so SetFieldValue can strip and log
// special characters before it reports the name.
const CTblWriter_XML::FieldInfo& CTblWriter_XML::Field(const Bstr& fieldName) {
  auto it = fields_.find(fieldName);
  if (it != fields_.end()) return it->second;
  auto column = table_->Column(fieldName);
  FieldInfo info{column->get_caption(), win::Bstr(column->get_xmlName())};
  ComPtr<IXMLDOMElement> probe;
  info.nameCheck = document_->createElement(info.elementName, probe.Out());
  if (info.nameCheck == S_OK && !probe) info.nameCheck = E_FAIL;
  return fields_.emplace(fieldName, std::move(info)).first->second;
}

void CTblWriter_XML::SetFieldValue(Bstr& fieldName, Bstr& value) {
  return automation::RaiseOutOfMemory([&]() {
    // Setting a field before the first MoveNext opens a record by itself, so the field is not
    // lost.
    if (!record_) MoveNext();
    const FieldInfo& column = Field(fieldName);
    static const char16_t kSpecial[] = {u'<', u'>', u'\'', u'\u2019', u'|', u'"', u'&'};
    // One scan decides whether the loop has anything to do, so values without special characters
    // skip the separate searches.
    bool clean = value.find_first_of(std::u16string_view(kSpecial, 7)) == Bstr::npos;
    // One pass per special character, removing all its occurrences and logging it once. For a<b>c
    // the first pass leaves ab>c and the second abc, with two sets of log messages.
    for (char16_t c : kSpecial) {
      if (clean) break;
      if (value.find(c) == Bstr::npos) continue;
      LogWarning(u"含有特殊字符,程序将此字符去除：");
      LogNote(u"表[" + table_->get_caption() + u"]中列[" + column.caption + u"]含有特殊字符[" +
              Bstr(1, c) + u"]");
      LogNote(u"建议：将此字符改为对应的全角字符再导出XML文件。");
      Bstr kept;
      kept.reserve(value.size());
      for (char16_t x : value)
        if (x != c) kept.push_back(x);
      // value refers to the caller's string, so the caller sees the shortened text too.
      value = std::move(kept);
    }
    HRESULT hr = column.nameCheck;
    if (hr != S_OK)
      throw AutomationError::FromHResult(
          FAILED(hr) ? hr : E_FAIL,
          u"\"" + Bstr(column.elementName.View()) + u"\" is not a valid element name",
          u"CTblWriter_XML");
    ComPtr<IXMLDOMElement> created;
    hr = document_->createElement(column.elementName, created.Out());
    if (hr != S_OK || !created)
      throw AutomationError::FromHResult(
          FAILED(hr) ? hr : E_FAIL,
          u"\"" + Bstr(column.elementName.View()) + u"\" is not a valid element name",
          u"CTblWriter_XML");
    auto el = ComPtr<IXMLDOMNode>::Retain(created.Get());
    // An empty value, or one emptied by the stripping above, still gets an element. That element
    // counts as a child when FinishOutput tests for two.
    if (!value.empty()) {
      win::Bstr t(value);
      Check(el->put_text(t), u"text");
    }
    Append(record_.Get(), el.Get());
  });
}

namespace {
AutoRegister<CWriterFactory_XML> r1;
AutoRegister<CDataSetWriter_XML> r2;
AutoRegister<CTblWriter_XML> r3;
}  // namespace

}  // namespace morvane
