#include <morvane/binder.h>

#include <msxml/msxml.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/mcommon.h"
#include "common/mglobal.h"

namespace morvane {

using namespace automation;
using namespace std::string_view_literals;

// ---- Interface classes ------------------------------------------------------------------

const ClassInfo& IMorvaneEvent::Info() {
  static const ClassInfo info =
      ClassBuilder<IMorvaneEvent>(u"IMorvaneEvent", u"Morvane.IMorvaneEvent",
                                  u"{03BC3BE6-BEEB-44CC-8D68-471E7F1DEA91}",
                                  u"{04DC31A2-1DF4-4307-BB07-7B9BE8537CF9}")
          .Method(u"ElementBegin", 0x60030000, 2,
                  [](IMorvaneEvent& s, Args& a) {
                    XmlNodeRef el = a[0].ToObjectOf<XmlNode>();
                    ObjRef parent = a[1].IsEmpty() ? nullptr : a[1].ToObject();
                    return Variant(s.ElementBegin(el, parent));
                  })
          .Method(u"ElementEnd", 0x60030001, 2,
                  [](IMorvaneEvent& s, Args& a) {
                    XmlNodeRef el = a[0].ToObjectOf<XmlNode>();
                    ObjRef begin = a[1].IsEmpty() ? nullptr : a[1].ToObject();
                    s.ElementEnd(el, begin);
                    return Variant();
                  })
          .Build();
  return info;
}
ObjRef IMorvaneEvent::ElementBegin(XmlNodeRef&, ObjRef&) { return nullptr; }
void IMorvaneEvent::ElementEnd(XmlNodeRef&, ObjRef&) {}

const ClassInfo& IBindXmlCfgEvent::Info() {
  static const ClassInfo info =
      ClassBuilder<IBindXmlCfgEvent>(u"IBindXmlCfgEvent", u"Morvane.IBindXmlCfgEvent",
                                     u"{5D92E0D7-3E42-4C46-97B9-5E952D986ABE}",
                                     u"{922AAD1D-A094-47D8-BFB8-FBA093D99F05}")
          .Method(u"BindXmlCfgObj", 0x60030000, 2,
                  [](IBindXmlCfgEvent& s, Args& a) {
                    BstrArg tag(a[0]);
                    ObjRef obj = a[1].IsEmpty() ? nullptr : a[1].ToObject();
                    s.BindXmlCfgObj(tag, obj);
                    return Variant();
                  })
          .Build();
  return info;
}
void IBindXmlCfgEvent::BindXmlCfgObj(Bstr&, ObjRef&) {}

// ---- CMorvane ---------------------------------------------------------------------------

const ClassInfo& CMorvane::Info() {
  static const ClassInfo info =
      ClassBuilder<CMorvane>(u"CMorvane", u"Morvane.CMorvane",
                             u"{209412ED-E22F-46E2-A73C-70640DCDADCA}",
                             u"{08938101-C990-45D7-ADFC-7D42CE753CAC}")
          .Get(u"rootChildrenObjects", 0x68030000,
               [](CMorvane& m) { return Variant(m.get_rootChildrenObjects()); })
          .Method(u"Init", 0x60030001, 1,
                  [](CMorvane& m, Args& a) {
                    BstrArg path(a[0]);
                    return BoolVariant(m.Init(path));
                  })
          .Method(u"Parser", 0x60030002, 1,
                  [](CMorvane& m, Args& a) {
                    auto sink = a[0].ToObjectOf<IMorvaneEvent>();
                    return Variant(m.Parser(sink));
                  })
          .Build();
  return info;
}

CMorvane::CMorvane() = default;

CMorvane::~CMorvane() {
  if (document_) document_->Release();
}

CollectionRef CMorvane::get_rootChildrenObjects() {
  if (!rootChildren_) rootChildren_ = Collection::New();
  return rootChildren_;
}

VBool CMorvane::Init(Bstr& xmlFilePath) {
  return automation::RaiseOutOfMemory([&]() -> VBool {
    if (!document_) {
      MsxmlRegisterClasses();
      IXMLDOMDocument2* doc = nullptr;
      HRESULT hr = CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
      CheckDom(hr, u"Creating the DOM document");
      document_ = doc;
      document_->put_async(VARIANT_FALSE);
      document_->put_resolveExternals(VARIANT_FALSE);
    }
    win::Variant source{std::u16string_view(xmlFilePath)};
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document_->load(source, &ok);
    if (SUCCEEDED(hr) && ok == VARIANT_TRUE) {
      win::ComPtr<IXMLDOMElement> root;
      document_->get_documentElement(root.Out());
      if (root) {
        root_ = XmlNode::Wrap(root.Get());
        return VTrue;
      }
    }
    Bstr reason, srcText;
    LONG line = 0;
    win::ComPtr<IXMLDOMParseError> err;
    if (document_->get_parseError(err.Out()) == S_OK && err) {
      win::Bstr r, s;
      err->get_reason(r.Out());
      err->get_srcText(s.Out());
      err->get_line(&line);
      reason = Bstr(r.View());
      srcText = Bstr(s.View());
    }
    ShowProcessMsg(u"File:[" + xmlFilePath + u"] Error");
    ShowProcessMsg(u"Reason:" + reason);
    ShowProcessMsg(u"Line:[" + Decimal(line) + u"] srcText:" + srcText);
    return VFalse;
  });
}

namespace {

ObjRef Walk(const XmlNodeRef& element, IMorvaneEvent& sink, ObjRef parentResult) {
  XmlNodeRef el = element;
  ObjRef beginResult = sink.ElementBegin(el, parentResult);
  ObjRef result = beginResult;
  for (const auto& child : element->childElements()) {
    if (!beginResult) {
      ObjRef r = Walk(child, sink, parentResult);
      if (r) result = r;
    } else {
      Walk(child, sink, beginResult);
    }
  }
  sink.ElementEnd(el, beginResult);
  return result;
}

}  // namespace

ObjRef CMorvane::Parser(std::shared_ptr<IMorvaneEvent>& parserEvent) {
  return automation::RaiseOutOfMemory([&]() -> ObjRef {
    if (!root_) throw AutomationError(ErrorKind::ObjectNotSet, u"No configuration file is loaded");
    if (!parserEvent) throw AutomationError(ErrorKind::ObjectNotSet);
    return Walk(root_, *parserEvent, nullptr);
  });
}

// ---- CMorvaneEvent_Node2Object ----------------------------------------------------------

const ClassInfo& CMorvaneEvent_Node2Object::Info() {
  static const ClassInfo info =
      ClassBuilder<CMorvaneEvent_Node2Object>(
          u"CMorvaneEvent_Node2Object", u"Morvane.CMorvaneEvent_Node2Object",
          u"{904C4EAE-8AF7-4ECA-95CF-7E8196B86381}", u"{27036A8C-7269-4E0C-8494-E05AA05CBA12}")
          .Set(u"bindEvent", 0x68030000,
               [](CMorvaneEvent_Node2Object& s, Variant& v) {
                 s.putref_bindEvent(v.ToObjectOf<IBindXmlCfgEvent>());
               })
          .Build();
  return info;
}

namespace {

// A string property of a DOM node, held by `holder` and seen through the returned view.
std::u16string_view DomString(IXMLDOMNode* node, HRESULT (IXMLDOMNode::*getter)(BSTR*),
                              win::Bstr& holder) {
  const HRESULT hr = (node->*getter)(holder.Out());
  if (FAILED(hr)) CheckDom(hr, u"DOM property");
  return holder.View();
}

// One attribute of an element as the binding reads it: its qualified name and its text.
struct BoundAttribute {
  win::Bstr name;
  win::Bstr value;
};

// Attributes in document order, the first few held in place.
class BoundAttributes {
 public:
  BoundAttribute& Add() {
    if (size_++ < kInPlace) return inPlace_[size_ - 1];
    return more_.emplace_back();
  }
  size_t size() const { return size_; }
  BoundAttribute& operator[](size_t i) { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }

