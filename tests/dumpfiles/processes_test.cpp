// Writers of one directory in several processes: killed writers, several writers at one limit,
// and the directory's lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dumpdir.h"
#include "dumpfiles/names.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/child_process.h"
#include "support/stepped_clock.h"

namespace {

namespace fs = std::filesystem;

using KilledWriter = DumpDirTest;

// The temporary files in the directory: "." + a dump file's name + "." + numbers + ".tmp".
std::set<std::string> temporariesIn(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0) {
      found.insert(name);
    }
  }
  return found;
}

// In the child: the blob's first write writes half of what it is given for real, says so on
// g_halfWritten and hangs there until it is killed.
int g_halfWritten = -1;
ssize_t writeHalfAndHang(int fd, const void* data, std::size_t size) {
  if (!KilledWriter::isTheBlob(fd)) return ::write(fd, data, size);
  if (::write(fd, data, size / 2) < 0) _exit(2);
  const char done = 'w';
  if (::write(g_halfWritten, &done, 1) != 1) _exit(2);
  for (;;) pause();
}

// A writer killed in the middle of a large blob leaves its temporary; the next prune of the
// directory removes it, but not while the writer lives.
TEST_F(KilledWriter, LeavesATemporaryThatTheNextPruneRemoves) {
  setConfig("nDUMPFILELIMIT", "5");
  put(itr(13, 1), "the earlier blob");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(pipeFds[0]);
    g_halfWritten = pipeFds[1];
    watchForTheBlob();
    srmos::overrides().write = writeHalfAndHang;
    iterationFile(13, 1).dumpXMLBlob(std::wstring(4 * 1024 * 1024, L'x'));
    _exit(1);
  }
  close(pipeFds[1]);
  char done = 0;
  ASSERT_EQ(read(pipeFds[0], &done, 1), 1) << "the writer died before it wrote";
  close(pipeFds[0]);

  const std::set<std::string> temporaries = temporariesIn(dir_);
  ASSERT_EQ(temporaries.size(), 1u);
  const std::string temporary = *temporaries.begin();
  const auto written = fs::file_size(dir_ / temporary);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 4u * 1024 * 1024);
  EXPECT_TRUE(iterationFile(14).pruneFailedDumpXMLBlob());
  EXPECT_EQ(temporariesIn(dir_), temporaries) << "its writer still holds it";

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  restartCapture();
  EXPECT_TRUE(iterationFile(14).pruneDumpXMLBlob());
  EXPECT_TRUE(temporariesIn(dir_).empty());
  EXPECT_TRUE(logged("pruneDumpXMLBlob", 2,
                     "Abandoned temporary file [" + (dir_ / temporary).string() +
                         "] of a writer that is gone is Deleted"));
  EXPECT_EQ(contentOf(itr(13, 1)), "the earlier blob");
}

// Each prune removes the temporaries that no one holds, whatever it prunes.
TEST_F(KilledWriter, EveryPruneRemovesTemporariesThatNoOneHolds) {
  const std::string temporary = "." + itr(13, 1) + ".1.2.3.tmp";
  const std::string other = "." + disc(7, 99, "SRMWinFSDump") + ".4.tmp";
  const std::string notOne = "." + itr(13, 1) + ".x.tmp";
  bool (*const kPrunes[])(CDumpFile&) = {
      [](CDumpFile& file) { return file.pruneDumpXMLBlob(); },
      [](CDumpFile& file) { return file.pruneFailedDumpXMLBlob(); },
      [](CDumpFile& file) { return file.pruneTimeExceededFailedDumpFiles(); },
      [](CDumpFile& file) { return file.dumpXMLBlob(L"<a/>"); },
      [](CDumpFile& file) { return file.markAsFailed(); },
  };
  for (const auto prune : kPrunes) {
    emptyDirectory();
    putAll({temporary, other, notOne});
    CDumpFile file = iterationFile(14);
    EXPECT_TRUE(prune(file));
    EXPECT_EQ(temporariesIn(dir_), std::set<std::string>{notOne}) << "not a temporary's name";
  }
}

using SharedDirectory = DumpDirTest;

// Eight processes each write a blob of a job of their own at the same moment, round after
// round, at the limit 3: after every round at most 3 jobs have files.
TEST_F(SharedDirectory, EightProcessesWritingDistinctJobsKeepTheLimit) {
  constexpr int kProcesses = 8;
  constexpr int kRounds = 12;
  setConfig("nDUMPFILELIMIT", "3");
  srmhost::admin::setDebugLevel(1);
  srmhost::admin::stopLogCapture();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        close(start[1]);
        char go = 0;
        (void)!read(start[0], &go, 1);  // all start once the pipe is closed
        const std::int64_t job = 100 + round * kProcesses + i;
        _exit(iterationFile(job, 1).dumpXMLBlob(std::wstring(64 * 1024, L'a' + i)) ? 0 : 1);
      }
      children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a blob was not written";
    }
    std::set<std::int64_t> jobs;
    for (const std::string& name : names()) {
      DumpFileName parts;
      ASSERT_TRUE(parseDumpFileName(name, parts)) << name;
      jobs.insert(parts.jobId);
    }
    EXPECT_LE(jobs.size(), 3u);
  }
}

