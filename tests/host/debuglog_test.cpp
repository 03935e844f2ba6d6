// Tests of the host's debug log: the level, the lines and where they go.
#include "host/debuglog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "log_files.h"
#include "os/os.h"
#include "os/overrides.h"
#include "support/stepped_clock.h"
#include "support/temp_home.h"

using srmhost::admin::LogLine;

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DebugLog : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(2);
    srmhost::admin::startLogCapture();
  }
  void TearDown() override {
    srmhost::admin::stopLogCapture();
    srmhost::admin::clearDebugLevel();
    srmos::resetOverrides();
    TempHomeTest::TearDown();
  }
};

// Turns its variable arguments into the va_list that handleMsgEventDebug_NEW takes, and passes on
// the job id set on ev. The attribute has the compiler check the arguments, from the sixth on,
// against the format in the fifth parameter.
__attribute__((format(printf, 5, 6))) void handle(EvDebug& ev, int level, const char* function,
                                                  const char* osError, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ev.handleMsgEventDebug_NEW(level, function, 0, ev.getJobId(), osError, format, args);
  va_end(args);
}

TEST_F(DebugLog, WritesOneTaggedLinePerMessage) {
  EvDebug ev;
  ev.setJobId(42);
  handle(ev, 1, "CThing::do()", nullptr, "value %d of %s", 7, "seven");

  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" job=42 lvl=1 CThing::do(): value 7 of seven"), std::string::npos)
      << lines[0];

  const auto captured = srmhost::admin::capturedLogLines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].level, 1);
  EXPECT_EQ(captured[0].function, "CThing::do()");
  EXPECT_EQ(captured[0].jobId, 42);
  EXPECT_EQ(captured[0].text, "value 7 of seven");
  EXPECT_EQ(captured[0].osErrorText, "");
}

TEST_F(DebugLog, EveryLineOpensWithTimeProgramProcessThreadJobAndLevel) {
  EvDebug ev;
  ev.setJobId(-123456);
  handle(ev, -1, "f()", "gone", "a %s", "b");
  ev.logMessage("finished");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string ids = std::string(srmos::programShortName()) + " " +
                          std::to_string(srmos::processId()) + " " +
                          std::to_string(srmos::currentThreadId());
  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{6}Z ";
  EXPECT_THAT(lines[0], testing::MatchesRegex(time + ids +
                                              " job=-123456 lvl=-1 f[(][)]: a b [[]OS: gone[]]"));
  EXPECT_THAT(lines[1], testing::MatchesRegex(time + ids + " job=-123456 lvl=- - finished"));
}

// Both the OS text and the argument hold conversions such as %s, %n and %d. They have to come out
// unchanged, because the format parameter alone is interpreted; running the finished text through
// printf again would read arguments that were never passed.
TEST_F(DebugLog, AddsTheOsErrorTextAsData) {
  EvDebug ev;
  handle(ev, 0, "f()", "No such file %s%n", "open of %s failed", "a%d");
  const auto captured = srmhost::admin::capturedLogLines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "open of a%d failed");
  EXPECT_EQ(captured[0].osErrorText, "No such file %s%n");
  EXPECT_EQ(captured[0].jobId, EvDebug::kNoJob);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("f(): open of a%d failed [OS: No such file %s%n]"), std::string::npos);
}

TEST_F(DebugLog, LogMessageWritesTheTextAsItIs) {
  EvDebug ev;
  ev.setJobId(9);
  char text[] = "100%s done\nsecond part";
  ev.logMessage(text);
  const auto captured = srmhost::admin::capturedLogLines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].level, LogLine::kNoLevel);
  EXPECT_EQ(captured[0].function, "");
  EXPECT_EQ(captured[0].jobId, 9);
  EXPECT_EQ(captured[0].text, "100%s done\nsecond part");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u) << "a line break must not split the message";
  EXPECT_NE(lines[0].find("job=9 lvl=- - 100%s done second part"), std::string::npos) << lines[0];
}

