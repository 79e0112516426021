// MXmlFunc: writes a DOM document to a file in the component's indented layout (one element a
// line, a tab per level, CR LF line ends, text-only elements on one line), encoded in GB2312
// with the declaration "<?xml version="1.0" encoding="gb2312"?>".
#pragma once
#include <cstdint>
#include <string>

#include "automation/automation.h"
#include <morvane/morvane_export.h>

struct IXMLDOMNode;
struct IXMLDOMDocument;

namespace morvane {

extern const char16_t* const kGb2312Declaration;

// The indented text of node and its subtree at level tabs.  Overflow when an element has more
// than 32,767 child nodes or attributes.
automation::Bstr NodeToIndentedText(IXMLDOMNode* node, int16_t level);
// Serialises the document element, checks that the text parses, and writes it encoded in
// GB2312 to filePath through a temporary file beside it renamed over the target.  Characters
// GB2312 cannot hold are written as character references.  Raises on a text that does not
// parse and on a failed write (no file is left behind then).
void SaveIndentedXml(IXMLDOMDocument* document, const automation::Bstr& filePath);
// The GB2312 bytes of text (characters outside the set as "&#N;").
std::string EncodeGb2312(std::u16string_view text);
// Writes bytes to path through a temporary file beside it and a rename; raises on failure.
void WriteFileAtomically(const automation::Bstr& path, const std::string& bytes);

}  // namespace morvane
