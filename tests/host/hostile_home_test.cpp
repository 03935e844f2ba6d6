// The debug log in a home that others can reach: symbolic links that another user plants below
// the home, a fallback home that another user made first, and a process stopped while it holds
// the rotation lock. Those with another user need root, to act as that user, and are skipped
// without it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "log_files.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/child_process.h"
#include "support/other_user.h"
#include "support/stepped_clock.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

void logText(const std::string& text) { EvDebug().DebugLvl("f()", -1, "%s", text.c_str()); }

// A root-owned folder outside the log that holds what another user must not reach: a file
// only root may read, and a folder that anyone may write to.
struct Outside {
  fs::path folder;
  fs::path secret() const { return folder / "secret"; }
  fs::path open() const { return folder / "open"; }
};

Outside makeOutside(const fs::path& at) {
  Outside outside{at};
  fs::create_directories(outside.open());
  fs::permissions(outside.open(), fs::perms::all);
  std::ofstream(outside.secret()) << "secret\n";
  fs::permissions(outside.secret(), fs::perms::owner_read | fs::perms::owner_write);
  return outside;
}

// Whether the secret is as it was and nothing appeared in the outside folder but what was there.
testing::AssertionResult untouched(const Outside& outside) {
  if (readAll(outside.secret()) != "secret\n") {
    return testing::AssertionFailure() << "the secret holds: " << readAll(outside.secret());
  }
  if ((fs::status(outside.secret()).permissions() & fs::perms::all) !=
      (fs::perms::owner_read | fs::perms::owner_write)) {
    return testing::AssertionFailure() << "the secret's mode changed";
  }
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(outside.folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "secret" && name != "open") made.push_back(name);
  }
  for (const auto& entry : fs::directory_iterator(outside.open())) {
    made.push_back("open/" + entry.path().filename().string());
  }
  if (made.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "made outside: " << made.front();
}

class HostileHome : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why;
    if (!nobodysIds(&uid, &gid, &why)) GTEST_SKIP() << why;
    // Other users may pass through the test's home; what they may write is set case by case.
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    srmhost::admin::setDebugLevel(1);
    SteppedClock::install();
  }
  void TearDown() override {
    srmos::resetOverrides();
    srmhost::admin::clearConfigValues();
    srmhost::admin::clearDebugLevel();
    TempHomeTest::TearDown();
  }
};

// Makes a folder that any user may write to, as /tmp is, sticky or not.
void makeOpenFolder(const fs::path& folder, bool sticky) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all | (sticky ? fs::perms::sticky_bit : fs::perms::none));
}

// Another user's symbolic link at each place below the home where the log writer opens, makes
// or renames something: the link is refused and said once, nothing outside is made, written or
// renamed, and lines that cannot be written are dropped and counted. The folders where the
// links are planted may be written by anyone, as a log folder shared by several users may be,
// and are not sticky: in a sticky one the kernel's own protection of links may answer first.
TEST_F(HostileHome, SymbolicLinksOfAnotherUserBelowTheHomeAreNotFollowed) {
  const struct {
    const char* name;
    const char* link;  // below the case's home
    fs::path (*target)(const Outside& outside);
    bool rotationDue;     // srm.log is past MaxSizeMB when the log opens
    const char* refused;  // the place said, below the case's home
  } kCases[] = {
      {"the log folder, to a folder outside", "log", [](const Outside& o) { return o.open(); },
       false, "log"},
      {"the log, to a file only root may read", "log/srm.log",
       [](const Outside& o) { return o.secret(); }, false, "log/srm.log"},
      {"the log, dangling", "log/srm.log", [](const Outside& o) { return o.folder / "made"; },
       false, "log/srm.log"},
      {"the rotation lock, dangling", "log/srm.log.lock",
       [](const Outside& o) { return o.folder / "lock"; }, true, "log/srm.log.lock"},
      {"an old log, to a file only root may read", "log/srm.log.1",
       [](const Outside& o) { return o.secret(); }, true, "log/srm.log.1"},
  };
  srmhost::admin::setConfigValue("Log", "MaxSizeMB", "1");
  const std::string full(1024 * 1024, 'f');
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string number = std::to_string(&c - kCases);
    const Outside outside = makeOutside(home_ / ("outside" + number));
    const fs::path home = home_ / ("case" + number);
    makeOpenFolder(home, false);
    if (std::string(c.link) != "log") {
      makeOpenFolder(home / "log", false);
      if (c.rotationDue) std::ofstream(home / "log" / "srm.log") << full << "\n";
    }
    const fs::path link = home / c.link;
    const fs::path target = c.target(outside);
    ASSERT_TRUE(asNobody([&] {
      std::error_code error;
      fs::create_symlink(target, link, error);
      return !error;
    }));

    srmhost::admin::setHome(home.string());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) logText("line " + std::to_string(i));
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(untouched(outside));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    const std::string said = (home / c.refused).string() + " is a symbolic link";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said once: " << err;
    if (c.rotationDue) {
      // The log is written on, unrotated.
      EXPECT_FALSE(fs::exists(home / "log" / "srm.log.2"));
      const auto lines = readLines(home / "log" / "srm.log");
      EXPECT_EQ(lines.size(), 4u);
      EXPECT_TRUE(!lines.empty() && isWholeLine(lines.back(), "f(): line 2"));
      continue;
    }
    // The lines were dropped: once the link is gone, the next line is preceded by their count.
    fs::remove(link);
    SteppedClock::aSecondLater();  // past the wait before the log is opened again
    logText("after");
    const auto lines = readLines(home / "log" / "srm.log");
    if (lines.size() != 2u) {
      ADD_FAILURE() << "the log holds " << lines.size() << " lines, not the notice and one";
      continue;
    }
    EXPECT_TRUE(isDroppedNotice(lines[0], 3, ELOOP));
    EXPECT_TRUE(isWholeLine(lines[1], "f(): after"));
  }
}