TEST_F(DebugLog, LongTextsAreWrittenWhole) {
  const std::string big(10000, 'x');
  EvDebug ev;
  handle(ev, 0, "f()", nullptr, "%s!", big.c_str());
  const auto captured = srmhost::admin::capturedLogLines();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, big + "!");
}

// The C library refuses a character beyond Unicode, and a wide text that the locale (here the
// C locale) cannot write; the line is still written, with its format text and a note.
TEST_F(DebugLog, ALineWhoseArgumentsCannotBeRenderedKeepsItsFormat) {
  // 0x110000 is one past the last Unicode code point, 0x10FFFF. The number 7 could be rendered,
  // but the conversion fails as a whole, so the line falls back to the bare format with %d still
  // in it. In the second call the OS text is kept apart and survives.
  EvDebug ev;
  handle(ev, 0, "f()", nullptr, "char %lc of %d", static_cast<wint_t>(0x110000), 7);
  handle(ev, 0, "f()", "os text", "name %ls", L"caf\u00e9");
  const auto captured = srmhost::admin::capturedLogLines();
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].text, std::string("char %lc of %d") + EvDebug::kArgumentsNotRendered);
  EXPECT_EQ(captured[1].text, std::string("name %ls") + EvDebug::kArgumentsNotRendered);
  EXPECT_EQ(captured[1].osErrorText, "os text");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("f(): char %lc of %d [arguments not rendered]"), std::string::npos)
      << lines[0];
}

// A message is written if its level is not above the configured one: with 2 configured, 3 is
// dropped while 2, 0 and -1 pass. A configured -5 still lets -1 through, so going below -1 does
// not silence level -1.
TEST_F(DebugLog, DebugLvlSkipsLevelsAboveTheConfiguredOne) {
  const struct {
    int configured;
    int level;
    bool written;
  } kCases[] = {
      {2, 3, false},  {2, 2, true},   {2, 0, true},   {2, -1, true},
      {-1, 0, false}, {-1, -1, true}, {-5, -1, true}, {-5, -3, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "configured " << c.configured << " level " << c.level);
    srmhost::admin::setDebugLevel(c.configured);
    srmhost::admin::startLogCapture();
    EvEvent ev;
    ev.DebugLvl("CDumpFile::f()", c.level, "line %d", c.level);
    EXPECT_EQ(srmhost::admin::capturedLogLines().size(), c.written ? 1u : 0u);
  }
}

// host.conf's level is looked at at most once a second: the tests step the clock past it.
void aSecondLater() { SteppedClock::aSecondLater(); }

class DebugLevelFromHostConf : public DebugLog {
 protected:
  void SetUp() override {
    DebugLog::SetUp();
    if (std::getenv("SRM_DEBUG_LEVEL") != nullptr) GTEST_SKIP() << "SRM_DEBUG_LEVEL is set";
    SteppedClock::install();
    srmhost::admin::clearDebugLevel();
  }
  // Writes host.conf again; a rewrite keeps the file's inode.
  void writeLevel(const std::string& text) const {
    std::ofstream(home_ / "host.conf") << "[Log]\nDebugLevel = " << text << "\n";
  }
};

TEST_F(DebugLevelFromHostConf, ComesFromAdminThenConfigThenDefault) {
  EvDebug ev;
  EXPECT_EQ(ev.getDebugLevel(), 1);
  writeLevel("4");
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 4);
  writeLevel("lots");
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 1);
  srmhost::admin::setDebugLevel(-1);
  EXPECT_EQ(ev.getDebugLevel(), -1);
}

