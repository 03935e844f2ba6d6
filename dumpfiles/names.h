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

// An id of a dump-file name: an optional "-" and decimal digits, of 64 bits. Null for any
// other text.
std::optional<std::int64_t> dumpFileIdNumber(std::string_view id);

}  // namespace srm_detail
