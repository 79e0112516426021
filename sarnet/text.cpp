// Text conversion between the DOM's UTF-16 and the records' UTF-8, and DOM text helpers.
#include "detail.h"

namespace sarnet_detail {

namespace {

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void AppendNarrow(std::string& out, const XMLCh* text, size_t length) {
  size_t i = 0;
  // ASCII runs are copied byte for byte.
  while (i < length) {
    char16_t u = text[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        PutUtf8(out, c);
        i += 2;
        continue;
      }
      PutUtf8(out, kReplacement);
      ++i;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      PutUtf8(out, kReplacement);
      ++i;
      continue;
    }
    PutUtf8(out, u);
    ++i;
  }
}

std::string Narrow(const XMLCh* text) {
  std::string out;
  if (text != nullptr) AppendNarrow(out, text, std::char_traits<char16_t>::length(text));
  return out;
}

std::u16string Wide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
      min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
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
      delete rec;
      throw;
    }
  }
}

}  // namespace sarnet_detail
