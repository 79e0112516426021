// A thin C++ layer over the DOM interfaces for callers that are not COM code themselves:
// owning pointers, UTF-16 strings and std::optional instead of out parameters.  Every helper
// returns the interface's HRESULT (or its absence) unchanged; none throws except
// std::bad_alloc from string copies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msxml/msxml.h"

namespace msxml {

using win::ComPtr;

// A new document (null with *hr set when it cannot be created).
inline ComPtr<IXMLDOMDocument2> CreateDocument(HRESULT* hr = nullptr) {
  ComPtr<IXMLDOMDocument2> doc;
  HRESULT r = MsxmlCreateDocument(IID_IXMLDOMDocument2, doc.OutVoid());
  if (hr) *hr = r;
  return doc;
}

// Loads a file: S_OK when loaded, S_FALSE when not (see ParseError).
inline HRESULT LoadFile(IXMLDOMDocument* doc, std::u16string_view path) {
  win::Variant v(path);
  VARIANT_BOOL ok = VARIANT_FALSE;
  return doc->load(v, &ok);
}

// Parses a text: S_OK when loaded, S_FALSE when not.
inline HRESULT LoadText(IXMLDOMDocument* doc, std::u16string_view text) {
  win::Bstr b(text);
  VARIANT_BOOL ok = VARIANT_FALSE;
  return doc->loadXML(b, &ok);
}

inline HRESULT SaveFile(IXMLDOMDocument* doc, std::u16string_view path) {
  return doc->save(win::Variant(path));
}

struct ParseErrorInfo {
  LONG errorCode = 0;
  LONG line = 0;
  LONG linepos = 0;
  std::u16string reason;
  std::u16string srcText;
  std::u16string url;
};

// The first error of the last load (errorCode 0 when it succeeded).
inline ParseErrorInfo ParseError(IXMLDOMDocument* doc) {
  ParseErrorInfo info;
  ComPtr<IXMLDOMParseError> err;
  if (doc->get_parseError(err.Out()) != S_OK) return info;
  win::Bstr reason, src, url;
  err->get_errorCode(&info.errorCode);
  err->get_line(&info.line);
  err->get_linepos(&info.linepos);
  err->get_reason(reason.Out());
  err->get_srcText(src.Out());
  err->get_url(url.Out());
  info.reason = reason.Str();
  info.srcText = src.Str();
  info.url = url.Str();
  return info;
}

// The first node the query selects (null when none or the query is invalid).
template <class Node>
ComPtr<IXMLDOMNode> SelectSingle(Node* context, std::u16string_view xpath, HRESULT* hr = nullptr) {
  ComPtr<IXMLDOMNode> out;
  win::Bstr q(xpath);
  HRESULT r = context->selectSingleNode(q, out.Out());
  if (hr) *hr = r;
  return out;
}

// The nodes the query selects (null only when the query is invalid).
template <class Node>
ComPtr<IXMLDOMNodeList> SelectNodes(Node* context, std::u16string_view xpath,
                                    HRESULT* hr = nullptr) {
  ComPtr<IXMLDOMNodeList> out;
  win::Bstr q(xpath);
  HRESULT r = context->selectNodes(q, out.Out());
  if (hr) *hr = r;
  return out;
}

template <class Node>
std::u16string text(Node* node) {
  win::Bstr t;
  if (!node || node->get_text(t.Out()) != S_OK) return std::u16string();
  return t.Str();
}

template <class Node>
std::u16string xml(Node* node) {
  win::Bstr t;
  if (!node || node->get_xml(t.Out()) != S_OK) return std::u16string();
  return t.Str();
}

// The attribute's value, none when the node is no element or has no such attribute.
template <class Node>
std::optional<std::u16string> attribute(Node* node, std::u16string_view name) {
  ComPtr<IXMLDOMElement> e;
  if (!node || node->QueryInterface(IID_IXMLDOMElement, e.OutVoid()) != S_OK) return std::nullopt;
  win::Variant v;
  win::Bstr n(name);
  if (e->getAttribute(n, &v) != S_OK || v.vt != VT_BSTR) return std::nullopt;
  return std::u16string(win::BstrView(v.bstrVal));
}

}  // namespace msxml
