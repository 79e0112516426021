// Operations of CWinNetworkWebServices that this build does not provide yet: each logs that it
// is not available and returns -1.
#include "brindle/AppLog.h"
#include "client/CWinNetworkWebServices.h"

using brindle::String;

namespace {
int NotYet(const char16_t* name) {
  brindle::theAppLog().logFormat(brindle::LOG_ERROR_FLAG, u"CWinNetworkWebServices::%ls is not available yet", name);
  return -1;
}
}  // namespace

int CWinNetworkWebServices::GatewayMakeSoapCall(const String&, std::vector<TvSoapParameter>&,
                                                String& reply, bool) {
  reply = String(u"");
  return NotYet(u"GatewayMakeSoapCall");
}
int CWinNetworkWebServices::GatewayMakeKeepAliveCall(const String&, std::vector<TvSoapParameter>&,
                                                     String& reply) {
  reply = String(u"");
  return NotYet(u"GatewayMakeKeepAliveCall");
}
