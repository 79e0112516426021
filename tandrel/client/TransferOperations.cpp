// Whole-file transfers over plain HTTP on the client's base URL: library, resource, narration
// and profile files come down; audio and narration archives, profiles and speech records go up.
// The archive check after an audio upload is one older SOAP call.
//
// Every value put into a query is percent-encoded (as UTF-8, all but A-Z a-z 0-9 - . _ ~ and
// '/'), so a value cannot add keys or end the query.
#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/FileUtil.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "client/LegacyCall.h"
#include "client/TvProtocolNames.h"
#include "http/HttpTransfer.h"

#include <cstdint>
#include <string>

using brindle::String;
using tandrel::LegacyCall;
using tandrel::ParamWriter;
using M = tandrel::TvProtocolNames::Method;
using P = tandrel::TvProtocolNames::Param;

namespace {

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;

// A query value: the text up to its first NUL, percent-encoded.
std::u16string Q(const String& value) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::string utf8 = String(value.c_str()).toUtf8();
  std::u16string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char16_t>(c);
    } else {
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::u16string Q(int value) { return String(value).str(); }

// Base URL joined to a relative part: one slash between them unless the part starts with one
// (either separator), then every backslash of the whole URL turned into a slash.
std::u16string Join(const std::u16string& base, const std::u16string& relative) {
  std::u16string url = base;
  if (relative.empty() || (relative[0] != u'\\' && relative[0] != u'/')) url += u'/';
  url += relative;
  for (char16_t& c : url)
    if (c == u'\\') c = u'/';
  return url;
}

// The last component of a path, either separator counting; the whole path when it has none.
String FileNameFromPath(const String& path) {
  int slash = path.lastIndexOf(u'\\');
  int forward = path.lastIndexOf(u'/');
  if (slash == String::npos || (forward != String::npos && forward > slash)) slash = forward;
  return slash == String::npos ? String(path.c_str()) : path.substring(slash + 1);
}

const char16_t* Text(const String& s) { return s.c_str(); }

}  // namespace

// ---- downloads -------------------------------------------------------------------------------

int CWinNetworkWebServices::GetLibraryFile(String& relativePath, String&, String& localPath) {
  // The relative part is a path: only what cannot stand in a URL is encoded.
  std::u16string url =
      Join(httpBaseUrl, String(relativePath.c_str()).replace(u'\\', u'/').URLEncode().str());
  return static_cast<int>(DownloadURLToFile(url.c_str(), Text(localPath)));
}

int CWinNetworkWebServices::GetLibraryFileAsync(String&, String&) { return -1; }

int CWinNetworkWebServices::GetResourceFile(const String& fileName, const String& libraryId,
                                            const String& zipName, const String& localPath) {
  std::u16string url = httpBaseUrl + u"/downloadResourceFile.do" + u"?fileName=" + Q(fileName) +
                       u"&libID=" + Q(libraryId) + u"&zipName=" + Q(zipName);
  String encoded = String(url).URLEncode();
  return static_cast<int>(DownloadURLToFile(encoded.c_str(), Text(localPath)));
}

int CWinNetworkWebServices::GetRecoProfileZip(const String& url, String& localPath) {
  return static_cast<int>(DownloadURLToFile(Text(url), Text(localPath)));
}

int CWinNetworkWebServices::GetNarrationZip(const String& sessionID, const String& narrationId,
                                            const String& localPath) {
  std::u16string relative = std::u16string(u"downloadNarrationZip.do") + u"?sessionId=" +
                            Q(String(sessionID.str()).replace(u'\\', u'/')) + u"&narrationId=" +
                            Q(String(narrationId.str()).replace(u'\\', u'/'));
  std::u16string url = Join(httpBaseUrl, relative);
  return static_cast<int>(DownloadURLToFile(url.c_str(), Text(localPath)));
}

// ---- uploads ---------------------------------------------------------------------------------

