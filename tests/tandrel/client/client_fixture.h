// Shared set-up of the client tests: a reading server on loopback, a captured log and a client
// whose protected parts are reachable.
#pragma once

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/String.h"
#include <tandrel/CWinNetworkWebServices.h>
#include "readingserver/ReadingServer.h"
#include "soap/soap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <qxtest/tandrel.h>

using brindle::String;

// Exposes what the tests look at.
class ProbeClient : public CWinNetworkWebServices {
 public:
  using CWinNetworkWebServices::ClearObjects;
  using CWinNetworkWebServices::CrackSafeArray;
  using CWinNetworkWebServices::envelope;
  using CWinNetworkWebServices::httpBaseUrl;
  using CWinNetworkWebServices::initialised;
  using CWinNetworkWebServices::keepAliveEnvelope;
  using CWinNetworkWebServices::keepAliveTransport;
  using CWinNetworkWebServices::LoadFromFile;
  using CWinNetworkWebServices::SaveReturnedFile;
  using CWinNetworkWebServices::soapEndpoint;
  using CWinNetworkWebServices::soapTimeout;
  using CWinNetworkWebServices::transport;
  using TvNetworkWebServices::debugSoapCallLogging;
  using TvNetworkWebServices::endpoint;
  using TvNetworkWebServices::keepAliveTimeout;
  using TvNetworkWebServices::webServiceNamespace;
};

using qxtest::P;
using qxtest::U;

// Every parameter of the request is sent as text.
inline void ExpectAllText(const readingserver::Request& r) {
  for (const auto& a : r.params) EXPECT_EQ(a.type, "xsd:string") << a.name;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brindle::ConfigProperties::clear();
    brindle::ConfigProperties::set(u"SOAP_Timeout_Windows", u"5000");
  }
  void TearDown() override {
    brindle::ConfigProperties::clear();
    soap::SetEnvelopeCreationFails(false);
    soap::SetTransportCreationFails(false);
  }

  // An initialised client pointed at the server.
  void InitClient(ProbeClient& c) {
    ASSERT_EQ(c.Init(U(server.endpoint()), U(server.baseUrl()), String(), String()), 0);
  }

  // Every log line, as UTF-8.
  std::vector<std::string> Lines() { return log->lines(); }
  bool Logged(const std::string& text, uint32_t flags = brindle::LOG_ERROR_FLAG) {
    return log->hasExact(String(text.c_str()).str(), flags);
  }

  readingserver::ReadingServer server;
  brindle::ScopedLogCapture log;
};
