// Shared set-up of the gateway tests: the client fixture of the client tests, plus a scratch
// folder and access to the gateway's protected parts.
#pragma once

#include "../client/client_fixture.h"

#include "brindle/AppLog.h"
#include "brindle/ConfigProperties.h"
#include "brindle/FileUtil.h"
#include "brindle/String.h"
#include <tandrel/CWinNetworkWebServices.h>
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
#include <qxtest/tempdir.h>

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

class GatewayProbe : public ProbeClient {
 public:
  using CWinNetworkWebServices::GatewayBuildParameters;
  using CWinNetworkWebServices::GatewayMakeSoapCall_BkgdThread;
  using CWinNetworkWebServices::InitKeepAliveObjects;
};

class GatewayTest : public ClientTest {
 protected:
  String PathOf(const std::string& name) const { return U((dir / name).string()); }

  // True when no log record contains the fragment.
  bool NeverLogged(const std::string& fragment) {
    return !log->contains(std::string_view(fragment));
  }

  qxtest::TempDir temp{"tandrel-gateway"};
  fs::path dir = temp.path();
};

constexpr uint32_t kError = brindle::LOG_ERROR_FLAG;
constexpr uint32_t kTrace = brindle::LOG_TRACE_FLAG;
