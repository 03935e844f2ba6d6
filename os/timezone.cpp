// Linux answers for the time zone: the C runtime's zone state (tzset, timezone, tzname) and the
// local breakdown of the current time.
#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <limits>

#include "os/os.h"
#include "os/overrides.h"

namespace srmos {
namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kSystemZoneCheckIntervalMs = 1000;

// When the system zone was last looked at; kNever while TZ is set, so that the first reading
// after TZ is removed looks at once.
std::atomic<std::int64_t> g_systemZoneCheckedAt{kNever};

}  // namespace

void refreshTimeZone() {
  if (getenv("TZ") != nullptr) {
    // The runtime compares TZ with the value it last read and re-reads only on a change.
    tzset();
    if (g_systemZoneCheckedAt.load(std::memory_order_relaxed) != kNever) {
      g_systemZoneCheckedAt.store(kNever, std::memory_order_relaxed);
    }
    return;
  }
  const std::int64_t now = monotonicMilliseconds();
  std::int64_t last = g_systemZoneCheckedAt.load(std::memory_order_relaxed);
  if (last != kNever && now - last < kSystemZoneCheckIntervalMs) return;
  // One caller looks; the others go on with the zone they have.
  if (g_systemZoneCheckedAt.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
    tzset();
  }
}

int readTimeZone(bool daylight, ZoneReading* out) {
  if (auto fn = overridden(overrides().readTimeZone)) return fn(daylight, out);
  refreshTimeZone();
  // tzset leaves the standard offset of the zone's current rule in the runtime's timezone
  // (seconds west of UTC); converting other instants does not change it.
  ZoneReading reading{static_cast<std::int32_t>(timezone), false, 0};
  if (daylight) {
    const time_t now = static_cast<time_t>(wallClock().seconds);
    tm local;
    if (localtime_r(&now, &local) == nullptr) return errno != 0 ? errno : EOVERFLOW;
    if (local.tm_isdst > 0) {
      reading.daylightInEffect = true;
      reading.daylightBias = static_cast<std::int32_t>(-local.tm_gmtoff - reading.bias);
    }
  }
  *out = reading;
  return 0;
}

bool timeZoneNames(std::string* standardName, std::string* daylightName) {
  if (auto fn = overridden(overrides().timeZoneNames)) return fn(standardName, daylightName);
  refreshTimeZone();
  // The runtime keeps every name it hands out for the life of the process.
  const char* standard = tzname[0];
  const char* daylight = tzname[1];
  if (standard == nullptr || daylight == nullptr) return false;
  *standardName = standard;
  *daylightName = daylight;
  return true;
}

}  // namespace srmos
