// srmutil dumps: the dump-file operations on one subclient's directory.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/admin.h"
#include "tools/srmutil/change.h"
#include "tools/srmutil/jsonreport.h"
#include "tools/srmutil/subclient.h"

namespace srmutil {
namespace {

// Lists, prunes and marks failed the dump files of one subclient, and prints a job's last
// iteration. addDumpsCommand creates the subcommands through addLeaf; they share one DumpsOptions,
// and each binds an action to it. The changing commands both pass through runChange, which
// snapshots the directory, runs the library operation and reports the difference. Listing and
// changing run inside runReported with a JsonReport, whereas runLastIteration prints a bare
// number.
struct DumpsOptions {
  SubclientOptions subclient;
  std::int64_t job = 0;
  bool failed = false;
  bool force = false;
  bool json = false;
};

// A job with no dump files is most likely a mistyped one: marking it failed would still remove
// the failed files of other jobs, the last evidence of their failures. Answers the refusal's
// text, or empty when the marking may go on.
std::string refusalToMark(const DumpsOptions& options, const CDumpFile& dumpFile,
                          const std::set<std::string>& entries) {
  // Either --force or one dump file of the job is enough to go on; the empty string is what tells
  // runChange to do so.
  if (options.force || !subclientDumpFiles(entries, dumpFile, true).empty()) return std::string();
  // Worked out from the same directory entries before anything is deleted, so the refusal can name
  // the files that would be lost.
  const std::vector<std::string> removed = failedFilesMarkingRemoves(entries, dumpFile);
  std::string text = "job " + std::to_string(options.job) + " has no dump files in " +
                     shownSafely(dumpFile.getDirectory().str()) + ": ";
  if (removed.empty()) {
    text += "there is nothing to mark failed";
  } else {
    // The limit passed to nameList is the length of the list itself, so no name is left out.
    text += "marking it failed would remove the failed " +
            std::string(removed.size() == 1 ? "file" : "files") + " of other jobs " +
            nameList(removed, removed.size());
  }
  return text + "; give --force to mark it failed all the same";
}

int runList(const DumpsOptions& options) {
  JsonReport report({"directory", "files"});
  return runReported(options.json, "dumps list", report, [&] {
    // Any job id opens the subclient; the listing covers every job.
    const CDumpFile dumpFile = openDumpFile(options.subclient, 1, 0);
    // The path is prepared twice: validUTF8 for the JSON report, shownSafely for the terminal.
    // Setting it before the listing keeps it in the report if the listing fails.
    report.set("directory", validUTF8(dumpFile.getDirectory().str()));
    const auto files = listDumpFiles(dumpFile);
    report.set("files", dumpFilesJson(files));
    std::cout << shownSafely(dumpFile.getDirectory().str()) << ":\n";
    printDumpFiles(files, "  ");
    return 0;
  });
}

// Runs an operation that deletes or renames files and says what it changed in the directory,
// read from the directory itself; fails when the library reported a failed removal or rename.
int runChange(const DumpsOptions& options, const char* what,
              bool (*operation)(CDumpFile&, const DumpsOptions&)) {
  const std::string command = std::string("dumps ") + what;
  JsonReport report({"directory", "job", "removed", "renamed", "arrived", "files"});
  // Set before the subclient is opened, so the report names the job even when opening fails.
  report.set("job", options.job);
  return runReported(options.json, command, report, [&] {
    CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
    // The baseline for the later comparison: the watch has to exist before the operation runs, or
    // its deletions and renames would go unseen.
    DirectoryWatch watch(dumpFile.getDirectory().str());
    const std::string directory = shownSafely(dumpFile.getDirectory().str());
    report.set("directory", validUTF8(dumpFile.getDirectory().str()));
    // Taken from the entries before the operation, because marking renames these files and a later
    // look could not tell whether the job had any.
    const std::vector<std::string> jobFiles = subclientDumpFiles(watch.entries(), dumpFile, true);
    if (std::string(what) == "mark-failed") {
      // Returning here leaves the directory untouched, as the operation has not run yet.
      if (const std::string refusal = refusalToMark(options, dumpFile, watch.entries());
          !refusal.empty()) {
        // The refusal goes two ways: into the report for --json, and through fail as the message
        // and the exit status.
        report.error(refusal);
        return fail(command + ": " + refusal);
      }
    }
    const bool done = operation(dumpFile, options);
    // Compares the directory with the baseline and collects the log lines written meanwhile. What
    // is reported therefore comes from the disk and the log, not from the operation's answer
    // alone.
    const DirectoryChange change = watch.take();
    reportChange(change, report);

    // Reached only with --force, since refusalToMark stops a job without files otherwise. Other
    // jobs' failed files may still have been removed, and printChange shows those.
    if (std::string(what) == "mark-failed" && jobFiles.empty()) {
      std::cout << "job " << options.job << " has no dump files in " << directory
                << ": nothing to mark failed\n";
    }
    if (printChange(change, "") == 0) std::cout << "nothing changed in " << directory << "\n";
    // Listed afresh after the operation, so the closing list shows the state that it left behind.
    const auto files = listDumpFiles(dumpFile);
    report.set("files", dumpFilesJson(files));
    std::cout << directory << " now holds " << countOf(files.size(), "dump file") << ":\n";
    printDumpFiles(files, "  ");
    const bool failed = reportFailures(change, command);
    // Two independent signs of failure: the operation answered false, or failures were found in
    // the logged lines. Either one makes the command fail, even if some files were changed.
    if (!done || failed) {
      const DebugLogPlace log = debugLogPlace();
      // The wording depends on the operation, and the ending on whether the debug log can be
      // opened: it points to the log only when the lines can be found there.
      const std::string text =
          "not every file was " + std::string(std::string(what) == "prune" ? "removed" : "marked") +
          (log.problem.empty() ? "; the log at " + log.path + " has the lines above"
                               : "; the lines above went nowhere else, the debug log " + log.path +
                                     " cannot be opened: " + log.problem);
      // Added only for a false answer; when the operation answered true, the errors come from the
      // logged failures alone.
      if (!done) report.error(text);
      return fail(command + ": " + text);
    }
    return 0;
  });
}

// Each call stands to the left of && so that it runs even after an earlier step failed. If the
// first step answers false and the others true, all of them have still run and the result is
// false.
bool prune(CDumpFile& dumpFile, const DumpsOptions& options) {
  bool done = dumpFile.pruneDumpXMLBlob();
  if (options.failed) done = dumpFile.pruneFailedDumpXMLBlob() && done;
  return dumpFile.pruneTimeExceededFailedDumpFiles() && done;
}

// Has the same signature as prune, so that runChange can take either one as its function pointer.
bool markFailed(CDumpFile& dumpFile, const DumpsOptions& /*options*/) {
  return dumpFile.markAsFailed();
}

int runLastIteration(const DumpsOptions& options) {
  CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
  // Starts at -1, the value that the command's help gives for a job without dump files, so finding
  // none is not a failure. Failure to list the directory is a separate case with its own message.
  std::int64_t last = -1;
  if (!dumpFile.getLastItrIdUsedForDumping(last)) {
    return fail("dumps last-iteration: cannot list " + shownSafely(dumpFile.getDirectory().str()) +
                "; see the log at " + debugLogPlace().path);
  }
  std::cout << last << '\n';
  return 0;
}

// Access defaults to kChanges, so a new subcommand that modifies nothing has to pass kReadsOnly
// itself, as list and last-iteration do.
CLI::App* addLeaf(CLI::App& dumps, Dispatch& dispatch, const char* name, const char* help,
                  const std::shared_ptr<DumpsOptions>& options, Action action,
                  Access access = Access::kChanges) {
  CLI::App* leaf = dumps.add_subcommand(name, help);
  // The last argument is false only for list, the one subcommand that covers every job and takes
  // no job option.
  addSubclientOptions(*leaf, options->subclient, std::string(name) != "list");
  // The callback only selects the action. It keeps a copy of action, whose own capture keeps the
  // options alive; dispatch is held by reference and must outlive the parsing.
  leaf->callback(
      [&dispatch, action, access] { dispatch.select(action, HomeUse::kExisting, access); });
  return leaf;
}

const char* kJsonHelp =
    "Print what changed as a JSON object, also on failure: directory, job, removed, renamed "
    "({\"from\", \"to\"}), arrived, files, and errors (the library's failure lines among them)";

}  // namespace

void addDumpsCommand(CLI::App& app, Dispatch& dispatch) {
  // One object serves every subcommand. Several of them bind the same fields, such as json and
  // job, which works because exactly one subcommand is run.
  auto options = std::make_shared<DumpsOptions>();
  CLI::App* dumps = app.add_subcommand(
      "dumps", "List, prune and mark failed the dump files of one subclient's directory");
  dumps->require_subcommand(1);
  setExamples(*dumps, {"srmutil dumps list --app 7 33", "srmutil help dumps prune"});

  CLI::App* list = addLeaf(
      *dumps, dispatch, "list",
      "List the subclient's dump files, of iteration and discovery jobs alike: job, iteration, "
      "state, size, age and the kind of job",
      options, [options] { return runList(*options); }, Access::kReadsOnly);
  list->add_flag("--json", options->json,
                 "Print the list as a JSON object, also on failure: directory, files (file, job, "
                 "kind, iteration, state, bytes, ageSeconds) and errors");
  setExamples(*list, {"srmutil dumps list --app 7 33", "srmutil dumps list --app 7 33 --json"});

  const char* jobHelp = "The job the operation works for (its files are never pruned)";
  CLI::App* pruneCommand = addLeaf(
      *dumps, dispatch, "prune",
      "Delete earlier jobs' dump files as before a blob of the job is written (leaving room for "
      "it under nDUMPFILELIMIT), and failed files older than nDAYSTOKEEPFAILEDJOBDUMPFILES days",
      options, [options] { return runChange(*options, "prune", prune); });
  addJobOption(*pruneCommand, options->job, jobHelp);
  // Switches on the middle step of prune. Failed files past the age limit are handled with or
  // without this flag.
  pruneCommand->add_flag("--failed", options->failed,
                         "Also delete the failed files of every other job");
  pruneCommand->add_flag("--json", options->json, kJsonHelp);
  setExamples(*pruneCommand, {"srmutil dumps prune --app 7 33 --job 901 --failed"});

  CLI::App* mark = addLeaf(
      *dumps, dispatch, "mark-failed",
      "Mark the job failed: rename its dump files with .failed appended, after deleting other "
      "jobs' failed files",
      options, [options] { return runChange(*options, "mark-failed", markFailed); });
  addJobOption(*mark, options->job, "The job that failed");
  // Only refusalToMark reads this flag; the marking itself is the same with or without it.
  mark->add_flag("--force", options->force,
                 "Mark a job that has no dump files too (which still removes other jobs' failed "
                 "files)");
  mark->add_flag("--json", options->json, kJsonHelp);
  setExamples(*mark, {"srmutil dumps mark-failed --app 7 33 --job 900"});

  // Offers no --json: on success standard output holds just the number, ready for use in a script.
  CLI::App* last = addLeaf(
      *dumps, dispatch, "last-iteration",
      "Print the highest iteration id among the job's dump files (-1: none)", options,
      [options] { return runLastIteration(*options); }, Access::kReadsOnly);
  addJobOption(*last, options->job, "The job");
  setExamples(*last, {"srmutil dumps last-iteration --app 7 33 --job 900"});
}

}  // namespace srmutil
