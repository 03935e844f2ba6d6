#include "host/appmgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/admin.h"
#include "support/temp_home.h"

namespace {

using srmhost::admin::Application;

class HostApplications : public TempHomeTest {
 protected:
  void TearDown() override {
    srmhost::admin::clearApplications();
    TempHomeTest::TearDown();
  }
  void writeRegistry(const std::string& text) const {
    std::ofstream(home_ / "applications.conf") << text;
  }
};

const char kRegistry[] =
    "# two applications\n"
    "[7 33]\n"
    "type = 605\n"
    "dataCollection = no\n"
    "subclient = 12\n"
    "options = 0x301\n"
    "directory = /var/lib/srm/sc12\n"
    "\n"
    "[8\t34]\n"
    "type = 33\n"
    "dataCollection = Yes\n";

TEST_F(HostApplications, AnswersFromTheRegistryFile) {
  writeRegistry(kRegistry);
  ApplicationId app(7, 33);
  unsigned long type = 0;
  EXPECT_NE(app.getAppType(type, nullptr), 0);
  EXPECT_EQ(type, 605u);
  const Subclient* subclient = app.getSubclient(nullptr);
  ASSERT_NE(subclient, nullptr);
  EXPECT_EQ(subclient->getId(), 12u);
  unsigned long options = 0;
  subclient->getSRMDataCollectionOptions(options, nullptr);
  EXPECT_EQ(options, 0x301u);
  const HXApplicationType* typeObject = app.getApplicationType(nullptr);
  ASSERT_NE(typeObject, nullptr);
  EXPECT_EQ(typeObject->getType(), 605);
  bool enabled = true;
  typeObject->isSRMdataCollectionEnabled(enabled, nullptr);
  EXPECT_FALSE(enabled);
  char directory[1025] = {};
  EXPECT_NE(GetSubclientDir(7, 33, directory), 0);
  EXPECT_STREQ(directory, "/var/lib/srm/sc12");

  // A type without a subclient or a directory.
  ApplicationId typeOnly(8, 34);
  ASSERT_NE(typeOnly.getApplicationType(nullptr), nullptr);
  typeOnly.getApplicationType(nullptr)->isSRMdataCollectionEnabled(enabled, nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(typeOnly.getSubclient(nullptr), nullptr);
  char untouched[1025] = "keep";
  EXPECT_EQ(GetSubclientDir(8, 34, untouched), 0);
  EXPECT_STREQ(untouched, "keep");
}

TEST_F(HostApplications, AnUnregisteredPairHasNothing) {
  writeRegistry(kRegistry);
  for (const auto& [first, second] : {std::pair<unsigned long, unsigned long>{33, 7},
                                      {7, 34},
                                      {7 + (1ul << 32), 33}}) {  // not wrapped into 7
    SCOPED_TRACE(testing::Message() << first << " " << second);
    ApplicationId app(first, second);
    unsigned long type = 42;
    EXPECT_EQ(app.getAppType(type, nullptr), 0);
    EXPECT_EQ(type, 42u);
    EXPECT_EQ(app.getSubclient(nullptr), nullptr);
    EXPECT_EQ(app.getApplicationType(nullptr), nullptr);
  }
}

TEST_F(HostApplications, RegistrationsComeFirstAndCanBeUndone) {
  writeRegistry(kRegistry);
  Application registered;
  registered.first = 7;
  registered.second = 33;
  registered.type = 606;
  srmhost::admin::registerApplication(registered);
  unsigned long type = 0;
  ApplicationId(7, 33).getAppType(type, nullptr);
  EXPECT_EQ(type, 606u);
  EXPECT_EQ(ApplicationId(7, 33).getSubclient(nullptr), nullptr) << "the whole entry is replaced";
  srmhost::admin::removeApplication(7, 33);
  ApplicationId(7, 33).getAppType(type, nullptr);
  EXPECT_EQ(type, 605u);
}

TEST_F(HostApplications, CountsEveryLookup) {
  const std::uint64_t before = srmhost::admin::applicationLookups();
  ApplicationId app(1, 2);
  unsigned long type = 0;
  app.getAppType(type, nullptr);
  app.getSubclient(nullptr);
  app.getApplicationType(nullptr);
  char directory[1025] = {};
  GetSubclientDir(1, 2, directory);  // not the application manager
  EXPECT_EQ(srmhost::admin::applicationLookups() - before, 3u);
}

TEST_F(HostApplications, ReaderSaysWhatItCannotUse) {
  const std::string text =
      "type = 1\n"
      "[7 33]\n"
      "type = -1\n"
      "subclient = 4294967296\n"
      "options = 0x1FFFFFFFF\n"
      "dataCollection = maybe\n"
      "colour = blue\n"
      "directory = /d\n"
      "stray line\n"
      "[seven 33]\n"
      "type = 605\n"
      "[7 33 1]\n"
      "type = 605\n";
  std::vector<std::string> problems;
  const auto apps = srmhost::admin::parseApplications(text, &problems);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].first, 7u);
  EXPECT_EQ(apps[0].second, 33u);
  EXPECT_FALSE(apps[0].type);
  EXPECT_FALSE(apps[0].subclient);
  EXPECT_EQ(apps[0].options, 0u);
  EXPECT_FALSE(apps[0].dataCollection);
  EXPECT_EQ(apps[0].directory, "/d");
  const std::vector<std::string> want = {
      "line 1: type = '1' comes before any [first second] header",
      "line 3: type = '-1' is not a number from 0 to 4294967295",
      "line 4: subclient = '4294967296' is not a number from 0 to 4294967295",
      "line 5: options = '0x1FFFFFFFF' is not a number of 32 bits, decimal or 0x hexadecimal",
      "line 6: dataCollection = 'maybe' is neither yes nor no",
      "line 7: unknown key 'colour'",
      "line 9: 'stray line' is neither a [first second] header nor a key = value line",
      "line 11: [seven 33] does not name an application by two numbers; its keys are left out",
      "line 13: [7 33 1] does not name an application by two numbers; its keys are left out",
  };
  EXPECT_EQ(problems, want);
}

TEST_F(HostApplications, LookupsSayTheFilesProblemsOnceOnStandardError) {
  writeRegistry("[7 33]\ntype = x\n");
  testing::internal::CaptureStderr();
  ApplicationId(7, 33).getApplicationType(nullptr);
  ApplicationId(7, 33).getApplicationType(nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "srmhost: " + (home_ / "applications.conf").string() +
                      " line 2: type = 'x' is not a number from 0 to 4294967295\n");
}

TEST_F(HostApplications, ADirectoryTooLongForTheBufferIsNotGiven) {
  Application app;
  app.first = 1;
  app.second = 2;
  app.directory = std::string(1024, 'd');
  srmhost::admin::registerApplication(app);
  char buffer[1025] = {};
  EXPECT_NE(GetSubclientDir(1, 2, buffer), 0);
  EXPECT_EQ(std::string(buffer), app.directory);
  app.directory += 'd';
  srmhost::admin::registerApplication(app);
  char untouched[1025] = "keep";
  EXPECT_EQ(GetSubclientDir(1, 2, untouched), 0);
  EXPECT_STREQ(untouched, "keep");
}

}  // namespace