 private:
  static constexpr size_t kInPlace = 6;
  BoundAttribute inPlace_[kInPlace];
  size_t size_ = 0;
  std::vector<BoundAttribute> more_;
};

// The element's attributes in document order, read whole before any of them is bound (the
// reading raises on a DOM failure, as XmlNode::attributes does).
void ReadAttributes(IXMLDOMNode* node, BoundAttributes& out) {
  win::ComPtr<IXMLDOMNamedNodeMap> map;
  const HRESULT got = node->get_attributes(map.Out());
  if (FAILED(got)) CheckDom(got, u"attributes");
  if (got != S_OK || !map) return;
  LONG n = 0;
  if (const HRESULT hr = map->get_length(&n); FAILED(hr)) CheckDom(hr, u"attributes");
  for (LONG i = 0; i < n; ++i) {
    win::ComPtr<IXMLDOMNode> a;
    const HRESULT hr = map->get_item(i, a.Out());
    if (FAILED(hr)) CheckDom(hr, u"attributes");
    if (hr != S_OK || !a) continue;
    BoundAttribute& attr = out.Add();
    DomString(a.Get(), &IXMLDOMNode::get_nodeName, attr.name);
    DomString(a.Get(), &IXMLDOMNode::get_text, attr.value);
  }
}

constexpr std::u16string_view kNamespace{kBindNamespace};
constexpr std::u16string_view kXmlns{u"xmlns"};
constexpr std::u16string_view kClassPrefix{u"class_"};
constexpr std::u16string_view kProgIdPrefix{u"Morvane.CX"};
constexpr std::u16string_view kAppendListPrefix{u"AppendList_"};

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return !prefix.empty() && text.starts_with(prefix);
}

bool IsNamespaceDeclaration(std::u16string_view name) {
  return StartsWith(name, kXmlns) && (name.size() == kXmlns.size() || name[kXmlns.size()] == u':');
}

// The name an attribute binds to: its local name (after the prefix), or the qualified name
// when the local name is empty.
std::u16string_view PropertyName(std::u16string_view qualified) {
  const size_t colon = qualified.find(u':');
  if (colon == std::u16string_view::npos || colon + 1 == qualified.size()) return qualified;
  return qualified.substr(colon + 1);
}

// A name joined from parts, on the stack when it is short.
class JoinedName {
 public:
  JoinedName& Append(std::u16string_view part) {
    if (large_.empty() && size_ + part.size() <= kSmall) {
      std::copy(part.begin(), part.end(), small_ + size_);
      size_ += part.size();
    } else {
      AppendLarge(part);
    }
    return *this;
  }
  JoinedName& Append(char16_t c) { return Append(std::u16string_view(&c, 1)); }
  std::u16string_view View() const {
    return large_.empty() ? std::u16string_view(small_, size_) : std::u16string_view(large_);
  }

