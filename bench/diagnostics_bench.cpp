// Costs of the logger and the job table: refused lines of each form beside a bare call into the
// library, the host's refused line with its level from host.conf and from SRM_DEBUG_LEVEL (the
// first within 3x the second), a job id lookup from the cache and from a table of 1,000
// threads, enabled lines written to the log file from 1, 4, 8 and 16 threads (beside the floor of
// one write of the finished line) and to a full file system (when root), and lines of varied
// shape from 1, 4 and 16. Where spdlog is installed, its
// refused call and synchronous file sink are measured in the same run for comparison.
//
// Run: build/bench/diagnostics_bench [--benchmark_filter=...]; to compare cases (the refused
// lines with the floor, the two sources of the host's level with RefusedHostLine, or the
// threads with VariedLines):
//   --benchmark_filter='CallIntoTheLibrary|Refused' --benchmark_repetitions=7
//   --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// The host home is a fresh directory below the temporary directory (TMPDIR, else /tmp),
// removed at the end; the debug level is 2.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "os/os.h"
#include "os/overrides.h"
#include "srm/diagnostics.h"

#ifdef SRM_BENCH_WITH_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

constexpr int kConfiguredLevel = 2;
std::filesystem::path g_home;

// --- The gate ---------------------------------------------------------------------------

// The floor: an out-of-line call into the library that loads and compares one value (a
// level query, not variadic). A refused line cannot cost less than this.
void BM_CallIntoTheLibrary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SRMLoggerTraits::level2());
}
BENCHMARK(BM_CallIntoTheLibrary);

// A refused line must cost no more than 1.5 times that floor, whoever writes it and however
// long its function name is.

// A caller's logger kept alive, with the function name already a std::string: the virtual
// form, one call into the library.
void BM_RefusedLine(benchmark::State& state) {
  const SRMLoggerTraits logger;
  const std::string function = "CDumpFile::dumpXMLBlob";
  int i = 0;
  for (auto _ : state) {
    logger.message(kConfiguredLevel + 1, function, "value %d", ++i);
  }
}
BENCHMARK(BM_RefusedLine);

// As callers usually write it: a temporary logger and a literal function name, which is kept as
// the caller's pointer (short names would fit a std::string's inline buffer, long ones not).
void BM_RefusedLineTemporaryLoggerShortName(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    SRMLoggerTraits().message(kConfiguredLevel + 1, "CDate::set", "value %d", ++i);
  }
}
BENCHMARK(BM_RefusedLineTemporaryLoggerShortName);

void BM_RefusedLineTemporaryLoggerLongName(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    SRMLoggerTraits().message(kConfiguredLevel + 1, "CDumpFile::dumpXMLBlob", "value %d", ++i);
  }
}
BENCHMARK(BM_RefusedLineTemporaryLoggerLongName);

// A temporary logger with a name the caller holds as a std::string.
void BM_RefusedLineTemporaryLoggerStringName(benchmark::State& state) {
  const std::string function = "CDumpFile::pruneFailedFiles()x";
  int i = 0;
  for (auto _ : state) {
    SRMLoggerTraits().message(kConfiguredLevel + 1, function, "value %d", ++i);
  }
}
BENCHMARK(BM_RefusedLineTemporaryLoggerStringName);

// The form of the library's own lines: a temporary logger and a literal name, in a function of
// its own as in library code. A long name must cost what a short one does.
constexpr char kLongName[] = "CDumpFile::pruneFailedFiles()x";
static_assert(sizeof kLongName - 1 == 30, "the long name has 30 characters");

[[gnu::noinline]] void libraryLineShortName(int i) {
  SRMLoggerTraits().message(kConfiguredLevel + 1, "CDate::set()", "value %d", i);
}

[[gnu::noinline]] void libraryLineLongName(int i) {
  SRMLoggerTraits().message(kConfiguredLevel + 1, kLongName, "value %d", i);
}

