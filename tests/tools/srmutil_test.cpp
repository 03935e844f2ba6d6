#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_home.h"
#include "tools/run_program.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Srmutil : public TempHomeTest {
 protected:
  // Registers application [7 33], a Unix file-system agent of subclient 12, with its
  // directory in the home, and sets the dump-file limit.
  std::filesystem::path registerSubclient(int limit) {
    const auto directory = home_ / "sc12";
    std::filesystem::create_directories(directory);
    std::ofstream(home_ / "applications.conf")
        << "[7 33]\ntype = 605\ndataCollection = yes\nsubclient = 12\noptions = 0x301\n"
        << "directory = " << directory.string() << "\n";
    writeConfig("[SRM]\nnDUMPFILELIMIT = " + std::to_string(limit) + "\n");
    return directory;
  }

  static std::set<std::string> filesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static std::string contentOf(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  // Runs the program on this test's own home.
  ProgramRun run(std::initializer_list<std::string> args, const std::string& stdinText = "") {
    return runProgram(args, "SRM_HOST_HOME=" + shellQuoted(home_.string()) + " TZ=UTC", stdinText);
  }
};

TEST_F(Srmutil, EveryCommandHasHelp) {
  for (const char* command : {"date", "dn", "host", "demo", "dumps", "job"}) {
    SCOPED_TRACE(command);
    const ProgramRun help = run({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:"));
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  for (const char* leaf : {"list", "prune", "mark-failed", "last-iteration"}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(run({"dumps", leaf, "--help"}).status, 0);
  }
  EXPECT_EQ(run({"job", "run", "--help"}).status, 0);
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

TEST_F(Srmutil, DemoRunsTheMainJobOnAFreshHomeAndAgain) {
  const ProgramRun first = run({"demo"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("host.conf         written now (sample)"));
  EXPECT_THAT(first.out, HasSubstr("gone SRMUxFSDump_SC_12_JOB_1001_ITR_3.txt"));
  EXPECT_THAT(first.out, HasSubstr("new  SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed"));
  EXPECT_THAT(first.out, HasSubstr("CDumpFile::markAsFailed: Dump File found for this job are "
                                   "marked as failed"));
  const auto directory = home_ / "subclients" / "12";
  const std::set<std::string> story = {"SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed",
                                       "SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"};
  EXPECT_EQ(filesIn(directory), story);
  EXPECT_THAT(contentOf(directory / "SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"),
              HasSubstr("job=\"1003\" iteration=\"1\""));
  EXPECT_TRUE(std::filesystem::exists(home_ / "log" / "srm.log"));

  // Again on the same home: the files are kept, the earlier run's dump files cleared first.
  const ProgramRun again = run({"demo"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("applications.conf used as it is"));
  EXPECT_THAT(again.out, HasSubstr("Removed the 2 dump files of subclient 12"));
  EXPECT_EQ(filesIn(directory), story);
}

TEST_F(Srmutil, DemoSaysWhatItsRegistryLacks) {
  std::ofstream(home_ / "applications.conf") << "[1 2]\ntype = 605\n";
  const ProgramRun demo = run({"demo"});
  EXPECT_EQ(demo.status, 1);
  EXPECT_THAT(demo.err, HasSubstr("srmutil: demo: no application [7 33] is registered in "));
}

TEST_F(Srmutil, JobRunWritesOneBlobPerIterationAndMarksTheJobFailed) {
  const auto directory = registerSubclient(5);
  std::ofstream(home_ / "blob.xml") << "<scan>Zürich</scan>";
  const ProgramRun job = run({"job", "run", "--app", "7", "33", "--job", "900", "--iterations", "3",
                              "--blob", (home_ / "blob.xml").string()});
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 3): wrote SRMUxFSDump_SC_12_JOB_900_ITR_1.txt "
                                 "(20 bytes); 1 dump file in the directory\n"));
  EXPECT_THAT(job.out, HasSubstr("iteration 3 (3 of 3): wrote"));
  EXPECT_EQ(contentOf(directory / "SRMUxFSDump_SC_12_JOB_900_ITR_2.txt"), "<scan>Zürich</scan>");

  // Standard input, continuing after the last iteration on disk, then marked failed.
  const ProgramRun more =
      run({"job", "run", "--app", "7", "33", "--job", "900", "--blob", "-", "--fail"}, "<scan/>");
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_THAT(more.out, HasSubstr("iteration 4 (1 of 1): wrote"));
  EXPECT_THAT(more.out, HasSubstr("job 900 marked failed"));
  EXPECT_EQ(filesIn(directory),
            (std::set<std::string>{"SRMUxFSDump_SC_12_JOB_900_ITR_1.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_2.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_3.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_4.txt.failed"}));
}

TEST_F(Srmutil, JobRunAtLimitZeroSaysNothingWasWritten) {
  const auto directory = registerSubclient(0);
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "5", "--blob", "-"}, "<a/>");
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 1): nothing written (nDUMPFILELIMIT is 0)"));
  EXPECT_TRUE(filesIn(directory).empty());
}

