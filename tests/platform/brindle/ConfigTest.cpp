/*
 * Settings are looked up in layers: a value set by the host wins over the properties file, and the
 * caller's default applies when neither gives a usable value. The file itself is named by the host
 * or, failing that, by an environment variable. All of this is static state, so the fixture clears
 * it around each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "brindle/ConfigProperties.h"

#include <qxtest/files.h>

using brindle::ConfigProperties;
using brindle::String;

class BrindleConfig : public testing::Test {
 protected:
  // Cleared before and after, since the static settings would otherwise leak between tests.
  void SetUp() override { ConfigProperties::clear(); }
  void TearDown() override { ConfigProperties::clear(); }
  static std::string fixture() { return qxtest::FixturePath("settings.properties"); }
};

TEST_F(BrindleConfig, DefaultsWhenNothingIsConfigured) {
  // An empty name means no file at all, so an environment variable cannot supply one here.
  ConfigProperties::setFile("");
  EXPECT_EQ(ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 120000, false, 0xFF), 120000);
  EXPECT_EQ(ConfigProperties::get(u"WebServiceNamespace", String(u""), false, 0xFF).str(), u"");
  EXPECT_FALSE(ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false, false, 0xFF));
  String out;
  EXPECT_FALSE(ConfigProperties::lookup(u"RetryPutAudioZip", out));
}

TEST_F(BrindleConfig, ReadsTheNamedFile) {
  ConfigProperties::setFile(fixture());
  EXPECT_EQ(ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 120000), 45000);
  EXPECT_EQ(ConfigProperties::get(u"WebServiceNamespace", String(u"")).str(), u"urn:reading");
  EXPECT_TRUE(ConfigProperties::getBoolean(u"Debug_SoapCallLogging", false));
  EXPECT_EQ(ConfigProperties::getInteger(u"BadInteger", 7), 7);  // "1.5" is no integer
  EXPECT_EQ(ConfigProperties::get(u"BadInteger", String()).str(), u"1.5");
  EXPECT_EQ(ConfigProperties::get(u"Spaced Key", String()).str(), u"spaced value");
  // The key occurs more than once in the file and the last value counts.
  EXPECT_EQ(ConfigProperties::get(u"Twice", String()).str(), u"second");
  EXPECT_EQ(ConfigProperties::get(u"Unicode", String()).str(), u"caf\u00E9");
  EXPECT_EQ(ConfigProperties::get(u"NoEquals", String(u"d")).str(), u"d");
  // Keys are case-sensitive: the same name in lower case is not found and gives the default.
  EXPECT_EQ(ConfigProperties::get(u"soap_timeout_windows", String(u"d")).str(), u"d");
  EXPECT_EQ(ConfigProperties::getBoolean(u"WebServiceNamespace", true), true);  // not a boolean
}

TEST_F(BrindleConfig, HostValuesOverrideTheFileAndFileIsReadAfresh) {
  const std::string path = testing::TempDir() + "brindle_config_test.properties";
  { std::ofstream(path) << "RetryPutAudioZip=2\nSOAPKeepAlive_Timeout=1000\n"; }
  ConfigProperties::setFile(path);
  EXPECT_EQ(ConfigProperties::getInteger(u"RetryPutAudioZip", 0), 2);
  ConfigProperties::set(u"RetryPutAudioZip", u"5");
  EXPECT_EQ(ConfigProperties::getInteger(u"RetryPutAudioZip", 0), 5);
  // Removing the host value uncovers the file's 2 again; it does not hide the key.
  ConfigProperties::remove(u"RetryPutAudioZip");
  EXPECT_EQ(ConfigProperties::getInteger(u"RetryPutAudioZip", 0), 2);
  { std::ofstream(path) << "RetryPutAudioZip=3\n"; }
  // The new 3 is seen without another setFile call, because the file is read again for lookups.
  EXPECT_EQ(ConfigProperties::getInteger(u"RetryPutAudioZip", 0), 3);
  // The rewritten file no longer has this key, so the default comes back and not the earlier 1000.
  EXPECT_EQ(ConfigProperties::getInteger(u"SOAPKeepAlive_Timeout", 30000), 30000);
  std::remove(path.c_str());
  EXPECT_EQ(ConfigProperties::getInteger(u"RetryPutAudioZip", 0), 0);  // missing file: defaults
}

TEST_F(BrindleConfig, EnvironmentNamesTheFileWhenTheHostDoesNot) {
  ::setenv("BRINDLE_CONFIG_FILE", fixture().c_str(), 1);
  // Works because SetUp left no file name set by the host.
  EXPECT_EQ(ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 1), 45000);
  EXPECT_EQ(ConfigProperties::file(), fixture());
  ConfigProperties::setFile("");  // an explicit "no file" wins over the environment
  EXPECT_EQ(ConfigProperties::getInteger(u"SOAP_Timeout_Windows", 1), 1);
  ::unsetenv("BRINDLE_CONFIG_FILE");
}