void BM_RefusedLibraryLineShortName(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) libraryLineShortName(++i);
}
BENCHMARK(BM_RefusedLibraryLineShortName);

void BM_RefusedLibraryLine30CharacterName(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) libraryLineLongName(++i);
}
BENCHMARK(BM_RefusedLibraryLine30CharacterName);

// The host's own refused line (EvDebug::DebugLvl, as the dump files write theirs), with the
// level from host.conf and from SRM_DEBUG_LEVEL; the first must cost within 3x the second.
// Each run sets its source up, so the two interleave in one process.
void useLevelFrom(const char* environment) {
  if (environment != nullptr) {
    setenv("SRM_DEBUG_LEVEL", environment, 1);
  } else {
    unsetenv("SRM_DEBUG_LEVEL");
  }
  std::ofstream(g_home / "host.conf") << "[Log]\nDebugLevel = " << kConfiguredLevel << "\n";
  srmhost::admin::clearDebugLevel();
}

void levelFromEnvironment(const benchmark::State&) {
  useLevelFrom(std::to_string(kConfiguredLevel).c_str());
}
void levelFromHostConf(const benchmark::State&) { useLevelFrom(nullptr); }
void levelFromAdministration(const benchmark::State&) {
  unsetenv("SRM_DEBUG_LEVEL");
  srmhost::admin::setDebugLevel(kConfiguredLevel);
}

// Lines of varied level and text, all above the configured level.
void BM_RefusedHostLine(benchmark::State& state) {
  std::mt19937 random(4721);
  std::uniform_int_distribution<int> level(kConfiguredLevel + 1, kConfiguredLevel + 3);
  std::vector<std::pair<int, std::string>> lines;
  for (int i = 0; i < 256; ++i) lines.emplace_back(level(random), std::to_string(random()));
  if (EvDebug().getDebugLevel() != kConfiguredLevel) state.SkipWithError("wrong level source");
  EvEvent ev;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& line = lines[i++ % lines.size()];
    ev.DebugLvl("CDumpFile::pruneFiles", line.first, "removed %s", line.second.c_str());
  }
}
BENCHMARK(BM_RefusedHostLine)
    ->Name("BM_RefusedHostLineLevelFromEnvironment")
    ->Setup(levelFromEnvironment)
    ->Teardown(levelFromAdministration);
BENCHMARK(BM_RefusedHostLine)
    ->Name("BM_RefusedHostLineLevelFromHostConf")
    ->Setup(levelFromHostConf)
    ->Teardown(levelFromAdministration);

// --- The job table ----------------------------------------------------------------------

void BM_JobIdOfTheLastSetter(benchmark::State& state) {
  setJobIDForCurrentThread(77);
  for (auto _ : state) benchmark::DoNotOptimize(getJobIDForCurrentThread());
  resetJobIDForCurrentThread();
}
BENCHMARK(BM_JobIdOfTheLastSetter);

// 1,000 real threads, alive at once so that their ids differ, each leave an entry; the
// benchmark's thread has one too, and another thread set last, so every lookup searches.
void fillTableWithThreads(int count) {
  std::mutex mutex;
  std::condition_variable allSet;
  int set = 0;
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      setJobIDForCurrentThread(100000 + t);
      std::unique_lock<std::mutex> lock(mutex);
      if (++set == count) allSet.notify_all();
      allSet.wait(lock, [&] { return set == count; });
    });
  }
  for (auto& thread : threads) thread.join();
}

void BM_JobIdFromATableOf1000Threads(benchmark::State& state) {
  static const bool filled = (fillTableWithThreads(1000), true);
  (void)filled;
  setJobIDForCurrentThread(78);
  std::thread([] { setJobIDForCurrentThread(79); }).join();  // the cache is someone else's
  for (auto _ : state) benchmark::DoNotOptimize(getJobIDForCurrentThread());
  if (getJobIDForCurrentThread() != 78) state.SkipWithError("wrong job id");
  resetJobIDForCurrentThread();
}
BENCHMARK(BM_JobIdFromATableOf1000Threads);

