// The log writer under faults: short and failed writes, pipes, a full file system, rotation,
// many threads and processes at once, a kill, and many changes of the home.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "log_child.h"
#include "log_files.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/child_process.h"
#include "support/stepped_clock.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// What follows the file's last line break: a torn fragment, or nothing. The lines of these
// tests are shorter than 64 kB, so the file's last 64 kB hold it.
std::string afterTheLastLineBreak(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  const std::streamoff start = std::max<std::streamoff>(0, size - 65536);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  const auto lastBreak = tail.rfind('\n');
  return lastBreak == std::string::npos ? tail : tail.substr(lastBreak + 1);
}

void logText(const std::string& text) { EvDebug().DebugLvl("f()", -1, "%s", text.c_str()); }

// --- Faults of the log's own descriptor, at its system calls ---------------------------------

// What the log's overridden writes do: each takes at most `limit` bytes and really writes them,
// and the ones from number `failFrom` (counted from 1) to `failTo` fail with `error`. A write of
// no bytes (the look for another process's write under way) is not counted.
struct WritePlan {
  std::size_t limit = SIZE_MAX;
  int failFrom = 0;
  int failTo = 0;
  int error = ENOSPC;
};
WritePlan g_plan;
std::string g_plannedLog;  // the path of the log whose descriptor the overrides act on
std::atomic<int> g_writes{0};
std::vector<std::size_t> g_writeSizes;

ssize_t plannedWritev(int fd, const iovec* pieces, int count) {
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  if (size == 0 || !isOpenOn(fd, g_plannedLog)) return ::writev(fd, pieces, count);
  const int number = ++g_writes;
  g_writeSizes.push_back(size);
  if (number >= g_plan.failFrom && number <= g_plan.failTo) {
    errno = g_plan.error;
    return -1;
  }
  std::string data;
  for (int i = 0; i < count && data.size() < g_plan.limit; ++i) {
    data.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  }
  if (data.size() > g_plan.limit) data.resize(g_plan.limit);
  return ::write(fd, data.data(), data.size());
}
ssize_t plannedWrite(int fd, const void* data, std::size_t size) {
  const iovec piece{const_cast<void*>(data), size};
  return plannedWritev(fd, &piece, 1);
}

// The log's descriptor described as a FIFO, and its waits for room answered at once: ready, or
// run out.
int describedAsAPipe(int fd, struct stat* out) {
  const int answer = ::fstat(fd, out);
  if (answer == 0 && isOpenOn(fd, g_plannedLog)) out->st_mode = (out->st_mode & ~S_IFMT) | S_IFIFO;
  return answer;
}
int readyForMore(pollfd* entries, nfds_t count, int timeoutMs) {
  if (count != 1 || !isOpenOn(entries[0].fd, g_plannedLog))
    return ::poll(entries, count, timeoutMs);
  entries[0].revents = POLLOUT;
  return 1;
}
int neverReady(pollfd* entries, nfds_t count, int timeoutMs) {
  if (count != 1 || !isOpenOn(entries[0].fd, g_plannedLog))
    return ::poll(entries, count, timeoutMs);
  return 0;
}

class LogWriter : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(1);
  }
  void TearDown() override {
    srmos::resetOverrides();
    srmhost::admin::clearConfigValues();
    srmhost::admin::clearDebugLevel();
    TempHomeTest::TearDown();
  }

  // The log's writes from now on follow plan (its one-piece writes and its writevs alike).
  void planWrites(const WritePlan& plan) const {
    g_plannedLog = logPath().string();
    g_plan = plan;
    g_writes = 0;
    g_writeSizes.clear();
    srmos::overrides().write = plannedWrite;
    srmos::overrides().writev = plannedWritev;
  }
  // The log, opened again, is a pipe whose waits for room poll answers at once.
  void openTheLogAsAPipe(int (*poll)(pollfd*, nfds_t, int)) const {
    g_plannedLog = logPath().string();
    srmos::overrides().fstat = describedAsAPipe;
    srmos::overrides().poll = poll;
    srmhost::admin::setHome(home_.string());
  }
};

// --- Torn lines ----------------------------------------------------------------------------

