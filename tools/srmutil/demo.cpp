// srmutil demo: the main job, step by step, on the host home. It writes a sample configuration
// and application registry where none is, runs a data-collection job of three iterations, a
// second job whose pruning removes the first one's files, marks the second job failed, and runs
// a third; after each step it shows the log lines of the step, every entry that left or
// arrived in the subclient's directory and what it holds, as read back from disk. It runs only
// where the subclient's directory holds no dump files but those of its own jobs (a home it made
// or used before), and first removes what an earlier run of its left; it never removes a file
// of a job that it did not write.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/admin.h"
#include "host/debuglog.h"
#include "srm/datetime.h"
#include "srm/text.h"
#include "tools/srmutil/change.h"
#include "tools/srmutil/subclient.h"

namespace srmutil {
namespace {

constexpr unsigned long kFirst = 7;
constexpr unsigned long kSecond = 33;
constexpr int kShownLevel = 2;  // outcome lines; 3 and 4 are detail

std::string sampleHostConf() {
  return "# Host configuration, written by 'srmutil demo' (edit freely).\n"
         "[SRM]\n"
         "# How many dump files of one subclient and job type are left after a blob is written.\n"
         "nDUMPFILELIMIT = 2\n"
         "# Failed dump files older than this many days are removed.\n"
         "nDAYSTOKEEPFAILEDJOBDUMPFILES = 30\n"
         "\n"
         "[Log]\n"
         "DebugLevel = 2\n";
}

std::string sampleApplications(const std::string& directory) {
  return "# Application registry, written by 'srmutil demo' (edit freely).\n"
         "# The Unix file-system agent of subclient 12: application type 605, data collection\n"
         "# on in discovery mode (option bits 0x301).\n"
         "[7 33]\n"
         "type = 605\n"
         "dataCollection = yes\n"
         "subclient = 12\n"
         "options = 0x301\n"
         "directory = " +
         directory + "\n";
}

// Writes text to path unless a file is there; answers whether it wrote.
bool writeIfAbsent(const std::filesystem::path& path, const std::string& text) {
  if (std::filesystem::exists(path)) return false;
  std::ofstream out(path);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("demo: cannot write " + path.string());
  return true;
}

std::string sampleBlob(std::int64_t job, std::int64_t iteration) {
  std::string when;
  CDateTime().formatXMLDateTime(when, false);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<srmData job=\"" + std::to_string(job) +
         "\" iteration=\"" + std::to_string(iteration) + "\" collected=\"" + when +
         "\">\n  <folder path=\"/data/Zürich\" files=\"" + std::to_string(1200 + 37 * iteration) +
         "\" bytes=\"" + std::to_string(73400320 + 1048576 * iteration) + "\"/>\n</srmData>\n";
}

const char* answer(bool result) { return result ? "answered true" : "answered false"; }

class Demo {
 public:
  Demo(const SubclientOptions& subclient, const std::string& directory)
      : subclient_(subclient), watch_(directory) {}

  // Shows what the step wrote to the log and changed in the directory since the last step.
  void showStep(const CDumpFile& dumpFile) {
    const DirectoryChange change = watch_.take();
    for (const auto& line : change.logged) {
      if (line.text == "Enter" || line.text == "Exit") continue;
      std::cout << "  log  lvl=" << line.level << " " << line.function << ": " << line.text << '\n';
    }
    printChange(change, "  ");
    failures_ += change.failures.size();
    std::cout << "  the directory holds:\n";
    printDumpFiles(listDumpFiles(dumpFile), "    ");
    std::cout << '\n';
  }

  // Writes the sample blob of one iteration and shows the step.
  void dump(CDumpFile& dumpFile, std::int64_t iteration) {
    dumpFile.setItrId(iteration);
    const std::wstring blob = CWideString(sampleBlob(dumpFile.getJobId(), iteration)).wString();
    std::cout << "Job " << dumpFile.getJobId() << ", iteration " << iteration << ": dumpXMLBlob "
              << answer(dumpFile.dumpXMLBlob(blob)) << '\n';
    showStep(dumpFile);
  }

