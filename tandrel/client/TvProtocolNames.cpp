/*
 * Defines the texts of remote call names and parameter names as shared String constants, in three
 * groups, and a table through which code can walk them together. An operation such as
 * CheckAudioZip passes Method::checkAudioZip to LegacyCall::Request and labels its values with
 * Param constants, so a spelling is kept in one place. The table holds pointers to these same
 * objects, not copies. A new name needs a declaration in the class, a definition here, a table
 * entry and a higher kCount; the static_assert stops the build when table and kCount disagree.
 */
#include "client/TvProtocolNames.h"

namespace tandrel {

using brindle::String;

// Definition order is construction order (one translation unit).
const String TvProtocolNames::Method::registerClient(u"registerClient");
// The compiler does not compare a member's name with its literal, so a slip in the quoted text
// still builds and shows up when the name is used at run time. Change both together, keeping the
// letter case.
const String TvProtocolNames::Method::registerLexoClient(u"registerLexoClient");
const String TvProtocolNames::Method::getUserXMLFileWithVersion(u"getUserXMLFileWithVersion");
// Gateway::pushWorkstationInfo holds the same text in a separate String. Comparing texts cannot
// tell the two groups apart; comparing addresses can, and so can the position in the table below.
const String TvProtocolNames::Method::pushWorkstationInfo(u"pushWorkstationInfo");
const String TvProtocolNames::Method::getMissingAudios(u"getMissingAudios");
const String TvProtocolNames::Method::upgradeUserProps(u"upgradeUserProps");
const String TvProtocolNames::Method::upgradeUserModel2(u"upgradeUserModel2");
const String TvProtocolNames::Method::downloadSpeechRecord(u"downloadSpeechRecord");
// This text begins with the whole of the next one, getLibraryXMLFileByType, so names have to be
// compared in full. A prefix test for the shorter name would accept both.
const String TvProtocolNames::Method::getLibraryXMLFileByTypeWithVersion(
    u"getLibraryXMLFileByTypeWithVersion");
const String TvProtocolNames::Method::getLibraryXMLFileByType(u"getLibraryXMLFileByType");
const String TvProtocolNames::Method::getZipFile(u"getZipFile");
// The name holds the word session, so IsSecretParameterName returns true for it. If
// MaskSecretElements meets an element called getSession, text directly inside it is masked, while
// a userName child has its own entry on the stack and keeps its text.
const String TvProtocolNames::Method::getSession(u"getSession");
const String TvProtocolNames::Method::getSessionWithVersion(u"getSessionWithVersion");
const String TvProtocolNames::Method::deleteSession(u"deleteSession");
const String TvProtocolNames::Method::getRecoProfileURL(u"getRecoProfileURL");
const String TvProtocolNames::Method::newRecoProfileURL(u"newRecoProfileURL");
// CWinNetworkWebServices::CheckAudioZip requests this one with Param::sessionID, Param::userName
// and Param::fileName, written in that order.
const String TvProtocolNames::Method::checkAudioZip(u"checkAudioZip");
const String TvProtocolNames::Method::getNarrationAssignmentListXML(
    u"getNarrationAssignmentListXML");
const String TvProtocolNames::Method::login(u"login");
const String TvProtocolNames::Method::logout(u"logout");
const String TvProtocolNames::Method::accessStory(u"accessStory");
// This text, like those of uploadUserModel and downloadSpeechRecord, occurs again in Gateway. With
// pushWorkstationInfo that makes four texts present twice, so the 97 table entries hold 93
// different texts.
const String TvProtocolNames::Method::downloadUserModel(u"downloadUserModel");
const String TvProtocolNames::Method::downloadUserProps(u"downloadUserProps");
const String TvProtocolNames::Method::uploadUserModel(u"uploadUserModel");
const String TvProtocolNames::Method::uploadUserProps(u"uploadUserProps");
const String TvProtocolNames::Method::upgradeSpeechRecord(u"upgradeSpeechRecord");
const String TvProtocolNames::Method::uploadSpeechRecordWithBookSession(
    u"uploadSpeechRecordWithBookSession");
const String TvProtocolNames::Method::uploadSpeechRecord(u"uploadSpeechRecord");
// From here the names belong to Gateway. Take care with the group at the point of use:
// Gateway::uploadUserModel and Method::uploadUserModel are different objects of the same type, so
// the compiler accepts one in place of the other.
const String TvProtocolNames::Gateway::startSession(u"startSession");
const String TvProtocolNames::Gateway::endSession(u"endSession");
const String TvProtocolNames::Gateway::getSingleSignOnUser(u"getSingleSignOnUser");
const String TvProtocolNames::Gateway::getStudentSettings(u"getStudentSettings");
const String TvProtocolNames::Gateway::setStudentSettings(u"setStudentSettings");
const String TvProtocolNames::Gateway::downloadUserModel(u"downloadUserModel");
const String TvProtocolNames::Gateway::uploadUserModel(u"uploadUserModel");
const String TvProtocolNames::Gateway::downloadSpeechRecord(u"downloadSpeechRecord");
const String TvProtocolNames::Gateway::uploadSpeechRecordAndAudio(u"uploadSpeechRecordAndAudio");
const String TvProtocolNames::Gateway::getAudioUploadSetting(u"getAudioUploadSetting");
const String TvProtocolNames::Gateway::getLibraryXML(u"getLibraryXML");
const String TvProtocolNames::Gateway::getMissingLibraryAssets(u"getMissingLibraryAssets");
const String TvProtocolNames::Gateway::getLibraryManifest(u"getLibraryManifest");
const String TvProtocolNames::Gateway::isUserAuthorized(u"isUserAuthorized");
const String TvProtocolNames::Gateway::pushWorkstationInfo(u"pushWorkstationInfo");
const String TvProtocolNames::Gateway::uploadRAFile(u"uploadRAFile");
const String TvProtocolNames::Gateway::getDataManagerMarshallerSettings(
    u"getDataManagerMarshallerSettings");
const String TvProtocolNames::Gateway::keepSessionAlive(u"keepSessionAlive");
const String TvProtocolNames::Param::clientMACAddress(u"clientMACAddress");
const String TvProtocolNames::Param::clientMachineID(u"clientMachineID");
// Lowered to clientmachinesecret, this holds the word secret, which makes IsSecretParameterName
// true. Respelling it so that none of the listed words remains would let its value appear in
// masked output.
const String TvProtocolNames::Param::clientMachineSecret(u"clientMachineSecret");
const String TvProtocolNames::Param::districtName(u"districtName");
const String TvProtocolNames::Param::registrationNumber(u"registrationNumber");
const String TvProtocolNames::Param::registrationPassword(u"registrationPassword");
// sessionID and the sessionId further down are two names: they differ in the case of the last
// letter, and XML names are case-sensitive. The same holds for storyID, libraryID and
// bookSessionID and their Id forms. Take the spelling that the operation expects; CheckAudioZip
// uses sessionID.
const String TvProtocolNames::Param::sessionID(u"sessionID");
const String TvProtocolNames::Param::version(u"version");
const String TvProtocolNames::Param::workstation(u"workstation");
const String TvProtocolNames::Param::userName(u"userName");
const String TvProtocolNames::Param::machineName(u"machineName");
const String TvProtocolNames::Param::storyID(u"storyID");
const String TvProtocolNames::Param::libraryID(u"libraryID");
const String TvProtocolNames::Param::revision(u"revision");
// file, files, fileName and filenames are four separate names; the last has a lower-case n, so it
// is not fileName with an s added.
const String TvProtocolNames::Param::file(u"file");
const String TvProtocolNames::Param::firstName(u"firstName");
const String TvProtocolNames::Param::middleInitial(u"middleInitial");
const String TvProtocolNames::Param::lastName(u"lastName");
const String TvProtocolNames::Param::password(u"password");
const String TvProtocolNames::Param::schoolName(u"schoolName");
const String TvProtocolNames::Param::guid(u"guid");
const String TvProtocolNames::Param::libraryType(u"libraryType");
const String TvProtocolNames::Param::files(u"files");
const String TvProtocolNames::Param::clientVersion(u"clientVersion");
const String TvProtocolNames::Param::storyFileName(u"storyFileName");
const String TvProtocolNames::Param::bookSessionID(u"bookSessionID");
const String TvProtocolNames::Param::info(u"info");
const String TvProtocolNames::Param::fileName(u"fileName");
const String TvProtocolNames::Param::familyUniqueName(u"familyUniqueName");
const String TvProtocolNames::Param::familyRegistrationNumber(u"familyRegistrationNumber");
// The one parameter name here that starts with a capital; the literal must keep it.
const String TvProtocolNames::Param::StoryXML(u"StoryXML");
const String TvProtocolNames::Param::workstationId(u"workstationId");
const String TvProtocolNames::Param::userModel(u"userModel");
const String TvProtocolNames::Param::sessionId(u"sessionId");
const String TvProtocolNames::Param::clientIpAddress(u"clientIpAddress");
const String TvProtocolNames::Param::speechRecord(u"speechRecord");
const String TvProtocolNames::Param::storyId(u"storyId");
const String TvProtocolNames::Param::partId(u"partId");
const String TvProtocolNames::Param::bookSessionId(u"bookSessionId");
const String TvProtocolNames::Param::versionNumber(u"versionNumber");
const String TvProtocolNames::Param::versionWorkstation(u"versionWorkstation");
const String TvProtocolNames::Param::audioZip(u"audioZip");
const String TvProtocolNames::Param::settings(u"settings");
const String TvProtocolNames::Param::participantId(u"participantId");
const String TvProtocolNames::Param::libraryId(u"libraryId");
const String TvProtocolNames::Param::filenames(u"filenames");
const String TvProtocolNames::Param::assetCategory(u"assetCategory");
const String TvProtocolNames::Param::authorizedUserName(u"authorizedUserName");
const String TvProtocolNames::Param::libraryPath(u"libraryPath");
const String TvProtocolNames::Param::filePath(u"filePath");
const String TvProtocolNames::Param::fileType(u"fileType");

namespace {
// The entries are addresses of static objects, so the table is filled without running code,
// whatever stage the construction of the Strings has reached. A static initializer in another
// source file may therefore get valid pointers to Strings that are not yet built; read them once
// static initialization is over.
const String* const kAll[] = {
    &TvProtocolNames::Method::registerClient,
    &TvProtocolNames::Method::registerLexoClient,
    &TvProtocolNames::Method::getUserXMLFileWithVersion,
    &TvProtocolNames::Method::pushWorkstationInfo,
    &TvProtocolNames::Method::getMissingAudios,
    &TvProtocolNames::Method::upgradeUserProps,
    &TvProtocolNames::Method::upgradeUserModel2,
    &TvProtocolNames::Method::downloadSpeechRecord,
    &TvProtocolNames::Method::getLibraryXMLFileByTypeWithVersion,
    &TvProtocolNames::Method::getLibraryXMLFileByType,
    &TvProtocolNames::Method::getZipFile,
    &TvProtocolNames::Method::getSession,
    &TvProtocolNames::Method::getSessionWithVersion,
    &TvProtocolNames::Method::deleteSession,
    &TvProtocolNames::Method::getRecoProfileURL,
    &TvProtocolNames::Method::newRecoProfileURL,
    &TvProtocolNames::Method::checkAudioZip,
    &TvProtocolNames::Method::getNarrationAssignmentListXML,
    &TvProtocolNames::Method::login,
    &TvProtocolNames::Method::logout,
    &TvProtocolNames::Method::accessStory,
    &TvProtocolNames::Method::downloadUserModel,
    &TvProtocolNames::Method::downloadUserProps,
    &TvProtocolNames::Method::uploadUserModel,
    &TvProtocolNames::Method::uploadUserProps,
    &TvProtocolNames::Method::upgradeSpeechRecord,
    &TvProtocolNames::Method::uploadSpeechRecordWithBookSession,
    &TvProtocolNames::Method::uploadSpeechRecord,
    &TvProtocolNames::Gateway::startSession,
    &TvProtocolNames::Gateway::endSession,
    &TvProtocolNames::Gateway::getSingleSignOnUser,
    &TvProtocolNames::Gateway::getStudentSettings,
    &TvProtocolNames::Gateway::setStudentSettings,
    &TvProtocolNames::Gateway::downloadUserModel,
    &TvProtocolNames::Gateway::uploadUserModel,
    &TvProtocolNames::Gateway::downloadSpeechRecord,
    &TvProtocolNames::Gateway::uploadSpeechRecordAndAudio,
    &TvProtocolNames::Gateway::getAudioUploadSetting,
    &TvProtocolNames::Gateway::getLibraryXML,
    &TvProtocolNames::Gateway::getMissingLibraryAssets,
    &TvProtocolNames::Gateway::getLibraryManifest,
    &TvProtocolNames::Gateway::isUserAuthorized,
    &TvProtocolNames::Gateway::pushWorkstationInfo,
    &TvProtocolNames::Gateway::uploadRAFile,
    &TvProtocolNames::Gateway::getDataManagerMarshallerSettings,
    &TvProtocolNames::Gateway::keepSessionAlive,
    &TvProtocolNames::Param::clientMACAddress,
    &TvProtocolNames::Param::clientMachineID,
    &TvProtocolNames::Param::clientMachineSecret,
    &TvProtocolNames::Param::districtName,
    &TvProtocolNames::Param::registrationNumber,
    &TvProtocolNames::Param::registrationPassword,
    &TvProtocolNames::Param::sessionID,
    &TvProtocolNames::Param::version,
    &TvProtocolNames::Param::workstation,
    &TvProtocolNames::Param::userName,
    &TvProtocolNames::Param::machineName,
    &TvProtocolNames::Param::storyID,
    &TvProtocolNames::Param::libraryID,
    &TvProtocolNames::Param::revision,
    &TvProtocolNames::Param::file,
    &TvProtocolNames::Param::firstName,
    &TvProtocolNames::Param::middleInitial,
    &TvProtocolNames::Param::lastName,
    &TvProtocolNames::Param::password,
    &TvProtocolNames::Param::schoolName,
    &TvProtocolNames::Param::guid,
    &TvProtocolNames::Param::libraryType,
    &TvProtocolNames::Param::files,
    &TvProtocolNames::Param::clientVersion,
    &TvProtocolNames::Param::storyFileName,
    &TvProtocolNames::Param::bookSessionID,
    &TvProtocolNames::Param::info,
    &TvProtocolNames::Param::fileName,
    &TvProtocolNames::Param::familyUniqueName,
    &TvProtocolNames::Param::familyRegistrationNumber,
    &TvProtocolNames::Param::StoryXML,
    &TvProtocolNames::Param::workstationId,
    &TvProtocolNames::Param::userModel,
    &TvProtocolNames::Param::sessionId,
    &TvProtocolNames::Param::clientIpAddress,
    &TvProtocolNames::Param::speechRecord,
    &TvProtocolNames::Param::storyId,
    &TvProtocolNames::Param::partId,
    &TvProtocolNames::Param::bookSessionId,
    &TvProtocolNames::Param::versionNumber,
    &TvProtocolNames::Param::versionWorkstation,
    &TvProtocolNames::Param::audioZip,
    &TvProtocolNames::Param::settings,
    &TvProtocolNames::Param::participantId,
    &TvProtocolNames::Param::libraryId,
    &TvProtocolNames::Param::filenames,
    &TvProtocolNames::Param::assetCategory,
    &TvProtocolNames::Param::authorizedUserName,
    &TvProtocolNames::Param::libraryPath,
    &TvProtocolNames::Param::filePath,
    &TvProtocolNames::Param::fileType,
};
// 28 Method, 18 Gateway and 51 Param entries make 97, which kCount must equal. The comparison is
// of counts alone: listing one name twice while leaving another out would still pass, so check
// that the added entry matches the new definition.
static_assert(sizeof kAll / sizeof kAll[0] == TvProtocolNames::kCount);
}  // namespace

// Returns the first of kCount pointers; there is no null at the end, so a loop must stop at
// kCount. Indexes 0 to 27 are Method, 28 to 45 Gateway and 46 to 96 Param, so inserting a name
// shifts those after it. The Strings are static objects and must not be deleted by the caller.
const String* const* TvProtocolNames::All() { return kAll; }

}  // namespace tandrel
