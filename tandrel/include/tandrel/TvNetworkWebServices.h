// TvNetworkWebServices: the web-service client's interface.  The host reaches every operation
// through its virtual table, so the declaration order below is the slot order and must not
// change.  The base holds the configured fields and implements the gateway operations; every
// transport-bound operation is left to CWinNetworkWebServices.
//
// Results: 0 success, -1 failure, or the status the server returned.
#pragma once

#include "brindle/String.h"
#include <tandrel/TvSoapParameter.h>
#include <tandrel/tandrel_export.h>

#include <cstdint>
#include <vector>

// The forward declaration is enough because this class only passes pointers to the DOM types, so a
// host that includes this header does not pull in the Xerces-C declarations. Code that uses the
// document from GatewayParseReturnXML must include tandrel/TvDom.h itself. It must end with
// Release and not delete, since the destructor of the DOM classes is protected.
class TvDomRootElement;
// TvDomRootElement derives from this class, but with both types incomplete here the compiler
// cannot know that; converting a root pointer to an element pointer needs tandrel/TvDom.h. A reply
// from GatewayParseReturnXML is a wrapper of its own beside the document, so each needs its own
// Release. The order does not matter, because every wrapper holds a shared reference to the parsed
// document. The reply can be null while the document is not, so test the two separately.
class TvDomElement;

// The numbers count declarations, not table entries on every platform: under the Itanium C++ ABI a
// virtual destructor takes two entries, so Init, numbered 1, sits at index 2 there. A new virtual
// method belongs after slot 58, because one inserted earlier moves every later slot under a host
// that is already built. Giving an existing name a second virtual overload is risky too, as some
// compilers group overloads in the table. The non-virtual helpers take no slot and can change
// freely. String and std::vector cross this interface by reference, so host and library must agree
// on their layout.
class TANDREL_API TvNetworkWebServices {
 public:
  using String = brindle::String;

  // This runs only as the first step of building a derived object, since the pure virtual methods
  // make the class abstract. keepAliveTimeout and debugSoapCallLogging have no initialiser at
  // their declaration, so they hold a defined value only if the constructor gives them one; a new
  // field of a plain type needs the same care. Virtual calls made from here stay in this class and
  // do not reach CWinNetworkWebServices, whose part does not exist yet, so the transport-bound
  // methods must not be called.
  TvNetworkWebServices();
  // Handles the four base fields only; a derived copy constructor has to name this one in its
  // initialiser list, or the base part is default-constructed instead of copied. Declaring the
  // copy operations also keeps the compiler from generating move operations, so moving from a
  // client copies it. A field added to this class has to be accounted for both here and in the
  // assignment.
  TvNetworkWebServices(const TvNetworkWebServices& other);
  // The assignment is not virtual. Used through two TvNetworkWebServices references, it reaches
  // the base fields at most: with both objects being CWinNetworkWebServices, the target would keep
  // its own soapEndpoint, httpBaseUrl, envelopes and transports beside base fields taken from the
  // source. Assign through the derived type, whose operator covers both parts, to keep a client's
  // settings consistent.
  TvNetworkWebServices& operator=(const TvNetworkWebServices& other);

