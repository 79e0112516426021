// IStream implementations: a growable memory stream and a stream over a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/unknown.h"

using HGLOBAL = void*;

namespace win {

// A new, empty read-write memory stream (Seek, SetSize, CopyTo, Clone, Stat supported;
// Clone shares the bytes and has its own position).
HRESULT CreateMemoryStream(IStream** out);
// A memory stream holding a copy of the bytes, positioned at 0.
HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** out);
// The whole content of a stream made by CreateMemoryStream (false for other streams).
bool MemoryStreamBytes(IStream* stream, std::vector<uint8_t>& out);

// A stream over a file.  grfMode: STGM_READ, STGM_WRITE or STGM_READWRITE, with STGM_CREATE to
// create or truncate.  Missing file: STG_E_FILENOTFOUND; no access: STG_E_ACCESSDENIED.
// Lock and share flags are accepted and not enforced.  Stat's name is the path as given.
HRESULT CreateFileStream(const std::string& Utf8Path, DWORD grfMode, IStream** out);

// Reads everything from the stream's current position.
HRESULT ReadAll(IStream* stream, std::vector<uint8_t>& out);

}  // namespace win

// As on the platform, but only a null HGLOBAL is supported (a fresh memory stream).
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
// pszFile is UTF-16; fCreate adds STGM_CREATE.  Attributes and template are ignored.
HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm);