TEST_F(LogWriter, ATornLineIsAlwaysFollowedByALineBreak) {
  const struct {
    const char* name;
    WritePlan plan;  // for the write of "second" and what follows it
    int reason;      // that the notice of the dropped line gives
  } kCases[] = {
      // The file takes part of the line, then the break at once; a short write says no more.
      {"short write", {20, 0, 0, ENOSPC}, EIO},
      // The file takes part of the line, then nothing: the next write starts with the break.
      {"short write, then full", {SIZE_MAX, 0, 0, ENOSPC}, ENOSPC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logPath());
    srmhost::admin::setHome(home_.string());
    logText("first");
    WritePlan plan = c.plan;
    if (plan.limit == SIZE_MAX) plan = WritePlan{20, 2, 2, ENOSPC};
    planWrites(plan);
    testing::internal::CaptureStderr();
    logText("second, which the file takes only in part");
    srmos::resetOverrides();
    logText("third");
    const std::string err = testing::internal::GetCapturedStderr();
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 4u) << readAll(logPath());
    EXPECT_TRUE(isWholeLine(lines[0], "f(): first"));
    EXPECT_EQ(lines[1].size(), 20u) << "the torn part alone: " << lines[1];
    EXPECT_TRUE(isDroppedNotice(lines[2], 1, c.reason));
    EXPECT_TRUE(isWholeLine(lines[3], "f(): third")) << lines[3];
    EXPECT_NE(err.find("cannot write the debug log"), std::string::npos) << err;
  }
}

// Another process that met the same full disk may have torn a line: after a failure of its
// own, the writer looks at the end of the file and starts on a new line if need be.
TEST_F(LogWriter, AfterAFailureALineTornByAnotherProcessIsEnded) {
  logText("first");
  planWrites({SIZE_MAX, 1, 1, ENOSPC});
  testing::internal::CaptureStderr();
  logText("dropped");
  testing::internal::GetCapturedStderr();
  srmos::resetOverrides();
  std::ofstream(logPath(), std::ios::app) << "torn by another";
  logText("after");
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 4u) << readAll(logPath());
  EXPECT_EQ(lines[1], "torn by another");
  EXPECT_TRUE(isDroppedNotice(lines[2], 1, ENOSPC));
  EXPECT_TRUE(isWholeLine(lines[3], "f(): after")) << lines[3];

  // A failure that left the file ending on a whole line adds no empty one.
  planWrites({SIZE_MAX, 1, 1, ENOSPC});
  testing::internal::CaptureStderr();
  logText("dropped too");
  testing::internal::GetCapturedStderr();
  srmos::resetOverrides();
  logText("last");
  const auto after = readLines(logPath());
  ASSERT_EQ(after.size(), 6u) << readAll(logPath());
  EXPECT_TRUE(isDroppedNotice(after[4], 1, ENOSPC));
  EXPECT_TRUE(isWholeLine(after[5], "f(): last"));
}

// A writer that writes alone skips the look at the end for a few microseconds after one, timed by
// the wall clock of its lines: a clock set back makes the look due at once, so that a fragment
// that another writer left meanwhile is ended before the next line.
std::atomic<std::int64_t> g_wallClockShift{0};  // seconds added to the wall clock

int shiftedClock(clockid_t clock, timespec* out) {
  const int answer = ::clock_gettime(clock, out);
  if (clock == CLOCK_REALTIME) out->tv_sec += g_wallClockShift.load();
  return answer;
}

TEST_F(LogWriter, AWallClockSetBackMakesTheLookAtTheEndDue) {
  g_wallClockShift = 0;
  srmos::overrides().clock_gettime = shiftedClock;
  logText("first");
  logText("second");  // looked at the end just before, and left it on its line break
  std::ofstream(logPath(), std::ios::app) << "torn by another";
  g_wallClockShift = -3600;
  logText("after");
  srmos::resetOverrides();
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 4u) << readAll(logPath());
  EXPECT_EQ(lines[2], "torn by another");
  EXPECT_TRUE(isWholeLine(lines[3], "f(): after")) << lines[3];
}

// A pipe that takes a little at a time still gets every line whole.
TEST_F(LogWriter, APipeThatTakesLittleAtATimeGetsWholeLines) {
  logText("opens the log");
  openTheLogAsAPipe(readyForMore);
  planWrites({1000, 0, 0, 0});
  const std::string big(70000, 'b');
  logText("short");
  logText(big);
  logText("after the long one");
  srmos::resetOverrides();
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(isWholeLine(lines[1], "f(): short"));
  EXPECT_TRUE(isWholeLine(lines[2], "f(): " + big));
  EXPECT_TRUE(isWholeLine(lines[3], "f(): after the long one"));
  EXPECT_GE(g_writeSizes.size(), 70u) << "the long line went in many writes";
}

