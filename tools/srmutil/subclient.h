// What the dump-file commands share: the options that name a subclient's application, the
// dump-file object of a job, and a subclient directory's dump files as they are on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "srm/dumpfiles.h"
#include "tools/srmutil/command.h"

namespace srmutil {

struct SubclientOptions {
  std::vector<unsigned long> app;  // the two numbers of the application
  bool discovery = false;
};

// --app FIRST SECOND (required), each a number of 32 bits, and, where the job's type matters,
// --discovery.
void addSubclientOptions(CLI::App& command, SubclientOptions& options, bool jobType = true);

// A job id, as --job takes it: 1 or more.
inline constexpr NumberRange kJobIds = {1, std::numeric_limits<std::int64_t>::max(), "a job id"};
// --job (required) into jobId.
void addJobOption(CLI::App& command, std::int64_t& jobId, const std::string& help);

// The dump-file object of the job (1 or more). Throws std::runtime_error with what the registry
// lacks when it cannot give the application a dump-file object, found before the object is
// made, so that no line of the library's about it (tagged with a job the user may not have
// given) is logged.
CDumpFile openDumpFile(const SubclientOptions& options, std::int64_t jobId, std::int64_t itrId);

struct DumpFileEntry {
  std::string name;
  DumpFileName parts;
  bool incomplete = false;  // the temporary of a blob being written, or left by a killed writer
  std::uintmax_t size = 0;
  std::int64_t ageSeconds = 0;
};

// The dump files of the object's begin name and subclient in its directory, with the
// temporaries of their blobs, by job, then iteration; files of other forms are left out.
std::vector<DumpFileEntry> listDumpFiles(const CDumpFile& dumpFile);

// "written", "failed" or "incomplete".
const char* stateOf(const DumpFileEntry& file);
// "iteration" or "discovery", the kind of job whose file it is.
const char* kindOf(const DumpFileEntry& file);
// The listing as a JSON array: file, job, kind, iteration (null for a discovery job), state,
// bytes and ageSeconds of each file.
nlohmann::ordered_json dumpFilesJson(const std::vector<DumpFileEntry>& files);

// The listing as an aligned table, each line after indent; "(no dump files)" when empty.
void printDumpFiles(const std::vector<DumpFileEntry>& files, const std::string& indent);

// The entries among names that parse as dump files of the object's subclient (its begin name
// and subclient id, any job); of the object's own job only when ownJob is true.
std::vector<std::string> subclientDumpFiles(const std::set<std::string>& names,
                                            const CDumpFile& dumpFile, bool ownJob);

// The failed files among names that marking the object's job failed removes by the library's
// rule: every failed file of the begin name, in any subclient, of a job other than the object's
// that has a failed file of the object's subclient and job type.
std::vector<std::string> failedFilesMarkingRemoves(const std::set<std::string>& names,
                                                   const CDumpFile& dumpFile);

// "1 file", "3 files"; plural when it is not the singular with an "s".
std::string countOf(std::size_t count, const char* singular, const char* plural = nullptr);

// "3s", "5m", "2h", "31d".
std::string ageText(std::int64_t seconds);

}  // namespace srmutil