  CDumpFile job(std::int64_t jobId, std::int64_t iteration) {
    return openDumpFile(subclient_, jobId, iteration);
  }

  // How many failures the library logged (at level -1) in the steps shown.
  std::size_t failures() const { return failures_; }

 private:
  SubclientOptions subclient_;
  DirectoryWatch watch_;
  std::size_t failures_ = 0;
};

// The jobs the demo writes: the only ones whose files it ever removes.
constexpr std::int64_t kOwnJobs[] = {1001, 1002, 1003};

// Whether a dump file (or a blob's temporary) of the directory is one that the demo wrote.
bool demoWrote(const DumpFileName& parts, const CDumpFile& probe) {
  return parts.beginName == probe.getBeginName().str() && parts.subclientId == probe.getScId() &&
         std::find(std::begin(kOwnJobs), std::end(kOwnJobs), parts.jobId) != std::end(kOwnJobs);
}

// The dump files and temporaries among names that the demo did not write, and their jobs.
struct OtherFiles {
  std::vector<std::string> names;
  std::set<std::int64_t> jobs;
};
OtherFiles othersIn(const std::set<std::string>& names, const CDumpFile& probe) {
  OtherFiles others;
  for (const auto& name : names) {
    DumpFileName parts;
    if (!parseDumpFileName(name, parts) && !parseDumpFileTemporaryName(name, parts)) continue;
    if (demoWrote(parts, probe)) continue;
    others.names.push_back(name);
    others.jobs.insert(parts.jobId);
  }
  return others;
}

// A home the demo may suggest instead: the first of <home>-demo, <home>-demo2, ... that does
// not exist yet.
std::string freshHome(const std::filesystem::path& home) {
  for (int n = 1;; ++n) {
    const std::string candidate = home.string() + "-demo" + (n == 1 ? "" : std::to_string(n));
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
      return candidate;
    }
  }
}

// Why the demo refuses the directory: it holds dump files of jobs that the demo did not write,
// which its pruning could remove.
std::string refusalOf(const OtherFiles& others, const std::string& directory,
                      const std::filesystem::path& home) {
  std::vector<std::string> jobs;
  for (const std::int64_t job : others.jobs) jobs.push_back(std::to_string(job));
  return "demo: " + shownSafely(directory) + " holds " + countOf(others.names.size(), "dump file") +
         " that the demo did not write, of " + (jobs.size() == 1 ? "job " : "jobs ") +
         nameList(jobs, 10) + " (" + nameList(others.names, 3) +
         "); the demo writes and removes only its own jobs 1001 to 1003, so it runs on a home "
         "of its own: srmutil --home " +
         shownSafely(freshHome(home)) + " demo";
}

// Removes the dump files of the demo's own jobs that an earlier run left, naming each; nothing
// else in the directory is touched. Answers how many could not be removed.
std::size_t clearEarlierRun(const CDumpFile& probe) {
  const std::string directory = probe.getDirectory().str();
  std::size_t failed = 0;
  std::size_t removed = 0;
  for (const auto& name : directoryEntries(directory)) {
    DumpFileName parts;
    if (!parseDumpFileName(name, parts) || !demoWrote(parts, probe)) continue;
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(directory) / name, error);
    if (error) {
      std::cout << "Could not remove " << shownSafely(name)
                << ", left by an earlier run: " << errorText(error.value()) << '\n';
      ++failed;
    } else {
      std::cout << "Removed " << shownSafely(name) << ", left by an earlier run.\n";
      ++removed;
    }
  }
  if (removed + failed > 0) std::cout << '\n';
  return failed;
}

