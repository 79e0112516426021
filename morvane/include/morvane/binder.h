// The configuration binder: CMorvane loads an XML configuration file and walks its elements
// depth-first, handing each to an IMorvaneEvent sink.  CMorvaneEvent_Node2Object binds every
// element of the namespace "MyObject" into a configuration object ("Morvane.CX" + local name),
// copies its attributes into properties by name, attaches it to the nearest bound ancestor and
// reports it to the host's IBindXmlCfgEvent.  CMorvaneEvent_Test only traces the walk.
#pragma once
#include <atomic>
#include <memory>

#include "automation/automation.h"
#include <morvane/xmlnode.h>
#include <morvane/exchange.h>
#include <morvane/morvane_export.h>

struct IXMLDOMDocument2;

namespace morvane {

// Namespace URI of the elements the binding sink turns into objects.
constexpr const char16_t* kBindNamespace = u"MyObject";

class MORVANE_API IMorvaneEvent : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  virtual ObjRef ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult);
  virtual void ElementEnd(XmlNodeRef& xndElement, ObjRef& elementBeginResult);
};

class MORVANE_API IBindXmlCfgEvent : public automation::Object {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  // Called once per bound object, after its whole subtree is bound.
  virtual void BindXmlCfgObj(Bstr& xmlTagName, ObjRef& cfgObj);
};

class MORVANE_API CMorvane : public automation::Object {
 public:
  CMorvane();
  ~CMorvane() override;
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }

  CollectionRef get_rootChildrenObjects();
  // Loads the file (synchronously, never fetching external DTDs or entities).  On failure
  // logs "File:[path] Error", "Reason:..." and "Line:[n] srcText:..." and returns False; the
  // root keeps what it held before.
  VBool Init(Bstr& xmlFilePath);
  // Walks the root with parserEvent and returns the walk's result; raises when no file was
  // loaded, when a class cannot be created, or when the host's handler raises.
  ObjRef Parser(std::shared_ptr<IMorvaneEvent>& parserEvent);
  // The root element of the last successful load (nullptr before).
  const XmlNodeRef& root() const { return root_; }

 private:
  IXMLDOMDocument2* document_ = nullptr;
  XmlNodeRef root_;
  CollectionRef rootChildren_;
};

class MORVANE_API CMorvaneEvent_Node2Object : public IMorvaneEvent {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  void putref_bindEvent(const std::shared_ptr<IBindXmlCfgEvent>& sink) { bindEvent_ = sink; }
  ObjRef ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult) override;
  void ElementEnd(XmlNodeRef& xndElement, ObjRef& elementBeginResult) override;

  // The argument lists and the result of the late-bound calls that bind one element, and the
  // places those calls are made from.
  struct CallLists {
    automation::Args text;    // a text argument
    automation::Args object;  // any other argument
    automation::Variant result;
    // The attributes' calls, by position (the last site serves every later position too).
    static constexpr size_t kAttributeSites = 12;
    automation::CallSite attributes[kAttributeSites];
    automation::CallSite parentCfg, appendChild, appendList, xmlElement, textProperty;
  };

 private:
  std::shared_ptr<IBindXmlCfgEvent> bindEvent_;
  // Reused from element to element, so that their storage lasts; an ElementBegin that finds
  // them in use (nested or on another thread) takes lists of its own.
  CallLists calls_;
  std::atomic<bool> callsInUse_{false};
};

class MORVANE_API CMorvaneEvent_Test : public IMorvaneEvent {
 public:
  static const automation::ClassInfo& Info();
  const automation::ClassInfo& GetClassInfo() const override { return Info(); }
  ObjRef ElementBegin(XmlNodeRef& xndElement, ObjRef& parentResult) override;
  void ElementEnd(XmlNodeRef& xndElement, ObjRef& elementBeginResult) override;
};

}  // namespace morvane
