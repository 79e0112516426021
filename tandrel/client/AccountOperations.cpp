// Account and session operations (registration, sessions, login activity, story access,
// workstation information) and the user-list download, each one older SOAP call.
//
// Credentials and machine secrets travel as ordinary text parameters; nothing here logs,
// stores or tests them.
#include "brindle/AppLog.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "client/LegacyCall.h"
#include "client/TvProtocolNames.h"

using brindle::String;
using tandrel::kCrackPlain;
using tandrel::LegacyCall;
using tandrel::OnSuccessReads;
using tandrel::PairOnSuccess;
using tandrel::ParamWriter;
using tandrel::ReplyArray;
using tandrel::TextOnSuccess;
using M = tandrel::TvProtocolNames::Method;
using P = tandrel::TvProtocolNames::Param;

// Each method here turns one client operation into one SOAP request and hands back the service's
// status or value as an int. A LegacyCall is made for the operation, Request takes the method name
// and a lambda that writes the parameters, and only if that succeeds is the reply parsed. Replies
// with several parts go through ParseArray, which is given the number of elements to read and a
// callback that fills the output arguments. The session and user-list calls return -1 at once when
// the object is not initialised; the two registration calls do not test for that.
int CWinNetworkWebServices::GetUserListXML(const String& sessionID, String& path, String& version,
                                           String& workstation, String& schoolName) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetUserListXML");
  bool ok = call.Request(M::getUserXMLFileWithVersion, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::schoolName, schoolName);
    p.IntegerText(P::version, version, u"CWinNetworkWebServices::GetUserListXML - invalid version");
    p.Text(P::workstation, workstation);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), [&](const ReplyArray& a) {
    // Status -7 brings a file as well as status 0, so both save element 1 to path. If saving
    // fails, the result becomes -1 in place of the status; with other statuses path is not
    // written.
    if ((a.Status() == 0 || a.Status() == -7) && call.SaveFile(a.Raw(1), path) != 0) return -1;
    return a.Status();
  });
}

// Sends four identifying texts and passes first and second to PairOnSuccess, which makes them
// outputs of a successful reply. A failed request returns -1 before either is touched.
int CWinNetworkWebServices::RegisterClient(const String& districtName,
                                           const String& registrationNumber,
                                           const String& clientMachineID,
                                           const String& clientMACAddress, String& first,
                                           String& second) {
  // No initialised test: without the SOAP objects the setup or the send phase fails.
  LegacyCall call(*this, u"RegisterClient");
  bool ok = call.Request(M::registerClient, [&](ParamWriter& p) {
    p.Text(P::districtName, districtName);
    p.Text(P::registrationNumber, registrationNumber);
    p.Text(P::clientMachineID, clientMachineID);
    p.Text(P::clientMACAddress, clientMACAddress);
  });
  if (!ok) return -1;
  return call.ParseArray(
      u"CWinNetworkWebServices::RegisterClient error %d returned from CrackSafeArray",
      OnSuccessReads(2), PairOnSuccess(first, second));
}

// Works as RegisterClient does, again without an initialised test, but with a family name and
// number and no MAC address.
int CWinNetworkWebServices::RegisterLexoClient(const String& familyUniqueName,
                                               const String& familyRegistrationNumber,
                                               const String& clientMachineID, String& first,
                                               String& second) {
  LegacyCall call(*this, u"RegisterLexoClient");
  bool ok = call.Request(M::registerLexoClient, [&](ParamWriter& p) {
    p.Text(P::familyUniqueName, familyUniqueName);
    p.Text(P::familyRegistrationNumber, familyRegistrationNumber);
    p.Text(P::clientMachineID, clientMachineID);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(2), PairOnSuccess(first, second));
}

// The session ID is set through TextOnSuccess, so the caller must look at the returned status
// before using it. A -1 can also come from the local checks, before a reply was parsed.
int CWinNetworkWebServices::GetSessionID(const String& districtName,
                                         const String& registrationPassword,
                                         const String& clientMACAddress,
                                         const String& clientMachineSecret, String& sessionID) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetSessionID");
  bool ok = call.Request(M::getSession, [&](ParamWriter& p) {
    p.Text(P::districtName, districtName);
    p.Text(P::registrationPassword, registrationPassword);
    p.Text(P::clientMACAddress, clientMACAddress);
    p.Text(P::clientMachineSecret, clientMachineSecret);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), TextOnSuccess(sessionID));
}

