// Tests of the library's logger: the debug-level gate and the job id of each line.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "srm/diagnostics.h"
#include "support/temp_home.h"

// A test below asks for a buffer that cannot exist; the sanitizers' allocators must answer
// null for it, as the C++ runtime's does, instead of stopping the program. The runtimes look
// these up by name, so they must stay visible.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

using srmhost::admin::LogLine;

namespace {

// Allocations through operator new, counted while g_countAllocations is set.
std::atomic<bool> g_countAllocations{false};
std::atomic<int> g_allocations{0};

}  // namespace

// Every allocation of the process comes here, the library's included; visible, so that the
// libraries' calls reach it.
__attribute__((visibility("default"), noinline)) void* operator new(std::size_t size) {
  if (g_countAllocations.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
__attribute__((visibility("default"), noinline)) void operator delete(void* memory) noexcept {
  std::free(memory);
}
__attribute__((visibility("default"), noinline)) void operator delete(void* memory,
                                                                      std::size_t) noexcept {
  std::free(memory);
}

namespace {

std::vector<LogLine> takeCapturedLines() {
  auto lines = srmhost::admin::capturedLogLines();
  srmhost::admin::startLogCapture();
  return lines;
}

// The logger keeps the debug level it first reads for the life of the process. Tests of that
// run in a fresh process of their own: a child started from scratch (not forked from a parent
// that may have read the level already), with a host home of its own. The child checks with
// Checks, which prints every failure for the parent to show, and exits 0 when all held.
class Checks {
 public:
  void expect(bool ok, const std::string& what) {
    if (!ok) failures_ << what << "\n";
  }
  // The one line captured since the last call, if there was exactly one.
  bool oneLine(LogLine* line, const std::string& what) {
    const auto lines = takeCapturedLines();
    expect(lines.size() == 1, what + ": " + std::to_string(lines.size()) + " lines, not 1");
    if (lines.size() != 1) return false;
    *line = lines[0];
    return true;
  }
  void expectJobId(std::int64_t want, const std::string& what) {
    LogLine line;
    if (!oneLine(&line, what)) return;
    expect(line.jobId == want,
           what + ": job id " + std::to_string(line.jobId) + ", not " + std::to_string(want));
  }
  int exitCode() const {
    const std::string text = failures_.str();
    std::fputs(text.c_str(), stderr);
    return text.empty() ? 0 : 1;
  }

 private:
  std::ostringstream failures_;
};

int inFreshHome(const std::function<void(Checks&)>& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "srmhome-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  srmhost::admin::setHome(pattern);
  srmhost::admin::startLogCapture();
  Checks checks;
  body(checks);
  srmhost::admin::stopLogCapture();
  srmhost::admin::setHome("");
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return checks.exitCode();
}

#define EXPECT_IN_FRESH_PROCESS(...)                                                    \
  do {                                                                                  \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                     \
    EXPECT_EXIT(std::exit(inFreshHome(__VA_ARGS__)), ::testing::ExitedWithCode(0), ""); \
  } while (0)

TEST(SRMLoggerTraitsGate, ReadsTheHostLevelOncePerProcess) {
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(2);
    check.expect(
        SRMLoggerTraits::level0() && SRMLoggerTraits::level1() && SRMLoggerTraits::level2(),
        "before the first read the cached level is 0");
    SRMLoggerTraits logger;
    logger.message(3, "f()", "refused");  // the first gate reads the host level
    check.expect(takeCapturedLines().empty(), "a level-3 line passed a configured 2");
    srmhost::admin::setDebugLevel(0);
    check.expect(SRMLoggerTraits::getDebugLevel() == 2, "the host level was read again");
    logger.message(2, "f()", "still wanted");
    check.expect(takeCapturedLines().size() == 1, "the level-2 line was lost");
    check.expect(!SRMLoggerTraits::level0(), "level0() with a cached 2");
    check.expect(!SRMLoggerTraits::level1(), "level1() with a cached 2");
    check.expect(SRMLoggerTraits::level2(), "level2() with a cached 2");
  });
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(-1);
    check.expect(SRMLoggerTraits::getDebugLevel() == -1, "getDebugLevel() reads the host");
    srmhost::admin::setDebugLevel(5);
    SRMLoggerTraits().message(0, "f()", "refused");
    check.expect(takeCapturedLines().empty(), "the gate read the host level again");
  });
  // The first line may come through either form of the function name.
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(2);
    SRMLoggerTraits().message(3, std::string("f()"), "refused");
    check.expect(takeCapturedLines().empty(), "a level-3 line passed a configured 2");
    SRMLoggerTraits().message(2, "f()", "wanted");
    check.expect(takeCapturedLines().size() == 1, "the level-2 line was lost");
  });
}

