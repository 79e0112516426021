// Pieces of the DOM layer shared inside the library.
#pragma once

#include "msxml/msxml.h"

#include <string>
#include <string_view>

namespace msxml::impl {

// Null when memory is short.
BSTR AllocBstr(std::string_view utf8) noexcept;
std::string BstrUtf8(BSTR b);

// A new document holding the parse of bytes (left empty when they do not parse).
HRESULT DocumentFromBytes(const std::string& bytes, IXMLDOMDocument** out);

}  // namespace msxml::impl
