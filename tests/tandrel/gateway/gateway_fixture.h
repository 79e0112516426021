// Shared set-up of the gateway tests: a reading server on loopback, a captured log, a scratch
// folder and a client whose protected parts are reachable.
#pragma once

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/FileUtil.h"
#include "brindle/String.h"
#include "client/CWinNetworkWebServices.h"
#include "readingserver/ReadingServer.h"
#include "soap/soap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include <qxtest/files.h>
#include <qxtest/tandrel.h>
#include <qxtest/tempdir.h>

using brindle::String;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class GatewayProbe : public CWinNetworkWebServices {
 public:
  using CWinNetworkWebServices::GatewayBuildParameters;
  using CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread;
  using CWinNetworkWebServices::InitKeepAliveObjects;
  using CWinNetworkWebServices::envelope;
  using CWinNetworkWebServices::initialised;
  using CWinNetworkWebServices::keepAliveEnvelope;
  using CWinNetworkWebServices::keepAliveTransport;
  using CWinNetworkWebServices::soapEndpoint;
  using CWinNetworkWebServices::soapTimeout;
  using CWinNetworkWebServices::transport;
  using TvNetworkWebServices::debugSoapCallLogging;
  using TvNetworkWebServices::endpoint;
  using TvNetworkWebServices::keepAliveTimeout;
  using TvNetworkWebServices::webServiceNamespace;
};

using qxtest::U;

class GatewayTest : public ::testing::Test {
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

  void InitClient(GatewayProbe& c) {
    ASSERT_EQ(c.Init(U(server.endpoint()), U(server.baseUrl()), String(), String()), 0);
  }
  String PathOf(const std::string& name) const { return U((dir / name).string()); }

  bool Logged(const std::string& text, uint32_t flags = brindle::LOG_ERROR_FLAG) {
    return log->hasExact(String(text.c_str()).str(), flags);
  }
  // True when no log record contains the fragment.
  bool NeverLogged(const std::string& fragment) { return !log->contains(std::string_view(fragment)); }

  readingserver::ReadingServer server;
  brindle::ScopedLogCapture log;
  qxtest::TempDir temp{"tandrel-gateway"};
  fs::path dir = temp.path();
};

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;