TEST(SRMLoggerTraitsGate, ARefusedLineOfTheLibraryAllocatesNothing) {
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(-1);
    // The first line of each place builds its function name, once.
    SRMLoggerTraits::setJobID(0);
    SRMLoggerTraits::setJobID(3);
    g_allocations = 0;
    g_countAllocations = true;
    SRMLoggerTraits::setJobID(0);
    SRMLoggerTraits::setJobID(4);
    g_countAllocations = false;
    check.expect(takeCapturedLines().empty(), "level-0 lines passed a configured -1");
    check.expect(g_allocations == 0,
                 std::to_string(g_allocations) + " allocations for two refused lines");
  });
}

TEST(SRMLoggerTraitsGate, ARefusedLineOfACallerAllocatesNothingForAnyName) {
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(0);
    const std::string held = "CDumpFile::pruneFailedFiles()x";
    SRMLoggerTraits().message(1, "f()", "the first line reads the level");
    g_allocations = 0;
    g_countAllocations = true;
    // A name longer than a std::string holds without the heap, as a literal and as a string.
    SRMLoggerTraits().message(1, "CDumpFile::pruneFailedFiles()x", "value %d", 1);
    SRMLoggerTraits().message(1, "CDumpFile::pruneFailedFiles()x", 2ul, "value %d", 1);
    SRMLoggerTraits().messageOfSize(64, 1, "CDumpFile::pruneFailedFiles()x", "value %d", 1);
    SRMLoggerTraits().message(1, held, "value %d", 1);
    SRMLoggerTraits().message(1, held, 2ul, "value %d", 1);
    SRMLoggerTraits().messageOfSize(64, 1, held, "value %d", 1);
    g_countAllocations = false;
    check.expect(takeCapturedLines().empty(), "level-1 lines passed a configured 0");
    check.expect(g_allocations == 0,
                 std::to_string(g_allocations) + " allocations for six refused lines");
  });
}

TEST(SRMLoggerTraitsGate, PassesLevelsUpToTheConfiguredOne) {
  const struct {
    int configured;
    int level;
    bool written;
  } kCases[] = {
      {2, -1, true},  {2, 0, true}, {2, 2, true},  {2, 3, false},   {-1, -1, true},
      {-1, 0, false}, {0, 0, true}, {0, 1, false}, {-5, -1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "configured " << c.configured << " level " << c.level);
    EXPECT_IN_FRESH_PROCESS([&c](Checks& check) {
      srmhost::admin::setDebugLevel(c.configured);
      const SRMLoggerTraits logger;
      const std::size_t want = c.written ? 1 : 0;
      logger.message(c.level, "f()", "plain %d", c.level);
      check.expect(takeCapturedLines().size() == want, "message");
      logger.message(c.level, "f()", 2, "with an OS error %d", c.level);
      check.expect(takeCapturedLines().size() == want, "message with an OS error");
      logger.messageOfSize(64, c.level, "f()", "sized %d", c.level);
      check.expect(takeCapturedLines().size() == want, "messageOfSize");
      const std::string name = "f()";
      logger.message(c.level, name, "plain %d", c.level);
      check.expect(takeCapturedLines().size() == want, "message of a string name");
      logger.message(c.level, name, 2, "with an OS error %d", c.level);
      check.expect(takeCapturedLines().size() == want, "message of a string name, OS error");
      logger.messageOfSize(64, c.level, name, "sized %d", c.level);
      check.expect(takeCapturedLines().size() == want, "messageOfSize of a string name");
    });
  }
}

