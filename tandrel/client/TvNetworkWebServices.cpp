#include "client/TvNetworkWebServices.h"

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "client/CWinNetworkWebServices.h"

#include <new>

using brindle::ConfigProperties;
using brindle::String;

TvNetworkWebServices::TvNetworkWebServices()
    : endpoint(),
      keepAliveTimeout(30000),
      debugSoapCallLogging(false),
      webServiceNamespace() {
  webServiceNamespace = ConfigProperties::get(u"WebServiceNamespace", String(u""), false, 0xFF);
  debugSoapCallLogging = ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false, false, 0xFF);
}

TvNetworkWebServices::TvNetworkWebServices(const TvNetworkWebServices& other) = default;
TvNetworkWebServices& TvNetworkWebServices::operator=(const TvNetworkWebServices& other) = default;
TvNetworkWebServices::~TvNetworkWebServices() = default;

void TvNetworkWebServices::EmptyHook() {}

String TvNetworkWebServices::MapUploadPath(const String& path) { return path; }

void TvNetworkWebServices::ReadKeepAliveTimeout(int) {
  keepAliveTimeout = ConfigProperties::getInteger(u"SOAPKeepAlive_Timeout", 30000, false, 0xFF);
}

// ---- gateway operations: not available yet -------------------------------------------------

namespace {
int NotYet(const char16_t* name) {
  brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG, u"TvNetworkWebServices::%ls is not available yet", name);
  return -1;
}
}  // namespace

int TvNetworkWebServices::GatewayUnusedOperation(const String&, const String&, const String&,
                                                 const String&, String&, String&) {
  return NotYet(u"GatewayUnusedOperation");
}
int TvNetworkWebServices::GatewayStartSession(const String&, String&, String&) {
  return NotYet(u"GatewayStartSession");
}
int TvNetworkWebServices::GatewayEndSession(const String&) { return NotYet(u"GatewayEndSession"); }
int TvNetworkWebServices::GatewayPushWorkstationInfo(const String&, const String&) {
  return NotYet(u"GatewayPushWorkstationInfo");
}
int TvNetworkWebServices::GatewayGetAudioUploadSetting(const String&, int&) {
  return NotYet(u"GatewayGetAudioUploadSetting");
}
int TvNetworkWebServices::GatewayGetDataManagerMarshallerSettings(const String&, String&, int&) {
  return NotYet(u"GatewayGetDataManagerMarshallerSettings");
}
int TvNetworkWebServices::GatewayKeepSessionAlive(const String&, const String&) {
  return NotYet(u"GatewayKeepSessionAlive");
}
int TvNetworkWebServices::GatewayGetSingleSignOnUser(const String&, String&, String&) {
  return NotYet(u"GatewayGetSingleSignOnUser");
}
int TvNetworkWebServices::GatewayGetStudentSettings(const String&, String&) {
  return NotYet(u"GatewayGetStudentSettings");
}
int TvNetworkWebServices::GatewaySetStudentSettings(const String&, const String&) {
  return NotYet(u"GatewaySetStudentSettings");
}
int TvNetworkWebServices::GatewayDownloadUserModel(const String&, const String&, const String&,
                                                   const String&, const String&) {
  return NotYet(u"GatewayDownloadUserModel");
}
int TvNetworkWebServices::GatewayUploadUserModel(const String&, const String&, const String&) {
  return NotYet(u"GatewayUploadUserModel");
}
int TvNetworkWebServices::GatewayDownloadSpeechRecord(const String&, const String&, const String&,
                                                      int, const String&, const String&,
                                                      const String&) {
  return NotYet(u"GatewayDownloadSpeechRecord");
}
int TvNetworkWebServices::GatewayUploadSpeechRecordAndAudio(const String&, const String&,
                                                            const String&, int, const String&,
                                                            const String&, const String&, bool) {
  return NotYet(u"GatewayUploadSpeechRecordAndAudio");
}
int TvNetworkWebServices::GatewayIsUserAuthorized(const String&, const String&, const String&,
                                                  bool&) {
  return NotYet(u"GatewayIsUserAuthorized");
}
int TvNetworkWebServices::GatewayGetLibraryXML(const String&, const String&, const String&,
                                               const String&) {
  return NotYet(u"GatewayGetLibraryXML");
}
int TvNetworkWebServices::GatewayGetMissingLibraryAssets(const String&, const String&, int,
                                                         const String&, const String&) {
  return NotYet(u"GatewayGetMissingLibraryAssets");
}
int TvNetworkWebServices::GatewayUploadVoiceCustomizationAudio(const String&, const String&,
                                                               const String&) {
  return NotYet(u"GatewayUploadVoiceCustomizationAudio");
}

// ---- factory -------------------------------------------------------------------------------

int NewTvNetworkWebServices(TvNetworkWebServices** client) {
  if (!client) return -1;
  try {
    *client = new (std::nothrow) CWinNetworkWebServices();
  } catch (...) {
    *client = nullptr;
  }
  return *client ? 0 : -1;
}
