// CWinNetworkWebServices: the client object the host receives.  It holds the SOAP endpoint, the
// HTTP base URL, the SOAP timeout and the SOAP envelope/transport pairs, and implements every
// transport-bound operation of TvNetworkWebServices.
//
// Calls on one client, or on a copy (copies share the SOAP objects), must not overlap.
#pragma once

#include <tandrel/TvNetworkWebServices.h>
#include <tandrel/tandrel_export.h>

#include <memory>
#include <string>

namespace soap {
class Envelope;
class HttpTransport;
}  // namespace soap
namespace tandrel {
class LegacyCall;
}  // namespace tandrel

struct SAFEARRAY;
struct IStream;

class TANDREL_API CWinNetworkWebServices : public TvNetworkWebServices {
 public:
  CWinNetworkWebServices();
  CWinNetworkWebServices(const CWinNetworkWebServices& other);
  CWinNetworkWebServices& operator=(const CWinNetworkWebServices& other);
  ~CWinNetworkWebServices() override;

  int Init(const String& endpoint, const String& httpBaseUrl, const String& third,
           const String& fourth) override;
  int GetUserListXML(const String& sessionID, String& path, String& version, String& workstation,
                     String& schoolName) override;
  int GetMissingAudioInfo(const String& sessionID, String& userName, String& workstation,
                          String& missing) override;
  int PushWorkstationInfo(const String& sessionID, String& info) override;
  int GetUserModel(const String& sessionID, String& userName, String& revision, String& workstation,
                   String& machineName, String& path) override;
  int GetUserProps(const String& sessionID, String& userName, String& revision, String& workstation,
                   String& machineName, String& path) override;
  int PutUserModel(const String& sessionID, String& path, String& machineName) override;
  int PutUserModelUpgrade(const String& sessionID, String& path, const String& machineName,
                          const String& firstName, const String& middleInitial,
                          const String& lastName, const String& password,
                          const String& schoolName) override;
  int PutUserProps(const String& sessionID, String& path, String& machineName) override;
  int PutUserPropsUpgrade(const String& sessionID, String& path, String& userName,
                          String& machineName) override;
  int GetSpeechRecord(const String& sessionID, String& userName, String& storyFileName,
                      String& revision, String& workstation, String& machineName,
                      String& path) override;
  int PutSpeechRecord(const String& sessionID, String& userName, String& storyFileName,
                      String& storyXmlPath, String& revision, String& workstation,
                      String& speechRecordPath, String& machineName, String& bookSessionID,
                      bool upgrade) override;
  int PutSpeechRecordNoSoap(String& userName, String& storyName, String& unused1,
                            String& versionNumber, String& workstationVersion, String& path,
                            String& unused2) override;
  int GetLibraryXML(const String& sessionID, String& userName, String& machineName, String& path,
                    String& guid, int libraryType) override;
  int RegisterClient(const String& districtName, const String& registrationNumber,
                     const String& clientMachineID, const String& clientMACAddress, String& first,
                     String& second) override;
  int RegisterLexoClient(const String& familyUniqueName, const String& familyRegistrationNumber,
                         const String& clientMachineID, String& first, String& second) override;
  int GetSessionID(const String& districtName, const String& registrationPassword,
                   const String& clientMACAddress, const String& clientMachineSecret,
                   String& sessionID) override;
  int GetSessionIDWithVersionCheck(const String& clientVersion, const String& districtName,
                                   const String& registrationPassword,
                                   const String& clientMACAddress,
                                   const String& clientMachineSecret, String& sessionID) override;
  int CloseSession(const String& sessionID) override;
  int GetLibraryFile(String& relativePath, String& unused, String& localPath) override;
  int GetLibraryFileAsync(String& first, String& second) override;
  int GetRecoProfileURL(const String& sessionID, const String& userName, String& version,
                        String& machineName, String& url) override;
  int GetRecoProfileZip(const String& url, String& localPath) override;
  int NewRecoProfileURL(const String& sessionID, const String& userName, String& version,
                        String& machineName, String& url) override;
  int PutRecoProfileZip(const String& sessionID, const String& uploadUrl, String& path) override;
  int AskForZip(const String& sessionID, String& userName, std::vector<String>& files,
                String& machineName, String& result) override;
  int PutAudioZip(String& sessionID, String& userName, String& storyName, String& path,
                  int fileSize, int firstWordId, int lastWordId, String& workstation,
                  bool upgrade) override;
  int CheckAudioZip(String& sessionID, String& userName, String& fileName) override;
  int GetNarrationsAssignmentList(const String& sessionID, const String& userName,
                                  const String& machineName, String& path, String& list) override;
  int GetNarrationZip(const String& sessionID, const String& narrationId,
                      const String& localPath) override;
  int PutNarrationZip(const String& sessionID, const String& storyName, const String& userName,
                      const String& path) override;
  int SendLoginActivity(const String& sessionID, String& userName, String& machineName, bool login,
                        String& result) override;
  int SendAccessStory(const String& sessionID, String& userName, String& machineName,
                      String& storyID, String& libraryID, String& result) override;
  int GetResourceFile(const String& fileName, const String& libraryId, const String& zipName,
                      const String& localPath) override;
  int GatewayMakeSoapCall(const String& method, std::vector<TvSoapParameter>& params, String& reply,
                          bool background) override;
  int GatewayMakeKeepAliveCall(const String& method, std::vector<TvSoapParameter>& params,
                               String& reply) override;
  int SaveReturnedXMLFile(const String& text, const String& path) override;