int CWinNetworkWebServices::PutSpeechRecordNoSoap(String& userName, String& storyName, String&,
                                                  String& versionNumber, String& workstationVersion,
                                                  String& path, String&) {
  std::u16string url = httpBaseUrl + u"/uploadAudio.do?storyname=" + Q(storyName) + u"&username=" +
                       Q(userName) + u"&filename=" + u"SpeechRecord.XML" + u"&versionNumber=" +
                       Q(versionNumber) + u"&versionWksat=" + Q(workstationVersion);
  return SendFileViaHTTP(Text(path), url.c_str(), u"POST");
}

int CWinNetworkWebServices::PutRecoProfileZip(const String& sessionID, const String& uploadUrl,
                                              String& path) {
  std::u16string url = String(uploadUrl.c_str()).str() + u"&sessionID=" + Q(sessionID);
  return SendFileViaHTTP(Text(path), url.c_str(), u"POST");
}

namespace {

// Up to retries + 1 attempts (one at least, whatever the count), each checking the archive
// anew; no pause between them.
int UploadArchive(const char16_t* op, const char16_t* retryKey, const String& path,
                  const std::u16string& url) {
  auto& log = brindle::theAppLog();
  int64_t retries = static_cast<int64_t>(brindle::ConfigProperties::getInteger(retryKey, 0));
  int64_t attempts = (retries < 0 ? 0 : retries) + 1;
  int result = 0;
  for (int64_t i = 0; i < attempts; ++i) {
    if (!brindle::FileUtil::fileExists(path)) {
      log.logFormat(kError, u"CWinNetworkWebServices::%ls filename=%ls is missing", op,
                    path.c_str());
      result = -1;
      break;
    }
    uint32_t size = brindle::FileUtil::fileSize(path);
    log.logFormat(kTrace, u"CWinNetworkWebServices::%ls filename=%ls filesize=%u", op, path.c_str(),
                  size);
    result = SendFileViaHTTP(path.c_str(), url.c_str(), u"POST");
    if (result == 0) break;
  }
  log.logFormat(kTrace, u"CWinNetworkWebServices::%ls SendFileViaHTTP errval = %d", op, result);
  return result;
}

}  // namespace

int CWinNetworkWebServices::PutAudioZip(String& sessionID, String& userName, String& storyName,
                                        String& path, int fileSize, int firstWordId, int lastWordId,
                                        String& workstation, bool upgrade) {
  String fileName = FileNameFromPath(path);
  std::u16string url = httpBaseUrl + u"/uploadAudio.do?storyname=" + Q(storyName) + u"&username=" +
                       Q(userName) + u"&filename=" + Q(fileName) + u"&filesize=" + Q(fileSize) +
                       u"&firstwordid=" + Q(firstWordId) + u"&lastwordid=" + Q(lastWordId) +
                       u"&sessionID=" + Q(sessionID);
  if (upgrade) url += u"&upgrade=1" + (u"&workstation=" + Q(workstation));
  int result = UploadArchive(u"PutAudioZip", u"RetryPutAudioZip", path, url);
  CheckAudioZip(sessionID, userName, fileName);  // asked whatever the upload gave
  return result;
}

int CWinNetworkWebServices::PutNarrationZip(const String& sessionID, const String& storyName,
                                            const String& userName, const String& path) {
  std::u16string url = httpBaseUrl + u"/uploadNarrationZip.do?sessionId=" + Q(sessionID) +
                       u"&username=" + Q(userName) + u"&storyname=" + Q(storyName);
  return UploadArchive(u"PutNarrationZip", u"RetryPutNarrationZip", path, url);
}

// ---- the archive check -----------------------------------------------------------------------

int CWinNetworkWebServices::CheckAudioZip(String& sessionID, String& userName, String& fileName) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"CheckAudioZip");
  bool ok = call.Request(M::checkAudioZip, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::fileName, fileName);
  });
  if (!ok) return -1;
  int result = call.ParseSingleValue();
  brindle::theAppLog().logFormat(kTrace, u"CWinNetworkWebServices::CheckAudioZip returned %d",
                                 result);
  return result;
}
