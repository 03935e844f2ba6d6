/*
 * Connects a command's typed options to the dump files of one subclient and reports on those
 * files. An application's two numbers are checked against the registry before a dump-file object
 * is built from them. That object then supplies the directory, begin name, subclient number, job
 * and job type that the later functions match file names against. Listings come from the disk,
 * while the two selection functions work on a set of names the caller passes in. Text and JSON
 * output share the same state and kind words.
 */
#include "tools/srmutil/subclient.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "host/admin.h"
#include "tools/srmutil/change.h"

namespace srmutil {

// Both options and the callback write through the reference, so the options object must outlive
// the parse of this command. Exactly two values are required, which openDumpFile relies on when it
// reads positions 0 and 1.
void addSubclientOptions(CLI::App& command, SubclientOptions& options, bool jobType) {
  static constexpr NumberRange kApplicationNumbers = {0, 0xFFFFFFFF, "an application number"};
  command
      .add_option_function<std::vector<std::string>>(
          "--app",
          [&options](const std::vector<std::string>& typed) {
            // Starts from an empty list so that a second run of the callback replaces the pair
            // instead of growing it to four numbers.
            options.app.clear();
            for (const std::string& text : typed) {
              options.app.push_back(
                  static_cast<unsigned long>(numberTyped("--app", text, kApplicationNumbers)));
            }
          },
          "The application's two numbers, as its section of applications.conf names "
          "them ([7 33] is --app 7 33)")
      ->type_name("UINT")
      ->expected(2)
      ->required();
  // A command that takes no job type leaves discovery as the caller set it, and openDumpFile still
  // reads it to pick the job type.
  if (!jobType) return;
  command.add_flag("--discovery", options.discovery,
                   "A discovery job (one dump file per job) instead of an iteration job");
}

namespace {

// The ascending types as a short list, a run of three or more as "600 to 607".
std::string typeList(const std::vector<unsigned long>& types) {
  std::vector<std::string> items;
  // Each pass finds the run of consecutive types that starts at i, with end one past its last
  // member. For 5, 600, 601, 602, 610, 611 the items are "5", "600 to 602", "610" and "611": the
  // run of two is too short to fold, so its members are added singly. The types must ascend
  // without duplicates for runs to be found.
  for (std::size_t i = 0; i < types.size();) {
    std::size_t end = i + 1;
    while (end < types.size() && types[end] == types[end - 1] + 1) ++end;
    if (end - i >= 3) {
      items.push_back(std::to_string(types[i]) + " to " + std::to_string(types[end - 1]));
      i = end;
    } else {
      items.push_back(std::to_string(types[i++]));
    }
  }
  return nameList(items, items.size());
}

// Why the registry cannot give the application a dump-file object; empty when it can.
std::string registryProblem(unsigned long first, unsigned long second) {
  const std::string pair = "[" + std::to_string(first) + " " + std::to_string(second) + "]";
  const std::string file = shownSafely(srmhost::admin::home() + "/applications.conf");
  const auto registered = srmhost::admin::application(static_cast<std::uint32_t>(first),
                                                      static_cast<std::uint32_t>(second));
  // This test has to come first, since the ones after it dereference the registered entry. They go
  // on from type to subclient to directory, and only the first problem met is reported.
  if (!registered) return "no application " + pair + " is registered in " + file;
  if (!registered->type) return "application " + pair + " in " + file + " has no type";
  if (!registered->subclient || *registered->subclient == 0) {
    return "application " + pair + " in " + file + " has no subclient (or subclient 0)";
  }
  if (registered->directory.empty()) {
    return "application " + pair + " in " + file + " has no directory";
  }
  const std::vector<unsigned long> types = dumpFileApplicationTypes();
  // An empty string is the success result here, which openDumpFile tests for. A type outside the
  // list is refused with the accepted types spelled out.
  if (std::find(types.begin(), types.end(), *registered->type) != types.end()) return {};
  return "application " + pair + " in " + file + " has type " + std::to_string(*registered->type) +
         ", which writes no dump files (the dump-file types are " + typeList(types) + ")";
}

// Both refusals in openDumpFile go through here, so each ends with the same account of what the
// registry section must hold.
std::string registryRefusal(unsigned long first, unsigned long second, const std::string& problem) {
  return problem + "; its section [" + std::to_string(first) + " " + std::to_string(second) +
         "] needs type = <a dump-file type>, subclient = <1 or more> and directory = <the "
         "subclient's directory>";
}

}  // namespace

void addJobOption(CLI::App& command, std::int64_t& jobId, const std::string& help) {
  addNumberOption(command, "--job", jobId, kJobIds, help)->required();
}

// Throws std::runtime_error when the registry entry is unusable, and std::out_of_range when fewer
// than two application numbers were stored. The registry is examined before the object is built so
// that the message can name the exact setting at fault.
CDumpFile openDumpFile(const SubclientOptions& options, std::int64_t jobId, std::int64_t itrId) {
  const unsigned long first = options.app.at(0);
  const unsigned long second = options.app.at(1);
  if (const std::string problem = registryProblem(first, second); !problem.empty()) {
    throw std::runtime_error(registryRefusal(first, second, problem));
  }
  CDumpFile dumpFile(options.discovery ? SRM_JOB_DISCOVERY : SRM_JOB_ITERATION, first, second,
                     jobId, itrId);
  // Catches what the registry check let through: an empty full name is taken to mean that the
  // object could not be set up for this application.
  if (dumpFile.getFullName().empty()) {
    throw std::runtime_error(registryRefusal(first, second,
                                             "the application manager gives application [" +
                                                 std::to_string(first) + " " +
                                                 std::to_string(second) + "] no dump-file object"));
  }
  return dumpFile;
}

// Lists the whole directory and keeps the entries whose begin name and subclient match dumpFile;
// its job number plays no part. A failed listing throws, whereas a file that can't be sized is
// left out.
std::vector<DumpFileEntry> listDumpFiles(const CDumpFile& dumpFile) {
  const CKaString directory = dumpFile.getDirectory();
  std::vector<CKaString> names;
  const CKaError listed = CDumpFile::getFilesOfPattern(directory.c_str(), "*", names);
  if (listed.IsErrorSet()) {
    throw std::runtime_error("cannot list " + shownSafely(directory.str()) + ": " +
                             errorText(static_cast<std::uint32_t>(listed.GetErrorCode())));
  }
  std::vector<DumpFileEntry> files;
  // Read once, so that all ages are measured from the same moment. A file modified after it gets a
  // negative age, which ageText shows as 0s.
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const CKaString& name : names) {
    DumpFileEntry entry;
    entry.name = name.str();
    // The finished form of a name is tried first, then the temporary form, which marks the entry
    // incomplete. A name that fits neither is not a dump file and is skipped.
    if (!parseDumpFileName(entry.name, entry.parts)) {
      if (!parseDumpFileTemporaryName(entry.name, entry.parts)) continue;
      entry.incomplete = true;
    }
    if (entry.parts.beginName != dumpFile.getBeginName().str() ||
        entry.parts.subclientId != dumpFile.getScId()) {
      continue;
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::path(directory.str()) / entry.name;
    entry.size = std::filesystem::file_size(path, error);
    if (error) continue;  // gone since the listing
    const auto modified = std::filesystem::last_write_time(path, error);
    // When the time can't be read the file is still listed, with ageSeconds left at its initial
    // value.
    if (!error) {
      entry.ageSeconds = std::chrono::duration_cast<std::chrono::seconds>(now - modified).count();
    }
    files.push_back(std::move(entry));
  }
  std::sort(files.begin(), files.end(), [](const DumpFileEntry& a, const DumpFileEntry& b) {
    // Orders by job, then iteration, with files that failed after those that did not, and the name
    // as the last tie-break. An absent iteration number compares less than any present one, so a
    // job's discovery files precede its iteration files.
    return std::tie(a.parts.jobId, a.parts.itrId, a.parts.failed, a.name) <
           std::tie(b.parts.jobId, b.parts.itrId, b.parts.failed, b.name);
  });
  return files;
}

// Incomplete is tested first, so it wins over whatever the failed flag says.
const char* stateOf(const DumpFileEntry& file) {
  if (file.incomplete) return "incomplete";
  return file.parts.failed ? "failed" : "written";
}

// Tests whether an iteration number is present, not its value, so iteration 0 still counts as an
// iteration file.
const char* kindOf(const DumpFileEntry& file) {
  return file.parts.itrId ? "iteration" : "discovery";
}

nlohmann::ordered_json dumpFilesJson(const std::vector<DumpFileEntry>& files) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& file : files) {
    // The iteration key is present for discovery files too, as null, so every object has the same
    // keys.
    out.push_back({{"file", file.name},
                   {"job", file.parts.jobId},
                   {"kind", kindOf(file)},
                   {"iteration", file.parts.itrId ? nlohmann::ordered_json(*file.parts.itrId)
                                                  : nlohmann::ordered_json(nullptr)},
                   {"state", stateOf(file)},
                   {"bytes", file.size},
                   {"ageSeconds", file.ageSeconds}});
  }
  return out;
}

