// Tests of the host's application registry and subclient directories.
#include "host/appmgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/admin.h"
#include "support/temp_home.h"

namespace {

using srmhost::admin::Application;

// Checks how applications are looked up by a pair of numbers, from applications.conf in a
// temporary home and from entries registered in memory. Most tests write the file or register an
// entry, then ask ApplicationId and GetSubclientDir; the reader tests hand text straight to
// parseApplications and compare the entries and the problems it lists. Registrations are made
// through free functions and so do not belong to the fixture, which is why TearDown clears them
// before the base class takes its turn.
class HostApplications : public TempHomeTest {
 protected:
  void TearDown() override {
    srmhost::admin::clearApplications();
    TempHomeTest::TearDown();
  }
  // Replaces the whole file. The stream is a temporary, so the text is flushed and closed at the
  // end of the statement, before a lookup can read it.
  void writeRegistry(const std::string& text) const {
    std::ofstream(home_ / "applications.conf") << text;
  }
};

// The first entry sets every key. The second parts its numbers with a tab and writes Yes with a
// capital, forms the reader has to accept too, and leaves out subclient, options and directory.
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
  // Nonzero means found; for an unknown pair the call gives 0 and leaves type alone.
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
  // Starts as the opposite of the expected answer, so that a call that writes nothing fails the
  // test.
  bool enabled = true;
  typeObject->isSRMdataCollectionEnabled(enabled, nullptr);
  EXPECT_FALSE(enabled);
  // Room for 1024 bytes and the closing NUL, the longest directory that GetSubclientDir gives.
  char directory[1025] = {};
  EXPECT_NE(GetSubclientDir(7, 33, directory), 0);
  EXPECT_STREQ(directory, "/var/lib/srm/sc12");

  // A type without a subclient or a directory.
  ApplicationId typeOnly(8, 34);
  ASSERT_NE(typeOnly.getApplicationType(nullptr), nullptr);
  // enabled is still false from the first application, so only a written answer makes it true.
  typeOnly.getApplicationType(nullptr)->isSRMdataCollectionEnabled(enabled, nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(typeOnly.getSubclient(nullptr), nullptr);
  char untouched[1025] = "keep";
  EXPECT_EQ(GetSubclientDir(8, 34, untouched), 0);
  EXPECT_STREQ(untouched, "keep");
}

TEST_F(HostApplications, AnUnregisteredPairHasNothing) {
  writeRegistry(kRegistry);
  // The pairs are the registered numbers swapped, a match in the first number alone, and
  // 4294967303, whose low 32 bits are 7. The last would find [7 33] if the lookup cut its numbers
  // to 32 bits.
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
  // The file's entry has subclient 12, but the registered one sets none, and nothing is filled in
  // from the file.
  EXPECT_EQ(ApplicationId(7, 33).getSubclient(nullptr), nullptr) << "the whole entry is replaced";
  srmhost::admin::removeApplication(7, 33);
  // type still holds 606 here, so a lookup that found nothing would not pass as the file's 605.
  ApplicationId(7, 33).getAppType(type, nullptr);
  EXPECT_EQ(type, 605u);
}

TEST_F(HostApplications, CountsEveryLookup) {
  // The count runs on from earlier lookups in the process, so only the difference is compared. No
  // registry is written: lookups that find nothing count as well.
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

// Each problem is said at its own line: a header at the header's line, with or without keys
// below it; a repeated section or key is said and read as the file has it (the later key
// wins); a line with a NUL is left out whole.
TEST_F(HostApplications, ReaderSaysWhatItCannotUseAtItsOwnLine) {
  const char kText[] =
      "[seven 33]\n"              // 1
      "type = 605\n"              // 2
      "[7 33]\n"                  // 3
      "type = -1\n"               // 4
      "subclient = 4294967296\n"  // 5
      "options = 0x1FFFFFFFF\n"   // 6
      "dataCollection = maybe\n"  // 7
      "colour = blue\n"           // 8
      "directory = /d\n"          // 9
      "stray line\n"              // 10
      "[7 33 1]\n"                // 11
      "[8 34]\n"                  // 12
      "[7\t33]\n"                 // 13
      "type = 606\n"              // 14
      "directory = /e\0/f\n"      // 15
      "type = 607\n";             // 16
  std::vector<std::string> problems;
  const auto apps =
      srmhost::admin::parseApplications(std::string(kText, sizeof kText - 1), &problems);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].first, 7u);
  EXPECT_EQ(apps[0].second, 33u);
  EXPECT_EQ(apps[0].type, 607u);
  // 4294967296 is one more than 32 bits hold, and 0x1FFFFFFFF needs 33 bits. A refused value
  // leaves its field as if the key were not there.
  EXPECT_FALSE(apps[0].subclient);
  EXPECT_EQ(apps[0].options, 0u);
  EXPECT_FALSE(apps[0].dataCollection);
  EXPECT_EQ(apps[0].directory, "/d") << "the line with a NUL is left out";
  const std::vector<std::string> want = {
      "line 1: [seven 33] does not name an application: a header holds its two numbers of 32 "
      "bits, as [7 33] does; the keys below it are left out",
      "line 4: type = '-1' is not a number from 0 to 4294967295",
      "line 5: subclient = '4294967296' is not a number from 0 to 4294967295",
      "line 6: options = '0x1FFFFFFFF' is not a number of 32 bits, decimal or 0x hexadecimal",
      "line 7: dataCollection = 'maybe' is neither yes nor no",
      "line 8: unknown key 'colour'; an application's keys are type, dataCollection, subclient, "
      "options and directory",
      "line 10: 'stray line' is neither a [first second] header nor a key = value line",
      "line 11: [7 33 1] does not name an application: a header holds its two numbers of 32 "
      "bits, as [7 33] does; it has no keys",
      "line 12: [8 34] has no keys; an application's keys are type, dataCollection, subclient, "
      "options and directory",
      "line 13: [7\t33] again, first at line 3: both are read as one application",
      "line 14: 'type' again in [7\t33], first at line 4: the later value is used",
      "line 15: holds a NUL byte; the line is left out",
      "line 16: 'type' again in [7\t33], first at line 4: the later value is used",
  };
  EXPECT_EQ(problems, want);
}

