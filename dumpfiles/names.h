// Dump-file names: the application types that write them, the two name forms, the patterns
// that select them, the temporaries of blobs being written, and the readers of names. Every
// part of the library and the program that builds or reads a dump file's name comes here; the
// public part (the parsers, the failed name, the types) is declared in srm/dumpfiles.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/bkplevel.h"

namespace srm_detail {

// The begin name of the dump files of an application type ("SRMUxFSDump", ...); null for a
// type that writes none.
const char* dumpFileBeginName(unsigned long appType);

// The two name forms: an iteration job's, one file per iteration, and a discovery job's, one
// file per job.
enum class DumpFileForm { kIteration, kDiscovery };
// The form of a job type's names; none for a job type that has no name form.
std::optional<DumpFileForm> dumpFileFormOf(HXBkpLevel jobType);

// "<begin>_SC_<subclient>_JOB_<job>_ITR_<iteration>.txt", or for a discovery job, which has no
// iteration, "<begin>_SC_<subclient>_DISCOVERY_JOB_<job>.txt"; numbers in decimal.
std::string dumpFileName(std::string_view beginName, unsigned long subclientId, DumpFileForm form,
                         std::int64_t jobId, std::int64_t itrId);
// The pattern of a job's dump files: the name with "*" for an iteration name's "ITR_<iteration>"
// and for a subclient or job that is not given (any).
std::string dumpFileJobPattern(std::string_view beginName, std::optional<unsigned long> subclientId,
                               DumpFileForm form, std::optional<std::int64_t> jobId);
// The same for the job's failed files, whose names end in ".failed".
std::string dumpFileFailedPattern(std::string_view beginName,
                                  std::optional<unsigned long> subclientId, DumpFileForm form,
                                  std::optional<std::int64_t> jobId);
// Every dump file of the begin name, "<begin>_*.txt", and every failed one, "<begin>_*.failed".
std::string dumpFileBeginPattern(std::string_view beginName);
std::string failedDumpFileBeginPattern(std::string_view beginName);
// What every name of the begin name starts with: "<begin>_".
std::string dumpFileBeginPrefix(std::string_view beginName);

// The name under which a blob of the dump file name is written before it is renamed to name:
// "." + name + "." + token + ".tmp", where the token, decimal numbers joined by dots and
// perhaps 16 lower-case hex digits after them, keeps writers apart. No dump-file pattern
// matches it: each starts with a begin name.
std::string dumpFileTemporaryName(std::string_view name, std::string_view token);
// What every temporary's name starts with.
inline constexpr char kDumpFileTemporaryPrefix[] = ".";

// The file in a directory of dump files whose advisory lock its writers share; neither a
// pattern nor the grammar takes it.
inline constexpr char kDumpDirectoryLockName[] = ".dumpfiles.lock";

// The path of a name in a directory of dump files: the two joined by "/".
std::string dumpFilePath(std::string_view directory, std::string_view name);

// Where a name parser looked and what it found: start is the position after "JOB_" or
// "ITR_" (-1 when the name has no "JOB" or "ITR"), length the id's length, 0 when the name
// has no id.
struct ParsedId {
  int start = -1;
  int length = 0;
  std::string id;
};

// The job id of "..._JOB_<id>_..." or, when the name holds "DISCOVERY" after its first
// character, of "..._JOB_<id>.<...>", at the first "JOB" of the name.
ParsedId parseDumpFileJobId(std::string_view name);
// The iteration id of "..._ITR_<id>.<...>", at the first "ITR" of the name.
ParsedId parseDumpFileItrId(std::string_view name);

// An id of a dump-file name: an optional "-" and decimal digits, of 64 bits. Null for any
// other text.
std::optional<std::int64_t> dumpFileIdNumber(std::string_view id);

}  // namespace srm_detail
