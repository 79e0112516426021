// Missing audio, library documents, archives of named files, recognition-profile addresses and
// narration assignments: each one older SOAP call with an array reply.
#include "brindle/AppLog.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "client/LegacyCall.h"
#include "client/TvProtocolNames.h"
#include "win/bstr.h"
#include "win/safearray.h"

using brindle::String;
using tandrel::kCrackPlain;
using tandrel::LegacyCall;
using tandrel::OnSuccessReads;
using tandrel::ParamWriter;
using tandrel::ReplyArray;
using tandrel::TextOnSuccess;
using M = tandrel::TvProtocolNames::Method;
using P = tandrel::TvProtocolNames::Param;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;

// Reply rule of the profile addresses: on success element 1 joined to the base URL.
std::function<int(const ReplyArray&)> UrlOnSuccess(const std::u16string& base, String& url) {
  // Both references must stay valid until the rule has run. The callers build it inside the
  // ParseArray call itself, which ensures that.
  return [&base, &url](const ReplyArray& a) {
    // The two parts are joined with no separator: base "b/" and element "p" give "b/p", while base
    // "b" gives "bp".
    if (a.Status() == 0) url = String(base) + a.Element(1);
    return a.Status();
  };
}

// The file names as a one-dimensional array of texts (lower bound 0), read back into the list
// parameter.  False when the array cannot be created.
bool FileNameList(const std::vector<String>& names, std::vector<String>& items) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
  if (!sa) return false;
  // Destroys the array on every return and throw below.
  struct Destroy {
    SAFEARRAY* sa;
    ~Destroy() { SafeArrayDestroy(sa); }
  } destroy{sa};
  for (size_t i = 0; i < names.size(); ++i) {
    // A name without a buffer becomes an empty text, and a name with an inner NUL is cut there,
    // because SysAllocString stops at the first one.
    BSTR b = SysAllocString(names[i].hasBuffer() ? names[i].c_str() : u"");
    if (!b) throw std::bad_alloc();
    LONG index = static_cast<LONG>(i);
    HRESULT hr = SafeArrayPutElement(sa, &index, b);  // copies the text
    // Freed before the check, so a failed put does not leak the text.
    SysFreeString(b);
    if (FAILED(hr)) throw std::bad_alloc();
  }
  items.clear();
  items.reserve(names.size());
  // With no names there is nothing to read back, and an empty list counts as success.
  if (names.empty()) return true;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(sa, &data))) throw std::bad_alloc();
  auto* texts = static_cast<BSTR*>(data);
  for (size_t i = 0; i < names.size(); ++i) items.emplace_back(texts[i] ? texts[i] : u"");
  SafeArrayUnaccessData(sa);
  return true;
}

}  // namespace

// userName and workstation are only sent, although they are passed as changeable references.
// missing is set on status 0 alone; other statuses are returned with it unchanged.
int CWinNetworkWebServices::GetMissingAudioInfo(const String& sessionID, String& userName,
                                                String& workstation, String& missing) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetMissingAudioInfo");
  bool ok = call.Request(M::getMissingAudios, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::workstation, workstation);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), TextOnSuccess(missing));
}

int CWinNetworkWebServices::GetLibraryXML(const String& sessionID, String& userName,
                                          String& machineName, String& path, String& guid,
                                          int libraryType) {
  if (!initialised) return -1;
  const String target(path);  // the path as it stood when the call started
  LegacyCall call(*this, u"GetLibraryXML");
  bool ok = call.Request(M::getLibraryXMLFileByTypeWithVersion, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::guid, guid);
    p.Text(P::userName, userName);
    p.Integer(P::libraryType, libraryType);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  // Status 2 brings a file just as 0 does, so both need element 1. A lone "2" is refused with -1,
  // while a lone "5" is returned as 5.
  return call.ParseArray(
      kCrackPlain, [](int32_t status) { return status == 0 || status == 2 ? 2 : 1; },
      [&](const ReplyArray& a) {
        // After a good write the status itself is returned, so the caller can still tell 2 from 0.
        // A failed write gives -1 in either case.
        if ((a.Status() == 0 || a.Status() == 2) && call.SaveFile(a.Raw(1), target) != 0) return -1;
        return a.Status();
      });
}

int CWinNetworkWebServices::AskForZip(const String& sessionID, String& userName,
                                      std::vector<String>& files, String& machineName,
                                      String& result) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"AskForZip");
  bool ok = call.Request(M::getZipFile, [&](ParamWriter& p) {
    std::vector<String> items;
    // Only a failed creation comes back as false, and it is logged here. A failed allocation or
    // put throws instead and is caught and logged by the setup phase. Both end in -1 with nothing
    // sent.
    if (!FileNameList(files, items)) {
      brindle::theAppLog().logFormat(
          kError,
          u"CWinNetworkWebServices::AskForZip SafeArrayCreate create failed for psaFileNames");
      p.Abandon();
      // Abandon only sets a flag, so the builder has to return by itself to skip the parameters
      // below.
      return;
    }
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.List(P::files, items);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), TextOnSuccess(result));
}

int CWinNetworkWebServices::GetRecoProfileURL(const String& sessionID, const String& userName,
                                              String& version, String& machineName, String& url) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetRecoProfileURL");
  bool ok = call.Request(M::getRecoProfileURL, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    // A version that is not a number does not stop the call: the error is logged and the request
    // goes out with 0. NewRecoProfileURL sends the version as text, without this check.
    p.IntegerText(P::version, version,
                  u"CWinNetworkWebServices::GetRecoProfileURL - invalid version");
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  // url changes only on status 0, when it becomes the client's base URL followed by element 1.
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), UrlOnSuccess(httpBaseUrl, url));
}

int CWinNetworkWebServices::NewRecoProfileURL(const String& sessionID, const String& userName,
                                              String& version, String& machineName, String& url) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"NewRecoProfileURL");
  bool ok = call.Request(M::newRecoProfileURL, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    // Sent exactly as text, so a version that is not a number reaches the server unchanged and
    // logs nothing here.
    p.Text(P::version, version);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), UrlOnSuccess(httpBaseUrl, url));
}

// path names the file to write and is not changed here; list receives the same text that goes into
// the file.
int CWinNetworkWebServices::GetNarrationsAssignmentList(const String& sessionID,
                                                        const String& userName,
                                                        const String& machineName, String& path,
                                                        String& list) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetNarrationsAssignmentList");
  bool ok = call.Request(M::getNarrationAssignmentListXML, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    // Any other status is returned at once, before the file or list is touched, and such a reply
    // may hold the status alone.
    if (a.Status() != 0) return static_cast<int>(a.Status());
    // The write's own result becomes the return value, without the log line or the change to -1
    // that SaveFile adds. A nonzero return can therefore come from the server's status or from the
    // write, and in the second case list is filled all the same.
    int written = SaveReturnedFile(a.Raw(1), path);
    list = a.Element(1);  // whether or not the write succeeded
    return written;
  });
}
