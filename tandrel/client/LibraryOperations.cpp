// Missing audio, library documents, archives of named files, recognition-profile addresses and
// narration assignments: each one older SOAP call with an array reply.
#include "brindle/AppLog.h"
#include "client/CWinNetworkWebServices.h"
#include "client/LegacyCall.h"
#include "client/TvProtocolNames.h"
#include "win/bstr.h"
#include "win/safearray.h"

using brindle::String;
using tandrel::LegacyCall;
using tandrel::ParamWriter;
using tandrel::ReplyArray;
using M = tandrel::TvProtocolNames::Method;
using P = tandrel::TvProtocolNames::Param;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr const char16_t* kCrackPlain = u"CWinNetworkWebServices:: error %d returned from CrackSafeArray";

auto OnSuccessReads(int32_t outs) {
  return [outs](int32_t status) { return status == 0 ? 1 + outs : 1; };
}

// The file names as a one-dimensional array of texts (lower bound 0), read back into the list
// parameter.  False when the array cannot be created.
bool FileNameList(const std::vector<String>& names, std::vector<String>& items) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
  if (!sa) return false;
  struct Destroy {
    SAFEARRAY* sa;
    ~Destroy() { SafeArrayDestroy(sa); }
  } destroy{sa};
  for (size_t i = 0; i < names.size(); ++i) {
    BSTR b = SysAllocString(names[i].hasBuffer() ? names[i].c_str() : u"");
    if (!b) throw std::bad_alloc();
    LONG index = static_cast<LONG>(i);
    HRESULT hr = SafeArrayPutElement(sa, &index, b);  // copies the text
    SysFreeString(b);
    if (FAILED(hr)) throw std::bad_alloc();
  }
  items.clear();
  items.reserve(names.size());
  if (names.empty()) return true;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(sa, &data))) throw std::bad_alloc();
  auto* texts = static_cast<BSTR*>(data);
  for (size_t i = 0; i < names.size(); ++i) items.emplace_back(texts[i] ? texts[i] : u"");
  SafeArrayUnaccessData(sa);
  return true;
}

}  // namespace

int CWinNetworkWebServices::GetMissingAudioInfo(const String& sessionID, String& userName,
                                                String& workstation, String& missing) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetMissingAudioInfo");
  bool ok = call.Setup(M::getMissingAudios, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::workstation, workstation);
  });
  if (!ok || !call.Send()) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    if (a.Status() == 0) missing = a.Element(1);
    return a.Status();
  });
}

int CWinNetworkWebServices::GetLibraryXML(const String& sessionID, String& userName,
                                          String& machineName, String& path, String& guid,
                                          int libraryType) {
  if (!initialised) return -1;
  const String target(path);  // the path as it stood when the call started
  LegacyCall call(*this, u"GetLibraryXML");
  bool ok = call.Setup(M::getLibraryXMLFileByTypeWithVersion, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::guid, guid);
    p.Text(P::userName, userName);
    p.Integer(P::libraryType, libraryType);
    p.Text(P::machineName, machineName);
  });
  if (!ok || !call.Send()) return -1;
  return call.ParseArray(
      kCrackPlain, [](int32_t status) { return status == 0 || status == 2 ? 2 : 1; },
      [&](const ReplyArray& a) {
        if (a.Status() == 0 || a.Status() == 2) SaveReturnedFile(a.Raw(1), target);
        return a.Status();
      });
}

int CWinNetworkWebServices::AskForZip(const String& sessionID, String& userName,
                                      std::vector<String>& files, String& machineName,
                                      String& result) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"AskForZip");
  bool listMade = true;
  bool ok = call.Setup(M::getZipFile, [&](ParamWriter& p) {
    std::vector<String> items;
    if (!FileNameList(files, items)) {
      brindle::theAppLog().logFormat(
          kError, u"CWinNetworkWebServices::AskForZip SafeArrayCreate create failed for psaFileNames");
      listMade = false;
      return;
    }
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.List(P::files, items);
    p.Text(P::machineName, machineName);
  });
  if (!ok || !listMade || !call.Send()) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    if (a.Status() == 0) result = a.Element(1);
    return a.Status();
  });
}

int CWinNetworkWebServices::GetRecoProfileURL(const String& sessionID, const String& userName,
                                              String& version, String& machineName, String& url) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetRecoProfileURL");
  bool ok = call.Setup(M::getRecoProfileURL, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    int v = 0;
    if (!version.getInteger(v))
      brindle::theAppLog().logFormat(kError, u"CWinNetworkWebServices::GetRecoProfileURL - invalid version");
    p.Integer(P::version, v);
    p.Text(P::machineName, machineName);
  });
  if (!ok || !call.Send()) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    if (a.Status() == 0) url = String(httpBaseUrl) + a.Element(1);
    return a.Status();
  });
}

int CWinNetworkWebServices::NewRecoProfileURL(const String& sessionID, const String& userName,
                                              String& version, String& machineName, String& url) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"NewRecoProfileURL");
  bool ok = call.Setup(M::newRecoProfileURL, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::version, version);
    p.Text(P::machineName, machineName);
  });
  if (!ok || !call.Send()) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    if (a.Status() == 0) url = String(httpBaseUrl) + a.Element(1);
    return a.Status();
  });
}

int CWinNetworkWebServices::GetNarrationsAssignmentList(const String& sessionID,
                                                        const String& userName,
                                                        const String& machineName, String& path,
                                                        String& list) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetNarrationsAssignmentList");
  bool ok = call.Setup(M::getNarrationAssignmentListXML, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::machineName, machineName);
  });
  if (!ok || !call.Send()) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    if (a.Status() != 0) return static_cast<int>(a.Status());
    int written = SaveReturnedFile(a.Raw(1), path);
    list = a.Element(1);  // whether or not the write succeeded
    return written;
  });
}