int runDemo() {
  const std::filesystem::path home = srmhost::admin::home();
  const std::filesystem::path sampleDirectory = home / "subclients" / "12";
  // A home without a registry is one the demo makes: its samples come first. In any other home
  // nothing is written before the directory is found to hold only the demo's own jobs.
  const bool wroteApps = !std::filesystem::exists(home / "applications.conf");
  if (wroteApps) {
    std::filesystem::create_directories(sampleDirectory);
    writeIfAbsent(home / "applications.conf", sampleApplications(sampleDirectory.string()));
  }

  SubclientOptions subclient;
  subclient.app = {kFirst, kSecond};
  CDumpFile probe = openDumpFile(subclient, 1, 0);
  const std::string directory = probe.getDirectory().str();
  std::filesystem::create_directories(directory);
  if (const OtherFiles others = othersIn(directoryEntries(directory), probe);
      !others.names.empty()) {
    return fail(refusalOf(others, directory, home));
  }
  const bool wroteConf = writeIfAbsent(home / "host.conf", sampleHostConf());

  std::cout << "Host home " << shownSafely(home.string()) << '\n';
  std::cout << "  host.conf         " << (wroteConf ? "written now (sample)" : "used as it is")
            << '\n';
  std::cout << "  applications.conf " << (wroteApps ? "written now (sample)" : "used as it is")
            << "\n\n";

  if (EvDebug().getDebugLevel() < kShownLevel) srmhost::admin::setDebugLevel(kShownLevel);
  std::cout << "Application [7 33] is subclient " << probe.getScId() << "; its dump files are "
            << probe.getBeginName().str() << "_... in " << shownSafely(directory) << '\n';
  std::cout << "nDUMPFILELIMIT = " << probe.getDumpFileLimit()
            << ", nDAYSTOKEEPFAILEDJOBDUMPFILES = " << probe.getDaysToKeepFailedJobDumpFiles()
            << "\n\n";
  if (const std::size_t left = clearEarlierRun(probe)) {
    return fail("demo: " + countOf(left, "dump file") + " of an earlier run could not be removed");
  }
  Demo demo(subclient, directory);

  std::cout << "1. Job 1001 collects data in three iterations; each writes its XML blob with\n"
               "   dumpXMLBlob, which prunes earlier jobs' files to the limit once the blob is\n"
               "   on disk.\n\n";
  CDumpFile first = demo.job(1001, 1);
  for (std::int64_t iteration = 1; iteration <= 3; ++iteration) demo.dump(first, iteration);

  std::cout << "2. Job 1002 writes its first blob. Its pruning counts the files of other jobs\n"
               "   and deletes whole jobs, lowest id first, until the limit leaves room.\n\n";
  CDumpFile second = demo.job(1002, 1);
  demo.dump(second, 1);

  std::cout << "3. Job 1002 fails: markAsFailed renames its files with .failed appended, which\n"
               "   takes them out of the limit pruning until they grow old.\n\n";
  std::cout << "Job 1002: markAsFailed " << answer(second.markAsFailed()) << '\n';
  demo.showStep(second);

  std::cout << "4. Job 1003 writes a blob; the failed files of job 1002 are not counted.\n\n";
  CDumpFile third = demo.job(1003, 1);
  demo.dump(third, 1);

  const DebugLogPlace log = debugLogPlace();
  if (log.problem.empty()) {
    std::cout << "Every line of these jobs, at every level written, is in " << log.path << ".\n";
  } else {
    std::cout << "The debug log " << log.path << " cannot be opened (" << log.problem
              << "): the lines of these jobs went nowhere but to the steps above.\n";
  }
  std::cout << "Next: srmutil dumps list --app 7 33, srmutil job run --help, srmutil host.\n";
  if (demo.failures() > 0) {
    return fail("demo: the library logged " + countOf(demo.failures(), "failure") +
                " (the lvl=-1 lines above)");
  }
  return 0;
}

}  // namespace

void addDemoCommand(CLI::App& app, Dispatch& dispatch) {
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Run the main job on the host home: a sample configuration and application registry "
      "(written where none is), a job of three iterations writing dump files, a second job "
      "that prunes them, a failed job, and what the directory holds after each step");
  setExamples(*demo, {"srmutil demo", "srmutil --home /tmp/srm-try demo"});
  demo->callback([&dispatch] { dispatch.select(runDemo, HomeUse::kCreate); });
}

}  // namespace srmutil
