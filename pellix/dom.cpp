/*
 * Wraps MSXML calls in helpers that report through HRESULT: creating, loading and saving
 * documents, selecting nodes, and reading or writing text. Lookups pass S_FALSE through when
 * nothing is found and turn a success without an object into E_POINTER, so callers have to compare
 * with S_OK rather than test FAILED. AttributeText chains AttributeNode and NodeText, and
 * LoadFresh starts from CreateEngineDocument.
 */
#include "dom.h"

namespace pellix {

HRESULT CreateEngineDocument(ComPtr<IXMLDOMDocument>& out) {
  // The static initialiser runs the registration once, on the first call, before a document is
  // requested below.
  static const bool engineRegistered = (MsxmlRegisterClasses(), true);
  (void)engineRegistered;
  out.Reset();
  ComPtr<IUnknown> unknown;
  constexpr DWORD kAllContexts =
      CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument, nullptr, kAllContexts, IID_IUnknown,
                                reinterpret_cast<void**>(unknown.Out()));
  if (FAILED(hr)) return hr;
  if (!unknown) return E_POINTER;
  // The object is requested as IUnknown and put into the running state first, because a server
  // behind a handler may not offer its other interfaces until it runs.
  hr = OleRun(unknown.Get());
  if (FAILED(hr)) return hr;
  hr = unknown.Get()->QueryInterface(IID_IXMLDOMDocument, out.OutVoid());
  if (FAILED(hr)) return hr;
  return out ? S_OK : E_POINTER;
}

HRESULT SelectSingle(IXMLDOMNode* context, std::u16string_view query, ComPtr<IXMLDOMNode>& out) {
  Bstr q(query);
  HRESULT hr = context->selectSingleNode(q.Get(), out.Out());
  if (hr != S_OK) return hr;
  return out ? S_OK : E_POINTER;
}

HRESULT SelectList(IXMLDOMNode* context, std::u16string_view query, ComPtr<IXMLDOMNodeList>& out) {
  Bstr q(query);
  HRESULT hr = context->selectNodes(q.Get(), out.Out());
  if (hr != S_OK) return hr;
  return out ? S_OK : E_POINTER;
}

HRESULT ListLength(IXMLDOMNodeList* list, LONG& length) { return list->get_length(&length); }

HRESULT ListItem(IXMLDOMNodeList* list, LONG index, ComPtr<IXMLDOMNode>& out) {
  HRESULT hr = list->get_item(index, out.Out());
  if (hr != S_OK) return hr;
  return out ? S_OK : E_POINTER;
}

HRESULT AttributeNode(IXMLDOMNode* node, std::u16string_view name, ComPtr<IXMLDOMNode>& out) {
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  HRESULT hr = node->get_attributes(attributes.Out());
  if (hr != S_OK) return hr;
  if (!attributes) return E_POINTER;
  Bstr n(name);
  hr = attributes->getNamedItem(n.Get(), out.Out());
  if (hr != S_OK) return hr;
  return out ? S_OK : E_POINTER;
}

HRESULT NodeText(IXMLDOMNode* node, Bstr& out) { return node->get_text(out.Out()); }

// On success the caller owns the string and frees it with SysFreeString; on failure *out is left
// untouched.
HRESULT TextTo(IXMLDOMNode* node, BSTR* out) {
  BSTR text = nullptr;
  HRESULT hr = node->get_text(&text);
  if (hr != S_OK) {
    SysFreeString(text);
    return hr;
  }
  // A null BSTR stands for empty text; the caller gets an allocated empty string instead, so the
  // result is not null.
  if (!text) text = Bstr(u"").Detach();
  *out = text;
  return S_OK;
}

HRESULT SetNodeText(IXMLDOMNode* node, std::u16string_view text) {
  Bstr t(text);
  return node->put_text(t.Get());
}

HRESULT AttributeText(IXMLDOMNode* node, std::u16string_view name, Bstr& out) {
  ComPtr<IXMLDOMNode> attribute;
  HRESULT hr = AttributeNode(node, name, attribute);
  if (hr != S_OK) return hr;
  return NodeText(attribute.Get(), out);
}

namespace {

// A VARIANT of type VT_BSTR holding a copy of the file name, cleared on every way out.
class FileNameArg {
 public:
  explicit FileNameArg(BSTR file) {
    VariantInit(&v_);
    // VariantClear frees the string, so the variant needs its own copy and must not hold the
    // caller's BSTR.
    v_.bstrVal = Bstr(win::BstrView(file)).Detach();
    v_.vt = VT_BSTR;
  }
  ~FileNameArg() { VariantClear(&v_); }
  const VARIANT& Get() const { return v_; }

 private:
  VARIANT v_;
};

}  // namespace

// Loads into a new document and hands it over only on success, so a failed load leaves out as it
// was. A file that MSXML cannot load or parse gives S_FALSE, which FAILED does not catch.
HRESULT LoadFresh(BSTR file, ComPtr<IXMLDOMDocument>& out) {
  ComPtr<IXMLDOMDocument> fresh;
  HRESULT hr = CreateEngineDocument(fresh);
  if (FAILED(hr)) return hr;
  FileNameArg name(file);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = fresh->load(name.Get(), &loaded);
  if (hr != S_OK) return hr;
  if (loaded == VARIANT_FALSE) return S_FALSE;
  out = std::move(fresh);
  return S_OK;
}

HRESULT SaveDocument(IXMLDOMDocument* document, BSTR file) {
  FileNameArg name(file);
  return document->save(name.Get());
}

}  // namespace pellix