// A pipe that stops taking data: the torn line's break waits for the next write.
TEST_F(LogWriter, APipeThatStallsEndsTheTornLineWithTheNextWrite) {
  logText("opens the log");
  openTheLogAsAPipe(neverReady);
  planWrites({10, 2, 99, EAGAIN});  // 10 bytes of the line, then nothing
  testing::internal::CaptureStderr();
  logText("torn when the pipe stalls");
  const std::string err = testing::internal::GetCapturedStderr();
  planWrites({});
  logText("after");
  srmos::resetOverrides();
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 4u) << readAll(logPath());
  EXPECT_EQ(lines[1].size(), 10u);
  EXPECT_TRUE(isDroppedNotice(lines[2], 1, ETIMEDOUT));
  EXPECT_TRUE(isWholeLine(lines[3], "f(): after"));
  EXPECT_NE(err.find(std::strerror(ETIMEDOUT)), std::string::npos) << err;
}

// A real FIFO as the log: a line longer than the pipe holds arrives whole with its break, and
// a reader that goes away costs the lines, not the process (no SIGPIPE).
TEST_F(LogWriter, AFifoGetsEveryLineWholeAndOutlivesItsReader) {
  const fs::path fifo = logPath();
  fs::create_directories(fifo.parent_path());
  if (std::system(("mkfifo '" + fifo.string() + "'").c_str()) != 0) {
    GTEST_SKIP() << "no FIFO can be made here";
  }
  auto reader = std::make_unique<std::fstream>(fifo, std::ios::in | std::ios::out);
  ASSERT_TRUE(reader->is_open());
  std::vector<std::string> received;
  std::thread reading([&] {
    for (std::string line; received.size() < 3 && std::getline(*reader, line);) {
      received.push_back(line);
    }
  });
  const std::string big(200000, 'p');
  logText("before");
  logText(big);
  logText("after");
  reading.join();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_TRUE(isWholeLine(received[0], "f(): before"));
  EXPECT_TRUE(isWholeLine(received[1], "f(): " + big)) << received[1].size();
  EXPECT_TRUE(isWholeLine(received[2], "f(): after"));

  reader.reset();
  testing::internal::CaptureStderr();
  logText("nobody reads this");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::strerror(EPIPE)), std::string::npos) << err;
}

