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
  for (const char* command : {"date", "dn", "host"}) {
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

TEST_F(Srmutil, DnShowsDepthParentRootAndSubnames) {
  const ProgramRun dn = run({"dn", "Storage;NASNetApp;vol\\;0"});
  ASSERT_EQ(dn.status, 0) << dn.err;
  EXPECT_THAT(dn.out, HasSubstr("depth               3\n"));
  EXPECT_THAT(dn.out, HasSubstr("parent              Storage;NASNetApp\n"));
  EXPECT_THAT(dn.out, HasSubstr("subname 2           vol\\;0\n"));
  EXPECT_THAT(dn.out, HasSubstr("storage device      yes\n"));

  // RDNs given one by one are escaped; the JSON has the same forms.
  const ProgramRun built = run({"dn", "--json", "--rdn", "Software", "a;b", "c\\"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto parsed = nlohmann::json::parse(built.out);
  EXPECT_EQ(parsed["name"], "Software;a\\;b;c\\\\");
  EXPECT_EQ(parsed["depth"], 3);
  EXPECT_EQ(parsed["parent"], "Software;a\\;b");
  EXPECT_EQ(parsed["subnames"], nlohmann::json::array({"a\\;b;c\\\\", "c\\\\"}));
  EXPECT_EQ(parsed["softwareAdvisorySource"], true);
}

TEST_F(Srmutil, DnRefusalsAndBadUsage) {
  const ProgramRun refused = run({"dn", "--no-empty-rdn", "a;;b"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("srmutil: dn: 'a;;b' is refused"));
  const ProgramRun neither = run({"dn"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_THAT(neither.err, HasSubstr("Run 'srmutil dn --help' for usage."));
  EXPECT_EQ(run({"dn", "a", "--rdn", "b"}).status, 2);
}

TEST_F(Srmutil, HostDescribesThisMachine) {
  writeConfig(
      "[Cluster]\nMember = yes\n[Client]\nName = payroll\nHostName = pay1\n"
      "[ClusterGroups]\npay1 = paygroup\n");
  const ProgramRun table = run({"host"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_THAT(table.out, HasSubstr("system                  Linux\n"));
  EXPECT_THAT(table.out, HasSubstr("clustered               yes\n"));
  EXPECT_THAT(table.out, HasSubstr("client's cluster group  paygroup\n"));

  const ProgramRun json = run({"host", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto facts = nlohmann::json::parse(json.out);
  EXPECT_FALSE(facts["hostName"].get<std::string>().empty());
  EXPECT_GE(facts["cpus"].get<int>(), 1);
  EXPECT_GT(facts["memoryBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(facts["clustered"], true);
  EXPECT_EQ(facts["clientClusterGroup"], "paygroup");
  EXPECT_EQ(facts["standardOffsetSeconds"], 0);  // the run's zone is UTC
  EXPECT_FALSE(facts.contains("errors"));
}

TEST_F(Srmutil, HostSaysWhichFactsItCouldNotRead) {
  writeConfig("[Cluster]\nMember = perhaps\n");  // a text the cluster query cannot read
  const ProgramRun host = run({"host", "--json"});
  EXPECT_EQ(host.status, 1);
  EXPECT_THAT(host.err, HasSubstr("srmutil: host: could not read clustered"));
  const auto facts = nlohmann::json::parse(host.out);
  EXPECT_TRUE(facts["clustered"].is_null());
  EXPECT_TRUE(facts["errors"].contains("clustered"));
}

}  // namespace
