// Dump files: pruning a subclient directory down to the limit, beside a readdir, fnmatch and
// unlinkat loop over the same files; writing a 1 MiB blob; and the memory a big blob costs.
//
//   bench/dumpfiles_bench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
//
// The directory is made below TMPDIR (else /tmp), so TMPDIR picks the file system measured.
// Prune/<files>/<jobs> and Loop/<files>/<jobs> remove the same kind of directory: files dump
// files of jobs earlier jobs (random ids, iterations split unevenly among them), mixed with
// failed files and another begin name's files, which both leave in place. The limit is the
// default 1 and the current job has no file, so every earlier job goes. The debug level is 1,
// set through the administration interface, so every detail line is refused;
// PruneLevelFromHostConf takes the level from the host's configuration file instead, which
// the host stand-in looks at again for every refused line.
//
// WriteBlob/<build> writes a 1 MiB blob; BigBlobPeak/<build> writes a blob of 2^28 units
// (1 GiB wide, 256 MiB of UTF-8) moved in, in a child process of its own, and gives the
// child's peak resident size over the wide string's size (peak_per_wide); JobRunPeak/<build>
// runs the srmutil program's job run on a 216 MB blob file and gives its peak over the file's
// size (peak_per_byte; the program may take 4.2 of it and 64 MiB). <build> is "current", and
// "before" for an earlier checkout's dump files built in beside these (SRM_DUMPFILES_BEFORE in
// bench/CMakeLists.txt) and, for JobRunPeak, the program that SRM_BENCH_BEFORE_PROGRAM names.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/blobwriter.h"
#include "host/admin.h"
#include "srm/dumpfiles.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kFirst = 7;
constexpr unsigned long kSecond = 33;
constexpr std::int64_t kCurrentJob = 999999;

class Fixture {
 public:
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "srmbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    home_ = pattern;
    dir_ = home_ / "subclient";
    fs::create_directories(dir_);
    srmhost::admin::setHome(home_.string());
    srmhost::admin::Application app;
    app.first = kFirst;
    app.second = kSecond;
    app.type = 605;
    app.subclient = 12;
    app.directory = dir_.string();
    srmhost::admin::registerApplication(app);
    srmhost::admin::setDebugLevel(1);
    // The registry of the program that JobRunPeak runs.
    std::ofstream(home_ / "applications.conf")
        << "[7 33]\ntype = 605\nsubclient = 12\ndirectory = " << dir_.string() << "\n";
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  const fs::path& dir() const { return dir_; }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_;
  fs::path dir_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Names of files dump files of jobs jobs: distinct random job ids, every job at least one
// iteration and the rest spread at random. Those to be pruned come first.
std::vector<std::string> directoryOf(int files, int jobs, std::mt19937_64& random) {
  std::set<std::int64_t> ids;
  while (static_cast<int>(ids.size()) < jobs) ids.insert(1 + random() % 900000);
  std::vector<std::int64_t> jobIds(ids.begin(), ids.end());
  std::vector<int> iterations(jobIds.size(), 1);
  for (int i = jobs; i < files; ++i) ++iterations[random() % jobIds.size()];
  std::vector<std::string> names;
  for (std::size_t j = 0; j < jobIds.size(); ++j) {
    for (int i = 1; i <= iterations[j]; ++i) {
      names.push_back("SRMUxFSDump_SC_12_JOB_" + std::to_string(jobIds[j]) + "_ITR_" +
                      std::to_string(i) + ".txt");
    }
  }
  // Some files that stay: failed files and those of another agent.
  for (int i = 0; i < files / 50; ++i) {
    names.push_back("SRMUxFSDump_SC_12_JOB_" + std::to_string(jobIds[i % jobIds.size()]) + "_ITR_" +
                    std::to_string(1000 + i) + ".txt.failed");
    names.push_back("SRMWinFSDump_SC_12_JOB_" + std::to_string(i) + "_ITR_1.txt");
  }
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

void create(const fs::path& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) std::ofstream(dir / name) << "<blob/>";
}

void removeAll(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
}

// Empties the directory and fills it for the case of state, untimed.
void prepare(benchmark::State& state, std::mt19937_64& random) {
  state.PauseTiming();
  removeAll(fixture().dir());
  create(fixture().dir(),
         directoryOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), random));
  state.ResumeTiming();
}

