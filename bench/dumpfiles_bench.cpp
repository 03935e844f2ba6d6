// Dump files: pruning a subclient directory down to the limit, beside a readdir, fnmatch and
// unlinkat loop over the same files, and writing a 1 MiB blob.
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
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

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
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  const fs::path& dir() const { return dir_; }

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

void BM_WriteBlob(benchmark::State& state) {
  const fs::path& dir = fixture().dir();
  removeAll(dir);
  CDumpFile file(SRM_JOB_ITERATION, kFirst, kSecond, kCurrentJob, 1, dir.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(file.dumpXMLBlob(blob()));
  state.SetBytesProcessed(state.iterations() * (1 << 20));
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
BENCHMARK(BM_WriteBlob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
