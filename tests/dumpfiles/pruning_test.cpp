/*
 * Exercises the pruning, marking and listing of dump files against a real directory and checks two
 * results: the names left in it and the lines logged. A test fills the directory, sets the limit
 * or the days where it needs them, makes its call, then compares names() and passes the wanted
 * lines to expectLines. Captured lines pile up until restartCapture, so without one a line of an
 * earlier call can satisfy a later check. System failures come from functions put into
 * srmos::overrides(), which stay in force until resetOverrides. The job given to a CDumpFile
 * decides which files are the current job's, while the static pattern operations know no job.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dumpdir.h"
#include "os/overrides.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

constexpr hours kDay(24);

// Every captured line of the dump files as "<operation> <level> <text>".
std::vector<std::string> allLines() {
  // A line captured from CDumpFile::markAsFailed at level 2 with the text Enter comes out as
  // "markAsFailed 2 Enter", the form that expectLines compares.
  std::vector<std::string> lines;
  const std::string prefix = "CDumpFile::";
  for (const auto& line : srmhost::admin::capturedLogLines()) {
    // With the position 0, rfind can match at the start of the string only, so any other result
    // means that the line was not logged by a CDumpFile method.
    if (line.function.rfind(prefix, 0) != 0) continue;
    lines.push_back(line.function.substr(prefix.size()) + " " + std::to_string(line.level) + " " +
                    line.text);
  }
  return lines;
}

// Compares whole lines, not parts of them, with everything captured since the last restart. Order
// and repetition are lost in the set, so a test that depends on either has to look at the lines
// itself.
void expectLines(const std::vector<std::string>& wanted, const std::vector<std::string>& absent) {
  const std::vector<std::string> lines = allLines();
  const std::set<std::string> seen(lines.begin(), lines.end());
  // A set counts a line as 0 or 1, so a line logged several times still passes. EXPECT goes on
  // after a miss, which shows all the missing lines in one run.
  for (const std::string& line : wanted) EXPECT_EQ(seen.count(line), 1u) << "missing: " << line;
  for (const std::string& line : absent) EXPECT_EQ(seen.count(line), 0u) << "unwanted: " << line;
}

class Pruning : public DumpDirTest {
 protected:
  // A dump file to create and how far in the past its time lies; a negative age puts it in the
  // future.
  struct File {
    std::string name;
    hours age;
  };
  void putAged(const std::vector<File>& files) const {
    for (const File& file : files) put(file.name, "blob of " + file.name, file.age);
  }
};

// The number of files to delete is files - limit + 1. The current job's files are part of that
// sum, though its own files stay unless the limit is 0. Earlier jobs go whole, lowest id first,
// until the running count reaches the excess. With jobs 10 (1 file), 11 (3) and 12 (1) at the
// limit 3 the excess is 5 - 3 + 1 = 3: job 10 brings the count to 1, job 11 to 4, so both go and
// only job 12 is left.
TEST_F(Pruning, DeletesWholeEarlierJobsDownToTheLimit) {
  const std::string offGrammar = "SRMUxFSDump_SC_12_JOB_x_ITR_1.txt";
  const std::int64_t kBig = 3000000000;  // job ids beyond 32 bits stay what they are
  // This is 2^32 + 10. Cut to 32 bits it would become job 10 and the two jobs would be counted as
  // one.
  const std::int64_t kWrapsTo10 = 4294967306;
  const struct {
    const char* what;
    // Null stands for no configured value; the cases then expect the default limit of 1.
    const char* limit;
    // The job of the object that prunes, thus the one whose files are kept at any limit above 0.
    std::int64_t job;
    bool discovery;
    std::vector<std::string> before;
    // The complete listing after the prune, so a file too many fails the case as surely as one too
    // few.
    std::set<std::string> after;
    std::vector<std::string> lines;
    // Lines that would betray a wrong step even when the right files are left, such as a job 0
    // made up from a name without a number.
    std::vector<std::string> absent;
  } kCases[] = {
      {"limit 3, jobs 10, 11 and current 12 of one file each: excess 1",
       "3",
       12,
       false,
       {itr(10, 1), itr(11, 1), itr(12, 1)},
       {itr(11, 1), itr(12, 1)},
       {"getDeleteFilePatterns 4 Previous Job [10]  with no of files [1] should be deleted. "
        "Count = [1]",
        "getDeleteFilePatterns 4 File pattern SRMUxFSDump_SC_12_JOB_10_*.txt pushed into vector",
        "delFilesOfPattern 2 Deleting Files of pattern [" + dir_.string() +
            "/SRMUxFSDump_SC_12_JOB_10_*.txt] ",
        "delFilesOfPattern 4 File Deleted [" + (dir_ / itr(10, 1)).string() + "]"},
       {"getDeleteFilePatterns 4 Previous Job [11]  with no of files [1] should be deleted. "
        "Count = [2]"}},
      {"limit 3, jobs 10 (1), 11 (3), current 12 (1): excess 3 takes both",
       "3",
       12,
       false,
       {itr(10, 1), itr(11, 1), itr(11, 2), itr(11, 3), itr(12, 1)},
       {itr(12, 1)},
       {"pruneDumpXMLBlob 4 No of Dump files for JobId 11 is 3",
        "delFilesOfPattern 4 File Deleted [" + (dir_ / itr(11, 3)).string() + "]",
        "getDeleteFilePatterns 4 Previous Job [11]  with no of files [3] should be deleted. "
        "Count = [4]"},
       {}},
      {"limit 3, jobs 10 (3), 11 (1), current 12 (1): job 10 alone covers the excess",
       "3",
       12,
       false,
       {itr(10, 1), itr(10, 2), itr(10, 3), itr(11, 1), itr(12, 1)},
       {itr(11, 1), itr(12, 1)},
       {"getDeleteFilePatterns 4 Previous Job [10]  with no of files [3] should be deleted. "
        "Count = [3]"},
       {}},
      {"limit 1, job 10 and the current job",
       nullptr,
       12,
       false,
       {itr(10, 1), itr(12, 1)},
       {itr(12, 1)},
       {"pruneDumpXMLBlob 4 JOBID [12] is current Job. Should not be deleted",
        "pruneDumpXMLBlob 4 JOBID = [10] is inserted into map with value 1",
        "pruneDumpXMLBlob 4 Searching for files [SRMUxFSDump_SC_12_JOB_*_*.txt]"},
       {}},
      {"limit 3, two files",
       "3",
       12,
       false,
       {itr(10, 1), itr(12, 1)},
       {itr(10, 1), itr(12, 1)},
       {"pruneDumpXMLBlob 2 No file Deleted. Either Dump Files present = 0 or less than Dump "
        "Limit"},
       {}},
      {"limit 0: every dump file of the begin name, whatever its subclient or kind",
       "0",
       12,
       false,
       {itr(10, 1), itr(12, 1), failed(itr(10, 2)), itr(5, 1, 99), disc(6, 99),
        itr(10, 1, 12, "SRMWinFSDump")},
       {failed(itr(10, 2)), itr(10, 1, 12, "SRMWinFSDump")},
       {"getDeleteFilePatterns 4 Dump File Limit = 0"},
       {}},
      {"failed files are not counted",
       nullptr,
       12,
       false,
       {failed(itr(10, 1)), failed(itr(11, 1)), itr(12, 1)},
       {failed(itr(10, 1)), failed(itr(11, 1)), itr(12, 1)},
       {"pruneDumpXMLBlob 2 No file is Deleted"},
       {}},
      {"an empty directory", "3", 12, false, {}, {}, {}, {}},
      {"a name off the grammar names no job",
       nullptr,
       12,
       false,
       {offGrammar, itr(10, 1)},
       {offGrammar},
       {"pruneDumpXMLBlob 4 No of Dump files for JobId 10 is 1"},
       {"pruneDumpXMLBlob 4 JOBID = [0] is inserted into map with value 1"}},
      {"job ids beyond 32 bits",
       nullptr,
       kBig,
       false,
       {itr(kBig, 1), itr(kWrapsTo10, 1), itr(10, 1)},
       {itr(kBig, 1)},
       {"pruneDumpXMLBlob 4 JOBID [3000000000] is current Job. Should not be deleted"},
       {}},
      {"discovery files, limit 2",
       "2",
       12,
       true,
       {disc(10), disc(11), disc(12), itr(10, 1)},
       {disc(12), itr(10, 1)},
       {"pruneDumpXMLBlob 4 Searching for files [SRMUxFSDump_SC_12_DISCOVERY_JOB_*.txt]"},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The limit applies to what the directory holds, so files left by the previous case would
    // change the excess of this one.
    emptyDirectory();
    setConfig("nDUMPFILELIMIT", c.limit);
    putAll(c.before);
    restartCapture();
    // A discovery object searches only the DISCOVERY names. That is why the iteration file of job
    // 10 survives in the discovery case, where three discovery files at the limit 2 give an excess
    // of 2 and jobs 10 and 11 go.
    CDumpFile file = c.discovery ? discoveryFile(c.job) : iterationFile(c.job, 1);
    EXPECT_TRUE(file.pruneDumpXMLBlob());
    EXPECT_EQ(names(), c.after);
    expectLines(c.lines, c.absent);
    // Level -1 marks a failure, and none of these prunes may log one, not even for an empty
    // directory.
    for (const std::string& line : allLines())
      EXPECT_EQ(line.find(" -1 "), std::string::npos) << line;
  }
}

// One failed file older than the configured days condemns its job, and then the job's failed files
// go whatever their age or subclient. Files of that job that are not marked failed stay, however
// old they are.
TEST_F(Pruning, RemovesTheFailedFilesOfJobsWithOneOlderThanTheDays) {
  // Age is counted in whole days and must exceed the limit: 30 days and 1 hour count as 30, which
  // is not more than 30, while 31 days and 1 hour count as 31 and are pruned. The extra hour keeps
  // each age well inside its day.
  const hours k30Days = 30 * kDay + hours(1);
  const hours k31Days = 31 * kDay + hours(1);
  const struct {
    const char* what;
    // Null again means the default, here 30 days.
    const char* days;
    std::vector<File> before;
    std::set<std::string> after;
    std::vector<std::string> lines;
  } kCases[] = {
      {"30 days old, days 30: stays",
       nullptr,
       {{failed(itr(10, 1)), k30Days}},
       {failed(itr(10, 1))},
       {"pruneTimeExceededFailedDumpFiles 4 No of Days = 30, Need not be pruned",
        "pruneTimeExceededFailedDumpFiles 2 No file is Deleted"}},
      {"31 days old takes every failed file of its job, in every subclient",
       nullptr,
       {{failed(itr(10, 1)), k31Days},
        {failed(itr(10, 2)), hours(0)},
        {failed(itr(10, 1, 99)), hours(0)},
        {failed(disc(10, 99)), hours(0)},
        {itr(10, 3), k31Days},
        {failed(itr(11, 1)), hours(0)}},
       {itr(10, 3), failed(itr(11, 1))},
       {"pruneTimeExceededFailedDumpFiles 4 Time Exceeded for the file [" +
            (dir_ / failed(itr(10, 1))).string() + "], No of Days = 31",
        "pruneTimeExceededFailedDumpFiles 4 FAILED DUMP FILES for JobId 10 going to be pruned",
        "getDeleteFilePatterns 4 File pattern SRMUxFSDump_SC_*_DISCOVERY_JOB_10.txt.failed "
        "pushed into vector",
        "pruneTimeExceededFailedDumpFiles 2 Time Exceeded FAILED DUMP FILES file have been "
        "deleted Deleted"}},
      {"the current job has no exemption",
       nullptr,
       {{failed(itr(12, 1)), k31Days}},
       {},
       {"pruneTimeExceededFailedDumpFiles 4 JOBID = [12] is inserted into map",
        "delFilesOfPattern 4 No File Deleted of type [" + dir_.string() +
            "/SRMUxFSDump_SC_*_DISCOVERY_JOB_12.txt.failed]. Error [0]"}},
      {"days 5",
       "5",
       {{failed(itr(10, 1)), 6 * kDay + hours(1)}, {failed(itr(11, 1)), 5 * kDay + hours(1)}},
       {failed(itr(11, 1))},
       {"getDaysToKeepFailedJobDumpFiles 4 Loaded nDAYSTOKEEPFAILEDJOBDUMPFILES [5]"}},
      {"a file from the future",
       nullptr,
       {{failed(itr(10, 1)), -40 * kDay}},
       {failed(itr(10, 1))},
       {}},
      {"no failed files",
       nullptr,
       {{itr(10, 1), k31Days}},
       {itr(10, 1)},
       {"pruneTimeExceededFailedDumpFiles 2 No file Deleted. Failed Dump Files present = 0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    emptyDirectory();
    setConfig("nDAYSTOKEEPFAILEDJOBDUMPFILES", c.days);
    putAged(c.before);
    restartCapture();
    // This object's job is 12, so the case that deletes job 12's old failed file shows that age
    // outweighs being the current job. The file dated 40 days ahead has a negative age and must
    // not be taken for a very old one.
    EXPECT_TRUE(iterationFile().pruneTimeExceededFailedDumpFiles());
    EXPECT_EQ(names(), c.after);
    expectLines(c.lines, {});
  }
}

// The search covers subclient 12 alone, but the deletion goes by job: job 10 is found through its
// file in subclient 12, and its failed file in subclient 99 goes with it. The unmarked file of job
// 11 is not touched.
TEST_F(Pruning, FailedFilesOfOtherJobsGo) {
  putAll({failed(itr(10, 1)), failed(itr(10, 2, 99)), failed(itr(11, 1)), failed(itr(11, 2)),
          failed(itr(12, 1)), itr(11, 2)});
  EXPECT_TRUE(iterationFile().pruneFailedDumpXMLBlob());
  EXPECT_EQ(names(), (std::set<std::string>{failed(itr(12, 1)), itr(11, 2)}));
  expectLines(
      {"pruneFailedDumpXMLBlob 4 Searching for files [SRMUxFSDump_SC_12_JOB_*_*.txt.failed]",
       "pruneFailedDumpXMLBlob 4 JOBID [12] is current Job. Should not be deleted",
       "pruneFailedDumpXMLBlob 4 JOBID = [10] is inserted into map",
       "pruneFailedDumpXMLBlob 4 Count for JOBID = [11] is increamented by 1",
       "pruneFailedDumpXMLBlob 4 FAILED DUMP FILES for JobId 11 going to be pruned"},
      {});
  restartCapture();
  // Only the current job's failed file is left now, so the search finds something and deletes
  // nothing. The empty directory further down takes the other path, with a message of its own.
  EXPECT_TRUE(iterationFile().pruneFailedDumpXMLBlob());
  expectLines({"pruneFailedDumpXMLBlob 2 No file is Deleted"}, {});
  emptyDirectory();
  EXPECT_TRUE(iterationFile().pruneFailedDumpXMLBlob());
  expectLines({"pruneFailedDumpXMLBlob 2 No file Deleted. Failed Dump Files present = 0"}, {});
}

// Names that a pattern's wildcards match but the grammar does not take are the user's: no
// prune, mark or count touches them.
TEST_F(Pruning, NamesOffTheGrammarAreNeverPrunedMarkedOrCounted) {
  // Some of these match the patterns for live files, the others those for failed files. They reuse
  // the job numbers 800, 801 and 805, so that a deletion by job number and wildcard would hit them
  // along with the real dump files.
  const std::vector<std::string> foreign = {
      "SRMUxFSDump_SC_12_JOB_801_ITR_x.txt",
      "SRMUxFSDump_SC_12_JOB_800_my notes.txt",
      "SRMUxFSDump_SC_12_JOB_800_ITR_1.txt.bak.txt",
      "SRMUxFSDump_notes.txt",
      "SRMUxFSDump_SC_12_JOB_801_ITR_x.txt.failed",
      "SRMUxFSDump_SC_12_JOB_800_my notes.txt.failed",
      "SRMUxFSDump_SC_my_DISCOVERY_JOB_800.txt.failed",
      "SRMUxFSDump_SC_12_JOB_805_ITR_x.txt.failed",
  };
  const std::set<std::string> kept(foreign.begin(), foreign.end());
  // Builds an expected listing: the foreign names, which must survive every step, plus the dump
  // files that should be there at that point.
  const auto with = [&kept](std::initializer_list<std::string> names) {
    std::set<std::string> all = kept;
    all.insert(names.begin(), names.end());
    return all;
  };
  putAll(foreign);
  putAll({itr(800, 1), itr(801, 1)});

  // Counted: two dump files are below the limit 3, whatever else the pattern selects.
  setConfig("nDUMPFILELIMIT", "3");
  // Three foreign names match the search pattern as well. Had they been counted, five files at the
  // limit 3 would give an excess of 5 - 3 + 1 = 3 and jobs 800 and 801 would be deleted.
  EXPECT_TRUE(iterationFile(900).pruneDumpXMLBlob());
  EXPECT_EQ(names(), with({itr(800, 1), itr(801, 1)}));
  expectLines({"pruneDumpXMLBlob 2 No file Deleted. Either Dump Files present = 0 or less than "
               "Dump Limit"},
              {});

  // Pruned: at the limit 1 both jobs go, and only their dump files.
  setConfig("nDUMPFILELIMIT", nullptr);
  EXPECT_TRUE(iterationFile(900).pruneDumpXMLBlob());
  EXPECT_EQ(names(), kept);

  // Marked: only the job's dump file gets ".failed".
  put(itr(800, 2));
  // The foreign "800_my notes.txt" matches job 800's pattern too, and its name with ".failed"
  // exists already. Marking it would replace that second file, and the listing would be one name
  // short.
  EXPECT_TRUE(iterationFile(800).markAsFailed());
  EXPECT_EQ(names(), with({failed(itr(800, 2))}));

  // Failed files of other jobs: job 800's own goes, the names beside it stay.
  EXPECT_TRUE(iterationFile(900).pruneFailedDumpXMLBlob());
  EXPECT_EQ(names(), kept);

  // Aged: an old name off the grammar condemns no job; an old failed file takes only its
  // job's dump files.
  put("SRMUxFSDump_SC_12_JOB_805_ITR_x.txt.failed", "", hours(24 * 40));
  put(failed(itr(805, 1)));
  // The 40 days old name holds the number 805 but is no dump file, so job 805 is not condemned and
  // its fresh failed file stays.
  EXPECT_TRUE(iterationFile(900).pruneTimeExceededFailedDumpFiles());
  EXPECT_EQ(names(), with({failed(itr(805, 1))}));
  put(failed(itr(800, 3)), "", hours(24 * 40));
  EXPECT_TRUE(iterationFile(900).pruneTimeExceededFailedDumpFiles());
  EXPECT_EQ(names(), with({failed(itr(805, 1))}));

  // At the limit 0 every dump file of the begin name goes, and nothing else.
  setConfig("nDUMPFILELIMIT", "0");
  putAll({itr(800, 1), disc(801), itr(5, 1, 99)});
  // Discovery files and other subclients are included at this limit, but the failed file of job
  // 805 is not.
  EXPECT_TRUE(iterationFile(900).pruneDumpXMLBlob());
  EXPECT_EQ(names(), with({failed(itr(805, 1))}));

  // The pattern deletion, too, takes the grammar's names only.
  EXPECT_FALSE(CDumpFile::delFilesOfPattern(dir_.c_str(), "*").IsErrorSet());
  // The pattern "*" selects failed dump files as well, so job 805's last file is gone and only the
  // foreign names remain.
  EXPECT_EQ(names(), kept);
}

using MarkAsFailed = DumpDirTest;

// Marking covers all iterations of the job, not just the object's own iteration 2, and it also
// prunes the failed files of other jobs. Job 10's failed file therefore goes, while the unmarked
// files of jobs 11 and 13 stay.
TEST_F(MarkAsFailed, RenamesTheJobsFilesAndDropsOtherJobsFailedFiles) {
  put(itr(12, 1), "one");
  put(itr(12, 2), "two");
  put(failed(itr(12, 1)), "an earlier failure");
  putAll({failed(itr(10, 1)), itr(11, 1), itr(13, 1)});
  EXPECT_TRUE(iterationFile(12, 2).markAsFailed());
  EXPECT_EQ(names(), (std::set<std::string>{failed(itr(12, 1)), failed(itr(12, 2)), itr(11, 1),
                                            itr(13, 1)}));
  // The content tells the two files apart: the earlier failed file had the same name and has been
  // replaced by the newly marked one.
  EXPECT_EQ(contentOf(failed(itr(12, 1))), "one");
  const std::string path = (dir_ / itr(12, 1)).string();
  expectLines(
      {"markAsFailed 2 Enter", "markAsFailed 4 Searching for files SRMUxFSDump_SC_12_JOB_12_*.txt",
       "markAsFailed 4 Deleting file if present - [" + path + ".failed] ",
       "markAsFailed 4 Renaming file [" + path + "] to [" + path + ".failed]",
       "markAsFailed 2 Dump File found for this job are marked as failed", "markAsFailed 2 Exit"},
      {});

  put(disc(12), "discovery");
  EXPECT_TRUE(discoveryFile().markAsFailed());
  EXPECT_EQ(contentOf(failed(disc(12))), "discovery");
  // Job 14 has no file to mark, which counts as success.
  EXPECT_TRUE(discoveryFile(14).markAsFailed());
  expectLines({"markAsFailed 2 No Dump File found for this job. No file is marked as failed"}, {});
}

// Stands in for renameat and refuses iteration 1 only. Other renames really happen, which lets the
// test see whether the loop carries on after the failure.
int failRenameOfIteration1(int fromDir, const char* from, int toDir, const char* to) {
  if (std::string(from).find("_ITR_1.txt") == std::string::npos) {
    return ::renameat(fromDir, from, toDir, to);
  }
  errno = EACCES;
  return -1;
}

// One refused rename makes the whole call return false and suppresses the closing success line,
// but iteration 2 is still renamed. The 13 in the log is EACCES, the errno set by the replacement.
TEST_F(MarkAsFailed, AFailedRenameIsLoggedWithBothPathsAndReported) {
  putAll({itr(12, 1), itr(12, 2)});
  srmos::overrides().renameat = failRenameOfIteration1;
  EXPECT_FALSE(iterationFile().markAsFailed());
  srmos::resetOverrides();
  const std::string path = (dir_ / itr(12, 1)).string();
  expectLines({"markAsFailed -1 Error Renaming file [" + path + "] to [" + path +
                   ".failed], ErrorCode :: [13]",
               "markAsFailed 4 Renaming file [" + (dir_ / itr(12, 2)).string() + "] to [" +
                   (dir_ / itr(12, 2)).string() + ".failed]",
               "markAsFailed 2 Exit"},
              {"markAsFailed 2 Dump File found for this job are marked as failed"});
}

TEST_F(MarkAsFailed, ADirectoryThatCannotBeListed) {
  // This removes an empty directory only, so it has to come before anything is put there.
  fs::remove(dir_);
  // The failed listing does not end the call early: the prune of other jobs' failed files still
  // runs and logs its own error, and the exit line is still written.
  EXPECT_FALSE(iterationFile().markAsFailed());
  expectLines({"markAsFailed -1 Error getting files [SRMUxFSDump_SC_12_JOB_12_*.txt] in [" +
                   dir_.string() + "]",
               "markAsFailed 2 Exit",
               "pruneFailedDumpXMLBlob -1 Error getting files "
               "[SRMUxFSDump_SC_12_JOB_*_*.txt.failed] in [" +
                   dir_.string() + "]"},
              {});
}

using CurrentJobFiles = DumpDirTest;

TEST_F(CurrentJobFiles, LastIterationAndFilesByIteration) {
  CDumpFile file = iterationFile();
  // Starts at a value that is not the answer, so the -1 for a job without files must have been
  // written by the call.
  std::int64_t last = 5;
  EXPECT_TRUE(file.getLastItrIdUsedForDumping(last));
  EXPECT_EQ(last, -1);

  // Iteration 9 belongs to job 13 and iteration 8 is marked failed, so neither counts and the
  // highest one is 3.
  putAll({itr(12, 1), itr(12, 3), itr(12, 2), itr(13, 9), failed(itr(12, 8))});
  EXPECT_TRUE(file.getLastItrIdUsedForDumping(last));
  EXPECT_EQ(last, 3);
  expectLines({"getLastItrIdUsedForDumping 3 Last Iteration Id used is [3]"}, {});

  std::map<int, CKaString> files = {{7, CKaString("kept")}};
  restartCapture();
  // Entries are added to the caller's map without clearing it: three files plus the existing key 7
  // make four.
  EXPECT_TRUE(file.getAllXmlDumpFilesCreated(files));
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files[1], CKaString(itr(12, 1)));
  EXPECT_EQ(files[3], CKaString(itr(12, 3)));
  EXPECT_EQ(files[7], CKaString("kept"));
  EXPECT_EQ(linesOf("getAllXmlDumpFilesCreated").front(), "2 Enter");
  expectLines({}, {"getAllXmlDumpFilesCreated 2 Exit"});

  put(itr(12, 5000000000));  // beyond the map's int: left out of it, not wrapped
  EXPECT_TRUE(file.getLastItrIdUsedForDumping(last));
  EXPECT_EQ(last, 5000000000);
  files.clear();
  EXPECT_TRUE(file.getAllXmlDumpFilesCreated(files));
  // Iterations 1, 2 and 3 only. Wrapped to 32 bits, 5000000000 would have turned up as a fourth
  // key, 705032704.
  EXPECT_EQ(files.size(), 3u);
}

using PatternOperations = DumpDirTest;

// The removal of any dump file is refused.
int failRemove(int dirFd, const char* name, int flags) {
  DumpFileName parts;
  if (!parseDumpFileName(name, parts)) return ::unlinkat(dirFd, name, flags);
  errno = EACCES;
  return -1;
}

// A listing that gives one entry, then fails.
int g_reads = 0;
dirent* oneEntryThenFail(DIR*) {
  // The caller gets a pointer to this entry and uses it after the function has returned, hence the
  // static storage.
  static dirent entry = [] {
    dirent made{};
    std::snprintf(made.d_name, sizeof made.d_name, "%s", "SRMUxFSDump_SC_12_JOB_10_ITR_1.txt");
    made.d_type = DT_REG;
    return made;
  }();
  if (++g_reads == 1) return &entry;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be set here.
  errno = EIO;
  return nullptr;
}

TEST_F(PatternOperations, FailuresInsideTheLoopAreLoggedAndTheLoopGoesOn) {
  putAll({itr(10, 1), itr(10, 2)});
  srmos::overrides().unlinkat = failRemove;
  // A refused removal is logged for each file, yet the result carries no error. Callers cannot
  // learn from it that files were left behind.
  EXPECT_FALSE(CDumpFile::delFilesOfPattern(dir_.c_str(), "*").IsErrorSet());
  srmos::resetOverrides();
  EXPECT_EQ(names().size(), 2u);
  expectLines({"delFilesOfPattern 2 Deleting Files of pattern [" + dir_.string() + "/*] ",
               "delFilesOfPattern -1 File [" + (dir_ / itr(10, 1)).string() +
                   "] is Not Deleted, ERROR = [13]",
               "delFilesOfPattern -1 File [" + (dir_ / itr(10, 2)).string() +
                   "] is Not Deleted, ERROR = [13]"},
              {});

  std::vector<CKaString> found = {CKaString("already there")};
  srmos::overrides().readdir = oneEntryThenFail;
  g_reads = 0;
  // A listing that breaks off does return its error, unlike a refused removal, and what was found
  // before the break stays in the vector: one old entry and one new.
  EXPECT_EQ(CDumpFile::getFilesOfPattern(dir_.c_str(), "*", found).GetErrorCode(),
            static_cast<unsigned long>(EIO));
  g_reads = 0;
  EXPECT_EQ(CDumpFile::delFilesOfPattern(dir_.c_str(), "*").GetErrorCode(),
            static_cast<unsigned long>(EIO));
  srmos::resetOverrides();
  EXPECT_EQ(found.size(), 2u) << "appended to, never cleared";
  expectLines(
      {"getFilesOfPattern -1 Error getting a File. Error [5], Current Entry [" + itr(10, 1) + "]",
       "delFilesOfPattern -1 Error Happened in GetEntry()"},
      {});
  // The fake entry names a real file, which was deleted before the second read failed. An error
  // from the listing thus does not mean that nothing was removed.
  EXPECT_EQ(names(), std::set<std::string>{itr(10, 2)});

  restartCapture();
  // A pattern that matches nothing is no error; it leaves only a log line with the code 0.
  EXPECT_FALSE(CDumpFile::getFilesOfPattern(dir_.c_str(), "none*", found).IsErrorSet());
  EXPECT_FALSE(CDumpFile::delFilesOfPattern(dir_.c_str(), "none*").IsErrorSet());
  expectLines(
      {"getFilesOfPattern 4 No File Found. Pattern [none*] in dir [" + dir_.string() +
           "]. Error [0]",
       "delFilesOfPattern 4 No File Deleted of type [" + dir_.string() + "/none*]. Error [0]"},
      {});
}

// Two jobs prune one directory at the same moment: each removes the other's files and those of
// earlier jobs; a file that the other removed first is only a logged failure.
TEST_F(Pruning, TwoObjectsPruneOneDirectoryAtOnce) {
  std::vector<std::string> files;
  // Jobs 20 to 59 with 25 files each make 1000 files. Jobs 100 and 101 have none here, so neither
  // prune has a current job to spare, and at the default limit 1 the excess of 1000 - 1 + 1 takes
  // them all.
  for (int job = 20; job < 60; ++job) {
    for (int iteration = 1; iteration <= 25; ++iteration) files.push_back(itr(job, iteration));
  }
  files.push_back(itr(10, 1, 12, "SRMWinFSDump"));
  files.push_back(failed(itr(30, 1)));
  putAll(files);
  // The last check accepts nothing but removal failures at level -1, so the lines of levels 2 and
  // 4 that a prune writes must stay out of the capture.
  srmhost::admin::setDebugLevel(1);
  // Each thread writes its own element, and both are read only after the joins, so no lock is
  // needed.
  bool results[2] = {false, false};
  std::thread first([&] { results[0] = iterationFile(100, 1).pruneDumpXMLBlob(); });
  std::thread second([&] { results[1] = iterationFile(101, 1).pruneDumpXMLBlob(); });
  first.join();
  second.join();
  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_EQ(names(), (std::set<std::string>{itr(10, 1, 12, "SRMWinFSDump"), failed(itr(30, 1))}));
  for (const std::string& line : allLines()) {
    // The log may well be empty. If the two prunes did collide, each line must be a file that
    // could not be deleted, and any other message fails the test.
    EXPECT_EQ(line.rfind("delFilesOfPattern -1 File [", 0), 0u) << line;
  }
}

}  // namespace