// A small file system that fills up, then has room again: every line in the file is whole but
// the one torn when it filled, which ends with its own line break, and the first write after
// the room came back starts with a line that says how many lines were lost, and why.
TEST_F(LogWriter, AFullFileSystemLeavesWholeLinesAndSaysHowManyWereLost) {
  const fs::path mount = home_ / "log";
  fs::create_directories(mount);
  if (std::system(
          ("mount -t tmpfs -o size=64k tmpfs '" + mount.string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  }
  // The log is closed first, so that the file system is not busy.
  struct Unmount {
    fs::path home, mount;
    ~Unmount() {
      srmhost::admin::setHome(home.string());
      if (std::system(("umount '" + mount.string() + "'").c_str()) != 0) ADD_FAILURE() << "umount";
    }
  } unmount{home_, mount};
  {
    std::ofstream filler(mount / "filler", std::ios::binary);
    filler << std::string(32 * 1024, 'f');
  }
  std::vector<std::string> texts;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 400; ++i) {
    texts.push_back("line " + std::to_string(i) + " " + std::string(100 + i % 50, 'x'));
    logText(texts.back());
  }
  fs::remove(mount / "filler");
  for (int i = 0; i < 5; ++i) {
    texts.push_back("after the space came back " + std::to_string(i));
    logText(texts.back());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const auto lines = readLines(logPath());

  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  std::size_t torn = 0;
  std::size_t whole = 0;
  std::vector<std::size_t> notices;  // where they are
  std::size_t next = 0;              // the first text that may still come
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    bool found = false;
    for (std::size_t i = next; i < texts.size() && !found; ++i) {
      if (isWholeLine(line, "f(): " + texts[i])) found = true, next = i + 1;
    }
    if (found) {
      ++whole;
    } else if (droppedIn(line) > 0) {
      notices.push_back(at);
    } else {
      ++torn;
      EXPECT_EQ(line.find(" lvl=", line.find(" lvl=") + 1), std::string::npos)
          << "two lines joined: " << line;
    }
  }
  EXPECT_LE(torn, 1u);
  ASSERT_EQ(notices.size(), 1u) << readAll(logPath());
  EXPECT_TRUE(isDroppedNotice(lines[notices[0]], texts.size() - whole, ENOSPC))
      << "every line that is not whole in the file is counted";
  EXPECT_EQ(notices[0], lines.size() - 6) << "just before the first line after the space came back";
  ASSERT_GE(lines.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(isWholeLine(lines[lines.size() - 5 + i], "f(): " + texts[texts.size() - 5 + i]));
  }
}

// --- Rotation ------------------------------------------------------------------------------

class LogRotation : public LogWriter {
 protected:
  void SetUp() override {
    LogWriter::SetUp();
    SteppedClock::install();
  }
  // Past the once-a-second look at the path.
  static void aSecondLater() { SteppedClock::aSecondLater(); }
  fs::path numbered(int n) const { return logPath().string() + "." + std::to_string(n); }
};

TEST_F(LogRotation, FollowsARenameWithinASecondLosingNothing) {
  logText("a1");
  fs::rename(logPath(), home_ / "log" / "moved.log");
  logText("a2");  // within the second: still in the renamed file
  aSecondLater();
  logText("a3");
  const auto moved = readLines(home_ / "log" / "moved.log");
  const auto current = readLines(logPath());
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_TRUE(isWholeLine(moved[1], "f(): a2"));
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(isWholeLine(current[0], "f(): a3"));
}

TEST_F(LogRotation, MakesTheLogAgainWithinASecondOfItsDeletion) {
  logText("b1");
  fs::remove(logPath());
  logText("b2");
  aSecondLater();
  logText("b3");
  const auto current = readLines(logPath());
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(isWholeLine(current[0], "f(): b3"));
}

// Lines of about a kilobyte until the log is past 1 MiB.
void fillPastOneMB(const std::string& tag) {
  for (int i = 0; i < 1100; ++i) logText(tag + " " + std::to_string(i) + std::string(1000, 'r'));
}

// The size is looked at whenever the process has written a 64th of the maximum since the last
// look, not only once a second (the clock stands still here): every old log holds little more
// than the maximum, and together with the log they hold the last lines in order.
TEST_F(LogRotation, RotatesBySizeKeepingTheConfiguredNumberOfOldLogs) {
  srmhost::admin::setConfigValue("Log", "MaxSizeMB", "1");
  srmhost::admin::setConfigValue("Log", "Keep", "2");
  constexpr int kLines = 3300;  // about 3.4 MiB: three rotations
  for (int i = 0; i < kLines; ++i)
    logText("line " + std::to_string(i) + " " + std::string(1000, 'r'));
  EXPECT_TRUE(fs::exists(home_ / "log" / "srm.log.lock"));
  EXPECT_FALSE(fs::exists(numbered(3)));
  constexpr std::uintmax_t kMax = 1024 * 1024;
  int next = -1;  // the number of the line that comes next
  for (const fs::path& file : {numbered(2), numbered(1), logPath()}) {
    SCOPED_TRACE(file.string());
    if (file != logPath()) {
      EXPECT_GE(fs::file_size(file), kMax);
      EXPECT_LE(fs::file_size(file), kMax + kMax / 64 + 1100);
    }
    for (const auto& line : readLines(file)) {
      const auto at = line.find("f(): line ");
      ASSERT_NE(at, std::string::npos) << line;
      const int number = std::atoi(line.c_str() + at + 10);
      if (next < 0) next = number;
      ASSERT_EQ(number, next) << "in order, none lost";
      ++next;
    }
  }
  EXPECT_GT(readLines(numbered(2)).size(), 0u);
  EXPECT_EQ(next, kLines);
  EXPECT_GT(kLines - next + static_cast<int>(readLines(numbered(2)).size()), 0);
}

TEST_F(LogRotation, MaxSizeZeroTurnsRotationOffAndKeepZeroKeepsNoCopy) {
  const struct {
    const char* maxSizeMB;
    const char* keep;
    bool rotated;
    bool copyKept;
  } kCases[] = {{"0", "5", false, false}, {"1", "0", true, false}, {"1", "1", true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "MaxSizeMB " << c.maxSizeMB << " Keep " << c.keep);
    fs::remove_all(home_ / "log");
    srmhost::admin::setHome(home_.string());
    srmhost::admin::setConfigValue("Log", "MaxSizeMB", c.maxSizeMB);
    srmhost::admin::setConfigValue("Log", "Keep", c.keep);
    fillPastOneMB("x");
    logText("after");
    EXPECT_EQ(readLines(logPath()).size() < 1101u, c.rotated);
    EXPECT_EQ(fs::exists(numbered(1)), c.copyKept);
  }
}

TEST_F(LogRotation, ARotationNumberThatIsNotANumberIsSaidOnceAndTheDefaultUsed) {
  writeConfig("[Log]\nMaxSizeMB = 1 MB\n");
  testing::internal::CaptureStderr();  // the size is looked at when the log opens
  fillPastOneMB("y");
  aSecondLater();
  logText("after");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "srmhost: " + (home_ / "host.conf").string() +
                     " line 2: [Log] MaxSizeMB = '1 MB' is not a number from 0 to 4294967295; "
                     "using 50 instead\n");
  EXPECT_FALSE(fs::exists(numbered(1)));
  // The debug log has it too, once, among the lines the writer wrote.
  std::size_t inLog = 0;
  for (const auto& line : readLines(logPath())) {
    if (isWholeLine(line, "srmhost: " + err.substr(9, err.size() - 10))) ++inLog;
  }
  EXPECT_EQ(inLog, 1u);
}

