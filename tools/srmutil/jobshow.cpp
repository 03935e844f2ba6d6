// srmutil job show: one view of a job, from its dump files and the debug log: each file with
// its iteration, state, size and age, the last iteration on disk, whether the job was marked
// failed, and the job's log lines.
#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

#include "host/admin.h"
#include "tools/srmutil/jsonreport.h"
#include "tools/srmutil/logfiles.h"
#include "tools/srmutil/logreader.h"
#include "tools/srmutil/logview.h"
#include "tools/srmutil/subclient.h"

namespace srmutil {
namespace {

// The most log lines shown, the job's last ones.
constexpr std::size_t kShownLines = 1000;

struct ShowOptions {
  SubclientOptions subclient;
  std::int64_t job = 0;
  int level = 2;
  bool json = false;
};

// The job's last log lines at the level or below, oldest first, and how many came before them.
struct JobLines {
  std::deque<std::string> lines;
  std::uint64_t notShown = 0;
};

JobLines readJobLines(std::int64_t job, int level) {
  JobLines found;
  LogFilter filter;
  filter.jobs = {job};
  filter.level = level;
  LogScanner scanner(filter, [&found](const ParsedLine&, std::string_view line) {
    found.lines.emplace_back(line);
    if (found.lines.size() > kShownLines) {
      found.lines.pop_front();
      ++found.notShown;
    }
  });
  LogFiles files(srmhost::admin::home() + "/log");
  if (files.open(false)) {
    for (std::string_view block; !(block = files.next()).empty();) scanner.scan(block);
  }
  return found;
}

int runShow(const ShowOptions& options) {
  JsonReport report({"application", "subclient", "directory", "job", "files", "lastIteration",
                     "markedFailed", "logLines", "logLinesNotShown"});
  report.set("application", options.subclient.app);
  report.set("job", options.job);
  return runReported(options.json, "job show", report, [&] {
    const std::string pair = "[" + std::to_string(options.subclient.app.at(0)) + " " +
                             std::to_string(options.subclient.app.at(1)) + "]";
    int status = 0;
    try {
      const CDumpFile dumpFile = openDumpFile(options.subclient, options.job, 0);
      std::vector<DumpFileEntry> files = listDumpFiles(dumpFile);
      files.erase(std::remove_if(files.begin(), files.end(),
                                 [&options](const DumpFileEntry& file) {
                                   return file.parts.jobId != options.job;
                                 }),
                  files.end());
      std::int64_t last = -1;
      CDumpFile asked = dumpFile;
      const bool listed = asked.getLastItrIdUsedForDumping(last);
      const auto failed = std::count_if(files.begin(), files.end(), [](const DumpFileEntry& f) {
        return f.parts.failed && !f.incomplete;
      });
      report.set("subclient", dumpFile.getScId());
      report.set("directory", validUTF8(dumpFile.getDirectory().str()));
      report.set("files", dumpFilesJson(files));
      if (listed) report.set("lastIteration", last);
      report.set("markedFailed", failed > 0);
      std::cout << "Job " << options.job << " of application " << pair << ", subclient "
                << dumpFile.getScId() << ", in " << dumpFile.getDirectory().str() << ":\n";
      printDumpFiles(files, "  ");
      std::cout << "Last iteration on disk: "
                << (listed ? (last < 0 ? std::string("none") : std::to_string(last))
                           : std::string("unknown (the directory cannot be listed)"))
                << '\n';
      std::cout << "Marked failed: "
                << (failed > 0
                        ? "yes (" + countOf(static_cast<std::size_t>(failed), "failed file") + ")"
                        : std::string("no"))
                << '\n';
    } catch (const UsageError&) {
      throw;
    } catch (const std::exception& e) {
      report.error(e.what());
      status = fail("job show: " + std::string(e.what()));
      std::cout << "Job " << options.job << " of application " << pair << ": dump files "
                << "unavailable\n";
    }

    const JobLines found = readJobLines(options.job, options.level);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    std::cout << "Log lines at level " << options.level
              << " and below: " << found.lines.size() + found.notShown;
    if (found.notShown > 0) {
      std::cout << ", the last " << found.lines.size() << " shown (srmutil log --job "
                << options.job << " --level " << options.level << " gives them all)";
    }
    std::cout << (found.lines.empty() ? "\n" : ":\n");
    LocalTimes local;
    for (const std::string& line : found.lines) {
      ParsedLine parsed;
      parseLogLine(line, &parsed);
      lines.push_back(logLineJson(parsed, line));
      std::cout << "  " << logLineText(parsed, line, &local) << '\n';
    }
    report.set("logLines", lines);
    report.set("logLinesNotShown", found.notShown);
    return status;
  });
}

}  // namespace

void addJobShowCommand(CLI::App& job, Dispatch& dispatch) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = job.add_subcommand(
      "show",
      "Show one job: its dump files (iteration, state, size, age), its last iteration on disk, "
      "whether it was marked failed, and its log lines from srm.log and its rotated copies");
  addSubclientOptions(*show, options->subclient, false);
  addJobOption(*show, options->job, "The job");
  addNumberOption(*show, "--level", options->level, kLogLevels,
                  "Log lines at this level and below (-1: failures only; default 2)");
  show->add_flag("--json", options->json,
                 "Print the view as a JSON object, also on failure: application, subclient, "
                 "directory, job, files, lastIteration, markedFailed, logLines (as srmutil log "
                 "--json gives them), logLinesNotShown and errors");
  setExamples(*show, {"srmutil job show --app 7 33 --job 900",
                      "srmutil job show --app 7 33 --job 900 --level 4 --json"});
  show->callback([&dispatch, options] {
    dispatch.select([options] { return runShow(*options); }, HomeUse::kExisting,
                    Access::kReadsOnly);
  });
}

}  // namespace srmutil
