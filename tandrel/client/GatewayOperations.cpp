// The gateway operations of TvNetworkWebServices.  Each fills a parameter list, makes one
// gateway call, parses the reply document and copies the fields it needs into its
// out-arguments or a file.  Unless an operation says otherwise, its result is the status of the
// reply (0, the server's code, -2 for no reply, -3 for a reply that is not XML); fields are read
// only on status 0.
#include "brindle/AppLog.h"
#include "brindle/FileUtil.h"
#include "client/HeldElement.h"
#include <tandrel/TvNetworkWebServices.h>
#include "client/TvProtocolNames.h"
#include <tandrel/TvDom.h>

#include <vector>

using brindle::String;
using Held = tandrel::HeldElement;
using Names = tandrel::TvProtocolNames;
using Params = std::vector<TvSoapParameter>;

namespace {

// The parsed reply of one call, released when it goes (element first, then the document).
struct Reply {
  // Both are set through GatewayParseReturnXML and owned by this struct from then on; either may
  // stay null when the parse fails, which is why the operations test element before reading
  // fields.
  TvDomRootElement* document = nullptr;
  TvDomElement* element = nullptr;
  Reply() = default;
  // A copy would release the same two objects a second time.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (element) element->Release();
    if (document) document->Release();
  }
};

// Field readers on the reply element: each looks up the first descendant of that name; an
// absent element leaves the target as it was.

// The element's text (empty when it has none); true when the element is present.
bool TextField(TvDomElement* reply, const char16_t* name, String& out) {
  Held field(reply->FindSubElement(name));
  if (!field.e) return false;
  // Read into a fresh text, so an element without text empties out, where the readers below leave
  // their target alone.
  String text;
  field.e->GetTextValue(text);
  out = text;
  return true;
}

void IntegerField(TvDomElement* reply, const char16_t* name, int& out) {
  Held field(reply->FindSubElement(name));
  // value takes the conversion, so when GetIntValue fails out stays at the caller's default.
  int value = 0;
  if (field.e && field.e->GetIntValue(value)) out = value;
}

void TextToIntegerField(TvDomElement* reply, const char16_t* name, int& out) {
  Held field(reply->FindSubElement(name));
  String text;
  if (field.e && field.e->GetTextValue(text)) text.getInteger(out);
}

void BooleanField(TvDomElement* reply, const char16_t* name, bool& out) {
  Held field(reply->FindSubElement(name));
  String text;
  if (field.e && field.e->GetTextValue(text)) text.getBoolean(out);
}

// The version texts sent as "versionNumber": a text that is not a number sends 0.
int VersionNumber(const String& text) {
  // 0 is the value kept when nothing is converted, so "12" sends 12 and "beta" sends 0.
  int version = 0;
  text.getInteger(version);
  return version;
}

// Runs an operation's body; nothing it throws (an allocation that fails) leaves the operation.
template <class Body>
int Guarded(const char16_t* operation, Body&& body) {
  // Locals of the body, a Reply among them, are destroyed before the catch block runs, so parsed
  // documents are released after an exception too. The -1 given here can be told from another -1
  // only by the log line.
  try {
    return body();
  } catch (...) {
    try {
      brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG,
                                     u"TvNetworkWebServices::%ls exception thrown", operation);
    } catch (...) {
    }
    return -1;
  }
}

// The common shape: the main call (its result is not looked at: a failed call leaves the
// reply empty), then the parse; the status is the operation's result so far.
int CallAndParse(TvNetworkWebServices& client, const String& method, Params& params, Reply& reply) {
  // The call's own -1 or -2 is dropped: GatewayMakeSoapCall empties text first, so a failed call
  // comes out as the parser's status for an empty reply. Operations that must tell the two apart,
  // such as GatewayUploadUserModel, make the call themselves. The pointers put into reply are good
  // only as long as that Reply lives.
  String text;
  client.GatewayMakeSoapCall(method, params, text, false);
  return client.GatewayParseReturnXML(method, text, &reply.document, &reply.element);
}

// A file field: the element's text, when there is one and it is not empty, written to the
// path; the result becomes the write's (0 or -1).
void FileField(TvNetworkWebServices& client, TvDomElement* reply, const char16_t* name,
               const String& path, int& result) {
  // result keeps its value when the element is absent or empty, and no file is written then; a 0
  // from a download therefore does not prove that path was created. With text, a failed write
  // turns 0 into -1.
  Held field(reply->FindSubElement(name));
  String text;
  if (field.e && field.e->GetTextValue(text) && !text.isEmpty())
    result = client.SaveReturnedXMLFile(text, path);
}

}  // namespace

