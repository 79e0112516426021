// The classes in the COM class table.
#include <mutex>

#include "msxml/msxml.h"

namespace msxml::impl {

HRESULT CreateDocumentInstance(IUnknown* outer, REFIID riid, void** ppv, int version);
HRESULT create_xmlhttp_instance(IUnknown* outer, REFIID riid, void** ppv);

namespace {

HRESULT create_document(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 3);
}
HRESULT create_document40(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 4);
}
HRESULT create_document60(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 6);
}

void register_all() {
  win::RegisterClass(CLSID_DOMDocument, create_document,
                     {u"Microsoft.XMLDOM", u"MSXML.DOMDocument"});
  win::RegisterClass(CLSID_DOMDocument2, create_document, {u"Msxml2.DOMDocument"});
  win::RegisterClass(CLSID_DOMDocument30, create_document, {u"Msxml2.DOMDocument.3.0"});
  win::RegisterClass(CLSID_DOMDocument40, create_document40, {u"Msxml2.DOMDocument.4.0"});
  win::RegisterClass(CLSID_DOMDocument60, create_document60, {u"Msxml2.DOMDocument.6.0"});
  win::RegisterClass(CLSID_XMLHTTP, create_xmlhttp_instance,
                     {u"Msxml2.XMLHTTP", u"Microsoft.XMLHTTP"});
  win::RegisterClass(CLSID_XMLHTTP30, create_xmlhttp_instance, {u"Msxml2.XMLHTTP.3.0"});
  win::RegisterClass(CLSID_XMLHTTP60, create_xmlhttp_instance, {u"Msxml2.XMLHTTP.6.0"});
}

// Registered when the library is loaded.
struct AtLoad {
  AtLoad() { MsxmlRegisterClasses(); }
} atLoad;

}  // namespace
}  // namespace msxml::impl

void MsxmlRegisterClasses() {
  static std::once_flag once;
  std::call_once(once, msxml::impl::register_all);
}
