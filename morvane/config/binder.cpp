#include <morvane/binder.h>

#include <msxml/msxml.h>

#include <string>

#include "common/mcommon.h"
#include "common/mglobal.h"

namespace morvane {

using namespace automation;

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

ObjRef CMorvaneEvent_Node2Object::ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult) {
  if (xndElement->get_namespaceURI() != kBindNamespace) return parentResult;
  Bstr local = xndElement->get_baseName();
  Bstr progId = u"Morvane.CX";
  if (!local.empty()) {
    progId.push_back(UpperChar(local[0]));
    progId.append(local, 1, Bstr::npos);
  }
  ObjRef obj = CreateObject(progId);

  for (auto& attr : xndElement->attributes()) {
    if (attr.isNamespaceDeclaration) continue;
    const Bstr& name = attr.baseName.empty() ? attr.name : attr.baseName;
    if (name.compare(0, 6, u"class_") == 0) {
      ObjRef value = CreateObject(u"Morvane." + attr.value);
      SetObjectProperty(obj, name.substr(6), value);
    } else {
      LetStringProperty(obj, name, std::move(attr.value));  // the list is a copy of ours
    }
  }

  if (parentResult) {
    SetObjectProperty(obj, u"ParentCfg", parentResult);
    bool appended = false;
    try {
      Args a{Variant(obj)};
      appended = TryCallByName(parentResult, u"AppendChild", CallKind::Method, a);
    } catch (...) {
      if (CaughtOutOfMemory()) throw;  // the child would be lost
    }
    if (!appended) {
      try {
        Args a{Variant(obj)};
        TryCallByName(parentResult, u"AppendList_" + local, CallKind::Method, a);
      } catch (...) {
        if (CaughtOutOfMemory()) throw;
      }
    }
  }

  SetObjectProperty(obj, u"XmlElement", xndElement);
  // Only a class with a Text property takes the descendant text; skipping the others saves
  // gathering the text of whole subtrees.
  if (obj->GetClassInfo().Find(u"Text", CallKind::Let)) {
    Bstr text = xndElement->get_text();
    if (!text.empty()) LetStringProperty(obj, u"Text", text);
  }
  return obj;
}

void CMorvaneEvent_Node2Object::ElementEnd(XmlNodeRef& xndElement, ObjRef& elementBeginResult) {
  if (!bindEvent_) return;
  if (xndElement->get_namespaceURI() != kBindNamespace) return;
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
