// CWinNetworkWebServices: construction, Init, copies and the file and array routines that the
// operations share.
#include <tandrel/CWinNetworkWebServices.h>

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/Convert.h"
#include "brindle/FileUtil.h"
#include "filewrite/filewrite.h"
#include "soap/soap.h"
#include "win/bstr.h"
#include "win/safearray.h"
#include "win/unknown.h"

#include <cstdio>
#include <memory>
#include <vector>

using brindle::ConfigProperties;
using brindle::String;

CWinNetworkWebServices::CWinNetworkWebServices()
    : TvNetworkWebServices(),
      soapEndpoint(),
      httpBaseUrl(),
      initialised(false),
      soapTimeout(120000) {
  endpoint = String();
}

// Memberwise copy: the copy refers to the same keep-alive envelope as its source, so keep-alive
// calls through both objects must not overlap.
CWinNetworkWebServices::CWinNetworkWebServices(const CWinNetworkWebServices& other) = default;
CWinNetworkWebServices& CWinNetworkWebServices::operator=(const CWinNetworkWebServices& other) =
    default;

// The resets fix the release order whatever order the members are declared in: the keep-alive pair
// before the main one, and in each pair the transport before its envelope.
CWinNetworkWebServices::~CWinNetworkWebServices() {
  keepAliveTransport.reset();
  keepAliveEnvelope.reset();
  transport.reset();
  envelope.reset();
}

int CWinNetworkWebServices::Init(const String& endpointArg, const String& httpBaseUrlArg,
                                 const String& third, const String& fourth) {
  try {
    return InitObjects(endpointArg, httpBaseUrlArg, third, fourth);
  } catch (...) {
    // Out of memory: not initialised.
    initialised = false;
    // Logging may itself throw when memory is short; swallowing that keeps Init reporting by its
    // result alone.
    try {
      brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG,
                                     u"CWinNetworkWebServices::Init ran out of memory");
    } catch (...) {
    }
    return -1;
  }
}

// May be called again: initialised drops to false before the old pair is released and returns to
// true only once both new objects exist, so a failed attempt leaves the gateway calls refusing
// with -1. The last two arguments are ignored. The keep-alive pair is not touched and outlives the
// call.
int CWinNetworkWebServices::InitObjects(const String& endpointArg, const String& httpBaseUrlArg,
                                        const String&, const String&) {
  httpBaseUrl = httpBaseUrlArg.hasBuffer() ? httpBaseUrlArg.str() : std::u16string();
  // Both fields must hold the address: the main and per-call variants send to soapEndpoint, the
  // keep-alive call to endpoint.
  soapEndpoint = endpointArg;
  endpoint = endpointArg;
  initialised = false;
  soapTimeout = ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 120000, false, 0xFF);

  envelope.reset();
  envelope = soap::CreateSoapEnvelope();
  if (!envelope) {
    brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG,
                                   u"CWinNetworkWebServices::Init ISOAPEnvelope creation failed");
    return -1;
  }
  transport.reset();
  transport = soap::CreateHttpTransport();
  if (!transport) {
    brindle::theAppLog().logFormat(
        brindle::LOG_ERROR_FLAG,
        u"CWinNetworkWebServices::Init IHTTPTransportAdv2 creation failed");
    return -1;
  }
  transport->SetTimeout(soapTimeout);
  initialised = true;
  return WakeupCall();
}

int CWinNetworkWebServices::WakeupCall() { return 0; }

// Empties the parameters the main envelope kept from the call before; without it
// GatewayMakeSoapCall would add the new ones to the old. A missing envelope or collection is
// passed over.
void CWinNetworkWebServices::ClearObjects() {
  if (envelope) {
    if (soap::Parameters* p = envelope->GetParameters()) p->Clear();
  }
}

int CWinNetworkWebServices::SaveReturnedXMLFile(const String& text, const String& path) {
  String copy(path);
  return SaveReturnedFile(text.hasBuffer() ? text.c_str() : u"", copy);
}

// The save and load routines keep bytes as they are: this platform translates no line ends.
// Paths take either separator and have no length limit of their own.

int CWinNetworkWebServices::SaveReturnedFile(const char16_t* text, String path) {
  char* utf8 = brindle::WideCharToUtf8(text ? text : u"");
  if (!utf8) return -1;
  std::string native = brindle::FileUtil::nativePath(path);
  int rc = -1;
  if (!native.empty()) {
    filewrite::File out(native);
    if (out.Ok() && out.Write(utf8, std::char_traits<char>::length(utf8)) && out.Commit()) rc = 0;
  }
  brindle::FreeConvertedString(utf8);
  return rc;
}

int CWinNetworkWebServices::SaveReturnedFile(IStream* stream, String path) {
  if (!stream) return -1;
  std::vector<char> buffer;
  try {
    buffer.resize(65536);
  } catch (...) {
    return -1;
  }
  std::string native = brindle::FileUtil::nativePath(path);
  if (native.empty()) return -1;
  filewrite::File out(native);
  if (!out.Ok()) return -1;
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return -1;
  uint32_t size = static_cast<uint32_t>(stat.cbSize.QuadPart & 0xFFFFFFFFu);
  while (size > 0) {
    ULONG n = size < 65536u ? size : 65536u;
    ULONG got = 0;
    if (FAILED(stream->Read(buffer.data(), n, &got))) return -1;
    // got is checked first, since a stream reporting more than was asked would make Write read
    // past the buffer.
    if (got > n || !out.Write(buffer.data(), got)) return -1;
    size -= n;
  }
  return out.Commit() ? 0 : -1;
}

// On success the caller owns the BSTR and must release it with SysFreeString; on -1 *text is left
// as it was.
int CWinNetworkWebServices::LoadFromFile(char16_t** text, String path) {
  if (!text) return -1;
  std::string native = brindle::FileUtil::nativePath(path);
  if (native.empty()) return -1;
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return -1;
  std::string bytes;
  char block[65536];
  bool failed = false;
  try {
    for (;;) {
      size_t got = std::fread(block, 1, sizeof block, f);
      bytes.append(block, got);
      // A short block means end of file or a read error, told apart by ferror below. A file of
      // exactly 65536 bytes takes a second read, which gives 0 and ends the loop.
      if (got < sizeof block) break;
    }
  } catch (...) {
    // Only noted here, so that fclose still runs before the return.
    failed = true;
  }
  if (std::ferror(f)) failed = true;
  std::fclose(f);
  if (failed) return -1;
  std::u16string decoded;
  try {
    decoded = brindle::fromUtf8Lenient(bytes);
  } catch (...) {
    return -1;
  }
  BSTR b = SysAllocStringLen(decoded.data(), static_cast<UINT>(decoded.size()));
  if (!b) return -1;
  *text = b;
  return 0;
}

// After a 0 the array stays locked with data pointing at its elements; the caller must end the
// access with SafeArrayUnaccessData. Only arrays of one dimension are taken.
int CWinNetworkWebServices::CrackSafeArray(SAFEARRAY* array, void** data) {
  if (!array || !data) return -1;
  if (SafeArrayGetDim(array) != 1) return -1;
  LONG lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return -1;
  if (static_cast<int64_t>(upper) - lower < 1) return -1;
  return SUCCEEDED(SafeArrayAccessData(array, data)) ? 0 : -1;
}