int TvNetworkWebServices::GatewayUnusedOperation(const String&, const String&, const String&,
                                                 const String&, String& first, String& second) {
  first = String(u"NotUsed_Gateway");
  second = String(u"NotUsed_Gateway");
  return 0;
}

int TvNetworkWebServices::GatewayStartSession(const String& workstationId, String& sessionId,
                                              String& clientAddress) {
  return Guarded(u"GatewayStartSession", [&] {
    Params params{
        TvSoapParameter(Names::Param::workstationId, workstationId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::startSession, params, reply);
    if (result == 0 && reply.element) {
      // TextField comes first, so emptiness is tested only when the element was there: status 0
      // with an empty sessionId becomes -1, since later calls would have no session to name.
      if (TextField(reply.element, Names::Param::sessionId.c_str(), sessionId) &&
          sessionId.isEmpty())
        result = -1;
      // Read even after the result became -1, so clientAddress can be filled on a failed start.
      TextField(reply.element, Names::Param::clientIpAddress.c_str(), clientAddress);
    }
    return result;
  });
}

int TvNetworkWebServices::GatewayEndSession(const String& sessionId) {
  return Guarded(u"GatewayEndSession", [&] {
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::endSession, params, reply);
    return result;
  });
}

// Sends the session id alone; the second argument is ignored.
int TvNetworkWebServices::GatewayPushWorkstationInfo(const String& sessionId, const String&) {
  return Guarded(u"GatewayPushWorkstationInfo", [&] {
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::pushWorkstationInfo, params, reply);
    return result;
  });
}

int TvNetworkWebServices::GatewayGetAudioUploadSetting(const String& sessionId, int& setting) {
  return Guarded(u"GatewayGetAudioUploadSetting", [&] {
    // Set before anything can fail, so -1 stands for a failed call, a non-zero status and a
    // missing element alike.
    setting = -1;
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::getAudioUploadSetting, params, reply);
    if (result == 0 && reply.element) TextToIntegerField(reply.element, u"setting", setting);
    return result;
  });
}

int TvNetworkWebServices::GatewayGetDataManagerMarshallerSettings(const String& sessionId,
                                                                  String& url,
                                                                  int& keepAliveInterval) {
  return Guarded(u"GatewayGetDataManagerMarshallerSettings", [&] {
    // Both outputs are reset first, so after a failure the caller sees an empty url and -1, not
    // the values of an earlier call. An interval missing from a good reply also reads -1, with
    // result 0.
    url = String(u"");
    keepAliveInterval = -1;
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result =
        CallAndParse(*this, Names::Gateway::getDataManagerMarshallerSettings, params, reply);
    if (result == 0 && reply.element) {
      TextField(reply.element, u"url", url);
      IntegerField(reply.element, u"keepAliveInterval", keepAliveInterval);
    }
    return result;
  });
}

// Goes over the keep-alive pair, so it does not touch the main envelope. Its result is that of the
// call, not a server status: the reply text is not looked at, and 0 means only that the request
// went out and the answer could be parsed by the envelope.
int TvNetworkWebServices::GatewayKeepSessionAlive(const String& ipAddress,
                                                  const String& participantId) {
  return Guarded(u"GatewayKeepSessionAlive", [&] {
    // The participant goes first, the address second.
    Params params{
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(String(u"ipAddress"), ipAddress, TvSoapParameter::kText)};
    String replyText;
    return GatewayMakeKeepAliveCall(Names::Gateway::keepSessionAlive, params, replyText);
  });
}

int TvNetworkWebServices::GatewayGetSingleSignOnUser(const String& sessionId, String& id,
                                                     String& displayName) {
  return Guarded(u"GatewayGetSingleSignOnUser", [&] {
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::getSingleSignOnUser, params, reply);
    // id and displayName are not reset beforehand, so on a non-zero status or a missing element
    // they keep what the caller passed in.
    if (result == 0 && reply.element) {
      TextField(reply.element, u"id", id);
      TextField(reply.element, u"displayName", displayName);
    }
    return result;
  });
}

// Leaves settings unchanged unless the status is 0 and the element is present; a present but empty
// element clears it, since TextField then assigns an empty text.
int TvNetworkWebServices::GatewayGetStudentSettings(const String& sessionId, String& settings) {
  return Guarded(u"GatewayGetStudentSettings", [&] {
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::getStudentSettings, params, reply);
    if (result == 0 && reply.element)
      TextField(reply.element, Names::Param::settings.c_str(), settings);
    return result;
  });
}

