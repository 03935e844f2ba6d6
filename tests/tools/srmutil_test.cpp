#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_home.h"
#include "tools/run_program.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Srmutil : public TempHomeTest {
 protected:
  // Runs the program on this test's own home.
  ProgramRun run(std::initializer_list<std::string> args, const std::string& stdinText = "") {
    return runProgram(args, "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=UTC", stdinText);
  }
};

TEST_F(Srmutil, EveryCommandHasHelp) {
  for (const char* command : {"date"}) {
    SCOPED_TRACE(command);
    const ProgramRun help = run({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:"));
  }
  EXPECT_EQ(run({"--help"}).status, 0);
}

TEST_F(Srmutil, BadUsageSaysWhatAndHowToMendIt) {
  const struct {
    std::initializer_list<std::string> args;
    const char* says;
  } kCases[] = {
      {{}, "A subcommand is required\nRun 'srmutil --help' for usage."},
      {{"frobnicate"}, "Run 'srmutil --help' for usage."},
      {{"date", "--bogus"}, "Run 'srmutil date --help' for usage."},
      {{"--debug-level", "x", "date"}, "--debug-level"},
  };
  for (const auto& c : kCases) {
    const ProgramRun bad = run(c.args);
    SCOPED_TRACE(bad.err);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, StartsWith("srmutil: "));
    EXPECT_THAT(bad.err, HasSubstr(c.says));
    EXPECT_EQ(bad.out, "");
  }
}

TEST_F(Srmutil, DateShowsEveryForm) {
  const ProgramRun date = run({"date", "2024-05-17T10:20:30Z"});
  ASSERT_EQ(date.status, 0) << date.err;
  EXPECT_THAT(date.out, HasSubstr("unix time         1715941230\n"));
  EXPECT_THAT(date.out, HasSubstr("ODBC              {ts'2024-05-17 10:20:30'}\n"));
  EXPECT_THAT(date.out, HasSubstr("date ODBC         {d'2024-05-17'}\n"));
  EXPECT_THAT(date.out, HasSubstr("time ODBC         {t'10:20:30'}\n"));

  const ProgramRun json = run({"date", "--json", "1715941230"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["unix time"], 1715941230);
  EXPECT_EQ(parsed["XML"], "2024-05-17T10:20:30Z");
  EXPECT_EQ(parsed["MM-DD-YYYY"], "05-17-2024 10:20:30");
}

TEST_F(Srmutil, DateRefusesTextTheLibraryCannotRead) {
  for (const char* text : {"bogus", "2024-13-01", "99999999999"}) {
    SCOPED_TRACE(text);
    const ProgramRun bad = run({"date", text});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, StartsWith("srmutil: date: "));
    EXPECT_EQ(bad.out, "");
  }
}

}  // namespace
