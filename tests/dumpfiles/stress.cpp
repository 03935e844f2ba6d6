// Two processes write, prune and mark failed in one subclient directory at once. While they
// run, every dump file that a reader finds there must be a complete blob; afterwards every
// file there must be the complete blob of a job and iteration that one of them wrote, under
// its dump-file name or its failed name, and no temporary file may be left.
//
//   dumpfiles_stress                     runs both writers and checks the directory
//   dumpfiles_stress writer <dir> <n>    one writer (the check starts two)
//
// Each writer stops after its jobs or after kSecondsPerWriter, whichever comes first.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/admin.h"
#include "srm/dumpfiles.h"
#include "srm/text.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned long kFirst = 7;
constexpr unsigned long kSecond = 33;
constexpr int kJobsPerWriter = 150;
constexpr int kIterationsPerJob = 3;
constexpr int kSecondsPerWriter = 30;
constexpr const char* kPrefix = "SRMUxFSDump_SC_12_JOB_";

std::int64_t firstJobOf(int writer) { return writer * 1000 + 1; }

// A blob that names its job and iteration, of a length between 0 and 256 KiB that follows from
// them, with characters of one, two, three and four UTF-8 bytes.
std::wstring blobOf(std::int64_t job, std::int64_t iteration) {
  std::uint64_t state = static_cast<std::uint64_t>(job) * 1000003u + iteration;
  const auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state >> 33);
  };
  static const wchar_t kChars[] = {L'a', L'<', L'\u00e9', L'\u6587', L'\U0001F600', L'\n'};
  std::wstring blob =
      L"<blob job=\"" + std::to_wstring(job) + L"\" itr=\"" + std::to_wstring(iteration) + L"\">";
  const std::uint32_t length = next() % (64 * 1024);
  for (std::uint32_t i = 0; i < length; ++i) blob += kChars[next() % 6];
  return blob + L"</blob>";
}

void registerApplication(const std::string& directory) {
  srmhost::admin::Application app;
  app.first = kFirst;
  app.second = kSecond;
  app.type = 605;
  app.subclient = 12;
  app.directory = directory;
  srmhost::admin::registerApplication(app);
  srmhost::admin::setConfigValue("SRM", "nDUMPFILELIMIT", "4");
  srmhost::admin::setConfigValue("SRM", "nDAYSTOKEEPFAILEDJOBDUMPFILES", "30");
}

// Writes the iterations of its jobs; every third job fails, and the failed files of every fifth
// are made to look old, so that the other writer's age pruning takes them.
int writer(const std::string& directory, int index) {
  registerApplication(directory);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsPerWriter);
  for (std::int64_t job = firstJobOf(index); job < firstJobOf(index) + kJobsPerWriter; ++job) {
    if (std::chrono::steady_clock::now() > deadline) break;
    CDumpFile file(SRM_JOB_ITERATION, kFirst, kSecond, job, 1);
    for (std::int64_t iteration = 1; iteration <= kIterationsPerJob; ++iteration) {
      file.setItrId(iteration);
      if (!file.dumpXMLBlob(blobOf(job, iteration))) {
        std::fprintf(stderr, "writer %d: job %lld iteration %lld not written\n", index,
                     static_cast<long long>(job), static_cast<long long>(iteration));
        return 1;
      }
    }
    if (job % 3 != 0) continue;
    file.markAsFailed();  // another writer may remove a file first: not a failure here
    if (job % 5 != 0) continue;
    for (std::int64_t iteration = 1; iteration <= kIterationsPerJob; ++iteration) {
      file.setItrId(iteration);
      file.setName();
      std::error_code gone;  // the other writer may have pruned it already
      fs::last_write_time(fs::path(file.getFullName() + ".failed"),
                          fs::file_time_type::clock::now() - std::chrono::hours(24 * 40), gone);
    }
  }
  return 0;
}

// "<job>_ITR_<iteration>.txt[.failed]" after the prefix, of a job of either writer.
bool parseName(const std::string& name, std::int64_t* job, std::int64_t* iteration) {
  if (name.rfind(kPrefix, 0) != 0) return false;
  long long j = 0;
  long long i = 0;
  char rest[16] = "";
  if (std::sscanf(name.c_str() + std::char_traits<char>::length(kPrefix), "%lld_ITR_%lld%15s", &j,
                  &i, rest) != 3) {
    return false;
  }
  if (std::string(rest) != ".txt" && std::string(rest) != ".txt.failed") return false;
  const bool known = (j >= firstJobOf(1) && j < firstJobOf(1) + kJobsPerWriter) ||
                     (j >= firstJobOf(2) && j < firstJobOf(2) + kJobsPerWriter);
  *job = j;
  *iteration = i;
  return known && i >= 1 && i <= kIterationsPerJob;
}

// Checks one file; a file that is gone by the time it is read is no failure while the writers
// run (whole: it must be there).
bool checkFile(const fs::path& path, bool whole) {
  const std::string name = path.filename().string();
  std::int64_t job = 0;
  std::int64_t iteration = 0;
  if (!parseName(name, &job, &iteration)) {
    std::fprintf(stderr, "not a dump file of a known job: %s\n", name.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return !whole;
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  if (content != CWideString(blobOf(job, iteration)).aString()) {
    std::fprintf(stderr, "not the whole blob: %s (%zu bytes)\n", name.c_str(), content.size());
    return false;
  }
  return true;
}

// The dump files seen while the writers run; temporary files are not looked at.
int watch(const fs::path& directory, const std::atomic<bool>& done) {
  int failures = 0;
  int seen = 0;
  while (!done.load()) {
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename().string()[0] == '.') continue;
      ++seen;
      if (!checkFile(it->path(), false)) ++failures;
    }
  }
  std::printf("%d dump files read while the writers ran, %d bad\n", seen, failures);
  return failures;
}

int check(const fs::path& directory) {
  int failures = 0;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    ++files;
    if (!checkFile(entry.path(), true)) ++failures;
  }
  std::printf("%d files left in the directory, %d bad\n", files, failures);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "writer") return writer(argv[2], std::atoi(argv[3]));

  const fs::path directory = fs::path(srmhost::admin::home()) / "stress-subclient";
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::create_directories(directory);
  const std::string self = std::string("'") + argv[0] + "'";
  const std::string dir = "'" + directory.string() + "'";
  const std::string both = self + " writer " + dir + " 1 & a=$!; " + self + " writer " + dir +
                           " 2 & b=$!; wait $a || exit 1; wait $b || exit 1";
  std::atomic<bool> done{false};
  int failures = 0;
  std::thread reader([&] { failures += watch(directory, done); });
  const int writers = std::system(both.c_str());
  done.store(true);
  reader.join();
  if (writers != 0) {
    std::fprintf(stderr, "a writer failed\n");
    return 1;
  }
  failures += check(directory);
  if (failures == 0) fs::remove_all(directory, ignored);
  return failures == 0 ? 0 : 1;
}