int TvNetworkWebServices::GatewaySetStudentSettings(const String& sessionId,
                                                    const String& settings) {
  return Guarded(u"GatewaySetStudentSettings", [&] {
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::settings, settings, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::setStudentSettings, params, reply);
    return result;
  });
}

// The two version arguments travel differently: versionNumber is turned into an integer,
// versionWorkstation stays text. The model is written to path as UTF-8, through
// SaveReturnedXMLFile, only on status 0 with a non-empty element.
int TvNetworkWebServices::GatewayDownloadUserModel(const String& sessionId,
                                                   const String& participantId,
                                                   const String& versionNumber,
                                                   const String& versionWorkstation,
                                                   const String& path) {
  return Guarded(u"GatewayDownloadUserModel", [&] {
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::versionNumber, VersionNumber(versionNumber)),
        TvSoapParameter(Names::Param::versionWorkstation, versionWorkstation,
                        TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::downloadUserModel, params, reply);
    if (result == 0 && reply.element)
      FileField(*this, reply.element, Names::Param::userModel.c_str(), path, result);
    return result;
  });
}

// path is sent as a kFile record, so the envelope carries the file's contents, read while the
// request is built. An unreadable file travels up as -1 from LoadFromFile, -101 from
// GatewayBuildParameters and -2 from GatewayMakeSoapCall, and comes back from here as -2 without a
// request having been sent.
int TvNetworkWebServices::GatewayUploadUserModel(const String& sessionId,
                                                 const String& participantId, const String& path) {
  return Guarded(u"GatewayUploadUserModel", [&] {
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::userModel, path, TvSoapParameter::kFile)};
    String replyText;
    int result = GatewayMakeSoapCall(Names::Gateway::uploadUserModel, params, replyText, false);
    if (result != 0) return result;
    Reply reply;
    return GatewayParseReturnXML(Names::Gateway::uploadUserModel, replyText, &reply.document,
                                 &reply.element);
  });
}

// Works like GatewayDownloadUserModel with storyId and partId added to the request; path is
// written under the same conditions, and a failed write gives -1.
int TvNetworkWebServices::GatewayDownloadSpeechRecord(
    const String& sessionId, const String& participantId, const String& storyId, int partId,
    const String& versionNumber, const String& versionWorkstation, const String& path) {
  return Guarded(u"GatewayDownloadSpeechRecord", [&] {
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::storyId, storyId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::partId, partId),
        TvSoapParameter(Names::Param::versionNumber, VersionNumber(versionNumber)),
        TvSoapParameter(Names::Param::versionWorkstation, versionWorkstation,
                        TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::downloadSpeechRecord, params, reply);
    if (result == 0 && reply.element)
      FileField(*this, reply.element, Names::Param::speechRecord.c_str(), path, result);
    return result;
  });
}

// The two files are treated differently: the speech record's contents go inside the request, while
// for the audio zip only its mapped path is sent, as text. background gives the call its own
// envelope and transport, so it does not share those with a main call.
int TvNetworkWebServices::GatewayUploadSpeechRecordAndAudio(
    const String& sessionId, const String& participantId, const String& storyId, int partId,
    const String& bookSessionId, const String& speechRecordPath, const String& audioZipPath,
    bool background) {
  return Guarded(u"GatewayUploadSpeechRecordAndAudio", [&] {
    const String mapped = MapUploadPath(audioZipPath);
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::storyId, storyId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::partId, partId),
        TvSoapParameter(Names::Param::bookSessionId, bookSessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::speechRecord, speechRecordPath, TvSoapParameter::kFile),
        TvSoapParameter(Names::Param::audioZip, mapped, TvSoapParameter::kText)};
    String replyText;
    // A failed call (a speech record that cannot be read included) keeps both files.
    int result = GatewayMakeSoapCall(Names::Gateway::uploadSpeechRecordAndAudio, params, replyText,
                                     background);
    if (result != 0) return result;
    Reply reply;
    result = GatewayParseReturnXML(Names::Gateway::uploadSpeechRecordAndAudio, replyText,
                                   &reply.document, &reply.element);
    // Done only on status 0, since the local files are what a retry would need. The caller's own
    // paths are used here; mapped serves the request alone.
    if (result == 0) GatewayDeleteUploadFiles(speechRecordPath, audioZipPath);
    return result;
  });
}