// A log folder deleted while the process writes: its lines go to the deleted file until the
// next look at the path, and that look says how many went there. A rename says nothing: the
// lines are in the renamed file.
TEST_F(LogRotation, SaysHowManyLinesWentToADeletedLog) {
  logText("opens the log");
  fs::remove_all(home_ / "log");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 25; ++i) logText("into the deleted file " + std::to_string(i));
  aSecondLater();
  logText("in the new file");
  logText("in the new file too");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "srmhost: the debug log " + logPath().string() +
                     " was deleted while open; the 26 lines written since the last look at it, "
                     "at most a second before, went to the deleted file\n");
  const auto current = readLines(logPath());
  ASSERT_EQ(current.size(), 2u);
  EXPECT_TRUE(isWholeLine(current[0], "f(): in the new file"));

  fs::rename(logPath(), home_ / "log" / "moved.log");
  testing::internal::CaptureStderr();
  logText("into the renamed file");
  aSecondLater();
  logText("in a new file again");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readLines(home_ / "log" / "moved.log").size(), 3u);
}

// Processes that live less than a second rotate too: the size is looked at when the log opens.
// 40 processes write about 200 kB each, one after another, at MaxSizeMB = 1.
TEST_F(LogWriter, ShortLivedProcessesRotateToo) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 50\n");
  const std::string script = "for i in $(seq 40); do '" + std::string(SRM_LOG_CHILD) + "' '" +
                             home_.string() + "' write s$i 1 1000 0 || exit 1; done";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_LT(fs::file_size(logPath()), 2u * 1024 * 1024);
  std::size_t lines = 0;
  for (const auto& entry : fs::directory_iterator(home_ / "log")) {
    if (entry.path().filename() == "srm.log.lock") continue;
    for (const auto& line : readLines(entry.path())) {
      logchild::Line read;
      ASSERT_TRUE(logchild::parse(line, &read)) << entry.path() << ": " << line;
      ++lines;
    }
  }
  EXPECT_EQ(lines, 40u * 1000) << "every line is kept";
  EXPECT_TRUE(fs::exists(logPath().string() + ".3")) << "rotated several times";
}

// Two processes of four threads write 1.5 MB each over three seconds while the log rotates at
// every megabyte; every line is kept whole, once, and each thread's lines are in order from the
// oldest file to the newest.
TEST_F(LogWriter, TwoProcessesWritingWhileItRotatesLoseNothing) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 50\n");
  const std::string child = std::string(SRM_LOG_CHILD) + " '" + home_.string() + "' write ";
  const int kThreads = 4;
  const int kLines = 3000;
  ASSERT_EQ(std::system((child + "p 4 3000 3 & " + child + "q 4 3000 3 & wait").c_str()), 0);

  std::vector<fs::path> files;  // oldest first
  for (int n = 50; n >= 1; --n) {
    if (fs::exists(logPath().string() + "." + std::to_string(n))) {
      files.push_back(logPath().string() + "." + std::to_string(n));
    }
  }
  files.push_back(logPath());
  EXPECT_GE(files.size(), 3u) << "the log was rotated at least twice";
  std::map<std::pair<std::string, int>, int> nextSeq;
  for (const auto& file : files) {
    for (const auto& line : readLines(file)) {
      logchild::Line read;
      ASSERT_TRUE(logchild::parse(line, &read)) << file << ": " << line;
      int& next = nextSeq[{read.tag, read.thread}];
      ASSERT_EQ(read.seq, next) << "out of order or lost: " << line;
      ++next;
    }
  }
  ASSERT_EQ(nextSeq.size(), 2u * kThreads);
  for (const auto& [writer, next] : nextSeq) EXPECT_EQ(next, kLines) << writer.first;
}