 protected:
  // Empties the parameters of the main envelope; toolkit failures reach the caller.
  void ClearObjects();
  // Writes the text (up to its terminating NUL) to the file as UTF-8: 0 or -1.
  int SaveReturnedFile(const char16_t* text, String path);
  // Copies the stream's contents (its reported size) to the file: 0 or -1.
  int SaveReturnedFile(IStream* stream, String path);
  // Reads a UTF-8 file into a new BSTR stored through text (freed with SysFreeString): 0 or -1.
  int LoadFromFile(char16_t** text, String path);
  // Checks a one-dimensional array of at least two elements and locks its data: 0 or -1.
  int CrackSafeArray(SAFEARRAY* array, void** data);
  int WakeupCall();
  // The body of Init (which turns running out of memory into -1).
  int InitObjects(const String& endpoint, const String& httpBaseUrl, const String& third,
                  const String& fourth);
  // Downloads a user's model or properties with the given method (status 0: the write's result).
  int GetUserFile(const String& sessionID, String& userName, String& revision, String& workstation,
                  String& machineName, String& path, const char16_t* method);
  // Uploads the file's text with the given method ("sessionID", "file", "machineName").
  int PutUserFile(const String& sessionID, String& path, String& machineName,
                  const char16_t* method);
  // The older speech-record upload: both files go as parameters named "file".
  int PutSpeechRecordOld(const String& sessionID, String& userName, String& storyFileName,
                         String& storyXmlPath, String& revision, String& workstation,
                         String& speechRecordPath, String& machineName);

  // Adds the gateway parameters, in order, to the target envelope (the main envelope when
  // target is empty): 0, or -101 when a file parameter cannot be loaded.  Toolkit failures
  // reach the caller.
  int GatewayBuildParameters(std::vector<TvSoapParameter>& params,
                             const std::shared_ptr<soap::Envelope>& target = nullptr);
  // The gateway call on an envelope and transport made for this call alone.
  int GatewayMakeSoapCall_BkgdThread(const String& method, std::vector<TvSoapParameter>& params,
                                     String& reply);
  // Creates whichever of the keep-alive pair is missing: 0 or -1.
  int InitKeepAliveObjects();

  String soapEndpoint;
  std::u16string httpBaseUrl;
  bool initialised;
  int32_t soapTimeout;
  std::shared_ptr<soap::Envelope> envelope;
  std::shared_ptr<soap::HttpTransport> transport;
  std::shared_ptr<soap::Envelope> keepAliveEnvelope;
  std::shared_ptr<soap::HttpTransport> keepAliveTransport;

 private:
  friend class tandrel::LegacyCall;
};