 private:
  void AppendLarge(std::u16string_view part) {
    if (large_.empty()) large_.assign(small_, size_);
    large_.append(part);
  }

  static constexpr size_t kSmall = 64;
  char16_t small_[kSmall];
  size_t size_ = 0;
  Bstr large_;
};

// Late-bound calls of one argument that share one argument list and one result; each answers
// false on any failure but running out of memory, which raises.  The argument is made in the
// list.
class OneArgumentCalls {
 public:
  OneArgumentCalls() { args_.reserve(1); }
  template <class V>
  bool Call(const ObjRef& obj, std::u16string_view name, CallKind kind, V&& value) {
    args_.clear();
    args_.emplace_back(std::forward<V>(value));
    return TryCallByName(obj, name, kind, args_, result_);
  }

 private:
  Args args_;
  Variant result_;  // of the last call
};

}  // namespace

ObjRef CMorvaneEvent_Node2Object::ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult) {
  IXMLDOMNode* node = xndElement->get();
  win::Bstr namespaceHolder, localHolder;
  if (DomString(node, &IXMLDOMNode::get_namespaceURI, namespaceHolder) != kNamespace)
    return parentResult;
  const std::u16string_view local = DomString(node, &IXMLDOMNode::get_baseName, localHolder);
  JoinedName progId;
  progId.Append(kProgIdPrefix);
  if (!local.empty()) progId.Append(UpperChar(local[0])).Append(local.substr(1));
  ObjRef obj = CreateObject(progId.View());

  OneArgumentCalls calls;
  BoundAttributes attributes;
  ReadAttributes(node, attributes);
  for (size_t i = 0; i < attributes.size(); ++i) {
    BoundAttribute& attr = attributes[i];
    const std::u16string_view qualified = attr.name.View();
    if (IsNamespaceDeclaration(qualified)) continue;
    const std::u16string_view name = PropertyName(qualified);
    if (StartsWith(name, kClassPrefix)) {
      JoinedName valueProgId;
      valueProgId.Append(u"Morvane."sv).Append(attr.value.View());
      ObjRef value = CreateObject(valueProgId.View());
      calls.Call(obj, name.substr(kClassPrefix.size()), CallKind::Set, std::move(value));
    } else {
      calls.Call(obj, name, CallKind::Let, attr.value.View());
    }
  }

  if (parentResult) {
    calls.Call(obj, u"ParentCfg"sv, CallKind::Set, parentResult);
    if (!calls.Call(parentResult, u"AppendChild"sv, CallKind::Method, obj)) {
      JoinedName appendList;
      appendList.Append(kAppendListPrefix).Append(local);
      calls.Call(parentResult, appendList.View(), CallKind::Method, obj);
    }
  }

  calls.Call(obj, u"XmlElement"sv, CallKind::Set, xndElement);
  // Only a class with a Text property takes the descendant text; skipping the others saves
  // gathering the text of whole subtrees.
  if (obj->GetClassInfo().Find(u"Text"sv, CallKind::Let)) {
    Bstr text = xndElement->get_text();
    if (!text.empty()) calls.Call(obj, u"Text"sv, CallKind::Let, std::move(text));
  }
  return obj;
}

