// TvProtocolNames: the reading server's SOAP method and parameter names, sent exactly as they
// stand.  Three groups: the older SOAP methods (Method), the gateway methods (Gateway; four texts
// repeat older method names, each a constant of its own) and the parameter names (Param).  The
// 97 constants are built at load time in the order of the lists below.
#pragma once

#include "brindle/String.h"

#include <cstddef>

namespace tandrel {

// Gives SOAP names one shared String apiece, so that a request builder picks a member of Method,
// Gateway or Param instead of typing the text again. The members are static and const: they need
// no object, never change and can be used by reference, as the user data calls do through their
// aliases M and P. They are only declared here, so a new name also needs a definition, a place in
// the table behind All() and a higher kCount. A static initialiser in another file may run before
// they are built and must not rely on them.
struct TvProtocolNames {
  // Method has 28 names, Gateway 18 and Param 51, and 28 + 18 + 51 = 97. All() returns a bare
  // pointer without a length, so this count is the bound for a walk over the table: valid indexes
  // run from 0 to 96.
  static constexpr std::size_t kCount = 97;
  // The constants in construction order (for checks of the table itself).
  static const brindle::String* const* All();

  // Upload and upgrade names are separate methods, and the caller chooses between them:
  // PutSpeechRecord takes upgradeSpeechRecord or uploadSpeechRecordWithBookSession by its upgrade
  // flag, while PutSpeechRecordOld sends uploadSpeechRecord.
  struct Method {
    static const brindle::String registerClient;
    static const brindle::String registerLexoClient;
    static const brindle::String getUserXMLFileWithVersion;
    static const brindle::String pushWorkstationInfo;
    static const brindle::String getMissingAudios;
    static const brindle::String upgradeUserProps;
    static const brindle::String upgradeUserModel2;
    static const brindle::String downloadSpeechRecord;
    static const brindle::String getLibraryXMLFileByTypeWithVersion;
    static const brindle::String getLibraryXMLFileByType;
    static const brindle::String getZipFile;
    static const brindle::String getSession;
    static const brindle::String getSessionWithVersion;
    static const brindle::String deleteSession;
    static const brindle::String getRecoProfileURL;
    static const brindle::String newRecoProfileURL;
    static const brindle::String checkAudioZip;
    static const brindle::String getNarrationAssignmentListXML;
    static const brindle::String login;
    static const brindle::String logout;
    static const brindle::String accessStory;
    static const brindle::String downloadUserModel;
    static const brindle::String downloadUserProps;
    static const brindle::String uploadUserModel;
    static const brindle::String uploadUserProps;
    static const brindle::String upgradeSpeechRecord;
    static const brindle::String uploadSpeechRecordWithBookSession;
    static const brindle::String uploadSpeechRecord;
  };
  // downloadUserModel, uploadUserModel, downloadSpeechRecord and pushWorkstationInfo stand in
  // Method too, and only the qualifier tells the twins apart. Changing Gateway::downloadUserModel
  // leaves GetUserModel as it was, because that call sends Method::downloadUserModel.
  struct Gateway {
    static const brindle::String startSession;
    static const brindle::String endSession;
    static const brindle::String getSingleSignOnUser;
    static const brindle::String getStudentSettings;
    static const brindle::String setStudentSettings;
    static const brindle::String downloadUserModel;
    static const brindle::String uploadUserModel;
    static const brindle::String downloadSpeechRecord;
    static const brindle::String uploadSpeechRecordAndAudio;
    static const brindle::String getAudioUploadSetting;
    static const brindle::String getLibraryXML;
    static const brindle::String getMissingLibraryAssets;
    static const brindle::String getLibraryManifest;
    static const brindle::String isUserAuthorized;
    static const brindle::String pushWorkstationInfo;
    static const brindle::String uploadRAFile;
    static const brindle::String getDataManagerMarshallerSettings;
    static const brindle::String keepSessionAlive;
  };
  // Some members differ only in the case of their last letter: sessionID and sessionId, storyID
  // and storyId, libraryID and libraryId, bookSessionID and bookSessionId. They are separate
  // constants, and a mix-up still compiles, so check which spelling a request needs. The user data
  // calls use sessionID and bookSessionID.
  struct Param {
    static const brindle::String clientMACAddress;
    static const brindle::String clientMachineID;
    static const brindle::String clientMachineSecret;
    static const brindle::String districtName;
    static const brindle::String registrationNumber;
    static const brindle::String registrationPassword;
    static const brindle::String sessionID;
    static const brindle::String version;
    static const brindle::String workstation;
    static const brindle::String userName;
    static const brindle::String machineName;
    static const brindle::String storyID;
    static const brindle::String libraryID;
    static const brindle::String revision;
    static const brindle::String file;
    static const brindle::String firstName;
    static const brindle::String middleInitial;
    static const brindle::String lastName;
    static const brindle::String password;
    static const brindle::String schoolName;
    static const brindle::String guid;
    static const brindle::String libraryType;
    static const brindle::String files;
    static const brindle::String clientVersion;
    static const brindle::String storyFileName;
    static const brindle::String bookSessionID;
    static const brindle::String info;
    static const brindle::String fileName;
    static const brindle::String familyUniqueName;
    static const brindle::String familyRegistrationNumber;
    static const brindle::String StoryXML;
    static const brindle::String workstationId;
    static const brindle::String userModel;
    static const brindle::String sessionId;
    static const brindle::String clientIpAddress;
    static const brindle::String speechRecord;
    static const brindle::String storyId;
    static const brindle::String partId;
    static const brindle::String bookSessionId;
    static const brindle::String versionNumber;
    static const brindle::String versionWorkstation;
    static const brindle::String audioZip;
    static const brindle::String settings;
    static const brindle::String participantId;
    static const brindle::String libraryId;
    static const brindle::String filenames;
    static const brindle::String assetCategory;
    static const brindle::String authorizedUserName;
    static const brindle::String libraryPath;
    static const brindle::String filePath;
    static const brindle::String fileType;
  };
};

}  // namespace tandrel