// Same exchange as GetSessionID through another service method, with the client version added as
// the last parameter. Changes to the shared four parameters have to be made in both.
int CWinNetworkWebServices::GetSessionIDWithVersionCheck(
    const String& clientVersion, const String& districtName, const String& registrationPassword,
    const String& clientMACAddress, const String& clientMachineSecret, String& sessionID) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"GetSessionIDWithVersionCheck");
  bool ok = call.Request(M::getSessionWithVersion, [&](ParamWriter& p) {
    p.Text(P::districtName, districtName);
    p.Text(P::registrationPassword, registrationPassword);
    p.Text(P::clientMACAddress, clientMACAddress);
    p.Text(P::clientMachineSecret, clientMachineSecret);
    p.Text(P::clientVersion, clientVersion);
  });
  if (!ok) return -1;
  return call.ParseArray(kCrackPlain, OnSuccessReads(1), TextOnSuccess(sessionID));
}

// No output arguments are filled, so the reply is parsed for its result alone.
int CWinNetworkWebServices::CloseSession(const String& sessionID) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"CloseSession");
  bool ok =
      call.Request(M::deleteSession, [&](ParamWriter& p) { p.Text(P::sessionID, sessionID); });
  if (!ok) return -1;
  return call.ParseOnly();
}

int CWinNetworkWebServices::SendLoginActivity(const String& sessionID, String& userName,
                                              String& machineName, bool login, String& result) {
  if (!initialised) return -1;
  // Login and logout share their three parameters and differ in the method name and in the shape
  // of the reply, so the flag is needed again when parsing.
  const String& method = login ? M::login : M::logout;
  LegacyCall call(*this, u"SendLoginActivity");
  bool ok = call.Request(method, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::machineName, machineName);
  });
  if (!ok) return -1;
  // The element count follows the flag: 2 for login, whose callback reads Element(1), and 1 for
  // logout, whose callback takes only the status. After a logout result keeps what the caller had
  // in it.
  return call.ParseArray(
      kCrackPlain, [login](int32_t) { return login ? 2 : 1; },
      [&](const ReplyArray& a) {
        if (login) result = a.Element(1);
        return a.Status();
      });
}

int CWinNetworkWebServices::SendAccessStory(const String& sessionID, String& userName,
                                            String& machineName, String& storyID, String& libraryID,
                                            String& result) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"SendAccessStory");
  bool ok = call.Request(M::accessStory, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::userName, userName);
    p.Text(P::machineName, machineName);
    p.Text(P::storyID, storyID);
    p.Text(P::libraryID, libraryID);
  });
  if (!ok) return -1;
  // The count is 2 whatever the status, because the callback reads Element(1) without testing it.
  // So result may be set along with a status that reports a failure, unlike the outputs filled
  // through TextOnSuccess.
  return call.ParseArray(
      kCrackPlain, [](int32_t) { return 2; },
      [&](const ReplyArray& a) {
        result = a.Element(1);
        return a.Status();
      });
}

// The reply is a single value rather than an array, and that value is itself the return value, not
// a status beside an output argument.
int CWinNetworkWebServices::PushWorkstationInfo(const String& sessionID, String& info) {
  if (!initialised) return -1;
  LegacyCall call(*this, u"PushWorkstationInfo");
  bool ok = call.Request(M::pushWorkstationInfo, [&](ParamWriter& p) {
    p.Text(P::sessionID, sessionID);
    p.Text(P::info, info);
  });
  if (!ok) return -1;
  LegacyCall::Outcome outcome;
  // The outcome is reported apart from the value, so that a reply without the expected node can be
  // told from one that holds a number; the former returns -1 before the log line is written.
  int value = call.ParseSingle(&outcome);
  if (outcome == LegacyCall::Outcome::NoNode) return -1;  // no information line then
  brindle::theAppLog().logFormat(
      brindle::LOG_INFO_FLAG,
      u"CWinNetworkWebServices::PushWorkstationInfo returning value (audio upload setting) %d",
      value);
  return value;
}