// The process-wide job id is set once and never cleared, so its steps run in one process.
TEST(SRMLoggerTraitsJobId, FallsBackToTheProcessWideIdThenToNoJob) {
  EXPECT_IN_FRESH_PROCESS([](Checks& check) {
    srmhost::admin::setDebugLevel(2);
    const SRMLoggerTraits logger;
    resetJobIDForCurrentThread();
    logger.message(0, "f()", "nothing set");
    check.expectJobId(SRM_NO_JOB_ID, "nothing set anywhere");

    SRMLoggerTraits::setJobID(0);
    LogLine line;
    if (check.oneLine(&line, "setJobID(0)")) {
      check.expect(line.level == 0 && line.function == "SRMLoggerTraits::setJobID" &&
                       line.text == "Undefined jobId" && line.jobId == SRM_NO_JOB_ID,
                   "setJobID(0) logs: " + line.function + ": " + line.text);
    }

    SRMLoggerTraits::setJobID(9);
    if (check.oneLine(&line, "setJobID(9)")) {
      check.expect(line.level == 0 && line.function == "SRMLoggerTraits::setJobID" &&
                       line.text == "Using jobId [9] for logging ..." && line.jobId == 9,
                   "setJobID(9) logs: " + line.text + " under " + std::to_string(line.jobId));
    }
    logger.message(0, "f()", "process-wide");
    check.expectJobId(9, "a thread without a job after setJobID(9)");

    SRMLoggerTraits::setJobID(0);
    check.expectJobId(9, "the Undefined jobId line");
    logger.message(0, "f()", "still 9");
    check.expectJobId(9, "setJobID(0) after setJobID(9)");

    setJobIDForCurrentThread(7);
    SRMLoggerTraits::setJobID(12);
    if (check.oneLine(&line, "setJobID(12)")) {
      check.expect(line.text == "Using jobId [12] for logging ..." && line.jobId == 7,
                   "the thread's own id tags the setJobID line");
    }
    SRMLoggerTraits(5).message(0, "f()", "local");
    check.expectJobId(5, "local id over thread and process");
    SRMLoggerTraits(-3).message(0, "f()", "local -3");
    check.expectJobId(7, "local -3 counts as none");
    resetJobIDForCurrentThread();
    logger.message(0, "f()", "reset thread");
    check.expectJobId(12, "a reset thread falls back to the process-wide id");

    SRMLoggerTraits::setJobID(5000000000LL);
    if (check.oneLine(&line, "setJobID(5000000000)")) {
      check.expect(line.text == "Using jobId [5000000000] for logging ...",
                   "a wide job id is shown whole: " + line.text);
    }
  });
}

class SRMLoggerTraitsTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    srmhost::admin::setDebugLevel(2);
    // Every test of this process wants the cached level to be 2; a test that let it be read
    // under another level would break them all.
    ASSERT_EQ(SRMLoggerTraits::getDebugLevel(), 2);
    resetJobIDForCurrentThread();
    srmhost::admin::startLogCapture();
  }
  void TearDown() override {
    srmhost::admin::stopLogCapture();
    resetJobIDForCurrentThread();
    srmhost::admin::clearDebugLevel();
    TempHomeTest::TearDown();
  }
};

TEST_F(SRMLoggerTraitsTest, TheLoggersOwnJobIdComesBeforeTheThreads) {
  const struct {
    std::int64_t local;
    bool threadHasJob;
    std::int64_t threadJob;
    std::int64_t want;
  } kCases[] = {
      {5, true, 7, 5}, {5, false, 0, 5}, {-3, true, 7, 7},
      {0, true, 7, 7}, {0, true, 0, 0},  // a thread registered with 0 gets 0
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "local " << c.local << " thread " << c.threadJob);
    if (c.threadHasJob) {
      setJobIDForCurrentThread(c.threadJob);
    } else {
      resetJobIDForCurrentThread();
    }
    SRMLoggerTraits(c.local).message(1, "CThing::run", "value %d", 42);
    const auto lines = takeCapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].jobId, c.want);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].function, "CThing::run");
    EXPECT_EQ(lines[0].text, "value 42");
    EXPECT_EQ(lines[0].osErrorText, "");
  }
}

TEST_F(SRMLoggerTraitsTest, TheOsErrorFormAddsTheSystemsText) {
  SRMLoggerTraits(3).message(0, "platformFopen()", ENOENT, "cannot open %s", "a.txt");
  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "cannot open a.txt");
  EXPECT_EQ(lines[0].osErrorText, HXLastError(ENOENT, HXLE_MAJOR).message());
  EXPECT_FALSE(lines[0].osErrorText.empty());
  EXPECT_EQ(lines[0].jobId, 3);
  const auto file = logLines();
  ASSERT_EQ(file.size(), 1u);
  EXPECT_NE(file[0].find("job=3 lvl=0 platformFopen(): cannot open a.txt [OS: "), std::string::npos)
      << file[0];
}

