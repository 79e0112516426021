// Shared set-up of the transfer tests: the client fixture of the client tests, plus a scratch
// folder and access to the protected operations.
#pragma once

#include "../client/client_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <qxtest/files.h>
#include <qxtest/tempdir.h>

namespace fs = std::filesystem;

class TransferProbe : public ProbeClient {
 public:
  using CWinNetworkWebServices::GetUserFile;
  using CWinNetworkWebServices::PutSpeechRecordOld;
  using CWinNetworkWebServices::PutUserFile;
};

class TransferTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    InitClient(client);
    log->clear();
  }
  qxtest::TempDir temp{"tandrel-transfer"};
  fs::path dir = temp.path();
  TransferProbe client;
};
