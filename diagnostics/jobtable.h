// The job table as the library's own logger reads it: the calling thread's job id without a call
// through the exported interface.
#pragma once

#include <cstdint>

namespace srm::diagnostics {

// What getJobIDForCurrentThread() answers.
std::int64_t jobIdOfCurrentThread();

}  // namespace srm::diagnostics