  /* 0 */ virtual ~TvNetworkWebServices();
  /* 1 */ virtual int Init(const String& endpoint, const String& httpBaseUrl, const String& third,
                           const String& fourth) = 0;
  /* 2 */ virtual int GetUserListXML(const String& sessionID, String& path, String& version,
                                     String& workstation, String& schoolName) = 0;
  /* 3 */ virtual int GetMissingAudioInfo(const String& sessionID, String& userName,
                                          String& workstation, String& missing) = 0;
  /* 4 */ virtual int PushWorkstationInfo(const String& sessionID, String& info) = 0;
  /* 5 */ virtual int GetUserModel(const String& sessionID, String& userName, String& revision,
                                   String& workstation, String& machineName, String& path) = 0;
  /* 6 */ virtual int GetUserProps(const String& sessionID, String& userName, String& revision,
                                   String& workstation, String& machineName, String& path) = 0;
  /* 7 */ virtual int PutUserModel(const String& sessionID, String& path, String& machineName) = 0;
  /* 8 */ virtual int PutUserModelUpgrade(const String& sessionID, String& path,
                                          const String& machineName, const String& firstName,
                                          const String& middleInitial, const String& lastName,
                                          const String& password, const String& schoolName) = 0;
  /* 9 */ virtual int PutUserProps(const String& sessionID, String& path, String& machineName) = 0;
  /* 10 */ virtual int PutUserPropsUpgrade(const String& sessionID, String& path, String& userName,
                                           String& machineName) = 0;
  /* 11 */ virtual int GetSpeechRecord(const String& sessionID, String& userName,
                                       String& storyFileName, String& revision, String& workstation,
                                       String& machineName, String& path) = 0;
  /* 12 */ virtual int PutSpeechRecord(const String& sessionID, String& userName,
                                       String& storyFileName, String& storyXmlPath,
                                       String& revision, String& workstation,
                                       String& speechRecordPath, String& machineName,
                                       String& bookSessionID, bool upgrade) = 0;
  /* 13 */ virtual int PutSpeechRecordNoSoap(String& userName, String& storyName, String& unused1,
                                             String& versionNumber, String& workstationVersion,
                                             String& path, String& unused2) = 0;
  /* 14 */ virtual int GetLibraryXML(const String& sessionID, String& userName, String& machineName,
                                     String& path, String& guid, int libraryType) = 0;
  /* 15 */ virtual int RegisterClient(const String& districtName, const String& registrationNumber,
                                      const String& clientMachineID, const String& clientMACAddress,
                                      String& first, String& second) = 0;
  /* 16 */ virtual int RegisterLexoClient(const String& familyUniqueName,
                                          const String& familyRegistrationNumber,
                                          const String& clientMachineID, String& first,
                                          String& second) = 0;
  /* 17 */ virtual int GetSessionID(const String& districtName, const String& registrationPassword,
                                    const String& clientMACAddress,
                                    const String& clientMachineSecret, String& sessionID) = 0;
  /* 18 */ virtual int GetSessionIDWithVersionCheck(
      const String& clientVersion, const String& districtName, const String& registrationPassword,
      const String& clientMACAddress, const String& clientMachineSecret, String& sessionID) = 0;
  /* 19 */ virtual int CloseSession(const String& sessionID) = 0;
  /* 20 */ virtual int GetLibraryFile(String& relativePath, String& unused, String& localPath) = 0;
  /* 21 */ virtual int GetLibraryFileAsync(String& first, String& second) = 0;
  /* 22 */ virtual int GetRecoProfileURL(const String& sessionID, const String& userName,
                                         String& version, String& machineName, String& url) = 0;
  /* 23 */ virtual int GetRecoProfileZip(const String& url, String& localPath) = 0;
  /* 24 */ virtual int NewRecoProfileURL(const String& sessionID, const String& userName,
                                         String& version, String& machineName, String& url) = 0;
  /* 25 */ virtual int PutRecoProfileZip(const String& sessionID, const String& uploadUrl,
                                         String& path) = 0;
  /* 26 */ virtual int AskForZip(const String& sessionID, String& userName,
                                 std::vector<String>& files, String& machineName,
                                 String& result) = 0;
  /* 27 */ virtual int PutAudioZip(String& sessionID, String& userName, String& storyName,
                                   String& path, int fileSize, int firstWordId, int lastWordId,
                                   String& workstation, bool upgrade) = 0;
  /* 28 */ virtual int CheckAudioZip(String& sessionID, String& userName, String& fileName) = 0;
  /* 29 */ virtual int GetNarrationsAssignmentList(const String& sessionID, const String& userName,
                                                   const String& machineName, String& path,
                                                   String& list) = 0;
  /* 30 */ virtual int GetNarrationZip(const String& sessionID, const String& narrationId,
                                       const String& localPath) = 0;
  /* 31 */ virtual int PutNarrationZip(const String& sessionID, const String& storyName,
                                       const String& userName, const String& path) = 0;
  /* 32 */ virtual int SendLoginActivity(const String& sessionID, String& userName,
                                         String& machineName, bool login, String& result) = 0;
  /* 33 */ virtual int SendAccessStory(const String& sessionID, String& userName,
                                       String& machineName, String& storyID, String& libraryID,
                                       String& result) = 0;
  /* 34 */ virtual void EmptyHook();
  /* 35 */ virtual int GetResourceFile(const String& fileName, const String& libraryId,
                                       const String& zipName, const String& localPath) = 0;
  /* 36 */ virtual int GatewayMakeSoapCall(const String& method,
                                           std::vector<TvSoapParameter>& params, String& reply,
                                           bool background) = 0;
  /* 37 */ virtual int GatewayMakeKeepAliveCall(const String& method,
                                                std::vector<TvSoapParameter>& params,
                                                String& reply) = 0;
  /* 38 */ virtual int GatewayUnusedOperation(const String& a, const String& b, const String& c,
                                              const String& d, String& first, String& second);
  /* 39 */ virtual int GatewayStartSession(const String& workstationId, String& sessionId,
                                           String& clientAddress);
  /* 40 */ virtual int GatewayEndSession(const String& sessionId);
  /* 41 */ virtual int GatewayPushWorkstationInfo(const String& sessionId, const String& unused);
  /* 42 */ virtual int GatewayGetAudioUploadSetting(const String& sessionId, int& setting);
  /* 43 */ virtual int GatewayGetDataManagerMarshallerSettings(const String& sessionId, String& url,
                                                               int& keepAliveInterval);
  /* 44 */ virtual int GatewayKeepSessionAlive(const String& ipAddress,
                                               const String& participantId);
  /* 45 */ virtual int GatewayGetSingleSignOnUser(const String& sessionId, String& id,
                                                  String& displayName);
  /* 46 */ virtual int GatewayGetStudentSettings(const String& sessionId, String& settings);
  /* 47 */ virtual int GatewaySetStudentSettings(const String& sessionId, const String& settings);
  /* 48 */ virtual int GatewayDownloadUserModel(const String& sessionId,
                                                const String& participantId,
                                                const String& versionNumber,
                                                const String& versionWorkstation,
                                                const String& path);
  /* 49 */ virtual int GatewayUploadUserModel(const String& sessionId, const String& participantId,
                                              const String& path);
  /* 50 */ virtual int GatewayDownloadSpeechRecord(
      const String& sessionId, const String& participantId, const String& storyId, int partId,
      const String& versionNumber, const String& versionWorkstation, const String& path);
  /* 51 */ virtual int GatewayUploadSpeechRecordAndAudio(
      const String& sessionId, const String& participantId, const String& storyId, int partId,
      const String& bookSessionId, const String& speechRecordPath, const String& audioZipPath,
      bool background);
  /* 52 */ virtual int GatewayIsUserAuthorized(const String& sessionId,
                                               const String& authorizedUserName,
                                               const String& password, bool& result);
  /* 53 */ virtual int GatewayGetLibraryXML(const String& sessionId, const String& participantId,
                                            const String& versionNumber, const String& path);
  /* 54 */ virtual int GatewayGetMissingLibraryAssets(const String& sessionId,
                                                      const String& libraryId, int assetCategory,
                                                      const String& libraryPath,
                                                      const String& fileNames);
  /* 55 */ virtual int GatewayUploadVoiceCustomizationAudio(const String& sessionId,
                                                            const String& participantId,
                                                            const String& path);
  /* 56 */ virtual String MapUploadPath(const String& path);
  /* 57 */ virtual void ReadKeepAliveTimeout(int unused);
  /* 58 */ virtual int SaveReturnedXMLFile(const String& text, const String& path) = 0;

