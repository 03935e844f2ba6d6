// The commands that change a subclient's directory, as an operator meets them: what left and
// arrived is read from the directory itself, a removal or rename that fails is said and fails
// the run (where only an unprivileged user can make it fail), and a job run says what each
// iteration's pruning removed.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/srmutil_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using DirectoryChanges = SrmutilTest;

// Every entry that left the directory is named as removed, and no other is.
::testing::AssertionResult namesWhatLeft(const std::set<std::string>& before,
                                         const std::set<std::string>& after,
                                         const std::string& output) {
  // Only names that stood there before the run are walked. An entry that appears during the run is
  // not looked at, so callers that care about new files must check for them on their own.
  for (const auto& name : before) {
    const bool left = after.count(name) == 0;
    // The newline is part of the search so that the match ends where the name ends. Without it, a
    // line for "X.txt.failed" would also count as naming "X.txt".
    const bool named = output.find("removed  " + name + "\n") != std::string::npos;
    // One comparison catches both mistakes: an entry that went without being named (true, false)
    // and one that is named but still stands (false, true). The message below picks its wording
    // from left.
    if (left != named) {
      return ::testing::AssertionFailure() << name
                                           << (left ? " left the directory but is not named"
                                                    : " is named as removed but is still there")
                                           << " in:\n"
                                           << output;
    }
  }
  return ::testing::AssertionSuccess();
}

// The names range from a regular dump file to an unrelated README. What is expected comes from
// comparing the two listings, not from a fixed list, so the odd names in between may go or stay as
// long as the output agrees with the directory.
TEST_F(DirectoryChanges, PruneNamesEveryEntryThatLeftWhateverItsName) {
  const auto directory = registerSubclient(1);
  for (const char* name :
       {"SRMUxFSDump_SC_12_JOB_7_ITR_1.txt", "SRMUxFSDump_SC_12_JOB_7_ITR_x.txt",
        "SRMUxFSDump_SC_12_JOB_8_my notes.txt", "SRMUxFSDump_SC_12_notes.md", "README"}) {
    touch(directory / name);
  }
  // Taken after the files are made and before the prune, since the comparison below can only tell
  // what left between the two listings.
  const auto before = filesIn(directory);
  const ProgramRun prune = run({"dumps", "prune", "--app", "7", "33", "--job", "5000"});
  // Stops the test here if the prune failed, and shows its error text; the checks on the listing
  // would only add noise.
  ASSERT_EQ(prune.status, 0) << prune.err;
  const auto after = filesIn(directory);
  EXPECT_TRUE(namesWhatLeft(before, after, prune.out));
  // These two fixed expectations keep the comparison above from passing on a run that did nothing.
  // A prune that removed no file and named none would satisfy it.
  EXPECT_EQ(after.count("SRMUxFSDump_SC_12_JOB_7_ITR_1.txt"), 0u);
  EXPECT_EQ(after.count("README"), 1u);
  EXPECT_THAT(prune.out, Not(HasSubstr("nothing changed")));

  // The same prune a second time finds nothing left to remove. That is still a success with status
  // 0, and the output names the directory instead of files.
  const ProgramRun again = run({"dumps", "prune", "--app", "7", "33", "--job", "5000"});
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(again.out, HasSubstr("nothing changed in " + directory.string() + "\n"));
}

