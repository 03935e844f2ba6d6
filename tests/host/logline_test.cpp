// The debug log's line as a reader splits it: a time in UTC whatever the writer's zone, the
// program's short name, and a function and an OS part that a text cannot imitate.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "log_child.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace {

class LogLine : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(1);
  }
  void TearDown() override {
    srmos::resetOverrides();
    srmhost::admin::clearDebugLevel();
    TempHomeTest::TearDown();
  }
};

// What follows " lvl=<level> " on a line.
std::string afterTheLevel(const std::string& line) {
  const auto at = line.find(" lvl=");
  if (at == std::string::npos) return "(no level in: " + line + ")";
  return line.substr(line.find(' ', at + 1) + 1);
}

// The instant the wall clock answers while a test sets it.
std::int64_t g_seconds = 0;
std::int32_t g_nanoseconds = 0;
srmos::WallTime setClock() { return {g_seconds, g_nanoseconds}; }

// The C runtime's UTC form of an instant, with its microseconds and a Z: the oracle.
std::string utcText(std::int64_t seconds, std::int32_t nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%06dZ", nanoseconds / 1000);
  return text;
}

// Every line's time is the UTC one, as gmtime_r gives it, in a zone far from UTC: at the epoch,
// leap days, the turns of centuries and a day every 37 days up to the year 2500.
TEST_F(LogLine, TimesAreInUtcWhateverTheZone) {
  const char* zone = std::getenv("TZ");
  const std::string before = zone != nullptr ? zone : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  std::vector<std::pair<std::int64_t, std::int32_t>> instants = {
      {0, 0},
      {951782400, 999999999},   // 2000-02-29, a leap day of a fourth century
      {951868799, 500000},      // its last second
      {1709251199, 999999000},  // 2024-02-29T23:59:59.999999
      {978307200, 0},           // 2001-01-01
      {4102444799, 1000},       // 2099-12-31T23:59:59
      {4107542400, 0},          // 2100-03-01, after a February of 28 days
      {13569465600, 0},         // 2400-01-01
  };
  for (std::int64_t day = 0; day < 530 * 365; day += 37) {
    instants.push_back(
        {day * 86400 + (day * 7919) % 86400, static_cast<std::int32_t>(day % 1000) * 1000});
  }
  srmos::overrides().wallClock = setClock;
  for (const auto& [seconds, nanoseconds] : instants) {
    g_seconds = seconds;
    g_nanoseconds = nanoseconds;
    EvDebug().DebugLvl("f()", 1, "at %lld", static_cast<long long>(seconds));
  }
  srmos::resetOverrides();
  if (zone != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), instants.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string want = utcText(instants[i].first, instants[i].second) + " ";
    ASSERT_EQ(lines[i].substr(0, want.size()), want) << "at " << instants[i].first;
  }
}

// Three processes in zones hours apart write one log at the same time: every time lies between
// the moments before and after, read as UTC, and each thread's times follow each other as text.
TEST_F(LogLine, ProcessesInZonesHoursApartWriteTimesThatOrderAsText) {
  const std::string child = std::string(SRM_LOG_CHILD) + " '" + home_.string() + "' write ";
  const std::string start = utcText(srmos::wallClock().seconds, 0);
  ASSERT_EQ(
      std::system(("TZ=UTC " + child + "utc 2 100 0.3 & TZ=Asia/Tokyo " + child +
                   "tokyo 2 100 0.3 & TZ=America/New_York " + child + "newyork 2 100 0.3 & wait")
                      .c_str()),
      0);
  const std::string end = utcText(srmos::wallClock().seconds + 1, 0);
  std::map<std::string, std::string> lastTime;  // by process and thread id
  std::size_t count = 0;
  for (const auto& line : logLines()) {
    logchild::Line read;
    ASSERT_TRUE(logchild::parse(line, &read)) << line;
    const std::string time = line.substr(0, 27);
    EXPECT_GE(time, start) << line;
    EXPECT_LE(time, end) << line;
    const std::string ids = line.substr(line.find(' ', 28) + 1, line.find(" job=") - 28);
    EXPECT_GE(time, lastTime[ids]) << line;
    lastTime[ids] = time;
    ++count;
  }
  EXPECT_EQ(count, 600u);
  EXPECT_EQ(lastTime.size(), 6u);
}

__attribute__((format(printf, 4, 5))) void handle(EvDebug& ev, const char* function,
                                                  const char* osError, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ev.handleMsgEventDebug_NEW(1, function, 0, ev.getJobId(), osError, format, args);
  va_end(args);
}

