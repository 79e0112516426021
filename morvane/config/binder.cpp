/*
 * Loads an XML configuration file and walks its elements depth first, calling a sink before and
 * after the children of each. Init keeps the document and its root, so it must succeed before
 * Parser can run. The object a sink answers at the start of an element becomes the parent for the
 * element's children and comes back to the sink at the end. One sink builds objects from elements
 * through late-bound calls and reports each finished one to a bind event; another just prints tag
 * names.
 */
#include <morvane/binder.h>

#include <msxml/msxml.h>

#include <algorithm>
#include <atomic>
#include <optional>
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
  // Built on the first call and shared by later ones; C++ runs the initialisation of a local
  // static once, even with several threads calling.
  static const ClassInfo info =
      ClassBuilder<IMorvaneEvent>(u"IMorvaneEvent", u"Morvane.IMorvaneEvent",
                                  u"{03BC3BE6-BEEB-44CC-8D68-471E7F1DEA91}",
                                  u"{04DC31A2-1DF4-4307-BB07-7B9BE8537CF9}")
          .Method(u"ElementBegin", 0x60030000, 2,
                  [](IMorvaneEvent& s, Args& a) {
                    XmlNodeRef el = a[0].ToObjectOf<XmlNode>();
                    // An Empty argument stands for "no parent", as at the root element, and
                    // becomes a null reference.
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
// The default answers no object, which Walk takes as "pass the enclosing parent on to the
// children".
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
  // document_ is a raw pointer that owns the one reference CoCreateInstance gave, so it is
  // released by hand.
  if (document_) document_->Release();
}

CollectionRef CMorvane::get_rootChildrenObjects() {
  if (!rootChildren_) rootChildren_ = Collection::New();
  return rootChildren_;
}

// Answers false, after printing the reason, for a file that cannot be loaded or has no root
// element; failing to create the DOM document raises instead.
VBool CMorvane::Init(Bstr& xmlFilePath) {
  return automation::RaiseOutOfMemory([&]() -> VBool {
    // The document is created once and reused by later calls. It is stored only after the check,
    // so a failed creation leaves the member null and the next call tries again.
    if (!document_) {
      MsxmlRegisterClasses();
      IXMLDOMDocument2* doc = nullptr;
      HRESULT hr = CoCreateInstance(CLSID_DOMDocument2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc));
      CheckDom(hr, u"Creating the DOM document");
      document_ = doc;
      // With asynchronous loading off, load returns only when parsing has ended, so ok, the root
      // and the parse error can be read straight after it.
      document_->put_async(VARIANT_FALSE);
      // External DTDs and entities that the file names are not fetched.
      document_->put_resolveExternals(VARIANT_FALSE);
    }
    win::Variant source{std::u16string_view(xmlFilePath)};
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document_->load(source, &ok);
    // A file that does not parse makes load answer S_FALSE, which still counts as success, so the
    // flag has to be tested as well.
    if (SUCCEEDED(hr) && ok == VARIANT_TRUE) {
      win::ComPtr<IXMLDOMElement> root;
      document_->get_documentElement(root.Out());
      if (root) {
        // Parser starts from this node, and only a successful load sets it.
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

// Calls the sink for element, then for its subtree, then again at the end. When the sink answers
// no object, the element is transparent: its children receive parentResult, and its own result is
// the last object one of them gave. If the children give A, null and B, the result is B; if the
// sink gave an object itself, that object is the result.
ObjRef Walk(const XmlNodeRef& element, IMorvaneEvent& sink, ObjRef parentResult) {
  // The sink takes its arguments by non-const reference, so it gets this copy and the walk goes on
  // reading the children of the original element.
  XmlNodeRef el = element;
  ObjRef beginResult = sink.ElementBegin(el, parentResult);
  ObjRef result = beginResult;
  for (const auto& child : element->childElements()) {
    if (!beginResult) {
      ObjRef r = Walk(child, sink, parentResult);
      if (r) result = r;
    } else {
      // The child's result is dropped, because this element already has an object of its own to
      // answer.
      Walk(child, sink, beginResult);
    }
  }
  // The end call comes after the whole subtree and receives what the begin call answered, which is
  // null for a transparent element even when result is not.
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

using CallLists = CMorvaneEvent_Node2Object::CallLists;

// Reads a string property of a DOM node into out (which the caller frees).
void ReadDomString(IXMLDOMNode* node, HRESULT (IXMLDOMNode::*getter)(BSTR*), BSTR& out) {
  // The getter overwrites out without freeing what it held, so out must not own a string on entry.
  const HRESULT hr = (node->*getter)(&out);
  if (FAILED(hr)) CheckDom(hr, u"DOM property");
}

// A string property of a DOM node, held by `holder` and seen through the returned view.
std::u16string_view DomString(IXMLDOMNode* node, HRESULT (IXMLDOMNode::*getter)(BSTR*),
                              win::Bstr& holder) {
  // The view points into the string that holder owns, so it is good only while holder lives and is
  // not filled again.
  ReadDomString(node, getter, *holder.Out());
  return holder.View();
}

// One attribute of an element as the binding reads it: its qualified name and its text, both
// owned.
struct BoundAttribute {
  BSTR name = nullptr;
  BSTR value = nullptr;
  std::u16string_view Name() const { return win::BstrView(name); }
  std::u16string_view Value() const { return win::BstrView(value); }
};

// Attributes in document order, the first few held in place; frees the texts of the ones
// added.
class BoundAttributes {
 public:
  BoundAttributes() = default;
  // The strings are raw pointers freed in the destructor; a copy would free the same ones twice.
  BoundAttributes(const BoundAttributes&) = delete;
  BoundAttributes& operator=(const BoundAttributes&) = delete;
  ~BoundAttributes() {
    for (size_t i = 0; i < size_; ++i) {
      BoundAttribute& a = (*this)[i];
      // SysFreeString accepts null, so an entry whose reading stopped half way is released the
      // same way as a full one.
      SysFreeString(a.name);
      SysFreeString(a.value);
    }
  }
  // Answers an empty slot: the first six are in inPlace_, and the seventh (index 6) is more_[0].
  // size_ grows only after the vector has grown, so a failed allocation leaves the count right.
  // The reference may dangle after the next Add, since the vector can move its elements.
  BoundAttribute& Add() {
    if (size_ >= kInPlace) more_.emplace_back();
    return (*this)[size_++];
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
    // The slot joins out before its strings are read, so if the second read raises, the first
    // string is still freed with out.
    BoundAttribute& attr = out.Add();
    ReadDomString(a.Get(), &IXMLDOMNode::get_nodeName, attr.name);
    ReadDomString(a.Get(), &IXMLDOMNode::get_text, attr.value);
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
  // The length is compared before the character after the prefix is looked at, which keeps the
  // index in range for a bare "xmlns". "xmlns:p" matches too, "xmlnsp" does not.
  return StartsWith(name, kXmlns) && (name.size() == kXmlns.size() || name[kXmlns.size()] == u':');
}

// The name an attribute binds to: its local name (after the prefix), or the qualified name
// when the local name is empty.
std::u16string_view PropertyName(std::u16string_view qualified) {
  const size_t colon = qualified.find(u':');
  // "p:name" and "name" both give "name"; "p:" has nothing after the colon and stays "p:". The
  // result points into the caller's text.
  if (colon == std::u16string_view::npos || colon + 1 == qualified.size()) return qualified;
  return qualified.substr(colon + 1);
}

// A name joined from parts, on the stack when it is short.
class JoinedName {
 public:
  // Parts go to the stack buffer while the total is at most 64 characters. With 60 held, a part of
  // 10 moves everything to large_, and later parts must follow it there even if they are short, or
  // the order would break.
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
  // The view is good until the next Append and no longer than this object lives.
  std::u16string_view View() const {
    return large_.empty() ? std::u16string_view(small_, size_) : std::u16string_view(large_);
  }

 private:
  void AppendLarge(std::u16string_view part) {
    // The first overflow carries the characters gathered so far across, so large_ holds the whole
    // name from then on.
    if (large_.empty()) large_.assign(small_, size_);
    large_.append(part);
  }

  static constexpr size_t kSmall = 64;
  char16_t small_[kSmall];
  size_t size_ = 0;
  Bstr large_;
};

// Late-bound calls of one argument through the lists of one element, each from the call site
// it names; each answers false on any failure but running out of memory, which raises.  An
// attribute's text is written into the string the text list holds; any other argument (the text
// of a whole subtree too) is made in the object list.  When the calls end, the object list and
// the result are emptied, so that no reference outlives the element.
class OneArgumentCalls {
 public:
  explicit OneArgumentCalls(CallLists& lists) : lists_(lists) {}
  OneArgumentCalls(const OneArgumentCalls&) = delete;
  OneArgumentCalls& operator=(const OneArgumentCalls&) = delete;
  ~OneArgumentCalls() {
    lists_.object.clear();
    if (!lists_.result.IsEmpty()) lists_.result = Variant();
  }

  bool CallWithText(CallSite& site, const ObjRef& obj, std::u16string_view name, CallKind kind,
                    std::u16string_view text) {
    Args& args = lists_.text;
    // Rewriting the string in place can reuse its storage from one attribute to the next. The list
    // is tested each time because it is empty on first use and the called code has had access to
    // it since.
    if (args.size() == 1 && args[0].IsString()) {
      Bstr& s = args[0].str();
      s.clear();
      s.append(text);
    } else {
      args.clear();
      args.emplace_back(text);
    }
    return TryCallByName(site, obj, name, kind, args, lists_.result);
  }
  template <class V>
  bool Call(CallSite& site, const ObjRef& obj, std::u16string_view name, CallKind kind, V&& value) {
    // A value passed as an rvalue is moved into the list and one passed by name is copied, so the
    // caller's own reference stays usable.
    Args& args = lists_.object;
    args.clear();
    args.emplace_back(std::forward<V>(value));
    return TryCallByName(site, obj, name, kind, args, lists_.result);
  }

 private:
  CallLists& lists_;
};

// Hands out the sink's call lists, or lists of its own while the sink's are in use.
class CallListsLease {
 public:
  CallListsLease(CallLists& shared, std::atomic<bool>& inUse)
      : inUse_(inUse), shared_(!inUse.exchange(true, std::memory_order_acquire)) {
    lists_ = shared_ ? &shared : &own_.emplace();
  }
  CallListsLease(const CallListsLease&) = delete;
  CallListsLease& operator=(const CallListsLease&) = delete;
  ~CallListsLease() {
    // Only the lease that claimed the flag clears it. The release order pairs with the acquire in
    // the constructor, so the next holder sees the lists as they were left.
    if (shared_) inUse_.store(false, std::memory_order_release);
  }
  CallLists& lists() { return *lists_; }

 private:
  std::atomic<bool>& inUse_;
  const bool shared_;
  std::optional<CallLists> own_;
  CallLists* lists_;
};

}  // namespace

// Creates the object for one element, binds its attributes, attaches it to its parent, then hands
// it the source element and its text. The attributes come before the parent because an append
// method may file the object under a name that an attribute supplies.
ObjRef CMorvaneEvent_Node2Object::ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult) {
  IXMLDOMNode* node = xndElement->get();
  win::Bstr namespaceHolder, localHolder;
  // An element outside the binding namespace builds nothing and answers its parent's object, so
  // Walk attaches its children to that object as if the element were not there.
  if (DomString(node, &IXMLDOMNode::get_namespaceURI, namespaceHolder) != kNamespace)
    return parentResult;
  const std::u16string_view local = DomString(node, &IXMLDOMNode::get_baseName, localHolder);
  JoinedName progId;
  progId.Append(kProgIdPrefix);
  // The first letter is raised and the rest kept: "bizDataSet" gives "Morvane.CXBizDataSet".
  if (!local.empty()) progId.Append(UpperChar(local[0])).Append(local.substr(1));
  ObjRef obj = CreateObject(progId.View());

  // The lease is declared before calls, so it is destroyed after it: the lists are emptied first
  // and only then given up for others to use.
  CallListsLease lease(calls_, callsInUse_);
  CallLists& lists = lease.lists();
  OneArgumentCalls calls(lists);
  BoundAttributes attributes;
  ReadAttributes(node, attributes);
  for (size_t i = 0; i < attributes.size(); ++i) {
    BoundAttribute& attr = attributes[i];
    const std::u16string_view qualified = attr.Name();
    if (IsNamespaceDeclaration(qualified)) continue;
    const std::u16string_view name = PropertyName(qualified);
    // Each attribute position has its own call site, and the positions beyond the last one share
    // that last site.
    CallSite& site = lists.attributes[std::min(i, CallLists::kAttributeSites - 1)];
    // An attribute class_x="CXKey" creates "Morvane.CXKey" and sets it as the object property x;
    // other attributes are assigned as text.
    if (StartsWith(name, kClassPrefix)) {
      JoinedName valueProgId;
      valueProgId.Append(u"Morvane."sv).Append(attr.Value());
      ObjRef value = CreateObject(valueProgId.View());
      calls.Call(site, obj, name.substr(kClassPrefix.size()), CallKind::Set, std::move(value));
    } else {
      // The answer is ignored, so an attribute for which the class has no property is passed over
      // without an error.
      calls.CallWithText(site, obj, name, CallKind::Let, attr.Value());
    }
  }

  if (parentResult) {
    calls.Call(lists.parentCfg, obj, u"ParentCfg"sv, CallKind::Set, parentResult);
    // A general AppendChild is tried first. When that call fails for whatever reason, the method
    // named after the element is tried, for example AppendList_bizDataTable for a bizDataTable
    // element; its answer is not checked.
    if (!calls.Call(lists.appendChild, parentResult, u"AppendChild"sv, CallKind::Method, obj)) {
      JoinedName appendList;
      appendList.Append(kAppendListPrefix).Append(local);
      calls.Call(lists.appendList, parentResult, appendList.View(), CallKind::Method, obj);
    }
  }

  calls.Call(lists.xmlElement, obj, u"XmlElement"sv, CallKind::Set, xndElement);
  // Only a class with a Text property takes the descendant text; skipping the others saves
  // gathering the text of whole subtrees.
  if (lists.textProperty.Find(obj->GetClassInfo(), u"Text"sv, CallKind::Let)) {
    Bstr text = xndElement->get_text();
    if (!text.empty())
      calls.Call(lists.textProperty, obj, u"Text"sv, CallKind::Let, std::move(text));
  }
  return obj;
}

// Runs when the children are already bound, so the event receives a complete object. The namespace
// test matches the one in ElementBegin; without it, a passed-over element would be reported with
// its parent's object.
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

// Answering null makes each element transparent to Walk, so Parser returns null with this sink and
// the messages are its whole effect.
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