int TvNetworkWebServices::GatewayIsUserAuthorized(const String& sessionId,
                                                  const String& authorizedUserName,
                                                  const String& password, bool& authorised) {
  return Guarded(u"GatewayIsUserAuthorized", [&] {
    // Cleared first, so a failed call, a non-zero status or a reply without the element all read
    // as not authorised. The result tells only whether the check was carried out; the answer
    // itself is in authorised.
    authorised = false;
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::authorizedUserName, authorizedUserName,
                                  TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::password, password, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::isUserAuthorized, params, reply);
    if (result == 0 && reply.element) BooleanField(reply.element, u"result", authorised);
    return result;
  });
}

int TvNetworkWebServices::GatewayGetLibraryXML(const String& sessionId, const String& participantId,
                                               const String& versionNumber, const String& path) {
  return Guarded(u"GatewayGetLibraryXML", [&] {
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::versionNumber, VersionNumber(versionNumber))};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::getLibraryXML, params, reply);
    bool special = false;
    if (reply.element) {
      if (result == 0) FileField(*this, reply.element, u"libraryXML", path, result);
      // Read whatever the status.
      Held flag(reply.element->FindSubElement(u"isSpecialAssignment"));
      String text;
      if (flag.e && flag.e->GetTextValue(text) && !text.isEmpty()) text.getBoolean(special);
    }
    // 2 from the server counts as success; 2 from here means a special assignment.
    if (result == 2) result = 0;
    // Must follow the mapping of 2 to 0, or a special assignment would be lost. Status 0 with the
    // flag set gives 2, status 2 without it gives 0, and status 2 with it goes to 0 and back to 2.
    if (special) result = 2;
    return result;
  });
}

int TvNetworkWebServices::GatewayGetMissingLibraryAssets(const String& sessionId,
                                                         const String& libraryId, int assetCategory,
                                                         const String& libraryPath,
                                                         const String& fileNames) {
  return Guarded(u"GatewayGetMissingLibraryAssets", [&] {
    // The request carries the mapped form of the path; the reply is read for its status only, and
    // none of its fields reach the caller.
    const String mapped = MapUploadPath(libraryPath);
    Params params{TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::libraryId, libraryId, TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::assetCategory, assetCategory),
                  TvSoapParameter(Names::Param::libraryPath, mapped, TvSoapParameter::kText),
                  TvSoapParameter(Names::Param::filenames, fileNames, TvSoapParameter::kText)};
    Reply reply;
    int result = CallAndParse(*this, Names::Gateway::getMissingLibraryAssets, params, reply);
    return result;
  });
}

// Has its own result codes: 1 when the local file is missing, with nothing sent, 0 on success and
// -1 for the other failures. The call's and the server's codes are folded into -1, so a server
// status of 1 cannot be taken for a missing file.
int TvNetworkWebServices::GatewayUploadVoiceCustomizationAudio(const String& sessionId,
                                                               const String& participantId,
                                                               const String& path) {
  return Guarded(u"GatewayUploadVoiceCustomizationAudio", [&] {
    if (!brindle::FileUtil::fileExists(path)) return 1;
    // Only the mapped path goes into the request; the existence checks and the deletion work on
    // the caller's path.
    const String mapped = MapUploadPath(path);
    Params params{
        TvSoapParameter(Names::Param::sessionId, sessionId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::participantId, participantId, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::filePath, mapped, TvSoapParameter::kText),
        TvSoapParameter(Names::Param::fileType, 1)};
    String replyText;
    if (GatewayMakeSoapCall(Names::Gateway::uploadRAFile, params, replyText, false) != 0) return -1;
    Reply reply;
    const int status = GatewayParseReturnXML(Names::Gateway::uploadRAFile, replyText,
                                             &reply.document, &reply.element);
    if (status == 0) {
      // Whether a line is logged depends on the file still being there, not on deleteFile's
      // result, which only goes into the line as 1 or 0. A file that stays behind does not change
      // the result: the upload itself succeeded.
      const bool deleted = brindle::FileUtil::deleteFile(path);
      if (brindle::FileUtil::fileExists(path)) {
        String line(
            u"TvNetworkWebServices::GatewayUploadVoiceCustomizationAudio - could not delete file: "
            u" ");
        line.append(path);
        line.append(u" bRes= ");
        line.append(String(deleted ? 1 : 0));
        brindle::theAppLog().logString(line, 0, 0);
      }
    }
    return status == 0 ? 0 : -1;
  });
}
