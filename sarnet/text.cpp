// Text conversion between the DOM's UTF-16 and the records' UTF-8, and DOM text helpers.
#include "detail.h"

#include "win/utf.h"

namespace sarnet_detail {

// Converts text both ways between the DOM's UTF-16 and the records' UTF-8, and builds on that to
// gather a node's text and attributes. AppendNarrow does the conversion for Narrow and for
// TextContent, which adds piece after piece to one string. The helpers let exceptions through to
// their callers.
void AppendNarrow(std::string& out, const XMLCh* text, size_t length) {
  win::AppendUtf16AsUtf8(std::u16string_view(text, length), out);
}

std::string Narrow(const XMLCh* text) {
  std::string out;
  if (text != nullptr) AppendNarrow(out, text, std::char_traits<char16_t>::length(text));
  return out;
}

std::u16string Wide(const std::string& text) {
  std::u16string out;
  win::AppendUtf8AsUtf16(text, out);
  return out;
}

std::string TextContent(const xc::DOMNode* node) {
  std::string out;
  if (node == nullptr) return out;
  switch (node->getNodeType()) {
    case xc::DOMNode::TEXT_NODE:
    case xc::DOMNode::CDATA_SECTION_NODE:
    case xc::DOMNode::COMMENT_NODE:
    case xc::DOMNode::PROCESSING_INSTRUCTION_NODE:
    case xc::DOMNode::ATTRIBUTE_NODE:
      // These node types carry their text as their own value, so no walk is needed.
      return Narrow(node->getNodeValue());
    case xc::DOMNode::DOCUMENT_NODE:
    case xc::DOMNode::DOCUMENT_TYPE_NODE:
    case xc::DOMNode::NOTATION_NODE:
      return out;
    default:
      break;
  }
  // Pre-order walk of the subtree; only text and CDATA contribute.
  const xc::DOMNode* cur = node->getFirstChild();
  while (cur != nullptr) {
    const auto type = cur->getNodeType();
    if (type == xc::DOMNode::TEXT_NODE || type == xc::DOMNode::CDATA_SECTION_NODE) {
      const XMLCh* v = cur->getNodeValue();
      if (v != nullptr) AppendNarrow(out, v, std::char_traits<char16_t>::length(v));
    } else if (type != xc::DOMNode::COMMENT_NODE &&
               type != xc::DOMNode::PROCESSING_INSTRUCTION_NODE) {
      // Elements and other containers are entered, so <a>x<b>y</b>z</a> gives xyz.
      if (const xc::DOMNode* child = cur->getFirstChild()) {
        cur = child;
        continue;
      }
    }
    while (cur != node && cur->getNextSibling() == nullptr) cur = cur->getParentNode();
    if (cur == node) break;
    cur = cur->getNextSibling();
  }
  return out;
}

// Appends one owned record per attribute. If a later one throws, the earlier ones stay in out, so
// the caller must note the old size and cut the list back.
void AppendAttributes(const xc::DOMNode* node, attributeList& out) {
  const xc::DOMNamedNodeMap* map = node->getAttributes();
  if (map == nullptr) return;
  const XMLSize_t n = map->getLength();
  for (XMLSize_t i = 0; i < n; ++i) {
    const xc::DOMNode* a = map->item(i);
    auto* rec = new attribute(Narrow(a->getNodeName()), Narrow(a->getNodeValue()));
    try {
      out.push_back(rec);
    } catch (...) {
      // Until push_back succeeds nothing else holds the record, so it is freed before the
      // exception goes on.
      delete rec;
      throw;
    }
  }
}

}  // namespace sarnet_detail