void BM_Prune(benchmark::State& state) {
  const fs::path& dir = fixture().dir();
  std::mt19937_64 random(static_cast<std::uint64_t>(state.range(0) * 31 + state.range(1)));
  for (auto _ : state) {
    prepare(state, random);
    CDumpFile file(SRM_JOB_ITERATION, kFirst, kSecond, kCurrentJob, 1, dir.c_str());
    benchmark::DoNotOptimize(file.pruneDumpXMLBlob());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PruneLevelFromHostConf(benchmark::State& state) {
  srmhost::admin::clearDebugLevel();
  BM_Prune(state);
  srmhost::admin::setDebugLevel(1);
}

// The same directory removed by hand: one listing, each name matched against the search
// pattern, an unlinkat of every match.
void BM_Loop(benchmark::State& state) {
  const fs::path& dir = fixture().dir();
  std::mt19937_64 random(static_cast<std::uint64_t>(state.range(0) * 31 + state.range(1)));
  for (auto _ : state) {
    prepare(state, random);
    DIR* listing = opendir(dir.c_str());
    const int fd = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
      if (fnmatch("SRMUxFSDump_SC_12_JOB_*_*.txt", entry->d_name, 0) == 0) {
        unlinkat(fd, entry->d_name, 0);
      }
    }
    closedir(listing);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 1 MiB of UTF-8 from a random mix of one- to four-byte characters.
const std::wstring& blob() {
  static const std::wstring text = [] {
    std::mt19937 random(1);
    const wchar_t kChars[] = {L'a', L'<', L'z', L' ', L'\u00e9', L'\u6587', L'\U0001F600'};
    const int kBytes[] = {1, 1, 1, 1, 2, 3, 4};
    std::wstring t;
    for (int bytes = 0; bytes < (1 << 20) - 4;) {
      const int i = static_cast<int>(random() % 7);
      t += kChars[i];
      bytes += kBytes[i];
    }
    return t;
  }();
  return text;
}

bool writeCurrent(const char* directory, std::int64_t job, std::wstring&& blob) {
  CDumpFile file(SRM_JOB_ITERATION, kFirst, kSecond, job, 1, directory);
  return file.dumpXMLBlob(std::move(blob));
}
const BlobWriter kCurrent = {"current", writeCurrent};

#ifndef SRM_BENCH_WITH_BEFORE
}  // namespace
const BlobWriter* blobWriterBefore() { return nullptr; }
namespace {
#endif

// Each blob is a copy of the 1 MiB blob, moved in.
void BM_WriteBlob(benchmark::State& state, const BlobWriter* writer) {
  const fs::path& dir = fixture().dir();
  removeAll(dir);
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer->write(dir.c_str(), kCurrentJob, std::wstring(blob())));
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// The peak resident size of this process so far, in bytes.
std::uint64_t peakResident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct ChildFigures {
  double seconds = 0;
  double ratio = 0;
  double peakMiB = 0;
};

// Runs measure in a child process, which answers its figures through a pipe.
template <typename Measure>
bool inChild(Measure measure, ChildFigures* figures) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t child = fork();
  if (child == -1) return false;
  if (child == 0) {
    close(pipeFds[0]);
    ChildFigures measured;
    const bool ok = measure(&measured);
    _exit(ok && write(pipeFds[1], &measured, sizeof measured) == sizeof measured ? 0 : 1);
  }
  close(pipeFds[1]);
  const bool got = read(pipeFds[0], figures, sizeof *figures) == sizeof *figures;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A blob of 2^28 units moved in: the peak of a child that holds nothing else of size.
void BM_BigBlobPeak(benchmark::State& state, const BlobWriter* writer) {
  constexpr std::size_t kUnits = std::size_t{1} << 28;
  const fs::path& dir = fixture().dir();
  ChildFigures figures;
  for (auto _ : state) {
    removeAll(dir);
    const bool ok = inChild(
        [&](ChildFigures* out) {
          std::wstring big(kUnits, L'x');
          for (std::size_t i = 0; i < kUnits; i += 4096) big[i] = L'<';
          const auto start = std::chrono::steady_clock::now();
          const bool written = writer->write(dir.c_str(), kCurrentJob, std::move(big));
          out->seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const double peak = static_cast<double>(peakResident());
          out->ratio = peak / static_cast<double>(kUnits * sizeof(wchar_t));
          out->peakMiB = peak / (1 << 20);
          return written;
        },
        &figures);
    if (!ok) {
      state.SkipWithError("the child did not write the blob");
      break;
    }
    state.SetIterationTime(figures.seconds);
  }
  removeAll(dir);
  state.counters["peak_per_wide"] = figures.ratio;
  state.counters["peak_MiB"] = figures.peakMiB;
  state.counters["wide_MiB"] = static_cast<double>(kUnits * sizeof(wchar_t)) / (1 << 20);
}

// The program's job run on a blob file of 216 MB: its peak (the child's maximum resident size)
// over the file's size.
void BM_JobRunPeak(benchmark::State& state, std::string program) {
  constexpr std::size_t kLines = 2160000;  // of 100 bytes
  const fs::path& dir = fixture().dir();
  const fs::path blobFile = fixture().home() / "job-blob.xml";
  if (!fs::exists(blobFile)) {
    std::ofstream out(blobFile, std::ios::binary);
    const std::string line = std::string(99, 'x') + "\n";
    out << "<a>";
    for (std::size_t i = 0; i < kLines; ++i) out << line;
    out << "</a>";
  }
  const double bytes = static_cast<double>(fs::file_size(blobFile));
  double ratio = 0;
  for (auto _ : state) {
    removeAll(dir);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      const std::string home = fixture().home().string();
      execl(program.c_str(), program.c_str(), "--home", home.c_str(), "job", "run", "--app", "7",
            "33", "--job", "9", "--blob", blobFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the job run failed");
      break;
    }
    ratio = static_cast<double>(usage.ru_maxrss) * 1024 / bytes;
  }
  removeAll(dir);
  state.counters["peak_per_byte"] = ratio;
  state.counters["allowed_per_byte"] = 4.2 + 64.0 * (1 << 20) / bytes;
}

void directoryCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"files", "jobs"})
      ->Args({1000, 100})
      ->Args({10000, 100})
      ->Args({1000, 1000})
      ->Args({10000, 1000})
      ->Args({100000, 10000})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK(BM_Prune)->Apply(directoryCases);
BENCHMARK(BM_PruneLevelFromHostConf)
    ->ArgNames({"files", "jobs"})
    ->Args({10000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Loop)->Apply(directoryCases);

// The cases of each build of the writing there is.
void registerBuildCases() {
  std::vector<const BlobWriter*> writers = {&kCurrent};
  if (const BlobWriter* before = blobWriterBefore()) writers.push_back(before);
  for (const BlobWriter* writer : writers) {
    benchmark::RegisterBenchmark((std::string("BM_WriteBlob/") + writer->name).c_str(),
                                 BM_WriteBlob, writer)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_BigBlobPeak/") + writer->name).c_str(),
                                 BM_BigBlobPeak, writer)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
  std::vector<std::pair<std::string, std::string>> programs = {{"current", SRMUTIL_PROGRAM}};
  if (const char* before = std::getenv("SRM_BENCH_BEFORE_PROGRAM"); before && *before) {
    programs.emplace_back("before", before);
  }
  for (const auto& [name, program] : programs) {
    benchmark::RegisterBenchmark(("BM_JobRunPeak/" + name).c_str(), BM_JobRunPeak, program)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerBuildCases();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
