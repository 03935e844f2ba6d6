// The host's job types, a 32-bit enumeration. The dump files accept the two named here.
#pragma once

#include <cstdint>

enum HXBkpLevel : std::uint32_t {
  SRM_JOB_ITERATION = 0x20000,  // a job that runs in iterations, one dump file each
  SRM_JOB_DISCOVERY = 0x40000,  // a discovery job, one dump file per job
};
