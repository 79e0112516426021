// The Internet functions of the platform: fetching one URL over HTTP(S) and reading its body.
//
//   HINTERNET s = InternetOpenA("agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
//   HINTERNET u = InternetOpenUrlA(s, "http://host/file", nullptr, DWORD(-1),
//                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
//   while (InternetReadFile(u, buf, sizeof buf, &got) && got > 0) ...
//   InternetCloseHandle(u); InternetCloseHandle(s);
//
// Over libcurl, one transfer per URL handle, driven from the calling thread:
//  - InternetOpenUrlA returns once the server's final reply has started (its status is known)
//    or the transfer has ended; it fails (null, InternetGetLastError) when the server cannot
//    be reached, the URL is malformed or its scheme is not http/https, the TLS peer does not
//    verify, the redirects exceed the bound, or the connect or stall timeout runs out.
//  - Redirects are followed up to INTERNET_OPTION_MAX_REDIRECTS (default 10).
//  - No proxy is used, whatever the access type or the environment says.
//  - Timeouts (milliseconds, set on the session or the URL handle before it is opened):
//    INTERNET_OPTION_CONNECT_TIMEOUT (default 30000) and INTERNET_OPTION_RECEIVE_TIMEOUT, the
//    longest wait without any byte (default 60000).
//  - The body is buffered in bounded blocks: a slow reader pauses the transfer.
//  - InternetReadFile gives 0 bytes and TRUE at the end of a complete body; a transfer that
//    breaks off (connection dropped, stall) gives FALSE once the bytes received are read.
// Handles are not shared between threads; separate handles may be used on separate threads.
#pragma once

#include <cstdint>
#include <string>

#include "win/types.h"

using HINTERNET = void*;
using DWORD_PTR = std::uintptr_t;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;

inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// Our own: the redirect bound (0 follows none: the 3xx reply is the result).
inline constexpr DWORD INTERNET_OPTION_MAX_REDIRECTS = 0x7F01;
// Our own: a CA bundle file (char text) to verify peers with, instead of the system's.
inline constexpr DWORD INTERNET_OPTION_CA_FILE = 0x7F02;

inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// Error codes of InternetGetLastError, besides the system's ERROR_INVALID_HANDLE,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER and ERROR_INSUFFICIENT_BUFFER.
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                        DWORD flags);
// headers: extra request lines ("Name: value\r\n..."), headersLength -1 for a NUL-ended text.
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength,
                           DWORD flags, DWORD_PTR context);
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read);
// STATUS_CODE with FLAG_NUMBER writes a DWORD; without it, and STATUS_TEXT (the reason phrase),
// write NUL-ended text (ERROR_INSUFFICIENT_BUFFER with the needed size when it does not fit).
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength,
                    DWORD* index);
// Options above: a DWORD, or (CA_FILE) a char text of bufferLength bytes.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength);
BOOL InternetCloseHandle(HINTERNET handle);
// The error of the calling thread's last failed call.
DWORD InternetGetLastError();
