/*
 * Runs the srmutil command line program as a user would and checks its exit status, its two output
 * streams and the files it leaves behind. A typical case prepares a home directory through the
 * fixture (a registry, a host.conf, dump files), starts the program with a list of arguments and
 * perhaps text for its standard input, then compares what came back. Commands in one case share
 * that home, so the order of runs matters: later checks build on the files earlier runs wrote,
 * renamed or pruned. Throughout, status 0 means done, 1 means the operation failed, and 2 means
 * the command line itself was wrong.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/srmutil_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Srmutil = SrmutilTest;

TEST_F(Srmutil, EveryCommandHasHelp) {
  // The trace names the command in any failure below it, since the expectations themselves would
  // look the same for every turn of the loop.
  for (const char* command : {"date", "dn", "host", "demo", "dumps", "job", "log"}) {
    SCOPED_TRACE(command);
    const ProgramRun help = run({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:"));
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  // The subcommands of dumps are asked one level deeper, because help for the parent does not show
  // that the parser accepts --help after the second word.
  for (const char* leaf : {"list", "prune", "mark-failed", "last-iteration"}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(run({"dumps", leaf, "--help"}).status, 0);
  }
  EXPECT_EQ(run({"job", "run", "--help"}).status, 0);
  EXPECT_EQ(run({"job", "show", "--help"}).status, 0);
}

TEST_F(Srmutil, BadUsageSaysWhatAndHowToMendIt) {
  // Each argument list stays alive as long as kCases because braces initialize a plain aggregate
  // here. Giving the struct a constructor that takes the list would leave args pointing at an
  // array that is already gone.
  const struct {
    std::initializer_list<std::string> args;
    const char* says;
  } kCases[] = {
      {{}, "A subcommand is required\nRun 'srmutil --help' for usage."},
      {{"frobnicate"}, "Run 'srmutil --help' for usage."},
      {{"date", "--bogus"}, "Run 'srmutil date --help' for usage."},
      {{"--debug-level", "x", "date"}, "--debug-level"},
      {{"--debug-level", std::string(100000, '7'), "date"}, "' (100000 bytes)"},
  };
  // The first row passes no arguments at all, which must be refused like a wrong word. The last
  // row passes 100000 digits, so a message that repeated its argument in full would be far over
  // the 500 bytes allowed below.
  for (const auto& c : kCases) {
    const ProgramRun bad = run(c.args);
    expectUsageError(bad, c.says);
    EXPECT_THAT(bad.err, StartsWith("srmutil: ")) << bad.err;
    EXPECT_LT(bad.err.size(), 500u) << bad.err;
  }
}

TEST_F(Srmutil, DateShowsEveryForm) {
  // The table and the JSON below describe the same instant from opposite ends: the first run turns
  // text into 1715941230, the second turns 1715941230 back into text. A slip of an hour in either
  // direction breaks one of them.
  const ProgramRun date = run({"date", "2024-05-17T10:20:30Z"});
  ASSERT_EQ(date.status, 0) << date.err;
  EXPECT_THAT(date.out, HasSubstr("unix time         1715941230\n"));
  EXPECT_THAT(date.out, HasSubstr("ODBC              {ts'2024-05-17 10:20:30'}\n"));
  EXPECT_THAT(date.out, HasSubstr("date ODBC         {d'2024-05-17'}\n"));
  EXPECT_THAT(date.out, HasSubstr("time ODBC         {t'10:20:30'}\n"));

  const ProgramRun json = run({"date", "--json", "1715941230"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Parsing the whole output also proves that nothing but JSON was printed, since parse throws on
  // stray text before or after the object.
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["unixTime"], 1715941230);
  EXPECT_EQ(parsed["xml"], "2024-05-17T10:20:30Z");
  EXPECT_EQ(parsed["mmddyyyy"], "05-17-2024 10:20:30");
}

TEST_F(Srmutil, DateRefusesTextTheLibraryCannotRead) {
  // The three texts fail in different ways: one is not a date, one has month 13, and one is a
  // plain number with eleven digits. They are well-formed arguments, so the status is 1 and not
  // the 2 of a usage error.
  for (const char* text : {"bogus", "2024-13-01", "99999999999"}) {
    SCOPED_TRACE(text);
    const ProgramRun bad = run({"date", text});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, StartsWith("srmutil: date: "));
    // Nothing may reach standard output on a refusal, so that a script capturing it never takes
    // half a result for a date.
    EXPECT_EQ(bad.out, "");
  }
}

// Text a user typed reaches the terminal with its control characters and its bytes that are not
// UTF-8 escaped, and a long one is cut at a character's start.
TEST_F(Srmutil, MessagesShowOutsideTextSafely) {
  // With the leading x the argument is 1 + 70 * 3 = 211 bytes, the count the message gives. The
  // shown part is 1 + 63 * 3 = 190 bytes; the next euro sign would end at byte 193, so the cut
  // falls before it and not inside it.
  std::string euros;  // 70 three-byte characters
  for (int i = 0; i < 70; ++i) euros += "\xE2\x82\xAC";
  std::string cutEuros;
  for (int i = 0; i < 63; ++i) cutEuros += "\xE2\x82\xAC";
  // Each row pairs raw bytes with their escaped form. In the third, FF can start no character, C3
  // lacks its second byte and ED A0 80 encodes a surrogate, while the parenthesis between them is
  // kept. C2 9B is valid UTF-8 but a control character, so it is escaped too; its literal is split
  // because \x9B would otherwise swallow the 1 that follows.
  const struct {
    std::initializer_list<std::string> args;
    std::string says;
  } kCases[] = {
      {{"date", "\x1B[2J\x1B[31mred"}, "'\\x1B[2J\\x1B[31mred'"},
      {{"date", "two\nlines\r"}, "'two\\x0Alines\\x0D'"},
      {{"date", "\xFF\xC3(\xED\xA0\x80"}, "'\\xFF\\xC3(\\xED\\xA0\\x80'"},
      {{"date",
        "\xC2\x9B"
        "1m"},
       "'\\xC2\\x9B1m'"},
      {{"dn", "--rdn", "a", "--rdn", "\xC3"}, "'\\xC3'"},
      {{"date", "x" + euros}, "'x" + cutEuros + "...' (211 bytes)"},
      {{"frobnicate\x1B[1m"}, "'frobnicate\\x1B[1m'"},
      {{"--home", "/nonexistent\x1B[31m\n", "dumps", "list", "--app", "7", "33"},
       "the host home /nonexistent\\x1B[31m\\x0A does not exist"},
      {{"dumps", "list", "--app", "7", "33", "--home", home_.string()},
       "cannot list " + (home_ / "sc\\x1B[2J").string() + ": No such file or directory"},
  };
  // The registry must exist before the loop, as the last row lists application [7 33] from it. Its
  // directory has an escape character in its name and is never created, so the path reaches the
  // error message by way of a file and not of an argument. The temporary stream closes at the end
  // of the statement, which puts the text on disk before the program runs.
  std::ofstream(home_ / "applications.conf")
      << "[7 33]\ntype = 605\nsubclient = 12\ndirectory = " << (home_ / "sc\x1B[2J").string()
      << "\n";
  for (const auto& c : kCases) {
    const ProgramRun bad = run(c.args);
    SCOPED_TRACE(bad.err);
    EXPECT_NE(bad.status, 0);
    EXPECT_THAT(bad.err, HasSubstr(c.says));
    // Only the final newline is dropped before the search. Newlines inside are not looked for,
    // because a usage error rightly spans more than one line; an escape or a carriage return may
    // appear nowhere.
    const std::string lines = bad.err.substr(0, bad.err.size() - 1);
    EXPECT_EQ(lines.find_first_of("\x1B\r"), std::string::npos);
    // This pair of bytes needs its own search: find_first_of looks for single bytes, and C2 or 9B
    // alone may be part of a harmless character.
    EXPECT_EQ(bad.err.find("\xC2\x9B"), std::string::npos);
  }
}

TEST_F(Srmutil, DnShowsDepthParentRootAndSubnames) {
  // In the C++ literal the doubled backslash is one, so the program gets vol\;0. The escaped
  // semicolon belongs to the last part and does not divide it, which is why the depth is 3 and not
  // 4.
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
  // The separator and the backslash are both escaped on the way in: a;b becomes a\;b, and c
  // followed by one backslash becomes c followed by two. The literals here double each backslash
  // once more.
  EXPECT_EQ(parsed["name"], "Software;a\\;b;c\\\\");
  EXPECT_EQ(parsed["depth"], 3);
  EXPECT_EQ(parsed["parent"], "Software;a\\;b");
  // The subnames are the tails of the name, from the second part on and from the third part on.
  // The full name is not among them, so a depth of 3 gives two entries.
  EXPECT_EQ(parsed["subnames"], nlohmann::json::array({"a\\;b;c\\\\", "c\\\\"}));
  EXPECT_EQ(parsed["softwareAdvisorySource"], true);
}

TEST_F(Srmutil, DnRefusalsAndBadUsage) {
  // The option turns the empty part between the two semicolons into a refusal. The arguments are
  // still well formed, so the status is 1, unlike the two usage errors that follow.
  const ProgramRun refused = run({"dn", "--no-empty-rdn", "a;;b"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("srmutil: dn: 'a;;b' is refused"));
  const ProgramRun neither = run({"dn"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_THAT(neither.err, HasSubstr("Run 'srmutil dn --help' for usage."));
  // A name given whole and a name given in parts exclude each other, just as giving neither is an
  // error.
  EXPECT_EQ(run({"dn", "a", "--rdn", "b"}).status, 2);
}

TEST_F(Srmutil, HostDescribesThisMachine) {
  // The group is found in two steps: the client's HostName is pay1, and [ClusterGroups] maps pay1
  // to paygroup. The client's Name, payroll, differs on purpose from the key, so a lookup by the
  // wrong one finds nothing.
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
  // These three depend on the machine that runs the test, so they are only held to a lower bound;
  // the facts taken from the configuration are compared exactly.
  EXPECT_FALSE(facts["hostName"].get<std::string>().empty());
  EXPECT_GE(facts["cpus"].get<int>(), 1);
  EXPECT_GT(facts["memoryBytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(facts["clustered"], true);
  EXPECT_EQ(facts["clientClusterGroup"], "paygroup");
  EXPECT_EQ(facts["standardOffsetSeconds"], 0);  // the run's zone is UTC
  // The list of errors is present and empty when all went well, so a reader of the JSON need not
  // test for a missing key.
  EXPECT_EQ(facts["errors"], nlohmann::json::array());
}

TEST_F(Srmutil, HostSaysWhichFactsItCouldNotRead) {
  writeConfig("[Cluster]\nMember = perhaps\n");  // a text the cluster query cannot read
  // One unreadable fact does not cost the others: the JSON is still printed in full with a null in
  // that place, and the status of 1 together with the errors array tells that it is incomplete.
  const ProgramRun host = run({"host", "--json"});
  EXPECT_EQ(host.status, 1);
  EXPECT_THAT(host.err, HasSubstr("srmutil: host: could not read clustered"));
  const auto facts = nlohmann::json::parse(host.out);
  EXPECT_TRUE(facts["clustered"].is_null());
  ASSERT_EQ(facts["errors"].size(), 2u);  // the client's cluster query reads the same key
  EXPECT_EQ(facts["errors"][0]["key"], "clustered");
  EXPECT_EQ(facts["errors"][0]["message"], "the cluster query failed (see the log)");
}

TEST_F(Srmutil, DemoRunsTheMainJobOnAFreshHomeAndAgain) {
  const ProgramRun first = run({"demo"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The three lines checked next follow the demo's story: a file of job 1001 is pruned, the file
  // of job 1002 is renamed as failed, and job 1003 ends with a file of its own.
  EXPECT_THAT(first.out, HasSubstr("host.conf         written now (sample)"));
  EXPECT_THAT(first.out, HasSubstr("  removed  SRMUxFSDump_SC_12_JOB_1001_ITR_3.txt\n"));
  EXPECT_THAT(first.out, HasSubstr("  renamed  SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt -> "
                                   "SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed\n"));
  EXPECT_THAT(first.out, HasSubstr("CDumpFile::markAsFailed: Dump File found for this job are "
                                   "marked as failed"));
  const auto directory = home_ / "subclients" / "12";
  const std::set<std::string> story = {"SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed",
                                       "SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"};
  // Comparing the whole set also catches a file that should have gone, such as one of job 1001,
  // which a search for the two expected names would miss.
  EXPECT_EQ(filesIn(directory), story);
  EXPECT_THAT(contentOf(directory / "SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"),
              HasSubstr("job=\"1003\" iteration=\"1\""));
  EXPECT_TRUE(std::filesystem::exists(home_ / "log" / "srm.log"));

  // Again on the same home: the files are kept, the earlier run's dump files cleared first.
  const ProgramRun again = run({"demo"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("applications.conf used as it is"));
  EXPECT_THAT(again.out,
              HasSubstr("Removed SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed, left by "
                        "an earlier run.\nRemoved SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"));
  // The same set as after the first run shows that repeating the demo neither piles up files nor
  // continues the iteration numbers of the run before.
  EXPECT_EQ(filesIn(directory), story);
}

TEST_F(Srmutil, DemoSaysWhatItsRegistryLacks) {
  // The file holds another application only. Since the demo keeps an applications.conf it finds,
  // it cannot add the [7 33] it needs and must stop with a message.
  std::ofstream(home_ / "applications.conf") << "[1 2]\ntype = 605\n";
  const ProgramRun demo = run({"demo"});
  EXPECT_EQ(demo.status, 1);
  EXPECT_THAT(demo.err, HasSubstr("srmutil: demo: no application [7 33] is registered in "));
}

TEST_F(Srmutil, JobRunWritesOneBlobPerIterationAndMarksTheJobFailed) {
  // The limit of 5 leaves room for all the files of this test, three iterations and then a fourth,
  // so pruning has nothing to remove and the messages can be compared as written.
  const auto directory = registerSubclient(5);
  std::ofstream(home_ / "blob.xml") << "<scan>Zürich</scan>";
  const ProgramRun job = run({"job", "run", "--app", "7", "33", "--job", "900", "--iterations", "3",
                              "--blob", (home_ / "blob.xml").string()});
  ASSERT_EQ(job.status, 0) << job.err;
  // The count is of bytes and not of characters: 6 for the opening tag, 7 for Zürich, whose ü
  // takes two, and 7 for the closing tag make 20.
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 3): wrote SRMUxFSDump_SC_12_JOB_900_ITR_1.txt "
                                 "(20 bytes); pruning removed nothing\n"));
  EXPECT_THAT(job.out, HasSubstr("iteration 3 (3 of 3): wrote"));
  EXPECT_EQ(contentOf(directory / "SRMUxFSDump_SC_12_JOB_900_ITR_2.txt"), "<scan>Zürich</scan>");

  // Standard input, continuing after the last iteration on disk, then marked failed.
  const ProgramRun more =
      run({"job", "run", "--app", "7", "33", "--job", "900", "--blob", "-", "--fail"}, "<scan/>");
  ASSERT_EQ(more.status, 0) << more.err;
  // No --iterations is given, so one is written. Its number is 4, one above the 3 found on disk,
  // while the text in parentheses counts within this run only.
  EXPECT_THAT(more.out, HasSubstr("iteration 4 (1 of 1): wrote"));
  EXPECT_THAT(more.out, HasSubstr("job 900 marked failed"));
  // The marking covers the whole job and not just the run that asked for it: the three files of
  // the earlier run are renamed along with the new one.
  EXPECT_EQ(filesIn(directory),
            (std::set<std::string>{"SRMUxFSDump_SC_12_JOB_900_ITR_1.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_2.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_3.txt.failed",
                                   "SRMUxFSDump_SC_12_JOB_900_ITR_4.txt.failed"}));
}

// A limit of 0 turns writing off without being an error: the status stays 0, the message names the
// setting, and the directory stays empty.
TEST_F(Srmutil, JobRunAtLimitZeroSaysNothingWasWritten) {
  const auto directory = registerSubclient(0);
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "5", "--blob", "-"}, "<a/>");
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 1): nothing written (nDUMPFILELIMIT is 0)"));
  EXPECT_TRUE(filesIn(directory).empty());
}

TEST_F(Srmutil, DumpsListPruneMarkFailedAndLastIteration) {
  // With a limit of 2, the two runs below leave exactly the two files of job 11 for the listing.
  // The later steps depend on each other in order: the files are listed as written, then renamed,
  // then listed as failed, then pruned.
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
  const auto files = nlohmann::json::parse(list.out)["files"];
  // This must stop the test on a mismatch, because the lines after it index into the array and
  // would otherwise read entries that are not there.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["file"], "SRMUxFSDump_SC_12_JOB_11_ITR_1.txt");
  EXPECT_EQ(files[0]["kind"], "iteration");
  EXPECT_EQ(files[0]["job"], 11);
  EXPECT_EQ(files[1]["iteration"], 2);
  EXPECT_EQ(files[1]["state"], "written");
  EXPECT_EQ(files[1]["bytes"], 4);

  const ProgramRun last = run({"dumps", "last-iteration", "--app", "7", "33", "--job", "11"});
  EXPECT_EQ(last.status, 0);
  // The output is the bare number and a newline, with no label, so it can be taken into a shell
  // variable as it is. Here it comes from the second of the two iterations job 11 wrote.
  EXPECT_EQ(last.out, "2\n");

  const ProgramRun mark = run({"dumps", "mark-failed", "--app", "7", "33", "--job", "11"});
  ASSERT_EQ(mark.status, 0) << mark.err;
  EXPECT_THAT(mark.out, HasSubstr("renamed  SRMUxFSDump_SC_12_JOB_11_ITR_2.txt -> "
                                  "SRMUxFSDump_SC_12_JOB_11_ITR_2.txt.failed\n"));
  const ProgramRun table = run({"dumps", "list", "--app", "7", "33"});
  EXPECT_THAT(table.out,
              HasSubstr("SRMUxFSDump_SC_12_JOB_11_ITR_1.txt.failed  11   1          failed"));

  // Failed files go only with --failed (or with age).
  EXPECT_THAT(run({"dumps", "prune", "--app", "7", "33", "--job", "12"}).out,
              HasSubstr("nothing changed in "));
  // Job 12 has no files itself; the pruning is done on its behalf and reaches the files of job 11.
  // Only the added --failed differs from the run before, which changed nothing.
  const ProgramRun prune = run({"dumps", "prune", "--app", "7", "33", "--job", "12", "--failed"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  EXPECT_THAT(prune.out, HasSubstr("removed  SRMUxFSDump_SC_12_JOB_11_ITR_1.txt.failed\n"));
  EXPECT_TRUE(filesIn(directory).empty());
}

// A blob's temporary that a killed writer left is listed as incomplete, with its size, until
// a prune removes it.
TEST_F(Srmutil, DumpsListShowsALeftTemporaryAsIncomplete) {
  const auto directory = registerSubclient(3);
  // The name is that of the finished file with a dot in front and a tail ending in .tmp. The job
  // and the iteration expected below, 13 and 2, can only be read from that middle part.
  const std::string temporary = ".SRMUxFSDump_SC_12_JOB_13_ITR_2.txt.4242.4242.0.tmp";
  std::ofstream(directory / temporary) << std::string(1234, 'x');
  // This temporary lies in the same directory but carries subclient 99 in its name, so the listing
  // for subclient 12 must pass over it; the size of 1 checked below depends on that.
  std::ofstream(directory / ".SRMUxFSDump_SC_99_JOB_13_ITR_2.txt.1.tmp") << "another subclient's";

  const ProgramRun list = run({"dumps", "list", "--app", "7", "33", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  const auto files = nlohmann::json::parse(list.out)["files"];
  ASSERT_EQ(files.size(), 1u) << list.out;
  EXPECT_EQ(files[0]["file"], temporary);
  EXPECT_EQ(files[0]["job"], 13);
  EXPECT_EQ(files[0]["iteration"], 2);
  EXPECT_EQ(files[0]["state"], "incomplete");
  EXPECT_EQ(files[0]["bytes"], 1234);
  EXPECT_THAT(run({"dumps", "list", "--app", "7", "33"}).out,
              HasSubstr(temporary + "  13   2          incomplete  1234 B"));

  // The prune is for job 14 and has no --failed, yet the left temporary of job 13 goes: an
  // incomplete file needs no extra option to be removed.
  const ProgramRun prune = run({"dumps", "prune", "--app", "7", "33", "--job", "14"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  EXPECT_THAT(prune.out, HasSubstr("removed  " + temporary));
}

TEST_F(Srmutil, DumpCommandsSayWhatIsWrong) {
  // Application [7 33] has to be registered so that the rows using it fail for the reason they
  // name and not for a missing application. The row with [9 9] is the one that tests for that.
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
      {{"dumps", "mark-failed", "--app", "7", "33", "--job", "0"},
       2,
       "--job: '0' is not a job id from 1 to 9223372036854775807"},
      {{"job", "run", "--app", "7", "33", "--job", "1", "--blob", "/nonexistent/blob.xml"},
       1,
       "srmutil: job run: cannot open the blob file '/nonexistent/blob.xml': No such file or "
       "directory (error 2)"},
      {{"job", "run", "--app", "7", "33", "--job", "1", "--blob", "-", "--iterations", "0"},
       2,
       "--iterations"},
  };
  // The status in each row separates the two kinds of failure: 1 where the command line was good
  // but the registry or the blob was not, 2 where an option is missing or out of range.
  for (const auto& c : kCases) {
    const ProgramRun bad = run(c.args);
    SCOPED_TRACE(bad.err);
    EXPECT_EQ(bad.status, c.status);
    EXPECT_THAT(bad.err, HasSubstr(c.says));
  }
  // FF and FE occur nowhere in UTF-8. The fault lies in what was read and not in the arguments, so
  // the status is 1.
  const ProgramRun notUtf8 =
      run({"job", "run", "--app", "7", "33", "--job", "1", "--blob", "-"}, "\xff\xfe");
  EXPECT_EQ(notUtf8.status, 1);
  EXPECT_THAT(notUtf8.err, HasSubstr("is not UTF-8 text"));
}

TEST_F(Srmutil, AnApplicationOfATypeWithoutDumpFilesIsToldTheTypesThatHaveThem) {
  // The entry is complete apart from its type, so the type is the only thing that can be refused.
  // The message must list the types that do work, which ties this test to that list: a new
  // dump-file type changes the text below.
  std::ofstream(home_ / "applications.conf")
      << "[7 33]\ntype = 77\nsubclient = 12\ndirectory = " << (home_ / "sc12").string() << "\n";
  const ProgramRun list = run({"dumps", "list", "--app", "7", "33"});
  EXPECT_EQ(list.status, 1);
  EXPECT_THAT(list.err,
              HasSubstr("has type 77, which writes no dump files (the dump-file types are "
                        "11, 13, 17, 19, 21, 29, 33, 34, 42, 43, 53 and 600 to 607); "));
}

TEST_F(Srmutil, VersionHelpAndUnknownCommands) {
  const ProgramRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version comes from the macro the build defines, so raising it needs no change here. The
  // comparison is exact and allows no second line.
  EXPECT_EQ(version.out, std::string("srmutil ") + SRMUTIL_VERSION + "\n");

  const ProgramRun help = run({"help", "dumps", "prune"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("Usage: srmutil dumps prune [OPTIONS]"));
  EXPECT_THAT(help.out, HasSubstr("--failed"));
  EXPECT_THAT(run({"help"}).out, HasSubstr("Usage: srmutil [OPTIONS] SUBCOMMAND"));

  // A near miss brings a suggestion and a word like bogus brings the full list. The names compared
  // are those of the level the word stands at: lst is one edit from list, which is offered under
  // dumps, but two from both log and host, which are offered together at the top.
  const struct {
    std::initializer_list<std::string> args;
    const char* says;
  } kCases[] = {
      {{"bogus"},
       "srmutil: unknown command 'bogus' for 'srmutil'; the commands are demo, job, dumps, log, "
       "host, date, dn, completion, help\nRun 'srmutil --help' for usage.\n"},
      {{"dump"}, "unknown command 'dump' for 'srmutil'; did you mean 'dumps'?\n"},
      {{"--home", "/tmp", "dmeo"}, "did you mean 'demo'?\n"},
      {{"dumps", "lst"},
       "srmutil: unknown command 'lst' for 'srmutil dumps'; did you mean 'list'?\n"
       "Run 'srmutil dumps --help' for usage.\n"},
      {{"job", "rn"}, "unknown command 'rn' for 'srmutil job'; did you mean 'run'?\n"},
      {{"help", "jbo"}, "unknown command 'jbo' for 'srmutil'; did you mean 'job'?\n"},
      // Whatever else the line holds: options that print and exit, a global option's value,
      // another command's options given before the command's word.
      {{"lst", "--help-all"},
       "unknown command 'lst' for 'srmutil'; did you mean 'log' or 'host'?\n"},
      {{"--man-page", "dumps", "lst"}, "unknown command 'lst' for 'srmutil dumps'"},
      {{"dumps", "--home", "/tmp", "lst", "--version"},
       "unknown command 'lst' for 'srmutil dumps'"},
      {{"dumps", "--app", "7", "33", "list"}, "unknown command '7' for 'srmutil dumps'"},
      {{"--debug-level", "4", "job", "rn", "--app", "7"}, "unknown command 'rn' for 'srmutil job'"},
  };
  for (const auto& c : kCases) expectUsageError(run(c.args), c.says);
}

// The global options are said once: each command's help lists them with the very lines of the
// program's own help.
TEST_F(Srmutil, EveryCommandsHelpHasTheGlobalOptionsAndAnExample) {
  const std::string top = run({"--help"}).out;
  std::string globals = "Global options (before or after the command):\n";
  // The spaces around each name keep the search from stopping at a longer option or at a mention
  // inside a sentence.
  for (const char* option : {"  --home ", "  --debug-level ", "  --version "}) {
    const std::size_t at = top.find(option);
    ASSERT_NE(at, std::string::npos) << option;
    // The length is counted from the start of the option to just past its newline, so globals ends
    // up as the heading and three whole lines. As it is later searched for in one piece, every
    // help must print them next to each other and in this order.
    globals += top.substr(at, top.find('\n', at) + 1 - at);
  }
  const std::initializer_list<std::string> kCommands[] = {
      {"date"},
      {"dn"},
      {"host"},
      {"demo"},
      {"job"},
      {"job", "run"},
      {"job", "show"},
      {"log"},
      {"dumps"},
      {"dumps", "list"},
      {"dumps", "prune"},
      {"completion"},
      {"dumps", "mark-failed"},
      {"dumps", "last-iteration"},
  };
  for (const auto& command : kCommands) {
    std::vector<std::string> args(command);
    args.push_back("--help");
    SCOPED_TRACE(args.front() + (args.size() > 2 ? " " + args[1] : ""));
    // The arguments are handed over one by one because run takes a braced list and not a vector.
    // With --help added, there are two or three of them; a command of three words would need a
    // further branch.
    const ProgramRun help =
        args.size() == 2 ? run({args[0], args[1]}) : run({args[0], args[1], args[2]});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr(globals));
    EXPECT_THAT(help.out, HasSubstr("\nExample"));
    EXPECT_THAT(help.out, HasSubstr("\n  srmutil " + args[0]));
  }
}

TEST_F(Srmutil, AFullOrClosedStandardOutputFailsTheRun) {
  const auto directory = registerSubclient(3);
  std::filesystem::create_directories(home_ / "log");
  // The log gets one line so that the two log commands have something to print; with no output
  // there would be no write to fail.
  std::ofstream(logPath()) << "2027-01-03T09:05:35.123456Z srmutil 1 1 job=4 lvl=1 f(): a line\n";
  const struct {
    std::initializer_list<std::string> args;
    const char* stdinText;
  } kCases[] = {
      {{"host"}, ""},
      {{"date", "2024-05-17T10:20:30Z"}, ""},
      {{"dn", "--json", "a;b"}, ""},
      {{"dumps", "list", "--app", "7", "33", "--json"}, ""},
      {{"job", "run", "--app", "7", "33", "--job", "4", "--blob", "-"}, "<a/>"},
      {{"log"}, ""},
      {{"log", "--json"}, ""},
      {{"job", "show", "--app", "7", "33", "--job", "4", "--json"}, ""},
      {{"--help"}, ""},
  };
  for (const auto& c : kCases) {
    // Every write to /dev/full fails with error 28, but opening it succeeds, so the program does
    // its work and learns of the trouble only when it writes its output.
    const ProgramRun full = runWithOutput(c.args, ">/dev/full", c.stdinText);
    SCOPED_TRACE(*c.args.begin() + (": " + full.err));
    EXPECT_EQ(full.status, 1);
    EXPECT_THAT(full.err, HasSubstr("srmutil: cannot write to standard output: No space left on "
                                    "device (error 28)\n"));
    // Here the shell closes descriptor 1 before the program starts. That can be seen at once, so
    // the program refuses before doing anything, which the check after the loop confirms.
    const ProgramRun closed = runWithOutput(c.args, ">&-", c.stdinText);
    EXPECT_EQ(closed.status, 1);
    EXPECT_THAT(closed.err, HasSubstr("srmutil: standard output is closed; nothing was done\n"));
  }
  // The job ran with a full output, and did not with a closed one.
  EXPECT_EQ(filesIn(directory), std::set<std::string>{"SRMUxFSDump_SC_12_JOB_4_ITR_1.txt"});
}

TEST_F(Srmutil, TheHomeIsMadeAbsoluteIsNeverEmptyAndOnlyTheDemoMakesOne) {
  const auto work = home_ / "work";
  std::filesystem::create_directories(work);
  // A relative home is the one below the directory the program ran in, and its registry
  // names that directory, so that it works from anywhere.
  const ProgramRun demo = runShell("cd " + shellQuoted(work.string()) + " && " + environment() +
                                   " " + shellQuoted(programPath()) + " --home relhome demo");
  ASSERT_EQ(demo.status, 0) << demo.err;
  const auto made = work / "relhome";
  // The registry must hold the full path although the home was given as relhome. The listing that
  // follows is started without the cd, and would not find the dump files through a relative path.
  EXPECT_THAT(contentOf(made / "applications.conf"),
              HasSubstr("directory = " + (made / "subclients" / "12").string() + "\n"));
  const ProgramRun list = run({"--home", made.string(), "dumps", "list", "--app", "7", "33"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"));

  // An empty value, as an unset shell variable gives, is a usage error with status 2. A home that
  // is named but does not exist is a failure with status 1.
  const ProgramRun empty = run({"--home", "", "dumps", "list", "--app", "7", "33"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_THAT(empty.err, HasSubstr("srmutil: --home is empty: give the directory of a host home"));

  const auto typo = home_ / "typo";
  const std::string at = typo.string();
  // All four runs finish before the first turn of the loop, as the list is built first. The check
  // that the directory is still absent therefore covers every one of them, whichever turn reports
  // it. The option is placed before the command in three and after it in one.
  for (const ProgramRun& missing :
       {run({"--home", at, "dumps", "list", "--app", "7", "33"}), run({"--home", at, "host"}),
        run({"job", "run", "--app", "7", "33", "--job", "1", "--blob", "-", "--home", at}, "<a/>"),
        run({"--home", at, "dumps", "prune", "--app", "7", "33", "--job", "1"})}) {
    SCOPED_TRACE(missing.err);
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("srmutil: the host home " + at +
                                       " does not exist: 'srmutil demo' makes one"));
    EXPECT_FALSE(std::filesystem::exists(typo));
  }
}

TEST_F(Srmutil, CompletionOffersTheCommandsAndOptionsOfThePlaceItIsAt) {
  const ProgramRun script = run({"completion"});
  ASSERT_EQ(script.status, 0) << script.err;
  const auto path = home_ / "srmutil.bash";
  // The script goes to a file because bash must source it; the stream is closed at the end of the
  // statement, before the first shell reads it.
  std::ofstream(path) << script.out;
  const struct {
    const char* words;  // the command line so far; the last word is being completed
    const char* offered;
  } kCases[] = {
      {"srmutil du", "dumps"},
      {"srmutil dumps pr", "prune"},
      {"srmutil --home /tmp dumps m", "mark-failed"},
      {"srmutil dumps prune --j", "--job --json"},
      {"srmutil job sh", "show"},
      {"srmutil log --fo", "--follow"},
      {"srmutil log --job 900 --si", "--since"},
      {"srmutil job show --app 7 33 --le", "--level"},
      {"srmutil dumps prune --app 7 33 --fa", "--failed"},
      {"srmutil job run --it", "--iterations"},
      {"srmutil help du", "dumps"},
      {"srmutil date --st", "--strict"},
      {"srmutil --deb", "--debug-level"},
      {"srmutil dn --json --ve", "--version"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    // This does by hand what bash does when the tab key is pressed: it splits the line into
    // COMP_WORDS, points COMP_CWORD at the last word, calls the function and prints COMPREPLY
    // joined by spaces. For "srmutil dumps pr" there are three words and the index is 2. The path
    // is quoted twice, once for each of the two shells that read it.
    const ProgramRun completed = runShell(
        "bash -c " + shellQuoted(". " + shellQuoted(path.string()) + "; COMP_WORDS=(" + c.words +
                                 "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _srmutil; echo "
                                 "\"${COMPREPLY[*]}\""));
    EXPECT_EQ(completed.out, std::string(c.offered) + "\n") << completed.err;
  }
}

// A number outside its range is refused as typed, with the range, and never clamped into it.
TEST_F(Srmutil, NumbersAreTakenAsTypedOrRefusedWithTheirRange) {
  const auto directory = registerSubclient(1);
  // The file of job 951 is the bait: a prune that went ahead with some other job id in place of
  // the refused one could remove it, and the last check would show that.
  touch(directory / "SRMUxFSDump_SC_12_JOB_951_ITR_1.txt");
  const std::string jobs = " is not a job id from 1 to 9223372036854775807";
  const std::string apps = " is not an application number from 0 to 4294967295";
  // Several rows stand just past a bound: 4294967296 is one above the largest application number,
  // 2147483648 one above the largest debug level and 1000001 one above the most iterations. Others
  // are not plain whole numbers, like 12abc, which must not be read as 12, and 1e9.
  const struct {
    std::initializer_list<std::string> args;
    std::string says;
  } kCases[] = {
      {{"dumps", "prune", "--app", "7", "33", "--job", "99999999999999999999"},
       "--job: '99999999999999999999'" + jobs},
      {{"dumps", "prune", "--app", "7", "33", "--job", "-99999999999999999999"},
       "--job: '-99999999999999999999'" + jobs},
      {{"dumps", "prune", "--app", "7", "33", "--job", "-1"}, "--job: '-1'" + jobs},
      {{"dumps", "last-iteration", "--app", "7", "33", "--job", "12abc"}, "--job: '12abc'" + jobs},
      {{"dumps", "list", "--app", "7", "4294967296"}, "--app: '4294967296'" + apps},
      {{"dumps", "list", "--app", "-1", "33"}, "--app: '-1'" + apps},
      {{"job", "run", "--app", "7", "33", "--job", "5", "--blob", "-", "--iterations", "1000001"},
       "--iterations: '1000001' is not a number of iterations from 1 to 1000000"},
      {{"job", "run", "--app", "7", "33", "--job", "5", "--blob", "-", "--max-blob-size", "1e9"},
       "--max-blob-size: '1e9' is not a size in bytes from 0 to 9223372036854775807"},
      {{"--debug-level", "2147483648", "date", "now"},
       "--debug-level: '2147483648' is not a debug level from -2147483648 to 2147483647"},
  };
  for (const auto& c : kCases) expectUsageError(run(c.args), c.says);
  EXPECT_EQ(filesIn(directory), std::set<std::string>{"SRMUxFSDump_SC_12_JOB_951_ITR_1.txt"})
      << "a job id clamped to the largest one pruned job 951";
}

// A value of host.conf that is not a number is said once, with the file and the line, and fails
// no operation: the blob is written with the default.
TEST_F(Srmutil, ABadConfigurationValueIsSaidOnceWithItsLineAndFailsNothing) {
  const auto directory = registerSubclient(1);
  writeConfig("[SRM]\nnDUMPFILELIMIT = abc\n");
  const ProgramRun job = run(
      {"job", "run", "--app", "7", "33", "--job", "5", "--iterations", "3", "--blob", "-"}, "<a/>");
  EXPECT_EQ(job.status, 0) << job.err;
  const std::string said = "srmhost: " + (home_ / "host.conf").string() +
                           " line 2: [SRM] nDUMPFILELIMIT = 'abc' is not a number from 0 to "
                           "4294967295; using 1 instead\n";
  EXPECT_THAT(job.err, HasSubstr(said));
  // The first and the last occurrence are the same when there is exactly one. They are also equal
  // when there is none, so this line means something only together with the check before it.
  EXPECT_EQ(job.err.find(said), job.err.rfind(said)) << "said more than once";
  // All three files remain although the default in force is 1: the iterations of the running job
  // do not push each other out.
  EXPECT_EQ(filesIn(directory).size(), 3u);
}

// The blob is read in pieces, a character cut by a piece's end included, and one bigger than
// --max-blob-size is refused once that many bytes were read (a file's size says it at once).
TEST_F(Srmutil, JobRunReadsABlobInPiecesUpToItsLargestSize) {
  const auto directory = registerSubclient(3);
  // Each repeat adds characters of 2, 3 and 4 bytes, 9 in all, after a start of 3 bytes. As 9 does
  // not divide a power of two, block ends fall inside characters: at 1 MiB the offset is 1048573,
  // which leaves 1 over from 9, so the two-byte character is cut in half.
  std::string text = "<a>";
  while (text.size() < 3 * 1024 * 1024) text += "\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80";
  text += "</a>";
  std::ofstream(home_ / "big.xml", std::ios::binary) << text;
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "5", "--blob", (home_ / "big.xml").string()});
  ASSERT_EQ(job.status, 0) << job.err;
  // The comparison is wrapped in EXPECT_TRUE so that a failure does not print two texts of 3 MiB
  // each.
  EXPECT_TRUE(contentOf(directory / "SRMUxFSDump_SC_12_JOB_5_ITR_1.txt") == text);
  // The same bytes go in through standard input, where no file size is known beforehand and the
  // end shows only when reading stops.
  const ProgramRun piped =
      run({"job", "run", "--app", "7", "33", "--job", "6", "--blob", "-"}, text);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(contentOf(directory / "SRMUxFSDump_SC_12_JOB_6_ITR_1.txt") == text);

  // /dev/zero never ends and reports no useful size, so only counting the bytes while reading can
  // stop it. The regular file is about 3 MiB, three times the limit of 1048576.
  const struct {
    std::string blob;
    std::string says;
  } kCases[] = {
      {"/dev/zero",
       "srmutil: job run: the blob file '/dev/zero' holds more than "
       "--max-blob-size, 1048576 bytes: give a larger --max-blob-size, or a smaller "
       "blob\n"},
      {(home_ / "big.xml").string(), "' holds more than --max-blob-size, 1048576 bytes"},
  };
  for (const auto& c : kCases) {
    const ProgramRun refused = run({"job", "run", "--app", "7", "33", "--job", "7", "--blob",
                                    c.blob, "--max-blob-size", "1048576"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr(c.says));
  }
  // Neither refusal may leave a file for job 7, not even one cut off at the limit.
  EXPECT_FALSE(std::filesystem::exists(directory / "SRMUxFSDump_SC_12_JOB_7_ITR_1.txt"));
  EXPECT_THAT(run({"job", "run", "--help"}).out, HasSubstr("default 1073741824, 1 GiB"));
}

// When the log cannot be opened, the demo and a failed job run say that their lines went
// nowhere instead of pointing at the log.
TEST_F(Srmutil, WhenTheLogCannotBeOpenedTheLinesAreSaidToGoNowhere) {
  // A plain file called log takes the place of the folder, so srm.log cannot be created below it.
  // This works whatever rights the user running the tests has, which taking away permissions would
  // not.
  touch(home_ / "log", "a file where the log folder belongs");
  const ProgramRun demo = run({"demo"});
  // The missing log does not fail the demo, whose jobs still did their work; only the closing text
  // changes, and the usual sentence about the log must be gone.
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_THAT(demo.out, HasSubstr("The debug log " + logPath().string() + " cannot be opened ("));
  EXPECT_THAT(demo.out, HasSubstr("): the lines of these jobs went nowhere but to the steps "
                                  "above.\n"));
  EXPECT_THAT(demo.out, Not(HasSubstr("Every line of these jobs")));

  const auto directory = registerSubclient(1);
  // A directory with the very name the blob is to get makes the write fail, so the job has error
  // lines to report while the log is still blocked from above.
  std::filesystem::create_directory(directory / "SRMUxFSDump_SC_12_JOB_5_ITR_1.txt");
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "5", "--blob", "-"}, "<a/>");
  EXPECT_EQ(job.status, 1);
  EXPECT_THAT(job.err, HasSubstr("; they went nowhere else, the debug log " + logPath().string() +
                                 " cannot be opened: "));
  EXPECT_THAT(job.err, Not(HasSubstr("also in the log")));
}

}  // namespace