// Starts log_child with these arguments after the home. With withoutForkHandlers it is forked
// without the process's fork handlers, so that an override inside a write of the log may start
// it (the handlers would wait for that write).
pid_t startLogChild(const fs::path& home, std::vector<std::string> arguments,
                    bool withoutForkHandlers = false) {
  arguments.insert(arguments.begin(), {SRM_LOG_CHILD, home.string()});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = withoutForkHandlers ? _Fork() : fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Two processes find the log past its size at once: the one that gets the lock second finds
// the log rotated already and follows, so the log is rotated once. The other process rotates
// here just before this one takes the lock.
fs::path g_rotatingHome;
int rotateInAnotherProcessFirst(int fd, int operation) {
  srmos::overrides().flock = nullptr;
  const pid_t other = startLogChild(g_rotatingHome, {"write", "other", "1", "1", "0"}, true);
  int status = 0;
  if (other < 0 || waitpid(other, &status, 0) != other || !exitedCleanly(status)) {
    errno = ECHILD;
    return -1;
  }
  return ::flock(fd, operation);
}

TEST_F(LogRotation, TwoProcessesDueToRotateAtOnceRotateOnce) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 3\n");
  fs::create_directories(logPath().parent_path());
  std::ofstream(logPath()) << std::string(1024 * 1024, 'a') << "\n";
  std::ofstream(numbered(1)) << "older\n";
  g_rotatingHome = home_;
  srmos::overrides().flock = rotateInAnotherProcessFirst;
  srmhost::admin::setHome(home_.string());  // the log opens again, past its size
  logText("this process's line");
  EXPECT_EQ(srmos::overrides().flock.load(), nullptr) << "the other process ran";
  EXPECT_EQ(fs::file_size(numbered(1)), 1024u * 1024 + 1);
  EXPECT_EQ(readAll(numbered(2)), "older\n");
  EXPECT_FALSE(fs::exists(numbered(3)));
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 2u);
  logchild::Line other;
  EXPECT_TRUE(logchild::parse(lines[0], &other)) << lines[0];
  EXPECT_TRUE(isWholeLine(lines[1], "f(): this process's line"));
}

// A log of exactly MaxSizeMB is full: it rotates before the next line.
TEST_F(LogRotation, ALogOfExactlyItsMaximumRotatesBeforeTheNextLine) {
  srmhost::admin::setConfigValue("Log", "MaxSizeMB", "1");
  fs::create_directories(logPath().parent_path());
  std::ofstream(logPath()) << std::string(1024 * 1024 - 1, 'a') << "\n";
  srmhost::admin::setHome(home_.string());
  logText("next");
  EXPECT_EQ(fs::file_size(numbered(1)), 1024u * 1024);
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(isWholeLine(lines[0], "f(): next"));
}

