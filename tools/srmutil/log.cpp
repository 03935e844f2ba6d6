// srmutil log: the debug log of the host home, srm.log and its rotated files read oldest first
// as one stream, filtered, shown in the reader's zone or as JSON lines, and followed.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/admin.h"
#include "tools/srmutil/command.h"
#include "tools/srmutil/logfiles.h"
#include "tools/srmutil/logreader.h"
#include "tools/srmutil/logview.h"

namespace srmutil {
namespace {

// What the command line gave, filled by CLI11 and read by runLog(); an empty optional or vector is
// an option not given.
struct LogOptions {
  std::vector<std::int64_t> jobs;
  std::optional<int> level;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::vector<std::uint32_t> pids;
  std::vector<std::string> programs;
  std::optional<std::string> function;
  std::optional<std::string> grep;
  bool utc = false;
  bool follow = false;
  bool json = false;
};

// The UTC time text of a --since or --until; bad usage when it is none.
std::string boundOf(const char* option, const std::string& text) {
  // Microseconds since 1970, the unit instantOf() counts in; only a span such as 15m is reckoned
  // from it.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::optional<std::int64_t> instant = instantOf(text, now);
  // Two failures end in one empty bound: text that instantOf() cannot read, and an instant that
  // utcTimeText() cannot write, such as one before 1970.
  const std::string bound = instant ? utcTimeText(*instant) : std::string();
  if (bound.empty()) {
    throw UsageError(std::string(option) + " " + inQuotes(text) +
                     " is not a time: give RFC 3339 text (2027-01-03T09:05:35Z, "
                     "2027-01-03T10:05:35+01:00, or without a zone in local time), a date "
                     "(2027-01-03, local midnight) or a span back from now (90s, 15m, 2h, 3d), "
                     "between 1970 and 2106");
  }
  return bound;
}

// Says on standard error what was read that is not in the log's grammar.
void sayWhatWasNotRead(const LogScanner& scanner) {
  const auto lines = [](std::uint64_t count) {
    return count == 1 ? std::string("1 line") : std::to_string(count) + " lines";
  };
  if (const std::uint64_t shown = scanner.unparsedShown()) {
    std::fprintf(stderr,
                 "srmutil: log: %s not in the log's format (a fragment torn by a killed writer, "
                 "or another program's text) shown as %s\n",
                 lines(shown).c_str(), kUnparsedMark);
  }
  if (const std::uint64_t leftOut = scanner.unparsedLeftOut()) {
    std::fprintf(stderr,
                 "srmutil: log: %s not in the log's format left out: the filters given cannot "
                 "be tried on them (without filters they are shown as %s)\n",
                 lines(leftOut).c_str(), kUnparsedMark);
  }
  if (const std::uint64_t earlier = scanner.earlierShown()) {
    std::fprintf(stderr,
                 "srmutil: log: %s of the format before 1.0, whose times were written in the "
                 "writer's local time, read in this reader's zone\n",
                 lines(earlier).c_str());
  }
}

// Makes a filter of the options, then passes blocks from LogFiles through LogScanner to LogOutput
// until the log ends or, when following, until the output or its reader does. Answers the exit
// status.
int runLog(const LogOptions& options) {
  LogFilter filter;
  filter.jobs = options.jobs;
  filter.level = options.level;
  // The bounds are worked out before any file is opened, so that a bad time is reported as bad
  // usage even where there is no log.
  if (options.since) filter.since = boundOf("--since", *options.since);
  if (options.until) filter.until = boundOf("--until", *options.until);
  filter.pids = options.pids;
  filter.programs = options.programs;
  filter.function = options.function;
  filter.grep = options.grep;

  // --json wins when --utc is given too.
  LogOutput output(options.json  ? LogOutput::kJson
                   : options.utc ? LogOutput::kUtc
                                 : LogOutput::kLocal);
  // The callback holds output by reference, so output is declared first and outlives the scanner.
  LogScanner scanner(filter, [&output](const ParsedLine& parsed, std::string_view line) {
    output.write(parsed, line);
  });
  LogFiles files(srmhost::admin::home() + "/log");
  // A follower goes on without a log: waitForMore() below looks for one to appear.
  if (!files.open(options.follow) && !options.follow) {
    return fail("log: there is no debug log in " + files.folder() +
                " (srm.log and its rotated copies srm.log.1 ...): nothing has been logged in this "
                "home yet");
  }
  // A reader that has gone wants nothing more: the end, quietly.
  const int ended = 0;
  for (;;) {
    // A block is a view into the buffer of the file being read, which a later next() may shift or
    // enlarge, so it is scanned before another is asked for. An empty block means that all there
    // is now has been read.
    for (std::string_view block; !(block = files.next()).empty();) {
      scanner.scan(block);
      // Output that has stopped is either a failure, status 1, or a reader that has gone, status
      // 0.
      if (!output.good()) return output.failed() ? 1 : ended;
    }
    if (!options.follow) break;
    // Flushed before sleeping, since the wait may have no time limit: lines held back here would
    // not be seen until something more happened in the folder.
    if (!output.flush()) return output.failed() ? 1 : ended;
    if (!files.waitForMore()) return ended;
  }
  // Reached only without --follow. The flush comes before the notes, so that a failed write
  // decides the status first.
  if (!output.flush()) return output.failed() ? 1 : ended;
  sayWhatWasNotRead(scanner);
  return 0;
}

}  // namespace

void addLogCommand(CLI::App& app, Dispatch& dispatch) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The pointer captured by the callback keeps them alive until then, and the copy given
  // to dispatch until the command runs.
  auto options = std::make_shared<LogOptions>();
  CLI::App* log = app.add_subcommand(
      "log",
      "Read the debug log of the host home: log/srm.log and its rotated copies, oldest first, "
      "as one stream; the lines that match every filter given, with times in this reader's zone");
  // TakeAll gathers repeats: --job 900 --job 901 leaves both ids in jobs.
  log->add_option("--job", options->jobs, "Lines of this job (again for more jobs)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addNumberOption(*log, "--level", options->level, kLogLevels,
                  "Lines at this level and below; -1 for failures only (lines without a level "
                  "are left out)");
  log->add_option("--since", options->since,
                  "Lines at or after this time: RFC 3339 (2027-01-03T09:05:35Z, or without a zone "
                  "in local time), a date (local midnight) or a span back from now (90s, 15m, 2h, "
                  "3d)");
  log->add_option("--until", options->until, "Lines before this time, given as for --since");
  log->add_option("--pid", options->pids, "Lines of this process id (again for more)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  log->add_option("--program", options->programs,
                  "Lines of this program, by its short name as the line gives it (again for "
                  "more)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  log->add_option("--function", options->function,
                  "Lines of the functions that match this glob ('CDumpFile::*', '*prune*')");
  log->add_option("--grep", options->grep,
                  "Lines whose text or OS error text holds this text, as it stands");
  log->add_flag("--utc", options->utc, "Show times in UTC, as the log holds them");
  log->add_flag("--follow,-f", options->follow,
                "Go on printing lines as they are appended, across the rotation of srm.log and "
                "its making anew, until interrupted");
  log->add_flag("--json", options->json,
                "Print one JSON object per line: time (RFC 3339, UTC), program, pid, tid, job, "
                "level, function, text, osError (null where a line has none) and form "
                "(current, earlier, or unparsed for a line not in the log's format)");
  setExamples(*log, {"srmutil log --job 900 --level 2", "srmutil log --level -1 --since 2h",
                     "srmutil log --function 'CDumpFile::*' --grep failed --utc",
                     "srmutil log --follow --json | your-log-collector"});
  // Parsing only selects the command and hands runLog() to dispatch, which is held by reference
  // and must outlive the parse.
  log->callback([&dispatch, options] {
    dispatch.select([options] { return runLog(*options); }, HomeUse::kExisting, Access::kReadsOnly);
  });
}

}  // namespace srmutil