// The file is looked at once a second at most, and read again only when its identity (device,
// inode, size, modification time) changed; the administration interface takes effect at once.
TEST_F(DebugLevelFromHostConf, IsReadAgainOnlyWhenTheFileMayHaveChanged) {
  EvDebug ev;
  writeLevel("4");
  EXPECT_EQ(ev.getDebugLevel(), 4);
  writeLevel("3");
  EXPECT_EQ(ev.getDebugLevel(), 4) << "within the second";
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 3) << "a second later";

  // The same size and modification time in the same file: taken as unchanged.
  const auto modified = std::filesystem::last_write_time(home_ / "host.conf");
  // Replacing 3 by 2 keeps the size and the inode, and the old modification time is put back, so
  // the change goes unseen even after the second has passed. The later 12 adds a byte and is
  // noticed.
  writeLevel("2");
  std::filesystem::last_write_time(home_ / "host.conf", modified);
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 3);
  writeLevel("12");  // one byte more
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 12);

  srmhost::admin::setConfigValue("Log", "DebugLevel", "0");
  EXPECT_EQ(ev.getDebugLevel(), 0) << "an administration value at once";
  srmhost::admin::clearConfigValue("Log", "DebugLevel");
  EXPECT_EQ(ev.getDebugLevel(), 12);
  srmhost::admin::setDebugLevel(7);
  EXPECT_EQ(ev.getDebugLevel(), 7);
  // The clock has not moved since 12 was read, so the removal of the file is seen only because
  // this call drops what was read.
  srmhost::admin::clearDebugLevel();
  std::filesystem::remove(home_ / "host.conf");
  EXPECT_EQ(ev.getDebugLevel(), 1) << "clearDebugLevel reads host.conf again";
}

// A value that is not a level is said once on standard error and once in the log, quoted to
// its first 200 bytes.
TEST_F(DebugLevelFromHostConf, AValueThatIsNotALevelIsSaidOnceWithTheLevelUsed) {
  srmhost::admin::stopLogCapture();
  EvDebug ev;
  writeLevel("3x");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ev.getDebugLevel(), 1);
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 1);
  const std::string conf = (home_ / "host.conf").string();
  const std::string said =
      conf + " line 2: [Log] DebugLevel = '3x' is not a whole number; using 1 instead";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "srmhost: " + said + "\n");
  writeLevel("2 ; a comment ends the value");
  aSecondLater();
  EXPECT_EQ(ev.getDebugLevel(), 2);

  const std::string huge(10 * 1024 * 1024, '9');
  writeLevel(huge + "x");
  aSecondLater();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ev.getDebugLevel(), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "srmhost: " + conf + " line 2: [Log] DebugLevel = '" + std::string(200, '9') +
                     "...' (10485761 bytes) is not a whole number; using 1 instead\n");

  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" lvl=-1 srmhost: " + said), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" lvl=-1 srmhost: " + conf + " line 2: [Log] DebugLevel = '999"),
            std::string::npos);
}