// --- Enabled lines ----------------------------------------------------------------------

// Every run writes a fresh log file, removed when it ends, so that runs do not grow one file
// without bound, and its pages are dropped instead of written back while later runs time.
std::filesystem::path runDirectory() { return g_home / "run"; }

void startFreshLog(const benchmark::State&) {
  std::filesystem::create_directories(runDirectory());
  srmhost::admin::setHome(runDirectory().string());
}

void removeLog(const benchmark::State&) {
  srmhost::admin::setHome(g_home.string());
  std::error_code ignored;
  std::filesystem::remove_all(runDirectory(), ignored);
}

// A line of BM_EnabledLineToFile as the log holds it (its count of six digits, as most of a run's
// are), logged once and read back.
std::string finishedLine() {
  setJobIDForCurrentThread(1000);
  SRMLoggerTraits().message(1, std::string("CDumpFile::dumpXMLBlob"), "wrote %d bytes of %s",
                            123456, "job.xml");
  resetJobIDForCurrentThread();
  std::ifstream log(runDirectory() / "log" / "srm.log");
  std::string line;
  for (std::string read; std::getline(log, read);) line = read;
  return line.empty() ? line : line + "\n";
}

// The floor: the finished line written with one write, nothing else.
void BM_OneWritePerLineFloor(benchmark::State& state) {
  int fd = -1;
  const std::string line = finishedLine();
  if (line.empty() || srmos::openForAppend((runDirectory() / "floor.log").string(), &fd) != 0) {
    state.SkipWithError("cannot make the floor's line or open its file");
    return;
  }
  for (auto _ : state) srmos::writeData(fd, line.data(), line.size());
  state.SetItemsProcessed(state.iterations());
  srmos::closeFile(fd);
}
BENCHMARK(BM_OneWritePerLineFloor)
    ->Setup(startFreshLog)
    ->Teardown(removeLog)
    ->Threads(1)
    ->UseRealTime();

// The same line with the write left out (overrides of write and writev that answer success, and
// of lseek that finds the end of the file where the writes that were left out would have put
// it, as a file that nobody else writes to): what the library and the host spend on a line
// besides the system call.
std::atomic<std::int64_t> g_endWithoutTheWrites{0};

void BM_EnabledLineWithoutTheWrite(benchmark::State& state) {
  g_endWithoutTheWrites = 0;  // the log of the run is a new one
  srmos::overrides().write = [](int, const void*, std::size_t size) -> ssize_t {
    g_endWithoutTheWrites += static_cast<std::int64_t>(size);
    return static_cast<ssize_t>(size);
  };
  srmos::overrides().writev = [](int, const iovec* pieces, int count) -> ssize_t {
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
    g_endWithoutTheWrites += static_cast<std::int64_t>(size);
    return static_cast<ssize_t>(size);
  };
  srmos::overrides().lseek = [](int, off_t, int) {
    return static_cast<off_t>(g_endWithoutTheWrites.load());
  };
  const SRMLoggerTraits logger;
  const std::string function = "CDumpFile::dumpXMLBlob";
  setJobIDForCurrentThread(1000);
  int i = 0;
  for (auto _ : state) logger.message(1, function, "wrote %d bytes of %s", ++i, "job.xml");
  state.SetItemsProcessed(state.iterations());
  resetJobIDForCurrentThread();
  srmos::resetOverrides();
}
BENCHMARK(BM_EnabledLineWithoutTheWrite)->Setup(startFreshLog)->Teardown(removeLog);

void BM_EnabledLineToFile(benchmark::State& state) {
  const SRMLoggerTraits logger;
  const std::string function = "CDumpFile::dumpXMLBlob";
  setJobIDForCurrentThread(1000 + state.thread_index());
  int i = 0;
  for (auto _ : state) {
    logger.message(1, function, "wrote %d bytes of %s", ++i, "job.xml");
  }
  state.SetItemsProcessed(state.iterations());
  resetJobIDForCurrentThread();
}
BENCHMARK(BM_EnabledLineToFile)
    ->Setup(startFreshLog)
    ->Teardown(removeLog)
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->Threads(16)
    ->UseRealTime();