TEST_F(SRMLoggerTraitsTest, MessageOfSizeWritesTheTextAloneCutToItsBuffer) {
  const std::string longText(5000, 'x');
  const struct {
    std::uint64_t bufferSize;
    const char* argument;
    std::string want;
  } kCases[] = {
      {4096, "fits", "text fits"},
      {10, "fits", "text fits"},  // nine characters and the NUL
      {9, "fits", "text fit"},
      {1, "fits", ""},
      {0, "fits", ""},
      {4096, longText.c_str(), "text " + longText.substr(0, 4090)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bufferSize);
    SRMLoggerTraits(8).messageOfSize(c.bufferSize, 2, "CThing::dump", "text %s", c.argument);
    const auto lines = takeCapturedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.want);
    EXPECT_EQ(lines[0].function, "") << "the function name is not written";
    EXPECT_EQ(lines[0].level, LogLine::kNoLevel);
    EXPECT_EQ(lines[0].jobId, 8);
  }
  EXPECT_EQ(SRMLoggerTraits().getDefaultBufferSize(), 4096u);
}

TEST_F(SRMLoggerTraitsTest, ALineWhoseArgumentsCannotBeRenderedKeepsItsFormat) {
  const std::string note = EvDebug::kArgumentsNotRendered;
  const wint_t beyondUnicode = 0x110000;
  const SRMLoggerTraits logger;
  logger.message(0, "f()", "char %lc", beyondUnicode);
  logger.message(0, "f()", 2ul, "char %lc", beyondUnicode);
  logger.messageOfSize(64, 0, "f()", "char %lc", beyondUnicode);
  logger.messageOfSize(12, 0, "f()", "char %lc", beyondUnicode);  // cut to its buffer
  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "char %lc" + note);
  EXPECT_EQ(lines[1].text, "char %lc" + note);
  EXPECT_FALSE(lines[1].osErrorText.empty());
  EXPECT_EQ(lines[2].text, "char %lc" + note);
  EXPECT_EQ(lines[3].text, ("char %lc" + note).substr(0, 11));
}

// A null format is a run-time case: the compiler cannot check its arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST_F(SRMLoggerTraitsTest, ANullFormatWritesAnEmptyText) {
  const char* none = nullptr;
  const SRMLoggerTraits logger;
  logger.message(0, "f()", none, 1);
  logger.message(0, "f()", 2ul, none, 1);
  logger.messageOfSize(16, 0, "f()", none, 1);
  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line.text, "");
}
#pragma GCC diagnostic pop

// Counts the calls of the plain message, so that a test sees which one the logger calls.
class CountingLogger : public SRMLoggerTraits {
 public:
  using SRMLoggerTraits::message;
  void message(int level, const std::string& functionName, const char* format, ...) const override {
    ++calls;
    lastFunction = functionName;
    lastFormat = format;
    SRMLoggerTraits::message(level, functionName, "%s", format);
  }
  mutable int calls = 0;
  mutable std::string lastFunction;
  mutable std::string lastFormat;
};

// The function name as a C string or as a std::string: the same lines.
TEST_F(SRMLoggerTraitsTest, BothFormsOfTheFunctionNameWriteTheSameLines) {
  setJobIDForCurrentThread(7);
  const std::string name = "CThing::run";
  SRMLoggerTraits(5).message(1, "CThing::run", "value %d of %s", 42, "x");
  SRMLoggerTraits(5).message(1, name, "value %d of %s", 42, "x");
  SRMLoggerTraits().message(0, "CThing::run", ENOENT, "cannot open %s", "a.txt");
  SRMLoggerTraits().message(0, name, ENOENT, "cannot open %s", "a.txt");
  SRMLoggerTraits().messageOfSize(8, 2, "CThing::run", "text %s", "cut here");
  SRMLoggerTraits().messageOfSize(8, 2, name, "text %s", "cut here");
  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), 6u);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].level, lines[i + 1].level);
    EXPECT_EQ(lines[i].function, lines[i + 1].function);
    EXPECT_EQ(lines[i].jobId, lines[i + 1].jobId);
    EXPECT_EQ(lines[i].text, lines[i + 1].text);
    EXPECT_EQ(lines[i].osErrorText, lines[i + 1].osErrorText);
  }
  EXPECT_EQ(lines[0].function, "CThing::run");
  EXPECT_EQ(lines[0].jobId, 5);
  EXPECT_EQ(lines[0].text, "value 42 of x");
  EXPECT_EQ(lines[2].jobId, 7);
  EXPECT_FALSE(lines[2].osErrorText.empty());
  EXPECT_EQ(lines[4].text, "text cu");
}

