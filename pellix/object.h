// What the three classes share: a COM object (aggregatable) whose dual interface's IDispatch is
// served from the class's member table once the type library is registered, with the document
// and the context node the class's queries start from.
#pragma once

#include "com_util.h"
#include "dom.h"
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
  HRESULT DispatchReady() {
    if (typeInfoLoaded_) return S_OK;
    HRESULT hr = TypeLibraryRegistered();
    if (hr == S_OK) typeInfoLoaded_ = true;
    return hr;
  }

  // The usual construction: an engine document (without one the methods answer E_POINTER),
  // then the module held.  A parser that needs more defines its own.
  HRESULT FinalConstruct() {
    CoInitialize(nullptr);
    CreateEngineDocument(m_document);
    HoldModule();
    return S_OK;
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

  // Loads the file into a fresh document and swaps it in only when the load succeeds, so a
  // failed load leaves the current document and context node as they were.  The context node
  // becomes the node at contextPath; the query's result (S_FALSE when absent) is returned.
  HRESULT LoadDocument(BSTR file, const char16_t* contextPath) {
    if (!m_document) return E_POINTER;
    ComPtr<IXMLDOMDocument> loaded;
    HRESULT hr = LoadFresh(file, loaded);
    if (hr != S_OK) return hr;
    m_document = std::move(loaded);
    m_contextNode.Reset();
    ComPtr<IXMLDOMNode> context;
    hr = SelectSingle(m_document.Get(), contextPath, context);
    if (hr == S_OK) m_contextNode = std::move(context);
    return hr;
  }

  ComPtr<IXMLDOMDocument> m_document;
  ComPtr<IXMLDOMNode> m_contextNode;

 private:
  bool locked_ = false;
  bool typeInfoLoaded_ = false;
};

}  // namespace pellix