// The threadsafe style runs the test program anew for the child, so the environment is read after
// setenv. A bad SRM_DEBUG_LEVEL falls back to the configured 4 rather than to the default 1. The
// level is asked for twice, and the pattern, anchored at both ends, allows the message once.
TEST(DebugLogEnvironment, ALevelThatIsNotAWholeNumberIsSaidOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SRM_DEBUG_LEVEL", "3x", 1);
        srmhost::admin::setConfigValue("Log", "DebugLevel", "4");
        const bool used = EvDebug().getDebugLevel() == 4 && EvDebug().getDebugLevel() == 4;
        std::exit(used ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^srmhost: SRM_DEBUG_LEVEL = '3x' is not a whole number; using 4 instead\n$");
}

TEST(DebugLogEnvironment, OverridesTheConfiguration) {
  // The environment is read once per process: the child must start afresh, not as a fork of
  // a process that may have read it already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SRM_DEBUG_LEVEL", "3", 1);
        srmhost::admin::setConfigValue("Log", "DebugLevel", "0");
        std::exit(EvDebug().getDebugLevel() == 3 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The process and thread ids that lines carry are read once; a forked child reads its own.
TEST(DebugLogIdentity, AForkedChildCarriesItsOwnIds) {
  // Both ids have to be read before the fork: if the values kept by the parent were still used in
  // the child, it would see these old ids and exit with 1.
  const std::uint32_t parent = srmos::processId();
  const std::uint32_t parentThread = srmos::currentThreadId();
  GTEST_FLAG_SET(death_test_style, "fast");  // a fork of this very process
  EXPECT_EXIT(
      {
        const std::uint32_t child = srmos::processId();
        // The forking thread is the child's main thread, whose id is the process id.
        std::exit(child != parent && child != 0 && srmos::currentThreadId() == child &&
                          srmos::currentThreadId() != parentThread
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(srmos::processId(), parent);
}

// Eight threads write at once; every line must arrive whole.
TEST_F(DebugLog, LinesFromManyThreadsNeverInterleave) {
  srmhost::admin::stopLogCapture();
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Length and letter differ by thread, from 200 times a to 459 times h, so a line mixed from
      // two writers cannot equal its expected text.
      const std::string payload(200 + t * 37, static_cast<char>('a' + t));
      EvDebug ev;
      ev.setJobId(t);
      for (int i = 0; i < kLines; ++i)
        ev.DebugLvl("writer()", 1, "<%d:%d:%s>", t, i, payload.c_str());
    });
  }
  for (auto& thread : threads) thread.join();

  const auto lines = logLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::pair<int, int>> seen;
  for (const auto& line : lines) {
    const auto open = line.find("writer(): <");
    ASSERT_NE(open, std::string::npos) << line;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + open, "writer(): <%d:%d:", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    const std::string expected = "writer(): <" + std::to_string(t) + ":" + std::to_string(i) + ":" +
                                 std::string(200 + t * 37, static_cast<char>('a' + t)) + ">";
    ASSERT_EQ(line.substr(open), expected);
    EXPECT_NE(line.find(" job=" + std::to_string(t) + " "), std::string::npos);
    seen.insert({t, i});
  }
  // Equal sizes mean that no pair of thread and index occurred twice among the 16000 lines.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST_F(DebugLog, AnUnusableLogDirectoryDropsLinesAndSaysSoOnce) {
  // A home below a regular file cannot be created, not even by root.
  writeConfig("");
  srmhost::admin::setHome((home_ / "host.conf" / "home").string());
  testing::internal::CaptureStderr();
  EvDebug ev;
  for (int i = 0; i < 3; ++i) ev.DebugLvl("f()", -1, "dropped %d", i);
  const std::string err = testing::internal::GetCapturedStderr();
  // The capture gets all three messages although the file cannot be opened. In the last check the
  // second find starts one past the first cannot, so npos means that the failure was said once for
  // three dropped lines.
  EXPECT_EQ(srmhost::admin::capturedLogLines().size(), 3u);
  EXPECT_NE(err.find("cannot open the debug log"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot", err.find("cannot") + 1), std::string::npos) << err;
}

// Texts of 1023, 1024 and 1025 bytes, at the edge of a buffer of 1 KiB, are written whole, with
// no NUL of a buffer in the line.
TEST_F(DebugLog, TextsAtTheEdgeOfTheStackBufferAreWrittenWhole) {
  EvDebug ev;
  std::vector<std::string> texts;
  for (const std::size_t size : {1023u, 1024u, 1025u}) {
    // Made by the formatting itself: a text, a '.' and four digits.
    texts.push_back(std::string(size - 5, static_cast<char>('a' + size % 26)) + ".1234");
    ev.DebugLvl("f()", -1, "%s.%04d", texts.back().substr(0, size - 5).c_str(), 1234);
  }
  const std::string log = readAll(logPath());
  EXPECT_EQ(log.find('\0'), std::string::npos);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].size());
    const std::string tail = " f(): " + texts[i];
    ASSERT_GE(lines[i].size(), tail.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
  }
}

// A line is built on the stack while it fits and moves to the heap when it grows past: at the
// head, in the text, in the OS part or at the final line break. A line of every length from a few
// bytes to past twice the stack's part is written whole, formatted or finished, with or without
// an OS text.
TEST_F(DebugLog, LinesOfEveryLengthAreWrittenWhole) {
  srmhost::admin::stopLogCapture();
  EvDebug ev;
  std::vector<std::string> expected;
  const std::string letters(3300, 'a');
  for (std::size_t length = 0; length <= 3300; ++length) {
    const std::string text(letters.data(), length);
    switch (length % 3) {
      case 0:
        handle(ev, 1, "f()", nullptr, "%s", text.c_str());
        expected.push_back(" f(): " + text);
        break;
      case 1:
        handle(ev, 1, "f()", "os", "%s", text.c_str());
        expected.push_back(" f(): " + text + " [OS: os]");
        break;
      default:
        ev.logMessage(text.c_str());
        expected.push_back(" - " + text);
        break;
    }
  }
  EXPECT_EQ(readAll(logPath()).find('\0'), std::string::npos);
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_GE(lines[i].size(), expected[i].size()) << i;
    ASSERT_EQ(lines[i].substr(lines[i].size() - expected[i].size()), expected[i]) << i;
  }
}

// What vsnprintf writes of format and its arguments, as a text of its length (a %c of 0 included).
__attribute__((format(printf, 1, 0))) std::string byTheCLibrary(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// Whether the line's text of format and its arguments is what vsnprintf writes of them.
__attribute__((format(printf, 1, 2))) testing::AssertionResult rendersAsTheCLibrary(
    const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list forTheLine;
  va_copy(forTheLine, args);
  const std::string expected = byTheCLibrary(format, args);
  va_end(args);
  srmhost::admin::startLogCapture();
  EvDebug().handleMsgEventDebug_NEW(1, "f()", 0, 1, nullptr, format, forTheLine);
  va_end(forTheLine);
  const auto captured = srmhost::admin::capturedLogLines();
  if (captured.size() != 1) return testing::AssertionFailure() << format << ": no line";
  if (captured[0].text != expected) {
    return testing::AssertionFailure()
           << format << " gave \"" << captured[0].text << "\" instead of \"" << expected << "\"";
  }
  return testing::AssertionSuccess();
}

// The text of every conversion, flag, width, precision and length of printf is what the C library
// writes, those that the host renders itself and those it leaves to the C library alike. Some
// are flags that another flag overrides, and null strings: what the compiler warns of on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-overflow"
TEST_F(DebugLog, TextsAreRenderedAsTheCLibraryRendersThem) {
  const char unterminated[3] = {'a', 'b', 'c'};
  int object = 0;
  EXPECT_TRUE(rendersAsTheCLibrary("plain text, 100%% sure %%%%"));
  EXPECT_TRUE(rendersAsTheCLibrary("%d %i %u %d %d %u", 0, -1, 42u, INT_MIN, INT_MAX, UINT_MAX));
  EXPECT_TRUE(rendersAsTheCLibrary("%hhd %hhu %hd %hu %hhd", 300, 300, 70000, 70000, -129));
  EXPECT_TRUE(rendersAsTheCLibrary("%ld %lu %lld %llu %jd %ju", LONG_MIN, ULONG_MAX, LLONG_MIN,
                                   ULLONG_MAX, INTMAX_MIN, UINTMAX_MAX));
  EXPECT_TRUE(rendersAsTheCLibrary("%zd %zu %zx %td %tx", static_cast<ssize_t>(-5),
                                   static_cast<std::size_t>(-1), static_cast<std::size_t>(4096),
                                   static_cast<std::ptrdiff_t>(-7),
                                   static_cast<std::ptrdiff_t>(-7)));
  EXPECT_TRUE(rendersAsTheCLibrary("%x %X %o %lx %llX %lo", 0xbeefu, 0xbeefu, 8u, ULONG_MAX,
                                   ULLONG_MAX, ULONG_MAX));
  EXPECT_TRUE(rendersAsTheCLibrary("%#x %#X %#o %#x %#o %#.0o %#.0x %#5x %#-8o| %#.3o %#08x", 255u,
                                   255u, 8u, 0u, 0u, 0u, 0u, 1u, 8u, 8u, 255u));
  for (const int value : {0, 1, -1, 42, -42, 12345, -12345}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(rendersAsTheCLibrary(
        "%5d|%-5d|%05d|%+d|% d|%+ d|%.3d|%.0d|%5.3d|%-+7.2d|%07.3d|%0-5d", value, value, value,
        value, value, value, value, value, value, value, value, value));
    EXPECT_TRUE(rendersAsTheCLibrary("%8x|%-8X|%08o|%.4x|%.0u|%3u", static_cast<unsigned>(value),
                                     static_cast<unsigned>(value), static_cast<unsigned>(value),
                                     static_cast<unsigned>(value), static_cast<unsigned>(value),
                                     static_cast<unsigned>(value)));
    EXPECT_TRUE(rendersAsTheCLibrary("%*d|%-*d|%*d|%.*d|%.*d|%*.*d", 6, value, 6, value, -6, value,
                                     4, value, -4, value, 7, 3, value));
  }
  EXPECT_TRUE(rendersAsTheCLibrary("%s|%5s|%-5s|%.2s|%.*s|%10.3s|%.0s|%s|%.9s", "hello", "hi", "hi",
                                   "hello", 3, "hello", "hello", "hello", "", "hello"));
  EXPECT_TRUE(rendersAsTheCLibrary("%.3s|%-*s|%*s", unterminated, -4, "ab", -4, "ab"));
  EXPECT_TRUE(rendersAsTheCLibrary("%c|%3c|%-3c|%c", 'x', 'y', 'z', 0x141));
  EXPECT_TRUE(rendersAsTheCLibrary("[%c]", 0));
  EXPECT_TRUE(
      rendersAsTheCLibrary("%p %p", static_cast<void*>(&object), static_cast<void*>(nullptr)));
  // Left to the C library.
  EXPECT_TRUE(rendersAsTheCLibrary("%f %.2e %g %a %Lf", 1.5, -2.25, 1e-10, 0.5, 2.5L));
  EXPECT_TRUE(rendersAsTheCLibrary("%s|%.3s|%10s", static_cast<const char*>(nullptr),
                                   static_cast<const char*>(nullptr),
                                   static_cast<const char*>(nullptr)));
  EXPECT_TRUE(rendersAsTheCLibrary("%2$s %1$s %2$s", "world", "hello"));
  EXPECT_TRUE(rendersAsTheCLibrary("%'d %Id %-8p %08.3f", 1234567, 1234567,
                                   static_cast<void*>(&object), 3.14159));
  errno = ENOENT;
  EXPECT_TRUE(rendersAsTheCLibrary("%m"));
  EXPECT_TRUE(rendersAsTheCLibrary("%70000d|%.70000d", 1, 2));
}
#pragma GCC diagnostic pop

// The lines lost are said in the log, before the first line that reaches it again.
TEST_F(DebugLog, AFailingWriteIsReportedOnceAndLaterLinesStillGo) {
  EvDebug ev;
  ev.DebugLvl("f()", 0, "first");  // opens the log
  // The log's next two writes fail as on a full disk.
  static int failures;
  static std::string log;
  failures = 2;
  log = logPath().string();
  srmos::overrides().write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    if (!isOpenOn(fd, log) || failures-- <= 0) return ::write(fd, data, size);
    errno = ENOSPC;
    return -1;
  };
  srmos::overrides().writev = [](int fd, const iovec* pieces, int count) -> ssize_t {
    if (!isOpenOn(fd, log) || failures-- <= 0) return ::writev(fd, pieces, count);
    errno = ENOSPC;
    return -1;
  };
  testing::internal::CaptureStderr();
  ev.DebugLvl("f()", 0, "lost 1");
  ev.DebugLvl("f()", 0, "lost 2");
  const std::string err = testing::internal::GetCapturedStderr();
  srmos::resetOverrides();
  ev.DebugLvl("f()", 0, "after");
  EXPECT_NE(err.find("cannot write the debug log"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot", err.find("cannot") + 1), std::string::npos) << err;
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" job=-123456 lvl=-1 srmhost: dropped 2 lines from "), std::string::npos)
      << lines[1];
  // Its times are in the form of a line's own, so that they compare with the lines around it.
  const std::string time = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z";
  EXPECT_THAT(lines[1], testing::ContainsRegex(" from " + time + " to " + time + ": cannot "));
  EXPECT_NE(lines[1].find(": cannot write " + logPath().string() +
                          " [OS: " + std::strerror(ENOSPC) + "]"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("f(): after"), std::string::npos);
}

}  // namespace