// Eight threads write 10 MB in less time than a second at MaxSizeMB = 1: the size is looked at
// after every 64th of the maximum written, so every old log holds little more than 1 MiB, and
// every thread's lines are there, in order from the oldest file to the newest.
TEST_F(LogWriter, EightThreadsRotateTheLogAtItsSize) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 50\n");
  constexpr int kThreads = 8;
  constexpr int kLines = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      EvDebug ev;
      for (int seq = 0; seq < kLines; ++seq) {
        ev.DebugLvl(logchild::kFunction, 1, "%s", logchild::text("eight", t, seq).c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<fs::path> files;  // oldest first
  for (int n = 50; n >= 1; --n) {
    const fs::path old = logPath().string() + "." + std::to_string(n);
    if (!fs::exists(old)) continue;
    files.push_back(old);
    EXPECT_LE(fs::file_size(old), 1024u * 1024 * 5 / 4) << old;
  }
  EXPECT_GE(files.size(), 5u) << "rotated about once per megabyte";
  files.push_back(logPath());
  std::map<int, int> nextSeq;
  for (const auto& file : files) {
    for (const auto& line : readLines(file)) {
      logchild::Line read;
      ASSERT_TRUE(logchild::parse(line, &read)) << file << ": " << line;
      ASSERT_EQ(read.seq, nextSeq[read.thread]++) << line;
    }
  }
  ASSERT_EQ(nextSeq.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [thread, next] : nextSeq) EXPECT_EQ(next, kLines) << thread;
}

// A writer that has the log open ends the fragment that a writer killed in the middle of a
// line left, before its own next line. A process that writes lines of 256 KiB, each taking
// many pages of the file, from four threads, is killed 30 times while another writes a line every
// half millisecond: no line of the steady writer continues a fragment. A fragment's line break may
// come after a write under way that another process had begun, as an empty line.
TEST_F(LogWriter, ASteadyWriterEndsTheFragmentsOfKilledWritersBeforeItsNextLine) {
  writeConfig("[Log]\nMaxSizeMB = 0\n");  // one file to read
  const fs::path stop = home_ / "stop";
  const pid_t steady = startLogChild(home_, {"steady", "steady", "500", stop.string()});
  ASSERT_GT(steady, 0);
  const auto logSize = [this] {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(logPath(), error);
    return error ? 0 : size;
  };
  constexpr int kKills = 30;
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t huge = startLogChild(home_, {"write", "huge", "4", "100000", "0"});
    ASSERT_GT(huge, 0);
    // Killed in the middle of a write as far as can be seen: once the log grew by more than a
    // page between two looks (the process may take long to start, under a sanitizer say).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::uintmax_t seen = logSize(); std::chrono::steady_clock::now() < deadline;) {
      const std::uintmax_t size = logSize();
      if (size > seen + 4096) break;
      seen = size;
    }
    ::kill(huge, SIGKILL);
    waitpid(huge, nullptr, 0);
  }
  std::ofstream(stop).flush();
  int status = 0;
  ASSERT_TRUE(waitForChild(steady, std::chrono::seconds(20), &status));
  EXPECT_TRUE(exitedCleanly(status));

  int steadyNext = 0;
  int fragments = 0;
  int endedBySteady = 0;  // fragments that a steady line follows
  int empty = 0;
  bool afterAFragment = false;
  for (const auto& line : readLines(logPath())) {
    logchild::Line read;
    if (logchild::parse(line, &read)) {
      if (read.tag == "steady") {
        EXPECT_EQ(read.seq, steadyNext++) << "in order, none lost";
        endedBySteady += afterAFragment;
      }
      afterAFragment = false;
      continue;
    }
    if (line.empty()) {
      ++empty;
      continue;
    }
    // A fragment stands alone: a part of one huge line, with nothing after it.
    ++fragments;
    afterAFragment = true;
    EXPECT_EQ(line.find("child=steady"), std::string::npos)
        << "a steady line joined to fragment " << fragments << ": ..."
        << line.substr(line.size() - 300);
    EXPECT_EQ(line.find(" lvl=", line.find(" lvl=") + 1), std::string::npos)
        << "two lines joined in fragment " << fragments << ": ..."
        << line.substr(line.size() - 300);
  }
  EXPECT_GT(endedBySteady, 0) << "the steady writer wrote the next line after a fragment";
  RecordProperty("fragments", fragments);
  RecordProperty("endedBySteady", endedBySteady);
  RecordProperty("emptyLines", empty);
}

// --- Many threads, processes and homes -----------------------------------------------------

TEST_F(LogWriter, SixteenThreadsInEachOfTwoProcessesLeaveOnlyWholeLinesInOrder) {
  const std::string child = std::string(SRM_LOG_CHILD) + " '" + home_.string() + "' write ";
  const int kThreads = 16;
  const int kLines = 2000;
  ASSERT_EQ(std::system((child + "p 16 2000 0 & " + child + "q 16 2000 0 & wait").c_str()), 0);
  std::map<std::pair<std::string, int>, int> nextSeq;
  for (const auto& line : logLines()) {
    logchild::Line read;
    ASSERT_TRUE(logchild::parse(line, &read)) << line;
    int& next = nextSeq[{read.tag, read.thread}];
    ASSERT_EQ(read.seq, next) << line;
    ++next;
  }
  ASSERT_EQ(nextSeq.size(), 2u * kThreads);
  for (const auto& [writer, next] : nextSeq) EXPECT_EQ(next, kLines) << writer.first;
}

