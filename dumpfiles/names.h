// Reading the job and iteration ids back out of dump-file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace srm_detail {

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

// The name under which a blob of the dump file name is written before it is renamed to name:
// "." + name + "." + token + ".tmp", where the token, decimal numbers joined by dots, keeps
// writers apart. No dump-file pattern matches it: each starts with a begin name.
std::string dumpFileTemporaryName(std::string_view name, std::string_view token);

// The file in a directory of dump files whose advisory lock its writers share; neither a
// pattern nor the grammar takes it.
inline constexpr char kDumpDirectoryLockName[] = ".dumpfiles.lock";

// An id of a dump-file name: an optional "-" and decimal digits, of 64 bits. Null for any
// other text.
std::optional<std::int64_t> dumpFileIdNumber(std::string_view id);

}  // namespace srm_detail
