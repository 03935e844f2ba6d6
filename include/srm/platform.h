// Platform information: facts about the host and thin operating-system services.
//
// Clock and time zone. The zone is the one the C runtime uses: TZ when set, else the system
// zone. A change of TZ is seen by the next call, a change of the system zone file within a
// second. Every function may be called from any thread; the names request re-reads the
// runtime's process-wide zone settings first.
#pragma once

#include <cstdint>
#include <string>

#include "host/lasterror.h"
#include "srm/export.h"

// The host's time zone, with the biases in seconds.
struct TimeZone_t {
  std::string standardName;  // empty when the runtime has none
  std::string daylightName;
  std::int32_t bias = 0;          // UTC = local standard time + bias; positive west of Greenwich
  bool daylightInEffect = false;  // at the moment of the reading
  std::int32_t daylightBias = 0;  // added to bias while daylight time is in effect, else 0
};

// The standard offset of local time east of UTC in seconds (minus the bias), daylight time
// not considered; 0 when the zone cannot be read.
SRM_API std::int32_t platformTimezone();

// The runtime's names of standard and daylight time. Both outputs are assigned only when both
// names can be had in at most 249 characters; otherwise both keep their values.
SRM_API void platformTZName(std::string& standardName, std::string& daylightName);

// Fills zone: biases from the zone query, names from platformTZName. When the zone cannot be
// read, answers false with setCritical(OS error number) on error (when not null) and leaves
// zone untouched.
SRM_API bool platformGetTimeZone(TimeZone_t& zone, HXLastError* error);

// Seconds since 1970-01-01 00:00:00 UTC, also stored through out when it is not null.
SRM_API std::int64_t platformTime(std::int64_t* out);