// Lines to a log on a full file system: a tmpfs of 64 kB (mounted when the process is root),
// filled by a file and by lines of the log until one was torn. Every call fails and its line
// is counted as dropped; one thread makes at least 100,000 calls a second.
std::filesystem::path fullDisk() { return g_home / "full"; }
bool g_fullDiskMounted = false;

void fillADisk(const benchmark::State&) {
  std::filesystem::create_directories(fullDisk());
  const std::string mount = "mount -t tmpfs -o size=64k tmpfs '" + fullDisk().string() + "'";
  g_fullDiskMounted = std::system((mount + " 2>/dev/null").c_str()) == 0;
  if (!g_fullDiskMounted) return;
  {
    std::ofstream filler(fullDisk() / "filler", std::ios::binary);
    filler << std::string(48 * 1024, 'f');
  }
  srmhost::admin::setHome(fullDisk().string());
  const std::filesystem::path log = fullDisk() / "log" / "srm.log";
  std::error_code error;
  for (std::uintmax_t size = 0, before = 1; size != before;) {
    for (int i = 0; i < 10; ++i) EvDebug().DebugLvl("fill()", -1, "%0200d", i);
    before = size;
    size = std::filesystem::file_size(log, error);
  }
}

void emptyTheDisk(const benchmark::State&) {
  srmhost::admin::setHome(g_home.string());
  if (g_fullDiskMounted && std::system(("umount '" + fullDisk().string() + "'").c_str()) != 0) {
    std::fprintf(stderr, "cannot unmount %s\n", fullDisk().string().c_str());
  }
  g_fullDiskMounted = false;
}

void BM_EnabledLineToAFullDisk(benchmark::State& state) {
  if (!g_fullDiskMounted) {
    state.SkipWithError("no tmpfs can be mounted here (needs root)");
    return;
  }
  const SRMLoggerTraits logger;
  const std::string function = "CDumpFile::dumpXMLBlob";
  int i = 0;
  for (auto _ : state) logger.message(1, function, "wrote %d bytes of %s", ++i, "job.xml");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnabledLineToAFullDisk)->Setup(fillADisk)->Teardown(emptyTheDisk)->UseRealTime();

// Lines of varied shape, as a busy process writes them: random function names, texts and
// numbers, three formats, a few dozen to a few hundred bytes. Each thread draws its own mix.
struct VariedLine {
  int form;
  std::string function;
  std::string text;
  int number;
  long long big;
};

std::string randomWord(std::mt19937& random, std::size_t length) {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./";
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  std::string word(length, ' ');
  for (char& c : word) c = kLetters[letter(random)];
  return word;
}

const std::vector<VariedLine>& variedLines(int thread) {
  thread_local std::vector<VariedLine> lines;
  thread_local int madeFor = -1;
  if (madeFor != thread) {
    std::mt19937 random(static_cast<unsigned>(7919 * (thread + 1)));
    std::uniform_int_distribution<std::size_t> nameLength(6, 40), textLength(0, 200);
    std::uniform_int_distribution<int> form(0, 2), number(0, 1 << 30);
    lines.clear();
    for (int i = 0; i < 1024; ++i) {
      lines.push_back({form(random), randomWord(random, nameLength(random)) + "()",
                       randomWord(random, textLength(random)), number(random),
                       static_cast<long long>(number(random)) * number(random)});
    }
    madeFor = thread;
  }
  return lines;
}