// A writer waits for the directory's lock before it prunes and renames.
TEST_F(SharedDirectory, AWriterWaitsForTheDirectoryLock) {
  put(itr(10, 1));
  const std::string lockPath = (dir_ / srm_detail::kDumpDirectoryLockName).string();
  CKaFileLock held;
  ASSERT_FALSE(held.Lock(lockPath.c_str(), 0, true).IsErrorSet());
  bool written = false;
  std::thread writer([&] { written = iterationFile().dumpXMLBlob(L"<a/>"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(fs::exists(dir_ / itr(10, 1))) << "pruned without the lock";
  EXPECT_FALSE(fs::exists(dir_ / itr(12, 1))) << "renamed without the lock";
  held.UnlockAndRemove();
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(names(), std::set<std::string>{itr(12, 1)});
}

// When the wait runs out the writer says so and goes on: no blob is lost. Another holds the
// lock for real; the wait's ten seconds pass at once.
TEST_F(SharedDirectory, AWriterWhoseLockWaitRunsOutGoesOnWithoutIt) {
  put(itr(10, 1));
  CKaFileLock other;
  ASSERT_FALSE(
      other.Lock((dir_ / srm_detail::kDumpDirectoryLockName).c_str(), 0, true).IsErrorSet());
  SteppedClock::install(SteppedClock::kSleepsPass);
  EXPECT_TRUE(iterationFile().dumpXMLBlob(L"<a/>"));
  srmos::resetOverrides();
  other.UnlockAndRemove();
  std::set<std::string> left = names();
  left.erase(srm_detail::kDumpDirectoryLockName);  // its holder, were there one, removes it
  EXPECT_EQ(left, std::set<std::string>{itr(12, 1)});
  EXPECT_TRUE(loggedFailure("dumpXMLBlob",
                            "Lock file [" + (dir_ / srm_detail::kDumpDirectoryLockName).string() +
                                "] still held by another after 10 seconds. Going on without "
                                "the lock",
                            ETIMEDOUT));
}

// ---- What other users plant in a shared directory ------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs what in a child as user 65534 and answers whether it succeeded.
bool asNobody(const std::function<bool()>& what) {
  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && what() ? 0 : 1);
  int status = 0;
  return waitForChild(child, std::chrono::seconds(20), &status) && exitedCleanly(status);
}

class SharedWithOthers : public DumpDirTest {
 protected:
  // The directory, like /tmp, lets every user make entries in it.
  void openToEveryone() const {
    fs::permissions(home_, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  }
  static ::testing::AssertionResult saidOnce(const std::string& operation,
                                             const std::string& text) {
    std::size_t times = 0;
    for (const std::string& line : linesOf(operation)) times += line == "-1 " + text;
    if (times == 1) return ::testing::AssertionSuccess();
    return missingLine(operation,
                       "single -1 line \"" + text + "\" (" + std::to_string(times) + " of them)");
  }
};

// A link or any other entry at the lock file's name (planted by another user, left by a mistake)
// is replaced by a lock file once, and every later write takes the lock as usual; the link's
// target is never touched.
TEST_F(SharedWithOthers, AnEntryAtTheLockFilesNameIsReplacedByALockFile) {
  const fs::path lock = dir_ / srm_detail::kDumpDirectoryLockName;
  const std::string victim = (home_ / "victim").string();
  const struct {
    const char* what;
    bool needsRoot;
    std::function<bool()> plant;
    const char* said;
  } kCases[] = {
      {"a symbolic link planted by another user", true,
       [&] { return asNobody([&] { return symlink(victim.c_str(), lock.c_str()) == 0; }); },
       "a symbolic link"},
      {"a FIFO", false, [&] { return mkfifo(lock.c_str(), 0600) == 0; }, "not a regular file"},
      {"an empty directory", false, [&] { return mkdir(lock.c_str(), 0700) == 0; }, "a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can become another user
    emptyDirectory();
    std::ofstream(victim) << "the victim";
    openToEveryone();
    ASSERT_TRUE(c.plant());
    restartCapture();
    ASSERT_TRUE(iterationFile(500, 1).dumpXMLBlob(L"<a/>"));
    EXPECT_TRUE(saidOnce("dumpXMLBlob", "Lock file [" + lock.string() + "] was " + c.said +
                                            ". Replaced by a lock file"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock))) << "held and removed like any lock file";
    restartCapture();
    ASSERT_TRUE(iterationFile(500, 2).dumpXMLBlob(L"<b/>"));
    for (const std::string& line : linesOf("dumpXMLBlob")) {
      EXPECT_NE(line.rfind("-1 ", 0), 0u) << line;
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim");
  }
}

std::string g_lockPath;
std::atomic<int> g_lookedAt{0};
// Stops the process before it looks at the lock file's path a second time: the first look is
// the one that takes the lock, the second the holder's own before its rename.
int stopAtTheSecondLookAtTheLockFile(const char* path, struct stat* out) {
  if (g_lockPath == path && ++g_lookedAt == 2) raise(SIGSTOP);
  return ::stat(path, out);
}

// The lock file is removed while its holder holds it (a clean-up of the directory), and another
// takes a new one: the first holder finds out before its rename and waits for the lock again.
TEST_F(SharedWithOthers, AHolderWhoseLockFileWasRemovedTakesTheLockAgainBeforeItsRename) {
  const std::string lock = (dir_ / srm_detail::kDumpDirectoryLockName).string();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    g_lockPath = lock;
    srmos::overrides().stat = stopAtTheSecondLookAtTheLockFile;
    restartCapture();
    const bool written = iterationFile(300, 1).dumpXMLBlob(L"<a/>");
    _exit(written && logged("dumpXMLBlob", -1,
                            "Lock file [" + lock +
                                "] was removed or replaced while held. Taking it again")
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  fs::remove(lock);
  CKaFileLock other;
  ASSERT_FALSE(other.Lock(lock.c_str(), 0, true).IsErrorSet());
  kill(child, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir_ / itr(300, 1))) << "renamed while another held the lock";
  other.UnlockAndRemove();
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(20), &status));
  EXPECT_TRUE(exitedCleanly(status)) << "the holder did not say it took the lock again";
  EXPECT_TRUE(fs::exists(dir_ / itr(300, 1)));
}

// Another user plants symbolic links at every name a writer's temporary could have had before
// its names carried random bits, and a hard link of a file of its own at a temporary's name. The
// write succeeds without writing through any of them, and its prune removes them all: the
// links, never what they name.
TEST_F(SharedWithOthers, LinksPlantedAtTemporaryNamesAreNeverWrittenThroughAndArePruned) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can become another user";
  openToEveryone();
  const std::string victim = (home_ / "victim").string();
  std::ofstream(victim) << "the victim";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    close(go[1]);
    char byte = 0;
    (void)!read(go[0], &byte, 1);
    if (!iterationFile(400, 1).dumpXMLBlob(L"<blob/>")) _exit(1);
    // Its own prune, once the blob is in place, removes the links.
    const std::string dir = dir_.string() + "/";
    const std::string prefix =
        "." + itr(400, 1) + "." + std::to_string(getpid()) + "." + std::to_string(getpid()) + ".";
    _exit(logged("pruneDumpXMLBlob", 2,
                 "Link [" + dir + "." + itr(400, 1) +
                     ".1.2.3.tmp] named as a temporary file is Deleted") &&
                  logged("pruneDumpXMLBlob", 2,
                         "Entry [" + dir + prefix +
                             "0.tmp] named as a temporary file is not a file and is Deleted")
              ? 0
              : 2);
  }
  close(go[0]);
  const std::string prefix =
      "." + itr(400, 1) + "." + std::to_string(writer) + "." + std::to_string(writer) + ".";
  const fs::path notes = dir_ / "notes";
  const fs::path linked = dir_ / ("." + itr(400, 1) + ".1.2.3.tmp");
  ASSERT_TRUE(asNobody([&] {
    for (int count = 0; count < 1000; ++count) {
      const std::string name = (dir_ / (prefix + std::to_string(count) + ".tmp")).string();
      if (symlink(victim.c_str(), name.c_str()) != 0) return false;
    }
    std::ofstream(notes) << "nobody's notes";
    return link(notes.c_str(), linked.c_str()) == 0;
  }));
  close(go[1]);
  int status = 0;
  ASSERT_TRUE(waitForChild(writer, std::chrono::seconds(20), &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the planted links made the write fail";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the writer's prune did not say what it removed";
  EXPECT_EQ(contentOf(itr(400, 1)), "<blob/>");
  std::set<std::string> left = names();
  left.erase(srm_detail::kDumpDirectoryLockName);
  EXPECT_EQ(left, (std::set<std::string>{itr(400, 1), "notes"}));
  EXPECT_EQ(contentOf("notes"), "nobody's notes");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim");
}

}  // namespace
