/*
 * Gives the client base class its configured settings, and a factory that hands a new
 * CWinNetworkWebServices to callers as a TvNetworkWebServices pointer.
 */
#include <tandrel/TvNetworkWebServices.h>

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include <tandrel/CWinNetworkWebServices.h>

#include <new>

using brindle::ConfigProperties;
using brindle::String;

TvNetworkWebServices::TvNetworkWebServices()
    : endpoint(), keepAliveTimeout(30000), debugSoapCallLogging(false), webServiceNamespace() {
  webServiceNamespace = ConfigProperties::get(u"WebServiceNamespace", String(u""), false, 0xFF);
  debugSoapCallLogging = ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false, false, 0xFF);
}

TvNetworkWebServices::TvNetworkWebServices(const TvNetworkWebServices& other) = default;
TvNetworkWebServices& TvNetworkWebServices::operator=(const TvNetworkWebServices& other) = default;
TvNetworkWebServices::~TvNetworkWebServices() = default;

void TvNetworkWebServices::EmptyHook() {}

String TvNetworkWebServices::MapUploadPath(const String& path) { return path; }

// The constructor sets 30000 without reading the configuration; the configured value takes effect
// here, and the argument is ignored.
void TvNetworkWebServices::ReadKeepAliveTimeout(int) {
  keepAliveTimeout = ConfigProperties::getInteger(u"SOAPKeepAlive_Timeout", 30000, false, 0xFF);
}

// ---- factory -------------------------------------------------------------------------------

int NewTvNetworkWebServices(TvNetworkWebServices** client) {
  if (!client) return -1;
  // std::nothrow turns a failed allocation into null; the catch covers a throwing constructor, so
  // either failure ends as null and -1.
  try {
    *client = new (std::nothrow) CWinNetworkWebServices();
  } catch (...) {
    *client = nullptr;
  }
  return *client ? 0 : -1;
}