// Another user swaps the log folder for a link to a folder of their own between the lock of a
// rotation and its renames: the renames happen in the folder that was opened, and nothing in
// theirs is renamed.
fs::path g_swapHome;
int swapAfterTheLock(int fd, int operation) {
  srmos::overrides().flock = nullptr;
  const fs::path home = g_swapHome;
  asNobody([&home] {
    std::error_code error;
    fs::rename(home / "log", home / "log.old", error);
    if (!error) fs::create_directory_symlink(home / "theirs", home / "log", error);
    return !error;
  });
  return ::flock(fd, operation);
}

TEST_F(HostileHome, ALogFolderSwappedForALinkDuringARotationIsNotFollowed) {
  const fs::path home = home_ / "swapped";
  makeOpenFolder(home, false);
  fs::create_directories(home / "log");
  std::ofstream(home / "log" / "srm.log") << std::string(1024 * 1024, 'f') << "\n";
  ASSERT_TRUE(asNobody([&home] {
    std::error_code error;
    fs::create_directory(home / "theirs", error);
    std::ofstream(home / "theirs" / "srm.log") << "theirs\n";
    std::ofstream(home / "theirs" / "srm.log.1") << "theirs, older\n";
    return !error;
  }));
  srmhost::admin::setConfigValue("Log", "MaxSizeMB", "1");
  g_swapHome = home;
  srmos::overrides().flock = swapAfterTheLock;
  srmhost::admin::setHome(home.string());
  testing::internal::CaptureStderr();
  logText("opens the log, which is past its size");
  testing::internal::GetCapturedStderr();

  ASSERT_TRUE(fs::is_symlink(home / "log")) << "the folder was swapped";
  EXPECT_EQ(readAll(home / "theirs" / "srm.log"), "theirs\n");
  EXPECT_EQ(readAll(home / "theirs" / "srm.log.1"), "theirs, older\n");
  EXPECT_FALSE(fs::exists(home / "theirs" / "srm.log.2"));
  EXPECT_EQ(fs::file_size(home / "log.old" / "srm.log.1"), 1024u * 1024 + 1)
      << "rotated in the folder that was opened";
}

