// Shared set-up of the transfer tests: the client fixture of the client tests, plus a scratch
// folder and access to the protected operations.
#pragma once

#include "../client/client_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

class TransferProbe : public ProbeClient {
 public:
  using CWinNetworkWebServices::GetUserFile;
  using CWinNetworkWebServices::PutSpeechRecordOld;
  using CWinNetworkWebServices::PutUserFile;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline String P(const fs::path& p) { return String(p.string().c_str()); }

class TransferTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    dir = fs::temp_directory_path() /
          ("tandrel-transfer-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    InitClient(client);
    log->clear();
  }
  void TearDown() override {
    fs::remove_all(dir);
    ClientTest::TearDown();
  }
  fs::path dir;
  TransferProbe client;
};