  // The gateway reply document: the status ("status"/"code", with "message") and the method's
  // element inside "data".  Gives the status, -2 for an empty text or -3 for text that is not
  // XML, -1 when memory runs out (nothing handed out); *document (the parsed reply) and
  // *reply (or null) are the caller's to Release.
  int GatewayParseReturnXML(const String& method, const String& text, TvDomRootElement** document,
                            TvDomElement** reply);
  // Reads "code" and "message" under "status": 0, or -1 (outs untouched) without "status";
  // -1 too when memory runs out.
  int GatewayParseResponseStatus(TvDomRootElement* document, const String& method, int& status,
                                 String& message);
  // Deletes each named file whose path is not empty; failures are not reported.
  void GatewayDeleteUploadFiles(const String& first, const String& second);

 protected:
  // CWinNetworkWebServices has a separate soapEndpoint field of the same type, so a change to one
  // does not show in the other. Init and InitObjects are declared with a parameter that is also
  // called endpoint; in a body that keeps this name, the plain name means the parameter, and the
  // field has to be written as this->endpoint.
  String endpoint;
  // This is separate from the soapTimeout that CWinNetworkWebServices holds, and from the
  // keepAliveInterval that GatewayGetDataManagerMarshallerSettings hands to its caller through a
  // reference. ReadKeepAliveTimeout returns nothing, so its caller gets no result from the call
  // itself. The field is protected and has no accessor in this class, so a host cannot read it
  // directly.
  int32_t keepAliveTimeout;
  // A plain bool without any locking. A background gateway call gets an envelope and transport of
  // its own, but it is still a member call on the same client and shares these fields. Do not
  // write them from one thread while a call on another may be reading them.
  bool debugSoapCallLogging;
  // As the last field declared, it is constructed after the other three and destroyed first,
  // whatever order an initialiser list uses. An initialiser for it may therefore read the fields
  // above, but theirs must not read this one. The fields of CWinNetworkWebServices follow the
  // whole base part, so adding or resizing a field here moves them, and the derived class must be
  // rebuilt together with this header.
  String webServiceNamespace;
};

// Allocates a new CWinNetworkWebServices and stores it through client: 0, or -1 with null stored
// when nothing could be allocated.  The host destroys it through the virtual destructor.
TANDREL_API int NewTvNetworkWebServices(TvNetworkWebServices** client);