TEST_F(Srmutil, DumpsListPruneMarkFailedAndLastIteration) {
  const auto directory = registerSubclient(2);
  for (const char* job : {"10", "11"}) {
    ASSERT_EQ(
        run({"job", "run", "--app", "7", "33", "--job", job, "--iterations", "2", "--blob", "-"},
            "<a/>")
            .status,
        0);
  }
  // Job 11's first blob pruned job 10; its second kept both of its own.
  const ProgramRun list = run({"dumps", "list", "--app", "7", "33", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  const auto files = nlohmann::json::parse(list.out);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["file"], "SRMUxFSDump_SC_12_JOB_11_ITR_1.txt");
  EXPECT_EQ(files[0]["job"], 11);
  EXPECT_EQ(files[1]["iteration"], 2);
  EXPECT_EQ(files[1]["state"], "written");
  EXPECT_EQ(files[1]["bytes"], 4);

  const ProgramRun last = run({"dumps", "last-iteration", "--app", "7", "33", "--job", "11"});
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.out, "2\n");

  const ProgramRun mark = run({"dumps", "mark-failed", "--app", "7", "33", "--job", "11"});
  ASSERT_EQ(mark.status, 0) << mark.err;
  EXPECT_THAT(mark.out, HasSubstr("new:   SRMUxFSDump_SC_12_JOB_11_ITR_2.txt.failed\n"));
  const ProgramRun table = run({"dumps", "list", "--app", "7", "33"});
  EXPECT_THAT(table.out,
              HasSubstr("SRMUxFSDump_SC_12_JOB_11_ITR_1.txt.failed  11   1          failed"));

  // Failed files go only with --failed (or with age).
  EXPECT_THAT(run({"dumps", "prune", "--app", "7", "33", "--job", "12"}).out,
              HasSubstr("nothing changed"));
  const ProgramRun prune = run({"dumps", "prune", "--app", "7", "33", "--job", "12", "--failed"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  EXPECT_THAT(prune.out, HasSubstr("gone:  SRMUxFSDump_SC_12_JOB_11_ITR_1.txt.failed"));
  EXPECT_TRUE(filesIn(directory).empty());
}

// A blob's temporary that a killed writer left is listed as incomplete, with its size, until
// a prune removes it.
TEST_F(Srmutil, DumpsListShowsALeftTemporaryAsIncomplete) {
  const auto directory = registerSubclient(3);
  const std::string temporary = ".SRMUxFSDump_SC_12_JOB_13_ITR_2.txt.4242.4242.0.tmp";
  std::ofstream(directory / temporary) << std::string(1234, 'x');
  std::ofstream(directory / ".SRMUxFSDump_SC_99_JOB_13_ITR_2.txt.1.tmp") << "another subclient's";

  const ProgramRun list = run({"dumps", "list", "--app", "7", "33", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  const auto files = nlohmann::json::parse(list.out);
  ASSERT_EQ(files.size(), 1u) << list.out;
  EXPECT_EQ(files[0]["file"], temporary);
  EXPECT_EQ(files[0]["job"], 13);
  EXPECT_EQ(files[0]["iteration"], 2);
  EXPECT_EQ(files[0]["state"], "incomplete");
  EXPECT_EQ(files[0]["bytes"], 1234);
  EXPECT_THAT(run({"dumps", "list", "--app", "7", "33"}).out,
              HasSubstr(temporary + "  13   2          incomplete  1234 B"));

  const ProgramRun prune = run({"dumps", "prune", "--app", "7", "33", "--job", "14"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  EXPECT_THAT(prune.out, HasSubstr("gone:  " + temporary));
}

TEST_F(Srmutil, DumpCommandsSayWhatIsWrong) {
  registerSubclient(1);
  const struct {
    std::initializer_list<std::string> args;
    int status;
    const char* says;
  } kCases[] = {
      {{"dumps", "list", "--app", "9", "9"},
       1,
       "srmutil: dumps list: no application [9 9] is registered in "},
      {{"dumps", "list"}, 2, "--app is required"},
      {{"dumps", "list", "--app", "7"}, 2, "Run 'srmutil dumps list --help' for usage."},
      {{"dumps", "prune", "--app", "7", "33"}, 2, "--job is required"},
      {{"dumps", "mark-failed", "--app", "7", "33", "--job", "0"}, 2, "job ids start at 1"},
      {{"job", "run", "--app", "7", "33", "--job", "1", "--blob", "/nonexistent/blob.xml"},
       1,
       "srmutil: job run: cannot open the blob file /nonexistent/blob.xml"},
      {{"job", "run", "--app", "7", "33", "--job", "1", "--blob", "-", "--iterations", "0"},
       2,
       "--iterations"},
  };
  for (const auto& c : kCases) {
    const ProgramRun bad = run(c.args);
    SCOPED_TRACE(bad.err);
    EXPECT_EQ(bad.status, c.status);
    EXPECT_THAT(bad.err, HasSubstr(c.says));
  }
  const ProgramRun notUtf8 =
      run({"job", "run", "--app", "7", "33", "--job", "1", "--blob", "-"}, "\xff\xfe");
  EXPECT_EQ(notUtf8.status, 1);
  EXPECT_THAT(notUtf8.err, HasSubstr("is not UTF-8 text"));
}

}  // namespace
