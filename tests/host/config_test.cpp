// Tests of the host's configuration values from host.conf and the admin settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A byte-order mark, and line ends of any editor: LF, CR LF, CR alone, or a mix.
TEST_F(HostConfig, ReadsTheFileOfAnyEditor) {
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"LF", "[SRM]\nnDUMPFILELIMIT = 5\n[Log]\nKeep = 2\n"},
      {"mark", "\xEF\xBB\xBF[SRM]\nnDUMPFILELIMIT = 5\n[Log]\nKeep = 2\n"},
      {"CR LF", "\xEF\xBB\xBF[SRM]\r\nnDUMPFILELIMIT = 5\r\n[Log]\r\nKeep = 2\r\n"},
      {"CR", "[SRM]\rnDUMPFILELIMIT = 5\r\r[Log]\rKeep = 2"},
      {"mixed", "[SRM]\r\nnDUMPFILELIMIT = 5\r[Log]\nKeep = 2\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::ofstream(home_ / "host.conf", std::ios::binary) << c.text;
    // Two texts of one size: a modification time of its own tells the rewrite apart.
    std::filesystem::last_write_time(
        home_ / "host.conf",
        std::filesystem::file_time_type::clock::now() + std::chrono::hours(1) * (&c - kCases));
    testing::internal::CaptureStderr();
    EXPECT_EQ(configValue("SRM", "nDUMPFILELIMIT"), "5");
    EXPECT_EQ(configValue("Log", "Keep"), "2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// What cannot be used is said once on standard error and in the log, naming the file and the
// line: a line with a NUL is left out, a repeated section or key is read as the file has it
// (the later key wins), a line that is neither is left out.
TEST_F(HostConfig, SaysWhatItCannotUseOnceNamingTheFileAndTheLine) {
  const char kText[] =
      "[SRM]\n"
      "nDUMPFILE\0LIMIT = 7\n"
      "nDAYSTOKEEPFAILEDJOBDUMPFILES = 3\n"
      "[Log]\n"
      "[SRM]\n"
      "nDAYSTOKEEPFAILEDJOBDUMPFILES = 4\n"
      "broken\n";
  std::ofstream(home_ / "host.conf", std::ios::binary) << std::string(kText, sizeof kText - 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(configValue("SRM", "nDAYSTOKEEPFAILEDJOBDUMPFILES"), "4");
  EXPECT_FALSE(configValue("SRM", "nDUMPFILELIMIT"));
  EXPECT_FALSE(configValue("SRM", std::string("nDUMPFILE\0LIMIT", 15)));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string file = (home_ / "host.conf").string();
  const std::vector<std::string> said = {
      file + " line 2: holds a NUL byte; the line is left out",
      file + " line 5: [SRM] again, first at line 1: both are read as one section",
      file +
          " line 6: 'nDAYSTOKEEPFAILEDJOBDUMPFILES' again in [SRM], first at line 3: the "
          "later value is used",
      file + " line 7: 'broken' is neither a [Section] header nor a key = value line",
  };
  std::string want;
  for (const auto& text : said) want += "srmhost: " + text + "\n";
  EXPECT_EQ(err, want);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), said.size());
  for (std::size_t i = 0; i < said.size(); ++i) {
    EXPECT_NE(lines[i].find(" lvl=-1 srmhost: " + said[i]), std::string::npos) << lines[i];
  }

  // Read again when it may have changed, the same problems are not said again.
  std::filesystem::last_write_time(
      home_ / "host.conf", std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  testing::internal::CaptureStderr();
  EXPECT_EQ(configValue("SRM", "nDAYSTOKEEPFAILEDJOBDUMPFILES"), "4");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(logLines().size(), said.size());
}

// A problem is said at its own line whatever ends the lines: LF, CR LF or a CR alone.
TEST_F(HostConfig, SaysAProblemAtItsLineWhateverEndsTheLines) {
  const struct {
    const char* name;
    const char* end;
  } kCases[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};
  const std::string file = (home_ / "host.conf").string();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string end = c.end;
    // The texts differ from case to case: a problem is said once per process.
    const std::string key = std::string("key") + c.name;
    std::ofstream(home_ / "host.conf", std::ios::binary)
        << "[SRM]" << end << key << " = 1" << end << end << "# a comment" << end << "broken "
        << c.name << end << "[Log]" << end << key << " = 2" << end << key << " = 3" << end;
    std::filesystem::last_write_time(
        home_ / "host.conf",
        std::filesystem::file_time_type::clock::now() + std::chrono::hours(1) * (&c - kCases));
    testing::internal::CaptureStderr();
    EXPECT_EQ(configValue("Log", key), "3");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "srmhost: " + file + " line 5: 'broken " + c.name +
                  "' is neither a [Section] header nor a key = value line\n" + "srmhost: " + file +
                  " line 8: '" + key +
                  "' again in [Log], first at line 7: the later value is used\n");
  }
}

TEST_F(HostConfig, AdministrationValuesComeFirst) {
  writeConfig("[SRM]\nkey = file\n");
  srmhost::admin::setConfigValue("SRM", "key", "admin");
  EXPECT_EQ(configValue("SRM", "key"), "admin");
  srmhost::admin::clearConfigValue("SRM", "key");
  EXPECT_EQ(configValue("SRM", "key"), "file");
}

}  // namespace