// A byte-order mark, and line ends of any editor.
TEST_F(HostApplications, ReadsTheFileOfAnyEditor) {
  for (const char* text :
       {"\xEF\xBB\xBF[7 33]\ntype = 605\nsubclient = 12\n",
        "[7 33]\r\ntype = 605\r\nsubclient = 12\r\n", "[7 33]\rtype = 605\rsubclient = 12"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> problems;
    const auto apps = srmhost::admin::parseApplications(text, &problems);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].type, 605u);
    EXPECT_EQ(apps[0].subclient, 12u);
  }
}

// A problem is said at its own line whatever ends the lines: LF, CR LF or a CR alone.
TEST_F(HostApplications, SaysAProblemAtItsLineWhateverEndsTheLines) {
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    const std::string text = "[7 33]" + end + "type = 605" + end + end + "# a comment" + end +
                             "colour = blue" + end + "[8 34]" + end + end + "type = x" + end;
    std::vector<std::string> problems;
    srmhost::admin::parseApplications(text, &problems);
    const std::vector<std::string> want = {
        "line 5: unknown key 'colour'; an application's keys are type, dataCollection, "
        "subclient, options and directory",
        "line 8: type = 'x' is not a number from 0 to 4294967295",
    };
    EXPECT_EQ(problems, want);
  }
}

// A relative directory is below the host home, whatever the working directory of the process.
TEST_F(HostApplications, ARelativeDirectoryIsBelowTheHostHome) {
  // The second directory has 1012 bytes, which would fit by itself. With a slash and a home path
  // of at least 12 bytes it comes to 1025 or more.
  writeRegistry("[7 33]\ndirectory = subclients/12\n[8 34]\ndirectory = " +
                std::string(1024 - 12, 'd') + "\n");
  // The working directory belongs to the whole process and is put back after the loop. The loop
  // uses EXPECT, not ASSERT, so that a failure still reaches that step.
  const std::filesystem::path before = std::filesystem::current_path();
  testing::internal::CaptureStderr();
  std::vector<std::string> answers;
  // Seen from home_, a path resolved against the working directory would name the same place; the
  // second location tells the two rules apart.
  for (const auto& where : {home_, std::filesystem::temp_directory_path()}) {
    std::filesystem::current_path(where);
    char directory[1025] = {};
    EXPECT_NE(GetSubclientDir(7, 33, directory), 0);
    answers.push_back(directory);
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(answers[0], (home_ / "subclients" / "12").string());
  EXPECT_EQ(answers[1], answers[0]);
  // Below the home, a directory of 1012 bytes is longer than the buffer takes.
  char untouched[1025] = "keep";
  EXPECT_EQ(GetSubclientDir(8, 34, untouched), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(", below the host home '" + home_.string() +
                                                        "', is longer than 1024 bytes"),
            std::string::npos);
  EXPECT_STREQ(untouched, "keep");
}

TEST_F(HostApplications, LookupsSayTheFilesProblemsOnceOnStandardErrorAndInTheLog) {
  writeRegistry("[7 33]\ntype = x\n");
  testing::internal::CaptureStderr();
  // The first lookup reads the file and reports the bad type; the second must add nothing.
  ApplicationId(7, 33).getApplicationType(nullptr);
  ApplicationId(7, 33).getApplicationType(nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string problem = (home_ / "applications.conf").string() +
                              " line 2: type = 'x' is not a number from 0 to 4294967295";
  EXPECT_EQ(said, "srmhost: " + problem + "\n");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u) << "and once in the log";
  EXPECT_NE(lines[0].find(" lvl=-1 srmhost: " + problem), std::string::npos) << lines[0];
}

TEST_F(HostApplications, ADirectoryTooLongForTheBufferIsNotGiven) {
  Application app;
  app.first = 1;
  app.second = 2;
  // Exactly fills the buffer together with the NUL. The name is relative, yet it is expected back
  // unchanged: a registered directory is not put below the host home as one from the file is.
  app.directory = std::string(1024, 'd');
  srmhost::admin::registerApplication(app);
  char buffer[1025] = {};
  EXPECT_NE(GetSubclientDir(1, 2, buffer), 0);
  EXPECT_EQ(std::string(buffer), app.directory);
  app.directory += 'd';
  // Registering the same pair again replaces the earlier entry, so the lookup meets the directory
  // of 1025 bytes and gives 0 without touching the buffer.
  srmhost::admin::registerApplication(app);
  char untouched[1025] = "keep";
  EXPECT_EQ(GetSubclientDir(1, 2, untouched), 0);
  EXPECT_STREQ(untouched, "keep");
}

}  // namespace