TEST_F(DirectoryChanges, FailedRemovalsAndRenamesFailTheRunAndSayWhich) {
  // GTEST_SKIP returns from the test body, so none of the runs below happen without root.
  if (!isRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  const auto directory = registerSubclient(1);
  touch(directory / "SRMUxFSDump_SC_12_JOB_7_ITR_1.txt");
  // Job 9 has two parts to play: it is the job given to the prune, which has to fail on job 7's
  // file, and its own file is the one that mark-failed then tries to rename.
  touch(directory / "SRMUxFSDump_SC_12_JOB_9_ITR_1.txt");
  // Compared only at the very end, so a single check covers the three failing runs: prune,
  // mark-failed and job run.
  const auto before = filesIn(directory);

  // The directory is root's: user 65534 can list it but remove and rename nothing.
  const ProgramRun prune = runAsNobody({"dumps", "prune", "--app", "7", "33", "--job", "9"});
  EXPECT_EQ(prune.status, 1);
  // Standard output tells the state of the directory, which did not change, while the reasons go
  // to standard error. Both have to hold in the same failed run.
  EXPECT_THAT(prune.out, HasSubstr("nothing changed in "));
  EXPECT_THAT(prune.err, HasSubstr("srmutil: dumps prune: the library reported "));
  // Error 13 is EACCES on Linux. Removing a name needs write permission on the directory that
  // holds it, so the owner and mode of the file itself do not matter here.
  EXPECT_THAT(prune.err, HasSubstr("SRMUxFSDump_SC_12_JOB_7_ITR_1.txt] is Not Deleted, ERROR = "
                                   "[13]"));
  EXPECT_THAT(prune.err, HasSubstr("srmutil: dumps prune: not every file was removed"));

  // A rename changes directory entries too, so it fails for the same user just as the removal did.
  const ProgramRun mark = runAsNobody({"dumps", "mark-failed", "--app", "7", "33", "--job", "9"});
  EXPECT_EQ(mark.status, 1);
  EXPECT_THAT(mark.err, HasSubstr("SRMUxFSDump_SC_12_JOB_9_ITR_1.txt"));
  EXPECT_THAT(mark.err, HasSubstr("srmutil: dumps mark-failed: not every file was marked"));

  // The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
  // file before the program is started to read it.
  std::ofstream(home_ / "blob.xml") << "<a/>";
  const ProgramRun job = runAsNobody(
      {"job", "run", "--app", "7", "33", "--job", "10", "--blob", (home_ / "blob.xml").string()});
  EXPECT_EQ(job.status, 1);
  // Creating a file needs the same directory permission, so the iteration's write fails as well.
  // The line still reports both halves, the failed write and the pruning, though job 7's file
  // could not be removed.
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 1): writing SRMUxFSDump_SC_12_JOB_10_ITR_1.txt "
                                 "failed; pruning removed nothing\n"));
  EXPECT_THAT(job.err, HasSubstr("srmutil: job run: iteration 1: the library reported"));
  EXPECT_EQ(filesIn(directory), before);
}