void CMorvaneEvent_Node2Object::ElementEnd(XmlNodeRef& xndElement, ObjRef& elementBeginResult) {
  if (!bindEvent_) return;
  if (xndElement->get_namespaceURI() != kNamespace) return;
  Bstr local = xndElement->get_baseName();
  bindEvent_->BindXmlCfgObj(local, elementBeginResult);
}

// ---- CMorvaneEvent_Test -----------------------------------------------------------------

const ClassInfo& CMorvaneEvent_Test::Info() {
  static const ClassInfo info =
      ClassBuilder<CMorvaneEvent_Test>(u"CMorvaneEvent_Test", u"Morvane.CMorvaneEvent_Test",
                                       u"{B0843467-8C3C-41C9-8BAD-A9CBF76F2BD7}",
                                       u"{4BDF57CB-EEE1-42AF-B6D8-0EC62DA106E5}")
          .Build();
  return info;
}

ObjRef CMorvaneEvent_Test::ElementBegin(XmlNodeRef& xndElement, ObjRef&) {
  ShowProcessMsg(u"TagNode Start<<<" + xndElement->get_nodeName());
  return nullptr;
}

void CMorvaneEvent_Test::ElementEnd(XmlNodeRef& xndElement, ObjRef&) {
  ShowProcessMsg(u"TagNode End>>>" + xndElement->get_nodeName());
}

namespace {
AutoRegister<IMorvaneEvent> r1;
AutoRegister<IBindXmlCfgEvent> r2;
AutoRegister<CMorvane> r3;
AutoRegister<CMorvaneEvent_Node2Object> r4;
AutoRegister<CMorvaneEvent_Test> r5;
}  // namespace

}  // namespace morvane
