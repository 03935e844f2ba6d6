// A write under faults at its exact steps: a writer killed or stopped at a chosen system call,
// a directory at the name, the name a blob replaces, files that another prune took, and a
// prune's lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dumpdir.h"
#include "dumpfiles/names.h"
#include "os/overrides.h"
#include "support/child_process.h"
#include "support/stepped_clock.h"

namespace {

namespace fs = std::filesystem;

// The jobs whose dump files are in the directory, and its temporaries.
std::set<std::int64_t> jobsIn(const fs::path& dir) {
  std::set<std::int64_t> jobs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    DumpFileName parts;
    if (parseDumpFileName(entry.path().filename().string(), parts)) jobs.insert(parts.jobId);
  }
  return jobs;
}
std::set<std::string> temporariesIn(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    DumpFileName parts;
    const std::string name = entry.path().filename().string();
    if (parseDumpFileTemporaryName(name, parts)) found.insert(name);
  }
  return found;
}

// In a child: the first call of a system call that the filter takes raises g_signal there,
// before the call is made.
int g_signal = SIGKILL;
std::atomic<bool> g_raised{false};
void raiseOnce() {
  if (!g_raised.exchange(true)) raise(g_signal);
}
bool isDirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
bool isDumpFileName(const char* name) {
  DumpFileName parts;
  return parseDumpFileName(name, parts);
}
int renameOverADumpFile(int fromDir, const char* from, int toDir, const char* to) {
  if (isDumpFileName(to)) raiseOnce();
  return ::renameat(fromDir, from, toDir, to);
}
int syncADirectory(int fd) {
  if (isDirectory(fd)) raiseOnce();
  return ::fsync(fd);
}
int removeADumpFile(int dirFd, const char* name, int flags) {
  if (isDumpFileName(name)) raiseOnce();
  return ::unlinkat(dirFd, name, flags);
}

using WriteSteps = DumpDirTest;

// Jobs 100 (two files) and 101 at the limit 2; job 102's writer is killed at one step of its
// write. Every earlier blob stays, the new one is whole or absent, and the directory holds at
// most one job more than the limit; the next write keeps the limit again and removes what the
// killed writer left as abandoned.
TEST_F(WriteSteps, AWriterKilledAtAnyStepLeavesEveryEarlierBlob) {
  const struct {
    const char* step;
    void (*install)();
    bool renamed;
  } kCases[] = {
      {"between the temporary's fsync and the rename",
       [] { srmos::overrides().renameat = renameOverADumpFile; }, false},
      {"between the rename and the directory's fsync",
       [] { srmos::overrides().fsync = syncADirectory; }, true},
      {"at the prune's first removal", [] { srmos::overrides().unlinkat = removeADumpFile; }, true},
  };
  const std::string blob(300 * 1024, 'b');
  setConfig("nDUMPFILELIMIT", "2");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.step);
    emptyDirectory();
    put(itr(100, 1), "blob 100/1");
    put(itr(100, 2), "blob 100/2");
    put(itr(101, 1), "blob 101/1");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      g_signal = SIGKILL;
      c.install();
      iterationFile(102, 1).dumpXMLBlob(std::wstring(blob.begin(), blob.end()));
      _exit(3);  // not killed: the step was never reached
    }
    int status = 0;
    ASSERT_TRUE(waitForChild(child, std::chrono::seconds(20), &status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(contentOf(itr(100, 1)), "blob 100/1");
    EXPECT_EQ(contentOf(itr(100, 2)), "blob 100/2");
    EXPECT_EQ(contentOf(itr(101, 1)), "blob 101/1");
    EXPECT_LE(jobsIn(dir_).size(), 3u) << "at most one job over the limit";
    if (c.renamed) {
      EXPECT_EQ(contentOf(itr(102, 1)), blob);
      EXPECT_TRUE(temporariesIn(dir_).empty());
    } else {
      EXPECT_FALSE(fs::exists(dir_ / itr(102, 1)));
      ASSERT_EQ(temporariesIn(dir_).size(), 1u);
      EXPECT_EQ(fs::file_size(dir_ / *temporariesIn(dir_).begin()), blob.size())
          << "whole and synced, but never dumped";
    }
    const std::set<std::string> left = temporariesIn(dir_);

    restartCapture();
    ASSERT_TRUE(iterationFile(103, 1).dumpXMLBlob(L"<next/>"));
    EXPECT_LE(jobsIn(dir_).size(), 2u);
    EXPECT_TRUE(fs::exists(dir_ / itr(103, 1)));
    EXPECT_TRUE(temporariesIn(dir_).empty());
    for (const std::string& temporary : left) {
      EXPECT_TRUE(logged("pruneDumpXMLBlob", 2,
                         "Abandoned temporary file [" + (dir_ / temporary).string() +
                             "] of a writer that is gone is Deleted"));
    }
  }
}

