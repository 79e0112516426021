// User models, user properties and speech records: downloads write the returned document to the
// caller's file, uploads send a file's text as a parameter.  Each is one older SOAP call.
#include "brindle/AppLog.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "client/LegacyCall.h"
#include "client/TvProtocolNames.h"
#include "win/bstr.h"

using brindle::String;
using tandrel::LegacyCall;
using tandrel::ParamWriter;
using M = tandrel::TvProtocolNames::Method;
using P = tandrel::TvProtocolNames::Param;

namespace {

// Severity for a file load that stops a request. A story that fails to load in PutSpeechRecord
// does not stop it and is logged through logString instead.
constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;

// A text loaded from a file, freed on every path.
struct LoadedText {
  // Filled by LoadFromFile through its address and null until then. Free hands it to
  // SysFreeString, so it may only hold a string from the BSTR allocator.
  char16_t* text = nullptr;
  LoadedText() = default;
  // A copy would hold the same pointer, and the two destructors would free it twice.
  LoadedText(const LoadedText&) = delete;
  LoadedText& operator=(const LoadedText&) = delete;
  ~LoadedText() { Free(); }
  // SysFreeString accepts null, so this also works when nothing was loaded. Setting text back to
  // null makes a second call, such as the destructor's after an explicit Free, harmless.
  void Free() {
    SysFreeString(text);
    text = nullptr;
  }
  // Turns a text that was never loaded into an empty one, so callers need no null check. The
  // pointer is good only until Free or the end of this object.
  const char16_t* get() const { return text ? text : u""; }
};

// A file the request needs could not be loaded: logs format (with the path) and sends nothing.
void LoadFailed(ParamWriter& p, const char16_t* format, const String& path) {
  brindle::theAppLog().logFormat(kError, format, path.c_str());
  // Callers return straight after this, so none of the parameters that follow the load are
  // written.
  p.Abandon();
}

}  // namespace

// ---- downloads -------------------------------------------------------------------------------