// A text that holds ": " or " [OS: ", a function with a space, an empty text and a finished
// text without a function: the part after the level splits one way only.
TEST_F(LogLine, FunctionAndOsPartCannotBeImitatedByTheText) {
  const struct {
    const char* function;  // null: a finished text written without one
    const char* text;
    const char* osError;
    const char* written;
  } kCases[] = {
      {"f()", "plain", nullptr, "f(): plain"},
      {nullptr, "note: not a function", nullptr, "- note: not a function"},
      {"f()", "a [OS: forged] b", nullptr, "f(): a \\x5BOS: forged] b"},
      {"f()", "ends [OS: forged]", "real", "f(): ends \\x5BOS: forged] [OS: real]"},
      {"f()", "", "only the OS text", "f():  [OS: only the OS text]"},
      {"my func", "text", nullptr, "my_func: text"},
      {"-", "a function named -", nullptr, "-: a function named -"},
      {"f()", "two\nlines", "OS\ntext", "f(): two lines [OS: OS text]"},
      // Marks one after the other, one made by a line break, one past the first eight bytes,
      // and a text that starts with the mark (its space is the separator's, not the text's).
      {"f()", "x [OS: [OS: y", nullptr, "f(): x \\x5BOS: \\x5BOS: y"},
      {"f()", "a\n[OS: b", nullptr, "f(): a \\x5BOS: b"},
      {"f()", "0123456789abcdefghij [OS: z\r", nullptr, "f(): 0123456789abcdefghij \\x5BOS: z "},
      {"f()", "[OS: x", nullptr, "f(): [OS: x"},
      // Other control bytes stay; a long function's spaces and line breaks are all replaced.
      {"f()", "tab\there\x01", nullptr, "f(): tab\there\x01"},
      {"a function name longer than\r\neight", "t", nullptr,
       "a_function_name_longer_than__eight: t"},
  };
  for (const auto& c : kCases) {
    EvDebug ev;
    if (c.function == nullptr) {
      ev.logMessage(c.text);
    } else {
      handle(ev, c.function, c.osError, "%s", c.text);
    }
  }
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), std::size(kCases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(afterTheLevel(lines[i]), kCases[i].written) << lines[i];
  }
}

// The program token of the lines a forked child writes, after the child runs setUp.
std::string childsProgram(const std::filesystem::path& log, void (*setUp)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    setUp();
    EvDebug().DebugLvl("child()", 1, "from the child");
    _exit(0);
  }
  int status = 0;
  if (!waitForChild(pid, std::chrono::seconds(10), &status) || !exitedCleanly(status)) {
    return "(the child failed)";
  }
  std::ifstream in(log);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  if (last.find("from the child") == std::string::npos) return "(no line of the child)";
  return last.substr(28, last.find(' ', 28) - 28);
}

// The name is read once per process, and again in a child of fork, which may have a name of its
// own; its spaces and control bytes do not split the line.
TEST_F(LogLine, NamesTheProgramAndAForkedChildItsOwnName) {
  EvDebug().DebugLvl("parent()", 1, "from the parent");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(lines[0].substr(28, name.size() + 1), name + " ") << lines[0];
  EXPECT_EQ(childsProgram(logPath(),
                          [] {
                            prctl(PR_SET_NAME, reinterpret_cast<unsigned long>("renamed child\x01"),
                                  0, 0, 0);
                          }),
            "renamed_child_");
}

int openWithoutProc(const char* path, int flags, mode_t mode) {
  if (std::strcmp(path, "/proc/self/comm") == 0) {
    errno = ENOENT;
    return -1;
  }
  return ::open(path, flags, mode);
}

int answerName(int option, unsigned long name, unsigned long, unsigned long, unsigned long) {
  if (option != PR_GET_NAME) return ::prctl(option, name, 0, 0, 0);
  std::strcpy(reinterpret_cast<char*>(name), "a b\tc\x7F");
  return 0;
}

int failName(int, unsigned long, unsigned long, unsigned long, unsigned long) {
  errno = EINVAL;
  return -1;
}

// Without /proc the name comes from prctl; without either the token is "-".
TEST_F(LogLine, TheNameComesFromPrctlWithoutProcAndIsADashWithoutEither) {
  EXPECT_EQ(childsProgram(logPath(),
                          [] {
                            srmos::overrides().open = openWithoutProc;
                            srmos::overrides().prctl = answerName;
                          }),
            "a_b_c_");
  EXPECT_EQ(childsProgram(logPath(),
                          [] {
                            srmos::overrides().open = openWithoutProc;
                            srmos::overrides().prctl = failName;
                          }),
            "-");
}

}  // namespace
