// srmutil job run: a data-collection job's dump-file cycle, one blob per iteration.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/srmutil/blobinput.h"
#include "tools/srmutil/change.h"
#include "tools/srmutil/subclient.h"

namespace srmutil {
namespace {

// Past this many dump files the end of a run gives a summary instead of the listing.
constexpr std::size_t kListedFiles = 20;
// The names a progress line gives of what the pruning removed, before "and N more".
constexpr std::size_t kNamedRemovals = 5;

struct JobOptions {
  SubclientOptions subclient;
  std::int64_t job = 0;
  int iterations = 1;
  std::string blob;
  std::int64_t maxBlobBytes = kDefaultMaxBlobBytes;
  bool fail = false;
  bool list = false;
};

// What the pruning of one iteration removed: every entry that left the directory.
std::string removalsText(const DirectoryChange& change) {
  if (change.gone.empty()) return "pruning removed nothing";
  return "pruning removed " + countOf(change.gone.size(), "file") + ": " +
         nameList(change.gone, kNamedRemovals);
}

// The directory's dump files at the end: listed, or summed up past kListedFiles.
void printDirectory(const CDumpFile& dumpFile, const std::set<std::string>& entries, bool listAll) {
  const auto files = listDumpFiles(dumpFile);
  std::uintmax_t bytes = 0;
  std::set<std::int64_t> jobs;
  for (const auto& file : files) {
    bytes += file.size;
    jobs.insert(file.parts.jobId);
  }
  const std::size_t others = entries.size() - std::min(entries.size(), files.size());
  std::cout << shownSafely(dumpFile.getDirectory().str()) << " now holds "
            << countOf(files.size(), "dump file") << " (" << bytes << " bytes) of "
            << countOf(jobs.size(), "job");
  if (others > 0) std::cout << ", and " << countOf(others, "other entry", "other entries");
  if (files.size() > kListedFiles && !listAll) {
    std::cout << " (--list lists them)\n";
    return;
  }
  std::cout << ":\n";
  printDumpFiles(files, "  ");
}

int runJob(const JobOptions& options) {
  BlobInput input(options.blob, options.maxBlobBytes);
  std::wstring blob = input.wide(options.iterations == 1);
  CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
  std::int64_t last = -1;
  dumpFile.getLastItrIdUsedForDumping(last);
  const std::int64_t first = std::max<std::int64_t>(last + 1, 1);
  DirectoryWatch watch(dumpFile.getDirectory().str());

  bool ok = true;
  for (int i = 0; i < options.iterations; ++i) {
    const std::int64_t iteration = first + i;
    dumpFile.setItrId(iteration);
    // Each blob is moved in, so the library holds no second whole copy of it; the next one is
    // made anew from the text read, which goes with the last.
    if (i > 0) blob = input.wide(i + 1 == options.iterations);
    const bool written = dumpFile.dumpXMLBlob(std::move(blob));
    DirectoryChange change = watch.take();
    const std::string name = std::string(dumpFile.GetName());
    // The iteration's own file is the one it wrote, not a removal or a stranger.
    change.arrived.erase(std::remove(change.arrived.begin(), change.arrived.end(), name),
                         change.arrived.end());
    std::cout << "iteration " << iteration << " (" << i + 1 << " of " << options.iterations
              << "): ";
    std::error_code missing;
    const auto size = std::filesystem::file_size(dumpFile.getFullName(), missing);
    if (!written) {
      std::cout << "writing " << name << " failed";
      ok = false;
    } else if (missing) {
      std::cout << "nothing written (nDUMPFILELIMIT is " << dumpFile.getDumpFileLimit() << ")";
    } else {
      std::cout << "wrote " << name << " (" << size << " bytes)";
    }
    std::cout << "; " << removalsText(change) << '\n';
    if (!change.arrived.empty()) {
      std::cout << "  and " << nameList(change.arrived, kNamedRemovals) << " arrived meanwhile\n";
    }
    if (reportFailures(change, "job run: iteration " + std::to_string(iteration))) ok = false;
  }
  if (options.fail) {
    const std::vector<std::string> jobFiles = subclientDumpFiles(watch.entries(), dumpFile, true);
    const bool marked = dumpFile.markAsFailed();
    const DirectoryChange change = watch.take();
    if (jobFiles.empty()) {
      std::cout << "job " << options.job << " has no dump files: nothing to mark failed\n";
    } else {
      std::cout << "job " << options.job
                << (marked ? " marked failed" : " not wholly marked failed") << ":\n";
    }
    printChange(change, "  ");
    if (reportFailures(change, "job run: marking job " + std::to_string(options.job) + " failed") ||
        !marked) {
      ok = false;
    }
  }
  printDirectory(dumpFile, watch.entries(), options.list);
  if (!ok) {
    const DebugLogPlace log = debugLogPlace();
    return srmutil::fail(
        "job run: the job's dump files were not all written, pruned or marked; the lines above "
        "say which" +
        (log.problem.empty() ? " (also in the log at level -1)"
                             : "; they went nowhere else, the debug log " + log.path +
                                   " cannot be opened: " + log.problem));
  }
  return 0;
}

}  // namespace

void addJobCommand(CLI::App& app, Dispatch& dispatch) {
  auto options = std::make_shared<JobOptions>();
  CLI::App* job = app.add_subcommand("job", "Run a data-collection job's dump-file cycle");
  job->require_subcommand(1);
  setExamples(*job, {"srmutil job run --app 7 33 --job 900 --iterations 3 --blob scan.xml"});
  CLI::App* run = job->add_subcommand(
      "run",
      "Write one blob per iteration through the dump-file object (pruning earlier jobs' files "
      "first), with a line per iteration that says what the pruning removed; --fail marks the "
      "job failed at the end");
  addSubclientOptions(*run, options->subclient);
  addJobOption(*run, options->job, "The job id (1 or more)");
  addNumberOption(*run, "--iterations", options->iterations, {1, 1000000, "a number of iterations"},
                  "How many iterations to run (1 to 1000000; default 1)");
  run->add_option("--blob", options->blob,
                  "The XML blob, a UTF-8 file; - reads standard input until end of file")
      ->required();
  addNumberOption(*run, "--max-blob-size", options->maxBlobBytes,
                  {0, std::numeric_limits<std::int64_t>::max(), "a size in bytes"},
                  "The most bytes the blob may have; a bigger one is refused before more is "
                  "read (default 1073741824, 1 GiB)");
  run->add_flag("--fail", options->fail, "Mark the job failed after the last iteration");
  run->add_flag("--list", options->list,
                "List every dump file at the end, also past " + std::to_string(kListedFiles));
  setExamples(*run, {"srmutil job run --app 7 33 --job 900 --iterations 3 --blob scan.xml",
                     "echo '<scan/>' | srmutil job run --app 7 33 --job 901 --blob - --fail"});
  run->callback([&dispatch, options] { dispatch.select([options] { return runJob(*options); }); });
}

}  // namespace srmutil
