// Operations of CWinNetworkWebServices that this build does not provide yet: each logs that it
// is not available and returns -1.
#include "brindle/AppLog.h"
#include "client/CWinNetworkWebServices.h"

using brindle::String;

namespace {
// Gives the operations below their result: it writes one error line with the caller's name and
// hands back -1, which the caller returns unchanged. A call to GetUserModel logs
// "CWinNetworkWebServices::GetUserModel is not available yet". Nothing checks the literal against
// the calling function, so rename both together.
int NotYet(const char16_t* name) {
  // No client state is read here, so the outcome is the same before and after the client is
  // initialised, and repeated calls log again.
  brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG, u"CWinNetworkWebServices::%ls is not available yet", name);
  return -1;
}
}  // namespace

// The parameters are unnamed and untouched, so the String references keep what the caller put in
// them. Test the return value before reading them.
int CWinNetworkWebServices::GetMissingAudioInfo(const String&, String&, String&, String&) {
  return NotYet(u"GetMissingAudioInfo");
}
int CWinNetworkWebServices::GetUserModel(const String&, String&, String&, String&, String&, String&) {
  return NotYet(u"GetUserModel");
}
int CWinNetworkWebServices::GetUserProps(const String&, String&, String&, String&, String&, String&) {
  return NotYet(u"GetUserProps");
}
// Nothing is sent, so after -1 the caller must treat its data as not stored.
int CWinNetworkWebServices::PutUserModel(const String&, String&, String&) { return NotYet(u"PutUserModel"); }
int CWinNetworkWebServices::PutUserModelUpgrade(const String&, String&, const String&, const String&,
                                                const String&, const String&, const String&,
                                                const String&) {
  return NotYet(u"PutUserModelUpgrade");
}
int CWinNetworkWebServices::PutUserProps(const String&, String&, String&) { return NotYet(u"PutUserProps"); }
int CWinNetworkWebServices::PutUserPropsUpgrade(const String&, String&, String&, String&) {
  return NotYet(u"PutUserPropsUpgrade");
}
int CWinNetworkWebServices::GetSpeechRecord(const String&, String&, String&, String&, String&, String&,
                                            String&) {
  return NotYet(u"GetSpeechRecord");
}
// The bool has no influence: true and false both give -1.
int CWinNetworkWebServices::PutSpeechRecord(const String&, String&, String&, String&, String&, String&,
                                            String&, String&, String&, bool) {
  return NotYet(u"PutSpeechRecord");
}
int CWinNetworkWebServices::PutSpeechRecordNoSoap(String&, String&, String&, String&, String&, String&,
                                                  String&) {
  return NotYet(u"PutSpeechRecordNoSoap");
}
int CWinNetworkWebServices::GetLibraryXML(const String&, String&, String&, String&, String&, int) {
  return NotYet(u"GetLibraryXML");
}
int CWinNetworkWebServices::GetLibraryFile(String&, String&, String&) { return NotYet(u"GetLibraryFile"); }
// The -1 comes back from the call itself; no transfer is started, so there is no later completion
// to wait for.
int CWinNetworkWebServices::GetLibraryFileAsync(String&, String&) { return NotYet(u"GetLibraryFileAsync"); }
int CWinNetworkWebServices::GetRecoProfileURL(const String&, const String&, String&, String&, String&) {
  return NotYet(u"GetRecoProfileURL");
}
int CWinNetworkWebServices::GetRecoProfileZip(const String&, String&) { return NotYet(u"GetRecoProfileZip"); }
int CWinNetworkWebServices::NewRecoProfileURL(const String&, const String&, String&, String&, String&) {
  return NotYet(u"NewRecoProfileURL");
}
int CWinNetworkWebServices::PutRecoProfileZip(const String&, const String&, String&) {
  return NotYet(u"PutRecoProfileZip");
}
// The vector is neither cleared nor filled, so one reused from an earlier call still holds its old
// entries.
int CWinNetworkWebServices::AskForZip(const String&, String&, std::vector<String>&, String&, String&) {
  return NotYet(u"AskForZip");
}
// The three numbers are not examined, so zero or negative values give the same -1.
int CWinNetworkWebServices::PutAudioZip(String&, String&, String&, String&, int, int, int, String&, bool) {
  return NotYet(u"PutAudioZip");
}
// Here -1 says that no check was made, not that an archive was found bad.
int CWinNetworkWebServices::CheckAudioZip(String&, String&, String&) { return NotYet(u"CheckAudioZip"); }
int CWinNetworkWebServices::GetNarrationsAssignmentList(const String&, const String&, const String&,
                                                        String&, String&) {
  return NotYet(u"GetNarrationsAssignmentList");
}
// No file is created or changed, so one left by an earlier run must not be taken for a new
// download.
int CWinNetworkWebServices::GetNarrationZip(const String&, const String&, const String&) {
  return NotYet(u"GetNarrationZip");
}
int CWinNetworkWebServices::PutNarrationZip(const String&, const String&, const String&, const String&) {
  return NotYet(u"PutNarrationZip");
}
int CWinNetworkWebServices::GetResourceFile(const String&, const String&, const String&, const String&) {
  return NotYet(u"GetResourceFile");
}