// Enabled lines of varied shape from 1, 4 and 16 threads at once, each thread with a job id.
void BM_VariedLinesToFile(benchmark::State& state) {
  const auto& lines = variedLines(state.thread_index());
  const SRMLoggerTraits logger;
  setJobIDForCurrentThread(2000 + state.thread_index());
  std::size_t i = 0;
  for (auto _ : state) {
    const VariedLine& line = lines[i++ % lines.size()];
    switch (line.form) {
      case 0:
        logger.message(1, line.function, "wrote %d bytes of %s", line.number, line.text.c_str());
        break;
      case 1:
        logger.message(1, line.function, "%s: %d of %lld done", line.text.c_str(), line.number,
                       line.big);
        break;
      default:
        logger.message(1, line.function, "value %lld", line.big);
        break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  resetJobIDForCurrentThread();
}
BENCHMARK(BM_VariedLinesToFile)
    ->Setup(startFreshLog)
    ->Teardown(removeLog)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();

#ifdef SRM_BENCH_WITH_SPDLOG

constexpr char kSpdlogName[] = "bench";

std::shared_ptr<spdlog::logger> spdlogLogger() { return spdlog::get(kSpdlogName); }

void startSpdlog(bool flushEveryLine) {
  std::filesystem::create_directories(runDirectory());
  auto logger = spdlog::basic_logger_mt(kSpdlogName, (runDirectory() / "spdlog.log").string());
  logger->set_level(spdlog::level::info);
  if (flushEveryLine) logger->flush_on(spdlog::level::trace);
}

void startSpdlogBuffered(const benchmark::State&) { startSpdlog(false); }
void startSpdlogFlushed(const benchmark::State&) { startSpdlog(true); }

void removeSpdlog(const benchmark::State& state) {
  spdlog::drop(kSpdlogName);
  removeLog(state);
}

void BM_SpdlogRefusedLine(benchmark::State& state) {
  const auto logger = spdlogLogger();
  int i = 0;
  for (auto _ : state) logger->debug("value {}", ++i);
}
BENCHMARK(BM_SpdlogRefusedLine)->Setup(startSpdlogBuffered)->Teardown(removeSpdlog);

void BM_SpdlogFileSink(benchmark::State& state) {
  const auto logger = spdlogLogger();
  int i = 0;
  for (auto _ : state) logger->info("wrote {} bytes of {}", ++i, "job.xml");
  state.SetItemsProcessed(state.iterations());
}
// Its synchronous file sink collects lines in its FILE buffer and writes them in blocks...
BENCHMARK(BM_SpdlogFileSink)
    ->Setup(startSpdlogBuffered)
    ->Teardown(removeSpdlog)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();
// ...or, flushed after every line, writes each line with one write, as the host's log does.
BENCHMARK(BM_SpdlogFileSink)
    ->Name("BM_SpdlogFileSinkFlushEveryLine")
    ->Setup(startSpdlogFlushed)
    ->Teardown(removeSpdlog)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// The same varied lines through the buffered sink (basic_file_sink_mt), which writes them
// later in blocks and loses what it holds at a crash.
void BM_SpdlogVariedLines(benchmark::State& state) {
  const auto& lines = variedLines(state.thread_index());
  const auto logger = spdlogLogger();
  std::size_t i = 0;
  for (auto _ : state) {
    const VariedLine& line = lines[i++ % lines.size()];
    switch (line.form) {
      case 0:
        logger->info("{}: wrote {} bytes of {}", line.function, line.number, line.text);
        break;
      case 1:
        logger->info("{}: {}: {} of {} done", line.function, line.text, line.number, line.big);
        break;
      default:
        logger->info("{}: value {}", line.function, line.big);
        break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogVariedLines)
    ->Setup(startSpdlogBuffered)
    ->Teardown(removeSpdlog)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime();

#endif

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "srmbench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_home = pattern;
  srmhost::admin::setHome(pattern);
  srmhost::admin::setDebugLevel(kConfiguredLevel);
  SRMLoggerTraits::getDebugLevel();  // the first read, outside the timed loops

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

#ifdef SRM_BENCH_WITH_SPDLOG
  spdlog::shutdown();
#endif
  srmhost::admin::setHome("");
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);
  return 0;
}
