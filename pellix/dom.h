// Steps over the XML engine's DOM that the three parsers share.  Each returns the engine's
// HRESULT unchanged; a call that reports S_OK but hands back no node becomes E_POINTER.
#pragma once

#include "com_util.h"

#include <msxml/msxml.h>

#include <string_view>

namespace pellix {

// Creates the engine's DOM document (its class, all four contexts, IUnknown first, then running
// state and the document interface).  Fails with the first failing step's result.
HRESULT CreateEngineDocument(ComPtr<IXMLDOMDocument>& out);

// Single-node selection: S_FALSE (and a null result) when nothing matches.
HRESULT SelectSingle(IXMLDOMNode* context, std::u16string_view query, ComPtr<IXMLDOMNode>& out);
// Node-list selection: S_OK with an empty list when nothing matches.
HRESULT SelectList(IXMLDOMNode* context, std::u16string_view query, ComPtr<IXMLDOMNodeList>& out);
HRESULT ListLength(IXMLDOMNodeList* list, LONG& length);
// The item at `index`: S_FALSE when there is none.
HRESULT ListItem(IXMLDOMNodeList* list, LONG index, ComPtr<IXMLDOMNode>& out);
// The attribute node `name` of an element: S_FALSE when absent.
HRESULT AttributeNode(IXMLDOMNode* node, std::u16string_view name, ComPtr<IXMLDOMNode>& out);
HRESULT NodeText(IXMLDOMNode* node, Bstr& out);
// The node's text as a fresh BSTR for a caller (an empty text is an allocated empty BSTR).
HRESULT TextTo(IXMLDOMNode* node, BSTR* out);
HRESULT SetNodeText(IXMLDOMNode* node, std::u16string_view text);
// The text of attribute `name`: S_FALSE when absent.
HRESULT AttributeText(IXMLDOMNode* node, std::u16string_view name, Bstr& out);

// Loads `file` into a fresh document.  Only a successful parse hands a document back, so the
// caller's document is never touched by a load that fails.
HRESULT LoadFresh(BSTR file, ComPtr<IXMLDOMDocument>& out);
HRESULT SaveDocument(IXMLDOMDocument* document, BSTR file);

}  // namespace pellix