// Saves an environment variable and puts it back.
class EnvironmentVariable {
 public:
  explicit EnvironmentVariable(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~EnvironmentVariable() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// Without HOME and SRM_HOST_HOME the home is srmhost-<uid> in the temporary directory, which any
// user may make first: it is used only as a real folder of the user's own that no other user may
// write to, and made 0700 when it is absent.
TEST_F(HostileHome, TheFallbackHomeIsAFolderOfTheUsersOwn) {
  const EnvironmentVariable home("HOME"), hostHome("SRM_HOST_HOME"), temporary("TMPDIR");
  const fs::path tmp = home_ / "tmp";
  makeOpenFolder(tmp, true);
  unsetenv("HOME");
  unsetenv("SRM_HOST_HOME");
  setenv("TMPDIR", tmp.c_str(), 1);
  const fs::path fallback = tmp / ("srmhost-" + std::to_string(geteuid()));
  const Outside outside = makeOutside(home_ / "outside");
  const fs::path theirs = tmp / "theirs";
  // Another user's folder with a log that is a link to the secret.
  const auto theirFolderAt = [&outside](const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder / "log", error);
    if (!error) fs::create_symlink(outside.secret(), folder / "log" / "srm.log", error);
    return !error;
  };
  const struct {
    const char* name;
    std::function<bool()> plant;  // as nobody; none: nothing is there
    bool openToAll;               // root makes the folder first, and lets anyone write to it
    const char* why;              // the refusal; none: the home is used
  } kCases[] = {
      {"absent", nullptr, false, nullptr},
      {"a link to another user's folder",
       [&] {
         std::error_code error;
         fs::create_directory_symlink(theirs, fallback, error);
         return !error && theirFolderAt(theirs);
       },
       false, "is a symbolic link"},
      {"another user's folder", [&] { return theirFolderAt(fallback); }, false, "belongs to user "},
      {"a folder of the user's that others may write to", [&] { return theirFolderAt(fallback); },
       true, "may be written by other users"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(tmp)) fs::remove_all(entry.path());
    if (c.openToAll) makeOpenFolder(fallback, false);
    if (c.plant) {
      ASSERT_TRUE(asNobody(c.plant));
    }
    srmhost::admin::setHome("");  // the environment's home; the log opens again
    testing::internal::CaptureStderr();
    logText("in the fallback home");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(untouched(outside));
    if (c.why == nullptr) {
      EXPECT_EQ(srmhost::admin::home(), fallback.string());
      EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
      const auto lines = readLines(fallback / "log" / "srm.log");
      ASSERT_EQ(lines.size(), 1u) << err;
      EXPECT_TRUE(isWholeLine(lines[0], "f(): in the fallback home"));
      continue;
    }
    EXPECT_EQ(srmhost::admin::home(), "");
    const std::string said = "srmhost: the fallback host home " + fallback.string() + " " + c.why;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find("srmhost:", 1), std::string::npos) << "said once: " << err;
  }
  srmhost::admin::setHome(home_.string());
}

// A process stopped (SIGSTOP) in the middle of a rotation holds the rotation lock for as long as
// it stays stopped. Another process that finds the log past its size waits a second at most
// for the lock, then writes on, and its later looks at the size do not wait again.
class StoppedRotation : public TempHomeTest {
 protected:
  void TearDown() override {
    if (stopped_ > 0) {
      kill(stopped_, SIGKILL);
      waitpid(stopped_, nullptr, 0);
    }
    TempHomeTest::TearDown();
  }
  pid_t stopped_ = -1;
};

TEST_F(StoppedRotation, AProcessStoppedWhileItRotatesHoldsNoOtherProcessUp) {
  writeConfig("[Log]\nMaxSizeMB = 1\nKeep = 5\n");
  fs::create_directories(home_ / "log");
  std::ofstream(home_ / "log" / "srm.log") << std::string(1024 * 1024, 'f') << "\n";
  stopped_ = fork();
  ASSERT_GE(stopped_, 0);
  if (stopped_ == 0) {
    // Stops itself as soon as it has the rotation lock.
    srmos::overrides().flock = [](int fd, int operation) {
      const int taken = ::flock(fd, operation);
      if (taken == 0 && (operation & LOCK_EX) != 0) raise(SIGSTOP);
      return taken;
    };
    srmhost::admin::setHome(home_.string());
    EvDebug().DebugLvl("f()", -1, "rotates");
    _exit(0);
  }
  int status = 0;
  for (int i = 0; i < 10000 && waitpid(stopped_, &status, WUNTRACED | WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WIFSTOPPED(status)) << "the rotating process stopped";

  // A new process: its first line finds the log past its size, as do its looks at the size
  // after every 16 kB that it writes.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    execl(SRM_LOG_CHILD, SRM_LOG_CHILD, home_.c_str(), "write", "w", "1", "2000", "0",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int writerStatus = 0;
  ASSERT_TRUE(waitForChild(writer, std::chrono::seconds(20), &writerStatus))
      << "the writer waited for the stopped process";
  EXPECT_TRUE(exitedCleanly(writerStatus));
  std::size_t written = 0;
  for (const auto& line : readLines(logPath()))
    written += line.find("child=w ") != std::string::npos;
  EXPECT_EQ(written, 2000u) << "in the log, unrotated";

  // Let go, the stopped process rotates.
  kill(stopped_, SIGCONT);
  ASSERT_TRUE(waitForChild(stopped_, std::chrono::seconds(20), &status));
  stopped_ = -1;
  EXPECT_TRUE(exitedCleanly(status)) << "the rotating process " << statusText(status);
  EXPECT_TRUE(fs::exists(home_ / "log" / "srm.log.1"));
}

}  // namespace