std::vector<std::string> subclientDumpFiles(const std::set<std::string>& names,
                                            const CDumpFile& dumpFile, bool ownJob) {
  std::vector<std::string> files;
  for (const auto& name : names) {
    DumpFileName parts;
    if (!parseDumpFileName(name, parts)) continue;
    if (parts.beginName != dumpFile.getBeginName().str()) continue;
    if (parts.subclientId != dumpFile.getScId()) continue;
    // With ownJob the job number and the kind must match, but the iteration number is not
    // compared, so files from all iterations of the job are kept.
    if (ownJob && (parts.jobId != dumpFile.getJobId() ||
                   parts.itrId.has_value() != (dumpFile.getJobType() == SRM_JOB_ITERATION))) {
      continue;
    }
    files.push_back(name);
  }
  return files;
}

// Works in two passes: the first collects the numbers of other jobs that have a failed file of
// this subclient and kind, the second returns the failed files of those jobs. The second matches
// begin name and job number only. If job 10 qualifies through one file, its failed files under the
// same begin name are returned whatever their subclient or kind.
std::vector<std::string> failedFilesMarkingRemoves(const std::set<std::string>& names,
                                                   const CDumpFile& dumpFile) {
  const std::string beginName = dumpFile.getBeginName().str();
  const bool iteration = dumpFile.getJobType() == SRM_JOB_ITERATION;
  std::set<std::int64_t> jobs;
  for (const auto& name : names) {
    DumpFileName parts;
    if (parseDumpFileName(name, parts) && parts.failed && parts.beginName == beginName &&
        parts.subclientId == dumpFile.getScId() && parts.itrId.has_value() == iteration &&
        parts.jobId != dumpFile.getJobId()) {
      jobs.insert(parts.jobId);
    }
  }
  std::vector<std::string> files;
  for (const auto& name : names) {
    DumpFileName parts;
    if (parseDumpFileName(name, parts) && parts.failed && parts.beginName == beginName &&
        jobs.count(parts.jobId) != 0) {
      files.push_back(name);
    }
  }
  return files;
}

