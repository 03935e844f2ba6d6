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
#include "tools/srmutil/jsonreport.h"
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
  bool json = false;
};

// What the pruning of one iteration removed: every entry that left the directory.
std::string removalsText(const DirectoryChange& change) {
  if (change.gone.empty()) return "pruning removed nothing";
  return "pruning removed " + countOf(change.gone.size(), "file") + ": " +
         nameList(change.gone, kNamedRemovals);
}

// The directory's dump files at the end: listed, or summed up past kListedFiles.
void printDirectory(const CDumpFile& dumpFile, const std::set<std::string>& entries, bool listAll,
                    JsonReport& report) {
  const auto files = listDumpFiles(dumpFile);
  report.set("files", dumpFilesJson(files));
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

// The names of a list as a JSON array.
nlohmann::ordered_json namesJson(const std::vector<std::string>& names) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& name : names) out.push_back(validUTF8(name));
  return out;
}

int runJob(const JobOptions& options, JsonReport& report) {
  BlobInput input(options.blob, options.maxBlobBytes);
  std::wstring blob = input.wide(options.iterations == 1);
  CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
  report.set("directory", validUTF8(dumpFile.getDirectory().str()));
  std::int64_t last = -1;
  dumpFile.getLastItrIdUsedForDumping(last);
  const std::int64_t first = std::max<std::int64_t>(last + 1, 1);
  DirectoryWatch watch(dumpFile.getDirectory().str());
  nlohmann::ordered_json iterations = nlohmann::ordered_json::array();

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
    iterations.push_back({{"iteration", iteration},
                          {"file", name},
                          {"written", written && !missing},
                          {"bytes", written && !missing ? nlohmann::ordered_json(size) : nullptr},
                          {"removed", namesJson(change.gone)},
                          {"arrived", namesJson(change.arrived)}});
    for (const auto& failure : change.failures) report.error(failure);
    if (reportFailures(change, "job run: iteration " + std::to_string(iteration))) ok = false;
  }
  report.set("iterations", iterations);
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
    JsonReport marking({"removed", "renamed", "arrived"});
    reportChange(change, marking);
    nlohmann::ordered_json markedFailed = marking.object();
    markedFailed.erase("errors");
    report.set("markedFailed", markedFailed);
    for (const auto& failure : change.failures) report.error(failure);
    if (reportFailures(change, "job run: marking job " + std::to_string(options.job) + " failed") ||
        !marked) {
      ok = false;
    }
  }
  printDirectory(dumpFile, watch.entries(), options.list, report);
  if (!ok) {
    const DebugLogPlace log = debugLogPlace();
    const std::string text =
        "the job's dump files were not all written, pruned or marked; the lines above say which" +
        (log.problem.empty() ? " (also in the log at level -1)"
                             : "; they went nowhere else, the debug log " + log.path +
                                   " cannot be opened: " + log.problem);
    report.error(text);
    return srmutil::fail("job run: " + text);
  }
  return 0;
}

}  // namespace

void addJobCommand(CLI::App& app, Dispatch& dispatch) {
  auto options = std::make_shared<JobOptions>();
  CLI::App* job = app.add_subcommand(
      "job", "Run a data-collection job's dump-file cycle, or show what a job did");
  job->require_subcommand(1);
  setExamples(*job, {"srmutil job run --app 7 33 --job 900 --iterations 3 --blob scan.xml",
                     "srmutil job show --app 7 33 --job 900"});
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
  run->add_flag("--json", options->json,
                "Print what the job did as a JSON object, also on failure: directory, job, "
                "iterations (iteration, file, written, bytes, removed, arrived), markedFailed "
                "(removed, renamed, arrived; null without --fail), files, and errors (the "
                "library's failure lines among them)");
  setExamples(*run, {"srmutil job run --app 7 33 --job 900 --iterations 3 --blob scan.xml",
                     "echo '<scan/>' | srmutil job run --app 7 33 --job 901 --blob - --fail"});
  run->callback([&dispatch, options] {
    dispatch.select([options] {
      JsonReport report({"directory", "job", "iterations", "markedFailed", "files"});
      report.set("job", options->job);
      return runReported(options->json, "job run", report,
                         [&] { return runJob(*options, report); });
    });
  });
  addJobShowCommand(*job, dispatch);
}

}  // namespace srmutil