// No line is held back in the process: the one whose call returned just before a kill is in
// the file. A kill in the middle of a write leaves a torn last fragment (the kernel stops the
// write at a page boundary), which the next process to open the log ends with a line break:
// every line is whole but those fragments, and each stands alone. Processes whose four
// threads write lines of up to 12 kB are killed until three have torn one, or 20 times; then
// an ordinary process writes.
TEST_F(LogWriter, ALineIsInTheFileAsSoonAsItsCallReturns) {
  writeConfig("[Log]\nMaxSizeMB = 0\n");  // one file to read
  const std::string child = std::string(SRM_LOG_CHILD) + " '" + home_.string() + "' ";
  std::vector<std::string> fragments;  // in the order the kills left them
  int kills = 0;
  for (; kills < 20 && fragments.size() < 3; ++kills) {
    EXPECT_NE(std::system((child + "kill 4 long").c_str()), 0) << "the child was killed";
    if (std::string torn = afterTheLastLineBreak(logPath()); !torn.empty()) {
      fragments.push_back(std::move(torn));
    }
  }
  ASSERT_EQ(std::system((child + "write after 2 50 0").c_str()), 0);

  int lastLines = 0;
  std::size_t fragmentsSeen = 0;
  std::map<int, int> afterLines;  // thread: lines of the ordinary process
  const auto lines = logLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    logchild::Line read;
    if (fragmentsSeen < fragments.size() && line == fragments[fragmentsSeen]) {
      // A fragment on a line of its own; one torn just before its line break reads as whole.
      ++fragmentsSeen;
    } else if (isWholeLine(line, "main(): the last line")) {
      ++lastLines;
    } else if (logchild::parse(line, &read)) {
      if (read.tag == "after") {
        EXPECT_EQ(read.seq, afterLines[read.thread]++) << line;
      }
    } else {
      ADD_FAILURE() << "line " << i << " is neither whole nor a fragment that a kill left (a "
                    << "fragment joined to a line?): " << line.substr(0, 300);
    }
  }
  EXPECT_EQ(lastLines, kills);
  EXPECT_EQ(fragmentsSeen, fragments.size());
  EXPECT_EQ(afterLines, (std::map<int, int>{{0, 50}, {1, 50}}));
}

// fork() while other threads log, read the configuration and the debug level and look
// applications up: the child finds the writer free and every lock of the host free, with what
// it guards whole, and logs at once. 200 forks while four threads work; every child logs a
// line and exits.
TEST_F(LogWriter, AChildOfForkLogsAtOnceWhileOtherThreadsLog) {
  writeConfig("[Log]\nMaxSizeMB = 0\nKeep = 3\nDebugLevel = 2\n");  // one file to read
  srmhost::admin::clearDebugLevel();  // from host.conf, unless SRM_DEBUG_LEVEL is set
  const int level = EvDebug().getDebugLevel();
  std::ofstream(home_ / "applications.conf") << "[7 33]\ntype = 605\n";
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, t] {
      for (int i = 0; !stop.load(); ++i) {
        logText("busy " + std::to_string(t) + " " + std::to_string(i) + std::string(i % 300, 'b'));
        srmhost::admin::configValue("Log", "Keep");
        srmhost::admin::application(7, 33);
        EvDebug().getDebugLevel();
      }
    });
  }
  constexpr int kForks = 200;
  int hung = -1;
  std::vector<int> failed;
  for (int i = 0; i < kForks && hung < 0; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      logText("child " + std::to_string(i));
      const bool read = srmhost::admin::configValue("Log", "Keep") == "3" &&
                        srmhost::admin::application(7, 33).has_value() &&
                        EvDebug().getDebugLevel() == level;
      _exit(read ? 0 : 3);
    }
    int status = 0;
    if (!waitForChild(pid, std::chrono::seconds(10), &status)) {
      hung = i;
    } else if (!exitedCleanly(status)) {
      failed.push_back(i);
    }
  }
  stop = true;
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(hung, -1) << "child " << hung << " did not end within 10 seconds";
  EXPECT_TRUE(failed.empty()) << failed.size() << " children could not read the configuration";
  std::set<int> logged;
  for (const auto& line : logLines()) {
    const auto at = line.find("f(): child ");
    if (at == std::string::npos) continue;
    const int i = std::atoi(line.c_str() + at + 11);
    EXPECT_TRUE(isWholeLine(line, "f(): child " + std::to_string(i))) << line;
    logged.insert(i);
  }
  EXPECT_EQ(logged.size(), static_cast<std::size_t>(kForks));
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(LogWriter, ChangingTheHomeLeavesNoDescriptorOpen) {
  const fs::path homes[] = {home_ / "a", home_ / "b", home_ / "c"};
  logText("opens the log");
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 10000; ++i) {
    srmhost::admin::setHome(homes[i % 3].string());
    if (i % 10 != 0) logText("line " + std::to_string(i));
  }
  EXPECT_LE(openDescriptors(), before + 1);
  EXPECT_EQ(readLines(homes[1] / "log" / "srm.log").size(), 3000u);
}

}  // namespace
