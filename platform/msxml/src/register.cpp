// The classes in the COM class table.
#include <mutex>

#include "msxml/msxml.h"

namespace msxml::impl {

HRESULT CreateDocumentInstance(IUnknown* outer, REFIID riid, void** ppv, int version);
HRESULT CreateXmlhttpInstance(IUnknown* outer, REFIID riid, void** ppv);

namespace {

// The class table calls a creator without a version argument, so each wrapper binds one: 3 here, 4
// and 6 in the next two.
HRESULT CreateDocument(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 3);
}
HRESULT CreateDocument40(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 4);
}
HRESULT CreateDocument60(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDocumentInstance(outer, riid, ppv, 6);
}

void RegisterAll() {
  win::RegisterClass(CLSID_DOMDocument, CreateDocument,
                     {u"Microsoft.XMLDOM", u"MSXML.DOMDocument"});
  // CLSID_DOMDocument2 and CLSID_DOMDocument30 share the creator of CLSID_DOMDocument, so the
  // names without a number give a version 3 document, not the newest one.
  win::RegisterClass(CLSID_DOMDocument2, CreateDocument, {u"Msxml2.DOMDocument"});
  win::RegisterClass(CLSID_DOMDocument30, CreateDocument, {u"Msxml2.DOMDocument.3.0"});
  win::RegisterClass(CLSID_DOMDocument40, CreateDocument40, {u"Msxml2.DOMDocument.4.0"});
  win::RegisterClass(CLSID_DOMDocument60, CreateDocument60, {u"Msxml2.DOMDocument.6.0"});
  win::RegisterClass(CLSID_XMLHTTP, CreateXmlhttpInstance,
                     {u"Msxml2.XMLHTTP", u"Microsoft.XMLHTTP"});
  win::RegisterClass(CLSID_XMLHTTP30, CreateXmlhttpInstance, {u"Msxml2.XMLHTTP.3.0"});
  win::RegisterClass(CLSID_XMLHTTP60, CreateXmlhttpInstance, {u"Msxml2.XMLHTTP.6.0"});
}

// Registered when the library is loaded.
struct AtLoad {
  // Runs during static initialization, so the classes are in the table without an explicit call.
  AtLoad() { MsxmlRegisterClasses(); }
} atLoad;

}  // namespace
}  // namespace msxml::impl

void MsxmlRegisterClasses() {
  // Makes repeated calls harmless: the first one fills the table, and a concurrent caller waits
  // until it is complete.
  static std::once_flag once;
  std::call_once(once, msxml::impl::RegisterAll);
}