// A null plural means the singular with an "s" added: for "file", 1 gives "1 file" and 0 gives "0
// files".
std::string countOf(std::size_t count, const char* singular, const char* plural) {
  if (count == 1) return "1 " + std::string(singular);
  return std::to_string(count) + " " + (plural != nullptr ? plural : singular + std::string("s"));
}

// Each unit is kept until the next would show at least 2, and division rounds down: 119 gives
// "119s", 120 gives "2m", 7199 gives "119m" and 172800 gives "2d".
std::string ageText(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + "s";
  if (seconds < 7200) return std::to_string(seconds / 60) + "m";
  if (seconds < 172800) return std::to_string(seconds / 3600) + "h";
  return std::to_string(seconds / 86400) + "d";
}

void printDumpFiles(const std::vector<DumpFileEntry>& files, const std::string& indent) {
  if (files.empty()) {
    std::cout << indent << "(no dump files)\n";
    return;
  }
  std::vector<std::vector<std::string>> table = {
      {"FILE", "JOB", "ITERATION", "STATE", "SIZE", "AGE", "KIND"}};
  for (const auto& file : files) {
    table.push_back({shownSafely(file.name), std::to_string(file.parts.jobId),
                     file.parts.itrId ? std::to_string(*file.parts.itrId) : "-", stateOf(file),
                     std::to_string(file.size) + " B", ageText(file.ageSeconds), kindOf(file)});
  }
  // The heading is a row of the table like the rest, so a column is never narrower than its title.
  std::vector<std::size_t> widths(table.front().size(), 0);
  for (const auto& row : table) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : table) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column width plus a gap of two: "SIZE" above "4096 B" gets 6 - 4 + 2 = 4
      // spaces. The last column gets none, which keeps trailing blanks off the line.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << line << '\n';
  }
}

}  // namespace srmutil