int CWinNetworkWebServices::GetUserFile(const String& sessionID, String& userName, String& revision,
                                        String& workstation, String& machineName, String& path,
                                        const char16_t* method) {
  // The shared body of GetUserModel and GetUserProps, which differ only in the method name. The
  // check comes before the call object is made; an uninitialised service and a failed request both
  // give -1, so the caller cannot tell them apart by the result.
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetUserFile");
  // A null method becomes an empty name, because a String is built from the pointer. The lambda
  // only fills in the parameters; the result is read afterwards, from the same call object.
  bool ok = call.Request(String(method ? method : u""), [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::revision, revision);
    p.Text(P::workstation, workstation);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  // Reached only when the request succeeded. The text is a format whose %d takes the error number,
  // so a changed wording must keep that one placeholder.
  return call.ParseFile(
      u"CWinNetworkWebServices::GetUserFile error %d returned from CrackSafeArray", path);
}

// Passes its arguments through unchanged, so the checks and the -1 results are those of
// GetUserFile.
int CWinNetworkWebServices::GetUserModel(const String& sessionID, String& userName,
                                         String& revision, String& workstation, String& machineName,
                                         String& path) {
  return GetUserFile(sessionID, userName, revision, workstation, machineName, path,
                     M::downloadUserModel.c_str());
}

int CWinNetworkWebServices::GetUserProps(const String& sessionID, String& userName,
                                         String& revision, String& workstation, String& machineName,
                                         String& path) {
  return GetUserFile(sessionID, userName, revision, workstation, machineName, path,
                     M::downloadUserProps.c_str());
}

int CWinNetworkWebServices::GetSpeechRecord(const String& sessionID, String& userName,
                                            String& storyFileName, String& revision,
                                            String& workstation, String& machineName,
                                            String& path) {
  // Has a body of its own instead of using GetUserFile because it also sends storyFileName, which
  // that helper has no argument for.
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetSpeechRecord");
  bool ok = call.Request(M::downloadSpeechRecord, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::storyFileName, storyFileName);
    p.Text(P::revision, revision);
    p.Text(P::workstation, workstation);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseFile(
      u"CWinNetworkWebServices::GetSpeechRecord error %d returned from CrackSafeArray", path);
}

// ---- uploads ---------------------------------------------------------------------------------

int CWinNetworkWebServices::PutUserFile(const String& sessionID, String& path, String& machineName,
                                        const char16_t* method) {
  // The shared body of PutUserModel and PutUserProps: loads the file at path, sends its text and
  // returns what ParseSingleValue makes of the answer.
  if (!initialised) return -1;
  LegacyCall call(*this, u"PutUserFile");
  bool ok = call.Request(String(method ? method : u""), [&](ParamWriter& p) {
    // Local to the lambda, so the text is freed when the parameters are done, before the answer is
    // parsed, and also on the early return for a failed load.
    LoadedText file;
    // LoadFromFile reports success as 0. Any other result abandons the request, so an unreadable
    // file is never sent as an empty one.
    if (LoadFromFile(&file.text, path) != 0)
      return LoadFailed(p, u"CWinNetworkWebServices:PutUserFile loading file failed - %ls", path);
    p.Text(P::sessionID, sessionID);
    p.Text(P::file, file.get());
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseSingleValue();
}

int CWinNetworkWebServices::PutUserModel(const String& sessionID, String& path,
                                         String& machineName) {
  return PutUserFile(sessionID, path, machineName, M::uploadUserModel.c_str());
}

int CWinNetworkWebServices::PutUserProps(const String& sessionID, String& path,
                                         String& machineName) {
  return PutUserFile(sessionID, path, machineName, M::uploadUserProps.c_str());
}

int CWinNetworkWebServices::PutUserPropsUpgrade(const String& sessionID, String& path,
                                                String& userName, String& machineName) {
  // Like PutUserFile, but with userName as a further parameter and a fixed method name.
  if (!initialised) return -1;
  LegacyCall call(*this, u"PutUserPropsUpgrade");
  bool ok = call.Request(M::upgradeUserProps, [&](ParamWriter& p) {
    LoadedText file;
    if (LoadFromFile(&file.text, path) != 0)
      return LoadFailed(p, u"CWinNetworkWebServices:PutUserPropsUpgrade loading file failed - %ls",
                        path);
    p.Text(P::sessionID, sessionID);
    p.Text(P::file, file.get());
    p.Text(P::userName, userName);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseSingleValue();
}

int CWinNetworkWebServices::PutUserModelUpgrade(const String& sessionID, String& path,
                                                const String& machineName, const String& firstName,
                                                const String& middleInitial, const String& lastName,
                                                const String& password, const String& schoolName) {
  // Sends the model file together with the person's name parts, password and school name. These
  // reach the server as plain parameters of the one request, so an empty middleInitial is still
  // passed on as a parameter.
  if (!initialised) return -1;
  LegacyCall call(*this, u"PutUserModelUpgrade");
  bool ok = call.Request(M::upgradeUserModel2, [&](ParamWriter& p) {
    LoadedText file;
    if (LoadFromFile(&file.text, path) != 0)
      return LoadFailed(p, u"CWinNetworkWebServices:PutUserModelUpgrade loading file failed - %ls",
                        path);
    p.Text(P::sessionID, sessionID);
    p.Text(P::file, file.get());
    p.Text(P::machineName, machineName);
    p.Text(P::firstName, firstName);
    p.Text(P::middleInitial, middleInitial);
    p.Text(P::lastName, lastName);
    p.Text(P::password, password);
    p.Text(P::schoolName, schoolName);
  });
  if (!ok) return -1;
  return call.ParseSingleValue();
}

int CWinNetworkWebServices::PutSpeechRecord(const String& sessionID, String& userName,
                                            String& storyFileName, String& storyXmlPath,
                                            String& revision, String& workstation,
                                            String& speechRecordPath, String& machineName,
                                            String& bookSessionID, bool upgrade) {
  if (!initialised) return -1;
  // Both choices are String constants of the same type, so the reference binds to the constant
  // itself and no temporary is made. The flag changes only the method name; the parameters,
  // bookSessionID included, are the same either way.
  const String& method = upgrade ? M::upgradeSpeechRecord : M::uploadSpeechRecordWithBookSession;
  LegacyCall call(*this, u"PutSpeechRecord");
  bool ok = call.Request(method, [&](ParamWriter& p) {
    // Two separate owners, so a failed record load still frees a story that was already loaded.
    LoadedText story, record;
    // A story that cannot be loaded is logged but does not stop the upload: story.get() then
    // yields an empty text, which goes out as StoryXML.
    if (LoadFromFile(&story.text, storyXmlPath) != 0)
      brindle::theAppLog().logString(
          String(u"In CWinNetworkWebServices::PutSpeechRecord, failed to load storyXML - ") +
              storyXmlPath,
          0, 0);
    // The speech record is what the upload is for, so without it the request is abandoned, even
    // when the story was loaded.
    if (LoadFromFile(&record.text, speechRecordPath) != 0)
      return LoadFailed(
          p,
          u"CWinNetworkWebServices::PutSpeechRecord, failed to load SpeechRecord srcFileName - %ls",
          speechRecordPath);
    p.Text(P::sessionID, sessionID);
    p.Text(P::StoryXML, story.get());
    p.Text(P::userName, userName);
    p.Text(P::storyFileName, storyFileName);
    p.Text(P::revision, revision);
    p.Text(P::workstation, workstation);
    p.Text(P::file, record.get());
    p.Text(P::machineName, machineName);
    p.Text(P::bookSessionID, bookSessionID);
  });
  if (!ok) return -1;
  return call.ParseSingleValue();
}

int CWinNetworkWebServices::PutSpeechRecordOld(const String& sessionID, String& userName,
                                               String& storyFileName, String& storyXmlPath,
                                               String& revision, String& workstation,
                                               String& speechRecordPath, String& machineName) {
  // The variant without a book session: it takes no bookSessionID and no upgrade flag, and its
  // method is fixed.
  if (!initialised) return -1;
  LegacyCall call(*this, u"PutSpeechRecordOld");
  bool ok = call.Request(M::uploadSpeechRecord, [&](ParamWriter& p) {
    LoadedText story, record;
    LoadFromFile(&story.text, storyXmlPath);  // a missing story goes as an empty text
    // Unlike the story above, a record that cannot be loaded ends the request here.
    if (LoadFromFile(&record.text, speechRecordPath) != 0)
      return LoadFailed(p,
                        u"CWinNetworkWebServices::PutSpeechRecordOld, failed to load SpeechRecord "
                        u"srcFileName - %ls",
                        speechRecordPath);
    p.Text(P::sessionID, sessionID);
    p.Text(P::file, story.get());
    p.Text(P::userName, userName);
    p.Text(P::storyFileName, storyFileName);
    p.Text(P::revision, revision);
    p.Text(P::workstation, workstation);
    p.Text(P::file, record.get());
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  return call.ParseSingleValue();
}
