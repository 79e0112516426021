#include "msxml/msxml.h"
namespace msxml::impl {
HRESULT create_xmlhttp_instance(IUnknown*, REFIID, void** ppv) { if (ppv) *ppv = nullptr; return E_NOTIMPL; }
}
HRESULT MsxmlCreateXMLHTTP(REFIID riid, void** object) { return msxml::impl::create_xmlhttp_instance(nullptr, riid, object); }