TEST_F(SRMLoggerTraitsTest, MessageOfSizeWithoutABufferSaysSoThroughTheVirtualMessage) {
  const CountingLogger logger;
  logger.messageOfSize(std::numeric_limits<std::uint64_t>::max(), 2, "f()", "lost %d", 1);
  EXPECT_EQ(logger.calls, 1);
  EXPECT_EQ(logger.lastFunction, "SRMLoggerTraits::messageOfSize()");
  EXPECT_EQ(logger.lastFormat, "Failed to allocate BufferOnHeap!");
  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].text, "Failed to allocate BufferOnHeap!");
}

// Keeps the text of each line that reaches its override of the plain message, and writes none.
class RecordingLogger : public SRMLoggerTraits {
 public:
  using SRMLoggerTraits::message;
  void message(int /*level*/, const std::string& functionName, const char* format,
               ...) const override __attribute__((format(printf, 4, 5))) {
    va_list args;
    va_start(args, format);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    functions.push_back(functionName);
    texts.emplace_back(text);
  }
  mutable std::vector<std::string> functions;
  mutable std::vector<std::string> texts;
};

// The C-string forms are not virtual: in a derived class, the lines they would write go through
// its override of the virtual form, with the text rendered (never read as a format); refused
// lines reach nothing.
TEST_F(SRMLoggerTraitsTest, ACStringNameOfADerivedLoggerReachesItsOverride) {
  const RecordingLogger logger;
  const SRMLoggerTraits& base = logger;
  base.message(1, "CThing::run", "value %d", 42);
  base.message(1, "CThing::run", "%s", "100% sure");
  base.message(3, "CThing::run", "refused %d", 3);
  EXPECT_EQ(logger.functions, (std::vector<std::string>{"CThing::run", "CThing::run"}));
  EXPECT_EQ(logger.texts, (std::vector<std::string>{"value 42", "100% sure"}));
  EXPECT_TRUE(takeCapturedLines().empty());
}

TEST_F(SRMLoggerTraitsTest, CopiesKeepTheLocalJobId) {
  SRMLoggerTraits first(5);
  EXPECT_EQ(first.getLocalJobID(), 5);
  SRMLoggerTraits copy(first);
  EXPECT_EQ(copy.getLocalJobID(), 5);
  SRMLoggerTraits assigned;
  EXPECT_EQ(assigned.getLocalJobID(), 0);
  assigned = first;
  EXPECT_EQ(assigned.getLocalJobID(), 5);
  assigned.setLocalJobID(6);
  EXPECT_EQ(assigned.getLocalJobID(), 6);
  EXPECT_EQ(first.getLocalJobID(), 5);
}

// Sixteen threads set, read and reset their job ids and log at once; each line carries the id
// its thread had when it wrote it. Run under ThreadSanitizer, this is the table's race test.
TEST_F(SRMLoggerTraitsTest, ManyThreadsKeepTheirOwnJobIdsWhileLogging) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      const SRMLoggerTraits logger;
      for (int round = 0; round < kRounds; ++round) {
        // Set, set through a monitor that ends at once, or reset, in turn.
        const std::int64_t jobId = 1000 * (t + 1) + round;
        std::int64_t expected = SRM_NO_JOB_ID;
        if (round % 3 == 0) {
          setJobIDForCurrentThread(jobId);
          expected = jobId;
        } else if (round % 3 == 1) {
          SRMJobIDForCurrentThreadMonitor monitor(static_cast<unsigned long>(jobId));
          if (getJobIDForCurrentThread() != jobId) ++mismatches[t];
        } else {
          resetJobIDForCurrentThread();
        }
        if (getJobIDForCurrentThread() != expected) ++mismatches[t];
        logger.message(1, "worker", "%d %lld", t, static_cast<long long>(expected));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;

  const auto lines = takeCapturedLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& line : lines) {
    int t = -1;
    long long want = 0;
    ASSERT_EQ(std::sscanf(line.text.c_str(), "%d %lld", &t, &want), 2) << line.text;
    EXPECT_EQ(line.jobId, want) << line.text;
  }
}

}  // namespace
