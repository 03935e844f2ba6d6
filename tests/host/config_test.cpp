#include <gtest/gtest.h>

#include "host/admin.h"
#include "support/temp_home.h"

namespace {

using srmhost::admin::configValue;

class HostConfig : public TempHomeTest {
 protected:
  void TearDown() override {
    srmhost::admin::clearConfigValues();
    TempHomeTest::TearDown();
  }
};

TEST_F(HostConfig, MissingFileSetsNoKey) { EXPECT_FALSE(configValue("SRM", "nDUMPFILELIMIT")); }

TEST_F(HostConfig, ReadsSectionsAndKeys) {
  writeConfig(
      "# comment\n"
      "top = 1\n"
      "[SRM]\n"
      "  nDUMPFILELIMIT =  5 \n"
      "; another comment\n"
      "broken line\n"
      "[Log]\r\n"
      "DebugLevel=3\r\n");
  EXPECT_EQ(configValue("SRM", "nDUMPFILELIMIT"), "5");
  EXPECT_EQ(configValue("Log", "DebugLevel"), "3");
  EXPECT_EQ(configValue("", "top"), "1");
  EXPECT_FALSE(configValue("srm", "nDUMPFILELIMIT")) << "names are case-sensitive";
  EXPECT_FALSE(configValue("SRM", "broken line"));
}

TEST_F(HostConfig, ACommentAfterWhiteSpaceEndsTheLine) {
  writeConfig(
      "[Log] ; the log's keys\n"
      "DebugLevel = 2 ; two is enough\n"
      "MaxSizeMB = 10\t# tab before the comment\n"
      "Keep = #nothing left\n"
      "[SRM]\n"
      "path = /data/a#b;c\n"
      "name = x;y #z\n");
  EXPECT_EQ(configValue("Log", "DebugLevel"), "2");
  EXPECT_EQ(configValue("Log", "MaxSizeMB"), "10");
  EXPECT_EQ(configValue("Log", "Keep"), "");
  EXPECT_EQ(configValue("SRM", "path"), "/data/a#b;c") << "no white space before # or ;";
  EXPECT_EQ(configValue("SRM", "name"), "x;y");
}

TEST_F(HostConfig, SeesAChangedFile) {
  writeConfig("[SRM]\nkey = old\n");
  EXPECT_EQ(configValue("SRM", "key"), "old");
  // Backdate the first version so that the rewrite surely moves the modification time.
  std::filesystem::last_write_time(
      home_ / "host.conf",
      std::filesystem::last_write_time(home_ / "host.conf") - std::chrono::seconds(10));
  writeConfig("[SRM]\nkey = newer\n");
  EXPECT_EQ(configValue("SRM", "key"), "newer");
  std::filesystem::remove(home_ / "host.conf");
  EXPECT_FALSE(configValue("SRM", "key"));
}

TEST_F(HostConfig, AdministrationValuesComeFirst) {
  writeConfig("[SRM]\nkey = file\n");
  srmhost::admin::setConfigValue("SRM", "key", "admin");
  EXPECT_EQ(configValue("SRM", "key"), "admin");
  srmhost::admin::clearConfigValue("SRM", "key");
  EXPECT_EQ(configValue("SRM", "key"), "file");
}

}  // namespace