// A directory at the blob's name: the write fails, and not one earlier blob has gone.
TEST_F(WriteSteps, ADirectoryAtTheNameFailsTheWriteAndPrunesNothing) {
  setConfig("nDUMPFILELIMIT", "2");
  put(itr(100, 1), "blob 100/1");
  put(itr(101, 1), "blob 101/1");
  fs::create_directory(dir_ / itr(102, 1));
  EXPECT_FALSE(iterationFile(102, 1).dumpXMLBlob(L"<a/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(100, 1), itr(101, 1), itr(102, 1)}));
  EXPECT_TRUE(fs::is_directory(dir_ / itr(102, 1)));
  EXPECT_TRUE(linesOf("pruneDumpXMLBlob").empty());
  const std::string line = "Error Renaming file [";
  bool said = false;
  for (const std::string& text : linesOf("dumpXMLBlob")) said |= text.rfind("-1 " + line, 0) == 0;
  EXPECT_TRUE(said);
}

// Entries that are not regular files are neither counted nor removed, whatever their names.
TEST_F(WriteSteps, EntriesThatAreNotFilesAreNeitherCountedNorRemoved) {
  setConfig("nDUMPFILELIMIT", "2");
  put(itr(100, 1), "blob 100/1");
  fs::create_directory(dir_ / itr(90, 1));
  put("elsewhere", "what the link names");
  fs::create_symlink(dir_ / "elsewhere", dir_ / itr(91, 1));
  ASSERT_EQ(mkfifo((dir_ / itr(92, 1)).c_str(), 0600), 0);
  ASSERT_TRUE(iterationFile(102, 1).dumpXMLBlob(L"<a/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(90, 1), itr(91, 1), itr(92, 1), itr(100, 1),
                                            itr(102, 1), "elsewhere"}))
      << "two files at the limit 2: nothing goes";
  EXPECT_EQ(contentOf("elsewhere"), "what the link names");

  setConfig("nDUMPFILELIMIT", "1");
  ASSERT_TRUE(iterationFile(103, 1).dumpXMLBlob(L"<b/>"));
  EXPECT_EQ(names(),
            (std::set<std::string>{itr(90, 1), itr(91, 1), itr(92, 1), itr(103, 1), "elsewhere"}));
  for (const std::string& line : linesOf("delFilesOfPattern")) {
    EXPECT_NE(line.rfind("-1 ", 0), 0u) << line;
  }
  std::int64_t last = 0;
  ASSERT_TRUE(iterationFile(90, 1).getLastItrIdUsedForDumping(last));
  EXPECT_EQ(last, -1) << "a directory is no iteration's file";
}

// A job that writes a name again (an iteration run twice): the name it replaces is no extra
// file, so no earlier job goes for it.
TEST_F(WriteSteps, TheNameABlobReplacesIsNoExtraFile) {
  setConfig("nDUMPFILELIMIT", "2");
  put(itr(100, 1), "blob 100/1");
  put(itr(101, 1), "blob 101/1");
  ASSERT_TRUE(iterationFile(101, 1).dumpXMLBlob(L"<again/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(100, 1), itr(101, 1)}));
  EXPECT_EQ(contentOf(itr(101, 1)), "<again/>");
  ASSERT_TRUE(iterationFile(101, 2).dumpXMLBlob(L"<second/>"));
  EXPECT_EQ(names(), (std::set<std::string>{itr(101, 1), itr(101, 2)}));
}

int stopAtFirstRemoval(int dirFd, const char* name, int flags) {
  if (isDumpFileName(name)) raiseOnce();
  return ::unlinkat(dirFd, name, flags);
}

using PruneLines = DumpDirTest;

// A prune stopped in the middle while another, whose wait for the lock ran out, removes the
// same files: the files it then finds gone are no failure of its own, and its lines carry its
// job id.
TEST_F(PruneLines, FilesThatAnotherPruneTookAreNoFailure) {
  for (int job = 10; job < 20; ++job) {
    for (int iteration = 1; iteration <= 20; ++iteration) put(itr(job, iteration));
  }
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(report[0]);
    g_signal = SIGSTOP;
    srmos::overrides().unlinkat = stopAtFirstRemoval;
    restartCapture();
    const bool pruned = iterationFile(200, 1).pruneDumpXMLBlob();
    std::string said;
    for (const auto& line : srmhost::admin::capturedLogLines()) {
      if (line.function.rfind("CDumpFile::", 0) != 0) continue;
      if (line.level == -1) said += "a -1 line: " + line.text + "\n";
      if (line.jobId != 200) said += "job " + std::to_string(line.jobId) + ": " + line.text + "\n";
    }
    const auto lines = srmhost::admin::capturedLogLines();
    const std::size_t gone = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
      return line.level == 4 && line.text.find("] is already Deleted") != std::string::npos;
    });
    if (gone == 0) said += "no line says a file was already deleted\n";
    if (!pruned) said += "the prune answered false\n";
    (void)!write(report[1], said.data(), said.size());
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the prune did not reach its first removal";

  // The stopped prune holds the directory's lock: the wait for it runs out, its ten seconds
  // passing at once.
  SteppedClock::install(SteppedClock::kSleepsPass);
  EXPECT_TRUE(iterationFile(201, 1).pruneDumpXMLBlob());
  srmos::resetOverrides();
  EXPECT_TRUE(jobsIn(dir_).empty());
  kill(child, SIGCONT);
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(20), &status));
  EXPECT_TRUE(exitedCleanly(status));
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(report[0]);
  EXPECT_EQ(said, "");
}

// Every line of an object's prune, the deletions' included, carries the object's job id.
TEST_F(PruneLines, AnObjectsPruneLinesCarryItsJobId) {
  putAll({itr(10, 1), itr(11, 1), failed(itr(9, 1))});
  put(failed(itr(8, 1)), "", std::chrono::hours(24 * 40));
  CDumpFile file = iterationFile(300, 1);
  ASSERT_TRUE(file.pruneDumpXMLBlob());
  ASSERT_TRUE(file.pruneFailedDumpXMLBlob());
  ASSERT_TRUE(file.pruneTimeExceededFailedDumpFiles());
  EXPECT_TRUE(jobsIn(dir_).empty());
  std::size_t deletions = 0;
  for (const auto& line : srmhost::admin::capturedLogLines()) {
    if (line.function.rfind("CDumpFile::", 0) != 0) continue;
    EXPECT_EQ(line.jobId, 300) << line.function << ": " << line.text;
    deletions += line.function == "CDumpFile::delFilesOfPattern";
  }
  EXPECT_GT(deletions, 0u);
}

}  // namespace