// A job with no dump files is most likely mistyped: marking it would remove the other jobs'
// failed files, the last evidence of their failures, so it is refused unless forced.
TEST_F(DirectoryChanges, MarkingAJobWithoutFilesIsRefusedUnlessForced) {
  const auto directory = registerSubclient(1);
  touch(directory / "SRMUxFSDump_SC_12_JOB_7_ITR_1.txt");
  // This failed file of another job is what marking job 4242 would cost, and what the refusal has
  // to name.
  touch(directory / "SRMUxFSDump_SC_12_JOB_901_ITR_1.txt.failed");
  const auto before = filesIn(directory);
  const ProgramRun mark = run({"dumps", "mark-failed", "--app", "7", "33", "--job", "4242"});
  EXPECT_EQ(mark.status, 1);
  EXPECT_THAT(mark.err, HasSubstr("srmutil: dumps mark-failed: job 4242 has no dump files in " +
                                  directory.string() +
                                  ": marking it failed would remove the failed file of other "
                                  "jobs SRMUxFSDump_SC_12_JOB_901_ITR_1.txt.failed; give --force "
                                  "to mark it failed all the same\n"));
  // The refusal has to come before any change, so the listing is the same as before the run.
  EXPECT_EQ(filesIn(directory), before);

  // With --force the same command succeeds. There is still no file of job 4242 to rename, but job
  // 901's failed file is now removed, which is the loss the refusal warned of.
  const ProgramRun forced =
      run({"dumps", "mark-failed", "--app", "7", "33", "--job", "4242", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_THAT(forced.out, HasSubstr("job 4242 has no dump files in " + directory.string() +
                                    ": nothing to mark failed\n"));
  EXPECT_THAT(forced.out, HasSubstr("removed  SRMUxFSDump_SC_12_JOB_901_ITR_1.txt.failed\n"));

  // This relies on the forced run above having removed the only failed file. With nothing to lose,
  // an unknown job is still refused, but for a different reason; run any earlier, the message
  // would name job 901's file.
  const ProgramRun nothing = run({"dumps", "mark-failed", "--app", "7", "33", "--job", "4243"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_THAT(nothing.err, HasSubstr(": there is nothing to mark failed; give --force"));

  // The second argument of run is the standard input that "--blob -" reads. With --fail the job
  // marks the file it has just written, so job 5001 has a file to rename and no --force is needed.
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "5001", "--blob", "-", "--fail"}, "<a/>");
  EXPECT_THAT(job.out, HasSubstr("job 5001 marked failed:\n  renamed  "
                                 "SRMUxFSDump_SC_12_JOB_5001_ITR_1.txt -> "
                                 "SRMUxFSDump_SC_12_JOB_5001_ITR_1.txt.failed\n"));
}

// The demo runs where its subclient's directory holds no dump files but those of its own jobs,
// and removes nothing else: other files stay, and a directory with other jobs' dump files (its
// registry pointing at a real subclient, a job placed in its own home) is refused before
// anything is done, naming them and a home to use instead.
TEST_F(DirectoryChanges, TheDemoWritesAndRemovesOnlyItsOwnJobs) {
  // The first run makes the subclient's directory and leaves the files that the second run must
  // report as left by an earlier run.
  ASSERT_EQ(run({"demo"}).status, 0);
  const auto directory = home_ / "subclients" / "12";
  // The names come close to dump files without being taken for them: one has no job, one has more
  // text after ".txt". If the demo counted either as another job's dump file, it would refuse to
  // run and the status check below would fail.
  const std::vector<std::string> theUsers = {"SRMUxFSDump_SC_12_notes.md",
                                             "SRMUxFSDump_SC_12_JOB_7_ITR_1.txt.orig", "notes.txt"};
  for (const auto& name : theUsers) touch(directory / name);
  const ProgramRun again = run({"demo"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const char* own :
       {"SRMUxFSDump_SC_12_JOB_1002_ITR_1.txt.failed", "SRMUxFSDump_SC_12_JOB_1003_ITR_1.txt"}) {
    EXPECT_THAT(again.out,
                HasSubstr(std::string("Removed ") + own + ", left by an earlier run.\n"));
  }
  for (const auto& name : theUsers) {
    EXPECT_EQ(filesIn(directory).count(name), 1u) << name;
    EXPECT_THAT(again.out, Not(HasSubstr("Removed " + name)));
  }

  // Each text starts right after the directory's path, which the check puts in front. The first
  // case pins the singular wording and the full advice. The second shows that a file with another
  // subclient number or the SRMWinFSDump prefix counts too; it stops at the opening bracket, so
  // the order in which the two files are named is left open.
  const struct {
    std::vector<std::string> others;
    const char* says;
  } kCases[] = {
      {{"SRMUxFSDump_SC_12_JOB_5000_ITR_1.txt"},
       " holds 1 dump file that the demo did not write, of job 5000 "
       "(SRMUxFSDump_SC_12_JOB_5000_ITR_1.txt); the demo writes and removes only its own jobs "
       "1001 to 1003, so it runs on a home of its own: srmutil --home "},
      {{"SRMUxFSDump_SC_13_JOB_5_ITR_1.txt.failed", "SRMWinFSDump_SC_12_JOB_6_ITR_1.txt"},
       " holds 2 dump files that the demo did not write, of jobs 5 and 6 ("},
  };
  for (const auto& c : kCases) {
    for (const auto& name : c.others) touch(directory / name);
    // Taken with the case's files in place, so the later comparison shows that neither they nor
    // the demo's own files were touched.
    const auto before = filesIn(directory);
    const ProgramRun refused = run({"demo"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("srmutil: demo: " + directory.string() + c.says));
    EXPECT_THAT(refused.err, HasSubstr(" demo\n"));
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(filesIn(directory), before) << "nothing is removed or written";
    // Each case clears its own files away. Otherwise the second case would find 3 dump files
    // instead of 2, and job 5000 among the jobs.
    for (const auto& name : c.others) std::filesystem::remove(directory / name);
  }

  // A registry that names a real subclient's directory, with its jobs' files.
  const auto real = home_ / "real";
  std::filesystem::create_directories(real);
  // Three jobs make the message use both separators, "40, 41 and 42", where two jobs above gave
  // only "5 and 6".
  for (const char* job : {"40", "41", "42"}) {
    touch(real / ("SRMUxFSDump_SC_12_JOB_" + std::string(job) + "_ITR_1.txt"));
  }
  // Opening the file this way empties it first, so this section is then the whole registry, and
  // application 7 33 now leads to the other directory.
  std::ofstream(home_ / "applications.conf")
      << "[7 33]\ntype = 605\nsubclient = 12\ndirectory = " << real.string() << "\n";
  const auto before = filesIn(real);
  const ProgramRun elsewhere = run({"demo"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_THAT(elsewhere.err, HasSubstr("of jobs 40, 41 and 42 ("));
  // The home suggested is the present one with "-demo" added to its path.
  EXPECT_THAT(elsewhere.err, HasSubstr("srmutil --home " + home_.string() + "-demo demo\n"));
  EXPECT_EQ(filesIn(real), before);
}

TEST_F(DirectoryChanges, EachIterationSaysWhatItsPruningRemoved) {
  registerSubclient(2);
  // Job 10 must leave two files behind, or job 11 has nothing to prune; hence the assertion on its
  // status.
  ASSERT_EQ(
      run({"job", "run", "--app", "7", "33", "--job", "10", "--iterations", "2", "--blob", "-"},
          "<a/>")
          .status,
      0);
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "11", "--iterations", "2", "--blob", "-"},
          "<a/>");
  ASSERT_EQ(job.status, 0) << job.err;
  // The 4 bytes are the blob "<a/>". Both files of job 10 go in the first iteration.
  EXPECT_THAT(job.out, HasSubstr("iteration 1 (1 of 2): wrote SRMUxFSDump_SC_12_JOB_11_ITR_1.txt "
                                 "(4 bytes); pruning removed 2 files: "
                                 "SRMUxFSDump_SC_12_JOB_10_ITR_1.txt and "
                                 "SRMUxFSDump_SC_12_JOB_10_ITR_2.txt\n"));
  // Nothing of job 10 is left by now, and job 11's own first file is not pruned by its second
  // iteration.
  EXPECT_THAT(job.out, HasSubstr("iteration 2 (2 of 2): wrote SRMUxFSDump_SC_12_JOB_11_ITR_2.txt "
                                 "(4 bytes); pruning removed nothing\n"));
}

TEST_F(DirectoryChanges, ALongRunEndsWithASummaryUnlessAskedForTheList) {
  registerSubclient(100);
  const ProgramRun job =
      run({"job", "run", "--app", "7", "33", "--job", "3", "--iterations", "25", "--blob", "-"},
          "<a/>");
  ASSERT_EQ(job.status, 0) << job.err;
  // 25 files of 4 bytes each make the 100 bytes.
  EXPECT_THAT(job.out, HasSubstr("now holds 25 dump files (100 bytes) of 1 job (--list lists "
                                 "them)\n"));
  EXPECT_THAT(job.out, Not(HasSubstr("ITERATION")));
  // Run for the same job without --iterations, this adds one file. Its number goes on from the 25
  // already there, giving ITR_26 and 26 x 4 = 104 bytes.
  const ProgramRun listed =
      run({"job", "run", "--app", "7", "33", "--job", "3", "--blob", "-", "--list"}, "<a/>");
  EXPECT_THAT(listed.out, HasSubstr("now holds 26 dump files (104 bytes) of 1 job:\n"));
  EXPECT_THAT(listed.out, HasSubstr("SRMUxFSDump_SC_12_JOB_3_ITR_26.txt"));
}

TEST_F(DirectoryChanges, BlobsFromATerminalAndBlobsThatCannotBeRead) {
  const auto directory = registerSubclient(3);
  // A terminal on standard input: the program says that it reads it until end of file.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The calls on the pseudo-terminal have a fixed order: grantpt and unlockpt must succeed on the
  // master before the slave side can be opened. O_NOCTTY keeps it from becoming the test's
  // controlling terminal.
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Copied into a string at once, because ptsname returns a pointer to static storage that a later
  // call may overwrite.
  const std::string terminal = ::ptsname(master);
  // This descriptor and the master stay open until the run is over. Closing the master sooner
  // would hang up the terminal while the program reads from it.
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The terminal hands input over line by line. Ctrl-D counts as end of file only at the start of
  // a line, so it follows the newline; it is consumed by the terminal and does not reach the
  // reader.
  const std::string typed = "<typed/>\n\x04";  // a line, then Ctrl-D
  // Written before the program starts: the terminal holds the 10 bytes until they are read, so no
  // second thread has to type.
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const ProgramRun typedRun =
      runShell(environment() + " " + shellQuoted(programPath()) +
               " job run --app 7 33 --job 20 --blob - <" + shellQuoted(terminal));
  ::close(slave);
  ::close(master);
  EXPECT_EQ(typedRun.status, 0) << typedRun.err;
  EXPECT_THAT(typedRun.err, HasSubstr("srmutil: job run: reading the blob from standard input "
                                      "until end of file"));
  // 9 of the 10 bytes typed arrive: the newline is kept as part of the blob, the Ctrl-D is not.
  EXPECT_EQ(contentOf(directory / "SRMUxFSDump_SC_12_JOB_20_ITR_1.txt"), "<typed/>\n");
  // Not from a pipe or a file.
  EXPECT_EQ(run({"job", "run", "--app", "7", "33", "--job", "21", "--blob", "-"}, "<a/>").err, "");

  const struct {
    std::string blob;
    const char* says;
  } kCases[] = {
      {(home_ / "missing.xml").string(), "': No such file or directory (error 2)\n"},
      {directory.string(), "' is a directory: give a file of UTF-8 text, or - for standard input"},
  };
  for (const auto& c : kCases) {
    const ProgramRun bad = run({"job", "run", "--app", "7", "33", "--job", "22", "--blob", c.blob});
    EXPECT_EQ(bad.status, 1);
    EXPECT_THAT(bad.err, HasSubstr(c.says));
    // A libstdc++ stream that fails to read a directory reports it with a text naming
    // basic_filebuf. The user should get the program's own words instead.
    EXPECT_THAT(bad.err, Not(HasSubstr("basic_filebuf")));
  }
  // An if and not a skip, because the checks above hold for any user and their result should
  // count.
  if (isRoot()) {
    const auto secret = home_ / "secret.xml";
    touch(secret, "<a/>");
    // permissions replaces the whole mode by default, so only the owner, root here, may read the
    // file. User 65534 then gets EACCES, error 13.
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read);
    const ProgramRun refused = runAsNobody(
        {"job", "run", "--app", "7", "33", "--job", "23", "--blob", secret.string()}, {secret});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("srmutil: job run: cannot open the blob file '" +
                                       secret.string() + "': Permission denied (error 13)\n"));
  }
}

}  // namespace
