// Reading the debug log: srmutil log --job N over a large log of many jobs and processes, beside
// grep -F 'job=N ' over the same file, each run as a process of its own on a hot cache, with
// the peak memory of each; and a follower's processor time while nothing arrives.
//
//   bench/log_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
//
// The log is made below TMPDIR (else /tmp), SRM_BENCH_LOG_MB megabytes of it (1024 unless
// set): lines of 2000 jobs from 64 processes of 8 programs, the texts those of the dump files'
// tracing. Each run writes what it finds to a file there (grep writing to /dev/null stops at
// its first match). maxRssMiB is the peak resident memory of the process measured.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 2000;
constexpr int kAskedJob = 1234;

class LogFixture {
 public:
  LogFixture() {
    std::string pattern = (fs::temp_directory_path() / "srmlogbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = pattern;
    fs::create_directories(home_ / "log");
    const char* size = std::getenv("SRM_BENCH_LOG_MB");
    const std::uint64_t megabytes = size != nullptr ? std::strtoull(size, nullptr, 10) : 1024;
    write(megabytes << 20);
    warm();
  }
  ~LogFixture() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  const fs::path& home() const { return home_; }
  fs::path log() const { return home_ / "log" / "srm.log"; }
  fs::path out() const { return home_ / "out"; }

 private:
  void write(std::uint64_t bytes) {
    static const char* const kPrograms[] = {"srmagent", "fsdc",    "nasdc",   "exdc",
                                            "srmutil",  "oradump", "sqldump", "spdc"};
    std::mt19937 random(42);
    std::FILE* file = std::fopen(log().c_str(), "w");
    if (file == nullptr) std::abort();
    std::vector<char> line(1024);
    std::uint64_t written = 0;
    std::int64_t micros = 1798966535LL * 1000000;
    while (written < bytes) {
      micros += random() % 3000;
      const std::int64_t seconds = micros / 1000000;
      const int pid = 1000 + static_cast<int>(random() % 64);
      const int job = 1 + static_cast<int>(random() % kJobs);
      const int level = static_cast<int>(random() % 6) - 1;
      const int which = static_cast<int>(random() % 5);
      char text[400];
      const auto number = static_cast<unsigned>(random() % 100000);
      switch (which) {
        case 0:
          std::snprintf(text, sizeof text,
                        "CDumpFile::dumpXMLBlob: DUMPFILELIMIT = [2]... Dumping xml blob size [%u] "
                        "to file [/var/lib/srm/subclients/12/SRMUxFSDump_SC_12_JOB_%d_ITR_3.txt]",
                        number, job);
          break;
        case 1:
          std::snprintf(text, sizeof text,
                        "CDumpFile::pruneDumpXMLBlob: No file Deleted. Either Dump Files present "
                        "= 0 or less than Dump Limit");
          break;
        case 2:
          std::snprintf(text, sizeof text,
                        "CDumpFile::parseJobIdFromFileName: Start Position = [24], Length = [%u], "
                        "JOBID = [%d]",
                        number % 10, job);
          break;
        case 3:
          std::snprintf(text, sizeof text, "CDumpFile::dumpXMLBlob: Bytes written :: [%u]", number);
          break;
        default:
          std::snprintf(text, sizeof text,
                        "CDumpFile::delFilesOfPattern: File [/var/lib/srm/subclients/12/"
                        "SRMUxFSDump_SC_12_JOB_%u_ITR_1.txt] is Not Deleted, ERROR = [13] [OS: "
                        "Permission denied]",
                        number);
          break;
      }
      const time_t t = static_cast<time_t>(seconds);
      std::tm utc{};
      gmtime_r(&t, &utc);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
      const int length =
          std::snprintf(line.data(), line.size(), "%s.%06dZ %s %d %d job=%d lvl=%d %s\n", when,
                        static_cast<int>(micros % 1000000), kPrograms[pid % 8], pid,
                        pid + 1 + pid % 7, job, level, text);
      std::fwrite(line.data(), 1, static_cast<std::size_t>(length), file);
      written += static_cast<std::uint64_t>(length);
    }
    std::fclose(file);
  }

  // Reads the log once, so that every run finds it in the page cache.
  void warm() const {
    std::ifstream in(log(), std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
  }

  fs::path home_;
};

LogFixture& fixture() {
  static LogFixture f;
  return f;
}

struct ChildRun {
  double seconds = 0;
  double maxRssMiB = 0;
  double cpuSeconds = 0;
};

// Runs argv with its standard output to the fixture's out file and waits for it.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& home) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string out = fixture().out().string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!home.empty()) setenv("SRM_HOST_HOME", home.c_str(), 1);
    if (std::freopen(out.c_str(), "w", stdout) == nullptr) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return run;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv,
             const std::string& home) {
  LogFixture& f = fixture();
  double rss = 0;
  for (auto _ : state) {
    const ChildRun run = runChild(argv, home);
    state.SetIterationTime(run.seconds);
    rss = std::max(rss, run.maxRssMiB);
  }
  state.counters["maxRssMiB"] = rss;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(f.log())));
}

void GrepJob(benchmark::State& state) {
  measure(state, {"grep", "-F", "job=" + std::to_string(kAskedJob) + " ", fixture().log().string()},
          "");
}
BENCHMARK(GrepJob)->UseManualTime()->Unit(benchmark::kMillisecond);

void SrmutilLogJob(benchmark::State& state) {
  measure(state, {SRMUTIL_PROGRAM, "log", "--job", std::to_string(kAskedJob), "--utc"},
          fixture().home().string());
}
BENCHMARK(SrmutilLogJob)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same in the reader's zone and as JSON lines, which convert and escape each line found.
void SrmutilLogJobLocal(benchmark::State& state) {
  measure(state, {SRMUTIL_PROGRAM, "log", "--job", std::to_string(kAskedJob)},
          fixture().home().string());
}
BENCHMARK(SrmutilLogJobLocal)->UseManualTime()->Unit(benchmark::kMillisecond);

void SrmutilLogJobJson(benchmark::State& state) {
  measure(state, {SRMUTIL_PROGRAM, "log", "--job", std::to_string(kAskedJob), "--json"},
          fixture().home().string());
}
BENCHMARK(SrmutilLogJobJson)->UseManualTime()->Unit(benchmark::kMillisecond);

// A follower that has read a small log and waits a second for more: the processor time it
// spends waiting, in milliseconds per second.
void FollowerWaiting(benchmark::State& state) {
  const fs::path home = fixture().home() / "idle";
  fs::create_directories(home / "log");
  std::ofstream(home / "log" / "srm.log")
      << "2027-01-03T09:05:35.123456Z srmutil 1 1 job=1 lvl=1 f(): one\n";
  double cpuMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("SRM_HOST_HOME", home.c_str(), 1);
      if (std::freopen((home / "out").c_str(), "w", stdout) == nullptr) _exit(127);
      execl(SRMUTIL_PROGRAM, SRMUTIL_PROGRAM, "log", "--follow", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    cpuMs = 1000.0 *
            (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) /
            seconds;
  }
  state.counters["cpuMsPerSecond"] = cpuMs;
}
BENCHMARK(FollowerWaiting)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
