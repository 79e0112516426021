// What the three classes share: a COM object (aggregatable) whose dual interface's IDispatch is
// served from the class's member table once the type library is registered, with the document
// and the context node the class's queries start from.
#pragma once

#include "com_util.h"
#include "module.h"
#include "registration.h"

#include <msxml/msxml.h>
#include <win/dispatch.h>
#include <win/unknown.h>

namespace pellix {

template <class Derived, class Itf>
class ParserObject : public win::ComObject<Derived, win::DispatchImpl<Derived, Itf>> {
 public:
  // Late-bound calls need the registered type library: TYPE_E_LIBNOTREGISTERED until the object
  // has once found it, as a type library loaded on first use stays loaded.
  HRESULT dispatch_ready() {
    if (typeInfoLoaded_) return S_OK;
    HRESULT hr = TypeLibraryRegistered();
    if (hr == S_OK) typeInfoLoaded_ = true;
    return hr;
  }

 protected:
  ParserObject() = default;
  ~ParserObject() override {
    if (locked_) ModuleUnlock();
  }
  // The last step of a successful construction: the object holds the module.
  void HoldModule() {
    ModuleLock();
    locked_ = true;
  }

  Ref<IXMLDOMDocument> m_document;
  Ref<IXMLDOMNode> m_contextNode;

 private:
  bool locked_ = false;
  bool typeInfoLoaded_ = false;
};

}  // namespace pellix
